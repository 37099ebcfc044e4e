// Transform-group membership: what each container and movable object
// carries, group bounds and parents, page placement and the group order.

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

std::string scene_of(const std::string& objects) { return R"({"w": 400, "h": 300, "objects": )" + objects + "}"; }

TEST(LowerTransformGroupsTest, PagesMustMeetTheViewportWhenSelected) {
    struct Row {
        std::string label;
        std::string axis;
        std::vector<std::pair<int, int>> pages;  // x, y of each page (each 200 x 100)
        std::vector<std::size_t> failing;       // page ordinals
    };
    const Row rows[] = {
        {"side by side at the viewport's width", "horizontal", {{0, 0}, {200, 0}, {400, 0}}, {}},
        {"stacked at one x", "horizontal", {{0, 0}, {0, 0}, {0, 0}}, {1, 2}},
        {"vertical shifts y only", "vertical", {{0, 0}, {0, 100}, {0, 200}}, {}},
        {"vertical pages side by side fail", "vertical", {{0, 0}, {200, 0}}, {1}},
        // Any other axis shifts nothing, whatever the step.
        {"unknown axis", "diagonal", {{0, 0}, {0, 100}}, {1}},
        {"unknown axis, pages in place", "diagonal", {{0, 0}, {0, 0}}, {}},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        std::string objects = R"([{"type": "page_flow", "x": 0, "y": 0, "w": 200, "h": 100})";
        for (std::size_t k = 0; k < row.pages.size(); ++k) {
            objects += fmt::format(R"(, {{"name": "p{}", "parent": 0, "x": {}, "y": {}, "w": 200, "h": 100}})", k,
                                   row.pages[k].first, row.pages[k].second);
        }
        objects += "]";
        auto run = scene.run(scene_of(objects), Phase::positions);
        ASSERT_TRUE(run->went_on) << row.label;
        DriverState& state = *run->state;
        const std::uint16_t g = push_group(state);
        run->ctx().transform_configs.emplace(
            0, config_of("page_flow", g, row.axis, {0, 0, 200, 100}, static_cast<std::uint16_t>(row.pages.size()),
                         false, "p"));
        // Generated page names: "{name}_tab{k}" would not match; name the pages.
        auto& root = state.objects[0];
        root["pages"] = json::Value::array();
        for (std::size_t k = 0; k < row.pages.size(); ++k) root["pages"].push_back(fmt::format("p{}", k));

        assign_transform_groups(state);

        std::vector<diagnostics::Diagnostic> expected;
        for (const std::size_t k : row.failing) {
            expected.push_back(scene.located(
                "error", "QENC-RS-PAGE-FLOW-PLACEMENT",
                fmt::format("$.objects[{}]: PageFlow page {} (p{}) cannot intersect its viewport when selected; lay "
                            "page roots out along the {} axis",
                            k + 1, k, k, row.axis),
                fmt::format("$.objects[{}]", k + 1), static_cast<std::uint32_t>(k + 1), "x"));
        }
        EXPECT_EQ(run->reported(), qenc::test::scene::reported(expected)) << row.label;
        ASSERT_EQ(state.page_lists.count(0), 1u) << row.label;
    }
}

TEST(LowerTransformGroupsTest, ADynamicSizeCountsWithItsMaximum) {
    DriverScene scene;
    // Page 1 sits left of the viewport after its shift unless its width may grow to 260.
    auto run = scene.run(scene_of(R"([{"x": 0, "y": 0, "w": 200, "h": 100, "pages": ["a", "b"]},
        {"name": "a", "parent": 0, "x": 0, "y": 0, "w": 200, "h": 100},
        {"name": "b", "parent": 0, "x": -50, "y": 0, "w": 10, "h": 100,
         "__qen_dynamic": {"w": {"type": "int", "min": 0, "max": 260, "default": 10}}}])"),
                         Phase::positions);
    DriverState& state = *run->state;
    run->ctx().transform_configs.emplace(0, config_of("page_flow", push_group(state), "horizontal", {0, 0, 200, 100}, 2));
    assign_transform_groups(state);
    EXPECT_EQ(run->reported(), json::Value::array());
}

TEST(LowerTransformGroupsTest, MembersBoundsAndTables) {
    DriverScene scene;
    // 0 clip container, 1 its child with 2 inside it, 3 outside; 4 a drawer
    // holding 5, a movable object.
    auto run = scene.run(scene_of(R"([
        {"x": 10, "y": 10, "w": 100, "h": 100},
        {"parent": 0, "x": 5, "y": 5, "w": 20, "h": 20},
        {"parent": 1, "x": 1, "y": 1, "w": 50, "h": 2},
        {"x": 0, "y": 0, "w": 1, "h": 1},
        {"x": 200, "y": 0, "w": 50, "h": 60},
        {"parent": 4, "x": 0, "y": 0, "w": 10, "h": 10,
         "__qen_dynamic": {"x": {"type": "int", "min": 0, "max": 40, "default": 0}}}])"),
                         Phase::positions);
    DriverState& state = *run->state;
    auto& ctx = run->ctx();
    // Phase 3 registered the movable object's group (0).
    ASSERT_EQ(ctx.transform_groups.size(), 1u);
    ASSERT_EQ(ctx.static_transform_roots.size(), 1u);
    const std::uint16_t clip = push_group(state);    // 1
    const std::uint16_t drawer = push_group(state);  // 2
    ctx.transform_configs.emplace(0, config_of("clip", clip));
    ctx.transform_configs.emplace(4, config_of("drawer", drawer));
    for (std::size_t object = 0; object < 6; ++object) own_commands(state, object, 1);
    for (std::size_t object = 0; object < 6; ++object) push_hit_with(state, object, {});

    assign_transform_groups(state);

    EXPECT_EQ(run->reported(), json::Value::array());
    // Parent-first order: the drawer's group before the movable object's
    // group hung under it; the drawer (preferred over the clip) first.
    ASSERT_EQ(ctx.transform_groups.size(), 3u);
    const std::uint16_t d = 0, c = 1, m = 2;
    EXPECT_EQ(state.object_groups, (std::vector<std::uint16_t>{kNone16, c, c, kNone16, d, m}));
    EXPECT_EQ(state.command_groups, (std::vector<std::uint16_t>{kNone16, c, c, kNone16, d, m}));
    EXPECT_EQ(state.hit_groups, (std::vector<std::uint16_t>{kNone16, c, c, kNone16, d, m}));
    EXPECT_EQ(ctx.transform_groups[m].parent_group, d);
    EXPECT_EQ(ctx.transform_groups[d].parent_group, kNone16);
    EXPECT_EQ(ctx.transform_groups[c].parent_group, kNone16);
    EXPECT_EQ(ctx.transform_configs.at(4).group, d);
    EXPECT_EQ(ctx.transform_configs.at(0).group, c);
    EXPECT_EQ(ctx.static_transform_roots[0].group, m);
    // The clip's bounds are its children's, not its own box.
    const auto& cg = ctx.transform_groups[c];
    EXPECT_EQ((scene::ir::Box{cg.x1, cg.y1, cg.x2, cg.y2}), (scene::ir::Box{15, 15, 66, 35}));
    const auto& dg = ctx.transform_groups[d];
    EXPECT_EQ((scene::ir::Box{dg.x1, dg.y1, dg.x2, dg.y2}), (scene::ir::Box{200, 0, 250, 60}));
}

TEST(LowerTransformGroupsTest, NestedContainersAndConflictingParents) {
    DriverScene scene;
    // 0 drawer > 1 clip > 2 child. Deepest first: the clip claims 2, then
    // the drawer claims 0 and 1 and hangs the clip's group under its own.
    auto run = scene.run(scene_of(R"([{"w": 10, "h": 10}, {"parent": 0, "w": 5, "h": 5},
                                      {"parent": 1, "w": 2, "h": 2}, {"w": 1, "h": 1}])"),
                         Phase::positions);
    DriverState& state = *run->state;
    auto& ctx = run->ctx();
    const std::uint16_t drawer = push_group(state);
    const std::uint16_t clip = push_group(state);
    const std::uint16_t elsewhere = push_group(state);
    const std::uint16_t hung = push_group(state, elsewhere);
    ctx.transform_configs.emplace(0, config_of("drawer", drawer));
    ctx.transform_configs.emplace(1, config_of("clip", clip));
    // Object 3's group already hangs under an unrelated group; a container claiming it conflicts.
    ctx.transform_configs.emplace(3, config_of("clip", hung));
    state.objects[3]["parent"] = json::Value(0);

    assign_transform_groups(state);

    // Object 3 is no member of its own clip; the drawer meets it with group
    // none and claims it; objects 1 and 2 keep their nested groups.
    const std::uint16_t d = state.object_groups[0];
    EXPECT_EQ(state.object_groups[1], d);
    EXPECT_EQ(state.object_groups[3], d);
    const std::uint16_t c = state.object_groups[2];
    EXPECT_NE(c, d);
    EXPECT_EQ(ctx.transform_groups[c].parent_group, d);
    EXPECT_EQ(run->reported(), json::Value::array());
}

TEST(LowerTransformGroupsTest, AMovableClipOverANestedDrawerConflicts) {
    DriverScene scene;
    // 0 a movable clipping container, 1 a drawer inside it, 2 the drawer's
    // content. The clip moves its children, so the drawer's group hangs
    // under the clip's; the movable object then meets the drawer's objects
    // in a group whose parent is neither none nor its own.
    auto run = scene.run(scene_of(R"([
        {"w": 100, "h": 100, "__qen_dynamic": {"x": {"type": "int", "min": 0, "max": 40, "default": 0}}},
        {"parent": 0, "w": 50, "h": 50}, {"parent": 1, "w": 5, "h": 5}])"),
                         Phase::positions);
    DriverState& state = *run->state;
    auto& ctx = run->ctx();
    ASSERT_EQ(ctx.static_transform_roots.size(), 1u);
    const std::uint16_t clip = push_group(state);
    const std::uint16_t drawer = push_group(state);
    ctx.transform_configs.emplace(0, config_of("clip", clip));
    ctx.transform_configs.emplace(1, config_of("drawer", drawer));
    for (std::size_t object = 0; object < 3; ++object) own_commands(state, object, 1);

    assign_transform_groups(state);

    EXPECT_EQ(run->reported(),
              qenc::test::scene::reported({scene.located("error", "QENC-RS-TRANSFORM-PARENT",
                                                         "$.objects[1]: transform subtree has conflicting parents",
                                                         "$.objects[1]"),
                                           scene.located("error", "QENC-RS-TRANSFORM-PARENT",
                                                         "$.objects[2]: transform subtree has conflicting parents",
                                                         "$.objects[2]")}));
    // The drawer keeps its group, under the clip's; the movable object has only itself.
    const std::uint16_t d = state.object_groups[1];
    EXPECT_EQ(state.object_groups[2], d);
    EXPECT_EQ(ctx.transform_groups[d].parent_group, ctx.transform_configs.at(0).group);
    EXPECT_EQ(state.object_groups[0], ctx.static_transform_roots[0].group);
    EXPECT_EQ(state.command_groups, (std::vector<std::uint16_t>{state.object_groups[0], d, d}));
}

}  // namespace
}  // namespace qenc::lower::test
