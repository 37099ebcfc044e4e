// Pixel conversion and lossless codecs on a 2-megapixel photo-like image.
// Rates are given in bytes of the RGBA8 source, so they compare across
// codecs. BM_QoiOurs and BM_QoiReference encode the same pixels with the
// same channel count (our writer against the reference QOI implementation),
// so their ratio reads straight off the table.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <png.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wpedantic"
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>
#pragma GCC diagnostic pop

#include "codec/qoi.hpp"
#include "codec/rle.hpp"
#include "image/convert.hpp"
#include "image/decode.hpp"

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
// The product is taken in 64 bits from the first factor on: 1920 x 1080 x 4 = 8294400.
constexpr std::int64_t kRgbaBytes = std::int64_t{kWidth} * kHeight * 4;

std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Smooth gradients with sensor-like noise, a flat sky band, a few flat
// panels (long runs) and a soft-edged translucent overlay for the alpha case.
struct Source {
    std::vector<std::uint8_t> opaque;    // every alpha 255
    std::vector<std::uint8_t> with_alpha;

    // The fixed seed repeats the same noise, so runs with one standard library code the same
    // pixels and their output sizes can be compared.
    Source() : opaque(static_cast<std::size_t>(kRgbaBytes)), with_alpha(static_cast<std::size_t>(kRgbaBytes)) {
        std::mt19937 rng(2024);
        std::uniform_int_distribution<int> noise(-3, 3);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                std::uint8_t* p = opaque.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
                const bool sky = y < kHeight / 5;
                // Panels fill columns 1, 4 and 7 in the odd rows of a 240 x 180 grid: pixel (300,
                // 600) is in column 1, row 3. The sky is tested first and cuts the top 36 lines
                // off the first panel row.
                const bool panel = (x / 240) % 3 == 1 && (y / 180) % 2 == 1;
                if (sky) {
                    p[0] = 90, p[1] = 150, p[2] = 220;
                } else if (panel) {
                    p[0] = 40, p[1] = 40, p[2] = 44;
                } else {
                    // Red and blue share one noise value and green draws its own, so the channels
                    // do not move as one. At x = 0 a noise of -3 would make red negative, hence
                    // the clamp.
                    const int n = noise(rng);
                    p[0] = clamp8(static_cast<int>(x * 255 / kWidth) + n);
                    p[1] = clamp8(static_cast<int>((x + y) * 255 / (kWidth + kHeight)) + noise(rng));
                    p[2] = clamp8(static_cast<int>(y * 255 / kHeight) / 2 + 60 + n);
                }
                p[3] = 255;
                std::uint8_t* q = with_alpha.data() + (p - opaque.data());
                q[0] = p[0], q[1] = p[1], q[2] = p[2];
                const int dx = static_cast<int>(x) - static_cast<int>(kWidth / 2);
                const int dy = static_cast<int>(y) - static_cast<int>(kHeight / 2);
                // Alpha falls with the squared distance from the centre: 255 in the middle, 0 from
                // about 714 pixels out, where 510000 / 2000 = 255. In the corners d reaches 606,
                // which the clamp turns into 0.
                const int d = (dx * dx + dy * dy) / 2000;
                q[3] = clamp8(255 - d);
            }
        }
    }

    // Both choices hold four bytes a pixel; 3 channels selects the opaque image, not packed RGB.
    const std::vector<std::uint8_t>& pixels(std::int64_t channels) const { return channels == 4 ? with_alpha : opaque; }
};

// Built on the first call, which each benchmark using it makes before its loop, so the cost is not
// timed.
const Source& source() {
    static const Source s;
    return s;
}

// Needs whole four-byte pixels: a size that is not a multiple of 4 would read past the end.
std::vector<std::uint8_t> rgb_of(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out;
    out.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return out;
}

void BM_Store(benchmark::State& state) {
    const auto& rgba = source().opaque;
    const bool rgb888 = state.range(0) == 888;
    for (auto _ : state) {
        auto out = rgb888 ? qenc::image::convert_rgb888(rgba, kWidth, kHeight, false, 64)
                          : qenc::image::convert_rgb565(rgba, kWidth, kHeight, false, 64);
        if (!out) {
            state.SkipWithError(out.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(out->data.data());
    }
    state.SetBytesProcessed(state.iterations() * kRgbaBytes);
}
BENCHMARK(BM_Store)->ArgName("format")->Arg(565)->Arg(888)->Unit(benchmark::kMillisecond);

void BM_QoiOurs(benchmark::State& state) {
    const auto channels = static_cast<std::uint8_t>(state.range(0));
    const auto& rgba = source().pixels(channels);
    std::size_t size = 0;
    for (auto _ : state) {
        // Our encoder is given the four-byte source even for 3 channels, while the reference below
        // needs packed pixels.
        auto out = qenc::codec::qoi_encode(rgba, kWidth, kHeight, channels);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kRgbaBytes);
    state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_QoiOurs)->ArgName("channels")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// qoi_encode returns memory from malloc, which has to go back through free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

void BM_QoiReference(benchmark::State& state) {
    const auto channels = static_cast<std::uint8_t>(state.range(0));
    // The reference reads pixels of `channels` bytes.
    const std::vector<std::uint8_t> pixels = channels == 4 ? source().with_alpha : rgb_of(source().opaque);
    // The packing above is done before the loop, so the copy does not count against the reference.
    const qoi_desc desc{kWidth, kHeight, channels, QOI_SRGB};
    int size = 0;
    for (auto _ : state) {
        // The output is released at the end of each round, inside the timing, as the one in
        // BM_QoiOurs is.
        std::unique_ptr<void, FreeDeleter> out(qoi_encode(pixels.data(), &desc, &size));
        if (!out) {
            state.SkipWithError("reference encoder failed");
            return;
        }
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * kRgbaBytes);
    state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_QoiReference)->ArgName("channels")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// The rle16 candidate: unpadded RGB565 rows run-length coded.
void BM_Rle16(benchmark::State& state) {
    auto converted = qenc::image::convert_rgb565(source().opaque, kWidth, kHeight, false, 64);
    if (!converted) {
        state.SkipWithError(converted.error().message.c_str());
        return;
    }
    // Converted rows can be longer than their pixels, so only the 3840 bytes in use are taken from
    // each stride. Conversion and packing stay outside the loop, which times the run-length coding
    // alone.
    const auto packed = qenc::image::pack_rgb_units(converted->data, converted->stride, kWidth * 2, kHeight);
    std::size_t size = 0;
    for (auto _ : state) {
        auto out = qenc::codec::rle16_encode(packed);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kRgbaBytes);
    state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Rle16)->Unit(benchmark::kMillisecond);

// The rle16_a8 and jpeg_a8 alpha plane.
void BM_Rle8AlphaPlane(benchmark::State& state) {
    std::vector<std::uint8_t> plane;
    plane.reserve(static_cast<std::size_t>(kRgbaBytes / 4));
    const auto& rgba = source().with_alpha;
    // Alpha is every fourth byte from offset 3, giving 2073600 bytes. The rate below still counts
    // the whole RGBA image, four times what is coded.
    for (std::size_t i = 3; i < rgba.size(); i += 4) plane.push_back(rgba[i]);
    for (auto _ : state) {
        auto out = qenc::codec::rle8_encode(plane);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kRgbaBytes);
}
BENCHMARK(BM_Rle8AlphaPlane)->Unit(benchmark::kMillisecond);

// Decoding the same image from PNG, for scale: the step before every encoder.
void BM_PngDecode(benchmark::State& state) {
    const auto& rgba = source().opaque;
    // libpng's simplified API wants the struct zeroed and the version set before use.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer this call only works out the size; row stride 0 stands for tightly packed
    // rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        state.SkipWithError("cannot size the PNG");
        return;
    }
    std::vector<std::uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) {
        state.SkipWithError("cannot write the PNG");
        return;
    }
    // The second write sets `size` to the bytes it wrote, so any slack is cut off before decoding.
    png.resize(size);
    // One decode is compared with the source before the timing, so a decoder that fails or returns
    // other pixels gives an error in place of a rate. `!check` comes first, since `check->pixels`
    // needs a value.
    if (auto check = qenc::image::decode_rgba(png); !check || check->pixels != rgba) {
        state.SkipWithError("PNG decode failed or differs from the source");
        return;
    }
    for (auto _ : state) {
        auto decoded = qenc::image::decode_rgba(png);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * kRgbaBytes);
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);

}  // namespace
