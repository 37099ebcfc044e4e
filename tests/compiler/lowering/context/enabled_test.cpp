/*
 * Checks how a lowering context hands out state slots and binds for theme colours and for the
 * enabled state of scene objects. Each test starts from a fresh context, makes a few registrations
 * and then compares entire tables, so a surplus row fails as surely as a wrong one. Slots come
 * first. The later tests build on them: the ancestor lookup finds a slot, the gate action refers
 * to its bind, and the property descriptors tie it to visibility groups. Because ids and slots
 * follow registration order, reordering the calls in a test changes its expected numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/scene.hpp"
#include "context_fixture.hpp"
#include "lowering/context/context.hpp"

namespace qenc::context {
namespace {

using scene::ir::BindEntry;
using scene::ir::RenderEffect;
using scene::ir::StatePhase;
using scene::ir::StateValueKind;
using test::Effect;
using test::fresh_context;
using test::Property;
using test::state;

// Expected as the last field of each property row in the descriptor test, for the colour row as
// well as the enabled rows.
constexpr std::uint32_t kNoMax = 0xFFFFFFFFu;

// The key alone decides: asking for "accent" again with 0x9999 returns the existing slot, and the
// stored colour stays 0x1234.
TEST(ThemeColorSlot, OneSlotPerKeyWithTheFirstColour) {
    DynamicLowerContext ctx = fresh_context();
    const std::uint16_t accent = ctx.theme_color_slot("accent", 0x1234);
    EXPECT_EQ(ctx.theme_color_slot("accent", 0x9999), accent);
    const std::uint16_t text = ctx.theme_color_slot("text", 0x0F0F);

    const WireCodes& c = ctx.codes();
    EXPECT_EQ(ctx.states, (std::vector{state(StateValueKind::color, 0x1234), state(StateValueKind::color, 0x0F0F)}));
    EXPECT_EQ(ctx.phases, (std::vector{StatePhase::ordinary, StatePhase::ordinary}));
    // Bind ids count from 1 in order of creation, and each entry points at its slot. The entries'
    // first field is still empty at this stage; the names are found through bind_ids.
    EXPECT_EQ(ctx.binds, (std::vector{BindEntry{{}, 0, 1, accent, c.bind_type.color, 0},
                                      BindEntry{{}, 0, 2, text, c.bind_type.color, 0}}));
    // The same pair is reachable by two names: the generic maps use the prefixed "__theme_" name,
    // the two theme maps below use the bare key.
    EXPECT_EQ(ctx.bind_ids, (NameMap<std::uint16_t>{{"__theme_accent", 1}, {"__theme_text", 2}}));
    EXPECT_EQ(ctx.state_slots, (NameMap<std::uint16_t>{{"__theme_accent", accent}, {"__theme_text", text}}));
    EXPECT_EQ(ctx.theme_slots, (NameMap<std::uint16_t>{{"accent", accent}, {"text", text}}));
    EXPECT_EQ(ctx.theme_binds, (NameMap<std::uint16_t>{{"accent", 1}, {"text", 2}}));
    // Asking for a slot creates a state and a bind but no property row. Registering a colour
    // property is different, as the descriptor test relies on that call adding both a row and an
    // effect.
    EXPECT_TRUE(ctx.property_table.empty());
    EXPECT_TRUE(ctx.effect_table.empty());
}

TEST(ThemeColorSlot, TheColourEffectGoesFirstInItsCommandsList) {
    DynamicLowerContext ctx = fresh_context();
    const WireCodes& c = ctx.codes();
    const RenderEffect needle{9, c.render_effect_kind.needle_angle, 0, -10, 10};
    // An effect that is there beforehand makes the insertion point visible; in an empty list,
    // front and back would look the same.
    ctx.render_effects[4].push_back(needle);
    const std::uint16_t slot = ctx.add_theme_color_effect("accent", 0xABCD, 4);
    const RenderEffect later{3, c.render_effect_kind.opacity, 0, 0, 255};
    ctx.render_effects[4].push_back(later);
    // A second key on the same command goes in front of the first one's effect.
    const std::uint16_t other = ctx.add_theme_color_effect("text", 1, 4);
    // The key already exists, so the colour 0 is ignored and the slot is reused, yet command 5
    // still receives its own effect.
    EXPECT_EQ(ctx.add_theme_color_effect("accent", 0, 5), slot);

    const RenderEffect accent{slot, c.render_effect_kind.color, 0, 0, 0};
    const RenderEffect text{other, c.render_effect_kind.color, 0, 0, 0};
    // The list grows as needle; accent, needle; accent, needle, later; text, accent, needle,
    // later. Colour effects go to the front while plain pushes stay behind them in their own
    // order.
    EXPECT_EQ(ctx.render_effects[4], (std::vector{text, accent, needle, later}));
    EXPECT_EQ(ctx.render_effects[5], (std::vector{accent}));
    // Three calls with two distinct keys leave two states.
    EXPECT_EQ(ctx.states.size(), 2u);
}

// As with theme keys, the first call fixes the value: the later true for object 5 does not replace
// its false.
TEST(ObjectEnabledSlot, OnePerObjectWithTheFirstDefault) {
    DynamicLowerContext ctx = fresh_context();
    const std::uint16_t five = ctx.object_enabled_slot(5, false);
    EXPECT_EQ(ctx.object_enabled_slot(5, true), five);
    const std::uint16_t twelve = ctx.object_enabled_slot(12, true);

    const WireCodes& c = ctx.codes();
    // The boolean default is stored as a number, false as 0 and true as 100.
    EXPECT_EQ(ctx.states, (std::vector{state(StateValueKind::value, 0), state(StateValueKind::value, 100)}));
    EXPECT_EQ(ctx.binds, (std::vector{BindEntry{{}, 0, 1, five, c.bind_type.i32, 0},
                                      BindEntry{{}, 0, 2, twelve, c.bind_type.i32, 0}}));
    EXPECT_EQ(ctx.bind_ids, (NameMap<std::uint16_t>{{"__obj12_enabled", 2}, {"__obj5_enabled", 1}}));
    // Keyed by number, so object 5 comes before object 12, whereas as text "__obj12_enabled" would
    // sort before "__obj5_enabled". The descriptor test depends on this numeric order.
    EXPECT_EQ(ctx.object_enabled_slots, (std::map<std::size_t, std::uint16_t>{{5, five}, {12, twelve}}));
    EXPECT_TRUE(ctx.property_table.empty());
}

TEST(InheritedEnabledSlot, OwnSlotThenNearestAncestorAlongAValidChain) {
    // A parent is the position of another entry in this list, so the order of the rows matters to
    // the cases below. The last entry, at index 13, is a bare number instead of an object.
    const auto objects = qenc::test::scene::objects(R"([
        {"type": "screen"},
        {"type": "panel", "parent": 0},
        {"type": "button", "parent": 1},
        {"type": "label", "parent": 2},
        {"type": "label", "parent": 5},
        {"type": "label", "parent": 4},
        {"type": "label", "parent": 1.5},
        {"type": "label", "parent": -1},
        {"type": "label", "parent": 99},
        {"type": "label", "parent": "1"},
        {"type": "label"},
        {"type": "label", "parent": 18446744073709551615},
        {"type": "label", "parent": 12},
        7
    ])");
    DynamicLowerContext ctx = fresh_context();
    // Objects 1 and 2 alone own slots, so a case can succeed only by being one of them or by
    // reaching one through valid parents.
    const std::uint16_t panel = ctx.object_enabled_slot(1, true);
    const std::uint16_t button = ctx.object_enabled_slot(2, false);

    struct Case {
        std::size_t object;
        std::optional<EnabledOwner> expected;
    };
    // The owner's index is returned with the slot, because a caller such as the gate action needs
    // to name the object that holds the bind and not the one it asked about.
    const Case cases[] = {
        {0, std::nullopt},                // no slot, no parent
        {1, EnabledOwner{1, panel}},      // its own
        {2, EnabledOwner{2, button}},     // its own wins over the panel's
        {3, EnabledOwner{2, button}},     // nearest ancestor
        {4, std::nullopt},                // cycle 4 -> 5 -> 4 without a slot
        {6, std::nullopt},                // fractional parent
        {7, std::nullopt},                // negative parent
        {8, std::nullopt},                // parent outside the list
        {9, std::nullopt},                // parent not a number
        {10, std::nullopt},               // no parent
        {11, std::nullopt},               // parent beyond the signed 64-bit range
        {12, std::nullopt},               // its own parent
        {13, std::nullopt},               // not an object
        {14, std::nullopt},               // outside the list
    };
    for (const Case& c : cases) EXPECT_EQ(ctx.inherited_enabled_slot(objects, c.object), c.expected) << c.object;

    // A cycle is no obstacle when a slot lies on it.
    const auto loop = qenc::test::scene::objects(R"([{"parent": 1}, {"parent": 2}, {"parent": 0}])");
    // The walk goes 0, 1, 2 and stops at the slot on object 2 before it would come back to 0.
    DynamicLowerContext looped = fresh_context();
    const std::uint16_t slot = looped.object_enabled_slot(2, true);
    EXPECT_EQ(looped.inherited_enabled_slot(loop, 0), (EnabledOwner{2, slot}));
}

TEST(EnabledGateAction, RequiresTheOwnersEnabledBind) {
    DynamicLowerContext ctx = fresh_context();
    // Takes bind id 1, so the owner's bind becomes 2 and cannot be confused with a first or
    // default id.
    ctx.register_value_state("first", 0);
    const std::uint16_t slot = ctx.object_enabled_slot(3, true);
    const WireCodes& c = ctx.codes();

    // The third argument turns up unchanged as the action id. The name is derived from the object
    // index, and the bind id is looked up by that name.
    const GateAction gate = ctx.enabled_gate_action(3, slot, 17);
    scene::ir::ActionEntry expected;
    expected.target_name = "__obj3_enabled";
    expected.action_id = 17;
    expected.target_bind = 2;
    expected.event = c.event.none;
    expected.action = c.action.require_enabled;
    EXPECT_EQ(gate.action, expected);
    EXPECT_EQ(gate.behavior, (scene::ir::BehaviorTarget{slot, 0}));

    // An owner without a bind gets no id, and none is created.
    const GateAction unbound = ctx.enabled_gate_action(8, 0, 1);
    EXPECT_EQ(unbound.action.target_bind, scene::ir::kNone16);
    EXPECT_EQ(unbound.action.target_name, "__obj8_enabled");
    EXPECT_EQ(ctx.bind_ids.count("__obj8_enabled"), 0u);
    // Both gates were returned to the caller and not recorded, so whoever asks for one has to
    // place it in the action list.
    EXPECT_TRUE(ctx.actions.empty());
    EXPECT_TRUE(ctx.behavior_targets.empty());
}

TEST(DescribeEnabledProperties, OneDescriptorPerSlotDrivingItsValueGroups) {
    DynamicLowerContext ctx = fresh_context();
    // Without enabled slots the call adds nothing.
    ctx.describe_enabled_properties();
    EXPECT_TRUE(ctx.property_table.empty());

    ctx.register_color_property("before", 0, 0);  // one effect already in the table
    // Object 9 is registered before object 2 on purpose, so that rows in registration order would
    // fail the comparison below.
    const std::uint16_t nine = ctx.object_enabled_slot(9, true);
    const std::uint16_t two = ctx.object_enabled_slot(2, false);
    auto group = [](std::uint16_t id, std::uint16_t slot, std::optional<std::uint32_t> match) {
        scene::ir::VisGroup g;
        g.group_id = id;
        g.state_slot = slot;
        g.match_value = match;
        return g;
    };
    // Groups 40 and 42 belong to object 9, and a match value of 0 counts as much as 1. Group 41
    // has no match value and is left out, and group 43 uses slot 0, which belongs to the colour
    // property.
    ctx.vis_groups = {group(40, nine, 1), group(41, two, std::nullopt), group(42, nine, 0), group(43, 0, 1)};
    ctx.describe_enabled_properties();

    const WireCodes& c = ctx.codes();
    const std::uint32_t two_id = ctx.bind_ids.at("__obj2_enabled");
    const std::uint32_t nine_id = ctx.bind_ids.at("__obj9_enabled");
    // Ascending object index: object 2 (no value group) before object 9.
    EXPECT_EQ(test::properties(ctx), (std::vector{Property{0, 1, c.state_kind.color, 0, 1, kNoMax},
                                                  Property{two, static_cast<std::uint16_t>(two_id),
                                                           c.state_kind.value, 1, 0, kNoMax},
                                                  Property{nine, static_cast<std::uint16_t>(nine_id),
                                                           c.state_kind.value, 1, 2, kNoMax}}));
    // The fourth and fifth fields of a property row are its first effect and its effect count.
    // Object 2 has the empty range 1, 0, and object 9 has 1, 2, which selects groups 40 and 42
    // after the colour's effect at index 0.
    EXPECT_EQ(test::effects(ctx), (std::vector{Effect{0, c.effect_kind.command}, Effect{40, c.effect_kind.vis_group},
                                               Effect{42, c.effect_kind.vis_group}}));
}

}  // namespace
}  // namespace qenc::context
