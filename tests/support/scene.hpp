#pragma once
// Scenes and object lists for tests of the scene pipeline, written as JSON
// literals in the test:
//
//     auto objects = scene::objects(R"([{"type": "label"}, {"type": "table"}])");
//     frontend::expand_macros(objects, 480, 320, diagnostics);
//     EXPECT_EQ(scene::array(objects), scene::value(R"([...])"));
//
// A literal that does not parse fails the test that wrote it, with the
// reader's message; the result is then empty.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"

namespace qenc::test::scene {

// One JSON value.
inline json::Value value(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) {
        ADD_FAILURE() << "test JSON does not parse: " << parsed.error().message() << "\n" << text;
        return json::Value();
    }
    return std::move(*parsed);
}

// An object list: the entries of a JSON array.
inline std::vector<json::Value> objects(std::string_view array_text) {
    json::Value parsed = value(array_text);
    std::vector<json::Value> out;
    if (!parsed.is_array()) {
        if (!parsed.is_null()) ADD_FAILURE() << "test object list is not an array:\n" << array_text;
        return out;
    }
    out.reserve(parsed.size());
    for (json::Value& entry : parsed) out.push_back(std::move(entry));
    return out;
}

// An object list back as one JSON array, for whole-document comparisons.
inline json::Value array(const std::vector<json::Value>& objects) {
    json::Value out = json::Value::array();
    for (const json::Value& entry : objects) out.push_back(entry);
    return out;
}

// Diagnostics in their value form, for whole-list comparisons that print
// readably when they fail.
inline json::Value reported(const std::vector<diagnostics::Diagnostic>& list) { return diagnostics::to_value(list); }

// `count` objects in the mix of a typical screen, as the text of a JSON
// array: two in five rectangles, labels and buttons with text in the
// scene's font, and images cycling through "pic0.png" to "pic7.png" (files
// the caller writes).
inline std::string screen_mix(int count) {
    const int rects = count * 2 / 5, labels = count * 7 / 25, buttons = count * 4 / 25;
    std::string out = "[";
    const auto add = [&out](const std::string& object) {
        if (out.size() > 1) out += ",\n";
        out += object;
    };
    for (int i = 0; i < rects; ++i) {
        add(fmt::format(R"({{"type": "rect", "x": {}, "y": {}, "w": 40, "h": 20, "bg_color": "#20{:02X}80"}})",
                        i % 10 * 46, i / 10 % 10 * 26, i % 256));
    }
    for (int i = 0; i < labels; ++i) {
        add(fmt::format(R"({{"type": "label", "x": {}, "y": 100, "w": 60, "h": 12, "text": "Label",
            "fg_color": "#FFFFFF"}})",
                        i % 8 * 60));
    }
    for (int i = 0; i < buttons; ++i) {
        add(fmt::format(R"({{"type": "button", "x": {}, "y": 150, "w": 50, "h": 20, "text": "Go",
            "bg_color": "#2060A0", "callback": "b{}"}})",
                        i % 8 * 56, i));
    }
    for (int i = rects + labels + buttons; i < count; ++i) {
        add(fmt::format(R"({{"type": "image", "x": {}, "y": 200, "w": 32, "h": 32, "image": "pic{}.png"}})",
                        i % 12 * 40, i % 8));
    }
    return out + "]";
}

// A 320 x 240 scene, as compact JSON text, whose one component "c" of
// `rectangles` rectangles is used `uses` times: a small file that expands to
// rectangles x uses objects, since the first copy takes the use's place.
inline std::string component_scene(int rectangles, int uses) {
    json::Value objects = json::Value::array();
    for (int k = 0; k < rectangles; ++k) {
        objects.push_back(
            json::Value{{"type", "rect"}, {"x", k % 300}, {"y", 2}, {"w", 3}, {"h", 4}, {"bg_color", "#FF0000"}});
    }
    const json::Value document = {{"screen", "s"},
                                  {"w", 320},
                                  {"h", 240},
                                  {"components", {{"c", {{"objects", std::move(objects)}}}}},
                                  {"objects", std::vector<json::Value>(uses, json::Value{{"use", "c"}})}};
    return json::to_compact(document);
}

// One small object list per registered widget kind, as the text of a JSON
// array whose first object is of that kind and draws what the kind can draw
// with it: a text for the kinds whose fg_color colours their text, a
// foreground where the kind needs one to draw anything, a template for the
// grid's cells. Pictures are "pic.png", a file the caller writes. Empty for
// a name that is no kind, so a kind added without a sample shows.
inline std::string_view kind_sample(std::string_view kind) {
    struct Sample {
        std::string_view kind;
        std::string_view objects;
    };
    static constexpr Sample kSamples[] = {
        {"container", R"([{"type": "container", "x": 0, "y": 0, "w": 60, "h": 40, "text": "Hi"}])"},
        {"label", R"([{"type": "label", "x": 0, "y": 0, "w": 60, "h": 20, "text": "Hi"}])"},
        {"button", R"([{"type": "button", "x": 0, "y": 0, "w": 60, "h": 30, "text": "Go", "callback": "go",
                        "bg_color": "#202020"}])"},
        {"image", R"([{"type": "image", "x": 0, "y": 0, "w": 16, "h": 16, "image": "pic.png", "text": "Hi"}])"},
        {"rect", R"([{"type": "rect", "x": 0, "y": 0, "w": 60, "h": 40, "text": "Hi"}])"},
        {"shape", R"([{"type": "shape", "x": 0, "y": 0, "w": 60, "h": 40, "shape": "rect", "bg_color": "#202020",
                       "text": "Hi"}])"},
        {"progress", R"([{"type": "progress", "x": 0, "y": 0, "w": 100, "h": 20, "value": 40}])"},
        {"chart", R"([{"type": "chart", "x": 0, "y": 0, "w": 100, "h": 60, "points": [1, 5, 3], "grid_lines": 2,
                       "fg_color": "#FFFFFF"}])"},
        {"slider", R"([{"type": "slider", "x": 0, "y": 0, "w": 100, "h": 20, "knob": true, "fg_color": "#FFFFFF"}])"},
        {"arc", R"([{"type": "arc", "x": 0, "y": 0, "w": 60, "h": 60}])"},
        {"needle", R"([{"type": "needle", "x": 0, "y": 0, "w": 60, "h": 60, "fg_color": "#FFFFFF"}])"},
        {"spinner", R"([{"type": "spinner", "x": 0, "y": 0, "w": 32, "h": 32, "fg_color": "#FFFFFF"}])"},
        {"effect", R"([{"type": "effect", "x": 0, "y": 0, "w": 64, "h": 64, "effect": "pulse"}])"},
        {"charging_orb", R"([{"type": "charging_orb", "x": 0, "y": 0, "w": 64, "h": 64}])"},
        {"carousel", R"([{"type": "carousel", "x": 0, "y": 0, "w": 120, "h": 80,
                          "icons": ["pic.png", "pic.png", "pic.png"]}])"},
        {"flip_card", R"([{"type": "flip_card", "x": 0, "y": 0, "w": 64, "h": 64, "front": "pic.png",
                           "back": "pic.png"}])"},
        {"glass", R"([{"type": "glass", "x": 0, "y": 0, "w": 60, "h": 40, "backdrop": "pic.png"}])"},
        {"toggle", R"([{"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30}])"},
        {"checkbox", R"([{"type": "checkbox", "x": 0, "y": 0, "w": 20, "h": 20, "fg_color": "#FFFFFF"}])"},
        {"radio", R"([{"type": "radio", "x": 0, "y": 0, "w": 20, "h": 20, "fg_color": "#FFFFFF"}])"},
        {"clock", R"([{"type": "clock", "x": 0, "y": 0, "w": 64, "h": 64, "bg_color": "#000000"}])"},
        {"page_flow", R"([{"type": "page_flow", "x": 0, "y": 0, "w": 100, "h": 60, "text": "Hi"}])"},
        {"stackview", R"([{"type": "stackview", "x": 0, "y": 0, "w": 100, "h": 60, "text": "Hi"}])"},
        {"drawer", R"([{"type": "drawer", "x": 0, "y": 0, "w": 100, "h": 60, "text": "Hi"}])"},
        {"layer", R"([{"type": "layer", "x": 0, "y": 0, "w": 100, "h": 60, "text": "Hi"}])"},
        {"tabview", R"([{"type": "tabview", "x": 0, "y": 0, "w": 200, "h": 120, "tabs": ["A", "B"]}])"},
        {"dropdown", R"([{"type": "dropdown", "x": 0, "y": 0, "w": 100, "h": 30, "options": ["A", "B"]}])"},
        {"msgbox", R"([{"type": "msgbox", "w": 200, "h": 160, "buttons": ["OK", "No"], "title": "T",
                        "text": "Body"}])"},
        {"table", R"([{"type": "table", "x": 0, "y": 0, "w": 200, "h": 100, "columns": ["A", "B"],
                       "rows": [["1", "2"]]}])"},
        {"keyboard", R"([{"type": "keyboard", "x": 0, "y": 0, "w": 480, "h": 200}])"},
        {"list", R"([{"type": "list", "x": 0, "y": 0, "w": 100, "h": 60, "item_height": 20, "items": ["A", "B"]}])"},
        {"wheel", R"([{"type": "wheel", "x": 0, "y": 0, "w": 100, "h": 60, "item_height": 20,
                       "items": ["A", "B", "C"]}])"},
        {"grid", R"([{"type": "grid", "x": 0, "y": 0, "w": 100, "h": 100, "cell_template": "cell", "column_count": 2},
                     {"type": "container", "template": "cell", "x": 0, "y": 0, "w": 40, "h": 40,
                      "bg_color": "#202020"}])"},
        {"message_list", R"([{"type": "message_list", "x": 0, "y": 0, "w": 200, "h": 150}])"},
    };
    for (const Sample& sample : kSamples) {
        if (sample.kind == kind) return sample.objects;
    }
    return {};
}

}  // namespace qenc::test::scene
