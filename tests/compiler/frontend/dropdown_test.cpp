/*
 * Checks how one authored dropdown becomes simpler scene objects: a container for the closed box,
 * children holding its label and chevron strokes, and overlays holding a hidden panel, a click
 * catcher and one row per string option. The parts find each other by name, through parent_name
 * and event targets, so the names derived from the box must agree everywhere. Successful cases
 * mostly go through expand, which also demands an empty report. The others call expand_dropdown
 * directly, since an empty result can come with a diagnostic or, for an already normalised object,
 * without one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/composite.hpp"
#include "support/composite_expansion.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// The index supplies the fallback name, so 2 gives __dd2. The check is an EXPECT because the
// ASSERT macros return without a value and so cannot be used in a function that returns one.
json::Value expand(const json::Value& object, std::size_t index = 2) {
    Diagnostics diagnostics;
    json::Value out = scene::expansion(expand_dropdown(object, index, diagnostics));
    EXPECT_EQ(scene::reported(diagnostics), json::Value::array()) << object;
    return out;
}

// The second overlay is fully transparent and spans -4096 to 8192 on both axes, relative to the
// panel; its one event hides the panel. Each option row also hides the panel, as its last event,
// after it has set the value and the label text.
TEST(Dropdown, WorkedExample) {
    // The label takes w - h = 120, which leaves a 40 by 40 square on the right for the chevron.
    // That square's centre is 160 - 40 / 2 = 140, so strokes of side 6 start at x 134 and 140,
    // with y = (40 - 6) / 2 = 17. The panel starts 4 below the box, at 44, and is 3 * 40 = 120
    // high. Row k sits at 40 * k and sends k as its value.
    const json::Value object =
        scene::value(R"({"type": "dropdown", "w": 160, "h": 40, "options": ["Red", "Green", "Blue"]})");
    // The panel and label names prefix the box's name, which begins with two underscores of its own.
    EXPECT_EQ(expand(object), scene::value(R"({
        "container": {"type": "dropdown", "x": 0, "y": 0, "w": 160, "h": 40, "bg_color": "#2A3550", "radius": 8,
                      "name": "__dd2", "items": ["Red", "Green", "Blue"], "selected": 0, "parent": -1,
                      "events": [{"event": "click", "action": "toggle", "target_name": "____dd2_panel"}]},
        "children": [
            {"type": "label", "parent_name": "__dd2", "x": 0, "y": 0, "w": 120, "h": 40, "text": "Red",
             "fg_color": "#FFFFFF", "text_align": "center", "bind": "____dd2_label", "name": "____dd2_label",
             "font_charset": ""},
            {"type": "shape", "shape": "line", "parent_name": "__dd2", "x": 134, "y": 17, "w": 6, "h": 6,
             "border_color": "#FFFFFF", "border_width": 3, "line_direction": "tl_br"},
            {"type": "shape", "shape": "line", "parent_name": "__dd2", "x": 140, "y": 17, "w": 6, "h": 6,
             "border_color": "#FFFFFF", "border_width": 3, "line_direction": "bl_tr"}],
        "overlays": [
            {"type": "container", "parent_name": "__dd2", "x": 0, "y": 44, "w": 160, "h": 120,
             "bg_color": "#2A3550", "radius": 8, "hidden": true, "name": "____dd2_panel"},
            {"type": "container", "parent_name": "____dd2_panel", "x": -4096, "y": -4096, "w": 12288, "h": 12288,
             "bg_color": "#000000", "opacity": 0,
             "events": [{"event": "click", "action": "hide", "target_name": "____dd2_panel"}]},
            {"type": "label", "parent_name": "____dd2_panel", "x": 0, "y": 0, "w": 160, "h": 40, "text": "Red",
             "fg_color": "#FFFFFF", "text_align": "center",
             "events": [{"event": "click", "action": "set_value", "target_name": "__dd2", "arg": 0},
                        {"event": "click", "action": "set_text", "target_name": "____dd2_label", "param": "Red"},
                        {"event": "click", "action": "hide", "target_name": "____dd2_panel"}]},
            {"type": "label", "parent_name": "____dd2_panel", "x": 0, "y": 40, "w": 160, "h": 40, "text": "Green",
             "fg_color": "#FFFFFF", "text_align": "center",
             "events": [{"event": "click", "action": "set_value", "target_name": "__dd2", "arg": 1},
                        {"event": "click", "action": "set_text", "target_name": "____dd2_label", "param": "Green"},
                        {"event": "click", "action": "hide", "target_name": "____dd2_panel"}]},
            {"type": "label", "parent_name": "____dd2_panel", "x": 0, "y": 80, "w": 160, "h": 40, "text": "Blue",
             "fg_color": "#FFFFFF", "text_align": "center",
             "events": [{"event": "click", "action": "set_value", "target_name": "__dd2", "arg": 2},
                        {"event": "click", "action": "set_text", "target_name": "____dd2_label", "param": "Blue"},
                        {"event": "click", "action": "hide", "target_name": "____dd2_panel"}]}]
    })"));
}

// Every authored key the expander reads, and some it must drop.
TEST(Dropdown, AuthoredKeys) {
    // Opening upward puts the panel at -4 - 2 * 30 = -64, so its bottom edge stays 4 above the box
    // whatever the box's own height. Selection 1 is "b", because the number between the two
    // strings takes no index.
    const json::Value object = scene::value(R"({
        "type": "dropdown", "x": -3, "y": 9, "w": 100, "h": 20, "options": ["a", 1, "b"], "selected": 1,
        "item_height": 30, "open_direction": "up", "name": "mode", "fg_color": "#111111", "bg_color": "#222222",
        "panel_color": "#333333", "radius": 0, "callback": "on_mode", "border_color": 5, "border_width": 2,
        "grow": "x", "font": "f.ttf", "font_size": 18, "parent_name": "card", "parent": 4, "enabled": false,
        "disabled_opacity": 50, "events": [{"event": "click"}], "style": "s", "layout": "row"})");
    // The authored events give way to the toggle event, and parent is dropped because parent_name
    // is present. Border, grow and enabled keys stay on the container, while the font keys go to
    // the label and the rows. The callback adds a call event to each row, between set_value and
    // set_text, with the row's index as its argument.
    EXPECT_EQ(expand(object), scene::value(R"({
        "container": {"type": "dropdown", "x": -3, "y": 9, "w": 100, "h": 20, "bg_color": "#222222", "radius": 0,
                      "name": "mode", "items": ["a", "b"], "selected": 1, "parent_name": "card",
                      "border_color": 5, "border_width": 2, "grow": "x", "enabled": false, "disabled_opacity": 50,
                      "events": [{"event": "click", "action": "toggle", "target_name": "__mode_panel"}]},
        "children": [
            {"type": "label", "parent_name": "mode", "x": 0, "y": 0, "w": 80, "h": 20, "text": "b",
             "fg_color": "#111111", "text_align": "center", "bind": "__mode_label", "name": "__mode_label",
             "font_charset": "", "font": "f.ttf", "font_size": 18},
            {"type": "shape", "shape": "line", "parent_name": "mode", "x": 87, "y": 8, "w": 3, "h": 3,
             "border_color": "#111111", "border_width": 1, "line_direction": "tl_br"},
            {"type": "shape", "shape": "line", "parent_name": "mode", "x": 90, "y": 8, "w": 3, "h": 3,
             "border_color": "#111111", "border_width": 1, "line_direction": "bl_tr"}],
        "overlays": [
            {"type": "container", "parent_name": "mode", "x": 0, "y": -64, "w": 100, "h": 60,
             "bg_color": "#333333", "radius": 0, "hidden": true, "name": "__mode_panel"},
            {"type": "container", "parent_name": "__mode_panel", "x": -4096, "y": -4096, "w": 12288, "h": 12288,
             "bg_color": "#000000", "opacity": 0,
             "events": [{"event": "click", "action": "hide", "target_name": "__mode_panel"}]},
            {"type": "label", "parent_name": "__mode_panel", "x": 0, "y": 0, "w": 100, "h": 30, "text": "a",
             "fg_color": "#111111", "text_align": "center", "font": "f.ttf", "font_size": 18,
             "events": [{"event": "click", "action": "set_value", "target_name": "mode", "arg": 0},
                        {"event": "click", "action": "call", "target_name": "on_mode", "arg": 0},
                        {"event": "click", "action": "set_text", "target_name": "__mode_label", "param": "a"},
                        {"event": "click", "action": "hide", "target_name": "__mode_panel"}]},
            {"type": "label", "parent_name": "__mode_panel", "x": 0, "y": 30, "w": 100, "h": 30, "text": "b",
             "fg_color": "#111111", "text_align": "center", "font": "f.ttf", "font_size": 18,
             "events": [{"event": "click", "action": "set_value", "target_name": "mode", "arg": 1},
                        {"event": "click", "action": "call", "target_name": "on_mode", "arg": 1},
                        {"event": "click", "action": "set_text", "target_name": "__mode_label", "param": "b"},
                        {"event": "click", "action": "hide", "target_name": "__mode_panel"}]}]
    })"));
}

// One value of the result, addressed by a JSON pointer into the expansion document.
TEST(Dropdown, Defaults) {
    // Each object here is laid over a valid 160 by 40 dropdown with three options. The panel and
    // the click catcher come before the rows, so /overlays/2 is the first row and /overlays/4 the
    // third. Expected values are parsed as JSON, which is why strings carry their own quotes. The
    // empty name gives "__" + "" + "_panel", hence three underscores.
    struct Row {
        const char* object;
        const char* pointer;
        const char* expected;
    } rows[] = {
        // Options: only strings count, in order; "selected" indexes the strings.
        {R"({"options": [5, "a", "b"], "selected": 1})", "/container/items", R"(["a", "b"])"},
        {R"({"options": [5, "a", "b"], "selected": 1})", "/children/0/text", R"("b")"},
        {R"({"selected": 2.5})", "/container/selected", "0"},
        // Direction: a non-string counts as down.
        {R"({"open_direction": 7})", "/overlays/0/y", "44"},
        {R"({"open_direction": "down"})", "/overlays/0/y", "44"},
        {R"({"open_direction": "up"})", "/overlays/0/y", "-124"},
        // Rows are the box's height unless item_height says otherwise, zero included.
        {R"({"item_height": 0})", "/overlays/0/h", "0"},
        {R"({"item_height": 0})", "/overlays/4/y", "0"},
        {R"({"item_height": 0})", "/overlays/4/h", "0"},
        {R"({"item_height": -10})", "/overlays/0/h", "-30"},
        // Colours: the panel follows the box's fill; colour strings pass unchecked.
        {R"({"bg_color": "#101010"})", "/overlays/0/bg_color", R"("#101010")"},
        {R"({"bg_color": "#101010"})", "/container/bg_color", R"("#101010")"},
        {R"({"bg_color": 7})", "/overlays/0/bg_color", R"("#2A3550")"},
        {R"({"fg_color": "not a colour"})", "/children/1/border_color", R"("not a colour")"},
        // Names: an empty string is a name; another type is not.
        {R"({"name": ""})", "/overlays/0/name", R"("___panel")"},
        {R"({"name": 3})", "/container/name", R"("__dd2")"},
        // Parent: a copy of whatever "parent" holds.
        {R"({"parent": "p"})", "/container/parent", R"("p")"},
        // An empty callback calls nothing.
        {R"({"callback": ""})", "/overlays/2/events/1/action", R"("set_text")"},
        {R"({"callback": 5})", "/overlays/2/events/1/action", R"("set_text")"},
        {R"({"radius": "round"})", "/container/radius", "8"},
    };
    // Unlike w and h, item_height has no lower bound: -10 makes the panel 3 * -10 = -30 high. With
    // "up", the default row height gives -4 - 120 = -124.
    for (const Row& row : rows) {
        json::Value object = scene::value(R"({"type": "dropdown", "w": 160, "h": 40, "options": ["A", "B", "C"]})");
        // The update replaces whole keys, so a row's own options take the place of A, B and C
        // instead of being appended.
        object.update(scene::value(row.object));
        const json::Value result = expand(object);
        // A pointer that leads nowhere yields null, which none of the rows expects, so a missing
        // key shows up as a failed comparison with its pointer instead of an exception.
        EXPECT_EQ(result.value(json::Value::json_pointer(row.pointer), json::Value()), scene::value(row.expected))
            << row.object << " at " << row.pointer;
    }
}

TEST(Dropdown, ChevronFollowsTheHeight) {
    // The side s matches h / 6 with a minimum of 2: 100 gives 16, 24 gives 4, and 11 gives 2
    // instead of 1. The thickness t matches s / 2 held between 1 and 3, so 16 gives 3 and not 8. A
    // box of height 3 gets no strokes, only its label.
    struct Row {
        std::int64_t h;
        std::size_t children;
        std::int64_t s, t;
    } rows[] = {{3, 1, 0, 0}, {4, 3, 2, 1}, {11, 3, 2, 1}, {12, 3, 2, 1}, {24, 3, 4, 2}, {100, 3, 16, 3}};
    for (const Row& row : rows) {
        json::Value object = scene::value(R"({"type": "dropdown", "w": 200, "options": ["A"]})");
        object["h"] = row.h;
        const json::Value result = expand(object);
        // This has to be an ASSERT: the strokes are indexed below, and operator[] on a const array
        // does not check its bounds.
        ASSERT_EQ(result["children"].size(), row.children) << row.h;
        if (row.children == 1) continue;
        // The strokes meet at cx: the first falls from cx - s to cx, the second rises from cx to
        // cx + s. For h = 24, cx is 188, so they start at 184 and 188, both with y = (24 - 4) / 2
        // = 10.
        const std::int64_t cx = 200 - row.h / 2;
        for (std::size_t k : {1u, 2u}) {
            const json::Value& stroke = result["children"][k];
            EXPECT_EQ(stroke["x"], k == 1 ? cx - row.s : cx) << row.h;
            EXPECT_EQ(stroke["y"], (row.h - row.s) / 2) << row.h;
            EXPECT_EQ(stroke["w"], row.s) << row.h;
            EXPECT_EQ(stroke["h"], row.s) << row.h;
            EXPECT_EQ(stroke["border_width"], row.t) << row.h;
        }
    }
}

TEST(Dropdown, Rejections) {
    // Checking stops at the first failure, in the order options, size, direction, selection. So
    // "Down" with selection 9 reports the direction alone, and also shows that the match is
    // case-sensitive. The options [1, 2] pass as a non-empty array but leave no strings, so even
    // the default selection 0 is out of range. A selection of -1 does not count from the end, and
    // a height of 40.0 is refused because it is not an integer.
    struct Row {
        const char* object;
        const char* code;
        const char* message;
    } rows[] = {
        {R"({"w": 160, "h": 40})", "QENC-RS-DROPDOWN", "$.objects[2].options: expected a non-empty string array"},
        {R"({"w": 160, "h": 40, "options": "A"})", "QENC-RS-DROPDOWN",
         "$.objects[2].options: expected a non-empty string array"},
        {R"({"w": 160, "h": 40, "options": []})", "QENC-RS-DROPDOWN",
         "$.objects[2].options: expected a non-empty string array"},
        // The options are checked before the size.
        {R"({"options": []})", "QENC-RS-DROPDOWN", "$.objects[2].options: expected a non-empty string array"},
        {R"({"w": 160, "options": ["A"]})", "QENC-RS-DROPDOWN", "$.objects[2]: dropdown requires w and h > 0"},
        {R"({"w": 0, "h": 40, "options": ["A"]})", "QENC-RS-DROPDOWN", "$.objects[2]: dropdown requires w and h > 0"},
        {R"({"w": 160, "h": 40.0, "options": ["A"]})", "QENC-RS-DROPDOWN",
         "$.objects[2]: dropdown requires w and h > 0"},
        {R"({"w": 160, "h": -1, "options": ["A"]})", "QENC-RS-DROPDOWN", "$.objects[2]: dropdown requires w and h > 0"},
        {R"({"w": 160, "h": 40, "options": ["A"], "open_direction": "Down", "selected": 9})",
         "QENC-RS-DROPDOWN-DIRECTION", "$.objects[2].open_direction: expected 'down' or 'up'"},
        {R"({"w": 160, "h": 40, "options": [1, 2]})", "QENC-RS-DROPDOWN-SELECTED",
         "$.objects[2].selected: selected is out of range"},
        {R"({"w": 160, "h": 40, "options": ["A", "B"], "selected": 2})", "QENC-RS-DROPDOWN-SELECTED",
         "$.objects[2].selected: selected is out of range"},
        {R"({"w": 160, "h": 40, "options": ["A", "B"], "selected": -1})", "QENC-RS-DROPDOWN-SELECTED",
         "$.objects[2].selected: selected is out of range"},
    };
    for (const Row& row : rows) {
        Diagnostics diagnostics;
        json::Value object = scene::value(row.object);
        object["type"] = "dropdown";
        EXPECT_FALSE(expand_dropdown(object, 2, diagnostics).has_value()) << row.object;
        // Comparing the full report, not just its first entry, makes a second diagnostic fail the
        // row.
        EXPECT_EQ(scene::reported(diagnostics),
                  scene::reported({diagnostics::Diagnostic::error_with(row.code, row.message)}))
            << row.object;
    }
}

TEST(Dropdown, OptionLimitCountsStringsOnly) {
    const auto with_options = [](std::size_t strings, std::size_t others) {
        json::Value object = scene::value(R"({"type": "dropdown", "w": 160, "h": 40})");
        json::Value options = json::Value::array();
        // The numbers go in first, so every string sits at an array position that differs from its
        // option index whenever there are any numbers.
        for (std::size_t k = 0; k < strings + others; ++k) {
            if (k < others) options.push_back(k);
            else options.push_back("o");
        }
        object["options"] = std::move(options);
        return object;
    };
    // The middle row holds 70000 entries, more than the limit, yet expands because only 60000 are
    // strings. The other two rows sit on either side of the boundary: 65535 passes and 65536 does
    // not.
    struct Row {
        std::size_t strings, others;
        bool expands;
    } rows[] = {{65535, 0, true}, {60000, 10000, true}, {65536, 0, false}};
    for (const Row& row : rows) {
        Diagnostics diagnostics;
        const auto result = expand_dropdown(with_options(row.strings, row.others), 0, diagnostics);
        ASSERT_EQ(result.has_value(), row.expands) << row.strings;
        if (result) {
            // The two extra overlays are the panel and the click catcher, so 65535 options give
            // 65537 overlays.
            EXPECT_EQ(result->overlays.size(), row.strings + 2);
            EXPECT_TRUE(diagnostics.empty());
        } else {
            EXPECT_EQ(scene::reported(diagnostics),
                      scene::reported({diagnostics::Diagnostic::error_with(
                          "QENC-RS-DROPDOWN-OPTIONS", "$.objects[0].options: exceeds the 65535-option runtime limit")}));
        }
    }
}

TEST(Dropdown, NormalisedObjectIsLeftAlone) {
    // The mere presence of items, even as null, marks the object as already normalised. That test
    // comes before validation: the first object has neither options nor a size and would otherwise
    // be reported. A caller therefore cannot treat an empty result as an error without looking at
    // the diagnostics.
    for (const char* text : {R"({"type": "dropdown", "items": ["a"]})", R"({"type": "dropdown", "items": null,
                               "options": ["a"], "w": 10, "h": 10})"}) {
        Diagnostics diagnostics;
        EXPECT_FALSE(expand_dropdown(scene::value(text), 0, diagnostics).has_value()) << text;
        EXPECT_TRUE(diagnostics.empty()) << text;
    }
}

// Authored integers are unbounded: sums and products stop at the i64 limits.
TEST(Dropdown, HugeIntegersSaturate) {
    json::Value object = scene::value(R"({"type": "dropdown", "w": 160, "options": ["A", "B", "C"]})");
    object["h"] = INT64_MAX;
    object["item_height"] = INT64_MAX;
    json::Value down = expand(object);
    // The position h + 4 and the height 3 * INT64_MAX both pass the upper limit and stop there.
    EXPECT_EQ(down["overlays"][0]["y"], INT64_MAX);
    EXPECT_EQ(down["overlays"][0]["h"], INT64_MAX);
    // The second row lies at exactly 1 * INT64_MAX, with no saturation; the third would be at
    // twice that and is held at the limit.
    EXPECT_EQ(down["overlays"][3]["y"], INT64_MAX);
    EXPECT_EQ(down["overlays"][4]["y"], INT64_MAX);
    // The label's width is not clamped at zero. The difference still fits in 64 bits, so the exact
    // negative value is expected.
    EXPECT_EQ(down["children"][0]["w"], 160 - INT64_MAX);
    object["open_direction"] = "up";
    // Here -4 - INT64_MAX is below the lower limit, so the position stops at INT64_MIN.
    EXPECT_EQ(expand(object)["overlays"][0]["y"], INT64_MIN);
    object["item_height"] = INT64_MIN;
    const json::Value negative = expand(object);
    EXPECT_EQ(negative["overlays"][0]["h"], INT64_MIN);
    // The panel height is already held at INT64_MIN, and -4 - INT64_MIN is exactly INT64_MAX - 3.
    // Negating the height first would saturate at INT64_MAX and end up one lower, at INT64_MAX -
    // 4, so the order of the subtraction matters.
    EXPECT_EQ(negative["overlays"][0]["y"], INT64_MAX - 3);
    EXPECT_EQ(negative["overlays"][4]["y"], INT64_MIN);
}

}  // namespace
}  // namespace qenc::frontend
