#pragma once
// The round gauges: an arc (optional track and an indicator whose visible
// sweep the runtime scales with a percent value; with an authored bind a
// draggable ranged control) and a needle (one hand rotated about the centre
// of its box by an angle in degrees that stays a runtime property).
//
// Angles are integer degrees clockwise from 12 o'clock; centre and radius
// are the runtime's business, both gauges draw over their whole box.

#include "widgets/mod/lower.hpp"

namespace qenc::widgets {

// Track and indicator of an arc, its value state and, when bound, its drag input.
void lower_arc(const ValueWidget& widget);

// The needle command with its angle state and needle_angle effect.
void lower_needle(const ValueWidget& widget);

}  // namespace qenc::widgets
