/*
 * Checks three kinds of frontend filter: one that splits marked overlay objects out of an object
 * list, two that name unknown keys, and one that reads an integer property and reports bad values.
 * Inputs are JSON text parsed by the scene helpers. The tables run in a loop and stream the row's
 * input or key, so a failure names its row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/filters.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// Only the JSON literal true counts as a marker. The second row keeps false, the string "true",
// the number 1 and entries that are not objects, so a truthiness test in the filter would break
// it.
TEST(TakeOverlays, MovesOnlyTrueMarkersKeepingOrder) {
    struct Row {
        const char* objects;
        const char* kept;
        // Full overlay list after the call, so it starts with the "z" entry that was there before.
        const char* moved;
    } rows[] = {
        {R"([{"n": "a"}, {"n": "b", "__qen_overlay": true}, {"n": "c"}, {"n": "d", "__qen_overlay": true}])",
         R"([{"n": "a"}, {"n": "c"}])",
         R"([{"n": "z"}, {"n": "b", "__qen_overlay": true}, {"n": "d", "__qen_overlay": true}])"},
        {R"([{"__qen_overlay": false}, {"__qen_overlay": "true"}, {"__qen_overlay": 1}, 5, [true]])",
         R"([{"__qen_overlay": false}, {"__qen_overlay": "true"}, {"__qen_overlay": 1}, 5, [true]])",
         R"([{"n": "z"}])"},
        {R"([])", R"([])", R"([{"n": "z"}])"},
    };
    for (const Row& row : rows) {
        std::vector<json::Value> objects = scene::objects(row.objects);
        std::vector<json::Value> overlays = scene::objects(R"([{"n": "z"}])");  // appended to, not replaced
        take_overlays(objects, overlays);
        EXPECT_EQ(scene::array(objects), scene::value(row.kept)) << row.objects;
        EXPECT_EQ(scene::array(overlays), scene::value(row.moved)) << row.objects;
    }
}

TEST(ExtraKeys, ListsUnknownKeysInByteOrder) {
    using Keys = std::vector<std::string_view>;
    EXPECT_EQ(component_extra_keys(scene::value(R"({"params": {}, "objects": [], "size": 1})")), Keys{"size"});
    // Keys are case-sensitive and sorted by byte: 'O' (0x4F) comes before 'b' (0x62), so "Objects"
    // is both unknown and first.
    EXPECT_EQ(component_extra_keys(scene::value(R"({"Objects": [], "objects": [], "paramsX": 1, "b": 2})")),
              (Keys{"Objects", "b", "paramsX"}));
    EXPECT_EQ(component_extra_keys(scene::value("{}")), Keys{});
    // A value that is not an object has no keys, which gives an empty list.
    EXPECT_EQ(component_extra_keys(scene::value("[1]")), Keys{});
    EXPECT_EQ(property_extra_keys(scene::value(R"({"min": 0, "max": 10, "default": 5, "step": 1})")), Keys{"step"});
    EXPECT_EQ(property_extra_keys(scene::value(R"({"property": "x", "MIN": 0, "min": 0, "defaults": 1})")),
              (Keys{"MIN", "defaults"}));
}

TEST(ReadIntProperty, IntegersAbsentKeysAndReports) {
    const json::Value declaration = scene::value(
        R"({"min": -5, "max": 1.5, "a": "3", "b": true, "c": null, "d": [1], "e": {}, "f": 18446744073709551615,
            "g": 9223372036854775807, "h": 10.0})");
    struct Row {
        const char* key;
        std::optional<std::int64_t> value;
        // Separates the two ways to get nullopt: an absent key is silent, while a present key of
        // the wrong kind, even null, is reported.
        bool reported;
    } rows[] = {
        {"min", -5, false}, {"g", INT64_MAX, false}, {"missing", std::nullopt, false},
        {"max", std::nullopt, true}, {"a", std::nullopt, true}, {"b", std::nullopt, true},
        {"c", std::nullopt, true}, {"d", std::nullopt, true}, {"e", std::nullopt, true},
        {"f", std::nullopt, true}, {"h", std::nullopt, true},
    };
    // "g" is the largest int64 and is read; "f" is the uint64 maximum, which does not fit and is
    // reported instead of wrapping. "h" is 10.0, refused because it is written as a float even
    // though its value is whole.
    for (const Row& row : rows) {
        Diagnostics out;
        EXPECT_EQ(read_int_property({declaration, out, "$.properties.level"}, row.key), row.value) << row.key;
        const Diagnostics expected =
            row.reported ? Diagnostics{diagnostics::Diagnostic::error_with(
                               "QENC-RS-DYNAMIC", std::string("$.properties.level.") + row.key + ": expected integer")}
                         : Diagnostics{};
        EXPECT_EQ(scene::reported(out), scene::reported(expected)) << row.key;
    }
}

}  // namespace
}  // namespace qenc::frontend
