#pragma once
// The switch widget: a rounded track coloured by the on or off state and a
// round knob that travels along it. One value state (0 off, 100 on) places
// the knob, one colour state ("__track{index}") colours the track, and a
// click animates between the two.

#include <expected>
#include <string_view>

#include "json/json.hpp"
#include "lowering/context/error.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::toggle {

// The value of colour field `field` of the working copy `object`, filled in
// first with the default string the registry declares for that field of
// "toggle" when the key is absent; a present key keeps its value, whatever
// it is. A field without a string default is an internal error.
std::expected<const json::Value*, context::ContextError> toggle_color_default(json::Value& object,
                                                                             std::string_view field);

}  // namespace qenc::toggle

namespace qenc::widgets {

// Track, value and track-colour states, click input, then the knob.
void emit_toggle(const ValueWidget& widget);

}  // namespace qenc::widgets
