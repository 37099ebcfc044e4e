#pragma once
// The records of the scene binary, one encoder each: every record is built
// in a zero-filled buffer of the format table's size for its structure, with
// every field at the table's offset, so a layout change in the table moves
// the bytes with it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "binary/container.hpp"
#include "scene/context/ir.hpp"
#include "scene/lower/records/templates.hpp"

namespace qenc::qsb {

using Bytes = std::vector<std::uint8_t>;

// ---- commands

// What decides a command's flags beyond the command itself.
struct CommandFacts {
    bool template_local = false;    // one of the template commands at the end of the list
    bool suppress_opaque = false;   // inside a visibility group or a static transform group
    bool glyph_opacity = false;     // the scene's version carries glyph-run opacity
};

Bytes encode_fill_rect(const scene::ir::FillRect& c, const CommandFacts& facts);
Bytes encode_fill_round_rect(const scene::ir::FillRoundRect& c, const CommandFacts& facts);
Bytes encode_fill_ellipse(const scene::ir::FillEllipse& c);
Bytes encode_draw_line(const scene::ir::DrawLine& c);
Bytes encode_draw_arc(const scene::ir::DrawArc& c);
Bytes encode_draw_needle(const scene::ir::DrawNeedle& c);
Bytes encode_draw_procedural(const scene::ir::DrawProcedural& c);
Bytes encode_draw_glyph_run(const scene::ir::DrawGlyphRun& c, const CommandFacts& facts);
Bytes encode_blit_opaque(const scene::ir::BlitOpaque& c, const CommandFacts& facts);
Bytes encode_blit_alpha(const scene::ir::BlitAlpha& c, const CommandFacts& facts);
Bytes encode_blit_image_fit(const scene::ir::BlitImageFit& c, const CommandFacts& facts);
Bytes encode_draw_static_tile(const scene::ir::DrawStaticTile& c);

// One command record by the command's kind.
Bytes encode_command(const scene::ir::DrawCommand& command, const CommandFacts& facts);

// ---- states, binds, actions

Bytes encode_state_default(const scene::ir::StateDefault& state);
// The state default a template slot starts from.
scene::ir::StateDefault template_slot_default(const lower::TemplateSlot& slot);
// Fails ("bind command reference count", 16) for more than 65535 references.
std::expected<Bytes, binary::BinaryError> encode_bind_index_entry(const scene::ir::BindEntry& bind);

// The action table and its parameter pool (4 zero bytes first when any
// action has parameters).
struct ActionTables {
    Bytes table;
    Bytes params;
};
std::expected<ActionTables, binary::BinaryError> encode_actions(std::span<const scene::ir::ActionEntry> actions);

// ---- hits, behaviour targets, visibility groups, resources

// Fails ("hit flags", 16) when the gating slot does not fit the flags field.
std::expected<Bytes, binary::BinaryError> encode_hit_index_entry(const scene::ir::HitEntry& hit);
Bytes encode_behavior_target(const scene::ir::BehaviorTarget& target);
Bytes encode_vis_group(const scene::ir::VisGroup& group);
Bytes encode_res_ref(const scene::ir::ResourceRef& ref);

// ---- transform groups, templates

Bytes encode_transform_group(const scene::ir::TransformGroup& group);
// One template record; `cmd_first` and `state_defaults_off` come from the
// writer, which knows where the template's commands and slots went. A
// template box past the 16-bit coordinate range is refused ("template box").
std::expected<Bytes, binary::BinaryError> encode_template_entry(const lower::TemplateDef& def, std::uint32_t cmd_first,
                                                               std::uint32_t state_defaults_off);

// u16 values, little-endian, two bytes each.
Bytes encode_u16_list(std::span<const std::uint16_t> values);

}  // namespace qenc::qsb
