/*
 * Runs visibility-group registrations on a fresh DynamicLowerContext and compares what they leave
 * behind with tables written out by hand. A registration may add a state and a bind, then appends
 * one group per span, one property descriptor and one effect record per group. The links between
 * these are checked as numbers: a descriptor names its slot, bind id and first effect record, and
 * an effect names a group id. Expected traces are built after the run, from the wire codes of the
 * context itself. A last test fills the 16-bit group ids to their limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "context_fixture.hpp"
#include "lowering/context/context.hpp"

namespace qenc::context {
namespace {

using scene::ir::BindEntry;
using scene::ir::Box;
using scene::ir::kNoObject;
using scene::ir::RowHighlight;
using scene::ir::StatePhase;
using scene::ir::StateValueKind;
using scene::ir::VisGroup;
using scene::ir::VisGroupSpan;
using scene::ir::VisibilitySpan;
using test::Effect;
using test::fresh_context;
using test::Property;
using test::state;
using test::Trace;

// The max field of the descriptors expected below, whose registrations take no maximum.
constexpr std::uint32_t kNoMax = 0xFFFFFFFFu;
constexpr auto kOrdinary = StatePhase::ordinary;
// Visibility properties carry this phase, while value states that drive groups stay ordinary. The
// phase matters later, when the wire order moves visibility slots behind the ordinary ones.
constexpr auto kVisibility = StatePhase::visibility;

// Builds an expected group. The by-value flag follows from the match, so std::nullopt gives a
// group that is simply shown or hidden by its state, and a match of 0 still counts as a value to
// compare with.
VisGroup group(std::optional<std::uint32_t> match, std::size_t object, std::uint32_t first, std::uint16_t id,
               std::uint16_t slot, std::uint16_t count, Box box) {
    return VisGroup{match, object, first, id, slot, count, box, match.has_value()};
}

scene::ir::StateDefault visible_state(bool visible) {
    auto s = state(StateValueKind::visible, 0);
    s.visible = visible;
    return s;
}

// What each group registration pushes: states and phases, binds, maps, the
// groups, and both tables.
TEST(VisibilityGroups, WhatEachOperationPushes) {
    struct Case {
        std::string label;
        std::function<void(DynamicLowerContext&)> run;
        std::function<Trace(const WireCodes&)> expected;
        std::vector<VisGroup> groups;
    };
    const Box a{1, 2, 3, 4};
    const Box b{10, 20, 30, 40};
    const Case cases[] = {
        {"named visibility property, hidden, two spans",
         [&](DynamicLowerContext& ctx) {
             // Each span is first command, command count and box. The two spans share one state
             // and one descriptor with an effect count of 2, and their groups take ids 0 and 1 in
             // span order.
             const VisibilitySpan spans[] = {{5, 2, a}, {9, 1, b}};
             EXPECT_EQ(ctx.register_visible_property("panel_visible", false, spans, 4), 0);
         },
         [](const WireCodes& c) {
             return Trace{{visible_state(false)}, {kVisibility},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.visible, 0}}, {{"panel_visible", 1}},
                          {{"panel_visible", 0}}, {}, {Property{0, 1, c.state_kind.visible, 0, 2, kNoMax}},
                          {Effect{0, c.effect_kind.vis_group}, Effect{1, c.effect_kind.vis_group}}};
         },
         {group(std::nullopt, 4, 5, 0, 0, 2, a), group(std::nullopt, 4, 9, 1, 0, 1, b)}},
        {"unnamed visibility property: no bind, legacy bind none",
         [&](DynamicLowerContext& ctx) {
             // Without a name there is nothing to look up later, so the bind list and both name
             // maps stay empty and the descriptor holds 0xFFFF in place of a bind id.
             const VisibilitySpan spans[] = {{0, 3, a}};
             ctx.register_visible_property(std::nullopt, true, spans, 2);
         },
         [](const WireCodes& c) {
             return Trace{{visible_state(true)}, {kVisibility}, {}, {}, {}, {},
                          {Property{0, 0xFFFF, c.state_kind.visible, 0, 1, kNoMax}},
                          {Effect{0, c.effect_kind.vis_group}}};
         },
         {group(std::nullopt, 2, 0, 0, 0, 3, a)}},
        {"visibility property without spans",
         [](DynamicLowerContext& ctx) { ctx.register_visible_property("v", true, {}, 0); },
         [](const WireCodes& c) {
             // The state, bind and descriptor are pushed even with nothing to gate; the descriptor
             // then has an effect count of 0.
             return Trace{{visible_state(true)}, {kVisibility}, {BindEntry{{}, 0, 1, 0, c.bind_type.visible, 0}},
                          {{"v", 1}}, {{"v", 0}}, {}, {Property{0, 1, c.state_kind.visible, 0, 0, kNoMax}}, {}};
         },
         {}},
        {"visibility bind with three spans after a referencing property",
         [&](DynamicLowerContext& ctx) {
             // Shifts the running numbers so that the next registration cannot pass with zeros. It
             // takes slot 0, bind id 1, one four-byte pool reference and effect record 0, so the
             // bind after it gets slot 1, id 2, pool offset 4 and first effect 1.
             ctx.register_value_property("before", 0, 6);
             // Here a span is box, first command, count and match value. The match values 0, 1 and
             // 2 end up in the groups, while the effect records carry the group ids.
             const VisGroupSpan spans[] = {{a, 1, 2, 0}, {b, 3, 1, 1}, {a, 4, 1, 2}};
             EXPECT_EQ(ctx.register_visibility_bind("__obj1_pressed", 7, spans), 1);
         },
         [](const WireCodes& c) {
             const auto vis = c.effect_kind.vis_group;
             return Trace{{state(StateValueKind::value, 0), state(StateValueKind::value, 7)},
                          {kOrdinary, kOrdinary},
                          {BindEntry{{6}, 0, 1, 0, c.bind_type.i32, 0}, BindEntry{{}, 4, 2, 1, c.bind_type.i32, 0}},
                          {{"__obj1_pressed", 2}, {"before", 1}},
                          {{"__obj1_pressed", 1}, {"before", 0}},
                          {6},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax},
                           Property{1, 2, c.state_kind.value, 1, 3, kNoMax}},
                          {Effect{6, c.effect_kind.command}, Effect{0, vis}, Effect{1, vis}, Effect{2, vis}}};
         },
         {group(0, kNoObject, 1, 0, 1, 2, a), group(1, kNoObject, 3, 1, 1, 1, b),
          group(2, kNoObject, 4, 2, 1, 1, a)}},
        {"further value groups on an existing state: a descriptor per call",
         [&](DynamicLowerContext& ctx) {
             // The first call creates slot 0 with bind id 1 and group 0. The second is handed that
             // id and slot, adds group 1 and pushes a second descriptor for the same slot,
             // starting at effect record 1, instead of widening the first one's count.
             const VisGroupSpan first[] = {{a, 1, 1, 0}};
             const std::uint16_t slot = ctx.register_visibility_bind("s", 0, first);
             const VisGroupSpan more[] = {{b, 8, 2, 3}};
             ctx.add_bind_vis_groups(1, slot, more);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 0)}, {kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.i32, 0}}, {{"s", 1}}, {{"s", 0}}, {},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax},
                           Property{0, 1, c.state_kind.value, 1, 1, kNoMax}},
                          {Effect{0, c.effect_kind.vis_group}, Effect{1, c.effect_kind.vis_group}}};
         },
         {group(0, kNoObject, 1, 0, 0, 1, a), group(3, kNoObject, 8, 1, 0, 2, b)}},
        {"list rows on a value state: its bind looked up",
         [&](DynamicLowerContext& ctx) {
             // A value state brings a bind but no descriptor, so the single descriptor expected
             // here comes from the list rows. Their bind id, 1, is found through the name.
             const std::uint16_t slot = ctx.register_value_state("__obj5_value", 2);
             // A row is box, command and match value, and its group always covers one command:
             // command 11 is shown for value 0, command 12 for value 1.
             const RowHighlight rows[] = {{a, 11, 0}, {b, 12, 1}};
             ctx.add_list_vis_groups(slot, "__obj5_value", rows);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 2)}, {kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.i32, 0}}, {{"__obj5_value", 1}},
                          {{"__obj5_value", 0}}, {}, {Property{0, 1, c.state_kind.value, 0, 2, kNoMax}},
                          {Effect{0, c.effect_kind.vis_group}, Effect{1, c.effect_kind.vis_group}}};
         },
         {group(0, kNoObject, 11, 0, 0, 1, a), group(1, kNoObject, 12, 1, 0, 1, b)}},
        {"list rows under a name never registered: no bind created",
         [&](DynamicLowerContext& ctx) {
             // The slot is written as given, although no state 9 exists, and the unknown name
             // leaves 0xFFFF as the bind. Looking up the name must not register it, so states,
             // binds and maps stay empty.
             const RowHighlight rows[] = {{a, 3, 4}};
             ctx.add_list_vis_groups(9, "nobody", rows);
         },
         [](const WireCodes& c) {
             return Trace{{}, {}, {}, {}, {}, {}, {Property{9, 0xFFFF, c.state_kind.value, 0, 1, kNoMax}},
                          {Effect{0, c.effect_kind.vis_group}}};
         },
         {group(4, kNoObject, 3, 0, 9, 1, a)}},
        {"check box: an entry every time, one group matching 1",
         [&](DynamicLowerContext& ctx) {
             // Puts an entry for the name in place first. The check box then reuses id 1 but still
             // pushes an entry of its own, unlike a second ensure_bind, which would keep to one.
             ctx.ensure_bind("chk", ctx.codes().bind_type.i32, 0);
             EXPECT_EQ(ctx.register_check_box_state("chk", 1, 20, 4, b), 0);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 1)},
                          {kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.i32, 0}, BindEntry{{}, 0, 1, 0, c.bind_type.i32, 0}},
                          {{"chk", 1}},
                          {{"chk", 0}},
                          {},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax}},
                          {Effect{0, c.effect_kind.vis_group}}};
         },
         {group(1, kNoObject, 20, 0, 0, 4, b)}},
    };
    // A new context per case keeps slots, bind ids and group ids starting from their first values,
    // so cases can be reordered or added without touching the others.
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        c.run(ctx);
        test::expect_trace(test::trace_of(ctx), c.expected(ctx.codes()), c.label);
        EXPECT_EQ(ctx.vis_groups, c.groups) << c.label;
        // Registrations do not return a capacity error but leave it in the context, so it has to
        // be asked for separately.
        EXPECT_FALSE(ctx.capacity_error().has_value()) << c.label;
    }
}

// Group ids stop at their field like slots do: the 65535th group is the last
// one with an id of its own.
TEST(VisibilityGroups, OutgrowingTheGroupIdsIsACapacityError) {
    DynamicLowerContext ctx = fresh_context();
    // Contents do not matter here, only the number of groups: 65535 spans take ids 0 to 65534.
    const std::vector<VisGroupSpan> spans(65535, VisGroupSpan{});
    ctx.register_visibility_bind("many", 0, spans);
    EXPECT_FALSE(ctx.capacity_error().has_value());
    EXPECT_EQ(ctx.vis_groups.back().group_id, 65534);

    const VisGroupSpan one[] = {VisGroupSpan{}};
    // The next id would be 65535, which does not go out as an ordinary id. The group and its
    // effect record are still appended, both with kNone16, so a caller learns of the overflow from
    // capacity_error() and not from a shorter table.
    ctx.add_bind_vis_groups(1, 0, one);
    ASSERT_TRUE(ctx.capacity_error().has_value());
    EXPECT_EQ(ctx.capacity_error()->message, "scene visibility group count must fit in 16 bits");
    EXPECT_EQ(ctx.vis_groups.back().group_id, scene::ir::kNone16);
    EXPECT_EQ(test::effects(ctx).back().target, scene::ir::kNone16);
}

}  // namespace
}  // namespace qenc::context
