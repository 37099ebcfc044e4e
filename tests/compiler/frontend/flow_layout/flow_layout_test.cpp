/*
 * Checks how flow_layout places the children of a wrapping or grid container by comparing whole
 * JSON object lists. The table-driven tests hand their rows to lay_out, which parses the objects,
 * collects the children of object 0, runs the layout in place and returns the result with the
 * diagnostics in comparable form. Rows that must succeed go through expect_placed, while the
 * untouched and reported tables expect the input list back unchanged. Tests that need their own
 * child list call flow_layout directly, and the last two check the diagnostic form and the small
 * JSON readers by themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/flow_layout/flow_layout.hpp"
#include "support/located.hpp"
#include "support/scene.hpp"

namespace qenc::flow_layout {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;

// Expected texts are compared word for word. This one is reported under the key of the value that
// is out of range: x, y, w or h.
constexpr std::string_view kRange = "computed layout exceeds the supported geometry range";
// Reported under the key "layout", because an edge is a sum such as x + w and belongs to no single
// property. It can fail alone: x 32760 and w 10 each pass, but their edge 32770 does not.
constexpr std::string_view kEdge = "computed right/bottom edge exceeds the supported geometry range";
// Also expected when the recorded composite geometry is malformed, even if the placed size equals
// the authored one.
constexpr std::string_view kResize =
    "layout would resize an expanded composite without resizing its generated children; place the fixed-size "
    "composite inside a layout container";
// Reported on the composite that moves, not on the generated child that would leave the range.
constexpr std::string_view kMove = "moving the composite exceeds the supported geometry range";

// Builds one expected diagnostic. The location appears twice: as a prefix of the message, so that
// flow(1, "x", kRange) starts with "$.objects[1].x: ", and through the separate index and key
// arguments.
Diagnostic flow(std::uint32_t index, std::string_view key, std::string_view message) {
    return test::located_error("QENC-RS-LAYOUT-FLOW",
                               "$.objects[" + std::to_string(index) + "]." + std::string(key) + ": " +
                                   std::string(message),
                               index, key);
}

// Everything a test can observe from one flow_layout call, with objects and diagnostics turned
// into JSON so that a single comparison covers them.
struct Outcome {
    // The return value of flow_layout. It tells whether the container was a flow container at all,
    // not whether layout succeeded: it stays true when errors are reported.
    bool handled = false;
    json::Value objects;
    json::Value reported;
};

// Lays out object 0 with the objects whose "parent" is 0 as its children.
Outcome lay_out(std::string_view objects_text) {
    std::vector<json::Value> objects = scene::objects(objects_text);
    // Indices into objects, in document order, which is also the order of placement.
    std::vector<std::size_t> children;
    // Starts at 1 because object 0 is the container itself.
    for (std::size_t i = 1; i < objects.size(); ++i) {
        // The is_object test has to come first, since value() throws on anything but a JSON
        // object. The fallback -1 keeps objects without a parent out of the list. Overlays and
        // generated children with parent 0 do get in, so flow_layout must leave them out of the
        // flow itself.
        if (objects[i].is_object() && objects[i].value("parent", -1) == 0) children.push_back(i);
    }
    std::vector<Diagnostic> diagnostics;
    Outcome out;
    out.handled = flow_layout(objects, 0, children, diagnostics);
    // Taken after the call, because flow_layout writes the placements into this same vector.
    out.objects = scene::array(objects);
    out.reported = scene::reported(diagnostics);
    return out;
}

// One successful layout: the input list and the list it must turn into. Object 0 is the container
// in both.
struct PlaceRow {
    // Streamed into each expectation, so that a failure names its row.
    const char* name;
    const char* objects;
    const char* expected;  // the whole object list afterwards
};

// Runs one row that must be handled without a diagnostic.
void expect_placed(const PlaceRow& row) {
    const Outcome out = lay_out(row.objects);
    EXPECT_TRUE(out.handled) << row.name;
    // Comparing the whole list also proves that the container is unchanged and that authored keys
    // such as grow, margin or max_width survive next to the written x, y, w and h.
    EXPECT_EQ(out.objects, scene::value(row.expected)) << row.name;
    EXPECT_EQ(out.reported, scene::reported({})) << row.name;
}

// Free main space is what remains after children, margins and gaps. Three children of 30 in 100
// leave 10, so "end" starts at 10, "center" at 5, and "space_between" adds 5 to each of two gaps.
// With 47 and four children of 10, the 7 spare pixels split into 3, 2 and 2, which gives x 0, 13,
// 25 and 37. A line breaks only when the sum exceeds the space: with gap 10, 40 + 10 + 40 = 90
// fits into 90, while a third child would need 140 and does not fit into 100.
TEST(FlowLayoutWrap, Placements) {
    // Three rows are worth tracing. In the padding row the space is 100 - 10 - 0 = 90; the first
    // child takes 20 plus its right margin 3, the second has no usable width, and 23 + 70 = 93
    // breaks the line. The first line is 3 + 10 + 3 = 16 high, so the next starts at 4 + 16 = 20.
    // In the stretch row the line is 30 high; the third child has 30 - 4 = 26 left but stops at
    // its maximum 20. Centring 10 in a line of 21 rounds 5.5 down to 5.
    const PlaceRow rows[] = {
        {"align_main end",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_main": "end"},
             {"parent": 0, "w": 30, "h": 10}, {"parent": 0, "w": 30, "h": 10}, {"parent": 0, "w": 30, "h": 10}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_main": "end"},
             {"parent": 0, "x": 10, "y": 0, "w": 30, "h": 10}, {"parent": 0, "x": 40, "y": 0, "w": 30, "h": 10},
             {"parent": 0, "x": 70, "y": 0, "w": 30, "h": 10}])"},
        {"align_main center",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_main": "center"},
             {"parent": 0, "w": 30, "h": 10}, {"parent": 0, "w": 30, "h": 10}, {"parent": 0, "w": 30, "h": 10}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_main": "center"},
             {"parent": 0, "x": 5, "y": 0, "w": 30, "h": 10}, {"parent": 0, "x": 35, "y": 0, "w": 30, "h": 10},
             {"parent": 0, "x": 65, "y": 0, "w": 30, "h": 10}])"},
        {"align_main space_between",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_main": "space_between"},
             {"parent": 0, "w": 30, "h": 10}, {"parent": 0, "w": 30, "h": 10}, {"parent": 0, "w": 30, "h": 10}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_main": "space_between"},
             {"parent": 0, "x": 0, "y": 0, "w": 30, "h": 10}, {"parent": 0, "x": 35, "y": 0, "w": 30, "h": 10},
             {"parent": 0, "x": 70, "y": 0, "w": 30, "h": 10}])"},
        {"space_between remainder widens the first gaps (3, 2, 2)",
         R"([{"layout": "row", "layout_wrap": true, "w": 47, "align_main": "space_between"},
             {"parent": 0, "w": 10}, {"parent": 0, "w": 10}, {"parent": 0, "w": 10}, {"parent": 0, "w": 10}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 47, "align_main": "space_between"},
             {"parent": 0, "x": 0, "y": 0, "w": 10, "h": 0}, {"parent": 0, "x": 13, "y": 0, "w": 10, "h": 0},
             {"parent": 0, "x": 25, "y": 0, "w": 10, "h": 0}, {"parent": 0, "x": 37, "y": 0, "w": 10, "h": 0}])"},
        {"space_between with one child starts it",
         R"([{"layout": "row", "layout_wrap": true, "w": 47, "align_main": "space_between"}, {"parent": 0, "w": 10}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 47, "align_main": "space_between"},
             {"parent": 0, "x": 0, "y": 0, "w": 10, "h": 0}])"},
        {"grow weights 1 and 2 over 10 pixels: 4 and 6",
         R"([{"layout": "row", "layout_wrap": true, "w": 10}, {"parent": 0, "grow": 1}, {"parent": 0, "grow": 2}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 10},
             {"parent": 0, "grow": 1, "x": 0, "y": 0, "w": 4, "h": 0},
             {"parent": 0, "grow": 2, "x": 4, "y": 0, "w": 6, "h": 0}])"},
        {"growing children keep their authored size and stop at max_width; the rest aligns",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_main": "end"},
             {"parent": 0, "grow": 1, "w": 10, "max_width": 20}, {"parent": 0, "grow": 1, "max_width": 30}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_main": "end"},
             {"parent": 0, "grow": 1, "max_width": 20, "x": 50, "y": 0, "w": 20, "h": 0},
             {"parent": 0, "grow": 1, "max_width": 30, "x": 70, "y": 0, "w": 30, "h": 0}])"},
        {"a capped child leaves its share to the others",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "gap": 4},
             {"parent": 0, "grow": 1, "max_width": 20}, {"parent": 0, "grow": 1, "w": 6}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "gap": 4},
             {"parent": 0, "grow": 1, "max_width": 20, "x": 0, "y": 0, "w": 20, "h": 0},
             {"parent": 0, "grow": 1, "x": 24, "y": 0, "w": 76, "h": 0}])"},
        {"lines break when cursor + gap + extent exceeds the space and stack with the gap",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "gap": 10},
             {"parent": 0, "w": 40, "h": 10}, {"parent": 0, "w": 40, "h": 20}, {"parent": 0, "w": 40, "h": 5}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "gap": 10},
             {"parent": 0, "x": 0, "y": 0, "w": 40, "h": 10}, {"parent": 0, "x": 50, "y": 0, "w": 40, "h": 20},
             {"parent": 0, "x": 0, "y": 30, "w": 40, "h": 5}])"},
        {"exactly filling the space does not break",
         R"([{"layout": "row", "layout_wrap": true, "w": 90, "gap": 10}, {"parent": 0, "w": 40}, {"parent": 0, "w": 40}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 90, "gap": 10},
             {"parent": 0, "x": 0, "y": 0, "w": 40, "h": 0}, {"parent": 0, "x": 50, "y": 0, "w": 40, "h": 0}])"},
        {"no main size: every child its own line, but extent 0 with gap 0 joins",
         R"([{"layout": "row", "layout_wrap": true},
             {"parent": 0, "w": 5, "h": 1}, {"parent": 0, "h": 1}, {"parent": 0, "h": 2}])",
         R"([{"layout": "row", "layout_wrap": true},
             {"parent": 0, "x": 0, "y": 0, "w": 5, "h": 1}, {"parent": 0, "x": 0, "y": 1, "w": 0, "h": 1},
             {"parent": 0, "x": 0, "y": 1, "w": 0, "h": 2}])"},
        {"the first child of a line never wraps",
         R"([{"layout": "row", "layout_wrap": true, "w": 100}, {"parent": 0, "w": 150, "h": 10}, {"parent": 0, "w": 10, "h": 10}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100},
             {"parent": 0, "x": 0, "y": 0, "w": 150, "h": 10}, {"parent": 0, "x": 0, "y": 10, "w": 10, "h": 10}])"},
        {"wrapping column: vertical main axis, lines advance along x",
         R"([{"layout": "column", "layout_wrap": true, "h": 50, "gap": 2},
             {"parent": 0, "w": 10, "h": 20}, {"parent": 0, "w": 15, "h": 20}, {"parent": 0, "w": 5, "h": 20}])",
         R"([{"layout": "column", "layout_wrap": true, "h": 50, "gap": 2},
             {"parent": 0, "x": 0, "y": 0, "w": 10, "h": 20}, {"parent": 0, "x": 0, "y": 22, "w": 15, "h": 20},
             {"parent": 0, "x": 17, "y": 0, "w": 5, "h": 20}])"},
        {"wrapping without a layout word is vertical",
         R"([{"layout_wrap": true, "h": 30, "w": 500}, {"parent": 0, "w": 10, "h": 20}, {"parent": 0, "w": 10, "h": 20}])",
         R"([{"layout_wrap": true, "h": 30, "w": 500},
             {"parent": 0, "x": 0, "y": 0, "w": 10, "h": 20}, {"parent": 0, "x": 10, "y": 0, "w": 10, "h": 20}])"},
        {"align_cross stretch fills the line minus margins, clamped to cross bounds",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_cross": "stretch"},
             {"parent": 0, "w": 10, "h": 10}, {"parent": 0, "w": 10, "h": 30},
             {"parent": 0, "w": 10, "h": 5, "margin_top": 4, "max_height": 20}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_cross": "stretch"},
             {"parent": 0, "x": 0, "y": 0, "w": 10, "h": 30}, {"parent": 0, "x": 10, "y": 0, "w": 10, "h": 30},
             {"parent": 0, "x": 20, "y": 4, "w": 10, "h": 20, "margin_top": 4, "max_height": 20}])"},
        {"align_cross center and end",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_cross": "center"},
             {"parent": 0, "w": 10, "h": 10}, {"parent": 0, "w": 10, "h": 21}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "align_cross": "center"},
             {"parent": 0, "x": 0, "y": 5, "w": 10, "h": 10}, {"parent": 0, "x": 10, "y": 0, "w": 10, "h": 21}])"},
        {"padding, margins; negative margins and paddings are 0, a fractional size is absent",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "padding": 4, "padding_left": 10, "padding_right": -7},
             {"parent": 0, "w": 20, "h": 10, "margin": 3, "margin_left": -5}, {"parent": 0, "w": 12.5, "h": 1},
             {"parent": 0, "w": 70, "h": 1}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100, "padding": 4, "padding_left": 10, "padding_right": -7},
             {"parent": 0, "x": 10, "y": 7, "w": 20, "h": 10, "margin": 3, "margin_left": -5},
             {"parent": 0, "x": 33, "y": 4, "w": 0, "h": 1}, {"parent": 0, "x": 10, "y": 20, "w": 70, "h": 1}])"},
        {"size bounds clamp the authored size; a minimum above the maximum gives the maximum",
         R"([{"layout": "row", "layout_wrap": true, "w": 100},
             {"parent": 0, "w": 5, "min_width": 12, "h": 50, "max_height": 8},
             {"parent": 0, "w": 5, "min_width": 30, "max_width": 20}])",
         R"([{"layout": "row", "layout_wrap": true, "w": 100},
             {"parent": 0, "x": 0, "y": 0, "w": 12, "min_width": 12, "h": 8, "max_height": 8},
             {"parent": 0, "x": 12, "y": 0, "w": 20, "h": 0, "min_width": 30, "max_width": 20}])"},
    };
    // The EXPECT macros do not abort, so one failing row does not hide the results of the rows
    // after it.
    for (const PlaceRow& row : rows) expect_placed(row);
}

// Column widths come from the inner width minus the gaps between columns. For 102 with gap 5 that
// is 92 over 3 columns: 30 each with 2 pixels left, so the widths are 31, 31 and 30. The cell
// decides the width of a child: the authored w of 99 in the first row becomes 30, and only width
// bounds and margins can make it differ from the cell.
TEST(FlowLayoutGrid, Placements) {
    // In the span row the inner width is 104 - 3 = 101, as negative padding counts as 0, and 91
    // over 3 columns gives 31, 30 and 30. The span covers 30 + 5 + 30 = 65 from x 39. The row is
    // as high as its tallest child, so the next one starts at 12 + 5 = 17. A span is not cut to
    // the column count: 5 columns of 50 make 250 in a grid of 2.
    const PlaceRow rows[] = {
        {"3 columns over 100 with gap 5",
         R"([{"layout": "grid", "grid_columns": 3, "w": 100, "gap": 5},
             {"parent": 0, "h": 10, "w": 99}, {"parent": 0, "h": 10}, {"parent": 0, "h": 10}])",
         R"([{"layout": "grid", "grid_columns": 3, "w": 100, "gap": 5},
             {"parent": 0, "x": 0, "y": 0, "w": 30, "h": 10}, {"parent": 0, "x": 35, "y": 0, "w": 30, "h": 10},
             {"parent": 0, "x": 70, "y": 0, "w": 30, "h": 10}])"},
        {"extra pixels go to the first columns",
         R"([{"layout": "grid", "grid_columns": 3, "w": 102, "gap": 5},
             {"parent": 0}, {"parent": 0}, {"parent": 0}])",
         R"([{"layout": "grid", "grid_columns": 3, "w": 102, "gap": 5},
             {"parent": 0, "x": 0, "y": 0, "w": 31, "h": 0}, {"parent": 0, "x": 36, "y": 0, "w": 31, "h": 0},
             {"parent": 0, "x": 72, "y": 0, "w": 30, "h": 0}])"},
        {"a span of 2 from column 1; the next child starts a new row",
         R"([{"layout": "grid", "grid_columns": 3, "w": 104, "gap": 5, "padding_left": 3, "padding_right": -1},
             {"parent": 0, "h": 10}, {"parent": 0, "h": 12, "grid_column_span": 2}, {"parent": 0, "h": 4}])",
         R"([{"layout": "grid", "grid_columns": 3, "w": 104, "gap": 5, "padding_left": 3, "padding_right": -1},
             {"parent": 0, "x": 3, "y": 0, "w": 31, "h": 10},
             {"parent": 0, "x": 39, "y": 0, "w": 65, "h": 12, "grid_column_span": 2},
             {"parent": 0, "x": 3, "y": 17, "w": 31, "h": 4}])"},
        {"a span wider than the grid takes a row of its own",
         R"([{"layout": "grid", "grid_columns": 2, "w": 100}, {"parent": 0}, {"parent": 0, "grid_column_span": 5, "h": 3},
             {"parent": 0}])",
         R"([{"layout": "grid", "grid_columns": 2, "w": 100}, {"parent": 0, "x": 0, "y": 0, "w": 50, "h": 0},
             {"parent": 0, "x": 0, "y": 0, "w": 250, "h": 3, "grid_column_span": 5},
             {"parent": 0, "x": 0, "y": 3, "w": 50, "h": 0}])"},
        {"width bounds and margins inside a cell, aligned to the centre",
         R"([{"layout": "grid", "grid_columns": 2, "w": 100, "align_main": "center"},
             {"parent": 0, "max_width": 20}, {"parent": 0, "margin": 5}])",
         R"([{"layout": "grid", "grid_columns": 2, "w": 100, "align_main": "center"},
             {"parent": 0, "x": 15, "y": 0, "w": 20, "h": 0, "max_width": 20},
             {"parent": 0, "x": 55, "y": 5, "w": 40, "h": 0, "margin": 5}])"},
        {"without grid_columns the grid has one column",
         R"([{"layout": "grid", "w": 40, "gap": 1}, {"parent": 0, "h": 2}, {"parent": 0, "h": 2}])",
         R"([{"layout": "grid", "w": 40, "gap": 1},
             {"parent": 0, "x": 0, "y": 0, "w": 40, "h": 2}, {"parent": 0, "x": 0, "y": 3, "w": 40, "h": 2}])"},
    };
    for (const PlaceRow& row : rows) expect_placed(row);
}

// A container that must come back exactly as it went in, without a report.
struct UntouchedRow {
    const char* name;
    const char* objects;
    // Separates the two reasons for an unchanged list: false when object 0 is not a flow
    // container, true when it is one but nothing could be placed.
    bool handled;
};

// An explicit grid_columns of 0 or less yields no columns and places nothing, unlike a missing
// one, which means a single column. Having the "__qen_composite_owner" key is enough to exclude a
// child from the flow, even when its value is null.
TEST(FlowLayout, ContainersLeftUntouched) {
    const UntouchedRow rows[] = {
        {"a plain row is not a flow container", R"([{"layout": "row", "w": 100}, {"parent": 0, "w": 10}])", false},
        {"layout_wrap must be the boolean true",
         R"([{"layout": "row", "layout_wrap": "true", "w": 100}, {"parent": 0, "w": 10}])", false},
        {"no children", R"([{"layout": "row", "layout_wrap": true, "w": 100}])", true},
        {"overlays, placeholders and generated children never take part",
         R"([{"layout": "grid", "grid_columns": 2, "w": 100}, {"parent": 0, "__qen_overlay": true},
             {"parent": 0, "__qen_placeholder": true}, {"parent": 0, "__qen_composite_owner": null}])",
         true},
        {"a grid with no column places nothing",
         R"([{"layout": "grid", "grid_columns": 0, "w": 100}, {"parent": 0, "w": 10}, {"parent": 0}])", true},
        {"a negative column count is no column",
         R"([{"layout": "grid", "grid_columns": -3, "w": 100}, {"parent": 0, "w": 10}])", true},
    };
    for (const UntouchedRow& row : rows) {
        const Outcome out = lay_out(row.objects);
        EXPECT_EQ(out.handled, row.handled) << row.name;
        // The expected value is the input itself, so even an added x or y of 0 would fail here.
        EXPECT_EQ(out.objects, scene::value(row.objects)) << row.name;
        EXPECT_EQ(out.reported, scene::reported({})) << row.name;
    }
}

// Calls flow_layout directly because lay_out filters out non-objects and could never pass the
// index of the number 7.
TEST(FlowLayout, ChildrenThatAreNotObjectsAreSkipped) {
    std::vector<json::Value> objects = scene::objects(R"([{"layout": "row", "layout_wrap": true, "w": 50}, 7,
                                                          {"parent": 0, "w": 10}])");
    // Index 1 is the plain number. It must neither be changed nor take up room, so the child at
    // index 2 still starts at x 0.
    const std::vector<std::size_t> children{1, 2};
    std::vector<Diagnostic> diagnostics;
    EXPECT_TRUE(flow_layout(objects, 0, children, diagnostics));
    EXPECT_EQ(scene::array(objects), scene::value(R"([{"layout": "row", "layout_wrap": true, "w": 50}, 7,
                                                     {"parent": 0, "x": 0, "y": 0, "w": 10, "h": 0}])"));
    EXPECT_TRUE(diagnostics.empty());
}

// The move is the new position minus the one recorded in "__qen_composite_geometry", and it is
// applied to objects with the same owner id and the same parent. A missing x or y counts as 0, so
// the sibling without a position ends at (20, -5).
TEST(FlowLayout, CompositeMovesItsGeneratedSiblings) {
    // The composite lands at (30, 0) instead of (10, 5): its generated
    // children under the same parent move by (20, -5); those of another
    // parent or another composite stay.
    expect_placed({"composite move",
                   R"([{"layout": "row", "layout_wrap": true, "w": 200},
                       {"parent": 0, "w": 30, "h": 20},
                       {"parent": 0, "w": 50, "h": 20, "__qen_composite_geometry": [10, 5, 50, 20],
                        "__qen_composite_id": "c1"},
                       {"parent": 0, "__qen_composite_owner": "c1", "x": 12, "y": 7},
                       {"parent": 0, "__qen_composite_owner": "c1"},
                       {"parent": 9, "__qen_composite_owner": "c1", "x": 1, "y": 1},
                       {"parent": 0, "__qen_composite_owner": "c2", "x": 1, "y": 1},
                       {"__qen_composite_owner": "c1", "x": 1, "y": 1}])",
                   R"([{"layout": "row", "layout_wrap": true, "w": 200},
                       {"parent": 0, "x": 0, "y": 0, "w": 30, "h": 20},
                       {"parent": 0, "x": 30, "y": 0, "w": 50, "h": 20, "__qen_composite_geometry": [10, 5, 50, 20],
                        "__qen_composite_id": "c1"},
                       {"parent": 0, "__qen_composite_owner": "c1", "x": 32, "y": 2},
                       {"parent": 0, "__qen_composite_owner": "c1", "x": 20, "y": -5},
                       {"parent": 9, "__qen_composite_owner": "c1", "x": 1, "y": 1},
                       {"parent": 0, "__qen_composite_owner": "c2", "x": 1, "y": 1},
                       {"__qen_composite_owner": "c1", "x": 1, "y": 1}])"});
    // Without a parent on either side both count as -1; without an id nothing moves.
    std::vector<json::Value> objects = scene::objects(
        R"([{"layout": "row", "layout_wrap": true, "w": 200},
            {"w": 50, "h": 20, "__qen_composite_geometry": [4, 0, 50, 20], "__qen_composite_id": 7},
            {"__qen_composite_owner": 7, "x": 5, "y": 5},
            {"w": 50, "h": 20, "__qen_composite_geometry": [4, 0, 50, 20]},
            {"__qen_composite_owner": 7, "parent": 0, "x": 5, "y": 5}])");
    // The first composite moves from x 4 to 0, so its sibling goes from 5 to 1. The last object
    // has the same owner but parent 0, which does not match the missing parent of the composite,
    // and stays. The id is a number here, so matching is not limited to strings.
    std::vector<Diagnostic> diagnostics;
    // Listed by hand, since these children have no parent key for lay_out to find. Object 2 is not
    // in the list and still moves, so generated siblings are looked up among all objects rather
    // than among the children passed in.
    const std::vector<std::size_t> children{1, 3};
    EXPECT_TRUE(flow_layout(objects, 0, children, diagnostics));
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(scene::array(objects),
              scene::value(R"([{"layout": "row", "layout_wrap": true, "w": 200},
                  {"x": 0, "y": 0, "w": 50, "h": 20, "__qen_composite_geometry": [4, 0, 50, 20], "__qen_composite_id": 7},
                  {"__qen_composite_owner": 7, "x": 1, "y": 5},
                  {"x": 50, "y": 0, "w": 50, "h": 20, "__qen_composite_geometry": [4, 0, 50, 20]},
                  {"__qen_composite_owner": 7, "parent": 0, "x": 5, "y": 5}])"));
}

// A layout that must be refused, with the diagnostics it has to give.
struct ReportRow {
    const char* name;
    const char* objects;
    // Order counts: the entries follow the placements, and within one placement the composite
    // check comes first and the edge check last.
    std::vector<Diagnostic> expected;
};

// A single failing placement keeps the whole container from being written, including children that
// would fit. In the move row the composite goes from x 0 to 30, which would push the generated
// child from 32760 to 32790, so the other children stay unplaced too.
TEST(FlowLayout, ReportedContainersAreNotWritten) {
    // The saturation rows show that sums stop at the i64 maximum instead of wrapping round to
    // negative values. In the wrapped row the cursor, gap and extent saturate to a sum equal to
    // the space, not above it, so the second child stays on the first line and only its x is
    // reported, not its y. In the grid row the gap uses up the whole width, leaving columns of
    // width 0; the first child is therefore valid and gets no diagnostic.
    const ReportRow rows[] = {
        {"right edge beyond the range",
         R"([{"layout": "row", "layout_wrap": true, "w": 40000, "padding_left": 32760}, {"parent": 0, "w": 10, "h": 1}])",
         {flow(1, "layout", kEdge)}},
        {"x beyond the range also passes the right edge",
         R"([{"layout": "row", "layout_wrap": true, "w": 50000, "padding_left": 40000}, {"parent": 0, "w": 10, "h": 1}])",
         {flow(1, "x", kRange), flow(1, "layout", kEdge)}},
        {"sizes beyond the range",
         R"([{"layout": "row", "layout_wrap": true, "w": 100000}, {"parent": 0, "w": 1, "h": 70000},
             {"parent": 0, "w": 70000, "h": 1}])",
         {flow(1, "h", kRange), flow(1, "layout", kEdge), flow(2, "w", kRange), flow(2, "layout", kEdge)}},
        {"sums saturate at the i64 limits in a wrapped row",
         R"([{"layout": "row", "layout_wrap": true, "w": 9223372036854775807, "gap": 9223372036854775807},
             {"parent": 0, "w": 9223372036854775807, "margin_left": 5}, {"parent": 0, "w": 1}])",
         {flow(1, "w", kRange), flow(1, "layout", kEdge), flow(2, "x", kRange), flow(2, "layout", kEdge)}},
        {"sums and products saturate at the i64 limits in a grid",
         R"([{"layout": "grid", "grid_columns": 2, "w": 9223372036854775807, "gap": 9223372036854775807},
             {"parent": 0}, {"parent": 0}, {"parent": 0, "grid_column_span": 9223372036854775807}])",
         {flow(2, "x", kRange), flow(2, "layout", kEdge), flow(3, "y", kRange), flow(3, "w", kRange),
          flow(3, "layout", kEdge)}},
        {"a grid cell would resize a composite",
         R"([{"layout": "grid", "grid_columns": 2, "w": 100},
             {"parent": 0, "w": 40, "h": 20, "__qen_composite_geometry": [0, 0, 40, 20], "__qen_composite_id": "c1"},
             {"parent": 0, "h": 5}, {"parent": 0, "__qen_composite_owner": "c1", "x": 1, "y": 1}])",
         {flow(1, "layout", kResize)}},
        {"moving a generated child out of the range",
         R"([{"layout": "row", "layout_wrap": true, "w": 200}, {"parent": 0, "w": 30},
             {"parent": 0, "w": 50, "h": 20, "__qen_composite_geometry": [0, 0, 50, 20], "__qen_composite_id": "c1"},
             {"parent": 0, "__qen_composite_owner": "c1", "x": 32760, "y": 0},
             {"parent": 0, "__qen_composite_owner": "c1", "x": 0, "y": 0}])",
         {flow(2, "layout", kMove)}},
        {"composite check first, then the range checks, per placement",
         R"([{"layout": "row", "layout_wrap": true, "w": 50000, "padding_left": 40000},
             {"parent": 0, "w": 10, "h": 10, "__qen_composite_geometry": [0, 0, 10]},
             {"parent": 0, "w": 10, "h": 10, "__qen_composite_geometry": [0, 0, "10", 10]}])",
         {flow(1, "layout", kResize), flow(1, "x", kRange), flow(1, "layout", kEdge), flow(2, "layout", kResize),
          flow(2, "x", kRange), flow(2, "layout", kEdge)}},
    };
    for (const ReportRow& row : rows) {
        const Outcome out = lay_out(row.objects);
        // A refused layout still counts as handled.
        EXPECT_TRUE(out.handled) << row.name;
        // Compared with the input, because errors must leave the object list unchanged.
        EXPECT_EQ(out.objects, scene::value(row.objects)) << row.name;
        EXPECT_EQ(out.reported, scene::reported(row.expected)) << row.name;
    }
}

// Checks the fields one by one with literal values, independently of the flow helper that builds
// the expected diagnostics above.
TEST(FlowLayout, LayoutErrorForm) {
    std::vector<Diagnostic> diagnostics;
    layout_error(diagnostics, 4, "x", "computed layout exceeds the supported geometry range");
    // ASSERT stops the test here, since indexing an empty vector below would be undefined
    // behaviour.
    ASSERT_EQ(diagnostics.size(), 1u);
    const Diagnostic& d = diagnostics[0];
    EXPECT_EQ(d.code, "QENC-RS-LAYOUT-FLOW");
    EXPECT_EQ(d.message, "$.objects[4].x: computed layout exceeds the supported geometry range");
    EXPECT_EQ(d.path, "$.objects[4].x");
    EXPECT_EQ(d.object_index, 4u);
    EXPECT_EQ(d.property, "x");
    EXPECT_EQ(d.severity, diagnostics::Severity::Error);
    // The diagnostic locates an object in the JSON document, so it carries neither a source range
    // nor a file.
    EXPECT_FALSE(d.range.has_value());
    EXPECT_FALSE(d.file.has_value());
}

// Fixes how the readers treat odd input: a value of the wrong kind counts as absent and gives the
// fallback instead of an error.
TEST(FlowLayoutReaders, Conventions) {
    const json::Value o = scene::value(
        R"({"neg": -4, "pos": 9, "f": 2.5, "big": 18446744073709551615, "s": "7",
            "a1": "start", "a2": "center", "a3": "end", "a4": "space_between", "a5": "stretch", "a6": "START", "a7": 1})");
    // A negative number is present but raised to 0, so the fallback 3 is not used.
    EXPECT_EQ(read_nonneg_int(o, "neg", 3), 0);
    EXPECT_EQ(read_nonneg_int(o, "pos", 3), 9);
    // The fraction, the string and the integer above the i64 range all count as absent, just like
    // the missing key.
    for (const char* absent : {"f", "big", "s", "missing"}) EXPECT_EQ(read_nonneg_int(o, absent, 3), 3) << absent;
    // The fallback is raised to 0 as well, so the result cannot be negative.
    EXPECT_EQ(read_nonneg_int(o, "missing", -2), 0);

    EXPECT_EQ(parse_alignment(o, "a1"), LayoutAlign::Start);
    EXPECT_EQ(parse_alignment(o, "a2"), LayoutAlign::Center);
    EXPECT_EQ(parse_alignment(o, "a3"), LayoutAlign::End);
    EXPECT_EQ(parse_alignment(o, "a4"), LayoutAlign::SpaceBetween);
    EXPECT_EQ(parse_alignment(o, "a5"), LayoutAlign::Stretch);
    // Words are matched with their case, and a number is no alignment. The result is empty rather
    // than Start, which leaves the default to the caller.
    for (const char* none : {"a6", "a7", "missing"}) EXPECT_EQ(parse_alignment(o, none), std::nullopt) << none;

    // Neither the fraction nor the string is a usable bound, and without at least one there are no
    // bounds at all.
    EXPECT_EQ(read_size_bounds(o, "f", "s"), std::nullopt);
    // Unlike read_nonneg_int, this reader keeps a negative minimum as it is. The missing maximum
    // becomes the largest i64, which means no upper limit.
    const auto min_only = read_size_bounds(o, "neg", "missing");
    ASSERT_TRUE(min_only);
    EXPECT_EQ(min_only->min, -4);
    EXPECT_EQ(min_only->max, INT64_MAX);
    // The minimum is too large for an i64 and so falls back to 0, while the maximum 9 still
    // counts.
    const auto max_only = read_size_bounds(o, "big", "pos");
    ASSERT_TRUE(max_only);
    EXPECT_EQ(max_only->min, 0);
    EXPECT_EQ(max_only->max, 9);

    EXPECT_EQ(clamp_to_bounds(5, {10, 20}), 10);
    EXPECT_EQ(clamp_to_bounds(25, {10, 20}), 20);
    // With contradicting bounds the maximum wins: 15 gives 20, not 30. distribute_grow does the
    // opposite and keeps the minimum.
    EXPECT_EQ(clamp_to_bounds(15, {30, 20}), 20);
}

}  // namespace
}  // namespace qenc::flow_layout
