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

}  // namespace qenc::test::scene
