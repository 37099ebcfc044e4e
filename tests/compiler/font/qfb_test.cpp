/*
 * Checks the bytes build_qfb makes from a font pack: the header, the section directory and the
 * sections for metrics, glyph entries, character map and atlas pixels. A pack comes either from
 * build_font_pack_uncached, run on real or generated font data, or from made_pack, which fills in
 * values that follow from each glyph's index. The finished bytes are read back through a Member,
 * which goes from directory entry to section to record and looks up each field by name. The
 * failure cases check the error kind and message returned in place of bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "binary/container.hpp"
#include "compiler/font/test_font.hpp"
#include "core/crc32.hpp"
#include "font/pack.hpp"
#include "font/qfb.hpp"
#include "format/spec.hpp"
#include "support/le.hpp"

namespace qenc::font {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a member back through the format table, independently of the writer.
class Member {
public:
    // Keeps references to both arguments and copies neither, so the spec and the bytes must
    // outlive the object.
    Member(const format::FormatSpec& spec, const Bytes& bytes) : spec_(spec), bytes_(bytes) {}

    std::uint64_t header(std::string_view field) const {
        return binary::read_field(bytes_, **spec_.common_structure("file_header"), field).value();
    }

    struct Entry {
        std::uint64_t type, flags, offset, size, count;
    };
    // The directory starts right after the 32-byte header and has 16 bytes per entry, so entry 3
    // begins at byte 32 + 48 = 80. The span is built from a raw pointer without a check on i,
    // which must be below the section count.
    Entry entry(std::size_t i) const {
        const auto& st = **spec_.common_structure("section_directory_entry");
        const std::span<const std::uint8_t> at(bytes_.data() + 32 + 16 * i, 16);
        auto f = [&](std::string_view n) { return binary::read_field(at, st, n).value(); };
        return {f("type"), f("flags"), f("offset"), f("size"), f("count")};
    }

    // Cuts the section out by the offset and size in its directory entry, so a wrong entry also
    // shows up as wrong section contents. Offsets count from the start of the file.
    std::span<const std::uint8_t> section(std::size_t i) const {
        const Entry e = entry(i);
        return std::span<const std::uint8_t>(bytes_).subspan(e.offset, e.size);
    }

    // base is the record's byte position inside data, not its index: callers multiply by the
    // record size themselves, as with 16 * i for glyph entries. It must not exceed the size of
    // data, which subspan requires.
    std::uint64_t record(std::span<const std::uint8_t> data, std::size_t base, std::string_view structure,
                         std::string_view field) const {
        const auto& st = **spec_.family(format::kFamilyQfb).structure(structure);
        return binary::read_field(data.subspan(base), st, field).value();
    }

private:
    const format::FormatSpec& spec_;
    const Bytes& bytes_;
};

using qenc::test::u16_at;

SharedBytes shared(Bytes b) { return std::make_shared<const Bytes>(std::move(b)); }

// The checksum field occupies bytes 12 to 15 of the data it covers, so it counts as zero while the
// CRC is computed. The parameter is a copy, which leaves the caller's bytes unchanged.
std::uint32_t recomputed_crc(Bytes b) {
    for (std::size_t i = 12; i < 16; ++i) b.at(i) = 0;
    return crc32::of(b);
}

// A hand-made pack: glyphs at the given code points, an atlas of w x h.
FontPack made_pack(const std::vector<std::uint32_t>& codepoints, std::uint16_t w, std::uint16_t h) {
    FontPack p;
    p.path = "made.ttf";
    p.size_px = 20;
    std::vector<Glyph> glyphs;
    std::map<std::uint32_t, std::uint16_t> cmap;
    for (std::size_t i = 0; i < codepoints.size(); ++i) {
        Glyph g;
        g.codepoint = codepoints[i];
        // Glyph 2, for example, gets atlas position (6, 2), bearing_x -2 and advance 202. Advances
        // start above 127 and bearing_x goes down to -2, so unsigned and signed byte fields are
        // both put to the test.
        g.width = static_cast<std::uint8_t>(i % 5);
        g.height = static_cast<std::uint8_t>(i % 7);
        g.atlas_x = static_cast<std::uint16_t>(3 * i);
        g.atlas_y = static_cast<std::uint16_t>(i);
        g.bearing_x = static_cast<std::int8_t>(-static_cast<int>(i % 3));
        g.bearing_y = static_cast<std::int8_t>(i % 9);
        g.advance = static_cast<std::uint8_t>(200 + i % 50);
        glyphs.push_back(g);
        // A code point maps to its position in the glyph list. If one is repeated, both glyphs
        // stay in the list and the later index wins in the map.
        cmap[g.codepoint] = static_cast<std::uint16_t>(i);
    }
    p.glyphs = std::make_shared<const std::vector<Glyph>>(std::move(glyphs));
    p.cmap = std::make_shared<const std::map<std::uint32_t, std::uint16_t>>(std::move(cmap));
    // Widening w first makes this a size_t product; two 16-bit values would otherwise multiply as
    // int, which 65535 * 65535 overflows.
    Bytes atlas(std::size_t{w} * h);
    // Values wrap modulo 256. The first pixel is 7, so it cannot be mistaken for zero padding in
    // front of the atlas.
    for (std::size_t i = 0; i < atlas.size(); ++i) atlas[i] = static_cast<std::uint8_t>(i * 31 + 7);
    p.atlas = shared(std::move(atlas));
    p.atlas_width = w;
    p.atlas_height = h;
    p.ascent = 15;
    p.descent = -5;
    p.line_height = 21;
    return p;
}

class QfbTest : public ::testing::Test {
protected:
    format::FormatSpec spec = format::FormatSpec::load_builtin();
};

TEST_F(QfbTest, RealPackFieldByField) {
    std::set<std::uint32_t> cps;
    for (std::uint32_t c = 0x20; c <= 0x7E; ++c) cps.insert(c);
    cps.insert({0xE9, 0x3A9, 0x628, 0xEB3, 0x4E2D});
    cps.erase(0x5A);  // a gap in the ASCII range shows the default glyph
    auto pack = build_font_pack_uncached(FontKey{testing::dejavu_sans(), 18}, cps);
    ASSERT_TRUE(pack) << pack.error().message;
    // The alignment of 8 is what puts the atlas section on an 8-byte boundary and its pixels at
    // offset 16 in the checks below.
    auto bytes = build_qfb(*pack, 0xCAFE0001u, 8, pack->content_hash);
    ASSERT_TRUE(bytes) << bytes.error().message;
    const Member m(spec, *bytes);

    // Header.
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "QFB1");
    EXPECT_EQ(m.header("version_major"), 1u);
    EXPECT_EQ(m.header("version_minor"), 2u);
    EXPECT_EQ(m.header("total_size"), bytes->size());
    EXPECT_EQ(m.header("crc32"), recomputed_crc(*bytes));
    EXPECT_EQ(m.header("section_count"), 4u);
    EXPECT_EQ(m.header("header_flags"), 0u);
    EXPECT_EQ(m.header("target_profile_id"), 0xCAFE0001u);
    EXPECT_EQ(m.header("content_id"), pack->content_hash);

    // Directory: types, required flags, counts, alignment.
    const std::size_t n = pack->glyphs->size();
    // The glyph table counts its glyphs and the atlas section its single page. The cmap section,
    // which mixes 2-byte slots with 6-byte records, has count 0 and is the one section with flags
    // 0.
    const std::uint64_t types[] = {513, 514, 515, 516}, flags[] = {1, 1, 0, 1}, counts[] = {0, n, 0, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto e = m.entry(i);
        EXPECT_EQ(e.type, types[i]);
        EXPECT_EQ(e.flags, flags[i]);
        EXPECT_EQ(e.count, counts[i]);
        EXPECT_EQ(e.offset % (i == 3 ? 8 : 4), 0u);
    }

    // font_meta.
    const auto meta = m.section(0);
    ASSERT_EQ(meta.size(), 24u);
    auto mf = [&](std::string_view f) { return m.record(meta, 0, "font_meta", f); };
    EXPECT_EQ(mf("font_size_px"), 18u);
    // Fields are read back as unsigned 64-bit values. Narrowing to 16 bits restores the sign;
    // without it a negative descent would compare as a large positive number.
    EXPECT_EQ(static_cast<std::int16_t>(mf("ascent")), pack->ascent);
    EXPECT_EQ(static_cast<std::int16_t>(mf("descent")), pack->descent);
    EXPECT_LT(pack->descent, 0);
    EXPECT_EQ(mf("line_height"), pack->line_height);
    EXPECT_EQ(mf("baseline"), static_cast<std::uint64_t>(pack->ascent));
    EXPECT_EQ(mf("atlas_format"), 0u);
    EXPECT_EQ(mf("flags"), 0u);
    EXPECT_EQ(mf("page_count"), 1u);
    EXPECT_EQ(mf("glyph_count"), n);
    EXPECT_EQ(mf("default_glyph"), pack->default_glyph);
    EXPECT_EQ(mf("reserved"), 0u);

    // glyph_table.
    const auto table = m.section(1);
    ASSERT_EQ(table.size(), 16 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const Glyph& g = (*pack->glyphs)[i];
        auto gf = [&](std::string_view f) { return m.record(table, 16 * i, "glyph_entry", f); };
        EXPECT_EQ(gf("atlas_page"), 0u);
        EXPECT_EQ(gf("atlas_x"), g.atlas_x);
        EXPECT_EQ(gf("atlas_y"), g.atlas_y);
        EXPECT_EQ(gf("width"), g.width);
        EXPECT_EQ(gf("height"), g.height);
        EXPECT_EQ(static_cast<std::int8_t>(gf("bearing_x")), g.bearing_x);
        EXPECT_EQ(static_cast<std::int8_t>(gf("bearing_y")), g.bearing_y);
        EXPECT_EQ(gf("advance"), g.advance);
        // The eight fields above take 11 of the entry's 16 bytes; the rest must be zero.
        for (std::size_t k = 11; k < 16; ++k) EXPECT_EQ(table[16 * i + k], 0);
    }

    // cmap: the dense table, then real code points outside it (the two
    // shaping-only glyphs of U+0EB3 and the missing U+4E2D have none).
    const auto cmap = m.section(2);
    // One u16 per code point, 95 in all, makes 190 bytes. U+0041 sits at byte 2 * 33 = 66.
    for (std::uint32_t c = 0x20; c <= 0x7E; ++c) {
        const std::uint16_t expected = c == 0x5A ? pack->default_glyph : pack->cmap->at(c);
        EXPECT_EQ(u16_at(cmap, 2 * (c - 0x20)), expected) << c;
    }
    const std::vector<std::uint32_t> others = {0xE9, 0x3A9, 0x628, 0xEB3};
    // Makes sure the pack does contain shaping-only glyphs; otherwise the size check below would
    // pass without showing that they are left out.
    ASSERT_GE(pack->glyphs->back().codepoint, kPseudoCodepointBase);
    ASSERT_EQ(cmap.size(), 190 + 6 * others.size());
    for (std::size_t k = 0; k < others.size(); ++k) {
        EXPECT_EQ(m.record(cmap, 190 + 6 * k, "cmap_entry", "codepoint"), others[k]);
        EXPECT_EQ(m.record(cmap, 190 + 6 * k, "cmap_entry", "glyph_id"), pack->cmap->at(others[k]));
    }

    // atlas_pages: record padded to 8, pixels, one blank row.
    const auto pages = m.section(3);
    auto pf = [&](std::string_view f) { return m.record(pages, 0, "atlas_page", f); };
    // The record's own fields end at byte 10, and rounding 10 up to a multiple of 8 gives 16.
    EXPECT_EQ(pf("off"), 16u);
    EXPECT_EQ(pf("width"), pack->atlas_width);
    EXPECT_EQ(pf("height"), pack->atlas_height);
    EXPECT_EQ(pf("flags"), 0u);
    const std::size_t atlas = std::size_t{pack->atlas_width} * pack->atlas_height;
    // The blank row adds atlas_width bytes that the height field does not count.
    ASSERT_EQ(pages.size(), 16 + atlas + pack->atlas_width);
    for (std::size_t k = 10; k < 16; ++k) EXPECT_EQ(pages[k], 0);
    EXPECT_TRUE(std::equal(pack->atlas->begin(), pack->atlas->end(), pages.begin() + 16));
    for (std::size_t k = 16 + atlas; k < pages.size(); ++k) ASSERT_EQ(pages[k], 0);
}

// The font maps only U+0041, but the pack asks for U+003F, so no requested character can be drawn
// from it. One glyph remains, and it is the default as well.
TEST_F(QfbTest, BoxOnlyPack) {
    testing::TestFontSpec font;
    font.glyphs.push_back(testing::box_glyph(0, 0, 400, 600, 500));
    font.cmap = {{0x41, 1}};
    auto pack = build_font_pack_uncached(FontKey{"nobox.ttf", 16}, {0x3F}, shared(testing::build_test_font(font)));
    ASSERT_TRUE(pack) << pack.error().message;
    auto bytes = build_qfb(*pack, 0, 4, 0);
    ASSERT_TRUE(bytes) << bytes.error().message;
    const Member m(spec, *bytes);
    EXPECT_EQ(m.record(m.section(0), 0, "font_meta", "glyph_count"), 1u);
    EXPECT_EQ(m.record(m.section(0), 0, "font_meta", "default_glyph"), 0u);
    EXPECT_EQ(m.entry(1).count, 1u);
    const auto cmap = m.section(2);
    ASSERT_EQ(cmap.size(), 190u);
    for (std::size_t k = 0; k < 95; ++k) EXPECT_EQ(u16_at(cmap, 2 * k), 0);
    // At 16 px the font's own box would scale to about 6.4 x 9.6 with an advance of 8, and its
    // glyph 0 has no outline. So 8 x 16 with advance 9 comes from neither of them.
    EXPECT_EQ(m.record(m.section(1), 0, "glyph_entry", "width"), 8u);
    EXPECT_EQ(m.record(m.section(1), 0, "glyph_entry", "height"), 16u);
    EXPECT_EQ(m.record(m.section(1), 0, "glyph_entry", "advance"), 9u);
}

// 0x110005 lies above U+10FFFF, the last Unicode code point, and gets no cmap record. That leaves
// two 6-byte records, at bytes 190 and 196.
TEST_F(QfbTest, OtherCodePointsFollowTheAsciiTableAscending) {
    FontPack p = made_pack({0x41, 0xE9, 0x4E2D, 0x110005}, 16, 4);
    auto bytes = build_qfb(p, 0, 4, 0);
    ASSERT_TRUE(bytes) << bytes.error().message;
    const Member m(spec, *bytes);
    const auto cmap = m.section(2);
    ASSERT_EQ(cmap.size(), 190u + 12u);
    EXPECT_EQ(u16_at(cmap, 2 * (0x41 - 0x20)), 0);
    EXPECT_EQ(m.record(cmap, 190, "cmap_entry", "codepoint"), 0xE9u);
    EXPECT_EQ(m.record(cmap, 190, "cmap_entry", "glyph_id"), 1u);
    EXPECT_EQ(m.record(cmap, 196, "cmap_entry", "codepoint"), 0x4E2Du);
    EXPECT_EQ(m.record(cmap, 196, "cmap_entry", "glyph_id"), 2u);
    // Signed fields keep their sign.
    EXPECT_EQ(static_cast<std::int8_t>(m.record(m.section(1), 32, "glyph_entry", "bearing_x")), -2);
}

struct AlignRow {
    std::uint32_t alignment;
    std::uint64_t off;
    std::uint64_t section_alignment;
};

// The page record is 10 bytes long, so off is 10 rounded up to the alignment: still 10 for 1 and
// 2, 12 for 4, 64 for 64. The section itself is aligned to at least 4 even when less is asked for.
TEST_F(QfbTest, DataAlignmentRows) {
    const FontPack p = made_pack({0x41}, 128, 40);
    for (const AlignRow& r : {AlignRow{1, 10, 4}, AlignRow{2, 10, 4}, AlignRow{4, 12, 4}, AlignRow{16, 16, 16},
                              AlignRow{64, 64, 64}, AlignRow{4096, 4096, 4096}}) {
        auto bytes = build_qfb(p, 0, r.alignment, 0);
        ASSERT_TRUE(bytes) << r.alignment << ": " << bytes.error().message;
        const Member m(spec, *bytes);
        const auto e = m.entry(3);
        EXPECT_EQ(e.offset % r.section_alignment, 0u) << r.alignment;
        EXPECT_EQ(m.record(m.section(3), 0, "atlas_page", "off"), r.off) << r.alignment;
        // 5120 is the 128 x 40 atlas and 128 the blank row after it.
        EXPECT_EQ(e.size, r.off + 5120 + 128) << r.alignment;
        EXPECT_EQ(m.section(3)[r.off], p.atlas->front());
    }
}

TEST_F(QfbTest, BadAlignmentIsABinaryError) {
    const FontPack p = made_pack({0x41}, 8, 8);
    // None of these is a power of two: 0 has no bit set and the others have two.
    for (const std::uint32_t a : {0u, 3u, 12u, 0x80000001u}) {
        auto bytes = build_qfb(p, 0, a, 0);
        ASSERT_FALSE(bytes) << a;
        EXPECT_EQ(bytes.error().kind, FontErrorKind::Binary);
        EXPECT_EQ(bytes.error().message, "section alignment must be a power of two and at least 4");
    }
}

TEST_F(QfbTest, BaselineIsZeroWithoutAscent) {
    // A zero or negative ascent gives baseline 0, while the ascent field itself still keeps its
    // sign.
    for (const std::int16_t ascent : {std::int16_t{0}, std::int16_t{-3}}) {
        FontPack p = made_pack({0x41}, 8, 8);
        p.ascent = ascent;
        auto bytes = build_qfb(p, 0, 4, 0);
        ASSERT_TRUE(bytes);
        const Member m(spec, *bytes);
        EXPECT_EQ(m.record(m.section(0), 0, "font_meta", "baseline"), 0u);
        EXPECT_EQ(static_cast<std::int16_t>(m.record(m.section(0), 0, "font_meta", "ascent")), ascent);
    }
}

// 65536 glyphs is one more than a 16-bit count can hold. The error text names the pack by the path
// and size that made_pack sets.
TEST_F(QfbTest, TooManyGlyphs) {
    std::vector<std::uint32_t> cps(65536);
    for (std::uint32_t i = 0; i < cps.size(); ++i) cps[i] = i;
    FontPack p = made_pack(cps, 4, 4);
    auto bytes = build_qfb(p, 0, 4, 0);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, FontErrorKind::GlyphLimit);
    EXPECT_EQ(bytes.error().message, "made.ttf @20px: 65536 glyphs exceed the QFB limit of 65535");
}

}  // namespace
}  // namespace qenc::font
