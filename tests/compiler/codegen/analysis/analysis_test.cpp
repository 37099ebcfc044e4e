// The authoring analysis of raw scene documents.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "codegen/analysis/analysis.hpp"
#include "json/json.hpp"

namespace qenc::codegen {
namespace {

// A parse failure is recorded without leaving the function, because the fatal assertions of
// GoogleTest work only in functions returning void. The caller then goes on with a default value.
json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : json::Value();
}

// The analysis of a document holding nothing the analysis reads, with the
// given members replaced.
json::Value expected_with(std::string_view members) {
    json::Value result = parsed(R"({"action_references": [], "component_instances": [],
        "definitions": {"components": [], "styles": [], "themes": []}, "names": {}, "schema_version": 1,
        "style_uses": [], "template_roots": [], "theme_uses": []})");
    const json::Value changes = parsed(members);
    // A member is replaced whole, not merged, so a row that changes one list under definitions has
    // to spell out all three.
    for (const auto& [key, value] : changes.items()) result[key] = value;
    return result;
}

TEST(AuthoringAnalysis, SmallDocuments) {
    struct Row {
        std::string document;
        std::string members;  // of the expected analysis that differ from the empty one
    };
    // Each row pairs a document with the parts of its analysis that are not empty. Indices count
    // every element of a list, also those skipped: the event after "x" is number 1. A missing
    // max_instances becomes 8, while one that is present is copied as it stands, even "many" or
    // null. An event is listed only if it has a target_name, and a top-level action only if it has
    // a src_name; the other fields become null when absent.
    const Row rows[] = {
        {R"({})", R"({})"},
        {R"([1, 2])", R"({})"},
        {R"("text")", R"({})"},
        {R"(null)", R"({})"},
        {R"({"objects": {"name": "a"}, "actions": {}, "components": [1]})", R"({})"},
        // Names: elements that are not objects still take their index; the last of a name wins.
        {R"({"objects": ["x", {"name": "a"}, {"name": 3}, {"name": "b"}, 7, {"name": "a"}]})",
         R"({"names": {"a": 5, "b": 3}})"},
        {R"({"components": {"zeta": {}, "Alpha": {}, "beta": 1}, "styles": {"s": {}}, "themes": []})",
         R"({"definitions": {"components": ["Alpha", "beta", "zeta"], "styles": ["s"], "themes": []}})"},
        // A use of an undeclared component is still listed.
        {R"({"components": [], "objects": [{"use": "card"}, {"use": 1}, {"style": "big"}, {"style": null}]})",
         R"({"component_instances": [{"component": "card", "object": 0}], "style_uses": [{"object": 2, "style": "big"}]})"},
        {R"({"objects": [{"template": "row"}, {"template": "t", "max_instances": 3},
                         {"template": "u", "max_instances": "many"}, {"template": 5, "max_instances": 2},
                         {"template": "v", "max_instances": null}]})",
         R"({"template_roots": [{"max_instances": 8, "object": 0, "template": "row"},
                                {"max_instances": 3, "object": 1, "template": "t"},
                                {"max_instances": "many", "object": 2, "template": "u"},
                                {"max_instances": null, "object": 4, "template": "v"}]})"},
        // Colour fields in their fixed order; plain colours and other members are not theme uses.
        {R"({"objects": [{"knob_color": {"theme": "k"}, "bg_color": {"theme": "b"}, "fg_color": "#fff",
                          "text_color": {"theme": "t"}, "border_color": {"theme": 1}},
                         {"fg_color": {"theme": "f"}, "bg_gradient": {"theme": "g"}}]})",
         R"({"theme_uses": [{"field": "bg_color", "object": 0, "theme": "b"},
                            {"field": "knob_color", "object": 0, "theme": "k"},
                            {"field": "fg_color", "object": 1, "theme": "f"},
                            {"field": "bg_gradient", "object": 1, "theme": "g"}]})"},
        // Events before top-level actions, whatever the document order.
        {R"({"actions": [{"src_name": "a"}, {"target_name": "t"}, {"src_name": "b", "target_name": 4, "action": "show"}],
             "objects": [{"events": ["x", {"target_name": "p", "action": {"do": 1}}, {"action": "hide"}]},
                         {"events": {"target_name": "q"}},
                         {"events": [{"target_name": "r"}]}]})",
         R"({"action_references": [
              {"action": {"do": 1}, "event": 1, "object": 0, "target_name": "p"},
              {"action": null, "event": 0, "object": 2, "target_name": "r"},
              {"action": null, "src_name": "a", "target_name": null, "top_level_action": 0},
              {"action": "show", "src_name": "b", "target_name": 4, "top_level_action": 2}]})"},
    };
    for (const Row& row : rows) {
        const json::Value document = parsed(row.document);
        // A copy taken before the call, so the last check can show that the analysis left its
        // input unchanged.
        const json::Value before = document;
        // The document text is added to the message because the rows have no names.
        EXPECT_EQ(analyze_authoring(document), expected_with(row.members)) << row.document;
        EXPECT_EQ(document, before);
    }
}

// Comparing values says nothing about the written form, so this test pins the text itself:
// action_references is the first member, the indent is two spaces, and an empty list stays on one
// line.
TEST(AuthoringAnalysis, EmptyAnalysisTextStartsWithTheReferences) {
    const std::string text = json::to_pretty(analyze_authoring(json::Value::object()));
    EXPECT_TRUE(text.starts_with("{\n  \"action_references\": [],\n")) << text;
}

}  // namespace
}  // namespace qenc::codegen
