/*
 * Checks how a button object in a JSON scene becomes draw commands, visibility groups, states,
 * actions and hit regions. Apart from direct checks of press-style parsing and colour dimming, a
 * test formats a small scene, lowers it and compares the result with exact values. The small
 * helpers flatten that result into plain lists, so that one equality check covers order and
 * content together. Command indexes matter throughout, because the groups refer to commands by
 * their position. The last test sends a button through the general lowering path instead of
 * calling the button code directly.
 */
#include "widgets/content/button.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/content/button_fixture.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "support/scene.hpp"

namespace qenc::content {
namespace {

using scene::ir::Box;
using scene::ir::DrawKind;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;
using scene::ir::VisGroup;
using widgets::WidgetLowerContext;
using widgets::test::Lowered;
using widgets::test::WidgetScene;
using test::pathless;
using test::solid_png;
using test::unlocated;

// Calls lower_button itself from the callback, so these tests don't depend on how a widget type is
// routed; ThroughTheDispatch covers that. The default pixel format 1 yields colours as plain
// 0xRRGGBB, which is why most expected values below have that form.
Lowered lower_buttons(const WidgetScene& scene, const std::string& objects, std::uint8_t pixel_format = 1) {
    return scene.lower_with(fmt::format(R"({{"objects": {}}})", objects), {.pixel_format = pixel_format},
                            [](WidgetLowerContext& input) {
                                lower_button(input);
                                return true;
                            });
}

// The button is the only element of the array, so its index is 0. That index is the source of
// "$.objects[0]" in the expected diagnostics and of the generated state names "__obj0_pressed" and
// "__obj0_checked".
Lowered lower_button_object(const WidgetScene& scene, const std::string& object, std::uint8_t pixel_format = 1) {
    return lower_buttons(scene, fmt::format("[{}]", object), pixel_format);
}

// Reduces the commands to their kinds in draw order. Comparing this list first pins both the
// number and the order of commands, before a test reads one by index as a particular type.
std::vector<DrawKind> kinds(const Lowered& out) {
    std::vector<DrawKind> list;
    for (const auto& command : out.commands) list.push_back(command.kind());
    return list;
}

// A visibility group as the tests compare it.
struct Group {
    std::uint16_t slot;
    // Index into the command list of the same result: first 2 with count 1 covers the third
    // command alone.
    std::uint32_t first;
    std::uint16_t count;
    std::uint32_t match;
    Box box;
    // The vector comparisons in EXPECT_EQ need element equality; the defaulted form compares every
    // field, the box included.
    bool operator==(const Group&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Group.
// Without it a failed comparison would show raw bytes instead of slots and boxes.
void PrintTo(const Group& g, std::ostream* os) {
    *os << fmt::format("{{slot {}, first {}, count {}, match {}, box ({}, {}, {}, {})}}", g.slot, g.first, g.count,
                       g.match, g.box.x1, g.box.y1, g.box.x2, g.box.y2);
}

// Keeps the order of vis_groups, which several tests rely on: the groups of state images are
// expected before those of the background.
std::vector<Group> groups(const Lowered& out) {
    std::vector<Group> list;
    for (const VisGroup& g : out.ctx.vis_groups) {
        // A group without a match value is shown as 0xFFFFFFFF, so it can't be mistaken for one
        // that matches 0, the unpressed value.
        list.push_back(Group{g.state_slot, g.cmd_first, g.cmd_count, g.match_value.value_or(0xFFFFFFFFu), g.box});
    }
    return list;
}

// Looks a state up by name without creating it. A missing name is recorded as a failure but
// doesn't end the test, because a helper that returns a value can't use the ASSERT macros; 0xFFFF
// is returned in its place.
std::uint16_t slot_of(const Lowered& out, const std::string& name) {
    const auto found = out.ctx.state_slots.find(name);
    if (found == out.ctx.state_slots.end()) {
        ADD_FAILURE() << "no state " << name;
        return 0xFFFF;
    }
    return found->second;
}

// (event, action, target bind name) of each action.
struct Action {
    std::uint8_t event;
    std::uint8_t action;
    std::string target;
    // Only these three fields take part in the comparison, so a press and a release that set the
    // same state differ here by their event alone.
    bool operator==(const Action&) const = default;
};

std::vector<Action> actions(const Lowered& out) {
    std::vector<Action> list;
    // An action without a target gets an empty name, which is how the expected lists write a plain
    // call.
    for (const auto& a : out.ctx.actions) list.push_back(Action{a.event, a.action, a.target_name.value_or("")});
    return list;
}

// A style exists as soon as one of the press keys is present, whatever its value; otherwise the
// result is nullopt. In the expected values the first member turns false only for a pressed_shadow
// of false, and the second is the dimming amount, 96 by default.
TEST(ButtonPressStyle, ReadFromThePressKeys) {
    struct Row {
        const char* object;
        std::optional<ButtonPressStyle> style;
    };
    // Integers from 0 up are cut to 8 bits, so 300 becomes 300 - 256 = 44, while -1, 1.5 and "40"
    // fall back to 96. Only a real false counts for the two switches: the string "false" and the
    // number 0 change nothing. A press_feedback of false forces the amount to 0, even next to a
    // pressed_dim of 40. A null pressed_color still counts as present.
    const std::vector<Row> rows{
        {"{}", std::nullopt},
        {"[]", std::nullopt},
        {R"({"text": "x", "bg_color": "#FFFFFF"})", std::nullopt},
        {R"({"pressed_dim": 40})", ButtonPressStyle{true, 40}},
        {R"({"pressed_dim": 0})", ButtonPressStyle{true, 0}},
        {R"({"pressed_dim": 300})", ButtonPressStyle{true, 44}},
        {R"({"pressed_dim": -1})", ButtonPressStyle{true, 96}},
        {R"({"pressed_dim": 1.5})", ButtonPressStyle{true, 96}},
        {R"({"pressed_dim": "40"})", ButtonPressStyle{true, 96}},
        {R"({"press_feedback": false, "pressed_dim": 40})", ButtonPressStyle{true, 0}},
        {R"({"press_feedback": true})", ButtonPressStyle{true, 96}},
        {R"({"press_feedback": "false"})", ButtonPressStyle{true, 96}},
        {R"({"pressed_shadow": false})", ButtonPressStyle{false, 96}},
        {R"({"pressed_shadow": true})", ButtonPressStyle{true, 96}},
        {R"({"pressed_shadow": 0})", ButtonPressStyle{true, 96}},
        {R"({"pressed_color": null})", ButtonPressStyle{true, 96}},
    };
    // The JSON text is appended to the failure message, since the parsed style alone wouldn't tell
    // which row failed.
    for (const Row& row : rows) {
        EXPECT_EQ(button_press_style(qenc::test::scene::value(row.object)), row.style) << row.object;
    }
}

// Each channel is scaled by (255 - amount) / 255 and rounded to the nearest value at its own bit
// width. Dimming the 8-bit colour first and packing it afterwards could round differently.
TEST(DimColor, ScalesEachChannelInItsOwnWidth) {
    struct Row {
        std::uint32_t color;
        std::uint8_t amount;
        std::uint8_t pixel_format;
        std::uint32_t dimmed;
    };
    // For 0x8410 the channels are 16, 32 and 16; times 159/255 they give 9.98, 19.95 and 9.98, so
    // 10, 20 and 10, which pack to 0x528A. Truncation would give 9, 19 and 9. In format 2 the top
    // byte is alpha and stays as it is: 0xFF010203 by 128 scales 1, 2 and 3 to 0.498, 0.996 and
    // 1.494, hence 0, 1 and 1.
    const std::vector<Row> rows{
        {0xFFFF, 96, 0, 0x9CF3},
        {0x8410, 96, 0, 0x528A},
        {0xF800, 255, 0, 0x0000},
        {0x1234, 0, 0, 0x1234},
        // Nothing above bit 15 survives in rgb565.
        {0x1F800, 0, 0, 0xF800},
        {0x808080, 96, 1, 0x505050},
        {0xABCDEF, 0, 1, 0xABCDEF},
        {0xFF808080, 96, 2, 0xFF505050},
        {0x80FFFFFF, 255, 2, 0x80000000},
        {0xFF010203, 128, 2, 0xFF000101},
    };
    for (const Row& row : rows) {
        // The amount is widened to int because a stream would print a uint8_t as a character.
        EXPECT_EQ(dim_color(row.color, row.amount, row.pixel_format), row.dimmed)
            << std::hex << row.color << " by " << std::dec << int{row.amount};
    }
}

// Tells apart the problems that end the lowering from those that are only reported. Zero hits mark
// a row that ended early, while a row with a diagnostic and one hit went on to the end.
TEST(LowerButton, ChecksComeFirstAndStopOrContinueInOrder) {
    WidgetScene scene;
    const std::string box = R"("type": "button", "x": 0, "y": 0, "w": 40, "h": 20)";
    const std::string shadow = R"("shadow_color": "#000000")";
    // Expected for rows with no callback, no events and no checkable. A lone checked key doesn't
    // count as interaction, so that row gets this warning as well as its error.
    const auto interaction =
        scene.located("warning", "QENC-RS-BUTTON-INTERACTION", "$.objects[0]: button has no interaction", "", 0, "");
    // A border, an outline or a shadow is enough to avoid this warning, as the rows with just one
    // of them show. The name "__generated" suppresses it too, but "_" does not.
    const auto visual =
        scene.located("warning", "QENC-RS-BUTTON-VISUAL",
                      "$.objects[0]: button has no bg_color or image; only its text renders", "", 0, "");
    // The press-style errors differ only in code, message and property, so the remaining arguments
    // are fixed here.
    const auto on_property = [&](const char* code, const char* message, const char* property) {
        return pathless(scene.located("error", code, message, "", 0, property));
    };
    // An empty list is an expectation of its own: no command was drawn, or nothing was reported.
    // Commands and hits are checked separately because a stop can come after drawing has begun, as
    // with a bad fill behind a valid shadow.
    struct Row {
        std::string fields;
        std::vector<DrawKind> commands;
        std::vector<diagnostics::Diagnostic> reported;
        std::size_t hits;
    };
    // The rows run roughly in the order of the checks: press style first, then binds, state
    // images, missing visuals, colours and size. Most have a callback, which keeps the interaction
    // warning out of rows that are about something else.
    const std::vector<Row> rows{
        // A pressed colour needs a fill: nothing at all is drawn, not even the shadow.
        {fmt::format(R"({}, "pressed_color": "#FF0000", "callback": "f")", shadow),
         {},
         {on_property("QENC-RS-BUTTON-PRESS-STYLE", "pressed_color requires bg_color", "pressed_color")},
         0},
        {R"("bg_color": "#FFFFFF", "press_feedback": false, "pressed_dim": 40, "callback": "f")",
         {},
         {on_property("QENC-RS-BUTTON-PRESS-STYLE",
                      "press_feedback=false cannot be combined with pressed_color or pressed_dim", "press_feedback")},
         0},
        {R"("bg_color": "#FFFFFF", "press_feedback": false, "pressed_color": "#000000", "callback": "f")",
         {},
         {on_property("QENC-RS-BUTTON-PRESS-STYLE",
                      "press_feedback=false cannot be combined with pressed_color or pressed_dim", "press_feedback")},
         0},
        // Automatic dimming of a bound or themed background.
        {R"("bg_color": "#FFFFFF", "pressed_shadow": true, "bind": "tone", "callback": "f")",
         {},
         {on_property("QENC-RS-BUTTON-PRESS-STYLE",
                      "automatic background dimming requires a static color; supply pressed_color for a bound or "
                      "themed background",
                      "pressed_color")},
         0},
        {R"("bg_color": "#FFFFFF", "pressed_dim": 10, "__qen_theme_bg_color": "primary", "callback": "f")",
         {},
         {on_property("QENC-RS-BUTTON-PRESS-STYLE",
                      "automatic background dimming requires a static color; supply pressed_color for a bound or "
                      "themed background",
                      "pressed_color")},
         0},
        // A pressed colour lifts the requirement.
        {R"("bg_color": "#FFFFFF", "pressed_shadow": true, "bind": "tone", "pressed_color": "#000000",
            "callback": "f")",
         {DrawKind::fill_rect, DrawKind::fill_rect},
         {},
         1},
        // A bind nothing takes.
        {R"("bind": "x", "text_align": "left")",
         {},
         {unlocated(interaction), unlocated(visual),
          scene.located("error", "QENC-RS-UNSUPPORTED-DYNAMIC",
                        "$.objects[0] has no matching dynamic property; check this widget's supported bindings and "
                        "properties",
                        "$.objects[0]", 0, "type")},
         0},
        // A visibility bind is not routed here and is no error.
        {R"("bind": "x", "bind_target": "visible", "bg_color": "#FFFFFF", "callback": "f")",
         {DrawKind::fill_rect},
         {},
         1},
        // With events, an unrouted bind is left to them.
        {R"("bind": "x", "bind_target": "image", "bg_color": "#FFFFFF", "callback": "f")",
         {DrawKind::fill_rect},
         {},
         1},
        {R"("bg_color": "#FFFFFF", "checkable": true)",
         {DrawKind::fill_rect},
         {scene.located("error", "QENC-RS-BUTTON-STATE-IMAGE",
                        "$.objects[0]: checked/checkable requires selected_image", "$.objects[0].selected_image", 0,
                        "selected_image")},
         1},
        {R"("bg_color": "#FFFFFF", "checked": false)",
         {DrawKind::fill_rect},
         {scene.located("error", "QENC-RS-BUTTON-STATE-IMAGE",
                        "$.objects[0]: checked/checkable requires selected_image", "$.objects[0].selected_image", 0,
                        "selected_image"),
          unlocated(interaction)},
         1},
        {R"("name": "__generated")", {}, {unlocated(interaction)}, 1},
        {R"("name": "_")", {}, {unlocated(interaction), unlocated(visual)}, 1},
        {R"("border_color": "#000000", "border_width": 1, "callback": "f")", {DrawKind::fill_round_rect}, {}, 1},
        {R"("outline_color": "#000000", "outline_width": 1, "callback": "f")", {DrawKind::fill_round_rect}, {}, 1},
        {fmt::format(R"({}, "callback": "f")", shadow), {DrawKind::fill_round_rect}, {}, 1},
        // Whichever key holds it, a bad fill is reported on bg_color; the shadow stays.
        {fmt::format(R"({}, "fill": "#12G456", "callback": "f")", shadow),
         {DrawKind::fill_round_rect},
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "color contains a non-hexadecimal channel",
                        "$.objects[0].bg_color", 0, "bg_color")},
         0},
        {R"("color": 5, "callback": "f")",
         {},
         {scene.located("error", "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                        "$.objects[0].bg_color", 0, "bg_color")},
         0},
        {R"("w": 0, "bg_color": "#FFFFFF", "callback": "f")",
         {},
         {scene.located("warning", "QENC-RS-INVALID-SIZE",
                        "button has non-positive width or height; it will not be rendered", "$.objects[0]", 0, "w")},
         0},
    };
    for (const Row& row : rows) {
        // Adds the row's fields to each failure in this iteration; without it the shared checks
        // below wouldn't show which row they belong to.
        SCOPED_TRACE(row.fields);
        // A later "w" replaces the one of the box.
        const auto out = lower_button_object(scene, fmt::format("{{{}, {}}}", box, row.fields));
        EXPECT_EQ(kinds(out), row.commands);
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.reported));
        EXPECT_EQ(out.ctx.hits.size(), row.hits);
    }
}

// The right edge is 32700 + 100 = 32800, past the i16 maximum of 32767. Shadow, fill and text all
// depend on that box, yet the error must appear once, and no later step may leave anything behind.
TEST(LowerButton, AnUnrepresentableBoxStopsTheButtonOnce) {
    WidgetScene scene;
    const auto bounds =
        scene.located("error", "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                      "$.objects[0]", 0, "x");
    // Each variant reaches the box through a different first step. This test writes neither a.png
    // nor b.png, and still the bounds error is the only one expected.
    for (const char* fields : {
             R"("bg_color": "#FFFFFF", "shadow_color": "#000000", "text": "A")",
             // Without a fill, the state images are where it stops.
             R"("image": "a.png", "pressed_image": "b.png", "text": "A")",
         }) {
        SCOPED_TRACE(fields);
        const auto out = lower_button_object(
            scene, fmt::format(R"({{"type": "button", "x": 32700, "y": 0, "w": 100, "h": 20, "callback": "f", {}}})",
                               fields));
        EXPECT_TRUE(out.commands.empty());
        EXPECT_EQ(out.reported(), qenc::test::scene::reported({bounds}));
        // The callback would normally produce a hit and an action. Their absence shows that the
        // stop ends the whole button and not just its drawing.
        EXPECT_TRUE(out.ctx.hits.empty());
        EXPECT_TRUE(out.ctx.actions.empty());
        EXPECT_TRUE(out.ctx.states.empty());
    }
}

// Follows one dimmed button through all its output: the fill, its pressed copy, the state that
// switches them and the actions that drive that state. The colour is the same #808080 in each
// format; only its packing differs.
TEST(LowerButton, DarkenedPressedBackgroundInEveryPixelFormat) {
    WidgetScene scene;
    struct Row {
        std::uint8_t pixel_format;
        std::uint32_t color;
        std::uint32_t pressed;
    };
    for (const Row& row : std::vector<Row>{{0, 0x8410, 0x528A}, {1, 0x808080, 0x505050}, {2, 0xFF808080, 0xFF505050}}) {
        SCOPED_TRACE(static_cast<int>(row.pixel_format));
        const auto out = lower_button_object(scene, R"({"type": "button", "x": 2, "y": 3, "w": 40, "h": 20,
            "bg_color": "#808080", "pressed_shadow": true, "callback": "f"})",
                                             row.pixel_format);
        EXPECT_TRUE(out.diagnostics.empty());
        // The inner parentheses are needed: without them the preprocessor would split the braced
        // list at its commas. The assertion also ends the test before a missing command is read.
        ASSERT_EQ(kinds(out), (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::fill_rect}));
        // Boxes hold corners, not sizes: x 2 plus width 40 gives 42, and y 3 plus height 20 gives
        // 23.
        const Box box{2, 3, 42, 23};
        FillRect background;
        background.color = row.color;
        background.box = box;
        background.opaque = true;
        background.opacity = 255;
        EXPECT_EQ(out.command<FillRect>(0), background);
        // Starting from the background shows that the copy may differ in just two fields, the
        // colour and the opaque flag. The flag is off even though the opacity is still 255.
        FillRect pressed = background;
        pressed.color = row.pressed;
        pressed.opaque = false;
        EXPECT_EQ(out.command<FillRect>(1), pressed);

        const std::uint16_t slot = slot_of(out, "__obj0_pressed");
        // The state starts at 0, which matches the group of the normal background, so the button
        // begins unpressed.
        EXPECT_EQ(out.ctx.states.at(slot).value, 0u);
        // Both groups watch the same slot and cover the same box. Command 0 belongs to value 0 and
        // command 1 to value 1, so the two are never selected together.
        EXPECT_EQ(groups(out), (std::vector<Group>{{slot, 0, 1, 0, box}, {slot, 1, 1, 1, box}}));
        // Command 1, the pressed copy, is the only one recorded as decoration.
        EXPECT_EQ(out.ctx.decoration_commands, (std::set<std::uint32_t>{1}));
        const auto& codes = out.ctx.codes();
        // The callback's click comes first, then the pair that sets the pressed state. The order
        // is part of the expectation.
        EXPECT_EQ(actions(out), (std::vector<Action>{{codes.event.click, codes.action.call, ""},
                                                     {codes.event.press, codes.action.set_value, "__obj0_pressed"},
                                                     {codes.event.release, codes.action.set_value, "__obj0_pressed"}}));
        // The behaviour target has to name the pressed slot itself, the same one the groups and
        // the press and release actions use.
        EXPECT_EQ(out.ctx.behavior_targets.back(), (scene::ir::BehaviorTarget{slot, codes.behavior_flag.cancel_reset}));
        ASSERT_EQ(out.ctx.hits.size(), 1u);
        EXPECT_EQ(out.ctx.hits[0].box, box);
        // Three actions hang on a single region: the click, the press and the release.
        EXPECT_EQ(out.ctx.hits[0].action_count, 3);
    }
}

// Compares whole draw commands, so a change in any field of the background or its pressed copy
// shows up. Each row has a press key, so a pressed state is expected even where nothing gets
// darker.
TEST(LowerButton, PressedBackgroundVariants) {
    WidgetScene scene;
    const Box box{0, 0, 40, 20};
    struct Row {
        std::string fields;
        scene::ir::DrawCommand background;
        // Empty when the row yields no pressed background and the transparent placeholder is
        // expected instead.
        std::optional<scene::ir::DrawCommand> pressed;
    };
    // A background fill is opaque exactly at opacity 255; a pressed copy never is.
    const auto fill_rect = [&](bool background, std::uint32_t color, std::uint8_t opacity,
                               std::uint32_t grad_color = 0, std::uint8_t grad_dir = 0) {
        FillRect fill;
        fill.color = color;
        fill.grad_color = grad_color;
        fill.grad_dir = grad_dir;
        fill.box = box;
        fill.opacity = opacity;
        fill.opaque = background && opacity == 255;
        return scene::ir::DrawCommand{fill};
    };
    // These two wrappers fix the role and pass the rest on, so that the defaults for the gradient
    // still apply: a plain fill needs only colour and opacity.
    const auto rect = [&](auto... args) { return fill_rect(true, args...); };
    const auto pressed_rect = [&](auto... args) { return fill_rect(false, args...); };
    const auto round = [&](std::uint32_t color, std::uint8_t opacity, std::uint16_t radius) {
        FillRoundRect fill;
        fill.color = color;
        fill.box = box;
        fill.radius = radius;
        fill.opacity = opacity;
        return scene::ir::DrawCommand{fill};
    };
    // In the first row the pressed colour's alpha 0x80 is multiplied with the background's
    // opacity: 128 * 128 / 255 is about 64. A radius of 70000 is limited to 65535, the largest
    // 16-bit value, in both commands. Alpha 0x40 over a full background stays 64.
    const std::vector<Row> rows{
        // The pressed colour takes the layer alpha of the background, loses the gradient direction
        // but keeps the gradient colour.
        {R"("bg_color": "#FF0000", "bg_opacity": 128, "bg_gradient": "#0000FF", "gradient_dir": "vertical",
            "pressed_color": "#00FF0080")",
         rect(0xFF0000, 128, 0x0000FF, 1), pressed_rect(0x00FF00, 64, 0x0000FF)},
        // Darkening takes both colours of a gradient and keeps its direction.
        {R"("bg_color": "#808080", "bg_gradient": "#FFFFFF", "gradient_dir": "horizontal", "pressed_dim": 255)",
         rect(0x808080, 255, 0xFFFFFF, 2), pressed_rect(0x000000, 255, 0x000000, 2)},
        {R"("bg_color": "#808080", "radius": 8, "pressed_dim": 96, "opacity": 128)", round(0x808080, 128, 8),
         round(0x505050, 128, 8)},
        {R"("bg_color": "#808080", "radius": 70000, "pressed_color": "#FFFFFF40")", round(0x808080, 255, 65535),
         round(0xFFFFFF, 64, 65535)},
        // Without darkening, a pressed colour or a fill there is no pressed background.
        {R"("bg_color": "#808080", "pressed_dim": 0)", rect(0x808080, 255), std::nullopt},
        {R"("bg_color": "#808080", "press_feedback": false)", rect(0x808080, 255), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields);
        const auto out = lower_button_object(
            scene,
            fmt::format(R"({{"type": "button", "x": 0, "y": 0, "w": 40, "h": 20, "callback": "f", {}}})", row.fields));
        EXPECT_TRUE(out.diagnostics.empty());
        ASSERT_FALSE(out.commands.empty());
        // The background is command 0 in every row, with or without a pressed copy.
        EXPECT_EQ(out.commands[0], row.background);
        const std::uint16_t slot = slot_of(out, "__obj0_pressed");
        if (row.pressed) {
            ASSERT_EQ(out.commands.size(), 2u);
            EXPECT_EQ(out.commands[1], *row.pressed);
            // With a real copy both commands need a group; otherwise the normal background would
            // have no condition and stay under a translucent pressed one.
            EXPECT_EQ(groups(out), (std::vector<Group>{{slot, 0, 1, 0, box}, {slot, 1, 1, 1, box}}));
        } else {
            // The transparent placeholder is the last command and the only group.
            ASSERT_EQ(out.commands.size(), 2u);
            EXPECT_EQ(out.commands[1], round(0, 0, 0));
            // The background has no group here because it looks the same in both states. The
            // placeholder still ties the pressed state to a command, with the button's full box.
            EXPECT_EQ(groups(out), (std::vector<Group>{{slot, 1, 1, 1, box}}));
        }
        EXPECT_EQ(out.ctx.decoration_commands, (std::set<std::uint32_t>{1}));
    }
}

// An unreadable pressed colour is an error that doesn't end the lowering: background and border
// are still emitted. The error names pressed_color, the key that was wrong.
TEST(LowerButton, ABadPressedColourIsReportedAndThePlaceholderTakesItsPlace) {
    WidgetScene scene;
    const auto out = lower_button_object(scene, R"({"type": "button", "x": 0, "y": 0, "w": 40, "h": 20,
        "callback": "f", "bg_color": "#808080", "pressed_color": "#XYZ", "border_color": "#FFFFFF",
        "border_width": 1})");
    EXPECT_EQ(out.reported(), qenc::test::scene::reported({pathless(scene.located(
                                  "error", "QENC-RS-COLOR-FORMAT",
                                  "invalid color \"#XYZ\"; expected #RRGGBB or #RRGGBBAA", "", 0, "pressed_color"))}));
    // Background, border, placeholder.
    EXPECT_EQ(kinds(out),
              (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::fill_round_rect, DrawKind::fill_round_rect}));
    const std::uint16_t slot = slot_of(out, "__obj0_pressed");
    // The placeholder comes after the border, so its group begins at command 2. Background and
    // border are in no group, since neither changes on a press.
    EXPECT_EQ(groups(out), (std::vector<Group>{{slot, 2, 1, 1, Box{0, 0, 40, 20}}}));
}

TEST(LowerButton, ThemedPressedColourDrivesTheCopyFromTheThemeSlot) {
    WidgetScene scene;
    const auto out = lower_button_object(scene, R"({"type": "button", "x": 0, "y": 0, "w": 40, "h": 20,
        "callback": "f", "bg_color": "#808080", "pressed_color": "#102030", "__qen_theme_pressed_color": "accent"})");
    EXPECT_TRUE(out.diagnostics.empty());
    ASSERT_EQ(out.commands.size(), 2u);
    // Only the pressed colour is themed, so the normal background must keep its fixed colour and
    // have no state.
    EXPECT_FALSE(out.command<FillRect>(0).state.has_value());
    const auto theme = out.ctx.theme_slots.find("accent");
    // Ends the test if the theme name has no slot, because the lines below dereference the
    // iterator.
    ASSERT_NE(theme, out.ctx.theme_slots.end());
    EXPECT_EQ(out.command<FillRect>(1).state, theme->second);
    // The written colour #102030 becomes the initial value of the theme slot.
    EXPECT_EQ(out.ctx.states.at(theme->second).value, 0x102030u);
}

// A pressed_shadow of false puts the shadow into a group that matches 0, so that it goes away on a
// press. The rows cover such a shadow with a fill, the same without one, and a shadow that stays.
TEST(LowerButton, ShadowGroupComesFirstWhenTheShadowHidesWhilePressed) {
    WidgetScene scene;
    struct Row {
        std::string fields;
        std::vector<DrawKind> commands;
        std::vector<std::uint32_t> first;  // the groups' first commands
        std::vector<std::uint32_t> match;
    };
    // In the first row shadow and background both match 0 and the pressed copy matches 1. In the
    // second the shadow already depends on the pressed state, so no extra command is needed. In
    // the last the shadow stays outside the groups, and the placeholder at command 1 has the only
    // one.
    const std::vector<Row> rows{
        {R"("bg_color": "#808080", "pressed_shadow": false)",
         {DrawKind::fill_round_rect, DrawKind::fill_rect, DrawKind::fill_rect},
         {0, 1, 2},
         {0, 0, 1}},
        // The shadow stands in for the placeholder.
        {R"("pressed_shadow": false)", {DrawKind::fill_round_rect}, {0}, {0}},
        // A kept shadow belongs to no group.
        {R"("pressed_shadow": true, "pressed_dim": 0)",
         {DrawKind::fill_round_rect, DrawKind::fill_round_rect},
         {1},
         {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields);
        const auto out = lower_button_object(scene, fmt::format(R"({{"type": "button", "x": 10, "y": 10, "w": 40,
            "h": 20, "callback": "f", "shadow_color": "#000000", "shadow_offset_x": 4, "shadow_spread": 1, {}}})",
                                                                row.fields));
        EXPECT_TRUE(out.diagnostics.empty());
        EXPECT_EQ(kinds(out), row.commands);
        const auto list = groups(out);
        // Must stop on a mismatch, since the loop uses the same index for the row's own lists.
        ASSERT_EQ(list.size(), row.first.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].first, row.first[i]);
            EXPECT_EQ(list[i].match, row.match[i]);
            EXPECT_EQ(list[i].count, 1);
            // The shadow's group covers what it paints, not the button box.
            const Box expected = row.first[i] == 0 && row.commands[0] == DrawKind::fill_round_rect &&
                                         row.match[i] == 0
                                     ? Box{13, 9, 55, 31}
                                     : Box{10, 10, 50, 30};
            EXPECT_EQ(list[i].box, expected);
        }
    }
}

// With no text and no bind_target, the bind goes to the background colour. The pressed copy has
// its own fixed colour, so a change of the bound state must not reach it.
TEST(LowerButton, ColourBindDrivesTheBackgroundButNotThePressedCopy) {
    WidgetScene scene;
    const auto out = lower_button_object(scene, R"({"type": "button", "x": 0, "y": 0, "w": 40, "h": 20,
        "callback": "f", "bg_color": "#808080", "bind": "tone", "pressed_color": "#000000"})");
    EXPECT_TRUE(out.diagnostics.empty());
    ASSERT_EQ(out.commands.size(), 2u);
    const std::uint16_t slot = slot_of(out, "tone");
    EXPECT_EQ(out.command<FillRect>(0).state, slot);
    // The bound state starts with the static bg_color, so the button has its written colour until
    // the state changes.
    EXPECT_EQ(out.ctx.states.at(slot).value, 0x808080u);
    EXPECT_EQ(out.ctx.states.at(slot).kind, scene::ir::StateValueKind::color);
    EXPECT_FALSE(out.command<FillRect>(1).state.has_value());
}

TEST(LowerButton, OutlineTakesTheClampedRadius) {
    // On a box this large the outline's corner is limited by the radius, not
    // by half the side: 65535 caps at 5000, while 70000 cut to 16 bits would be 4464.
    WidgetScene scene;
    const auto out = lower_button_object(scene, R"({"type": "button", "x": 0, "y": 0, "w": 10000, "h": 10000,
        "callback": "f", "radius": 70000, "outline_color": "#FF0000", "outline_width": 2, "outline_pad": 3})");
    EXPECT_TRUE(out.diagnostics.empty());
    ASSERT_EQ(out.commands.size(), 1u);
    // The limited radius of 5000 grows by 3 for the outline. With no fill, the outline is command
    // 0.
    EXPECT_EQ(out.command<FillRoundRect>(0).radius, 5003);
}

// The border and the outline come after both backgrounds, so that neither the normal nor the
// pressed fill covers them.
TEST(LowerButton, BorderAndOutlineFollowTheBackground) {
    WidgetScene scene;
    const auto out = lower_button_object(scene, R"({"type": "button", "x": 0, "y": 0, "w": 40, "h": 20,
        "callback": "f", "bg_color": "#808080", "pressed_dim": 50, "border_color": "#FFFFFF", "border_width": 2,
        "outline_color": "#FF0000", "outline_width": 1})");
    EXPECT_TRUE(out.diagnostics.empty());
    EXPECT_EQ(kinds(out), (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::fill_rect, DrawKind::fill_round_rect,
                                                 DrawKind::fill_round_rect}));
    EXPECT_EQ(out.command<FillRoundRect>(2).stroke_width, 2);
    // The outline lies outside the button: with a width of 1 the box 0, 0, 40, 20 grows by one on
    // each side.
    EXPECT_EQ(out.command<FillRoundRect>(3).box, (Box{-1, -1, 41, 21}));
}

// A button with no callback and no events still gets a region with one action. Explicit events
// replace that default, so the second button has its press call and no click.
TEST(LowerButton, HitRegionFromEventsOrAPlainHitAction) {
    WidgetScene scene;
    const auto plain = lower_button_object(scene, R"({"type": "button", "x": 5, "y": 5, "w": 40, "h": 20,
        "bg_color": "#808080", "checked": true, "checkable": true, "selected_image": 3})");
    ASSERT_EQ(plain.ctx.hits.size(), 1u);
    EXPECT_EQ(plain.ctx.hits[0].box, (Box{5, 5, 45, 25}));
    EXPECT_EQ(plain.ctx.actions.size(), 1u);

    const auto events = lower_button_object(scene, R"({"type": "button", "x": 5, "y": 5, "w": 40, "h": 20,
        "bg_color": "#808080", "events": [{"event": "press", "action": "call", "callback": "go"}]})");
    EXPECT_TRUE(events.diagnostics.empty()) << events.reported();
    ASSERT_EQ(events.ctx.hits.size(), 1u);
    EXPECT_EQ(events.ctx.hits[0].box, (Box{5, 5, 45, 25}));
    const auto& codes = events.ctx.codes();
    EXPECT_EQ(actions(events), (std::vector<Action>{{codes.event.press, codes.action.call, ""}}));
}

// The text is drawn as a label made from the button. A button with nothing but text gets both
// warnings, but these don't stop it: the text is drawn and the region is added.
TEST(LowerButton, TextIsACentredLabelOfTheButton) {
    WidgetScene scene;
    const auto interaction =
        scene.located("warning", "QENC-RS-BUTTON-INTERACTION", "$.objects[0]: button has no interaction", "", 0, "");
    const auto visual =
        scene.located("warning", "QENC-RS-BUTTON-VISUAL",
                      "$.objects[0]: button has no bg_color or image; only its text renders", "", 0, "");
    const auto only_text = lower_button_object(scene, R"({"type": "button", "x": 10, "y": 0, "w": 60, "h": 20,
        "text": "Go", "fg_color": "#FFFFFF"})");
    EXPECT_EQ(only_text.reported(), qenc::test::scene::reported({unlocated(interaction), unlocated(visual)}));
    EXPECT_EQ(kinds(only_text), (std::vector<DrawKind>{DrawKind::draw_glyph_run}));
    EXPECT_EQ(only_text.ctx.hits.size(), 1u);
    EXPECT_EQ(only_text.ctx.actions.size(), 1u);
    // Without a press key or a bind there is nothing to switch, so no state may be created.
    EXPECT_TRUE(only_text.ctx.states.empty());
    // "Go" is 12 px wide: centred in 60 px it starts 24 px in.
    const auto& centred = only_text.command<scene::ir::DrawGlyphRun>(0);
    EXPECT_EQ(centred.box.x1, 10 + 24);

    const auto left = lower_button_object(scene, R"({"type": "button", "x": 10, "y": 0, "w": 60, "h": 20,
        "text": "Go", "fg_color": "#FFFFFF", "text_align": "left", "callback": "f"})");
    ASSERT_EQ(kinds(left), (std::vector<DrawKind>{DrawKind::draw_glyph_run}));
    // Left alignment starts at the button's own x of 10, with no inset.
    EXPECT_EQ(left.command<scene::ir::DrawGlyphRun>(0).box.x1, 10);
    // The label copy has no events of its own: one hit, the button's.
    EXPECT_EQ(left.ctx.hits.size(), 1u);
}

// Text takes the bind when the target is text or isn't given, even though an untargeted bind on a
// button without text drives the background. An explicit target of visible or color keeps it away
// from the text.
TEST(LowerButton, TheBindGoesToTheTextWhenItTargetsTextOrNothing) {
    WidgetScene scene;
    struct Row {
        const char* fields;
        bool text_bound;
    };
    // The name "__b" in the scene below keeps the missing-visual warning away from the rows
    // without a bg_color, so that every row can expect no diagnostics.
    for (const Row& row : std::vector<Row>{
             {R"("bind": "msg", "bind_target": "text")", true},
             {R"("bind": "msg")", true},
             {R"("bind": "msg", "bind_target": "visible")", false},
             {R"("bind": "msg", "bind_target": "color", "bg_color": "#000000")", false},
         }) {
        SCOPED_TRACE(row.fields);
        const auto out = lower_button_object(
            scene, fmt::format(R"({{"type": "button", "x": 0, "y": 0, "w": 60, "h": 20, "text": "Hi",
                "fg_color": "#FFFFFF", "callback": "f", "name": "__b", {}}})",
                               row.fields));
        EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
        const auto slot = out.ctx.state_slots.find("msg");
        // Stays false both when the name has no slot and when the slot holds another kind, as with
        // the colour bind; either way the text isn't bound.
        bool text_bound = false;
        if (slot != out.ctx.state_slots.end()) {
            text_bound = out.ctx.states.at(slot->second).kind == scene::ir::StateValueKind::text;
        }
        EXPECT_EQ(text_bound, row.text_bound);
    }
}

// Two features need the pressed state here, the darkened image and the pressed background. They
// must share one slot and one press and release pair instead of each adding its own.
TEST(LowerButton, StateImagesAndThePressedBackgroundShareThePressedState) {
    WidgetScene scene;
    scene.write("n.png", solid_png({200, 0, 0}));
    const auto out = lower_button_object(scene, R"({"type": "button", "x": 0, "y": 0, "w": 40, "h": 20,
        "callback": "f", "bg_color": "#808080", "pressed_color": "#202020", "image": "n.png"})");
    EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
    // Background, pressed background, image, image darkened by the default 96.
    ASSERT_EQ(out.commands.size(), 4u);
    EXPECT_EQ(out.command<FillRect>(1).color, 0x202020u);
    // One source file yields two image resources, the original and its darkened copy, because the
    // dimming is stored in the image itself.
    ASSERT_EQ(out.resources->images().size(), 2u);
    const std::uint16_t slot = slot_of(out, "__obj0_pressed");
    const Box box{0, 0, 40, 20};
    // The state images' groups first, then the background pair on the same state.
    EXPECT_EQ(groups(out), (std::vector<Group>{{slot, 2, 1, 0, box},
                                               {slot, 3, 1, 1, box},
                                               {slot, 0, 1, 0, box},
                                               {slot, 1, 1, 1, box}}));
    const auto& codes = out.ctx.codes();
    // Exactly one press and one release, although four groups depend on the state they set.
    EXPECT_EQ(actions(out), (std::vector<Action>{{codes.event.click, codes.action.call, ""},
                                                 {codes.event.press, codes.action.set_value, "__obj0_pressed"},
                                                 {codes.event.release, codes.action.set_value, "__obj0_pressed"}}));
}

// The selected image satisfies the requirement of checkable, so no diagnostic is expected. The
// toggle counts as interaction, so a callback isn't needed either.
TEST(LowerButton, ACheckableButtonTogglesItsCheckedState) {
    WidgetScene scene;
    scene.write("n.png", solid_png({200, 0, 0}));
    scene.write("s.png", solid_png({0, 200, 0}));
    const auto out = lower_button_object(scene, R"({"type": "button", "x": 0, "y": 0, "w": 40, "h": 20,
        "image": "n.png", "selected_image": "s.png", "checkable": true, "checked": true})");
    EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
    const std::uint16_t checked = slot_of(out, "__obj0_checked");
    // The checked key gives the state its starting value, so the button begins at 1.
    EXPECT_EQ(out.ctx.states.at(checked).value, 1u);
    const auto& codes = out.ctx.codes();
    // No press style and no pressed row: no pressed state, only the toggle.
    EXPECT_EQ(actions(out), (std::vector<Action>{{codes.event.click, codes.action.none, ""},
                                                 {codes.event.click, codes.action.toggle_value, "__obj0_checked"}}));
    ASSERT_EQ(out.ctx.hits.size(), 1u);
    EXPECT_EQ(out.ctx.hits[0].action_count, 2);
    // The name must be absent altogether: a pressed state with no group to use it would only add
    // needless actions to the region.
    EXPECT_EQ(out.ctx.state_slots.count("__obj0_pressed"), 0u);
}

// Uses the scene's general entry point, so it fails if the button type isn't routed even when all
// the direct tests pass. Fill before text is the order expected, so that the label lies on top.
TEST(LowerButton, ThroughTheDispatch) {
    WidgetScene scene;
    const auto out = scene.lower(R"({"objects": [{"type": "button", "x": 0, "y": 0, "w": 40, "h": 20,
        "bg_color": "#808080", "text": "Go", "fg_color": "#FFFFFF", "callback": "f"}]})");
    EXPECT_TRUE(out.handled[0]);
    EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
    EXPECT_EQ(kinds(out), (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::draw_glyph_run}));
}

}  // namespace
}  // namespace qenc::content
