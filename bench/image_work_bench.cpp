// The cost of animation and image work against the pixels and frames it
// handles: the WebP frame walk at two frame counts (frames per second, which
// stays flat when the walk is linear), a 1920 x 1080 GIF of 100 full frames
// shown at 480 x 270, a still picture of 1920 x 1080 resized to three sizes,
// a still GIF whose large logical screen holds one 2 x 2 image, and 16 full
// frames of 8192 x 8192, the source-pixel cap. Then small
// files that declare far more canvas than they draw, which cost what they
// draw: a WebP frame of 8 x 14 on a 20 x 4,194,318 canvas, three small WebP
// frames on a 20 x 2,228,225 canvas, the same with its first frame broken, a
// GIF screen of 4,100 x 65,284 holding a 4 x 4 image shown at 8 x 6, frames
// of one pixel at the ends or all along WebP and APNG canvases millions of
// pixels long, and frames that sweep down such canvases a stretch at a time
// beside frames that each cover the whole canvas (with the peak memory),
// and a PNG whose header declares
// 50,331,652 x 4 pixels for a few bytes of data.
// Sources are made in memory before the timing, GIFs a row at a time through
// giflib's encoder.

#include <benchmark/benchmark.h>

#include <gif_lib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compiler/image/anim_fixtures.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "core/crc32.hpp"
#include "image/anim_decode.hpp"
#include "image/anim_encode.hpp"
#include "image/encode_auto.hpp"
#include "image/encode_cache.hpp"
#include "image/resize.hpp"
#include "support/peak_memory_probe.hpp"

namespace {

using qenc::image::testing::Bytes;

// Fills one row of a frame with colour indices.
using RowFill = std::function<void(int frame, int y, std::vector<GifPixelType>& row)>;

// A GIF of `frames` full-screen images (disposal none, 4 cs each) over a
// 256-entry colour ramp, looping forever; rows come from `fill`.
Bytes streamed_gif(int width, int height, int frames, const RowFill& fill) {
    std::vector<std::array<std::uint8_t, 3>> colours(256);
    for (int i = 0; i < 256; ++i) {
        colours[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                                static_cast<std::uint8_t>(i * 7)};
    }
    qenc::image::testing::GifStream gif(width, height, colours, 0);
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int f = 0; f < frames; ++f) {
        gif.image(qenc::image::testing::GifFrameSpec{0, 0, width, height, {}, -1, 4, false, 1});
        for (int y = 0; y < height; ++y) {
            fill(f, y, row);
            gif.row(row.data(), width);
        }
    }
    return gif.finish();
}

// Collects the frames at the target size and encodes them as the build
// does (QOI patches, RGB565); counts the frames per second.
void collect_and_encode(benchmark::State& state, const Bytes& source, std::uint16_t w, std::uint16_t h) {
    std::size_t frames = 0;
    for (auto _ : state) {
        auto collected = qenc::image::collect_animation_frames(source, w, h, "bench.gif", 0);
        if (!collected) {
            state.SkipWithError(collected.error().message.c_str());
            return;
        }
        frames = collected->frames.size();
        auto encoded = qenc::image::encode_animation_resource(collected->frames, w, h, qenc::image::PixelFormat::Rgb565,
                                                              collected->loop_count, "bench.gif", false, 0,
                                                              qenc::image::ImageCodecMode::Default, {});
        if (!encoded) {
            state.SkipWithError(encoded.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(encoded->data.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
}

// The WebP frame walk: Arg frames of 1 x 1, decoded and composed.
void BM_WebpFrameWalk(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    using namespace qenc::image::testing;
    const Bytes pixel = webp_image_chunks(write_webp_lossless(rgba_fill(1, 1, {1, 2, 3, 255}), 1, 1));
    const Bytes webp = write_webp_frames(std::vector<Bytes>(frames, pixel), 1, 1, 1, 1, 10);
    for (auto _ : state) {
        auto info = qenc::image::decode_webp_frames(
            webp, [](const qenc::image::RgbaImage&, qenc::image::FrameDelay, std::span<const qenc::image::PixelRect>) {
                return std::expected<void, qenc::image::DecodeError>{};
            });
        if (!info || info->frame_count != frames) {
            state.SkipWithError("the walk lost frames");
            return;
        }
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WebpFrameWalk)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

// 100 full frames of 1920 x 1080, a diagonal pattern that moves every frame,
// shown at 480 x 270.
void BM_Gif1080pFullFrames(benchmark::State& state) {
    static const Bytes gif = streamed_gif(1920, 1080, 100, [](int f, int y, std::vector<GifPixelType>& row) {
        for (std::size_t x = 0; x < row.size(); ++x) {
            row[x] = static_cast<GifPixelType>((static_cast<int>(x) / 6 + y / 6 + f * 3) & 0xFF);
        }
    });
    collect_and_encode(state, gif, 480, 270);
}
BENCHMARK(BM_Gif1080pFullFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

// A still picture of 1920 x 1080 pixels of noise, every pixel read,
// resized to Arg width x height: shrunk, enlarged and stretched.
void BM_ResizeStill(benchmark::State& state) {
    static const qenc::image::RgbaImage picture = [] {
        qenc::image::RgbaImage image{1920, 1080, qenc::ByteBuffer::for_overwrite(std::size_t{1920} * 1080 * 4)};
        std::uint32_t x = 12345;
        for (std::uint8_t& b : image.pixels) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        return image;
    }();
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    for (auto _ : state) {
        auto resized = qenc::image::resize_lanczos3(picture, w, h);
        benchmark::DoNotOptimize(resized.pixels.data());
    }
}
BENCHMARK(BM_ResizeStill)->Args({480, 270})->Args({3840, 2160})->Args({200, 900})->Unit(benchmark::kMillisecond);

// Encodes `bytes` from a file at w x h as a scene's still image, the cache
// emptied each time. With `refused`, the encoding must fail.
void encode_still_file(benchmark::State& state, const Bytes& bytes, const char* name, std::int64_t w,
                       std::int64_t h, bool refused = false) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qenc-bench-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    for (auto _ : state) {
        qenc::image::ENCODE_CACHE.clear();
        auto encoded = qenc::image::encode_image_auto(path, w, h, qenc::image::PixelFormat::Rgb565, {}, 4);
        if (encoded.has_value() == refused) {
            state.SkipWithError(refused ? "the file was not refused" : encoded.error().message.c_str());
            break;
        }
        if (encoded) benchmark::DoNotOptimize(encoded->data.data());
    }
    std::filesystem::remove(path);
}

// A still GIF of 45 bytes: a 12321 x 8545 logical screen holding one 2 x 2
// image, encoded from its file at 480 x 333 as a scene's image.
void BM_GifLargeScreenTinyImage(benchmark::State& state) {
    using namespace qenc::image::testing;
    const Bytes gif = write_gif(12321, 8545, {{0, 0, 0}, {255, 0, 0}},
                                {GifFrameSpec{6000, 4000, 2, 2, Bytes{1, 0, 0, 1}, -1, 0, false, 0}});
    encode_still_file(state, gif, "screen.gif", 480, 333);
}
BENCHMARK(BM_GifLargeScreenTinyImage)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 4,100 x 65,284 screen holding a 4 x 4 image, shown at 8 x 6: each
// output's window spans some 65,000 rows, nearly all of them blank.
void BM_GifLargeScreenAt8x6(benchmark::State& state) {
    using namespace qenc::image::testing;
    const Bytes gif = write_gif(4100, 65284, {{0, 0, 0}, {255, 0, 0}},
                                {GifFrameSpec{2000, 30000, 4, 4, Bytes(16, 1), -1, 0, false, 0}});
    encode_still_file(state, gif, "tall-screen.gif", 8, 6);
}
BENCHMARK(BM_GifLargeScreenAt8x6)->Unit(benchmark::kMillisecond)->Iterations(1);

// An animated WebP of `frames` lossless frames of 8 x 8 on a canvas_w x
// canvas_h canvas, at the given rows; the first one's data broken when asked.
Bytes webp_on_large_canvas(std::uint32_t canvas_w, std::uint32_t canvas_h, const std::vector<std::uint32_t>& rows,
                           bool first_broken = false) {
    using namespace qenc::image::testing;
    std::vector<WebpAnimFrame> frames;
    for (const std::uint32_t y : rows) {
        Bytes chunk = webp_lossless_chunk(rgba_fill(8, 8, {200, 40, static_cast<std::uint8_t>(y), 255}), 8, 8);
        if (first_broken && frames.empty()) std::fill(chunk.begin() + 13, chunk.end(), 0xFF);
        frames.push_back(WebpAnimFrame{2, y & ~1u, 8, 8, std::move(chunk)});
    }
    return write_webp_anim(canvas_w, canvas_h, frames);
}

// One frame on a 20 x 4,194,318 canvas: the still road, at 48 x 40.
void BM_WebpLargeCanvasStill(benchmark::State& state) {
    encode_still_file(state, webp_on_large_canvas(20, 4194318, {2000000}), "canvas-still.webp", 48, 40);
}
BENCHMARK(BM_WebpLargeCanvasStill)->Unit(benchmark::kMillisecond)->Iterations(1);

// Three frames on a 20 x 2,228,225 canvas: the animation road, at 48 x 40;
// and the same with its first frame broken, which is refused.
void BM_WebpLargeCanvasAnimation(benchmark::State& state) {
    collect_and_encode(state, webp_on_large_canvas(20, 2228225, {10, 1000000, 2228200}), 48, 40);
}
BENCHMARK(BM_WebpLargeCanvasAnimation)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WebpLargeCanvasBrokenFirstFrame(benchmark::State& state) {
    const Bytes webp = webp_on_large_canvas(20, 2228225, {10, 1000000, 2228200}, true);
    for (auto _ : state) {
        auto collected = qenc::image::collect_animation_frames(webp, 48, 40, "broken.webp", 0);
        if (collected) {
            state.SkipWithError("the broken frame was not refused");
            return;
        }
    }
}
BENCHMARK(BM_WebpLargeCanvasBrokenFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

// Collects the frames of `source` at Arg width x height, with the peak
// resident growth.
void collect_with_peak(benchmark::State& state, const Bytes& source) {
    const auto w = static_cast<std::uint16_t>(state.range(0));
    const auto h = static_cast<std::uint16_t>(state.range(1));
    std::optional<long> peak;
    for (auto _ : state) {
        peak = qenc::test::peak_growth_kib([&] {
            auto collected = qenc::image::collect_animation_frames(source, w, h, "long", 0);
            if (!collected) state.SkipWithError(collected.error().message.c_str());
            benchmark::DoNotOptimize(collected);
        });
    }
    if (peak && !qenc::test::kPeakMemoryUnreliable) {
        state.counters["peak_growth_MiB"] = static_cast<double>(*peak) / 1024;
    }
}

// The long canvases are shown at 8 x 6 and 48 x 40, once each.
void long_canvas_runs(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({8, 6})->Args({48, 40})->Unit(benchmark::kMillisecond)->Iterations(1);
}

// `count` WebP frames of one pixel spread evenly along a length x 1 canvas,
// the first and the last at its ends.
Bytes webp_pixels_along(std::uint32_t length, std::uint32_t count) {
    using namespace qenc::image::testing;
    std::vector<WebpAnimFrame> frames;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto x = static_cast<std::uint32_t>(std::uint64_t{i} * (length - 2) / (count - 1)) & ~1u;
        const std::array<std::uint8_t, 4> colour{static_cast<std::uint8_t>(200 - i), 90, 9, 255};
        frames.push_back(WebpAnimFrame{x, 0, 1, 1, webp_lossless_chunk(rgba_fill(1, 1, colour), 1, 1)});
    }
    return write_webp_anim(length, 1, frames);
}

// Frames of one pixel on canvases millions of pixels long, shown at a few
// dozen pixels: each output's window spans a large part of the canvas, and
// only the weights of the drawn pixels in it are held. First two frames at
// the ends of a 16,777,216 x 1 WebP canvas.
void BM_WebpPixelsAtTheEndsOfALongCanvas(benchmark::State& state) {
    static const Bytes webp = webp_pixels_along(16'777'216, 2);
    collect_with_peak(state, webp);
}
BENCHMARK(BM_WebpPixelsAtTheEndsOfALongCanvas)->Apply(long_canvas_runs);

// 80 frames along a 16,777,216 x 1 WebP canvas: every window holds some.
void BM_WebpPixelsAlongALongCanvas(benchmark::State& state) {
    static const Bytes webp = webp_pixels_along(16'777'216, 80);
    collect_with_peak(state, webp);
}
BENCHMARK(BM_WebpPixelsAlongALongCanvas)->Apply(long_canvas_runs);

// Two frames at the ends of a 67,108,864 x 1 APNG canvas, whose default
// image is not part of the animation.
void BM_ApngPixelsAtTheEndsOfALongCanvas(benchmark::State& state) {
    using namespace qenc::image::testing;
    static const Bytes png = [] {
        constexpr std::uint32_t kLength = 67'108'864;
        ApngSpec spec{kLength, 1, {}, 0};
        spec.default_idat = png_image_data(Bytes(4, 0), 1, 1);
        spec.frames.push_back(ApngFrame{0, 0, 1, 1, Bytes{200, 9, 9, 255}});
        spec.frames.push_back(ApngFrame{kLength - 1, 0, 1, 1, Bytes{9, 200, 9, 255}});
        return write_apng(spec);
    }();
    collect_with_peak(state, png);
}
BENCHMARK(BM_ApngPixelsAtTheEndsOfALongCanvas)->Apply(long_canvas_runs);

// The colour of row y of a sweep: opaque, changing along it.
std::array<std::uint8_t, 4> sweep_colour(std::uint32_t y) {
    return {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8), static_cast<std::uint8_t>(y >> 16), 255};
}

// The stretch of `rows` rows from row `first` of a sweep, one pixel wide.
Bytes sweep_stretch(std::uint32_t first, std::uint32_t rows) {
    Bytes out;
    out.reserve(std::size_t{rows} * 4);
    for (std::uint32_t y = first; y < first + rows; ++y) {
        const std::array<std::uint8_t, 4> c = sweep_colour(y);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// `count` frames down a 1 x length canvas, each drawing the next stretch of
// length / count rows (a ticker, a reveal, a progress strip); with `whole`,
// each frame covers the whole canvas instead, holding every stretch drawn so
// far and blank below, which decodes `count` canvases of pixels for the same
// changes. APNG, whose default image is not part of the animation.
Bytes apng_sweep(std::uint32_t length, std::uint32_t count, bool whole) {
    using namespace qenc::image::testing;
    const std::uint32_t step = length / count;
    ApngSpec spec{1, length, {}, 0};
    spec.default_idat = png_image_data(Bytes(4, 0), 1, 1);
    Bytes canvas;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Bytes stretch = sweep_stretch(i * step, step);
        if (!whole) {
            spec.frames.push_back(ApngFrame{0, i * step, 1, step, stretch});
            continue;
        }
        canvas.insert(canvas.end(), stretch.begin(), stretch.end());
        Bytes frame = canvas;
        frame.resize(std::size_t{length} * 4, 0);
        spec.frames.push_back(ApngFrame{0, 0, 1, length, std::move(frame)});
    }
    return write_apng(spec);
}

// The same sweep as an animated WebP, whose frames are at most 16,383 on a
// side, so only the stretches are frames.
Bytes webp_sweep(std::uint32_t length, std::uint32_t count) {
    using namespace qenc::image::testing;
    const std::uint32_t step = length / count;
    std::vector<WebpAnimFrame> frames;
    for (std::uint32_t i = 0; i < count; ++i) {
        frames.push_back(WebpAnimFrame{0, i * step, 1, step,
                                       webp_lossless_chunk(sweep_stretch(i * step, step), 1, static_cast<int>(step))});
    }
    return write_webp_anim(1, length, frames);
}

// Sweeps down a 1 x 1,048,576 canvas in 512 frames of 2,048 rows: each
// frame costs what it draws, so the whole sweep about one resize of the
// canvas, however many frames came before.
void BM_WebpSweepAlongALongCanvas(benchmark::State& state) {
    static const Bytes webp = webp_sweep(1'048'576, 512);
    collect_with_peak(state, webp);
}
BENCHMARK(BM_WebpSweepAlongALongCanvas)->Apply(long_canvas_runs);

void BM_ApngSweepAlongALongCanvas(benchmark::State& state) {
    static const Bytes png = apng_sweep(1'048'576, 512, false);
    collect_with_peak(state, png);
}
BENCHMARK(BM_ApngSweepAlongALongCanvas)->Apply(long_canvas_runs);

// A sweep of 128 frames down a 1 x 262,144 canvas beside the same frames
// each covering the whole canvas: the sweep costs no more than those, which
// decode 128 canvases for the same changes.
void BM_ApngSweepBesideWholeCanvasFrames(benchmark::State& state) {
    static const Bytes png = apng_sweep(262'144, 128, false);
    collect_with_peak(state, png);
}
BENCHMARK(BM_ApngSweepBesideWholeCanvasFrames)->Apply(long_canvas_runs);

void BM_ApngWholeCanvasFramesBesideASweep(benchmark::State& state) {
    static const Bytes png = apng_sweep(262'144, 128, true);
    collect_with_peak(state, png);
}
BENCHMARK(BM_ApngWholeCanvasFramesBesideASweep)->Apply(long_canvas_runs);

// An interlaced PNG whose header declares 50,331,652 x 4 pixels (under the
// still-image cap) for 64 bytes of image data: refused.
void BM_PngDeclaringFarMoreThanItHolds(benchmark::State& state) {
    using namespace qenc::image::testing;
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, const Bytes& data) {
        put_be32(png, static_cast<std::uint32_t>(data.size()));
        const std::size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put_be32(png, qenc::crc32::of(std::span<const std::uint8_t>(png).subspan(start)));
    };
    Bytes ihdr;
    put_be32(ihdr, 50331652);
    put_be32(ihdr, 4);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 1});
    chunk("IHDR", ihdr);
    // A zlib stream of 64 zero bytes.
    chunk("IDAT", Bytes{0x78, 0x9C, 0x63, 0x60, 0xA0, 0x0C, 0x00, 0x00, 0x00, 0x40, 0x00, 0x01});
    chunk("IEND", {});
    encode_still_file(state, png, "declared.png", 48, 40, true);
}
BENCHMARK(BM_PngDeclaringFarMoreThanItHolds)->Unit(benchmark::kMillisecond)->Iterations(1);

// 16 full frames of 8192 x 8192 (the source-pixel cap): bands of one colour
// that shift every frame, shown at 480 x 480.
void BM_GifAtTheSourcePixelCap(benchmark::State& state) {
    static const Bytes gif = streamed_gif(8192, 8192, 16, [](int f, int y, std::vector<GifPixelType>& row) {
        std::fill(row.begin(), row.end(), static_cast<GifPixelType>((y / 512 + f * 5) & 0xFF));
    });
    state.counters["file_bytes"] = static_cast<double>(gif.size());
    collect_and_encode(state, gif, 480, 480);
}
BENCHMARK(BM_GifAtTheSourcePixelCap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
