/*
 * Walks the objects of a raw scene document, then its top-level actions, and collects what they
 * refer to into a name table and lists of rows. Rows point back to their origin by position in the
 * source array, so the lists follow document order. Lookups give a pointer that is null when
 * nothing usable is there, and each such null skips a row or puts in a substitute. At the end the
 * lists are moved into one result object beside the names of the declared definitions.
 */
#include "codegen/analysis/analysis.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qenc::codegen {

namespace {

// This order is also the order of an object's rows in theme_uses.
constexpr std::array<std::string_view, 5> kColourFields = {"bg_color", "fg_color", "border_color", "bg_gradient",
                                                           "knob_color"};

// The member names of an object member of the document, in byte order (the
// order the value keeps them in).
json::Value definition_names(const json::Value& document, std::string_view key) {
    // Made an array from the start, so that a missing or empty definition object gives [] and not
    // null.
    json::Value names = json::Value::array();
    const json::Value* definitions = json::member(document, key);
    if (definitions == nullptr || !definitions->is_object()) return names;
    for (const auto& [name, value] : definitions->items()) names.push_back(name);
    return names;
}

// Keeps the key in the row with a null value when the member is absent, so rows of one kind have
// the same keys.
json::Value copy_or_null(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    return value != nullptr ? *value : json::Value();
}

json::Value index_value(std::size_t index) { return json::Value(static_cast<std::uint64_t>(index)); }

}  // namespace

json::Value analyze_authoring(const json::Value& document) {
    json::Value names = json::Value::object();
    json::Value components = json::Value::array();
    json::Value styles = json::Value::array();
    json::Value templates = json::Value::array();
    json::Value themes = json::Value::array();
    json::Value references = json::Value::array();

    const json::Value* objects = json::member(document, "objects");
    if (objects != nullptr && objects->is_array()) {
        for (std::size_t i = 0; i < objects->size(); ++i) {
            const json::Value& object = (*objects)[i];
            // A skipped entry still uses up its index: in [7, {"name": "a"}] the name a maps to 1,
            // its position in the raw array.
            if (!object.is_object()) continue;
            // With a repeated name the last object wins: "a" at 0 and at 3 leaves 3.
            if (const std::string* name = json::string_member(object, "name")) names[*name] = index_value(i);
            if (const std::string* use = json::string_member(object, "use")) {
                components.push_back(json::Value{{"component", *use}, {"object", index_value(i)}});
            }
            if (const std::string* style = json::string_member(object, "style")) {
                styles.push_back(json::Value{{"object", index_value(i)}, {"style", *style}});
            }
            if (const std::string* name = json::string_member(object, "template")) {
                // A max_instances that is present is copied as written, whatever its type; 8
                // stands in only when it is absent.
                const json::Value* max = json::member(object, "max_instances");
                templates.push_back(json::Value{{"max_instances", max != nullptr ? *max : json::Value(8u)},
                                                {"object", index_value(i)},
                                                {"template", *name}});
            }
            for (std::string_view field : kColourFields) {
                const json::Value* colour = json::member(object, field);
                if (colour == nullptr) continue;
                // Only a colour that refers to a theme gives a row. An object doing so in two
                // fields gives two rows.
                if (const std::string* theme = json::string_member(*colour, "theme")) {
                    themes.push_back(json::Value{
                        {"field", std::string(field)}, {"object", index_value(i)}, {"theme", *theme}});
                }
            }
            const json::Value* events = json::member(object, "events");
            // This jumps to the next object, so the events must stay the last step of the loop
            // body: anything placed after them would be missed for objects without an event array.
            if (events == nullptr || !events->is_array()) continue;
            for (std::size_t j = 0; j < events->size(); ++j) {
                const json::Value& event = (*events)[j];
                const std::string* target = json::string_member(event, "target_name");
                if (target == nullptr) continue;
                references.push_back(json::Value{{"action", copy_or_null(event, "action")},
                                                 {"event", index_value(j)},
                                                 {"object", index_value(i)},
                                                 {"target_name", *target}});
            }
        }
    }

    // These rows join the same list after those of the objects. They are chosen by src_name, so
    // target_name may be null here, and they carry top_level_action in place of event and object.
    const json::Value* actions = json::member(document, "actions");
    if (actions != nullptr && actions->is_array()) {
        for (std::size_t j = 0; j < actions->size(); ++j) {
            const json::Value& action = (*actions)[j];
            const std::string* source = json::string_member(action, "src_name");
            if (source == nullptr) continue;
            references.push_back(json::Value{{"action", copy_or_null(action, "action")},
                                             {"src_name", *source},
                                             {"target_name", copy_or_null(action, "target_name")},
                                             {"top_level_action", index_value(j)}});
        }
    }

    // The value keeps its keys sorted, so the order of these assignments does not show in the
    // result.
    json::Value analysis = json::Value::object();
    analysis["action_references"] = std::move(references);
    analysis["component_instances"] = std::move(components);
    analysis["definitions"] = json::Value{{"components", definition_names(document, "components")},
                                          {"styles", definition_names(document, "styles")},
                                          {"themes", definition_names(document, "themes")}};
    analysis["names"] = std::move(names);
    analysis["schema_version"] = 1u;
    analysis["style_uses"] = std::move(styles);
    analysis["template_roots"] = std::move(templates);
    analysis["theme_uses"] = std::move(themes);
    return analysis;
}

}  // namespace qenc::codegen
