// Font binary (qfb): one rendered font size with its metrics, glyph records,
// character map and glyph atlas.

#include "format/builtin.hpp"

namespace qenc::format::builtin {

FormatFamily qfb_family() {
    FormatFamily fam;
    fam.magic = "QFB1";
    fam.version = pack_version(1, 2);
    // No variants: every font binary is 1.2.
    fam.sections = sections({
        {"font_meta",   513, true},
        {"glyph_table", 514, true},
        {"cmap",        515, false},
        {"atlas_pages", 516, true},
        {"kern",        517, false},
    });

    auto& st = fam.structures;

    // The two u8 fields at 10 and 11 fill one 16-bit place, which puts page_count at 12 and the
    // u32 default_glyph at 16, a multiple of four.
    put(st, "font_meta", structure(24, {
        {"font_size_px",  "u16",  0},
        {"ascent",        "i16",  2},
        {"descent",       "i16",  4},
        {"line_height",   "u16",  6},
        {"baseline",      "u16",  8},
        {"atlas_format",  "u8",  10},
        {"flags",         "u8",  11},
        {"page_count",    "u16", 12},
        {"glyph_count",   "u16", 14},
        {"default_glyph", "u32", 16},
        {"reserved",      "u32", 20},
    }));

    // The u8 width, height and advance stop at 255, and the i8 bearings run from -128 to 127. The
    // opaque run closes the record: 11 + 5 = 16.
    put(st, "glyph_entry", structure(16, {
        {"atlas_page", "u16",    0},
        {"atlas_x",    "u16",    2},
        {"atlas_y",    "u16",    4},
        {"width",      "u8",     6},
        {"height",     "u8",     7},
        {"bearing_x",  "i8",     8},
        {"bearing_y",  "i8",     9},
        {"advance",    "u8",    10},
        {"reserved",   nullptr, 11, 5},
    }));

    // Packed records are 6 bytes apart, so the second codepoint lies 6 bytes after the first and
    // not on a 4-byte step.
    put(st, "cmap_entry", structure(6, {
        {"codepoint", "u32", 0},
        {"glyph_id",  "u16", 4},
    }));

    // At 10 bytes a record, the u32 off of the second page also misses a 4-byte step.
    put(st, "atlas_page", structure(10, {
        {"off",    "u32", 0},
        {"width",  "u16", 4},
        {"height", "u16", 6},
        {"flags",  "u16", 8},
    }));

    auto& en = fam.enums;

    // The three values depend on each other: 32 + 95 - 1 = 126. Change them together.
    put(en, "cmap", enumeration({
        {"ascii_first", 32},
        {"ascii_count", 95},
        {"ascii_last",  126},
    }));

    put(en, "atlas_format", enumeration({
        {"a8", 0},
        {"a4", 1},
    }));

    return fam;
}

}  // namespace qenc::format::builtin
