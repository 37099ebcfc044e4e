/*
 * Lowers toggles written as JSON and compares the result with values written out by hand: track
 * and knob commands, states, binds, the click action, the hit area and diagnostics. The value has
 * state slot 0 and bind 1 and drives the knob; the track colour has slot 1 and bind 2, which the
 * click action carries in its parameter block with the off and on colours. Some cases must stop
 * the lowering or leave out the input. The last two tests call the colour default helper directly
 * on a JSON object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/value_expect.hpp"
#include "widgets/toggle/toggle.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::BindEntry;
using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::HitEntry;
using scene::ir::StateValueKind;
using test::filled;
using test::kModeNone;
using test::kModeOffsetX;
using test::kPalettes;
using test::input_action;
using test::lower_object;
using test::Lowered;
using test::Palette;
using test::WidgetScene;

// The animate_toggle parameter block: track bind id, off and on colours, track slot.
std::vector<std::uint8_t> toggle_params(std::uint16_t bind, std::uint32_t off, std::uint32_t on, std::uint16_t slot) {
    std::vector<std::uint8_t> bytes;
    // Appends the low bytes of value, lowest first: bind 2 in two bytes gives 02 00, and the
    // colour 0x3F3F46 in four gives 46 3F 3F 00.
    const auto put = [&bytes](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // The fields follow each other without padding, 12 bytes in all. A colour takes 4 bytes in
    // every pixel format, rgb565 included.
    put(bind, 2);
    put(off, 4);
    put(on, 4);
    put(slot, 2);
    return bytes;
}

// Right and bottom edges are exclusive. The inner box is the object less a padding of h / 14, at
// least 1: height 30 gives 2 and height 3 still gives 1. The radius is half the inner height, so
// 26 gives 13 and 1 gives 0, a flat rectangle.
TEST(EmitToggle, GeometryStatesAndInputInEveryPixelFormat) {
    struct Row {
        const char* name;
        const char* fields;
        Box inner;
        std::uint16_t radius;
        Box touch;
    };
    // The touch box brings each dimension up to at least 40 by adding half the shortfall, rounded
    // up, at both ends: height 3 lacks 37, so 19 go on each end, giving -19 to 22. Results are
    // held to the 16-bit range: -32768 less 5 stays -32768.
    const std::vector<Row> rows{
        {"60 x 30", R"("x": 10, "y": 20, "w": 60, "h": 30)", Box{12, 22, 68, 48}, 13, Box{10, 15, 70, 55}},
        {"40 x 20 grows above and below only", R"("x": 0, "y": 0, "w": 40, "h": 20)", Box{1, 1, 39, 19}, 9,
         Box{0, -10, 40, 30}},
        {"36 x 18 grows on every side", R"("x": 0, "y": 0, "w": 36, "h": 18)", Box{1, 1, 35, 17}, 8,
         Box{-2, -11, 38, 29}},
        {"a knob of 1 pixel is flat", R"("x": 0, "y": 0, "w": 30, "h": 3)", Box{1, 1, 29, 2}, 0,
         Box{-5, -19, 35, 22}},
        {"pad h / 14", R"("x": 0, "y": 0, "w": 200, "h": 100)", Box{7, 7, 193, 93}, 43, Box{0, 0, 200, 100}},
        {"touch edges saturate", R"("x": -32768, "y": 32747, "w": 30, "h": 20)", Box{-32767, 32748, -32739, 32766},
         9, Box{-32768, 32737, -32733, 32767}},
    };
    WidgetScene scene;
    for (const Palette& palette : kPalettes) {
        for (const Row& row : rows) {
            const std::string label = fmt::format("{} / format {}", row.name, palette.pixel_format);
            const auto out = lower_object(scene, fmt::format(R"({{"type": "toggle", {}}})", row.fields),
                                          palette.pixel_format);
            const auto& codes = out.ctx.codes();
            // Track first (its colour slot is registered second), the knob last.
            EXPECT_EQ(out.commands,
                      (std::vector<DrawCommand>{filled(row.inner, palette.zinc, row.radius, 255, 1, kModeNone),
                                                filled(row.inner, palette.white, row.radius, 255, 0, kModeOffsetX)}))
                << label;
            EXPECT_TRUE(out.diagnostics.empty()) << label;
            ASSERT_EQ(out.ctx.states.size(), 2u) << label;
            EXPECT_EQ(out.ctx.states[0].value, 0u) << label;
            EXPECT_EQ(out.ctx.states[0].kind, StateValueKind::value) << label;
            EXPECT_EQ(out.ctx.states[1].value, palette.zinc) << label;
            EXPECT_EQ(out.ctx.states[1].kind, StateValueKind::color) << label;
            // Bind ids count from 1 and slots from 0: the value is bind 1 in slot 0, the track
            // bind 2 in slot 1. The action below needs both numbers of the track.
            EXPECT_EQ(out.ctx.binds, (std::vector<BindEntry>{{{1}, 0, 1, 0, codes.bind_type.i32, 0},
                                                             {{0}, 4, 2, 1, codes.bind_type.color, 0}}))
                << label;
            EXPECT_EQ(out.ctx.bind_ids.at("__obj0_value"), 1u) << label;
            EXPECT_EQ(out.ctx.bind_ids.at("__track0"), 2u) << label;

            // The action targets the value bind, while its parameters describe the track. The on
            // colour of this unchecked toggle appears in none of the other expected values.
            EXPECT_EQ(out.ctx.actions,
                      (std::vector<ActionEntry>{input_action("__obj0_value", codes.event.click,
                                                             codes.action.animate_toggle, 0,
                                                             toggle_params(2, palette.zinc, palette.emerald, 1))}))
                << label;
            EXPECT_EQ(out.ctx.behavior_targets, (std::vector<BehaviorTarget>{{0, codes.behavior_route.hit}})) << label;
            EXPECT_EQ(out.ctx.hits, (std::vector<HitEntry>{{0, std::nullopt, row.touch, 0, 0, 1, 0, false}}))
                << label;
        }
    }
}

// No pixel format is passed, so lower_object uses rgb888 and the alpha shows up only in the
// opacity.
TEST(EmitToggle, CheckedStateColoursAndOpacity) {
    struct Row {
        const char* name;
        const char* fields;
        std::uint32_t track;  // rgb888
        std::uint32_t knob;
        std::uint8_t opacity;  // of both commands
        // Initial value state: 100 when checked is JSON true, otherwise 0.
        std::uint32_t value;
    };
    // Opacity is the alpha of the track colour in use, scaled by the object's own: 0x80 is 128,
    // and with object opacity 128 that gives 128 * 128 / 255, or 64. A translucent off colour
    // therefore changes nothing while the toggle is on.
    const std::vector<Row> rows{
        {"checked draws the on colour", R"("checked": true)", 0x22C55E, 0xFFFFFF, 255, 100},
        {"checked given as text is not checked", R"("checked": "true")", 0x3F3F46, 0xFFFFFF, 255, 0},
        {"authored colours", R"("checked": true, "fg_color": "#FF0000", "bg_color": "#0000FF",
            "knob_color": "#00FF00")",
         0xFF0000, 0x00FF00, 255, 100},
        // The knob takes the track's alpha, never its own.
        {"a translucent on colour", R"("checked": true, "fg_color": "#22c55e80")", 0x22C55E, 0xFFFFFF, 128, 100},
        {"a translucent off colour while on", R"("checked": true, "bg_color": "#3f3f4680")", 0x22C55E, 0xFFFFFF, 255,
         100},
        {"a translucent knob colour", R"("knob_color": "#00FF0040")", 0x3F3F46, 0x00FF00, 255, 0},
        {"object opacity", R"("opacity": 128, "bg_color": "#0000FF80")", 0x0000FF, 0xFFFFFF, 64, 0},
        {"the knob switch does not hide the knob", R"("knob": false)", 0x3F3F46, 0xFFFFFF, 255, 0},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_object(
            scene, fmt::format(R"({{"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30, {}}})", row.fields));
        const Box inner{2, 2, 58, 28};
        EXPECT_EQ(out.commands,
                  (std::vector<DrawCommand>{filled(inner, row.track, 13, row.opacity, 1, kModeNone),
                                            filled(inner, row.knob, 13, row.opacity, 0, kModeOffsetX)}))
            << row.name;
        EXPECT_TRUE(out.diagnostics.empty()) << row.name;
        ASSERT_EQ(out.ctx.states.size(), 2u) << row.name;
        EXPECT_EQ(out.ctx.states[0].value, row.value) << row.name;
        EXPECT_EQ(out.ctx.states[1].value, row.track) << row.name;
    }
}

// The authored name goes to the value only in the first row; a bind that is a number, or one whose
// target is visible, leaves the generated name.
TEST(EmitToggle, BindNames) {
    struct Row {
        const char* fields;
        const char* bind;
    };
    WidgetScene scene;
    for (const Row& row : {Row{R"("bind": "power")", "power"}, Row{R"("bind": 3)", "__obj0_value"},
                           Row{R"("bind": "power", "bind_target": "visible")", "__obj0_value"}}) {
        const auto out = lower_object(
            scene, fmt::format(R"({{"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30, {}}})", row.fields));
        // The slots stay the same whatever the name, value 0 and track 1.
        EXPECT_EQ(out.ctx.state_slots.at(row.bind), 0u) << row.fields;
        EXPECT_EQ(out.ctx.state_slots.at("__track0"), 1u) << row.fields;
        ASSERT_EQ(out.ctx.actions.size(), 1u) << row.fields;
        // The click must target the name the value is registered under, or it would not reach the
        // state the knob reads.
        EXPECT_EQ(out.ctx.actions[0].target_name, std::optional<std::string>(row.bind)) << row.fields;
    }
}

TEST(EmitToggle, ReportsAndStops) {
    WidgetScene scene;
    // Built by hand because located would also set an object index, which this warning does not
    // carry.
    const auto too_small = [&scene] {
        auto d = diagnostics::Diagnostic::warning("QENC-RS-TOGGLE-SIZE", "$.objects[0]: toggle is too small for its knob")
                     .at_path("$.objects[0]");
        d.property = "type";
        d.file = scene.scene_file().string();
        return d;
    };
    struct Row {
        const char* name;
        const char* fields;
        std::vector<diagnostics::Diagnostic> diagnostics;
    };
    // A toggle must be wider than high, and the padding must leave some height: 30 x 2 less 1 at
    // top and bottom leaves 0. The last row stops without a report: its inner right edge is 32720
    // + 60 - 2, or 32778, above 32767.
    const std::vector<Row> rows{
        {"square", R"("w": 20, "h": 20)", {too_small()}},
        {"higher than wide", R"("w": 10, "h": 20)", {too_small()}},
        {"no room for a knob", R"("w": 30, "h": 2)", {too_small()}},
        // The size is judged before any colour is read.
        {"too small with a bad colour", R"("w": 20, "h": 20, "bg_color": 1)", {too_small()}},
        {"an unparsable off colour", R"("w": 60, "h": 30, "bg_color": "#0000F")",
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "invalid color \"#0000F\"; expected #RRGGBB or #RRGGBBAA",
                        "$.objects[0].bg_color", 0, "bg_color")}},
        {"an off colour that is not text", R"("w": 60, "h": 30, "bg_color": 5)",
         {scene.located("error", "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                        "$.objects[0].bg_color", 0, "bg_color")}},
        {"an unparsable on colour", R"("w": 60, "h": 30, "fg_color": "#GG0000")",
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "color contains a non-hexadecimal channel",
                        "$.objects[0].fg_color", 0, "fg_color")}},
        {"the inner box beyond the coordinate range", R"("x": 32720, "w": 60, "h": 30)", {}},
    };
    for (const Row& row : rows) {
        // The fields follow the template's own x and y, so the row that gives x again relies on
        // the later key taking effect.
        const auto out = lower_object(scene, fmt::format(R"({{"type": "toggle", "x": 0, "y": 0, {}}})", row.fields));
        EXPECT_TRUE(out.commands.empty()) << row.name;
        EXPECT_TRUE(out.ctx.states.empty()) << row.name;
        EXPECT_TRUE(out.ctx.hits.empty()) << row.name;
        // The whole list is compared, so an extra diagnostic fails a row too.
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.diagnostics)) << row.name;
    }
}

// Unlike a bad track colour, a bad knob colour does not stop the toggle: the error is reported and
// both commands are still drawn.
TEST(EmitToggle, AnUnparsableKnobColourIsWhite) {
    WidgetScene scene;
    const auto out = lower_object(scene, R"({"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30, "knob_color": "x"})");
    EXPECT_EQ(out.reported(),
              qenc::test::scene::reported({scene.located("error", "QENC-RS-COLOR-FORMAT",
                                                         "invalid color \"x\"; expected #RRGGBB or #RRGGBBAA",
                                                         "$.objects[0].knob_color", 0, "knob_color")}));
    ASSERT_EQ(out.commands.size(), 2u);
    EXPECT_EQ(out.commands[1], filled(Box{2, 2, 58, 28}, 0xFFFFFF, 13, 255, 0, kModeOffsetX));
}

// Drawing needs only the inner box to fit the coordinate range, while input needs the whole object
// to fit. The padding of 2 makes the difference here.
TEST(EmitToggle, AnObjectBoxBeyondTheRangeDrawsWithoutInput) {
    WidgetScene scene;
    // The inner box ends at 32767, the object at 32769.
    const auto out = lower_object(scene, R"({"type": "toggle", "x": 32709, "y": 0, "w": 60, "h": 30})");
    const Box inner{32711, 2, 32767, 28};
    EXPECT_EQ(out.commands, (std::vector<DrawCommand>{filled(inner, 0x3F3F46, 13, 255, 1, kModeNone),
                                                      filled(inner, 0xFFFFFF, 13, 255, 0, kModeOffsetX)}));
    // Both states remain although no action changes them, since the two commands still refer to
    // their slots.
    EXPECT_EQ(out.ctx.states.size(), 2u);
    EXPECT_TRUE(out.ctx.hits.empty());
    EXPECT_TRUE(out.ctx.actions.empty());
    EXPECT_TRUE(out.diagnostics.empty());
}

// An absent key is filled with the registry's text, letter case included: #3f3f46 stays lower case
// and #FFFFFF upper.
TEST(ToggleColorDefault, FillsOnlyAnAbsentFieldWithTheRegistryText) {
    struct Row {
        const char* object;
        const char* field;
        const char* value;  // as compact JSON
    };
    const std::vector<Row> rows{
        {R"({})", "bg_color", R"("#3f3f46")"},
        {R"({})", "fg_color", R"("#22c55e")"},
        {R"({})", "knob_color", R"("#FFFFFF")"},
        {R"({"bg_color": "#010203"})", "bg_color", R"("#010203")"},
        // A present key keeps its value, whatever it is.
        {R"({"fg_color": 5})", "fg_color", "5"},
        {R"({"fg_color": null})", "fg_color", "null"},
    };
    for (const Row& row : rows) {
        json::Value object = qenc::test::scene::value(row.object);
        const auto filled_value = toggle::toggle_color_default(object, row.field);
        ASSERT_TRUE(filled_value.has_value()) << row.field;
        // The first star opens the expected result, the second reaches the JSON value it refers
        // to.
        EXPECT_EQ(json::to_compact(**filled_value), row.value) << row.object << " " << row.field;
        // The object itself must hold the value too: the default is inserted under the field's
        // key, while a present 5 or null stays as it was.
        EXPECT_EQ(json::to_compact(object.at(row.field)), row.value) << row.object << " " << row.field;
    }
}

// Such a field comes back as an Internal error with one fixed message, not as a diagnostic about
// the scene.
TEST(ToggleColorDefault, AFieldWithoutATextDefaultIsAnInternalError) {
    for (const char* field : {"radius", "checked", "no_such_field"}) {
        json::Value object = json::Value::object();
        const auto filled_value = toggle::toggle_color_default(object, field);
        ASSERT_FALSE(filled_value.has_value()) << field;
        EXPECT_EQ(filled_value.error().kind, context::ContextErrorKind::Internal) << field;
        EXPECT_EQ(filled_value.error().message, "internal error: toggle color has a registry default") << field;
        // A failed call must not leave a new key behind in the object.
        EXPECT_EQ(object, json::Value::object()) << field;
    }
}

}  // namespace
}  // namespace qenc::widgets
