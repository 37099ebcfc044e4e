/*
 * Checks two steps of lowering moving content: turning an object's declared x and y axes into a
 * transform group, and finding the child object that stands for each page of a page flow.
 * transform_groups adds to several tables of a DynamicLowerContext whose entries refer to one
 * another by index, so the main test rebuilds the expected tables and compares them whole. Numbers
 * too large for their fields end up in the context's capacity error. The page tests run on parsed
 * object lists and compare the child indices found, together with any diagnostics reported.
 */
#include "lowering/helpers/transforms.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/lowering/context/context_fixture.hpp"
#include "support/scene.hpp"

namespace qenc::helpers {

// GoogleTest finds this printer by argument-dependent lookup, which does not search the unnamed
// namespace below, so it has to stay outside that.
void PrintTo(const PageRoot& root, std::ostream* out) { *out << "(" << root.page << ", " << root.child << ")"; }

namespace {

using context::DynamicLowerContext;
using context::test::Effect;
using context::test::fresh_context;
using context::test::Property;
using scene::ir::BindEntry;
using scene::ir::Box;
using scene::ir::kNone16;
using scene::ir::StateValueKind;
using scene::ir::StaticTransformRoot;
using scene::ir::TransformGroup;

// Expected as the last field of the properties in this test, even for an axis declared with a
// maximum of 100: the declared range is not carried into that field.
constexpr std::uint32_t kNoMax = 0xFFFFFFFFu;

// Builds one entry and not a whole object, so entries can be joined with ", " and passed to
// movable. The doubled braces are how fmt writes a literal brace. axis("y", 0, 100, 10) gives "y":
// {"property": "y", "min": 0, "max": 100, "default": 10}.
std::string axis(std::string_view name, std::int64_t min, std::int64_t max, std::int64_t initial) {
    return fmt::format(R"("{}": {{"property": "{}", "min": {}, "max": {}, "default": {}}})", name, name, min, max,
                       initial);
}

std::string movable(const std::string& entries) {
    return R"({"type": "panel", "__qen_dynamic": {)" + entries + "}}";
}

// What one call leaves in the context, for each shape of the object's
// runtime declarations.
TEST(TransformGroups, OneGroupMovedByTheDeclaredAxes) {
    struct Axis {
        std::string name;  // "x" or "y"
        // Stored as the unsigned 32-bit pattern, so a default of -20 is written as a cast.
        std::uint32_t initial;
    };
    struct Case {
        std::string label;
        std::string object;
        std::vector<Axis> axes;  // the states, in slot order
    };
    // In the row with both axes y is declared first, yet x is expected in the earlier slot: the
    // order is fixed and does not follow the declaration. An axis without "property", or with a
    // fractional default, is passed over, and the other axis still gets its group.
    const Case cases[] = {
        {"y only", movable(axis("y", 0, 100, 10)), {{"y", 10}}},
        {"x and y", movable(axis("y", -50, 50, -20) + ", " + axis("x", 0, 200, 30)),
         {{"x", 30}, {"y", static_cast<std::uint32_t>(-20)}}},
        {"x with other fields", movable(axis("w", 1, 20, 5) + ", " + axis("x", 0, 9, 4)), {{"x", 4}}},
        {"an unreadable x is left static", movable(R"("x": {"min": 0, "max": 9}, )" + axis("y", 0, 9, 3)),
         {{"y", 3}}},
        {"w only: no group", movable(axis("w", 1, 20, 5)), {}},
        {"unreadable x alone: no group", movable(R"("x": {"min": 0, "max": 9, "default": 1.5})"), {}},
        {"no declarations", R"({"type": "panel", "x": 4})", {}},
        {"a declaration map that is not an object", R"({"type": "panel", "__qen_dynamic": ["x"]})", {}},
    };
    const Box bounds{10, 20, 110, 70};
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        // Taking slot 0 and id 1 beforehand keeps the numbers apart: the first axis then gets slot
        // 1, id 2 and effect 1, so confusing a slot with an id changes the result.
        ctx.register_value_property("before", 0, 3);  // one effect and one id already taken
        transform_groups(ctx, test::scene::value(c.object), 7, bounds, 480, 320, 5, -6);
        const context::WireCodes& codes = ctx.codes();

        // These first entries come from the "before" registration. For rows without a movable axis
        // they must remain the only ones, which proves that the call adds nothing.
        std::vector<scene::ir::StateDefault> states = {context::test::state(StateValueKind::value, 0)};
        std::vector<BindEntry> binds = {BindEntry{{3}, 0, 1, 0, codes.bind_type.i32, 0}};
        std::vector<Property> properties = {Property{0, 1, codes.state_kind.value, 0, 1, kNoMax}};
        std::vector<Effect> effects = {Effect{3, codes.effect_kind.command}};
        std::vector<TransformGroup> groups;
        std::vector<StaticTransformRoot> roots;
        if (!c.axes.empty()) {
            // The viewport runs from 0, 0 to the screen size, followed by the object's bounds and
            // the origin 5, -6. The axis states start as kNone16 and the loop below sets only the
            // declared ones, so a group that moves in y alone keeps no x state.
            TransformGroup group{0, 0, 480, 320, 10, 20, 110, 70, 5, -6, kNone16, kNone16, kNone16, 1};
            // One group serves both axes, but each axis has its own state, bind, property and
            // effect. For i = 1 that means slot 2, id 3 and effect 2, and both effects name group
            // 0.
            for (std::size_t i = 0; i < c.axes.size(); ++i) {
                const auto slot = static_cast<std::uint16_t>(1 + i);
                const auto id = static_cast<std::uint16_t>(2 + i);
                states.push_back(context::test::state(StateValueKind::value, c.axes[i].initial));
                binds.push_back(BindEntry{{}, 4, id, slot, codes.bind_type.i32, 0});
                properties.push_back(Property{slot, id, codes.state_kind.value, static_cast<std::uint32_t>(1 + i), 1,
                                              kNoMax});
                effects.push_back(Effect{0, codes.effect_kind.transform_group});
                (c.axes[i].name == "x" ? group.state_x : group.state_y) = slot;
            }
            groups.push_back(group);
            roots.push_back(StaticTransformRoot{7, 0});
        }
        EXPECT_EQ(ctx.states, states) << c.label;
        // A phase entry must exist for each state, so the two lists have to grow together.
        EXPECT_EQ(ctx.phases.size(), states.size()) << c.label;
        EXPECT_EQ(ctx.binds, binds) << c.label;
        EXPECT_EQ(context::test::properties(ctx), properties) << c.label;
        EXPECT_EQ(context::test::effects(ctx), effects) << c.label;
        EXPECT_EQ(ctx.transform_groups, groups) << c.label;
        EXPECT_EQ(ctx.static_transform_roots, roots) << c.label;
        EXPECT_FALSE(ctx.capacity_error().has_value()) << c.label;
    }
}

// A second movable object gets the next group, and its effect names it.
TEST(TransformGroups, GroupsAreNumberedInCreationOrder) {
    DynamicLowerContext ctx = fresh_context();
    transform_groups(ctx, test::scene::value(movable(axis("x", 0, 9, 1))), 2, Box{}, 100, 100, 0, 0);
    transform_groups(ctx, test::scene::value(movable(axis("y", 0, 9, 1))), 5, Box{}, 100, 100, 0, 0);
    // Both calls share one context, so the second group is number 1. A root pairs the object index
    // with its group: object 2 with group 0, and object 5 with group 1.
    EXPECT_EQ(ctx.static_transform_roots, (std::vector{StaticTransformRoot{2, 0}, StaticTransformRoot{5, 1}}));
    const auto kind = ctx.codes().effect_kind.transform_group;
    EXPECT_EQ(context::test::effects(ctx), (std::vector{Effect{0, kind}, Effect{1, kind}}));
    // The bind name is made from the object index and the axis, so equal axes on different objects
    // cannot collide. Ids start at 1 in a fresh context.
    EXPECT_EQ(ctx.bind_ids, (context::NameMap<std::uint16_t>{{"__obj2_x", 1}, {"__obj5_y", 2}}));
}

// Values that do not fit their fields are the context's capacity error, never a wrap.
TEST(TransformGroups, FieldsThatDoNotFitAreACapacityError) {
    struct Case {
        std::string object;
        std::int64_t screen_width, origin_y;
        std::string message;
    };
    // The values lie just past their limits: 2147483647 and -2147483648 for the defaults, 32767
    // and -32768 for the group fields.
    const Case cases[] = {
        {movable(axis("x", 0, 9, 2147483648)), 480, 0, "$.objects[3].x.default must fit in 32 bits"},
        {movable(axis("y", -9, 0, -2147483649)), 480, 0, "$.objects[3].y.default must fit in 32 bits"},
        {movable(axis("x", 0, 9, 1)), 32768, 0, "transform group viewport_x2 must fit in 16 bits"},
        {movable(axis("x", 0, 9, 1)), 480, -32769, "transform group origin_y must fit in 16 bits"},
    };
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        transform_groups(ctx, test::scene::value(c.object), 3, Box{}, c.screen_width, 100, 0, c.origin_y);
        // Stops the test here when there is no error, because the next line dereferences the
        // optional.
        ASSERT_TRUE(ctx.capacity_error().has_value()) << c.message;
        EXPECT_EQ(ctx.capacity_error()->message, c.message);
    }

    // The smallest and largest defaults that fit keep their two's-complement form.
    DynamicLowerContext ctx = fresh_context();
    transform_groups(ctx, test::scene::value(movable(axis("x", 0, 9, -2147483648) + ", " + axis("y", 0, 9, 2147483647))),
                     3, Box{}, 480, 320, 0, 0);
    EXPECT_FALSE(ctx.capacity_error().has_value());
    // No property was registered beforehand, so x is state 0 and y is state 1. Both defaults lie
    // outside the declared range of 0 to 9 and are stored without clamping.
    EXPECT_EQ(ctx.states.at(0).value, 0x80000000u);
    EXPECT_EQ(ctx.states.at(1).value, 0x7FFFFFFFu);
}

lower::TransformConfig config(std::string name, std::uint16_t pages) {
    lower::TransformConfig c;
    c.name = std::move(name);
    c.page_count = pages;
    return c;
}

// The file is fixed and must match the one that StaticTransformRoots passes in. The path is given
// separately even though the message already begins with it.
diagnostics::Diagnostic page_error(std::string message, std::string path) {
    diagnostics::Diagnostic d = diagnostics::Diagnostic::error_with("QENC-RS-PAGE-FLOW-PAGES", std::move(message));
    d.path = std::move(path);
    d.file = "scenes/main.json";
    return d;
}

TEST(StaticTransformRoots, OneUniqueDirectChildPerPage) {
    struct Case {
        std::string label;
        std::string objects;
        std::uint16_t page_count;
        // Pairs of page number and index in the object list, expected in page order.
        std::vector<PageRoot> roots;
        std::vector<diagnostics::Diagnostic> reported;
    };
    // Without "pages" the names are built from the configured name, so page 0 is "nav_tab0". In
    // the first row object 3 has that name too, but its parent is 1, so object 2 is the unique
    // match. With "pages", non-string entries are removed before counting and numbering: [1, "a",
    // null, "say \"hi\""] holds two names, "a" is reported as pages[0], and the other becomes page
    // 1 although it is written fourth.
    const Case cases[] = {
        {"generated names",
         R"([{"type": "page_flow", "name": "nav"}, {"name": "nav_tab1", "parent": 0},
             {"name": "nav_tab0", "parent": 0}, {"name": "nav_tab0", "parent": 1}])",
         2, {{0, 2}, {1, 1}}, {}},
        {"generated names without a match are skipped silently",
         R"([{"type": "page_flow"}, {"name": "nav_tab0", "parent": 0}, {"name": "nav_tab1", "parent": 0},
             {"name": "nav_tab1", "parent": 0}])",
         3, {{0, 1}}, {}},
        {"a page named twice",
         R"([{"type": "page_flow", "pages": ["home", "home"]}, {"name": "home", "parent": 0}])", 2, {{0, 1}},
         {page_error(R"($.objects[0].pages[1]: "home" must name a unique direct child and may appear only once)",
                     "$.objects[0].pages[1]")}},
        {"three names for two pages: counted, then all resolved",
         R"([{"type": "page_flow", "pages": ["a", "b", "c"]}, {"name": "c", "parent": 0},
             {"name": "b", "parent": 0}, {"name": "a", "parent": 0}])",
         2, {{0, 3}, {1, 2}, {2, 1}},
         {page_error("$.objects[0].pages: expected 2 page names", "$.objects[0].pages")}},
        {"non-string entries are skipped; two children of one name and a quoted name",
         R"([{"type": "page_flow", "pages": [1, "a", null, "say \"hi\""]}, {"name": "a", "parent": 0},
             {"name": "a", "parent": 0}, {"name": "say \"hi\"", "parent": 0}])",
         2, {{1, 3}},
         {page_error(R"($.objects[0].pages[0]: "a" must name a unique direct child and may appear only once)",
                     "$.objects[0].pages[0]")}},
        {"only direct children with an integer parent count",
         R"([{"type": "page_flow", "pages": ["p"]}, {"name": "p", "parent": 0.0}, {"name": "p", "parent": "0"},
             {"name": "p"}, {"name": "p", "parent": 2}])",
         1, {},
         {page_error(R"($.objects[0].pages[0]: "p" must name a unique direct child and may appear only once)",
                     "$.objects[0].pages[0]")}},
    };
    const SceneFile file = std::filesystem::path("scenes/main.json");
    for (const Case& c : cases) {
        const std::vector<json::Value> objects = test::scene::objects(c.objects);
        const lower::TransformConfig configured = config("nav", c.page_count);
        Diagnostics out;
        // This call also fills out, so it has to run before the diagnostics are compared.
        EXPECT_EQ(static_transform_roots(objects, 0, configured, out, file), c.roots) << c.label;
        EXPECT_EQ(test::scene::reported(out), test::scene::reported(c.reported)) << c.label;
    }
}

TEST(PageChildren, NameAndDirectParentMustBothMatch) {
    const auto objects = test::scene::objects(R"([
        {"type": "page_flow"},
        {"name": "home", "parent": 0},
        {"name": "home", "parent": 1},
        {"name": "Home", "parent": 0},
        {"name": "home", "parent": -1},
        {"name": "home", "parent": 0},
        "home"
    ])");
    struct Case {
        std::size_t container;
        std::string page;
        std::vector<std::size_t> children;
    };
    // Matches are exact, including letter case, and come back in list order. The container need
    // not be a page flow, as container 1 shows. Container 9 lies past the end of the seven entries
    // and simply has no children, and the bare string "home" has no keys to match.
    const Case cases[] = {
        {0, "home", {1, 5}},
        {1, "home", {2}},
        {0, "Home", {3}},
        {0, "away", {}},
        {9, "home", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(page_children(objects, c.container, c.page), c.children) << c.page;
}

}  // namespace
}  // namespace qenc::helpers
