/*
 * Checks how expand_table turns one table object into a container and a flat list of children: a
 * header band with its labels, then for each row a grid line and the labels of its cells. Accepted
 * tables are compared as whole JSON results, and rejected ones by the single diagnostic they
 * leave. Separate tests follow the arithmetic, where column widths are truncated shares of the
 * table width and positions saturate at the 64-bit range. The last tests call the helpers for
 * cells, weights and labels directly, to pin down behaviour that whole results hide.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/composite.hpp"
#include "frontend/table.hpp"
#include "support/composite_expansion.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// The geometry follows from the width and the row height, 44 unless given. In the first case
// weights 1 and 2 split 100 into 33 and 67; a label starts 12 inside its column and is 24
// narrower, giving x 12, w 9 and x 45, w 43. The height is (1 + 2 rows) × 44 = 132, whatever "h"
// says.
TEST(TableExpansion, WholeResults) {
    struct Case {
        const char* name;
        // The table's own position in the scene. The children carry it as "parent", while the
        // container keeps the authored parent, or -1 when there is neither a parent nor a parent
        // name.
        std::size_t index;
        const char* table;
        // Order matters among the children: the band or grid line of a row comes before its
        // labels. An empty cell makes no label, and an entry of "columns" that is not a string
        // makes no column.
        const char* expected;
    } cases[] = {
        {"weights, names, parent name, empty cell, authored h ignored", 3,
         R"({"type": "table", "columns": ["Name", "Qty"], "col_widths": [1, 2], "w": 100, "x": 5, "y": 6,
             "rows": [["a", ""], ["b", "2"]], "name": "t", "parent_name": "p", "parent": 1, "h": 500,
             "font": "f.ttf", "events": []})",
         R"({"container": {"type": "container", "x": 5, "y": 6, "w": 100, "h": 132, "bg_color": "#16202E",
                           "radius": 8, "parent_name": "p", "name": "t"},
             "children": [
               {"type": "container", "parent": 3, "x": 0, "y": 0, "w": 100, "h": 44, "bg_color": "#243450", "radius": 8},
               {"type": "label", "parent": 3, "x": 12, "y": 0, "w": 9, "h": 44, "text": "Name", "fg_color": "#D0D8F0"},
               {"type": "label", "parent": 3, "x": 45, "y": 0, "w": 43, "h": 44, "text": "Qty", "fg_color": "#D0D8F0"},
               {"type": "container", "parent": 3, "x": 0, "y": 44, "w": 100, "h": 1, "bg_color": "#30405C"},
               {"type": "label", "parent": 3, "x": 12, "y": 44, "w": 9, "h": 44, "text": "a", "fg_color": "#D0D8F0"},
               {"type": "container", "parent": 3, "x": 0, "y": 88, "w": 100, "h": 1, "bg_color": "#30405C"},
               {"type": "label", "parent": 3, "x": 12, "y": 88, "w": 9, "h": 44, "text": "b", "fg_color": "#D0D8F0"},
               {"type": "label", "parent": 3, "x": 45, "y": 88, "w": 43, "h": 44, "text": "2", "fg_color": "#D0D8F0"}],
             "overlays": []})"},
        {"colours, negative row height, skipped column entries, fractional weights, empty name", 0,
         R"({"columns": ["A", 5, "B"], "rows": [["", "y"]], "w": 200, "col_widths": [1.5, 0.5], "row_height": -10,
             "fg_color": 123, "bg_color": "#000001", "header_color": "#000002", "grid_color": "#000003",
             "radius": 3, "name": "", "parent": 2, "x": 1.5})",
         R"({"container": {"type": "container", "x": 0, "y": 0, "w": 200, "h": -20, "bg_color": "#000001",
                           "radius": 3, "parent": 2},
             "children": [
               {"type": "container", "parent": 0, "x": 0, "y": 0, "w": 200, "h": -10, "bg_color": "#000002", "radius": 3},
               {"type": "label", "parent": 0, "x": 12, "y": 0, "w": 126, "h": -10, "text": "A", "fg_color": "#D0D8F0"},
               {"type": "label", "parent": 0, "x": 162, "y": 0, "w": 26, "h": -10, "text": "B", "fg_color": "#D0D8F0"},
               {"type": "container", "parent": 0, "x": 0, "y": -10, "w": 200, "h": 1, "bg_color": "#000003"},
               {"type": "label", "parent": 0, "x": 162, "y": -10, "w": 26, "h": -10, "text": "y", "fg_color": "#D0D8F0"}],
             "overlays": []})"},
        {"no string column: header band and one grid line per row", 7,
         R"({"columns": [5], "rows": [[], []], "w": 10, "col_widths": "wide"})",
         R"({"container": {"type": "container", "x": 0, "y": 0, "w": 10, "h": 132, "bg_color": "#16202E",
                           "radius": 8, "parent": -1},
             "children": [
               {"type": "container", "parent": 7, "x": 0, "y": 0, "w": 10, "h": 44, "bg_color": "#243450", "radius": 8},
               {"type": "container", "parent": 7, "x": 0, "y": 44, "w": 10, "h": 1, "bg_color": "#30405C"},
               {"type": "container", "parent": 7, "x": 0, "y": 88, "w": 10, "h": 1, "bg_color": "#30405C"}],
             "overlays": []})"},
        {"no rows", 1, R"({"columns": ["A"], "rows": [], "w": 30})",
         R"({"container": {"type": "container", "x": 0, "y": 0, "w": 30, "h": 44, "bg_color": "#16202E",
                           "radius": 8, "parent": -1},
             "children": [
               {"type": "container", "parent": 1, "x": 0, "y": 0, "w": 30, "h": 44, "bg_color": "#243450", "radius": 8},
               {"type": "label", "parent": 1, "x": 12, "y": 0, "w": 6, "h": 44, "text": "A", "fg_color": "#D0D8F0"}],
             "overlays": []})"},
    };
    for (const Case& c : cases) {
        Diagnostics out;
        const auto result = expand_table(scene::value(c.table), c.index, out);
        // Stops the test at the first refused table, because the next check reads the result; the
        // dump shows why it was refused.
        ASSERT_TRUE(result.has_value()) << c.name << "\n" << scene::reported(out).dump();
        EXPECT_EQ(scene::expansion(result), scene::value(c.expected)) << c.name;
        // Values that are ignored, such as a numeric "fg_color" or a "col_widths" that is a
        // string, leave no diagnostic either.
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

// The column widths as the header labels show them: label w + 24.
std::vector<std::int64_t> header_widths(const CompositeExpansion& e) {
    std::vector<std::int64_t> widths;
    for (const json::Value& child : e.children) {
        // Header labels sit at y 0, and so does the header band, which the type check leaves out.
        // The tables measured this way have no rows, so no cell label can be mistaken for a
        // header.
        if (child["type"] == "label" && child["y"] == 0) widths.push_back(child["w"].get<std::int64_t>() + 24);
    }
    return widths;
}

// A column gets w × weight / sum of weights, computed in double and truncated. With more than one
// column the last takes what is left, so the widths add up to w: 100 over three equal weights
// gives 33, 33 and 100 - 66 = 34.
TEST(TableExpansion, ColumnWidths) {
    constexpr std::int64_t kMax = INT64_MAX;
    struct Row {
        const char* table;
        // For the largest w the product is rounded to 2^63 in double, so half of it is 2^62
        // exactly, and the remainder for the last column, taken in integers, is 2^62 - 1.
        std::vector<std::int64_t> widths;
    } rows[] = {
        {R"({"columns": ["a", "b", "c"], "rows": [], "w": 300})", {100, 100, 100}},
        {R"({"columns": ["a", "b", "c"], "rows": [], "w": 100})", {33, 33, 34}},
        {R"({"columns": ["a", "b"], "rows": [], "w": 100, "col_widths": [1, 2]})", {33, 67}},
        {R"({"columns": ["a", "b"], "rows": [], "w": 200, "col_widths": [1.5, 0.5]})", {150, 50}},
        // 3 × k / k rounds below 3 in double: a single column keeps the truncated width...
        {R"({"columns": ["a"], "rows": [], "w": 3, "col_widths": [0.1891891891891892]})", {2}},
        // ...while the last of two takes the remainder.
        {R"({"columns": ["a", "b"], "rows": [], "w": 3, "col_widths": [1, 1]})", {1, 2}},
        {R"({"columns": ["a", "b"], "rows": [], "w": 9223372036854775807})", {4611686018427387904, 4611686018427387903}},
        // An infinite product over an infinite sum is NaN: 0, and the last column takes all.
        {R"({"columns": ["a", "b"], "rows": [], "w": 9223372036854775807, "col_widths": [1e308, 1e308]})", {0, kMax}},
    };
    for (const Row& row : rows) {
        Diagnostics out;
        const auto result = expand_table(scene::value(row.table), 0, out);
        ASSERT_TRUE(result.has_value()) << row.table;
        // Label widths saturate at the bottom of the range only, so w + 24 is exact here.
        EXPECT_EQ(header_widths(*result), row.widths) << row.table;
    }
}

// The row height is 2^62, so two rows already reach 2^63, one more than INT64_MAX. A plain signed
// multiplication would overflow, which is undefined behaviour in C++.
TEST(TableExpansion, SaturatesInsteadOfOverflowing) {
    Diagnostics out;
    const auto result = expand_table(
        scene::value(R"({"columns": ["a", "b"], "rows": [["x", "y"], ["x", "y"]], "w": 9223372036854775807,
                         "row_height": 4611686018427387904})"),
        0, out);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->container["h"], INT64_MAX);  // 3 × rh
    // Labels come last within a row, so the last child is the cell of row 2 in the second column.
    // Its x is the first column's width plus the inset, 2^62 + 12, which still fits and is not
    // clamped.
    const json::Value& last_cell = result->children.back();
    EXPECT_EQ(last_cell["x"], 4611686018427387916);
    EXPECT_EQ(last_cell["y"], INT64_MAX);  // 2 × rh
}

// Each table gives exactly one diagnostic, so the order of the checks shows where two things are
// wrong: a short row is reported before a w of 0. For "col_widths" the count is checked first,
// then the entries from left to right, so [-0.5, "x"] fails at index 0.
TEST(TableExpansion, Rejections) {
    struct Row {
        const char* table;
        // Faults in w share the code of faults in the columns; rows and column weights have codes
        // of their own.
        const char* code;
        // The 4 in each path is the index passed to expand_table. Row and weight indices count
        // from 0 within their own arrays.
        const char* message;
    } rows[] = {
        {R"({"rows": [], "w": 10})", "QENC-RS-TABLE", "$.objects[4].columns: expected a string array"},
        {R"({"columns": "A", "rows": [], "w": 10})", "QENC-RS-TABLE", "$.objects[4].columns: expected a string array"},
        {R"({"columns": [], "rows": [], "w": 10})", "QENC-RS-TABLE", "$.objects[4].columns: expected a string array"},
        {R"({"columns": ["A"], "w": 10})", "QENC-RS-TABLE-ROWS", "$.objects[4].rows: expected an array"},
        {R"({"columns": ["A"], "rows": {}, "w": 10})", "QENC-RS-TABLE-ROWS", "$.objects[4].rows: expected an array"},
        {R"({"columns": ["A"], "rows": [["a"], "b"], "w": 10})", "QENC-RS-TABLE-ROWS",
         "$.objects[4].rows[1]: expected a string row"},
        {R"({"columns": ["A"], "rows": [["a", "b"]], "w": 10})", "QENC-RS-TABLE-ROWS",
         "$.objects[4].rows[0]: expected len(columns) strings"},
        {R"({"columns": ["A", 1], "rows": [["a"], [2]], "w": 10})", "QENC-RS-TABLE-ROWS",
         "$.objects[4].rows[1]: expected len(columns) strings"},
        {R"({"columns": ["A"], "rows": [[]], "w": 0})", "QENC-RS-TABLE-ROWS",
         "$.objects[4].rows[0]: expected len(columns) strings"},
        {R"({"columns": ["A"], "rows": [], "w": 0})", "QENC-RS-TABLE", "$.objects[4]: table requires w > 0"},
        {R"({"columns": ["A"], "rows": [], "w": -5})", "QENC-RS-TABLE", "$.objects[4]: table requires w > 0"},
        {R"({"columns": ["A"], "rows": [], "w": 12.5})", "QENC-RS-TABLE", "$.objects[4]: table requires w > 0"},
        {R"({"columns": ["A"], "rows": [], "w": "12"})", "QENC-RS-TABLE", "$.objects[4]: table requires w > 0"},
        {R"({"columns": ["A"], "rows": []})", "QENC-RS-TABLE", "$.objects[4]: table requires w > 0"},
        {R"({"columns": ["A", "B"], "rows": [], "w": 10, "col_widths": [1, 2, 3]})", "QENC-RS-TABLE-COL-WIDTHS",
         "$.objects[4].col_widths: one positive weight per column"},
        {R"({"columns": [5], "rows": [], "w": 10, "col_widths": [1]})", "QENC-RS-TABLE-COL-WIDTHS",
         "$.objects[4].col_widths: one positive weight per column"},
        {R"({"columns": ["A", "B"], "rows": [], "w": 10, "col_widths": [1, 0]})", "QENC-RS-TABLE-COL-WIDTHS",
         "$.objects[4].col_widths[1]: must be positive"},
        {R"({"columns": ["A", "B"], "rows": [], "w": 10, "col_widths": [-0.5, "x"]})", "QENC-RS-TABLE-COL-WIDTHS",
         "$.objects[4].col_widths[0]: must be positive"},
        {R"({"columns": ["A", "B"], "rows": [], "w": 10, "col_widths": [1, "2"]})", "QENC-RS-TABLE-COL-WIDTHS",
         "$.objects[4].col_widths[1]: expected a number"},
        {R"({"columns": ["A", "B"], "rows": [], "w": 10, "col_widths": [null, 1]})", "QENC-RS-TABLE-COL-WIDTHS",
         "$.objects[4].col_widths[0]: expected a number"},
    };
    for (const Row& row : rows) {
        Diagnostics out;
        // A refused table gives no partial expansion, only an empty optional.
        EXPECT_EQ(expand_table(scene::value(row.table), 4, out), std::nullopt) << row.table;
        const Diagnostics expected = {diagnostics::Diagnostic::error_with(row.code, row.message)};
        EXPECT_EQ(scene::reported(out), scene::reported(expected)) << row.table;
    }
}

TEST(TableHelpers, RowCellsAndWeights) {
    // The cells view the row's strings, so the rows outlive them.
    const json::Value row = scene::value(R"(["a", "", "c"])");
    // Starts with an entry to show that cells are added behind what the vector holds, so a caller
    // that reuses a vector must clear it first.
    std::vector<std::string_view> cells = {"kept"};
    EXPECT_TRUE(table_row_cells(row, cells));
    EXPECT_EQ(cells, (std::vector<std::string_view>{"kept", "a", "", "c"}));
    const json::Value bad_row = scene::value(R"(["a", 1, "c"])");
    std::vector<std::string_view> partial;
    EXPECT_FALSE(table_row_cells(bad_row, partial));
    // On failure the cells read before the bad one stay in the vector, so its content means
    // something only when the call returns true.
    EXPECT_EQ(partial, std::vector<std::string_view>{"a"});

    EXPECT_EQ(default_column_weights(3), (std::vector<double>{1.0, 1.0, 1.0}));
    EXPECT_TRUE(default_column_weights(0).empty());
    const std::vector<double> weights = {1.0, 2.0};
    // The helper only truncates each share: 100 × 1 / 3 gives 33 and 100 × 2 / 3 gives 66,
    // together 99. Handing the missing 1 to the last column is not its job.
    EXPECT_EQ(scale_column_weights(weights, 100, 3.0), (std::vector<std::int64_t>{33, 66}));
}

// Row 3 at height 30 puts the labels at y 90. The second label starts at 20 + 12 = 32, after the
// first column's full width.
TEST(TableHelpers, RowLabels) {
    std::vector<json::Value> children;
    const std::vector<std::int64_t> widths = {20, 50};
    const std::vector<std::string_view> texts = {"a", "b"};
    // A column narrower than the two insets gives a negative label width, 20 - 24 = -4, which is
    // kept and not raised to 0.
    table_row_labels(2, 30, widths, PartColor{"#FFF", std::nullopt}, children, 3, texts);
    EXPECT_EQ(scene::array(children), scene::value(R"([
        {"type": "label", "parent": 2, "x": 12, "y": 90, "w": -4, "h": 30, "text": "a", "fg_color": "#FFF"},
        {"type": "label", "parent": 2, "x": 32, "y": 90, "w": 26, "h": 30, "text": "b", "fg_color": "#FFF"}])"));
}

}  // namespace
}  // namespace qenc::frontend
