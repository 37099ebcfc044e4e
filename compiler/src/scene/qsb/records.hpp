#pragma once
// The records of the scene binary, one encoder each: every record is built
// in a zero-filled buffer of the format table's size for its structure, with
// every field at the table's offset, so a layout change in the table moves
// the bytes with it. Each encoder appends its record to the section bytes it
// is given, so a table of thousands of records grows one buffer.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "binary/container.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/records/templates.hpp"

namespace qenc::qsb {

using Bytes = std::vector<std::uint8_t>;

// ---- commands

// What decides a command's flags beyond the command itself.
struct CommandFacts {
    bool template_local = false;    // one of the template commands at the end of the list
    bool suppress_opaque = false;   // inside a visibility group or a static transform group
    bool glyph_opacity = false;     // the scene's version carries glyph-run opacity
};

void encode_fill_rect(Bytes& out, const scene::ir::FillRect& c, const CommandFacts& facts);
void encode_fill_round_rect(Bytes& out, const scene::ir::FillRoundRect& c, const CommandFacts& facts);
void encode_fill_ellipse(Bytes& out, const scene::ir::FillEllipse& c);
void encode_draw_line(Bytes& out, const scene::ir::DrawLine& c);
void encode_draw_arc(Bytes& out, const scene::ir::DrawArc& c);
void encode_draw_needle(Bytes& out, const scene::ir::DrawNeedle& c);
void encode_draw_procedural(Bytes& out, const scene::ir::DrawProcedural& c);
void encode_draw_glyph_run(Bytes& out, const scene::ir::DrawGlyphRun& c, const CommandFacts& facts);
void encode_blit_opaque(Bytes& out, const scene::ir::BlitOpaque& c, const CommandFacts& facts);
void encode_blit_alpha(Bytes& out, const scene::ir::BlitAlpha& c, const CommandFacts& facts);
void encode_blit_image_fit(Bytes& out, const scene::ir::BlitImageFit& c, const CommandFacts& facts);
void encode_draw_static_tile(Bytes& out, const scene::ir::DrawStaticTile& c);

// One command record by the command's kind.
void encode_command(Bytes& out, const scene::ir::DrawCommand& command, const CommandFacts& facts);

// ---- states, binds, actions

void encode_state_default(Bytes& out, const scene::ir::StateDefault& state);
// The state default a template slot starts from.
scene::ir::StateDefault template_slot_default(const lower::TemplateSlot& slot);
// Fails ("bind command reference count", 16) for more than 65535 references.
std::expected<void, binary::BinaryError> encode_bind_index_entry(Bytes& out, const scene::ir::BindEntry& bind);

// The action table and its parameter pool (4 zero bytes first when any
// action has parameters).
struct ActionTables {
    Bytes table;
    Bytes params;
};
std::expected<ActionTables, binary::BinaryError> encode_actions(std::span<const scene::ir::ActionEntry> actions);

// ---- hits, behaviour targets, visibility groups, resources

// The entry's flags: its base flags, plus the gated flag and the gating slot
// above it when a state slot gates it. Fails ("hit flags", 16) when they do
// not fit the field.
std::expected<std::uint16_t, binary::BinaryError> hit_flags(const scene::ir::HitEntry& hit);
void encode_hit_index_entry(Bytes& out, const scene::ir::HitEntry& hit, std::uint16_t flags);
void encode_behavior_target(Bytes& out, const scene::ir::BehaviorTarget& target);
void encode_vis_group(Bytes& out, const scene::ir::VisGroup& group);
void encode_res_ref(Bytes& out, const scene::ir::ResourceRef& ref);

// ---- transform groups, templates

void encode_transform_group(Bytes& out, const scene::ir::TransformGroup& group);
// One template record; `cmd_first` and `state_defaults_off` come from the
// writer, which knows where the template's commands and slots went. A
// template box past the 16-bit coordinate range is refused ("template box"),
// as are more slots than the record counts ("template state count").
std::expected<void, binary::BinaryError> encode_template_entry(Bytes& out, const lower::TemplateDef& def,
                                                               std::uint32_t cmd_first, std::uint32_t state_defaults_off);

// u16 values, little-endian, two bytes each.
void encode_u16_list(Bytes& out, std::span<const std::uint16_t> values);

}  // namespace qenc::qsb
