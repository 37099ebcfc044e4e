#pragma once
// A button's state images: a normal image, a selected image for a checked
// button, a pressed and a pressed-and-selected image (given, or the normal
// and selected images darkened by the press style) and a disabled image,
// each lowered as its own run of commands and shown by the button's
// pressed, checked and enabled states.

#include <optional>
#include <string_view>

#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::content {

// The states the state images registered that the button's actions drive.
struct ButtonStates {
    std::optional<context::BoundProperty> pressed;
    std::optional<context::BoundProperty> checked;  // only for a checkable button
};

// `input` for another object map (a rewritten copy) and type name; every
// other member is passed through.
widgets::WidgetLowerContext record_for(const widgets::WidgetLowerContext& input, const json::Value& object,
                                       std::string_view type);

// Lowers the rows normal, selected, pressed, pressed_selected and disabled
// over `box` (the button's valid box) and ties them to their states; none,
// registering no state, when the normal image is missing or drew nothing,
// or after an error.
std::optional<ButtonStates> button_state_images(widgets::WidgetLowerContext& input, const scene::ir::Box& box);

}  // namespace qenc::content
