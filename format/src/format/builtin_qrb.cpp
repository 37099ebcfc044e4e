// Resource blob (qrb): the resource table and data sections, and the records
// that sit inside a resource's data (animations, compiled vector drawings).

#include "format/builtin.hpp"

namespace qenc::format::builtin {

FormatFamily qrb_family() {
    FormatFamily fam;
    fam.magic = "QRB1";
    fam.version = pack_version(1, 4);
    // The variant moves the minor version from 4 to 5.
    fam.variants = variants({
        {"vector", pack_version(1, 5)},
    });
    fam.sections = sections({
        {"res_table", 257, true},
        {"res_data",  258, true},
    });

    auto& st = fam.structures;

    // One u32, four u8 and two u16 fields reach offset 12, and seven u32 fields complete the 40
    // bytes. The codes for cache_policy are declared below, while codec, pixel_format and
    // alpha_mode have enumerations of their names in the common table.
    put(st, "resource_entry", structure(40, {
        {"resource_id",  "u32",  0},
        {"codec",        "u8",   4},
        {"pixel_format", "u8",   5},
        {"alpha_mode",   "u8",   6},
        {"cache_policy", "u8",   7},
        {"width",        "u16",  8},
        {"height",       "u16", 10},
        {"stride",       "u32", 12},
        {"data_off",     "u32", 16},
        {"data_size",    "u32", 20},
        {"raw_size",     "u32", 24},
        {"content_hash", "u32", 28},
        {"aux",          "u32", 32},
        {"reserved",     "u32", 36},
    }));

    put(st, "anim_header", structure(12, {
        {"frame_count",   "u16", 0},
        {"loop_count",    "u16", 2},
        {"flags",         "u16", 4},
        {"reserved",      "u16", 6},
        {"max_patch_raw", "u32", 8},
    }));

    // The reserved u16 at 10 moves qoi_off to 12, a multiple of four; without it the record would
    // be 18 bytes.
    put(st, "anim_frame", structure(20, {
        {"duration_ms", "u16",  0},
        {"x",           "u16",  2},
        {"y",           "u16",  4},
        {"w",           "u16",  6},
        {"h",           "u16",  8},
        {"reserved",    "u16", 10},
        {"qoi_off",     "u32", 12},
        {"qoi_size",    "u32", 16},
    }));

    // Four u16 fields end at 8, so qoi_off needs no filler here, unlike in anim_frame.
    put(st, "anim_patch", structure(16, {
        {"x",        "u16",  0},
        {"y",        "u16",  2},
        {"w",        "u16",  4},
        {"h",        "u16",  6},
        {"qoi_off",  "u32",  8},
        {"qoi_size", "u32", 12},
    }));

    put(st, "vector_header", structure(8, {
        {"magic",      "u32", 0},
        {"version",    "u16", 4},
        {"path_count", "u16", 6},
    }));

    put(st, "vector_path", structure(12, {
        {"color_argb",    "u32", 0},
        {"point_count",   "u16", 4},
        {"contour_count", "u16", 6},
        {"even_odd",      "u32", 8},
    }));

    // The three opaque bytes after tag bring the record to 12, so the i32 fields keep their 4-byte
    // step from point to point.
    put(st, "vector_point", structure(12, {
        {"x_q16",    "i32",   0},
        {"y_q16",    "i32",   4},
        {"tag",      "u8",    8},
        {"reserved", nullptr, 9, 3},
    }));

    // The first 12 bytes repeat vector_point and the end position adds 8. The layouts are written
    // out separately, so a change to the shared part belongs in both.
    put(st, "vector_morph_point", structure(20, {
        {"x_q16",     "i32",    0},
        {"y_q16",     "i32",    4},
        {"tag",       "u8",     8},
        {"reserved",  nullptr,  9, 3},
        {"end_x_q16", "i32",   12},
        {"end_y_q16", "i32",   16},
    }));

    auto& en = fam.enums;

    put(en, "cache_policy", enumeration({
        {"mmap_direct", 0},
        {"decode_lru",  1},
        {"preload",     2},
    }));

    // Each value is a single bit, so they combine: has_alpha with jpeg_frames is 5. The next free
    // bit is 16.
    put(en, "anim_flag", enumeration({
        {"has_alpha",      1},
        {"multi_patch",    2},
        {"jpeg_frames",    4},
        {"external_delta", 8},
    }));

    return fam;
}

}  // namespace qenc::format::builtin
