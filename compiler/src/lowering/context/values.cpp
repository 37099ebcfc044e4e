// Named values, render effects and image scalar targets: runtime properties
// that change how a command is drawn (stretched, turned, recoloured) rather
// than which command is drawn.

#include <fmt/format.h>

#include "lowering/context/context.hpp"

namespace qenc::context {

namespace {

using scene::ir::StateDefault;
using scene::ir::StatePhase;
using scene::ir::StateValueKind;

StateDefault state_of(StateValueKind kind, std::uint32_t value) {
    StateDefault state;
    state.value = value;
    state.kind = kind;
    return state;
}

std::string object_field_name(std::size_t object, std::string_view field) {
    // Object 3 with field "x" gives "__obj3_x". The same pair gives the same name each time, which
    // is how a later registration finds the earlier slot.
    return fmt::format("__obj{}_{}", object, field);
}

}  // namespace

std::uint16_t DynamicLowerContext::register_named_value(std::size_t object, std::string_view field,
                                                        std::uint32_t default_value, std::uint8_t effect_kind,
                                                        std::int16_t min, std::int16_t max,
                                                        std::span<const std::uint32_t> targets) {
    return register_value_effect(object_field_name(object, field), default_value, effect_kind, min, max, targets);
}

std::uint16_t DynamicLowerContext::register_value_effect(std::string_view name, std::uint32_t default_value,
                                                         std::uint8_t effect_kind, std::int16_t min,
                                                         std::int16_t max, std::span<const std::uint32_t> targets) {
    // A known name keeps its state, and default_value is then ignored. This lets several effects
    // follow one value.
    const auto known = state_slots.find(name);
    const std::uint16_t slot = known != state_slots.end()
                                   ? known->second
                                   : push_state(state_of(StateValueKind::value, default_value), StatePhase::ordinary);
    // Also records the slot under the name, so the lookup above succeeds on the next call. The
    // bind entry carries no targets; the commands are reached through the effects pushed below.
    const std::uint16_t id = ensure_bind(name, codes_.bind_type.i32, slot);

    // Must be read before the loop pushes: with 7 effects present and three targets, the property
    // covers effects 7 to 9.
    const std::uint32_t first = effect_count();
    const scene::ir::RenderEffect effect{slot, effect_kind, 0, min, max};
    for (const std::uint32_t target : targets) {
        push_effect_descriptor(target, codes_.effect_kind.command);
        // Appended rather than assigned, so one command can carry effects from several values.
        render_effects[target].push_back(effect);
    }
    const std::uint32_t count = narrow<std::uint32_t>(targets.size(), "property effect count").value_or(0xFFFFFFFFu);
    // The runtime maps the percentage onto [min, max]: the value itself stops at 100.
    push_property_descriptor(slot, id, codes_.state_kind.value, first, count, 100);
    return slot;
}

std::uint16_t DynamicLowerContext::register_named_state(std::size_t object, std::string_view field,
                                                        std::uint32_t default_value) {
    // Pushes a new state on each call and points the name at it, without looking for an earlier
    // one. Only a state and a bind are involved: no property descriptor or effect is made, so the
    // caller ties the returned slot to what it controls.
    const std::uint16_t slot = push_state(state_of(StateValueKind::value, default_value), StatePhase::ordinary);
    ensure_bind(object_field_name(object, field), codes_.bind_type.i32, slot);
    return slot;
}

std::uint16_t DynamicLowerContext::attach_image_scalar_target(std::string_view name, std::uint32_t default_value,
                                                              ImageScalarKind kind, std::uint32_t command) {
    // This one choice sets the bind type, the property kind and the kind of a new state, which
    // keeps the three in agreement.
    const bool color = kind == ImageScalarKind::color;
    const std::uint8_t bind_type = color ? codes_.bind_type.color : codes_.bind_type.i32;
    const std::uint16_t property_kind = color ? codes_.state_kind.color : codes_.state_kind.value;
    const auto known = state_slots.find(name);
    // Commands attached under one name share the slot made by the first call, whose default
    // stands. Each call still adds its own property descriptor with the same slot and id.
    const std::uint16_t slot =
        known != state_slots.end()
            ? known->second
            : push_state(state_of(color ? StateValueKind::color : StateValueKind::value, default_value),
                         StatePhase::ordinary);
    const std::uint16_t id = ensure_bind(name, bind_type, slot);
    // The index of the single effect pushed next, hence the count of 1 in the descriptor.
    const std::uint32_t first = effect_count();
    push_effect_descriptor(command, codes_.effect_kind.command);
    push_property_descriptor(slot, id, property_kind, first, 1, 0xFFFFFFFFu);
    return slot;
}

std::uint16_t DynamicLowerContext::add_needle_angle_effect(std::string_view name, std::uint32_t default_value,
                                                           std::uint32_t command) {
    // Runs first because the render effect needs the slot it returns. It makes a new state on each
    // call, so unlike attach_image_scalar_target it does not share the slot of a known name.
    const std::uint16_t slot = register_property(name, default_value, StateValueKind::value, codes_.bind_type.i32,
                                                 codes_.state_kind.value, 0xFFFFFFFFu, std::span(&command, 1));
    // Both range fields are 0 here, and the property's limit is the full 32-bit range, not the 100
    // used for values mapped onto a range.
    render_effects[command].push_back(
        scene::ir::RenderEffect{slot, codes_.render_effect_kind.needle_angle, 0, 0, 0});
    return slot;
}

}  // namespace qenc::context
