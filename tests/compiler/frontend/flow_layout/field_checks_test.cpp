/*
 * Tests the compile-time checks on layout fields: whether a widget kind has the field, whether its
 * value is in range, and whether it fits the object's own layout and its parent's. Each table row
 * feeds a JSON object list to the checker and compares the diagnostics with an expected list built
 * by small helpers. Separate tests cover appending to existing diagnostics, the alignment check on
 * dynamic geometry, and the lookup of a field in a widget spec.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/flow_layout/field_checks.hpp"
#include "support/located.hpp"
#include "support/scene.hpp"
#include "widget/registry.hpp"

namespace qenc::flow_layout {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;
using test::layout_dynamic_error;

// Shared by wrong types and out-of-range numbers alike, so a row tells them apart only by its
// input. Broken layout requirements have their own messages.
constexpr std::string_view kInvalid = "invalid compile-time layout value; check its declared type and range";

// Builds the path into the message as well as the location: flow(0, "gap", kInvalid) starts with
// "$.objects[0].gap: ".
Diagnostic flow(std::uint32_t index, std::string_view key, std::string_view message) {
    return test::located_error("QENC-RS-LAYOUT-FLOW",
                               "$.objects[" + std::to_string(index) + "]." + std::string(key) + ": " +
                                   std::string(message),
                               index, key);
}

// Unlike flow, the message carries no object path; the index and field are passed only as the
// location.
Diagnostic unsupported(std::uint32_t index, std::string_view type, std::string_view field) {
    return test::located_error("QENC-RS-UNSUPPORTED-FIELD",
                               std::string(type) + " does not support layout field " + std::string(field), index,
                               field);
}

// An empty expected list also means that the checker must return true.
struct CheckRow {
    const char* name;
    const char* objects;
    std::vector<Diagnostic> expected;
};

// Expected diagnostics follow the field registry, not the JSON: the "blob" object writes gap
// before layout, yet layout is expected first. A bad field stops the later steps for that object
// only. With gap 5000 and layout "grid", just gap is reported and the absent grid_columns is not,
// while in the grid_columns row object 1 still gets its grid requirement after object 0 failed.
TEST(CheckLayoutFields, Table) {
    // Several rows pin limits: a width of 65535 passes but 65536 columns do not, grow 101 and
    // margin 4097 fail, and 1.0 is refused where an integer is needed. For align_main,
    // "space_between" is a legal value that a grid then rejects with its own message, whereas for
    // align_cross it is already an invalid value.
    const CheckRow rows[] = {
        {"valid layout fields on a container and its children",
         R"([{"type": "container", "layout": "grid", "grid_columns": 2, "gap": 4, "padding": 2, "align_main": "end",
              "align_cross": "stretch"},
             {"type": "label", "parent": 0, "grid_column_span": 2, "margin": 4, "min_width": 0, "max_width": 65535},
             {"type": "rect", "parent": 0, "layout": "row", "layout_wrap": true, "grow": 0}])",
         {}},
        {"a kind without the field",
         R"([{"type": "effect", "gap": 4}])", {unsupported(0, "effect", "gap")}},
        {"an unknown kind reports every layout field it carries, in registry order",
         R"([{"type": "blob", "gap": 4, "layout": "row", "x": 1}])",
         {unsupported(0, "blob", "layout"), unsupported(0, "blob", "gap")}},
        {"shape names normalise to rect", R"([{"type": "rectangle", "gap": 4}, {"type": "round_rect", "gap": 1},
                                             {"type": "fill_rect", "grow": 1}])",
         {}},
        {"a kind's own field counts as declared",
         R"([{"type": "dropdown", "grow": 2}, {"type": "dropdown", "gap": 1}])", {unsupported(1, "dropdown", "gap")}},
        {"without a type the values are still checked and a field problem skips the later steps",
         R"([{"gap": 5000, "layout": "grid"}, {"type": 7, "grow": 101, "grid_columns": 3}])",
         {flow(0, "gap", kInvalid), flow(1, "grow", kInvalid)}},
        {"kinds and ranges of values",
         R"([{"layout": "diagonal", "layout_wrap": "yes", "align_cross": "space_between", "align_main": 1},
             {"min_width": 18446744073709551615, "max_height": 1.0, "padding_top": -1, "margin_bottom": 4097},
             {"grid_column_span": 0, "grid_columns": 65536}])",
         {flow(0, "layout", kInvalid), flow(0, "layout_wrap", kInvalid), flow(0, "align_main", kInvalid),
          flow(0, "align_cross", kInvalid), flow(1, "min_width", kInvalid), flow(1, "max_height", kInvalid),
          flow(1, "padding_top", kInvalid), flow(1, "margin_bottom", kInvalid), flow(2, "grid_columns", kInvalid),
          flow(2, "grid_column_span", kInvalid)}},
        {"grid_columns 0 is an invalid value, a missing one a grid requirement",
         R"([{"layout": "grid", "grid_columns": 0}, {"layout": "grid"}])",
         {flow(0, "grid_columns", kInvalid),
          flow(1, "grid_columns", "grid layout requires an integer column count in 1..65535")}},
        {"layout requirements of one object, in order",
         R"([{"layout": "grid", "layout_wrap": true, "align_main": "space_between", "__qen_composite_geometry": [0, 0, 1, 1]}])",
         {flow(0, "layout", "an expanded composite owns its generated children; apply layout to an enclosing container"),
          flow(0, "layout_wrap", "requires layout row or column"),
          flow(0, "grid_columns", "grid layout requires an integer column count in 1..65535"),
          flow(0, "align_main", "grid cells use start, center or end alignment")}},
        {"wrapping needs a row or column",
         R"([{"layout_wrap": true}, {"layout_wrap": true, "layout": "column"}, {"layout_wrap": false}])",
         {flow(0, "layout_wrap", "requires layout row or column")}},
        {"grid_columns outside a grid",
         R"([{"layout": "row", "grid_columns": 2}, {"grid_columns": 2}])",
         {flow(0, "grid_columns", "requires layout grid"), flow(1, "grid_columns", "requires layout grid")}},
        {"a composite geometry on a plain container is fine",
         R"([{"layout": "row", "__qen_composite_geometry": [0, 0, 1, 1]}])", {}},
        {"spans need a grid parent with enough columns",
         R"([{"layout": "grid", "grid_columns": 2}, {"parent": 0, "grid_column_span": 3},
             {"parent": 0, "grid_column_span": 2}, {"layout": "row"}, {"parent": 3, "grid_column_span": 1},
             {"grid_column_span": 1}, {"parent": 99, "grid_column_span": 1}])",
         {flow(1, "grid_column_span", "requires a grid parent and a span within its column count"),
          flow(4, "grid_column_span", "requires a grid parent and a span within its column count"),
          flow(5, "grid_column_span", "requires a grid parent and a span within its column count"),
          flow(6, "grid_column_span", "requires a grid parent and a span within its column count")}},
        {"grow under a grid parent",
         R"([{"layout": "grid", "grid_columns": 2}, {"parent": 0, "grow": 1}, {"parent": 0, "grow": 0}])",
         {flow(1, "grow", "grid width comes from its column tracks; use a column span or width bounds")}},
        {"children of a flow container must not have dynamic geometry; all four keys checked",
         R"([{"layout": "row", "layout_wrap": true}, {"parent": 0, "__qen_dynamic": {"x": null, "h": 1}},
             {"parent": 0, "w": {"min": 0}}, {"layout": "row"}, {"parent": 3, "__qen_dynamic": {"x": 1}}])",
         {layout_dynamic_error(1, "x"), layout_dynamic_error(1, "h"), layout_dynamic_error(2, "w")}},
        {"overlays, placeholders and generated children only get their values checked",
         R"([{"__qen_overlay": true, "layout_wrap": true, "gap": -1}, {"__qen_placeholder": true, "layout_wrap": true},
             {"__qen_composite_owner": 1, "layout": "grid"}, {"__qen_overlay": false, "layout_wrap": true}])",
         {flow(0, "gap", kInvalid), flow(3, "layout_wrap", "requires layout row or column")}},
        {"unexpanded component references and entries that are not objects are not checked",
         R"([{"use": "Card", "gap": 5000, "type": "blob"}, 5, "label"])", {}},
    };
    for (const CheckRow& row : rows) {
        // The position in this list is what "parent" and the expected indices refer to. In the
        // span row, object 0 is a grid of 2 columns, so span 3 fails and span 2 passes; a row
        // parent, no parent, or parent 99 past the end all give the same error, even for span 1.
        // In the dynamic geometry row, children of the wrapping row 0 are reported, but object 4
        // under the non-wrapping row 3 is not.
        const std::vector<json::Value> objects = scene::objects(row.objects);
        std::vector<Diagnostic> diagnostics;
        // The result must agree with the list: true exactly when the row expects no diagnostics.
        EXPECT_EQ(check_layout_fields(objects, diagnostics), row.expected.empty()) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.expected)) << row.name;
    }
}

TEST(CheckLayoutFields, AppendsAfterEarlierDiagnostics) {
    std::vector<Diagnostic> diagnostics{test::plain_error("QENC-X", "earlier")};
    // Returns true although the list already holds an error, so the result speaks for this call
    // alone and not for the whole list.
    EXPECT_TRUE(check_layout_fields(scene::objects(R"([{"gap": 1}])"), diagnostics));
    EXPECT_FALSE(check_layout_fields(scene::objects(R"([{"gap": "1"}])"), diagnostics));
    EXPECT_EQ(scene::reported(diagnostics),
              scene::reported({test::plain_error("QENC-X", "earlier"), flow(0, "gap", kInvalid)}));
}

// A key is dynamic if it is present in an "__qen_dynamic" object, whatever its value (false
// counts), or if the property itself is an object. A plain number, an array, or an "__qen_dynamic"
// that is an array does not count.
TEST(CheckLayoutAlignment, DynamicKeys) {
    struct Row {
        const char* object;
        bool reports;
    } rows[] = {
        {R"({"__qen_dynamic": {"y": false}})", true},
        {R"({"y": {"bind": "pos"}})", true},
        {R"({"y": 4, "__qen_dynamic": {"x": 1}})", false},
        {R"({"y": [1], "__qen_dynamic": ["y"]})", false},
        {R"({})", false},
    };
    for (const Row& row : rows) {
        std::vector<Diagnostic> diagnostics;
        // Here true means a conflict was reported, the opposite sense to check_layout_fields. The
        // index 12 has no list behind it; it shows up only in the expected path and location.
        EXPECT_EQ(check_layout_alignment(scene::value(row.object), 12, "y", diagnostics), row.reports) << row.object;
        const std::vector<Diagnostic> expected =
            row.reports ? std::vector<Diagnostic>{test::located_error(
                              "QENC-RS-LAYOUT-DYNAMIC",
                              "$.objects[12].y: explicit layout alignment conflicts with bounded dynamic geometry", 12,
                              "y")}
                        : std::vector<Diagnostic>{};
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(expected)) << row.object;
    }
}

TEST(WidgetHasField, LooksThroughGroupsAndOwnFields) {
    const widget::WidgetSpec* dropdown = widget::kind_for("dropdown");
    const widget::WidgetSpec* label = widget::kind_for("label");
    // A fatal assertion, because both pointers are dereferenced below and a null one must end the
    // test first.
    ASSERT_NE(dropdown, nullptr);
    ASSERT_NE(label, nullptr);
    // Only the name is filled in, so the lookup has to succeed on that alone. The dropdown has
    // grow but not gap, matching the table row that reports gap on a dropdown and accepts grow.
    widget::FieldSpec grow;
    grow.name = "grow";
    widget::FieldSpec gap;
    gap.name = "gap";
    EXPECT_TRUE(widget_has_field(*dropdown, grow));
    EXPECT_FALSE(widget_has_field(*dropdown, gap));
    EXPECT_TRUE(widget_has_field(*label, gap));
}

}  // namespace
}  // namespace qenc::flow_layout
