/*
 * Runs the lowering of one scene from start to finish on a single DriverState.
 * lower_scene_commands goes through the phases, the templates, the resources, the wire order and
 * the final assembly, and the first step that fails ends the run with the collected diagnostics.
 * The gates on DriverState turn errors and overflowed counts into that stop.
 */
#include "scene/lower/state.hpp"

namespace qenc::lower {

bool DriverState::has_error() const {
    return diagnostics::has_error(diagnostics);
}

// Reports at most one overflow, the context's before the resources', and from then on keeps
// answering true without adding another diagnostic.
bool DriverState::capacity_stops() {
    if (!capacity_reported) {
        const std::optional<context::ContextError>* overflow = nullptr;
        if (ctx && ctx->capacity_error()) {
            overflow = &ctx->capacity_error();
        } else if (resources && resources->capacity_error()) {
            overflow = &resources->capacity_error();
        }
        if (overflow) {
            capacity_reported = true;
            diagnostics.push_back(helpers::attach_file(
                diagnostics::Diagnostic::error_with("QENC-RS-CAPACITY", (*overflow)->message), inputs.file));
        }
    }
    return capacity_reported;
}

bool DriverState::gate_stops() {
    // Called for its effect: an overflow becomes an error in the diagnostics, which has_error then
    // finds.
    capacity_stops();
    return has_error();
}

widgets::WidgetLowerContext DriverState::object_lowering(std::size_t index, const json::Value& object,
                                                         std::string_view type) {
    return widgets::WidgetLowerContext{scene,     object,      type,      *spec,     commands,   *ctx,
                                       *resources, objects,    positions, diagnostics, index,    inputs.file,
                                       inputs.pixel_format};
}

// The order is fixed, as prepare_scene fills the objects and keys in the state before the other
// phases run.
bool run_lowering_phases(DriverState& state) {
    if (!prepare_scene(state)) return false;
    if (!build_fonts_and_state(state)) return false;
    resolve_positions(state);
    lower_objects(state);
    // A count that outgrew its field in the loop (actions, hits, slots)
    // already dooms the scene: nothing after the loop is worth doing.
    if (state.capacity_stops()) return false;
    finish_object_loop(state);
    if (!check_and_bake(state)) return false;
    build_action_table(state);
    assign_transform_groups(state);
    copy_cyclic_pages(state);
    return true;
}

}  // namespace qenc::lower

namespace qenc::lower {

std::expected<LoweredScene, helpers::Diagnostics> lower_scene_commands(const LowerInputs& inputs) {
    DriverState state(inputs);
    // Moves the diagnostics out of the state, so it is called only as the function returns.
    const auto stopped = [&] { return std::unexpected(std::move(state.diagnostics)); };
    if (!run_lowering_phases(state)) return stopped();
    if (!lower_templates(state)) return stopped();
    // Follows lower_templates because references held by template slots must be known before
    // unused ones are dropped.
    auto settled = settle_resources(state, state.templates);
    if (!settled) return stopped();
    auto tables = finalize_wire_order(state, state.templates);
    if (!tables) return stopped();
    auto lowered = assemble_lowered_scene(state, std::move(state.templates), std::move(*settled), std::move(*tables));
    if (!lowered) return stopped();
    return std::move(*lowered);
}

}  // namespace qenc::lower
