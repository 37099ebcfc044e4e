/*
 * Reads small facts out of scene JSON: it splits overlay objects from a list, lists the keys of a
 * map, and reads an optional integer with a report when its type is wrong. The functions keep no
 * state between calls and work only on what they are given. The two extra-key functions share one
 * helper whose result points into the caller's map, so it must not outlive that map or a change to
 * its keys.
 */
#include "frontend/filters.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "unicode/text.hpp"

namespace qenc::frontend {

bool is_overlay(const json::Value& object) {
    if (!object.is_object()) return false;
    const auto marker = object.find(kOverlayKey);
    // The type test has to come before get<bool>, which throws on any other type; a marker such as
    // 1 or "true" counts as no overlay.
    return marker != object.end() && marker->is_boolean() && marker->get<bool>();
}

namespace {

// Keys of `map` (byte order) that are none of `known`, compared byte for byte.
std::vector<std::string_view> extra_keys(const json::Value& map, std::span<const std::string_view> known) {
    std::vector<std::string_view> extra;
    if (!map.is_object()) return extra;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const std::string& key = it.key();  // lives in `map`
        if (std::find(known.begin(), known.end(), std::string_view(key)) == known.end()) extra.push_back(key);
    }
    return extra;
}

}  // namespace

void take_overlays(std::vector<json::Value>& objects, std::vector<json::Value>& overlays) {
    // One stable partition by hand: moved objects go out in order, the rest
    // close up in order.
    std::size_t kept = 0;
    // With A, overlay B and C: A stays at 0, B goes to `overlays`, C moves from 2 to 1, and the
    // erase below drops the moved-from tail from 2 on.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (is_overlay(objects[i])) {
            overlays.push_back(std::move(objects[i]));
        } else {
            // Until the first overlay is met, `kept` equals `i` and the object already stands in
            // its place.
            if (kept != i) objects[kept] = std::move(objects[i]);
            ++kept;
        }
    }
    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(kept), objects.end());
}

std::vector<std::string_view> component_extra_keys(const json::Value& definition) {
    return extra_keys(definition, COMPONENT_DECLARATION_KEYS);
}

std::vector<std::string_view> property_extra_keys(const json::Value& declaration) {
    static constexpr std::array<std::string_view, 4> kRead = {"default", "min", "max", "property"};
    return extra_keys(declaration, kRead);
}

std::optional<std::int64_t> read_int_property(const PropertyReadContext& context, std::string_view key) {
    if (!context.declaration.is_object()) return std::nullopt;
    const auto it = context.declaration.find(key);
    if (it == context.declaration.end()) return std::nullopt;
    // A caller gets the same empty result for an absent key and for a wrong type; only the
    // diagnostics list tells them apart.
    if (const auto v = json::as_i64(*it)) return v;
    context.diagnostics.push_back(diagnostics::Diagnostic::error_with(
        "QENC-RS-DYNAMIC", fmt::format("{}.{}: expected integer", context.location, key)));
    return std::nullopt;
}

std::string quoted_key_list(const json::Value* map) {
    std::vector<std::string> names;
    if (map != nullptr && map->is_object()) {
        names.reserve(map->size());
        for (const auto& [name, value] : map->get_ref<const json::Value::object_t&>()) names.push_back(name);
    }
    return text::quoted_list(names);
}

}  // namespace qenc::frontend
