#pragma once
// Dynamic property declarations: a geometry or appearance field written as
// {"min", "max", "default"[, "property"]} becomes changeable at run time. The
// field takes its default and the declaration moves into the object's
// "__qen_dynamic" record, which layout and lowering read.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frontend/composite.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// A field that may be declared, with its inclusive bounds.
struct DynamicFieldRange {
    std::string_view field;
    std::int64_t lowest;
    std::int64_t highest;
};

// The declarable fields, in the order they are checked.
inline constexpr std::array<DynamicFieldRange, 8> DYNAMIC_FIELD_RANGES = {{
    {"x", -32768, 32767},
    {"y", -32768, 32767},
    {"w", 1, 32767},
    {"h", 1, 32767},
    {"opacity", 0, 255},
    {"radius", 0, 32767},
    {"start_angle", 0, 359},
    {"rotation", -32768, 32767},
}};

// One lower-case ASCII letter, then lower-case letters and digits in groups
// joined by single "_": "pos_x2" is one, "Pos_X", "pos__x", "_pos" are not.
bool is_lower_snake_case(std::string_view text) noexcept;

// Checks every declaration of every object (a JSON object with a string
// "type" whose kind declares the field), in list and table order, and
// records it. Declarations with unknown keys or a missing or non-integer
// "min", "max" or "default" are reported where needed and left alone; range,
// order, property-key and duplicate problems are reported ("QENC-RS-DYNAMIC")
// and the declaration is still recorded.
void declare_dynamic_properties(std::vector<json::Value>& objects, Diagnostics& diagnostics);

}  // namespace qenc::frontend
