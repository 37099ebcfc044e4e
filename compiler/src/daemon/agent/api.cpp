/*
 * Describes compiled scenes as JSON. bundle_api_document wraps the bundle's size and checksum as
 * an artifact and hands over to scene_api_document, which calls scene_api for each build; that in
 * turn filters out the generated names and calls object_api for each object left. The map of
 * public binds is built once per scene and passed down, because it also decides which images are
 * described as canvases. The functions keep no state, and the result depends only on the arguments
 * and the constants here.
 */
#include "daemon/agent/api.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "codegen/header.hpp"
#include "core/crc32.hpp"
#include "core/version.hpp"
#include "codegen/name_key.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::agent {

namespace {

// Suffixes of the canvas helpers, listed in this order after "<prefix>_canvas_"; "push" on object
// "view" of stem "home" gives qen_home_view_canvas_push.
constexpr std::array<std::string_view, 12> kCanvasOperations = {
    "set_draw_cb",       "set_draw_cb_ex", "check",     "submit_frame",    "try_submit_frame", "invalidate",
    "invalidate_dirty",  "push",           "try_push",  "push_dirty",      "try_push_dirty",   "stop",
};

// Pads to eight digits so that identifiers and checksums have one width: 0x1f becomes
// "0x0000001f".
std::string hex32(std::uint32_t value) { return fmt::format("0x{:08x}", value); }

json::Value method(std::string_view name) {
    json::Value op = json::Value::object();
    op["method"] = name;
    return op;
}

// An operation that also names the capability it depends on and the lowest version of that
// capability that will do.
json::Value motion(std::string_view name, std::string_view capability) {
    json::Value op = method(name);
    op["capability"] = capability;
    op["min_version"] = 1;
    return op;
}

// The map is keyed by name while a property row carries only the bind's number, so the values are
// searched. An image without a "resource" row is no canvas, and neither is one bound only to a
// generated name.
bool is_canvas(const codegen::ObjectProps& object, const std::map<std::string, std::uint16_t>& public_binds) {
    if (object.widget_type != "image") return false;
    for (const codegen::ObjProp& row : object.property_rows) {
        if (row.name != "resource") continue;
        // The first "resource" row decides: its bind must be one application code holds.
        return std::ranges::any_of(public_binds, [&](const auto& entry) { return entry.second == row.bind; });
    }
    return false;
}

// Fixed text, the same for every canvas: nothing here is derived from the object, so a change
// alters the description of all canvases at once.
json::Value canvas_contract() {
    json::Value canvas = json::Value::object();
    canvas["admission"] = "runtime";
    canvas["async_success"] = "queue_admission_only";
    json::Value context = json::Value::object();
    context["native_sim_bridge"] = "poll_caller";
    context["nox_zaf"] = "render_task";
    context["portable_core"] = "caller";
    canvas["callback_context"] = std::move(context);
    canvas["direct_draw_requires"] = "native_opaque_unscaled_target";
    canvas["native_formats"] = json::Value::array({"rgb565", "rgb888"});
    canvas["producer_requires"] = "single_owner_per_bind";
    canvas["resource_view_requires"] = "exclusive";
    canvas["state_updates_during_draw"] = false;
    canvas["wrappers_do_not_imply_admission"] = true;
    return canvas;
}

}  // namespace

// The property rows are walked once for helper names and once for operations and properties, so
// all three lists follow the order of the rows. Each row yields a getter, a setter, one
// set_property operation and one property entry.
json::Value object_api(std::string_view stem, const codegen::ObjectProps& object,
                       const std::map<std::string, std::uint16_t>& public_binds) {
    const std::string prefix = fmt::format("qen_{}_{}", stem, object.name);
    const bool canvas = is_canvas(object, public_binds);

    json::Value helpers = json::Value::array();
    helpers.push_back(fmt::format("{}_get_info", prefix));
    for (const codegen::ObjProp& row : object.property_rows) {
        helpers.push_back(fmt::format("{}_get_{}", prefix, row.name));
        helpers.push_back(fmt::format("{}_set_{}", prefix, row.name));
    }
    if (canvas) {
        for (const std::string_view op : kCanvasOperations) helpers.push_back(fmt::format("{}_canvas_{}", prefix, op));
    }

    const std::optional<codegen::VisibilityTarget>& bounds = object.visibility_target;
    json::Value operations = json::Value::array();
    operations.push_back(method("inspect_object"));
    // Tapping needs a place to tap, so the operation is offered only when the compiler recorded
    // bounds for the object.
    if (bounds) {
        json::Value tap = method("tap_object");
        tap["bounds_source"] = "compiled";
        operations.push_back(std::move(tap));
    }
    json::Value properties = json::Value::array();
    for (const codegen::ObjProp& row : object.property_rows) {
        json::Value set = method("set_property");
        // The range and the kind of value stand both in the operation and in the property entry
        // below; both are filled from the same row and must stay in agreement.
        set["max"] = row.max_value;
        set["min"] = row.min_value;
        set["property"] = row.name;
        set["value_kind"] = row.value_type;
        operations.push_back(std::move(set));

        json::Value property = json::Value::object();
        property["bind_id"] = row.bind;
        property["key"] = row.name;
        property["max"] = row.max_value;
        property["min"] = row.min_value;
        property["property_key"] = codegen::name_key(row.name);
        property["value_kind"] = row.value_type;
        properties.push_back(std::move(property));
    }
    const std::string& type = object.widget_type;
    using widget::ComponentKind;
    const ComponentKind component = widget::kind_facts(type).component;
    // Grid is tested ahead of is_collection, so a grid gets the remote binding whatever that check
    // says of it. A kind that matches no branch adds no operation of its own.
    if (component == ComponentKind::Grid) {
        operations.push_back(method("grid_bind_remote"));
    } else if (widget::is_collection(component)) {
        operations.push_back(method("list_bind_component"));
    } else if (component == ComponentKind::Drawer || component == ComponentKind::PageFlow) {
        if (component == ComponentKind::Drawer) {
            for (const std::string_view op : {"drawer_open", "drawer_close", "drawer_is_open"}) {
                operations.push_back(method(op));
            }
        } else {
            operations.push_back(method("page_flow_set_page"));
        }
        // Drawers and page flows share these two operations; only the ones that move them differ.
        operations.push_back(motion("component_get_motion", "component_motion_version"));
        operations.push_back(motion("wait_component", "wait_component_version"));
    }

    json::Value entry = json::Value::object();
    if (bounds) {
        json::Value box = json::Value::object();
        box["x1"] = bounds->x1;
        box["x2"] = bounds->x2;
        box["y1"] = bounds->y1;
        box["y2"] = bounds->y2;
        entry["bounds"] = std::move(box);
        entry["bounds_source"] = "compiled";
    } else {
        // Both keys are present with or without bounds, so a reader can tell unknown bounds by
        // null.
        entry["bounds"] = nullptr;
        entry["bounds_source"] = nullptr;
    }
    // Unlike the bounds, this key is left out altogether when the object is no canvas.
    if (canvas) entry["canvas"] = canvas_contract();
    entry["component_key"] = codegen::name_key(object.name);
    entry["helpers"] = std::move(helpers);
    entry["name"] = object.name;
    entry["operations"] = std::move(operations);
    entry["properties"] = std::move(properties);
    entry["type"] = type;
    return entry;
}

// Generated names are dropped from the binds and from the objects before anything is described.
// The binds have to be gathered first, since object_api needs the complete map to recognise a
// canvas.
json::Value scene_api(const scene::BuildOutput& build) {
    // The binds application code sees; generated ones ("__...") stay inside the scene.
    std::map<std::string, std::uint16_t> public_binds;
    for (const auto& [name, id] : build.binds) {
        if (!name.starts_with("__")) public_binds.emplace(name, id);
    }
    std::vector<const codegen::ObjectProps*> selected;
    for (const codegen::ObjectProps& object : build.objects) {
        // Pointers into build.objects avoid copying the property rows; they hold because build is
        // not changed here.
        if (!object.name.starts_with("__")) selected.push_back(&object);
    }
    // The sort is stable, so objects of equal name would keep the order in which they were built.
    std::ranges::stable_sort(selected, [](const auto* a, const auto* b) { return a->name < b->name; });
    json::Value objects = json::Value::array();
    for (const codegen::ObjectProps* object : selected) objects.push_back(object_api(build.stem, *object, public_binds));

    const std::string macro = codegen::macro_name(build.stem);
    json::Value callbacks = json::Value::array();
    // For stem "home" and action "save" the names are qen_home_event_is_save and qen_home_on_save.
    // The dispatcher and the prefix macro depend on the stem alone, so all callbacks of a scene
    // share them.
    for (const auto& [name, action_id] : build.actions) {
        json::Value callback = json::Value::object();
        callback["action_id"] = action_id;
        callback["helper"] = fmt::format("qen_{}_event_is_{}", build.stem, name);
        callback["name"] = name;
        callback["weak_archive_retention"] = "explicit_anchor_or_direct_object";
        callback["weak_dispatcher"] = fmt::format("qen_{}_dispatch_call", build.stem);
        callback["weak_handler"] = fmt::format("qen_{}_on_{}", build.stem, name);
        callback["weak_handler_prefix_macro"] = fmt::format("QEN_{}_EVENT_HANDLER_PREFIX", macro);
        callback["weak_opt_in"] = "QEN_GENERATE_WEAK_EVENT_HANDLERS";
        callback["weak_platform"] = "elf_gcc_clang";
        callback["weak_scope"] = "generated_header_weakrefs_only";
        callbacks.push_back(std::move(callback));
    }
    json::Value binds = json::Value::array();
    // Walking the map lists the binds in byte order of their names, whatever order the build held
    // them in.
    for (const auto& [name, id] : public_binds) {
        json::Value bind = json::Value::object();
        bind["bind_id"] = id;
        bind["name"] = name;
        binds.push_back(std::move(bind));
    }

    json::Value scene = json::Value::object();
    scene["binds"] = std::move(binds);
    scene["callbacks"] = std::move(callbacks);
    scene["content_id"] = hex32(build.content_id);
    scene["objects"] = std::move(objects);
    scene["scene_id"] = build.scene_id;
    scene["screen"] = build.screen;
    scene["stem"] = build.stem;
    return scene;
}

json::Value scene_api_document(std::span<const scene::BuildOutput> builds, const std::optional<json::Value>& artifact) {
    json::Value document = json::Value::object();
    // Without an artifact the key is absent, not null.
    if (artifact) document["artifact"] = *artifact;
    document["qenc_version"] = kVersion;
    json::Value scenes = json::Value::array();
    for (const scene::BuildOutput& build : builds) scenes.push_back(scene_api(build));
    document["scenes"] = std::move(scenes);
    document["schema_version"] = 2;
    return document;
}

json::Value bundle_api_document(std::span<const scene::BuildOutput> builds, std::span<const std::uint8_t> bundle) {
    json::Value artifact = json::Value::object();
    artifact["bytes"] = static_cast<std::uint64_t>(bundle.size());
    // The checksum covers exactly the bytes counted above, so a reader can match the document to
    // its bundle by both.
    artifact["crc32"] = hex32(crc32::of(bundle));
    artifact["kind"] = "bundle";
    return scene_api_document(builds, artifact);
}

std::string json_document_text(const json::Value& value) {
    std::string text = json::to_pretty(value);
    text.push_back('\n');
    return text;
}

}  // namespace qenc::agent
