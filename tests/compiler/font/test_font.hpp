#pragma once
// Builds small TrueType fonts in memory for the font tests: rectangular
// glyphs, a one-subtable character map (Unicode or symbol encoding), the
// horizontal header and optionally an OS/2 table. Real fonts cannot pin
// down edge cases such as a missing U+003F, a glyph taller than 255 pixels
// or a symbol-encoded map.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qenc::font::testing {

struct TestGlyph {
    std::uint16_t advance = 500;
    // Rectangle in font units; no outline when absent.
    std::optional<std::array<std::int16_t, 4>> box;  // x_min, y_min, x_max, y_max
};

struct TestFontSpec {
    std::uint16_t units_per_em = 1000;
    std::int16_t hhea_ascent = 800;
    std::int16_t hhea_descent = -200;
    bool with_os2 = false;
    bool use_typo_metrics = false;
    std::int16_t typo_ascent = 700;
    std::int16_t typo_descent = -300;
    bool symbol_cmap = false;
    // Platform and encoding ids of the map's subtable, when neither Unicode nor symbol.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> cmap_ids;
    // Glyph 0 is .notdef; ids in the map refer to positions in this list.
    std::vector<TestGlyph> glyphs{TestGlyph{}};
    std::map<std::uint16_t, std::uint16_t> cmap;  // BMP code point -> glyph id
};

class ByteWriter {
public:
    std::vector<std::uint8_t> bytes;
    void u8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void i16(std::int32_t v) { u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFFu);
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
};

namespace detail {

// The union of all glyph boxes, which head and hhea repeat.
struct FontBounds {
    std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// glyf + loca (long offsets).
inline FontBounds add_glyphs(const TestFontSpec& spec, std::map<std::string, std::vector<std::uint8_t>>& tables) {
    ByteWriter glyf, loca;
    FontBounds b;
    for (const TestGlyph& g : spec.glyphs) {
        loca.u32(static_cast<std::uint32_t>(glyf.bytes.size()));
        if (!g.box) continue;
        const auto [x0, y0, x1, y1] = *g.box;
        b.x_min = std::min(b.x_min, x0);
        b.y_min = std::min(b.y_min, y0);
        b.x_max = std::max(b.x_max, x1);
        b.y_max = std::max(b.y_max, y1);
        glyf.i16(1);  // one contour
        glyf.i16(x0);
        glyf.i16(y0);
        glyf.i16(x1);
        glyf.i16(y1);
        glyf.u16(3);  // last point of the contour
        glyf.u16(0);  // no instructions
        for (int i = 0; i < 4; ++i) glyf.u8(0x01);  // on-curve, 16-bit deltas
        // Clockwise: (x0,y0) (x0,y1) (x1,y1) (x1,y0).
        const std::int32_t xs[] = {x0, x0, x1, x1};
        const std::int32_t ys[] = {y0, y1, y1, y0};
        std::int32_t px = 0, py = 0;
        for (const std::int32_t x : xs) {
            glyf.i16(x - px);
            px = x;
        }
        for (const std::int32_t y : ys) {
            glyf.i16(y - py);
            py = y;
        }
        while (glyf.bytes.size() % 4 != 0) glyf.u8(0);
    }
    loca.u32(static_cast<std::uint32_t>(glyf.bytes.size()));
    tables["glyf"] = glyf.bytes;
    tables["loca"] = loca.bytes;
    return b;
}

inline std::vector<std::uint8_t> head_table(const TestFontSpec& spec, const FontBounds& b) {
    ByteWriter head;
    head.u32(0x00010000);
    head.u32(0x00010000);
    head.u32(0);           // checksum adjustment
    head.u32(0x5F0F3CF5);  // magic
    head.u16(0);
    head.u16(spec.units_per_em);
    head.zeros(16);  // created, modified
    head.i16(b.x_min);
    head.i16(b.y_min);
    head.i16(b.x_max);
    head.i16(b.y_max);
    head.u16(0);
    head.u16(8);
    head.i16(2);
    head.i16(1);  // long loca
    head.i16(0);
    return head.bytes;
}

inline std::vector<std::uint8_t> hhea_table(const TestFontSpec& spec, const FontBounds& b) {
    const auto n = static_cast<std::uint16_t>(spec.glyphs.size());
    std::uint16_t max_advance = 0;
    for (const TestGlyph& g : spec.glyphs) max_advance = std::max(max_advance, g.advance);
    ByteWriter hhea;
    hhea.u32(0x00010000);
    hhea.i16(spec.hhea_ascent);
    hhea.i16(spec.hhea_descent);
    hhea.i16(0);
    hhea.u16(max_advance);
    hhea.i16(0);
    hhea.i16(0);
    hhea.i16(b.x_max);
    hhea.i16(1);
    hhea.i16(0);
    hhea.i16(0);
    hhea.zeros(8);
    hhea.i16(0);
    hhea.u16(n);
    return hhea.bytes;
}

inline std::vector<std::uint8_t> maxp_table(std::uint16_t n) {
    ByteWriter maxp;
    maxp.u32(0x00010000);
    maxp.u16(n);
    maxp.u16(4);  // points
    maxp.u16(1);  // contours
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(2);  // zones
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(0);
    return maxp.bytes;
}

inline std::vector<std::uint8_t> hmtx_table(const TestFontSpec& spec) {
    ByteWriter hmtx;
    for (const TestGlyph& g : spec.glyphs) {
        hmtx.u16(g.advance);
        hmtx.i16(g.box ? (*g.box)[0] : 0);
    }
    return hmtx.bytes;
}

// cmap: one format 4 subtable, one segment per code point.
inline std::vector<std::uint8_t> cmap_table(const TestFontSpec& spec) {
    ByteWriter sub;
    const auto seg_count = static_cast<std::uint16_t>(spec.cmap.size() + 1);
    std::uint16_t search = 1, selector = 0;
    while (search * 2 <= seg_count) {
        search *= 2;
        ++selector;
    }
    sub.u16(4);
    sub.u16(static_cast<std::uint16_t>(16 + 8 * seg_count));
    sub.u16(0);
    sub.u16(seg_count * 2);
    sub.u16(search * 2);
    sub.u16(selector);
    sub.u16(seg_count * 2 - search * 2);
    for (const auto& [c, g] : spec.cmap) sub.u16(c);
    sub.u16(0xFFFF);
    sub.u16(0);  // reserved pad
    for (const auto& [c, g] : spec.cmap) sub.u16(c);
    sub.u16(0xFFFF);
    for (const auto& [c, g] : spec.cmap) sub.u16(static_cast<std::uint16_t>(g - c));
    sub.u16(1);
    for (std::size_t i = 0; i < seg_count; ++i) sub.u16(0);
    ByteWriter cmap;
    cmap.u16(0);
    cmap.u16(1);
    cmap.u16(spec.cmap_ids ? spec.cmap_ids->first : 3);
    cmap.u16(spec.cmap_ids ? spec.cmap_ids->second : (spec.symbol_cmap ? 0 : 1));
    cmap.u32(12);
    cmap.bytes.insert(cmap.bytes.end(), sub.bytes.begin(), sub.bytes.end());
    return cmap.bytes;
}

// OS/2 version 0: 78 bytes.
inline std::vector<std::uint8_t> os2_table(const TestFontSpec& spec) {
    ByteWriter os2;
    os2.u16(0);
    os2.i16(500);  // xAvgCharWidth
    os2.u16(400);
    os2.u16(5);
    os2.u16(0);
    os2.zeros(20);  // subscript/superscript/strikeout metrics
    os2.i16(0);     // family class
    os2.zeros(10);  // panose
    os2.zeros(16);  // unicode ranges
    os2.zeros(4);   // vendor
    os2.u16(spec.use_typo_metrics ? 0x00C0 : 0x0040);  // REGULAR, plus USE_TYPO_METRICS
    os2.u16(0x20);
    os2.u16(0x7E);
    os2.i16(spec.typo_ascent);
    os2.i16(spec.typo_descent);
    os2.i16(0);
    os2.u16(1100);
    os2.u16(400);
    return os2.bytes;
}

// The table directory (tags in ascending byte order, with checksums) and the tables, each padded to 4 bytes.
inline std::vector<std::uint8_t> assemble(const std::map<std::string, std::vector<std::uint8_t>>& tables) {
    ByteWriter font;
    const auto count = static_cast<std::uint16_t>(tables.size());
    std::uint16_t s = 1, e = 0;
    while (s * 2 <= count) {
        s *= 2;
        ++e;
    }
    font.u32(0x00010000);
    font.u16(count);
    font.u16(s * 16);
    font.u16(e);
    font.u16(count * 16 - s * 16);
    std::uint32_t offset = 12 + 16u * count;
    std::vector<std::uint8_t> body;
    for (const auto& [tag, data] : tables) {  // std::map: tags in ascending byte order
        for (const char ch : tag) font.u8(static_cast<std::uint8_t>(ch));
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < data.size(); i += 4) {
            std::uint32_t word = 0;
            for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? data[i + k] : 0u);
            sum += word;
        }
        font.u32(sum);
        font.u32(offset);
        font.u32(static_cast<std::uint32_t>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        while (body.size() % 4 != 0) body.push_back(0);
        offset = 12 + 16u * count + static_cast<std::uint32_t>(body.size());
    }
    font.bytes.insert(font.bytes.end(), body.begin(), body.end());
    return font.bytes;
}

}  // namespace detail

inline std::vector<std::uint8_t> build_test_font(const TestFontSpec& spec) {
    std::map<std::string, std::vector<std::uint8_t>> tables;
    const detail::FontBounds bounds = detail::add_glyphs(spec, tables);
    tables["head"] = detail::head_table(spec, bounds);
    tables["hhea"] = detail::hhea_table(spec, bounds);
    tables["maxp"] = detail::maxp_table(static_cast<std::uint16_t>(spec.glyphs.size()));
    tables["hmtx"] = detail::hmtx_table(spec);
    tables["cmap"] = detail::cmap_table(spec);
    ByteWriter post;
    post.u32(0x00030000);
    post.zeros(28);
    tables["post"] = post.bytes;
    if (spec.with_os2) tables["OS/2"] = detail::os2_table(spec);
    return detail::assemble(tables);
}

// A box glyph `w` x `h` font units standing on the baseline at x = `left`.
inline TestGlyph box_glyph(std::int16_t left, std::int16_t bottom, std::int16_t right, std::int16_t top,
                           std::uint16_t advance) {
    return TestGlyph{advance, std::array<std::int16_t, 4>{left, bottom, right, top}};
}

inline const std::filesystem::path& dejavu_sans() {
    static const std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    return path;
}

}  // namespace qenc::font::testing
