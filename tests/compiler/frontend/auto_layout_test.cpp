/*
 * Checks the compile-time layout pass, which writes positions and sizes into a flat list of scene
 * objects whose "parent" is an index into that list. A table row gives the objects before and
 * after the pass and the diagnostics expected; run() parses them, applies the pass in place and
 * compares both results. The tests go from size bounds through rows and columns to the order of
 * containers and the all-or-nothing rule when a grid is present.
 */
#include <gtest/gtest.h>

#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/auto_layout.hpp"
#include "support/located.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;
using test::located_error;
using test::layout_dynamic_error;

// The expected text holds the whole list, including keys the pass must leave alone, so an extra
// write fails the row as surely as a missing one. The strings are borrowed pointers: text built at
// run time must outlive the call to run().
struct LayoutRow {
    const char* name;
    const char* objects;
    const char* expected;
    std::vector<Diagnostic> reported;
};

void run(const LayoutRow& row) {
    std::vector<json::Value> objects = scene::objects(row.objects);
    std::vector<Diagnostic> diagnostics;
    apply_layouts(objects, diagnostics);
    // Both checks are non-fatal, so a failing row shows its objects and its diagnostics together
    // and the rows after it still run.
    EXPECT_EQ(scene::array(objects), scene::value(row.expected)) << row.name;
    EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
}

// Shows how bounds turn into a size. A missing or non-integer size is written only when a positive
// minimum supplies it, so "min_height": 0 writes no "h", and "h": "tall" with only a maximum
// stays. An integer is clamped: 20 with a maximum of 10 becomes 10, and 1 with a minimum of 4
// becomes 4.
TEST(ApplyLayouts, SizeBounds) {
    // The last two rows pair a faulty object with one that could be sized, such as "min_height":
    // 5. That one must stay unchanged too: the error stops the pass for the whole list, not just
    // for the object at fault.
    const LayoutRow rows[] = {
        {"a missing size takes a positive minimum", R"([{"min_width": 50}, {"min_height": 0}])",
         R"([{"min_width": 50, "w": 50}, {"min_height": 0}])", {}},
        {"a size above the maximum is lowered, one inside the bounds is kept",
         R"([{"w": 20, "max_width": 10}, {"w": 30, "min_width": 10, "max_width": 100}, {"h": 1, "min_height": 4}])",
         R"([{"w": 10, "max_width": 10}, {"w": 30, "min_width": 10, "max_width": 100}, {"h": 4, "min_height": 4}])",
         {}},
        {"a size that is not an integer counts as missing",
         R"([{"w": 2.5, "min_width": 7, "h": "tall", "max_height": 9}])",
         R"([{"w": 7, "min_width": 7, "h": "tall", "max_height": 9}])", {}},
        {"a runtime-bindable size is left alone where no check sees it",
         R"([{"use": "Card", "min_width": 5, "w": {"bind": "width"}, "h": 3, "min_height": 4}])",
         R"([{"use": "Card", "min_width": 5, "w": {"bind": "width"}, "h": 4, "min_height": 4}])", {}},
        {"contradicting bounds stop the run before any write",
         R"([{"min_width": 120, "max_width": 100}, {"min_height": 5}])",
         R"([{"min_width": 120, "max_width": 100}, {"min_height": 5}])",
         {located_error("QENC-RS-LAYOUT-BOUNDS", "$.objects[0].min_width: min_width (120) must be <= max_width (100)",
                        0, "min_width")}},
        {"a failing layout field stops the run before any write",
         R"([{"layout": "row", "gap": 5000, "w": 10}, {"parent": 0, "min_width": 5}])",
         R"([{"layout": "row", "gap": 5000, "w": 10}, {"parent": 0, "min_width": 5}])",
         {located_error("QENC-RS-LAYOUT-FLOW",
                        "$.objects[0].gap: invalid compile-time layout value; check its declared type and range", 0,
                        "gap")}},
    };
    for (const LayoutRow& row : rows) run(row);
}

// The first four rows share one sum: a width of 100 less two paddings of 10 leaves 80, and two
// children of 20 with a gap of 5 use 45, so 35 is left over. Start places the first child at 10,
// end at 10 + 35 = 45, center at 10 + 17 = 27 with the half rounded down, and space between widens
// the gap to 40, which puts the second child at 70. In the column of 12, a leftover of 8 splits
// over three gaps as 3, 3 and 2.
TEST(ApplyLayouts, RowsAndColumns) {
    // Grow shares free space by weight. Weights 1 and 2 in a width of 100 give 33 and 66: without
    // alignment the last unit stays unused, with "align_main" it goes to the first child, giving
    // 34 and 66. A child capped at 20 leaves 80 to the other; if both are capped, at 20 and 30,
    // the remaining 50 becomes the offset that "end" asks for.
    const LayoutRow rows[] = {
        {"start: only the main position is written",
         R"([{"layout": "row", "w": 100, "padding": 10, "gap": 5}, {"parent": 0, "w": 20}, {"parent": 0, "w": 20}])",
         R"([{"layout": "row", "w": 100, "padding": 10, "gap": 5}, {"parent": 0, "w": 20, "x": 10},
             {"parent": 0, "w": 20, "x": 35}])",
         {}},
        {"end", R"([{"layout": "row", "w": 100, "padding": 10, "gap": 5, "align_main": "end"},
                    {"parent": 0, "w": 20}, {"parent": 0, "w": 20}])",
         R"([{"layout": "row", "w": 100, "padding": 10, "gap": 5, "align_main": "end"},
             {"parent": 0, "w": 20, "x": 45}, {"parent": 0, "w": 20, "x": 70}])",
         {}},
        {"center", R"([{"layout": "row", "w": 100, "padding": 10, "gap": 5, "align_main": "center"},
                       {"parent": 0, "w": 20}, {"parent": 0, "w": 20}])",
         R"([{"layout": "row", "w": 100, "padding": 10, "gap": 5, "align_main": "center"},
             {"parent": 0, "w": 20, "x": 27}, {"parent": 0, "w": 20, "x": 52}])",
         {}},
        {"space between", R"([{"layout": "row", "w": 100, "padding": 10, "gap": 5, "align_main": "space_between"},
                              {"parent": 0, "w": 20}, {"parent": 0, "w": 20}])",
         R"([{"layout": "row", "w": 100, "padding": 10, "gap": 5, "align_main": "space_between"},
             {"parent": 0, "w": 20, "x": 10}, {"parent": 0, "w": 20, "x": 70}])",
         {}},
        {"space between hands the remainder to the first gaps",
         R"([{"layout": "column", "h": 12, "align_main": "space_between"}, {"parent": 0, "h": 1},
             {"parent": 0, "h": 1}, {"parent": 0, "h": 1}, {"parent": 0, "h": 1}])",
         R"([{"layout": "column", "h": 12, "align_main": "space_between"}, {"parent": 0, "h": 1, "y": 0},
             {"parent": 0, "h": 1, "y": 4}, {"parent": 0, "h": 1, "y": 8}, {"parent": 0, "h": 1, "y": 11}])",
         {}},
        {"unbounded grow without alignment leaves the leftover at the end",
         R"([{"layout": "row", "w": 100}, {"parent": 0, "grow": 1}, {"parent": 0, "grow": 2, "w": 5}])",
         R"([{"layout": "row", "w": 100}, {"parent": 0, "grow": 1, "x": 0, "w": 33},
             {"parent": 0, "grow": 2, "x": 33, "w": 66}])",
         {}},
        {"unbounded grow with any alignment gives the leftover out unit by unit, no offset",
         R"([{"layout": "row", "w": 100, "align_main": "end"}, {"parent": 0, "grow": 1}, {"parent": 0, "grow": 2}])",
         R"([{"layout": "row", "w": 100, "align_main": "end"}, {"parent": 0, "grow": 1, "x": 0, "w": 34},
             {"parent": 0, "grow": 2, "x": 34, "w": 66}])",
         {}},
        {"bounded grow shares within the maximum, the rest is aligned",
         R"([{"layout": "row", "w": 100, "align_main": "end"}, {"parent": 0, "grow": 1, "max_width": 20},
             {"parent": 0, "grow": 1, "max_width": 30}])",
         R"([{"layout": "row", "w": 100, "align_main": "end"},
             {"parent": 0, "grow": 1, "max_width": 20, "x": 50, "w": 20},
             {"parent": 0, "grow": 1, "max_width": 30, "x": 70, "w": 30}])",
         {}},
        {"bounded grow: a capped child leaves its share to the others",
         R"([{"layout": "row", "w": 100}, {"parent": 0, "grow": 1, "max_width": 20}, {"parent": 0, "grow": 1}])",
         R"([{"layout": "row", "w": 100}, {"parent": 0, "grow": 1, "max_width": 20, "x": 0, "w": 20},
             {"parent": 0, "grow": 1, "x": 20, "w": 80}])",
         {}},
        {"a main-bounded child without a size of its own gets its size written",
         R"([{"layout": "row", "w": 100}, {"parent": 0, "max_width": 30}, {"parent": 0, "max_width": 30, "w": 4}])",
         R"([{"layout": "row", "w": 100}, {"parent": 0, "max_width": 30, "x": 0, "w": 0},
             {"parent": 0, "max_width": 30, "w": 4, "x": 0}])",
         {}},
        {"margins, side paddings and stretch clamped into the cross bounds",
         R"([{"layout": "row", "w": 100, "h": 50, "padding": 4, "padding_top": 6, "align_cross": "stretch"},
             {"parent": 0, "w": 10, "margin": 2, "margin_left": 5, "max_height": 20},
             {"parent": 0, "w": 10, "margin_bottom": 10}])",
         R"([{"layout": "row", "w": 100, "h": 50, "padding": 4, "padding_top": 6, "align_cross": "stretch"},
             {"parent": 0, "w": 10, "margin": 2, "margin_left": 5, "max_height": 20, "x": 9, "y": 8, "h": 20},
             {"parent": 0, "w": 10, "margin_bottom": 10, "x": 21, "y": 6, "h": 30}])",
         {}},
        {"column: cross center rounds toward zero, end is raised to 0",
         R"([{"layout": "column", "w": 50, "align_cross": "center"}, {"parent": 0, "w": 10, "margin": 2},
             {"parent": 0, "w": 61, "margin": 2}])",
         R"([{"layout": "column", "w": 50, "align_cross": "center"}, {"parent": 0, "w": 10, "margin": 2, "y": 2,
              "x": 20}, {"parent": 0, "w": 61, "margin": 2, "y": 6, "x": -5}])",
         {}},
        {"column: cross end",
         R"([{"layout": "column", "w": 50, "align_cross": "end"}, {"parent": 0, "w": 10, "margin": 2},
             {"parent": 0, "w": 100}])",
         R"([{"layout": "column", "w": 50, "align_cross": "end"}, {"parent": 0, "w": 10, "margin": 2, "y": 2,
              "x": 38}, {"parent": 0, "w": 100, "y": 4, "x": 0}])",
         {}},
        {"entries that are not objects are ignored",
         R"([{"layout": "column", "h": 10}, {"parent": 0, "h": 3}, 7, {"parent": 0, "h": 3}])",
         R"([{"layout": "column", "h": 10}, {"parent": 0, "h": 3, "y": 0}, 7, {"parent": 0, "h": 3, "y": 3}])", {}},
        {"dynamic geometry skips its container only",
         R"([{"layout": "row", "w": 100, "align_main": "start"}, {"parent": 0, "x": {"bind": "pos"}},
             {"parent": 0, "w": 5}, {"layout": "row", "w": 10, "align_main": "end"}, {"parent": 3, "w": 4}])",
         R"([{"layout": "row", "w": 100, "align_main": "start"}, {"parent": 0, "x": {"bind": "pos"}},
             {"parent": 0, "w": 5}, {"layout": "row", "w": 10, "align_main": "end"}, {"parent": 3, "w": 4, "x": 6}])",
         {layout_dynamic_error(1, "x")}},
        {"every dynamic key the placement would set is reported",
         R"([{"layout": "row", "w": 100, "align_cross": "stretch", "min_width": 1},
             {"parent": 0, "grow": 1, "__qen_dynamic": {"x": 0, "w": 0, "y": 0, "h": 0}}])",
         R"([{"layout": "row", "w": 100, "align_cross": "stretch", "min_width": 1},
             {"parent": 0, "grow": 1, "__qen_dynamic": {"x": 0, "w": 0, "y": 0, "h": 0}}])",
         {layout_dynamic_error(1, "x"), layout_dynamic_error(1, "w"), layout_dynamic_error(1, "y"),
          layout_dynamic_error(1, "h")}},
        {"without alignment or bounds the main position is not checked",
         R"([{"layout": "row", "w": 100}, {"parent": 0, "__qen_dynamic": {"x": 0}, "w": 5}])",
         R"([{"layout": "row", "w": 100}, {"parent": 0, "__qen_dynamic": {"x": 0}, "w": 5, "x": 0}])", {}},
        {"sums and positions saturate",
         R"([{"layout": "row", "w": 10}, {"parent": 0, "w": 9223372036854775807},
             {"parent": 0, "w": 9223372036854775807}])",
         R"([{"layout": "row", "w": 10}, {"parent": 0, "w": 9223372036854775807, "x": 0},
             {"parent": 0, "w": 9223372036854775807, "x": 9223372036854775807}])",
         {}},
        {"grow shares of a huge free space use 128 bits",
         R"([{"layout": "row", "w": 9223372036854775807}, {"parent": 0, "grow": 1}, {"parent": 0, "grow": 100}])",
         R"([{"layout": "row", "w": 9223372036854775807}, {"parent": 0, "grow": 1, "x": 0, "w": 91320515216383918},
             {"parent": 0, "grow": 100, "x": 91320515216383918, "w": 9132051521638391888}])",
         {}},
    };
    // The cross axis works inside paddings and margins. In the stretch row a height of 50 less 6
    // and 4 leaves 40; the first child loses two margins of 2, and the resulting 36 is cut to its
    // maximum of 20, while the second gets 40 - 10 = 30. In the centered column a child of 61
    // overflows the 46 between its margins: -15 / 2 gives -7, and the margin of 2 makes it -5.
    // With "end", a child of 100 in 50 would land at -50 and is raised to 0.
    for (const LayoutRow& row : rows) run(row);
}

// A container needs its own size before its children are placed, because a growing child takes its
// share from it. In the first row index 1 goes first and gives index 0 a width of 100, which index
// 0 then passes on to its child; in plain list order index 0 would have no width to share.
TEST(ApplyLayouts, ContainerOrder) {
    // On a cycle list order decides, and a container is not revisited. In the second row index 0
    // gives its 50 to index 1, replacing 80, and index 1 then gives 50 back. In the third row
    // index 3 is ready and goes first; index 0 follows without a width, so its child gets 0, and
    // that stays although index 1 later sets index 0 to 20.
    const LayoutRow rows[] = {
        {"a nested container is laid out after its parent, even at a smaller index",
         R"([{"layout": "row", "parent": 1, "grow": 1}, {"layout": "row", "w": 100}, {"parent": 0, "grow": 1}])",
         R"([{"layout": "row", "parent": 1, "grow": 1, "x": 0, "w": 100}, {"layout": "row", "w": 100},
             {"parent": 0, "grow": 1, "x": 0, "w": 100}])",
         {}},
        {"containers on a parent cycle follow in list order",
         R"([{"layout": "row", "parent": 1, "w": 50, "grow": 1}, {"layout": "row", "parent": 0, "w": 80, "grow": 1}])",
         R"([{"layout": "row", "parent": 1, "w": 50, "grow": 1, "x": 0},
             {"layout": "row", "parent": 0, "w": 50, "grow": 1, "x": 0}])",
         {}},
        {"ready containers first; what waits on a cycle follows in list order, inner ones too",
         R"([{"layout": "row", "parent": 1, "grow": 1}, {"layout": "row", "parent": 2, "w": 40, "grow": 1},
             {"layout": "row", "parent": 1, "w": 70, "grow": 1}, {"layout": "row", "w": 30},
             {"parent": 0, "grow": 1}, {"parent": 3, "grow": 1}])",
         R"([{"layout": "row", "parent": 1, "grow": 1, "x": 0, "w": 20},
             {"layout": "row", "parent": 2, "w": 20, "grow": 1, "x": 0},
             {"layout": "row", "parent": 1, "w": 20, "grow": 1, "x": 20}, {"layout": "row", "w": 30},
             {"parent": 0, "grow": 1, "x": 0, "w": 0}, {"parent": 3, "grow": 1, "x": 0, "w": 30}])",
         {}},
    };
    for (const LayoutRow& row : rows) run(row);
}

// In the table of rows and columns a dynamic child makes the pass skip only its own container.
// With a grid in the list, the same error drops the placement of the other containers as well.
TEST(ApplyLayouts, GridRunIsAllOrNothing) {
    const char* const grid = R"({"layout": "grid", "grid_columns": 2, "w": 100})";
    // This row is valid by itself; the run fails through a child with a bound x, which
    // "align_main" would have to write.
    const char* const failing_row = R"({"layout": "row", "w": 10, "align_main": "end"})";
    const std::string objects = fmt::format(R"([{}, {{"parent": 0, "h": 5}}, {{"parent": 0, "h": 5}}, {}, )"
                                            R"({{"parent": 3, "x": {{"bind": "p"}}}}])",
                                            grid, failing_row);
    // The same text serves as input and as expected result: no object may change, the grid's
    // children included.
    run({"an error anywhere discards the grid's placement too", objects.c_str(), objects.c_str(),
         {layout_dynamic_error(4, "x")}});

    const std::string passing = fmt::format(
        R"([{}, {{"parent": 0, "h": 5}}, {{"parent": 0, "h": 5}}, {}, {{"parent": 3, "w": 4}}])", grid, failing_row);
    // Two columns split 100 into cells of 50, and "end" moves the child of 4 to 10 - 4 = 6.
    const std::string placed = fmt::format(R"([{}, {{"parent": 0, "x": 0, "y": 0, "w": 50, "h": 5}},
                                    {{"parent": 0, "x": 50, "y": 0, "w": 50, "h": 5}}, {}, )"
                                           R"({{"parent": 3, "w": 4, "x": 6}}])",
                                           grid, failing_row);
    run({"without an error the copy is kept", passing.c_str(), placed.c_str(), {}});
}

}  // namespace
}  // namespace qenc::frontend
