// The property-key wrappers of the typed component API: generic access by
// property key, the RGB888 colour setters, the text, scale and image
// families and the clock time setter.

#include <fmt/format.h>

#include "codegen/header.hpp"
#include "headers/objects_header_sections.hpp"

namespace qenc::codegen::objects {

namespace {

// How a row's value type travels in the runtime's tagged value.
struct ValueForm {
    std::string_view c_type;
    // Enumerator stored in the tagged value's type field; it has to match member, as both go into
    // one initializer.
    std::string_view tag;
    // Field under .data that the setter fills and the getter reads.
    std::string_view member;
};

// u32 and color both travel as uint32_t and differ only in tag and member. A value type not listed
// here falls through to int32_t, so a new type needs its own line unless signed 32 bits suit it.
ValueForm value_form(std::string_view value_type) {
    if (value_type == "u32") return {"uint32_t", "QEN_VALUE_U32", "u32"};
    if (value_type == "bool") return {"bool", "QEN_VALUE_BOOL", "boolean"};
    if (value_type == "color") return {"uint32_t", "QEN_VALUE_COLOR", "color"};
    return {"int32_t", "QEN_VALUE_I32", "i32"};
}

// Names for which write_property_wrappers writes no generic accessors on a component; theme rows
// do not reach this test. text and resource are missing because earlier branches there handle
// them.
bool is_typed_property(std::string_view name) {
    return name == "value" || name == "color" || name == "visible" || name == "checked" || name == "enabled";
}

// Rows that only move between fixed states, or whose kind picks a value
// from a fixed set, get no animation.
bool animatable(const ObjectProps& record, const ObjProp& row) {
    if (row.name == "image_set") return false;
    if (row.value_type == "bool" || row.value_type == "text" || row.value_type == "resource") return false;
    // Only the dropdown's selected row is held back; a selected row of another widget type is
    // judged by its value type alone.
    return !(record.widget_type == "dropdown" && row.name == "selected");
}

// The _rgb888 suffix keeps this name apart from the plain setter that write_property_access may
// write for the same row.
void write_rgb888_setter(Lines& lines, std::string_view prefix, std::string_view key, const ObjProp& row,
                         std::string_view property_key) {
    lines.add_format(
        "static inline nox_err_t {}_set_{}_rgb888(nox_qen_handle_t qen, uint32_t rgb888)", prefix, row.name);
    lines.add("{");
    lines.add_format(
        "    return nox_qen_component_set_property_color_rgb888(qen, {}, {}, rgb888);", key, property_key);
    lines.add("}");
    lines.add_empty();
}

void write_text_setter(Lines& lines, std::string_view prefix, std::string_view key) {
    lines.add_format("static inline nox_err_t {}_set_text(", prefix);
    lines.add("        nox_qen_handle_t qen, const char *text)");
    lines.add("{");
    lines.add_format("    return nox_qen_component_set_text(qen, {}, text);", key);
    lines.add("}");
    lines.add_empty();
}

// Reading and setting go through the image calls, while the animations use the generic property
// calls with a U32 value. Those name QEN_PROP_KEY_SCALE directly, which relies on the guard that
// write_property_guards writes for the scale row.
void write_scale_family(Lines& lines, std::string_view prefix, std::string_view key) {
    lines.add_format(
        "static inline nox_err_t {}_get_scale_q16(nox_qen_handle_t qen, uint32_t *out_scale_q16)", prefix);
    lines.add("{");
    lines.add_format("    return nox_qen_image_get_scale(qen, {}, out_scale_q16);", key);
    lines.add("}");
    lines.add_format(
        "static inline nox_err_t {}_set_scale_q16(nox_qen_handle_t qen, uint32_t scale_q16)", prefix);
    lines.add("{");
    lines.add_format("    return nox_qen_image_set_scale(qen, {}, scale_q16);", key);
    lines.add("}");
    lines.add_format("static inline nox_err_t {}_animate_scale_q16(nox_qen_handle_t qen, uint32_t "
                                "from_scale_q16, uint32_t to_scale_q16, uint32_t duration_ms, nox_qen_ease_t ease)",
                                prefix);
    lines.add("{");
    // This line goes through add, which prints braces as they stand; add_format lines need them
    // doubled.
    lines.add("    const qen_value_t from_value = { .type = QEN_VALUE_U32, .data = { .u32 = from_scale_q16 } };");
    lines.add("    const qen_value_t to_value = { .type = QEN_VALUE_U32, .data = { .u32 = to_scale_q16 } };");
    lines.add_format("    return nox_qen_component_animate_property(qen, {}, QEN_PROP_KEY_SCALE, &from_value, "
                                "&to_value, duration_ms, ease);",
                                key);
    lines.add("}");
    lines.add_format("static inline nox_err_t {}_animate_scale_q16_to(nox_qen_handle_t qen, uint32_t "
                                "to_scale_q16, uint32_t duration_ms, nox_qen_ease_t ease)",
                                prefix);
    lines.add("{");
    lines.add("    const qen_value_t to_value = { .type = QEN_VALUE_U32, .data = { .u32 = to_scale_q16 } };");
    lines.add_format(
        "    return nox_qen_component_animate_property_to(qen, {}, QEN_PROP_KEY_SCALE, &to_value, duration_ms, ease);",
        key);
    lines.add("}");
    lines.add_empty();
}

// Named _set_image although the row that triggers it is called resource.
void write_image_setter(Lines& lines, std::string_view prefix, std::string_view key) {
    lines.add_format("static inline nox_err_t {}_set_image(", prefix);
    lines.add("        nox_qen_handle_t qen, const void *data, size_t size)");
    lines.add("{");
    lines.add("    return nox_qen_component_set_image(");
    lines.add_format("        qen, {}, data, size);", key);
    lines.add("}");
    lines.add_empty();
}

// Writes the getter and setter for a row and, where animatable allows it, four animation
// functions. A u32 row named selected of a list, for instance, gets uint32_t signatures and {
// .type = QEN_VALUE_U32, .data = { .u32 = new_value } }.
void write_property_access(Lines& lines, const ObjectProps& record, std::string_view prefix, std::string_view key,
                           const ObjProp& row, std::string_view property_key) {
    const ValueForm form = value_form(row.value_type);
    const std::string_view name = row.name;
    lines.add_format("static inline nox_err_t {}_get_{}(nox_qen_handle_t qen, {} *out_value)", prefix, name,
                                form.c_type);
    lines.add("{");
    lines.add("    if (out_value == NULL) return NOX_ERR_INVALID_ARG;");
    lines.add("    qen_value_t value;");
    lines.add_format(
        "    nox_err_t ret = nox_qen_component_get_property(qen, {}, {}, &value);", key, property_key);
    // The output is written only on success, so after an error the caller's variable keeps its old
    // value.
    lines.add_format("    if (ret == NOX_OK) *out_value = value.data.{};", form.member);
    lines.add("    return ret;");
    lines.add("}");
    lines.add_format("static inline nox_err_t {}_set_{}(nox_qen_handle_t qen, {} new_value)", prefix, name,
                                form.c_type);
    lines.add("{");
    lines.add_format("    const qen_value_t value = {{ .type = {}, .data = {{ .{} = new_value }} }};", form.tag,
                                form.member);
    lines.add_format("    return nox_qen_component_set_property(qen, {}, {}, &value);", key, property_key);
    lines.add("}");
    if (animatable(record, row)) {
        lines.add_format("static inline nox_err_t {}_animate_{}(nox_qen_handle_t qen, {} from, {} to, "
                                    "uint32_t duration_ms, nox_qen_ease_t ease)",
                                    prefix, name, form.c_type, form.c_type);
        lines.add("{");
        lines.add_format("    const qen_value_t from_value = {{ .type = {}, .data = {{ .{} = from }} }};",
                                    form.tag, form.member);
        lines.add_format("    const qen_value_t to_value = {{ .type = {}, .data = {{ .{} = to }} }};", form.tag,
                                    form.member);
        lines.add_format("    return nox_qen_component_animate_property(qen, {}, {}, &from_value, &to_value, "
                                    "duration_ms, ease);",
                                    key, property_key);
        lines.add("}");
        lines.add_format("static inline nox_err_t {}_animate_{}_to(nox_qen_handle_t qen, {} to, uint32_t "
                                    "duration_ms, nox_qen_ease_t ease)",
                                    prefix, name, form.c_type);
        lines.add("{");
        lines.add_format("    const qen_value_t to_value = {{ .type = {}, .data = {{ .{} = to }} }};", form.tag,
                                    form.member);
        lines.add_format(
            "    return nox_qen_component_animate_property_to(qen, {}, {}, &to_value, duration_ms, ease);", key,
            property_key);
        lines.add("}");
        // play takes a configuration pointer in place of the duration and easing arguments, and
        // passes it on unread.
        lines.add_format("static inline nox_err_t {}_play_{}(nox_qen_handle_t qen, {} from, {} to, const "
                                    "nox_qen_animation_config_t *config)",
                                    prefix, name, form.c_type, form.c_type);
        lines.add("{");
        lines.add_format(
            "    const qen_value_t a = {{ .type = {}, .data = {{ .{} = from }} }};", form.tag, form.member);
        lines.add_format(
            "    const qen_value_t b = {{ .type = {}, .data = {{ .{} = to }} }};", form.tag, form.member);
        lines.add_format(
            "    return nox_qen_component_play_animation(qen, {}, {}, &a, &b, config);", key, property_key);
        lines.add("}");
        lines.add_format("static inline nox_err_t {}_stop_{}(nox_qen_handle_t qen)", prefix, name);
        lines.add("{");
        lines.add_format("    return nox_qen_component_stop_animation(qen, {}, {});", key, property_key);
        lines.add("}");
    }
    lines.add_empty();
}

// The generated function turns a time into three whole-degree hand angles and sends them in one
// call, so the caller gets a single result for all three.
void write_clock_setter(Lines& lines, std::string_view prefix, std::string_view key) {
    lines.add_format("static inline nox_err_t {}_set_time(", prefix);
    lines.add("        nox_qen_handle_t qen, uint8_t hour,");
    lines.add("        uint8_t minute, uint8_t second)");
    lines.add("{");
    // The parameters are unsigned, so upper bounds suffice. They also keep each angle below 360:
    // 11:59 puts the hour hand at 359.
    lines.add("    if (hour > 23 || minute > 59 || second > 59) {");
    lines.add("        return NOX_ERR_INVALID_ARG;");
    lines.add("    }");
    lines.add("    const int32_t hour_angle =");
    // Thirty degrees an hour plus half a degree a minute: 14:30 gives 2 * 30 + 15 = 75. Integer
    // division drops the odd half degree, so 14:31 gives 75 as well.
    lines.add("        (int32_t)(hour % 12) * 30 + minute / 2;");
    lines.add("    const int32_t minute_angle =");
    // Six degrees a minute plus one per ten seconds: 45 minutes 50 seconds gives 270 + 5 = 275.
    lines.add("        (int32_t)minute * 6 + second / 10;");
    lines.add("    const int32_t second_angle = (int32_t)second * 6;");
    lines.add("    const qen_component_property_update_t updates[] = {");
    // Each pair joins a property macro suffix to the C variable computed above, so the second name
    // has to match the text of those generated lines. The property macros come from
    // write_property_guards, which defines them for names found in property rows.
    static constexpr std::pair<std::string_view, std::string_view> kHands[] = {
        {"HOUR_ANGLE", "hour_angle"}, {"MINUTE_ANGLE", "minute_angle"}, {"SECOND_ANGLE", "second_angle"}};
    for (const auto& [macro, variable] : kHands) {
        lines.add_format("        {{ .component = {},", key);
        lines.add_format("          .property = QEN_PROP_KEY_{},", macro);
        lines.add("          .value = { .type = QEN_VALUE_I32,");
        lines.add_format("                     .data = {{ .i32 = {} }} }} }},", variable);
    }
    lines.add("    };");
    // The literal 3 is the number of kHands entries and must change with it.
    lines.add("    return nox_qen_component_set_properties(qen, updates, 3);");
    lines.add("}");
    lines.add_empty();
}

}  // namespace

// Theme rows skip the name tests and get the generic accessors; component rows are sorted out by
// name first, and each special family ends with continue so that no second set of functions
// follows.
void write_property_wrappers(const SceneRecords& records, const ObjectProps& record, Lines& lines) {
    const std::string prefix = c_prefix(records, record);
    const std::string key = key_macro(records, record);
    for (const ObjProp& row : record.property_rows) {
        records.mark(lines, {Origin::Kind::Property, &record, row.name});
        const std::string property_key = fmt::format("QEN_PROP_KEY_{}", macro_name(row.name));
        // Runs before the theme test, so colour rows of themes and components alike get this
        // setter, in addition to whatever follows for the row.
        if (row.value_type == "color") write_rgb888_setter(lines, prefix, key, row, property_key);
        if (!record.is_theme) {
            if (row.name == "text") {
                write_text_setter(lines, prefix, key);
                continue;
            }
            if (row.name == "scale") {
                write_scale_family(lines, prefix, key);
                continue;
            }
            if (row.name == "resource") {
                write_image_setter(lines, prefix, key);
                continue;
            }
            // Remaining rows of type text or resource stop here because value_form has no text or
            // pointer form and would treat them as int32_t.
            if (is_typed_property(row.name) || row.value_type == "text" || row.value_type == "resource") continue;
        }
        write_property_access(lines, record, prefix, key, row, property_key);
    }
    // The time setter covers several properties, so it is written once after the loop and marked
    // for the component instead of the last row.
    if (record.widget_type == "clock" && !record.is_theme) {
        records.mark_component(lines, record);
        write_clock_setter(lines, prefix, key);
    }
}

}  // namespace qenc::codegen::objects
