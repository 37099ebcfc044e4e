#include "scene/lower/state.hpp"

namespace qenc::lower {

bool DriverState::has_error() const {
    return diagnostics::has_error(diagnostics);
}

widgets::WidgetLowerContext DriverState::object_lowering(std::size_t index, const json::Value& object,
                                                         std::string_view type) {
    return widgets::WidgetLowerContext{scene,     object,      type,      *spec,     commands,   *ctx,
                                       *resources, objects,    positions, diagnostics, index,    inputs.file,
                                       inputs.pixel_format};
}

bool run_lowering_phases(DriverState& state) {
    if (!prepare_scene(state)) return false;
    if (!build_fonts_and_state(state)) return false;
    resolve_positions(state);
    lower_objects(state);
    finish_object_loop(state);
    if (!check_and_bake(state)) return false;
    build_action_table(state);
    assign_transform_groups(state);
    copy_cyclic_pages(state);
    return true;
}

}  // namespace qenc::lower
