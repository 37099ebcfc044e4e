/*
 * Checks the lint rules that belong to particular kinds of object, such as sliders, lists, tables,
 * images and shapes. Most tests are tables of one object and the problems it must give;
 * `expect_rule_cases` wraps the object in a scene, has `expected_for` turn the problems into full
 * diagnostics, and compares them with the lint's whole list. A row therefore fails on an extra
 * finding as well as on a missing one. The test for dropped label input builds its own diagnostics
 * and compares a single code, ignoring the rest.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/lint/expect.hpp"
#include "lint/lint.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
using namespace lint_test;

constexpr std::string_view kSchema = "QENC-RS-SCHEMA-FIELD";

// A kind rule's report on `field`, or (code kSchema) the value-kind report
// of the field's declaration, whose `detail` is the field kind and `value`
// the value as written.
struct Problem {
    // The key is looked up from the start of the scene text, at its first occurrence. The scene
    // itself writes "w" and "h" before the object, so a problem on one of those would get the
    // range of the scene's key; the rows here name neither.
    std::string_view field;
    std::string_view code;
    std::string_view detail;
    // Must match the scene character for character, including spaces, because it is searched for
    // as text after the key. Rule reports leave it empty, as they are placed on the key.
    std::string_view value = {};
};

struct Case {
    std::string_view object;
    std::vector<Problem> problems;
};

// Problems become diagnostics in the order given, and the comparison is made on the list as a
// whole. Rows that mix both sorts put the value-kind reports first, ahead of what the kind rules
// say.
std::vector<Diagnostic> expected_for(const std::string& text, const std::vector<Problem>& problems) {
    std::vector<Diagnostic> out;
    for (const Problem& p : problems) {
        if (p.code == kSchema) {
            // A colour is told the notation that builds.
            const std::string_view hint = p.detail == "color" ? "; expected #RRGGBB or #RRGGBBAA" : "";
            // For `"min": 60, "max": 50.5` in the progress row, the searched text `"max": 50.5`
            // starts at column 80 and is 11 characters long, 4 of them the value. The range is
            // therefore columns 87 to 91, covering the value and not its key.
            out.push_back(error(kSchema, fmt::format("$.objects[0].{}: invalid {} value{}", p.field, p.detail, hint))
                              .field(0, p.field)
                              .range(value_range(text, p.field, p.value))
                              .in_file());
            continue;
        }
        // A rule may report a field the object lacks: then there is no range.
        const bool written = text.find(fmt::format("\"{}\":", p.field)) != std::string::npos;
        // Example: a progress with only `"max": 0` is reported on `min`, which it does not write,
        // so the message starts with `$.objects[0].min:` and the range is empty. Testing for the
        // key first matters, because `key_range` records a test failure when it finds nothing.
        out.push_back(error(p.code, fmt::format("$.objects[0].{}: {}", p.field, p.detail))
                          .field(0, p.field)
                          .range(written ? std::optional(key_range(text, p.field)) : std::nullopt)
                          .in_file());
    }
    return out;
}

// A failing row does not stop the ones after it, and the object is printed to tell which row it
// was.
void expect_rule_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const std::string text = scene_of(c.object);
        EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))),
                  serialised(expected_for(text, c.problems)))
            << c.object;
    }
}

// These messages, used by several rows, hold only the part after the path; `expected_for` puts
// `$.objects[0].<field>: ` in front.
constexpr std::string_view kRange = "min must be less than max for ranged controls";
constexpr std::string_view kSlider = "slider track is shorter than its knob";
constexpr std::string_view kNeedle = "needle tail_length must fit inside its bounding box";
constexpr std::string_view kListSelected = "selected must refer to an item in items";
// Shared by the tabs of a tabview, the options of a dropdown and the columns of a table, which are
// told apart by their codes.
constexpr std::string_view kStrings = "expected a non-empty string array";
constexpr std::string_view kOutOfRange = "selected is out of range";

// Fields that are left out still take part through their defaults. A slider without any size is
// reported as too short, and a needle without any as having too long a tail, at a key it lacks.
// The slider's track runs along `w`, or along `h` when `vertical` is true; a `vertical` that is
// not a boolean gets its own report and then counts as false, so 40 by 200 is too short. The tail
// limit is exclusive: at 100 by 60 a length of 29 passes and 30 fails.
TEST(LintKindRules, ValueControls) {
    expect_rule_cases({
        {R"({"type": "arc", "min": 0, "max": 100})", {}},
        {R"({"type": "arc", "min": 10, "max": 10})", {{"min", "QENC-RS-RANGE", kRange}}},
        {R"({"type": "progress", "max": 0})", {{"min", "QENC-RS-RANGE", kRange}}},
        {R"({"type": "progress", "min": -5})", {}},
        // A maximum that is no integer counts as 100.
        {R"({"type": "progress", "min": 60, "max": 50.5})", {{"max", kSchema, "int", "50.5"}}},
        {R"({"type": "slider", "min": 10, "max": 10, "w": 200, "h": 40})",
         {{"min", "QENC-RS-RANGE", kRange}}},
        {R"({"type": "slider", "w": 200, "h": 40})", {}},
        {R"({"type": "slider", "w": 40, "h": 40})", {{"type", "QENC-RS-SLIDER-SIZE", kSlider}}},
        {R"({"type": "slider"})", {{"type", "QENC-RS-SLIDER-SIZE", kSlider}}},
        {R"({"type": "slider", "vertical": true, "w": 40, "h": 200})", {}},
        {R"({"type": "slider", "vertical": true, "w": 200, "h": 40})", {{"type", "QENC-RS-SLIDER-SIZE", kSlider}}},
        {R"({"type": "slider", "vertical": "yes", "w": 40, "h": 200})",
         {{"vertical", kSchema, "bool", "\"yes\""}, {"type", "QENC-RS-SLIDER-SIZE", kSlider}}},
        {R"({"type": "needle", "w": 100, "h": 60, "tail_length": 29})", {}},
        {R"({"type": "needle", "w": 100, "h": 60, "tail_length": 30})", {{"tail_length", "QENC-RS-NEEDLE-TAIL", kNeedle}}},
        {R"({"type": "needle", "w": 101, "h": 61, "tail_length": 29})", {}},
        {R"({"type": "needle"})", {{"tail_length", "QENC-RS-NEEDLE-TAIL", kNeedle}}},
    });
}

// Rows are counted from 0, so with three items 2 is the last valid choice and 3 is refused. A
// selection of -1 draws two reports, one for its value kind and one from the rule, while 1.0 draws
// only the first because the rule passes over it. Without an array of items there is nothing to
// compare with, and the rule stays silent. A wheel with `dynamic_items` may be empty, but then
// accepts row 0 and not row 1.
TEST(LintKindRules, ItemSelectors) {
    expect_rule_cases({
        {R"({"type": "list", "items": ["a", "b", "c"], "selected": 2})", {}},
        {R"({"type": "list", "items": ["a", "b", "c"], "selected": 3})",
         {{"selected", "QENC-RS-LIST-SELECTED", kListSelected}}},
        {R"({"type": "list", "items": ["a", "b", "c"], "selected": -1})",
         {{"selected", kSchema, "int", "-1"}, {"selected", "QENC-RS-LIST-SELECTED", kListSelected}}},
        {R"({"type": "list", "items": ["a", "b", "c"], "selected": 1.0})", {{"selected", kSchema, "int", "1.0"}}},
        {R"({"type": "list", "selected": 5})", {}},
        {R"({"type": "list", "items": "abc", "selected": 5})", {{"items", kSchema, "string_list", "\"abc\""}}},
        {R"({"type": "wheel", "items": [], "selected": 0})", {{"selected", "QENC-RS-LIST-SELECTED", kListSelected}}},
        {R"({"type": "wheel", "items": [], "selected": 0, "dynamic_items": true})", {}},
        {R"({"type": "wheel", "items": [], "selected": 1, "dynamic_items": true})",
         {{"selected", "QENC-RS-LIST-SELECTED", kListSelected}}},
        // Only a wheel may start empty on row 0.
        {R"({"type": "list", "items": [], "selected": 0})", {{"selected", "QENC-RS-LIST-SELECTED", kListSelected}}},
    });
}

// The sizes rest on a bar height of 56 where none is written: a page_flow 56 high fails and one 57
// high passes. A vertical tabview takes the bar off its viewport, so a height of 400 leaves 400 -
// 56 = 344, and a `page_extent` of 345 is too large. A horizontal one compares with the full
// width, 300. Height 0 gives no bar report.
TEST(LintKindRules, Composites) {
    // Reported even when `cyclic` is not written, so a tabview counts as cyclic until the scene
    // says `"cyclic": false`.
    constexpr std::string_view motion = "stop_anywhere cannot be combined with cyclic";
    constexpr std::string_view extent = "page_extent must not exceed the TabView viewport extent";
    constexpr std::string_view tab_bar = "bar_height must be smaller than the tabview height";
    // Covers both a row of the wrong length and a row that is not an array; the latter also gets a
    // value-kind report on the same field.
    constexpr std::string_view rows = "expected rows of len(columns) strings";
    // Table columns are looser than tabs: empty names pass, though an empty list does not. A
    // column that is not a string still counts towards the number of columns, so the rows beside
    // `["a", 5]` need two cells and `["x", "y"]` raises nothing more. Weights may be fractions
    // such as 2.5. All their faults are joined into one message with semicolons, first each weight
    // that is not above 0, then the count, which reads "1 column" but "3 columns".
    expect_rule_cases({
        {R"({"type": "tabview", "tabs": ["a", "b"], "selected": 1, "h": 100})", {}},
        // An empty tab name is reported, and selected is still compared with the tab count.
        {R"({"type": "tabview", "tabs": ["a", ""], "selected": 2, "h": 100})",
         {{"tabs", "QENC-RS-TABVIEW-TABS", kStrings}, {"selected", "QENC-RS-TABVIEW-SELECTED", kOutOfRange}}},
        {R"({"type": "tabview", "tabs": [], "h": 100})", {{"tabs", "QENC-RS-TABVIEW-TABS", kStrings}}},
        {R"({"type": "tabview", "tabs": ["a"], "stop_anywhere": true})",
         {{"stop_anywhere", "QENC-RS-TABVIEW-MOTION", motion}}},
        {R"({"type": "tabview", "tabs": ["a"], "stop_anywhere": true, "cyclic": false})", {}},
        {R"({"type": "tabview", "tabs": ["a"], "w": 300, "page_extent": 301})",
         {{"page_extent", "QENC-RS-TABVIEW-PAGE-EXTENT", extent}}},
        {R"({"type": "tabview", "tabs": ["a"], "w": 300, "page_extent": 300})", {}},
        {R"({"type": "tabview", "tabs": ["a"], "axis": "vertical", "h": 400, "page_extent": 345})",
         {{"page_extent", "QENC-RS-TABVIEW-PAGE-EXTENT", extent}}},
        {R"({"type": "tabview", "tabs": ["a"], "axis": "vertical", "h": 400, "page_extent": 344})", {}},
        {R"({"type": "tabview", "tabs": ["a"], "h": 56})", {{"bar_height", "QENC-RS-PAGE-FLOW-BAR", tab_bar}}},
        {R"({"type": "tabview", "tabs": ["a"], "h": 0})", {}},
        // Without tabs the remaining rules still run.
        {R"({"type": "tabview", "h": 50})",
         {{"tabs", "QENC-RS-MISSING-OBJECT-FIELD", "required"}, {"bar_height", "QENC-RS-PAGE-FLOW-BAR", tab_bar}}},

        {R"({"type": "dropdown", "options": ["a", "b"], "selected": 1})", {}},
        {R"({"type": "dropdown", "options": ["a", "b"], "selected": 2})",
         {{"selected", "QENC-RS-DROPDOWN-SELECTED", kOutOfRange}}},
        {R"({"type": "dropdown", "options": [], "selected": 0})",
         {{"options", "QENC-RS-DROPDOWN-OPTIONS", kStrings}, {"selected", "QENC-RS-DROPDOWN-SELECTED", kOutOfRange}}},
        {R"({"type": "dropdown", "options": ["a", 5]})",
         {{"options", kSchema, "string_list", R"(["a", 5])"}, {"options", "QENC-RS-DROPDOWN-OPTIONS", kStrings}}},
        // Options that are no array end the dropdown rules.
        {R"({"type": "dropdown", "options": "a", "selected": 9})", {{"options", kSchema, "string_list", "\"a\""}}},

        {R"({"type": "page_flow", "h": 56})",
         {{"bar_height", "QENC-RS-PAGE-FLOW-BAR", "bar_height must be smaller than the page_flow height"}}},
        {R"({"type": "page_flow", "h": 57})", {}},
        {R"({"type": "page_flow", "h": 10, "bar_height": 10})",
         {{"bar_height", "QENC-RS-PAGE-FLOW-BAR", "bar_height must be smaller than the page_flow height"}}},
        {R"({"type": "page_flow"})", {}},

        {R"({"type": "table", "columns": ["a", "b"], "rows": [["x", ""]], "col_widths": [1, 2.5]})", {}},
        {R"({"type": "table", "columns": ["a", "b"], "rows": [["x"]]})", {{"rows", "QENC-RS-TABLE-ROWS", rows}}},
        // Each fault of the weights in its own words.
        {R"({"type": "table", "columns": ["a", "b"], "rows": [], "col_widths": [1, 0]})",
         {{"col_widths", "QENC-RS-TABLE-COL-WIDTHS", "expected one positive weight per column; col_widths[1] is 0, not greater than 0"}}},
        {R"({"type": "table", "columns": ["a", "b", "c"], "rows": [], "col_widths": [2, -1.5, 1]})",
         {{"col_widths", "QENC-RS-TABLE-COL-WIDTHS",
           "expected one positive weight per column; col_widths[1] is -1.5, not greater than 0"}}},
        // Every fault of them in the one finding, the count after the weights.
        {R"({"type": "table", "columns": ["a", "b", "c"], "rows": [], "col_widths": [1, -2]})",
         {{"col_widths", "QENC-RS-TABLE-COL-WIDTHS",
           "expected one positive weight per column; col_widths[1] is -2, not greater than 0; too few weights: 2 for "
           "3 columns"}}},
        {R"({"type": "table", "columns": ["a"], "rows": [], "col_widths": [0, -1, 3]})",
         {{"col_widths", "QENC-RS-TABLE-COL-WIDTHS",
           "expected one positive weight per column; col_widths[0] is 0, not greater than 0; col_widths[1] is -1, not "
           "greater than 0; too many weights: 3 for 1 column"}}},
        {R"({"type": "table", "columns": ["a", "b", "c"], "rows": [], "col_widths": [1, 2]})",
         {{"col_widths", "QENC-RS-TABLE-COL-WIDTHS", "expected one positive weight per column; too few weights: 2 for 3 columns"}}},
        {R"({"type": "table", "columns": ["a"], "rows": [], "col_widths": [1, 2]})",
         {{"col_widths", "QENC-RS-TABLE-COL-WIDTHS", "expected one positive weight per column; too many weights: 2 for 1 column"}}},
        {R"({"type": "table", "columns": ["", ""], "rows": [["", ""]]})", {}},
        {R"({"type": "table", "columns": [], "rows": [[]]})", {{"columns", "QENC-RS-TABLE-COLUMNS", kStrings}}},
        {R"({"type": "table", "columns": ["a", 5], "rows": [["x", "y"]]})",
         {{"columns", kSchema, "string_list", R"(["a", 5])"}, {"columns", "QENC-RS-TABLE-COLUMNS", kStrings}}},
        {R"({"type": "table", "columns": ["a"], "rows": [["x"], "y"]})",
         {{"rows", kSchema, "string_matrix", R"([["x"], "y"])"}, {"rows", "QENC-RS-TABLE-ROWS", rows}}},
        // Columns that are no array end the table rules.
        {R"({"type": "table", "columns": "a", "rows": [[1]], "col_widths": []})",
         {{"columns", kSchema, "string_list", "\"a\""}, {"rows", kSchema, "string_matrix", "[[1]]"}}},
    });
}

// Chart findings are placed on the data and not on the limits: with `min` and `max` both 5 the
// report goes to `points`, whereas an arc or a slider with equal limits is reported on `min`. Data
// problems use two codes, one for the points and limits and another for the choice between
// `points` and `series`.
TEST(LintKindRules, ChartDataThroughTheChartParser) {
    expect_rule_cases({
        {R"({"type": "chart", "points": [1, 2, 3]})", {}},
        {R"({"type": "chart", "points": [1]})",
         {{"points", "QENC-RS-CHART-POINTS", "chart requires at least two points per series"}}},
        {R"({"type": "chart", "min": 5, "max": 5, "points": [1, 2]})",
         {{"points", "QENC-RS-CHART-POINTS", "chart min must be less than max"}}},
        {R"({"type": "chart", "series": []})", {{"series", "QENC-RS-CHART-DATA", "chart series must not be empty"}}},
        {R"({"type": "chart", "points": [1, 2], "series": [{"points": [1, 2]}]})",
         {{"series", "QENC-RS-CHART-DATA", "chart points and series are mutually exclusive"}}},
    });
}

// In these raw strings `\n` and `\r` are JSON escapes of two characters, so the scene text stays
// on one line and the searched ranges remain valid, while the parsed value does contain a line
// break. A label that leaves out `text_align` passes but a button that does so is refused, at a
// key it does not hold and so without a range. The last rows each remove one condition: the
// binding aims at the colour, there is no binding, or the text has no line break.
TEST(LintKindRules, BoundMultilineText) {
    constexpr std::string_view align =
        "runtime multiline text requires text_align: left; center/right alignment is available for single-line "
        "bound text or static multiline text";
    constexpr std::string_view ellipsis =
        "runtime multiline text requires overflow: clip; ellipsis is available for single-line bound text";
    expect_rule_cases({
        {R"({"type": "label", "bind": "t", "text": "a\nb"})", {}},
        {R"({"type": "button", "bind": "t", "text": "a\nb"})", {{"text_align", "QENC-RS-TEXT-MULTILINE-BIND", align}}},
        {R"({"type": "button", "bind": "t", "text": "a\nb", "text_align": "left"})", {}},
        // After the alignment report the overflow rule does not run.
        {R"({"type": "label", "bind": "t", "text": "a\nb", "text_align": "right", "overflow": "ellipsis"})",
         {{"text_align", "QENC-RS-TEXT-MULTILINE-BIND", align}}},
        {R"({"type": "label", "bind": "t", "text": "a\nb", "overflow": "ellipsis"})",
         {{"overflow", "QENC-RS-TEXT-MULTILINE-BIND", ellipsis}}},
        {R"({"type": "label", "bind": "t", "text": "a\nb", "overflow": "clip"})", {}},
        {R"({"type": "label", "bind": "t", "bind_target": "text", "text": "a\rb", "text_align": "center"})",
         {{"text_align", "QENC-RS-TEXT-MULTILINE-BIND", align}}},
        {R"({"type": "label", "bind": "t", "bind_target": "color", "text": "a\nb", "text_align": "center"})", {}},
        {R"({"type": "label", "text": "a\nb", "text_align": "center"})", {}},
        {R"({"type": "label", "bind": "t", "text": "ab", "text_align": "center"})", {}},
    });
}

// A label whose text is bound at run time compiles neither its events nor
// its callback: a warning at each key it holds, with the key's range.
TEST(LintKindRules, InputOfRuntimeTextIsSaidToBeDropped) {
    // `error` sets the severity first and `warning` then lowers it. The declared return type turns
    // the chained expectation into a plain diagnostic, copied out before the temporary behind the
    // chain is gone.
    const auto dropped = [](const std::string& text, std::string_view key) -> Diagnostic {
        const bool events = key == "events";
        return error("QENC-RS-LABEL-EVENTS",
                     fmt::format("$.objects[0].{}: the {} of a label whose text is bound at run time {} not compiled",
                                 key, key, events ? "are" : "is"))
            .warning()
            .field(0, key)
            .range(key_range(text, key))
            .in_file();
    };
    const std::string events = R"("events": [{"action": "shw", "target_name": "nowhere"}])";
    // Unlike `Case`, this owns its object text, because most rows build it with fmt::format and a
    // view of that result would dangle.
    struct Row {
        std::string object;
        std::vector<std::string_view> dropped;
    };
    // Rows that go through fmt::format double their literal braces, and the row written as a plain
    // string must not. Keys are listed in the order their warnings are expected, `events` before
    // `callback`.
    const std::vector<Row> rows = {
        {fmt::format(R"({{"type": "label", "text": "a", "bind": "t", {}}})", events), {"events"}},
        {fmt::format(R"({{"type": "label", "text": "a", "bind": "t", "bind_target": "text", "input": true, {}, )"
                     R"("callback": "cb"}})",
                     events),
         {"events", "callback"}},
        {R"({"type": "label", "text": "a", "bind": "t", "callback": "cb"})", {"callback"}},
        // A bind_target that is no string counts as absent: the text is bound.
        {fmt::format(R"({{"type": "label", "text": "a", "bind": "t", "bind_target": 3, {}}})", events), {"events"}},
        // Static text, a bound colour or visibility, and a bind that is no name compile the events.
        {fmt::format(R"({{"type": "label", "text": "a", {}}})", events), {}},
        {fmt::format(R"({{"type": "label", "text": "a", "bind": "c", "bind_target": "color", {}}})", events), {}},
        {fmt::format(R"({{"type": "label", "text": "a", "bind": "v", "bind_target": "visible", {}}})", events), {}},
        {fmt::format(R"({{"type": "label", "text": "a", "bind": 7, {}}})", events), {}},
        // A button's text is a label of its own, whose events the button keeps.
        {fmt::format(R"({{"type": "button", "text": "a", "bind": "t", {}}})", events), {}},
    };
    for (const Row& row : rows) {
        const std::string text = scene_of(row.object);
        std::vector<Diagnostic> expected;
        for (const std::string_view key : row.dropped) expected.push_back(dropped(text, key));
        std::vector<Diagnostic> found;
        // Only this warning is kept, so anything else the lint says about these scenes, including
        // about the events themselves, cannot fail a row. An empty `dropped` thus means that this
        // warning is absent, not that the scene has no findings.
        for (Diagnostic& d : diagnose_scene_text(text, std::filesystem::path(kFile))) {
            if (d.code == "QENC-RS-LABEL-EVENTS") found.push_back(d);
        }
        EXPECT_EQ(serialised(found), serialised(expected)) << text;
    }
}

// An image counts as scalable when `scalable` is true or its initial scale is not 1: a scale of
// 2.0 with the codec qoi is refused, and the same codec at 1.0 is accepted. Setting `compress`
// rules out even raw, yet the codec store passes. The bounds are inclusive, since a scale of 5
// passes once `max_scale` is 5, and 0.25 once `min_scale` is 0.25. A scale beyond either bound is
// reported on `min_scale`, without a range when that key is not written.
TEST(LintKindRules, ImageSourceAndScaling) {
    constexpr std::string_view source = "image object requires image";
    constexpr std::string_view codec = "scalable images require raw codec";
    constexpr std::string_view range = "scale range must contain the initial scale";
    expect_rule_cases({
        {R"({"type": "image", "image": "a.png"})", {}},
        {R"({"type": "image"})", {{"image", "QENC-RS-IMAGE-SOURCE", source}}},
        // The scale rules still run after the source report.
        {R"({"type": "image", "image": "", "scale": 2.0, "codec": "qoi"})",
         {{"image", "QENC-RS-IMAGE-SOURCE", source}, {"codec", "QENC-RS-IMAGE-SCALE-CODEC", codec}}},
        {R"({"type": "image", "image": "a.png", "scale": 2.0, "codec": "raw", "compress": true})",
         {{"codec", "QENC-RS-IMAGE-SCALE-CODEC", codec}}},
        {R"({"type": "image", "image": "a.png", "scale": 2.0, "codec": "store"})", {}},
        {R"({"type": "image", "image": "a.png", "scale": 1.0, "codec": "qoi"})", {}},
        {R"({"type": "image", "image": "a.png", "scalable": true})", {}},
        {R"({"type": "image", "image": "a.png", "scalable": true, "codec": "qoi", "store_scale": 0.5})",
         {{"codec", "QENC-RS-IMAGE-SCALE-CODEC", codec},
          {"store_scale", "QENC-RS-IMAGE-SCALE-STORE", "scalable images require store_scale 1.0"}}},
        {R"({"type": "image", "image": "a.png", "scalable": true, "store_scale": 1})", {}},
        {R"({"type": "image", "image": "a.png", "scale": 5})", {{"min_scale", "QENC-RS-IMAGE-SCALE-RANGE", range}}},
        {R"({"type": "image", "image": "a.png", "scale": 5, "max_scale": 5})", {}},
        {R"({"type": "image", "image": "a.png", "scale": 0.25})", {{"min_scale", "QENC-RS-IMAGE-SCALE-RANGE", range}}},
        {R"({"type": "image", "image": "a.png", "scale": 0.25, "min_scale": 0.25})", {}},
    });
}

// A shape must draw something. A background, a border with a width above 0, a shadow radius alone,
// or an outline with both colour and width will do; an outline colour by itself will not. An
// object that names no `shape` may have a radius and a gradient. Circles are compared by `w` and
// `h` only where these are written: 40 by 41 is refused, and a circle without sizes is accepted.
TEST(LintKindRules, Shapes) {
    constexpr std::string_view visual = "shape requires bg_color or border_color";
    // For a line, a radius is reported twice at the same key, once with this message and once by
    // the radius rule, whereas a gradient gets this message alone. A malformed border colour such
    // as "#0" still counts as present, so it draws a value-kind report but not the demand for a
    // border colour. The box must exceed the stroke on both sides: with a stroke of 3, 4 by 4
    // passes and 4 by 3 fails.
    constexpr std::string_view line_only = "line does not support this property";
    constexpr std::string_view no_radius = "this shape does not support radius";
    expect_rule_cases({
        {R"({"type": "shape", "bg_color": "#000000"})", {}},
        {R"({"type": "shape", "border_color": "#000000", "border_width": 0})",
         {{"border_width", "QENC-RS-SHAPE-BORDER", "shape border_color requires border_width greater than zero"},
          {"type", "QENC-RS-SHAPE-VISUAL", visual}}},
        {R"({"type": "shape", "border_color": "#000000", "border_width": 1})", {}},
        {R"({"type": "shape", "shadow_radius": 2})", {}},
        {R"({"type": "shape", "outline_color": "#000000", "outline_width": 2})", {}},
        {R"({"type": "shape", "outline_color": "#000000"})", {{"type", "QENC-RS-SHAPE-VISUAL", visual}}},
        {R"({"type": "shape", "bg_color": "#000000", "bind": "b"})",
         {{"bind", "QENC-RS-SHAPE-BIND", "shape bind is not supported; use a dynamic theme color"}}},
        {R"({"type": "shape", "shape": "line", "border_color": "#000000", "border_width": 3, "w": 4, "h": 4})", {}},
        {R"({"type": "shape", "shape": "line", "border_color": "#000000", "border_width": 3, "w": 4, "h": 3})",
         {{"type", "QENC-RS-SHAPE-LINE-SIZE", "line bbox is smaller than its stroke"}}},
        {R"({"type": "shape", "shape": "line", "w": 4, "h": 4})",
         {{"type", "QENC-RS-SHAPE-VISUAL", visual}, {"border_color", "QENC-RS-SHAPE-LINE", "line requires border_color"}}},
        {R"({"type": "shape", "shape": "line", "border_color": "#000000", "border_width": 1, "w": 4, "h": 4, "radius": 2})",
         {{"radius", "QENC-RS-SHAPE-LINE", line_only}, {"radius", "QENC-RS-SHAPE-RADIUS", no_radius}}},
        {R"({"type": "shape", "shape": "line", "border_color": "#0", "border_width": 1, "w": 2, "h": 2, "bg_color": "#000000", "bg_gradient": "#ffffff", "line_direction": "horizontal"})",
         {{"border_color", kSchema, "color", "\"#0\""},
          {"bg_color", "QENC-RS-SHAPE-LINE", line_only},
          {"bg_gradient", "QENC-RS-SHAPE-LINE", line_only}}},
        {R"({"type": "shape", "bg_color": "#000000", "radius": 3, "bg_gradient": "#ffffff"})", {}},
        {R"({"type": "shape", "shape": "ellipse", "bg_color": "#000000", "radius": 3, "bg_gradient": "#ffffff"})",
         {{"radius", "QENC-RS-SHAPE-RADIUS", no_radius},
          {"bg_gradient", "QENC-RS-SHAPE-GRADIENT", "this shape does not support gradients"}}},
        // round_rect ends its rules at the radius.
        {R"({"type": "shape", "shape": "round_rect", "bg_color": "#000000", "radius": 0, "line_direction": "tl_br"})",
         {{"radius", "QENC-RS-SHAPE-RADIUS", "round_rect requires radius greater than zero"}}},
        {R"({"type": "shape", "shape": "round_rect", "bg_color": "#000000", "radius": 4})", {}},
        {R"({"type": "shape", "shape": "circle", "bg_color": "#000000", "w": 40, "h": 41})",
         {{"type", "QENC-RS-SHAPE-CIRCLE", "circle requires equal w and h"}}},
        {R"({"type": "shape", "shape": "circle", "bg_color": "#000000"})", {}},
        {R"({"type": "shape", "bg_color": "#000000", "line_direction": "horizontal"})",
         {{"line_direction", "QENC-RS-SHAPE-DIRECTION", "line_direction applies only to line"}}},
    });
}

}  // namespace
}  // namespace qenc::project
