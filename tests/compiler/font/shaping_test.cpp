/*
 * Checks how a font pack turns text into placed glyphs and how those become the bytes of a glyph
 * run. Packs are built from the DejaVu Sans file on disk, so expected positions are worked out
 * from the pack's own glyph metrics instead of being written down as pixels. shape_text yields
 * glyph indices with positions, ink bounds and a total advance, and build_glyph_run serializes the
 * glyphs behind a short header. The ShapeText tests share one pack, which is built before the
 * first of them and freed after the last.
 */
#include "core/utf8.hpp"
#include "font/shaping.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "binary/container.hpp"
#include "font/pack.hpp"
#include "font_test_support.hpp"
#include "support/le.hpp"

namespace qenc::font {
namespace {

using testing::dejavu_sans;

// U+003F is always added, since the tests expect it to serve as the default glyph. A failed build
// is recorded with EXPECT, because ASSERT cannot be used in a function that returns a value; the
// caller then gets an empty pack.
FontPack build_pack(std::uint16_t size, std::u32string_view chars) {
    std::set<std::uint32_t> codepoints{0x3F};
    for (char32_t c : chars) codepoints.insert(static_cast<std::uint32_t>(c));
    auto pack = build_font_pack_uncached(FontKey{dejavu_sans(), size}, codepoints);
    EXPECT_TRUE(pack.has_value()) << (pack ? "" : pack.error().message);
    return pack ? std::move(*pack) : FontPack{};
}

// The pack's glyph for a requested character.
const Glyph& glyph_of(const FontPack& pack, char32_t c) {
    return pack.glyphs->at(pack.cmap->at(static_cast<std::uint32_t>(c)));
}

// The index is what PlacedGlyph stores as its glyph. at() throws for a character that was not
// built into the pack.
std::uint16_t index_of(const FontPack& pack, char32_t c) { return pack.cmap->at(static_cast<std::uint32_t>(c)); }

std::string utf8(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return s;
}

class ShapeText : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // U+FB01 (the f-i ligature) is built in so that a ligature, if one
        // formed, would show as its own glyph rather than the default glyph.
        pack_ = new FontPack(build_pack(32, U"AVWfilj.\u20AC \uFB01"));
    }
    static void TearDownTestSuite() {
        delete pack_;
        pack_ = nullptr;
    }
    // Hands out a const reference, so no test can change the pack through it and affect the tests
    // that follow.
    static const FontPack& pack() { return *pack_; }

private:
    static inline FontPack* pack_ = nullptr;
};

// The pen starts at 0 on the baseline and y grows downward, so the glyph's top is at -bearing_y.
// With height 24 and bearing_y 24, the ink would run from y = -24 to 0.
TEST_F(ShapeText, OneCharacterIsPlacedByItsGlyphMetrics) {
    for (char32_t c : std::u32string_view(U"AVfj.")) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c));
        const Glyph& g = glyph_of(pack(), c);
        ASSERT_GT(g.width, 0);
        const ShapedText t = pack().shape_text(utf8(c));
        ASSERT_EQ(t.glyphs.size(), 1u);
        EXPECT_EQ(t.glyphs[0], (PlacedGlyph{index_of(pack(), c), g.bearing_x, static_cast<std::int16_t>(-g.bearing_y)}));
        ASSERT_TRUE(t.bounds.has_value());
        EXPECT_EQ(*t.bounds, (InkBounds{g.bearing_x, -g.bearing_y, g.bearing_x + g.width, g.height - g.bearing_y}));
        EXPECT_EQ(t.advance, g.advance);
    }
}

TEST_F(ShapeText, KerningMovesTheSecondGlyphOfAPair) {
    const Glyph& a = glyph_of(pack(), 'A');
    const Glyph& v = glyph_of(pack(), 'V');
    const ShapedText t = pack().shape_text("AV");
    ASSERT_EQ(t.glyphs.size(), 2u);
    EXPECT_EQ(t.glyphs[0].glyph, index_of(pack(), 'A'));
    EXPECT_EQ(t.glyphs[1].glyph, index_of(pack(), 'V'));
    EXPECT_EQ(t.glyphs[0].x, a.bearing_x);
    // Without kerning V would start at A's advance.
    const int v_pen = t.glyphs[1].x - v.bearing_x;
    EXPECT_LT(v_pen, a.advance);
    EXPECT_LT(t.advance, a.advance + v.advance);
    // Subtracting the bearing from x gives the pen position back. The total must end one V advance
    // after that pen, so kerning shortens both by the same amount.
    EXPECT_EQ(t.advance, v_pen + v.advance);
    ASSERT_TRUE(t.bounds.has_value());
    EXPECT_EQ(t.bounds->max_x, t.glyphs[1].x + v.width);
}

TEST_F(ShapeText, LigaturesNeverForm) {
    // Without this glyph in the pack, the checks below could pass merely because the font had no
    // ligature to offer.
    ASSERT_TRUE(pack().cmap->contains(0xFB01)) << "the test font has an f-i ligature";
    struct Row {
        const char* text;
        std::u32string_view chars;
    };
    for (const Row& row : {Row{"fi", U"fi"}, Row{"ffi", U"ffi"}, Row{"fil", U"fil"}, Row{"fj", U"fj"}}) {
        SCOPED_TRACE(row.text);
        const ShapedText t = pack().shape_text(row.text);
        // A ligature would merge characters and leave fewer glyphs, so "ffi" has to give exactly
        // three.
        ASSERT_EQ(t.glyphs.size(), row.chars.size());
        int pen = 0;
        for (std::size_t i = 0; i < row.chars.size(); ++i) {
            const Glyph& g = glyph_of(pack(), row.chars[i]);
            EXPECT_EQ(t.glyphs[i].glyph, index_of(pack(), row.chars[i]));
            EXPECT_EQ(t.glyphs[i].y, -g.bearing_y);
            EXPECT_LE(t.glyphs[i].x - g.bearing_x, pen + 1);  // kerning may pull a glyph in, never a ligature
            // Takes the pen from the glyph's actual position, so kerning already applied does not
            // count against the next glyph.
            pen = t.glyphs[i].x - g.bearing_x + g.advance;
        }
    }
}

// With no glyphs the bounds are absent, not a zero-sized box. The run is still valid: just the
// 8-byte header, with font_ref 5 and a glyph count of 0.
TEST_F(ShapeText, EmptyTextHasNothing) {
    const ShapedText t = pack().shape_text("");
    EXPECT_TRUE(t.glyphs.empty());
    EXPECT_FALSE(t.bounds.has_value());
    EXPECT_EQ(t.advance, 0);
    auto run = build_glyph_run(5, t.glyphs);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(*run, (std::vector<std::uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));
}

// Spaces still produce glyph entries, placed at 0, one advance and two advances, but they
// contribute nothing to the bounds.
TEST_F(ShapeText, SpacesAdvanceWithoutInk) {
    const Glyph& space = glyph_of(pack(), ' ');
    ASSERT_EQ(space.width, 0);
    ASSERT_GT(space.advance, 0);
    const ShapedText t = pack().shape_text("   ");
    ASSERT_EQ(t.glyphs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t.glyphs[i], (PlacedGlyph{index_of(pack(), ' '), static_cast<std::int16_t>(i * space.advance), 0}));
    }
    EXPECT_FALSE(t.bounds.has_value());
    EXPECT_EQ(t.advance, 3 * space.advance);
}

TEST_F(ShapeText, CharactersThePackLacksShowTheDefaultGlyph) {
    ASSERT_EQ(pack().default_glyph, index_of(pack(), '?'));
    // U+00E9 is in the font but was not requested; U+E000 is in neither.
    for (char32_t c : {char32_t{0xE9}, char32_t{0xE000}}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c));
        const ShapedText t = pack().shape_text(utf8(c));
        ASSERT_EQ(t.glyphs.size(), 1u);
        const Glyph& q = glyph_of(pack(), '?');
        EXPECT_EQ(t.glyphs[0], (PlacedGlyph{pack().default_glyph, q.bearing_x, static_cast<std::int16_t>(-q.bearing_y)}));
        // The pen moves by the font's own advance for the character, not the stand-in's.
        EXPECT_GT(t.advance, 0);
    }
}

// The full stop adds a second glyph that must not change the left or lower bound. A j of height 30
// with bearing_y 24 would reach 6 pixels below the baseline.
TEST_F(ShapeText, NegativeBearingStartsLeftOfThePen) {
    const Glyph& j = glyph_of(pack(), 'j');
    ASSERT_LT(j.bearing_x, 0) << "the test font's j overhangs to the left";
    const ShapedText t = pack().shape_text("j.");
    ASSERT_EQ(t.glyphs.size(), 2u);
    EXPECT_EQ(t.glyphs[0].x, j.bearing_x);
    ASSERT_TRUE(t.bounds.has_value());
    EXPECT_EQ(t.bounds->min_x, j.bearing_x);
    // j descends below the baseline.
    EXPECT_EQ(t.bounds->max_y, j.height - j.bearing_y);
    EXPECT_GT(t.bounds->max_y, 0);
}

// Copying a pack copies its shared pointers, so both packs use the same glyph list and character
// map.
TEST_F(ShapeText, ACopyShapesLikeTheOriginal) {
    const FontPack copy = pack();
    EXPECT_EQ(copy.shape_text("AVfi j"), pack().shape_text("AVfi j"));
}

// Glyph x is limited to 16 bits and stops at 32767, while the advance and the bounds keep the full
// distance.
TEST(ShapeTextWide, PenPastI16SaturatesXButNotAdvanceOrBounds) {
    const FontPack pack = build_pack(200, U"W");
    const Glyph& w = pack.glyphs->at(pack.cmap->at('W'));
    ASSERT_GT(w.advance, 100);
    const std::string text(400, 'W');
    const ShapedText t = pack.shape_text(text);
    ASSERT_EQ(t.glyphs.size(), 400u);
    // Same pair throughout, so every step is the same.
    const int step = t.glyphs[1].x - t.glyphs[0].x;
    EXPECT_EQ(t.advance, 400 * step);
    // The last glyph's pen is one step short of the total. The extra 300 keeps that pen beyond
    // 32767 too, so the last x has to saturate.
    ASSERT_GT(t.advance, 32767 + 300);
    EXPECT_EQ(t.glyphs.back().x, 32767);
    ASSERT_TRUE(t.bounds.has_value());
    EXPECT_EQ(t.bounds->max_x, 399 * step + w.bearing_x + w.width);
    for (std::size_t i = 0; i < t.glyphs.size(); ++i) {
        // Computed in a wider type and capped only in the comparison, so the glyphs before the
        // limit are checked at their exact positions.
        const long expected = static_cast<long>(i) * step + w.bearing_x;
        EXPECT_EQ(t.glyphs[i].x, std::min<long>(expected, 32767)) << i;
    }
}

// ---- glyph run bytes ----------------------------------------------------------

using qenc::test::le_at;
using qenc::test::u16_at;

TEST(GlyphRun, BytesFieldByField) {
    // The values include both ends of the signed 16-bit range and the highest glyph id. Negative
    // coordinates are stored in two's complement, so -1 becomes 0xFFFF and -20 becomes 0xFFEC.
    const std::vector<PlacedGlyph> glyphs = {{3, -1, -20}, {0xFFFF, 32767, -32768}, {0, 0, 0}, {0x1234, 300, 7}};
    auto run = build_glyph_run(0xBEEF, glyphs);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    // An 8-byte header and 6 bytes per glyph make 32 bytes here.
    ASSERT_EQ(run->size(), 8u + 6u * 4u);

    // Every field of the header and of a glyph is a u16.
    struct Field {
        const char* name;
        std::size_t offset;
        std::uint16_t value;
    };
    const Field fields[] = {
        {"font_ref", 0, 0xBEEF},
        {"glyph_count", 2, 4},
        {"flags", 4, 0},
        {"reserved", 6, 0},
        {"g0.glyph_id", 8, 3},
        {"g0.x", 10, 0xFFFF},
        {"g0.y", 12, 0xFFEC},
        {"g1.glyph_id", 14, 0xFFFF},
        {"g1.x", 16, 0x7FFF},
        {"g1.y", 18, 0x8000},
        {"g2.glyph_id", 20, 0},
        {"g2.x", 22, 0},
        {"g2.y", 24, 0},
        {"g3.glyph_id", 26, 0x1234},
        {"g3.x", 28, 300},
        {"g3.y", 30, 7},
    };
    for (const Field& f : fields) EXPECT_EQ(u16_at(*run, f.offset), f.value) << f.name;
    // Little-endian byte order, spelled out once.
    EXPECT_EQ((*run)[0], 0xEF);
    EXPECT_EQ((*run)[1], 0xBE);
}

// The count field is a u16, so 65535 glyphs is the most a run can hold. One more would wrap to 0
// in 16 bits and must be refused.
TEST(GlyphRun, CountAtTheU16LimitAndPastIt) {
    std::vector<PlacedGlyph> glyphs(65535, PlacedGlyph{1, 2, 3});
    auto full = build_glyph_run(9, glyphs);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), 8u + 6u * 65535u);
    EXPECT_EQ(u16_at(*full, 2), 65535u);
    // The last glyph fills the final 6 bytes: its id comes first and its y is in the last two.
    EXPECT_EQ(u16_at(*full, full->size() - 6), 1u);
    EXPECT_EQ(u16_at(*full, full->size() - 2), 3u);

    glyphs.push_back(PlacedGlyph{1, 2, 3});
    auto over = build_glyph_run(9, glyphs);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, FontErrorKind::Binary);
    // The font error carries the underlying binary error, so a caller can tell a range failure
    // from other binary errors.
    ASSERT_TRUE(over.error().binary.has_value());
    EXPECT_EQ(over.error().binary->kind, binary::BinaryErrorKind::IntegerRange);
    EXPECT_EQ(over.error().message, "glyph_count must fit in 16 bits");
}

// Takes real shaping output through to bytes. Glyph i starts at 8 + 6 * i, so the second is at 14.
// Coordinates are read as signed, since y is negative for a glyph whose top is above the baseline.
TEST(GlyphRun, OfAShapedText) {
    const FontPack pack = build_pack(24, U"Tay");
    const ShapedText t = pack.shape_text("Tay");
    auto run = build_glyph_run(2, t.glyphs);
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->size(), 8u + 6u * 3u);
    EXPECT_EQ(u16_at(*run, 2), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t base = 8 + 6 * i;
        EXPECT_EQ(u16_at(*run, base), t.glyphs[i].glyph);
        EXPECT_EQ(le_at<std::int16_t>(*run, base + 2), t.glyphs[i].x);
        EXPECT_EQ(le_at<std::int16_t>(*run, base + 4), t.glyphs[i].y);
    }
}

}  // namespace
}  // namespace qenc::font
