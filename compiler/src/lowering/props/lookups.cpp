/*
 * Looks up single members of a scene object and returns copies, so results don't depend on the
 * object's lifetime. Neither lookup keeps state, and each stops at the first member that is absent
 * or has the wrong shape.
 */
#include "lowering/props/lookups.hpp"
#include "widget/markers.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qenc::props {

namespace {

std::optional<std::int64_t> integer_member(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr) return std::nullopt;
    return json::as_i64(*value);
}

}  // namespace

std::optional<DynamicFieldSpec> dynamic_field_spec(const json::Value& object, std::string_view field) {
    const json::Value* declarations = json::member(object, widget::kDynamicKey);
    if (declarations == nullptr) return std::nullopt;
    // member() gives nothing for a declaration map or entry that is no object.
    const json::Value* declaration = json::member(*declarations, field);
    if (declaration == nullptr || !declaration->is_object()) return std::nullopt;
    const auto min = integer_member(*declaration, "min");
    // Tests for presence, not for zero: a bound of 0 is accepted. A missing bound rejects the
    // whole declaration and is never replaced by a default.
    if (!min) return std::nullopt;
    const auto max = integer_member(*declaration, "max");
    if (!max) return std::nullopt;
    const auto default_value = integer_member(*declaration, "default");
    if (!default_value) return std::nullopt;
    return DynamicFieldSpec{*min, *max, *default_value};
}

std::optional<std::string> theme_reference(const json::Value& object, std::string_view field) {
    const json::Value* theme = json::member(object, fmt::format("{}{}", widget::kThemeMarkerPrefix, field));
    // The type is checked first because get<std::string>() throws on a value that isn't a string.
    if (theme == nullptr || !theme->is_string()) return std::nullopt;
    return theme->get<std::string>();
}

}  // namespace qenc::props
