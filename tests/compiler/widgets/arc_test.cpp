/*
 * Checks how arc and needle objects, written as JSON, are lowered to draw commands, state slots,
 * binds, render effects, input entries and diagnostics. A test passes an object to lower_object(),
 * or a whole document to WidgetScene::lower(), then reads the commands together with the context
 * in out.ctx. Render effects are keyed by the index of their command, so the drawing order
 * matters: an arc's track comes before its indicator when both are drawn. State slots connect a
 * bind name, or a generated name such as "__obj0_value", to its entry in ctx.states.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/value_expect.hpp"
#include "widgets/arc.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::BindEntry;
using scene::ir::Box;
using scene::ir::DrawArc;
using scene::ir::DrawCommand;
using scene::ir::DrawNeedle;
using scene::ir::HitEntry;
using scene::ir::RenderEffect;
using test::kModeNone;
using test::kModeWidth;
using test::kPalettes;
using test::input_action;
using test::lower_object;
using test::Lowered;
using test::Palette;
using test::WidgetScene;

// ---- arc

TEST(LowerArc, TrackAndIndicatorInEveryPixelFormat) {
    // One scene serves the whole loop. Each lowering starts with a new context, which is why the
    // slot is 0 and the object name is "__obj0" on every pass.
    WidgetScene scene;
    for (const Palette& palette : kPalettes) {
        // The alpha of a colour is multiplied into the opacity: 0x80 is 128, and 200 x 128 / 255
        // gives 100 for the indicator. The track colour has no alpha part and keeps 200.
        const auto out = lower_object(scene, R"({"type": "arc", "x": 10, "y": 20, "w": 100, "h": 80, "value": 30,
            "fg_color": "#FF000080", "bg_color": "#0000FF", "opacity": 200})",
                                      palette.pixel_format);
        // A Box holds edges, not a size: 10 + 100 = 110 and 20 + 80 = 100.
        const Box box{10, 20, 110, 100};
        // Thickness max(80 / 8, 2) = 10; start 135 and sweep 270 by default.
        EXPECT_EQ(out.commands,
                  (std::vector<DrawCommand>{{DrawArc{std::nullopt, palette.blue, box, 10, 135, 270, 200, kModeNone}},
                                            {DrawArc{0, palette.red, box, 10, 135, 270, 100, kModeWidth}}}))
            << palette.pixel_format;
        EXPECT_TRUE(out.diagnostics.empty());
        ASSERT_EQ(out.ctx.states.size(), 1u);
        EXPECT_EQ(out.ctx.states[0].value, 30u);
        EXPECT_EQ(out.ctx.state_slots.at("__obj0_value"), 0u);
        // The bind names command 1, the indicator; in the tests without a track the same entry
        // holds 0.
        EXPECT_EQ(out.ctx.binds, (std::vector<BindEntry>{{{1}, 0, 1, 0, out.ctx.codes().bind_type.i32, 0}}));
        // The object has no "bind", so it shows a value but takes no input.
        EXPECT_TRUE(out.ctx.hits.empty());
        EXPECT_TRUE(out.ctx.actions.empty());
        EXPECT_TRUE(out.ctx.render_effects.empty());
    }
}

TEST(LowerArc, ThicknessAndAngles) {
    struct Row {
        const char* fields;
        std::uint16_t thickness;
        std::uint16_t start;
        std::uint16_t sweep;
    };
    // The automatic thickness is an eighth of the shorter side, at least 2: 24 by 200 gives 3, and
    // 12 by 12 gives 1, which is raised to 2. An explicit 0 becomes 1 instead of choosing the
    // automatic value. A start angle stops at 359 and a sweep at 360, so -10, read as a huge
    // unsigned number, ends at 359.
    const std::vector<Row> rows{
        {R"("w": 100, "h": 80)", 10, 135, 270},
        {R"("w": 12, "h": 12)", 2, 135, 270},
        {R"("w": 24, "h": 200)", 3, 135, 270},
        {R"("w": 100, "h": 80, "thickness": 0)", 1, 135, 270},
        {R"("w": 100, "h": 80, "thickness": 7)", 7, 135, 270},
        {R"("w": 100, "h": 80, "thickness": 65535)", 65535, 135, 270},
        // Not a non-negative integer: the automatic thickness.
        {R"("w": 100, "h": 80, "thickness": -3)", 10, 135, 270},
        {R"("w": 100, "h": 80, "thickness": 4.0)", 10, 135, 270},
        {R"("w": 100, "h": 80, "thickness": "4")", 10, 135, 270},
        {R"("w": 40, "h": 40, "start_angle": 90, "sweep": 180)", 5, 90, 180},
        // Lowering alone: clamped, and a negative angle is read as its u64 pattern.
        {R"("w": 40, "h": 40, "start_angle": 400, "sweep": 500)", 5, 359, 360},
        {R"("w": 40, "h": 40, "sweep": 0)", 5, 135, 0},
        {R"("w": 40, "h": 40, "start_angle": -10)", 5, 359, 270},
        {R"("w": 40, "h": 40, "start_angle": 1.5, "sweep": "x")", 5, 135, 270},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_object(
            scene, fmt::format(R"({{"type": "arc", "x": 0, "y": 0, {}, "fg_color": "#FF0000"}})", row.fields));
        // Without bg_color there is no track, so the only command is the indicator at index 0.
        ASSERT_EQ(out.commands.size(), 1u) << row.fields;
        const auto& arc = out.command<DrawArc>(0);
        EXPECT_EQ(arc.thickness, row.thickness) << row.fields;
        EXPECT_EQ(arc.start_deg, row.start) << row.fields;
        EXPECT_EQ(arc.sweep_deg, row.sweep) << row.fields;
        EXPECT_TRUE(out.diagnostics.empty()) << row.fields;
    }
}

TEST(LowerArc, ReportsAndWhatStays) {
    WidgetScene scene;
    struct Row {
        const char* name;
        const char* fields;
        std::size_t commands;  // the track or the indicator, when one stays
        std::size_t states;    // the indicator's value
        std::vector<diagnostics::Diagnostic> diagnostics;
    };
    // A bad thickness or box concerns both parts and leaves nothing, while a bad colour removes
    // only the part that uses it. The box fails because 32740 + 40 = 32780 lies beyond 32767, the
    // largest i16 value.
    const std::vector<Row> rows{
        {"a thickness beyond 16 bits", R"("x": 0, "thickness": 70000, "fg_color": "#FF0000", "bg_color": "#0000FF")",
         0, 0,
         {scene.located("error", "QENC-RS-OBJECT-THICKNESS-RANGE", "$.objects[0].thickness is out of range",
                        "$.objects[0].thickness", 0, "thickness")}},
        {"a box beyond the coordinate range", R"("x": 32740, "fg_color": "#FF0000", "bg_color": "#0000FF")", 0, 0,
         {scene.located("error", "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                        "$.objects[0]", 0, "x")}},
        {"no fg_color keeps the track", R"("x": 0, "bg_color": "#0000FF")", 1, 0,
         {scene.located("warning", "QENC-RS-MISSING-VISUAL-COLOR",
                        "arc has no fg_color; its visual will not be rendered", "$.objects[0].fg_color", 0,
                        "fg_color")}},
        {"an unparsable fg_color keeps the track", R"("x": 0, "fg_color": "red", "bg_color": "#0000FF")", 1, 0,
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "invalid color \"red\"; expected #RRGGBB or #RRGGBBAA",
                        "$.objects[0].fg_color", 0, "fg_color")}},
        {"an unparsable bg_color drops only the track", R"("x": 0, "fg_color": "#FF0000", "bg_color": "#00GG00")",
         1, 1,
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "color contains a non-hexadecimal channel",
                        "$.objects[0].bg_color", 0, "bg_color")}},
    };
    for (const Row& row : rows) {
        const auto out = lower_object(
            scene, fmt::format(R"({{"type": "arc", {}, "y": 0, "w": 40, "h": 40, "bind": "dial"}})", row.fields));
        EXPECT_EQ(out.commands.size(), row.commands) << row.name;
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.diagnostics)) << row.name;
        // The state belongs to the indicator: it is missing when only the track is left, although
        // the object still has its "bind".
        EXPECT_EQ(out.ctx.states.size(), row.states) << row.name;
    }
}

TEST(LowerArc, ABoundArcIsADragInput) {
    struct Row {
        const char* name;
        const char* fields;
        // The area that reacts to touch, which may be larger than the drawn box; an empty Box
        // stands in the row that takes no input.
        Box touch;
        // Packs three parts into one number: the constant 2, the start angle times 4 and the sweep
        // times 2048. The start is at most 359, so 4 x 359 + 2 = 1438 stays below 2048 and cannot
        // run into the sweep.
        std::uint32_t arg;
        bool input;
    };
    // Each axis shorter than 40 is widened to 40 around its middle: 30 pixels at 100 gain 5 on
    // both sides and give 95 to 135. An odd pixel goes to the low side, so 39 at 100 becomes 99 to
    // 140. The edges are then clamped to the i16 range: a width of 10 at -32768 would start at
    // -32783 and stays at -32768.
    const std::vector<Row> rows{
        // 2 + 4 x 135 + 2048 x 270
        {"a small arc grows to 40 pixels", R"("x": 100, "y": 100, "w": 30, "h": 30)", Box{95, 95, 135, 135}, 553502,
         true},
        {"40 pixels are touched as drawn", R"("x": 100, "y": 100, "w": 40, "h": 40)", Box{100, 100, 140, 140},
         553502, true},
        {"each axis on its own", R"("x": 100, "y": 100, "w": 39, "h": 60)", Box{99, 100, 140, 160}, 553502, true},
        {"start and sweep are packed", R"("x": 0, "y": 0, "w": 40, "h": 40, "start_angle": 0, "sweep": 360)",
         Box{0, 0, 40, 40}, 2 + 2048 * 360, true},
        {"the largest start", R"("x": 0, "y": 0, "w": 40, "h": 40, "start_angle": 359, "sweep": 1)",
         Box{0, 0, 40, 40}, 2 + 4 * 359 + 2048, true},
        {"edges saturate", R"("x": -32768, "y": 32757, "w": 10, "h": 10)", Box{-32768, 32742, -32743, 32767}, 553502,
         true},
        {"interactive false keeps the value", R"("x": 0, "y": 0, "w": 40, "h": 40, "interactive": false)", Box{},
         0, false},
        // Lowering alone: only the boolean false turns input off.
        {"interactive as text", R"("x": 0, "y": 0, "w": 40, "h": 40, "interactive": "no")", Box{0, 0, 40, 40},
         553502, true},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_object(scene, fmt::format(R"({{"type": "arc", {}, "value": 60, "bind": "dial",
            "fg_color": "#FF0000"}})",
                                                         row.fields));
        const auto& codes = out.ctx.codes();
        ASSERT_EQ(out.commands.size(), 1u) << row.name;
        const auto& indicator = out.command<DrawArc>(0);
        EXPECT_EQ(indicator.state, std::optional<std::uint16_t>(0)) << row.name;
        EXPECT_EQ(indicator.value_mode, kModeWidth) << row.name;
        // The name given in "bind" takes the place of the generated one.
        EXPECT_EQ(out.ctx.state_slots.at("dial"), 0u) << row.name;
        EXPECT_EQ(out.ctx.states[0].value, 60u) << row.name;
        EXPECT_EQ(out.ctx.binds, (std::vector<BindEntry>{{{0}, 0, 1, 0, codes.bind_type.i32, 0}})) << row.name;
        EXPECT_TRUE(out.diagnostics.empty()) << row.name;
        // Turning input off must not touch the display, so the state and bind checks above run for
        // this row too; only the action and hit lists have to be empty.
        if (!row.input) {
            EXPECT_TRUE(out.ctx.actions.empty()) << row.name;
            EXPECT_TRUE(out.ctx.hits.empty()) << row.name;
            continue;
        }
        EXPECT_EQ(out.ctx.actions, (std::vector<ActionEntry>{input_action("dial", codes.event.value,
                                                                          codes.action.set_value, row.arg)}))
            << row.name;
        // The range route is what marks the touch as a drag along a value.
        EXPECT_EQ(out.ctx.behavior_targets, (std::vector<BehaviorTarget>{{0, codes.behavior_route.range}}))
            << row.name;
        EXPECT_EQ(out.ctx.hits, (std::vector<HitEntry>{{0, std::nullopt, row.touch, 0, 0, 1, 0, false}})) << row.name;
    }
}

TEST(LowerArc, RuntimeColourAndStartAngle) {
    WidgetScene scene;
    const char* theme = R"("__qen_theme_fg_color": "accent")";
    // A runtime start angle whose default lies halfway through its range, which makes the
    // percentage stored below easy to recognise.
    const char* start = R"("__qen_dynamic": {"start_angle": {"min": 0, "max": 180, "default": 90}})";
    struct Row {
        const char* name;
        std::string fields;
        bool bound;
        bool themed;
        bool moving;  // a runtime start angle
    };
    const std::vector<Row> rows{
        {"themed", theme, false, true, false},
        {"runtime start angle", start, false, false, true},
        {"both", fmt::format("{}, {}", theme, start), false, true, true},
        {"bound and themed", fmt::format(R"("bind": "dial", {})", theme), true, true, false},
        {"bound with a runtime start angle", fmt::format(R"("bind": "dial", {})", start), true, false, true},
    };
    for (const Row& row : rows) {
        const auto out = lower_object(scene, fmt::format(R"({{"type": "arc", "x": 0, "y": 0, "w": 40, "h": 40,
            "value": 20, "sweep": 200, "fg_color": "#FF0000", "bg_color": "#0000FF", {}}})",
                                                         row.fields));
        const auto& codes = out.ctx.codes();
        ASSERT_EQ(out.commands.size(), 2u) << row.name;
        EXPECT_FALSE(out.command<DrawArc>(0).state.has_value()) << row.name;
        const auto& indicator = out.command<DrawArc>(1);
        EXPECT_TRUE(out.diagnostics.empty()) << row.name;

        std::vector<RenderEffect> track_effects;
        std::vector<RenderEffect> indicator_effects;
        // Expected effects are added in the order color, arc_start, arc_sweep, because the vectors
        // are compared element by element.
        if (row.themed) {
            indicator_effects.push_back({out.ctx.theme_slots.at("accent"), codes.render_effect_kind.color, 0, 0, 0});
        }
        if (row.moving) {
            const std::uint16_t slot = out.ctx.state_slots.at("__obj0_start_angle");
            // The state holds the position within the range as a percentage, not degrees: 90
            // between 0 and 180 is 50.
            EXPECT_EQ(out.ctx.states[slot].value, 50u) << row.name;
            const RenderEffect moved{slot, codes.render_effect_kind.arc_start, 0, 0, 180};
            // Track and indicator both get the moving start; with the effect on only one of them
            // the two arcs would turn apart.
            track_effects.push_back(moved);
            indicator_effects.push_back(moved);
        }
        // A bound arc keeps its value in the command itself, through its state and kModeWidth. An
        // unbound arc with a themed colour or a moving start gets an arc_sweep effect instead,
        // unlike the plain unbound arc in the first test, which also uses the state.
        if (row.bound) {
            EXPECT_EQ(indicator.state, std::optional<std::uint16_t>(out.ctx.state_slots.at("dial"))) << row.name;
            EXPECT_EQ(indicator.value_mode, kModeWidth) << row.name;
            EXPECT_FALSE(out.ctx.state_slots.contains("__obj0_value")) << row.name;
            EXPECT_EQ(out.ctx.hits.size(), 1u) << row.name;
        } else {
            // The sweep itself is the runtime value, scaled from 0 to the authored sweep.
            EXPECT_FALSE(indicator.state.has_value()) << row.name;
            EXPECT_EQ(indicator.value_mode, kModeNone) << row.name;
            const std::uint16_t value = out.ctx.state_slots.at("__obj0_value");
            EXPECT_EQ(out.ctx.states[value].value, 20u) << row.name;
            // The last number is the upper end of the scale, here the authored sweep of 200
            // degrees.
            indicator_effects.push_back({value, codes.render_effect_kind.arc_sweep, 0, 0, 200});
            EXPECT_TRUE(out.ctx.hits.empty()) << row.name;
        }
        const auto effects_of = [&](std::uint32_t command) {
            const auto found = out.ctx.render_effects.find(command);
            // A command without effects has no entry in the map. Returning an empty vector lets it
            // be compared with an empty expectation, where at() would throw.
            return found == out.ctx.render_effects.end() ? std::vector<RenderEffect>{} : found->second;
        };
        EXPECT_EQ(effects_of(0), track_effects) << row.name;
        EXPECT_EQ(effects_of(1), indicator_effects) << row.name;
    }
}

// ---- needle

TEST(LowerNeedle, TheHandInEveryPixelFormat) {
    WidgetScene scene;
    for (const Palette& palette : kPalettes) {
        // Alpha and opacity are multiplied as for the arc: 128 x 128 / 255 gives 64.
        const auto out = lower_object(scene, R"({"type": "needle", "x": 4, "y": 6, "w": 60, "h": 60, "angle": 45,
            "tail_length": 8, "thickness": 3, "fg_color": "#FF000080", "opacity": 128})",
                                      palette.pixel_format);
        // The angle is stored in the command and again in the state below, so the hand has its
        // starting position before any runtime change.
        EXPECT_EQ(out.commands,
                  (std::vector<DrawCommand>{{DrawNeedle{palette.red, Box{4, 6, 64, 66}, 3, 45, 8, 64}}}))
            << palette.pixel_format;
        EXPECT_TRUE(out.diagnostics.empty());
        const auto& codes = out.ctx.codes();
        ASSERT_EQ(out.ctx.states.size(), 1u);
        // Degrees, not a percent.
        EXPECT_EQ(out.ctx.states[0].value, 45u);
        EXPECT_EQ(out.ctx.state_slots.at("__obj0_angle"), 0u);
        EXPECT_EQ(out.ctx.binds, (std::vector<BindEntry>{{{0}, 0, 1, 0, codes.bind_type.i32, 0}}));
        // The effect is keyed by command 0 and refers to slot 0, which is how a later change of
        // the state turns the hand.
        EXPECT_EQ(out.ctx.render_effects.at(0),
                  (std::vector<RenderEffect>{{0, codes.render_effect_kind.needle_angle, 0, 0, 0}}));
    }
}

TEST(LowerNeedle, AngleThicknessAndTail) {
    struct Row {
        const char* fields;
        std::uint16_t angle;
        std::uint16_t thickness;
        std::uint16_t tail;
    };
    // "angle" wins over "angle_deg" whenever it is present, even if its value cannot be used: -10
    // together with an angle_deg of 45 gives 0. This differs from the arc's start angle, where -10
    // ends at 359. An unusable thickness falls back to 2, while an explicit 0 is raised to 1.
    const std::vector<Row> rows{
        {R"()", 0, 2, 0},
        {R"("angle": 359)", 359, 2, 0},
        // Lowering alone: a present angle is clamped, or 0 when unusable.
        {R"("angle": 370)", 359, 2, 0},
        {R"("angle": -10, "angle_deg": 45)", 0, 2, 0},
        {R"("angle": 12.0)", 0, 2, 0},
        {R"("angle_deg": 45)", 45, 2, 0},
        {R"("angle_deg": 400)", 359, 2, 0},
        {R"("angle": 10, "angle_deg": 45)", 10, 2, 0},
        // The registry's thickness default is 0, the drawing default 2.
        {R"("thickness": 0)", 0, 1, 0},
        {R"("thickness": 9)", 0, 9, 0},
        {R"("thickness": -1)", 0, 2, 0},
        {R"("thickness": 2.5)", 0, 2, 0},
        {R"("thickness": 65535, "tail_length": 65535)", 0, 65535, 65535},
        {R"("tail_length": 12)", 0, 2, 12},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        // The comma is added only when there are extra fields; the first row is empty, and a
        // trailing comma would make the JSON invalid.
        const auto out = lower_object(scene, fmt::format(R"({{"type": "needle", "x": 0, "y": 0, "w": 40, "h": 40,
            "fg_color": "#FF0000"{}{}}})",
                                                         *row.fields ? ", " : "", row.fields));
        ASSERT_EQ(out.commands.size(), 1u) << row.fields;
        const auto& needle = out.command<DrawNeedle>(0);
        EXPECT_EQ(needle.angle_deg, row.angle) << row.fields;
        EXPECT_EQ(needle.thickness, row.thickness) << row.fields;
        EXPECT_EQ(needle.tail_length, row.tail) << row.fields;
        // The state has to start at the angle that is drawn, after clamping: 370 gives 359 in both
        // places.
        EXPECT_EQ(out.ctx.states.at(0).value, row.angle) << row.fields;
        EXPECT_TRUE(out.diagnostics.empty()) << row.fields;
    }
}

TEST(LowerNeedle, BindNames) {
    struct Row {
        const char* fields;
        const char* bind;
    };
    // The name in "bind" is used when bind_target is absent, is exactly "value", or is not a
    // string. Any other text leaves the needle with a generated name, and so does a bind that is
    // not a string.
    const std::vector<Row> rows{
        {R"("bind": "hand")", "hand"},
        {R"("bind": "hand", "bind_target": "value")", "hand"},
        {R"("bind": "hand", "bind_target": 3)", "hand"},
        {R"("bind": "hand", "bind_target": "color")", "__obj1_angle"},
        {R"("bind": "hand", "bind_target": "Value")", "__obj1_angle"},
        // Taken by the dispatch as a visibility bind.
        {R"("bind": "hand", "bind_target": "visible")", "__obj1_angle"},
        {R"("bind": 7)", "__obj1_angle"},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        // The rect in front makes the needle object 1, which shows that the generated name uses
        // the object's index in the document. The rect adds no state, so the needle still gets
        // slot 0.
        const auto out = scene.lower(fmt::format(R"({{"objects": [{{"type": "rect"}}, {{"type": "needle", "x": 0,
            "y": 0, "w": 40, "h": 40, "fg_color": "#FF0000", {}}}]}})",
                                                 row.fields));
        ASSERT_EQ(out.ctx.states.size(), 1u) << row.fields;
        EXPECT_EQ(out.ctx.state_slots.at(row.bind), 0u) << row.fields;
        EXPECT_EQ(out.ctx.bind_ids.size(), 1u) << row.fields;
    }
}

TEST(LowerNeedle, ReportsAndStops) {
    WidgetScene scene;
    struct Row {
        const char* name;
        const char* fields;
        std::vector<diagnostics::Diagnostic> diagnostics;
    };
    // Each row stops at its first problem and expects a single report. The tail has to fit 16
    // bits: 65535 is accepted in the table above and 65536 is refused here.
    const std::vector<Row> rows{
        // The colour is checked before the box.
        {"no fg_color", R"("x": 32740)",
         {scene.located("warning", "QENC-RS-MISSING-VISUAL-COLOR",
                        "needle has no fg_color; its visual will not be rendered", "$.objects[0].fg_color", 0,
                        "fg_color")}},
        {"a box beyond the coordinate range", R"("x": 32740, "fg_color": "#FF0000")",
         {scene.located("error", "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                        "$.objects[0]", 0, "x")}},
        {"a thickness beyond 16 bits", R"("x": 0, "fg_color": "#FF0000", "thickness": 70000)",
         {scene.located("error", "QENC-RS-OBJECT-THICKNESS-RANGE", "$.objects[0].thickness is out of range",
                        "$.objects[0].thickness", 0, "thickness")}},
        // Lowering alone: -1 reads as its u64 pattern.
        {"a negative tail", R"("x": 0, "fg_color": "#FF0000", "tail_length": -1)",
         {scene.located("error", "QENC-RS-OBJECT-TAIL_LENGTH-RANGE", "$.objects[0].tail_length is out of range",
                        "$.objects[0].tail_length", 0, "tail_length")}},
        {"a tail beyond 16 bits", R"("x": 0, "fg_color": "#FF0000", "tail_length": 65536)",
         {scene.located("error", "QENC-RS-OBJECT-TAIL_LENGTH-RANGE", "$.objects[0].tail_length is out of range",
                        "$.objects[0].tail_length", 0, "tail_length")}},
    };
    for (const Row& row : rows) {
        const auto out = lower_object(
            scene, fmt::format(R"({{"type": "needle", {}, "y": 0, "w": 40, "h": 40}})", row.fields));
        // A needle is one command, so unlike the arc it has no part that could stay. The state
        // must be missing too, or a slot would be left without anything drawn from it.
        EXPECT_TRUE(out.commands.empty()) << row.name;
        EXPECT_TRUE(out.ctx.states.empty()) << row.name;
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.diagnostics)) << row.name;
    }
}

}  // namespace
}  // namespace qenc::widgets
