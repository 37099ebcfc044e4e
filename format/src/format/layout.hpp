/*
 * Declares structs whose members are named after the records, fields, codes, sections and variants
 * of several binary formats and hold the numbers a format table gives for them. The lists are
 * macros that take other macros as arguments, so one list yields struct members here and lookup
 * calls where the views are resolved. Record and enumeration lists nest the lists of their fields
 * and values, and a family's lists are joined into one struct. Numeric members start at zero and
 * carry table values once resolve_layouts has filled them; writers and readers reach the filled
 * views through layouts().
 */
#pragma once
// Typed views of the format table for the writers and readers of the binary
// members. A record is a struct with one RecordField (offset, width,
// signedness) per field and its size, an enumeration a struct with one code
// per value, and a family carries its magic, version, sections and variants.
// The views are resolved from the format table once per process
// (`layouts()`), so writers take sizes, offsets and codes from plain members
// instead of looking names up per call. A value named by data (a profile
// setting, a codec picked at run time) maps to its code through its
// enumeration view (`code_of`); the by-name lookups of spec.hpp stay for
// callers whose names are data from outside the views.
//
// Each view is declared by a list of names, so a member and the table name it
// stands for cannot drift apart. A record's list names its fields:
//
//     #define QENC_LAYOUT_QFB_CMAP_ENTRY(F) F(codepoint) F(glyph_id)
//
// an enumeration's list names its values, and a family's list names its
// records and enumerations with their lists, R(record, LIST) and
// E(enumeration, LIST), next to the lists of its sections and variants.
// To add a record, a value, a section or a variant, add its name to the
// list; resolving the views (the format-table test does it) fails for a name
// the table lacks. A table name that is a C++ keyword ("goto", "long",
// "static") is listed with a trailing underscore: F(goto_).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "format/spec.hpp"

namespace qenc::format {

// One field of a record as the format table lays it out.
struct RecordField {
    // Points at the text of the declaration list, without the trailing underscore of a keyword, so
    // it does not depend on the lifetime of the table.
    std::string_view name;     // the table's name of the field
    std::uint32_t offset = 0;  // from the start of the record
    // Taken from the byte size of the table's type. Zero here means the field has not been
    // resolved.
    std::uint32_t width = 0;   // bytes; opaque runs may be wider than 8
    // Tells a reader whether to sign-extend: the byte 0xFF is -1 in an i8 field and 255 in a u8
    // field.
    bool is_signed = false;    // i8, i16 or i32

    // Compares the name as well as the position, so two fields with the same offset, width and
    // signedness but different names are unequal.
    bool operator==(const RecordField&) const = default;
};

// One value of an enumeration view: its table name and its code.
struct EnumEntry {
    // Already stripped of a keyword's trailing underscore, so it can be compared directly with
    // names from data.
    std::string_view name;
    std::uint32_t code = 0;
};

// The table name of a listed name: a C++ keyword is listed with a trailing underscore.
constexpr std::string_view listed_table_name(std::string_view listed) {
    // Removes one underscore at most: "goto_" gives "goto", while "cmap" and an empty name come
    // back unchanged. A table name that itself ends in an underscore would therefore need a second
    // one in the list.
    return listed.ends_with('_') ? listed.substr(0, listed.size() - 1) : listed;
}

// The code of the entry named `name`, if any.
template <std::size_t N>
std::optional<std::uint32_t> find_code(const std::array<EnumEntry, N>& entries, std::string_view name) {
    // A linear scan in list order. The match is exact and case-sensitive, and an array of no
    // entries gives nullopt.
    for (const EnumEntry& entry : entries) {
        if (entry.name == name) return entry.code;
    }
    return std::nullopt;
}

// ---- declaration machinery (members named after the list entries)

#define QENC_LAYOUT_DECLARE_FIELD(name) ::qenc::format::RecordField name;
// Used for enumeration values and for variants. The initial 0 can also be a real code, so an
// unresolved member cannot be told apart by its value; the error of resolve_layouts is what
// reports it.
#define QENC_LAYOUT_DECLARE_CODE(name) std::uint32_t name = 0;
#define QENC_LAYOUT_DECLARE_SECTION(name) ::qenc::format::Section name;
// R(cmap_entry, LIST) declares a type cmap_entry_record and a member cmap_entry of that type. The
// record's length is called size_bytes, which leaves the name `size` free for listed fields such
// as the one in section_directory_entry; no field may itself be listed as size_bytes.
#define QENC_LAYOUT_DECLARE_RECORD(name, FIELDS) \
    struct name##_record {                       \
        std::uint32_t size_bytes = 0;            \
        FIELDS(QENC_LAYOUT_DECLARE_FIELD)        \
    } name;
// Uses the listed name twice: as text for the table name, and as the member whose current value
// becomes the code. It works only inside the struct that declares that member. The trailing comma
// lets the entries follow one another in a braced list.
#define QENC_LAYOUT_DECLARE_ENTRY(name) ::qenc::format::EnumEntry{::qenc::format::listed_table_name(#name), name},
// entries() builds its array anew from the members on each call, so it reflects whatever has been
// resolved by then. The array's type is deduced from its elements, so an enumeration list needs at
// least one value. The names entries and code_of are taken and cannot be listed as values.
#define QENC_LAYOUT_DECLARE_ENUM(name, VALUES)                                                 \
    struct name##_codes {                                                                      \
        VALUES(QENC_LAYOUT_DECLARE_CODE)                                                       \
        /* Every value with its table name, in list order. */                                  \
        auto entries() const { return std::array{VALUES(QENC_LAYOUT_DECLARE_ENTRY)}; }         \
        /* The code of a value named by data; nothing for a name the list lacks. */            \
        std::optional<std::uint32_t> code_of(std::string_view value) const {                   \
            return ::qenc::format::find_code(entries(), value);                                \
        }                                                                                      \
    } name;
// Joins the four lists of a family into one struct. Records and enumerations become direct
// members, so their names must differ from each other and from magic, version, sections and
// variants. Section and variant names sit in nested structs and may repeat a record's name. Read
// as a little-endian u32, the magic "QSR1" (bytes 0x51 0x53 0x52 0x31) is 0x31525351.
#define QENC_LAYOUT_DECLARE_FAMILY(Type, TYPES, SECTIONS, VARIANTS)                         \
    struct Type {                                                                           \
        std::uint32_t magic = 0;   /* the family magic read as a little-endian u32 */       \
        std::uint32_t version = 0; /* packed base version */                                \
        TYPES(QENC_LAYOUT_DECLARE_RECORD, QENC_LAYOUT_DECLARE_ENUM)                         \
        struct Sections {                                                                   \
            SECTIONS(QENC_LAYOUT_DECLARE_SECTION)                                           \
        } sections;                                                                         \
        struct Variants {                                                                   \
            VARIANTS(QENC_LAYOUT_DECLARE_CODE) /* packed version at which each one entered */ \
        } variants;                                                                         \
    };

// ---- common: the file header, the section directory and the shared enumerations

#define QENC_LAYOUT_FILE_HEADER(F)                                                                             \
    F(magic) F(version_major) F(version_minor) F(total_size) F(crc32) F(section_count) F(header_flags)        \
    F(target_profile_id) F(content_id) F(reserved)
// `size` here is a field of the entry, with its own offset and width; the length of the entry
// itself is size_bytes.
#define QENC_LAYOUT_SECTION_DIRECTORY_ENTRY(F) F(type) F(flags) F(offset) F(size) F(count)
// The order of values in a list does not set their codes. Codes come from the table, so reordering
// a list changes the order of entries() and nothing else.
#define QENC_LAYOUT_ALPHA_MODE(F) F(opaque) F(straight) F(premultiplied) F(a8_plane)
// When the codec is known by name at run time, code_of("qoi") gives its code, and a name outside
// this list gives nullopt, which the caller has to handle.
#define QENC_LAYOUT_CODEC(F)                                                                                   \
    F(store) F(rle16) F(jpeg) F(png) F(eaf_aaf) F(qoi) F(anim_qoi) F(jpeg_a8) F(rle16_a8) F(rle32) F(vector)
// A list of one value still gives a full view, with entries() returning an array of one.
#define QENC_LAYOUT_HEADER_FLAG(F) F(debug)
// The listed names are also what code_of accepts, so a format must be spelled as it is here, for
// example "rgb565_a8".
#define QENC_LAYOUT_PIXEL_FORMAT(F) F(rgb565) F(rgb888) F(argb8888) F(xrgb8888) F(a8) F(l8) F(i1) F(rgb565_a8)
#define QENC_LAYOUT_SECTION_FLAG(F) F(required)
// Expanded once inside CommonLayout and once in resolve_common. These names are looked up in the
// spec's common structures and enumerations, not in a family's maps, so a name moved from here to
// a family list must move in the table too.
#define QENC_LAYOUT_COMMON(R, E)                                                                               \
    R(file_header, QENC_LAYOUT_FILE_HEADER)                                                                    \
    R(section_directory_entry, QENC_LAYOUT_SECTION_DIRECTORY_ENTRY)                                            \
    E(alpha_mode, QENC_LAYOUT_ALPHA_MODE)                                                                      \
    E(codec, QENC_LAYOUT_CODEC)                                                                                \
    E(header_flag, QENC_LAYOUT_HEADER_FLAG)                                                                    \
    E(pixel_format, QENC_LAYOUT_PIXEL_FORMAT)                                                                  \
    E(section_flag, QENC_LAYOUT_SECTION_FLAG)

// ---- scene binary (qsb): every record, enumeration, section and variant of the scene writer, and the
// records and enumerations lowering reads

#define QENC_LAYOUT_QSB_COMMAND(F)                                                                             \
    F(opcode) F(flags) F(state_slot) F(x1) F(y1) F(x2) F(y2) F(clip_id) F(layer) F(params) F(reserved)
// fill_rect_params.grad_dir and fill_rect_params.value_mode are field positions, while the
// family's own grad_dir and value_mode members hold the codes. The nesting keeps the equal names
// apart.
#define QENC_LAYOUT_QSB_FILL_RECT_PARAMS(F) F(color) F(opacity) F(value_mode) F(grad_color) F(grad_dir) F(reserved)
// Shares names such as color and opacity with other parameter records, but each record is resolved
// against its own structure. Take offsets from the view of the record being written, since equal
// names do not promise equal offsets.
#define QENC_LAYOUT_QSB_FILL_ROUND_RECT_PARAMS(F)                                                              \
    F(color) F(radius) F(stroke_width) F(opacity) F(stroke_mode) F(value_mode) F(reserved)
// Has the fields of fill_round_rect_params except radius, yet it is a separate type, so one view
// cannot be passed where the other is expected.
#define QENC_LAYOUT_QSB_FILL_ELLIPSE_PARAMS(F)                                                                 \
    F(color) F(stroke_width) F(opacity) F(stroke_mode) F(value_mode) F(reserved)
// Has no value_mode, so code shared between the shape records cannot assume that member exists.
#define QENC_LAYOUT_QSB_DRAW_LINE_PARAMS(F) F(color) F(thickness) F(opacity) F(diagonal) F(reserved)
#define QENC_LAYOUT_QSB_DRAW_ARC_PARAMS(F)                                                                     \
    F(color) F(start_deg) F(sweep_deg) F(thickness) F(opacity) F(value_mode)
#define QENC_LAYOUT_QSB_DRAW_NEEDLE_PARAMS(F)                                                                  \
    F(color) F(angle_deg) F(tail_length) F(thickness) F(opacity) F(reserved)
// `kind` is the position of the field; the codes listed for procedural_kind are in a separate
// enumeration view.
#define QENC_LAYOUT_QSB_DRAW_PROCEDURAL_PARAMS(F)                                                              \
    F(color) F(phase_slot) F(playing_slot) F(period_ms) F(kind) F(opacity)
#define QENC_LAYOUT_QSB_DRAW_GLYPH_RUN_PARAMS(F) F(run_off) F(font_ref) F(color) F(opacity) F(reserved)
// Serves two records, blit_opaque_params and draw_static_tile_params. A field added here must
// exist in both table structures, or resolving fails for the one that lacks it. The two views are
// still resolved separately and may differ in size or offsets.
#define QENC_LAYOUT_QSB_BLIT_PARAMS(F) F(res_ref) F(src_x) F(src_y) F(reserved)
// The alpha_mode codes are in the common view, not in the scene family, so a writer needs both
// views to fill this record.
#define QENC_LAYOUT_QSB_BLIT_ALPHA_PARAMS(F) F(res_ref) F(src_x) F(src_y) F(opacity) F(alpha_mode) F(reserved)
// Its `flags` is a plain field position; the names vector and tint are codes of image_fit_flag.
#define QENC_LAYOUT_QSB_BLIT_IMAGE_FIT_PARAMS(F)                                                               \
    F(res_ref) F(scale_slot) F(min_scale_q8) F(max_scale_q8) F(fit_mode) F(position_x) F(position_y) F(flags)
#define QENC_LAYOUT_QSB_PROCEDURAL_OPTIONS(F) F(strength) F(depth) F(spacing) F(bubbles)
// Listing order is not byte order: a writer places each value at the offset its view gives, so
// fields can be listed in any order without changing the output.
#define QENC_LAYOUT_QSB_SCENE_META(F)                                                                          \
    F(scene_id) F(screen_w) F(screen_h) F(color_profile) F(flags) F(bg_color) F(cmd_count) F(state_slot_count) \
    F(bind_count) F(tile_w) F(tile_h) F(tiles_x) F(tiles_y) F(background_alpha) F(reserved)
#define QENC_LAYOUT_QSB_STATE_DEFAULT(F) F(value) F(color) F(res_ref) F(text_off) F(glyph_run) F(flags)
// Both `type` and `flags` are bare positions here. No enumeration view is tied to them by the
// machinery, so the choice of codes is up to the code that writes the entry.
#define QENC_LAYOUT_QSB_BIND_INDEX_ENTRY(F) F(bind_id) F(type) F(flags) F(state_slot) F(cmd_count) F(cmd_list_off)
#define QENC_LAYOUT_QSB_ACTION_ENTRY(F)                                                                        \
    F(action_id) F(event) F(action) F(target_bind) F(param_len) F(arg) F(param_off)
#define QENC_LAYOUT_QSB_BEHAVIOR_TARGET(F) F(property) F(flags)
#define QENC_LAYOUT_QSB_HIT_INDEX_ENTRY(F) F(x1) F(y1) F(x2) F(y2) F(z) F(action_first) F(action_count) F(flags)
// Named after its one field because two records use it, hit_group and command_group. Each record
// name must be a structure of its own in the table.
#define QENC_LAYOUT_QSB_GROUP_ID(F) F(group_id)
#define QENC_LAYOUT_QSB_TRANSFORM_GROUP(F)                                                                     \
    F(parent_group) F(state_x) F(state_y) F(flags) F(viewport_x1) F(viewport_y1) F(viewport_x2) F(viewport_y2) \
    F(x1) F(y1) F(x2) F(y2) F(origin_x) F(origin_y)
// match_value appears twice in the family: vis_group.match_value is where a value is stored, and
// vis_group_flag.match_value is a code.
#define QENC_LAYOUT_QSB_VIS_GROUP(F)                                                                           \
    F(group_id) F(state_slot) F(cmd_first) F(cmd_count) F(flags) F(x1) F(y1) F(x2) F(y2) F(match_value)
// This is the record res_ref. Several parameter records also have a field called res_ref, which is
// a RecordField and not this view.
#define QENC_LAYOUT_QSB_RES_REF(F) F(resource_id) F(kind) F(flags) F(reserved)
#define QENC_LAYOUT_QSB_TEMPLATE_ENTRY(F)                                                                      \
    F(template_id) F(flags) F(cmd_first) F(cmd_count) F(state_count) F(state_defaults_off) F(hit_first)       \
    F(hit_count) F(max_instances) F(x1) F(y1) F(x2) F(y2) F(reserved)
// Lists reserved fields alone, but the view still supplies size_bytes, the table's length for the
// header.
#define QENC_LAYOUT_QSB_TILE_INDEX_HEADER(F) F(reserved0) F(reserved1)
#define QENC_LAYOUT_QSB_TILE_INDEX_ENTRY(F) F(list_off) F(count) F(flags)
#define QENC_LAYOUT_QSB_GLYPH_RUN_HEADER(F) F(font_ref) F(glyph_count) F(flags) F(reserved)
#define QENC_LAYOUT_QSB_GLYPH_RUN_GLYPH(F) F(glyph_id) F(x) F(y)
#define QENC_LAYOUT_QSB_PROPERTY_DESCRIPTOR(F)                                                                 \
    F(state_slot) F(legacy_bind) F(kind) F(flags) F(reserved) F(effect_first) F(effect_count) F(min_value)    \
    F(max_value)
// Holds `kind` and `flags` like property_descriptor and render_effect do, at offsets resolved
// separately for each of the three.
#define QENC_LAYOUT_QSB_EFFECT_DESCRIPTOR(F) F(target) F(kind) F(flags) F(reserved)
#define QENC_LAYOUT_QSB_COMMAND_EFFECT_SPAN(F) F(effect_first) F(effect_count) F(flags)
// render_effect.kind is the field to write, and render_effect_kind holds the codes listed for it.
#define QENC_LAYOUT_QSB_RENDER_EFFECT(F) F(property) F(kind) F(flags) F(min_value) F(max_value)
// Each of the twelve opcodes has a record of the same name plus _params, such as draw_arc and
// draw_arc_params. Nothing in the macros links the pair, so a new opcode with parameters needs a
// line in this list, a field list of its own and an entry in the family list.
#define QENC_LAYOUT_QSB_OPCODE(F)                                                                              \
    F(fill_rect) F(fill_round_rect) F(blit_opaque) F(blit_alpha) F(draw_glyph_run) F(draw_static_tile)        \
    F(draw_arc) F(draw_line) F(fill_ellipse) F(draw_needle) F(blit_image_fit) F(draw_procedural)
#define QENC_LAYOUT_QSB_COMMAND_FLAG(F) F(state_bound) F(opaque) F(template_local)
// `none` is resolved from the table like other values. Write its code instead of assuming 0.
#define QENC_LAYOUT_QSB_GRAD_DIR(F) F(none) F(vertical) F(horizontal)
#define QENC_LAYOUT_QSB_STROKE_MODE(F) F(inside) F(center) F(outside)
// The value `none` here and the one in grad_dir belong to separate enumerations, so their codes
// are not interchangeable.
#define QENC_LAYOUT_QSB_VALUE_MODE(F) F(none) F(width) F(height) F(offset_x) F(offset_y)
#define QENC_LAYOUT_QSB_IMAGE_FIT_FLAG(F) F(vector) F(tint)
// Resolving checks in one direction: a listed name must be in the table, but a table name left out
// of the list raises no error. code_of then returns nullopt for that name even though the table
// holds it.
#define QENC_LAYOUT_QSB_EVENT(F) F(none) F(cancel)
#define QENC_LAYOUT_QSB_ACTION(F) F(play_glow)
#define QENC_LAYOUT_QSB_STATE_KIND(F) F(value) F(color) F(text) F(visible) F(resource)
// The machinery asks nothing of a value except that it is a named u32, so an enumeration can carry
// separate numbers like these two as well as alternatives of one choice.
#define QENC_LAYOUT_QSB_STATE(F) F(text_align_shift) F(kind_shift)
// state_flag.visible and state_kind.visible are different codes from different enumerations; using
// one for the other compiles, as both are plain u32 members.
#define QENC_LAYOUT_QSB_STATE_FLAG(F) F(visible) F(text_ellipsis)
#define QENC_LAYOUT_QSB_HIT_FLAG(F) F(vis_gated)
// Kept apart from hit_flag, so entries() of that view yields flag codes without this number among
// them.
#define QENC_LAYOUT_QSB_HIT_FLAGS_SLOT(F) F(shift)
#define QENC_LAYOUT_QSB_BEHAVIOR_FLAG(F) F(cancel_reset)
// opacity_u8 is also a scene variant. Here it is the code of an effect kind; in variants it is a
// packed version.
#define QENC_LAYOUT_QSB_RENDER_EFFECT_KIND(F)                                                                  \
    F(color) F(procedural_parameter) F(opacity_u8) F(position_y1) F(position_y2)
#define QENC_LAYOUT_QSB_PROCEDURAL_KIND(F) F(carousel_perspective)
#define QENC_LAYOUT_QSB_VIS_GROUP_FLAG(F) F(match_value)
// The order here is the order of resolution, records first and enumerations after them. With
// several names missing, the one reported is the first in this order, and sections and variants
// are reached last.
#define QENC_LAYOUT_QSB(R, E)                                                                                  \
    R(command, QENC_LAYOUT_QSB_COMMAND)                                                                        \
    R(fill_rect_params, QENC_LAYOUT_QSB_FILL_RECT_PARAMS)                                                      \
    R(fill_round_rect_params, QENC_LAYOUT_QSB_FILL_ROUND_RECT_PARAMS)                                          \
    R(fill_ellipse_params, QENC_LAYOUT_QSB_FILL_ELLIPSE_PARAMS)                                                \
    R(draw_line_params, QENC_LAYOUT_QSB_DRAW_LINE_PARAMS)                                                      \
    R(draw_arc_params, QENC_LAYOUT_QSB_DRAW_ARC_PARAMS)                                                        \
    R(draw_needle_params, QENC_LAYOUT_QSB_DRAW_NEEDLE_PARAMS)                                                  \
    R(draw_procedural_params, QENC_LAYOUT_QSB_DRAW_PROCEDURAL_PARAMS)                                          \
    R(draw_glyph_run_params, QENC_LAYOUT_QSB_DRAW_GLYPH_RUN_PARAMS)                                            \
    R(blit_opaque_params, QENC_LAYOUT_QSB_BLIT_PARAMS)                                                         \
    R(draw_static_tile_params, QENC_LAYOUT_QSB_BLIT_PARAMS)                                                    \
    R(blit_alpha_params, QENC_LAYOUT_QSB_BLIT_ALPHA_PARAMS)                                                    \
    R(blit_image_fit_params, QENC_LAYOUT_QSB_BLIT_IMAGE_FIT_PARAMS)                                            \
    R(procedural_options, QENC_LAYOUT_QSB_PROCEDURAL_OPTIONS)                                                  \
    R(scene_meta, QENC_LAYOUT_QSB_SCENE_META)                                                                  \
    R(state_default, QENC_LAYOUT_QSB_STATE_DEFAULT)                                                            \
    R(bind_index_entry, QENC_LAYOUT_QSB_BIND_INDEX_ENTRY)                                                      \
    R(action_entry, QENC_LAYOUT_QSB_ACTION_ENTRY)                                                              \
    R(behavior_target, QENC_LAYOUT_QSB_BEHAVIOR_TARGET)                                                        \
    R(hit_index_entry, QENC_LAYOUT_QSB_HIT_INDEX_ENTRY)                                                        \
    R(hit_group, QENC_LAYOUT_QSB_GROUP_ID)                                                                     \
    R(command_group, QENC_LAYOUT_QSB_GROUP_ID)                                                                 \
    R(transform_group, QENC_LAYOUT_QSB_TRANSFORM_GROUP)                                                        \
    R(vis_group, QENC_LAYOUT_QSB_VIS_GROUP)                                                                    \
    R(res_ref, QENC_LAYOUT_QSB_RES_REF)                                                                        \
    R(template_entry, QENC_LAYOUT_QSB_TEMPLATE_ENTRY)                                                          \
    R(tile_index_header, QENC_LAYOUT_QSB_TILE_INDEX_HEADER)                                                    \
    R(tile_index_entry, QENC_LAYOUT_QSB_TILE_INDEX_ENTRY)                                                      \
    R(glyph_run_header, QENC_LAYOUT_QSB_GLYPH_RUN_HEADER)                                                      \
    R(glyph_run_glyph, QENC_LAYOUT_QSB_GLYPH_RUN_GLYPH)                                                        \
    R(property_descriptor, QENC_LAYOUT_QSB_PROPERTY_DESCRIPTOR)                                                \
    R(effect_descriptor, QENC_LAYOUT_QSB_EFFECT_DESCRIPTOR)                                                    \
    R(command_effect_span, QENC_LAYOUT_QSB_COMMAND_EFFECT_SPAN)                                                \
    R(render_effect, QENC_LAYOUT_QSB_RENDER_EFFECT)                                                            \
    E(opcode, QENC_LAYOUT_QSB_OPCODE)                                                                          \
    E(command_flag, QENC_LAYOUT_QSB_COMMAND_FLAG)                                                              \
    E(grad_dir, QENC_LAYOUT_QSB_GRAD_DIR)                                                                      \
    E(stroke_mode, QENC_LAYOUT_QSB_STROKE_MODE)                                                                \
    E(value_mode, QENC_LAYOUT_QSB_VALUE_MODE)                                                                  \
    E(image_fit_flag, QENC_LAYOUT_QSB_IMAGE_FIT_FLAG)                                                          \
    E(event, QENC_LAYOUT_QSB_EVENT)                                                                            \
    E(action, QENC_LAYOUT_QSB_ACTION)                                                                          \
    E(state_kind, QENC_LAYOUT_QSB_STATE_KIND)                                                                  \
    E(state, QENC_LAYOUT_QSB_STATE)                                                                            \
    E(state_flag, QENC_LAYOUT_QSB_STATE_FLAG)                                                                  \
    E(hit_flag, QENC_LAYOUT_QSB_HIT_FLAG)                                                                      \
    E(hit_flags_slot, QENC_LAYOUT_QSB_HIT_FLAGS_SLOT)                                                          \
    E(behavior_flag, QENC_LAYOUT_QSB_BEHAVIOR_FLAG)                                                            \
    E(render_effect_kind, QENC_LAYOUT_QSB_RENDER_EFFECT_KIND)                                                  \
    E(procedural_kind, QENC_LAYOUT_QSB_PROCEDURAL_KIND)                                                        \
    E(vis_group_flag, QENC_LAYOUT_QSB_VIS_GROUP_FLAG)
// A section may share its name with a record: scene_meta is the record view, while
// sections.scene_meta is the table's Section for it. Others differ, such as the record command and
// the section commands.
#define QENC_LAYOUT_QSB_SECTIONS(F)                                                                            \
    F(scene_meta) F(commands) F(state_defaults) F(bind_index) F(cmd_ref_lists) F(action_table) F(hit_index)    \
    F(tile_index) F(res_refs) F(templates) F(glyph_runs) F(text_defaults) F(action_params) F(vis_groups)       \
    F(property_table) F(effect_table) F(behavior_targets) F(command_effect_spans) F(render_effects)           \
    F(transform_groups) F(command_groups) F(hit_groups)
// Members hold packed versions and not flags, so they are meant to be compared with a version
// packed the same way, such as the family's own version member.
#define QENC_LAYOUT_QSB_VARIANTS(F)                                                                            \
    F(vector) F(procedural) F(procedural_extended) F(procedural_controls) F(opacity_u8) F(line_endpoints)      \
    F(cancel_reset) F(template_text_overflow) F(glyph_opacity) F(background_alpha) F(input_cancel)

// ---- resource blob (qrb), with the animation and compiled vector records inside a resource's data

#define QENC_LAYOUT_QRB_RESOURCE_ENTRY(F)                                                                      \
    F(resource_id) F(codec) F(pixel_format) F(alpha_mode) F(cache_policy) F(width) F(height) F(stride)        \
    F(data_off) F(data_size) F(raw_size) F(content_hash) F(aux) F(reserved)
// `flags` is the field; has_alpha, multi_patch and the other listed names are codes of anim_flag.
#define QENC_LAYOUT_QRB_ANIM_HEADER(F) F(frame_count) F(loop_count) F(flags) F(reserved) F(max_patch_raw)
#define QENC_LAYOUT_QRB_ANIM_FRAME(F) F(duration_ms) F(x) F(y) F(w) F(h) F(reserved) F(qoi_off) F(qoi_size)
// Repeats six field names of anim_frame without duration_ms and reserved. Reading a patch through
// the frame view would use the wrong structure, so choose the view by the record at hand.
#define QENC_LAYOUT_QRB_ANIM_PATCH(F) F(x) F(y) F(w) F(h) F(qoi_off) F(qoi_size)
// magic and version are fields inside the record, unlike the family's magic and version members,
// which are values.
#define QENC_LAYOUT_QRB_VECTOR_HEADER(F) F(magic) F(version) F(path_count)
#define QENC_LAYOUT_QRB_VECTOR_PATH(F) F(color_argb) F(point_count) F(contour_count) F(even_odd)
#define QENC_LAYOUT_QRB_VECTOR_POINT(F) F(x_q16) F(y_q16) F(tag) F(reserved)
// Lists the fields of vector_point plus the end_x_q16 and end_y_q16 pair. A reader stepping
// through points must advance by the size_bytes of the kind it is reading, as the two sizes are
// resolved separately.
#define QENC_LAYOUT_QRB_VECTOR_MORPH_POINT(F) F(x_q16) F(y_q16) F(tag) F(reserved) F(end_x_q16) F(end_y_q16)
// resource_entry.cache_policy gives the position and this enumeration the codes. For codec,
// pixel_format and alpha_mode in the same record, the enumerations of those names are in the
// common view.
#define QENC_LAYOUT_QRB_CACHE_POLICY(F) F(mmap_direct) F(decode_lru) F(preload)
#define QENC_LAYOUT_QRB_ANIM_FLAG(F) F(has_alpha) F(multi_patch) F(jpeg_frames) F(external_delta)
// A name missing here is reported with the family's magic in front, and so are the missing
// sections and variants of the family.
#define QENC_LAYOUT_QRB(R, E)                                                                                  \
    R(resource_entry, QENC_LAYOUT_QRB_RESOURCE_ENTRY)                                                          \
    R(anim_header, QENC_LAYOUT_QRB_ANIM_HEADER)                                                                \
    R(anim_frame, QENC_LAYOUT_QRB_ANIM_FRAME)                                                                  \
    R(anim_patch, QENC_LAYOUT_QRB_ANIM_PATCH)                                                                  \
    R(vector_header, QENC_LAYOUT_QRB_VECTOR_HEADER)                                                            \
    R(vector_path, QENC_LAYOUT_QRB_VECTOR_PATH)                                                                \
    R(vector_point, QENC_LAYOUT_QRB_VECTOR_POINT)                                                              \
    R(vector_morph_point, QENC_LAYOUT_QRB_VECTOR_MORPH_POINT)                                                  \
    E(cache_policy, QENC_LAYOUT_QRB_CACHE_POLICY)                                                              \
    E(anim_flag, QENC_LAYOUT_QRB_ANIM_FLAG)
#define QENC_LAYOUT_QRB_SECTIONS(F) F(res_table) F(res_data)
// The variant `vector` is a packed version; the codec of the same name is a code in the common
// view.
#define QENC_LAYOUT_QRB_VARIANTS(F) F(vector)

// ---- font binary (qfb)

#define QENC_LAYOUT_QFB_FONT_META(F)                                                                           \
    F(font_size_px) F(ascent) F(descent) F(line_height) F(baseline) F(atlas_format) F(flags) F(page_count)    \
    F(glyph_count) F(default_glyph) F(reserved)
// Whether bearing_x or another field can be negative is told by is_signed, which follows the
// table's type and not the name.
#define QENC_LAYOUT_QFB_GLYPH_ENTRY(F)                                                                         \
    F(atlas_page) F(atlas_x) F(atlas_y) F(width) F(height) F(bearing_x) F(bearing_y) F(advance) F(reserved)
#define QENC_LAYOUT_QFB_CMAP_ENTRY(F) F(codepoint) F(glyph_id)
#define QENC_LAYOUT_QFB_ATLAS_PAGE(F) F(off) F(width) F(height) F(flags)
// Three separate numbers read from the table; none is computed from the others, so a change to the
// range in the table has to update them together. The family also has a section called cmap,
// reached as sections.cmap.
#define QENC_LAYOUT_QFB_CMAP(F) F(ascii_first) F(ascii_count) F(ascii_last)
#define QENC_LAYOUT_QFB_ATLAS_FORMAT(F) F(a8) F(a4)
#define QENC_LAYOUT_QFB(R, E)                                                                                  \
    R(font_meta, QENC_LAYOUT_QFB_FONT_META)                                                                    \
    R(glyph_entry, QENC_LAYOUT_QFB_GLYPH_ENTRY)                                                                \
    R(cmap_entry, QENC_LAYOUT_QFB_CMAP_ENTRY)                                                                  \
    R(atlas_page, QENC_LAYOUT_QFB_ATLAS_PAGE)                                                                  \
    E(cmap, QENC_LAYOUT_QFB_CMAP)                                                                              \
    E(atlas_format, QENC_LAYOUT_QFB_ATLAS_FORMAT)
// kern has a Section but no record view in this family, so there is no entry size or field offset
// for its contents here.
#define QENC_LAYOUT_QFB_SECTIONS(F) F(font_meta) F(glyph_table) F(cmap) F(atlas_pages) F(kern)
// The macro must exist even when empty, because the family macros call it. It gives an empty
// Variants struct and no lookups.
#define QENC_LAYOUT_QFB_VARIANTS(F)

// ---- bundle container (QENB): the header is the common file_header

#define QENC_LAYOUT_BUNDLE_ENTRY(F) F(kind) F(id) F(offset) F(size) F(content_id) F(name_hash) F(reserved)
// Declares the member `layout` with a single number, reached as
// layouts().bundle.layout.member_alignment.
#define QENC_LAYOUT_BUNDLE_LAYOUT(F) F(member_alignment)
// The values are spelled like members of Layouts, but they are codes for the kind field of an
// entry, not positions of families. The two numberings need not agree.
#define QENC_LAYOUT_BUNDLE_MEMBER_KIND(F) F(qsb) F(qrb) F(qfb) F(qmd) F(requirements)
#define QENC_LAYOUT_BUNDLE(R, E)                                                                               \
    R(bundle_entry, QENC_LAYOUT_BUNDLE_ENTRY)                                                                  \
    E(layout, QENC_LAYOUT_BUNDLE_LAYOUT)                                                                       \
    E(member_kind, QENC_LAYOUT_BUNDLE_MEMBER_KIND)
// No sections are listed, so the Sections struct of this family is empty.
#define QENC_LAYOUT_BUNDLE_SECTIONS(F)
#define QENC_LAYOUT_BUNDLE_VARIANTS(F) F(external_animation) F(deployable)

// ---- requirements record (QSR1)

#define QENC_LAYOUT_REQUIREMENTS_RECORD(F)                                                                     \
    F(req_version) F(record_size) F(config_schema_version) F(scene_count) F(list_count) F(list_max_slots)      \
    F(list_text_slots) F(text_slots) F(dynamic_image_slots) F(component_instances) F(stack_view_max_depth)    \
    F(glyph_run_slots) F(instance_states_per_slot) F(asset_anims) F(reserved2) F(reserved3) F(reserved4)
// With the built-in table, entries() gives legacy 1, extended_capacity 2 and content_capacity 3,
// and code_of("content_capacity") returns 3.
#define QENC_LAYOUT_REQUIREMENTS_VERSION(F) F(legacy) F(extended_capacity) F(content_capacity)
// The record has the same name as the family's member in Layouts, so its length is
// layouts().requirements.requirements.size_bytes, 48 in the built-in table.
#define QENC_LAYOUT_REQUIREMENTS(R, E)                                                                         \
    R(requirements, QENC_LAYOUT_REQUIREMENTS_RECORD)                                                           \
    E(requirements_version, QENC_LAYOUT_REQUIREMENTS_VERSION)
// The record stands without sections or variants, so both lists are empty and resolving this
// family ends after its enumeration.
#define QENC_LAYOUT_REQUIREMENTS_SECTIONS(F)
#define QENC_LAYOUT_REQUIREMENTS_VARIANTS(F)

// ---- component descriptor (qmd)

#define QENC_LAYOUT_QMD_MANIFEST(F)                                                                            \
    F(scene_id) F(flags) F(component_count) F(property_count) F(action_count) F(dynamic_image_slots)          \
    F(runtime_abi_major) F(runtime_abi_minor) F(reserved0) F(reserved1)
// `key` occurs in this record, in component_property and in action_descriptor, with a position of
// its own in each.
#define QENC_LAYOUT_QMD_COMPONENT_DESCRIPTOR(F)                                                                \
    F(key) F(property_first) F(property_count) F(kind) F(config_ref) F(flags) F(reserved)
// `codec` is a field of this record; having the same name as the common codec enumeration does not
// tie it to those codes.
#define QENC_LAYOUT_QMD_COMPONENT_PROPERTY(F)                                                                  \
    F(key) F(min_value) F(max_value) F(bind) F(property_ref) F(compat_kind) F(value_type) F(storage) F(codec)  \
    F(flags) F(reserved)
#define QENC_LAYOUT_QMD_ACTION_DESCRIPTOR(F) F(action_id) F(reserved) F(key)
// min_value and max_value are also fields of component_property, where their offsets and widths
// may differ.
#define QENC_LAYOUT_QMD_RANGE_CONFIG(F) F(min_value) F(max_value)
#define QENC_LAYOUT_QMD_LIST_CONFIG(F)                                                                         \
    F(template_id) F(x) F(y) F(width) F(height) F(row_height) F(vis_slot) F(transform_group_ref) F(item_count) \
    F(item_first) F(item_text_count) F(flags)
// `list` is resolved as one field, so the view gives its offset and total width. Positions inside
// it are not available through this record.
#define QENC_LAYOUT_QMD_GRID_CONFIG(F)                                                                         \
    F(list) F(columns) F(cell_width) F(cell_height) F(column_gap) F(row_gap) F(resource_slot) F(text_slot)    \
    F(reserved)
// Here too `list` is a single field. The other positions count from the start of this record and
// not from the end of `list`.
#define QENC_LAYOUT_QMD_MESSAGE_LIST_CONFIG(F)                                                                 \
    F(list) F(bubble_x_slot) F(bubble_w_slot) F(bubble_h_slot) F(bubble_color_slot) F(text_slot)              \
    F(text_color_slot) F(padding_x) F(padding_y) F(gap) F(side_margin) F(max_bubble_width)                    \
    F(max_message_height) F(incoming_color) F(outgoing_color) F(incoming_text_color) F(outgoing_text_color)
#define QENC_LAYOUT_QMD_PAGE_FLOW_CONFIG(F)                                                                    \
    F(group_id) F(x) F(y) F(width) F(height) F(page_count) F(selected) F(axis) F(cyclic) F(vis_slot_ref)      \
    F(page_extent)
// Begins with the same six names as page_flow_config, but a shared helper must take the fields as
// arguments, since the two views are unrelated types.
#define QENC_LAYOUT_QMD_STACK_VIEW_CONFIG(F)                                                                   \
    F(group_id) F(x) F(y) F(width) F(height) F(page_count) F(initial_page) F(axis) F(capacity)                \
    F(transition_ms) F(transition_easing) F(reserved)
#define QENC_LAYOUT_QMD_DRAWER_CONFIG(F)                                                                       \
    F(group_id) F(x) F(y) F(width) F(height) F(edge) F(initially_open) F(reserved)
// option_first and option_count are two positions in the record; resolving them says nothing about
// the values stored there.
#define QENC_LAYOUT_QMD_DROPDOWN_CONFIG(F) F(text_bind) F(option_count) F(option_first)
// These members are the numbers themselves, while runtime_abi_major and runtime_abi_minor in the
// manifest record are positions.
#define QENC_LAYOUT_QMD_RUNTIME_ABI(F) F(major) F(minor)
#define QENC_LAYOUT_QMD(R, E)                                                                                  \
    R(manifest, QENC_LAYOUT_QMD_MANIFEST)                                                                      \
    R(component_descriptor, QENC_LAYOUT_QMD_COMPONENT_DESCRIPTOR)                                              \
    R(component_property, QENC_LAYOUT_QMD_COMPONENT_PROPERTY)                                                  \
    R(action_descriptor, QENC_LAYOUT_QMD_ACTION_DESCRIPTOR)                                                    \
    R(range_config, QENC_LAYOUT_QMD_RANGE_CONFIG)                                                              \
    R(list_config, QENC_LAYOUT_QMD_LIST_CONFIG)                                                                \
    R(grid_config, QENC_LAYOUT_QMD_GRID_CONFIG)                                                                \
    R(message_list_config, QENC_LAYOUT_QMD_MESSAGE_LIST_CONFIG)                                                \
    R(page_flow_config, QENC_LAYOUT_QMD_PAGE_FLOW_CONFIG)                                                      \
    R(stack_view_config, QENC_LAYOUT_QMD_STACK_VIEW_CONFIG)                                                    \
    R(drawer_config, QENC_LAYOUT_QMD_DRAWER_CONFIG)                                                            \
    R(dropdown_config, QENC_LAYOUT_QMD_DROPDOWN_CONFIG)                                                        \
    E(runtime_abi, QENC_LAYOUT_QMD_RUNTIME_ABI)
// item_offsets and string_data have no record view of the same or a similar name, so just their
// Section is available here. manifest names both a record and a section.
#define QENC_LAYOUT_QMD_SECTIONS(F)                                                                            \
    F(manifest) F(components) F(properties) F(range_configs) F(list_configs) F(grid_configs)                  \
    F(message_list_configs) F(page_flow_configs) F(stack_view_configs) F(drawer_configs) F(dropdown_configs)  \
    F(item_offsets) F(string_data) F(actions)
// `cyclic` is also a field of page_flow_config; the variant holds a packed version and the field a
// position.
#define QENC_LAYOUT_QMD_VARIANTS(F) F(cyclic)

// ---- the views

struct CommonLayout {
    // Has no magic or version because the shared names do not belong to one family. A
    // default-constructed one holds zeros until resolve_common has run.
    QENC_LAYOUT_COMMON(QENC_LAYOUT_DECLARE_RECORD, QENC_LAYOUT_DECLARE_ENUM)
};
// The list arguments must match those of the resolving macro for the same type. A new family also
// needs a resolving expansion, a member in Layouts and a resolve_position call; without that call
// its view would stay at zero with no error.
QENC_LAYOUT_DECLARE_FAMILY(QsbLayout, QENC_LAYOUT_QSB, QENC_LAYOUT_QSB_SECTIONS, QENC_LAYOUT_QSB_VARIANTS)
QENC_LAYOUT_DECLARE_FAMILY(QrbLayout, QENC_LAYOUT_QRB, QENC_LAYOUT_QRB_SECTIONS, QENC_LAYOUT_QRB_VARIANTS)
QENC_LAYOUT_DECLARE_FAMILY(QfbLayout, QENC_LAYOUT_QFB, QENC_LAYOUT_QFB_SECTIONS, QENC_LAYOUT_QFB_VARIANTS)
QENC_LAYOUT_DECLARE_FAMILY(BundleLayout, QENC_LAYOUT_BUNDLE, QENC_LAYOUT_BUNDLE_SECTIONS,
                           QENC_LAYOUT_BUNDLE_VARIANTS)
QENC_LAYOUT_DECLARE_FAMILY(RequirementsLayout, QENC_LAYOUT_REQUIREMENTS, QENC_LAYOUT_REQUIREMENTS_SECTIONS,
                           QENC_LAYOUT_REQUIREMENTS_VARIANTS)
QENC_LAYOUT_DECLARE_FAMILY(QmdLayout, QENC_LAYOUT_QMD, QENC_LAYOUT_QMD_SECTIONS, QENC_LAYOUT_QMD_VARIANTS)

// Every view, one member per family in family position order after the common one.
struct Layouts {
    // Resolved first, so a name missing from the common tables is reported before the families are
    // looked at.
    CommonLayout common;
    QsbLayout qsb;
    QrbLayout qrb;
    QfbLayout qfb;
    // Has no header record of its own: the bundle's file header is common.file_header.
    BundleLayout bundle;
    RequirementsLayout requirements;
    QmdLayout qmd;
};

// The views of `spec`, or the first name of a view that `spec` lacks, e.g.
// "QRB1: unknown field: resource_entry.codec".
std::expected<Layouts, std::string> resolve_layouts(const FormatSpec& spec);

// The views of the format table, resolved on first use and read-only
// afterwards. The format table holds every name the views list (its test
// checks it), so a failure to resolve is a fault of the program: it stops
// the process with the message of resolve_layouts.
const Layouts& layouts();

}  // namespace qenc::format
