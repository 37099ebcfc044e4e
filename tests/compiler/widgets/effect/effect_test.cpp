/*
 * Checks how an effect object in a JSON scene becomes draw commands, state properties, input
 * records and diagnostics. The tests are mostly tables: a row holds an object's fields, the loop
 * wraps them in a small scene, lowers it through WidgetScene and compares the outcome with the
 * row's expectations. A successful result is an optional backing shape followed by one
 * DrawProcedural, whose slots point at the value, phase and playing properties in the context.
 * Rows that name pictures need write_pictures to have run on the same scene before the lowering.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/effect/effect_support.hpp"
#include "diagnostics/diagnostics.hpp"
#include "lowering/helpers/fields.hpp"
#include "support/scene.hpp"
#include "widgets/carousel.hpp"
#include "widgets/effect/effect.hpp"

namespace qenc::effect {
namespace {

using diagnostics::Diagnostic;
using scene::ir::Box;
using scene::ir::DrawProcedural;
using scene::ir::FillEllipse;
using scene::ir::FillRect;
using test::kAt;
using test::lower_at;
using test::write_pictures;
using widgets::test::Lowered;
using widgets::test::WidgetScene;

// Spliced into a row's object text, so it holds bare fields without braces. Three is the fewest
// icons a carousel takes: the refusal table has a row with two that fails.
const std::string kIcons3 = R"("icons": ["p0.svg", "p1.svg", "p2.svg"])";
// Both faces are needed; a flip_card with front alone is refused with QENC-FLIP-IMAGES.
const std::string kFaces = R"("front": "p0.svg", "back": "p1.svg")";

// The one procedural command of the object at kAt, which must be its last.
const DrawProcedural& procedural(const Lowered& out) {
    // The backing, if there is one, comes before the procedural command, so the last index fits
    // both cases. The list must not be empty: size() - 1 would wrap to the largest size_t. The
    // reference is meant to be used while the Lowered it came from is still alive, so callers keep
    // that in a named variable.
    return out.command<DrawProcedural>(out.commands.size() - 1);
}

// The kind is settled in two steps: one of the four effect words decides by itself, and otherwise
// the type picks, refined by its own style or projection field. A field that the chosen kind does
// not use is not even validated, which is why a carousel with "effect": "pulse" passes with the
// projection "bogus" and without icons.
TEST(LowerEffectWidget, TheEffectFieldDecidesBeforeTheTypeName) {
    WidgetScene scene;
    write_pictures(scene, 3);
    struct Row {
        std::string object;
        std::uint8_t kind;
        // Number of resource references the scene ends up with; 0 also shows that an effect word
        // keeps the faces or icons of its type from being asked for.
        std::size_t pictures;
    };
    // Rows come in pairs that fix the defaults: a ring without ring_style and one with "solid" are
    // both kind 1, while a bare charging_orb equals "halo" (5) and a bare carousel equals
    // "perspective" (8). Shimmer differs from ring here: its styles select separate kinds, 3 for
    // linear, 10 for soft and 11 for diagonal.
    const std::vector<Row> rows{
        {R"("type": "effect", "effect": "pulse")", 0, 0},
        {R"("type": "effect", "effect": "ring")", 1, 0},
        {R"("type": "effect", "effect": "ring", "ring_style": "solid")", 1, 0},
        {R"("type": "effect", "effect": "liquid")", 2, 0},
        {R"("type": "effect", "effect": "shimmer")", 3, 0},
        {R"("type": "effect", "effect": "shimmer", "shimmer_style": "linear")", 3, 0},
        {R"("type": "effect", "effect": "shimmer", "shimmer_style": "soft")", 10, 0},
        {R"("type": "effect", "effect": "shimmer", "shimmer_style": "diagonal")", 11, 0},
        {R"("type": "charging_orb")", 5, 0},
        {R"("type": "charging_orb", "style": "halo")", 5, 0},
        {R"("type": "charging_orb", "style": "liquid")", 2, 0},
        {R"("type": "charging_orb", "style": "plasma")", 6, 0},
        {R"("type": "carousel", )" + kIcons3, 8, 3},
        {R"("type": "carousel", "projection": "perspective", )" + kIcons3, 8, 3},
        {R"("type": "carousel", "projection": "flat", )" + kIcons3, 4, 3},
        {R"("type": "carousel", "projection": "tilt", )" + kIcons3, 7, 3},
        {R"("type": "flip_card", )" + kFaces, 9, 2},
        // The effect word wins over the type: no pictures, no projection read.
        {R"("type": "carousel", "effect": "pulse", "projection": "bogus")", 0, 0},
        {R"("type": "flip_card", "effect": "ring")", 1, 0},
        {R"("type": "charging_orb", "effect": "shimmer", "style": "plasma")", 3, 0},
        // A word outside the four leaves the choice to the type.
        {R"("type": "charging_orb", "effect": "sparkle", "style": "plasma")", 6, 0},
        {R"("type": "flip_card", "effect": 1, )" + kFaces, 9, 2},
    };
    for (const Row& row : rows) {
        // 64 by 64 satisfies both bounds rules at once, square for the kinds that need it and at
        // least 32 for carousel and flip_card, so a single geometry serves the whole table.
        const Lowered out = lower_at(scene, R"({"x": 0, "y": 0, "w": 64, "h": 64, )" + row.object + "}");
        ASSERT_TRUE(out.diagnostics.empty()) << row.object << "\n" << json::to_pretty(out.reported());
        // The liquid orb draws its default backing first.
        const bool backing = row.object.find(R"("style": "liquid")") != std::string::npos;
        // An ASSERT, since procedural() below reads the last command. It ends the whole test at
        // the first bad row, so the rows after it are not run.
        ASSERT_EQ(out.commands.size(), backing ? 2u : 1u) << row.object;
        EXPECT_EQ(procedural(out).procedural_kind, row.kind) << row.object;
        EXPECT_EQ(out.resources->res_refs().size(), row.pictures) << row.object;
    }
}

// A refused object yields exactly one diagnostic, built from code and message without a source
// location; where the message names a place, the path is part of its text. Many rows contain two
// mistakes on purpose, and the one reported shows which check runs first. Reordering the checks in
// the lowering therefore breaks rows here even if each check still works.
TEST(LowerEffectWidget, RefusalsCarryOnlyCodeAndMessage) {
    WidgetScene scene;
    write_pictures(scene, 3);
    // One text covers size, squareness, template and dynamic geometry alike, so the rows using it
    // cannot tell from the message which of these rules was broken.
    const std::string bounds = fmt::format(
        "$.objects[{}]: effects require static 1..512 pixel bounds (carousel/flip_card: 32..512), square bounds "
        "except shimmer/carousel/flip_card, and no templates or dynamic geometry",
        kAt);
    // Builds the message for a value out of range, for example "$.objects[3].value: expected
    // 0..100". Wrong types get the same text as numbers outside the limits. kAt needs no capture
    // because it is a constant expression.
    const auto range = [](std::string_view key, int min, int max) {
        return fmt::format("$.objects[{}].{}: expected {}..{}", kAt, key, min, max);
    };
    struct Row {
        std::string object;  // besides x, y (0, 0)
        std::string code;
        std::string message;
        std::size_t commands;  // what stays drawn
    };
    // The order that the double mistakes pin down is: kind and style words, charging, numeric
    // ranges, flipped, playing, bounds. Within the ranges value comes before particles, strength
    // before softness, and ripple and depth before spacing. Numbers must be written as integers,
    // so 2.0 fails as 1.5 does. The opacity 18446744073709551615 guards against narrowing before
    // the check: cut to eight bits it would be 255 and pass. With one entry in image_sets a
    // carousel has groups 0 and 1, its own icons being the first, so image_set 2 is one past the
    // end.
    const std::vector<Row> rows{
        // The procedural kind.
        {R"("type": "effect", "w": 40, "h": 40)", "QENC-EFFECT-KIND", "effect requires pulse, ring, liquid or shimmer",
         0},
        {R"("type": "effect", "effect": "sparkle", "w": 40, "h": 40)", "QENC-EFFECT-KIND",
         "effect requires pulse, ring, liquid or shimmer", 0},
        {R"("type": "effect", "effect": ["pulse"], "w": 40, "h": 40)", "QENC-EFFECT-KIND",
         "effect requires pulse, ring, liquid or shimmer", 0},
        {R"("type": "effect", "effect": "ring", "ring_style": "dotted", "w": 40, "h": 40)", "QENC-RING-STYLE",
         "ring_style requires solid, glow or trail", 0},
        {R"("type": "effect", "effect": "ring", "ring_style": 1, "w": 40, "h": 40)", "QENC-RING-STYLE",
         "ring_style requires solid, glow or trail", 0},
        {R"("type": "effect", "effect": "shimmer", "shimmer_style": "Soft", "w": 40, "h": 40)",
         "QENC-SHIMMER-STYLE", "shimmer_style requires linear, soft or diagonal", 0},
        {R"("type": "effect", "effect": "shimmer", "shimmer_style": null, "w": 40, "h": 40)", "QENC-SHIMMER-STYLE",
         "shimmer_style requires linear, soft or diagonal", 0},
        {R"("type": "carousel", "projection": "orbit", "w": 64, "h": 64, )" + kIcons3, "QENC-CAROUSEL-PROJECTION",
         fmt::format("$.objects[{}].projection: expected flat, tilt or perspective", kAt), 0},
        {R"("type": "carousel", "projection": 2, "w": 64, "h": 64, )" + kIcons3, "QENC-CAROUSEL-PROJECTION",
         fmt::format("$.objects[{}].projection: expected flat, tilt or perspective", kAt), 0},
        {R"("type": "charging_orb", "style": "neon", "w": 40, "h": 40)", "QENC-ORB-STYLE",
         fmt::format("$.objects[{}].style: expected liquid, halo or plasma", kAt), 0},
        {R"("type": "charging_orb", "style": false, "charging": 1, "w": 40, "h": 40)", "QENC-ORB-STYLE",
         fmt::format("$.objects[{}].style: expected liquid, halo or plasma", kAt), 0},
        // The charging flag, before the ranges; only the orb reads it.
        {R"("type": "charging_orb", "charging": "yes", "value": 200, "w": 40, "h": 40)", "QENC-CHARGING-STATE",
         "charging must be a boolean", 0},
        {R"("type": "effect", "effect": "pulse", "charging": "yes", "value": 200, "w": 40, "h": 40)",
         "QENC-EFFECT-VALUE", range("value", 0, 100), 0},
        // The ranges, whatever the type declares, in their fixed order.
        {R"("type": "effect", "effect": "pulse", "particles": 7, "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("particles", 0, 6), 0},
        {R"("type": "effect", "effect": "pulse", "phase": 1.5, "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("phase", 0, 65535), 0},
        {R"("type": "effect", "effect": "pulse", "phase": 2.0, "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("phase", 0, 65535), 0},
        {R"("type": "effect", "effect": "pulse", "phase": -0, "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("phase", 0, 65535), 0},
        {R"("type": "effect", "effect": "pulse", "period_ms": 99, "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("period_ms", 100, 60000), 0},
        {R"("type": "effect", "effect": "pulse", "period_ms": 60001, "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("period_ms", 100, 60000), 0},
        {R"("type": "effect", "effect": "pulse", "value": -1, "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("value", 0, 100), 0},
        {R"("type": "effect", "effect": "pulse", "value": "50", "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("value", 0, 100), 0},
        {R"("type": "effect", "effect": "pulse", "opacity": 256, "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("opacity", 0, 255), 0},
        {R"("type": "effect", "effect": "pulse", "opacity": 18446744073709551615, "w": 40, "h": 40)",
         "QENC-EFFECT-VALUE", range("opacity", 0, 255), 0},
        {R"("type": "effect", "effect": "pulse", "depth": null, "w": 40, "h": 40)", "QENC-EFFECT-VALUE",
         range("depth", 0, 100), 0},
        {R"("type": "carousel", "selected": 12, "w": 64, "h": 64, )" + kIcons3, "QENC-EFFECT-VALUE",
         range("selected", 0, 11), 0},
        {R"("type": "effect", "effect": "pulse", "spacing": 101, "ripple": 101, "w": 40, "h": 40)",
         "QENC-EFFECT-VALUE", range("ripple", 0, 100), 0},
        {R"("type": "effect", "effect": "pulse", "softness": 101, "strength": 101, "w": 40, "h": 40)",
         "QENC-EFFECT-VALUE", range("strength", 0, 100), 0},
        {R"("type": "effect", "effect": "pulse", "particles": 9, "value": 101, "w": 40, "h": 40)",
         "QENC-EFFECT-VALUE", range("value", 0, 100), 0},
        {R"("type": "effect", "effect": "pulse", "selected": 12, "phase": -1, "w": 40, "h": 40)",
         "QENC-EFFECT-VALUE", range("selected", 0, 11), 0},
        {R"("type": "effect", "effect": "pulse", "period_ms": 5, "opacity": 300, "w": 40, "h": 40)",
         "QENC-EFFECT-VALUE", range("period_ms", 100, 60000), 0},
        {R"("type": "effect", "effect": "pulse", "depth": -1, "spacing": -1, "w": 40, "h": 40)",
         "QENC-EFFECT-VALUE", range("depth", 0, 100), 0},
        // The flags: flipped first, after the ranges.
        {R"("type": "effect", "effect": "pulse", "flipped": "yes", "playing": 1, "w": 40, "h": 40)",
         "QENC-FLIP-STATE", "flipped must be a boolean", 0},
        {R"("type": "effect", "effect": "pulse", "flipped": "yes", "value": 101, "w": 40, "h": 40)",
         "QENC-EFFECT-VALUE", range("value", 0, 100), 0},
        {R"("type": "effect", "effect": "pulse", "playing": 1, "w": 40, "h": 40)", "QENC-EFFECT-PLAYING",
         "playing must be a boolean", 0},
        {R"("type": "effect", "effect": "pulse", "playing": "no", "w": 0, "h": 0)", "QENC-EFFECT-PLAYING",
         "playing must be a boolean", 0},
        // Bounds.
        {R"("type": "effect", "effect": "ring", "w": 200, "h": 40)", "QENC-EFFECT-BOUNDS", bounds, 0},
        {R"("type": "charging_orb", "w": 40, "h": 41)", "QENC-EFFECT-BOUNDS", bounds, 0},
        {R"("type": "effect", "effect": "pulse", "w": 513, "h": 513)", "QENC-EFFECT-BOUNDS", bounds, 0},
        {R"("type": "effect", "effect": "pulse", "w": 0, "h": 0)", "QENC-EFFECT-BOUNDS", bounds, 0},
        {R"("type": "effect", "effect": "pulse")", "QENC-EFFECT-BOUNDS", bounds, 0},
        {R"("type": "effect", "effect": "shimmer", "w": 513, "h": 40)", "QENC-EFFECT-BOUNDS", bounds, 0},
        {R"("type": "effect", "effect": "shimmer", "w": 200, "h": 0)", "QENC-EFFECT-BOUNDS", bounds, 0},
        {R"("type": "carousel", "w": 31, "h": 64, )" + kIcons3, "QENC-EFFECT-BOUNDS", bounds, 0},
        {R"("type": "flip_card", "w": 64, "h": 31, )" + kFaces, "QENC-EFFECT-BOUNDS", bounds, 0},
        {R"("type": "effect", "effect": "pulse", "w": 40, "h": 40, "template": "row")", "QENC-EFFECT-BOUNDS", bounds,
         0},
        {R"("type": "effect", "effect": "pulse", "w": 40, "h": 40, "__qen_dynamic": {})", "QENC-EFFECT-BOUNDS",
         bounds, 0},
        // The pictures: the backing drawn before them stays.
        {R"("type": "carousel", "w": 64, "h": 64, "bg_color": "#336699", "icons": ["p0.svg", "p1.svg"])",
         "QENC-CAROUSEL-ICONS", "carousel requires 3..12 icons and a selected index within the list", 1},
        {R"("type": "carousel", "w": 64, "h": 64)", "QENC-CAROUSEL-ICONS", "carousel requires icons", 0},
        {R"("type": "flip_card", "w": 64, "h": 64, "front": "p0.svg")", "QENC-FLIP-IMAGES",
         "icon path must be a string", 0},
        // The runtime parameters.
        {R"("type": "effect", "effect": "pulse", "runtime_style": "yes", "w": 40, "h": 40)", "QENC-EFFECT-CONTROLS",
         "runtime_style must be a boolean", 0},
        {R"("type": "effect", "effect": "pulse", "runtime_style": 1, "bg_color": "#336699", "w": 40, "h": 40)",
         "QENC-EFFECT-CONTROLS", "runtime_style must be a boolean", 1},
        {R"("type": "carousel", "image_set": 2, "image_sets": [["p0.svg", "p1.svg", "p2.svg"]], "w": 64, "h": 64, )" +
             kIcons3,
         "QENC-EFFECT-IMAGES", "image_set must select an existing compiled image group", 0},
        {R"("type": "flip_card", "image_set": -1, "w": 64, "h": 64, )" + kFaces, "QENC-EFFECT-IMAGES",
         "image_set must select an existing compiled image group", 0},
        {R"("type": "effect", "effect": "pulse", "image_set": 1, "w": 40, "h": 40)", "QENC-EFFECT-IMAGES",
         "image_set must select an existing compiled image group", 0},
        {R"("type": "charging_orb", "image_set": 0.0, "w": 40, "h": 40)", "QENC-EFFECT-IMAGES",
         "image_set must select an existing compiled image group", 0},
    };
    for (const Row& row : rows) {
        const Lowered out = lower_at(scene, R"({"x": 0, "y": 0, )" + row.object + "}");
        // Compares the complete report, so a second diagnostic from a later check fails the row as
        // well. Lowering has to stop at the first refusal.
        EXPECT_EQ(out.reported(), qenc::test::scene::reported({Diagnostic::error_with(row.code, row.message)}))
            << row.object;
        // 1 occurs just in rows with a bg_color that fail after the backing was drawn, at the
        // pictures or at runtime_style. Earlier failures leave nothing.
        EXPECT_EQ(out.commands.size(), row.commands) << row.object;
        // A refused object still counts as handled: the dispatch recognised it, and the refusal is
        // its outcome.
        EXPECT_TRUE(out.handled[kAt]) << row.object;
        for (const auto& command : out.commands) {
            EXPECT_NE(command.kind(), scene::ir::DrawKind::draw_procedural) << row.object;
        }
        // Nothing of the value, phase or playing properties is registered.
        for (const auto& [name, slot] : out.ctx.state_slots) {
            // Compares by suffix, so the check does not depend on the object index in the
            // generated names. Other state names are let through. None of the rows has a bind,
            // which would give the value property a name without this suffix.
            EXPECT_FALSE(name.ends_with("_value") || name.ends_with("_phase") || name.ends_with("_playing"))
                << row.object << ": " << name;
        }
    }
}

// The accepting side of the limits that the refusal table tests from outside: 512 here against 513
// there, 32 against 31, phase 65535 and period_ms 100 against 99. If a limit moves, both tables
// have to change.
TEST(LowerEffectWidget, AcceptedShapesAndValues) {
    WidgetScene scene;
    write_pictures(scene, 3);
    // Some rows look wrong but are valid. "selected": 11 on a pulse passes because just the
    // numeric range is checked when there are no icons to count. "charging": "yes" passes on a
    // pulse because only a charging_orb reads that field. image_set 0 is allowed on an object
    // without pictures, while the refusal table shows 1 failing. Opacity 0 still produces its
    // command.
    const std::vector<std::string> rows{
        R"("type": "effect", "effect": "shimmer", "w": 200, "h": 40)",
        R"("type": "effect", "effect": "shimmer", "shimmer_style": "diagonal", "w": 1, "h": 512)",
        R"("type": "effect", "effect": "pulse", "w": 512, "h": 512)",
        R"("type": "effect", "effect": "pulse", "w": 1, "h": 1)",
        R"("type": "carousel", "w": 32, "h": 512, )" + kIcons3,
        R"("type": "flip_card", "w": 512, "h": 32, )" + kFaces,
        R"("type": "effect", "effect": "pulse", "w": 40, "h": 40, "value": 0, "phase": 65535, "period_ms": 60000,
           "opacity": 0, "strength": 100, "softness": 0, "ripple": 100, "depth": 0, "spacing": 100, "particles": 6,
           "selected": 11)",
        R"("type": "effect", "effect": "pulse", "w": 40, "h": 40, "period_ms": 100, "phase": 0)",
        R"("type": "effect", "effect": "pulse", "w": 40, "h": 40, "flipped": true, "playing": false)",
        R"("type": "effect", "effect": "pulse", "w": 40, "h": 40, "charging": "yes")",
        R"("type": "charging_orb", "w": 40, "h": 40, "charging": false, "image_set": 0)",
    };
    for (const std::string& row : rows) {
        const Lowered out = lower_at(scene, R"({"x": 0, "y": 0, )" + row + "}");
        EXPECT_TRUE(out.diagnostics.empty()) << row << "\n" << json::to_pretty(out.reported());
        // None of these rows sets bg_color or is a liquid orb, so there is no backing and the
        // procedural command is also the first one.
        ASSERT_EQ(out.commands.size(), 1u) << row;
        EXPECT_EQ(out.commands[0].kind(), scene::ir::DrawKind::draw_procedural) << row;
    }
}

// Covers what depends on where the object lies: offsets inherited from a parent, the signed 16-bit
// limit on the box corners, and a parent chain that never ends. Unlike the refusals above, a
// coordinate error is a located diagnostic, with path, object index and field.
TEST(LowerEffectWidget, PositionAndCoordinateRangeAreReportedWhereTheyBelong) {
    WidgetScene scene;
    {
        // Offsets add up along the parent chain and are remembered.
        const Lowered out = scene.lower(R"({"objects": [{"x": 100, "y": 50},
            {"type": "effect", "effect": "pulse", "parent": 0, "x": 10, "y": 20, "w": 40, "h": 40}]})");
        ASSERT_TRUE(out.diagnostics.empty()) << json::to_pretty(out.reported());
        // The corners are absolute: x is 100 + 10 = 110 and y is 50 + 20 = 70, and the far corner
        // adds the size of 40, giving 150 and 110.
        EXPECT_EQ(procedural(out).box, (Box{110, 70, 150, 110}));
        // Indexed by object, so 1 is the pulse and 0 its parent. The ASSERT has to come before the
        // two reads through the optional.
        ASSERT_TRUE(out.positions[1].has_value());
        EXPECT_EQ(out.positions[1]->x, 110);
        EXPECT_EQ(out.positions[1]->y, 70);
    }
    {
        // x2 = 32767 is still drawable; one more is not.
        const Lowered edge = scene.lower(
            R"({"objects": [{"type": "effect", "effect": "pulse", "x": 32727, "y": -32768, "w": 40, "h": 40}]})");
        ASSERT_TRUE(edge.diagnostics.empty()) << json::to_pretty(edge.reported());
        // Both ends of the range in one box: 32727 + 40 = 32767 is the largest signed 16-bit
        // value, and y starts at -32768, the smallest.
        EXPECT_EQ(procedural(edge).box, (Box{32727, -32768, 32767, -32728}));

        // 32728 + 40 = 32768 no longer fits. The bg_color is there so that a backing would show up
        // if drawing began before the range check.
        const Lowered out = scene.lower(R"({"objects": [{"type": "effect", "effect": "pulse", "bg_color": "#336699",
            "x": 32728, "y": 0, "w": 40, "h": 40}]})");
        EXPECT_EQ(out.reported(), qenc::test::scene::reported({scene.located(
                                      "error", "QENC-RS-OBJECT-BOUNDS",
                                      "$.objects[0] rectangle exceeds QSB i16 coordinate range", "$.objects[0]", 0,
                                      "x")}));
        EXPECT_TRUE(out.commands.empty());
        // No state either: the range check has to come before the properties are registered, or
        // they would be left without a command to act on.
        EXPECT_TRUE(out.ctx.states.empty());
    }
    {
        // A parent cycle is the resolver's report; nothing is drawn.
        const Lowered out = scene.lower(
            R"({"objects": [{"type": "effect", "effect": "pulse", "parent": 0, "x": 0, "y": 0, "w": 40, "h": 40}]})");
        // The object names itself as parent, the shortest possible cycle. Exactly one diagnostic
        // means that the effect adds no report of its own to the resolver's.
        ASSERT_EQ(out.diagnostics.size(), 1u);
        EXPECT_EQ(out.diagnostics[0].code, "QENC-RS-PARENT-CYCLE");
        EXPECT_TRUE(out.commands.empty());
    }
}

// Runs the same rows in three pixel formats. A colour is split in two on its way to the command:
// the converted colour goes into color, and its alpha, combined with the object's opacity, goes
// into opacity. So "#FF000080" expects plain red with 128.
TEST(LowerEffectWidget, ColoursBackingAndOpacityInEveryPixelFormat) {
    WidgetScene scene;
    for (const auto& colors : test::kFamilyColors) {
        // Indexed by the format number, so kPalettes must keep its entries in that order.
        const auto& palette = widgets::test::kPalettes[colors.pixel_format];
        const std::uint8_t format = colors.pixel_format;
        // The corners of the fields in the next string: 10 + 40 = 50 and 20 + 40 = 60. Change the
        // two together.
        const Box box{10, 20, 50, 60};
        const std::string at = R"("x": 10, "y": 20, "w": 40, "h": 40)";
        struct Row {
            std::string object;
            // The commands expected before the procedural one, in drawing order; empty when there
            // is no backing.
            std::vector<scene::ir::DrawCommand> backing;
            std::uint32_t color;
            std::uint8_t opacity;
        };
        // Backing needs a bg_color, except for the liquid charging_orb, which has a default. Its
        // shape is an ellipse, but a rectangle for linear shimmer. Opacity is alpha * opacity /
        // 255 as a whole number: 128 * 128 / 255 is 64.25 and gives 64, 1 * 1 / 255 gives 0. With
        // opacity 200 the backing's alpha of 0x40 (64) becomes 50 and the foreground's 128 becomes
        // 100, so the object's opacity is applied to each colour separately.
        const std::vector<Row> rows{
            {R"("type": "effect", "effect": "pulse")", {}, colors.sky, 255},
            {R"("type": "effect", "effect": "liquid")", {}, colors.sky, 255},
            {R"("type": "effect", "effect": "ring", "fg_color": "#FF0000")", {}, palette.red, 255},
            {R"("type": "charging_orb", "style": "liquid")", {{FillEllipse{std::nullopt, colors.deep, box, 0, 255}}},
             colors.sky, 255},
            {R"("type": "charging_orb", "style": "liquid", "bg_color": "#0000FF")",
             {{FillEllipse{std::nullopt, palette.blue, box, 0, 255}}}, colors.sky, 255},
            {R"("type": "charging_orb")", {}, colors.sky, 255},
            {R"("type": "effect", "effect": "liquid", "bg_color": "#00FF00")",
             {{FillEllipse{std::nullopt, palette.green, box, 0, 255}}}, colors.sky, 255},
            {R"("type": "effect", "effect": "shimmer", "bg_color": "#336699")",
             {{FillRect{std::nullopt, palette.slate, 0, box, false, 255, 0, 0}}}, colors.sky, 255},
            {R"("type": "effect", "effect": "shimmer", "shimmer_style": "soft", "bg_color": "#336699")",
             {{FillEllipse{std::nullopt, palette.slate, box, 0, 255}}}, colors.sky, 255},
            {R"("type": "effect", "effect": "shimmer", "shimmer_style": "diagonal", "bg_color": "#336699")",
             {{FillEllipse{std::nullopt, palette.slate, box, 0, 255}}}, colors.sky, 255},
            {R"("type": "effect", "effect": "pulse", "bg_color": "#336699")",
             {{FillEllipse{std::nullopt, palette.slate, box, 0, 255}}}, colors.sky, 255},
            // Opacity meets each colour's own alpha.
            {R"("type": "effect", "effect": "pulse", "opacity": 128)", {}, colors.sky, 128},
            {R"("type": "effect", "effect": "pulse", "fg_color": "#FF000080")", {}, palette.red, 128},
            {R"("type": "effect", "effect": "pulse", "fg_color": "#FF000080", "opacity": 128)", {}, palette.red, 64},
            {R"("type": "effect", "effect": "pulse", "fg_color": "#FF000001", "opacity": 1)", {}, palette.red, 0},
            {R"("type": "effect", "effect": "pulse", "fg_color": "#FF000080", "bg_color": "#0000FF40",
                "opacity": 200)",
             {{FillEllipse{std::nullopt, palette.blue, box, 0, 50}}}, palette.red, 100},
            {R"("type": "charging_orb", "style": "liquid", "opacity": 51)",
             {{FillEllipse{std::nullopt, colors.deep, box, 0, 51}}}, colors.sky, 51},
        };
        for (const Row& row : rows) {
            // The object stands alone at index 0 here, since neither paths nor generated names are
            // compared. In the format string a doubled brace gives a literal one, so "{{{}, {}}}"
            // becomes the object's braces around its fields and position.
            const Lowered out = scene.lower(fmt::format(R"({{"objects": [{{{}, {}}}]}})", row.object, at),
                                            {.pixel_format = format});
            const std::string label = fmt::format("{} in format {}", row.object, format);
            ASSERT_TRUE(out.diagnostics.empty()) << label << "\n" << json::to_pretty(out.reported());
            // Must hold before the next line, where end() - 1 is valid only for a list that is not
            // empty.
            ASSERT_EQ(out.commands.size(), row.backing.size() + 1) << label;
            // Copies everything except the last command and compares whole commands, so a wrong
            // shape, box, colour or opacity in the backing fails.
            EXPECT_EQ(std::vector(out.commands.begin(), out.commands.end() - 1), row.backing) << label;
            const DrawProcedural& command = procedural(out);
            EXPECT_EQ(command.color, row.color) << label;
            EXPECT_EQ(command.opacity, row.opacity) << label;
            EXPECT_EQ(command.box, box) << label;
        }
    }
}

// A bad colour is not a refusal: each one gets a located error, foreground first, and lowering
// goes on as if the field were absent. A wrong format and a wrong type have different codes.
TEST(LowerEffectWidget, AnUnparsableColourIsReportedAndTheDefaultDrawn) {
    WidgetScene scene;
    const Lowered out = scene.lower(R"({"objects": [{"type": "effect", "effect": "pulse", "x": 0, "y": 0,
        "w": 40, "h": 40, "fg_color": "#12345", "bg_color": 7}]})");
    EXPECT_EQ(out.reported(),
              qenc::test::scene::reported(
                  {scene.located("error", "QENC-RS-COLOR-FORMAT",
                                 "invalid color \"#12345\"; expected #RRGGBB or #RRGGBBAA", "$.objects[0].fg_color", 0,
                                 "fg_color"),
                   scene.located("error", "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                                 "$.objects[0].bg_color", 0, "bg_color")}));
    // Just the procedural command: the unreadable bg_color counts as none, and a pulse has no
    // default backing.
    ASSERT_EQ(out.commands.size(), 1u);
    // The default sky in format 0, so lowering without options uses that format, unlike lower_at,
    // which passes 1. The channels are scaled and rounded to 5, 6 and 5 bits, not cut: blue 0xF8
    // is 248 * 31 / 255 = 30.2, so 30, whereas dropping the low three bits would give 31 and
    // 0x3DFF.
    EXPECT_EQ(procedural(out).color, 0x3DFEu);
}

// Pins the options word, four parameters packed into one 32-bit value, and the animation period,
// including the defaults that differ by kind.
TEST(LowerEffectWidget, StyleWordAndPeriod) {
    WidgetScene scene;
    write_pictures(scene, 3);
    // The first argument is the lowest byte: word(65, 75, 45, 4) is 0x042D4B41. Each argument must
    // stay within 0..255, or it would spill into its neighbour. The unsigned type keeps the shift
    // by 24 well defined for large bytes.
    const auto word = [](std::uint32_t b0, std::uint32_t b1, std::uint32_t b2, std::uint32_t b3) {
        return b0 | b1 << 8 | b2 << 16 | b3 << 24;
    };
    struct Row {
        std::string object;
        std::uint32_t style;
        std::uint16_t period;
    };
    // What the bytes mean depends on the kind. Pulse packs strength, softness, ripple and
    // particles. Ring replaces the last with its style, solid 0, glow 1 and trail 2, so
    // "particles": 6 has no effect, and trail is the default. Carousel puts depth and spacing in
    // the middle bytes, and flip_card depth and ripple; fields without a byte are dropped
    // silently. Default periods are 2800, but 280 for carousel and 560 for flip_card.
    const std::vector<Row> rows{
        {R"("type": "effect", "effect": "pulse")", word(65, 75, 45, 4), 2800},
        {R"("type": "effect", "effect": "pulse", "strength": 1, "softness": 2, "ripple": 3, "particles": 5,
            "depth": 9, "spacing": 9, "period_ms": 1000)",
         word(1, 2, 3, 5), 1000},
        {R"("type": "effect", "effect": "ring")", word(65, 75, 45, 2), 2800},
        {R"("type": "effect", "effect": "ring", "ring_style": "solid", "particles": 6)", word(65, 75, 45, 0), 2800},
        {R"("type": "effect", "effect": "ring", "ring_style": "glow")", word(65, 75, 45, 1), 2800},
        {R"("type": "effect", "effect": "ring", "ring_style": "trail", "strength": 100)", word(100, 75, 45, 2), 2800},
        {R"("type": "charging_orb", "style": "plasma", "ripple": 0, "particles": 0, "period_ms": 60000)",
         word(65, 75, 0, 0), 60000},
        {R"("type": "carousel", )" + kIcons3, word(65, 60, 50, 4), 280},
        {R"("type": "carousel", "depth": 10, "spacing": 20, "softness": 30, "ripple": 40, "period_ms": 300, )" +
             kIcons3,
         word(65, 10, 20, 4), 300},
        {R"("type": "flip_card", "depth": 10, "spacing": 20, "ripple": 40, "particles": 1, )" + kFaces,
         word(65, 10, 40, 1), 560},
        // The effect word makes a carousel a plain pulse with the plain defaults.
        {R"("type": "carousel", "effect": "pulse", "depth": 10)", word(65, 75, 45, 4), 2800},
    };
    for (const Row& row : rows) {
        const Lowered out = lower_at(scene, R"({"x": 0, "y": 0, "w": 64, "h": 64, )" + row.object + "}");
        ASSERT_TRUE(out.diagnostics.empty()) << row.object << "\n" << json::to_pretty(out.reported());
        EXPECT_EQ(procedural(out).options, row.style) << row.object;
        EXPECT_EQ(procedural(out).period_ms, row.period) << row.object;
    }
}

// Each effect registers three properties that act on its procedural command. Their start values
// come from different fields by kind, and the command must carry the slots of these same
// properties.
TEST(LowerEffectWidget, ValuePhaseAndPlayingProperties) {
    WidgetScene scene;
    write_pictures(scene, 5);
    const std::string icons5 = R"("icons": ["p0.svg", "p1.svg", "p2.svg", "p3.svg", "p4.svg"])";
    // The start value of a property and the largest value it may take.
    struct Expect {
        std::uint32_t initial;
        std::uint32_t max;
    };
    struct Row {
        std::string object;
        Expect value;
        Expect phase;
        bool playing;
    };
    // A carousel's value is its selected index, with the icon count less one as maximum, and its
    // phase is that share of a turn: 2 of 5 gives 26214, 2 of 3 gives 43690. Authored value and
    // phase are ignored there, so 50 and 9 become 0. A flip_card has value 0 or 1 and phase 0 or
    // 32768. Playing defaults to true except for carousel, and on a charging_orb "charging"
    // overrides "playing".
    const std::vector<Row> rows{
        {R"("type": "effect", "effect": "pulse")", {100, 100}, {0, 65535}, true},
        {R"("type": "effect", "effect": "liquid", "value": 30, "phase": 1000, "playing": false)", {30, 100},
         {1000, 65535}, false},
        {R"("type": "charging_orb", "playing": false)", {100, 100}, {0, 65535}, false},
        {R"("type": "charging_orb", "playing": false, "charging": true)", {100, 100}, {0, 65535}, true},
        {R"("type": "charging_orb", "playing": true, "charging": false)", {100, 100}, {0, 65535}, false},
        // Only the orb's own type reads "charging".
        {R"("type": "carousel", "effect": "pulse", "charging": false)", {100, 100}, {0, 65535}, true},
        {R"("type": "carousel", "selected": 2, )" + icons5, {2, 4}, {26214, 65535}, false},
        {R"("type": "carousel", "playing": true, "value": 50, "phase": 9, )" + icons5, {0, 4}, {0, 65535}, true},
        {R"("type": "carousel", "selected": 2, )" + kIcons3, {2, 2}, {43690, 65535}, false},
        {R"("type": "flip_card", )" + kFaces, {0, 1}, {0, 32768}, true},
        {R"("type": "flip_card", "flipped": true, "playing": false, "selected": 1, )" + kFaces, {1, 1},
         {32768, 32768}, false},
    };
    for (const Row& row : rows) {
        const Lowered out = lower_at(scene, R"({"x": 0, "y": 0, "w": 64, "h": 64, )" + row.object + "}");
        ASSERT_TRUE(out.diagnostics.empty()) << row.object << "\n" << json::to_pretty(out.reported());
        // Index of the procedural command, the target expected for each of the three properties.
        const auto command = static_cast<std::uint32_t>(out.commands.size() - 1);
        const std::vector<test::Registration> expected{
            {fmt::format("__obj{}_value", kAt), row.value.initial, scene::ir::StateValueKind::value, row.value.max,
             {command}},
            {fmt::format("__obj{}_phase", kAt), row.phase.initial, scene::ir::StateValueKind::value, row.phase.max,
             {command}},
            {fmt::format("__obj{}_playing", kAt), row.playing ? 1u : 0u, scene::ir::StateValueKind::value, 1,
             {command}},
        };
        // Compares the whole list, so the order value, phase, playing counts, and a fourth
        // property would fail.
        EXPECT_EQ(test::registrations(out.ctx), expected) << row.object;
        const DrawProcedural& procedural_command = procedural(out);
        // The three slots are looked up by name, which catches a command whose slots were swapped
        // even when the registrations themselves are right.
        EXPECT_EQ(procedural_command.state, out.ctx.state_slots.at(expected[0].name)) << row.object;
        EXPECT_EQ(procedural_command.phase_slot, out.ctx.state_slots.at(expected[1].name)) << row.object;
        EXPECT_EQ(procedural_command.playing_slot, out.ctx.state_slots.at(expected[2].name)) << row.object;
    }
}

// An authored bind replaces the generated name of the value property alone; phase and playing keep
// theirs.
TEST(LowerEffectWidget, TheValueTakesTheBindThatTargetsIt) {
    WidgetScene scene;
    struct Row {
        std::string fields;
        std::string name;
    };
    // The bind applies when bind_target is absent, is "value" or is not a string at all, as with
    // 3. Another word sends it elsewhere, and the comparison is case-sensitive, so "Value" does
    // not match. A bind that is not a string is ignored without a diagnostic.
    const std::vector<Row> rows{
        {R"("bind": "level")", "level"},
        {R"("bind": "level", "bind_target": "value")", "level"},
        {R"("bind": "level", "bind_target": 3)", "level"},
        {R"("bind": "level", "bind_target": "visible")", fmt::format("__obj{}_value", kAt)},
        {R"("bind": "level", "bind_target": "Value")", fmt::format("__obj{}_value", kAt)},
        {R"("bind": 5)", fmt::format("__obj{}_value", kAt)},
    };
    for (const Row& row : rows) {
        const Lowered out =
            lower_at(scene, R"({"type": "effect", "effect": "pulse", "x": 0, "y": 0, "w": 40, "h": 40, )" +
                                row.fields + "}");
        ASSERT_TRUE(out.diagnostics.empty()) << row.fields << "\n" << json::to_pretty(out.reported());
        // With "visible" as target the exact list also shows that "level" is not registered as a
        // property here.
        EXPECT_EQ(test::registered_names(out.ctx),
                  (std::vector<std::string>{row.name, fmt::format("__obj{}_phase", kAt),
                                            fmt::format("__obj{}_playing", kAt)}))
            << row.fields;
        EXPECT_EQ(procedural(out).state, out.ctx.state_slots.at(row.name)) << row.fields;
    }
}

// Calls the two colour helpers directly. A colour that was read passes through unchanged, alpha
// included, and just a missing one is replaced.
TEST(EffectColors, DefaultsAndReadColours) {
    // An arbitrary value, not a real colour of any format, so a second conversion or a reset of
    // the alpha would show.
    const helpers::ParsedColor read{0x1234, 0x80};
    for (const auto& colors : test::kFamilyColors) {
        const std::uint8_t format = colors.pixel_format;
        EXPECT_EQ(effect_fg_color(std::nullopt, format), (helpers::ParsedColor{colors.sky, 255}));
        EXPECT_EQ(effect_fg_color(read, format), read);
        EXPECT_EQ(effect_bg_color(std::nullopt, ProceduralKind::liquid, "charging_orb", format),
                  (helpers::ParsedColor{colors.deep, 255}));
        EXPECT_EQ(effect_bg_color(read, ProceduralKind::liquid, "charging_orb", format), read);
        EXPECT_EQ(effect_bg_color(read, ProceduralKind::pulse, "effect", format), read);
        // The default backing needs both the liquid kind and the charging_orb type. This line
        // drops the type and the next one the kind, and both get no backing.
        EXPECT_EQ(effect_bg_color(std::nullopt, ProceduralKind::liquid, "effect", format), std::nullopt);
        EXPECT_EQ(effect_bg_color(std::nullopt, ProceduralKind::energy_orb, "charging_orb", format), std::nullopt);
    }
}

// For the picture kinds the command's color field does not hold a colour but a word made from the
// pictures per group and the index of the first one.
TEST(LowerEffectWidget, PicturesGiveTheColourWord) {
    WidgetScene scene;
    write_pictures(scene, 6);
    struct Row {
        std::string object;
        std::uint16_t per_group;
        std::size_t pictures;
    };
    // References are counted per use, not per file: the second row has three groups of three, 9 in
    // total, though it names just six different files. The word takes the size of one group, 3,
    // not the total.
    const std::vector<Row> rows{
        {R"("type": "carousel", "icons": ["p0.svg", "p1.svg", "p2.svg", "p3.svg", "p4.svg"])", 5, 5},
        {R"("type": "carousel", "icons": ["p0.svg", "p1.svg", "p2.svg"],
            "image_sets": [["p3.svg", "p4.svg", "p5.svg"], ["p5.svg", "p4.svg", "p3.svg"]])",
         3, 9},
        {R"("type": "flip_card", "front": "p0.svg", "back": "p1.svg", "image_sets": [["p2.svg", "p3.svg"]])", 2, 4},
    };
    for (const Row& row : rows) {
        // The pictures are the scene's first references: base 0.
        const Lowered out = lower_at(scene, R"({"x": 0, "y": 0, "w": 100, "h": 80, )" + row.object + "}");
        ASSERT_TRUE(out.diagnostics.empty()) << row.object << "\n" << json::to_pretty(out.reported());
        EXPECT_EQ(procedural(out).color, widgets::image_word(row.per_group, 0)) << row.object;
        EXPECT_EQ(out.resources->res_refs().size(), row.pictures) << row.object;
    }
}

// Shows which kinds become touchable by themselves and which event a bare callback listens to.
TEST(LowerEffectWidget, InputOfImageKindsAndOtherObjects) {
    WidgetScene scene;
    write_pictures(scene, 3);
    // The event and action numbers come from a context, so the rows do not repeat them as
    // literals. The context is static and lives on after the lambda returns. The lambda returns by
    // value, and binding that result to a const reference keeps it alive to the end of the test.
    const auto& codes = [] {
        static const auto ctx = context::DynamicLowerContext::create(widgets::test::qsb(), 1);
        return ctx->codes();
    }();
    struct Row {
        std::string object;
        std::vector<std::uint8_t> events;  // of the actions, in order; empty: no hit at all
        std::uint8_t action;
    };
    // Carousel and flip_card get a hit region even with nothing authored, with a click that has no
    // action, and a bare callback moves them to the value event. Authored events replace that
    // default, so the press row has no click. On a pulse a bare callback means click. The last row
    // shows that the resolved kind decides, not the type: a carousel turned pulse has no input.
    const std::vector<Row> rows{
        // A plain hit region: the device handles the drag or flip.
        {R"("type": "flip_card", )" + kFaces, {codes.event.click}, codes.action.none},
        {R"("type": "carousel", )" + kIcons3, {codes.event.click}, codes.action.none},
        // A bare callback hears the value event.
        {R"("type": "flip_card", "callback": "on_flip", )" + kFaces, {codes.event.value}, codes.action.call},
        {R"("type": "carousel", "callback": "on_pick", )" + kIcons3, {codes.event.value}, codes.action.call},
        // Authored events are the object's own.
        {R"("type": "flip_card", "events": [{"event": "press", "action": "call", "callback": "on_press"}], )" + kFaces,
         {codes.event.press}, codes.action.call},
        // Other kinds: only what is authored.
        {R"("type": "effect", "effect": "pulse")", {}, 0},
        {R"("type": "effect", "effect": "pulse", "callback": "on_tap")", {codes.event.click}, codes.action.call},
        {R"("type": "carousel", "effect": "pulse")", {}, 0},
    };
    for (const Row& row : rows) {
        const Lowered out = lower_at(scene, R"({"x": 5, "y": 6, "w": 64, "h": 64, )" + row.object + "}");
        ASSERT_TRUE(out.diagnostics.empty()) << row.object << "\n" << json::to_pretty(out.reported());
        // Must hold before the loop, which indexes actions by the row's events. Where events is
        // empty the loop does not run, so the 0 given as action in those rows is not compared.
        ASSERT_EQ(out.ctx.actions.size(), row.events.size()) << row.object;
        for (std::size_t k = 0; k < row.events.size(); ++k) {
            EXPECT_EQ(out.ctx.actions[k].event, row.events[k]) << row.object;
            EXPECT_EQ(out.ctx.actions[k].action, row.action) << row.object;
        }
        if (row.events.empty()) {
            EXPECT_TRUE(out.ctx.hits.empty()) << row.object;
            continue;
        }
        // One region per object; the actions are counted separately above.
        ASSERT_EQ(out.ctx.hits.size(), 1u) << row.object;
        EXPECT_EQ(out.ctx.hits[0].object, kAt) << row.object;
        // The hit box is the object's whole rectangle in absolute corners: 5 + 64 = 69 and 6 + 64
        // = 70.
        EXPECT_EQ(out.ctx.hits[0].box, (Box{5, 6, 69, 70})) << row.object;
    }
}

}  // namespace
}  // namespace qenc::effect
