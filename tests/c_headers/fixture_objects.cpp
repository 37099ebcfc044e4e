/*
 * Builds by hand a fixed list of object records, one or two per kind of widget, without building a
 * scene. Small helpers fill in the values most records share, and fixture_objects() then adds the
 * config a widget needs and appends the record. Across the whole list no two property rows share a
 * bind or a slot; the chart's points take binds 23 to 28, which no row uses. Bind 34 and slot 24
 * are the first numbers past those in use.
 */
#include "fixture_objects.hpp"

#include <string>
#include <utility>

namespace qenc::test {

namespace {

using codegen::ObjectProps;
using codegen::ObjProp;

// The codec follows from the type: "bool" gives "bool_0_1", anything else "direct". The maximum is
// 100 for every row, colours and text included, unless the caller changes it afterwards.
ObjProp row(std::string name, std::string value_type, std::uint16_t bind, std::uint16_t slot) {
    ObjProp p;
    p.name = std::move(name);
    p.codec = value_type == "bool" ? "bool_0_1" : "direct";
    p.storage = value_type;
    // Moved last, because the codec and the storage are both read from value_type above.
    p.value_type = std::move(value_type);
    p.max_value = 100;
    p.bind = bind;
    p.slot = slot;
    return p;
}

// Sets no widget config. Callers add theirs before push_back, which copies the record, so a later
// change would not reach the list.
ObjectProps record(std::string name, std::string kind, std::vector<ObjProp> rows) {
    ObjectProps r;
    r.name = std::move(name);
    r.widget_type = std::move(kind);
    r.property_rows = std::move(rows);
    return r;
}

codegen::ListConfig list(std::vector<std::string> items) {
    codegen::ListConfig l;
    // Counted before the move below empties items. Two items give 2, and an empty list gives 0
    // with the same geometry.
    l.item_count = static_cast<std::uint32_t>(items.size());
    l.items = std::move(items);
    l.x = -3;
    l.width = 200;
    l.height = 100;
    l.row_height = 20;
    l.vis_slot = 4;
    return l;
}

}  // namespace

std::vector<ObjectProps> fixture_objects() {
    std::vector<ObjectProps> objects;

    ObjectProps theme = record("__qen_theme", "container", {row("primary", "color", 20, 0), row("accent", "color", 21, 1)});
    theme.is_theme = true;
    objects.push_back(theme);

    objects.push_back(record("__obj9_value", "label", {row("value", "i32", 22, 2)}));

    ObjectProps level = record("level", "slider",
                               {row("value", "i32", 5, 3), row("bg_color", "color", 6, 4), row("x", "i32", 7, 5),
                                row("y", "i32", 8, 6), row("enabled", "bool", 9, 7)});
    // Index 0 is the "value" row, so it has to stay first in the call above. Its range becomes
    // -100 to 100, the upper end coming from row(), and matches range_config.
    level.property_rows[0].codec = "range_0_100";
    level.property_rows[0].min_value = -100;
    level.range_config = codegen::RangeConfig{-100, 100};
    objects.push_back(level);

    ObjectProps songs = record("songs", "list", {row("value", "i32", 10, 8)});
    // The literal is split before the "e" because a hex escape takes in every hex digit after it,
    // so "\x9Fe" would be one oversized escape.
    songs.list_config = list({"One", "Gr\xC3\xB6\xC3\x9F" "e"});
    objects.push_back(songs);

    ObjectProps tiles = record("tiles", "grid", {});
    tiles.list_config = list({});
    // Copies the list config, which must therefore be set first.
    tiles.grid_config = codegen::GridConfig{*tiles.list_config, 3, 60, 30, 4, 5, 2, 3};
    objects.push_back(tiles);

    ObjectProps chat = record("chat", "message_list", {});
    chat.list_config = list({});
    codegen::MessageListConfig messages;
    messages.list = *chat.list_config;
    messages.incoming_color = 0xFF202020u;
    messages.outgoing_color = 0xFF0060FFu;
    messages.max_bubble_width = 160;
    chat.message_list_config = messages;
    objects.push_back(chat);

    ObjectProps pick = record("pick", "dropdown", {row("selected", "u32", 11, 9), row("text", "text", 12, 10)});
    pick.dropdown_config = codegen::DropdownConfig{
        {"Low", "What?" "?!", "?" "?=", "say \"hi\"", "back\\slash", "caf\xC3\xA9", "\xC3\xA9" "f", "tab\tend", ""},
        12};
    objects.push_back(pick);

    ObjectProps pages = record("pages", "page_flow", {row("selected", "u32", 13, 11)});
    codegen::PageFlowConfig flow;
    flow.axis = "horizontal";
    flow.selected = 1;
    flow.width = 240;
    flow.height = 120;
    flow.page_count = 3;
    flow.page_extent = 240;
    flow.cyclic = true;
    flow.vis_slot = 2;
    pages.page_flow_config = flow;
    objects.push_back(pages);

    ObjectProps stack = record("stack", "stackview", {});
    codegen::StackViewConfig view;
    view.axis = "vertical";
    view.transition_easing = "ease_out";
    view.capacity = 4;
    view.transition_ms = 200;
    view.page_count = 2;
    stack.stack_view_config = view;
    objects.push_back(stack);

    ObjectProps menu = record("menu", "drawer", {row("visible", "bool", 14, 12)});
    menu.drawer_config = codegen::DrawerConfig{"left", 3, 0, 0, 80, 240, true};
    objects.push_back(menu);

    // A canvas: its resource row is carried by the public bind "volume" (1).
    objects.push_back(record("pic", "image", {row("resource", "resource", 1, 13), row("scale", "u32", 16, 15)}));
    // Shows external assets through its "image" row.
    objects.push_back(record("icon", "image", {row("image", "u32", 15, 14)}));

    objects.push_back(record("dial", "clock",
                             {row("hour_angle", "i32", 17, 16), row("minute_angle", "i32", 18, 17),
                              row("second_angle", "i32", 19, 18)}));

    ObjectProps temps = record("temps", "chart", {});
    codegen::ChartSeriesApi cpu;
    cpu.name = "cpu";
    cpu.point_binds = {23, 24, 25};
    cpu.scene_content_id = 0xC0FFEEu;
    cpu.value_max = 100;
    cpu.plot_top = 10;
    cpu.plot_bottom = 90;
    // Starts as a copy, so gpu shares cpu's content id, value maximum and plot bounds; only the
    // name and the binds differ.
    codegen::ChartSeriesApi gpu = cpu;
    gpu.name = "gpu";
    gpu.point_binds = {26, 27, 28};
    temps.series = {cpu, gpu};
    objects.push_back(temps);

    ObjectProps label = record("label", "label",
                               {row("text", "text", 29, 19), row("checked", "bool", 30, 20), row("color", "color", 31, 21)});
    codegen::VisibilityTarget target;
    target.scene_content_id = 77;
    target.x1 = -5;
    target.x2 = 95;
    target.y2 = 20;
    target.visible_slots = {3, 7};
    target.group_ref = 1;
    target.width_slot_ref = 9;
    target.width_min = 10;
    target.width_max = 200;
    label.visibility_target = target;
    objects.push_back(label);

    objects.push_back(record("power", "toggle", {row("checked", "bool", 32, 22), row("pressed", "bool", 33, 23)}));
    return objects;
}

}  // namespace qenc::test
