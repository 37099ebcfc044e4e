#pragma once
// The widget inventory: every registry kind with its field groups, fields
// and a few totals, as Markdown or as JSON rows, and the facet word that
// names a field group. Built only from the registry, so two runs of one
// program give the same bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "widget/registry.hpp"

namespace qenc::codegen {

// The facet word of a field group, found by the exact sequence of its field
// names ("core", "layout", "fill", ...), or "unknown".
std::string_view field_category(std::span<const widget::FieldSpec> group);

// "Composite" or "Widget".
std::string_view inventory_kind_label(const widget::WidgetSpec& kind);

// The kind's facets, one per shared group in order.
std::vector<std::string_view> inventory_facets(const widget::WidgetSpec& kind);

// The Markdown rows: "| `name` | `Label` | facets | fields | yes/no |" of a
// kind and "| `name` | `kind` | req | dyn | default | description |" of a field.
std::string inventory_component_line(const widget::WidgetSpec& kind);
std::string inventory_field_line(const widget::FieldSpec& field);

// The count increased by the fields whose schema entry for `kind` says
// "dynamic": true (which may differ from the field's own flag).
std::uint64_t count_dynamic_fields(const widget::WidgetSpec& kind, std::span<const widget::FieldSpec* const> fields,
                                   std::uint64_t count);

// One JSON row per kind, appended in order.
void inventory_widget_rows(std::span<const widget::WidgetSpec> kinds, std::vector<json::Value>& rows);
// One JSON row per field (its schema entry with "name"), appended in order.
void inventory_field_rows(const widget::WidgetSpec& kind, std::span<const widget::FieldSpec* const> fields,
                          std::vector<json::Value>& rows);

// The Markdown inventory; its line list ends with an empty line.
std::string emit_inventory_markdown();

// {"composite_count", "widget_count", "widgets"} as pretty JSON and one line feed.
std::string emit_inventory_json();

}  // namespace qenc::codegen
