#pragma once
// The two ranged-value bars: a slider (track, fill and an optional round
// knob the user drags) and its read-only counterpart, the progress bar
// (background and fill). Both draw the fill over its full extent and give
// the runtime the value as a percent together with the value mode that says
// which dimension of the command it scales (or along which axis the knob
// moves); the runtime owns the value from then on.

#include "widgets/mod/lower.hpp"

namespace qenc::widgets {

// Track, fill and knob of a slider, one runtime property driving fill then
// knob, and its drag input over a band at least 40 pixels thick.
void lower_slider(const ValueWidget& widget);

// Background and fill of a progress bar with its runtime value.
void emit_progress(const ValueWidget& widget);

}  // namespace qenc::widgets
