// The widget inventory (Markdown and JSON) and the facet words of field groups.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codegen/docs/inventory.hpp"
#include "schema/widget_schema.hpp"
#include "widget/groups.hpp"
#include "support/text_file.hpp"
#include "widget/registry.hpp"

namespace qenc::codegen {
namespace {

using test::lines_of;
using widget::FieldKind;

// The fields differ in nothing but their names, all being integers with the same description. A
// word found for such a group can therefore only come from the names and their order.
std::vector<widget::FieldSpec> group_of(std::initializer_list<std::string_view> names) {
    std::vector<widget::FieldSpec> fields;
    for (std::string_view name : names) fields.push_back(widget::field(FieldKind::Int, name, "d"));
    return fields;
}

// Ties each shared group constant to its word. Several constants may share one: the five
// foreground groups all read "appearance" and both background groups read "fill", so the word does
// not lead back to a single group.
TEST(FieldCategory, SharedGroupsByName) {
    struct Row {
        widget::FieldGroup group;
        std::string_view word;
    };
    const Row rows[] = {
        {widget::VISIBILITY_FIELDS, "visibility"},
        {widget::MSGBOX_COMMON_FIELDS, "composite_core"},
        {widget::COMMON_FIELDS, "core"},
        {widget::LAYOUT_FIELDS, "layout"},
        {widget::FOREGROUND_FIELDS, "appearance"},
        {widget::LABEL_FOREGROUND_FIELDS, "appearance"},
        {widget::TOGGLE_FOREGROUND_FIELDS, "appearance"},
        {widget::CHECKBOX_FOREGROUND_FIELDS, "appearance"},
        {widget::RADIO_FOREGROUND_FIELDS, "appearance"},
        {widget::BACKGROUND_FIELDS, "fill"},
        {widget::TOGGLE_BACKGROUND_FIELDS, "fill"},
        {widget::BORDER_FIELDS, "border"},
        {widget::BORDER_SIDE_FIELDS, "border_side"},
        {widget::BG_OPACITY_FIELDS, "background_opacity"},
        {widget::TEXT_FIELDS, "text"},
        {widget::IMAGE_FIELDS, "image"},
        {widget::INTERACTION_FIELDS, "interaction"},
        {widget::TEMPLATE_FIELDS, "template"},
        {widget::VALUE_FIELDS, "value"},
        {widget::CHECKED_FIELDS, "boolean"},
        {widget::KNOB_FIELDS, "slider"},
        {widget::ARC_FIELDS, "arc"},
        {widget::THICKNESS_FIELDS, "stroke"},
        {widget::SPINNER_FIELDS, "spinner"},
        {widget::SHAPE_FIELDS, "shape"},
        {widget::NEEDLE_FIELDS, "needle"},
        {widget::WHEEL_FIELDS, "wheel_behavior"},
        {widget::ITEMS_FIELDS, "data"},
        {widget::ROW_TEMPLATE_FIELDS, "list_data"},
        {widget::SCROLL_SNAPSHOT_FIELDS, "scroll_snapshot"},
        {widget::GRID_CELL_FIELDS, "grid_data"},
        {widget::MESSAGE_STYLE_FIELDS, "message_list"},
    };
    for (const Row& row : rows) {
        // The name of the first field identifies the failing row. The check for an empty group
        // comes first because front() on an empty range is undefined.
        EXPECT_EQ(field_category(row.group), row.word) << (row.group.empty() ? "" : row.group.front().name);
    }
}

TEST(FieldCategory, EveryRegistryGroupHasAWordButTheListedOnes) {
    // Failures are gathered instead of stopping at the first, so one run lists every group without
    // a word, in the form "label[3]": the kind and the group's index in it.
    std::vector<std::string> unknown;
    for (const widget::WidgetSpec& kind : widget::registry()) {
        for (std::size_t i = 0; i < kind.groups.size(); ++i) {
            if (field_category(kind.groups[i]) == "unknown") unknown.push_back(fmt::format("{}[{}]", kind.name, i));
        }
    }
    // The list of exceptions is empty at present, so a new field group in the registry fails here
    // until field_category knows its names.
    EXPECT_EQ(unknown, std::vector<std::string>{}) << testing::PrintToString(unknown);
}

TEST(FieldCategory, ExactSequencesOnly) {
    struct Row {
        std::vector<widget::FieldSpec> group;
        std::string_view word;
    };
    // A group matches only as a whole. "row_template" alone and "row_template" with "item_count"
    // have different words, so a known beginning is not enough. Changing the order, leaving out
    // the last name, adding one, changing the case of a letter or passing no fields gives
    // "unknown".
    const Row rows[] = {
        {group_of({"hidden"}), "visibility"},
        {group_of({"row_template"}), "row_template"},
        {group_of({"row_template", "item_count"}), "list_data"},
        {group_of({"type", "parent", "parent_name", "w", "h", "name"}), "composite_core"},
        {group_of({"snap_to_item", "dynamic_items", "cyclic"}), "wheel_behavior"},
        {group_of({"min", "value", "max", "vertical"}), "unknown"},
        {group_of({"value", "min", "max"}), "unknown"},
        {group_of({"value", "min", "max", "vertical", "extra"}), "unknown"},
        {group_of({"Hidden"}), "unknown"},
        {{}, "unknown"},
    };
    for (const Row& row : rows) EXPECT_EQ(field_category(row.group), row.word);
}

TEST(WidgetInventory, MarkdownHeadCountsKindsAndFields) {
    // The two totals are counted from the schema and not written as constants, so adding a field
    // does not require an edit here, while the inventory and the schema still have to agree.
    std::uint64_t fields = 0;
    std::uint64_t dynamic = 0;
    // The widget schema, read back as plain JSON, is the independent count.
    const nlohmann::json schema = schema::emit_schema();
    for (const auto& [name, entry] : schema.items()) {
        for (const auto& [field, spec] : entry.at("fields").items()) {
            ++fields;
            // contains() comes first because at() throws on a missing key, and fields without the
            // key are to count as not dynamic.
            if (spec.contains("dynamic") && spec.at("dynamic") == true) ++dynamic;
        }
    }
    const std::vector<std::string> lines = lines_of(emit_inventory_markdown());
    // The numbers of kinds are fixed, unlike the field totals, so adding a widget or composite
    // means changing 28 or 6 here and their sum, 34, wherever it is used below.
    const std::vector<std::string> head = {
        "# NOX-QEN Component Inventory",
        "",
        "Current QENC registry coverage.",
        "",
        "## Summary",
        "",
        "| Metric | Count |",
        "|---|---:|",
        "| Registered widgets | 28 |",
        "| Compile-time composites | 6 |",
        "| Total field definitions | " + std::to_string(fields) + " |",
        "| Dynamic capability fields | " + std::to_string(dynamic) + " |",
        "",
        "## Components",
        "",
        "| Component | Kind | Facets | Fields | Events |",
        "|---|---|---|---:|---|",
    };
    // Stops the test before the slice and the row loop below would read past the end: they need
    // the 17 lines of the head and 34 component rows.
    ASSERT_GE(lines.size(), head.size() + 34);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 17), head);
    for (std::size_t i = 0; i < 34; ++i) {
        // Row i has to describe registry entry i, so widgets and composites stay in registry order
        // within one table, unlike the reference document, which separates them.
        const widget::WidgetSpec& kind = widget::registry()[i];
        EXPECT_TRUE(lines[17 + i].starts_with("| `" + std::string(kind.name) + "` | `" +
                                              (kind.composite ? "Composite" : "Widget") + "` | "))
            << lines[17 + i];
    }
    EXPECT_EQ(lines[17 + 34], "");
    EXPECT_EQ(lines[18 + 34], "## Fields by widget");
    // An empty last element with a non-empty one before it means that the text ends in exactly one
    // line feed.
    EXPECT_EQ(lines.back(), "");
    EXPECT_NE(lines[lines.size() - 2], "");
}

TEST(WidgetInventory, MarkdownRowsOfChosenKindsAndFields) {
    const std::string text = emit_inventory_markdown();
    const widget::WidgetSpec& label = *widget::kind_for("label");
    // The facets are the words of the kind's field groups in group order, joined by commas. Only
    // the field count is taken from the registry, so a new field in a known group leaves this row
    // valid, but a new group does not.
    const std::string label_row =
        "| `label` | `Widget` | core, layout, visibility, appearance, fill, background_opacity, border, border_side, "
        "text, image, interaction, template | " +
        std::to_string(label.all_fields().size()) + " | yes |";
    // Cuts the text at the start of the label section so that the last check can tie the table
    // head and the first row to that heading. A missing heading makes substr throw, which also
    // fails the test.
    const std::string label_fields = text.substr(text.find("### `label`\n"));
    // Required and Dynamic have columns of their own here, so `parent` can show both "yes" and its
    // default. The description stays bare: the range that the reference document adds to `parent`
    // does not appear.
    const std::vector<std::string> expected_lines = {
        label_row,
        "| `type` | `string` | yes | no | \u2014 | widget type |",
        "| `w` | `int` | yes | yes | \u2014 | width in px |",
        "| `parent` | `int` | yes | no | `-1` | parent object index (-1 = screen root) |",
        "| `hidden` | `bool` | no | yes | `false` | start hidden (show via actions or set_visible) |",
        "| `fg_color` | `color` | no | no | `\"#FFFFFF\"` | foreground color (text/knob/line/mark per type) |",
        "| `position_x` | `number` | no | no | `0.5` | image fit horizontal alignment |",
        "| `scale` | `number` | no | no | `1` | initial runtime image scale |",
    };
    const std::vector<std::string> lines = lines_of(text);
    for (const std::string& line : expected_lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    EXPECT_TRUE(label_fields.starts_with("### `label`\n\n| Field | Kind | Required | Dynamic | Default | Description |\n"
                                         "|---|---|---|---|---|---|\n| `type` | `string` | yes |"));
}

TEST(WidgetInventory, RowBuildersOnMadeUpKindsAndFields) {
    struct Row {
        widget::FieldSpec field;
        std::string expected;
    };
    // Escaping follows the reference tables: a bar in the description is escaped and its line feed
    // becomes a space, while a bar inside the default's code span stays. A required field keeps
    // its default, since the two have separate cells.
    const Row rows[] = {
        {widget::field(FieldKind::String, "d", "a|b\nc<&>").def_str("x|y"),
         "| `d` | `string` | no | no | `\"x|y\"` | a\\|b c&lt;&amp;&gt; |"},
        {widget::field(FieldKind::Number, "f", "n").def_float(2.0).dyn(), "| `f` | `number` | no | yes | `2` | n |"},
        {widget::field(FieldKind::Number, "g", "n").def_float(0.5), "| `g` | `number` | no | no | `0.5` | n |"},
        {widget::field(FieldKind::Int, "i", "n").def_int(-7).req(), "| `i` | `int` | yes | no | `-7` | n |"},
        {widget::field(FieldKind::StringMatrix, "m", "n"), "| `m` | `string_matrix` | no | no | \u2014 | n |"},
    };
    for (const Row& row : rows) EXPECT_EQ(inventory_field_line(row.field), row.expected);

    // A kind with fields of its own but no groups: the facet cell falls back to a dash, and the
    // field still counts.
    widget::WidgetSpec bare;
    bare.name = "bare";
    bare.description = "no groups";
    bare.fields = {widget::field(FieldKind::Bool, "b", "n").def_bool(true)};
    EXPECT_EQ(inventory_component_line(bare), "| `bare` | `Widget` | \u2014 | 1 | no |");
    // The same object is changed and used again, so the two lines differ only in the cells that
    // these flags control. Both flags stay set for the JSON row below.
    bare.composite = true;
    bare.events = true;
    EXPECT_EQ(inventory_component_line(bare), "| `bare` | `Composite` | \u2014 | 1 | yes |");

    std::vector<json::Value> rows_out;
    // The function takes a span and writes into the vector it is given, so a single made-up kind
    // can be tested without the registry.
    inventory_widget_rows(std::span(&bare, 1), rows_out);
    ASSERT_EQ(rows_out.size(), 1u);
    // The whole object is compared, so an additional key fails as well. The field entry has no
    // "dynamic" or "required" key: a property that does not apply is left out and not written as
    // false.
    EXPECT_EQ(rows_out[0], json::parse(R"({"facets": [], "field_count": 1, "fields": [
        {"default": true, "doc": "n", "name": "b", "type": "bool"}], "has_events": true, "kind": "composite",
        "name": "bare", "schema_kind": "composite", "summary": "no groups"})").value());
}

TEST(WidgetInventory, DynamicCountFollowsTheSchemaEntry) {
    const widget::WidgetSpec& effect = *widget::kind_for("effect");
    const std::vector<const widget::FieldSpec*> fields = effect.all_fields();
    // The expected number comes from the schema entries, which are built from the kind and the
    // field together. An entry without "dynamic" counts as false.
    std::uint64_t by_schema = 0;
    for (const widget::FieldSpec* f : fields) {
        if (widget::field_schema_json(effect, *f).value("dynamic", false)) ++by_schema;
    }
    // The last argument is a running total to which the count is added, so the results of several
    // kinds can be chained. With no fields the total comes back unchanged.
    EXPECT_EQ(count_dynamic_fields(effect, fields, 5), by_schema + 5);
    EXPECT_EQ(count_dynamic_fields(effect, {}, 5), 5u);
}

TEST(WidgetInventory, JsonDocument) {
    const std::string text = emit_inventory_json();
    // "widget_count" covers all 34 kinds, composites included, whereas the Markdown summary lists
    // 28 widgets and 6 composites apart. The comparison also fixes the key order and the indent of
    // two spaces.
    EXPECT_TRUE(text.starts_with("{\n  \"composite_count\": 6,\n  \"widget_count\": 34,\n  \"widgets\": [\n"));
    EXPECT_TRUE(text.ends_with("\n}\n"));
    EXPECT_EQ(emit_inventory_json(), text);
    const json::Value document = json::parse(text).value();
    // An ASSERT, because the loop below uses each row's index to look up the registry entry it
    // must match.
    ASSERT_EQ(document.at("widgets").size(), 34u);
    const json::Value& rows = document.at("widgets");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const widget::WidgetSpec& kind = widget::registry()[i];
        const json::Value& row = rows[i];
        EXPECT_EQ(row.at("name"), std::string(kind.name));
        EXPECT_EQ(row.at("field_count"), kind.all_fields().size());
        EXPECT_EQ(row.at("fields").size(), kind.all_fields().size());
        // There is one facet for each group, with none dropped or merged, even if two groups of a
        // kind had the same word.
        EXPECT_EQ(row.at("facets").size(), kind.groups.size());
        EXPECT_EQ(row.at("schema_kind"), std::string(kind.schema_kind()));
        const std::vector<const widget::FieldSpec*> fields = kind.all_fields();
        for (std::size_t j = 0; j < fields.size(); ++j) {
            json::Value expected = widget::field_schema_json(kind, *fields[j]);
            // In the schema a field's name is the key that its entry stands under. Here the
            // entries are in an array, so each one has to carry its name; apart from that it must
            // equal the schema entry exactly.
            expected["name"] = std::string(fields[j]->name);
            EXPECT_EQ(row.at("fields")[j], expected);
        }
    }
    // Row 1 is the label, with the same twelve words in the same order as its Markdown row.
    EXPECT_EQ(rows[1].at("facets"), json::parse(R"(["core", "layout", "visibility", "appearance", "fill",
        "background_opacity", "border", "border_side", "text", "image", "interaction", "template"])").value());
    EXPECT_EQ(rows[0].at("name"), "container");
    // Together with row 0 this pins both ends of the list, 33 being the last index of 34 rows.
    EXPECT_EQ(rows[33].at("name"), "message_list");
    EXPECT_EQ(rows[33].at("kind"), "composite");
    // A float default as the schema entry writes it.
    EXPECT_NE(text.find("\"default\": 0.5,"), std::string::npos);
}

}  // namespace
}  // namespace qenc::codegen
