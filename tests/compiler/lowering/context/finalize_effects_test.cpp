/*
 * Checks the passes that rewrite which commands and groups a property affects. They share two byte
 * tables in the context: a property descriptor holds a first index and a count into the effect
 * table, so a pass that adds, merges or renumbers effects must also rewrite those spans. Effects
 * that no span covers are lost when the table is rebuilt, and stay when a pass has nothing to do.
 * The tests push raw records, run one pass and decode both tables to compare them with worked
 * results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context_fixture.hpp"
#include "lowering/context/finalize.hpp"

namespace qenc::context {
namespace {

using scene::ir::DrawCommand;
using scene::ir::kNone16;
using scene::ir::RenderEffect;
using scene::ir::VisGroup;
using test::Effect;
using test::fresh_context;
using test::Property;

// Theme descriptors, and descriptors made from render effects alone, come out with this max.
constexpr std::uint32_t kNoMax = 0xFFFFFFFFu;

// Copies are pairs of source and copy, and whatever refers to the source must afterwards refer to
// the copy as well. Effects are rebuilt span by span: the targets of one kind are gathered,
// extended, sorted and stripped of repeats, then written at each run of that kind.
TEST(ExtendTargetsToCopies, CopiesInheritEffectsReferencesAndRenderEffects) {
    DynamicLowerContext ctx = fresh_context();
    const auto& c = ctx.codes();
    const auto cmd = c.effect_kind.command;
    const auto vis = c.effect_kind.vis_group;
    const auto tg = c.effect_kind.transform_group;
    // One descriptor over: command 4, group 1, command 4 again, transform group 1; a record outside every span.
    ctx.push_property_descriptor(0, 1, c.state_kind.value, 0, 4, 100);
    // The span covers the first four effects. The fifth, command 8, lies outside it and is missing
    // from the rebuilt table.
    for (const Effect e : {Effect{4, cmd}, Effect{1, vis}, Effect{4, cmd}, Effect{1, tg}, Effect{8, cmd}}) {
        ctx.push_effect_descriptor(e.target, static_cast<std::uint8_t>(e.kind));
    }
    // Reference 9 is already the copy of 4, so it must not be listed twice once the copies are
    // added.
    ctx.binds.push_back({{9, 4}, 0, 1, 0, c.bind_type.i32, 0});
    ctx.render_effects[4] = {RenderEffect{0, c.render_effect_kind.opacity, 0, 1, 2}};
    // Command 7 is a copy of 4, so this effect of its own is overwritten by those of the source.
    ctx.render_effects[7] = {RenderEffect{3, c.render_effect_kind.color, 0, 0, 0}};
    const CommandCopy commands[] = {{4, 9}, {4, 7}};
    // Group pairs apply to visibility groups only: the transform group effect has the same target
    // 1 and gains no 5.
    const GroupCopy groups[] = {{1, 5}};

    ctx.extend_targets_to_copies(commands, groups);

    // The run command, group, command takes the command targets once per run.
    EXPECT_EQ(test::effects(ctx), (std::vector<Effect>{{4, cmd}, {7, cmd}, {9, cmd}, {1, vis}, {5, vis},
                                                       {4, cmd}, {7, cmd}, {9, cmd}, {1, tg}}));
    // Three, two, three and one targets make nine effects, so the count grows from 4 to 9 while
    // the first index stays 0.
    EXPECT_EQ(test::properties(ctx), (std::vector<Property>{{0, 1, c.state_kind.value, 0, 9, 100}}));
    EXPECT_EQ(ctx.binds[0].cmd_refs, (std::vector<std::uint32_t>{4, 7, 9}));
    EXPECT_EQ(ctx.render_effects[7], ctx.render_effects[4]);
    EXPECT_EQ(ctx.render_effects[9], ctx.render_effects[4]);
}

TEST(ExtendTargetsToCopies, NoCopiesChangeNothing) {
    DynamicLowerContext ctx = fresh_context();
    const auto& c = ctx.codes();
    ctx.push_property_descriptor(0, 1, c.state_kind.value, 0, 1, 100);
    ctx.push_effect_descriptor(3, c.effect_kind.command);
    ctx.push_effect_descriptor(3, c.effect_kind.command);  // duplicated and unreferenced
    ctx.binds.push_back({{9, 4}, 0, 1, 0, c.bind_type.i32, 0});
    const auto before = ctx.effect_table;
    // With nothing to copy the tables are not rebuilt, so even the unsorted references and the
    // repeated effect outside the span remain.
    ctx.extend_targets_to_copies({}, {});
    EXPECT_EQ(ctx.effect_table, before);
    EXPECT_EQ(ctx.binds[0].cmd_refs, (std::vector<std::uint32_t>{9, 4}));
}

// A theme slot affects the commands that fill with it and those that have a colour render effect
// on it. One descriptor is added for each theme key, with its effects appended to the table.
TEST(DescribeThemeProperties, OneColourDescriptorPerKeyOverItsCommands) {
    DynamicLowerContext ctx = fresh_context();
    const auto& c = ctx.codes();
    const std::uint16_t used = ctx.theme_color_slot("accent", 0x1234);
    const std::uint16_t unused = ctx.theme_color_slot("unused", 0x5678);
    // Command 6 lies beyond the six commands passed in and is still included. Command 2 uses the
    // slot twice, through its fill and through this effect, and is listed once.
    ctx.render_effects[6] = {RenderEffect{used, c.render_effect_kind.color, 0, 0, 0}};
    ctx.render_effects[2] = {RenderEffect{used, c.render_effect_kind.color, 0, 0, 0}};
    ctx.push_effect_descriptor(99, c.effect_kind.command);  // an effect already there
    const std::vector<DrawCommand> commands = {
        test::fill_command(used), test::fill_command(std::nullopt), test::fill_command(used),
        DrawCommand{scene::ir::DrawNeedle{}}, test::fill_command(unused + 5), DrawCommand{scene::ir::DrawStaticTile{}}};
    ASSERT_TRUE(ctx.describe_theme_properties(commands));
    // The effect already present takes index 0, so accent starts at 1 with commands 0, 2 and 6.
    // The unused key still gets a descriptor, with an empty span at 1 + 3 = 4.
    EXPECT_EQ(test::properties(ctx),
              (std::vector<Property>{{used, ctx.theme_binds.at("accent"), c.state_kind.color, 1, 3, kNoMax},
                                     {unused, ctx.theme_binds.at("unused"), c.state_kind.color, 4, 0, kNoMax}}));
    EXPECT_EQ(test::effects(ctx), (std::vector<Effect>{{99, c.effect_kind.command},
                                                       {0, c.effect_kind.command},
                                                       {2, c.effect_kind.command},
                                                       {6, c.effect_kind.command}}));
}

TEST(DescribeThemeProperties, AThemeSlotWithoutABindIsAnInternalError) {
    DynamicLowerContext ctx = fresh_context();
    // The slot is entered directly, without the theme bind that a descriptor needs for its legacy
    // id.
    ctx.theme_slots.emplace("lost", 0);
    const auto result = ctx.describe_theme_properties({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ContextErrorKind::Internal);
}

// Descriptors of one slot become one, with their effects joined. Render effects on scene commands
// count as effects of their property too, and can create a descriptor where a slot has none.
TEST(MergePropertyDescriptors, OneDescriptorPerSlotInSlotOrder) {
    DynamicLowerContext ctx = fresh_context();
    const auto& c = ctx.codes();
    const auto cmd = c.effect_kind.command;
    const auto vis = c.effect_kind.vis_group;
    // Slot 3 twice (max 100 then 50, overlapping commands), slot 1 once; effects out of order.
    ctx.push_property_descriptor(3, 9, c.state_kind.value, 0, 2, 100);
    ctx.push_property_descriptor(1, 9, c.state_kind.text, 2, 1, kNoMax);
    ctx.push_property_descriptor(3, 9, c.state_kind.color, 3, 3, 50);
    for (const Effect e : {Effect{5, cmd}, Effect{2, cmd}, Effect{4, cmd}, Effect{5, cmd}, Effect{0, vis},
                           Effect{1, cmd}}) {
        ctx.push_effect_descriptor(e.target, static_cast<std::uint8_t>(e.kind));
    }
    // Two binds use slot 3. The merged descriptor takes id 6 from the first entry, and the 9 that
    // was pushed is dropped. Slots 1 and 7 have no bind and end with kNone16.
    ctx.binds.push_back({{}, 0, 6, 3, c.bind_type.i32, 0});
    ctx.binds.push_back({{}, 0, 4, 3, c.bind_type.i32, 0});
    ctx.render_effects[8] = {RenderEffect{7, c.render_effect_kind.color, 0, 0, 0},
                             RenderEffect{3, c.render_effect_kind.opacity, 0, 0, 0}};
    ctx.render_effects[10] = {RenderEffect{2, c.render_effect_kind.color, 0, 0, 0}};  // template-local

    // The argument is the number of scene commands, so the effects on command 8 count and those on
    // command 10 do not. Slot 2 therefore gets no descriptor.
    ctx.merge_property_descriptors(10);

    const auto value_kind = c.state_kind.value & 0xFFu;
    const auto color_kind = c.state_kind.color & 0xFFu;
    // Slot 3 keeps the kind of its first record and the max of 50. Its targets are commands 1, 2,
    // 5 and 8 and group 0, so it spans 1 to 5 and slot 7 starts at 6.
    EXPECT_EQ(test::properties(ctx), (std::vector<Property>{{1, kNone16, c.state_kind.text, 0, 1, kNoMax},
                                                            {3, 6, value_kind, 1, 5, 50},
                                                            {7, kNone16, color_kind, 6, 1, kNoMax}}));
    // Within a slot ordered by kind code, then target, each pair once.
    std::vector<Effect> slot3 = {{1, cmd}, {2, cmd}, {5, cmd}, {8, cmd}};
    // The place of the group depends on the numeric order of the kind codes, so it is worked out
    // here and the test holds for either order.
    slot3.insert(vis < cmd ? slot3.begin() : slot3.end(), Effect{0, vis});
    std::vector<Effect> expected = {{4, cmd}};
    expected.insert(expected.end(), slot3.begin(), slot3.end());
    expected.push_back({8, cmd});
    EXPECT_EQ(test::effects(ctx), expected);
}

TEST(MergePropertyDescriptors, AnEmptyTableStaysEmptyDespiteRenderEffects) {
    DynamicLowerContext ctx = fresh_context();
    ctx.render_effects[0] = {RenderEffect{0, ctx.codes().render_effect_kind.color, 0, 0, 0}};
    // Command 0 is within the count and would give slot 0 a descriptor, but an empty property
    // table ends the pass first.
    ctx.merge_property_descriptors(1);
    EXPECT_TRUE(ctx.property_table.empty());
    EXPECT_TRUE(ctx.effect_table.empty());
}

VisGroup vis_group(std::uint32_t first, std::uint16_t count, bool by_value, std::uint16_t id) {
    VisGroup g;
    g.cmd_first = first;
    g.cmd_count = count;
    g.by_value = by_value;
    g.group_id = id;
    return g;
}

// Two numberings come out of this pass. The group id ranks property groups before value groups, in
// order of registration, while effects point at the position of a group in the sorted list.
// Sorting goes by first command, then the longer span, and for equal spans the property group
// comes first.
TEST(FinalizeVisGroups, SpanOrderAndRenumberedEffects) {
    DynamicLowerContext ctx = fresh_context();
    const auto& c = ctx.codes();
    const auto cmd = c.effect_kind.command;
    const auto vis = c.effect_kind.vis_group;
    // Registered: value group 10..11, property group 10..19, property group at 5, a value group with
    // the same span as the second.
    ctx.vis_groups = {vis_group(10, 2, true, 0), vis_group(10, 10, false, 1), vis_group(5, 1, false, 2),
                      vis_group(10, 10, true, 3)};
    // Descriptor 0: groups 0 and 0 again, command 0 (never renumbered), group 3, group 40 (no old id).
    ctx.push_property_descriptor(0, 1, c.state_kind.value, 0, 5, kNoMax);
    // Descriptor 1: beyond the table.
    ctx.push_property_descriptor(1, 2, c.state_kind.value, 50, 2, kNoMax);
    // Descriptor 2: group 1.
    ctx.push_property_descriptor(2, 3, c.state_kind.value, 5, 1, kNoMax);
    for (const Effect e : {Effect{0, vis}, Effect{0, vis}, Effect{0, cmd}, Effect{3, vis}, Effect{40, vis},
                           Effect{1, vis}, Effect{7, cmd}}) {
        ctx.push_effect_descriptor(e.target, static_cast<std::uint8_t>(e.kind));
    }

    // Ids given above equal the list positions before the sort, and these are the numbers the
    // effects hold until now.
    ctx.finalize_vis_groups();

    std::vector<std::uint32_t> firsts;
    std::vector<std::uint16_t> ids;
    for (const auto& g : ctx.vis_groups) {
        firsts.push_back(g.cmd_first);
        ids.push_back(g.group_id);
    }
    // Ranks: property groups 1 -> 0, 2 -> 1, value groups 0 -> 2, 3 -> 3.
    EXPECT_EQ(firsts, (std::vector<std::uint32_t>{5, 10, 10, 10}));
    // Position 0 holds the group at command 5, the second property group, hence id 1. The value
    // group over ten commands comes before the one over two, hence 3 and then 2.
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 0, 3, 2}));
    // Old 0 -> position 3, old 1 -> 1, old 2 -> 0, old 3 -> 2. The vis_group run comes twice.
    EXPECT_EQ(test::effects(ctx), (std::vector<Effect>{{2, vis}, {3, vis}, {40, vis}, {0, cmd}, {2, vis}, {3, vis},
                                                       {40, vis}, {1, vis}}));
    // Repeated group 0 is written once per run, giving 3 + 1 + 3 = 7 effects. The descriptor
    // beyond the table is cut to an empty span at 7, and the last one starts there.
    EXPECT_EQ(test::properties(ctx), (std::vector<Property>{{0, 1, c.state_kind.value, 0, 7, kNoMax},
                                                            {1, 2, c.state_kind.value, 7, 0, kNoMax},
                                                            {2, 3, c.state_kind.value, 7, 1, kNoMax}}));
}

TEST(FinalizeVisGroups, NoGroupsLeaveTheTablesAlone) {
    DynamicLowerContext ctx = fresh_context();
    ctx.push_property_descriptor(0, 1, ctx.codes().state_kind.value, 0, 1, kNoMax);
    ctx.push_effect_descriptor(3, ctx.codes().effect_kind.vis_group);
    ctx.push_effect_descriptor(3, ctx.codes().effect_kind.vis_group);
    const auto effects = ctx.effect_table;
    // Without groups there is nothing to renumber, so the repeated effect outside the span is not
    // dropped.
    ctx.finalize_vis_groups();
    EXPECT_EQ(ctx.effect_table, effects);
}

}  // namespace
}  // namespace qenc::context
