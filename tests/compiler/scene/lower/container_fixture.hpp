#pragma once
// Scenes lowered through the container path alone: the phases before the
// object loop, then `lower_container` for every object of the ten
// container-like types, in index order; other objects, statically hidden
// ones and template members are left out, as the loop leaves them.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver_fixture.hpp"

namespace qenc::lower::test {

inline bool is_container_type(std::string_view type) {
    static constexpr std::array<std::string_view, 10> kTypes = {
        "container", "rect",     "rectangle", "fill_rect", "round_rect",
        "layer",     "drawer",   "dropdown",  "page_flow", "stackview"};
    for (const std::string_view known : kTypes) {
        if (known == type) return true;
    }
    return false;
}

inline std::unique_ptr<Driven> lower_containers(const DriverScene& scene, std::string_view scene_text,
                                                std::uint8_t pixel_format = 0) {
    auto run = scene.run(scene_text, Phase::positions, [pixel_format](LowerInputs& in) { in.pixel_format = pixel_format; });
    if (!run->went_on) {
        ADD_FAILURE() << "the phases before the loop stopped: " << run->reported().dump();
        return run;
    }
    DriverState& state = *run->state;
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        if (state.keys.statically_hidden[i] || state.keys.in_template[i]) continue;
        const json::Value& object = state.objects[i];
        const std::string* type = json::string_member(object, "type");
        if (type != nullptr && is_container_type(*type)) lower_container(state, i, object, *type);
    }
    return run;
}

}  // namespace qenc::lower::test
