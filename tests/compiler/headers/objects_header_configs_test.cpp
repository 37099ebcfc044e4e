/*
 * Pins the exact C text that objects::write_configurations produces for lists, dropdowns, grids,
 * message lists, ranges, page flows, stack views and drawers. Tests fill the optional
 * configuration fields of ObjectProps records, run the section through section_lines and compare
 * the resulting lines, whole or by index. An index such as lines[8] counts on the fixed number of
 * lines before it, so a line added to a record shifts the checks after it. Grids and message lists
 * embed the list fields that write_list_config emits, so a change to the list layout shows up in
 * several tests at once.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "headers/objects_header.hpp"
#include "headers/objects_header_sections.hpp"
#include "objects_header_fixture.hpp"

namespace qenc::codegen::test {
namespace {


// Shared list values for the tests below. item_count stays 40 however many strings are passed,
// because the emitted count comes from this field and not from the size of items. vis_slot and
// snap_disabled are left at their defaults, which is why the expectations show
// QEN_LIST_VIS_SLOT_NONE and false unless a test sets them.
ListConfig list_config(std::vector<std::string> items) {
    ListConfig list;
    list.items = std::move(items);
    list.item_count = 40;
    list.template_id = 2;
    list.x = -4;
    list.y = 8;
    list.width = 120;
    list.height = 200;
    list.row_height = 24;
    list.transform_group_ref = 3;
    list.scroll_snapshot = true;
    list.cyclic = true;
    return list;
}

// The string array has to come before the record, since the record's .items refers to it by name
// and C needs the declaration first. Quotes and backslashes are escaped again for the generated
// source, so the three characters a\b become "a\\b".
TEST(ObjectsHeaderConfigs, ListWithItemsAndSlot) {
    ObjectProps songs = record("songs", "list");
    songs.list_config = list_config({"one", "say \"hi\"", "a\\b"});
    // Slot 0 is a real slot and must print as 0. Only an unset optional becomes
    // QEN_LIST_VIS_SLOT_NONE, so testing the value for non-zero instead of testing for presence
    // would break this case.
    songs.list_config->vis_slot = 0;
    EXPECT_EQ(section_lines(objects::write_configurations, std::vector{songs}),
              (Lines{"static const char *const qen_obj_items_main_songs[] = {",
                     "    \"one\",",
                     "    \"say \\\"hi\\\"\",",
                     "    \"a\\\\b\",",
                     "};",
                     "static const qen_list_config_t qen_obj_list_main_songs = {",
                     "    .template_id = 2, .x = -4, .y = 8,",
                     "    .width = 120, .height = 200, .row_height = 24,",
                     "    .item_count = 40,",
                     "    .transform_group_ref = 3,",
                     "    .scroll_snapshot = true,",
                     "    .snap_disabled = false,",
                     "    .cyclic = true,",
                     "    .vis_slot = 0,",
                     "    .items = qen_obj_items_main_songs,",
                     "};"}));
}

// Without items both the array and the .items line disappear, which leaves ten lines: the opening
// line, eight field lines and the closing brace. The themed record has a list configuration with
// an item and still adds nothing to that count.
TEST(ObjectsHeaderConfigs, ListWithoutItemsHasNoArrayAndNoSlot) {
    ObjectProps songs = record("songs", "list");
    songs.list_config = list_config({});
    ObjectProps themed = theme({});
    themed.list_config = list_config({"x"});  // the theme entry never gets a list record
    const Lines lines = section_lines(objects::write_configurations, std::vector{songs, themed});
    // Asserted rather than expected, because the checks below index up to lines[9].
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "static const qen_list_config_t qen_obj_list_main_songs = {");
    EXPECT_EQ(lines[8], "    .vis_slot = QEN_LIST_VIS_SLOT_NONE,");
    EXPECT_EQ(lines[9], "};");
}

// A C hex escape swallows every hex digit that follows it, so \xa9 directly followed by f would be
// read as the single escape \xa9f. Closing the literal after each escape and opening a new one
// prevents this, and the C compiler joins the pieces again.
TEST(ObjectsHeaderConfigs, NonAsciiItemsSplitAfterEachEscape) {
    ObjectProps songs = record("songs", "list");
    // The input literal is split before f for the same reason as the generated one.
    songs.list_config = list_config({"\xC3\xA9" "f", "caf\xC3\xA9"});
    const Lines lines = section_lines(objects::write_configurations, std::vector{songs});
    // Index 0 is the opening line of the array, so the items start at 1.
    EXPECT_EQ(lines[1], "    \"\\xc3\" \"\\xa9\" \"f\",");
    // Plain characters before an escape stay in the same literal, and an escape at the end of the
    // string leaves no empty literal behind it.
    EXPECT_EQ(lines[2], "    \"caf\\xc3\" \"\\xa9\",");
}

// A dropdown without options still gets its array, with .option_count = 0 and .options naming it,
// unlike a list without items. The counts 0 and 3 follow the number of option strings. The record
// named none is written before pick although it is passed second, so the output does not follow
// input order.
TEST(ObjectsHeaderConfigs, DropdownOptionsAndRecord) {
    ObjectProps pick = record("pick", "dropdown");
    // Two question marks followed by ! or = form trigraphs, which a C compiler may replace even
    // inside string literals: the first would turn into | and the second into #. The generated
    // text therefore escapes the second question mark. The input is cut between the question marks
    // so that this source holds no trigraph itself.
    pick.dropdown_config = DropdownConfig{{"Low", "What?" "?!", "?" "?="}, 17};
    ObjectProps none = record("none", "dropdown");
    none.dropdown_config = DropdownConfig{{}, 3};
    EXPECT_EQ(section_lines(objects::write_configurations, std::vector{pick, none}),
              (Lines{"static const char *const qen_obj_dropdown_options_main_none[] = {",
                     "};",
                     "static const qen_dropdown_config_t qen_obj_dropdown_main_none = {",
                     "    .text_bind = 3, .option_count = 0,",
                     "    .options = qen_obj_dropdown_options_main_none,",
                     "};",
                     "static const char *const qen_obj_dropdown_options_main_pick[] = {",
                     "    \"Low\",",
                     "    \"What?\\?!\",",
                     "    \"?\\?=\",",
                     "};",
                     "static const qen_dropdown_config_t qen_obj_dropdown_main_pick = {",
                     "    .text_bind = 17, .option_count = 3,",
                     "    .options = qen_obj_dropdown_options_main_pick,",
                     "};"}));
}

// A grid record holds its list by value, so the same list fields appear a second time inside
// .list, indented by eight spaces instead of four. Both copies point to the one array
// qen_obj_items_main_tiles, which is written once.
TEST(ObjectsHeaderConfigs, GridAfterItsListWithIndentedListPart) {
    ObjectProps tiles = record("tiles", "grid");
    tiles.list_config = list_config({"a"});
    // Copies the list configuration, so it must run after list_config has been set. The numbers
    // that follow are the columns, cell width and height, column and row gap, resource slot and
    // text slot. The slot value 65535 is printed as a plain number here.
    tiles.grid_config = GridConfig{*tiles.list_config, 3, 40, 30, 2, 5, 65535, 7};
    const Lines lines = section_lines(objects::write_configurations, std::vector{tiles});
    // Skips what belongs to the list: three lines for the one-item array and eleven for its
    // record, which is one more than the ten of an empty list because of the .items line.
    const Lines grid(lines.begin() + 14, lines.end());
    EXPECT_EQ(lines[3], "static const qen_list_config_t qen_obj_list_main_tiles = {");
    EXPECT_EQ(grid, (Lines{"static const qen_grid_config_t qen_obj_grid_main_tiles = {",
                           "    .list = {",
                           "        .template_id = 2, .x = -4, .y = 8,",
                           "        .width = 120, .height = 200, .row_height = 24,",
                           "        .item_count = 40,",
                           "        .transform_group_ref = 3,",
                           "        .scroll_snapshot = true,",
                           "        .snap_disabled = false,",
                           "        .cyclic = true,",
                           "        .vis_slot = QEN_LIST_VIS_SLOT_NONE,",
                           "        .items = qen_obj_items_main_tiles,",
                           "    },",
                           "    .columns = 3, .cell_width = 40, .cell_height = 30,",
                           "    .column_gap = 2, .row_gap = 5, .resource_slot = 65535, .text_slot = 7,",
                           "};"}));
}

// Calls the shared field writer directly. It appends after what is already in lines and writes
// neither braces nor an opening line, so the caller has to supply both. The scene and record names
// passed in leave no trace here, because they matter only for the .items line and this list is
// empty.
TEST(ObjectsHeaderConfigs, WriteListConfigAppendsOnlyTheFieldLines) {
    HeaderLines lines;
    lines.add("keep");
    ListConfig list = list_config({});
    // An explicitly set 65535 prints as the number, whereas an unset slot prints as the named
    // constant.
    list.vis_slot = 65535;
    write_list_config(lines, list, "main", "x");
    EXPECT_EQ(split_lines(lines), (Lines{"keep", "        .template_id = 2, .x = -4, .y = 8,",
                            "        .width = 120, .height = 200, .row_height = 24,", "        .item_count = 40,",
                            "        .transform_group_ref = 3,", "        .scroll_snapshot = true,",
                            "        .snap_disabled = false,", "        .cyclic = true,", "        .vis_slot = 65535,"}));
}

// The slots and sizes run from 1 to 12 without repeats, so two swapped fields cannot go unnoticed.
// Colours print as eight upper-case hex digits with a u suffix, so 0x12 becomes 0x00000012u and 0
// becomes 0x00000000u.
TEST(ObjectsHeaderConfigs, MessageList) {
    ObjectProps chat = record("chat", "message_list");
    chat.list_config = list_config({});
    MessageListConfig messages;
    messages.list = *chat.list_config;
    messages.incoming_color = 0x00FF8800;
    messages.outgoing_color = 0xFFFFFFFF;
    messages.incoming_text_color = 0;
    messages.outgoing_text_color = 0x12;
    messages.bubble_x_slot = 1;
    messages.bubble_w_slot = 2;
    messages.bubble_h_slot = 3;
    messages.bubble_color_slot = 4;
    messages.text_slot = 5;
    messages.text_color_slot = 6;
    messages.padding_x = 7;
    messages.padding_y = 8;
    messages.gap = 9;
    messages.side_margin = 10;
    messages.max_bubble_width = 11;
    messages.max_message_height = 12;
    chat.message_list_config = messages;
    const Lines lines = section_lines(objects::write_configurations, std::vector{chat});
    // The item-less list record takes the first ten lines, and the message list record follows it.
    const Lines tail(lines.begin() + 10, lines.end());
    EXPECT_EQ(tail, (Lines{"static const qen_message_list_config_t qen_obj_message_list_main_chat = {",
                           "    .list = {",
                           "        .template_id = 2, .x = -4, .y = 8,",
                           "        .width = 120, .height = 200, .row_height = 24,",
                           "        .item_count = 40,",
                           "        .transform_group_ref = 3,",
                           "        .scroll_snapshot = true,",
                           "        .snap_disabled = false,",
                           "        .cyclic = true,",
                           "        .vis_slot = QEN_LIST_VIS_SLOT_NONE,",
                           "    },",
                           "    .bubble_x_slot = 1, .bubble_w_slot = 2, .bubble_h_slot = 3, .bubble_color_slot = 4,",
                           "    .text_slot = 5, .text_color_slot = 6, .padding_x = 7, .padding_y = 8,",
                           "    .gap = 9, .side_margin = 10, .max_bubble_width = 11, .max_message_height = 12,",
                           "    .incoming_color = 0x00FF8800u, .outgoing_color = 0xFFFFFFFFu,",
                           "    .incoming_text_color = 0x00000000u, .outgoing_text_color = 0x00000012u,",
                           "};"}));
}

// The records go in as menu, stack, pages, level and come out in the opposite order. That is not
// name order either, which would put menu second. Page flows and drawers print their flags as 0 or
// 1, while list records use true and false.
TEST(ObjectsHeaderConfigs, RangePageFlowStackViewDrawer) {
    ObjectProps level = record("level", "slider");
    level.range_config = RangeConfig{-50, 50};
    ObjectProps pages = record("pages", "page_flow");
    PageFlowConfig flow;
    flow.axis = "horizontal";
    flow.selected = 2;
    // Slot 0 is emitted as .vis_slot_ref = 1, because the reference is the slot plus one and
    // leaves 0 to mean no slot.
    flow.vis_slot = 0;
    flow.group_id = 4;
    flow.x = -10;
    flow.y = 20;
    flow.width = 240;
    flow.height = 120;
    flow.page_count = 3;
    flow.page_extent = 240;
    flow.cyclic = true;
    pages.page_flow_config = flow;
    ObjectProps stack = record("stack", "stackview");
    StackViewConfig sv;
    sv.axis = "vertical";
    sv.transition_easing = "ease_in_out";
    sv.initial_page = 1;
    sv.capacity = 4;
    sv.transition_ms = 250;
    sv.group_id = 5;
    sv.width = 100;
    sv.height = 50;
    sv.page_count = 2;
    stack.stack_view_config = sv;
    ObjectProps menu = record("menu", "drawer");
    // Positional values in the order edge, group id, x, y, width, height and initially open.
    menu.drawer_config = DrawerConfig{"left", 6, 0, 0, 80, 240, true};
    EXPECT_EQ(section_lines(objects::write_configurations, std::vector{menu, stack, pages, level}),
              (Lines{"static const qen_range_config_t qen_obj_range_main_level = { .min = -50, .max = 50 };",
                     "static const qen_page_flow_config_t qen_obj_page_flow_main_pages = {",
                     "    .group_id = 4, .x = -10, .y = 20, .width = 240, .height = 120,",
                     "    .page_count = 3, .selected = 2, .axis = QEN_GESTURE_AXIS_HORIZONTAL, .cyclic = 1,",
                     "    .stop_anywhere = 0, .page_extent = 240,",
                     "    .vis_slot_ref = 1,",
                     "};",
                     "static const qen_stack_view_config_t qen_obj_stack_view_main_stack = {",
                     "    .group_id = 5, .x = 0, .y = 0, .width = 100, .height = 50,",
                     "    .page_count = 2, .initial_page = 1, .axis = QEN_GESTURE_AXIS_VERTICAL, .capacity = 4,",
                     "    .transition_ms = 250, .transition_easing = QEN_STACK_VIEW_EASE_IN_OUT,",
                     "};",
                     "static const qen_drawer_config_t qen_obj_drawer_main_menu = {",
                     "    .group_id = 6, .x = 0, .y = 0, .width = 80, .height = 240, .edge = QEN_DRAWER_EDGE_LEFT, "
                     ".initially_open = 1,",
                     "};"}));
}

// One field line of a record as a function of one configuration value.
TEST(ObjectsHeaderConfigs, ValueForms) {
    // Returns the lines of a lone page flow in which only the slot and axis vary. Index 2 is the
    // line with the page count and axis, and index 4 is the slot reference.
    const auto page_flow_lines = [](std::optional<std::uint16_t> slot, std::string axis) {
        ObjectProps pages = record("pages", "page_flow");
        pages.page_flow_config = PageFlowConfig{};
        pages.page_flow_config->vis_slot = slot;
        pages.page_flow_config->axis = std::move(axis);
        return section_lines(objects::write_configurations, std::vector{pages});
    };
    EXPECT_EQ(page_flow_lines(std::nullopt, "horizontal")[4], "    .vis_slot_ref = 0,");
    // 65535 counts as no slot too, so its reference is 0, the same as for an unset one.
    EXPECT_EQ(page_flow_lines(65535, "horizontal")[4], "    .vis_slot_ref = 0,");
    EXPECT_EQ(page_flow_lines(7, "horizontal")[4], "    .vis_slot_ref = 8,");
    // Only the exact lower-case word horizontal selects the horizontal axis. Other spellings and
    // the empty string fall back to vertical.
    for (const char* axis : {"Horizontal", "x", "vertical", ""})
        EXPECT_NE(page_flow_lines(0, axis)[2].find("QEN_GESTURE_AXIS_VERTICAL"), std::string::npos) << axis;

    // Easing names are matched exactly, and whatever is not recognised becomes LINEAR. That
    // includes ease_in, which has no constant of its own here, and the capitalised Ease_Out.
    const struct {
        const char* easing;
        const char* constant;
    } easings[] = {{"linear", "QEN_STACK_VIEW_EASE_LINEAR"}, {"ease_in", "QEN_STACK_VIEW_EASE_LINEAR"},
                   {"", "QEN_STACK_VIEW_EASE_LINEAR"},       {"ease_out", "QEN_STACK_VIEW_EASE_OUT"},
                   {"Ease_Out", "QEN_STACK_VIEW_EASE_LINEAR"}, {"ease_in_out", "QEN_STACK_VIEW_EASE_IN_OUT"}};
    for (const auto& e : easings) {
        ObjectProps stack = record("s", "stackview");
        stack.stack_view_config = StackViewConfig{};
        stack.stack_view_config->transition_easing = e.easing;
        const Lines lines = section_lines(objects::write_configurations, std::vector{stack});
        EXPECT_EQ(lines[3], fmt::format("    .transition_ms = 0, .transition_easing = {},", e.constant)) << e.easing;
    }

    // The edge has no fallback: its text is upper-cased and appended to QEN_DRAWER_EDGE_, so even
    // bottom_2 yields QEN_DRAWER_EDGE_BOTTOM_2.
    const struct {
        const char* edge;
        const char* constant;
    } edges[] = {{"left", "LEFT"}, {"Top", "TOP"}, {"bottom_2", "BOTTOM_2"}};
    for (const auto& e : edges) {
        ObjectProps drawer = record("d", "drawer");
        drawer.drawer_config = DrawerConfig{e.edge, 0, 0, 0, 0, 0, false};
        const Lines lines = section_lines(objects::write_configurations, std::vector{drawer});
        EXPECT_NE(lines[1].find(fmt::format(".edge = QEN_DRAWER_EDGE_{}, .initially_open = 0,", e.constant)),
                  std::string::npos)
            << e.edge;
    }
}

}  // namespace
}  // namespace qenc::codegen::test
