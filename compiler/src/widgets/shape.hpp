#pragma once
// Plain geometry without an image asset: rectangle, rounded rectangle,
// circle, ellipse or straight line. Fills are drawn in "bg_color"; borders,
// rings and lines in "border_color".

#include "widgets/mod/lower.hpp"

namespace qenc::widgets {

// The shape's own commands (fill, border or ring, or line), each tied to the
// dynamic theme colour of its field when the object names one.
void emit_shape(const ValueWidget& input);

}  // namespace qenc::widgets
