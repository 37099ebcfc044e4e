#pragma once
// The checks and lists auto-layout starts from: contradicting size bounds,
// bounds on geometry the author made runtime-bindable, and the layout
// containers of a scene. The flow placement and its shared readers live in
// flow_layout; the frontend names them here as its own.

#include <cstddef>
#include <vector>

#include "frontend/composite.hpp"
#include "frontend/flow_layout/field_checks.hpp"
#include "frontend/flow_layout/flow_layout.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

using flow_layout::check_layout_alignment;
using flow_layout::distribute_grow;
using flow_layout::LayoutAlign;
using flow_layout::LayoutChild;
using flow_layout::parse_alignment;
using flow_layout::read_nonneg_int;
using flow_layout::read_size_bounds;
using flow_layout::widget_has_field;

// Per object (not "use" references) and per axis, width then height: a
// maximum below the minimum ("QENC-RS-LAYOUT-BOUNDS"), and a bound together
// with a dynamic size key ("QENC-RS-LAYOUT-DYNAMIC"). Reports every problem;
// true when it reported nothing.
bool check_layout_bounds(const std::vector<json::Value>& objects, Diagnostics& diagnostics);

// The indices, in scene order, of the objects whose "layout" is a string.
std::vector<std::size_t> collect_layout_containers(const std::vector<json::Value>& objects);

}  // namespace qenc::frontend
