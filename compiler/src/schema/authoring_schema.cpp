/*
 * Assembles the authoring document: version numbers, the widget schema with its checksum, and a
 * fixed catalogue of rules built from literals. emit_authoring_schema obtains the widget schema
 * from emit_schema, hashes it and then moves it into the document, while each *_rules function
 * supplies one section of the catalogue. Object keys are kept sorted by the JSON library, so the
 * order of the assignments does not show in the output, but the order inside arrays does.
 */
#include "schema/authoring_schema.hpp"

#include <initializer_list>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/crc32.hpp"
#include "json/json.hpp"
#include "schema/widget_schema.hpp"

namespace qenc::schema {
namespace {

using json::Value;

// Keeps the given order, so rearranging a list changes the emitted text.
Value strings(std::initializer_list<const char*> items) {
    Value list = Value::array();
    for (const char* item : items) list.push_back(item);
    return list;
}

Value component_rules() {
    Value v = Value::object();
    v["allows_nested_instances"] = false;
    v["definition_keys"] = strings({"params", "objects"});
    v["instance_key"] = "use";
    v["requires_nonempty_objects"] = true;
    v["root_overrides"] = strings({"x", "y", "parent", "parent_name", "name"});
    return v;
}

// The lists overlap on purpose of lookup by name: "set_page" stands in `actions`, `needs_arg`,
// `needs_target` and the animated actions, while "back" stands in `actions` alone. Every name in
// the narrower lists also occurs in `actions`; keep that so when adding or renaming one.
Value interaction_rules() {
    Value animated = Value::object();
    animated["actions"] = strings({"set_page", "stack_push", "stack_pop", "drawer_open", "drawer_close"});
    animated["default"] = true;
    animated["key"] = "animated";

    Value v = Value::object();
    v["actions"] = strings({"show", "hide", "toggle", "set_text", "set_bg_color", "call", "goto", "back", "set_value",
                            "toggle_value", "add_value", "set_page", "stack_push", "stack_pop", "drawer_open",
                            "drawer_close", "play_glow"});
    v["animated"] = std::move(animated);
    v["events"] = strings({"click", "press", "release", "long", "value", "cancel"});
    v["needs_arg"] = strings({"set_value", "add_value", "set_bg_color", "set_page", "stack_push", "call"});
    v["needs_param"] = strings({"set_text"});
    v["needs_target"] = strings({"show", "hide", "toggle", "set_value", "add_value", "toggle_value", "set_text",
                                 "set_bg_color", "set_page", "stack_push", "stack_pop", "drawer_open", "drawer_close",
                                 "play_glow"});
    v["top_level_source_key"] = "src_name";
    return v;
}

Value style_rules() {
    Value v = Value::object();
    v["allows_nested"] = false;
    v["merge"] = "defaults";
    v["reference_key"] = "style";
    return v;
}

Value template_rules() {
    Value v = Value::object();
    // A path pattern into this same document: field_schema_json writes "dynamic_expression" with
    // its "template" word under each widget's fields. If that layout changes, this string must
    // change with it.
    v["dynamic_expression"] = "widgets.<type>.fields.<field>.dynamic_expression.template";
    v["forbidden_member_features"] = strings({"bind", "bind_target", "events", "dynamic_theme"});
    v["hidden"] = "static_pruning";
    v["max_instances_key"] = "max_instances";
    v["member_fields"] = strings({"dynamic_color", "dynamic_image"});
    v["root_key"] = "template";
    return v;
}

Value theme_rules() {
    // Shows the shape of a theme reference, an object with the single key "theme"; the angle
    // brackets mark where the name goes.
    Value reference = Value::object();
    reference["theme"] = "<name>";

    Value v = Value::object();
    v["color_fields"] = strings({"bg_color", "fg_color", "border_color", "outline_color", "shadow_color",
                                 "pressed_color", "bg_gradient", "knob_color"});
    v["dynamic"] = true;
    v["dynamic_gradient"] = false;
    v["reference"] = std::move(reference);
    v["value_type"] = "color";
    return v;
}

// The section names and "scene_keys" are separate literals, so a new construct has to be entered
// in both places by hand.
Value authoring_catalogue() {
    Value v = Value::object();
    v["component"] = component_rules();
    v["interaction"] = interaction_rules();
    v["scene_keys"] = strings({"styles", "themes", "components", "actions", "swipe"});
    v["style"] = style_rules();
    v["template"] = template_rules();
    v["theme"] = theme_rules();
    return v;
}

}  // namespace

// Covers only the value passed in, so a change to the catalogue or the version numbers leaves the
// hash as it was. The zero padding keeps the length fixed: a CRC of 0x1a2b gives "crc32:00001a2b".
std::string registry_hash(const Value& widgets) {
    const std::uint32_t crc = crc32::of(json::to_compact(widgets));
    return fmt::format("crc32:{:08x}", crc);
}

Value emit_authoring_schema() {
    Value widgets = emit_schema();
    Value document = Value::object();
    document["protocol_version"] = kProtocolVersion;
    document["schema_version"] = kSchemaVersion;
    document["compiler_version"] = std::string(kCompilerVersion);
    // Must come before the move into "widgets" below; afterwards the local value no longer holds
    // the schema and the hash would describe something else.
    document["registry_hash"] = registry_hash(widgets);
    document["capabilities"] = strings({"widget_registry", "authoring"});
    document["widgets"] = std::move(widgets);
    document["authoring"] = authoring_catalogue();
    return document;
}

std::string schema_document_text(bool authoring) {
    std::string text = json::to_pretty(authoring ? emit_authoring_schema() : emit_schema());
    text.push_back('\n');
    return text;
}

}  // namespace qenc::schema
