// The configuration step of the container path: clipping containers,
// drawers, page flows and stack views with their transform groups and
// offset states, and the dropdown's selection property.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container_fixture.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

using diagnostics::Diagnostic;
using scene::ir::kNone16;
using scene::ir::StatePhase;
using scene::ir::TransformGroup;

// Lowers small scenes through lower_containers and checks what the container configuration leaves
// in the context: a transform group and a TransformConfig for each clipping or moving container,
// and for the moving kinds two offset states, x then y. Groups are numbered in the order they are
// made, while configs are keyed by object index, so the two numbers differ as soon as a scene
// holds other objects. Later steps use these results: the state reordering rewrites the slots kept
// in the groups, and navigation requests are resolved to group numbers. This helper wraps one
// object in a 320x240 scene.
std::string one_object(const std::string& object) {
    return R"({"w": 320, "h": 240, "objects": [)" + object + "]}";
}

TEST(LowerConfigureTest, ClippingContainers) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "layer", "x": 10, "y": 20, "w": 100, "h": 50, "clip_children": true, "bg_color": "#000000"},
        {"type": "container", "w": 30, "h": 30, "clip_children": false, "bg_color": "#000000"},
        {"type": "container", "w": 30, "h": 30, "bg_color": "#000000"},
        {"type": "container", "x": 1, "y": 2, "w": 30, "h": 40, "clip_children": true, "bg_color": "#000000"}]})");
    const auto& ctx = run->ctx();
    // The viewport of a clip is the container's own rectangle as corners: x 10 with w 100 ends at
    // 110, y 20 with h 50 at 70. Fields not set here must keep their defaults, because whole
    // groups are compared.
    TransformGroup layer;
    layer.viewport_x1 = layer.x1 = 10;
    layer.viewport_y1 = layer.y1 = 20;
    layer.viewport_x2 = layer.x2 = 110;
    layer.viewport_y2 = layer.y2 = 70;
    TransformGroup box;
    box.viewport_x1 = box.x1 = 1;
    box.viewport_y1 = box.y1 = 2;
    box.viewport_x2 = box.x2 = 31;
    box.viewport_y2 = box.y2 = 42;
    EXPECT_EQ(ctx.transform_groups, (std::vector<TransformGroup>{layer, box}));

    TransformConfig clip;
    // A clip has no axis, easing or edge in the scene, but its config still carries the default
    // words for them.
    clip.kind = "clip";
    clip.axis = "horizontal";
    clip.easing = "linear";
    clip.edge = "top";
    clip.viewport_x1 = 10;
    clip.viewport_y1 = 20;
    clip.viewport_x2 = 110;
    clip.viewport_y2 = 70;
    TransformConfig second = clip;
    second.viewport_x1 = 1;
    second.viewport_y1 = 2;
    second.viewport_x2 = 31;
    second.viewport_y2 = 42;
    // The group number is an index into transform_groups, whereas the map key is the object index:
    // object 3 owns group 1, because objects 1 and 2 made no group.
    second.group = 1;
    EXPECT_EQ(ctx.transform_configs, (std::map<std::size_t, TransformConfig>{{0, clip}, {3, second}}));
    // Only clip_children set to true raises the flag; an explicit false and a missing field both
    // leave 0.
    EXPECT_EQ(run->state->container_flags, (std::vector<std::uint8_t>{1, 0, 0, 1}));
    // A clip does not move, so it needs no offset states.
    EXPECT_TRUE(ctx.states.empty());
    EXPECT_EQ(run->state->commands.size(), 4u);
}

// Either dimension being a bounded runtime value is enough to refuse the clip. The error is placed
// on clip_children, not on the dynamic field, and the object then leaves no command, group or
// config behind.
TEST(LowerConfigureTest, ClippingNeedsAFixedSize) {
    DriverScene scene;
    for (const char* field : {"w", "h"}) {
        auto run = lower_containers(
            scene, one_object(std::string(R"({"type": "layer", "w": 100, "h": 50, "clip_children": true,
                "bg_color": "#000000", "__qen_dynamic": {")") +
                              field + R"(": {"min": 1, "max": 60, "default": 50}}})"));
        EXPECT_EQ(run->reported(),
                  qenc::test::scene::reported({scene.located(
                      "error", "QENC-RS-CLIP-SIZE",
                      "clip_children requires fixed w and h; move the container with x/y or resize its content",
                      "$.objects[0].clip_children", 0, "clip_children")}))
            << field;
        EXPECT_TRUE(run->state->commands.empty()) << field;
        EXPECT_TRUE(run->ctx().transform_groups.empty()) << field;
        EXPECT_TRUE(run->ctx().transform_configs.empty()) << field;
    }
}

// The initial offsets of the moving kinds: x and y state values and the viewport's top.
TEST(LowerConfigureTest, InitialOffsets) {
    DriverScene scene;
    struct Row {
        std::string object;
        std::int16_t x;
        std::int16_t y;
        std::int16_t viewport_y1;
    };
    // A closed drawer starts one full size beyond its edge: w 200 on the right gives +200, h 120
    // at the top gives -120. Pages start at minus the page number times the page size. For the
    // vertical page flow with page 2 the page height is 300 - 40 = 260, so y is -520, and the bar
    // moves the viewport top from 10 to 50.
    const Row rows[] = {
        {R"({"type": "drawer", "w": 200, "h": 120, "edge": "right"})", 200, 0, 10},
        {R"({"type": "drawer", "w": 200, "h": 120, "edge": "left"})", -200, 0, 10},
        {R"({"type": "drawer", "w": 200, "h": 120, "edge": "bottom"})", 0, 120, 10},
        {R"({"type": "drawer", "w": 200, "h": 120, "edge": "top"})", 0, -120, 10},
        {R"({"type": "drawer", "w": 200, "h": 120})", 0, -120, 10},
        // Any other edge slides along y by the width.
        {R"({"type": "drawer", "w": 200, "h": 120, "edge": "middle"})", 0, 200, 10},
        {R"({"type": "drawer", "w": 200, "h": 120, "edge": "right", "open": true})", 0, 0, 10},
        {R"({"type": "drawer", "w": 200, "h": 120, "edge": "top", "open": true})", 0, 0, 10},
        {R"({"type": "page_flow", "w": 100, "h": 300, "bar_height": 40, "axis": "vertical",
             "initial_page": 2})", 0, -520, 50},
        // The tab bar is 56 high unless set; a horizontal page is the full width.
        {R"({"type": "page_flow", "w": 100, "h": 300, "selected": 3})", -300, 0, 66},
        {R"({"type": "page_flow", "w": 100, "h": 300, "axis": "vertical", "selected": 1})", 0, -244, 66},
        {R"({"type": "stackview", "w": 100, "h": 80, "selected": 1, "initial_page": 3})", -100, 0, 10},
        {R"({"type": "stackview", "w": 100, "h": 80, "initial_page": 3, "axis": "vertical"})", 0, -240, 10},
        // A negative or non-integer choice is page 0; it does not fall back to initial_page.
        {R"({"type": "stackview", "w": 100, "h": 80, "selected": -2, "initial_page": 3})", 0, 0, 10},
        {R"({"type": "stackview", "w": 100, "h": 80, "selected": "2", "initial_page": 3})", 0, 0, 10},
        {R"({"type": "stackview", "w": 100, "h": 80, "selected": 1.0})", 0, 0, 10},
        // Up to the edge of the signed 16-bit state.
        {R"({"type": "stackview", "w": 8192, "h": 80, "selected": 4})", -32768, 0, 10},
    };
    for (const Row& row : rows) {
        json::Value object = qenc::test::scene::value(row.object);
        // The y of 10 is the base of the viewport tops in the table; with the default bar of 56
        // the top becomes 66.
        object["x"] = 5;
        object["y"] = 10;
        object["bg_color"] = "#000000";
        auto run = lower_containers(scene, one_object(object.dump()));
        EXPECT_TRUE(run->reported().empty()) << row.object << run->reported().dump();
        const auto& ctx = run->ctx();
        ASSERT_EQ(ctx.states.size(), 2u) << row.object;
        // Negative offsets are stored sign-extended in the unsigned 32-bit state: -100 becomes
        // 4294967196. Casting from int16_t by way of int32_t gives the same pattern.
        EXPECT_EQ(ctx.states[0].value, static_cast<std::uint32_t>(std::int32_t{row.x})) << row.object;
        EXPECT_EQ(ctx.states[1].value, static_cast<std::uint32_t>(std::int32_t{row.y})) << row.object;
        // Comparing with a StateDefault made from the value alone shows that the other fields keep
        // their defaults.
        for (const auto& state : ctx.states) {
            EXPECT_EQ(state, (scene::ir::StateDefault{state.value})) << row.object;
        }
        // The transform phase is what later sorts these states behind the ordinary and visibility
        // ones.
        EXPECT_EQ(ctx.phases, (std::vector<StatePhase>{StatePhase::transform, StatePhase::transform})) << row.object;
        ASSERT_EQ(ctx.transform_groups.size(), 1u) << row.object;
        const TransformGroup& group = ctx.transform_groups[0];
        EXPECT_EQ(group.state_x, 0) << row.object;
        EXPECT_EQ(group.state_y, 1) << row.object;
        EXPECT_EQ(group.viewport_y1, row.viewport_y1) << row.object;
        // The group's own rectangle still begins at the object's y of 10, even where a tab bar
        // pushes the viewport further down.
        EXPECT_EQ(group.y1, 10) << row.object;
        EXPECT_EQ(group.parent_group, kNone16) << row.object;
        EXPECT_EQ(group.flags, 0) << row.object;
        ASSERT_TRUE(ctx.transform_configs.contains(0)) << row.object;
        EXPECT_EQ(ctx.transform_configs.at(0).viewport_y1, row.viewport_y1) << row.object;
        EXPECT_EQ(ctx.transform_configs.at(0).group, 0) << row.object;
        EXPECT_EQ(run->state->container_flags[0], 1) << row.object;
    }
}

// An offset the signed 16-bit state cannot hold is refused where it was chosen.
TEST(LowerConfigureTest, OffsetsBeyondSixteenBitsAreReported) {
    DriverScene scene;
    struct Row {
        std::string object;
        std::string field;
        std::string what;
    };
    // The error names the field the bad number came from. Page 40 times 1000 is 40000, past 32768,
    // and is blamed on selected; 5 times 8192 is 40960 and is blamed on initial_page. The largest
    // 64-bit page number must be refused as well, although multiplying it by 100 does not fit 64
    // bits. The drawers have corners within range, from -20000 to 20000, but a closed offset of
    // 40000 in size.
    const Row rows[] = {
        {R"({"type": "page_flow", "w": 1000, "h": 100, "selected": 40})", "selected", "initial offset"},
        {R"({"type": "stackview", "w": 8192, "h": 80, "initial_page": 5})", "initial_page", "initial offset"},
        {R"({"type": "stackview", "w": 100, "h": 80, "selected": 9223372036854775807})", "selected",
         "initial offset"},
        {R"({"type": "page_flow", "w": 100, "h": 2, "bar_height": 40000, "axis": "vertical", "selected": 1})",
         "bar_height", "viewport"},
        {R"({"type": "page_flow", "w": 100, "h": 20, "bar_height": -33000, "axis": "vertical"})", "bar_height",
         "viewport"},
        {R"({"type": "drawer", "x": -20000, "w": 40000, "h": 100, "edge": "left"})", "w", "initial offset"},
        {R"({"type": "drawer", "y": -20000, "w": 100, "h": 40000, "edge": "bottom"})", "h", "initial offset"},
    };
    for (const Row& row : rows) {
        auto run = lower_containers(scene, one_object(row.object));
        EXPECT_EQ(run->reported(),
                  qenc::test::scene::reported({scene.located(
                      "error", "QENC-RS-OBJECT-BOUNDS",
                      "$.objects[0]." + row.field + ": " + row.what + " exceeds QSB i16 coordinate range",
                      "$.objects[0]." + row.field, 0, row.field)}))
            << row.object;
        // A refused offset must leave nothing half made: no state, group or config.
        EXPECT_TRUE(run->ctx().states.empty()) << row.object;
        EXPECT_TRUE(run->ctx().transform_groups.empty()) << row.object;
        EXPECT_TRUE(run->ctx().transform_configs.empty()) << row.object;
    }
    // Open, the wide drawer starts in place.
    auto open = lower_containers(
        scene, one_object(R"({"type": "drawer", "x": -20000, "w": 40000, "h": 100, "edge": "left", "open": true,
                             "bg_color": "#000000"})"));
    EXPECT_TRUE(open->reported().empty()) << open->reported().dump();
    EXPECT_EQ(open->ctx().states.size(), 2u);
}

TEST(LowerConfigureTest, ConfigurationKeepsEverySetting) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "rect", "w": 10, "h": 10, "bg_color": "#000000"},
        {"type": "stackview", "name": "stack", "x": 3, "y": 4, "w": 100, "h": 80, "page_count": 3,
         "initial_page": 1, "capacity": 4, "transition_ms": 250, "transition_easing": "ease_out",
         "axis": "vertical", "bg_color": "#000000"},
        {"type": "page_flow", "name": "pages", "w": 100, "h": 80, "page_count": 2, "cyclic": true,
         "stop_anywhere": true, "page_extent": 90, "bar_height": 0, "selected": 1, "bg_color": "#000000"},
        {"type": "drawer", "name": "menu", "w": 50, "h": 80, "edge": "left", "open": true, "bg_color": "#000000"}]})");
    const auto& configs = run->ctx().transform_configs;
    // The rect at index 0 gets no config, which shifts the keys to 1, 2 and 3 while the groups
    // count from 0.
    ASSERT_EQ(configs.size(), 3u);

    TransformConfig stack;
    stack.kind = "stackview";
    stack.name = "stack";
    stack.axis = "vertical";
    stack.easing = "ease_out";
    stack.edge = "top";
    stack.viewport_x1 = 3;
    stack.viewport_y1 = 4;
    stack.viewport_x2 = 103;
    stack.viewport_y2 = 84;
    // The page choice is kept under the field that gave it: initial_page here, selected for the
    // page flow below.
    stack.initial_page = 1;
    stack.capacity = 4;
    stack.transition_ms = 250;
    stack.group = 0;
    stack.page_count = 3;
    EXPECT_EQ(configs.at(1), stack);

    TransformConfig pages;
    pages.kind = "page_flow";
    pages.name = "pages";
    pages.axis = "horizontal";
    pages.easing = "linear";
    pages.edge = "top";
    pages.viewport_x2 = 100;
    // The explicit bar_height of 0 is honoured and not replaced by the default of 56, so the
    // viewport keeps its full height from 0 to 80.
    pages.viewport_y2 = 80;
    pages.page_extent = 90;
    pages.selected = 1;
    pages.group = 1;
    pages.page_count = 2;
    // The true flags of the scene are stored as 1.
    pages.cyclic = 1;
    pages.stop_anywhere = 1;
    EXPECT_EQ(configs.at(2), pages);

    TransformConfig menu;
    menu.kind = "drawer";
    menu.name = "menu";
    menu.axis = "horizontal";
    menu.easing = "linear";
    menu.edge = "left";
    menu.viewport_x2 = 50;
    menu.viewport_y2 = 80;
    menu.group = 2;
    menu.open = 1;
    EXPECT_EQ(configs.at(3), menu);

    // Offset states follow each other, x then y, per container.
    const auto& groups = run->ctx().transform_groups;
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].state_x, 0);
    EXPECT_EQ(groups[0].state_y, 1);
    EXPECT_EQ(groups[0].x1, 3);
    EXPECT_EQ(groups[0].y2, 84);
    EXPECT_EQ(groups[2].state_x, 4);
    EXPECT_EQ(groups[2].state_y, 5);
    // State 2 is the x offset of the page flow, after the two states of the stack view. It is
    // -100, page 1 times the width of 100; the page_extent of 90 is kept in the config but does
    // not enter the offset.
    EXPECT_EQ(run->ctx().states[2].value, static_cast<std::uint32_t>(-100));
}

// Offset states come last in the wire order, after the visibility states.
TEST(LowerConfigureTest, OffsetStatesFollowEveryOtherState) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "drawer", "w": 50, "h": 80, "edge": "right", "bg_color": "#000000"},
        {"type": "rect", "w": 10, "h": 10, "bg_color": "#000000", "bind": "tint"}]})");
    auto& ctx = run->ctx();
    // Registered after lowering, so the states begin in the order drawer x, drawer y, tint, seen.
    ctx.register_visible_property(std::string_view("seen"), true, {}, 1);
    ASSERT_EQ(ctx.states.size(), 4u);
    const std::vector<std::uint16_t> remap = ctx.reorder_states_for_wire(run->state->commands.size());
    // The entry at an old slot gives its new slot: the drawer's 0 and 1 move to 2 and 3, tint goes
    // from 2 to 0 and seen from 3 to 1.
    EXPECT_EQ(remap, (std::vector<std::uint16_t>{2, 3, 0, 1}));
    // The group refers to its states by slot, so the reordering has to rewrite these numbers too;
    // otherwise the drawer would be moved by tint and seen.
    EXPECT_EQ(ctx.transform_groups[0].state_x, 2);
    EXPECT_EQ(ctx.transform_groups[0].state_y, 3);
    // The value moves with its state: 50 is the width of the closed drawer on the right edge.
    EXPECT_EQ(ctx.states[2].value, 50u);
    EXPECT_EQ(ctx.phases, (std::vector<StatePhase>{StatePhase::ordinary, StatePhase::visibility,
                                                   StatePhase::transform, StatePhase::transform}));
}

TEST(LowerConfigureTest, DropdownSelection) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "rect", "w": 10, "h": 10, "bg_color": "#000000"},
        {"type": "dropdown", "w": 80, "h": 20, "selected": 2},
        {"type": "dropdown", "w": 80, "h": 20, "bind": "choice"},
        {"type": "dropdown", "w": 80, "h": 20, "selected": "2"},
        {"type": "label", "parent": 1}, {"type": "label", "parent": 2}, {"type": "label", "parent": 3}]})");
    auto& ctx = run->ctx();
    struct Row {
        std::string name;
        std::uint32_t value;
    };
    // Without a bind the property is named after the object index, as in __obj1_value; with one it
    // takes the bind name. A missing selection and the string "2" both start at 0, since only an
    // integer counts.
    for (const Row& row : {Row{"__obj1_value", 2}, Row{"choice", 0}, Row{"__obj3_value", 0}}) {
        ASSERT_TRUE(ctx.state_slots.contains(row.name)) << row.name;
        const auto& state = ctx.states[ctx.state_slots.at(row.name)];
        EXPECT_EQ(state.value, row.value) << row.name;
        EXPECT_EQ(state.kind, scene::ir::StateValueKind::value) << row.name;
    }
    for (const auto& bind : ctx.binds) {
        EXPECT_EQ(bind.bind_type, ctx.codes().bind_type.i32);
        // No draw command refers to the selection; it exists only as a bound value.
        EXPECT_TRUE(bind.cmd_refs.empty());
    }
    // The count also ensures that the loop above had entries to look at.
    EXPECT_EQ(ctx.binds.size(), 3u);
    EXPECT_TRUE(ctx.transform_configs.empty());
    EXPECT_TRUE(run->reported().empty()) << run->reported().dump();
}

// Navigation actions find the lowered containers by type, name or object.
TEST(LowerConfigureTest, NavigationFindsTheLoweredContainers) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "layer", "w": 10, "h": 10, "clip_children": true, "bg_color": "#000000"},
        {"type": "drawer", "name": "left", "w": 50, "h": 80, "edge": "left", "bg_color": "#000000"},
        {"type": "drawer", "name": "right", "w": 50, "h": 80, "edge": "right", "bg_color": "#000000"}]})");
    auto& ctx = run->ctx();
    const auto open = ctx.codes().action.drawer_open;
    // Each request below names its action by index, so the three actions must be in the list
    // before the targets are resolved.
    for (int k = 0; k < 3; ++k) {
        scene::ir::ActionEntry action;
        action.action = open;
        ctx.actions.push_back(action);
    }
    // The first request asks by name, the second gives neither name nor object and takes the first
    // drawer, and the third points at object 0, which is the clip.
    ctx.nav_requests = {context::NavRequest{"right", 0, open, std::nullopt},
                        context::NavRequest{"", 1, open, std::nullopt}, context::NavRequest{"", 2, open, 0}};
    ctx.resolve_nav_targets();
    // The group number sits in the upper 16 bits of arg. The clip owns group 0, so the drawers
    // left and right are groups 1 and 2.
    EXPECT_EQ(ctx.actions[0].arg >> 16, 2u);
    EXPECT_EQ(ctx.actions[1].arg >> 16, 1u);
    // A clip is no drawer.
    EXPECT_EQ(ctx.actions[2].arg >> 16, 0u);
    EXPECT_EQ(ctx.transform_group_priority(), (std::vector<std::uint16_t>{1, 2, 0}));
}

}  // namespace
}  // namespace qenc::lower::test
