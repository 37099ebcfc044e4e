#pragma once
// The box decoration of one object: static shadow, background fill (flat,
// two-stop gradient or rounded), border and outline, in that order. The
// first step of the label, the image entry and the list, grid and message
// list; it draws and reports, and registers nothing at runtime.

#include "widgets/mod/lower.hpp"

namespace qenc::content {

void lower_rect(widgets::WidgetLowerContext& input);

}  // namespace qenc::content
