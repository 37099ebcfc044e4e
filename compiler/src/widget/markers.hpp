#pragma once
// Marker keys that the preprocessing and the linked compile write on scene
// objects and that the registry's checks, the layout and the lowering read
// back. Keys beginning "__qen_" are internal to the compiler.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace qenc::widget {

// The per-object record of bounded dynamic declarations.
inline constexpr std::string_view kDynamicKey = "__qen_dynamic";
// Followed by a colour field's name: the theme that field is bound to.
inline constexpr std::string_view kThemeMarkerPrefix = "__qen_theme_";
// On each carrier of a linked compile's shared resources (true), which stand
// in front of a scene's own objects and so move every index the scene wrote.
inline constexpr std::string_view kRegistryCarrierKey = "__qen_registry";

// On an event entry a top-level action became: the action's position in the
// scene's "actions", so that what is found wrong with the entry is said at
// the action the author wrote.
inline constexpr std::string_view kSceneActionKey = "__qen_scene_action";

// Whether `object` is a carrier of a linked compile's shared resources.
inline bool is_registry_carrier(const json::Value& object) {
    const json::Value* marked = json::member(object, kRegistryCarrierKey);
    return marked != nullptr && marked->is_boolean() && marked->get<bool>();
}

// The position of the top-level action that event entry `entry` became;
// nothing for an entry its object holds of its own.
inline std::optional<std::uint64_t> scene_action_of(const json::Value& entry) {
    const json::Value* marker = json::member(entry, kSceneActionKey);
    return marker != nullptr ? json::as_u64(*marker) : std::nullopt;
}

}  // namespace qenc::widget
