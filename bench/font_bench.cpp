#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "font/face.hpp"
#include "font/pack.hpp"

namespace {

using qenc::font::SharedBytes;

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font file, read once: the benchmark measures pack construction, not file reading.
const SharedBytes& font_bytes() {
    static const SharedBytes bytes = [] {
        std::ifstream in(kFontPath, std::ios::binary);
        return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
    }();
    return bytes;
}

std::set<std::uint32_t> ascii_set() {
    std::set<std::uint32_t> s;
    for (std::uint32_t c = 0x20; c <= 0x7E; ++c) s.insert(c);
    return s;
}

// 3000 code points the font maps, from U+0020 upwards (Latin, Greek,
// Cyrillic and beyond; the font has no CJK), plus U+003F as the font
// manager always adds it.
std::set<std::uint32_t> large_set() {
    std::set<std::uint32_t> s{0x3F};
    auto face = qenc::font::FontFace::open(font_bytes());
    if (!face) return s;
    for (std::uint32_t c = 0x20; c < 0x10000 && s.size() < 3000; ++c) {
        if (face->glyph_for(c) != 0) s.insert(c);
    }
    return s;
}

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
