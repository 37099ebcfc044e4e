#include "frontend/preprocess.hpp"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "frontend/auto_layout.hpp"
#include "frontend/component_findings.hpp"
#include "frontend/components.hpp"
#include "frontend/dynamic.hpp"
#include "frontend/expand_macros.hpp"
#include "frontend/filters.hpp"
#include "frontend/limits.hpp"
#include "frontend/names.hpp"
#include "frontend/origins.hpp"
#include "frontend/styles.hpp"
#include "frontend/themes.hpp"
#include "project/field_checks.hpp"
#include "project/parent_checks.hpp"
#include "widget/registry.hpp"

namespace qenc::frontend {

namespace {

bool holds_error(const Diagnostics& diagnostics) { return diagnostics::has_error(diagnostics); }

// A copy of the document's `key`, or nothing.
std::optional<json::Value> copy_of(const json::Value& scene, std::string_view key) {
    const json::Value* value = json::member(scene, key);
    return value == nullptr ? std::nullopt : std::optional<json::Value>(*value);
}

const json::Value* pointer(const std::optional<json::Value>& value) { return value ? &*value : nullptr; }

// A composite the first pass left unexpanded (it may come from a component).
bool has_pending_composite(const std::vector<json::Value>& objects) {
    return std::ranges::any_of(objects, [](const json::Value& object) {
        if (!object.is_object() || object.contains(kCompositeGeometryKey)) return false;
        const auto type = read_string(object, "type");
        const widget::WidgetSpec* kind = type ? widget::kind_for(*type) : nullptr;
        return kind != nullptr && kind->composite;
    });
}

// The authored index behind the entry `marker` of `object` when that entry
// names an earlier object of the list, whose origin is known.
std::optional<std::size_t> origin_through(const json::Value& object, std::string_view marker,
                                          const ObjectOrigins& origins) {
    const json::Value* owner = json::member(object, marker);
    if (owner != nullptr && marker == kComponentSourceKey) {
        owner = owner->is_array() && !owner->empty() ? &(*owner)[0] : nullptr;
    }
    const auto index = owner == nullptr ? std::nullopt : json::as_u64(*owner);
    if (!index || *index >= origins.size()) return std::nullopt;
    return origins[static_cast<std::size_t>(*index)];
}

// Origins for the objects a step appended to `objects`, through the marker
// the step puts on what it makes. An appended object without one keeps its
// own index: there is nothing better to name.
void extend_origins(ObjectOrigins& origins, const std::vector<json::Value>& objects, std::string_view marker) {
    while (origins.size() < objects.size()) {
        const std::size_t index = origins.size();
        origins.push_back(origin_through(objects[index], marker, origins).value_or(index));
    }
}

// Takes the overlays aside as take_overlays does, and their origins with them.
void take_overlays_with_origins(std::vector<json::Value>& objects, std::vector<json::Value>& overlays,
                                ObjectOrigins& origins, ObjectOrigins& overlay_origins) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (is_overlay(objects[i])) {
            overlay_origins.push_back(origins[i]);
        } else {
            origins[kept++] = origins[i];
        }
    }
    origins.resize(kept);
    take_overlays(objects, overlays);
}

// The copy each object is, read from the component expansion's marker.
ComponentCopies component_copies(const std::vector<json::Value>& objects) {
    ComponentCopies out(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) out[i] = component_copy_of(objects[i]);
    return out;
}

// The keys each made part took from its composite, read from the marker.
FieldSources field_sources(const std::vector<json::Value>& objects) {
    FieldSources out(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value* marker = json::member(objects[i], kFieldSourceKey);
        if (marker == nullptr || !marker->is_object()) continue;
        for (const auto& [made, authored] : marker->items()) {
            if (authored.is_string()) out[i].emplace_back(made, authored.get<std::string>());
        }
    }
    return out;
}

// Diagnostics[first..] of a step that numbered the objects as `origins` does,
// pointed at the authored objects.
void place_step_diagnostics(Diagnostics& diagnostics, std::size_t first, const ObjectOrigins& origins) {
    if (first < diagnostics.size()) point_at_origins(std::span(diagnostics).subspan(first), origins);
}

}  // namespace

ObjectOrigins preprocess_scene(json::Value& scene, Diagnostics& diagnostics, ComponentCopies* copies,
                               FieldSources* fields) {
    // 1. The objects, taken out of the document.
    if (!scene.is_object()) return {};
    const auto found = scene.find("objects");
    if (found == scene.end()) return {};
    json::Value taken = std::move(*found);
    scene.erase(found);
    if (!taken.is_array()) return {};
    std::vector<json::Value> objects;
    objects.reserve(taken.size());
    for (json::Value& object : taken) objects.push_back(std::move(object));
    // Every step below keeps the origins in step with the list it changes;
    // diagnostics are placed on authored objects with the numbering of the
    // step that made them.
    ObjectOrigins origins(objects.size());
    std::iota(origins.begin(), origins.end(), std::size_t{0});
    ObjectOrigins overlay_origins;

    // 2.-3. Screen size and the first composite pass. Every expansion step
    // counts what it makes against one budget for the scene.
    const std::int64_t screen_w = read_int(scene, "w").value_or(0);
    const std::int64_t screen_h = read_int(scene, "h").value_or(0);
    // Composites take their theme colours as they expand, so the themes are
    // read first; what is wrong with them is reported in its place below.
    Diagnostics theme_declarations;
    const ThemeTable themes = collect_themes(json::member(scene, "themes"), theme_declarations);
    ExpansionBudget budget(objects.size());
    std::size_t first = diagnostics.size();
    expand_macros(objects, screen_w, screen_h, budget, diagnostics, &themes);
    extend_origins(origins, objects, kCompositeOwnerKey);
    place_step_diagnostics(diagnostics, first, origins);

    // 4.-5. Components kept; overlays set aside.
    const std::optional<json::Value> components = copy_of(scene, "components");
    std::vector<json::Value> overlays;
    take_overlays_with_origins(objects, overlays, origins, overlay_origins);

    // 6. User components, and a second composite pass over what they created.
    const bool had_use = std::ranges::any_of(objects, is_component_use);
    first = diagnostics.size();
    expand_user_components(objects, pointer(components), budget, diagnostics);
    extend_origins(origins, objects, kComponentSourceKey);
    place_step_diagnostics(diagnostics, first, origins);
    if (had_use && !holds_error(diagnostics) && has_pending_composite(objects)) {
        first = diagnostics.size();
        expand_macros(objects, screen_w, screen_h, budget, diagnostics, &themes);
        extend_origins(origins, objects, kCompositeOwnerKey);
        place_step_diagnostics(diagnostics, first, origins);
        take_overlays_with_origins(objects, overlays, origins, overlay_origins);
    }

    // 7. Overlays paint above everything else.
    objects.insert(objects.end(), std::make_move_iterator(overlays.begin()), std::make_move_iterator(overlays.end()));
    overlays.clear();
    origins.insert(origins.end(), overlay_origins.begin(), overlay_origins.end());
    first = diagnostics.size();

    // 8.-9. Styles and disabled-state defaults.
    const std::optional<json::Value> styles = copy_of(scene, "styles");
    apply_styles(objects, pointer(styles), budget, diagnostics);
    apply_disabled_defaults(objects);

    // 10.-12. Parents.
    for (diagnostics::Diagnostic& d : project::check_parents(objects)) diagnostics.push_back(std::move(d));
    const std::size_t named = diagnostics.size();
    resolve_parent_names(objects, diagnostics);
    // A parent name a component wrote, or a use's argument gave it, is said there.
    place_on_component_copies(diagnostics, named, objects, pointer(components));
    check_drawer_order(objects, diagnostics);

    // 13.-16. Themes, dynamic declarations, top-level actions.
    diagnostics.insert(diagnostics.end(), std::make_move_iterator(theme_declarations.begin()),
                       std::make_move_iterator(theme_declarations.end()));
    apply_theme_references(themes, objects, budget, diagnostics);
    declare_dynamic_properties(objects, diagnostics);
    attach_scene_actions(json::member(scene, "actions"), objects, diagnostics);

    // 17. Field support, then the layout when nothing is wrong so far.
    project::check_object_fields(objects, diagnostics);
    if (!holds_error(diagnostics)) apply_layouts(objects, diagnostics);

    // The later steps neither add nor remove objects; should one ever do,
    // what it adds names itself.
    extend_origins(origins, objects, kCompositeOwnerKey);
    origins.resize(objects.size());
    place_step_diagnostics(diagnostics, first, origins);

    // 18.-19. Markers only the frontend reads go; the objects go back.
    if (copies != nullptr) *copies = component_copies(objects);
    if (fields != nullptr) *fields = field_sources(objects);
    strip_internal_markers(objects);
    json::Value array = json::Value::array();
    for (json::Value& object : objects) array.push_back(std::move(object));
    scene["objects"] = std::move(array);
    return origins;
}

void apply_disabled_defaults(std::vector<json::Value>& objects) {
    for (json::Value& object : objects) {
        if (!object.is_object()) continue;
        const bool image = object.contains("disabled_image");
        if (image && !object.contains("disabled_color") && !object.contains("disabled_opacity")) {
            object["disabled_opacity"] = 0;
        }
        if (!object.contains("enabled") &&
            (image || object.contains("disabled_color") || object.contains("disabled_opacity"))) {
            object["enabled"] = true;
        }
    }
}

void strip_internal_markers(std::vector<json::Value>& objects) {
    for (json::Value& object : objects) {
        if (!object.is_object()) continue;
        for (const std::string_view key :
             {kCompositeGeometryKey, kCompositeIdKey, kCompositeOwnerKey, kComponentSourceKey, kUseKeysKey,
              kFieldSourceKey}) {
            object.erase(std::string(key));
        }
    }
}

}  // namespace qenc::frontend
