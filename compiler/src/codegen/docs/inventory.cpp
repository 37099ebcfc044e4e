/*
 * Turns the widget registry into an inventory, either as a Markdown document or as pretty JSON.
 * Both emitters walk the kinds in registry order and list the fields that each kind reports, while
 * a fixed table turns each field group into a facet word by the exact order of its field names.
 * The Markdown side makes a separate counting pass first, because its totals stand above the rows
 * they sum up; the JSON side builds its rows first and wraps them in a document. No state is kept
 * between calls, and a group the table does not know becomes "unknown" instead of an error.
 */
#include "codegen/docs/inventory.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codegen/docs/cells.hpp"
#include "codegen/header.hpp"
#include "codegen/markdown.hpp"
#include "schema/widget_schema.hpp"

namespace qenc::codegen {

namespace {

// One row of the facet table. Both members only refer to their data: the name arrays live as long
// as the namespace-scope table, and the words are literals, so a word can be handed out without a
// copy. The table's declared size must equal its number of rows, since a spare row would have no
// names, match an empty group and give an empty word.
struct Category {
    std::initializer_list<std::string_view> names;
    std::string_view word;
};

// Each known group by its field names in order. No two rows share a
// sequence, so the first match is the only one.
const std::array<Category, 28> kCategories{{
    {{"hidden"}, "visibility"},
    {{"type", "parent", "parent_name", "w", "h", "name"}, "composite_core"},
    {{"type", "parent", "parent_name", "x", "y", "w", "h", "name"}, "core"},
    {{"min_width", "max_width", "min_height", "max_height", "layout", "layout_wrap", "grid_columns",
      "grid_column_span", "gap", "padding", "padding_left", "padding_right", "padding_top", "padding_bottom", "grow",
      "margin", "margin_left", "margin_right", "margin_top", "margin_bottom", "align_main", "align_cross"},
     "layout"},
    {{"fg_color", "opacity"}, "appearance"},
    {{"bg_color", "bg_gradient", "gradient_dir", "radius", "shadow_color", "shadow_opacity", "shadow_offset_x",
      "shadow_offset_y", "shadow_spread", "shadow_radius"},
     "fill"},
    {{"border_color", "border_width", "border_opacity", "outline_color", "outline_width", "outline_opacity",
      "outline_pad"},
     "border"},
    {{"border_side"}, "border_side"},
    {{"bg_opacity"}, "background_opacity"},
    {{"text_line_space", "text_vertical_align", "text", "text_align", "overflow", "font", "font_size",
      "font_charset", "font_charset_file", "font_link", "input"},
     "text"},
    {{"animation_codec", "svg_layout", "morph_to", "morph", "svg_element", "tint", "image", "codec", "quality",
      "jpeg_quality", "compress", "cache_policy", "store_scale", "max_fps", "fit", "position_x", "position_y",
      "rotation", "scalable", "scale", "min_scale", "max_scale"},
     "image"},
    {{"enabled", "disabled_color", "disabled_opacity", "bind", "bind_target", "callback", "events"}, "interaction"},
    {{"template", "max_instances", "dynamic_color", "dynamic_image"}, "template"},
    {{"value", "min", "max", "vertical"}, "value"},
    {{"checked"}, "boolean"},
    {{"knob_color", "track_size", "knob"}, "slider"},
    {{"start_angle", "sweep"}, "arc"},
    {{"thickness"}, "stroke"},
    {{"speed"}, "spinner"},
    {{"shape", "line_direction"}, "shape"},
    {{"angle", "tail_length"}, "needle"},
    {{"snap_to_item", "dynamic_items", "cyclic"}, "wheel_behavior"},
    {{"items", "selected", "item_height", "items_per_page", "visible_rows", "snap_to_item"}, "data"},
    {{"row_template"}, "row_template"},
    {{"row_template", "item_count"}, "list_data"},
    {{"scroll_snapshot"}, "scroll_snapshot"},
    {{"cell_template", "column_count", "column_gap", "row_gap"}, "grid_data"},
    {{"background_color", "incoming_color", "outgoing_color", "message_text_color", "outgoing_text_color",
      "bubble_radius", "bubble_padding_x", "bubble_padding_y", "message_gap", "side_margin", "max_bubble_width",
      "max_message_height"},
     "message_list"},
}};

constexpr std::string_view kEmDash = "\u2014";

std::string_view yes_no(bool value) { return value ? "yes" : "no"; }

// Reads the flag from the schema entry instead of field.dynamic. An entry without "dynamic", or
// with a value there that is not a boolean, counts as false.
bool schema_says_dynamic(const widget::WidgetSpec& kind, const widget::FieldSpec& field) {
    const json::Value entry = widget::field_schema_json(kind, field);
    // The pointer leads into entry, so entry has to stay a named local until the flag has been
    // read.
    const json::Value* dynamic = json::member(entry, "dynamic");
    return dynamic != nullptr && dynamic->is_boolean() && dynamic->get<bool>();
}

}  // namespace

// Searches the table from top to bottom. Adding, renaming or reordering a field in a registry
// group changes its sequence, so the group falls back to "unknown" until its table row is changed
// in the same way.
std::string_view field_category(std::span<const widget::FieldSpec> group) {
    for (const Category& row : kCategories) {
        // Lengths must agree as well as names, so a shared beginning is no match: the group
        // row_template, item_count fails on the row that holds row_template alone and goes on to
        // the next one, which gives "list_data".
        if (std::ranges::equal(row.names, group, {}, {}, &widget::FieldSpec::name)) return row.word;
    }
    return "unknown";
}

std::string_view inventory_kind_label(const widget::WidgetSpec& kind) { return kind.composite ? "Composite" : "Widget"; }

// Words are not merged: two groups with the same word, "unknown" included, give two entries, so
// entry i belongs to group i.
std::vector<std::string_view> inventory_facets(const widget::WidgetSpec& kind) {
    std::vector<std::string_view> facets;
    facets.reserve(kind.groups.size());
    for (const widget::FieldGroup& group : kind.groups) facets.push_back(field_category(group));
    return facets;
}

std::string inventory_component_line(const widget::WidgetSpec& kind) {
    const std::vector<std::string_view> facets = inventory_facets(kind);
    std::string facet_cell;
    for (std::string_view facet : facets) {
        // An empty cell marks the first facet. This works because field_category gives no empty
        // word for the rows in the table.
        if (!facet_cell.empty()) facet_cell += ", ";
        facet_cell += facet;
    }
    if (facets.empty()) facet_cell = kEmDash;
    return fmt::format("| `{}` | `{}` | {} | {} | {} |", kind.name, inventory_kind_label(kind), facet_cell,
                       kind.all_fields().size(), yes_no(kind.events));
}

std::string inventory_field_line(const widget::FieldSpec& field) {
    // Kept in a local because the row is formatted from a view of it. A default whose text is
    // empty leaves an empty cell; the dash appears only when there is no value at all.
    const std::optional<std::string> value = default_value_cell(field.default_value);
    return fmt::format("| `{}` | `{}` | {} | {} | {} | {} |", field.name, widget::field_kind_name(field.kind),
                       yes_no(field.required), yes_no(field.dynamic), value ? std::string_view(*value) : kEmDash,
                       escape_markdown_cell(field.doc));
}

// Takes the running total and returns the new one, so a caller assigns the result and does not add
// it: with a count of 5 and two dynamic fields it returns 7, and adding that to the old total
// would count the first 5 twice.
std::uint64_t count_dynamic_fields(const widget::WidgetSpec& kind, std::span<const widget::FieldSpec* const> fields,
                                   std::uint64_t count) {
    for (const widget::FieldSpec* field : fields) count += schema_says_dynamic(kind, *field) ? 1 : 0;
    return count;
}

void inventory_field_rows(const widget::WidgetSpec& kind, std::span<const widget::FieldSpec* const> fields,
                          std::vector<json::Value>& rows) {
    for (const widget::FieldSpec* field : fields) {
        json::Value row = widget::field_schema_json(kind, *field);
        // Set after the schema entry is built, so the registry name wins over a "name" the entry
        // might already hold.
        row["name"] = std::string(field->name);
        rows.push_back(std::move(row));
    }
}

void inventory_widget_rows(std::span<const widget::WidgetSpec> kinds, std::vector<json::Value>& rows) {
    for (const widget::WidgetSpec& kind : kinds) {
        const std::vector<const widget::FieldSpec*> fields = kind.all_fields();
        json::Value facets = json::Value::array();
        for (std::string_view facet : inventory_facets(kind)) facets.push_back(std::string(facet));
        std::vector<json::Value> field_rows;
        field_rows.reserve(fields.size());
        inventory_field_rows(kind, fields, field_rows);

        // The keys are set in byte order, here and in the enclosing document, so the text is the
        // same whether the object type keeps insertion order or sorts its keys.
        json::Value row = json::Value::object();
        row["facets"] = std::move(facets);
        row["field_count"] = static_cast<std::uint64_t>(fields.size());
        row["fields"] = json::Value(std::move(field_rows));
        row["has_events"] = kind.events;
        row["kind"] = kind.composite ? "composite" : "widget";
        row["name"] = std::string(kind.name);
        row["schema_kind"] = std::string(kind.schema_kind());
        row["summary"] = std::string(kind.description);
        rows.push_back(std::move(row));
    }
}

std::string emit_inventory_markdown() {
    const std::vector<widget::WidgetSpec>& kinds = widget::registry();
    std::uint64_t widgets = 0;
    std::uint64_t composites = 0;
    std::uint64_t fields = 0;
    std::uint64_t dynamic = 0;
    // Totals come first because the Summary table is written before the rows of any kind.
    for (const widget::WidgetSpec& kind : kinds) {
        (kind.composite ? composites : widgets) += 1;
        const std::vector<const widget::FieldSpec*> all = kind.all_fields();
        fields += all.size();
        dynamic = count_dynamic_fields(kind, all, dynamic);
    }

    HeaderLines lines;
    lines.add("# NOX-QEN Component Inventory");
    lines.add_empty();
    lines.add("Current QENC registry coverage.");
    lines.add_empty();
    lines.add("## Summary");
    lines.add_empty();
    lines.add("| Metric | Count |");
    lines.add("|---|---:|");
    lines.add_format("| Registered widgets | {} |", widgets);
    lines.add_format("| Compile-time composites | {} |", composites);
    lines.add_format("| Total field definitions | {} |", fields);
    // This total follows the schema entries, while the Dynamic column further down prints each
    // field's own flag, so the number of "yes" cells need not equal it.
    lines.add_format("| Dynamic capability fields | {} |", dynamic);
    lines.add_empty();
    lines.add("## Components");
    lines.add_empty();
    lines.add("| Component | Kind | Facets | Fields | Events |");
    lines.add("|---|---|---|---:|---|");
    for (const widget::WidgetSpec& kind : kinds) lines.add(inventory_component_line(kind));
    lines.add_empty();
    lines.add("## Fields by widget");
    lines.add_empty();
    for (const widget::WidgetSpec& kind : kinds) {
        const std::vector<const widget::FieldSpec*> all = kind.all_fields();
        // A kind without fields gets no section here, though it still has its line in the
        // Components table.
        if (all.empty()) continue;
        lines.add_format("### `{}`", kind.name);
        lines.add_empty();
        lines.add("| Field | Kind | Required | Dynamic | Default | Description |");
        lines.add("|---|---|---|---|---|---|");
        for (const widget::FieldSpec* field : all) lines.add(inventory_field_line(*field));
        // The blank line ends the table before the next heading; after the last section it is also
        // the closing empty line of the list.
        lines.add_empty();
    }
    return lines.text();
}

std::string emit_inventory_json() {
    const std::vector<widget::WidgetSpec>& kinds = widget::registry();
    std::vector<json::Value> rows;
    rows.reserve(kinds.size());
    inventory_widget_rows(kinds, rows);
    // The pointer to the bool member serves as the predicate. The result is a signed difference
    // type, hence the cast when it is stored.
    const auto composites = std::ranges::count_if(kinds, &widget::WidgetSpec::composite);

    json::Value document = json::Value::object();
    document["composite_count"] = static_cast<std::uint64_t>(composites);
    // Read before the move in the next statement empties rows. The number covers composites too,
    // unlike the Markdown line for registered widgets: 30 kinds with 4 composites give 30 and 4
    // here, but 26 and 4 there.
    document["widget_count"] = static_cast<std::uint64_t>(rows.size());
    document["widgets"] = json::Value(std::move(rows));
    std::string text = json::to_pretty(document);
    text.push_back('\n');
    return text;
}

}  // namespace qenc::codegen
