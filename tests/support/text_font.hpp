#pragma once
// A small font with box glyphs whose metrics are whole pixels at 10 px, for
// tests that check text placement to the pixel: ascent 8, descent -2;
// letters 5 x 7 on the baseline, advance 6 ("g" reaches 2 below it); spaces
// (U+0020, U+3000) without ink, advance 3; U+2026 8 x 1, advance 10.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "compiler/font/test_font.hpp"
#include "font/pack.hpp"

namespace qenc::test {

inline constexpr std::uint16_t kTextFontSize = 10;

inline font::testing::TestFontSpec text_font_spec() {
    using font::testing::box_glyph;
    font::testing::TestFontSpec spec;
    spec.units_per_em = 1000;
    spec.hhea_ascent = 800;
    spec.hhea_descent = -200;
    // One font glyph per character, so that shaping maps each back to its own.
    spec.glyphs = {font::testing::TestGlyph{}};  // .notdef
    const auto add = [&spec](std::uint16_t c, const font::testing::TestGlyph& glyph) {
        spec.cmap[c] = static_cast<std::uint16_t>(spec.glyphs.size());
        spec.glyphs.push_back(glyph);
    };
    const auto letter = box_glyph(0, 0, 500, 700, 600);
    for (std::uint16_t c = 'A'; c <= 'Z'; ++c) add(c, letter);
    for (std::uint16_t c = 'a'; c <= 'z'; ++c) add(c, c == 'g' ? box_glyph(0, -200, 500, 500, 600) : letter);
    add('?', letter);
    add(0x20, font::testing::TestGlyph{300, {}});
    add(0x3000, font::testing::TestGlyph{300, {}});
    add(0x2026, box_glyph(100, 0, 900, 100, 1000));
    return spec;
}

// The font file, for tests that go through the font manager.
inline std::vector<std::uint8_t> text_font_bytes() { return font::testing::build_test_font(text_font_spec()); }

// The pack at 10 px over every mapped character.
inline const font::FontPack& text_pack() {
    static const font::FontPack pack = [] {
        std::set<std::uint32_t> cps;
        for (const auto& [c, g] : text_font_spec().cmap) cps.insert(c);
        auto built = font::build_font_pack_uncached(font::FontKey{"text.ttf", kTextFontSize}, cps,
                                                    std::make_shared<const std::vector<std::uint8_t>>(text_font_bytes()));
        if (!built) {
            ADD_FAILURE() << built.error().message;
            std::abort();
        }
        return std::move(*built);
    }();
    return pack;
}

// The pack's glyph index of a character.
inline std::uint16_t glyph_of(char32_t c) { return text_pack().cmap->at(static_cast<std::uint32_t>(c)); }

}  // namespace qenc::test
