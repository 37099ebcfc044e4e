#pragma once
// Key lookups on scene objects shared by the layout code, and the marker
// keys that composite expansion puts on the objects it creates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace qenc::flow_layout {

inline constexpr std::string_view kCompositeIdKey = "__qen_composite_id";
inline constexpr std::string_view kCompositeGeometryKey = "__qen_composite_geometry";
inline constexpr std::string_view kCompositeOwnerKey = "__qen_composite_owner";
inline constexpr std::string_view kOverlayKey = "__qen_overlay";
inline constexpr std::string_view kPlaceholderKey = "__qen_placeholder";
inline constexpr std::string_view kDynamicKey = "__qen_dynamic";

// The value under `key`, or nullptr when `object` is not a JSON object or lacks the key.
inline const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A JSON integer that fits i64; anything else counts as absent.
inline std::optional<std::int64_t> int_at(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    return v == nullptr ? std::nullopt : json::as_i64(*v);
}

inline bool is_true(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

inline bool string_is(const json::Value& object, std::string_view key, std::string_view word) {
    const json::Value* v = member(object, key);
    return v != nullptr && v->is_string() && v->get_ref<const std::string&>() == word;
}

// A wrapping row/column or a grid: the containers flow_layout places.
inline bool is_flow_container(const json::Value& object) {
    return string_is(object, "layout", "grid") || is_true(object, "layout_wrap");
}

// Overlays, placeholders and the generated children of a composite never
// take part in a layout.
inline bool is_layout_exempt(const json::Value& object) {
    return is_true(object, kOverlayKey) || is_true(object, kPlaceholderKey) ||
           member(object, kCompositeOwnerKey) != nullptr;
}

}  // namespace qenc::flow_layout
