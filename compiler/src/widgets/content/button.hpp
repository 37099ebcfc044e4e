#pragma once
// The button: a clickable surface with an optional shadow, background,
// border, outline, image (or state images) and centred text, a hit region,
// and the runtime states that show press feedback and, for a checkable
// button, its selected look.

#include <cstdint>
#include <optional>

#include "json/json.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::content {

// How a button looks while pressed, when it asks for press feedback at all.
struct ButtonPressStyle {
    bool keep_shadow = true;  // the static shadow stays visible while pressed
    std::uint8_t dim = 0;     // darkening of the background or image, 0 none to 255 black

    bool operator==(const ButtonPressStyle&) const = default;
};

// None unless the object has "press_feedback", "pressed_dim",
// "pressed_color" or "pressed_shadow" (any value). The dim is 0 for
// "press_feedback" false, else the low 8 bits of a non-negative integer
// "pressed_dim", else 96; a boolean "pressed_shadow" sets keep_shadow.
std::optional<ButtonPressStyle> button_press_style(const json::Value& object);

// `color` (a word of `pixel_format`) with every channel scaled by
// (255 - amount) / 255 in its own width, rounded to nearest: rgb565 as
// 5/6/5 bits; other formats scale three 8-bit channels and keep bits 24-31.
std::uint32_t dim_color(std::uint32_t color, std::uint8_t amount, std::uint8_t pixel_format);

// Appends the button's commands and registers its states, hit region and
// actions. Draw order: shadow, background, pressed background, border,
// outline, image or state images, text, pressed placeholder.
void lower_button(widgets::WidgetLowerContext& input);

}  // namespace qenc::content
