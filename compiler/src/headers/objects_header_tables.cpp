// The objects header's property tables and widget configuration records.

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "codegen/c_string.hpp"
#include "codegen/header.hpp"
#include "headers/objects_header.hpp"
#include "headers/objects_header_sections.hpp"
#include "unicode/unicode.hpp"

namespace qenc::codegen {

namespace {

// Eight spaces suit list fields nested in the ".list = {" block of another record; a list record
// of its own passes four.
constexpr std::string_view kIndent = "        ";

// List records spell their flags as true and false, while the page flow, stack view and drawer
// style of record takes digits from flag_digit where it has flags.
std::string_view list_bool(bool value) { return value ? "true" : "false"; }
std::string_view flag_digit(bool value) { return value ? "1" : "0"; }

// The optional keeps slot 0 apart from no slot: 0 prints as "0", and an empty optional prints the
// NONE macro.
std::string list_vis_slot(const std::optional<std::uint16_t>& slot) {
    return slot ? fmt::format("{}", *slot) : std::string("QEN_LIST_VIS_SLOT_NONE");
}

// Any text other than "horizontal", the empty one included, comes out as the vertical axis.
std::string_view gesture_axis(std::string_view axis) {
    return axis == "horizontal" ? "QEN_GESTURE_AXIS_HORIZONTAL" : "QEN_GESTURE_AXIS_VERTICAL";
}

// An unknown easing falls back to linear without an error, so a new easing needs a line here
// before it can reach the device.
std::string_view stack_view_easing(std::string_view easing) {
    if (easing == "ease_out") return "QEN_STACK_VIEW_EASE_OUT";
    if (easing == "ease_in_out") return "QEN_STACK_VIEW_EASE_IN_OUT";
    return "QEN_STACK_VIEW_EASE_LINEAR";
}

// The list field lines shared by the list record and the list part of grid
// and message-list records.
void write_list_fields(HeaderLines& lines, std::string_view indent, const ListConfig& list,
                       std::string_view scene, std::string_view name) {
    lines.add_format("{}.template_id = {}, .x = {}, .y = {},", indent, list.template_id, list.x, list.y);
    lines.add_format("{}.width = {}, .height = {}, .row_height = {},", indent, list.width, list.height,
                                list.row_height);
    lines.add_format("{}.item_count = {},", indent, list.item_count);
    lines.add_format("{}.transform_group_ref = {},", indent, list.transform_group_ref);
    lines.add_format("{}.scroll_snapshot = {},", indent, list_bool(list.scroll_snapshot));
    lines.add_format("{}.snap_disabled = {},", indent, list_bool(list.snap_disabled));
    lines.add_format("{}.cyclic = {},", indent, list_bool(list.cyclic));
    lines.add_format("{}.vis_slot = {},", indent, list_vis_slot(list.vis_slot));
    // The array named here must already stand in the header. The list pass of write_configurations
    // writes it under the same test on items, so the two tests have to change together. When the
    // line is left out, C sets the pointer to null.
    if (!list.items.empty()) lines.add_format("{}.items = qen_obj_items_{}_{},", indent, scene, name);
}

}  // namespace

// The grid and message-list passes call this between their ".list = {" and "}," lines; it writes
// the fields alone, without braces.
void write_list_config(HeaderLines& lines, const ListConfig& list, std::string_view scene,
                       std::string_view name) {
    write_list_fields(lines, kIndent, list, scene, name);
}

// The result is joined to "QEN_DRAWER_EDGE_", so "left" gives QEN_DRAWER_EDGE_LEFT. There is no
// fallback as there is for axes and easings: whatever text the edge holds ends up in the
// constant's name.
std::string drawer_edge_name(std::string_view edge) { return unicode::to_upper(edge); }

namespace objects {

namespace {

// The theme test comes first because a theme's entries are colours whatever they are called: a
// theme entry named "text" is still a COLOR. For other records the name decides, and a name not
// listed becomes VALUE.
std::string_view property_kind(const ObjectProps& record, std::string_view name) {
    if (record.is_theme) return "QEN_COMPONENT_PROP_COLOR";
    if (name == "text") return "QEN_COMPONENT_PROP_TEXT";
    if (name == "color" || name == "fg_color" || name == "track_color") return "QEN_COMPONENT_PROP_COLOR";
    if (name == "resource") return "QEN_COMPONENT_PROP_RESOURCE";
    if (name == "visible") return "QEN_COMPONENT_PROP_VISIBLE";
    if (name == "checked") return "QEN_COMPONENT_PROP_CHECKED";
    if (name == "enabled") return "QEN_COMPONENT_PROP_ENABLED";
    return "QEN_COMPONENT_PROP_VALUE";
}

// Unlisted value types become U32, whereas unlisted storages in storage_constant become I32, so
// the two defaults must not be swapped or merged.
std::string_view value_type_constant(std::string_view value_type) {
    if (value_type == "i32") return "QEN_VALUE_I32";
    if (value_type == "bool") return "QEN_VALUE_BOOL";
    if (value_type == "color") return "QEN_VALUE_COLOR";
    return "QEN_VALUE_U32";
}

std::string_view storage_constant(std::string_view storage) {
    if (storage == "u32") return "QEN_PROPERTY_STORAGE_U32";
    if (storage == "text") return "QEN_PROPERTY_STORAGE_TEXT";
    if (storage == "color") return "QEN_PROPERTY_STORAGE_COLOR";
    if (storage == "visible") return "QEN_PROPERTY_STORAGE_VISIBLE";
    if (storage == "resource") return "QEN_PROPERTY_STORAGE_RESOURCE";
    return "QEN_PROPERTY_STORAGE_I32";
}

// An unlisted codec becomes DIRECT, so a misspelt codec name would show up only as a changed
// constant in the table.
std::string_view codec_constant(std::string_view codec) {
    if (codec == "bool_0_1") return "QEN_PROPERTY_CODEC_BOOL_0_1";
    if (codec == "bool_0_100") return "QEN_PROPERTY_CODEC_BOOL_0_100";
    if (codec == "range_0_100") return "QEN_PROPERTY_CODEC_RANGE_0_100";
    return "QEN_PROPERTY_CODEC_DIRECT";
}

// Bounds are i64 in the records and 32-bit words on the device.
std::uint32_t low_word(std::int64_t value) noexcept { return static_cast<std::uint32_t>(value); }

// The head must already hold the opening brace, because only the closing one is added here. It is
// added as plain text, so callers that format it write "{{" to get a single brace. Entries go
// through c_string_literal, which makes them C literals.
void write_text_array(Lines& lines, std::string_view head, const std::vector<std::string>& texts) {
    lines.add(head);
    for (const std::string& text : texts) lines.add_format("    {},", c_string_literal(text));
    lines.add("};");
}

}  // namespace

// Writes one array per record that has property rows, in the order of by_name, with the rows of
// each array sorted by name. The name pattern qen_obj_props_{scene}_{component} is what other
// generated code would have to use to refer to a table.
void write_property_tables(const SceneRecords& records, Lines& lines) {
    // Holds pointers into the current record's property_rows, so sorting leaves the const record
    // untouched. The vector is cleared and reused for the next record.
    std::vector<const ObjProp*> rows;
    for (const ObjectProps* record : records.by_name) {
        // A record without rows is passed over before it is marked, so it leaves neither a mark
        // nor an array with no elements.
        if (record->property_rows.empty()) continue;
        // The mark has to come before the first line of the table: define_symbols credits the text
        // after a mark to that mark's origin, and a late mark would credit this array to the
        // component before it.
        records.mark_component(lines, *record);
        lines.add_format(
            "static const qen_component_prop_t qen_obj_props_{}_{}[] = {{", records.scene, record->name);
        rows.clear();
        for (const ObjProp& row : record->property_rows) rows.push_back(&row);
        // Rows named "visible" and "color" come out as "color", "visible". The sort is stable, so
        // rows with equal names keep their order and the output stays the same from run to run.
        std::ranges::stable_sort(rows, [](const ObjProp* a, const ObjProp* b) { return a->name < b->name; });
        for (const ObjProp* row : rows) {
            // Bounds print as the low 32 bits in eight hex digits: -1 becomes 0xFFFFFFFFu and 100
            // becomes 0x00000064u. A signed reader gets -1 back by reading the word as int32. The
            // key macro is built from macro_name, so it follows the property's name and not its
            // kind.
            lines.add_format(
                "    {{ .prop = {}, .reserved = 0, .bind = {}, .property_ref = {}, .value_type = {}, .storage = {}, "
                ".codec = {}, .flags = 0, .reserved2 = 0, .key = QEN_PROP_KEY_{}, .min_value = 0x{:08X}u, "
                ".max_value = 0x{:08X}u }},",
                property_kind(*record, row->name), row->bind, property_ref(row->slot),
                value_type_constant(row->value_type), storage_constant(row->storage), codec_constant(row->codec),
                macro_name(row->name), low_word(row->min_value), low_word(row->max_value));
        }
        lines.add("};");
    }
}

// Makes one pass over by_name for each kind of configuration, so records are grouped by kind and
// follow by_name order inside a group. A component with two configurations appears in two groups
// and is marked anew in each, since other components' text lies between them.
void write_configurations(const SceneRecords& records, Lines& lines) {
    const std::string_view scene = records.scene;
    for (const ObjectProps* record : records.by_name) {
        if (!record->dropdown_config) continue;
        records.mark_component(lines, *record);
        const DropdownConfig& dropdown = *record->dropdown_config;
        const std::string_view name = record->name;
        // The options array is written ahead of the record because the record names it, and C
        // needs the declaration first.
        write_text_array(lines,
                         fmt::format("static const char *const qen_obj_dropdown_options_{}_{}[] = {{", scene, name),
                         dropdown.options);
        lines.add_format("static const qen_dropdown_config_t qen_obj_dropdown_{}_{} = {{", scene, name);
        // The count is taken from the same vector that filled the array, so the two cannot drift
        // apart: three options give .option_count = 3.
        lines.add_format(
            "    .text_bind = {}, .option_count = {},", dropdown.text_bind, dropdown.options.size());
        lines.add_format("    .options = qen_obj_dropdown_options_{}_{},", scene, name);
        lines.add("};");
    }
    for (const ObjectProps* record : records.by_name) {
        // This is the one pass that also leaves out theme records, even when they hold a list
        // configuration.
        if (!record->list_config || record->is_theme) continue;
        records.mark_component(lines, *record);
        const ListConfig& list = *record->list_config;
        const std::string_view name = record->name;
        // Written under the same test that write_list_fields uses for its .items line, and before
        // the record that points at it.
        if (!list.items.empty())
            write_text_array(lines, fmt::format("static const char *const qen_obj_items_{}_{}[] = {{", scene, name),
                             list.items);
        lines.add_format("static const qen_list_config_t qen_obj_list_{}_{} = {{", scene, name);
        // Four spaces, because the list fields are direct members of this record and not of a
        // nested .list.
        write_list_fields(lines, "    ", list, scene, name);
        lines.add("};");
    }
    for (const ObjectProps* record : records.by_name) {
        if (!record->grid_config) continue;
        records.mark_component(lines, *record);
        const GridConfig& grid = *record->grid_config;
        lines.add_format("static const qen_grid_config_t qen_obj_grid_{}_{} = {{", scene, record->name);
        lines.add("    .list = {");
        // The same list fields as a list record, one level deeper; a field added to
        // write_list_fields therefore appears in grids and message lists as well.
        write_list_config(lines, grid.list, scene, record->name);
        lines.add("    },");
        lines.add_format("    .columns = {}, .cell_width = {}, .cell_height = {},", grid.columns,
                                    grid.cell_width, grid.cell_height);
        lines.add_format("    .column_gap = {}, .row_gap = {}, .resource_slot = {}, .text_slot = {},",
                                    grid.column_gap, grid.row_gap, grid.resource_slot, grid.text_slot);
        lines.add("};");
    }
    for (const ObjectProps* record : records.by_name) {
        if (!record->message_list_config) continue;
        records.mark_component(lines, *record);
        const MessageListConfig& messages = *record->message_list_config;
        lines.add_format("static const qen_message_list_config_t qen_obj_message_list_{}_{} = {{", scene,
                                    record->name);
        lines.add("    .list = {");
        write_list_config(lines, messages.list, scene, record->name);
        lines.add("    },");
        lines.add_format(
            "    .bubble_x_slot = {}, .bubble_w_slot = {}, .bubble_h_slot = {}, .bubble_color_slot = {},",
            messages.bubble_x_slot, messages.bubble_w_slot, messages.bubble_h_slot, messages.bubble_color_slot);
        lines.add_format("    .text_slot = {}, .text_color_slot = {}, .padding_x = {}, .padding_y = {},",
                                    messages.text_slot, messages.text_color_slot, messages.padding_x,
                                    messages.padding_y);
        lines.add_format(
            "    .gap = {}, .side_margin = {}, .max_bubble_width = {}, .max_message_height = {},", messages.gap,
            messages.side_margin, messages.max_bubble_width, messages.max_message_height);
        // Colours are padded to eight hex digits with an unsigned suffix, so 255 prints as
        // 0x000000FFu.
        lines.add_format("    .incoming_color = 0x{:08X}u, .outgoing_color = 0x{:08X}u,",
                                    messages.incoming_color, messages.outgoing_color);
        lines.add_format("    .incoming_text_color = 0x{:08X}u, .outgoing_text_color = 0x{:08X}u,",
                                    messages.incoming_text_color, messages.outgoing_text_color);
        lines.add("};");
    }
    for (const ObjectProps* record : records.by_name) {
        if (!record->range_config) continue;
        records.mark_component(lines, *record);
        // The doubled braces are fmt escapes. A range of 0 to 100 ends in "{ .min = 0, .max = 100
        // };" on a single line.
        lines.add_format("static const qen_range_config_t qen_obj_range_{}_{} = {{ .min = {}, .max = {} }};",
                                    scene, record->name, record->range_config->min, record->range_config->max);
    }
    for (const ObjectProps* record : records.by_name) {
        if (!record->page_flow_config) continue;
        records.mark_component(lines, *record);
        const PageFlowConfig& flow = *record->page_flow_config;
        // The slot goes through property_ref, as property rows do, and a flow without one writes
        // 0. The list records differ: they print the plain slot number or the NONE macro.
        const std::uint16_t vis_slot_ref = flow.vis_slot ? property_ref(*flow.vis_slot) : std::uint16_t{0};
        lines.add_format(
            "static const qen_page_flow_config_t qen_obj_page_flow_{}_{} = {{", scene, record->name);
        lines.add_format("    .group_id = {}, .x = {}, .y = {}, .width = {}, .height = {},", flow.group_id,
                                    flow.x, flow.y, flow.width, flow.height);
        lines.add_format("    .page_count = {}, .selected = {}, .axis = {}, .cyclic = {},", flow.page_count,
                                    flow.selected, gesture_axis(flow.axis), flag_digit(flow.cyclic));
        lines.add_format("    .stop_anywhere = {}, .page_extent = {},", flag_digit(flow.stop_anywhere),
                                    flow.page_extent);
        lines.add_format("    .vis_slot_ref = {},", vis_slot_ref);
        lines.add("};");
    }
    for (const ObjectProps* record : records.by_name) {
        if (!record->stack_view_config) continue;
        records.mark_component(lines, *record);
        const StackViewConfig& stack = *record->stack_view_config;
        lines.add_format(
            "static const qen_stack_view_config_t qen_obj_stack_view_{}_{} = {{", scene, record->name);
        lines.add_format("    .group_id = {}, .x = {}, .y = {}, .width = {}, .height = {},", stack.group_id,
                                    stack.x, stack.y, stack.width, stack.height);
        // The axis uses the same mapping as a page flow, so a change to gesture_axis alters both
        // kinds of record.
        lines.add_format("    .page_count = {}, .initial_page = {}, .axis = {}, .capacity = {},",
                                    stack.page_count, stack.initial_page, gesture_axis(stack.axis), stack.capacity);
        lines.add_format("    .transition_ms = {}, .transition_easing = {},", stack.transition_ms,
                                    stack_view_easing(stack.transition_easing));
        lines.add("};");
    }
    for (const ObjectProps* record : records.by_name) {
        if (!record->drawer_config) continue;
        records.mark_component(lines, *record);
        const DrawerConfig& drawer = *record->drawer_config;
        lines.add_format("static const qen_drawer_config_t qen_obj_drawer_{}_{} = {{", scene, record->name);
        // The edge is the one field here that becomes part of an identifier; the runtime header
        // must have a QEN_DRAWER_EDGE_ constant for its upper-cased text.
        lines.add_format(
            "    .group_id = {}, .x = {}, .y = {}, .width = {}, .height = {}, .edge = QEN_DRAWER_EDGE_{}, "
            ".initially_open = {},",
            drawer.group_id, drawer.x, drawer.y, drawer.width, drawer.height, drawer_edge_name(drawer.edge),
            flag_digit(drawer.initially_open));
        lines.add("};");
    }
}

}  // namespace objects

}  // namespace qenc::codegen
