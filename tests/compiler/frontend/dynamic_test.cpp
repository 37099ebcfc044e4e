/*
 * Table-driven tests for declare_dynamic_properties and is_lower_snake_case. Each scene case holds
 * its input and its expected result as JSON text; run parses the input, lets the call rewrite the
 * list in place, then compares both the list and the diagnostics. The cases are grouped by
 * outcome: a declaration recorded without complaint, a field left as written, and a field that is
 * reported yet still recorded. Diagnostics are compared as ordered lists, so the sequence of
 * checks is part of what is pinned down here. No state passes from one case to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/dynamic.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// Builds the expected diagnostics from messages alone, in the order given. They all share one
// code, so a case that needed another code could not use this helper.
Diagnostics errors(std::initializer_list<const char*> messages) {
    Diagnostics out;
    for (const char* message : messages) out.push_back(diagnostics::Diagnostic::error("QENC-RS-DYNAMIC", message));
    return out;
}

// One scene before and after the call. The two JSON fields are text, parsed inside run, so a
// typing error in them shows up when the case runs and not when it compiles. An empty `reported`
// means the call must stay silent.
struct Case {
    const char* name;
    const char* objects;
    const char* expected;
    Diagnostics reported;
};

// Starts each case with an empty diagnostics list, and both checks are non-fatal, so a wrong list
// does not hide wrong diagnostics and the later cases still run.
void run(const Case& c) {
    std::vector<json::Value> objects = scene::objects(c.objects);
    Diagnostics out;
    declare_dynamic_properties(objects, out);
    EXPECT_EQ(scene::array(objects), scene::value(c.expected)) << c.name;
    EXPECT_EQ(scene::reported(out), scene::reported(c.reported)) << c.name;
}

// A recorded field is replaced by its default, and the declaration moves to "__qen_dynamic" under
// the field's name. With {"min": 0, "max": 100, "default": 10}, x becomes 10 and the record gains
// "property": "x", because the field's name stands in when no property is given. A property that
// is not a string, such as 7, falls back in the same way without a diagnostic.
TEST(DeclareDynamicProperties, RecordsDeclarations) {
    // Bounds are inclusive: x may span -32768 to 32767, and a default equal to min or max is
    // accepted. An old record is replaced as a whole, not merged, so "old" is gone once y is
    // declared. In the skipped case, a label's start_angle and an array-valued x stay as they are,
    // and the list nested inside the list is not searched. Property keys need to be unique only
    // within one object, which is why two labels can both use "p".
    const Case cases[] = {
        {"one declaration",
         R"([{"type": "label", "x": {"min": 0, "max": 100, "default": 10}, "y": 5}])",
         R"([{"type": "label", "x": 10, "y": 5,
              "__qen_dynamic": {"x": {"property": "x", "min": 0, "max": 100, "default": 10}}}])",
         {}},
        {"every field in table order, named properties",
         R"([{"type": "arc", "x": {"min": -32768, "max": 32767, "default": -32768, "property": "pos_x2"},
              "y": {"min": -1, "max": 1, "default": 1}, "w": {"min": 1, "max": 32767, "default": 2},
              "h": {"min": 1, "max": 2, "default": 2, "property": "a"},
              "opacity": {"min": 0, "max": 255, "default": 255},
              "start_angle": {"min": 0, "max": 359, "default": 90, "property": "angle_0"}}])",
         R"([{"type": "arc", "x": -32768, "y": 1, "w": 2, "h": 2, "opacity": 255, "start_angle": 90,
              "__qen_dynamic": {
                "x": {"property": "pos_x2", "min": -32768, "max": 32767, "default": -32768},
                "y": {"property": "y", "min": -1, "max": 1, "default": 1},
                "w": {"property": "w", "min": 1, "max": 32767, "default": 2},
                "h": {"property": "a", "min": 1, "max": 2, "default": 2},
                "opacity": {"property": "opacity", "min": 0, "max": 255, "default": 255},
                "start_angle": {"property": "angle_0", "min": 0, "max": 359, "default": 90}}}])",
         {}},
        {"image rotation and a non-string property",
         R"([{"type": "image", "rotation": {"min": -90, "max": 90, "default": 0, "property": 7}}])",
         R"([{"type": "image", "rotation": 0,
              "__qen_dynamic": {"rotation": {"property": "rotation", "min": -90, "max": 90, "default": 0}}}])",
         {}},
        {"an authored record survives when nothing is declared, is replaced otherwise",
         R"([{"type": "label", "x": 3, "__qen_dynamic": {"old": 1}},
             {"type": "label", "y": {"min": 0, "max": 9, "default": 9}, "__qen_dynamic": {"old": 1}}])",
         R"([{"type": "label", "x": 3, "__qen_dynamic": {"old": 1}},
             {"type": "label", "y": 9, "__qen_dynamic": {"y": {"property": "y", "min": 0, "max": 9, "default": 9}}}])",
         {}},
        {"skipped objects and fields",
         R"([{"x": {"min": 0, "max": 9, "default": 1}},
             {"type": 3, "x": {"min": 0, "max": 9, "default": 1}},
             {"type": "no_such_kind", "x": {"min": 0, "max": 9, "default": 1}},
             {"type": "label", "start_angle": {"min": 0, "max": 9, "default": 1}, "x": [0, 9, 1]},
             {}, 7, [{"type": "label", "x": {"min": 0, "max": 9, "default": 1}}]])",
         R"([{"x": {"min": 0, "max": 9, "default": 1}},
             {"type": 3, "x": {"min": 0, "max": 9, "default": 1}},
             {"type": "no_such_kind", "x": {"min": 0, "max": 9, "default": 1}},
             {"type": "label", "start_angle": {"min": 0, "max": 9, "default": 1}, "x": [0, 9, 1]},
             {}, 7, [{"type": "label", "x": {"min": 0, "max": 9, "default": 1}}]])",
         {}},
        {"the same property key on two objects",
         R"([{"type": "label", "x": {"min": 0, "max": 9, "default": 1, "property": "p"}},
             {"type": "label", "y": {"min": 0, "max": 9, "default": 1, "property": "p"}}])",
         R"([{"type": "label", "x": 1, "__qen_dynamic": {"x": {"property": "p", "min": 0, "max": 9, "default": 1}}},
             {"type": "label", "y": 1, "__qen_dynamic": {"y": {"property": "p", "min": 0, "max": 9, "default": 1}}}])",
         {}},
    };
    for (const Case& c : cases) run(c);
}

// Here the faulty field keeps its authored object and gets no record. Skipping is per field: in
// the third case y is dropped after three reports, while x of the same label is still recorded as
// 1.
TEST(DeclareDynamicProperties, ReportsAndSkips) {
    // The unknown keys are listed as "Max\"" then "step", although the input has them the other
    // way round, and the inner quote stays escaped. A default of 10.0 counts as a non-integer
    // despite its whole value. With both an unknown key and a min of 0.5, only the unknown key is
    // reported, since that check ends the work on the field.
    const Case cases[] = {
        {"missing max: skipped silently",
         R"([{"type": "label", "x": {"min": 0, "default": 1}}])",
         R"([{"type": "label", "x": {"min": 0, "default": 1}}])", {}},
        {"unknown keys as a quoted list",
         R"([{"type": "label", "x": {"min": 0, "max": 9, "default": 1, "step": 1, "Max\"": 2}}])",
         R"([{"type": "label", "x": {"min": 0, "max": 9, "default": 1, "step": 1, "Max\"": 2}}])",
         errors({R"($.objects[0].x: unknown keys: ["Max\"", "step"])"})},
        {"non-integers are each reported, then the field is skipped",
         R"([{"type": "label", "y": {"min": 1.5, "max": "9", "default": 10.0}, "x": {"min": 0, "max": 9, "default": 1}}])",
         R"([{"type": "label", "y": {"min": 1.5, "max": "9", "default": 10.0}, "x": 1,
              "__qen_dynamic": {"x": {"property": "x", "min": 0, "max": 9, "default": 1}}}])",
         errors({"$.objects[0].y.min: expected integer", "$.objects[0].y.max: expected integer",
                 "$.objects[0].y.default: expected integer"})},
        {"unknown keys are reported before the integers are read",
         R"([{"type": "label", "x": {"min": 0.5, "max": 9, "default": 1, "step": 1}}])",
         R"([{"type": "label", "x": {"min": 0.5, "max": 9, "default": 1, "step": 1}}])",
         errors({R"($.objects[0].x: unknown keys: ["step"])"})},
    };
    for (const Case& c : cases) run(c);
}

// Once the three numbers are integers, range and naming errors no longer stop the rewrite: the
// default is written and the record made with the values as authored, even when they are out of
// range.
TEST(DeclareDynamicProperties, ReportsAndStillRecords) {
    // For opacity with min 300, max -1 and the largest signed 64-bit default, the order is fixed:
    // three range errors, then min against max, then default against the bounds, then the property
    // key. Duplicates follow table order x, y, w, h and not the authored order: y is written
    // first, yet x claims "pos" and y and w are reported. The h field may use "x" as its key,
    // because keys are compared with other property keys and not with field names. An invalid key
    // still takes part in the duplicate check, so the second "a\tb" gets both messages.
    const Case cases[] = {
        {"w below its range",
         R"([{"type": "label", "w": {"min": 0, "max": 10, "default": 5}}])",
         R"([{"type": "label", "w": 5, "__qen_dynamic": {"w": {"property": "w", "min": 0, "max": 10, "default": 5}}}])",
         errors({"$.objects[0].w.min: expected 1..32767, got 0"})},
        {"equal bounds",
         R"([{"type": "label", "x": {"min": 4, "max": 4, "default": 4}}])",
         R"([{"type": "label", "x": 4, "__qen_dynamic": {"x": {"property": "x", "min": 4, "max": 4, "default": 4}}}])",
         errors({"$.objects[0].x.min: min must be below max"})},
        {"every check in order",
         R"([{"type": "label", "opacity": {"min": 300, "max": -1, "default": 9223372036854775807, "property": "Op"}}])",
         R"([{"type": "label", "opacity": 9223372036854775807, "__qen_dynamic": {"opacity":
              {"property": "Op", "min": 300, "max": -1, "default": 9223372036854775807}}}])",
         errors({"$.objects[0].opacity.min: expected 0..255, got 300",
                 "$.objects[0].opacity.max: expected 0..255, got -1",
                 "$.objects[0].opacity.default: expected 0..255, got 9223372036854775807",
                 "$.objects[0].opacity.min: min must be below max",
                 "$.objects[0].opacity.default: default must be inside min..max",
                 R"($.objects[0].opacity.property: invalid property key "Op"; expected lower_snake_case)"})},
        {"default outside bounds and range",
         R"([{"type": "label", "opacity": {"min": 0, "max": 255, "default": 300}}])",
         R"([{"type": "label", "opacity": 300,
              "__qen_dynamic": {"opacity": {"property": "opacity", "min": 0, "max": 255, "default": 300}}}])",
         errors({"$.objects[0].opacity.default: expected 0..255, got 300",
                 "$.objects[0].opacity.default: default must be inside min..max"})},
        {"duplicate property keys of one object, later in table order",
         R"([{"n": 0}, {"type": "label", "y": {"min": 0, "max": 9, "default": 1, "property": "pos"},
                                       "x": {"min": 0, "max": 9, "default": 2, "property": "pos"},
                                       "w": {"min": 1, "max": 9, "default": 3, "property": "pos"},
                                       "h": {"min": 1, "max": 9, "default": 3, "property": "x"}}])",
         R"([{"n": 0}, {"type": "label", "x": 2, "y": 1, "w": 3, "h": 3, "__qen_dynamic": {
              "x": {"property": "pos", "min": 0, "max": 9, "default": 2},
              "y": {"property": "pos", "min": 0, "max": 9, "default": 1},
              "w": {"property": "pos", "min": 1, "max": 9, "default": 3},
              "h": {"property": "x", "min": 1, "max": 9, "default": 3}}}])",
         errors({R"($.objects[1].y.property: duplicate property "pos")",
                 R"($.objects[1].w.property: duplicate property "pos")"})},
        {"an invalid key that is also a duplicate, quoted",
         R"([{"type": "label", "x": {"min": 0, "max": 9, "default": 1, "property": "a\tb"},
                               "y": {"min": 0, "max": 9, "default": 1, "property": "a\tb"}}])",
         R"([{"type": "label", "x": 1, "y": 1, "__qen_dynamic": {
              "x": {"property": "a\tb", "min": 0, "max": 9, "default": 1},
              "y": {"property": "a\tb", "min": 0, "max": 9, "default": 1}}}])",
         errors({R"($.objects[0].x.property: invalid property key "a\tb"; expected lower_snake_case)",
                 R"($.objects[0].y.property: invalid property key "a\tb"; expected lower_snake_case)",
                 R"($.objects[0].y.property: duplicate property "a\tb")"})},
    };
    for (const Case& c : cases) run(c);
}

// The accepted form starts with a lowercase letter, and single underscores separate groups of
// lowercase letters and digits. A group after an underscore may begin with a digit ("a_1"), but
// the text itself may not ("9x"). Empty text, a leading, trailing or doubled underscore, and a
// non-ASCII letter are refused.
TEST(IsLowerSnakeCase, Table) {
    struct Row {
        std::string_view text;
        bool valid;
    } rows[] = {
        {"a", true},       {"pos_x2", true},  {"pos_x", true},   {"a_1", true},   {"abc9", true},
        {"", false},       {"Pos_X", false},  {"pos__x", false}, {"pos_", false}, {"_pos", false},
        {"9x", false},     {"_", false},      {"pos-x", false},  {"pos x", false}, {"posé", false},
        {"a_B", false},
    };
    for (const Row& row : rows) EXPECT_EQ(is_lower_snake_case(row.text), row.valid) << row.text;
}

}  // namespace
}  // namespace qenc::frontend
