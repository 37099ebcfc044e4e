#pragma once
// The grid: a multi-column collection whose cells are instances of a user
// cell template. With a "cell_template" it becomes one repeater record whose
// cell size, template id and resource slot the lowering driver fills in
// after measuring the template; without one, opaque placeholder cells show
// the layout. Either way the object's own box is drawn first.

#include "widgets/mod/lower.hpp"

namespace qenc::widgets {

// Pushes no diagnostic of its own (the box's come from the rectangle
// lowering and the position resolution).
void lower_grid(WidgetLowerContext& input);

}  // namespace qenc::widgets
