// The cost of animation and image work against the pixels and frames it
// handles: the WebP frame walk at two frame counts (frames per second, which
// stays flat when the walk is linear), a 1920 x 1080 GIF of 100 full frames
// shown at 480 x 270, a still GIF whose large logical screen holds one 2 x 2
// image, and 16 full frames of 8192 x 8192, the source-pixel cap. Sources
// are made in memory before the timing, GIFs a row at a time through
// giflib's encoder.

#include <benchmark/benchmark.h>

#include <gif_lib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compiler/image/image_fixtures.hpp"
#include "image/anim_decode.hpp"
#include "image/anim_encode.hpp"
#include "image/encode_auto.hpp"
#include "image/encode_cache.hpp"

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

// A still GIF of 45 bytes: a 12321 x 8545 logical screen holding one 2 x 2
// image, encoded from its file at 480 x 333 as a scene's image.
void BM_GifLargeScreenTinyImage(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qenc-bench-screen-" + std::to_string(getpid()) + ".gif");
    {
        using namespace qenc::image::testing;
        const Bytes gif = write_gif(12321, 8545, {{0, 0, 0}, {255, 0, 0}},
                                    {GifFrameSpec{6000, 4000, 2, 2, Bytes{1, 0, 0, 1}, -1, 0, false, 0}});
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()),
                                                     static_cast<std::streamsize>(gif.size()));
        state.counters["file_bytes"] = static_cast<double>(gif.size());
    }
    for (auto _ : state) {
        qenc::image::ENCODE_CACHE.clear();
        auto encoded = qenc::image::encode_image_auto(path, 480, 333, qenc::image::PixelFormat::Rgb565, {}, 4);
        if (!encoded) {
            state.SkipWithError(encoded.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(encoded->data.data());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_GifLargeScreenTinyImage)->Unit(benchmark::kMillisecond)->Iterations(1);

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
