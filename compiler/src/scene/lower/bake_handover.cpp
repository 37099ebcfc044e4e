// Phase 6, first stretch: bounded dynamic declarations that produced no
// runtime property, the error gate after the overlay passes, and the static
// bake of the leading run of commands that never change.

#include <fmt/format.h>

#include "scene/bake/bake.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower {

namespace {

// Every declared bounded field of a lowered object must have become a
// runtime property; otherwise the application would bind to nothing.
void check_unused_dynamics(DriverState& state) {
    const context::DynamicLowerContext& ctx = *state.ctx;
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        if (state.keys.statically_hidden[i] || state.keys.in_template[i]) continue;
        const json::Value* declared = json::member(state.objects[i], "__qen_dynamic");
        if (declared == nullptr || !declared->is_object()) continue;
        // Members come in ascending byte order of their keys.
        for (const auto& entry : declared->items()) {
            const std::string& key = entry.key();
            if (ctx.state_slots.contains(fmt::format("__obj{}_{}", i, key))) continue;
            helpers::push_object_diagnostic(
                diagnostics::Diagnostic::error_with(
                    "QENC-RS-DYNAMIC-UNUSED",
                    fmt::format("bounded dynamic {} did not generate a runtime property for this object", key)),
                fmt::format("$.objects[{}].{}", i, key), key, state.reports(i));
        }
    }
}

// Objects whose drawing may change at run time: containers, objects moved
// by runtime offsets and objects whose visibility is bound.
std::vector<std::uint8_t> runtime_varying_marks(const DriverState& state) {
    const context::DynamicLowerContext& ctx = *state.ctx;
    std::vector<std::uint8_t> marks(state.objects.size(), 0);
    const auto mark = [&](std::size_t object) {
        if (object < marks.size()) marks[object] = 1;
    };
    for (std::size_t i = 0; i < marks.size() && i < state.container_flags.size(); ++i) {
        if (state.container_flags[i] != 0) marks[i] = 1;
    }
    for (const scene::ir::StaticTransformRoot& root : ctx.static_transform_roots) mark(root.object);
    for (const auto& [object, slot] : ctx.object_visible_slots) mark(object);
    return marks;
}

}  // namespace

bool check_and_bake(DriverState& state) {
    check_unused_dynamics(state);
    if (state.gate_stops()) return false;

    state.runtime_varying = runtime_varying_marks(state);
    state.bake_summary.reset();
    if (!state.inputs.options.static_bake) return true;
    state.bake_summary = bake::bake_scene(
        state.commands, state.command_owners, state.spans, *state.ctx, *state.resources, *state.spec, state.scene,
        state.inputs.pixel_format, static_cast<std::int16_t>(state.screen_w), static_cast<std::int16_t>(state.screen_h),
        state.inputs.stride_alignment, state.runtime_varying, state.inputs.static_bake_min_commands);
    return true;
}

}  // namespace qenc::lower
