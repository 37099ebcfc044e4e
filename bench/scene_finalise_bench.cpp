// Interning into the scene resource state as the text and label lowerers do
// it: 100,000 texts and 100,000 glyph runs, 90 % of them repeats of earlier
// ones. A repeat must cost one hash probe and store nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "font/manager.hpp"
#include "font/shaping.hpp"
#include "image/encode_auto.hpp"
#include "scene/context/resources.hpp"

namespace {

using qenc::context::ResourceContext;
using qenc::font::PlacedGlyph;

constexpr std::int64_t kInterns = 100000;

// Every tenth intern is new; the others repeat one of the distinct values.
std::size_t source_of(std::int64_t i) {
    const auto at = static_cast<std::size_t>(i);
    return at % 10 == 0 ? at / 10 : (at * 7919) % (at / 10 + 1);
}

void BM_InternTextsAndGlyphRuns(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    std::vector<std::string> texts;
    std::vector<std::vector<PlacedGlyph>> runs;
    for (std::int64_t i = 0; i < count / 10 + 1; ++i) {
        texts.push_back(fmt::format("label text {}", i));
        std::vector<PlacedGlyph> run;
        for (std::int64_t g = 0; g < 12; ++g) {
            run.push_back({static_cast<std::uint16_t>((i + g) % 200), static_cast<std::int16_t>(g * 7),
                           static_cast<std::int16_t>(i % 5)});
        }
        runs.push_back(std::move(run));
    }
    for (auto _ : state) {
        ResourceContext res({}, 2, 0, 4, qenc::image::AutoCodecConfig{}, 1);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::size_t at = source_of(i);
            benchmark::DoNotOptimize(res.intern_text_default(texts[at]));
            benchmark::DoNotOptimize(res.intern_glyph_run(static_cast<std::uint16_t>(at % 3), runs[at]));
        }
        benchmark::DoNotOptimize(res.glyph_pool().data());
    }
    state.counters["per_intern_pair"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InternTextsAndGlyphRuns)->Arg(kInterns)->Unit(benchmark::kMillisecond);

}  // namespace
