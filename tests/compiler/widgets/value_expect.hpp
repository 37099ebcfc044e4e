#pragma once
// Shared by the tests of the ranged and switch widgets: one object lowered
// through the dispatch, and expected values: the colours they use in each
// pixel format, written out, the rectangle command a lowerer pushes for a
// box, colour, radius and opacity, and the action of a widget's own input.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/widget_fixture.hpp"
#include "format/layout.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::widgets::test {

// The built-in value_mode codes the widgets write.
inline constexpr std::uint8_t kModeNone = 0;
inline constexpr std::uint8_t kModeWidth = 1;
inline constexpr std::uint8_t kModeHeight = 2;
inline constexpr std::uint8_t kModeOffsetX = 3;
inline constexpr std::uint8_t kModeOffsetY = 4;

// A filled rectangle as the widgets push it: rounded when the radius is not
// 0, else flat (gradient none, never marked opaque).
inline scene::ir::DrawCommand filled(const scene::ir::Box& box, std::uint32_t color, std::uint16_t radius,
                                     std::uint8_t opacity, std::optional<std::uint16_t> state, std::uint8_t mode) {
    const auto& qsb = format::layouts().qsb;
    if (radius == 0) {
        return {scene::ir::FillRect{state, color, 0, box, false, opacity, mode,
                                    static_cast<std::uint8_t>(qsb.grad_dir.none)}};
    }
    // Field by field: built in place, GCC 12 at -O2 takes the optional state for an uninitialised read.
    scene::ir::FillRoundRect fill;
    fill.state = state;
    fill.color = color;
    fill.box = box;
    fill.radius = radius;
    fill.opacity = opacity;
    fill.value_mode = mode;
    fill.stroke_mode = static_cast<std::uint8_t>(qsb.stroke_mode.inside);
    return {fill};
}

// A scene of the one object `object` (its JSON text), lowered through the dispatch.
inline Lowered lower_object(const WidgetScene& scene, const std::string& object, std::uint8_t pixel_format = 1) {
    return scene.lower(fmt::format(R"({{"objects": [{}]}})", object), {.pixel_format = pixel_format});
}

// The one action of a widget's input on its value bind, the scene's first bind.
inline scene::ir::ActionEntry input_action(std::string bind, std::uint8_t event, std::uint8_t action,
                                           std::uint32_t arg, std::vector<std::uint8_t> params = {}) {
    scene::ir::ActionEntry entry;
    entry.params = std::move(params);
    entry.target_name = std::move(bind);
    entry.arg = arg;
    entry.action_id = 1;
    entry.target_bind = 1;
    entry.event = event;
    entry.action = action;
    return entry;
}

}  // namespace qenc::widgets::test
