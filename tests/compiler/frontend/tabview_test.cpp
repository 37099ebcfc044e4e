/*
 * Checks what expand_tabview makes of one tabview object: a container, an ordered child list (the
 * page_flow, then the buttons, the indicators and the pages) and an empty overlay list. Most tests
 * go through expand, which also requires that nothing was reported; those on refused input call
 * expand_tabview directly and look at the empty result and the diagnostics. The table tests lay a
 * row's keys over a small base object, so a row shows just what differs from it. Sizes and
 * positions are integer arithmetic on w, h, bar_height and the number of string tabs, and the last
 * test drives that arithmetic to the 64-bit limits. Each call gets its own Diagnostics, so no case
 * sees the reports of another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/composite.hpp"
#include "support/composite_expansion.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// Expands an object that must be accepted. The defaults matter to the expected values: index 1
// shows up in the generated name "__tv1", and base_index 9 is the parent given to the buttons,
// indicators and pages.
json::Value expand(const json::Value& object, std::size_t index = 1, std::size_t base_index = 9) {
    Diagnostics diagnostics;
    json::Value out = scene::expansion(expand_tabview(object, index, base_index, diagnostics));
    // This has to follow the call that fills diagnostics. It is an EXPECT because gtest's ASSERT
    // macros need a function returning void, and this one returns the document.
    EXPECT_EQ(scene::reported(diagnostics), json::Value::array()) << object;
    return out;
}

// Compares a whole document, so an extra or missing key fails here even when the single-value rows
// of the Defaults test still pass.
TEST(Tabview, WorkedExample) {
    // Only name, size and tabs are given, so the colours, the bar height of 56, axis, cyclic and
    // the other keys in the result are defaults.
    const json::Value object =
        scene::value(R"({"type": "tabview", "name": "main", "w": 480, "h": 320, "tabs": ["One", "Two", "Three"]})");
    // Three tabs on a width of 480 give buttons of 480 / 3 = 160. An indicator is half a button
    // wide (80) and starts a quarter in (40, then 160 + 40 = 200), 5 above the bar's lower edge:
    // 56 - 5 = 51. Pages lie below the bar, 320 - 56 = 264 high, at x = 0, 480 and 960. The
    // container and the page_flow keep the authored parent, here the default -1, while the other
    // children take base_index.
    EXPECT_EQ(expand(object), scene::value(R"({
        "container": {"type": "container", "x": 0, "y": 0, "w": 480, "h": 320, "bg_color": "#1A2434", "radius": 0,
                      "hidden": false, "parent": -1},
        "children": [
            {"type": "page_flow", "x": 0, "y": 0, "w": 480, "h": 320, "bg_color": "#00000000", "radius": 0,
             "name": "main", "page_count": 3, "selected": 0, "bar_height": 56, "axis": "horizontal", "cyclic": true,
             "stop_anywhere": false, "page_extent": 0, "hidden": false, "parent": -1},
            {"type": "button", "parent": 9, "x": 0, "y": 0, "w": 160, "h": 56, "text": "One", "fg_color": "#FFFFFF",
             "name": "__main_btn0",
             "events": [{"event": "click", "action": "set_page", "target_name": "main", "arg": 0}]},
            {"type": "button", "parent": 9, "x": 160, "y": 0, "w": 160, "h": 56, "text": "Two", "fg_color": "#FFFFFF",
             "name": "__main_btn1",
             "events": [{"event": "click", "action": "set_page", "target_name": "main", "arg": 1}]},
            {"type": "button", "parent": 9, "x": 320, "y": 0, "w": 160, "h": 56, "text": "Three",
             "fg_color": "#FFFFFF", "name": "__main_btn2",
             "events": [{"event": "click", "action": "set_page", "target_name": "main", "arg": 2}]},
            {"type": "container", "parent": 9, "x": 40, "y": 51, "w": 80, "h": 4, "bg_color": "#40A0FF", "radius": 2,
             "hidden": false, "name": "__main_ind0"},
            {"type": "container", "parent": 9, "x": 200, "y": 51, "w": 80, "h": 4, "bg_color": "#40A0FF",
             "radius": 2, "hidden": false, "name": "__main_ind1"},
            {"type": "container", "parent": 9, "x": 360, "y": 51, "w": 80, "h": 4, "bg_color": "#40A0FF",
             "radius": 2, "hidden": false, "name": "__main_ind2"},
            {"type": "container", "parent": 9, "x": 0, "y": 56, "w": 480, "h": 264, "bg_color": "#00000000",
             "name": "main_tab0"},
            {"type": "container", "parent": 9, "x": 480, "y": 56, "w": 480, "h": 264, "bg_color": "#00000000",
             "name": "main_tab1"},
            {"type": "container", "parent": 9, "x": 960, "y": 56, "w": 480, "h": 264, "bg_color": "#00000000",
             "name": "main_tab2"}],
        "overlays": []
    })"));
}

// Every authored key the expander reads, on a vertical tab view of two tabs.
TEST(Tabview, AuthoredKeys) {
    // The 3 among the tabs is no string and is dropped without a report. Neither "style" nor the
    // authored "events" reach the result; the buttons carry their own click events instead.
    const json::Value object = scene::value(R"({
        "type": "tabview", "x": 5, "y": -6, "w": 100, "h": 300, "tabs": ["a", 3, "b"], "bar_height": 40,
        "selected": 1, "axis": "vertical", "cyclic": false, "stop_anywhere": true, "page_extent": 250,
        "bg_color": "#010101", "fg_color": "#020202", "active_color": "#030303", "radius": 6, "hidden": true,
        "font": "f.ttf", "font_size": 12, "parent": 3, "enabled": true, "disabled_color": "#040404",
        "events": [{"event": "click"}], "style": "s"})");
    // Two tabs remain, so "b" is page 1, not 2, and a button is 100 / 2 = 50 wide. The indicator
    // divides with truncation: 50 / 2 = 25 wide at 50 / 4 = 12, then 50 + 12 = 62, and at y = 40 -
    // 5 = 35. Pages are 300 - 40 = 260 high but step by the page_extent of 250, so the second sits
    // at 40 + 250 = 290. With no name, index 4 gives "__tv4", and the button and indicator names
    // put two more underscores in front of it.
    EXPECT_EQ(expand(object, 4, 20), scene::value(R"({
        "container": {"type": "container", "x": 5, "y": -6, "w": 100, "h": 300, "bg_color": "#010101", "radius": 6,
                      "hidden": true, "parent": 3},
        "children": [
            {"type": "page_flow", "x": 5, "y": -6, "w": 100, "h": 300, "bg_color": "#00000000", "radius": 6,
             "name": "__tv4", "page_count": 2, "selected": 1, "bar_height": 40, "axis": "vertical", "cyclic": false,
             "stop_anywhere": true, "page_extent": 250, "hidden": true, "parent": 3, "enabled": true,
             "disabled_color": "#040404"},
            {"type": "button", "parent": 20, "x": 0, "y": 0, "w": 50, "h": 40, "text": "a", "fg_color": "#020202",
             "name": "____tv4_btn0", "font": "f.ttf", "font_size": 12,
             "events": [{"event": "click", "action": "set_page", "target_name": "__tv4", "arg": 0}]},
            {"type": "button", "parent": 20, "x": 50, "y": 0, "w": 50, "h": 40, "text": "b", "fg_color": "#020202",
             "name": "____tv4_btn1", "font": "f.ttf", "font_size": 12,
             "events": [{"event": "click", "action": "set_page", "target_name": "__tv4", "arg": 1}]},
            {"type": "container", "parent": 20, "x": 12, "y": 35, "w": 25, "h": 4, "bg_color": "#030303",
             "radius": 2, "hidden": false, "name": "____tv4_ind0"},
            {"type": "container", "parent": 20, "x": 62, "y": 35, "w": 25, "h": 4, "bg_color": "#030303",
             "radius": 2, "hidden": false, "name": "____tv4_ind1"},
            {"type": "container", "parent": 20, "x": 0, "y": 40, "w": 100, "h": 260, "bg_color": "#00000000",
             "name": "__tv4_tab0"},
            {"type": "container", "parent": 20, "x": 0, "y": 290, "w": 100, "h": 260, "bg_color": "#00000000",
             "name": "__tv4_tab1"}],
        "overlays": []
    })"));
}

// One value of the result, addressed by a JSON pointer into the expansion document.
TEST(Tabview, Defaults) {
    // With the three tabs of the base object, child 0 is the page_flow, 1 to 3 are buttons, 4 to 6
    // indicators and 7 to 9 pages. At w = 100 a button is 100 / 3 = 33 wide, so the third starts
    // at 66 and ends at 99. Its indicator is 33 / 2 = 16 wide at 66 + 33 / 4 = 74.
    struct Row {
        // Keys laid over the base object; a value of the wrong type, such as "cyclic": "no" or the
        // non-integer "selected": 1.0, is replaced by the default without a report.
        const char* object;
        const char* pointer;
        // JSON text, so an expected string needs its own quotes. A null here means that the
        // pointer finds nothing, as for "parent" when parent_name is given.
        const char* expected;
    } rows[] = {
        // The remainder of w / n stays uncovered at the right end of the bar.
        {R"({"w": 100})", "/children/3/x", "66"},
        {R"({"w": 100})", "/children/3/w", "33"},
        {R"({"w": 100})", "/children/6/x", "74"},
        {R"({"w": 100})", "/children/6/w", "16"},
        {R"({"selected": 2})", "/children/0/selected", "2"},
        {R"({"selected": 1.0})", "/children/0/selected", "0"},
        {R"({"name": ""})", "/children/1/name", R"("___btn0")"},
        {R"({"name": ""})", "/children/7/name", R"("_tab0")"},
        {R"({"name": 7})", "/children/0/name", R"("__tv1")"},
        {R"({"cyclic": false, "stop_anywhere": true})", "/children/0/stop_anywhere", "true"},
        {R"({"cyclic": "no"})", "/children/0/cyclic", "true"},
        {R"({"hidden": "yes"})", "/container/hidden", "false"},
        // Vertical pages step by the viewport below the bar.
        {R"({"axis": "vertical"})", "/children/8/y", "320"},
        {R"({"axis": "vertical"})", "/children/9/y", "584"},
        {R"({"axis": "vertical"})", "/children/9/x", "0"},
        {R"({"axis": "vertical", "page_extent": 264})", "/children/0/page_extent", "264"},
        // Overlapping pages when the step is shorter than the page.
        {R"({"page_extent": 200})", "/children/9/x", "400"},
        {R"({"page_extent": 200})", "/children/9/w", "480"},
        {R"({"page_extent": 200})", "/children/0/page_extent", "200"},
        {R"({"page_extent": 480})", "/children/9/x", "960"},
        // An axis string outside the choices pages across the width but stacks its pages downwards.
        {R"({"axis": "diagonal", "page_extent": 480})", "/children/0/axis", R"("diagonal")"},
        {R"({"axis": "diagonal"})", "/children/9/y", "1016"},
        {R"({"axis": 5})", "/children/0/axis", R"("horizontal")"},
        // Negative bar heights are used as given.
        {R"({"bar_height": -10})", "/children/4/y", "-15"},
        {R"({"bar_height": -10})", "/children/7/h", "330"},
        // Parent references.
        {R"({"parent_name": "card", "parent": 2})", "/container/parent_name", R"("card")"},
        {R"({"parent_name": "card", "parent": 2})", "/children/0/parent_name", R"("card")"},
        {R"({"parent_name": "card", "parent": 2})", "/children/0/parent", "null"},
        {R"({"parent": 2})", "/children/0/parent", "2"},
        {R"({"font_size": 20})", "/children/1/font_size", "20"},
        {R"({"font_size": 20})", "/children/4/font_size", "null"},
        {R"({"font_size": 20})", "/children/0/font_size", "null"},
    };
    // Vertical pages start below the bar and step by 320 - 56 = 264: 56 + 264 = 320, then 56 + 2 *
    // 264 = 584. The "diagonal" axis takes its step from the width but applies it to y, hence 56 +
    // 2 * 480 = 1016. An empty name is still a name: "__" + "" + "_btn0" gives "___btn0", whereas
    // the number 7 falls back to "__tv1".
    for (const Row& row : rows) {
        json::Value object = scene::value(R"({"type": "tabview", "w": 480, "h": 320, "tabs": ["A", "B", "C"]})");
        // update overwrites keys of the same name and adds new ones, so the base must be rebuilt
        // for each row.
        object.update(scene::value(row.object));
        const json::Value result = expand(object);
        // The lookup takes a default because some rows expect a key to be absent; a plain access
        // by pointer would throw there instead of yielding null.
        EXPECT_EQ(result.value(json::Value::json_pointer(row.pointer), json::Value()), scene::value(row.expected))
            << row.object << " at " << row.pointer;
    }
}

// The rows also fix the order of the checks, since just one error is expected even where two rules
// are broken: tabs, then size, then selected, then motion, then page_extent. For example, "tabs":
// [] with "w": 0 reports only the tabs, and "selected": -1 with stop_anywhere reports only the
// selection.
TEST(Tabview, Rejections) {
    struct Row {
        // Unlike in the Defaults test, the base has no w or h, so a row that wants to pass the
        // size check must give both. A null replaces the key and counts as no size.
        const char* object;
        const char* code;
        // The path starts with $.objects[1] because the object is expanded with index 1. Tabs of
        // [1, 2] pass as a non-empty array but leave no string tab, so even the default selection
        // 0 is out of range.
        const char* message;
    } rows[] = {
        {R"({"tabs": [], "w": 0})", "QENC-RS-TABVIEW", "$.objects[1].tabs: expected a non-empty string array"},
        {R"({"h": 320})", "QENC-RS-TABVIEW", "$.objects[1]: tabview requires w and h > 0"},
        {R"({"w": 480, "h": null})", "QENC-RS-TABVIEW", "$.objects[1]: tabview requires w and h > 0"},
        {R"({"w": 480, "h": 0})", "QENC-RS-TABVIEW", "$.objects[1]: tabview requires w and h > 0"},
        {R"({"w": 480, "h": 320, "tabs": [1, 2]})", "QENC-RS-TABVIEW-SELECTED",
         "$.objects[1].selected: selected is out of range"},
        {R"({"w": 480, "h": 320, "selected": 3})", "QENC-RS-TABVIEW-SELECTED",
         "$.objects[1].selected: selected is out of range"},
        {R"({"w": 480, "h": 320, "selected": -1, "stop_anywhere": true})", "QENC-RS-TABVIEW-SELECTED",
         "$.objects[1].selected: selected is out of range"},
        {R"({"w": 480, "h": 320, "stop_anywhere": true, "page_extent": -1})", "QENC-RS-TABVIEW-MOTION",
         "$.objects[1].stop_anywhere: cannot be combined with cyclic"},
        {R"({"w": 480, "h": 320, "page_extent": 481})", "QENC-RS-TABVIEW-PAGE-EXTENT",
         "$.objects[1].page_extent: must not exceed the TabView viewport extent"},
        {R"({"w": 480, "h": 320, "page_extent": -1})", "QENC-RS-TABVIEW-PAGE-EXTENT",
         "$.objects[1].page_extent: must not exceed the TabView viewport extent"},
        {R"({"w": 480, "h": 320, "axis": "vertical", "page_extent": 265})", "QENC-RS-TABVIEW-PAGE-EXTENT",
         "$.objects[1].page_extent: must not exceed the TabView viewport extent"},
        // A bar taller than the view leaves a negative viewport: no extent fits, not even 0.
        {R"({"w": 480, "h": 320, "axis": "vertical", "bar_height": 400})", "QENC-RS-TABVIEW-PAGE-EXTENT",
         "$.objects[1].page_extent: must not exceed the TabView viewport extent"},
    };
    // The page_extent limits come from the viewport: 480 across, so 481 fails, and 320 - 56 = 264
    // down, so 265 fails. With a bar of 400 the viewport is 320 - 400 = -80, and the default
    // extent of 0 already exceeds it. The motion row needs no "cyclic" key, as cyclic defaults to
    // true.
    for (const Row& row : rows) {
        Diagnostics diagnostics;
        json::Value object = scene::value(R"({"type": "tabview", "tabs": ["A", "B", "C"]})");
        object.update(scene::value(row.object));
        EXPECT_FALSE(expand_tabview(object, 1, 9, diagnostics).has_value()) << row.object;
        // Compares the full list, so a second report for the same object would fail the row too.
        EXPECT_EQ(scene::reported(diagnostics),
                  scene::reported({diagnostics::Diagnostic::error_with(row.code, row.message)}))
            << row.object;
    }
}

// A missing or non-array "tabs" is passed over silently, in contrast to an empty array, which is
// an error. The caller therefore can't take an empty result alone as a sign that something was
// reported.
TEST(Tabview, WithoutTabsArrayNothingHappens) {
    // The last object also lacks w and h, which shows that the type of "tabs" is looked at before
    // the size check could report.
    for (const char* text : {R"({"type": "tabview", "w": 480, "h": 320})",
                             R"({"type": "tabview", "w": 480, "h": 320, "tabs": "A"})",
                             R"({"type": "tabview", "tabs": {"0": "A"}})"}) {
        Diagnostics diagnostics;
        EXPECT_FALSE(expand_tabview(scene::value(text), 0, 1, diagnostics).has_value()) << text;
        EXPECT_TRUE(diagnostics.empty()) << text;
    }
}

// Authored integers are unbounded: sums and products stop at the i64 limits.
TEST(Tabview, HugeIntegersSaturate) {
    // h is left out because the parsed text would otherwise need the limit spelled out; it is set
    // below together with the bar height.
    json::Value object = scene::value(R"({"type": "tabview", "w": 480, "tabs": ["A", "B", "C"], "axis": "vertical"})");
    object["h"] = INT64_MAX;
    object["bar_height"] = INT64_MIN;
    // The viewport is INT64_MAX - INT64_MIN, which stops at INT64_MAX. Page 1 is offset by that
    // amount, page 2 by twice that amount, stopped at the same maximum, so both land at INT64_MIN
    // + INT64_MAX = -1.
    json::Value result = expand(object);
    EXPECT_EQ(result["children"][4]["y"], INT64_MIN);  // indicator: bar_height - 5
    EXPECT_EQ(result["children"][7]["h"], INT64_MAX);  // page: h - bar_height
    EXPECT_EQ(result["children"][8]["y"], INT64_MIN + INT64_MAX);
    EXPECT_EQ(result["children"][9]["y"], INT64_MIN + INT64_MAX);  // the offset stopped at the i64 maximum

    // The same object is reused for the horizontal case: a bar of 0 takes the first extreme away,
    // and the huge width now sets both the button width and the page step.
    object["bar_height"] = 0;
    object["axis"] = "horizontal";
    object["w"] = INT64_MAX;
    result = expand(object);
    // Dividing before multiplying keeps the third button's x within range, so this value is exact
    // and not a stopped one.
    EXPECT_EQ(result["children"][3]["x"], INT64_MAX / 3 * 2);
    EXPECT_EQ(result["children"][9]["x"], INT64_MAX);  // the page offset
}

}  // namespace
}  // namespace qenc::frontend
