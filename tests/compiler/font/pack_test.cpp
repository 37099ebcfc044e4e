/*
 * Tests turning a font, a pixel size and a set of code points into a pack: an atlas of glyph
 * coverage plus maps, metrics, a shaper and a content hash. Small synthetic fonts give numbers
 * that can be worked out by hand, while DejaVu Sans covers real outlines and shaping. Most builds,
 * from either source, then go through one structural check that compares glyphs, maps and atlas
 * pixels. The later groups call the layout, width search and hash functions directly, and the last
 * ones feed in unreadable, cut or scrambled font bytes. Builds return an expected value, so a test
 * asserts success before it dereferences the pack.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler/font/font_test_support.hpp"
#include "core/bytes.hpp"
#include "core/crc32.hpp"
#include "font/face.hpp"
#include "font/pack.hpp"

namespace qenc::font {
namespace {

using testing::box_glyph;
using testing::build_test_font;
using testing::dejavu_sans;
using testing::read_all;
using testing::TestFontSpec;
using testing::TestGlyph;

// Holds the 95 code points from 0x20 to 0x7E, and extras that repeat one of them vanish in the
// set. Tests rely on the run having no gaps, since it lets them compute a glyph's index as code
// point minus 0x20.
std::set<std::uint32_t> ascii_with(std::initializer_list<std::uint32_t> extra = {}) {
    std::set<std::uint32_t> s;
    for (std::uint32_t c = 0x20; c <= 0x7E; ++c) s.insert(c);
    s.insert(extra.begin(), extra.end());
    return s;
}

SharedBytes shared(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Packs from in-memory fonts go through the borrowed-bytes road, so no file is needed.
std::expected<FontPack, FontError> pack_of(const TestFontSpec& spec, std::uint16_t size,
                                           const std::set<std::uint32_t>& cps) {
    // The path in the key is only a label here, because the bytes are handed over directly. It
    // still shows up in error messages, as in "test.ttf @100px: ...", so changing it breaks the
    // test that compares the full text.
    return build_font_pack_uncached(FontKey{"test.ttf", size}, cps, shared(build_test_font(spec)));
}

// Structural facts every pack must satisfy.
void expect_consistent(const FontPack& p) {
    const auto& glyphs = *p.glyphs;
    // A failed ASSERT leaves only this helper, not the test that called it. The size checks come
    // first because the loops below index the atlas and the coverage by these dimensions.
    ASSERT_EQ(p.atlas->size(), std::size_t{p.atlas_width} * p.atlas_height);
    ASSERT_EQ(p.cmap->size(), glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        if (i > 0) {
            EXPECT_LT(glyphs[i - 1].codepoint, g.codepoint);
        }
        // Code points rise strictly and the map has as many entries as there are glyphs, so this
        // lookup proves that map and list match one to one. A repeated code point would fail the
        // order check above.
        EXPECT_EQ(p.cmap->at(g.codepoint), i);
        ASSERT_EQ(g.coverage.size(), std::size_t{g.width} * g.height);
        // A glyph without ink takes no atlas room and must sit at 0,0. It skips the checks below
        // because that spot normally belongs to a real glyph.
        if (g.width == 0 || g.height == 0) {
            EXPECT_EQ(g.atlas_x, 0);
            EXPECT_EQ(g.atlas_y, 0);
            continue;
        }
        // Inside the atlas with the free column and row the packer promises.
        EXPECT_LT(std::size_t{g.atlas_x} + g.width, p.atlas_width);
        EXPECT_LT(std::size_t{g.atlas_y} + g.height, p.atlas_height);
        for (std::size_t r = 0; r < g.height; ++r) {
            for (std::size_t c = 0; c < g.width; ++c) {
                ASSERT_EQ((*p.atlas)[(g.atlas_y + r) * p.atlas_width + g.atlas_x + c], g.coverage[r * g.width + c]);
            }
        }
        // Padded boxes of two glyphs never overlap.
        for (std::size_t j = 0; j < i; ++j) {
            const Glyph& o = glyphs[j];
            if (o.width == 0 || o.height == 0) continue;
            // The added 1 is the free column or row after each glyph. A glyph 4 wide at x = 0
            // therefore lets its neighbour start at x = 5 at the earliest, and being clear along
            // one axis is enough.
            const bool apart = g.atlas_x >= o.atlas_x + o.width + 1 || o.atlas_x >= g.atlas_x + g.width + 1 ||
                               g.atlas_y >= o.atlas_y + o.height + 1 || o.atlas_y >= g.atlas_y + g.height + 1;
            EXPECT_TRUE(apart) << "glyphs " << j << " and " << i;
        }
    }
    // Shaping yields font glyph numbers, and this map turns them into positions in the glyph list,
    // so an index past the end would make a text drawer read outside it.
    for (const auto& [font_glyph, index] : *p.glyph_index) ASSERT_LT(index, glyphs.size());
    const auto q = p.cmap->find(0x3F);
    // The default is the glyph for the question mark, or index 0 if the map has none.
    EXPECT_EQ(p.default_glyph, q == p.cmap->end() ? 0 : q->second);
}

// ---- metrics ----

struct MetricsRow {
    // Ascent and descent are in font units, with descent counted positive downwards, while the
    // expected pixel descent is negative below the baseline. The line height is rounded from the
    // unrounded sum: in the third row 10 + 2.5 = 12.5 gives 13.
    double ascent, descent;
    std::uint16_t size, em;
    PixelMetrics expected;
};

TEST(PixelMetrics, Rows) {
    const std::vector<MetricsRow> rows = {
        {1901, 483, 16, 2048, {15, -4, 19}},       // 14.85 + 3.77 = 18.625
        {750, 250, 16, 1000, {12, -4, 16}},        // whole pixels stay whole
        {500, 125, 20, 1000, {10, -3, 13}},        // 12.5 rounds away from zero
        {0, 0, 16, 1000, {0, 0, 1}},               // line height at least 1
        {10, 3, 16, 0, {10, -3, 13}},              // no em: font units are pixels
        {-100, 100, 10, 1000, {-1, -1, 1}},        // ascent below the baseline
        {800, -100, 10, 1000, {8, 1, 7}},          // descent above the baseline
        {30000, 30000, 65535, 16, {32767, -32768, 65535}},  // saturation
    };
    for (const MetricsRow& r : rows) {
        EXPECT_EQ(pixel_metrics(r.ascent, r.descent, r.size, r.em), r.expected)
            << r.ascent << "/" << r.descent << " @" << r.size << " em " << r.em;
    }
}

// The two tables hold different numbers, so the result shows which one was read. At 20 px and 1000
// units per em, 800 and -200 give 16 and -4, while 700 and -350 give 14 and -7. Only the flag
// changes between the two builds.
TEST(FontPackBuild, MetricsFollowHorizontalHeaderUnlessTypoMetricsAreAsked) {
    TestFontSpec spec;
    spec.glyphs.push_back(box_glyph(0, 0, 400, 600, 500));
    spec.cmap = {{0x41, 1}};
    spec.with_os2 = true;
    spec.hhea_ascent = 800;
    spec.hhea_descent = -200;
    spec.typo_ascent = 700;
    spec.typo_descent = -350;

    spec.use_typo_metrics = false;
    auto hhea = pack_of(spec, 20, {0x3F, 0x41});
    ASSERT_TRUE(hhea) << hhea.error().message;
    EXPECT_EQ(hhea->ascent, 16);
    EXPECT_EQ(hhea->descent, -4);
    EXPECT_EQ(hhea->line_height, 20);

    spec.use_typo_metrics = true;
    auto typo = pack_of(spec, 20, {0x3F, 0x41});
    ASSERT_TRUE(typo) << typo.error().message;
    EXPECT_EQ(typo->ascent, 14);
    EXPECT_EQ(typo->descent, -7);
    EXPECT_EQ(typo->line_height, 21);
}

TEST(FontPackBuild, DejaVuAsciiAt16) {
    auto p = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, ascii_with());
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->ascent, 15);
    EXPECT_EQ(p->descent, -4);
    EXPECT_EQ(p->line_height, 19);
    EXPECT_EQ(p->glyphs->size(), 95u);
    EXPECT_TRUE(p->missing->empty());
    // Index 31 holds because glyphs are sorted by code point, start at 0x20 and none is missing
    // here.
    EXPECT_EQ(p->default_glyph, 0x3F - 0x20);
    EXPECT_EQ(p->path, dejavu_sans());
    EXPECT_EQ(p->size_px, 16);
    EXPECT_EQ(p->font_data->size(), std::filesystem::file_size(dejavu_sans()));
    expect_consistent(*p);

    // The space has no ink but keeps its advance and takes no atlas room.
    const Glyph& space = p->glyphs->front();
    EXPECT_EQ(space.codepoint, 0x20u);
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    EXPECT_TRUE(space.coverage.empty());
    EXPECT_EQ(space.advance, 5);  // 651 units x 16 / 2048 = 5.09
    EXPECT_EQ(space.atlas_x, 0);
    EXPECT_EQ(space.atlas_y, 0);

    const Glyph& a = p->glyphs->at(0x41 - 0x20);
    EXPECT_EQ(a.codepoint, 0x41u);
    EXPECT_GT(a.width, 0);
    EXPECT_GT(a.height, 0);
    EXPECT_EQ(a.advance, 11);  // 1401 units x 16 / 2048 = 10.95
    EXPECT_EQ(a.bearing_y, 12);

    // The atlas width is one of the searched widths.
    EXPECT_TRUE(p->atlas_width == 64 || p->atlas_width == 128 || p->atlas_width == 256) << p->atlas_width;
}

TEST(FontPackBuild, DejaVuLargeSetAt48) {
    std::set<std::uint32_t> cps = ascii_with();
    for (std::uint32_t c = 0xA1; c <= 0x17F; ++c) cps.insert(c);
    for (std::uint32_t c = 0x391; c <= 0x3C9; ++c) cps.insert(c);
    for (std::uint32_t c = 0x410; c <= 0x44F; ++c) cps.insert(c);
    auto p = build_font_pack_uncached(FontKey{dejavu_sans(), 48}, cps);
    ASSERT_TRUE(p) << p.error().message;
    expect_consistent(*p);
    // Every mapped code point has a glyph; unassigned ones (U+03A2) are missing.
    EXPECT_EQ(*p->missing, std::vector<std::uint32_t>{0x3A2});
    // The request has 95 + 223 + 57 + 64 = 439 code points, which leaves 438 glyphs. The exact
    // count also shows that shaping these characters one by one added no extra glyphs.
    EXPECT_EQ(p->glyphs->size(), cps.size() - 1);
}

// ---- glyph order and maps ----

TEST(FontPackBuild, TwoCodePointsOnOneGlyphGiveTwoGlyphs) {
    TestFontSpec spec;
    spec.glyphs.push_back(box_glyph(100, 0, 500, 700, 600));
    spec.glyphs.push_back(box_glyph(0, 0, 300, 300, 400));
    // Font glyph 1 is the first box pushed above and glyph 2 the second. The pack's glyphs follow
    // the code points instead, so font glyph 2 comes first, at index 0, through 0x3F.
    spec.cmap = {{0x3F, 2}, {0x41, 1}, {0x42, 1}};
    auto p = pack_of(spec, 10, {0x3F, 0x41, 0x42});
    ASSERT_TRUE(p) << p.error().message;
    expect_consistent(*p);
    ASSERT_EQ(p->glyphs->size(), 3u);
    const Glyph& a = (*p->glyphs)[1];
    const Glyph& b = (*p->glyphs)[2];
    EXPECT_EQ(a.codepoint, 0x41u);
    EXPECT_EQ(b.codepoint, 0x42u);
    EXPECT_EQ(a.coverage, b.coverage);
    // At 10 px and 1000 units per em, the box from x = 100 to 500 and y = 0 to 700 covers columns
    // 1 to 4 and 7 rows, and its advance of 600 becomes 6.
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.height, 7);
    EXPECT_EQ(a.bearing_x, 1);
    EXPECT_EQ(a.bearing_y, 7);
    EXPECT_EQ(a.advance, 6);
    // The later code point wins the font glyph's entry.
    EXPECT_EQ(p->glyph_index->at(1), 2);
    EXPECT_EQ(p->glyph_index->at(2), 0);
    EXPECT_EQ(p->default_glyph, 0);
    EXPECT_TRUE(p->missing->empty());
}

// Code points the font lacks are reported in the pack and do not fail the build, even when most of
// the request is missing.
TEST(FontPackBuild, MissingCodePointsAreListedAscending) {
    TestFontSpec spec;
    spec.glyphs.push_back(box_glyph(0, 0, 300, 300, 400));
    spec.cmap = {{0x3F, 1}};
    auto p = pack_of(spec, 12, {0x3F, 0x41, 0x4E2D, 0x1F600});
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(*p->missing, (std::vector<std::uint32_t>{0x41, 0x4E2D, 0x1F600}));
    EXPECT_EQ(p->glyphs->size(), 1u);
}

TEST(FontPackBuild, SymbolMapIsRetriedInThePrivateArea) {
    TestFontSpec spec;
    spec.symbol_cmap = true;
    spec.glyphs.push_back(box_glyph(0, 0, 400, 600, 500));
    spec.glyphs.push_back(box_glyph(0, 0, 200, 200, 300));
    // The second entry is a trap: U+013F would find glyph 2 at U+F13F if the retry had no upper
    // bound. U+F03F is absent, so the question mark stays missing too.
    spec.cmap = {{0xF041, 1}, {0xF13F, 2}};
    auto p = pack_of(spec, 10, {0x3F, 0x41, 0x13F});
    ASSERT_TRUE(p) << p.error().message;
    // U+0041 maps through U+F041; U+013F is above U+00FF and is not retried.
    ASSERT_EQ(p->cmap->count(0x41), 1u);
    // The glyph is looked up through the map because the fallback box for the missing 0x3F sorts
    // before it. Height 6 is 600 units at 10 px per 1000, which tells glyph 1 from the box.
    EXPECT_EQ(p->glyphs->at(p->cmap->at(0x41)).height, 6);
    EXPECT_EQ(*p->missing, (std::vector<std::uint32_t>{0x3F, 0x13F}));
}

TEST(FontPackBuild, MapWithAnotherEncodingMapsNothing) {
    TestFontSpec spec;
    spec.cmap_ids = std::pair<std::uint16_t, std::uint16_t>{1, 0};  // Macintosh Roman
    spec.glyphs.push_back(box_glyph(0, 0, 400, 600, 500));
    spec.cmap = {{0x41, 1}, {0xE9, 1}};
    auto p = pack_of(spec, 10, {0x3F, 0x41, 0xE9});
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(*p->missing, (std::vector<std::uint32_t>{0x3F, 0x41, 0xE9}));
    EXPECT_EQ(p->glyphs->size(), 1u);  // the fallback box
}

TEST(FontPackBuild, ShapingOnlyGlyphsGetPseudoCodePoints) {
    // Shaped alone, U+0EB3 decomposes into two glyphs that no requested code point maps to.
    auto p = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, {0x3F, 0xEB3});
    ASSERT_TRUE(p) << p.error().message;
    expect_consistent(*p);
    // Two glyphs are for the requested code points and two for the parts that shaping produces.
    // Without the extra pair, shaped text would name font glyphs the atlas does not contain.
    ASSERT_EQ(p->glyphs->size(), 4u);
    EXPECT_EQ((*p->glyphs)[1].codepoint, 0xEB3u);
    std::vector<std::uint32_t> shaped;
    for (const ShapedGlyph& g : p->shaper.shape_utf8("\u0EB3")) shaped.push_back(g.glyph_id);
    // Pseudo code points are a fixed base plus the font glyph number, so in the pack these glyphs
    // follow the real ones in order of glyph number. Shaping returns them in text order, hence the
    // sort before comparing with indexes 2 and 3.
    std::sort(shaped.begin(), shaped.end());
    ASSERT_EQ(shaped.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const Glyph& pseudo = (*p->glyphs)[2 + k];
        EXPECT_EQ(pseudo.codepoint, kPseudoCodepointBase + shaped[k]);
        EXPECT_EQ(p->glyph_index->at(static_cast<std::uint16_t>(shaped[k])), 2 + k);
        EXPECT_GT(pseudo.width, 0);
    }
    // Requesting the glyph's own character instead gives it its real code point.
    auto both = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, {0x3F, 0xEB2, 0xEB3, 0xECD});
    ASSERT_TRUE(both) << both.error().message;
    EXPECT_EQ(both->glyphs->size(), 4u);
    for (const Glyph& g : *both->glyphs) EXPECT_LT(g.codepoint, kPseudoCodepointBase);
}

// 0x66 and 0x69 are f and i, which can merge when they stand side by side. Extra glyphs come from
// shaping a code point alone, so a pair's joined form is not in the pack.
TEST(FontPackBuild, LigaturesAreNotAdded) {
    auto p = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, {0x3F, 0x66, 0x69});
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->glyphs->size(), 3u);
    for (const Glyph& g : *p->glyphs) EXPECT_LT(g.codepoint, kPseudoCodepointBase);
}

// ---- fallback box ----

struct BoxRow {
    std::uint16_t size;
    std::uint8_t w, h;
};

// The width follows half the size and the height the full size, both held between 3 and 127. Size
// 4 gives 2, raised to 3, by 4; size 300 gives 150 and 300, both cut to 127. The vertical bearing
// equals the height, and 127 is also the largest bearing a glyph can carry.
TEST(FallbackBox, SizesAndFrame) {
    for (const BoxRow& r : {BoxRow{16, 8, 16}, BoxRow{4, 3, 4}, BoxRow{300, 127, 127}, BoxRow{0, 3, 3},
                            BoxRow{7, 3, 7}, BoxRow{254, 127, 127}}) {
        const Glyph g = fallback_box_glyph(r.size);
        EXPECT_EQ(g.width, r.w) << r.size;
        EXPECT_EQ(g.height, r.h) << r.size;
        EXPECT_EQ(g.advance, r.w + 1);
        EXPECT_EQ(g.bearing_x, 0);
        EXPECT_EQ(g.bearing_y, r.h);
        EXPECT_EQ(g.codepoint, 0x3Fu);
        ASSERT_EQ(g.coverage.size(), std::size_t{r.w} * r.h);
        for (std::size_t y = 0; y < r.h; ++y) {
            for (std::size_t x = 0; x < r.w; ++x) {
                const bool edge = y == 0 || y + 1 == r.h || x == 0 || x + 1 == r.w;
                ASSERT_EQ(g.coverage[y * r.w + x], edge ? 255 : 0) << r.size << " at " << x << "," << y;
            }
        }
    }
}

TEST(FontPackBuild, FontWithoutQuestionMarkGetsTheBox) {
    TestFontSpec spec;
    spec.glyphs.push_back(box_glyph(0, 0, 400, 600, 500));
    spec.cmap = {{0x41, 1}};
    for (const BoxRow& r : {BoxRow{16, 8, 16}, BoxRow{4, 3, 4}, BoxRow{300, 127, 127}}) {
        auto p = pack_of(spec, r.size, {0x3F});
        ASSERT_TRUE(p) << p.error().message;
        expect_consistent(*p);
        ASSERT_EQ(p->glyphs->size(), 1u);
        // The question mark stays listed as missing although the map now leads it to the box, so
        // callers can still tell that the font had no such glyph.
        EXPECT_EQ(*p->missing, std::vector<std::uint32_t>{0x3F});
        EXPECT_EQ((*p->glyphs)[0], fallback_box_glyph(r.size));
        EXPECT_EQ(p->default_glyph, 0);
        // The box comes from no font glyph, so there is no glyph number to enter here.
        EXPECT_TRUE(p->glyph_index->empty());
    }
}

TEST(FontPackBuild, OnlyTheQuestionMarkStillMakesAPack) {
    auto p = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, {0x3F});
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_EQ(p->glyphs->size(), 1u);
    EXPECT_EQ((*p->glyphs)[0].codepoint, 0x3Fu);
    EXPECT_EQ(p->atlas_width, 64);
}

// An empty request is an error and does not fall back to the box. Asking for 0x3F alone gives a
// pack even when the font lacks it.
TEST(FontPackBuild, NoGlyphsWithoutAnyCodePoint) {
    auto p = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, {});
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, FontErrorKind::NoGlyphs);
}

// ---- glyph limits ----

TEST(FontPackBuild, GlyphTallerThan255PixelsIsRefused) {
    TestFontSpec spec;
    spec.glyphs.push_back(box_glyph(0, 0, 400, 3000, 500));  // 300 px at 100 px per em
    spec.glyphs.push_back(box_glyph(0, 0, 400, 2540, 500));  // 254 px
    spec.cmap = {{0x41, 1}, {0x3F, 2}};
    auto p = pack_of(spec, 100, {0x3F, 0x41});
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, FontErrorKind::GlyphTooLarge);
    EXPECT_EQ(p.error().message, "test.ttf @100px: U+0041 exceeds 255px glyph limit");

    // The oversized glyph is still in the font, but only requested glyphs count against the limit,
    // so leaving out U+0041 is enough to succeed.
    auto ok = pack_of(spec, 100, {0x3F});
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ((*ok->glyphs)[0].height, 254);
}

TEST(FontPackBuild, HugeSizesAreRefusedBeforeDrawing) {
    // The first glyph with ink decides; its bitmap is never allocated.
    for (const std::uint16_t size : {std::uint16_t{400}, std::uint16_t{65535}}) {
        // The space at 0x20 comes first but has no ink, so it passes at any size and the error
        // names 0x21.
        auto p = build_font_pack_uncached(FontKey{dejavu_sans(), size}, ascii_with());
        ASSERT_FALSE(p) << size;
        EXPECT_EQ(p.error().kind, FontErrorKind::GlyphTooLarge);
        EXPECT_EQ(p.error().codepoint, 0x21u);
    }
}

// Size 0 is accepted: each glyph becomes empty, yet the line height and the atlas height stay at
// 1, so neither is ever zero for this pack.
TEST(FontPackBuild, ZeroPixelFontHasNoInk) {
    auto p = build_font_pack_uncached(FontKey{dejavu_sans(), 0}, ascii_with());
    ASSERT_TRUE(p) << p.error().message;
    expect_consistent(*p);
    EXPECT_EQ(p->line_height, 1);
    for (const Glyph& g : *p->glyphs) {
        EXPECT_EQ(g.width, 0);
        EXPECT_EQ(g.advance, 0);
    }
    EXPECT_EQ(p->atlas_width, 64);
    EXPECT_EQ(p->atlas_height, 1);
}

TEST(FontPackBuild, BearingsAndAdvanceAreClampedToTheirFields) {
    TestFontSpec spec;
    // At 100 px per em: left edge at -200 px, top at 220 px, advance 300 px.
    spec.glyphs.push_back(box_glyph(-2000, 2000, -1900, 2200, 3000));
    spec.cmap = {{0x3F, 1}};
    auto p = pack_of(spec, 100, {0x3F});
    ASSERT_TRUE(p) << p.error().message;
    const Glyph& g = (*p->glyphs)[0];
    // The bitmap keeps its true 10 by 20 pixels while its placement saturates: -200 becomes -128,
    // 220 becomes 127 and 300 becomes 255. A bitmap over the limit fails the build, but an extreme
    // offset only shifts the glyph.
    EXPECT_EQ(g.width, 10);
    EXPECT_EQ(g.height, 20);
    EXPECT_EQ(g.bearing_x, -128);
    EXPECT_EQ(g.bearing_y, 127);
    EXPECT_EQ(g.advance, 255);
}

// ---- shelf packing ----

Glyph sized(std::uint32_t cp, std::uint8_t w, std::uint8_t h) {
    // Coverage stays empty because the layout tests below depend only on code point and size.
    Glyph g;
    g.codepoint = cp;
    g.width = w;
    g.height = h;
    return g;
}

TEST(ShelfLayout, EmptyListIsOneRow) {
    auto l = shelf_layout({}, 64);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->height, 1);
    EXPECT_TRUE(l->positions.empty());
}

TEST(ShelfLayout, TallerFirstThenCodePointWithSpacing) {
    const std::vector<Glyph> glyphs = {sized(0x41, 4, 2), sized(0x42, 4, 3), sized(0x43, 4, 2), sized(0x20, 0, 0),
                                       sized(0x44, 4, 2)};
    // Positions come back in the order of the input, not of placement, so callers can pair them
    // with their glyphs by index. The empty glyph keeps 0,0, and D fits beside C because 5 + 4 = 9
    // is below 10.
    auto l = shelf_layout(glyphs, 10);
    ASSERT_TRUE(l);
    // B (tallest) at 0; A at 5; C does not fit (10 + 4 >= 10): next shelf below B's 3 rows.
    const std::vector<AtlasPosition> expected = {{5, 0}, {0, 0}, {0, 4}, {0, 0}, {5, 4}};
    EXPECT_EQ(l->positions, expected);
    EXPECT_EQ(l->height, 4 + 2 + 1);
}

TEST(ShelfLayout, GlyphNeedsAFreeColumnBeforeTheEdge) {
    // x + width >= W starts a new shelf: a 5-wide glyph after one at x = 0..4 needs W > 10.
    const std::vector<Glyph> glyphs = {sized(1, 4, 1), sized(2, 5, 1)};
    // Equal heights leave the order to the code points, so glyph 2 comes second. Its shelf starts
    // at row 2, one row of ink plus one free row. At width 5 even an empty shelf fails, as 0 + 5
    // is not below 5.
    EXPECT_EQ(shelf_layout(glyphs, 10)->positions[1], (AtlasPosition{0, 2}));
    EXPECT_EQ(shelf_layout(glyphs, 11)->positions[1], (AtlasPosition{5, 0}));
    EXPECT_FALSE(shelf_layout(glyphs, 5));  // no width holds a glyph as wide as the atlas
}

TEST(ShelfLayout, RowLimit) {
    // k shelves of 255-row glyphs need k x 256 rows; 65535 is the most there is.
    auto tower = [](std::size_t shelves, std::uint8_t last_height) {
        std::vector<Glyph> g;
        for (std::size_t i = 0; i < shelves; ++i) g.push_back(sized(static_cast<std::uint32_t>(i), 60, 255));
        if (last_height > 0) g.push_back(sized(100000, 60, last_height));
        return g;
    };
    // Glyphs 60 wide stand alone on a shelf of a 64-wide atlas, so each costs 255 + 1 rows and 255
    // of them take 65280.
    auto fits = shelf_layout(tower(255, 0), 64);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->height, 65280);
    // The last shelf adds 254 + 1 rows and lands exactly on 65535. One more row below would need
    // 65536, which no longer fits a 16-bit height.
    auto edge = shelf_layout(tower(255, 254), 64);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->height, 65535);
    EXPECT_EQ(edge->positions.back(), (AtlasPosition{0, 65280}));
    EXPECT_FALSE(shelf_layout(tower(255, 255), 64));
    EXPECT_FALSE(shelf_layout(tower(300, 0), 64));
}

// ---- atlas width search ----

struct WidthRow {
    std::uint32_t max_w;
    std::uint64_t area;
    std::uint16_t expected;
};

// The start width is the first one greater than the widest glyph whose square holds the padded
// area. A glyph of 63 fits 64 but one of 64 needs 128, and area 4096 is exactly 64 x 64. After
// 16384 the next step is 65535 directly, which also serves as the end when nothing is big enough.
TEST(AtlasWidth, InitialWidthRows) {
    const std::vector<WidthRow> rows = {
        {0, 0, 64},       {63, 4096, 64},     {64, 0, 128},     {20, 5000, 128},       {100, 10, 128},
        {255, 4097, 256}, {0, 16384ull * 16384, 16384},           {0, 16384ull * 16384 + 1, 65535},
        {0, ~0ull, 65535},  // an area no atlas holds still ends the search
    };
    for (const WidthRow& r : rows) {
        EXPECT_EQ(initial_atlas_width(r.max_w, r.area), r.expected) << r.max_w << " / " << r.area;
    }
}

TEST(AtlasWidth, HalfWidthWinsWhenCheaper) {
    // 50 glyphs of 19 x 4: padded area 5000 > 64 x 64, so the search starts at 128.
    std::vector<Glyph> glyphs;
    for (std::uint32_t i = 0; i < 50; ++i) glyphs.push_back(sized(i, 19, 4));
    // The start width competes with its half and its double, and the lowest cost wins. The cost is
    // the width times one more than the height.
    auto l = choose_atlas_layout(glyphs);
    ASSERT_TRUE(l);
    // 64: 3 per shelf, 17 shelves, 85 rows, cost 64 x 86 = 5504;
    // 128: 6 per shelf, 45 rows, cost 5888; 256: 12 per shelf, 25 rows, cost 6656.
    EXPECT_EQ(l->width, 64);
    EXPECT_EQ(l->height, 85);
    EXPECT_EQ(l->positions[3], (AtlasPosition{0, 5}));
}

TEST(AtlasWidth, NoHalfCandidateForWideGlyphs) {
    // Widest glyph 100: the search starts at 128 and 64 cannot hold it.
    std::vector<Glyph> glyphs = {sized(1, 100, 10), sized(2, 100, 10), sized(3, 100, 10)};
    auto l = choose_atlas_layout(glyphs);
    ASSERT_TRUE(l);
    // 128: three shelves, 33 rows, cost 128 x 34 = 4352; 256: two per shelf, 22 rows, cost 5888.
    EXPECT_EQ(l->width, 128);
    EXPECT_EQ(l->height, 33);
}

TEST(AtlasWidth, DoubleWidthWinsWhenCheaper) {
    // 64-wide start; one wide row at 128 is cheaper than two shelves at 64.
    std::vector<Glyph> glyphs = {sized(1, 40, 30), sized(2, 40, 30)};
    // The extra row in the cost decides this case. Without it both widths would cost 3968, as 64 x
    // 62 equals 128 x 31.
    auto l = choose_atlas_layout(glyphs);
    ASSERT_TRUE(l);
    // 64: 62 rows, cost 64 x 63 = 4032; 128: 31 rows, cost 128 x 32 = 4096. The start width stays.
    EXPECT_EQ(l->width, 64);
    std::vector<Glyph> flat = {sized(1, 40, 2), sized(2, 40, 2), sized(3, 40, 2)};
    // 64: 3 shelves, 9 rows, cost 640; 128: 1 shelf, 3 rows, cost 512.
    auto f = choose_atlas_layout(flat);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 128);
    EXPECT_EQ(f->height, 3);
}

TEST(AtlasWidth, TooTallAtTheFirstWidthFails) {
    // 65535 glyphs of 255 x 255 need more rows than any width gives.
    std::vector<Glyph> glyphs(65535, sized(0, 255, 255));
    // Glyph k of a shelf starts at 256k and needs 256k + 255 below 65535, so a shelf takes 255
    // glyphs. That makes 257 shelves and 65792 rows, over the limit even at the widest atlas.
    for (std::uint32_t i = 0; i < glyphs.size(); ++i) glyphs[i].codepoint = i;
    auto l = choose_atlas_layout(glyphs);
    ASSERT_FALSE(l);
}

TEST(AtlasWidth, WidestAtlasHalvesToAPowerOfTwo) {
    // Area beyond 16384^2 forces the 65535 width; its half is 32768.
    std::vector<Glyph> glyphs(4200, sized(0, 255, 255));
    for (std::uint32_t i = 0; i < glyphs.size(); ++i) glyphs[i].codepoint = i;
    auto l = choose_atlas_layout(glyphs);
    ASSERT_TRUE(l);
    // 65535: 256 per shelf, 17 shelves, cost 65535 x 4353; 32768: 128 per shelf, 33 shelves, cost 32768 x 8449.
    EXPECT_EQ(l->width, 32768);
    // Dividing 65535 by two would give 32767, where the 128th glyph ends exactly at the edge and
    // is refused. That would leave 127 per shelf and 34 shelves instead of 33.
    EXPECT_EQ(l->height, 33 * 256);
}

// ---- content hash ----

TEST(ContentHash, IsTheCrcOfTagSizeFontAndCodePoints) {
    // The hash input is built by hand here, so any change to the order or width of its parts fails
    // the test: a 13-character tag, two bytes of size, the font bytes, then four bytes per code
    // point in ascending order. This case has 13 + 2 + 5 + 12 = 32 bytes.
    const std::vector<std::uint8_t> font = {1, 2, 3, 4, 5};
    const std::set<std::uint32_t> cps = {0x3F, 0x41, 0x1F600};
    std::vector<std::uint8_t> input;
    for (const char c : std::string("qen-qfb-a8-v1")) input.push_back(static_cast<std::uint8_t>(c));
    input.push_back(0x10);  // 272 px little-endian
    input.push_back(0x01);
    input.insert(input.end(), font.begin(), font.end());
    for (const std::uint32_t c : cps) bytes::append_le(input, c);
    EXPECT_EQ(pack_content_hash(272, font, cps), crc32::of(input));

    // Many code points cross the hasher's internal blocks.
    std::set<std::uint32_t> many;
    for (std::uint32_t c = 0; c < 1000; ++c) many.insert(c * 7);
    // The first 15 bytes are the tag and the size, reused unchanged. The code points alone then
    // add 4000 bytes.
    std::vector<std::uint8_t> big(input.begin(), input.begin() + 15);
    big.insert(big.end(), font.begin(), font.end());
    for (const std::uint32_t c : many) bytes::append_le(big, c);
    EXPECT_EQ(pack_content_hash(272, font, many), crc32::of(big));
}

TEST(ContentHash, StableAcrossBuildsAndBorrowedBytes) {
    const std::set<std::uint32_t> cps = ascii_with();
    auto a = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, cps);
    // The same font bytes are passed in memory instead of being read from the path, so hash and
    // atlas must not depend on where the bytes came from.
    auto b = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, cps, shared(read_all(dejavu_sans())));
    auto c = build_font_pack_uncached(FontKey{dejavu_sans(), 17}, cps);
    auto d = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, ascii_with({0xE9}));
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(a->content_hash, b->content_hash);
    EXPECT_EQ(*a->atlas, *b->atlas);
    EXPECT_NE(a->content_hash, c->content_hash);
    EXPECT_NE(a->content_hash, d->content_hash);
    EXPECT_EQ(a->content_hash, pack_content_hash(16, *a->font_data, cps));
}

// ---- clones ----

TEST(FontPackClone, SharesBuffersAndGetsItsOwnShaper) {
    auto p = build_font_pack_uncached(FontKey{dejavu_sans(), 16}, ascii_with());
    ASSERT_TRUE(p) << p.error().message;
    const auto first = p->shaper.shape_utf8("AV");
    ASSERT_EQ(first.size(), 2u);
    // The first pack has shaped text by now, so it holds shaping state. Otherwise the check that
    // the copy starts without any would prove nothing.
    ASSERT_TRUE(p->shaper.has_state());

    // Copying a pack copies only pointers to the large buffers, so a clone is cheap and both packs
    // see the same data. The shaper is the exception: the copy begins without state and can still
    // shape through a const pack.
    const FontPack clone = *p;
    EXPECT_EQ(clone.atlas.get(), p->atlas.get());
    EXPECT_EQ(clone.glyphs.get(), p->glyphs.get());
    EXPECT_EQ(clone.cmap.get(), p->cmap.get());
    EXPECT_EQ(clone.font_data.get(), p->font_data.get());
    EXPECT_FALSE(clone.shaper.has_state());
    EXPECT_EQ(clone.content_hash, p->content_hash);

    // Shaping with the clone leaves the first pack's context as it was.
    const auto other = clone.shaper.shape_utf8("To");
    ASSERT_EQ(other.size(), 2u);
    const auto again = p->shaper.shape_utf8("AV");
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].glyph_id, first[i].glyph_id);
        EXPECT_EQ(again[i].x_advance, first[i].x_advance);
    }
    // Kerning stays on: the pair A, V is set closer than the two advances.
    const double plain = clone.shaper.shape_utf8("A")[0].x_advance + clone.shaper.shape_utf8("V")[0].x_advance;
    EXPECT_LT(first[0].x_advance + first[1].x_advance, plain);
}

// ---- unreadable and broken fonts ----

class FontFiles : public ::testing::Test {
protected:
    qenc::test::TempDir dir;
};

TEST_F(FontFiles, MissingFileIsAnIoError) {
    const auto path = dir / "absent.ttf";
    auto p = build_font_pack_uncached(FontKey{path, 16}, {0x3F});
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, FontErrorKind::Io);
    EXPECT_EQ(p.error().message, "cannot read font " + path.string() + ": No such file or directory");
    EXPECT_EQ(p.error().path, path);

    // A directory exists but cannot be read as a font file, and it must report the same kind of
    // error as an absent one.
    auto d = build_font_pack_uncached(FontKey{dir.path(), 16}, {0x3F});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, FontErrorKind::Io);
}

TEST_F(FontFiles, FileThatIsNoFontIsAParseError) {
    const auto path = dir.write("text.ttf", "hello");
    auto p = build_font_pack_uncached(FontKey{path, 16}, {0x3F});
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, FontErrorKind::Parse);
    EXPECT_EQ(p.error().message, "cannot parse font " + path.string());

    // An empty file reads successfully with zero bytes, so the failure belongs to parsing and not
    // to input.
    const auto empty = dir.write("empty.ttf", "");
    auto e = build_font_pack_uncached(FontKey{empty, 16}, {0x3F});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, FontErrorKind::Parse);
}

TEST(BrokenFonts, TruncatedCopiesNeverCrash) {
    const std::vector<std::uint8_t> full = read_all(dejavu_sans());
    // The cut positions below reach 700000, and an iterator past the end of a shorter font would
    // be undefined behaviour.
    ASSERT_GT(full.size(), 700000u);
    // Cuts into the glyph data or the tables that locate and measure it must fail.
    const std::vector<std::size_t> failing = {0,      1,      4,      12,     100,   4096, 48900, full.size() / 4,
                                              full.size() / 2, 614160, 614220, 650000};
    for (const std::size_t n : failing) {
        auto p = build_font_pack_uncached(FontKey{"cut.ttf", 16}, ascii_with(),
                                          shared({full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)}));
        ASSERT_FALSE(p) << "cut at " << n;
        EXPECT_EQ(p.error().kind, FontErrorKind::Parse) << "cut at " << n;
    }
    // Cuts in optional tables may still give a pack; it must be whole.
    for (const std::size_t n : {std::size_t{680640}, std::size_t{700000}, full.size() - 1000, full.size() - 1}) {
        auto p = build_font_pack_uncached(FontKey{"cut.ttf", 16}, ascii_with(),
                                          shared({full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)}));
        // Either outcome is accepted here, but a pack that does come back must pass the full
        // structural check and still shape text.
        if (p) {
            expect_consistent(*p);
            EXPECT_FALSE(p->shaper.shape_utf8("Hello").empty());
        } else {
            EXPECT_EQ(p.error().kind, FontErrorKind::Parse);
        }
    }
}

TEST(BrokenFonts, RandomAndScrambledBytesNeverCrash) {
    // The fixed seed makes each run produce the same bytes, so a failure can be repeated. Adding
    // or removing a draw changes all the data after it.
    std::mt19937 rng(1234);
    const std::vector<std::uint8_t> full = read_all(dejavu_sans());
    for (int round = 0; round < 8; ++round) {
        std::vector<std::uint8_t> noise(1 + rng() % 4096);
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
        if (round % 2 == 1) {
            // A plausible sfnt header in front of the noise.
            const std::uint8_t head[] = {0, 1, 0, 0, 0, 8, 0, 0x80, 0, 3, 0, 0};
            std::copy(std::begin(head), std::end(head), noise.begin());
            noise.resize(std::max<std::size_t>(noise.size(), 12));
        }
        auto p = build_font_pack_uncached(FontKey{"noise.ttf", 16}, ascii_with(), shared(noise));
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().kind, FontErrorKind::Parse);
    }
    // Garbage written over glyph outlines and layout tables of a real font.
    for (int round = 0; round < 6; ++round) {
        std::vector<std::uint8_t> broken = full;
        // Damage starts between offsets 1020 and 641019, so the start of the file stays intact and
        // the parser gets past the header to the damaged tables.
        const std::size_t start = 1020 + (rng() % 640000);
        for (std::size_t i = 0; i < 2000 && start + i < broken.size(); ++i) {
            broken[start + i] = static_cast<std::uint8_t>(rng());
        }
        auto p = build_font_pack_uncached(FontKey{"scrambled.ttf", 24}, ascii_with({0xE9, 0x628}), shared(broken));
        // Damaged outlines may still parse, or may claim a box beyond the glyph limit, so three
        // results are allowed: a consistent pack, a parse error or a glyph that is too large.
        if (p) {
            expect_consistent(*p);
            (void)p->shaper.shape_utf8("Scrambled text");
        } else {
            EXPECT_TRUE(p.error().kind == FontErrorKind::Parse || p.error().kind == FontErrorKind::GlyphTooLarge)
                << p.error().message;
        }
    }
}

}  // namespace
}  // namespace qenc::font
