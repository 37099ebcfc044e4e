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

}  // namespace qenc::test::scene
