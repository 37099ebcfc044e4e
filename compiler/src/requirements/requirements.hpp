#pragma once
// What a project needs from the runtime's fixed pools: the per-scene record,
// how scenes fold into one, the derived glyph-run capacity, the 80-byte
// requirements member the bundle carries, the check against configured build
// limits, and the record's JSON form.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "format/spec.hpp"

namespace qenc::requirements {

enum class JsonErrorKind { InvalidType, InvalidValue, InvalidLength };

// Failure of reading the record from JSON.
struct JsonError : ModuleError<JsonErrorKind> {
    using ModuleError::ModuleError;
};

// Eleven counts, all 0 by default. The same type carries build limits, where
// 0 means no limit. The declaration order is the order of the JSON array
// form, of the capacity check's lines and of the binary record.
struct BundleRequirements {
    std::uint32_t scene_count = 0;
    std::uint32_t list_count = 0;
    std::uint32_t list_max_slots = 0;
    std::uint32_t list_text_slots = 0;
    std::uint32_t text_slots = 0;
    std::uint32_t dynamic_image_slots = 0;
    std::uint32_t component_instances = 0;
    std::uint32_t stack_view_max_depth = 0;
    std::uint32_t glyph_run_slots = 0;
    std::uint32_t instance_states_per_slot = 0;
    std::uint32_t asset_anims = 0;

    // Folds one scene in: list_count and text_slots add up (saturating),
    // scene_count stays as the caller set it, every other count takes the
    // larger value.
    void merge_scene(const BundleRequirements& scene);

    // max(glyph_run_slots, list_count * list_max_slots * list_text_slots +
    // text_slots + 2), saturating after each step.
    std::uint32_t glyph_run_slots_or_formula() const;

    // An object keyed by field name (keys sorted); glyph_run_slots is the
    // stored value, not the derived one.
    nlohmann::json to_json() const;

    // From an object (unknown keys ignored, missing fields 0) or an array in
    // field order (at most eleven elements).
    static std::expected<BundleRequirements, JsonError> from_json_value(const nlohmann::json& value);

    bool operator==(const BundleRequirements&) const = default;
};

enum class RequirementsErrorKind { Format, FieldRange };

// `cause` stays empty: neither kind wraps an error with causes.
struct RequirementsError : ModuleError<RequirementsErrorKind>, FromLowerLayers<RequirementsError> {
    using ModuleError::ModuleError;

    std::optional<format::FormatError> format;  // Format
    std::string field;                          // FieldRange: the record field that does not fit

    static RequirementsError field_range(std::string_view field);
};

// The requirements member: a file header followed by one requirements
// record. A count too wide for its record field is FieldRange naming the
// field.
std::expected<std::vector<std::uint8_t>, RequirementsError> build_member(std::uint32_t target_profile_id,
                                                                         const BundleRequirements& requirements);

// Nothing when every need fits its limit (0 = no limit), otherwise the
// message that stops the build.
std::optional<std::string> validate_project_requirements(const BundleRequirements& needs,
                                                         const BundleRequirements& limits);

}  // namespace qenc::requirements
