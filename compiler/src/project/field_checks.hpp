#pragma once
// Authored object fields against the widget registry: the styling keys an
// object's kind must declare (margins, size limits, alignment, outlines,
// shadows, pressed-state styling, a few opacities), and the value-kind test
// of one present field against its declaration.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "widget/registry.hpp"

namespace qenc::project {

// Keys beginning "outline_", "shadow_" or "margin_", and the size limits,
// alignments, pressed-state keys and opacities of the styling family.
bool is_styling_key(std::string_view key);

// Whether `value` has the shape the field's kind admits and, for int and
// number fields, lies within the field's integer or float bounds.
bool field_value_matches(const widget::FieldSpec& field, const json::Value& value);

// Appends "QENC-RS-SCHEMA-FIELD" when the value does not match its field,
// located on the value in `text` (on the key when only that is found; an
// empty text locates nothing) and carrying `file` when one is given.
void check_schema_field(const std::optional<std::filesystem::path>& file, std::string_view text,
                        std::size_t object_index, const widget::FieldSpec& field, const json::Value& value,
                        std::vector<diagnostics::Diagnostic>& diagnostics);

// Appends that error whatever the value: "$.objects[i].field: invalid <kind>
// value", followed by `detail` when it is not empty (for a colour field
// without one, "; expected #RRGGBB or #RRGGBBAA"), located and carrying the
// file as above.
void push_schema_field_error(const std::optional<std::filesystem::path>& file, std::string_view text,
                             std::size_t object_index, const widget::FieldSpec& field, std::string_view detail,
                             std::vector<diagnostics::Diagnostic>& diagnostics);

// Over every object that is not a component use, in key order: a styling key
// its kind does not declare is "QENC-RS-UNSUPPORTED-FIELD" (path only); a
// declared one has its value checked, except a colour given as a theme
// reference. No diagnostic carries a file.
void check_object_fields(std::span<const json::Value> objects, std::vector<diagnostics::Diagnostic>& diagnostics);

}  // namespace qenc::project
