#pragma once
// The font and code point sets the font benchmarks build packs from.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "font/face.hpp"
#include "font/libraries.hpp"
#include "font/types.hpp"

namespace qenc::bench {

inline const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font file, read once: the benchmarks measure pack construction, not file reading.
inline const font::SharedBytes& font_bytes() {
    static const font::SharedBytes bytes = [] {
        std::ifstream in(kFontPath, std::ios::binary);
        return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
    }();
    return bytes;
}

inline std::set<std::uint32_t> ascii_set() {
    std::set<std::uint32_t> s;
    for (std::uint32_t c = 0x20; c <= 0x7E; ++c) s.insert(c);
    return s;
}

// 3000 code points the font maps, from U+0020 upwards (Latin, Greek,
// Cyrillic and beyond; the font has no CJK), plus U+003F as the font
// manager always adds it.
inline std::set<std::uint32_t> large_set() {
    std::set<std::uint32_t> s{0x3F};
    const auto libraries = font::text_libraries();
    if (!libraries) return s;
    auto face = font::FontFace::open(*libraries, font_bytes());
    if (!face) return s;
    for (std::uint32_t c = 0x20; c < 0x10000 && s.size() < 3000; ++c) {
        if (face->glyph_for(c) != 0) s.insert(c);
    }
    return s;
}

}  // namespace qenc::bench
