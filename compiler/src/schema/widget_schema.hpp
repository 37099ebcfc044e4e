#pragma once
// The widget schema: the machine-readable form of the widget registry that
// editors, agents and the authoring schema consume. The authoring schema
// fingerprints its compact bytes, so it is rebuilt exactly from the registry
// every time; every object keeps its keys in ascending byte order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "widget/registry.hpp"

namespace qenc::widget {

// The lower and upper limits a bounded runtime declaration of `field` may
// take, for the eight fields that can be declared at all.
struct DynamicLimits {
    std::int64_t min = 0;
    std::int64_t max = 0;
};
// Limits of "x", "y", "w", "h", "opacity", "radius", "start_angle" or
// "rotation"; none for any other name.
std::optional<DynamicLimits> dynamic_candidate_limits(std::string_view field) noexcept;

// "depth", "ripple", "spacing", "opacity", "strength", "softness",
// "fg_color", "particles", "period_ms" and "image_set" of the effect-family
// kinds (effect, carousel, flip_card, charging_orb), which update through
// generated runtime setters.
bool is_runtime_style_field(std::string_view kind, std::string_view field) noexcept;

// A declared default as the schema writes it (non-negative integers
// unsigned, as the JSON reader gives them); null for no default.
nlohmann::json default_json(const FieldDefault& value);

// The field's entry in the widget schema of `kind`: FieldSpec::to_json with
// "dynamic" decided by the runtime-update classification for the candidate
// fields (plus their "dynamic_expression"), and the runtime-style marks.
nlohmann::json field_schema_json(const WidgetSpec& kind, const FieldSpec& field);

}  // namespace qenc::widget

namespace qenc::schema {

// The widget schema: kind name -> kind entry, for every registry kind.
nlohmann::json emit_schema();

}  // namespace qenc::schema
