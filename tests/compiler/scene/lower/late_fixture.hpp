#pragma once
// Hand-made tables for the driver's late phases (action table, transform
// groups, page copies): commands owned by objects, hits with their actions
// and container configurations, written into a state whose earlier phases
// ran on a small scene.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lowering/context/ir.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower::test {

// An opaque rectangle over (x1, y1)..(x2, y2).
inline scene::ir::DrawCommand rect_command(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                                           std::uint32_t color = 0xFFFF) {
    scene::ir::FillRect fill;
    fill.color = color;
    fill.box = {x1, y1, x2, y2};
    fill.opacity = 255;
    return {fill};
}

// Appends `count` commands owned by `object` and records its span.
inline void own_commands(DriverState& state, std::size_t object, std::size_t count) {
    const auto first = static_cast<std::uint32_t>(state.commands.size());
    for (std::size_t k = 0; k < count; ++k) {
        const auto at = static_cast<std::int16_t>(state.commands.size());
        state.commands.push_back(rect_command(at, at, static_cast<std::int16_t>(at + 1), static_cast<std::int16_t>(at + 1)));
        state.command_owners.push_back(object);
    }
    if (state.spans.size() <= object) state.spans.resize(object + 1);
    if (count > 0) state.spans[object] = helpers::CommandSpan{first, static_cast<std::uint16_t>(count)};
}

// An action of `code` whose arg tells where it was registered.
inline scene::ir::ActionEntry action_of(std::uint8_t code, std::uint32_t arg, std::uint16_t id = 0) {
    scene::ir::ActionEntry action;
    action.action = code;
    action.arg = arg;
    action.action_id = id;
    return action;
}

// A hit of `object` over the actions pushed here, each with a behaviour
// target whose property is the action's arg (so the pairing shows).
inline void push_hit_with(DriverState& state, std::size_t object, std::vector<scene::ir::ActionEntry> actions) {
    auto& ctx = *state.ctx;
    const std::size_t first = ctx.actions.size();
    for (auto& action : actions) {
        const auto property = static_cast<std::uint16_t>(action.arg);
        ctx.push_action(std::move(action), scene::ir::BehaviorTarget{property, 0});
    }
    ctx.push_hit(object, scene::ir::Box{0, 0, 10, 10}, first);
}

inline lower::TransformConfig config_of(std::string kind, std::uint16_t group, std::string axis = "horizontal",
                                        scene::ir::Box viewport = {0, 0, 200, 100}, std::uint16_t pages = 0,
                                        bool cyclic = false, std::string name = "") {
    lower::TransformConfig config;
    config.kind = std::move(kind);
    config.name = std::move(name);
    config.axis = std::move(axis);
    config.viewport_x1 = viewport.x1;
    config.viewport_y1 = viewport.y1;
    config.viewport_x2 = viewport.x2;
    config.viewport_y2 = viewport.y2;
    config.group = group;
    config.page_count = pages;
    config.cyclic = cyclic ? 1 : 0;
    return config;
}

// A container's transform group, appended; returns its index.
inline std::uint16_t push_group(DriverState& state, std::uint16_t parent = scene::ir::kNone16) {
    scene::ir::TransformGroup group;
    group.parent_group = parent;
    state.ctx->transform_groups.push_back(group);
    return static_cast<std::uint16_t>(state.ctx->transform_groups.size() - 1);
}

}  // namespace qenc::lower::test
