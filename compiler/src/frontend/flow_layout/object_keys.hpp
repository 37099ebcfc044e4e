#pragma once
// The reading conventions of scene objects, shared by the whole frontend, and
// the marker keys (internal to the compiler) that composite expansion and the
// later steps put on objects.
//
// An integer is a JSON integer taken as signed 64-bit (a float, another type,
// an unsigned value above the signed range or a missing key count as
// absent); a string is a JSON string; a bool is true or false. Anything else,
// and any key of a value that is not an object, counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "widget/markers.hpp"

namespace qenc::flow_layout {

inline constexpr std::string_view kCompositeIdKey = "__qen_composite_id";
inline constexpr std::string_view kCompositeGeometryKey = "__qen_composite_geometry";
inline constexpr std::string_view kCompositeOwnerKey = "__qen_composite_owner";
inline constexpr std::string_view kOverlayKey = "__qen_overlay";
inline constexpr std::string_view kPlaceholderKey = "__qen_placeholder";
inline constexpr std::string_view kComponentSourceKey = "__qen_component_source";
// On the first copy of a component's objects: the keys it took from the use
// (["parent_name", "x"]: "x", "y", "name", and the parent keys when the use
// gives either), so that what is found wrong with them is said at the use.
inline constexpr std::string_view kUseKeysKey = "__qen_use_keys";
// On a part a composite made: an object from each of the part's keys whose
// value the composite copied from one of its own keys to that key's name
// ({"image": "shift_icon"}), so what is found wrong with the value is said
// at the key the author wrote.
inline constexpr std::string_view kFieldSourceKey = "__qen_field_source";
using widget::is_registry_carrier;
using widget::kDynamicKey;
using widget::kRegistryCarrierKey;
using widget::kSceneActionKey;
using widget::scene_action_of;

using json::member;

inline std::optional<std::int64_t> read_int(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    return v == nullptr ? std::nullopt : json::as_i64(*v);
}

inline std::optional<std::string_view> read_string(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return std::string_view(v->get_ref<const std::string&>());
}

inline std::optional<bool> read_bool(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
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
