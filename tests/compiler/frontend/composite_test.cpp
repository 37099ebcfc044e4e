/*
 * Checks the helpers that composites share: typed reads from a JSON object, event lists, and
 * parent and enabled fields. The readers give an empty optional both for a missing key and for a
 * value of another type. Builder results are compared as whole JSON values, so a stray key fails
 * too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/composite.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

TEST(CompositeReading, ConventionsCountOtherTypesAsAbsent) {
    const json::Value o = scene::value(
        R"({"i": -5, "f": 1.0, "big": 18446744073709551615, "s": "x", "b": true, "n": null, "top": 9223372036854775807})");
    EXPECT_EQ(read_int(o, "i"), -5);
    EXPECT_EQ(read_int(o, "top"), INT64_MAX);
    // A float is not converted even when it is whole, and 18446744073709551615 is past the signed
    // range, so it counts as absent instead of wrapping to -1.
    for (const char* absent : {"f", "big", "s", "b", "n", "missing"}) EXPECT_EQ(read_int(o, absent), std::nullopt) << absent;
    EXPECT_EQ(read_string(o, "s"), "x");
    EXPECT_EQ(read_string(o, "i"), std::nullopt);
    EXPECT_EQ(read_bool(o, "b"), true);
    EXPECT_EQ(read_bool(o, "s"), std::nullopt);
    // Only objects have keys: "0" is not taken as an array index.
    EXPECT_EQ(read_int(scene::value("[1]"), "0"), std::nullopt);
}

TEST(CompositeBuilders, Events) {
    EXPECT_EQ(composite_click_event("kb", 63),
              scene::value(R"([{"event": "click", "action": "call", "target_name": "kb_key", "arg": 63}])"));
    EXPECT_EQ(key_click_events("kb7", U'?'), composite_click_event("kb7", 63));
    EXPECT_EQ(layer_switch_events("lower", "upper"),
              scene::value(R"([{"event": "click", "action": "hide", "target_name": "lower"},
                               {"event": "click", "action": "show", "target_name": "upper"}])"));
}

TEST(CompositeBuilders, FirstComponentUse) {
    EXPECT_EQ(first_component_use(scene::objects(R"([{}, {"use": "Card"}, 5])")), 1u);
    // An entry that is not an object also ends the search, while the empty object above is passed
    // over.
    EXPECT_EQ(first_component_use(scene::objects("[5]")), 0u);
    EXPECT_EQ(first_component_use(scene::objects("[]")), std::nullopt);
}

TEST(CompositeBuilders, ParentReference) {
    // parent_name wins over parent and is copied whatever its type; -1 appears only when both are
    // missing.
    struct Row {
        const char* composite;
        const char* expected;
    } rows[] = {
        {R"({"parent_name": 7, "parent": 2})", R"({"parent_name": 7})"},
        {R"({"parent": "x"})", R"({"parent": "x"})"},
        {R"({})", R"({"parent": -1})"},
    };
    for (const Row& row : rows) {
        json::Value target = json::Value::object();
        set_parent_reference(target, scene::value(row.composite));
        EXPECT_EQ(target, scene::value(row.expected)) << row.composite;
    }
    // An explicit value beats the object's parent. With neither, the result stays empty instead of
    // becoming -1.
    EXPECT_EQ(parent_value(json::Value("n"), scene::value(R"({"parent": 1})")), json::Value("n"));
    EXPECT_EQ(parent_value(std::nullopt, scene::value(R"({"parent": 1})")), json::Value(1));
    EXPECT_EQ(parent_value(std::nullopt, scene::value("{}")), std::nullopt);
}

TEST(CompositeBuilders, CopyEnabledFields) {
    // A copied key replaces the target's value with no type check; w is not one of the copied
    // keys.
    struct Row {
        const char* source;
        const char* target;
        const char* expected;
    } rows[] = {
        {R"({"enabled": false})", R"({})", R"({"enabled": false})"},
        {R"({"w": 3})", R"({"disabled_opacity": 1})", R"({"disabled_opacity": 1})"},
        {R"({"disabled_opacity": "half", "disabled_color": 5})", R"({"disabled_opacity": 1})",
         R"({"disabled_opacity": "half", "disabled_color": 5})"},
    };
    for (const Row& row : rows) {
        json::Value target = scene::value(row.target);
        copy_enabled_fields(scene::value(row.source), target);
        EXPECT_EQ(target, scene::value(row.expected)) << row.source;
    }
}

}  // namespace
}  // namespace qenc::frontend
