// Layout checks of the scene binary (QSB1) family of the format table:
// counts, record sizes, exact tiling of every record, and the offsets,
// widths, codes, section ids and versions that the scene writer and the
// runtime rely on.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "format/builtin.hpp"
#include "format/spec.hpp"

namespace qenc::format {
namespace {

// Loads the table on the first call only and hands every caller a reference into that one copy.
// Because the static object lives until the program ends, Field pointers and iterators taken from
// the family stay valid across statements and helpers. The tests here only read it, so their order
// does not matter.
const FormatFamily& qsb() {
    static const FormatSpec spec = FormatSpec::load_builtin();
    return spec.family(kFamilyQsb);
}

// Finds a structure by name and turns a miss into a test failure that quotes the name. The lookup
// yields a result that holds a pointer, so the first star unwraps the result and the second
// follows the pointer. After a miss the caller still gets a valid reference, to an empty structure
// whose fields cannot be found.
const Structure& record(const std::string& name) {
    auto s = qsb().structure(name);
    // EXPECT rather than ASSERT: a fatal GoogleTest assertion returns without a value, which a
    // function returning a reference cannot do.
    EXPECT_TRUE(s.has_value()) << name;
    // Static, since the reference returned after a miss must outlive this call.
    static const Structure empty;
    return s ? **s : empty;
}

// Resolves one enum value to its number. An unknown name is reported here and then yields
// 0xDEADBEEF, a number that no row in these tests expects, so a comparison with a listed code
// fails as well.
std::uint32_t code(const std::string& enum_name, const std::string& value) {
    auto v = qsb().enum_value(enum_name, value);
    EXPECT_TRUE(v.has_value()) << enum_name << "." << value;
    return v.value_or(0xDEADBEEF);
}

TEST(QsbLayout, FamilyHeaderAndCounts) {
    const FormatFamily& f = qsb();
    EXPECT_EQ(f.magic, "QSB1");
    // The minor version sits in the high 16 bits and the major version in the low 16: 7 << 16 | 2
    // is 0x70002.
    EXPECT_EQ(f.version, 0x70002u);  // 2.7
    EXPECT_EQ(f.sections.size(), 24u);
    EXPECT_EQ(f.structures.size(), 34u);
    EXPECT_EQ(f.enums.size(), 28u);
    EXPECT_EQ(f.variants.size(), 11u);
}

TEST(QsbLayout, PositionZeroIsTheDeclaredFamily) {
    // Compares whole families by value. If the order of the families and the kFamilyQsb constant
    // drift apart, this is where it shows.
    EXPECT_EQ(qsb(), builtin::qsb_family());
    // The header layouts are common, not part of the family.
    auto header = qsb().structure("file_header");
    // Has to stop the test when a value is present, because the next line reads the error, which
    // exists only after a miss.
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error().kind, FormatErrorKind::UnknownStructure);
}

TEST(QsbLayout, EveryStructureHasItsSize) {
    struct Row {
        const char* name;
        std::uint32_t size;
    };
    // A record that is added, dropped or resized needs its row changed here, and a new total also
    // changes the structure count of 34 in FamilyHeaderAndCounts.
    const std::vector<Row> rows = {
        {"command", 32},
        {"fill_rect_params", 12},
        {"fill_round_rect_params", 12},
        {"fill_ellipse_params", 12},
        {"draw_line_params", 12},
        {"draw_arc_params", 12},
        {"draw_needle_params", 12},
        {"draw_procedural_params", 12},
        {"draw_glyph_run_params", 12},
        {"blit_opaque_params", 12},
        {"draw_static_tile_params", 12},
        {"blit_alpha_params", 12},
        {"blit_image_fit_params", 12},
        {"scene_meta", 32},
        {"state_default", 16},
        {"bind_index_entry", 12},
        {"action_entry", 16},
        {"behavior_target", 4},
        {"hit_index_entry", 16},
        {"hit_group", 2},
        {"command_group", 2},
        {"transform_group", 28},
        {"vis_group", 24},
        {"property_descriptor", 24},
        {"effect_descriptor", 8},
        {"command_effect_span", 8},
        {"render_effect", 8},
        {"res_ref", 8},
        {"template_entry", 32},
        {"tile_index_header", 8},
        {"tile_index_entry", 8},
        {"glyph_run_header", 8},
        {"glyph_run_glyph", 6},
        {"procedural_options", 4},
    };
    std::set<std::string> listed;
    for (const Row& row : rows) {
        // Collected while the sizes are checked, so the comparison at the end works from the same
        // rows and no second list has to be kept in step.
        listed.insert(row.name);
        EXPECT_EQ(record(row.name).size, row.size) << row.name;
    }
    // The table above names every structure of the family and nothing else.
    std::set<std::string> declared;
    for (const auto& [name, s] : qsb().structures) declared.insert(name);
    // Set equality works in both directions: it fails for a declared structure without a row and
    // for a row without a declared structure.
    EXPECT_EQ(declared, listed);
}

// The opaque byte runs of the family; every other field is a typed scalar.
TEST(QsbLayout, OpaqueRunsAreExactlyTheListedOnes) {
    // Keyed by structure and field together, since the name "reserved" occurs in several records.
    // The reserved fields of command and blit_alpha_params are absent because they are typed u32,
    // not opaque.
    const std::set<std::pair<std::string, std::string>> expected = {
        {"command", "params"},
        {"fill_rect_params", "reserved"},
        {"fill_ellipse_params", "reserved"},
        {"draw_line_params", "reserved"},
        {"blit_opaque_params", "reserved"},
        {"draw_static_tile_params", "reserved"},
        {"scene_meta", "reserved"},
    };
    std::set<std::pair<std::string, std::string>> found;
    for (const auto& [name, s] : qsb().structures) {
        for (const Field& field : s.fields) {
            // A field with no type is an opaque run, whose width comes from its explicit size.
            // Giving such a field a type, or adding an untyped one, changes the found set and
            // fails the comparison below.
            if (!field.ty) found.emplace(name, field.name);
        }
    }
    EXPECT_EQ(found, expected);
}

TEST(QsbLayout, FieldOffsetsWidthsAndTypes) {
    struct Row {
        const char* structure;
        const char* field;
        std::uint32_t offset;
        std::uint32_t width;
        const char* ty;  // nullptr for an opaque run
    };
    // A selection of fields, not the full table. Neighbouring rows can be checked by hand: in
    // fill_rect_params grad_color starts at 6 and takes 4 bytes, grad_dir follows at 10 with 1
    // byte, and reserved fills byte 11, which ends the record at its size of 12.
    const std::vector<Row> rows = {
        // Command head: clip and layer words, the parameter block, the trailing word.
        {"command", "opcode", 0, 1, "u8"},
        {"command", "state_slot", 2, 2, "u16"},
        {"command", "x1", 4, 2, "i16"},
        {"command", "y2", 10, 2, "i16"},
        {"command", "clip_id", 12, 2, "u16"},
        {"command", "layer", 14, 2, "u16"},
        {"command", "params", 16, 12, nullptr},
        {"command", "reserved", 28, 4, "u32"},
        // Unaligned colours inside parameter blocks.
        {"fill_rect_params", "grad_color", 6, 4, "u32"},
        {"fill_rect_params", "grad_dir", 10, 1, "u8"},
        {"fill_rect_params", "reserved", 11, 1, nullptr},
        {"draw_glyph_run_params", "run_off", 0, 4, "u32"},
        {"draw_glyph_run_params", "color", 6, 4, "u32"},
        {"draw_glyph_run_params", "opacity", 10, 1, "u8"},
        {"fill_round_rect_params", "stroke_mode", 9, 1, "u8"},
        {"fill_ellipse_params", "reserved", 9, 3, nullptr},
        {"draw_line_params", "diagonal", 7, 1, "u8"},
        {"draw_line_params", "reserved", 8, 4, nullptr},
        {"draw_arc_params", "value_mode", 11, 1, "u8"},
        {"draw_needle_params", "tail_length", 6, 2, "u16"},
        {"draw_procedural_params", "kind", 10, 1, "u8"},
        {"draw_procedural_params", "opacity", 11, 1, "u8"},
        {"blit_opaque_params", "src_y", 4, 2, "i16"},
        {"blit_opaque_params", "reserved", 6, 6, nullptr},
        {"blit_alpha_params", "alpha_mode", 7, 1, "u8"},
        {"blit_alpha_params", "reserved", 8, 4, "u32"},
        {"blit_image_fit_params", "position_x", 9, 1, "u8"},
        {"blit_image_fit_params", "flags", 11, 1, "u8"},
        // Other records.
        {"scene_meta", "color_profile", 6, 1, "u8"},
        {"scene_meta", "bg_color", 8, 4, "u32"},
        {"scene_meta", "cmd_count", 12, 4, "u32"},
        {"scene_meta", "tiles_y", 26, 2, "u16"},
        {"scene_meta", "background_alpha", 28, 1, "u8"},
        {"scene_meta", "reserved", 29, 3, nullptr},
        {"state_default", "value", 0, 4, "u32"},
        {"state_default", "color", 4, 4, "u32"},
        {"state_default", "text_off", 10, 2, "u16"},
        {"state_default", "flags", 14, 2, "u16"},
        {"bind_index_entry", "cmd_count", 6, 2, "u16"},
        {"bind_index_entry", "cmd_list_off", 8, 4, "u32"},
        {"action_entry", "param_len", 6, 2, "u16"},
        {"action_entry", "param_off", 12, 4, "u32"},
        {"hit_index_entry", "z", 8, 2, "u16"},
        {"hit_index_entry", "flags", 14, 2, "u16"},
        {"transform_group", "viewport_x1", 8, 2, "i16"},
        {"transform_group", "origin_y", 26, 2, "i16"},
        {"vis_group", "cmd_first", 4, 4, "u32"},
        {"vis_group", "match_value", 20, 4, "u32"},
        {"property_descriptor", "effect_count", 12, 4, "u32"},
        {"property_descriptor", "max_value", 20, 4, "u32"},
        {"command_effect_span", "effect_count", 4, 2, "u16"},
        {"render_effect", "min_value", 4, 2, "i16"},
        {"render_effect", "max_value", 6, 2, "i16"},
        {"template_entry", "state_count", 10, 2, "u16"},
        {"template_entry", "state_defaults_off", 12, 4, "u32"},
        {"template_entry", "x1", 22, 2, "i16"},
        {"tile_index_entry", "list_off", 0, 4, "u32"},
        {"tile_index_entry", "count", 4, 2, "u16"},
        {"glyph_run_header", "glyph_count", 2, 2, "u16"},
        {"glyph_run_glyph", "y", 4, 2, "i16"},
        {"procedural_options", "bubbles", 3, 1, "u8"},
    };
    for (const Row& row : rows) {
        // Adds the structure and field name to every failure in this pass of the loop, so the
        // checks below need no message of their own.
        SCOPED_TRACE(std::string(row.structure) + "." + row.field);
        auto field = record(row.structure).field(row.field);
        // Guards the dereferences that follow. Being fatal, it also ends the whole test at the
        // first missing field, so later rows are not reported in that run.
        ASSERT_TRUE(field.has_value());
        EXPECT_EQ((*field)->offset, row.offset);
        EXPECT_EQ((*field)->byte_size(), row.width);
        // The null case is handled before a string is built, because constructing std::string from
        // a null pointer is undefined. The type is compared as well as the width, since i16 and
        // u16 both take 2 bytes and would otherwise pass for each other.
        EXPECT_EQ((*field)->ty, row.ty ? std::optional<std::string>(row.ty) : std::nullopt);
    }
}

// The parameter blocks share one place in the command, bytes 16 to 27 of its 32, and the opcode's
// block is laid over it. Each block must therefore match the params field exactly, and an offset
// within a block becomes a record offset by adding 16.
TEST(QsbLayout, ParameterBlocksFitTheCommandRecord) {
    const Field* params = record("command").field("params").value();
    for (const auto& [name, s] : qsb().structures) {
        // Blocks are picked by the suffix of their name, so a new structure ending in _params is
        // checked without being listed, while one named differently is passed over.
        if (name.ends_with("_params")) {
            EXPECT_EQ(s.size, params->byte_size()) << name;
        }
    }
    // Record offsets of the unaligned gradient fields.
    EXPECT_EQ(params->offset + record("fill_rect_params").field("grad_color").value()->offset, 22u);
    // 16 + 10 = 26, the byte right after the colour that occupies 22 to 25.
    EXPECT_EQ(params->offset + record("fill_rect_params").field("grad_dir").value()->offset, 26u);
    // 16 + 6 = 22, which is not a multiple of 4, so this u32 is unaligned even when the command
    // itself starts on a 4-byte boundary.
    EXPECT_EQ(params->offset + record("draw_glyph_run_params").field("color").value()->offset, 22u);
    // Procedural options live in the command's trailing word.
    EXPECT_EQ(record("procedural_options").size, record("command").field("reserved").value()->byte_size());
    // Static tiles are blitted like opaque images.
    EXPECT_EQ(record("draw_static_tile_params"), record("blit_opaque_params"));
    // A glyph run of n glyphs takes 8 + 6n bytes.
    EXPECT_EQ(record("glyph_run_header").size + 3 * record("glyph_run_glyph").size, 26u);
}

TEST(QsbLayout, SectionIds) {
    // Every id from 1 to 24 names exactly one section; only the scene header
    // and the draw list are required.
    std::set<std::uint16_t> ids;
    for (const auto& [name, section] : qsb().sections) {
        // insert() reports false in its second member when the id is already in the set, which is
        // how a duplicate id is caught and tied to a section name.
        EXPECT_TRUE(ids.insert(section.type_id).second) << name;
        // Compares two booleans, so it fails both when one of the two named sections is optional
        // and when another section is marked required.
        EXPECT_EQ(section.required, name == "scene_meta" || name == "commands") << name;
    }
    // Reading begin() or rbegin() of an empty set is undefined, so the test must stop here if
    // there are no sections.
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(*ids.begin(), 1u);
    // Distinct ids with lowest 1 and highest 24 do not rule out a gap by themselves. Together with
    // the count of 24 sections in FamilyHeaderAndCounts they do, as 24 different numbers from 1 to
    // 24 must use each one.
    EXPECT_EQ(*ids.rbegin(), 24u);

    struct Row {
        const char* name;
        std::uint16_t id;
    };
    // Ties ids to names. The checks above would still pass if two optional sections swapped ids,
    // because the set of numbers stays the same.
    const std::vector<Row> rows = {
        {"scene_meta", 1},      {"commands", 2},       {"cmd_ref_lists", 5},        {"tile_index", 8},
        {"res_refs", 9},        {"glyph_runs", 11},    {"text_defaults", 12},       {"clip_table", 13},
        {"action_params", 14},  {"debug_names", 15},   {"property_table", 17},      {"behavior_targets", 19},
        {"render_effects", 21}, {"command_groups", 23}, {"hit_groups", 24},
    };
    for (const Row& row : rows) {
        auto it = qsb().sections.find(row.name);
        // An end iterator must not be dereferenced, so a missing section ends the test before its
        // id is read.
        ASSERT_NE(it, qsb().sections.end()) << row.name;
        EXPECT_EQ(it->second.type_id, row.id) << row.name;
    }
}

TEST(QsbLayout, VariantVersions) {
    struct Row {
        const char* name;
        std::uint32_t packed;
    };
    // Packed like the family version, minor part high and major part low: 0x80002 is 2.8, 0xa0002
    // is 2.10 and 0x130002 is 2.19. The minor number is hexadecimal here, so 0x100002 means 2.16,
    // not 2.10.
    const std::vector<Row> rows = {
        {"vector", 0x80002},
        {"procedural", 0xa0002},
        {"procedural_extended", 0xb0002},
        {"procedural_controls", 0xc0002},
        {"opacity_u8", 0xd0002},
        {"line_endpoints", 0xe0002},
        {"cancel_reset", 0xf0002},
        {"template_text_overflow", 0x100002},
        {"glyph_opacity", 0x110002},
        {"background_alpha", 0x120002},
        {"input_cancel", 0x130002},
    };
    for (const Row& row : rows) {
        // Unlike the structure and enum lookups, this one returns a plain pointer that is null for
        // an unknown name, so it is checked before it is read.
        const std::uint32_t* v = qsb().variant_version(row.name);
        ASSERT_NE(v, nullptr) << row.name;
        EXPECT_EQ(*v, row.packed) << row.name;
    }
    // Runs over the declared variants instead of the rows, so a variant without a row is still
    // held to the rules: major 2, a minor above the family's own 7, and never minor 9.
    for (const auto& [name, packed] : qsb().variants) {
        EXPECT_EQ(version_major(packed), 2u) << name;
        EXPECT_NE(version_minor(packed), 9u) << name;
        EXPECT_GT(version_minor(packed), version_minor(qsb().version)) << name;
    }
    EXPECT_EQ(qsb().variant_version("clip"), nullptr);
}

TEST(QsbLayout, EnumValueCounts) {
    struct Row {
        const char* name;
        std::size_t count;
    };
    // These are numbers of names, not of distinct codes, so two names with the same code count
    // twice. Some enums hold layout constants rather than choices: the four values of "state" are
    // masks and shifts, and the single value of "bind_text_align" is a shift.
    const std::vector<Row> rows = {
        {"opcode", 14},         {"command_flag", 3},       {"value_mode", 5},           {"stroke_mode", 3},
        {"grad_dir", 3},        {"image_fit", 3},          {"image_fit_flag", 2},       {"procedural_kind", 12},
        {"event", 7},           {"action", 21},            {"bind_type", 5},            {"bind_flag", 3},
        {"bind_text_align", 1}, {"state_kind", 6},         {"state", 4},                {"state_flag", 2},
        {"state_text_align", 3}, {"hit_flag", 2},          {"hit_flags_slot", 1},       {"behavior_route", 3},
        {"behavior_flag", 3},   {"effect_kind", 3},        {"render_effect_kind", 18},  {"resource_kind", 4},
        {"resource_ref_flag", 2}, {"scene_flag", 3},       {"transform_group_flag", 1}, {"vis_group_flag", 2},
    };
    std::set<std::string> listed;
    for (const Row& row : rows) {
        listed.insert(row.name);
        auto it = qsb().enums.find(row.name);
        // Fatal, because the next line reads through the iterator.
        ASSERT_NE(it, qsb().enums.end()) << row.name;
        EXPECT_EQ(it->second.size(), row.count) << row.name;
    }
    std::set<std::string> declared;
    for (const auto& [name, values] : qsb().enums) declared.insert(name);
    // Catches an enum that was added to the family without a row; the loop above only sees the
    // listed ones.
    EXPECT_EQ(declared, listed);
}

TEST(QsbLayout, EnumCodes) {
    struct Row {
        const char* enum_name;
        const char* value;
        std::uint32_t code;
    };
    // Pins numbers to names, which the counts cannot do: two values that swapped codes would leave
    // every count unchanged. Not each entry is a plain code; state.kind_mask is 112, or 7 << 4,
    // the three bits from 4 to 6 that hold the kind in the flags word.
    const std::vector<Row> rows = {
        {"opcode", "fill_rect", 1},
        {"opcode", "draw_static_tile", 6},
        {"opcode", "clip_pop", 8},
        {"opcode", "draw_needle", 12},
        {"opcode", "blit_image_fit", 14},
        {"opcode", "draw_procedural", 15},
        {"command_flag", "template_local", 4},
        {"value_mode", "offset_y", 4},
        {"stroke_mode", "inside", 0},
        {"grad_dir", "none", 0},
        {"image_fit", "cover", 2},
        {"image_fit_flag", "tint", 2},
        {"procedural_kind", "pulse", 0},
        {"procedural_kind", "carousel_perspective", 8},
        {"procedural_kind", "flip_card", 9},
        {"procedural_kind", "shimmer_diagonal", 11},
        {"event", "cancel", 6},
        {"action", "goto", 8},
        {"action", "play_glow", 20},
        {"bind_type", "visible", 4},
        {"bind_flag", "ellipsis", 8},
        {"state_kind", "resource", 5},
        {"state", "kind_mask", 112},
        {"state_flag", "text_ellipsis", 8},
        {"state_text_align", "right", 2},
        {"hit_flag", "vis_gated", 2},
        {"behavior_route", "range", 2},
        {"behavior_flag", "cancel_reset", 8},
        {"effect_kind", "transform_group", 2},
        {"render_effect_kind", "color", 1},
        {"render_effect_kind", "needle_angle", 12},
        {"render_effect_kind", "procedural_parameter", 15},
        {"render_effect_kind", "opacity_u8", 16},
        {"render_effect_kind", "position_y2", 18},
        {"resource_kind", "anim", 3},
        {"resource_ref_flag", "font_auto", 2},
        {"scene_flag", "swipe_disabled", 4},
        {"transform_group_flag", "static", 1},
        {"vis_group_flag", "block_scene_swipe", 2},
    };
    for (const Row& row : rows) EXPECT_EQ(code(row.enum_name, row.value), row.code) << row.enum_name << "." << row.value;
}

// Reduces an enum to its distinct codes. Names that share a code collapse into one entry, so
// comparing the size of the set with the number of names reveals duplicates. An unknown enum name
// makes at() throw, which fails the calling test.
std::set<std::uint32_t> codes_of(const std::string& enum_name) {
    std::set<std::uint32_t> out;
    for (const auto& [name, value] : qsb().enums.at(enum_name)) out.insert(value);
    return out;
}

TEST(QsbLayout, CodeGapsAndExtendedKinds) {
    const auto opcodes = codes_of("opcode");
    EXPECT_FALSE(opcodes.contains(0));
    // 13 is a gap inside the range in use: draw_needle is 12 and blit_image_fit is 14. Code that
    // indexes by opcode must allow for it.
    EXPECT_FALSE(opcodes.contains(13));
    EXPECT_EQ(opcodes.size(), 14u);  // no two opcodes share a code
    EXPECT_FALSE(codes_of("render_effect_kind").contains(0));
    // Equal to the 18 names counted in EnumValueCounts, so no two kinds share a code.
    EXPECT_EQ(codes_of("render_effect_kind").size(), 18u);

    // The extended procedural kinds are exactly those above 8.
    std::set<std::string> above_eight;
    for (const auto& [name, value] : qsb().enums.at("procedural_kind")) {
        // Strictly above: carousel_perspective at 8 stays out and flip_card at 9 is the first one
        // taken.
        if (value > 8) above_eight.insert(name);
    }
    EXPECT_EQ(above_eight, (std::set<std::string>{"flip_card", "shimmer_soft", "shimmer_diagonal"}));
}

// Packed flag words: the bits, masks and shifted sub-fields of one word never overlap.
TEST(QsbLayout, PackedFlagsDoNotOverlap) {
    // Some of these enums contain masks next to single bits, such as align_mask in bind_flag and
    // route_mask in behavior_flag, so whole sub-fields are compared as well.
    for (const char* name : {"command_flag", "image_fit_flag", "state_flag", "hit_flag", "resource_ref_flag",
                             "scene_flag", "transform_group_flag", "vis_group_flag", "bind_flag", "behavior_flag"}) {
        // Starts again at zero for each enum, because different words may use the same bit
        // positions.
        std::uint32_t seen = 0;
        for (const auto& [value_name, bits] : qsb().enums.at(name)) {
            // Zero needs its own check: it shares no bit with anything, so the overlap test below
            // would accept it.
            EXPECT_NE(bits, 0u) << name << "." << value_name;
            EXPECT_EQ(seen & bits, 0u) << name << "." << value_name;
            // Merged only after the comparison; doing it earlier would make each value overlap
            // with itself.
            seen |= bits;
        }
    }

    // state_default flags: visible bit, alignment, ellipsis bit, kind.
    const std::uint32_t align_mask = code("state", "text_align_mask");
    const std::uint32_t kind_mask = code("state", "kind_mask");
    const std::uint32_t state_bits = code("state_flag", "visible") | code("state_flag", "text_ellipsis");
    // Two adjacent bits, room for the codes 0 to 3.
    EXPECT_EQ(align_mask, 3u << code("state", "text_align_shift"));
    // Three adjacent bits, room for the codes 0 to 7. With the pinned mask of 112 the shift has to
    // be 4.
    EXPECT_EQ(kind_mask, 7u << code("state", "kind_shift"));
    EXPECT_EQ(align_mask & kind_mask, 0u);
    EXPECT_EQ((align_mask | kind_mask) & state_bits, 0u);
    for (std::uint32_t kind : codes_of("state_kind")) {
        // A shifted kind may not leave its mask. Resource is 5, and 5 << 4 = 80 lies within 112; a
        // kind of 8 would become 128, touch a bit outside the mask and fail.
        EXPECT_EQ((kind << code("state", "kind_shift")) & ~kind_mask, 0u) << kind;
    }
    for (std::uint32_t align : codes_of("state_text_align")) {
        EXPECT_EQ((align << code("state", "text_align_shift")) & ~align_mask, 0u) << align;
        // The same alignment codes are also packed into the binding flags, with a shift and mask
        // of their own, so a new alignment has to fit both words.
        EXPECT_EQ((align << code("bind_text_align", "shift")) & ~code("bind_flag", "align_mask"), 0u) << align;
    }
    for (std::uint32_t route : codes_of("behavior_route")) {
        // Routes are stored without a shift, so the code itself must lie within the mask.
        EXPECT_EQ(route & ~code("behavior_flag", "route_mask"), 0u) << route;
    }
}

TEST(QsbLayout, HitGatingSlotPacking) {
    // The slot number shares a word with the hit flags and begins at this bit. The checks below
    // fix it at 2: with vis_gated at 2, the sum 22 leaves 20 for slot 5, and 20 is 5 << 2.
    const std::uint32_t shift = code("hit_flags_slot", "shift");
    // A vis-gated area outside templates gated by slot 5.
    EXPECT_EQ(code("hit_flag", "vis_gated") + (5u << shift), 22u);
    // The slot bits start above both hit flags and reach 16383 within the u16 word.
    EXPECT_EQ((code("hit_flag", "template_local") | code("hit_flag", "vis_gated")) >> shift, 0u);
    // Taken from the field instead of being written as 2, so the limits below follow the record if
    // its width changes.
    const std::uint32_t width = record("hit_index_entry").field("flags").value()->byte_size();
    // 16383 << 2 = 65532, which still fits under the 16-bit limit of 65535.
    EXPECT_LE(16383u << shift, (1u << (8 * width)) - 1);
    // 16384 << 2 = 65536, one past the limit. The slot therefore has exactly 14 bits, and 16383 is
    // the largest value it can hold.
    EXPECT_GT(16384u << shift, (1u << (8 * width)) - 1);
}

// Every code fits the field that carries it.
TEST(QsbLayout, EnumCodesFitTheirFields) {
    struct Row {
        const char* enum_name;
        const char* structure;
        const char* field;
    };
    // Pairs an enum with the field that stores it. Four enums have no row because they describe
    // parts of a word: the two text alignment enums and behavior_route are covered by
    // PackedFlagsDoNotOverlap, and hit_flags_slot by HitGatingSlotPacking.
    const std::vector<Row> rows = {
        {"opcode", "command", "opcode"},
        {"command_flag", "command", "flags"},
        {"value_mode", "fill_rect_params", "value_mode"},
        {"stroke_mode", "fill_round_rect_params", "stroke_mode"},
        {"grad_dir", "fill_rect_params", "grad_dir"},
        {"image_fit", "blit_image_fit_params", "fit_mode"},
        {"image_fit_flag", "blit_image_fit_params", "flags"},
        {"procedural_kind", "draw_procedural_params", "kind"},
        {"event", "action_entry", "event"},
        {"action", "action_entry", "action"},
        {"bind_type", "bind_index_entry", "type"},
        {"bind_flag", "bind_index_entry", "flags"},
        {"state_kind", "property_descriptor", "kind"},
        {"state", "state_default", "flags"},
        {"state_flag", "state_default", "flags"},
        {"hit_flag", "hit_index_entry", "flags"},
        {"behavior_flag", "behavior_target", "flags"},
        {"effect_kind", "effect_descriptor", "kind"},
        {"render_effect_kind", "render_effect", "kind"},
        {"resource_kind", "res_ref", "kind"},
        {"resource_ref_flag", "res_ref", "flags"},
        {"scene_flag", "scene_meta", "flags"},
        {"transform_group_flag", "transform_group", "flags"},
        {"vis_group_flag", "vis_group", "flags"},
    };
    for (const Row& row : rows) {
        const std::uint32_t width = record(row.structure).field(row.field).value()->byte_size();
        // Keeps the shift below legal. A 4-byte field would shift a 32-bit number by 32, which is
        // undefined, so a wider field needs another way to form the limit.
        ASSERT_LE(width, 2u) << row.structure << "." << row.field;
        // 255 for a 1-byte field and 65535 for a 2-byte one.
        const std::uint32_t limit = (1u << (8 * width)) - 1;
        for (std::uint32_t value : codes_of(row.enum_name)) EXPECT_LE(value, limit) << row.enum_name;
    }
}

}  // namespace
}  // namespace qenc::format
