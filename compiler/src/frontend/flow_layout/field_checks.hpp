#pragma once
// The checks auto-layout runs before it places anything: layout fields on
// kinds that do not declare them, values outside their declared kind and
// range, layout requirements (grid columns, spans, wrapping axes), layout on
// expanded composites, and geometry that the layout would have to set while
// the author made it runtime-bindable. Kinds, ranges and choices come from
// the widget registry.

#include <cstddef>
#include <string_view>
#include <vector>

#include "frontend/flow_layout/flow_layout.hpp"
#include "json/json.hpp"
#include "widget/registry.hpp"

namespace qenc::flow_layout {

// Whether `kind` declares a field named like `field` among its shared groups
// and its own fields.
bool widget_has_field(const widget::WidgetSpec& kind, const widget::FieldSpec& field);

// A key is dynamic on an object when the object's "__qen_dynamic" map holds
// it (whatever its value) or when the object's own value for it is a JSON object.
bool is_dynamic_key(const json::Value& object, std::string_view key);

// When `key` is dynamic on the object at `index`, appends
// "QENC-RS-LAYOUT-DYNAMIC" ("explicit layout alignment conflicts with bounded
// dynamic geometry") and returns true; otherwise appends nothing.
bool check_layout_alignment(const json::Value& object, std::size_t index, std::string_view key,
                            Diagnostics& diagnostics);

// Checks the 22 layout fields of every object in scene order, then the
// layout requirements of the objects whose fields passed. Objects that still
// carry "use" are skipped. Reports every problem; true when it reported nothing.
bool check_layout_fields(const std::vector<json::Value>& objects, Diagnostics& diagnostics);

}  // namespace qenc::flow_layout
