// Layouts and codes shared by every member kind: the file header, the
// section directory entry, and the enumerations all families use.

#include "format/builtin.hpp"

namespace qenc::format::builtin {

// Adds to the maps already in spec, so a second call on the same spec would meet its own names in
// put and stop the process.
void add_common(FormatSpec& spec) {
    auto& st = spec.common_structures;
    auto& en = spec.common_enums;

    // The fields leave no gap: reserved starts at 28 and its four bytes end at the declared 32.
    put(st, "file_header", structure(32, {
        {"magic",             "u32",  0},
        {"version_major",     "u16",  4},
        {"version_minor",     "u16",  6},
        {"total_size",        "u32",  8},
        {"crc32",             "u32", 12},
        {"section_count",     "u16", 16},
        {"header_flags",      "u16", 18},
        {"target_profile_id", "u32", 20},
        {"content_id",        "u32", 24},
        {"reserved",          "u32", 28},
    }));

    // Two u16 fields and three u32 fields give 4 + 12 = 16 bytes.
    put(st, "section_directory_entry", structure(16, {
        {"type",   "u16",  0},
        {"flags",  "u16",  2},
        {"offset", "u32",  4},
        {"size",   "u32",  8},
        {"count",  "u32", 12},
    }));

    put(en, "alpha_mode", enumeration({
        {"opaque",        0},
        {"straight",      1},
        {"premultiplied", 2},
        {"a8_plane",      3},
    }));

    // The codes run from 0 to 10 without a gap. enumeration refuses a repeated name but not a
    // repeated code, so a new codec needs an unused number chosen by hand.
    put(en, "codec", enumeration({
        {"store",     0},
        {"rle16",     1},
        {"jpeg",      2},
        {"png",       3},
        {"eaf_aaf",   4},
        {"qoi",       5},
        {"anim_qoi",  6},
        {"jpeg_a8",   7},
        {"rle16_a8",  8},
        {"rle32",     9},
        {"vector",   10},
    }));

    put(en, "header_flag", enumeration({
        {"debug", 1},
    }));

    // This numbering is separate from codec: 0 is rgb565 here and store there.
    put(en, "pixel_format", enumeration({
        {"rgb565",    0},
        {"rgb888",    1},
        {"argb8888",  2},
        {"xrgb8888",  3},
        {"a8",        4},
        {"l8",        5},
        {"i1",        6},
        {"rgb565_a8", 7},
    }));

    put(en, "section_flag", enumeration({
        {"required", 1},
    }));
}

}  // namespace qenc::format::builtin
