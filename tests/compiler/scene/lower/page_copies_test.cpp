// Seam copies of cyclic page flows: copy groups with their offset states,
// duplicated commands, hits and actions, visibility groups over the copies,
// and the tables handed to the context.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "driver_fixture.hpp"
#include "late_fixture.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower::test {
namespace {

using scene::ir::kNone16;

// A page flow (0) with pages a (1), b (2), c (3) side by side along `axis`
// and a button (4) on page a; commands: a 0-1, b 2, c 3-4, button 5.
struct PageFlowScene {
    DriverScene scene;
    std::unique_ptr<Driven> run;
    std::uint16_t group = 0;

    explicit PageFlowScene(const std::string& axis = "horizontal", bool cyclic = true, const char* pages = R"(["a", "b", "c"])",
                           std::uint16_t page_count = 3) {
        const bool horizontal = axis == "horizontal";
        const auto at = [&](int k) {
            return horizontal ? fmt::format(R"("x": {}, "y": 0)", 200 * k) : fmt::format(R"("x": 0, "y": {})", 100 * k);
        };
        // Stops after the positions, so that the constructor can put groups, commands and hits
        // into the state by hand. The page list is pasted in as raw JSON, which lets a test name
        // pages that do not exist.
        run = scene.run(fmt::format(R"({{"w": 400, "h": 300, "objects": [
            {{"x": 0, "y": 0, "w": 200, "h": 100, "pages": {}}},
            {{"name": "a", "parent": 0, {}, "w": 200, "h": 100}},
            {{"name": "b", "parent": 0, {}, "w": 200, "h": 100}},
            {{"name": "c", "parent": 0, {}, "w": 200, "h": 100}},
            {{"parent": 1, "x": 10, "y": 20, "w": 30, "h": 40}}]}})",
                                    pages, at(0), at(1), at(2)),
                        Phase::positions);
        DriverState& state = *run->state;
        group = push_group(state);
        // Keyed by the flow's object index, 0. The page count goes in separately from the list in
        // the scene, so the two can be made to disagree.
        state.ctx->transform_configs.emplace(
            0, config_of("page_flow", group, axis, {0, 0, 200, 100}, page_count, cyclic, "pf"));
        // The order of these calls fixes the command indices the tests rely on: 2, 1, 2 and 1
        // commands give 0-1, 2, 3-4 and 5.
        own_commands(state, 1, 2);
        own_commands(state, 2, 1);
        own_commands(state, 3, 2);
        own_commands(state, 4, 1);
        const auto& codes = state.ctx->codes();
        push_hit_with(state, 2, {action_of(codes.action.show, 3)});
        push_hit_with(state, 4, {action_of(codes.action.show, 1), action_of(codes.action.call, 2, 42)});
    }

    DriverState& state() { return *run->state; }
    context::DynamicLowerContext& ctx() { return *run->state->ctx; }
    void run_late_phases() {
        // The copies are made last, from hits that have their actions and commands that have their
        // groups.
        build_action_table(state());
        assign_transform_groups(state());
        copy_cyclic_pages(state());
    }
};

TEST(LowerPageCopiesTest, SeamPagesGetCopyGroupsStatesAndCommands) {
    struct Row {
        std::string axis;
        std::vector<std::uint32_t> state_values;  // x, y of the last page's copy, then of the first's
    };
    // The flow is three pages long, so each copy moves by 3 * 200 = 600 or 3 * 100 = 300. Page c,
    // at x 400, lands at -200, right before page a; page a lands at 600, where c ends. States hold
    // unsigned values, so -600 is written as its 32-bit wraparound.
    const Row rows[] = {
        {"horizontal", {static_cast<std::uint32_t>(-600), 0, 600, 0}},
        {"vertical", {0, static_cast<std::uint32_t>(-300), 0, 300}},
    };
    for (const Row& row : rows) {
        PageFlowScene s(row.axis);
        auto& ctx = s.ctx();
        const std::size_t states_before = ctx.states.size();
        s.run_late_phases();

        EXPECT_EQ(s.run->reported(), json::Value::array()) << row.axis;
        ASSERT_EQ(ctx.states.size(), states_before + 4) << row.axis;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(ctx.states[states_before + k].value, row.state_values[k]) << row.axis << k;
            // Comparing the whole entry also pins its other fields to their defaults.
            EXPECT_EQ(ctx.states[states_before + k], (scene::ir::StateDefault{.value = row.state_values[k]}));
            EXPECT_EQ(ctx.phases[states_before + k], scene::ir::StatePhase::transform);
        }
        // Group 0 is the flow, 1 the copy of the last page, 2 the copy of the first.
        ASSERT_EQ(ctx.transform_groups.size(), 3u) << row.axis;
        for (std::uint16_t c : {1, 2}) {
            const auto& g = ctx.transform_groups[c];
            // The viewport spans the full signed 16-bit range, so a copy adds no clipping of its
            // own inside the flow's group.
            EXPECT_EQ((scene::ir::Box{g.viewport_x1, g.viewport_y1, g.viewport_x2, g.viewport_y2}),
                      (scene::ir::Box{-32768, -32768, 32767, 32767}));
            EXPECT_EQ(g.parent_group, 0);
            // Each copy owns two states in a row, x then y: group 1 has the first pair, group 2
            // the second.
            EXPECT_EQ(g.state_x, states_before + 2 * (c - 1));
            EXPECT_EQ(g.state_y, states_before + 2 * (c - 1) + 1);
            EXPECT_EQ(g.flags, 0);
            EXPECT_EQ(g.origin_x, 0);
        }
        // Bounds: page c alone; page a with its button.
        const auto& last = ctx.transform_groups[1];
        const auto& first = ctx.transform_groups[2];
        // Bounds stay where the source page is, x 400 to 600 for c; the shift comes from the
        // states alone.
        const scene::ir::Box c_box = row.axis == "horizontal" ? scene::ir::Box{400, 0, 600, 100}
                                                              : scene::ir::Box{0, 200, 200, 300};
        EXPECT_EQ((scene::ir::Box{last.x1, last.y1, last.x2, last.y2}), c_box);
        EXPECT_EQ((scene::ir::Box{first.x1, first.y1, first.x2, first.y2}), (scene::ir::Box{0, 0, 200, 100}));

        // Copies of c's commands (3, 4), then a's and its button's (0, 1, 5).
        const DriverState& state = s.state();
        ASSERT_EQ(state.commands.size(), 11u);
        const std::vector<std::size_t> sources{3, 4, 0, 1, 5};
        for (std::size_t k = 0; k < sources.size(); ++k) EXPECT_EQ(state.commands[6 + k], state.commands[sources[k]]);
        // A copied command keeps its source's owner, so entries 6 to 10 read 3, 3, 1, 1, 4.
        EXPECT_EQ(state.command_owners, (std::vector<std::size_t>{1, 1, 2, 3, 3, 4, 3, 3, 1, 1, 4}));
        EXPECT_EQ(ctx.command_groups, (std::vector<std::uint16_t>{0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2}));
        EXPECT_EQ(ctx.object_transform_groups, (std::vector<std::uint16_t>{kNone16, 0, 0, 0, 0}));
        // Lists for each copied object the groups that hold its copies. Page b, in the middle, is
        // missing because it borders no seam.
        EXPECT_EQ(ctx.group_command_map, (std::map<std::size_t, std::vector<std::uint16_t>>{
                                             {1, {2}}, {3, {1}}, {4, {2}}}));
        EXPECT_TRUE(state.page_lists.empty());
    }
}

TEST(LowerPageCopiesTest, ACopiedHitFollowsItsSourceAndSharesItsIds) {
    PageFlowScene s;
    s.run_late_phases();
    auto& ctx = s.ctx();
    ASSERT_EQ(ctx.hits.size(), 3u);
    EXPECT_EQ(ctx.hits[0].object, 4u);
    EXPECT_EQ(ctx.hits[1].object, 4u);
    EXPECT_EQ(ctx.hits[2].object, 2u);
    EXPECT_FALSE(ctx.hits[0].shares_actions);
    EXPECT_TRUE(ctx.hits[1].shares_actions);
    EXPECT_EQ(ctx.hits[1].z, ctx.hits[0].z);
    EXPECT_EQ(ctx.hits[1].box, ctx.hits[0].box);
    // Runs parallel to the hits: the copy is in group 2, with page a's copy, its source in the
    // flow's.
    EXPECT_EQ(ctx.hit_groups, (std::vector<std::uint16_t>{0, 2, 0}));

    const std::vector<std::uint16_t> firsts{ctx.hits[0].action_first, ctx.hits[1].action_first, ctx.hits[2].action_first};
    // The copy has its own range, actions 2 and 3, after its source's 0 and 1; b's single action
    // comes at 4.
    EXPECT_EQ(firsts, (std::vector<std::uint16_t>{0, 2, 4}));
    EXPECT_EQ(ctx.hits[1].action_count, 2);
    std::vector<std::uint16_t> ids;
    std::vector<std::uint32_t> args;
    std::vector<std::uint16_t> properties;
    for (const auto& action : ctx.actions) {
        ids.push_back(action.action_id);
        args.push_back(action.arg);
    }
    for (const auto& target : ctx.behavior_targets) properties.push_back(target.property);
    EXPECT_EQ(args, (std::vector<std::uint32_t>{1, 2, 1, 2, 3}));
    // The copied show repeats id 0, although it sits at index 2, while b's show has 4, its own
    // index.
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 42, 0, 42, 4}));
    EXPECT_EQ(properties, (std::vector<std::uint16_t>{1, 2, 1, 2, 3}));
}

TEST(LowerPageCopiesTest, VisibilityGroupsOverRunsOfCopies) {
    PageFlowScene s;
    auto& ctx = s.ctx();
    // Builds both the input groups and the expected ones, so slot, match value and by_value must
    // survive the copying unchanged.
    const auto group = [](std::uint16_t id, std::uint32_t first, std::uint16_t count) {
        scene::ir::VisGroup g;
        g.group_id = id;
        g.state_slot = 9;
        g.cmd_first = first;
        g.cmd_count = count;
        g.match_value = 3;
        g.by_value = true;
        return g;
    };
    // Commands 1..3 are copied to 9 and 6, commands 3..4 to 6 and 7; command 2 is not copied.
    ctx.vis_groups = {group(0, 1, 3), group(1, 3, 2), group(7, 2, 1)};
    scene::ir::BindEntry bind;
    bind.cmd_refs = {3};
    ctx.binds.push_back(bind);
    s.run_late_phases();

    // Three groups stay and three are added. Group 0's commands 1 and 3 go to 9 and 6, which do
    // not adjoin, so it yields two groups; group 1's copies 6 and 7 form one run; group 7 yields
    // none.
    ASSERT_EQ(ctx.vis_groups.size(), 6u);
    const auto expect_group = [&](std::size_t at, std::uint16_t id, std::uint32_t first, std::uint16_t count,
                                  scene::ir::Box box) {
        scene::ir::VisGroup expected = group(id, first, count);
        expected.box = box;
        EXPECT_EQ(ctx.vis_groups[at], expected) << at;
    };
    // The copies keep their sources' boxes: command k covers (k, k)..(k + 1, k + 1).
    expect_group(3, 8, 6, 1, {3, 3, 4, 4});
    // New ids count on from the highest in use, 7, not from the number of groups; pieces of one
    // source come in order of their copies' indices, 6 before 9.
    expect_group(4, 9, 9, 1, {1, 1, 2, 2});
    expect_group(5, 10, 6, 2, {3, 3, 5, 5});
    // Binds reach the copies of the commands they drive.
    EXPECT_EQ(ctx.binds[0].cmd_refs, (std::vector<std::uint32_t>{3, 6}));
}

TEST(LowerPageCopiesTest, PageFlowsThatGetNoCopiesLeaveTheTablesAlone) {
    struct Row {
        std::string label;
        bool cyclic;
        const char* pages;
        std::uint16_t page_count;
    };
    // Each row breaks one condition: the cyclic flag, more than one page, names that resolve, or a
    // list that agrees with the count.
    const Row rows[] = {
        {"not cyclic", false, R"(["a", "b", "c"])", 3},
        {"one page", true, R"(["a"])", 1},
        {"page list unresolved", true, R"(["a", "b", "zzz"])", 3},
        {"page list longer than its count", true, R"(["a", "b", "c"])", 2},
    };
    for (const Row& row : rows) {
        PageFlowScene s("horizontal", row.cyclic, row.pages, row.page_count);
        auto& ctx = s.ctx();
        // Run apart from the rest because it fills the hit and action tables; the snapshots below
        // have to be taken after it and before the copies.
        build_action_table(s.state());
        const auto hits = ctx.hits;
        const auto actions = ctx.actions;
        const auto targets = ctx.behavior_targets;
        const std::size_t states = ctx.states.size();
        assign_transform_groups(s.state());
        const auto command_groups = s.state().command_groups;
        copy_cyclic_pages(s.state());
        EXPECT_EQ(ctx.hits, hits) << row.label;
        EXPECT_EQ(ctx.actions, actions) << row.label;
        EXPECT_EQ(ctx.behavior_targets, targets) << row.label;
        EXPECT_EQ(ctx.states.size(), states) << row.label;
        EXPECT_EQ(ctx.transform_groups.size(), 1u) << row.label;
        EXPECT_EQ(s.state().commands.size(), 6u) << row.label;
        // Compared with the driver's own list: the groups reach the context even when nothing is
        // copied.
        EXPECT_EQ(ctx.command_groups, command_groups) << row.label;
        EXPECT_TRUE(ctx.group_command_map.empty()) << row.label;
    }
}

}  // namespace
}  // namespace qenc::lower::test
