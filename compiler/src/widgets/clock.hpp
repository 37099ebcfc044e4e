#pragma once
// Analog clock face: a filled disc, an optional ring, twelve hour dots and
// three independent hands with a centre cap, all in fixed proportions of a
// square box. Each hand is a needle whose angle (degrees clockwise from 12
// o'clock) is a runtime value, so application code moves the hands.

#include "widgets/mod/lower.hpp"

namespace qenc::widgets {

void lower_clock(const ValueWidget& input);

}  // namespace qenc::widgets
