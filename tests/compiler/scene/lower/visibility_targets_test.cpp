// The finalisation step that gives directory entries their visibility
// targets and charts their series records.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "driver_fixture.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower::test {
namespace {

using codegen::ChartSeriesApi;
using codegen::ObjectProps;
using codegen::VisibilityTarget;

// positioned() puts this into the inputs as the content id, and the tests expect it back unchanged
// in the targets and series records they compare.
constexpr std::uint32_t kContent = 0xC0FFEE11;

// Joined with + and not formatted, so the braces in `objects` need no doubling.
std::string scene_of(const std::string& objects) { return R"({"w": 400, "h": 300, "objects": )" + objects + "}"; }

// Runs the driver as far as the positions phase. Slots, groups and binds are then written into the
// context by each test before it calls add_visibility_targets. The check is EXPECT because gtest's
// ASSERT macros return void and cannot stand in a function with a result, so a run that stopped
// early is still returned.
std::unique_ptr<Driven> positioned(const DriverScene& scene, const std::string& objects) {
    auto run = scene.run(scene_of(objects), Phase::positions,
                         [](LowerInputs& inputs) { inputs.content_id = kContent; });
    EXPECT_TRUE(run->went_on) << run->reported();
    return run;
}

// Sets just the name and the widget type. The target and the series keep their defaults, so
// whatever a test finds there was filled in by add_visibility_targets.
ObjectProps entry(std::string name, std::string kind = "rect") {
    ObjectProps e;
    e.name = std::move(name);
    e.widget_type = std::move(kind);
    return e;
}

TEST(VisibilityTargets, SlotsBoundsSizesAndGroups) {
    DriverScene scene;
    auto run = positioned(scene, R"([
        {"type": "container", "name": "outer", "x": 10, "y": 20, "w": 300, "h": 200},
        {"type": "container", "name": "middle", "parent": 0, "x": 5, "y": 6, "w": 100, "h": 100},
        {"type": "rect", "name": "leaf", "parent": 1, "x": 1, "y": 2, "w": 30, "h": 40, "bg_color": "#102030",
         "__qen_dynamic": {"w": {"min": 10, "max": 90, "default": 30}}},
        {"type": "rect", "name": "loose", "x": -5, "y": 0, "w": 2.5}
    ])");
    context::DynamicLowerContext& ctx = run->ctx();
    // The leaf's own slot, its parent's, then the outer one repeating it.
    ctx.object_visible_slots = {{2, 5}, {1, 3}, {0, 5}};
    ctx.state_slots["__obj2_w"] = 8;
    ctx.state_slots["__obj2_h"] = 9;  // a height slot without a declaration
    // Indexed by object, with 0xFFFF for no group. The target holds the group plus one, with 0 for
    // none: 0xFFFF gives 0, group 0 gives 1 and group 3 gives 4. Object 3 lies past the end of the
    // table and gets 0 too.
    ctx.object_transform_groups = {0xFFFF, 0, 3};

    std::vector<ObjectProps> directory{entry("outer", "container"), entry("middle", "container"), entry("leaf"),
                                       entry("loose")};
    add_visibility_targets(*run->state, directory);

    // Boxes are absolute corners, summed down the parent chain: the leaf starts at 10 + 5 + 1 = 16
    // and 20 + 6 + 2 = 28, and its 30 x 40 ends at 46, 68. Slots run from the object outwards,
    // each listed once, so the leaf's chain 5, 3, 5 becomes {5, 3}. The loose object's 2.5 adds no
    // width, which leaves x2 equal to x1.
    const std::vector<VisibilityTarget> expected{
        {{5}, 10, 20, 310, 220, 0, 0, 0, 0, 0, 0, kContent, 0},
        {{3, 5}, 15, 26, 115, 126, 0, 0, 0, 0, 0, 0, kContent, 1},
        {{5, 3}, 16, 28, 46, 68, 10, 9, 90, 0, 0, 0, kContent, 4},
        // No slot on the chain, no group entry, a width that is no integer.
        {{}, -5, 0, -5, 0, 0, 0, 0, 0, 0, 0, kContent, 0},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(directory[i].visibility_target, expected[i]) << directory[i].name;
        EXPECT_TRUE(directory[i].series.empty()) << directory[i].name;
    }
}

TEST(VisibilityTargets, ParentCycleEndsTheWalk) {
    DriverScene scene;
    auto run = positioned(scene, R"([
        {"type": "container", "name": "a", "x": 0, "y": 0, "w": 10, "h": 10},
        {"type": "container", "name": "b", "parent": 0, "w": 10, "h": 10},
        {"type": "rect", "name": "c", "parent": 1, "w": 10, "h": 10}
    ])");
    run->ctx().object_visible_slots = {{0, 1}, {1, 2}, {2, 3}};
    // Positions are known; a later change of the chain must not hang the walk.
    run->state->objects[0]["parent"] = 2;
    // Both walks go round the same cycle from different starts, so the second list is a rotation
    // of the first; slots gathered for c cannot be handed to a as they stand.
    std::vector<ObjectProps> directory{entry("c"), entry("a")};
    add_visibility_targets(*run->state, directory);
    ASSERT_TRUE(directory[0].visibility_target);
    // c gives 3, its parent b gives 2 and a gives 1; a now leads back to c, already visited, and
    // the walk ends there.
    EXPECT_EQ(directory[0].visibility_target->visible_slots, (std::vector<std::uint16_t>{3, 2, 1}));
    ASSERT_TRUE(directory[1].visibility_target);
    EXPECT_EQ(directory[1].visibility_target->visible_slots, (std::vector<std::uint16_t>{1, 3, 2}));
}

// A deep chain of named containers, one in ten with a visibility slot:
// each entry's slots come from slot to slot, not from climbing every
// ancestor, which would take millions of lookups.
TEST(VisibilityTargets, ADeepChainCostsLookupsInProportionToIt) {
    constexpr std::size_t kDepth = 2000;
    std::string objects = "[";
    for (std::size_t i = 0; i < kDepth; ++i) {
        // The JSON itself stays flat: the depth is in the parent indexes, object i hanging under i
        // - 1 and the first having no parent.
        objects += fmt::format(R"({}{{"type": "container", "name": "c{}", "w": 10, "h": 10{}}})", i == 0 ? "" : ",", i,
                               i == 0 ? "" : fmt::format(R"(, "parent": {})", i - 1));
    }
    objects += "]";
    DriverScene scene;
    auto run = positioned(scene, objects);
    std::vector<ObjectProps> directory;
    for (std::size_t i = 0; i < kDepth; ++i) {
        // Objects 0, 10, 20 and so on up to 1990 get slots 0 to 199.
        if (i % 10 == 0) run->ctx().object_visible_slots[i] = static_cast<std::uint16_t>(i / 10);
        directory.push_back(entry(fmt::format("c{}", i), "container"));
    }

    // Read after positioned() has run, so the difference leaves out the lookups spent on parsing
    // and placing the scene.
    const std::uint64_t before = json::member_lookups();
    add_visibility_targets(*run->state, directory);
    // The budget is 32,000 lookups. Climbing from every entry to the root would take 2000 * 1999 /
    // 2 steps, about two million.
    EXPECT_LE(json::member_lookups() - before, 16 * kDepth);

    // The deepest one lists every slot above it, nearest first.
    ASSERT_TRUE(directory.back().visibility_target);
    const std::vector<std::uint16_t>& slots = directory.back().visibility_target->visible_slots;
    ASSERT_EQ(slots.size(), kDepth / 10);
    // The last object, 1999, has no slot of its own; the nearest one above it is on object 1990,
    // slot 199.
    EXPECT_EQ(slots.front(), kDepth / 10 - 1);
    EXPECT_EQ(slots.back(), 0);
}

TEST(VisibilityTargets, EntriesThatKeepNone) {
    DriverScene scene;
    auto run = positioned(scene, R"([
        {"type": "rect", "name": "shown", "w": 10, "h": 10},
        {"type": "container", "template": "row", "name": "in_template", "w": 10, "h": 10},
        {"type": "rect", "name": "unplaced", "w": 10, "h": 10},
        {"type": "rect", "name": "shown", "x": 50, "w": 10, "h": 10}
    ])");
    // Takes away the position the run computed, leaving an object that is found by name but has no
    // box to report.
    run->state->positions[2].reset();
    // Shares its name with a placed object, so a lookup by name alone would succeed; the theme
    // flag has to keep the target away.
    ObjectProps theme = entry("shown", "container");
    theme.is_theme = true;
    std::vector<ObjectProps> directory{theme, entry("__hit_0"), entry("in_template", "container"), entry("unplaced"),
                                       entry("shown")};
    add_visibility_targets(*run->state, directory);
    // In order: a theme, a name no object carries, an object that is a template, and one without a
    // position.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(directory[i].visibility_target, std::nullopt) << i;
    // A repeated name finds the first object of that name.
    ASSERT_TRUE(directory[4].visibility_target);
    // The first "shown" has no x and sits at 0, the second at 50, so the edge tells which of them
    // was found.
    EXPECT_EQ(directory[4].visibility_target->x1, 0);
}

// Each case builds one chart, registers the listed binds and compares the records. Binds are
// looked up under the chart's bind or, without one, the entry's name "k": a lone series uses
// prefix.point, several use prefix.series.point, where the series part is its name or its index.
TEST(VisibilityTargets, ChartSeries) {
    struct Case {
        std::string label;
        std::string fields;                  // the chart's own keys besides type, name and box
        std::vector<std::string> binds;      // point binds that exist
        std::vector<std::pair<std::string, std::vector<std::string>>> series;  // record name, its binds
        // The chart's box runs from y 20 to 80, and these are its edges moved inwards. The inset
        // is 2 when no thickness is given or it is 0, 3 at thickness 5 and 4 at thickness 6.
        std::uint16_t top = 22;
        std::uint16_t bottom = 78;
    };
    // In the case with a missing bind, c.1.0 is absent, so series 1 gets no record although c.1.1
    // exists, and the series after it is still named "2", not renumbered.
    const std::vector<Case> cases = {
        {"one series under the chart's bind",
         R"("bind": "t", "points": [1, 2, 3])",
         {"t.0", "t.1", "t.2"},
         {{"", {"t.0", "t.1", "t.2"}}}},
        {"unnamed series numbered",
         R"("bind": "c", "series": [{"points": [1, 2]}, {"points": [3, 4]}])",
         {"c.0.0", "c.0.1", "c.1.0", "c.1.1"},
         {{"0", {"c.0.0", "c.0.1"}}, {"1", {"c.1.0", "c.1.1"}}}},
        {"named series under the entry's name",
         R"("series": [{"name": "in", "points": [1, 2]}, {"points": [3, 4]}])",
         {"k.in.0", "k.in.1", "k.1.0", "k.1.1"},
         {{"in", {"k.in.0", "k.in.1"}}, {"1", {"k.1.0", "k.1.1"}}}},
        {"a lone named series uses the short form",
         R"("series": [{"name": "solo", "points": [1, 2]}])",
         {"k.0", "k.1", "k.solo.0"},
         {{"", {"k.0", "k.1"}}}},
        {"a series with a missing bind has no record",
         R"("bind": "c", "series": [{"points": [1, 2]}, {"points": [3, 4]}, {"points": [5, 6]}])",
         {"c.0.0", "c.0.1", "c.1.1", "c.2.0", "c.2.1"},
         {{"0", {"c.0.0", "c.0.1"}}, {"2", {"c.2.0", "c.2.1"}}}},
        {"thickness 5", R"("bind": "t", "points": [1, 2], "thickness": 5)", {"t.0", "t.1"},
         {{"", {"t.0", "t.1"}}}, 23, 77},
        {"thickness 6", R"("bind": "t", "points": [1, 2], "thickness": 6)", {"t.0", "t.1"},
         {{"", {"t.0", "t.1"}}}, 24, 76},
        {"thickness 0", R"("bind": "t", "points": [1, 2], "thickness": 0)", {"t.0", "t.1"},
         {{"", {"t.0", "t.1"}}}, 22, 78},
        {"a chart that does not parse", R"("bind": "t", "points": [1])", {"t.0"}, {}},
    };
    DriverScene scene;
    for (const Case& c : cases) {
        // The rect in front makes the chart object 1, so its index differs from the entry's place
        // in the directory.
        auto run = positioned(scene, fmt::format(R"([{{"type": "rect", "w": 1, "h": 1}},
            {{"type": "chart", "name": "k", "x": 10, "y": 20, "w": 100, "h": 60, "min": -10, "max": 50, {}}}])",
                                                 c.fields));
        context::DynamicLowerContext& ctx = run->ctx();
        // Only the binds a case lists may exist, or a series meant to lack one could find it.
        ctx.bind_ids.clear();
        // Ids follow the listed order from 40, so with c.1.0 absent c.1.1 is 42 and series "2"
        // must hold 43 and 44.
        for (std::size_t i = 0; i < c.binds.size(); ++i) ctx.bind_ids[c.binds[i]] = static_cast<std::uint16_t>(40 + i);

        std::vector<ChartSeriesApi> expected;
        for (const auto& [name, binds] : c.series) {
            ChartSeriesApi api{name, {}, kContent, -10, 50, c.top, c.bottom};
            // at() throws if a case expects a bind it did not list, so a slip in the table cannot
            // pass as id 0.
            for (const std::string& bind : binds) api.point_binds.push_back(ctx.bind_ids.at(bind));
            expected.push_back(std::move(api));
        }
        std::vector<ObjectProps> directory{entry("k", "chart")};
        add_visibility_targets(*run->state, directory);
        EXPECT_EQ(directory[0].series, expected) << c.label;
        // The chart's target is set whether or not it parsed.
        EXPECT_TRUE(directory[0].visibility_target) << c.label;
    }
}

TEST(VisibilityTargets, OnlyChartsGetSeries) {
    DriverScene scene;
    auto run = positioned(scene, R"([{"type": "chart", "name": "k", "w": 100, "h": 60, "bind": "t", "points": [1, 2]}])");
    run->ctx().bind_ids = {{"t.0", 1}, {"t.1", 2}};
    // The object is a chart and both its point binds exist, but the entry's widget type is spelt
    // with a capital, which is not taken for "chart".
    std::vector<ObjectProps> directory{entry("k", "Chart")};
    add_visibility_targets(*run->state, directory);
    EXPECT_TRUE(directory[0].series.empty());
}

}  // namespace
}  // namespace qenc::lower::test
