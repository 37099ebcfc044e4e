// Scene binary (QSB1) family of the format table.
//
// Literal data only: every offset is written out as the layout tables give
// it, so a transcription slip shows up in the tiling test instead of being
// hidden by arithmetic. Records are packed little-endian; a field with a
// null type is an opaque byte run of the given size.

#include "format/builtin.hpp"

namespace qenc::format::builtin {

namespace {

// The draw command and its opcode parameter blocks.
void put_command_structures(NameMap<Structure>& st) {
    // Draw command: a 16-byte head, the opcode's 12-byte parameter block, and
    // a trailing word that draw_procedural uses for its procedural_options.
    put(st, "command", structure(32, {
        {"opcode",     "u8",     0},
        {"flags",      "u8",     1},
        {"state_slot", "u16",    2},
        {"x1",         "i16",    4},
        {"y1",         "i16",    6},
        {"x2",         "i16",    8},
        {"y2",         "i16",   10},
        {"clip_id",    "u16",   12},
        {"layer",      "u16",   14},
        {"params",     nullptr, 16, 12},
        {"reserved",   "u32",   28},
    }));

    // Parameter blocks; offsets are relative to the block (record offset 16).
    // grad_color sits unaligned at block offset 6.
    put(st, "fill_rect_params", structure(12, {
        {"color",      "u32",    0},
        {"opacity",    "u8",     4},
        {"value_mode", "u8",     5},
        {"grad_color", "u32",    6},
        {"grad_dir",   "u8",    10},
        {"reserved",   nullptr, 11, 1},
    }));

    // The block starts at record offset 16, so radius, at 4 here, is byte 20 of the command. One
    // u32, two u16 and four u8 fields fill the 12 bytes.
    put(st, "fill_round_rect_params", structure(12, {
        {"color",        "u32",  0},
        {"radius",       "u16",  4},
        {"stroke_width", "u16",  6},
        {"opacity",      "u8",   8},
        {"stroke_mode",  "u8",   9},
        {"value_mode",   "u8",  10},
        {"reserved",     "u8",  11},
    }));

    // opacity is at 6 here but at 8 in fill_round_rect_params, so a block can be read only after
    // the opcode has told which layout applies.
    put(st, "fill_ellipse_params", structure(12, {
        {"color",        "u32",   0},
        {"stroke_width", "u16",   4},
        {"opacity",      "u8",    6},
        {"stroke_mode",  "u8",    7},
        {"value_mode",   "u8",    8},
        {"reserved",     nullptr, 9, 3},
    }));

    // The opaque run covers bytes 8 to 11, which fills the block to the 12 bytes that params has
    // in the command.
    put(st, "draw_line_params", structure(12, {
        {"color",     "u32",   0},
        {"thickness", "u16",   4},
        {"opacity",   "u8",    6},
        {"diagonal",  "u8",    7},
        {"reserved",  nullptr, 8, 4},
    }));

    // The fields use all 12 bytes and leave none reserved, so a further arc parameter would not
    // fit in this block.
    put(st, "draw_arc_params", structure(12, {
        {"color",      "u32",  0},
        {"start_deg",  "u16",  4},
        {"sweep_deg",  "u16",  6},
        {"thickness",  "u16",  8},
        {"opacity",    "u8",  10},
        {"value_mode", "u8",  11},
    }));

    // Field widths match draw_arc_params, but the u16 values at 4 and 6 are an angle and a tail
    // length here, and byte 11 is reserved instead of holding value_mode.
    put(st, "draw_needle_params", structure(12, {
        {"color",       "u32",  0},
        {"angle_deg",   "u16",  4},
        {"tail_length", "u16",  6},
        {"thickness",   "u16",  8},
        {"opacity",     "u8",  10},
        {"reserved",    "u8",  11},
    }));

    // This block is full as well. Further settings go into the command's trailing word, which
    // starts where the block ends: 16 + 12 = 28.
    put(st, "draw_procedural_params", structure(12, {
        {"color",        "u32",  0},
        {"phase_slot",   "u16",  4},
        {"playing_slot", "u16",  6},
        {"period_ms",    "u16",  8},
        {"kind",         "u8",  10},
        {"opacity",      "u8",  11},
    }));

    // color sits unaligned at block offset 6.
    put(st, "draw_glyph_run_params", structure(12, {
        {"run_off",  "u32",  0},
        {"font_ref", "u16",  4},
        {"color",    "u32",  6},
        {"opacity",  "u8",  10},
        {"reserved", "u8",  11},
    }));

    // blit_opaque and draw_static_tile share one layout.
    put(st, "blit_opaque_params", structure(12, {
        {"res_ref",  "u16",   0},
        {"src_x",    "i16",   2},
        {"src_y",    "i16",   4},
        {"reserved", nullptr, 6, 6},
    }));

    // The entries repeat blit_opaque_params under a second name. Nothing ties the two together, so
    // a change to one has to be made in the other.
    put(st, "draw_static_tile_params", structure(12, {
        {"res_ref",  "u16",   0},
        {"src_x",    "i16",   2},
        {"src_y",    "i16",   4},
        {"reserved", nullptr, 6, 6},
    }));

    // The first six bytes match blit_opaque_params; opacity and alpha_mode take two of the bytes
    // that are reserved there.
    put(st, "blit_alpha_params", structure(12, {
        {"res_ref",    "u16", 0},
        {"src_x",      "i16", 2},
        {"src_y",      "i16", 4},
        {"opacity",    "u8",  6},
        {"alpha_mode", "u8",  7},
        {"reserved",   "u32", 8},
    }));

    // Only res_ref keeps its place from the other blit blocks: offset 2 holds scale_slot here,
    // where they hold src_x.
    put(st, "blit_image_fit_params", structure(12, {
        {"res_ref",      "u16",  0},
        {"scale_slot",   "u16",  2},
        {"min_scale_q8", "u16",  4},
        {"max_scale_q8", "u16",  6},
        {"fit_mode",     "u8",   8},
        {"position_x",   "u8",   9},
        {"position_y",   "u8",  10},
        {"flags",        "u8",  11},
    }));
}

// Scene, state, bind, action, hit and group records.
void put_record_structures(NameMap<Structure>& st) {
    // The only record of section scene_meta.
    put(st, "scene_meta", structure(32, {
        {"scene_id",         "u16",    0},
        {"screen_w",         "u16",    2},
        {"screen_h",         "u16",    4},
        {"color_profile",    "u8",     6},
        {"flags",            "u8",     7},
        {"bg_color",         "u32",    8},
        {"cmd_count",        "u32",   12},
        {"state_slot_count", "u16",   16},
        {"bind_count",       "u16",   18},
        {"tile_w",           "u16",   20},
        {"tile_h",           "u16",   22},
        {"tiles_x",          "u16",   24},
        {"tiles_y",          "u16",   26},
        {"background_alpha", "u8",    28},
        {"reserved",         nullptr, 29, 3},
    }));

    // flags packs visibility, text alignment, ellipsis and the state kind
    // (positions in the enums state and state_flag).
    put(st, "state_default", structure(16, {
        {"value",     "u32",  0},
        {"color",     "u32",  4},
        {"res_ref",   "u16",  8},
        {"text_off",  "u16", 10},
        {"glyph_run", "u16", 12},
        {"flags",     "u16", 14},
    }));

    // cmd_count is a u16, so one bind can list at most 65535 commands, although the cmd_count of
    // scene_meta is a u32.
    put(st, "bind_index_entry", structure(12, {
        {"bind_id",      "u16", 0},
        {"type",         "u8",  2},
        {"flags",        "u8",  3},
        {"state_slot",   "u16", 4},
        {"cmd_count",    "u16", 6},
        {"cmd_list_off", "u32", 8},
    }));

    // event and action are one byte each and take their codes from the enumerations of those
    // names. Together with the u16 fields around them they put arg at 8, a multiple of four.
    put(st, "action_entry", structure(16, {
        {"action_id",   "u16",  0},
        {"event",       "u8",   2},
        {"action",      "u8",   3},
        {"target_bind", "u16",  4},
        {"param_len",   "u16",  6},
        {"arg",         "u32",  8},
        {"param_off",   "u32", 12},
    }));

    // The low two bits of flags hold a route, and single-bit flags follow from value 4; see
    // behavior_flag.
    put(st, "behavior_target", structure(4, {
        {"property", "u16", 0},
        {"flags",    "u16", 2},
    }));

    // flags: hit_flag bits, and with vis_gated the gating slot in bits 2-15.
    put(st, "hit_index_entry", structure(16, {
        {"x1",           "i16",  0},
        {"y1",           "i16",  2},
        {"x2",           "i16",  4},
        {"y2",           "i16",  6},
        {"z",            "u16",  8},
        {"action_first", "u16", 10},
        {"action_count", "u16", 12},
        {"flags",        "u16", 14},
    }));

    // A record of a single u16 is still declared as a structure, so its size and offset are stated
    // like those of any other record.
    put(st, "hit_group", structure(2, {
        {"group_id", "u16", 0},
    }));

    // The layout equals hit_group, but the two have separate names and separate sections.
    put(st, "command_group", structure(2, {
        {"group_id", "u16", 0},
    }));

    // Every field is two bytes wide, so an offset is twice the field's position: origin_y is the
    // fourteenth, at 13 * 2 = 26. A field put in the middle would move all the later ones by 2.
    put(st, "transform_group", structure(28, {
        {"parent_group", "u16",  0},
        {"state_x",      "u16",  2},
        {"state_y",      "u16",  4},
        {"flags",        "u16",  6},
        {"viewport_x1",  "i16",  8},
        {"viewport_y1",  "i16", 10},
        {"viewport_x2",  "i16", 12},
        {"viewport_y2",  "i16", 14},
        {"x1",           "i16", 16},
        {"y1",           "i16", 18},
        {"x2",           "i16", 20},
        {"y2",           "i16", 22},
        {"origin_x",     "i16", 24},
        {"origin_y",     "i16", 26},
    }));

    // cmd_first is a u32 but cmd_count a u16, so a group can start at a high index yet state at
    // most 65535 commands. The ten 16-bit and u32 fields before match_value end at 20.
    put(st, "vis_group", structure(24, {
        {"group_id",    "u16",  0},
        {"state_slot",  "u16",  2},
        {"cmd_first",   "u32",  4},
        {"cmd_count",   "u16",  8},
        {"flags",       "u16", 10},
        {"x1",          "i16", 12},
        {"y1",          "i16", 14},
        {"x2",          "i16", 16},
        {"y2",          "i16", 18},
        {"match_value", "u32", 20},
    }));

}

// Property, effect, resource, template, tile and glyph-run records.
void put_table_structures(NameMap<Structure>& st) {
    // The reserved u16 sits in the middle to bring effect_first to offset 8. Here effect_count is
    // a u32, unlike the u16 in command_effect_span.
    put(st, "property_descriptor", structure(24, {
        {"state_slot",   "u16",  0},
        {"legacy_bind",  "u16",  2},
        {"kind",         "u8",   4},
        {"flags",        "u8",   5},
        {"reserved",     "u16",  6},
        {"effect_first", "u32",  8},
        {"effect_count", "u32", 12},
        {"min_value",    "u32", 16},
        {"max_value",    "u32", 20},
    }));

    // The four bytes after target, one for kind, one for flags and two reserved, bring the record
    // to 8, so target stays on a 4-byte step in a run of records.
    put(st, "effect_descriptor", structure(8, {
        {"target",   "u32", 0},
        {"kind",     "u8",  4},
        {"flags",    "u8",  5},
        {"reserved", "u16", 6},
    }));

    // With a u16 count one span covers at most 65535 effects, while effect_first can point
    // anywhere in the u32 range.
    put(st, "command_effect_span", structure(8, {
        {"effect_first", "u32", 0},
        {"effect_count", "u16", 4},
        {"flags",        "u16", 6},
    }));

    // The limits are i16 here, from -32768 to 32767, but u32 in property_descriptor, so a
    // property's limits do not always fit an effect's.
    put(st, "render_effect", structure(8, {
        {"property",  "u16", 0},
        {"kind",      "u8",  2},
        {"flags",     "u8",  3},
        {"min_value", "i16", 4},
        {"max_value", "i16", 6},
    }));

    // Other records have a field named res_ref. That is no clash, because names must be unique
    // only within one map or one structure.
    put(st, "res_ref", structure(8, {
        {"resource_id", "u32", 0},
        {"kind",        "u8",  4},
        {"flags",       "u8",  5},
        {"reserved",    "u16", 6},
    }));

    // Commands are addressed by a u32 first index, but hits by a u16, so hit_first can't go beyond
    // 65535. The reserved u16 at 30 completes the 32 bytes.
    put(st, "template_entry", structure(32, {
        {"template_id",        "u16",  0},
        {"flags",              "u16",  2},
        {"cmd_first",          "u32",  4},
        {"cmd_count",          "u16",  8},
        {"state_count",        "u16", 10},
        {"state_defaults_off", "u32", 12},
        {"hit_first",          "u16", 16},
        {"hit_count",          "u16", 18},
        {"max_instances",      "u16", 20},
        {"x1",                 "i16", 22},
        {"y1",                 "i16", 24},
        {"x2",                 "i16", 26},
        {"y2",                 "i16", 28},
        {"reserved",           "u16", 30},
    }));

    // Opens section tile_index; tile_index_entry records follow row by row.
    put(st, "tile_index_header", structure(8, {
        {"reserved0", "u32", 0},
        {"reserved1", "u32", 4},
    }));

    // Header and entry are both 8 bytes long, so entry n, counted from 0, starts at 8 + 8 * n from
    // the start of the section: entry 3 is at 32.
    put(st, "tile_index_entry", structure(8, {
        {"list_off", "u32", 0},
        {"count",    "u16", 4},
        {"flags",    "u16", 6},
    }));

    // A glyph run is a header directly followed by glyph_count glyph records.
    put(st, "glyph_run_header", structure(8, {
        {"font_ref",    "u16", 0},
        {"glyph_count", "u16", 2},
        {"flags",       "u16", 4},
        {"reserved",    "u16", 6},
    }));

    // A run of 3 glyphs takes 8 + 3 * 6 = 26 bytes. An odd number of glyphs gives a length that is
    // not a multiple of four, so a following header does not land on a 4-byte step by itself.
    put(st, "glyph_run_glyph", structure(6, {
        {"glyph_id", "u16", 0},
        {"x",        "i16", 2},
        {"y",        "i16", 4},
    }));

    // Stored in the trailing word of a draw_procedural command.
    put(st, "procedural_options", structure(4, {
        {"strength", "u8", 0},
        {"depth",    "u8", 1},
        {"spacing",  "u8", 2},
        {"bubbles",  "u8", 3},
    }));
}

// Enumerations used by draw commands.
void put_command_enums(EnumTable& en) {
    // The opcode has no 0 and no 13.
    put(en, "opcode", enumeration({
        {"fill_rect",         1},
        {"fill_round_rect",   2},
        {"blit_opaque",       3},
        {"blit_alpha",        4},
        {"draw_glyph_run",    5},
        {"draw_static_tile",  6},
        {"clip_push",         7},
        {"clip_pop",          8},
        {"draw_arc",          9},
        {"draw_line",        10},
        {"fill_ellipse",     11},
        {"draw_needle",      12},
        {"blit_image_fit",   14},
        {"draw_procedural",  15},
    }));

    // These are bits of the command's one-byte flags: state_bound with template_local is 5. The
    // byte has room for values up to 128.
    put(en, "command_flag", enumeration({
        {"state_bound",    1},
        {"opaque",         2},
        {"template_local", 4},
    }));

    // The codes exclude each other and are not bits. The byte that holds them moves with the
    // block: offset 5 in fill_rect_params, 10 in fill_round_rect_params, 8 in fill_ellipse_params
    // and 11 in draw_arc_params.
    put(en, "value_mode", enumeration({
        {"none",     0},
        {"width",    1},
        {"height",   2},
        {"offset_x", 3},
        {"offset_y", 4},
    }));

    // There is no code for no stroke: a zero byte reads as inside.
    put(en, "stroke_mode", enumeration({
        {"inside",  0},
        {"center",  1},
        {"outside", 2},
    }));

    // Here 0 does stand for none, so a zeroed grad_dir selects no direction.
    put(en, "grad_dir", enumeration({
        {"none",       0},
        {"vertical",   1},
        {"horizontal", 2},
    }));

    // As with stroke_mode, 0 is a real choice: a zeroed fit_mode means stretch.
    put(en, "image_fit", enumeration({
        {"stretch", 0},
        {"contain", 1},
        {"cover",   2},
    }));

    // Unlike the image_fit codes these are bits, and both together give 3.
    put(en, "image_fit_flag", enumeration({
        {"vector", 1},
        {"tint",   2},
    }));

    // Codes do not group related kinds: shimmer is 3, but shimmer_soft is 10 and shimmer_diagonal
    // 11. A new kind takes 12, since renumbering would change what stored commands mean.
    put(en, "procedural_kind", enumeration({
        {"pulse",                 0},
        {"ring",                  1},
        {"liquid",                2},
        {"shimmer",               3},
        {"carousel",              4},
        {"energy_orb",            5},
        {"fusion_orb",            6},
        {"carousel_tilt",         7},
        {"carousel_perspective",  8},
        {"flip_card",             9},
        {"shimmer_soft",         10},
        {"shimmer_diagonal",     11},
    }));
}

// Enumerations of events, actions, binds and states.
void put_record_enums(EnumTable& en) {
    // The codes go into the one-byte event field of action_entry; they are numbers and not bits,
    // so one entry names one event.
    put(en, "event", enumeration({
        {"none",    0},
        {"click",   1},
        {"press",   2},
        {"release", 3},
        {"long",    4},
        {"value",   5},
        {"cancel",  6},
    }));

    // Three names are close but have separate codes: toggle is 3, toggle_value 11 and
    // animate_toggle 13. The codes run to 20 without a gap.
    put(en, "action", enumeration({
        {"none",             0},
        {"show",             1},
        {"hide",             2},
        {"toggle",           3},
        {"set_text",         4},
        {"set_color",        5},
        {"set_opacity",      6},
        {"call",             7},
        {"goto",             8},
        {"back",             9},
        {"set_value",       10},
        {"toggle_value",    11},
        {"add_value",       12},
        {"animate_toggle",  13},
        {"set_page",        14},
        {"stack_push",      15},
        {"stack_pop",       16},
        {"drawer_open",     17},
        {"drawer_close",    18},
        {"require_enabled", 19},
        {"play_glow",       20},
    }));

    // This numbering differs from state_kind below, so a code can't be passed from one to the
    // other: text is 2 here and 3 there.
    put(en, "bind_type", enumeration({
        {"i32",      0},
        {"color",    1},
        {"text",     2},
        {"resource", 3},
        {"visible",  4},
    }));

    // align_mask covers bits 1-2; the alignment's shift is bind_text_align.
    put(en, "bind_flag", enumeration({
        {"input",      1},
        {"align_mask", 6},
        {"ellipsis",   8},
    }));

    // An alignment of 2 is stored as 2 << 1 = 4, which lies inside align_mask 6. The shift and the
    // mask have to change together.
    put(en, "bind_text_align", enumeration({
        {"shift", 1},
    }));

    // A kind is stored in the packed state flags shifted by 4 under the mask 112, which is 7 << 4.
    // Codes up to 7 fit, and resource becomes 5 << 4 = 80.
    put(en, "state_kind", enumeration({
        {"unknown",  0},
        {"value",    1},
        {"color",    2},
        {"text",     3},
        {"visible",  4},
        {"resource", 5},
    }));

    // Masks and shifts of the packed state_default flags.
    put(en, "state", enumeration({
        {"text_align_shift",   1},
        {"kind_shift",         4},
        {"text_align_mask",    6},
        {"kind_mask",        112},
    }));

    // These bits lie outside the two masks of the state enumeration. A visible, right-aligned text
    // state therefore packs to 1 + (2 << 1) + (3 << 4) = 53.
    put(en, "state_flag", enumeration({
        {"visible",       1},
        {"text_ellipsis", 8},
    }));

    // The two mask bits leave room for one more value, 3; a 4 would run into text_ellipsis.
    put(en, "state_text_align", enumeration({
        {"left",   0},
        {"center", 1},
        {"right",  2},
    }));

}

// Enumerations of hits, behaviours, effects, resources and groups.
void put_group_enums(EnumTable& en) {
    // The two flags use up bits 0 and 1, and a third would overlap the slot number. Slot 5 with
    // vis_gated is stored as (5 << 2) + 2 = 22, and the 14 bits left end at slot 16383.
    put(en, "hit_flag", enumeration({
        {"template_local", 1},
        {"vis_gated",      2},
    }));

    // Position of the gating slot inside hit_index_entry flags.
    put(en, "hit_flags_slot", enumeration({
        {"shift", 2},
    }));

    // A route has to stay within the two bits of route_mask, so 3 is the last code that fits; 4
    // would be read as the instant flag.
    put(en, "behavior_route", enumeration({
        {"none",  0},
        {"hit",   1},
        {"range", 2},
    }));

    // route_mask holds a behavior_route value.
    put(en, "behavior_flag", enumeration({
        {"route_mask",   3},
        {"instant",      4},
        {"cancel_reset", 8},
    }));

    // This is a different numbering from render_effect_kind: 1 is vis_group here and color there.
    put(en, "effect_kind", enumeration({
        {"command",         0},
        {"vis_group",       1},
        {"transform_group", 2},
    }));

    // No code 0.
    put(en, "render_effect_kind", enumeration({
        {"color",                 1},
        {"translate_x",           2},
        {"translate_y",           3},
        {"width",                 4},
        {"height",                5},
        {"radius",                6},
        {"arc_start",             7},
        {"arc_sweep",             8},
        {"opacity",               9},
        {"position_x",           10},
        {"position_y",           11},
        {"needle_angle",         12},
        {"image_rotation",       13},
        {"vector_morph",         14},
        {"procedural_parameter", 15},
        {"opacity_u8",           16},
        {"position_y1",          17},
        {"position_y2",          18},
    }));

    // The codes match the one-byte kind of res_ref in width, and 0 is a real kind, so a zeroed
    // record reads as an image.
    put(en, "resource_kind", enumeration({
        {"image",      0},
        {"baked_tile", 1},
        {"font",       2},
        {"anim",       3},
    }));

    // Both are single bits and can be set together, which gives 3.
    put(en, "resource_ref_flag", enumeration({
        {"font_external", 1},
        {"font_auto",     2},
    }));

    // The flags field of scene_meta is one byte, so there is room for eight such bits. The three
    // here together give 7.
    put(en, "scene_flag", enumeration({
        {"tile_index",     1},
        {"templates",      2},
        {"swipe_disabled", 4},
    }));

    put(en, "transform_group_flag", enumeration({
        {"static", 1},
    }));

    // match_value is the name of both this bit and a u32 field of vis_group. The bit is a separate
    // value in flags and does not hold the number to compare.
    put(en, "vis_group_flag", enumeration({
        {"match_value",       1},
        {"block_scene_swipe", 2},
    }));
}

}  // namespace

// Fills one local family and returns it. The helpers called at the end take its maps by reference
// and add to them, so a structure or enumeration name used by two helpers stops the process in
// put.
FormatFamily qsb_family() {
    FormatFamily fam;
    fam.magic = "QSB1";
    // Major and minor are separate numbers and not a decimal fraction: 2.10 below is two steps
    // after 2.8.
    fam.version = pack_version(2, 7);
    // Each feature raises the minor version; 2.9 belongs to none of them.
    fam.variants = variants({
        {"vector",                 pack_version(2, 8)},
        {"procedural",             pack_version(2, 10)},
        {"procedural_extended",    pack_version(2, 11)},
        {"procedural_controls",    pack_version(2, 12)},
        {"opacity_u8",             pack_version(2, 13)},
        {"line_endpoints",         pack_version(2, 14)},
        {"cancel_reset",           pack_version(2, 15)},
        {"template_text_overflow", pack_version(2, 16)},
        {"glyph_opacity",          pack_version(2, 17)},
        {"background_alpha",       pack_version(2, 18)},
        {"input_cancel",           pack_version(2, 19)},
    });
    // Sections appear in a file in ascending type id; only the first two are
    // carried by every scene binary. clip_table and debug_names are reserved.
    fam.sections = sections({
        {"scene_meta",            1, true},
        {"commands",              2, true},
        {"state_defaults",        3, false},
        {"bind_index",            4, false},
        {"cmd_ref_lists",         5, false},
        {"action_table",          6, false},
        {"hit_index",             7, false},
        {"tile_index",            8, false},
        {"res_refs",              9, false},
        {"templates",            10, false},
        {"glyph_runs",           11, false},
        {"text_defaults",        12, false},
        {"clip_table",           13, false},
        {"action_params",        14, false},
        {"debug_names",          15, false},
        {"vis_groups",           16, false},
        {"property_table",       17, false},
        {"effect_table",         18, false},
        {"behavior_targets",     19, false},
        {"command_effect_spans", 20, false},
        {"render_effects",       21, false},
        {"transform_groups",     22, false},
        {"command_groups",       23, false},
        {"hit_groups",           24, false},
    });

    put_command_structures(fam.structures);
    put_record_structures(fam.structures);
    put_table_structures(fam.structures);
    // Enumerations go into a map of their own, so one may have the name of a structure without a
    // clash.
    put_command_enums(fam.enums);
    put_record_enums(fam.enums);
    put_group_enums(fam.enums);
    return fam;
}

}  // namespace qenc::format::builtin
