/*
 * Times building a font pack from font bytes already in memory, for the printable ASCII set and a
 * large set, each with key arguments 16 and 48. Each benchmark makes its set once in a static and
 * hands it to run, which rebuilds the pack uncached every iteration and stops on the first error.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>

#include "font_fixture.hpp"
#include "font/pack.hpp"

namespace {

using qenc::bench::ascii_set;
using qenc::bench::font_bytes;
using qenc::bench::kFontPath;
using qenc::bench::large_set;

void run(benchmark::State& state, const std::set<std::uint32_t>& codepoints) {
    const qenc::font::FontKey key{kFontPath, static_cast<std::uint16_t>(state.range(0))};
    std::size_t glyphs = 0, atlas = 0;
    for (auto _ : state) {
        auto pack = qenc::font::build_font_pack_uncached(key, codepoints, font_bytes());
        if (!pack) {
            state.SkipWithError(pack.error().message.c_str());
            return;
        }
        glyphs = pack->glyphs->size();
        atlas = pack->atlas->size();
        benchmark::DoNotOptimize(pack->content_hash);
    }
    state.counters["glyphs"] = static_cast<double>(glyphs);
    state.counters["atlas_bytes"] = static_cast<double>(atlas);
    // The library multiplies this value by the iteration count before dividing by time, so glyphs
    // must hold one pack's count, not a running total.
    state.counters["glyphs_per_s"] =
        benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FontPackAscii(benchmark::State& state) {
    static const std::set<std::uint32_t> cps = ascii_set();
    run(state, cps);
}
BENCHMARK(BM_FontPackAscii)->Arg(16)->Arg(48)->Unit(benchmark::kMillisecond);

void BM_FontPack3000(benchmark::State& state) {
    static const std::set<std::uint32_t> cps = large_set();
    run(state, cps);
}
BENCHMARK(BM_FontPack3000)->Arg(16)->Arg(48)->Unit(benchmark::kMillisecond);

}  // namespace
