/*
 * Pins down which scene objects the lowering counts as able to change visibility at run time, and
 * which named values it registers for declared geometry. Scenes come in as JSON text, and an
 * object's position in the list is the index that targets, parents and results refer to. The
 * visibility checks chain two steps: the set from collect_visibility_targets goes into
 * static_visibility_flags, which treats its members as dynamic. The binding checks run one binder
 * on a fresh context and let expect_registered rebuild the tables that must result, which works
 * because slots and bind ids follow registration order.
 */
#include "lowering/helpers/visibility.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "compiler/lowering/context/context_fixture.hpp"
#include "support/scene.hpp"

namespace qenc::helpers {
namespace {

namespace scene = test::scene;
using json::Value;

// An action can address its object by name or by index, but not both: a name beside target_idx
// gives an empty set although each would resolve. When target_idx is present, target is not
// consulted, so the pair -1 and 1 yields nothing.
TEST(CollectVisibilityTargets, ResolvesActionTargets) {
    struct Case {
        std::string_view name;
        std::string_view objects;
        VisibilityTargets targets;
    };
    // In the first goto case the target is layer 4 below object 0, so its sibling layers 1 and 2
    // join it, while the container at 3 and the layers under other parents stay out. In the
    // second, a missing parent, -1, "x" and 1.5 all count as root, which groups objects 0 to 3.
    const Case cases[] = {
        {"show by name picks the first object of that name",
         R"([{"events": [{"action": "show", "target_name": "menu"}]},
             {"name": "menu"}, {"name": "menu"}])",
         {1}},
        // Entries the lowering refuses address nothing.
        {"a name beside an index",
         R"([{"events": [{"action": "show", "target_name": "menu", "target_idx": 0}]}, {"name": "menu"}])",
         {}},
        {"an unknown name",
         R"([{"events": [{"action": "show", "target_name": "menu"}]}, {"name": "other"}])",
         {}},
        {"a name that is not a string",
         R"([{"events": [{"action": "hide", "target_name": 5, "target_idx": 1}]}, {}])",
         {}},
        {"an entry the lowering refuses later on",
         R"([{"events": [{"action": "show", "target": 1, "animated": false}, {"event": "tap", "target": 1}]}, {}])",
         {}},
        {"an index beyond the list adds nothing",
         R"([{"events": [{"action": "hide", "target_idx": 99}]}, {}, {}])",
         {}},
        {"target when there is no target_idx",
         R"([{"events": [{"action": "hide", "target": 2}]}, {}, {}])",
         {2}},
        {"a failing target_idx is not replaced by target",
         R"([{"events": [{"action": "toggle", "target_idx": -1, "target": 1}]}, {}])",
         {}},
        {"indices that are not integers",
         R"([{"events": [{"action": "show", "target": 1.0}, {"action": "show", "target": "1"}]}, {}])",
         {}},
        {"other actions and non-array events",
         R"([{"events": [{"action": "call", "target": 1}, {"action": "set_opacity", "target": 1}, 1]},
             {"events": {"action": "show", "target": 0}}])",
         {}},
        // As the lowering reads it: "toggle", or "call" on a callback object.
        {"entries without a string action",
         R"([{"events": [{"target": 1}, {"action": 4, "target_name": "b"}]}, {}, {"name": "b"},
             {"callback": "go", "events": [{"target": 4}]}, {}])",
         {1, 2}},
        {"events of objects that are not JSON objects are not read",
         R"([[{"action": "show", "target": 1}], {}])",
         {}},
        {"goto adds the target and the sibling layers",
         R"([{"type": "screen"},
             {"type": "layer", "parent": 0},
             {"type": "layer", "parent": 0},
             {"type": "container", "parent": 0},
             {"type": "layer", "parent": 0, "events": [{"action": "goto", "target": 4}]},
             {"type": "layer", "parent": 1},
             {"type": "layer"}])",
         {1, 2, 4}},
        {"goto to a root adds every other root layer",
         R"([{"type": "layer", "events": [{"action": "goto", "target_name": "home"}]},
             {"type": "layer", "parent": -1, "name": "home"},
             {"type": "layer", "parent": "x"},
             {"type": "layer", "parent": 1.5},
             {"type": "layer", "parent": 0},
             {"type": "container"},
             "layer"])",
         {0, 1, 2, 3}},
        {"negative integer parents other than -1 are their own parent group",
         R"([{"type": "layer", "parent": -2, "events": [{"action": "goto", "target": 0}]},
             {"type": "layer", "parent": -2},
             {"type": "layer", "parent": -1}])",
         {0, 1}},
        {"parents beyond the signed range are not confused with -1",
         R"([{"type": "layer", "parent": 18446744073709551615, "events": [{"action": "goto", "target": 0}]},
             {"type": "layer", "parent": 18446744073709551615},
             {"type": "layer"}])",
         {0, 1}},
        {"goto to an object that is no JSON object",
         R"([{"type": "layer", "events": [{"action": "goto", "target": 1}]}, 7, {"type": "layer", "parent": 0}])",
         {0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collect_visibility_targets(scene::objects(c.objects)), c.targets) << c.name;
    }
}

// A parent is accepted when it is an integer index inside the list, forward references included:
// object 2 names 3 and gets it. The values 1.0 and "0" are refused for their type, although the
// numbers would fit.
TEST(ParentIndices, OnlyIndicesOfTheList) {
    const auto objects = scene::objects(
        R"([{"parent": 1}, {"parent": -1}, {"parent": 3}, {"parent": 1.0}, {"parent": "0"}, {}, [0], {"parent": 0}])");
    const std::vector<std::optional<std::size_t>> expected = {1, std::nullopt, 3, std::nullopt, std::nullopt,
                                                              std::nullopt, std::nullopt, 0};
    EXPECT_EQ(parent_indices(objects), expected);
    // The bound is exclusive: with two objects, parent 2 is refused and parent 1 passes. Object 1
    // names itself here, so self-parents are kept and code that climbs these links has to cope
    // with cycles.
    const auto beyond = scene::objects(R"([{"parent": 2}, {"parent": 1}])");
    EXPECT_EQ(parent_indices(beyond), (std::vector<std::optional<std::size_t>>{std::nullopt, 1}));
}

// Hidden is inherited through parents. In the first case object 1 is hidden by its own flag,
// object 0 takes it from parent 1 and object 2 takes it from 0, while object 3 has no parent and
// stays visible.
TEST(StaticVisibilityFlags, HiddenAndTemplateFlags) {
    struct Case {
        std::string_view name;
        std::string_view objects;
        std::vector<bool> hidden;
        std::vector<bool> in_template;
    };
    // In the template case object 2 is named and a hide target, which would make it dynamic
    // elsewhere, yet it lies below object 0's template, so it stays hidden and passes that on to
    // object 3. In the cycle case object 1 is evaluated while object 0 is still unfinished, so it
    // misses 0's template and reports false there; object 0 then inherits hidden from 1.
    const Case cases[] = {
        {"a plain hidden object hides its descendants",
         R"([{"type": "label", "parent": 1}, {"type": "container", "hidden": true}, {"parent": 0}, {}])",
         {true, true, true, false},
         {false, false, false, false}},
        {"a name makes it dynamic",
         R"([{"type": "container", "hidden": true, "name": "panel"}, {"parent": 0}])",
         {false, false},
         {false, false}},
        {"events, a callback or a visibility bind make it dynamic",
         R"([{"hidden": true, "events": null}, {"hidden": true, "callback": 3},
             {"hidden": true, "bind": "b", "bind_target": "visible"},
             {"hidden": true, "bind": "b", "bind_target": "text"},
             {"hidden": true, "type": "container", "bind": "b"},
             {"hidden": true, "type": "container", "bind": "b", "bg_color": "#000000"}])",
         {false, false, false, true, false, true},
         {false, false, false, false, false, false}},
        {"an action target is dynamic",
         R"([{"type": "button", "events": [{"action": "show", "target": 1}]}, {"type": "container", "hidden": true},
             {"parent": 1}])",
         {false, false, false},
         {false, false, false}},
        {"inside a template hidden wins even for a target",
         R"([{"type": "list", "template": null}, {"type": "container", "parent": 0},
             {"hidden": true, "parent": 1, "name": "row"}, {"parent": 2},
             {"events": [{"action": "hide", "target": 2}]}])",
         {false, false, true, true, false},
         {true, true, true, true, false}},
        {"hidden values that are not true",
         R"([{"hidden": "yes"}, {"hidden": 1}, {"hidden": false}, {"hidden": null}])",
         {false, false, false, false},
         {false, false, false, false}},
        {"children listed before their parents",
         R"([{"parent": 1}, {"parent": 2}, {"hidden": true, "template": 0}])",
         {true, true, true},
         {true, true, true}},
        {"entries that are not objects and parents outside the list",
         R"([{"hidden": true}, 5, {"parent": 1, "template": 1}, {"parent": 9, "hidden": true}, {"parent": 0}])",
         {true, false, false, true, true},
         {false, false, true, false, false}},
        {"a parent cycle: the object computed first sees false",
         R"([{"parent": 1, "template": 1}, {"parent": 0, "hidden": true}])",
         {true, true},
         {true, false}},
        {"a self parent",
         R"([{"parent": 0, "hidden": true}, {"parent": 0}])",
         {true, true},
         {false, false}},
    };
    for (const Case& c : cases) {
        const auto objects = scene::objects(c.objects);
        // Targets are indices into the list they were collected from, so both calls must get the
        // same list; otherwise unrelated objects would turn dynamic.
        const StaticVisibility flags = static_visibility_flags(objects, collect_visibility_targets(objects));
        EXPECT_EQ(flags.statically_hidden, c.hidden) << c.name;
        EXPECT_EQ(flags.in_template, c.in_template) << c.name;
    }
}

// With {0}, object 0 becomes dynamic and reports false, but object 1 still reports true from its
// own flag. A dynamic parent therefore stops passing hidden on without clearing what the child
// declares itself.
TEST(StaticVisibilityFlags, TargetsComeFromTheCaller) {
    const auto objects = scene::objects(R"([{"hidden": true}, {"hidden": true, "parent": 0}])");
    EXPECT_EQ(static_visibility_flags(objects, {}).statically_hidden, (std::vector<bool>{true, true}));
    EXPECT_EQ(static_visibility_flags(objects, {0}).statically_hidden, (std::vector<bool>{false, true}));
    EXPECT_EQ(static_visibility_flags(objects, {0, 1}).statically_hidden, (std::vector<bool>{false, false}));
}

// Resolving parents by recursion would take a stack frame per link here, and climbing to the root
// anew for each object would take quadratic time, so the chains exercise both limits.
TEST(StaticVisibilityFlags, DeepChainsInBothDirections) {
    constexpr std::size_t kCount = 100'000;
    // Each object's parent is the next one: the first query climbs the whole chain.
    std::vector<Value> upwards(kCount);
    // Each object's parent is the previous one.
    std::vector<Value> downwards(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        upwards[i] = Value::object();
        if (i + 1 < kCount) upwards[i]["parent"] = i + 1;
        downwards[i] = Value::object();
        // The guard leaves object 0 as the root and keeps the unsigned i - 1 from wrapping.
        if (i > 0) downwards[i]["parent"] = i - 1;
    }
    upwards.back()["hidden"] = true;
    downwards.front()["template"] = true;

    const StaticVisibility up = static_visibility_flags(upwards, {});
    EXPECT_EQ(up.statically_hidden, std::vector<bool>(kCount, true));
    const StaticVisibility down = static_visibility_flags(downwards, {});
    EXPECT_EQ(down.in_template, std::vector<bool>(kCount, true));
}

// For the container types in the table, a bind drives visibility if the object draws nothing
// itself or if bind_target is visible. Colour keys count by presence, so a null color already
// disqualifies; image and text count as drawing when they are non-empty strings, so "" and the
// number 1 do not.
TEST(ContainerVisibilityBind, OnlyContainersThatDrawNothing) {
    struct Case {
        std::string_view name;
        std::string_view object;
        std::string_view type;
        std::optional<std::string_view> bind;
    };
    const Case cases[] = {
        {"bare container", R"({"bind": "shown"})", "container", "shown"},
        {"page_flow", R"({"bind": "shown"})", "page_flow", "shown"},
        {"stackview", R"({"bind": "shown"})", "stackview", "shown"},
        {"drawer", R"({"bind": "shown"})", "drawer", "shown"},
        {"layer", R"({"bind": "shown"})", "layer", "shown"},
        {"label", R"({"bind": "shown"})", "label", std::nullopt},
        {"empty type", R"({"bind": "shown"})", "", std::nullopt},
        {"bind not a string", R"({"bind": 3})", "container", std::nullopt},
        {"no bind", R"({})", "container", std::nullopt},
        {"with a fill colour", R"({"bind": "shown", "bg_color": "#ffffff"})", "container", std::nullopt},
        {"with a colour", R"({"bind": "shown", "color": null})", "container", std::nullopt},
        {"with fill", R"({"bind": "shown", "fill": 1})", "container", std::nullopt},
        {"with an image", R"({"bind": "shown", "image": "a.png"})", "container", std::nullopt},
        {"with an empty image and text", R"({"bind": "shown", "image": "", "text": ""})", "container", "shown"},
        {"with a non-string image", R"({"bind": "shown", "image": 1})", "container", "shown"},
        {"with text", R"({"bind": "shown", "text": "hi"})", "container", std::nullopt},
        {"target visible despite a fill", R"({"bind": "shown", "bg_color": "#ffffff", "bind_target": "visible"})",
         "container", "shown"},
        {"another target", R"({"bind": "shown", "bind_target": "color"})", "container", std::nullopt},
        {"a target that is not a string counts as absent", R"({"bind": "shown", "bind_target": 1})", "container",
         "shown"},
    };
    for (const Case& c : cases) {
        const Value object = scene::value(c.object);
        EXPECT_EQ(container_visibility_bind(object, c.type), c.bind) << c.name;
    }
}

// The offset from min is scaled by 100, half the range is added and the division truncates, which
// rounds to the nearest percent. For 0..3 and value 2 that is (200 + 1) / 3 = 67; for 0..7 and
// value 1 it is (100 + 3) / 7 = 14.
TEST(PercentPosition, HalfTheRangeAddedThenTruncated) {
    // Across the full signed range max - min is 2^64 - 1, which no int64 holds, and kMax / 3 times
    // 100 exceeds 64 bits too, so plain signed arithmetic would overflow.
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t min, max, value;
        std::uint32_t percent;
    };
    // Values outside the range clamp: -300 gives 0 and 900 gives 100. An empty or reversed range,
    // such as 10..10 or 10..5, gives 0, which avoids a division by zero.
    const Case cases[] = {
        {0, 200, 50, 25},   {0, 3, 1, 33},      {0, 3, 2, 67},       {10, 10, 10, 0},      {10, 5, 7, 0},
        {0, 200, -1, 0},    {0, 200, -300, 0},  {0, 200, 200, 100},  {0, 200, 900, 100},   {-100, 100, 0, 50},
        {0, 7, 1, 14},      {kMin, kMax, 0, 50}, {kMin, kMax, kMax, 100}, {kMin, kMax, kMin, 0}, {0, kMax, kMax / 3, 33},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_position(c.min, c.max, c.value), c.percent) << c.min << " " << c.max << " " << c.value;
    }
}

// One named value a binder is expected to register, in registration order.
struct Registration {
    std::string field;
    std::uint32_t percent = 0;
    std::string kind;  // render_effect_kind value name
    std::int16_t min = 0;
    std::int16_t max = 0;
};

// Looks the numeric code up in the context's own tables, so expectations need not repeat code
// values. The final at() throws for a name missing from the map, so a misspelt kind cannot pass
// unnoticed.
std::uint8_t effect_kind(const context::DynamicLowerContext& ctx, std::string_view name) {
    const auto& k = ctx.codes().render_effect_kind;
    const std::map<std::string_view, std::uint8_t> kinds = {
        {"width", k.width}, {"height", k.height}, {"opacity", k.opacity}, {"radius", k.radius},
        {"arc_start", k.arc_start}};
    return kinds.at(name);
}

// What registering `expected` for `targets` leaves in a fresh context.
void expect_registered(const context::DynamicLowerContext& ctx, std::size_t index,
                       const std::vector<Registration>& expected, const std::vector<std::uint32_t>& targets,
                       std::string_view label) {
    using context::test::Effect;
    using context::test::Property;
    // These containers mirror the context's tables and are filled from the expectations alone.
    // Whole tables are compared at the end, so a surplus entry fails just as a missing one does.
    std::vector<std::uint32_t> values;
    std::map<std::string, std::uint16_t, std::less<>> binds;
    std::map<std::string, std::uint16_t, std::less<>> slots;
    std::map<std::uint32_t, std::vector<qenc::scene::ir::RenderEffect>> render;
    std::vector<Effect> effects;
    std::vector<Property> properties;
    for (std::size_t slot = 0; slot < expected.size(); ++slot) {
        const Registration& r = expected[slot];
        const auto s = static_cast<std::uint16_t>(slot);
        values.push_back(r.percent);
        const std::string name = fmt::format("__obj{}_{}", index, r.field);
        // Bind ids count from 1 while slots count from 0: the first value has slot 0 and id 1.
        binds[name] = static_cast<std::uint16_t>(slot + 1);
        slots[name] = s;
        // The effect start is the list's size before this value's effects are appended, so this
        // push has to precede the loop over targets. With three targets the first value starts at
        // 0 with count 3, and a second would start at 3.
        properties.push_back({s, static_cast<std::uint16_t>(slot + 1), ctx.codes().state_kind.value,
                              static_cast<std::uint32_t>(effects.size()), static_cast<std::uint32_t>(targets.size()),
                              100});
        for (const std::uint32_t target : targets) {
            render[target].push_back({s, effect_kind(ctx, r.kind), 0, r.min, r.max});
            effects.push_back({target, ctx.codes().effect_kind.command});
        }
    }
    std::vector<std::uint32_t> actual_values;
    for (const auto& state : ctx.states) actual_values.push_back(state.value);
    EXPECT_EQ(actual_values, values) << label;
    EXPECT_EQ(ctx.bind_ids, binds) << label;
    EXPECT_EQ(ctx.state_slots, slots) << label;
    EXPECT_EQ(ctx.render_effects, render) << label;
    EXPECT_EQ(context::test::effects(ctx), effects) << label;
    EXPECT_EQ(context::test::properties(ctx), properties) << label;
}

// Registration goes w, h, opacity, then radius, whatever order the JSON uses, so slots do not
// depend on how the keys are written. The default 1 in 0..3 becomes (100 + 1) / 3 = 33.
TEST(BindDynamicGeometry, OneNamedValuePerDeclaredField) {
    struct Case {
        std::string_view name;
        std::string_view object;
        bool with_radius;
        std::vector<Registration> registered;
    };
    // A field needs integer min, max and default. In the last case w lacks a default, h has 10.0
    // and opacity is not an object, so radius alone remains and takes slot 0.
    const Case cases[] = {
        {"nothing declared", R"({"w": 10})", true, {}},
        {"declarations that are not an object", R"({"__qen_dynamic": [{"w": {"min": 0, "max": 1, "default": 0}}]})",
         true, {}},
        {"width", R"({"__qen_dynamic": {"w": {"property": "w", "min": 0, "max": 200, "default": 50}}})", false,
         {{"w", 25, "width", 0, 200}}},
        {"fields in their fixed order, radius left out",
         R"({"__qen_dynamic": {"w": {"min": 0, "max": 3, "default": 1}, "radius": {"min": 0, "max": 8, "default": 8},
                               "opacity": {"min": 0, "max": 255, "default": 255},
                               "h": {"min": 10, "max": 10, "default": 10}}})",
         false,
         {{"w", 33, "width", 0, 3}, {"h", 0, "height", 10, 10},
          {"opacity", 100, "opacity", 0, 255}}},
        {"radius when asked",
         R"({"__qen_dynamic": {"radius": {"min": 0, "max": 8, "default": 2}, "h": {"min": 1, "max": 9, "default": -4}}})",
         true, {{"h", 0, "height", 1, 9}, {"radius", 25, "radius", 0, 8}}},
        {"incomplete or non-integer entries are skipped",
         R"({"__qen_dynamic": {"w": {"min": 0, "max": 10}, "h": {"min": 0, "max": 10.0, "default": 1},
                               "opacity": 5, "radius": {"min": 0, "max": 4, "default": 1}}})",
         true, {{"radius", 25, "radius", 0, 4}}},
    };
    for (const Case& c : cases) {
        context::DynamicLowerContext ctx = context::test::fresh_context();
        // Index 4 goes into the generated names, such as __obj4_w, while 9 is the object the
        // effects act on; two different numbers expose a mix-up.
        bind_dynamic_geometry(ctx, scene::value(c.object), 4, 9, c.with_radius);
        expect_registered(ctx, 4, c.registered, {9}, c.name);
        EXPECT_FALSE(ctx.capacity_error()) << c.name;
    }
}

TEST(BindDynamicGeometry, BoundsBeyondSixteenBitsAreACapacityError) {
    context::DynamicLowerContext ctx = context::test::fresh_context();
    // The percentage comes from the full declared bounds, 35001 of 70001, which gives 50. The
    // bound 70000 does not fit in int16 and is recorded as 0, while -1 is kept.
    bind_dynamic_geometry(ctx, scene::value(R"({"__qen_dynamic": {"w": {"min": -1, "max": 70000, "default": 35000}}})"),
                          4, 9, false);
    ASSERT_TRUE(ctx.capacity_error());
    EXPECT_EQ(ctx.capacity_error()->message, "$.objects[4].w.max must fit in 16 bits");
    // The value is still registered, so the tables stay consistent until the
    // driver reports the error.
    expect_registered(ctx, 4, {{"w", 50, "width", -1, 0}}, {9}, "wide bounds");
}

// A target is dropped when it equals the one just before it. In 5, 5, 6, 5 the second 5 goes, but
// the last stays because 6 precedes it, so object 5 ends up with two render effects.
TEST(BindArcStartAngle, CollapsesOnlyRepeatsOfTheTargetBefore) {
    constexpr std::string_view kDeclared =
        R"({"__qen_dynamic": {"start_angle": {"property": "start", "min": 0, "max": 360, "default": 90}}})";
    struct Case {
        std::string_view name;
        std::string_view object;
        std::vector<std::uint32_t> targets;
        std::vector<Registration> registered;
        std::vector<std::uint32_t> registered_targets;
    };
    // The name is built from the key start_angle, not from its property start, and 90 in 0..360
    // gives (9000 + 180) / 360 = 25. An empty target list registers nothing, not even a state
    // slot.
    const Case cases[] = {
        {"repeats in a row", kDeclared, {5, 5, 6, 5}, {{"start_angle", 25, "arc_start", 0, 360}}, {5, 6, 5}},
        {"one target", kDeclared, {7}, {{"start_angle", 25, "arc_start", 0, 360}}, {7}},
        {"no targets", kDeclared, {}, {}, {}},
        {"no declaration", R"({"__qen_dynamic": {"w": {"min": 0, "max": 360, "default": 90}}})", {5}, {}, {}},
    };
    for (const Case& c : cases) {
        context::DynamicLowerContext ctx = context::test::fresh_context();
        bind_arc_start_angle(ctx, scene::value(c.object), 2, c.targets);
        expect_registered(ctx, 2, c.registered, c.registered_targets, c.name);
    }
}

}  // namespace
}  // namespace qenc::helpers
