// Property and bind registration: the state, bind, bind entry and property
// table traces every runtime property leaves.

#include <fmt/format.h>

#include "binary/record.hpp"
#include "core/bytes.hpp"
#include "lowering/context/context.hpp"

namespace qenc::context {

namespace {

using scene::ir::StateDefault;
using scene::ir::StatePhase;
using scene::ir::StateValueKind;

// Points `name` at `slot`, replacing an earlier slot; copies the name only when it is new.
void set_slot(NameMap<std::uint16_t>& map, std::string_view name, std::uint16_t slot) {
    if (auto found = map.find(name); found != map.end()) {
        found->second = slot;
    } else {
        map.emplace(name, slot);
    }
}

// Sets only the value and the kind; the text and image registrations fill in their index field on
// the result afterwards.
StateDefault state_of(StateValueKind kind, std::uint32_t value) {
    StateDefault state;
    state.value = value;
    state.kind = kind;
    return state;
}

}  // namespace

std::uint32_t DynamicLowerContext::effect_count() {
    // The table is a flat run of bytes, so the count is its length divided by the record size:
    // with 8-byte records, 40 bytes make 5. This holds because push_effect_descriptor grows the
    // table by exactly one record size per call.
    return narrow<std::uint32_t>(effect_table.size() / layout_->effect_descriptor.size_bytes,
                                 "effect descriptor count")
        .value_or(0xFFFFFFFFu);
}

void DynamicLowerContext::push_property_descriptor(std::uint16_t slot, std::uint16_t bind_id, std::uint16_t kind,
                                                   std::uint32_t effect_first, std::uint32_t effect_count,
                                                   std::uint32_t max) {
    const auto& record = layout_->property_descriptor;
    // The old end of the table is the start of the new record, so it has to be taken before the
    // resize.
    const std::size_t base = property_table.size();
    // Zeroed first: flags, reserved and min_value stay 0.
    property_table.resize(base + record.size_bytes);
    binary::RecordWriter writer(property_table, base);
    writer.put(record.state_slot, slot)
        .put(record.legacy_bind, bind_id)
        .put(record.kind, kind)
        .put(record.effect_first, effect_first)
        .put(record.effect_count, effect_count)
        .put(record.max_value, max);
    // A failed write is noted under the field's name and width. The record itself stays in the
    // table, so the positions of later records do not shift.
    if (auto written = writer.finish(); !written) {
        note_capacity(fmt::format("property_descriptor.{}", written.error().field),
                      static_cast<std::uint8_t>(written.error().bits));
    }
}

void DynamicLowerContext::push_effect_descriptor(std::uint32_t target, std::uint8_t kind) {
    const auto& record = layout_->effect_descriptor;
    const std::size_t base = effect_table.size();
    // The new bytes start at 0, and only target and kind are written over them. The record becomes
    // part of effect_count() here, so a caller that needs the index of its first effect must ask
    // before pushing.
    effect_table.resize(base + record.size_bytes);
    binary::RecordWriter writer(effect_table, base);
    writer.put(record.target, target).put(record.kind, kind);
    if (auto written = writer.finish(); !written) {
        note_capacity(fmt::format("effect_descriptor.{}", written.error().field),
                      static_cast<std::uint8_t>(written.error().bits));
    }
}

std::uint16_t DynamicLowerContext::register_with_state(std::string_view name, const StateDefault& state,
                                                       std::uint8_t bind_type, std::uint8_t bind_flags,
                                                       std::uint16_t property_kind, std::uint32_t max,
                                                       std::span<const std::uint32_t> targets) {
    // A fresh state is pushed on each call, even for a name registered before; set_slot then moves
    // the name to the newest slot. Callers that want to share a slot look it up in state_slots
    // themselves, as register_value_effect does.
    const std::uint16_t slot = push_state(state, StatePhase::ordinary);
    const std::uint16_t id = bind_id(name);
    set_slot(state_slots, name, slot);

    // Taken before the targets are appended, so it is the byte offset of this bind's first target.
    // With 12 bytes in the pool and two targets, the offset is 12 and the pool ends at 20.
    const std::uint32_t off =
        narrow<std::uint32_t>(cmd_ref_pool.size(), "command reference pool size").value_or(0xFFFFFFFFu);
    cmd_ref_pool.reserve(cmd_ref_pool.size() + 4 * targets.size());
    for (const std::uint32_t target : targets) bytes::append_le(cmd_ref_pool, target);
    // The entry keeps its own copy of the targets beside the pool offset, so the caller's span
    // need not outlive the call.
    binds.push_back(scene::ir::BindEntry{std::vector<std::uint32_t>(targets.begin(), targets.end()), off, id, slot,
                                         bind_type, bind_flags});

    // Read before the loop below pushes the effects: with 5 effects in the table and two targets,
    // the property names first 5 and count 2, and the loop then fills records 5 and 6. Reading it
    // after the loop would point past them.
    const std::uint32_t first = effect_count();
    const std::uint32_t count = narrow<std::uint32_t>(targets.size(), "property effect count").value_or(0xFFFFFFFFu);
    push_property_descriptor(slot, id, property_kind, first, count, max);
    for (const std::uint32_t target : targets) push_effect_descriptor(target, codes_.effect_kind.command);
    return slot;
}

std::uint16_t DynamicLowerContext::register_property(std::string_view name, std::uint32_t default_value,
                                                     StateValueKind kind, std::uint8_t bind_type,
                                                     std::uint16_t property_kind, std::uint32_t max,
                                                     std::span<const std::uint32_t> targets) {
    return register_with_state(name, state_of(kind, default_value), bind_type, 0, property_kind, max, targets);
}

std::uint16_t DynamicLowerContext::ensure_bind(std::string_view name, std::uint8_t bind_type, std::uint16_t slot) {
    const std::uint16_t id = bind_id(name);
    // The name follows the given slot even when the bind entry exists already and the next line
    // returns early.
    set_slot(state_slots, name, slot);
    // The insert both tests and marks the id, so repeated calls for one name add a single entry
    // from here.
    if (!entry_bind_ids.insert(id).second) return id;
    const std::uint32_t off =
        narrow<std::uint32_t>(cmd_ref_pool.size(), "command reference pool size").value_or(0xFFFFFFFFu);
    // The entry has no targets, so the offset merely marks the current end of the pool and nothing
    // is appended there. Callers that draw with the value record their commands as effects
    // instead.
    binds.push_back(scene::ir::BindEntry{{}, off, id, slot, bind_type, 0});
    return id;
}

std::uint16_t DynamicLowerContext::register_value_state(std::string_view name, std::uint32_t default_value) {
    // Gives the name a state and a bind entry but no property descriptor and no effects, so no
    // command is tied to the value here.
    const std::uint16_t slot = push_state(state_of(StateValueKind::value, default_value), StatePhase::ordinary);
    const std::uint16_t id = bind_id(name);
    set_slot(state_slots, name, slot);
    const std::uint32_t off =
        narrow<std::uint32_t>(cmd_ref_pool.size(), "command reference pool size").value_or(0xFFFFFFFFu);
    binds.push_back(scene::ir::BindEntry{{}, off, id, slot, codes_.bind_type.i32, 0});
    return slot;
}

std::uint16_t DynamicLowerContext::register_color_property(std::string_view name, std::uint32_t color,
                                                           std::uint32_t command) {
    // The span covers the by-value parameter and is valid only during this call, which suffices
    // because the targets are copied into the tables. The limit 0xFFFFFFFF is the largest 32-bit
    // value, so it excludes none.
    return register_property(name, color, StateValueKind::color, codes_.bind_type.color, codes_.state_kind.color,
                             0xFFFFFFFFu, std::span(&command, 1));
}

std::uint16_t DynamicLowerContext::register_value_property(std::string_view name, std::uint32_t value,
                                                           std::uint32_t command) {
    return register_property(name, value, StateValueKind::value, codes_.bind_type.i32, codes_.state_kind.value,
                             0xFFFFFFFFu, std::span(&command, 1));
}

std::uint16_t DynamicLowerContext::register_text_property(std::string_view name, std::uint16_t text_index,
                                                          std::uint32_t command, std::uint8_t alignment,
                                                          bool ellipsis, bool input) {
    // The value stays 0 for a text; what it shows is named by text_index, set on the next line.
    StateDefault state = state_of(StateValueKind::text, 0);
    state.text_index = text_index;
    // Text binds carry their alignment and ellipsis in the bind flags, not in the state.
    const std::uint8_t shift = codes_.bind_text_align.shift;
    // Shifted in 64 bits so that no alignment bit is lost before the range check: alignment 2 with
    // shift 2 gives 8, while alignment 1 with shift 8 gives 256, which does not fit 8 bits. A
    // shift of 32 or more is not carried out; a nonzero alignment then becomes all ones, which is
    // sure to fail the check, and alignment 0 stays 0.
    const std::uint64_t aligned =
        shift < 32 ? std::uint64_t{alignment} << shift : (alignment != 0 ? ~std::uint64_t{0} : 0);
    const std::uint64_t flags =
        (ellipsis ? codes_.bind_flag.ellipsis : 0u) | (input ? codes_.bind_flag.input : 0u) | aligned;
    // If the combined flags do not fit, the whole byte falls back to 0, so the ellipsis and input
    // bits go with the alignment.
    const std::uint8_t bind_flags = narrow<std::uint8_t>(flags, "text bind flags").value_or(0);
    return register_with_state(name, state, codes_.bind_type.text, bind_flags, codes_.state_kind.text, 0xFFFFFFFFu,
                               std::span(&command, 1));
}

std::uint16_t DynamicLowerContext::register_image_property(std::string_view name, std::uint16_t resource_ref,
                                                           std::uint32_t command) {
    // As with texts, the value stays 0 and the picture is named by a separate field, the resource
    // reference.
    StateDefault state = state_of(StateValueKind::resource, 0);
    state.res_ref = resource_ref;
    return register_with_state(name, state, codes_.bind_type.resource, 0, codes_.state_kind.resource, 0xFFFFFFFFu,
                               std::span(&command, 1));
}

}  // namespace qenc::context
