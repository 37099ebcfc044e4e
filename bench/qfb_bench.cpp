// The font binary writer against the pack it writes, both measured in the
// same run on a 48 px pack, so their ratio reads alike on any machine: the
// writer should cost a small fraction of building the pack. Each iteration
// builds the pack and then writes it, as a build does, and each of the two
// starts with the allocator's free memory handed back to the system, so both
// pay for the fresh memory they touch (as in a build, where every pack and
// binary is new) rather than one inheriting pages the other freed. Both are
// timed in the thread's CPU time, so other work on a busy machine does not
// blur the ratio.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <cstdint>
#include <set>

#include "font/pack.hpp"
#include "font/qfb.hpp"
#include "font_fixture.hpp"

namespace {

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void qfb_against_pack(benchmark::State& state, const std::set<std::uint32_t>& codepoints) {
    const qenc::font::FontKey key{qenc::bench::kFontPath, 48};
    double pack_seconds = 0;
    double qfb_seconds = 0;
    std::size_t qfb_bytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double start = thread_seconds();
        auto pack = qenc::font::build_font_pack_uncached(key, codepoints, qenc::bench::font_bytes());
        const double built = thread_seconds();
        if (!pack) {
            state.SkipWithError(pack.error().message.c_str());
            return;
        }
        malloc_trim(0);
        const double writing = thread_seconds();
        auto qfb = qenc::font::build_qfb(*pack, 0, 4, pack->content_hash);
        const double written = thread_seconds();
        if (!qfb) {
            state.SkipWithError(qfb.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(qfb->data());
        pack_seconds += built - start;
        qfb_seconds += written - writing;
        qfb_bytes = qfb->size();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["pack_ms"] = pack_seconds * 1e3 / runs;
    state.counters["qfb_ms"] = qfb_seconds * 1e3 / runs;
    state.counters["qfb_per_pack"] = pack_seconds > 0 ? qfb_seconds / pack_seconds : 0;
    state.counters["qfb_bytes"] = static_cast<double>(qfb_bytes);
}

void BM_QfbWriterAgainstPackBuild(benchmark::State& state, bool large) {
    static const std::set<std::uint32_t> ascii = qenc::bench::ascii_set();
    static const std::set<std::uint32_t> many = qenc::bench::large_set();
    qfb_against_pack(state, large ? many : ascii);
}
BENCHMARK_CAPTURE(BM_QfbWriterAgainstPackBuild, ascii_48px, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QfbWriterAgainstPackBuild, 3000_glyphs_48px, true)->Unit(benchmark::kMillisecond);

}  // namespace
