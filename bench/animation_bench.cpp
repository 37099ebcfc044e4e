// Animations whose frames each draw one full-width row of a canvas far
// larger than the target: the frames a real source scrolls or wipes in row by
// row, and the hostile file that draws thousands of them. A row reaches about
// six output rows, whose vertical filter windows are summed again across the
// width, so a row frame costs about six output rows' worth of a whole resize.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "compiler/image/image_fixtures.hpp"
#include "image/anim_encode.hpp"
#include "image/resize.hpp"

namespace {

using qenc::image::testing::Bytes;
using qenc::image::testing::GifFrameSpec;

// `rows` full-width rows of a side x side canvas, spread over it, one per
// frame, after a first frame of one pixel.
Bytes row_frames_gif(int side, int rows) {
    std::vector<GifFrameSpec> frames;
    frames.push_back(GifFrameSpec{0, 0, 1, 1, Bytes{1}, -1, 2, false, 1});
    for (int i = 0; i < rows; ++i) {
        const int y = static_cast<int>(static_cast<std::int64_t>(i) * 613 % side);
        frames.push_back(
            GifFrameSpec{0, y, side, 1, Bytes(static_cast<std::size_t>(side), static_cast<std::uint8_t>(1 + i % 2)), -1,
                         2, false, 1});
    }
    return qenc::image::testing::write_gif(side, side, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}, frames, 0);
}

// Milliseconds and filter taps of collecting the frames, and of the first
// frame alone (the whole resize any animation of the canvas pays), with
// whether the frames were kept. Args: canvas side, row frames, target side.
void BM_AnimationRowFrames(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const auto target = static_cast<std::uint16_t>(state.range(2));
    const Bytes gif = row_frames_gif(side, rows);
    const Bytes first = row_frames_gif(side, 0);

    const auto measure = [&](const Bytes& source, double& ms, double& taps) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t taps_before = qenc::image::filter_taps();
        auto got = qenc::image::collect_animation_frames(source, target, target, "rows.gif", 0);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        ms += took.count();
        taps += static_cast<double>(qenc::image::filter_taps() - taps_before);
        benchmark::DoNotOptimize(got);
        return got.has_value();
    };
    double ms = 0, taps = 0, first_ms = 0, first_taps = 0;
    bool kept = true;
    for (auto _ : state) {
        kept = measure(gif, ms, taps);
        measure(first, first_ms, first_taps);
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["ms"] = ms / rounds;
    state.counters["taps"] = taps / rounds;
    state.counters["first_frame_ms"] = first_ms / rounds;
    state.counters["first_frame_taps"] = first_taps / rounds;
    state.counters["kept"] = kept ? 1 : 0;
}
// A 2048 x 2048 source with 40 rows shown at 32 x 32 is kept; the 8192 x 8192
// one with 100 rows at 64 x 64 is refused once its rows outgrow what they
// change, after the first frame and about a second of rows.
BENCHMARK(BM_AnimationRowFrames)
    ->Args({2048, 40, 32})
    ->Args({8192, 100, 64})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
