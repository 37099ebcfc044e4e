// Image throughput on a 2-megapixel photograph-like source (1920 x 1080):
// decoding the PNG file, the three encoders the automatic choice weighs
// (raw store, QOI, RLE16) on the decoded pixels, and the whole automatic
// encode from the file. Rates are RGBA8 megabytes of the image per second.
// One benchmark sets the automatic encode against the sum of its parts.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codec/qoi.hpp"
#include "png_file.hpp"
#include "codec/rle.hpp"
#include "image/convert.hpp"
#include "image/decode.hpp"
#include "image/encode_auto.hpp"
#include "image/encode_cache.hpp"
#include "image/encode_common.hpp"

namespace {

namespace fs = std::filesystem;
using qenc::image::RgbaImage;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

// Gradients with mild noise, crossed by flat bands: some of it runs, most of it does not.
std::vector<std::uint8_t> make_pixels() {
    std::mt19937 rng(42);
    std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t* p = px.data() + (std::size_t{y} * kWidth + x) * 4;
            if ((y / 60) % 4 == 0) {
                p[0] = 30, p[1] = 60, p[2] = 90;
            } else {
                const int n = static_cast<int>(rng() % 9) - 4;
                p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / kWidth) + n, 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / kHeight) + n, 0, 255));
                p[2] = static_cast<std::uint8_t>(std::clamp(128 + n * 3, 0, 255));
            }
            p[3] = 255;
        }
    }
    return px;
}

bool write_png(const fs::path& path, const std::vector<std::uint8_t>& pixels) {
    return qenc::bench::write_png(path, kWidth, kHeight, pixels);
}

// The source file, written once and removed when the process ends.
struct Source {
    fs::path path;
    RgbaImage decoded;
    bool ok = false;

    Source() {
        path = fs::temp_directory_path() / ("qenc-image-bench-" + std::to_string(::getpid()) + ".png");
        ok = write_png(path, make_pixels());
        if (ok) {
            auto image = qenc::image::decode_image_file(path);
            ok = image.has_value();
            if (ok) decoded = std::move(*image);
        }
    }
    ~Source() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

const Source& source() {
    static const Source s;
    return s;
}

void set_rate(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_DecodePng(benchmark::State& state) {
    const Source& s = source();
    if (!s.ok) return state.SkipWithError("cannot write the source PNG");
    for (auto _ : state) {
        auto image = qenc::image::decode_image_file(s.path);
        if (!image) return state.SkipWithError(image.error().message.c_str());
        benchmark::DoNotOptimize(image->pixels.data());
    }
    set_rate(state);
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_EncodeStore(benchmark::State& state) {
    const Source& s = source();
    if (!s.ok) return state.SkipWithError("cannot write the source PNG");
    for (auto _ : state) {
        auto converted = qenc::image::convert_rgb565(s.decoded.pixels, kWidth, kHeight, false, 64);
        benchmark::DoNotOptimize(converted->data.data());
    }
    set_rate(state);
}
BENCHMARK(BM_EncodeStore)->Unit(benchmark::kMillisecond);

void BM_EncodeQoi(benchmark::State& state) {
    const Source& s = source();
    if (!s.ok) return state.SkipWithError("cannot write the source PNG");
    for (auto _ : state) {
        auto qoi = qenc::codec::qoi_encode(s.decoded.pixels, kWidth, kHeight, 3);
        benchmark::DoNotOptimize(qoi.data());
    }
    set_rate(state);
}
BENCHMARK(BM_EncodeQoi)->Unit(benchmark::kMillisecond);

void BM_EncodeRle16(benchmark::State& state) {
    const Source& s = source();
    if (!s.ok) return state.SkipWithError("cannot write the source PNG");
    for (auto _ : state) {
        auto converted = qenc::image::convert_rgb565(s.decoded.pixels, kWidth, kHeight, false, 64);
        const auto rows = qenc::image::pack_rgb_units(converted->data, converted->stride, kWidth * 2, kHeight);
        auto rle = qenc::codec::rle16_encode(rows);
        benchmark::DoNotOptimize(rle.data());
    }
    set_rate(state);
}
BENCHMARK(BM_EncodeRle16)->Unit(benchmark::kMillisecond);

// The whole automatic encode from the file (read, decode, convert, both
// lossless candidates, the choice), with the encode cache emptied each time.
void BM_EncodeAutoFromFile(benchmark::State& state) {
    const Source& s = source();
    if (!s.ok) return state.SkipWithError("cannot write the source PNG");
    qenc::image::AutoCodecConfig config;
    config.mode = qenc::image::ImageCodecMode::Auto;
    for (auto _ : state) {
        qenc::image::ENCODE_CACHE.clear();
        auto e = qenc::image::encode_image_auto(s.path, kWidth, kHeight, qenc::image::PixelFormat::Rgb565,
                                                config, 64);
        if (!e) return state.SkipWithError(e.error().message.c_str());
        benchmark::DoNotOptimize(e->data.data());
    }
    qenc::image::ENCODE_CACHE.clear();
    set_rate(state);
}
BENCHMARK(BM_EncodeAutoFromFile)->Unit(benchmark::kMillisecond);

// Wall time and minor page faults of one call, averaged over several.
struct Cost {
    double ms = 0;
    double faults = 0;

    Cost& operator+=(const Cost& o) {
        ms += o.ms;
        faults += o.faults;
        return *this;
    }
};

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One untimed call, then the mean of kRepeats calls.
template <class F>
Cost cost_of(F&& call) {
    constexpr int kRepeats = 5;
    call();
    const long faults = minor_faults();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i) call();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return Cost{took.count() / kRepeats, static_cast<double>(minor_faults() - faults) / kRepeats};
}

// The automatic encode of the file against the sum of its parts, each part
// measured alone in the same run: decoding the file, the store conversion,
// QOI of the decoded pixels and RLE16 of the converted ones. Counters are
// milliseconds per call, the ratio of the two, and the page faults per call
// (each page of memory fresh from the system faults once).
void BM_EncodeAutoAgainstParts(benchmark::State& state) {
    const Source& s = source();
    if (!s.ok) return state.SkipWithError("cannot write the source PNG");
    auto converted = qenc::image::convert_rgb565(s.decoded.pixels, kWidth, kHeight, false, 64);
    if (!converted) return state.SkipWithError(converted.error().message.c_str());
    qenc::image::AutoCodecConfig config;
    config.mode = qenc::image::ImageCodecMode::Auto;

    Cost decode, store, qoi, rle16, whole;
    for (auto _ : state) {
        decode += cost_of([&] { benchmark::DoNotOptimize(qenc::image::decode_image_file(s.path)); });
        store += cost_of([&] {
            benchmark::DoNotOptimize(qenc::image::convert_rgb565(s.decoded.pixels, kWidth, kHeight, false, 64));
        });
        qoi += cost_of(
            [&] { benchmark::DoNotOptimize(qenc::codec::qoi_encode(s.decoded.pixels, kWidth, kHeight, 3)); });
        rle16 += cost_of(
            [&] { benchmark::DoNotOptimize(qenc::image::detail::rle16_payload(*converted, kWidth, kHeight)); });
        whole += cost_of([&] {
            qenc::image::ENCODE_CACHE.clear();
            benchmark::DoNotOptimize(qenc::image::encode_image_auto(s.path, kWidth, kHeight,
                                                                    qenc::image::PixelFormat::Rgb565, config, 64));
        });
    }
    qenc::image::ENCODE_CACHE.clear();
    const auto rounds = static_cast<double>(state.iterations());
    Cost parts = decode;
    parts += store;
    parts += qoi;
    parts += rle16;
    state.counters["decode_ms"] = decode.ms / rounds;
    state.counters["store_ms"] = store.ms / rounds;
    state.counters["qoi_ms"] = qoi.ms / rounds;
    state.counters["rle16_ms"] = rle16.ms / rounds;
    state.counters["parts_ms"] = parts.ms / rounds;
    state.counters["auto_ms"] = whole.ms / rounds;
    state.counters["auto_per_parts"] = whole.ms / parts.ms;
    state.counters["parts_faults"] = parts.faults / rounds;
    state.counters["auto_faults"] = whole.faults / rounds;
}
BENCHMARK(BM_EncodeAutoAgainstParts)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
