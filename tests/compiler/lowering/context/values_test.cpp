/*
 * Checks what the named-value calls of DynamicLowerContext append to its state slots, bind
 * entries, name maps and descriptor tables. A case runs on a fresh context, trace_of turns the
 * outcome into a Trace, and that is compared with a hand-written one; render effects are compared
 * separately, per command. The repeats matter because a name used again may keep its slot, id and
 * bind entry or gain a new one, depending on the call. Two further tests cover the order of render
 * effects on one command and what happens once the slots run out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
using test::Trace;

// The last number in the descriptors of image scalars, value properties and needle angles;
// register_named_value writes 100 there instead.
constexpr std::uint32_t kNoMax = 0xFFFFFFFFu;
constexpr auto kOrdinary = StatePhase::ordinary;
using EffectMap = std::map<std::uint32_t, std::vector<RenderEffect>>;

// What each operation pushes (states, binds, maps, both tables and the
// render effects), alone and in the repeats whose sharing rules matter.
TEST(NamedValues, WhatEachOperationPushes) {
    // `expected` and `render` are functions because their numbers depend on the wire codes, which
    // are known once a context exists.
    struct Case {
        std::string label;
        std::function<void(DynamicLowerContext&)> run;
        std::function<Trace(const WireCodes&)> expected;
        std::function<EffectMap(const WireCodes&)> render;
    };
    const Case cases[] = {
        {"named value on two commands",
         [](DynamicLowerContext& ctx) {
             const std::uint32_t targets[] = {7, 8};
             EXPECT_EQ(ctx.register_named_value(3, "value", 40, ctx.codes().render_effect_kind.width, 10, 200,
                                                targets),
                       0);
         },
         [](const WireCodes& c) {
             // The two name maps hold the id 1 and then the slot 0; the name joins the object
             // number 3 and "value". In the descriptor, 0 and 2 are the start and length of its
             // run in the effect table, here the commands 7 and 8.
             return Trace{{state(StateValueKind::value, 40)}, {kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.i32, 0}}, {{"__obj3_value", 1}},
                          {{"__obj3_value", 0}}, {}, {Property{0, 1, c.state_kind.value, 0, 2, 100}},
                          {Effect{7, c.effect_kind.command}, Effect{8, c.effect_kind.command}}};
         },
         [](const WireCodes& c) {
             const RenderEffect width{0, c.render_effect_kind.width, 0, 10, 200};
             return EffectMap{{7, {width}}, {8, {width}}};
         }},
        {"named value repeated: one slot keeping its default, a descriptor per call",
         [](DynamicLowerContext& ctx) {
             const std::uint32_t first[] = {7};
             const std::uint32_t second[] = {9, 7};
             // The second call changes the default, the effect kind, the bounds and the targets,
             // so the trace shows which of them are taken over. The default 90 is not: the slot
             // stays at 40.
             ctx.register_named_value(3, "value", 40, ctx.codes().render_effect_kind.width, 10, 200, first);
             EXPECT_EQ(ctx.register_named_value(3, "value", 90, ctx.codes().render_effect_kind.opacity, -5, 5, second),
                       0);
         },
         [](const WireCodes& c) {
             // The first descriptor covers one effect from 0, the second two effects from 1.
             // Command 7 is a target of both calls and so appears twice in the effect table.
             return Trace{{state(StateValueKind::value, 40)}, {kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.i32, 0}}, {{"__obj3_value", 1}},
                          {{"__obj3_value", 0}}, {},
                          {Property{0, 1, c.state_kind.value, 0, 1, 100}, Property{0, 1, c.state_kind.value, 1, 2, 100}},
                          {Effect{7, c.effect_kind.command}, Effect{9, c.effect_kind.command},
                           Effect{7, c.effect_kind.command}}};
         },
         [](const WireCodes& c) {
             const RenderEffect width{0, c.render_effect_kind.width, 0, 10, 200};
             const RenderEffect opacity{0, c.render_effect_kind.opacity, 0, -5, 5};
             // Command 7 collects both effects in call order, while command 9 was named in the
             // second call alone.
             return EffectMap{{7, {width, opacity}}, {9, {opacity}}};
         }},
        {"named value without targets",
         [](DynamicLowerContext& ctx) {
             // With no targets the descriptor is still pushed, with a run length of 0, and the
             // render map gets no key at all.
             ctx.register_named_value(0, "radius", 5, ctx.codes().render_effect_kind.radius, 0, 9, {});
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 5)}, {kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.i32, 0}}, {{"__obj0_radius", 1}},
                          {{"__obj0_radius", 0}}, {}, {Property{0, 1, c.state_kind.value, 0, 0, 100}}, {}};
         },
         [](const WireCodes&) { return EffectMap{}; }},
        {"named state twice: two slots, one id and entry, the name on the second",
         [](DynamicLowerContext& ctx) {
             // Unlike a repeated named value, a repeated named state takes a new slot and keeps
             // the new default. The name then leads to slot 1, while its id stays 1 and no second
             // bind entry is added.
             EXPECT_EQ(ctx.register_named_state(4, "x", 20), 0);
             EXPECT_EQ(ctx.register_named_state(4, "x", 30), 1);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 20), state(StateValueKind::value, 30)},
                          {kOrdinary, kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.i32, 0}},
                          {{"__obj4_x", 1}},
                          {{"__obj4_x", 1}},
                          {},
                          {},
                          {}};
         },
         [](const WireCodes&) { return EffectMap{}; }},
        {"image scalar value on two commands: one slot, one entry, two one-target descriptors",
         [](DynamicLowerContext& ctx) {
             EXPECT_EQ(ctx.attach_image_scalar_target("__obj2_scale", 256, ImageScalarKind::value, 5), 0);
             EXPECT_EQ(ctx.attach_image_scalar_target("__obj2_scale", 512, ImageScalarKind::value, 6), 0);
         },
         [](const WireCodes& c) {
             // The second call drops its default 512 because the slot exists, but still adds a
             // descriptor whose run starts at effect 1. Image scalars add no render effects.
             return Trace{{state(StateValueKind::value, 256)}, {kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.i32, 0}}, {{"__obj2_scale", 1}},
                          {{"__obj2_scale", 0}}, {},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax},
                           Property{0, 1, c.state_kind.value, 1, 1, kNoMax}},
                          {Effect{5, c.effect_kind.command}, Effect{6, c.effect_kind.command}}};
         },
         [](const WireCodes&) { return EffectMap{}; }},
        {"image scalar colour",
         [](DynamicLowerContext& ctx) {
             // The colour kind has to reach three places: the state value, the bind type and the
             // descriptor's state kind.
             ctx.attach_image_scalar_target("tint", 0xF800, ImageScalarKind::color, 3);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::color, 0xF800)}, {kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.color, 0}}, {{"tint", 1}}, {{"tint", 0}}, {},
                          {Property{0, 1, c.state_kind.color, 0, 1, kNoMax}}, {Effect{3, c.effect_kind.command}}};
         },
         [](const WireCodes&) { return EffectMap{}; }},
        {"image scalar on a name a property registered: its slot, a second entry",
         [](DynamicLowerContext& ctx) {
             // The property creates the slot with default 1, so the 9 passed next is dropped. The
             // bind entry is not shared, though: the image scalar appends its own, with an empty
             // reference list where the property's has command 0.
             ctx.register_value_property("shared", 1, 0);
             EXPECT_EQ(ctx.attach_image_scalar_target("shared", 9, ImageScalarKind::value, 4), 0);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 1)},
                          {kOrdinary},
                          {BindEntry{{0}, 0, 1, 0, c.bind_type.i32, 0}, BindEntry{{}, 4, 1, 0, c.bind_type.i32, 0}},
                          {{"shared", 1}},
                          {{"shared", 0}},
                          {0},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax},
                           Property{0, 1, c.state_kind.value, 1, 1, kNoMax}},
                          {Effect{0, c.effect_kind.command}, Effect{4, c.effect_kind.command}}};
         },
         [](const WireCodes&) { return EffectMap{}; }},
        {"needle angle: a referencing property and its effect after earlier ones",
         [](DynamicLowerContext& ctx) {
             // Put in by hand, so that the case can show the needle's effect being appended after
             // an existing one instead of replacing it.
             ctx.render_effects[11].push_back(RenderEffect{9, 1, 0, 2, 3});
             EXPECT_EQ(ctx.add_needle_angle_effect("__obj1_angle", 45, 11), 0);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 45)}, {kOrdinary},
                          {BindEntry{{11}, 0, 1, 0, c.bind_type.i32, 0}}, {{"__obj1_angle", 1}},
                          {{"__obj1_angle", 0}}, {11}, {Property{0, 1, c.state_kind.value, 0, 1, kNoMax}},
                          {Effect{11, c.effect_kind.command}}};
         },
         [](const WireCodes& c) {
             return EffectMap{{11, {RenderEffect{9, 1, 0, 2, 3},
                                    RenderEffect{0, c.render_effect_kind.needle_angle, 0, 0, 0}}}};
         }},
    };
    // The expectations are built after the run, from the codes of the same context. Comparing the
    // whole render map also catches a stray empty entry for a command.
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        c.run(ctx);
        test::expect_trace(test::trace_of(ctx), c.expected(ctx.codes()), c.label);
        EXPECT_EQ(ctx.render_effects, c.render(ctx.codes())) << c.label;
        EXPECT_FALSE(ctx.capacity_error().has_value()) << c.label;
    }
}

// A theme colour effect registered after a needle goes before it.
TEST(NamedValues, ThemeColourEffectPrecedesTheNeedleAngle) {
    DynamicLowerContext ctx = fresh_context();
    // The needle is registered first and the colour second, both on command 2, so plain appending
    // would leave them in the wrong order for the check below.
    const std::uint16_t needle = ctx.add_needle_angle_effect("n", 0, 2);
    const std::uint16_t theme = ctx.add_theme_color_effect("accent", 0x1F, 2);
    const WireCodes& c = ctx.codes();
    EXPECT_EQ(ctx.render_effects[2], (std::vector{RenderEffect{theme, c.render_effect_kind.color, 0, 0, 0},
                                                  RenderEffect{needle, c.render_effect_kind.needle_angle, 0, 0, 0}}));
}

// Past the last slot, a named value keeps "none" in its descriptor and its
// render effects, with the state count as the capacity error.
TEST(NamedValues, OutgrowingTheStateSlotsIsACapacityError) {
    DynamicLowerContext ctx = fresh_context();
    // Fills the slots 0 to 65534 directly. push_state adds no descriptor, so the one from the
    // named value below is still the first in its table.
    for (std::uint32_t i = 0; i < 65535; ++i) ctx.push_state({}, StatePhase::ordinary);
    const std::uint32_t targets[] = {1};
    EXPECT_EQ(ctx.register_named_value(0, "w", 1, ctx.codes().render_effect_kind.width, 0, 9, targets),
              scene::ir::kNone16);
    ASSERT_TRUE(ctx.capacity_error().has_value());
    EXPECT_EQ(ctx.capacity_error()->message, "scene state count must fit in 16 bits");
    // The effect and the descriptor are still recorded, so both must carry the none value and not
    // a wrapped slot number such as 0, which would point at another state.
    EXPECT_EQ(ctx.render_effects[1].at(0).property, scene::ir::kNone16);
    EXPECT_EQ(test::properties(ctx).at(0).slot, scene::ir::kNone16);
}

}  // namespace
}  // namespace qenc::context
