#pragma once
// Auto-layout of a scene's object list: size bounds are applied, then every
// layout container places its children, parents before the containers
// inside them. Grid and wrapping containers go to flow_layout; single-line
// rows and columns are placed here. Only "x", "y", "w" and "h" are written.

#include <vector>

#include "frontend/composite.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// Lays out every container of `objects`. Nothing is written when the bound
// or layout-field checks report a problem; a row or column whose placement
// would set runtime-bindable geometry is skipped with an error. When a grid
// or wrapping container exists the run is all or nothing: any error it
// reports leaves the whole list as it was.
void apply_layouts(std::vector<json::Value>& objects, Diagnostics& diagnostics);

}  // namespace qenc::frontend
