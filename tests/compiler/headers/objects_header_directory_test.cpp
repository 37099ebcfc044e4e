/*
 * Checks the component directory written by objects::write_directory and the visibility and chart
 * code written by objects::write_tail. The directory consists of an entry table sorted by 32-bit
 * name key, optional route tables that refer to entries by their index in that sorted table, and a
 * closing struct that ties them together. A change to the sort order therefore changes the route
 * indices as well. The tail does not sort by key: it handles one record after another, with a
 * record's chart helpers ahead of its visibility block.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "headers/objects_header_sections.hpp"
#include "objects_header_fixture.hpp"

namespace qenc::codegen::test {
namespace {

// The theme entry uses the scene's own key macro and shows up as theme in the trailing comment,
// while its property array keeps the full record name. Neither of its rows is named value, so no
// route table is written, and the directory holds NULL with a count of 0 for both kinds.
TEST(ObjectsHeaderDirectory, ThemeOnly) {
    const std::vector<ObjectProps> records = {theme({row("primary", "color"), row("accent", "color")})};
    EXPECT_EQ(section_lines(objects::write_directory, records),
              (Lines{"static const qen_component_entry_t qen_obj_entries_main[] = {",
                     "    { .key = QEN_THEME_KEY_MAIN, .kind = QEN_COMPONENT_KIND_GENERIC, .prop_count = 2, .reserved = 0,",
                     "      .props = qen_obj_props_main___qen_theme, .config = NULL, }, /* container: theme */",
                     "};",
                     "",
                     "static const qen_component_directory_t qen_obj_directory_main = {",
                     "    .entries = qen_obj_entries_main, .count = 1,",
                     "    .routes = NULL, .route_count = 0,",
                     "    .property_routes = NULL, .property_route_count = 0,",
                     "};",
                     ""}));
}

// Only the row named value is routed. Its bind 5 goes into the first table, and its slot 0 becomes
// .property_ref = 1 in the second, since references are the slot plus one. The color row with bind
// 6 and slot 1 counts towards .prop_count but gets no route.
TEST(ObjectsHeaderDirectory, RangeComponentWithRoutes) {
    ObjectProps volume = record("volume", "slider", {row("value", "i32", 5, 0), row("color", "color", 6, 1)});
    volume.range_config = RangeConfig{0, 100};
    EXPECT_EQ(section_lines(objects::write_directory, std::vector{volume}),
              (Lines{"static const qen_component_entry_t qen_obj_entries_main[] = {",
                     "    { .key = QEN_OBJ_KEY_VOLUME, .kind = QEN_COMPONENT_KIND_RANGE, .prop_count = 2, .reserved = 0,",
                     "      .props = qen_obj_props_main_volume, .config = &qen_obj_range_main_volume, }, /* slider: "
                     "volume */",
                     "};",
                     "",
                     "static const qen_component_route_t qen_obj_routes_main[] = {",
                     "    { .bind = 5, .entry = 0 },",
                     "};",
                     "",
                     "static const qen_component_property_route_t qen_obj_property_routes_main[] = {",
                     "    { .property_ref = 1, .entry = 0 },",
                     "};",
                     "",
                     "static const qen_component_directory_t qen_obj_directory_main = {",
                     "    .entries = qen_obj_entries_main, .count = 1,",
                     "    .routes = qen_obj_routes_main, .route_count = 1,",
                     "    .property_routes = qen_obj_property_routes_main, .property_route_count = 1,",
                     "};",
                     ""}));
}

// Entries in key order: "volume" (0x2EE0698F) before "power" (0xF54F2346);
// a route id shared by two records goes to the first in key order.
TEST(ObjectsHeaderDirectory, KeyOrderFirstRouteWinsInternalKeysAsNumbers) {
    // Both power and volume have a value row with bind 3, and power comes first in the input, so
    // input order and key order would pick different winners. The names Value and values are near
    // misses that must not be routed.
    const std::vector<ObjectProps> records = {
        record("power", "toggle", {row("value", "bool", 3, 9), row("value", "bool", 8, 8)}),
        record("volume", "arc", {row("Value", "i32", 1, 1), row("value", "i32", 3, 2)}),
        record("__tmp1", "label", {row("values", "i32", 4, 4)}),
        record("a__b", "container"),
    };
    const Lines lines = section_lines(objects::write_directory, records);
    std::vector<std::string> entries;
    for (const std::string& line : lines)
        if (line.starts_with("    { .key")) entries.push_back(line);
    // __tmp1 begins with two underscores and has no key macro, so its entry carries the number
    // itself. In a__b the underscores are not at the start, and the macro is used as normal.
    EXPECT_EQ(entries,
              (std::vector<std::string>{
                  "    { .key = QEN_OBJ_KEY_VOLUME, .kind = QEN_COMPONENT_KIND_RANGE, .prop_count = 2, .reserved = 0,",
                  "    { .key = 0x4730B65Bu, .kind = QEN_COMPONENT_KIND_GENERIC, .prop_count = 1, .reserved = 0,",
                  "    { .key = QEN_OBJ_KEY_A__B, .kind = QEN_COMPONENT_KIND_GENERIC, .prop_count = 0, .reserved = 0,",
                  "    { .key = QEN_OBJ_KEY_POWER, .kind = QEN_COMPONENT_KIND_TOGGLE, .prop_count = 2, .reserved = 0,"}))
        ;
    const auto routes = std::ranges::find(lines, "static const qen_component_route_t qen_obj_routes_main[] = {");
    ASSERT_NE(routes, lines.end());
    // Bind 3 goes to entry 0, which is volume. The closing brace right after it shows that bind 8
    // is absent: only the first value row of a record is considered.
    EXPECT_EQ(Lines(routes + 1, routes + 3), (Lines{"    { .bind = 3, .entry = 0 },", "};"}));
    const auto property_routes =
        std::ranges::find(lines, "static const qen_component_property_route_t qen_obj_property_routes_main[] = {");
    ASSERT_NE(property_routes, lines.end());
    // Property references are distinct here, so both records keep a route: slot 2 of volume gives
    // 3, and slot 9 of power gives 10 with entry 3, its place in key order. Slot 8 from power's
    // second value row does not appear.
    EXPECT_EQ(Lines(property_routes + 1, property_routes + 4),
              (Lines{"    { .property_ref = 3, .entry = 0 },", "    { .property_ref = 10, .entry = 3 },", "};"}));
    EXPECT_NE(std::ranges::find(lines, "    .entries = qen_obj_entries_main, .count = 4,"), lines.end());
    // A record with neither rows nor a configuration still gets an entry, with NULL for both
    // pointers.
    EXPECT_NE(std::ranges::find(lines, "      .props = NULL, .config = NULL, }, /* container: a__b */"), lines.end());
}

// The kind constant and the configuration pointer are chosen independently. The first part sets
// only the kind text and no configuration, and the second sets configurations on a plain label.
TEST(ObjectsHeaderDirectory, KindAndConfigurationPointers) {
    // Kinds are compared exactly, and unknown ones become GENERIC. The widget type is spelled
    // stackview, so stack_view is unknown here even though the generated names contain it.
    const struct {
        const char* kind;
        const char* constant;
    } kinds[] = {{"arc", "RANGE"},           {"slider", "RANGE"},     {"progress", "RANGE"},
                 {"list", "LIST"},           {"grid", "GRID"},        {"wheel", "WHEEL"},
                 {"drawer", "DRAWER"},       {"toggle", "TOGGLE"},    {"dropdown", "DROPDOWN"},
                 {"page_flow", "PAGE_FLOW"}, {"stackview", "STACK_VIEW"}, {"message_list", "MESSAGE_LIST"},
                 {"stack_view", "GENERIC"},  {"Slider", "GENERIC"},   {"image", "GENERIC"}};
    for (const auto& k : kinds) {
        const Lines lines = section_lines(objects::write_directory, std::vector{record("w", k.kind)});
        // Doubled braces in a fmt format string stand for one literal brace.
        EXPECT_EQ(lines[1], fmt::format("    {{ .key = QEN_OBJ_KEY_W, .kind = QEN_COMPONENT_KIND_{}, .prop_count = 0, "
                                        ".reserved = 0,",
                                        k.constant))
            << k.kind;
    }

    // Each record has the named configuration and every one after it in priority order.
    const struct {
        const char* family;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*add)(ObjectProps&);
    } priority[] = {
        {"dropdown", [](ObjectProps& r) { r.dropdown_config = DropdownConfig{}; }},
        {"message_list", [](ObjectProps& r) { r.message_list_config = MessageListConfig{}; }},
        {"grid", [](ObjectProps& r) { r.grid_config = GridConfig{}; }},
        {"list", [](ObjectProps& r) { r.list_config = ListConfig{}; }},
        {"drawer", [](ObjectProps& r) { r.drawer_config = DrawerConfig{}; }},
        {"range", [](ObjectProps& r) { r.range_config = RangeConfig{}; }},
        {"page_flow", [](ObjectProps& r) { r.page_flow_config = PageFlowConfig{}; }},
        {"stack_view", [](ObjectProps& r) { r.stack_view_config = StackViewConfig{}; }},
    };
    // Round 0 sets all eight configurations and expects dropdown. Each later round leaves out the
    // current winner, so round 1 expects message_list, and the last round has only stack_view.
    // This proves the whole order and not just the top choice.
    for (std::size_t first = 0; first < std::size(priority); ++first) {
        ObjectProps r = record("w", "label");
        for (std::size_t i = first; i < std::size(priority); ++i) priority[i].add(r);
        const Lines lines = section_lines(objects::write_directory, std::vector{r});
        EXPECT_EQ(lines[2], fmt::format("      .props = NULL, .config = &qen_obj_{}_main_w, }}, /* label: w */",
                                        priority[first].family));
    }
}

// Takes a position and a size but stores corners, as the emitted .bounds does: target(-5, 0, 20,
// 10) gives {-5,0,15,10}. The remaining fields keep their defaults, which print as zeros and NULL.
VisibilityTarget target(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    VisibilityTarget t;
    t.scene_content_id = 77;
    t.x1 = x;
    t.y1 = y;
    t.x2 = x + w;
    t.y2 = y + h;
    return t;
}

// By key, volume would precede power, so the expected order rules out the key sort used for the
// directory. The theme and bare records have no target and leave no lines, not even a blank one.
TEST(ObjectsHeaderTail, VisibilityBlocksInInputOrder) {
    ObjectProps power = record("power", "toggle");
    power.visibility_target = target(-5, 0, 20, 10);
    power.visibility_target->group_ref = 1;
    // A non-empty slot list gets an array of its own ahead of the target that points to it. The
    // volume target has no slots, so it gets no array, NULL and a count of 0.
    power.visibility_target->visible_slots = {3, 7};
    power.visibility_target->width_slot_ref = 4;
    power.visibility_target->width_min = -2;
    power.visibility_target->width_max = 300;
    // Width and height slot references are printed as stored. 65535 is not turned into 0 here.
    power.visibility_target->height_slot_ref = 65535;
    power.visibility_target->height_min = 1;
    power.visibility_target->height_max = 2;
    ObjectProps volume = record("volume", "slider");
    volume.visibility_target = target(10, 20, 100, 50);
    const std::vector<ObjectProps> records = {power, theme({}), volume, record("bare", "label")};
    EXPECT_EQ(
        section_lines(objects::write_tail, records),
        (Lines{"static const uint16_t qen_main_power_visibility_slots[] = {3,7};",
               "static const nox_qen_visibility_target_t qen_main_power_visibility = { .scene_content_id = 77u, "
               ".bounds = {-5,0,15,10}, .group_ref = 1, .visible_slots = qen_main_power_visibility_slots, "
               ".visible_slot_count = 2, .width_slot_ref = 4, .height_slot_ref = 65535, .width_min = -2, .width_max = "
               "300, .height_min = 1, .height_max = 2 };",
               "static inline nox_err_t qen_main_power_get_effective_visible(nox_qen_handle_t qen, bool *out_visible) "
               "{ return nox_qen_query_visibility(qen, &qen_main_power_visibility, out_visible); }",
               "",
               "static const nox_qen_visibility_target_t qen_main_volume_visibility = { .scene_content_id = 77u, "
               ".bounds = {10,20,110,70}, .group_ref = 0, .visible_slots = NULL, .visible_slot_count = 0, "
               ".width_slot_ref = 0, .height_slot_ref = 0, .width_min = 0, .width_max = 0, .height_min = 0, "
               ".height_max = 0 };",
               "static inline nox_err_t qen_main_volume_get_effective_visible(nox_qen_handle_t qen, bool *out_visible) "
               "{ return nox_qen_query_visibility(qen, &qen_main_volume_visibility, out_visible); }",
               ""}));
}

// Two charts are used so that the order is checked both between records and within one: everything
// for loads comes first, then the helpers for temps, then the target of temps.
TEST(ObjectsHeaderTail, ChartHelpersBeforeTheRecordsOwnVisibilityBlock) {
    ObjectProps chart = record("temps", "chart");
    ChartSeriesApi series;
    series.point_binds = {4, 5};
    series.scene_content_id = 0xAB;
    series.value_min = 0;
    series.value_max = 100;
    chart.series = {series};
    chart.visibility_target = target(0, 0, 10, 10);
    // Copied after the series and target have been set, so the two charts differ only in name and
    // in the missing target.
    ObjectProps hidden_chart = chart;
    hidden_chart.name = "loads";
    hidden_chart.visibility_target.reset();
    const Lines lines = section_lines(objects::write_tail, std::vector{hidden_chart, chart});
    // Index of the first line that contains the text anywhere, or lines.size() if there is none. A
    // missing series helper therefore yields the largest possible index and fails the comparisons
    // below.
    const auto position = [&](std::string_view prefix) {
        return std::ranges::find_if(lines, [&](const std::string& l) { return l.find(prefix) != std::string::npos; }) -
               lines.begin();
    };
    const auto loads_series = position("qen_main_loads_series");
    const auto temps_series = position("qen_main_temps_series");
    // The trailing equals sign selects the definition of the target, not the getter that takes its
    // address.
    const auto temps_target = position("qen_main_temps_visibility =");
    EXPECT_LT(loads_series, temps_series);
    EXPECT_LT(temps_series, temps_target);
    // Equal to the size means not found: a chart without a target gets no visibility code.
    EXPECT_EQ(position("qen_main_loads_visibility"), static_cast<std::ptrdiff_t>(lines.size()));
}

}  // namespace
}  // namespace qenc::codegen::test
