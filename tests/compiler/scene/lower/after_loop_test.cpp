// After the object loop: visibility groups of bound containers over their
// subtree's commands, the enabled properties, the opaque hints of fills that
// can change at run time and the scene background handed to the passes.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver_fixture.hpp"
#include "scene/lower/state.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::FillRect;
using scene::ir::PendingSubtreeVisGroup;
using scene::ir::VisGroup;

// No pass may rewrite the hand-made command lists of these tests.
void passes_off(LowerInputs& in) {
    // The tests check cmd_first and cmd_count against positions in the list they built, so a pass
    // that dropped or joined commands would shift every expected number.
    in.options.occlusion_cull = false;
    in.options.background_fill_cull = false;
    in.options.rect_merge = false;
}

// Builds a plain rectangle fill at full opacity. Without a state the fill is static; with one it
// depends on that state slot, which matters to the opaque hint test.
DrawCommand fill(Box box, bool opaque = true, std::optional<std::uint16_t> state = std::nullopt) {
    FillRect rect;
    rect.box = box;
    rect.opaque = opaque;
    rect.state = state;
    rect.opacity = 255;
    return DrawCommand{rect};
}

// Command i of these tests covers x 10i..10i+5, so unions show which
// commands a group took.
Box column(std::size_t i) {
    // Neighbouring columns leave a gap of 5, so a union names its members: columns 1 and 2 give x
    // 10 to 25. The cast to int16 suits the handful of commands used here and would overflow for
    // large i.
    const auto x = static_cast<std::int16_t>(10 * i);
    return Box{x, 0, static_cast<std::int16_t>(x + 5), 5};
}

// Object 0 is a layer with child 1 and grandchild 3; object 2 stands beside it.
constexpr const char* kLayerScene = R"({"w": 200, "h": 100, "objects": [
    {"type": "layer", "x": 0, "y": 0, "w": 100, "h": 100, "bind": "panel", "bind_target": "visible"},
    {"type": "rect", "parent": 0, "x": 0, "y": 0, "w": 10, "h": 10},
    {"type": "rect", "x": 120, "y": 0, "w": 10, "h": 10},
    {"type": "rect", "parent": 1, "x": 0, "y": 0, "w": 5, "h": 5}]})";

// Holds the parts of a group that differ from run to run, so a whole list of groups can be
// compared at once. The slot, object and match value are checked separately.
struct Span {
    std::uint32_t first = 0;
    std::uint16_t count = 0;
    Box box;
    bool operator==(const Span&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print readable spans
// when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << "{" << s.first << "+" << s.count << " (" << s.box.x1 << "," << s.box.y1 << "," << s.box.x2 << ","
               << s.box.y2 << ")}";
}

// A group covers one contiguous range of commands, so a subtree interrupted by another object's
// command needs several groups on the same state slot.
TEST(LowerAfterLoopTest, ContainerGroupsFollowTheSubtreesCommandRuns) {
    const Box own{0, 0, 100, 100};
    struct Row {
        const char* name;
        std::vector<std::size_t> owners;
        std::vector<Span> groups;
    };
    // The subtree of object 0 is objects 0, 1 and 3. In the first row it owns commands 1, 2, 4 and
    // 6, which makes the runs 1 to 2, 4 and 6, each with the union of its own commands' boxes. A
    // subtree that draws nothing still gets one group, with count 0 and the container's box, so
    // its state is not lost.
    const Row rows[] = {
        {"interleaved with a sibling",
         {2, 0, 1, 2, 3, 2, 1},
         {{1, 2, Box{10, 0, 25, 5}}, {4, 1, column(4)}, {6, 1, column(6)}}},
        {"one unbroken run", {2, 0, 1, 3, 2}, {{1, 3, Box{10, 0, 35, 5}}}},
        {"only the grandchild draws", {3}, {{0, 1, column(0)}}},
        {"no command of the subtree", {2, 2}, {{0, 0, own}}},
        {"no command at all", {}, {{0, 0, own}}},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto run = scene.run(kLayerScene, Phase::objects, passes_off);
        ASSERT_TRUE(run->went_on) << run->reported().dump();
        DriverState& s = *run->state;
        for (std::size_t i = 0; i < row.owners.size(); ++i) s.commands.push_back(fill(column(i)));
        // The owners run parallel to the commands: entry i is the object that drew command i, and
        // both lists must have the same length.
        s.command_owners = row.owners;
        // The box given here is used only when the subtree has no command; otherwise the groups
        // take the boxes of their commands.
        s.pending_vis_groups.push_back(PendingSubtreeVisGroup{.name = "panel", .object = 0, .box = own});

        finish_object_loop(s);

        const context::DynamicLowerContext& ctx = run->ctx();
        // Looking the slot up by object is how the action table later finds a hit's visibility
        // gate, so it must be the same slot the groups use.
        ASSERT_TRUE(ctx.object_visible_slots.contains(0));
        const std::uint16_t slot = ctx.object_visible_slots.at(0);
        std::vector<Span> got;
        for (const VisGroup& group : ctx.vis_groups) {
            EXPECT_EQ(group.state_slot, slot);
            EXPECT_EQ(group.object, 0u);
            EXPECT_FALSE(group.match_value.has_value());
            got.push_back(Span{group.cmd_first, group.cmd_count, group.box});
        }
        EXPECT_EQ(got, row.groups);
        // The bind name leads to the same slot, so one change of "panel" switches all runs
        // together.
        EXPECT_EQ(ctx.state_slots.at("panel"), slot);
        // The command list itself is left alone.
        EXPECT_EQ(s.commands.size(), row.owners.size());
    }
}

TEST(LowerAfterLoopTest, EachContainerGetsItsOwnStateInRecordedOrder) {
    DriverScene scene;
    auto run = scene.run(kLayerScene, Phase::objects, passes_off);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    DriverState& s = *run->state;
    for (std::size_t i = 0; i < 3; ++i) s.commands.push_back(fill(column(i)));
    // Object 1's subtree is 1 and 3, and object 0's is 0, 1 and 3. Both therefore own commands 0
    // and 2, and object 2's command in the middle splits each into two runs.
    s.command_owners = {3, 2, 1};
    // The inner container first, unnamed and hidden; then the outer one.
    s.pending_vis_groups.push_back(PendingSubtreeVisGroup{.object = 1, .box = Box{0, 0, 10, 10}, .visible = false});
    s.pending_vis_groups.push_back(PendingSubtreeVisGroup{.name = "panel", .object = 0, .box = Box{0, 0, 100, 100}});

    finish_object_loop(s);

    const context::DynamicLowerContext& ctx = run->ctx();
    // Both subtrees own commands 0 and 2, split by object 2's command.
    ASSERT_EQ(ctx.vis_groups.size(), 4u);
    // Slots are fetched by object and not by assumed number, so the test does not depend on which
    // slots were handed out earlier.
    const std::uint16_t inner = ctx.object_visible_slots.at(1);
    const std::uint16_t outer = ctx.object_visible_slots.at(0);
    EXPECT_NE(inner, outer);
    // The initial visibility comes from the pending entry: false was given for the inner
    // container, while the outer one keeps the default.
    EXPECT_FALSE(ctx.states[inner].visible);
    EXPECT_TRUE(ctx.states[outer].visible);
    // Inner: commands 0 and 2 (its own and its child's), split by object 2.
    EXPECT_EQ((Span{ctx.vis_groups[0].cmd_first, ctx.vis_groups[0].cmd_count, ctx.vis_groups[0].box}),
              (Span{0, 1, column(0)}));
    EXPECT_EQ(ctx.vis_groups[0].object, 1u);
    EXPECT_EQ(ctx.vis_groups[1].cmd_first, 2u);
    // Groups follow the order of the pending list, so the inner container fills positions 0 and 1
    // and the outer one 2 and 3.
    for (std::size_t g : {2u, 3u}) {
        EXPECT_EQ(ctx.vis_groups[g].state_slot, outer);
        EXPECT_EQ(ctx.vis_groups[g].object, 0u);
    }
    EXPECT_EQ(ctx.vis_groups[3].cmd_first, 2u);
    // A container without a name still gets a state and groups, but no bind id.
    EXPECT_FALSE(ctx.bind_ids.contains(""));
    EXPECT_TRUE(ctx.bind_ids.contains("panel"));
}

TEST(LowerAfterLoopTest, EnabledPropertiesAreDescribedOnce) {
    DriverScene scene;
    auto run = scene.run(kLayerScene, Phase::objects, passes_off);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    DriverState& s = *run->state;
    context::DynamicLowerContext& ctx = run->ctx();
    const std::uint16_t slot = ctx.object_enabled_slot(1, true);
    s.commands.push_back(fill(column(0)));
    s.command_owners = {1};
    // Ties command 0 to the enabled slot, giving the finishing step a group on which the property
    // can have an effect.
    ctx.push_value_group(slot, scene::ir::VisGroupSpan{.box = column(0), .cmd_first = 0, .cmd_count = 1, .match = 0});
    // The sizes are taken after the slot and its group are set up, so the differences below show
    // only what finish_object_loop() adds.
    const std::size_t properties = ctx.property_table.size();
    const std::size_t effects = ctx.effect_table.size();

    finish_object_loop(s);

    // One descriptor for the enabled slot, with one effect on its group.
    EXPECT_GT(ctx.property_table.size(), properties);
    // One effect takes 8 entries in this table. The exact sum would catch a second description of
    // the same property, which a mere check for growth would miss.
    EXPECT_EQ(ctx.effect_table.size(), effects + 8);
}

TEST(LowerAfterLoopTest, OnlyFillsThatAlwaysPaintOpaquelyKeepTheirHint) {
    DriverScene scene;
    auto run = scene.run(kLayerScene, Phase::fonts);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    context::DynamicLowerContext& ctx = run->ctx();
    // Three kinds of slot are needed because the rule looks at the kind of state behind a fill: a
    // plain colour bind, a theme colour and a value that is no colour.
    const std::uint16_t color = ctx.register_color_property("tint", 0x1234, 0);
    const std::uint16_t theme = ctx.theme_color_slot("accent", 0xF800);
    const std::uint16_t value = ctx.register_value_state("level", 3);

    struct Row {
        const char* name;
        std::optional<std::uint16_t> state;
        bool effect;
        bool opaque_before;
        bool opaque_after;
    };
    // A hint survives on a static fill without a render effect and on a theme colour, even one
    // with an effect. A plain bind, another kind of state, or an effect on a static fill clears
    // it. The last two rows show that a hint is only ever cleared, never set.
    const Row rows[] = {
        {"plain colour bind", color, false, true, false},
        {"theme colour", theme, false, true, true},
        {"theme colour with a render effect", theme, true, true, true},
        {"other state", value, false, true, false},
        {"static with a render effect", std::nullopt, true, true, false},
        {"static", std::nullopt, false, true, true},
        {"never opaque", std::nullopt, false, false, false},
        {"never opaque on a theme", theme, false, false, false},
    };
    std::vector<DrawCommand> commands;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        commands.push_back(fill(column(i), rows[i].opaque_before, rows[i].state));
        // Effects are keyed by the command's index in the list, so the rows and the commands must
        // stay in step.
        if (rows[i].effect) ctx.render_effects[static_cast<std::uint32_t>(i)].push_back(scene::ir::RenderEffect{});
    }
    // A rounded fill carries no hint and is left exactly as it was.
    scene::ir::FillRoundRect round;
    round.state = color;
    commands.push_back(DrawCommand{round});
    // Copied before the call, which changes the commands in place.
    const std::vector<DrawCommand> before = commands;

    demote_conditional_opaque_fills(commands, ctx);

    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(std::get<FillRect>(commands[i].params).opaque, rows[i].opaque_after) << rows[i].name;
        // Takes the original fill, changes only the hint and compares the whole struct, so a
        // change to the box, state or opacity would also be noticed.
        FillRect expected = std::get<FillRect>(before[i].params);
        expected.opaque = rows[i].opaque_after;
        EXPECT_EQ(std::get<FillRect>(commands[i].params), expected) << rows[i].name;
    }
    EXPECT_EQ(commands.back(), before.back());
}

TEST(LowerAfterLoopTest, ScreenBackgroundIsTheParsedColourOrZero) {
    struct Row {
        const char* scene;
        std::uint8_t pixel_format;
        std::uint32_t color;
    };
    // Format 0 packs red, green and blue into 5, 6 and 5 bits, so full red is 31 shifted left by
    // 11, or 0xF800. Format 1 keeps 8 bits each. The leading # is optional, and of eight digits
    // the last two are dropped: 12345678 becomes 0x123456. A colour word, a number, null or a
    // missing member gives 0 and not an error.
    const Row rows[] = {
        {R"({})", 0, 0},
        {R"({"screen_bg": "#FF0000"})", 0, 0xF800},
        {R"({"screen_bg": "00FF00"})", 1, 0x00FF00},
        {R"({"screen_bg": "#12345678"})", 1, 0x123456},
        {R"({"screen_bg": "red"})", 0, 0},
        {R"({"screen_bg": 255})", 1, 0},
        {R"({"screen_bg": null})", 1, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(screen_background(qenc::test::scene::value(row.scene), row.pixel_format), row.color) << row.scene;
    }
}

}  // namespace
}  // namespace qenc::lower::test
