#pragma once
// Marker keys that the preprocessing and the linked compile write on scene
// objects and that the registry's checks, the layout and the lowering read
// back. Keys beginning "__qen_" are internal to the compiler.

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

// Whether `object` is a carrier of a linked compile's shared resources.
inline bool is_registry_carrier(const json::Value& object) {
    const json::Value* marked = json::member(object, kRegistryCarrierKey);
    return marked != nullptr && marked->is_boolean() && marked->get<bool>();
}

}  // namespace qenc::widget
