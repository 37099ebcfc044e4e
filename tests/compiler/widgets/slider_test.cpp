/*
 * Lowers small JSON objects of type slider, progress and arc and compares what comes out: draw
 * commands, the state and bind that carry the value, input entries and diagnostics. Tests with
 * several cases are tables of rows; each row is formatted into JSON, lowered on its own against
 * the test's one WidgetScene and checked under a label. expect_value_state holds the shared check
 * that a single state, reached through a single bind, moves the commands at the given indexes.
 * Those indexes shift when a part is left out, so expected commands and targets have to be changed
 * together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/value_expect.hpp"
#include "widgets/slider.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::BindEntry;
using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::HitEntry;
using scene::ir::RenderEffect;
using scene::ir::StateValueKind;
using test::filled;
using test::kModeHeight;
using test::kModeNone;
using test::kModeOffsetX;
using test::kModeOffsetY;
using test::kModeWidth;
using test::kPalettes;
using test::input_action;
using test::lower_object;
using test::Lowered;
using test::Palette;
using test::WidgetScene;

// One value state driving `targets`, bound under `name` as the first bind.
void expect_value_state(const Lowered& out, const std::string& name, std::uint32_t value,
                        const std::vector<std::uint32_t>& targets, const std::string& label) {
    // A failed ASSERT leaves only this helper, so the calling row goes on with its own checks. The
    // size has to be checked before states[0] is read, because a lowering that stops early leaves
    // the list empty.
    ASSERT_EQ(out.ctx.states.size(), 1u) << label;
    EXPECT_EQ(out.ctx.states[0].value, value) << label;
    EXPECT_EQ(out.ctx.states[0].kind, StateValueKind::value) << label;
    ASSERT_EQ(out.ctx.binds.size(), 1u) << label;
    // The targets are positions in the draw command list: {1, 2} means that the second and third
    // command follow the value. An empty list is a valid expectation too, for a slider of which no
    // part could be drawn.
    EXPECT_EQ(out.ctx.binds[0], (BindEntry{targets, 0, 1, 0, out.ctx.codes().bind_type.i32, 0})) << label;
    EXPECT_EQ(out.ctx.state_slots.at(name), 0u) << label;
}

// ---- slider

TEST(LowerSlider, GeometryOfTrackFillKnobAndTouchBand) {
    // Expected geometry for a slider placed at (10, 30). The track is inset by half the difference
    // between the slider's and the track's thickness, rounded toward zero and taken off both
    // edges. For a slider 40 thick the track size is 40 / 3 = 13 and the inset (40 - 13) / 2 = 13,
    // so the track runs from 43 to 57 and is drawn 14 thick, while its radius stays 13 / 2 = 6.
    struct Row {
        const char* name;
        const char* fields;  // besides type, position and colours
        // Each row has to set this, since the loop dereferences it without asking; only the knob
        // may be absent.
        std::optional<Box> track;
        std::uint16_t track_radius;
        std::uint8_t fill_mode;
        std::optional<Box> knob;
        std::uint16_t knob_radius;
        std::uint8_t knob_mode;
        // A thin slider is touched in a band at least 40 pixels thick, grown by (41 - thickness) /
        // 2 on both sides. A thickness of 20 grows by 10, from 30..50 to 20..60; 21 also grows by
        // 10 and so ends up 41 thick. Along the axis the band keeps the slider's length.
        Box band;
        // Argument of the input action: 0 for a horizontal slider, 1 for a vertical one.
        std::uint32_t arg;
    };
    // The margin at the track's ends is half the slider's thickness and exists for the knob's
    // sake: without a knob the track runs from 10 to 210 instead of 20 to 200.
    const std::vector<Row> rows{
        // track max(20 / 3, 4) = 6, inset 7, knob margin 10
        {"horizontal defaults", R"("w": 200, "h": 20)", Box{20, 37, 200, 43}, 3, kModeWidth,
         Box{10, 30, 210, 50}, 10, kModeOffsetX, Box{10, 20, 210, 60}, 0},
        {"without knob the track spans the box", R"("w": 200, "h": 20, "knob": false)", Box{10, 37, 210, 43}, 3,
         kModeWidth, std::nullopt, 0, 0, Box{10, 20, 210, 60}, 0},
        {"vertical swaps the axes", R"("w": 20, "h": 200, "vertical": true)", Box{17, 40, 23, 220}, 3,
         kModeHeight, Box{10, 30, 30, 230}, 10, kModeOffsetY, Box{0, 30, 40, 230}, 1},
        {"track_size 1 gives flat rectangles", R"("w": 200, "h": 20, "track_size": 1)", Box{20, 39, 200, 41}, 0,
         kModeWidth, Box{10, 30, 210, 50}, 10, kModeOffsetX, Box{10, 20, 210, 60}, 0},
        {"an explicit track as thick as the slider", R"("w": 200, "h": 20, "track_size": 20)",
         Box{20, 30, 200, 50}, 10, kModeWidth, Box{10, 30, 210, 50}, 10, kModeOffsetX, Box{10, 20, 210, 60}, 0},
        {"an odd thickness makes the band 41 thick", R"("w": 200, "h": 21)", Box{20, 37, 200, 44}, 3, kModeWidth,
         Box{10, 30, 210, 51}, 10, kModeOffsetX, Box{10, 20, 210, 61}, 0},
        {"39 pixels thick grows by 1", R"("w": 200, "h": 39)", Box{29, 43, 191, 56}, 6, kModeWidth,
         Box{10, 30, 210, 69}, 19, kModeOffsetX, Box{10, 29, 210, 70}, 0},
        {"40 pixels thick is touched as drawn", R"("w": 200, "h": 40)", Box{30, 43, 190, 57}, 6, kModeWidth,
         Box{10, 30, 210, 70}, 20, kModeOffsetX, Box{10, 30, 210, 70}, 0},
        // cross 2: the automatic track (4) is thicker, the inset -1 truncates toward zero
        {"a track thicker than a thin slider pokes out", R"("w": 10, "h": 2)", Box{11, 29, 19, 33}, 2, kModeWidth,
         Box{10, 30, 20, 32}, 1, kModeOffsetX, Box{10, 11, 20, 51}, 0},
    };
    WidgetScene scene;
    // Repeating the rows in each palette's pixel format shows that the format changes the colour
    // values but no box, radius or mode.
    for (const Palette& palette : kPalettes) {
        for (const Row& row : rows) {
            const std::string label = fmt::format("{} / format {}", row.name, palette.pixel_format);
            const auto out = lower_object(scene,
                                          fmt::format(R"({{"type": "slider", "x": 10, "y": 30, {},
                                              "fg_color": "#FF0000", "bg_color": "#0000FF"}})",
                                                      row.fields),
                                          palette.pixel_format);
            // Track and fill share one box and radius. The track has no state and the mode none,
            // while the fill names state 0 and a width or height mode, through which the value
            // sets its extent.
            std::vector<DrawCommand> expected{
                filled(*row.track, palette.blue, row.track_radius, 255, std::nullopt, kModeNone),
                filled(*row.track, palette.red, row.track_radius, 255, 0, row.fill_mode)};
            // Index 1 is the fill. The track at index 0 is no target, because it looks the same at
            // any value.
            std::vector<std::uint32_t> targets{1};
            if (row.knob) {
                expected.push_back(filled(*row.knob, palette.white, row.knob_radius, 255, 0, row.knob_mode));
                targets.push_back(2);
            }
            EXPECT_EQ(out.commands, expected) << label;
            EXPECT_TRUE(out.diagnostics.empty()) << label;
            expect_value_state(out, "__obj0_value", 0, targets, label);

            const auto& codes = out.ctx.codes();
            // Input does not depend on the knob: the row without one expects the same action and
            // hit as the others.
            EXPECT_EQ(out.ctx.actions, (std::vector<ActionEntry>{input_action(
                                           "__obj0_value", codes.event.value, codes.action.set_value, row.arg)}))
                << label;
            EXPECT_EQ(out.ctx.behavior_targets, (std::vector<BehaviorTarget>{{0, codes.behavior_route.range}}))
                << label;
            EXPECT_EQ(out.ctx.hits, (std::vector<HitEntry>{{0, std::nullopt, row.band, 0, 0, 1, 0, false}})) << label;
        }
    }
}

// Each part is held against the coordinate limit by itself, so a slider can lose its knob and
// input but keep its track. The limit of 32767 is still allowed: 32567 + 200 just fits. What is
// dropped raises no diagnostic, whereas a progress object beyond the range is reported as an
// error.
TEST(LowerSlider, PartsOutsideTheCoordinateRangeAreLeftOutSilently) {
    struct Row {
        const char* name;
        const char* position;
        std::vector<DrawCommand> commands;
        std::vector<std::uint32_t> targets;
        // Whether a hit and an action are expected; the two come and go together. The touch band
        // is as long as the whole box, so it leaves the range along with the knob.
        bool input;
    };
    const std::vector<Row> rows{
        // The track ends at 32760, the knob (the whole box) at 32770.
        {"the knob and the input go, track and fill stay", R"("x": 32570, "y": 0)",
         {filled(Box{32580, 7, 32760, 13}, 0x0000FF, 3, 255, std::nullopt, kModeNone),
          filled(Box{32580, 7, 32760, 13}, 0xFF0000, 3, 255, 0, kModeWidth)},
         {1},
         false},
        {"nothing fits", R"("x": 40000, "y": 0)", {}, {}, false},
        {"a box ending at 32767 is drawn", R"("x": 32567, "y": 0)",
         {filled(Box{32577, 7, 32757, 13}, 0x0000FF, 3, 255, std::nullopt, kModeNone),
          filled(Box{32577, 7, 32757, 13}, 0xFF0000, 3, 255, 0, kModeWidth),
          filled(Box{32567, 0, 32767, 20}, 0xFFFFFF, 10, 255, 0, kModeOffsetX)},
         {1, 2},
         true},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_object(scene, fmt::format(R"({{"type": "slider", {}, "w": 200, "h": 20,
            "fg_color": "#FF0000", "bg_color": "#0000FF"}})",
                                                         row.position));
        EXPECT_EQ(out.commands, row.commands) << row.name;
        EXPECT_TRUE(out.diagnostics.empty()) << row.name;
        // The state and its bind are made even when nothing is drawn: at x = 40000 the target list
        // is empty, but the name still leads to slot 0.
        expect_value_state(out, "__obj0_value", 0, row.targets, row.name);
        EXPECT_EQ(out.ctx.hits.size(), row.input ? 1u : 0u) << row.name;
        EXPECT_EQ(out.ctx.actions.size(), row.input ? 1u : 0u) << row.name;
    }
}

// These inputs leave no commands, no hits and not even the value state, unlike parts out of range,
// which leave the state behind. A track_size of 21 on a slider 20 thick is refused, while the
// geometry test accepts 20. A slider whose length does not exceed its thickness, such as 40 by 40,
// yields nothing and reports nothing.
TEST(LowerSlider, ReportsAndStops) {
    // Declared ahead of the table because the rows build their expected diagnostics with
    // scene.located.
    WidgetScene scene;
    struct Row {
        const char* name;
        const char* fields;
        std::vector<diagnostics::Diagnostic> diagnostics;
    };
    const std::vector<Row> rows{
        {"no fg_color", R"("w": 200, "h": 20, "bg_color": "#0000FF")",
         {scene.located("warning", "QENC-RS-MISSING-VISUAL-COLOR",
                        "slider has no fg_color; its visual will not be rendered", "$.objects[0].fg_color", 0,
                        "fg_color")}},
        {"an unparsable fg_color", R"("w": 200, "h": 20, "fg_color": "#12345", "bg_color": "#0000FF")",
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "invalid color \"#12345\"; expected #RRGGBB or #RRGGBBAA",
                        "$.objects[0].fg_color", 0, "fg_color")}},
        {"a track thicker than the slider", R"("w": 200, "h": 20, "track_size": 21, "fg_color": "#FF0000")",
         {scene.located("error", "QENC-RS-OBJECT-TRACK_SIZE-RANGE", "$.objects[0].track_size is out of range",
                        "$.objects[0].track_size", 0, "track_size")}},
        {"a negative track", R"("w": 200, "h": 20, "track_size": -1, "fg_color": "#FF0000")",
         {scene.located("error", "QENC-RS-OBJECT-TRACK_SIZE-RANGE", "$.objects[0].track_size is out of range",
                        "$.objects[0].track_size", 0, "track_size")}},
        {"not longer than thick", R"("w": 40, "h": 40, "fg_color": "#FF0000")", {}},
        {"a vertical one not taller than wide", R"("w": 40, "h": 30, "vertical": true, "fg_color": "#FF0000")", {}},
    };
    for (const Row& row : rows) {
        const auto out =
            lower_object(scene, fmt::format(R"({{"type": "slider", "x": 0, "y": 0, {}}})", row.fields));
        EXPECT_TRUE(out.commands.empty()) << row.name;
        EXPECT_TRUE(out.ctx.states.empty()) << row.name;
        EXPECT_TRUE(out.ctx.hits.empty()) << row.name;
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.diagnostics)) << row.name;
    }
}

// A part's opacity is its colour's alpha times the object's opacity on a scale of 255. Alpha 0x80
// is 128, and with an object opacity of 128 it becomes 128 * 128 / 255 = 64.
TEST(LowerSlider, ColoursAlphasAndOpacity) {
    struct Row {
        const char* name;
        const char* fields;
        std::uint32_t knob_color;  // rgb888
        std::uint8_t track;        // opacities
        std::uint8_t fill;
        std::uint8_t knob;
        // Number of diagnostics expected. An unusable knob_color is reported once and does not
        // stop the slider.
        std::size_t reports;
    };
    const std::vector<Row> rows{
        {"opaque", R"("fg_color": "#FF0000", "bg_color": "#0000FF")", 0xFFFFFF, 255, 255, 255, 0},
        // The knob keeps its own colour but takes the fill's alpha.
        {"a translucent knob colour", R"("fg_color": "#FF0000", "bg_color": "#0000FF", "knob_color": "#00FF0080")",
         0x00FF00, 255, 255, 255, 0},
        {"a translucent fill", R"("fg_color": "#FF000080", "bg_color": "#0000FF40", "knob_color": "#00FF00")",
         0x00FF00, 64, 128, 128, 0},
        {"object opacity scales every part", R"("fg_color": "#FF000080", "bg_color": "#0000FF", "opacity": 128)",
         0xFFFFFF, 128, 64, 64, 0},
        {"an unusable knob colour is white", R"("fg_color": "#FF0000", "bg_color": "#0000FF", "knob_color": 5)",
         0xFFFFFF, 255, 255, 255, 1},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_object(
            scene, fmt::format(R"({{"type": "slider", "x": 0, "y": 0, "w": 100, "h": 20, {}}})", row.fields));
        const Box track{10, 7, 90, 13};
        EXPECT_EQ(out.commands, (std::vector<DrawCommand>{
                                    filled(track, 0x0000FF, 3, row.track, std::nullopt, kModeNone),
                                    filled(track, 0xFF0000, 3, row.fill, 0, kModeWidth),
                                    filled(Box{0, 0, 100, 20}, row.knob_color, 10, row.knob, 0, kModeOffsetX)}))
            << row.name;
        EXPECT_EQ(out.diagnostics.size(), row.reports) << row.name;
    }
}

// A bad bg_color costs only the track, whereas a bad fg_color stops the whole slider.
TEST(LowerSlider, AnUnparsableTrackColourLeavesTheTrackOut) {
    WidgetScene scene;
    const auto out = lower_object(
        scene, R"({"type": "slider", "x": 0, "y": 0, "w": 100, "h": 20, "fg_color": "#FF0000", "bg_color": 7})");
    EXPECT_EQ(out.reported(), qenc::test::scene::reported({scene.located(
                                  "error", "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                                  "$.objects[0].bg_color", 0, "bg_color")}));
    EXPECT_EQ(out.commands, (std::vector<DrawCommand>{
                                filled(Box{10, 7, 90, 13}, 0xFF0000, 3, 255, 0, kModeWidth),
                                filled(Box{0, 0, 100, 20}, 0xFFFFFF, 10, 255, 0, kModeOffsetX)}));
    // With the track gone, the fill moves up to index 0 and the knob to 1. Targets fixed at 1 and
    // 2 would miss the fill and point past the end of the list.
    expect_value_state(out, "__obj0_value", 0, {0, 1}, "fill and knob");
}

// The bind name serves two sides: the state is stored under it and the input action writes to it.
// Without a usable string, both fall back to the same generated name.
TEST(LowerSlider, BindNames) {
    struct Row {
        const char* name;
        const char* fields;
        const char* bind;
    };
    const std::vector<Row> rows{
        {"an authored bind", R"("bind": "level")", "level"},
        {"a bind that is not a string", R"("bind": 4)", "__obj0_value"},
        // The dispatch takes a visibility bind away before the slider sees it.
        {"a visibility bind", R"("bind": "level", "bind_target": "visible")", "__obj0_value"},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        // A slider without bg_color has no track, so fill and knob are commands 0 and 1. The value
        // 30 is also the percentage, as min and max default to 0 and 100.
        const auto out = lower_object(scene, fmt::format(R"({{"type": "slider", "x": 0, "y": 0, "w": 100, "h": 20,
            "fg_color": "#FF0000", "value": 30, {}}})",
                                                         row.fields));
        expect_value_state(out, row.bind, 30, {0, 1}, row.name);
        ASSERT_EQ(out.ctx.actions.size(), 1u) << row.name;
        // If the action named anything but the bind, a touch would set a value that neither fill
        // nor knob follows.
        EXPECT_EQ(out.ctx.actions[0].target_name, std::optional<std::string>(row.bind)) << row.name;
    }
}

// ---- the percent of a ranged value, the same through each ranged kind

TEST(RangedValue, PercentOfTheValueWithinMinAndMax) {
    struct Row {
        const char* fields;
        std::uint32_t percent;
    };
    // The rows spanning all of i64 guard against overflow in the difference as well as in the
    // product: 0 lies 2^63 above the minimum in a span of 2^64 - 1, which makes 50. The row with
    // 50.0 in 40..60 expects 0, where the integer 50 would give 50.
    const std::vector<Row> rows{
        {R"("value": 42)", 42},
        {R"("value": 150)", 100},
        {R"("value": -5)", 0},
        {R"("value": 25, "min": -50, "max": 50)", 75},
        {R"("value": 1, "min": 0, "max": 8)", 12},  // 12.5 rounds to even
        {R"("value": 3, "min": 0, "max": 8)", 38},  // 37.5 rounds to even
        {R"("value": 5, "min": 0, "max": 8)", 62},  // 62.5 rounds to even
        {R"("value": 2, "min": 0, "max": 3)", 67},
        // Anything but an integer in the i64 range stands for min.
        {R"("value": 2.0)", 0},
        {R"("value": 50.0, "min": 40, "max": 60)", 0},
        {R"("value": "50")", 0},
        {R"("value": 18446744073709551615)", 0},
        {R"("min": 10, "max": 20)", 0},
        {R"("value": 7, "min": 7, "max": 7)", 0},
        // Lowering alone: an inverted range and ranges whose products need 128 bits.
        {R"("value": 50, "min": 100, "max": 0)", 0},
        {R"("value": 9223372036854775807, "min": -9223372036854775808, "max": 9223372036854775807)", 100},
        {R"("value": 0, "min": -9223372036854775808, "max": 9223372036854775807)", 50},
        {R"("value": 4611686018427387904, "min": 0, "max": 9223372036854775807)", 50},
        {R"("value": 92233720368547758, "min": 0, "max": 9223372036854775807)", 1},
    };
    WidgetScene scene;
    // The 100 by 20 box is chosen with the slider in mind, which has to be longer than it is thick
    // or there would be no state to look at.
    for (const char* type : {"slider", "progress", "arc"}) {
        for (const Row& row : rows) {
            const auto out = lower_object(scene, fmt::format(R"({{"type": "{}", "x": 0, "y": 0, "w": 100, "h": 20,
                "fg_color": "#FF0000", {}}})",
                                                             type, row.fields));
            const std::string label = fmt::format("{}: {}", type, row.fields);
            ASSERT_EQ(out.ctx.states.size(), 1u) << label;
            EXPECT_EQ(out.ctx.states[out.ctx.state_slots.at("__obj0_value")].value, row.percent) << label;
            EXPECT_TRUE(out.diagnostics.empty()) << label;
        }
    }
}

// ---- progress

TEST(EmitProgress, BackgroundAndFillInEveryPixelFormat) {
    // The background counts as opaque only with square corners and a final opacity of 255. Alpha
    // 0xFE is 254 and already loses the flag, as does an object opacity of 200. The vertical row
    // keeps it although its fill is at 128, because the flag depends on the background alone.
    struct Row {
        const char* name;
        const char* fields;
        std::uint16_t radius;
        std::uint8_t background;  // opacities
        std::uint8_t fill;
        bool opaque;  // the flat background's flag
        std::uint8_t mode;
    };
    const std::vector<Row> rows{
        {"flat and opaque", R"("fg_color": "#FF0000", "bg_color": "#0000FF")", 0, 255, 255, true, kModeWidth},
        {"object opacity", R"("fg_color": "#FF0000", "bg_color": "#0000FF", "opacity": 200)", 0, 200, 200, false,
         kModeWidth},
        {"a translucent background", R"("fg_color": "#FF0000", "bg_color": "#0000FFFE")", 0, 254, 255, false,
         kModeWidth},
        {"rounded", R"("fg_color": "#FF0000", "bg_color": "#0000FF", "radius": 4)", 4, 255, 255, false, kModeWidth},
        {"vertical", R"("fg_color": "#FF000080", "bg_color": "#0000FF", "vertical": true)", 0, 255, 128, true,
         kModeHeight},
    };
    WidgetScene scene;
    for (const Palette& palette : kPalettes) {
        for (const Row& row : rows) {
            const std::string label = fmt::format("{} / format {}", row.name, palette.pixel_format);
            const auto out = scene.lower(fmt::format(R"({{"objects": [{{"type": "progress", "x": 5, "y": 6,
                "w": 100, "h": 12, "value": 40, {}}}]}})",
                                                     row.fields),
                                         {.pixel_format = palette.pixel_format});
            const Box box{5, 6, 105, 18};
            DrawCommand background = filled(box, palette.blue, row.radius, row.background, std::nullopt, kModeNone);
            // Only FillRect has the flag set here. For params of another shape std::get_if returns
            // null, and the row's value goes unused.
            if (auto* flat = std::get_if<scene::ir::FillRect>(&background.params)) flat->opaque = row.opaque;
            EXPECT_EQ(out.commands, (std::vector<DrawCommand>{
                                        background, filled(box, palette.red, row.radius, row.fill, 0, row.mode)}))
                << label;
            EXPECT_TRUE(out.diagnostics.empty()) << label;
            // Only the fill, command 1, follows the value; the background keeps its full box.
            expect_value_state(out, "__obj0_value", 40, {1}, label);
            // Progress shows a value but takes no input, hence neither hits nor actions.
            EXPECT_TRUE(out.ctx.hits.empty()) << label;
            EXPECT_TRUE(out.ctx.actions.empty()) << label;
            // Without a theme the fill command names its state itself, so no render effect is
            // needed.
            EXPECT_TRUE(out.ctx.render_effects.empty()) << label;
        }
    }
}

// The value keeps the name it has without a theme: the authored bind, else
// the generated one.
TEST(EmitProgress, AThemedFillIsDrivenByARenderEffectUnderItsBindName) {
    // With a theme colour the value reaches the fill by another way: one effect takes the colour
    // from the theme's slot, a second takes the extent from the value's slot. The second one's max
    // is the full length in pixels, 120 for a fill 120 wide and 90 for a vertical one 90 high.
    struct Row {
        const char* fields;
        std::uint8_t effect;  // 0 width, 1 height
        std::int16_t max;
        const char* bind;  // the value's name
    };
    WidgetScene scene;
    for (const Row& row : {Row{R"("w": 120, "h": 10, "bind": "level")", 0, 120, "level"},
                           Row{R"("w": 10, "h": 90, "vertical": true, "bind": "level")", 1, 90, "level"},
                           Row{R"("w": 120, "h": 10)", 0, 120, "__obj0_value"}}) {
        const auto out = lower_object(scene, fmt::format(R"({{"type": "progress", "x": 0, "y": 0, {},
            "value": 25, "fg_color": "#FF0000", "__qen_theme_fg_color": "accent"}})",
                                                         row.fields));
        const auto& codes = out.ctx.codes();
        // Without bg_color the fill is the sole command, so its effects are the ones found at
        // index 0 below.
        ASSERT_EQ(out.commands.size(), 1u) << row.fields;
        const auto& fill = out.command<scene::ir::FillRect>(0);
        // Neither state nor mode may remain in the command, or the value would drive the fill
        // twice, through the command and through the effect.
        EXPECT_FALSE(fill.state.has_value()) << row.fields;
        EXPECT_EQ(fill.value_mode, kModeNone) << row.fields;
        ASSERT_TRUE(out.ctx.state_slots.contains(row.bind)) << row.fields;
        EXPECT_EQ(out.ctx.state_slots.size(), 2u) << row.fields;  // the value's and the theme's
        const std::uint16_t value = out.ctx.state_slots.at(row.bind);
        const std::uint16_t theme = out.ctx.theme_slots.at("accent");
        EXPECT_EQ(out.ctx.states[value].value, 25u) << row.fields;
        // The theme's state starts out with the authored fg_color.
        EXPECT_EQ(out.ctx.states[theme].value, 0xFF0000u) << row.fields;
        const std::uint8_t extent = row.effect == 0 ? codes.render_effect_kind.width : codes.render_effect_kind.height;
        // The theme's colour comes first among the fill's effects.
        EXPECT_EQ(out.ctx.render_effects.at(0),
                  (std::vector<RenderEffect>{{theme, codes.render_effect_kind.color, 0, 0, 0},
                                             {value, extent, 0, 0, row.max}}))
            << row.fields;
    }
}

// The failures leave different remains. A missing fg_color drops only the fill, with a warning. A
// box ending at 32700 + 100 = 32800 passes 32767 and drops both parts with one error. A radius of
// 70000 passes 65535 and is refused by background and fill separately, so the same error is
// expected twice.
TEST(EmitProgress, ReportsAndWhatStays) {
    WidgetScene scene;
    struct Row {
        const char* name;
        const char* fields;
        std::vector<DrawCommand> commands;
        std::vector<diagnostics::Diagnostic> diagnostics;
    };
    DrawCommand background = filled(Box{0, 0, 100, 12}, 0x0000FF, 0, 255, std::nullopt, kModeNone);
    // A square background at opacity 255 has to be marked opaque to equal the lowered one.
    // std::get relies on radius 0 giving a FillRect and would throw for another shape.
    std::get<scene::ir::FillRect>(background.params).opaque = true;
    const std::vector<Row> rows{
        {"without fg_color the background stays", R"("x": 0, "bg_color": "#0000FF")", {background},
         {scene.located("warning", "QENC-RS-MISSING-VISUAL-COLOR",
                        "progress has no fg_color; its visual will not be rendered", "$.objects[0].fg_color", 0,
                        "fg_color")}},
        {"a box beyond the coordinate range", R"("x": 32700, "bg_color": "#0000FF", "fg_color": "#FF0000")", {},
         {scene.located("error", "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                        "$.objects[0]", 0, "x")}},
        // Lowering alone: each part refuses the radius.
        {"a radius beyond 16 bits", R"("x": 0, "radius": 70000, "bg_color": "#0000FF", "fg_color": "#FF0000")", {},
         {scene.located("error", "QENC-RS-OBJECT-RADIUS-RANGE", "$.objects[0].radius is out of range",
                        "$.objects[0].radius", 0, "radius"),
          scene.located("error", "QENC-RS-OBJECT-RADIUS-RANGE", "$.objects[0].radius is out of range",
                        "$.objects[0].radius", 0, "radius")}},
    };
    for (const Row& row : rows) {
        const auto out = lower_object(
            scene, fmt::format(R"({{"type": "progress", {}, "y": 0, "w": 100, "h": 12}})", row.fields));
        EXPECT_EQ(out.commands, row.commands) << row.name;
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.diagnostics)) << row.name;
        // No fill means no state: even the row that keeps its background has nothing for a value
        // to move.
        EXPECT_TRUE(out.ctx.states.empty()) << row.name;
    }
}

}  // namespace
}  // namespace qenc::widgets
