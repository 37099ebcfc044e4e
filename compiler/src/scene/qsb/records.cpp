/*
 * Turns lowered scene items into fixed-size binary records and appends them to a byte buffer the
 * caller owns, keeping no state between calls. Each fixed record goes through append_record, which
 * makes room for it and hands a field writer to the encoder. Commands share a head from put_head,
 * then move the writer's base to the parameter area for the fields of their own kind. Opcodes,
 * flag bits and shifts are read from the format layout. Encoders whose input can outgrow a field
 * return a BinaryError, while a value refused during the writing itself is reported as a fault.
 */
#include "scene/qsb/records.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "binary/record.hpp"
#include "core/bytes.hpp"
#include "format/layout.hpp"

namespace qenc::qsb {

namespace {

using scene::ir::Box;

const format::QsbLayout& qsb() { return format::layouts().qsb; }

// Appends one record of `size` zero bytes with the fields `fill` writes.
// Every value comes from a field of the same width or narrower, so a
// refused value is a fault of this writer, never of the scene.
template <class Fill>
void append_record(Bytes& out, std::uint32_t size, Fill&& fill) {
    // The record is addressed by its offset, since the resize may move the vector's storage. The
    // fill callback must not append to this same buffer, because the writer holds a span into it.
    // With 64 bytes already present and a record of 32, the buffer grows to 96 and the writer sees
    // bytes 64 to 95 as its own offsets 0 to 31.
    const std::size_t start = out.size();
    // The new bytes are zero, so a field that an encoder leaves out reads as zero in the file.
    out.resize(start + size);
    binary::RecordWriter w{std::span<std::uint8_t>(out).subspan(start, size)};
    std::forward<Fill>(fill)(w);
    // A refusal surfaces only here, once the whole record is filled in, which is what lets the
    // encoders chain their puts without testing each one.
    if (auto done = w.finish(); !done) {
        binary::detail::record_fault(done.error().field, fmt::format("refused value {}", done.error().value_text()));
    }
}

// The command head: opcode, flags, slot, box, no clip, layer 0.
void put_head(binary::RecordWriter& w, std::uint32_t opcode, std::uint32_t flags, std::uint16_t slot, const Box& box) {
    const auto& c = qsb().command;
    // The head's offsets count from the start of the record. The caller has to move the base with
    // at() before it writes parameters, or they would land on the head.
    w.at(0)
        .put(c.opcode, opcode)
        .put(c.flags, flags)
        .put(c.state_slot, slot)
        .put(c.x1, box.x1)
        .put(c.y1, box.y1)
        .put(c.x2, box.x2)
        .put(c.y2, box.y2)
        .put(c.clip_id, std::uint16_t{0xFFFF})
        .put(c.layer, std::uint16_t{0});
}

// An unbound command still has a slot field to fill. Zero would name the first slot, so the none
// marker goes in instead.
std::uint16_t slot_or_none(const std::optional<std::uint16_t>& slot) { return slot.value_or(scene::ir::kNone16); }

// Flags of the kinds that know the template base: state_bound with a slot, template_local for template commands.
std::uint32_t bound_and_local(const std::optional<std::uint16_t>& slot, const CommandFacts& facts) {
    // The two flags are independent: a template command with a slot carries both, and an unbound
    // command of the scene proper carries neither.
    const auto& f = qsb().command_flag;
    return (slot ? f.state_bound : 0) | (facts.template_local ? f.template_local : 0);
}

// The offsets in the parameter layouts count from this point, not from the start of the record.
std::uint32_t params_base() { return qsb().command.params.offset; }

}  // namespace

void encode_fill_rect(Bytes& out, const scene::ir::FillRect& c, const CommandFacts& facts) {
    const auto& p = qsb().fill_rect_params;
    std::uint32_t flags = bound_and_local(c.state, facts);
    // The command's own claim is needed as well as a place outside the suppressing groups. A bound
    // state does not rule the flag out here, unlike in encode_blit_opaque.
    if (c.opaque && !facts.suppress_opaque) flags |= qsb().command_flag.opaque;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        put_head(w, qsb().opcode.fill_rect, flags, slot_or_none(c.state), c.box);
        w.at(params_base())
            .put(p.color, c.color)
            .put(p.opacity, c.opacity)
            .put(p.value_mode, c.value_mode)
            .put(p.grad_color, c.grad_color)
            .put(p.grad_dir, c.grad_dir);
    });
}

// This kind never gets the opaque flag, so suppress_opaque changes nothing; the template fact is
// the only one that counts.
void encode_fill_round_rect(Bytes& out, const scene::ir::FillRoundRect& c, const CommandFacts& facts) {
    const auto& p = qsb().fill_round_rect_params;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        put_head(w, qsb().opcode.fill_round_rect, bound_and_local(c.state, facts), slot_or_none(c.state), c.box);
        w.at(params_base())
            .put(p.color, c.color)
            .put(p.radius, c.radius)
            .put(p.stroke_width, c.stroke_width)
            .put(p.opacity, c.opacity)
            .put(p.stroke_mode, c.stroke_mode)
            .put(p.value_mode, c.value_mode);
    });
}

// Without CommandFacts the template_local flag cannot be set for an ellipse. The same holds for
// lines, arcs, needles, procedural drawings and static tiles.
void encode_fill_ellipse(Bytes& out, const scene::ir::FillEllipse& c) {
    const auto& p = qsb().fill_ellipse_params;
    const std::uint32_t flags = c.state ? qsb().command_flag.state_bound : 0;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        put_head(w, qsb().opcode.fill_ellipse, flags, slot_or_none(c.state), c.box);
        w.at(params_base()).put(p.color, c.color).put(p.stroke_width, c.stroke_width).put(p.opacity, c.opacity);
    });
}

void encode_draw_line(Bytes& out, const scene::ir::DrawLine& c) {
    const auto& p = qsb().draw_line_params;
    const std::uint32_t flags = c.state ? qsb().command_flag.state_bound : 0;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        put_head(w, qsb().opcode.draw_line, flags, slot_or_none(c.state), c.box);
        w.at(params_base())
            .put(p.color, c.color)
            .put(p.thickness, c.thickness)
            .put(p.opacity, c.opacity)
            .put(p.diagonal, c.diagonal);
    });
}

void encode_draw_arc(Bytes& out, const scene::ir::DrawArc& c) {
    const auto& p = qsb().draw_arc_params;
    const std::uint32_t flags = c.state ? qsb().command_flag.state_bound : 0;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        put_head(w, qsb().opcode.draw_arc, flags, slot_or_none(c.state), c.box);
        w.at(params_base())
            .put(p.color, c.color)
            .put(p.start_deg, c.start_deg)
            .put(p.sweep_deg, c.sweep_deg)
            .put(p.thickness, c.thickness)
            .put(p.opacity, c.opacity)
            .put(p.value_mode, c.value_mode);
    });
}

void encode_draw_needle(Bytes& out, const scene::ir::DrawNeedle& c) {
    const auto& p = qsb().draw_needle_params;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        // A needle has no state of its own to bind, so its head has no flags and the none marker
        // in the slot field.
        put_head(w, qsb().opcode.draw_needle, 0, scene::ir::kNone16, c.box);
        w.at(params_base())
            .put(p.color, c.color)
            .put(p.angle_deg, c.angle_deg)
            .put(p.tail_length, c.tail_length)
            .put(p.thickness, c.thickness)
            .put(p.opacity, c.opacity);
    });
}

void encode_draw_procedural(Bytes& out, const scene::ir::DrawProcedural& c) {
    const auto& p = qsb().draw_procedural_params;
    const auto& o = qsb().procedural_options;
    // The four option bytes sit in the command's reserved area and not among the parameters, so
    // this encoder needs a second base.
    const std::uint32_t options_base = qsb().command.reserved.offset;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        // The slot is not optional for this kind, so the bound flag is set without a test.
        put_head(w, qsb().opcode.draw_procedural, qsb().command_flag.state_bound, c.state, c.box);
        w.at(params_base())
            .put(p.color, c.color)
            .put(p.phase_slot, c.phase_slot)
            .put(p.playing_slot, c.playing_slot)
            .put(p.period_ms, c.period_ms)
            .put(p.kind, c.procedural_kind)
            .put(p.opacity, c.opacity);
        // The options are one packed word, lowest byte first, and each cast keeps just one byte:
        // 0x04030201 gives strength 1, depth 2, spacing 3 and bubbles 4.
        w.at(options_base)
            .put(o.strength, static_cast<std::uint8_t>(c.options))
            .put(o.depth, static_cast<std::uint8_t>(c.options >> 8))
            .put(o.spacing, static_cast<std::uint8_t>(c.options >> 16))
            .put(o.bubbles, static_cast<std::uint8_t>(c.options >> 24));
    });
}

void encode_draw_glyph_run(Bytes& out, const scene::ir::DrawGlyphRun& c, const CommandFacts& facts) {
    const auto& p = qsb().draw_glyph_run_params;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        put_head(w, qsb().opcode.draw_glyph_run, bound_and_local(c.state, facts), slot_or_none(c.state), c.box);
        w.at(params_base()).put(p.run_off, c.run_off).put(p.font_ref, c.font_ref).put(p.color, c.color);
        // The base set on the line above still holds, so this put also lands in the parameter
        // area. When the scene's version has no glyph opacity the byte must stay zero, whatever
        // opacity the command holds.
        if (facts.glyph_opacity) w.put(p.opacity, c.opacity);
    });
}

void encode_blit_opaque(Bytes& out, const scene::ir::BlitOpaque& c, const CommandFacts& facts) {
    const auto& p = qsb().blit_opaque_params;
    std::uint32_t flags = facts.template_local ? qsb().command_flag.template_local : 0;
    // Only an unbound blit can be opaque: with a slot the picture may change at run time, so the
    // command gets state_bound in place of the opaque flag. A blit that is unbound but suppressed
    // gets neither.
    if (c.state) {
        flags |= qsb().command_flag.state_bound;
    } else if (!facts.suppress_opaque) {
        flags |= qsb().command_flag.opaque;
    }
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        put_head(w, qsb().opcode.blit_opaque, flags, slot_or_none(c.state), c.box);
        w.at(params_base()).put(p.res_ref, c.res_ref);
    });
}

void encode_blit_alpha(Bytes& out, const scene::ir::BlitAlpha& c, const CommandFacts& facts) {
    const auto& p = qsb().blit_alpha_params;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        put_head(w, qsb().opcode.blit_alpha, bound_and_local(c.state, facts), slot_or_none(c.state), c.box);
        w.at(params_base()).put(p.res_ref, c.res_ref).put(p.opacity, c.opacity).put(p.alpha_mode, c.alpha_mode);
    });
}

void encode_blit_image_fit(Bytes& out, const scene::ir::BlitImageFit& c, const CommandFacts& facts) {
    const auto& p = qsb().blit_image_fit_params;
    const auto& fit = qsb().image_fit_flag;
    // These bits go into the parameter area's own flags field and are separate from the flags in
    // the head.
    const std::uint32_t fit_flags = (c.vector ? fit.vector : 0) | (c.tint ? fit.tint : 0);
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        put_head(w, qsb().opcode.blit_image_fit, bound_and_local(c.state, facts), slot_or_none(c.state), c.box);
        // The scale slot is a second binding beside the state slot. It does not set state_bound,
        // and it holds the none marker when absent.
        w.at(params_base())
            .put(p.res_ref, c.res_ref)
            .put(p.scale_slot, slot_or_none(c.scale_slot))
            .put(p.min_scale_q8, c.min_scale_q8)
            .put(p.max_scale_q8, c.max_scale_q8)
            .put(p.fit_mode, c.fit_mode)
            .put(p.position_x, c.position_x)
            .put(p.position_y, c.position_y)
            .put(p.flags, fit_flags);
    });
}

void encode_draw_static_tile(Bytes& out, const scene::ir::DrawStaticTile& c) {
    const auto& p = qsb().draw_static_tile_params;
    append_record(out, qsb().command.size_bytes, [&](binary::RecordWriter& w) {
        // The opaque flag is set unconditionally and no facts are taken, so suppress_opaque has no
        // say for static tiles.
        put_head(w, qsb().opcode.draw_static_tile, qsb().command_flag.opaque, scene::ir::kNone16, c.box);
        w.at(params_base()).put(p.res_ref, c.res_ref).put(p.src_x, c.src_x).put(p.src_y, c.src_y);
    });
}

void encode_command(Bytes& out, const scene::ir::DrawCommand& command, const CommandFacts& facts) {
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            namespace ir = scene::ir;
            // The branches test the exact type, and the last one takes whatever is left, which is
            // meant to be the static tile. A new command kind needs its own branch: without one it
            // falls through to encode_draw_static_tile and does not compile unless it converts to
            // that type.
            if constexpr (std::is_same_v<T, ir::FillRect>) encode_fill_rect(out, c, facts);
            else if constexpr (std::is_same_v<T, ir::FillRoundRect>) encode_fill_round_rect(out, c, facts);
            else if constexpr (std::is_same_v<T, ir::FillEllipse>) encode_fill_ellipse(out, c);
            else if constexpr (std::is_same_v<T, ir::DrawLine>) encode_draw_line(out, c);
            else if constexpr (std::is_same_v<T, ir::DrawArc>) encode_draw_arc(out, c);
            else if constexpr (std::is_same_v<T, ir::DrawNeedle>) encode_draw_needle(out, c);
            else if constexpr (std::is_same_v<T, ir::DrawProcedural>) encode_draw_procedural(out, c);
            else if constexpr (std::is_same_v<T, ir::DrawGlyphRun>) encode_draw_glyph_run(out, c, facts);
            else if constexpr (std::is_same_v<T, ir::BlitOpaque>) encode_blit_opaque(out, c, facts);
            else if constexpr (std::is_same_v<T, ir::BlitAlpha>) encode_blit_alpha(out, c, facts);
            else if constexpr (std::is_same_v<T, ir::BlitImageFit>) encode_blit_image_fit(out, c, facts);
            else encode_draw_static_tile(out, c);
        },
        command.params);
}

// ---- states, binds, actions

void encode_state_default(Bytes& out, const scene::ir::StateDefault& state) {
    const auto& r = qsb().state_default;
    const auto& kinds = qsb().state_kind;
    // Starting from the value code keeps the kind defined even if the enumeration held a number
    // outside the cases below.
    std::uint32_t kind = kinds.value;
    switch (state.kind) {
        case scene::ir::StateValueKind::value: kind = kinds.value; break;
        case scene::ir::StateValueKind::color: kind = kinds.color; break;
        case scene::ir::StateValueKind::text: kind = kinds.text; break;
        case scene::ir::StateValueKind::visible: kind = kinds.visible; break;
        case scene::ir::StateValueKind::resource: kind = kinds.resource; break;
    }
    // A state holds one number, but the record has separate fields for plain values and colours.
    // Just one of them receives it: a colour state of 0x00FF00 is written as value 0 and colour
    // 0x00FF00, and any other kind the opposite way round.
    const bool color = state.kind == scene::ir::StateValueKind::color;
    // Kind and alignment are small numbers that have to be moved into their bit fields, while the
    // other two are ready-made masks. Shifts bind tighter than |, so each number is in place
    // before the merge. If the kind shift were 4, a kind code of 2 would add 0x20.
    const std::uint32_t flags = (state.visible ? qsb().state_flag.visible : 0) | kind << qsb().state.kind_shift |
                                std::uint32_t{state.text_align} << qsb().state.text_align_shift |
                                (state.ellipsis ? qsb().state_flag.text_ellipsis : 0);
    append_record(out, r.size_bytes, [&](binary::RecordWriter& w) {
        w.put(r.value, color ? 0u : state.value)
            .put(r.color, color ? state.value : 0u)
            .put(r.res_ref, state.res_ref)
            .put(r.text_off, state.text_index)
            .put(r.glyph_run, std::uint16_t{0xFFFF})
            .put(r.flags, flags);
    });
}

// Brings a template slot into the form the scene's own slots have, so that encode_state_default
// can write both and they can share one section. Fields that a kind does not set keep the initial
// values of StateDefault.
scene::ir::StateDefault template_slot_default(const lower::TemplateSlot& slot) {
    using Kind = lower::TemplateSlotKind;
    scene::ir::StateDefault out;
    // No template slot kind stands for visibility, so every slot starts out visible.
    out.visible = true;
    const auto value = static_cast<std::uint32_t>(slot.value);
    switch (slot.kind) {
        case Kind::text:
            out.kind = scene::ir::StateValueKind::text;
            out.text_index = slot.text_default;
            out.text_align = slot.align;
            // Only the value 1 sets the ellipsis flag, whereas choose_version looks for any
            // nonzero value. A slot holding 2 would therefore raise the version without setting
            // the flag.
            out.ellipsis = slot.ellipsis == 1;
            break;
        case Kind::color:
            out.kind = scene::ir::StateValueKind::color;
            out.value = value;
            break;
        case Kind::value:
        // A rotation is stored as a plain value. The cast to unsigned keeps the bits of a negative
        // number, so -1 is written as 0xFFFFFFFF.
        case Kind::rotation:
            out.kind = scene::ir::StateValueKind::value;
            out.value = value;
            break;
        case Kind::resource:
            out.kind = scene::ir::StateValueKind::resource;
            out.value = value;
            // The reference field takes the low 16 bits, while the value field above keeps the
            // number in full.
            out.res_ref = static_cast<std::uint16_t>(value);
            break;
    }
    return out;
}

std::expected<void, binary::BinaryError> encode_bind_index_entry(Bytes& out, const scene::ir::BindEntry& bind) {
    // The test comes before the append, so a refused bind leaves the buffer as it was. A count of
    // 65535 still passes.
    if (bind.cmd_refs.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("bind command reference count", 16));
    }
    const auto& r = qsb().bind_index_entry;
    // Only the number of references and the offset of their list go into the record. The
    // references themselves travel in the command reference pool, which build_qsb writes as a
    // section of its own.
    append_record(out, r.size_bytes, [&](binary::RecordWriter& w) {
        w.put(r.bind_id, bind.bind_id)
            .put(r.type, bind.bind_type)
            .put(r.flags, bind.flags)
            .put(r.state_slot, bind.state_slot)
            .put(r.cmd_count, static_cast<std::uint16_t>(bind.cmd_refs.size()))
            .put(r.cmd_list_off, bind.cmd_list_off);
    });
    return {};
}

// Builds the table and the pool side by side, each action pointing at its bytes by offset.
// Parameters follow one another without padding: for lengths 5, 0 and 3 the offsets are 4, 0 and
// 9, and the pool ends up 12 bytes long. If no action has parameters the pool stays empty. A
// failure returns the error alone, never half-built tables.
std::expected<ActionTables, binary::BinaryError> encode_actions(std::span<const scene::ir::ActionEntry> actions) {
    constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    const auto& r = qsb().action_entry;
    ActionTables out;
    const bool any_params =
        std::any_of(actions.begin(), actions.end(), [](const scene::ir::ActionEntry& a) { return !a.params.empty(); });
    // Offset 0 means "no parameters", so the pool starts with one empty word.
    if (any_params) out.params.assign(4, 0);
    out.table.reserve(actions.size() * r.size_bytes);
    for (const scene::ir::ActionEntry& action : actions) {
        if (action.params.size() > std::numeric_limits<std::uint16_t>::max()) {
            return std::unexpected(binary::BinaryError::integer_range("action parameter length", 16));
        }
        std::uint32_t param_off = 0;
        if (!action.params.empty()) {
            // The first test covers the offset before it is narrowed, the second the end of the
            // new bytes, so an accepted offset plus its length also stays within 32 bits.
            if (out.params.size() > kMax32) {
                return std::unexpected(binary::BinaryError::integer_range("action parameter offset", 32));
            }
            if (out.params.size() + action.params.size() > kMax32) {
                return std::unexpected(binary::BinaryError::integer_range("action parameter pool size", 32));
            }
            param_off = static_cast<std::uint32_t>(out.params.size());
            out.params.insert(out.params.end(), action.params.begin(), action.params.end());
        }
        append_record(out.table, r.size_bytes, [&](binary::RecordWriter& w) {
            w.put(r.action_id, action.action_id)
                .put(r.event, action.event)
                .put(r.action, action.action)
                .put(r.target_bind, action.target_bind)
                .put(r.param_len, static_cast<std::uint16_t>(action.params.size()))
                .put(r.arg, action.arg)
                .put(r.param_off, param_off);
        });
    }
    return out;
}

// ---- hits, behaviour targets, visibility groups, resources

std::expected<std::uint16_t, binary::BinaryError> hit_flags(const scene::ir::HitEntry& hit) {
    // Summed in 64 bits so that a large slot cannot wrap round before the range test. If the shift
    // were 4, slot 4095 would add 65520 and could still fit, while slot 4096 would add 65536 and
    // be refused.
    std::uint64_t flags = hit.flags;
    if (hit.enabled_slot) {
        // This is an addition, not an OR, so the base flags must leave the gated bit and the slot
        // field clear; an overlap would carry into neighbouring bits.
        flags += std::uint64_t{qsb().hit_flag.vis_gated} + (std::uint64_t{*hit.enabled_slot} << qsb().hit_flags_slot.shift);
    }
    // A gating slot past the field's reach would spill into nothing: refuse it.
    if (flags > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("hit flags", 16));
    }
    return static_cast<std::uint16_t>(flags);
}

// The flags arrive ready-made from hit_flags, because that step can fail and this one cannot.
// Writing hit.flags directly would lose the gating slot.
void encode_hit_index_entry(Bytes& out, const scene::ir::HitEntry& hit, std::uint16_t flags) {
    const auto& r = qsb().hit_index_entry;
    append_record(out, r.size_bytes, [&](binary::RecordWriter& w) {
        w.put(r.x1, hit.box.x1)
            .put(r.y1, hit.box.y1)
            .put(r.x2, hit.box.x2)
            .put(r.y2, hit.box.y2)
            .put(r.z, hit.z)
            .put(r.action_first, hit.action_first)
            .put(r.action_count, hit.action_count)
            .put(r.flags, flags);
    });
}

void encode_behavior_target(Bytes& out, const scene::ir::BehaviorTarget& target) {
    const auto& r = qsb().behavior_target;
    append_record(out, r.size_bytes,
                  [&](binary::RecordWriter& w) { w.put(r.property, target.property).put(r.flags, target.flags); });
}

void encode_vis_group(Bytes& out, const scene::ir::VisGroup& group) {
    const auto& r = qsb().vis_group;
    // The flag tells a group that matches the value 0 from one without a match value, since both
    // have zero in the match_value field.
    append_record(out, r.size_bytes, [&](binary::RecordWriter& w) {
        w.put(r.group_id, group.group_id)
            .put(r.state_slot, group.state_slot)
            .put(r.cmd_first, group.cmd_first)
            .put(r.cmd_count, group.cmd_count)
            .put(r.flags, group.match_value ? qsb().vis_group_flag.match_value : 0u)
            .put(r.x1, group.box.x1)
            .put(r.y1, group.box.y1)
            .put(r.x2, group.box.x2)
            .put(r.y2, group.box.y2)
            .put(r.match_value, group.match_value.value_or(0));
    });
}

void encode_res_ref(Bytes& out, const scene::ir::ResourceRef& ref) {
    const auto& r = qsb().res_ref;
    append_record(out, r.size_bytes, [&](binary::RecordWriter& w) {
        w.put(r.resource_id, ref.resource_id).put(r.kind, ref.kind).put(r.flags, ref.flags);
    });
}

// ---- transform groups, templates

void encode_transform_group(Bytes& out, const scene::ir::TransformGroup& group) {
    // Everything is copied as it stands, so parent, slots, viewport, box and origin must be final
    // by the time the group gets here.
    const auto& r = qsb().transform_group;
    append_record(out, r.size_bytes, [&](binary::RecordWriter& w) {
        w.put(r.parent_group, group.parent_group)
            .put(r.state_x, group.state_x)
            .put(r.state_y, group.state_y)
            .put(r.flags, group.flags)
            .put(r.viewport_x1, group.viewport_x1)
            .put(r.viewport_y1, group.viewport_y1)
            .put(r.viewport_x2, group.viewport_x2)
            .put(r.viewport_y2, group.viewport_y2)
            .put(r.x1, group.x1)
            .put(r.y1, group.y1)
            .put(r.x2, group.x2)
            .put(r.y2, group.y2)
            .put(r.origin_x, group.origin_x)
            .put(r.origin_y, group.origin_y);
    });
}

// Both range tests come before the append, so a refused template adds nothing to the buffer. The
// box is tested first, and its error is the one reported when both tests would fail.
std::expected<void, binary::BinaryError> encode_template_entry(Bytes& out, const lower::TemplateDef& def, std::uint32_t cmd_first,
                                                               std::uint32_t state_defaults_off) {
    const auto& r = qsb().template_entry;
    // The box holds the template's own rectangle and any decoration beyond it.
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = def.w;
    std::int32_t y2 = def.h;
    // The decoration can only enlarge the box, never shrink it. A template of 100 by 40 with
    // decoration from (-4, -2) to (104, 38) gets the box (-4, -2) to (104, 40): the bottom edge
    // stays at the template's own height.
    if (def.decoration_bounds) {
        x1 = std::min<std::int32_t>(def.decoration_bounds->x1, 0);
        y1 = std::min<std::int32_t>(def.decoration_bounds->y1, 0);
        x2 = std::max<std::int32_t>(def.w, def.decoration_bounds->x2);
        y2 = std::max<std::int32_t>(def.h, def.decoration_bounds->y2);
    }
    // A template wider or taller than the coordinate range cannot be placed.
    if (x2 > std::numeric_limits<std::int16_t>::max() || y2 > std::numeric_limits<std::int16_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("template box", 16));
    }
    if (def.slots.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(binary::BinaryError::integer_range("template state count", 16));
    }
    // The right and bottom edges are narrowed to 16 bits only here, after the test above has shown
    // that they fit.
    append_record(out, r.size_bytes, [&](binary::RecordWriter& w) {
        w.put(r.template_id, def.id)
            .put(r.cmd_first, cmd_first)
            .put(r.cmd_count, def.command_count)
            .put(r.state_count, static_cast<std::uint16_t>(def.slots.size()))
            .put(r.state_defaults_off, state_defaults_off)
            .put(r.hit_first, def.first_hit)
            .put(r.hit_count, def.hit_count)
            .put(r.max_instances, def.max_instances)
            .put(r.x1, static_cast<std::int16_t>(x1))
            .put(r.y1, static_cast<std::int16_t>(y1))
            .put(r.x2, static_cast<std::int16_t>(x2))
            .put(r.y2, static_cast<std::int16_t>(y2));
    });
    return {};
}

void encode_u16_list(Bytes& out, std::span<const std::uint16_t> values) {
    // One reservation covers the whole list. Three values add six bytes, 0x0102 being stored as 02
    // 01, and an empty list adds nothing.
    out.reserve(out.size() + values.size() * 2);
    for (const std::uint16_t v : values) bytes::append_le<std::uint16_t>(out, v);
}

}  // namespace qenc::qsb
