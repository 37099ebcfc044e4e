/*
 * Checks two finishing steps on the action list. The first fills the container id into navigation
 * actions from requests queued earlier, choosing the container by name, type or object. The second
 * reorders the actions so that they follow the order of the hits, renumbers them and moves
 * everything tied to an action's index along with it. The reordering happens only if the hits'
 * spans cover each action exactly once; otherwise the lists stay as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context_fixture.hpp"
#include "lowering/context/finalize.hpp"

namespace qenc::context {
namespace {

using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::HitEntry;
using test::fresh_context;

// The argument doubles as a label in the regrouping tests, where it holds the action's original
// index.
ActionEntry action_of(std::uint8_t code, std::uint16_t id, std::uint32_t arg = 0) {
    ActionEntry a;
    a.action = code;
    a.action_id = id;
    a.arg = arg;
    return a;
}

// The container id replaces the upper 16 bits of the argument and the lower 16 stay: 0x0001'0005
// with container 7 becomes 0x0007'0005. A request that finds nothing leaves the argument
// untouched.
TEST(ResolveNavTargets, ContainerByNameTypeOrObject) {
    struct Case {
        std::string label;
        std::string name;
        std::optional<std::size_t> object;
        int which = 0;  // 0 set_page, 1 stack_push, 2 drawer_open, 3 drawer_close
        std::size_t index = 0;
        std::uint32_t expected_arg = 0;
    };
    // An object index, when given, picks exactly that object's container, and the type must still
    // suit the action. Object 40 gives drawer 9 although the first drawer is 7, while object 10
    // holds a stackview and gives nothing for a drawer action.
    const Case cases[] = {
        {"drawer_open without a name takes the first drawer", "", std::nullopt, 2, 0, 0x0007'0005},
        {"drawer_close by name", "side", std::nullopt, 3, 0, 0x0009'0005},
        {"set_page naming a drawer finds nothing", "side", std::nullopt, 0, 0, 0x0001'0005},
        {"stack_push takes the first stackview", "", std::nullopt, 1, 0, 0x0004'0005},
        {"an index beyond the actions is dropped", "", std::nullopt, 2, 5, 0x0001'0005},
        {"by object index: that object's drawer, not the first", "", 40, 2, 0, 0x0009'0005},
        {"by object index of a container of another type: nothing", "", 10, 2, 0, 0x0001'0005},
        {"by object index with no container: nothing", "", 41, 2, 0, 0x0001'0005},
    };
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        const auto& a = ctx.codes().action;
        // The order must match the numbering of the case's selector field.
        const std::uint8_t codes[] = {a.set_page, a.stack_push, a.drawer_open, a.drawer_close};
        ctx.transform_configs.emplace(10, test::container_config("stackview", "stack", 4));
        // Two drawers with different ids let the cases tell the first one from the one chosen by
        // name or object.
        ctx.transform_configs.emplace(20, test::container_config("drawer", "menu", 7));
        ctx.transform_configs.emplace(40, test::container_config("drawer", "side", 9));
        ctx.actions.push_back(action_of(codes[c.which], 1, 0x0001'0005));
        ctx.nav_requests.push_back(NavRequest{c.name, c.index, codes[c.which], c.object});
        ctx.resolve_nav_targets();
        // Requests are used up even when they match no container or point beyond the actions.
        EXPECT_TRUE(ctx.nav_requests.empty()) << c.label;
        EXPECT_EQ(ctx.actions[0].arg, c.expected_arg) << c.label;
    }
}

TEST(RegroupActionsByHit, ActionsFollowTheHitsWhenTheSpansPartitionThem) {
    struct Hit {
        std::uint16_t first, count;
        bool shares;
    };
    struct Case {
        std::string label;
        std::vector<Hit> hits;
        std::size_t actions;
        std::vector<std::uint32_t> expected_args;  // the old index of each action, in new order
        std::vector<std::uint16_t> expected_ids;
        std::vector<std::uint16_t> expected_firsts;
    };
    // In the first case the spans 2, 2 and 0, 2 put the old actions 2 and 3 in front, so the hits
    // now start at 0 and 2 and the ids become the new positions. In the fourth case, the sharing
    // hit at position 1 copies the id one place back, and position 2 then copies that copy, which
    // gives 0, 0, 0.
    const Case cases[] = {
        {"two hits in reverse span order", {{2, 2, false}, {0, 2, false}}, 4, {2, 3, 0, 1}, {0, 1, 2, 3}, {0, 2}},
        {"a sharing hit repeats the ids of the hit before", {{0, 2, false}, {2, 2, true}}, 4, {0, 1, 2, 3},
         {0, 1, 0, 1}, {0, 2}},
        {"a first sharing hit takes its own positions", {{0, 2, true}}, 2, {0, 1}, {0, 1}, {0}},
        {"a sharing hit longer than the shared one reaches into itself", {{0, 1, false}, {1, 2, true}}, 3,
         {0, 1, 2}, {0, 0, 0}, {0, 1}},
        {"spans that do not cover every action: nothing changes", {{0, 2, false}}, 3, {0, 1, 2}, {11, 12, 13}, {0}},
        {"overlapping spans: nothing changes", {{0, 2, false}, {1, 1, false}}, 3, {0, 1, 2}, {11, 12, 13}, {0, 1}},
        {"a span past the end: nothing changes", {{2, 2, false}, {0, 1, false}}, 3, {0, 1, 2}, {11, 12, 13},
         {2, 0}},
        {"no hits: nothing changes", {}, 2, {0, 1}, {11, 12}, {}},
    };
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        for (std::size_t i = 0; i < c.actions; ++i) {
            // Ids start at 11 so that an untouched list cannot be mistaken for a renumbered one.
            ctx.actions.push_back(action_of(ctx.codes().action.show, static_cast<std::uint16_t>(11 + i),
                                            static_cast<std::uint32_t>(i)));
            ctx.behavior_targets.push_back(BehaviorTarget{static_cast<std::uint16_t>(i), 0});
        }
        for (const Hit& h : c.hits) {
            HitEntry hit;
            hit.action_first = h.first;
            hit.action_count = h.count;
            hit.shares_actions = h.shares;
            ctx.hits.push_back(hit);
        }
        // Spans that do not fit are no failure: the call still succeeds and leaves the lists
        // alone.
        ASSERT_TRUE(ctx.regroup_actions_by_hit()) << c.label;
        std::vector<std::uint32_t> args;
        std::vector<std::uint16_t> ids, properties, firsts;
        for (const auto& a : ctx.actions) {
            args.push_back(a.arg);
            ids.push_back(a.action_id);
        }
        for (const auto& t : ctx.behavior_targets) properties.push_back(t.property);
        for (const auto& h : ctx.hits) firsts.push_back(h.action_first);
        EXPECT_EQ(args, c.expected_args) << c.label;
        EXPECT_EQ(ids, c.expected_ids) << c.label;
        EXPECT_EQ(firsts, c.expected_firsts) << c.label;
        // Behaviour targets travel with their actions.
        EXPECT_EQ(std::vector<std::uint32_t>(properties.begin(), properties.end()), c.expected_args) << c.label;
    }
}

TEST(RegroupActionsByHit, CallIdsAndKeptBindNamesMoveWithTheirActions) {
    DynamicLowerContext ctx = fresh_context();
    ctx.actions = {action_of(ctx.codes().action.show, 1, 0), action_of(ctx.codes().action.call, 7, 1),
                   action_of(ctx.codes().action.goto_, 3, 2)};
    ctx.behavior_targets.resize(3);
    // Keyed by action index, so the keys have to change when the actions move.
    ctx.action_bind_names = {{0, "shown"}, {2, "page"}};
    HitEntry second, first;
    second.action_first = 1;
    second.action_count = 2;
    first.action_first = 0;
    first.action_count = 1;
    // The hit with the later span is listed first, so the old actions end up in the order 1, 2, 0.
    ctx.hits = {second, first};
    ASSERT_TRUE(ctx.regroup_actions_by_hit());
    EXPECT_EQ(ctx.actions[0].action_id, 7);  // the call keeps its callback id
    EXPECT_EQ(ctx.actions[1].action_id, 1);
    EXPECT_EQ(ctx.actions[2].action_id, 2);
    // The name of old action 2 moves to index 1 and that of old action 0 to index 2.
    EXPECT_EQ(ctx.action_bind_names, (std::map<std::size_t, std::string>{{1, "page"}, {2, "shown"}}));
}

TEST(RegroupActionsByHit, AMissingBehaviourTargetIsAnInternalError) {
    DynamicLowerContext ctx = fresh_context();
    ctx.actions.resize(2);
    // One target for two actions breaks the pairing by index that the reordering depends on.
    ctx.behavior_targets.resize(1);
    HitEntry hit;
    hit.action_count = 2;
    ctx.hits.push_back(hit);
    const auto result = ctx.regroup_actions_by_hit();
    // Stops the test if the call succeeded, since there would be no error to read below.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ContextErrorKind::Internal);
}

}  // namespace
}  // namespace qenc::context
