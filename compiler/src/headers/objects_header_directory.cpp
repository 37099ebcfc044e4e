// The component directory that closes the objects header's body, and the
// file tail of chart helpers and visibility targets.

#include <map>

#include <fmt/format.h>

#include "widgets/chart/names/helpers.hpp"
#include "codegen/header.hpp"
#include "codegen/name_key.hpp"
#include "headers/objects_header_sections.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::codegen::objects {

namespace {

// Internal records have no key macro, so their entry carries the number.
std::string entry_key(const SceneRecords& records, const ObjectProps& record) {
    // The literal uses the same name_key value and eight-digit format as the macros of
    // write_key_definitions, so an entry means the same to the C compiler whether it carries a
    // macro or a number.
    if (is_internal(record)) return fmt::format("0x{:08X}u", name_key(record.name));
    return key_macro(records, record);
}

// The record the entry points to: the first configuration in this order.
std::string config_pointer(std::string_view scene, const ObjectProps& record) {
    std::string_view family;
    if (record.dropdown_config) family = "dropdown";
    else if (record.message_list_config) family = "message_list";
    else if (record.grid_config) family = "grid";
    else if (record.list_config) family = "list";
    else if (record.drawer_config) family = "drawer";
    else if (record.range_config) family = "range";
    else if (record.page_flow_config) family = "page_flow";
    else if (record.stack_view_config) family = "stack_view";
    else return "NULL";
    // For scene "main" and a record "menu" with a dropdown configuration this gives
    // &qen_obj_dropdown_main_menu. The generated C takes the address, so the configuration record
    // must be defined under exactly this name earlier in the header.
    return fmt::format("&qen_obj_{}_{}_{}", family, scene, record.name);
}

}  // namespace

// Routes store positions in by_key, and the entries array is written from the same list in the
// same order, so a position is also the C array index. Sorting or filtering one loop alone would
// make the routes point at wrong entries.
void write_directory(const SceneRecords& records, Lines& lines) {
    const std::string_view scene = records.scene;
    // Bind id and property reference of each "value" row to its entry; the
    // first record in key order keeps a shared id.
    std::map<std::uint16_t, std::size_t> routes;
    // property_ref shifts the slot up by one, so slot 4 is filed under 5 and the 65535 of a row
    // without a property under 0.
    std::map<std::uint16_t, std::size_t> property_routes;
    for (std::size_t index = 0; index < records.by_key.size(); ++index) {
        const ObjectProps& record = *records.by_key[index];
        for (const ObjProp& row : record.property_rows) {
            if (row.name != "value") continue;
            // try_emplace leaves an existing id alone: if the records at positions 2 and 5 both
            // bind id 40, the route stays at entry 2. The break below means that only a record's
            // first "value" row is routed.
            routes.try_emplace(row.bind, index);
            property_routes.try_emplace(property_ref(row.slot), index);
            break;
        }
    }

    records.mark_scene(lines);
    lines.add_format("static const qen_component_entry_t qen_obj_entries_{}[] = {{", scene);
    for (const ObjectProps* record : records.by_key) {
        lines.add_format("    {{ .key = {}, .kind = {}, .prop_count = {}, .reserved = 0,",
                                    entry_key(records, *record),
                                    widget::component_kind_macro(widget::kind_facts(record->widget_type).component),
                                    record->property_rows.size());
        // A record without rows gets NULL to go with its prop_count of 0, so the entry names no
        // property array.
        const std::string props = record->property_rows.empty()
                                      ? std::string("NULL")
                                      : fmt::format("qen_obj_props_{}_{}", scene, record->name);
        lines.add_format("      .props = {}, .config = {}, }}, /* {}: {} */", props,
                                    config_pointer(scene, *record), record->widget_type,
                                    record->is_theme ? std::string_view("theme") : std::string_view(record->name));
    }
    lines.add("};");
    lines.add_empty();

    // Without routes no array is written, because standard C before C23 has no empty initializer;
    // the directory below then gets NULL and 0 from the same test.
    if (!routes.empty()) {
        lines.add_format("static const qen_component_route_t qen_obj_routes_{}[] = {{", scene);
        // The map yields ascending bind ids, so the table comes out sorted and free of duplicates.
        for (const auto& [bind, entry] : routes) lines.add_format("    {{ .bind = {}, .entry = {} }},", bind, entry);
        lines.add("};");
        lines.add_empty();
    }
    if (!property_routes.empty()) {
        lines.add_format(
            "static const qen_component_property_route_t qen_obj_property_routes_{}[] = {{", scene);
        for (const auto& [ref, entry] : property_routes)
            lines.add_format("    {{ .property_ref = {}, .entry = {} }},", ref, entry);
        lines.add("};");
        lines.add_empty();
    }

    lines.add_format("static const qen_component_directory_t qen_obj_directory_{} = {{", scene);
    lines.add_format("    .entries = qen_obj_entries_{}, .count = {},", scene, records.by_key.size());
    if (routes.empty()) lines.add("    .routes = NULL, .route_count = 0,");
    else lines.add_format("    .routes = qen_obj_routes_{}, .route_count = {},", scene, routes.size());
    if (property_routes.empty()) {
        lines.add("    .property_routes = NULL, .property_route_count = 0,");
    } else {
        lines.add_format("    .property_routes = qen_obj_property_routes_{}, .property_route_count = {},",
                                    scene, property_routes.size());
    }
    lines.add("};");
    lines.add_empty();
}

void write_tail(const SceneRecords& records, Lines& lines) {
    const std::string_view scene = records.scene;
    for (const ObjectProps& record : records.objects) {
        if (!record.series.empty()) {
            records.mark(lines, {Origin::Kind::Declared, &record, {}});
            chart::emit_chart_helpers(lines, fmt::format("qen_{}_{}", scene, record.name), record.series);
        }
        if (!record.visibility_target) continue;
        // Marks again even after chart helpers, whose Declared mark would otherwise run on over
        // the visibility lines.
        records.mark_component(lines, record);
        const VisibilityTarget& target = *record.visibility_target;
        const std::string target_name = fmt::format("qen_{}_{}_visibility", scene, record.name);
        // slots is the C expression for the pointer field: it stays NULL for an empty list, and
        // otherwise names an array written first, such as {3,7} with a count of 2.
        std::string slots = "NULL";
        if (!target.visible_slots.empty()) {
            slots = target_name + "_slots";
            lines.add_format("static const uint16_t {}[] = {{{}}};", slots,
                                        fmt::join(target.visible_slots, ","));
        }
        lines.add_format(
            "static const nox_qen_visibility_target_t {} = {{ .scene_content_id = {}u, .bounds = {{{},{},{},{}}}, "
            ".group_ref = {}, .visible_slots = {}, .visible_slot_count = {}, .width_slot_ref = {}, "
            ".height_slot_ref = {}, .width_min = {}, .width_max = {}, .height_min = {}, .height_max = {} }};",
            target_name, target.scene_content_id, target.x1, target.y1, target.x2, target.y2, target.group_ref, slots,
            target.visible_slots.size(), target.width_slot_ref, target.height_slot_ref, target.width_min,
            target.width_max, target.height_min, target.height_max);
        // The getter passes the address of the target record, so it must follow that record in the
        // header.
        lines.add_format("static inline nox_err_t qen_{}_{}_get_effective_visible(nox_qen_handle_t qen, bool "
                                    "*out_visible) {{ return nox_qen_query_visibility(qen, &{}, out_visible); }}",
                                    scene, record.name, target_name);
        lines.add_empty();
    }
}

}  // namespace qenc::codegen::objects
