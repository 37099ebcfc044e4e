// The action table: bind targets and navigation groups resolved, hits
// ordered topmost first with their visibility gate, and the actions laid
// out hit by hit with enabled guards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver_fixture.hpp"
#include "late_fixture.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower::test {
namespace {

using scene::ir::kNone16;

// Lists the object index of each hit in the table's present order, so one comparison after the
// build shows how the hits were moved.
std::vector<std::size_t> hit_objects(const Driven& run) {
    std::vector<std::size_t> out;
    for (const auto& hit : run.state->ctx->hits) out.push_back(hit.object);
    return out;
}

// The tests give their actions distinct args, so this list shows which actions survived and in
// what order. A guard put in by the build shows up as 0.
std::vector<std::uint32_t> action_args(const Driven& run) {
    std::vector<std::uint32_t> out;
    for (const auto& action : run.state->ctx->actions) out.push_back(action.arg);
    return out;
}

// A hit's z is the index of its object's first draw command. With two commands for object 0 and
// one for object 1, object 1 starts at command 2, so its hits get z 2 and come before object 0's
// hit with z 0. Equal z values keep the order of registration.
TEST(LowerActionTableTest, HitsAreOrderedTopmostFirst) {
    struct Row {
        std::string label;
        std::vector<std::size_t> commands;  // per object
        std::vector<std::size_t> hits;      // objects, in registration order
        std::vector<std::size_t> expected_objects;
        std::vector<std::uint16_t> expected_z;
    };
    const Row rows[] = {
        {"the later-drawn button first", {1, 1}, {0, 1}, {1, 0}, {1, 0}},
        {"hits of one object keep their order", {2, 1}, {1, 0, 1}, {1, 1, 0}, {2, 2, 0}},
        // Object 0's command is the first (z 0): it ties with the object without one.
        {"no command: z 0, ties kept in registration order", {1, 1, 0}, {0, 2, 1}, {1, 0, 2}, {1, 0, 0}},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        auto run = scene.run(R"({"w": 100, "h": 100, "objects": [{}, {}, {}]})", Phase::positions);
        ASSERT_TRUE(run->went_on);
        DriverState& state = *run->state;
        // Commands are added object by object, so a higher object index means a later command and
        // a higher z.
        for (std::size_t object = 0; object < row.commands.size(); ++object) own_commands(state, object, row.commands[object]);
        const std::uint8_t show = run->ctx().codes().action.show;
        for (std::size_t k = 0; k < row.hits.size(); ++k) {
            // The arg is the hit's position at registration, which makes each action traceable to
            // its hit after sorting.
            push_hit_with(state, row.hits[k], {action_of(show, static_cast<std::uint32_t>(k))});
        }
        build_action_table(state);
        std::vector<std::uint16_t> z;
        for (const auto& hit : run->ctx().hits) z.push_back(hit.z);
        EXPECT_EQ(hit_objects(*run), row.expected_objects) << row.label;
        EXPECT_EQ(z, row.expected_z) << row.label;
        // Each hit's one action follows it: the table is in hit order.
        for (std::size_t k = 0; k < run->ctx().hits.size(); ++k) {
            // This holds because every hit has exactly one action; with more, the starts would be
            // running sums of the counts.
            EXPECT_EQ(run->ctx().hits[k].action_first, k) << row.label;
        }
        std::vector<std::uint32_t> expected_args;
        // Works out the expected args by taking, for each expected object, the lowest registration
        // position not used yet. For hits {1, 0, 1} and expected objects {1, 1, 0} this gives 0,
        // 2, 1. Skipping used positions is what checks that two hits on one object keep their
        // order.
        for (const std::size_t object : row.expected_objects) {
            // The registration position of that hit, among the ones of its object.
            for (std::size_t k = 0; k < row.hits.size(); ++k) {
                const auto arg = static_cast<std::uint32_t>(k);
                if (row.hits[k] == object && std::find(expected_args.begin(), expected_args.end(), arg) == expected_args.end()) {
                    expected_args.push_back(arg);
                    break;
                }
            }
        }
        EXPECT_EQ(action_args(*run), expected_args)            << row.label;
    }
}

// The gate is looked up from the hit's own object through its parents, and the first one with a
// slot wins. In the grandparent row object 3 goes through 1 to 0 and finds 7; in the nearest row
// it meets object 2 first and gets 9. A walk that ends without a slot leaves the hit without a
// gate, and parents that form a loop must not keep it running.
TEST(LowerActionTableTest, VisibilityGateIsTheNearestVisibilityPropertyUpTheChain) {
    struct Row {
        std::string label;
        const char* objects;
        std::size_t hit_object;
        std::optional<std::uint16_t> expected;
    };
    // Object 0 has visibility slot 7, object 2 slot 9.
    const Row rows[] = {
        {"own property", R"([{}, {}, {}])", 2, 9},
        {"grandparent's", R"([{}, {"parent": 0}, {"parent": 1}, {"parent": 1}])", 3, 7},
        {"nearest wins", R"([{}, {}, {"parent": 0}, {"parent": 2}])", 3, 9},
        {"negative parent ends the walk", R"([{}, {"parent": -1}])", 1, std::nullopt},
        {"parent outside the list", R"([{}, {"parent": 8}])", 1, std::nullopt},
        {"a loop without a property", R"([{}, {"parent": 3}, {}, {"parent": 1}])", 3, std::nullopt},
        {"a string parent is none", R"([{}, {"parent": "0"}])", 1, std::nullopt},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        auto run = scene.run(std::string(R"({"w": 100, "h": 100, "objects": )") + row.objects + "}", Phase::positions);
        DriverState& state = *run->state;
        // The slots are set directly for every row, including those with only two objects, where
        // the entry for object 2 is never reached.
        run->ctx().object_visible_slots = {{0, 7}, {2, 9}};
        // The hit has no actions and must still be in the table after the build, as the size check
        // below requires.
        push_hit_with(state, row.hit_object, {});
        build_action_table(state);
        ASSERT_EQ(run->ctx().hits.size(), 1u) << row.label;
        EXPECT_EQ(run->ctx().hits[0].enabled_slot, row.expected) << row.label;
    }
}

TEST(LowerActionTableTest, EnabledStatesPutAGuardInFrontOfTheHitsActions) {
    DriverScene scene;
    // 0 container with an enabled state, 1 button inside it, 2 button outside.
    auto run = scene.run(R"({"w": 100, "h": 100, "objects": [{}, {"parent": 0}, {}]})", Phase::positions);
    DriverState& state = *run->state;
    auto& ctx = run->ctx();
    const auto& codes = ctx.codes();
    // The state is created on the container only. Object 1 has none of its own, so its guard can
    // come only from its parent.
    const std::uint16_t slot = ctx.object_enabled_slot(0, true);
    own_commands(state, 0, 1);
    own_commands(state, 1, 1);
    own_commands(state, 2, 1);
    // Object 2 is registered first and also owns the last command, so the sort leaves these two
    // hits where they are and the guard is the only change to the table.
    push_hit_with(state, 2, {action_of(codes.action.show, 20)});
    push_hit_with(state, 1, {action_of(codes.action.show, 10), action_of(codes.action.call, 11, 42)});

    build_action_table(state);

    ASSERT_EQ(hit_objects(*run), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(ctx.hits[0].action_first, 0);
    EXPECT_EQ(ctx.hits[0].action_count, 1);
    // The second hit's range starts at its guard and counts it: one guard and two actions make 3.
    // If the guard lay outside the range, it would not belong to the hit.
    EXPECT_EQ(ctx.hits[1].action_first, 1);
    EXPECT_EQ(ctx.hits[1].action_count, 3);
    ASSERT_EQ(ctx.actions.size(), 4u);
    const scene::ir::ActionEntry& guard = ctx.actions[1];
    EXPECT_EQ(guard.target_name, "__obj0_enabled");
    EXPECT_EQ(guard.target_bind, ctx.bind_ids.at("__obj0_enabled"));
    EXPECT_EQ(guard.action, codes.action.require_enabled);
    EXPECT_EQ(guard.event, codes.event.none);
    EXPECT_EQ(guard.arg, 0u);
    EXPECT_TRUE(guard.params.empty());
    EXPECT_EQ(guard.action_id, 1);
    // The guard's behaviour target holds the container's enabled slot, so inserting a guard has to
    // insert into both parallel tables at the same position.
    EXPECT_EQ(ctx.behavior_targets[1], (scene::ir::BehaviorTarget{slot, 0}));
    // Behaviour targets stay beside their actions; ids are positions, a call keeps its own.
    EXPECT_EQ(action_args(*run), (std::vector<std::uint32_t>{20, 0, 10, 11}));
    EXPECT_EQ(ctx.behavior_targets[0].property, 20);
    EXPECT_EQ(ctx.behavior_targets[2].property, 10);
    EXPECT_EQ(ctx.behavior_targets[3].property, 11);
    EXPECT_EQ(ctx.actions[0].action_id, 0);
    // This action was registered at position 1 and the guard pushed it to 2, so the id is assigned
    // after the guards are in.
    EXPECT_EQ(ctx.actions[2].action_id, 2);
    EXPECT_EQ(ctx.actions[3].action_id, 42);
}

TEST(LowerActionTableTest, ActionsOfNoHitAreDroppedAndRangesClipped) {
    DriverScene scene;
    auto run = scene.run(R"({"w": 100, "h": 100, "objects": [{}]})", Phase::positions);
    DriverState& state = *run->state;
    auto& ctx = run->ctx();
    const std::uint8_t show = ctx.codes().action.show;
    // Pushed before any hit exists, so it takes position 0 and the hit's own actions start at 1.
    ctx.push_action(action_of(show, 1), {});  // no hit
    push_hit_with(state, 0, {action_of(show, 2), action_of(show, 3)});
    ctx.hits[0].action_count = 5;  // reaches past the table
    build_action_table(state);
    // The hit's range started at 1 in a table of three, so a count of 5 is cut to the two actions
    // that exist. With the unowned action gone, the hit's start moves from 1 to 0.
    EXPECT_EQ(action_args(*run), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(ctx.behavior_targets.size(), 2u);
    EXPECT_EQ(ctx.hits[0].action_first, 0);
}

TEST(LowerActionTableTest, TargetsAndNavigationGroupsAreResolvedFirst) {
    DriverScene scene;
    auto run = scene.run(R"({"w": 100, "h": 100, "objects": [{}, {}, {}, {}]})", Phase::positions);
    DriverState& state = *run->state;
    auto& ctx = run->ctx();
    const auto& a = ctx.codes().action;
    // The configs are keyed by object index. The drawer is named "menu", so the request for "side"
    // further down finds no match, and of the two page flows the one on object 1's successor,
    // object 2, comes first.
    ctx.transform_configs.emplace(1, config_of("drawer", 4, "horizontal", {}, 0, false, "menu"));
    ctx.transform_configs.emplace(2, config_of("page_flow", 5));
    ctx.transform_configs.emplace(3, config_of("page_flow", 6));
    const std::uint16_t bound = ctx.register_value_state("level", 3);

    scene::ir::ActionEntry set_page = action_of(a.set_page, 0x0002);
    scene::ir::ActionEntry open_missing = action_of(a.drawer_open, 0x0001);
    scene::ir::ActionEntry by_bind = action_of(a.set_value, 7);
    by_bind.target_name = "level";
    scene::ir::ActionEntry by_object_name = action_of(a.set_value, 8);
    // Differs from the registered "level" only in the case of its first letter, which is enough
    // for the lookup to fail.
    by_object_name.target_name = "Level";
    push_hit_with(state, 0, {set_page, open_missing, by_bind, by_object_name});
    // The second field of a request is the index of the action it belongs to: 0 is set_page and 1
    // is drawer_open.
    ctx.nav_requests.push_back({"", 0, a.set_page, std::nullopt});
    ctx.nav_requests.push_back({"side", 1, a.drawer_open, std::nullopt});
    // Keyed by action index 3, the one with the unknown bind. It supplies the object and the JSON
    // path that the diagnostic carries.
    ctx.action_sources.emplace(3, context::ActionSource{0, "$.objects[0].events.click[1].target"});

    build_action_table(state);

    EXPECT_TRUE(ctx.nav_requests.empty());
    // The config's 5 goes into the upper 16 bits and the action's own 2 stays in the lower 16,
    // giving 0x00050002.
    EXPECT_EQ(ctx.actions[0].arg, 0x0005'0002u);  // the first page flow in object order
    EXPECT_EQ(ctx.actions[1].arg, 0x0001u);       // no drawer of that name: unchanged
    EXPECT_EQ(ctx.actions[2].target_bind, ctx.bind_ids.at("level"));
    EXPECT_EQ(ctx.behavior_targets[2].property, bound);
    // An unresolved target keeps the none value and is reported as an error, while the other
    // actions of the same hit are still resolved.
    EXPECT_EQ(ctx.actions[3].target_bind, kNone16);
    EXPECT_EQ(run->reported(),
              qenc::test::scene::reported({scene.located(
                  "error", "QENC-RS-ACTION-TARGET",
                  "action target bind \"Level\" was not registered; target is a case-sensitive bind name, not an "
                  "object name; use target_name to address an object",
                  "$.objects[0].events.click[1].target", 0, "events")}));
}

}  // namespace
}  // namespace qenc::lower::test
