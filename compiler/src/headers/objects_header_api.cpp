// The typed component API of the objects header: inline wrappers that
// address the runtime's component functions by the component's key.

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "codegen/header.hpp"
#include "headers/objects_header_sections.hpp"

namespace qenc::codegen::objects {

namespace {

// Returns the first row of that name, or null when there is none. The pointer leads into the
// record's own rows, so it holds as long as that vector is left unchanged.
const ObjProp* first_row(const ObjectProps& record, std::string_view name) {
    const auto row = std::ranges::find(record.property_rows, name, &ObjProp::name);
    return row == record.property_rows.end() ? nullptr : &*row;
}

// Appends `body` with every "{p}" replaced by the C prefix and every "{k}"
// by the key macro: the wrapper texts are fixed apart from these two names.
void append_block(Lines& lines, std::string_view prefix, std::string_view key,
                  std::initializer_list<std::string_view> body) {
    // The lines are fmt patterns, so a literal brace must be doubled: "{{" comes out as "{". With
    // prefix "qen_main_dial", "{p}_get_info" becomes "qen_main_dial_get_info". As the patterns are
    // passed through fmt::runtime, a malformed one fails when the generator runs, not when it is
    // compiled.
    for (const std::string_view line : body)
        lines.add_format(fmt::runtime(line), fmt::arg("p", prefix), fmt::arg("k", key));
}

// This wrapper needs nothing but the key, so it is written for theme records too.
void write_information(Lines& lines, std::string_view prefix, std::string_view key) {
    append_block(lines, prefix, key,
                 {"static inline nox_err_t {p}_get_info(nox_qen_handle_t qen, nox_qen_component_info_t *out_info)",
                  "{{", "    return nox_qen_component_get_info(qen, {k}, out_info);", "}}", ""});
}

// Binding goes by the component's key and returns a grid handle; the total and refresh wrappers
// take that handle instead of the key, so the application has to bind first and keep the result.
void write_grid_binding(Lines& lines, std::string_view prefix, std::string_view key) {
    append_block(lines, prefix, key,
                 {"static inline nox_qen_grid_t {p}_bind(",
                  "        nox_qen_handle_t qen, nox_qen_grid_bind_cb_t bind_item, void *user_ctx)", "{{",
                  "    return nox_qen_grid_bind_component(qen, {k}, bind_item, user_ctx);", "}}",
                  "static inline nox_err_t {p}_set_total(nox_qen_handle_t qen, nox_qen_grid_t grid, uint32_t total)",
                  "{{", "    return nox_qen_grid_set_total(qen, grid, total);", "}}",
                  "static inline nox_err_t {p}_refresh(nox_qen_handle_t qen, nox_qen_grid_t grid)", "{{",
                  "    return nox_qen_grid_refresh(qen, grid);", "}}", ""});
}

// Produces the same three function names as the grid variant, with list types. Writing both for
// one component would define "{p}_bind" twice in the C header.
void write_list_binding(Lines& lines, std::string_view prefix, std::string_view key) {
    append_block(lines, prefix, key,
                 {"static inline nox_qen_list_t {p}_bind(",
                  "        nox_qen_handle_t qen, nox_qen_list_bind_cb_t bind_item, void *user_ctx)", "{{",
                  "    return nox_qen_list_bind_component(qen, {k}, bind_item, user_ctx);", "}}",
                  "static inline nox_err_t {p}_set_total(nox_qen_handle_t qen, nox_qen_list_t list, uint32_t total)",
                  "{{", "    return nox_qen_list_set_total(qen, list, total);", "}}",
                  "static inline nox_err_t {p}_refresh(nox_qen_handle_t qen, nox_qen_list_t list)", "{{",
                  "    return nox_qen_list_refresh(qen, list);", "}}", ""});
}

// Binds through a message source instead of an item callback, yet returns an ordinary list handle.
// There is no total setter here: changes are reported with the number of prepended messages.
void write_message_list_binding(Lines& lines, std::string_view prefix, std::string_view key) {
    append_block(
        lines, prefix, key,
        {"static inline nox_qen_list_t {p}_bind(", "        nox_qen_handle_t qen, const nox_qen_message_source_t *source)",
         "{{", "    return nox_qen_message_list_bind_component(qen, {k}, source);", "}}",
         "static inline nox_err_t {p}_changed(nox_qen_handle_t qen, nox_qen_list_t list, uint32_t prepended_count)",
         "{{", "    return nox_qen_message_list_changed(qen, list, prepended_count);", "}}", ""});
}

// `name` does double duty: it selects the property row and completes both the wrapper's name and
// the runtime function's name, so it must match all of them. `parameter` names the C argument,
// with "out_" put before it in the getter.
struct TypedProperty {
    std::string_view name;
    std::string_view c_type;
    std::string_view parameter;
};

// The order here is the order of the generated wrappers. The array size must follow the number of
// entries: with too few initializers the remaining entries would have empty names.
constexpr std::array<TypedProperty, 5> kTypedProperties = {{
    {"value", "int32_t", "value"},
    {"color", "uint32_t", "native_color"},
    {"visible", "bool", "visible"},
    {"checked", "bool", "checked"},
    {"enabled", "bool", "enabled"},
}};

void write_typed_values(Lines& lines, const ObjectProps& record, std::string_view prefix, std::string_view key) {
    bool any = false;
    for (const TypedProperty& typed : kTypedProperties) {
        // The table drives the loop, so the wrappers come out in table order whatever the order of
        // the rows, and repeated rows of one name still give a single pair.
        if (!first_row(record, typed.name)) continue;
        any = true;
        // For "color" this gives "_get_color" with the parameter "uint32_t *out_native_color", and
        // the setter below takes "uint32_t native_color".
        lines.add_format("static inline nox_err_t {}_get_{}(nox_qen_handle_t qen, {} *out_{})", prefix,
                                    typed.name, typed.c_type, typed.parameter);
        lines.add("{");
        lines.add_format(
            "    return nox_qen_component_get_{}(qen, {}, out_{});", typed.name, key, typed.parameter);
        lines.add("}");
        lines.add_format("static inline nox_err_t {}_set_{}(nox_qen_handle_t qen, {} {})", prefix,
                                    typed.name, typed.c_type, typed.parameter);
        lines.add("{");
        lines.add_format(
            "    return nox_qen_component_set_{}(qen, {}, {});", typed.name, key, typed.parameter);
        lines.add("}");
    }
    // The separating line is added just when at least one pair was written, so a component without
    // typed properties leaves no stray gap.
    if (any) lines.add_empty();
}

// Covers both axes in one call, which is why the caller asks for an "x" and a "y" row before using
// it.
void write_position(Lines& lines, std::string_view prefix, std::string_view key) {
    append_block(
        lines, prefix, key,
        {"static inline nox_err_t {p}_get_position(nox_qen_handle_t qen, int32_t *out_x, int32_t *out_y)", "{{",
         "    return nox_qen_component_get_position(qen, {k}, out_x, out_y);", "}}",
         "static inline nox_err_t {p}_set_position(nox_qen_handle_t qen, int32_t x, int32_t y)", "{{",
         "    return nox_qen_component_set_position(qen, {k}, x, y);", "}}",
         "static inline nox_err_t {p}_translate(nox_qen_handle_t qen, int32_t dx, int32_t dy)", "{{",
         "    return nox_qen_component_translate(qen, {k}, dx, dy);", "}}",
         "static inline nox_err_t {p}_animate_position_to(nox_qen_handle_t qen, int32_t x, int32_t y, uint32_t "
         "duration_ms, nox_qen_ease_t ease)",
         "{{", "    return nox_qen_component_animate_position_to(qen, {k}, x, y, duration_ms, ease);", "}}",
         "static inline nox_err_t {p}_stop_position_animation(nox_qen_handle_t qen)", "{{",
         "    return nox_qen_component_stop_position_animation(qen, {k});", "}}", ""});
}

// The bind id the asset setter shows assets through: the "image" row's,
// else the public bind named like the component.
std::optional<std::uint16_t> asset_bind(const SceneRecords& records, const ObjectProps& record) {
    // An "image" row settles the matter, even if a public bind carries the component's name as
    // well.
    if (const ObjProp* image = first_row(record, "image")) return image->bind;
    const auto bind = records.public_binds.find(record.name);
    // With neither source there is no bind to show assets through, and the caller leaves the
    // setter out.
    if (bind == records.public_binds.end()) return std::nullopt;
    return bind->second;
}

// Unlike the key-addressed wrappers, this one writes the bind id into the call as a number: bind
// 12 gives "nox_qen_assets_show(assets, qen, 12, asset, once)". A changed id therefore needs a
// newly generated header.
void write_asset_setter(Lines& lines, std::string_view prefix, std::uint16_t bind) {
    lines.add_format("static inline nox_err_t {}_set_asset(nox_qen_handle_t qen, nox_qen_assets_t *assets, "
                                "nox_qen_asset_ref_t asset, bool once)",
                                prefix);
    lines.add("{");
    lines.add_format("    return nox_qen_assets_show(assets, qen, {}, asset, once);", bind);
    lines.add("}");
    lines.add_empty();
}

}  // namespace

// Walks the records in the order of `by_name` and picks each component's wrappers from its
// configuration, its rows and its widget type. The scene mark comes before the shared comment and
// a component mark before that component's text, so that symbols can later be traced to their
// origin.
void write_typed_api(const SceneRecords& records, Lines& lines) {
    records.mark_scene(lines);
    lines.add("/* Typed component API: generated inline veneers over the");
    lines.add(" * key-addressed runtime; no bind ids or tagged unions. */");
    for (const ObjectProps* record : records.by_name) {
        // Internal records are skipped before they are marked, so they leave no text and no mark
        // in this section.
        if (is_internal(*record)) continue;
        records.mark_component(lines, *record);
        const std::string prefix = c_prefix(records, *record);
        const std::string key = key_macro(records, *record);
        lines.add_format("/* {}: {} */", record->widget_type,
                                    record->is_theme ? std::string_view("theme") : std::string_view(record->name));
        write_information(lines, prefix, key);
        if (record->grid_config) write_grid_binding(lines, prefix, key);
        // A grid or message-list record can carry a list configuration as well; its own binding
        // takes precedence, since a second "{p}_bind" would not compile in C.
        if (record->list_config && !record->grid_config && !record->message_list_config)
            write_list_binding(lines, prefix, key);
        if (record->message_list_config) write_message_list_binding(lines, prefix, key);
        // A theme gets the information wrapper but no value or position access, even if it has
        // rows with matching names.
        if (!record->is_theme) {
            write_typed_values(lines, *record, prefix, key);
            if (first_row(*record, "x") && first_row(*record, "y")) write_position(lines, prefix, key);
        }
        if (record->widget_type == "image")
            if (const auto bind = asset_bind(records, *record)) write_asset_setter(lines, prefix, *bind);
        // Called for every record that gets this far; it returns without output unless the record
        // is an image with a public "resource" bind.
        write_canvas_block(records, *record, lines);
        write_property_wrappers(records, *record, lines);
    }
    lines.add_empty();
}

namespace {

// Each parameter list continues the line that ended in "(" and closes the parenthesis itself. Its
// argument names must agree with those in the call text it is paired with.
constexpr std::string_view kPushParameters[] = {
    "        nox_qen_handle_t qen, const void *pixels,",
    "        size_t stride_bytes, nox_qen_canvas_release_cb_t on_release,",
    "        void *release_ctx)",
};
constexpr std::string_view kPushDirtyParameters[] = {
    "        nox_qen_handle_t qen, const void *pixels,",
    "        size_t stride_bytes, qen_rect_t dirty,",
    "        nox_qen_canvas_release_cb_t on_release, void *release_ctx)",
};
// "{f}" stands for the runtime function and "{id}" for the bind id. Literal braces would have to
// be doubled here too, so the function's own braces are added as separate plain lines.
constexpr std::string_view kPushCall = "    return {f}(qen, {id}, pixels, stride_bytes, on_release, release_ctx);";
constexpr std::string_view kPushDirtyCall =
    "    return {f}(qen, {id}, pixels, stride_bytes, dirty, on_release, release_ctx);";
constexpr std::string_view kFrameCall = "    return {f}(qen, {id}, frame);";

// One canvas function as data. The span and the views refer to constants at namespace scope, so
// the table stays valid without owning any text.
struct CanvasWrapper {
    std::string_view operation;
    std::span<const std::string_view> parameters;
    std::string_view call;
};

constexpr std::string_view kDrawCbParameters[] = {"        nox_qen_handle_t qen, nox_qen_canvas_draw_cb_t draw_cb,",
                                                  "        void *user_ctx)"};
constexpr std::string_view kDrawCbExParameters[] = {
    "        nox_qen_handle_t qen, nox_qen_canvas_draw_cb_t draw_cb,", "        void *user_ctx, uint32_t request_id)"};
constexpr std::string_view kCheckParameters[] = {"        nox_qen_handle_t qen, uint32_t request_id)"};
constexpr std::string_view kFrameParameters[] = {"        nox_qen_handle_t qen, const nox_qen_canvas_frame_t *frame)"};
constexpr std::string_view kHandleParameters[] = {"        nox_qen_handle_t qen)"};
constexpr std::string_view kDirtyParameters[] = {"        nox_qen_handle_t qen, qen_rect_t dirty)"};

// To add an operation, add a row whose name equals the runtime function's suffix after
// "nox_qen_canvas_". Rows may share parameters and call text, as "push" and "try_push" do.
constexpr CanvasWrapper kCanvasWrappers[] = {
    {"set_draw_cb", kDrawCbParameters, "    return {f}(qen, {id}, draw_cb, user_ctx);"},
    {"set_draw_cb_ex", kDrawCbExParameters, "    return {f}(qen, {id}, draw_cb, user_ctx, request_id);"},
    {"check", kCheckParameters, "    return {f}(qen, {id}, request_id);"},
    {"submit_frame", kFrameParameters, kFrameCall},
    {"try_submit_frame", kFrameParameters, kFrameCall},
    {"invalidate", kHandleParameters, "    return {f}(qen, {id});"},
    {"invalidate_dirty", kDirtyParameters, "    return {f}(qen, {id}, dirty);"},
    {"push", kPushParameters, kPushCall},
    {"try_push", kPushParameters, kPushCall},
    {"push_dirty", kPushDirtyParameters, kPushDirtyCall},
    {"try_push_dirty", kPushDirtyParameters, kPushDirtyCall},
    {"stop", kHandleParameters, "    return {f}(qen, {id});"},
};

// The bind id of the first "resource" row that some public bind carries.
std::optional<std::uint16_t> canvas_bind(const SceneRecords& records, const ObjectProps& record) {
    // A row with a non-public bind is passed over and the search goes on, which a lookup of the
    // first row by name would not do: with "resource" rows on binds 4 (not public) and 9 (public),
    // the result is 9.
    for (const ObjProp& row : record.property_rows)
        if (row.name == "resource" && records.is_public_bind_id(row.bind)) return row.bind;
    return std::nullopt;
}

}  // namespace

void write_canvas_block(const SceneRecords& records, const ObjectProps& record, Lines& lines) {
    if (record.widget_type != "image") return;
    const std::optional<std::uint16_t> bind = canvas_bind(records, record);
    if (!bind) return;
    const std::string prefix = c_prefix(records, record);
    lines.add(
        "/* Canvas wrappers: direct draw requires a native opaque, unscaled target; runtime admission is "
        "asynchronous. */");
    // For prefix "qen_main_cam", bind 7 and "check", the wrapper is named
    // "qen_main_cam_canvas_check" and its body reads "return nox_qen_canvas_check(qen, 7,
    // request_id);".
    for (const CanvasWrapper& wrapper : kCanvasWrappers) {
        lines.add_format("static inline nox_qen_err_t {}_canvas_{}(", prefix, wrapper.operation);
        for (const std::string_view parameter : wrapper.parameters) lines.add(parameter);
        lines.add("{");
        // Every canvas operation calls the runtime function of its own name.
        const std::string function = fmt::format("nox_qen_canvas_{}", wrapper.operation);
        lines.add_format(fmt::runtime(wrapper.call), fmt::arg("f", function), fmt::arg("id", *bind));
        lines.add("}");
        lines.add_empty();
    }
}

}  // namespace qenc::codegen::objects
