/*
 * Pins down how font keys compare, what font errors say and carry, and what a default font pack
 * holds. The key order is checked pair by pair through the comparison operators and again through
 * a std::map, which merges keys that compare equal. Error texts are compared whole, so a change of
 * wording in the library must be made in the table here too.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "font/types.hpp"

namespace qenc::font {
namespace {

struct KeyRow {
    FontKey a;
    FontKey b;
    int expected;  // sign of a <=> b
};

// The loop below negates the expected value for swapped operands, and a std::strong_ordering has
// no unary minus, so the order is turned into an int.
int sign(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

TEST(FontKey, OrderRows) {
    // Paths compare by components, not by bytes: "a/b.ttf" comes before "a-b.ttf" because "a" is a
    // prefix of "a-b.ttf", although '-' is a smaller byte than '/'. Repeated and trailing slashes
    // and an inner "." do not count, but a leading "." does. The first component ranks root, then
    // ".", then "..", then a plain name; sizes of 99 against 1 cannot overturn this.
    const std::vector<KeyRow> rows = {
        {{"fonts/a.ttf", 16}, {"fonts/a.ttf/", 16}, 0},
        {{"fonts/a.ttf", 16}, {"fonts//a.ttf", 16}, 0},
        {{"fonts/a.ttf", 16}, {"fonts/./a.ttf", 16}, 0},
        {{"fonts/a.ttf", 16}, {"fonts/a.ttf", 24}, -1},
        {{"fonts/a.ttf", 24}, {"fonts/b.ttf", 16}, -1},  // the path decides before the size
        {{"/abs/a.ttf", 99}, {"./a.ttf", 1}, -1},
        {{"./a.ttf", 99}, {"../a.ttf", 1}, -1},
        {{"../a.ttf", 99}, {"a.ttf", 1}, -1},
        {{"a/b.ttf", 16}, {"a-b.ttf", 16}, -1},
        {{"a", 16}, {"a/b", 8}, -1},
    };
    for (const KeyRow& r : rows) {
        EXPECT_EQ(sign(r.a <=> r.b), r.expected) << r.a.path << "@" << r.a.size_px << " vs " << r.b.path;
        // The swapped comparison and the equality must agree with the first result, since a
        // std::map of keys relies on a consistent order.
        EXPECT_EQ(sign(r.b <=> r.a), -r.expected);
        EXPECT_EQ(r.a == r.b, r.expected == 0);
    }
}

TEST(FontKey, MapMergesSpellingsAndIteratesInKeyOrder) {
    std::map<FontKey, int> m;
    m[{"b.ttf", 8}] = 1;
    m[{"a.ttf", 24}] = 2;
    // This spelling equals the key of the line before, so it overwrites 2 with 3 instead of adding
    // an entry: four writes leave three entries.
    m[{"a.ttf//", 24}] = 3;
    m[{"a.ttf", 16}] = 4;
    ASSERT_EQ(m.size(), 3u);
    std::vector<int> order;
    for (const auto& [k, v] : m) order.push_back(v);
    EXPECT_EQ(order, (std::vector<int>{4, 3, 1}));
}

struct TextRow {
    FontError error;
    FontErrorKind kind;
    std::string text;
};

TEST(FontError, DisplayTexts) {
    // Code points print with at least four hex digits, so 0x41 gives U+0041, and longer ones are
    // not cut. 0x11002A lies above the Unicode maximum 0x10FFFF and is still printed as it is.
    const std::vector<TextRow> rows = {
        {FontError::no_font(), FontErrorKind::NoFont, "object uses text but no font is configured"},
        {FontError::io_error("f/x.ttf", files::IoError{std::make_error_code(std::errc::no_such_file_or_directory),
                                                       "No such file or directory"}),
         FontErrorKind::Io, "cannot read font f/x.ttf: No such file or directory"},
        {FontError::parse("x.ttf"), FontErrorKind::Parse, "cannot parse font x.ttf"},
        {FontError::link_policy("Embedded"), FontErrorKind::LinkPolicy,
         "unsupported font link policy 'Embedded' (expected embedded/external/auto)"},
        {FontError::too_many_packs(3, 2), FontErrorKind::TooManyPacks,
         "scene requires 3 font packs; runtime limit is 2"},
        {FontError::no_glyphs("x.ttf", 16), FontErrorKind::NoGlyphs, "x.ttf @16px: no glyphs rasterized"},
        {FontError::glyph_too_large("x.ttf", 300, 0x41), FontErrorKind::GlyphTooLarge,
         "x.ttf @300px: U+0041 exceeds 255px glyph limit"},
        {FontError::glyph_too_large("x.ttf", 300, 0x1F600), FontErrorKind::GlyphTooLarge,
         "x.ttf @300px: U+1F600 exceeds 255px glyph limit"},
        {FontError::glyph_too_large("x.ttf", 300, 0x110000 + 0x2A), FontErrorKind::GlyphTooLarge,
         "x.ttf @300px: U+11002A exceeds 255px glyph limit"},
        {FontError::glyph_limit("x.ttf", 12, 70000), FontErrorKind::GlyphLimit,
         "x.ttf @12px: 70000 glyphs exceed the QFB limit of 65535"},
        {FontError::atlas_too_tall("x.ttf", 200), FontErrorKind::AtlasTooTall, "x.ttf @200px: atlas exceeds 64K rows"},
        {FontError::from_format(format::FormatError::unknown_enum_value("atlas_format", "a2")), FontErrorKind::Format,
         format::FormatError::unknown_enum_value("atlas_format", "a2").message},
        {FontError::from_binary(binary::BinaryError::invalid_alignment()), FontErrorKind::Binary,
         "section alignment must be a power of two and at least 4"},
        {FontError::library("libfreetype.so.6", "not found"), FontErrorKind::Library,
         "cannot load the font library libfreetype.so.6: not found"},
    };
    for (const TextRow& r : rows) {
        EXPECT_EQ(r.error.kind, r.kind) << font_error_kind_name(r.kind);
        EXPECT_EQ(r.error.message, r.text);
    }
}

TEST(FontError, IoCarriesItsSourceAndPayload) {
    const FontError e =
        FontError::io_error("a.ttf", files::IoError{std::make_error_code(std::errc::permission_denied), "Permission denied"});
    EXPECT_EQ(cause_chain(e.cause), std::vector<std::string>{"Permission denied"});
    EXPECT_EQ(e.path, "a.ttf");
    // Ends the test if the payload is empty, since the next line dereferences it.
    ASSERT_TRUE(e.io);
    EXPECT_EQ(e.io->code, std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(FontError::parse("a.ttf").cause, nullptr);
    const FontError t = FontError::glyph_too_large("b.ttf", 40, 0x42);
    EXPECT_EQ(t.codepoint, 0x42u);
    EXPECT_EQ(t.size_px, 40);
}

TEST(FontPack, DefaultPackHoldsEmptySharedParts) {
    const FontPack p;
    // ASSERT rather than EXPECT, because a null p.glyphs would be dereferenced below.
    ASSERT_NE(p.atlas, nullptr);
    ASSERT_NE(p.glyphs, nullptr);
    ASSERT_NE(p.cmap, nullptr);
    ASSERT_NE(p.font_data, nullptr);
    ASSERT_NE(p.glyph_index, nullptr);
    ASSERT_NE(p.missing, nullptr);
    EXPECT_TRUE(p.glyphs->empty());
    EXPECT_EQ(p.line_height, 1);
}

}  // namespace
}  // namespace qenc::font
