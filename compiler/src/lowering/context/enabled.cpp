// Shared slots: one colour slot per theme key and one enabled slot per
// object, the search for the enabled slot that governs an object, the gate
// action built from it and the property descriptors of the enabled slots.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lowering/context/context.hpp"

namespace qenc::context {

namespace {

using scene::ir::StateDefault;
using scene::ir::StatePhase;
using scene::ir::StateValueKind;

std::string enabled_bind_name(std::size_t object) { return fmt::format("__obj{}_enabled", object); }

}  // namespace

std::uint16_t DynamicLowerContext::theme_color_slot(std::string_view key, std::uint32_t color) {
    if (auto found = theme_slots.find(key); found != theme_slots.end()) return found->second;
    StateDefault state;
    state.value = color;
    state.kind = StateValueKind::color;
    const std::uint16_t slot = push_state(state, StatePhase::ordinary);
    // ensure_bind also points the bind name at the slot in state_slots.
    const std::uint16_t id = ensure_bind(fmt::format("__theme_{}", key), codes_.bind_type.color, slot);
    theme_slots.emplace(key, slot);
    theme_binds.emplace(key, id);
    return slot;
}

std::uint16_t DynamicLowerContext::add_theme_color_effect(std::string_view key, std::uint32_t color,
                                                          std::uint32_t command) {
    const std::uint16_t slot = theme_color_slot(key, color);
    auto& effects = render_effects[command];
    effects.insert(effects.begin(), scene::ir::RenderEffect{slot, codes_.render_effect_kind.color, 0, 0, 0});
    return slot;
}

std::uint16_t DynamicLowerContext::object_enabled_slot(std::size_t object, bool enabled) {
    if (auto found = object_enabled_slots.find(object); found != object_enabled_slots.end()) return found->second;
    StateDefault state;
    state.value = enabled ? 100 : 0;
    const std::uint16_t slot = push_state(state, StatePhase::ordinary);
    ensure_bind(enabled_bind_name(object), codes_.bind_type.i32, slot);
    object_enabled_slots.emplace(object, slot);
    return slot;
}

std::optional<EnabledOwner> DynamicLowerContext::inherited_enabled_slot(std::span<const json::Value> objects,
                                                                        std::size_t object) const {
    // The walk is fixed by its start, so a walk longer than the list has met
    // an object twice (a parent cycle): counting steps finds it without a
    // visited flag per object.
    std::size_t index = object;
    for (std::size_t steps = 0; steps <= objects.size(); ++steps) {
        if (index >= objects.size()) return std::nullopt;
        if (auto found = object_enabled_slots.find(index); found != object_enabled_slots.end()) {
            return EnabledOwner{index, found->second};
        }
        const json::Value* parent = json::member(objects[index], "parent");
        const std::optional<std::int64_t> next = parent ? json::as_i64(*parent) : std::nullopt;
        if (!next || *next < 0) return std::nullopt;
        index = static_cast<std::size_t>(*next);
    }
    return std::nullopt;
}

GateAction DynamicLowerContext::enabled_gate_action(std::size_t owner, std::uint16_t slot,
                                                    std::uint16_t action_id) const {
    std::string name = enabled_bind_name(owner);
    const auto found = bind_ids.find(name);
    const std::uint16_t id = found != bind_ids.end() ? found->second : scene::ir::kNone16;
    scene::ir::ActionEntry action;
    action.target_name = std::move(name);
    action.action_id = action_id;
    action.target_bind = id;
    action.event = codes_.event.none;
    action.action = codes_.action.require_enabled;
    return GateAction{std::move(action), scene::ir::BehaviorTarget{slot, 0}};
}

void DynamicLowerContext::describe_enabled_properties() {
    if (object_enabled_slots.empty()) return;
    // The value groups of every slot, in list order, gathered in one pass.
    std::map<std::uint16_t, std::vector<std::uint16_t>> groups_of;
    for (const auto& [object, slot] : object_enabled_slots) groups_of.try_emplace(slot);
    for (const scene::ir::VisGroup& group : vis_groups) {
        if (!group.match_value) continue;
        if (auto found = groups_of.find(group.state_slot); found != groups_of.end()) {
            found->second.push_back(group.group_id);
        }
    }
    for (const auto& [object, slot] : object_enabled_slots) {
        const std::vector<std::uint16_t>& groups = groups_of[slot];
        const auto bound = bind_ids.find(enabled_bind_name(object));
        const std::uint16_t id = bound != bind_ids.end() ? bound->second : scene::ir::kNone16;
        const std::uint32_t count =
            narrow<std::uint32_t>(groups.size(), "property effect count").value_or(0xFFFFFFFFu);
        push_property_descriptor(slot, id, codes_.state_kind.value, effect_count(), count, 0xFFFFFFFFu);
        for (const std::uint16_t group : groups) push_effect_descriptor(group, codes_.effect_kind.vis_group);
    }
}

}  // namespace qenc::context
