/*
 * Checks the two passes that move entries and must then repair the indices pointing at them: one
 * puts transform groups after their parents, the other puts ordinary states before visibility
 * states. Each pass works out an order, moves the entries and rewrites the holders of an old
 * index, which are spread over commands, hits, actions, effects, descriptors and lookup maps. The
 * tests tag entries by their old position, so both the new order and the rewritten references can
 * be compared. A third pass supplies the groups that the ordering should place early.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "binary/record.hpp"
#include "context_fixture.hpp"
#include "lowering/context/finalize.hpp"

namespace qenc::context {
namespace {

using scene::ir::kNone16;
using scene::ir::TransformGroup;
using test::Effect;
using test::fresh_context;

TransformGroup group_with_parent(std::uint16_t parent, std::int16_t tag) {
    TransformGroup g;
    g.parent_group = parent;
    g.x1 = tag;  // tells the groups apart after the reorder
    return g;
}

// Groups are placed by walking first the priority list and then the rest in index order; before a
// group is placed, its parent chain is. Parent indices are then translated into the new order.
TEST(OrderTransformGroups, ParentsFirstWithThePriorityGroupsEarly) {
    struct Case {
        std::string label;
        std::vector<std::uint16_t> parents;
        std::vector<std::uint16_t> priority;
        std::vector<std::int16_t> expected_tags;  // old index of each group, in new order
        std::vector<std::uint16_t> expected_parents;
    };
    // For parents {2, none, none} the walk starts at group 0, climbs to 2 and places 2, then 0,
    // then 1. The parent of old group 0 becomes 0, the new index of old group 2.
    const Case cases[] = {
        {"none", {}, {}, {}, {}},
        {"one", {kNone16}, {0}, {0}, {kNone16}},
        {"a child before its parent", {2, kNone16, kNone16}, {}, {2, 0, 1}, {kNone16, 0, kNone16}},
        {"a priority root", {kNone16, 0, kNone16}, {2}, {2, 0, 1}, {kNone16, kNone16, 1}},
        {"priority entries out of range or repeated are ignored", {kNone16, kNone16, kNone16}, {3, 1, 1, 9},
         {1, 0, 2}, {kNone16, kNone16, kNone16}},
        // Both are placed; the parents keep pointing at each other.
        {"a parent cycle is cut where the walk meets it again", {1, 0}, {}, {1, 0}, {1, 0}},
        {"a parent index out of range becomes none", {kNone16, 7, 0}, {1}, {1, 0, 2}, {kNone16, kNone16, 1}},
        {"already in order: nothing changes", {kNone16, 0, 1}, {}, {0, 1, 2}, {kNone16, 0, 1}},
    };
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        for (std::size_t i = 0; i < c.parents.size(); ++i) {
            ctx.transform_groups.push_back(group_with_parent(c.parents[i], static_cast<std::int16_t>(i)));
        }
        // The three lists of outside references stay empty here, since only the order and the
        // parents are compared.
        std::vector<std::uint16_t> commands, hits, objects;
        ctx.order_transform_groups(commands, hits, objects, c.priority);
        std::vector<std::int16_t> tags;
        std::vector<std::uint16_t> parents;
        for (const auto& g : ctx.transform_groups) {
            tags.push_back(g.x1);
            parents.push_back(g.parent_group);
        }
        EXPECT_EQ(tags, c.expected_tags) << c.label;
        EXPECT_EQ(parents, c.expected_parents) << c.label;
    }
}

// The old indices 0, 1 and 2 become 1, 2 and 0. A holder that was missed would silently point at
// another group, so a sample of each kind is set up with its old index.
TEST(OrderTransformGroups, EveryHeldGroupIndexIsRewritten) {
    DynamicLowerContext ctx = fresh_context();
    // Old order 0 (parent 2), 1, 2: new order 2, 0, 1.
    ctx.transform_groups = {group_with_parent(2, 0), group_with_parent(kNone16, 1), group_with_parent(kNone16, 2)};
    const auto& codes = ctx.codes();
    ctx.transform_configs.emplace(3, test::container_config("drawer", "d", 1));
    ctx.static_transform_roots.push_back({5, 0});
    // The map holds group indices in its lists and kNone16 for no group; its key 4 is not a group
    // index and stays.
    ctx.group_command_map[4] = {2, 0, kNone16};
    scene::ir::ActionEntry open;
    open.action = codes.action.drawer_open;
    // For this action the upper 16 bits of the argument are the group, here 0, and the lower 16
    // bits are something else that must be kept.
    open.arg = 0x0000'0042;
    scene::ir::ActionEntry keep_none = open;
    keep_none.arg = 0xFFFF'0001;
    scene::ir::ActionEntry other = open;
    // An argument of another action does not hold a group, so the same bits must stay untouched.
    other.action = codes.action.show;
    ctx.actions = {open, keep_none, other};
    ctx.push_effect_descriptor(2, codes.effect_kind.transform_group);
    // This target does not fit in 16 bits. Cutting it down would give group 0 and a wrong rewrite
    // to 1, so it is kept whole.
    ctx.push_effect_descriptor(0x1'0000, codes.effect_kind.transform_group);
    ctx.push_effect_descriptor(2, codes.effect_kind.command);
    // Index 3 is past the three groups and becomes kNone16, while kNone16 itself passes through.
    std::vector<std::uint16_t> commands{0, 1, 2, kNone16, 3}, hits{2}, objects{1, 0};

    ctx.order_transform_groups(commands, hits, objects, {});

    EXPECT_EQ(commands, (std::vector<std::uint16_t>{1, 2, 0, kNone16, kNone16}));
    EXPECT_EQ(hits, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(objects, (std::vector<std::uint16_t>{2, 1}));
    EXPECT_EQ(ctx.transform_configs.at(3).group, 2);
    EXPECT_EQ(ctx.static_transform_roots[0].group, 1);
    EXPECT_EQ(ctx.group_command_map[4], (std::vector<std::uint16_t>{0, 1, kNone16}));
    // Group 0 moves to 1, so 0x00000042 turns into 0x00010042. The next argument has 0xFFFF for no
    // group and is not changed.
    EXPECT_EQ(ctx.actions[0].arg, 0x0001'0042u);
    EXPECT_EQ(ctx.actions[1].arg, 0xFFFF'0001u);
    EXPECT_EQ(ctx.actions[2].arg, 0x0000'0042u);
    EXPECT_EQ(test::effects(ctx), (std::vector<Effect>{{0, codes.effect_kind.transform_group},
                                                       {0x1'0000, codes.effect_kind.transform_group},
                                                       {2, codes.effect_kind.command}}));
}

// The order by type is page_flow, stackview, drawer, clip, and within one type the configs follow
// their keys. Groups of static roots come last.
TEST(TransformGroupPriority, ContainerTypesInOrderThenStaticRoots) {
    DynamicLowerContext ctx = fresh_context();
    ctx.transform_configs.emplace(1, test::container_config("clip", "", 5));
    ctx.transform_configs.emplace(2, test::container_config("drawer", "", 4));
    ctx.transform_configs.emplace(3, test::container_config("page_flow", "", 3));
    ctx.transform_configs.emplace(4, test::container_config("stackview", "", 2));
    ctx.transform_configs.emplace(5, test::container_config("page_flow", "", 1));
    ctx.static_transform_roots.push_back({9, 0});
    // Keys 3 and 5 are both page_flow and give groups 3 and 1, so neither the group number nor the
    // key alone decides the order.
    EXPECT_EQ(ctx.transform_group_priority(), (std::vector<std::uint16_t>{3, 1, 2, 4, 5, 0}));
}

// The split is stable: states keep their order within each phase. The returned list is indexed by
// old slot and gives the new one, and every field below that holds a slot has to follow it.
TEST(ReorderStatesForWire, OrdinaryStatesFirstWithEveryHeldSlotRewritten) {
    using scene::ir::StatePhase;
    DynamicLowerContext ctx = fresh_context();
    const auto& codes = ctx.codes();
    const StatePhase phases[] = {StatePhase::visibility, StatePhase::ordinary, StatePhase::visibility,
                                 StatePhase::ordinary};
    // Each value is the old slot, so the values show afterwards where each state went.
    for (std::uint32_t i = 0; i < 4; ++i) ctx.push_state(test::state(scene::ir::StateValueKind::value, i), phases[i]);
    ctx.binds.push_back({{}, 0, 1, 0, codes.bind_type.i32, 0});
    scene::ir::HitEntry with, without;
    with.enabled_slot = 1;
    ctx.hits = {with, without};
    // A target with kNone16 has no property slot and must keep that marker.
    ctx.behavior_targets = {{2, 0}, {kNone16, 0}};
    scene::ir::VisGroup vis;
    vis.state_slot = 3;
    ctx.vis_groups.push_back(vis);
    TransformGroup moving;
    moving.state_x = 0;
    // There are only four states, so slot 9 has no new number and stays 9.
    moving.state_y = 9;
    ctx.transform_groups.push_back(moving);
    ctx.push_property_descriptor(2, 1, codes.state_kind.value, 0, 0, 5);
    ctx.property_table.push_back(0x02);  // a trailing byte that is no record
    ctx.state_slots.emplace("s", 0);
    ctx.object_visible_slots.emplace(1, 2);
    ctx.theme_slots.emplace("t", 3);
    ctx.object_enabled_slots.emplace(7, 1);
    ctx.render_effects[0] = {{2, codes.render_effect_kind.color, 0, 0, 0}};
    ctx.render_effects[5] = {{2, codes.render_effect_kind.color, 0, 0, 0}};  // template-local
    scene::ir::ActionEntry toggle;
    toggle.action = codes.action.animate_toggle;
    // Bytes 1 and 2 hold the slot, low byte first. The byte before them is not part of it and must
    // survive.
    toggle.params = {0xAA, 0x03, 0x00};
    scene::ir::ActionEntry short_toggle = toggle;
    short_toggle.params = {0x03};
    ctx.actions = {toggle, short_toggle};

    // Commands from 5 on are template-local, so render effects on command 5 keep their old
    // property numbers.
    const auto remap = ctx.reorder_states_for_wire(5);

    // Ordinary states 1 and 3 move to 0 and 1, visibility states 0 and 2 to 2 and 3. Read by old
    // slot, this gives 2, 0, 3, 1.
    EXPECT_EQ(remap, (std::vector<std::uint16_t>{2, 0, 3, 1}));
    std::vector<std::uint32_t> values;
    for (const auto& s : ctx.states) values.push_back(s.value);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 3, 0, 2}));
    EXPECT_EQ(ctx.phases, (std::vector<StatePhase>{StatePhase::ordinary, StatePhase::ordinary,
                                                   StatePhase::visibility, StatePhase::visibility}));
    EXPECT_EQ(ctx.binds[0].state_slot, 2);
    EXPECT_EQ(ctx.hits[0].enabled_slot, std::optional<std::uint16_t>(0));
    EXPECT_EQ(ctx.hits[1].enabled_slot, std::nullopt);
    EXPECT_EQ(ctx.behavior_targets[0].property, 3);
    EXPECT_EQ(ctx.behavior_targets[1].property, kNone16);
    EXPECT_EQ(ctx.vis_groups[0].state_slot, 1);
    EXPECT_EQ(ctx.transform_groups[0].state_x, 2);
    EXPECT_EQ(ctx.transform_groups[0].state_y, 9);
    // Only the slot inside the whole record is rewritten, from 2 to 3. The lone byte after it
    // equals the old slot but is no record.
    EXPECT_EQ(*binary::get_field<std::uint16_t>(ctx.property_table, 0,
                                                format::layouts().qsb.property_descriptor.state_slot),
              3);
    EXPECT_EQ(ctx.property_table.back(), 0x02);
    EXPECT_EQ(ctx.state_slots.at("s"), 2);
    EXPECT_EQ(ctx.object_visible_slots.at(1), 3);
    EXPECT_EQ(ctx.theme_slots.at("t"), 1);
    EXPECT_EQ(ctx.object_enabled_slots.at(7), 0);
    EXPECT_EQ(ctx.render_effects[0][0].property, 3);
    EXPECT_EQ(ctx.render_effects[5][0].property, 2);
    EXPECT_EQ(ctx.actions[0].params, (std::vector<std::uint8_t>{0xAA, 0x01, 0x00}));
    EXPECT_EQ(ctx.actions[1].params, (std::vector<std::uint8_t>{0x03}));
}

// Three ways to end with an unchanged order. When the phases do not match the states in number,
// they cannot be used to sort, so the order stays and the phases are not adjusted.
TEST(ReorderStatesForWire, IdentityOrderChangesNothing) {
    using scene::ir::StatePhase;
    struct Case {
        std::string label;
        std::vector<StatePhase> phases;
        std::size_t states;
        std::vector<std::uint16_t> expected;
    };
    const Case cases[] = {
        {"visibility states already last", {StatePhase::ordinary, StatePhase::visibility}, 2, {0, 1}},
        {"phases of another length", {StatePhase::visibility}, 2, {0, 1}},
        {"no states", {}, 0, {}},
    };
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        for (std::size_t i = 0; i < c.states; ++i) {
            ctx.states.push_back(test::state(scene::ir::StateValueKind::value, 0));
        }
        ctx.phases = c.phases;
        ctx.binds.push_back({{}, 0, 1, 0, 0, 0});
        ctx.state_slots.emplace("x", 0);
        // With no states the returned list is empty, and the slot 0 held in the map still has to
        // survive the lookup.
        EXPECT_EQ(ctx.reorder_states_for_wire(0), c.expected) << c.label;
        EXPECT_EQ(ctx.phases, c.phases) << c.label;
        EXPECT_EQ(ctx.state_slots.at("x"), 0) << c.label;
    }
}

}  // namespace
}  // namespace qenc::context
