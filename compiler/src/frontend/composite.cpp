/*
 * Builds the JSON objects and events that composites expand into, and carries settings over from
 * the composite to its parts. The event builders layer on one another: a key click is a composite
 * click, which is a plain click event with an argument, wrapped in a list. The copying helpers
 * write only keys the source has, so what a target already holds otherwise stands. Sizes are
 * computed from the composite alone, before any object is generated.
 */
#include "frontend/composite.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/limits.hpp"
#include "widget/markers.hpp"

namespace qenc::frontend {

using json::member;

std::optional<json::Value> parent_value(const std::optional<json::Value>& explicit_value, const json::Value& object) {
    if (explicit_value) return explicit_value;
    if (const json::Value* parent = member(object, "parent")) return *parent;
    return std::nullopt;
}

// Writes one of the two parent keys: "parent_name" wins when the composite has both, and with
// neither the target gets "parent": -1.
void set_parent_reference(json::Value& target, const json::Value& composite) {
    if (const json::Value* name = member(composite, "parent_name")) {
        target["parent_name"] = *name;
        return;
    }
    auto parent = parent_value(std::nullopt, composite);
    target["parent"] = parent ? std::move(*parent) : json::Value(std::int64_t{-1});
}

json::Value placed_object(std::string_view type, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    json::Value o = json::Value::object();
    o["type"] = type;
    o["x"] = x;
    o["y"] = y;
    o["w"] = w;
    o["h"] = h;
    return o;
}

// Clamps to 4294967295, because a plain cast would wrap: index 4294967296 would become 0 and blame
// the first object.
std::uint32_t diagnostic_object_index(std::size_t index) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(index, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<CompositeExpansion> reject_composite(Diagnostics& diagnostics, std::string_view code,
                                                   std::string message) {
    diagnostics.push_back(diagnostics::Diagnostic::error_with(code, std::move(message)));
    return std::nullopt;
}

json::Value click_event(std::string_view action, std::string_view target_name) {
    json::Value e = json::Value::object();
    e["event"] = "click";
    e["action"] = action;
    e["target_name"] = target_name;
    return e;
}

// For name "pad" and arg 65 the result is a one-entry list: a click that calls "pad_key" with
// "arg" 65.
json::Value composite_click_event(std::string_view name, std::int64_t arg) {
    json::Value e = click_event("call", fmt::format("{}_key", name));
    e["arg"] = arg;
    return json::Value::array({std::move(e)});
}

json::Value key_click_events(std::string_view keyboard_name, char32_t character) {
    return composite_click_event(keyboard_name, static_cast<std::int64_t>(character));
}

// The list holds the hide before the show.
json::Value layer_switch_events(std::string_view hide_target, std::string_view show_target) {
    return json::Value::array({click_event("hide", hide_target), click_event("show", show_target)});
}

// An entry that is not an object counts as well, so callers may treat the entries as objects once
// this returns nothing.
std::optional<std::size_t> first_component_use(const std::vector<json::Value>& objects) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i].is_object() || objects[i].contains("use")) return i;
    }
    return std::nullopt;
}

void copy_present_keys(const json::Value& source, json::Value& target, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        if (const json::Value* v = member(source, key)) target[std::string(key)] = *v;
    }
}

// The theme marker is read only when the field itself holds a string; with the fallback colour
// there is no theme.
PartColor part_color(const json::Value& composite, std::string_view field, std::string_view fallback) {
    const auto text = read_string(composite, field);
    if (!text) return PartColor{fallback, std::nullopt};
    return PartColor{*text, read_string(composite, fmt::format("{}{}", widget::kThemeMarkerPrefix, field))};
}

void set_part_color(json::Value& part, std::string_view field, const PartColor& color) {
    part[std::string(field)] = color.text;
    if (color.theme) part[fmt::format("{}{}", widget::kThemeMarkerPrefix, field)] = *color.theme;
}

void copy_enabled_fields(const json::Value& source, json::Value& target) {
    copy_present_keys(source, target, {"enabled", "disabled_color", "disabled_opacity"});
}

// For ["a", "", 3] the count is 2, or 1 with `non_empty`; a null pointer or a non-array gives 0.
std::uint64_t count_strings(const json::Value* list, bool non_empty) {
    if (list == nullptr || !list->is_array()) return 0;
    return static_cast<std::uint64_t>(std::count_if(list->begin(), list->end(), [non_empty](const json::Value& entry) {
        return entry.is_string() && !(non_empty && entry.get_ref<const std::string&>().empty());
    }));
}

// Values under `lists` count once per list copy, all others once per object: 10 objects, 40 bytes
// of plain values, 100 of listed ones and 2 list copies give 10 * 40 + 100 * 2 = 600. The sums
// saturate, since a wrapped total would look small.
CompositeSize composite_size(const json::Value& composite, std::uint64_t objects,
                             std::initializer_list<std::string_view> lists, std::uint64_t list_copies) {
    std::uint64_t each = 0;  // the values every generated object is counted with
    std::uint64_t listed = 0;
    if (composite.is_object()) {
        for (const auto& [key, value] : composite.get_ref<const json::Value::object_t&>()) {
            const std::uint64_t size = measured_size(value);
            if (std::ranges::find(lists, std::string_view(key)) != lists.end()) {
                listed = num::sat_add(listed, size);
            } else {
                each = num::sat_add(each, size);
            }
        }
    }
    return CompositeSize{objects, num::sat_add(num::sat_mul(objects, each), num::sat_mul(listed, list_copies))};
}

}  // namespace qenc::frontend
