// The font binary writer against the pack it writes, both measured in the
// same run on a 48 px pack so that their ratio reads alike on any machine:
// the writer should cost a small fraction of building the pack. Both are
// timed in the thread's CPU time, so other work on a busy machine does not
// blur the ratio. Two regimes:
// - warm: packs are built, then the binary is written again and again, each
//   run reusing the memory the one before freed;
// - fresh: each iteration builds a pack and writes it, as a build does, and
//   each of the two starts with the allocator's free memory handed back to
//   the system, so both pay for the fresh pages they touch (on a virtual
//   machine a first touch can cost more than the work done on the page).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <cstdint>
#include <optional>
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

// Warm pack builds timed after a first one that warms the allocator up.
constexpr int kWarmPackBuilds = 4;

const qenc::font::FontKey kKey{qenc::bench::kFontPath, 48};

std::expected<qenc::font::FontPack, qenc::font::FontError> build_pack(const std::set<std::uint32_t>& codepoints,
                                                                      double& seconds) {
    const double start = thread_seconds();
    auto pack = qenc::font::build_font_pack_uncached(kKey, codepoints, qenc::bench::font_bytes());
    seconds += thread_seconds() - start;
    return pack;
}

void report(benchmark::State& state, double pack_seconds, double qfb_seconds, std::size_t qfb_bytes) {
    state.counters["pack_ms"] = pack_seconds * 1e3;
    state.counters["qfb_ms"] = qfb_seconds * 1e3;
    state.counters["qfb_per_pack"] = pack_seconds > 0 ? qfb_seconds / pack_seconds : 0;
    state.counters["qfb_bytes"] = static_cast<double>(qfb_bytes);
}

void warm(benchmark::State& state, const std::set<std::uint32_t>& codepoints) {
    std::optional<qenc::font::FontPack> pack;
    double pack_seconds = 0;
    for (int i = 0; i <= kWarmPackBuilds; ++i) {
        double seconds = 0;
        auto built = build_pack(codepoints, seconds);
        if (!built) return state.SkipWithError(built.error().message.c_str());
        if (i > 0) pack_seconds += seconds;
        pack = std::move(*built);
    }
    std::size_t qfb_bytes = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        auto qfb = qenc::font::build_qfb(*pack, 0, 4, pack->content_hash);
        if (!qfb) return state.SkipWithError(qfb.error().message.c_str());
        benchmark::DoNotOptimize(qfb->data());
        qfb_bytes = qfb->size();
    }
    const double qfb_seconds = (thread_seconds() - start) / static_cast<double>(state.iterations());
    report(state, pack_seconds / kWarmPackBuilds, qfb_seconds, qfb_bytes);
}

void fresh(benchmark::State& state, const std::set<std::uint32_t>& codepoints) {
    double pack_seconds = 0;
    double qfb_seconds = 0;
    std::size_t qfb_bytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        auto pack = build_pack(codepoints, pack_seconds);
        if (!pack) return state.SkipWithError(pack.error().message.c_str());
        malloc_trim(0);
        const double start = thread_seconds();
        auto qfb = qenc::font::build_qfb(*pack, 0, 4, pack->content_hash);
        qfb_seconds += thread_seconds() - start;
        if (!qfb) return state.SkipWithError(qfb.error().message.c_str());
        benchmark::DoNotOptimize(qfb->data());
        qfb_bytes = qfb->size();
    }
    const double runs = static_cast<double>(state.iterations());
    report(state, pack_seconds / runs, qfb_seconds / runs, qfb_bytes);
}

const std::set<std::uint32_t>& ascii() {
    static const std::set<std::uint32_t> set = qenc::bench::ascii_set();
    return set;
}

const std::set<std::uint32_t>& many() {
    static const std::set<std::uint32_t> set = qenc::bench::large_set();
    return set;
}

void BM_QfbWriterAgainstPackBuild_Warm(benchmark::State& state, bool large) { warm(state, large ? many() : ascii()); }
void BM_QfbWriterAgainstPackBuild_Fresh(benchmark::State& state, bool large) { fresh(state, large ? many() : ascii()); }

BENCHMARK_CAPTURE(BM_QfbWriterAgainstPackBuild_Warm, ascii_48px, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QfbWriterAgainstPackBuild_Warm, 3000_glyphs_48px, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QfbWriterAgainstPackBuild_Fresh, ascii_48px, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QfbWriterAgainstPackBuild_Fresh, 3000_glyphs_48px, true)->Unit(benchmark::kMillisecond);

}  // namespace
