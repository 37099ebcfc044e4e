/*
 * Lowers checkbox and radio objects from JSON and compares the resulting draw commands and runtime
 * tables with expected values. Small builders make the expected commands, and one helper wraps an
 * object into a scene and lowers it. A complete box yields its frame, then its mark as the last
 * command, and the tables tie that mark to a value: a state holds 0 or 1, a visibility group shows
 * the mark while it is 1, and a click on the touch target toggles it. The other tests cover inputs
 * that stop early, boxes too small for a mark, and two radios on one bind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/widget_fixture.hpp"
#include "widgets/check_box.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;
using test::kPalettes;
using test::Lowered;
using test::Palette;
using test::WidgetScene;

// A width above zero makes the rounded rectangle an outline. Boxes hold two corners, left, top,
// right and bottom, so a 16 px box at (10, 20) is {10, 20, 26, 36}.
DrawCommand ring(std::uint32_t color, Box box, std::uint16_t radius, std::uint16_t width, std::uint8_t opacity) {
    return DrawCommand{FillRoundRect{std::nullopt, color, box, radius, width, opacity, 0, 0}};
}
// The same command as the ring with a stroke width of 0, which fills the shape. Frames with a
// corner radius and nearly all marks use it.
DrawCommand round_fill(std::uint32_t color, Box box, std::uint16_t radius, std::uint8_t opacity) {
    return DrawCommand{FillRoundRect{std::nullopt, color, box, radius, 0, opacity, 0, 0}};
}
// The frame's flat fill carries the opaque flag exactly at full opacity.
DrawCommand flat_fill(std::uint32_t color, Box box, std::uint8_t opacity) {
    return DrawCommand{FillRect{std::nullopt, color, 0, box, opacity == 255, opacity, 0, 0}};
}
// A flat mark never does.
DrawCommand flat_mark(std::uint32_t color, Box box, std::uint8_t opacity) {
    return DrawCommand{FillRect{std::nullopt, color, 0, box, false, opacity, 0, 0}};
}

// The object is alone in its scene and so has index 0, which is where the generated name
// __obj0_value and the paths at $.objects[0] come from. The doubled braces are fmt's escape for
// literal ones.
Lowered lower_one(const WidgetScene& scene, const std::string& object, std::uint8_t pixel_format) {
    return scene.lower(fmt::format(R"({{"objects": [{}]}})", object), {.pixel_format = pixel_format});
}

// The geometry of the frame, the mark and the touch target, and the state
// the click toggles, for the kinds' proportions and the authored fields.
TEST(CheckBox, DrawsFrameAndMarkAndRegistersTheToggledValue) {
    // The object text lacks its braces and fg_color, which the loop adds. The commands are a
    // function of the palette because the same colour has a different value in each pixel format;
    // a lambda without captures converts to the plain function pointer.
    struct Row {
        const char* object;  // fg_color is the palette's slate
        std::vector<DrawCommand> (*commands)(const Palette&);
        std::string bind;
        std::uint32_t checked;
        Box mark;
        Box hit;
    };
    // The mark is inset by a quarter of the shorter side: 24 gives 6, 20 gives 5, 40 gives 10, and
    // the 60 by 20 radio also gets 5 all round. The touch target is widened to 48 px per axis: 24
    // needs 12 on each side, hence -12 to 36, while 60 is wide enough and stays. An odd gap rounds
    // up, so a side of 3 lacks 45, gets 23 on each side and runs from -23 to 26.
    const std::vector<Row> rows{
        {R"("type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24)",
         [](const Palette& p) {
             return std::vector{ring(p.slate, {0, 0, 24, 24}, 2, 2, 255), round_fill(p.slate, {6, 6, 18, 18}, 1, 255)};
         },
         "__obj0_value", 0, {6, 6, 18, 18}, {-12, -12, 36, 36}},
        {R"("type": "radio", "x": 0, "y": 0, "w": 20, "h": 20)",
         [](const Palette& p) {
             return std::vector{ring(p.slate, {0, 0, 20, 20}, 10, 2, 255), round_fill(p.slate, {5, 5, 15, 15}, 5, 255)};
         },
         "__obj0_value", 0, {5, 5, 15, 15}, {-14, -14, 34, 34}},
        {R"("type": "checkbox", "x": 0, "y": 0, "w": 40, "h": 40, "radius": 8)",
         [](const Palette& p) {
             return std::vector{ring(p.slate, {0, 0, 40, 40}, 8, 4, 255), round_fill(p.slate, {10, 10, 30, 30}, 4, 255)};
         },
         "__obj0_value", 0, {10, 10, 30, 30}, {-4, -4, 44, 44}},
        // A wide radio: a pill for a mark, and the touch target grows only vertically.
        {R"("type": "radio", "x": 0, "y": 0, "w": 60, "h": 20)",
         [](const Palette& p) {
             return std::vector{ring(p.slate, {0, 0, 60, 20}, 10, 2, 255), round_fill(p.slate, {5, 5, 55, 15}, 5, 255)};
         },
         "__obj0_value", 0, {5, 5, 55, 15}, {0, -14, 60, 34}},
        // A fill with no corner is a flat rectangle, opaque only at full opacity; no default outline.
        {R"("type": "checkbox", "x": 10, "y": 20, "w": 16, "h": 16, "bg_color": "#FF0000")",
         [](const Palette& p) {
             return std::vector{flat_fill(p.red, {10, 20, 26, 36}, 255), round_fill(p.slate, {14, 24, 22, 32}, 1, 255)};
         },
         "__obj0_value", 0, {14, 24, 22, 32}, {-6, 4, 42, 52}},
        {R"("type": "checkbox", "x": 10, "y": 20, "w": 16, "h": 16, "bg_color": "#FF000080")",
         [](const Palette& p) {
             return std::vector{flat_fill(p.red, {10, 20, 26, 36}, 128), round_fill(p.slate, {14, 24, 22, 32}, 1, 255)};
         },
         "__obj0_value", 0, {14, 24, 22, 32}, {-6, 4, 42, 52}},
        {R"("type": "radio", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000", "radius": 6)",
         [](const Palette& p) {
             return std::vector{round_fill(p.red, {0, 0, 20, 20}, 6, 255), round_fill(p.slate, {5, 5, 15, 15}, 5, 255)};
         },
         "__obj0_value", 0, {5, 5, 15, 15}, {-14, -14, 34, 34}},
        // A border colour without width draws no frame at all.
        {R"("type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24, "border_color": "#FF0000")",
         [](const Palette& p) { return std::vector{round_fill(p.slate, {6, 6, 18, 18}, 1, 255)}; },
         "__obj0_value", 0, {6, 6, 18, 18}, {-12, -12, 36, 36}},
        {R"("type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24, "border_color": "#FF0000", "border_width": 2,
            "border_opacity": 128, "radius": 3)",
         [](const Palette& p) {
             return std::vector{ring(p.red, {0, 0, 24, 24}, 3, 2, 128), round_fill(p.slate, {6, 6, 18, 18}, 1, 255)};
         },
         "__obj0_value", 0, {6, 6, 18, 18}, {-12, -12, 36, 36}},
        // Fill, then ring; the opacities chain one factor at a time.
        {R"("type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24, "bg_color": "#00FF00", "border_color": "#FF000080",
            "border_width": 1, "border_opacity": 200, "opacity": 128)",
         [](const Palette& p) {
             return std::vector{flat_fill(p.green, {0, 0, 24, 24}, 128), ring(p.red, {0, 0, 24, 24}, 0, 1, 50),
                                round_fill(p.slate, {6, 6, 18, 18}, 1, 128)};
         },
         "__obj0_value", 0, {6, 6, 18, 18}, {-12, -12, 36, 36}},
        {R"("type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24, "opacity": 64, "checked": true, "bind": "wifi")",
         [](const Palette& p) {
             return std::vector{ring(p.slate, {0, 0, 24, 24}, 2, 2, 64), round_fill(p.slate, {6, 6, 18, 18}, 1, 64)};
         },
         "wifi", 1, {6, 6, 18, 18}, {-12, -12, 36, 36}},
        // Only a JSON boolean checks; a bind that is no string keeps the generated name.
        {R"("type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24, "checked": 1, "bind": 5)",
         [](const Palette& p) {
             return std::vector{ring(p.slate, {0, 0, 24, 24}, 2, 2, 255), round_fill(p.slate, {6, 6, 18, 18}, 1, 255)};
         },
         "__obj0_value", 0, {6, 6, 18, 18}, {-12, -12, 36, 36}},
        // A radio whose inner height is 1 gets a corner-less mark.
        {R"("type": "radio", "x": 0, "y": 0, "w": 3, "h": 3)",
         [](const Palette& p) {
             return std::vector{ring(p.slate, {0, 0, 3, 3}, 1, 2, 255), flat_mark(p.slate, {1, 1, 2, 2}, 255)};
         },
         "__obj0_value", 0, {1, 1, 2, 2}, {-23, -23, 26, 26}},
        // Each edge of the touch target saturates at the coordinate range.
        {R"("type": "checkbox", "x": -32768, "y": 32747, "w": 20, "h": 20)",
         [](const Palette& p) {
             return std::vector{ring(p.slate, {-32768, 32747, -32748, 32767}, 2, 2, 255),
                                round_fill(p.slate, {-32763, 32752, -32753, 32762}, 1, 255)};
         },
         "__obj0_value", 0, {-32763, 32752, -32753, 32762}, {-32768, 32733, -32734, 32767}},
    };
    // One scene serves all the rows. The tables come back inside each result, and the checks below
    // expect exactly one state, bind and action every time, so nothing may carry over from an
    // earlier call.
    WidgetScene scene;
    for (const Palette& palette : kPalettes) {
        for (const Row& row : rows) {
            // The colour is prepended here, so a row states just what it varies. The value #336699
            // is what the palette calls slate in the given format.
            const std::string object = fmt::format(R"({{"fg_color": "#336699", {}}})", row.object);
            const auto out = lower_one(scene, object, palette.pixel_format);
            SCOPED_TRACE(fmt::format("{} in format {}", object, palette.pixel_format));
            // A failed ASSERT leaves the whole test, which matters for the checks that read the
            // first element of a table further down.
            ASSERT_TRUE(out.handled[0]);
            EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
            // In the row with two translucent settings the ring's opacity is 50: the colour's
            // alpha of 128 times 200 over 255 gives 100, and that times 128 over 255 gives 50. The
            // flat fill takes just the object's 128, as its colour is opaque.
            const auto commands = row.commands(palette);
            EXPECT_EQ(out.commands, commands);

            // The value state, its bind and the group that shows the mark while it is 1.
            ASSERT_EQ(out.ctx.states.size(), 1u);
            // The state starts from the authored checked field, 1 for true. A number there, as in
            // the row with "checked": 1, leaves it at 0.
            EXPECT_EQ(out.ctx.states[0].value, row.checked);
            EXPECT_EQ(out.ctx.states[0].kind, scene::ir::StateValueKind::value);
            // Ids start at 1, so the first registered bind has id 1 while its state sits in slot
            // 0. The two numbers must not be mixed up in the checks that follow.
            EXPECT_EQ(out.ctx.bind_ids.at(row.bind), 1);
            ASSERT_EQ(out.ctx.binds.size(), 1u);
            EXPECT_EQ(out.ctx.binds[0].bind_type, out.ctx.codes().bind_type.i32);
            // The bind refers to no command directly. The mark reacts to the value through the
            // visibility group, whose range of commands is checked next.
            EXPECT_TRUE(out.ctx.binds[0].cmd_refs.empty());
            ASSERT_EQ(out.ctx.vis_groups.size(), 1u);
            const auto& group = out.ctx.vis_groups[0];
            EXPECT_EQ(group.match_value, std::optional<std::uint32_t>(1));
            // The mark is drawn last, so its index depends on the frame: 1 after a single frame
            // command, 2 after a fill and a ring, and 0 when the border colour has no width and no
            // frame is drawn.
            EXPECT_EQ(group.cmd_first, commands.size() - 1);
            EXPECT_EQ(group.cmd_count, 1);
            EXPECT_EQ(group.state_slot, 0);
            // The group covers the box of the mark alone. The frame lies outside its command range
            // and stays visible whatever the value is.
            EXPECT_EQ(group.box, row.mark);

            // A click anywhere on the touch target toggles the value.
            ASSERT_EQ(out.ctx.actions.size(), 1u);
            EXPECT_EQ(out.ctx.actions[0].event, out.ctx.codes().event.click);
            EXPECT_EQ(out.ctx.actions[0].action, out.ctx.codes().action.toggle_value);
            EXPECT_EQ(out.ctx.actions[0].arg, 0u);
            // The action refers to the bind by its id and also keeps the name, which is the
            // authored one for "wifi" and the generated one when the bind is absent or no string.
            EXPECT_EQ(out.ctx.actions[0].target_bind, 1);
            EXPECT_EQ(out.ctx.actions[0].target_name, std::optional<std::string>(row.bind));
            EXPECT_TRUE(out.ctx.actions[0].params.empty());
            EXPECT_EQ(out.ctx.behavior_targets, (std::vector<scene::ir::BehaviorTarget>{{0, 0}}));
            ASSERT_EQ(out.ctx.hits.size(), 1u);
            // The hit box is the widened touch target, not the mark or the frame. Near the limits
            // each edge is clamped by itself: 32747 + 20 + 14 would be 32781 and becomes 32767,
            // while the top edge still moves up by the full 14 to 32733.
            EXPECT_EQ(out.ctx.hits[0].box, row.hit);
            EXPECT_EQ(out.ctx.hits[0].action_first, 0);
            EXPECT_EQ(out.ctx.hits[0].action_count, 1);
        }
    }
}

// What stops the lowering, what it reports and what it leaves drawn.
TEST(CheckBox, StopsOnUnusableInputWithItsDiagnostic) {
    // Created before the table because its diagnostics are built through the scene.
    WidgetScene scene;
    struct Row {
        const char* object;
        std::vector<diagnostics::Diagnostic> diagnostics;
        std::vector<DrawCommand> commands;  // in rgb888
    };
    // A missing fg_color is a warning, but it still suppresses the whole widget, even with a
    // bg_color to draw. Widths and radii stop at 65535, so 65536 is an error, and a 20 px box at
    // 32760 would end at 32780, past the limit of 32767. The last row differs: both bad side
    // colours are reported, border first, and the frame falls back to fg_color.
    const std::vector<Row> rows{
        {R"({"type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24})",
         {scene.located("warning", "QENC-RS-MISSING-VISUAL-COLOR",
                        "checkbox has no fg_color; its visual will not be rendered", "$.objects[0].fg_color", 0,
                        "fg_color")},
         {}},
        {R"({"type": "radio", "x": 0, "y": 0, "w": 24, "h": 24, "bg_color": "#FF0000"})",
         {scene.located("warning", "QENC-RS-MISSING-VISUAL-COLOR",
                        "radio has no fg_color; its visual will not be rendered", "$.objects[0].fg_color", 0,
                        "fg_color")},
         {}},
        {R"({"type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24, "fg_color": "blue"})",
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "invalid color \"blue\"; expected #RRGGBB or #RRGGBBAA",
                        "$.objects[0].fg_color", 0, "fg_color")},
         {}},
        {R"({"type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24, "fg_color": "#336699",
             "border_color": "#FF0000", "border_width": 65536})",
         {scene.located("error", "QENC-RS-OBJECT-BORDER_WIDTH-RANGE", "$.objects[0].border_width is out of range",
                        "$.objects[0].border_width", 0, "border_width")},
         {}},
        {R"({"type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24, "fg_color": "#336699", "radius": 65536})",
         {scene.located("error", "QENC-RS-OBJECT-RADIUS-RANGE", "$.objects[0].radius is out of range",
                        "$.objects[0].radius", 0, "radius")},
         {}},
        {R"({"type": "radio", "x": 32760, "y": 0, "w": 20, "h": 20, "fg_color": "#336699"})",
         {scene.located("error", "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                        "$.objects[0]", 0, "x")},
         {}},
        // Invalid side colours are reported and count as absent.
        {R"({"type": "checkbox", "x": 0, "y": 0, "w": 2, "h": 2, "fg_color": "#336699", "border_color": 7,
             "bg_color": "#12345"})",
         {scene.located("error", "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                        "$.objects[0].border_color", 0, "border_color"),
          scene.located("error", "QENC-RS-COLOR-FORMAT", "invalid color \"#12345\"; expected #RRGGBB or #RRGGBBAA",
                        "$.objects[0].bg_color", 0, "bg_color")},
         {ring(0x336699, {0, 0, 2, 2}, 2, 2, 255)}},
    };
    for (const Row& row : rows) {
        // Format 1 stores a colour as plain 0xRRGGBB, which is why the last row can expect
        // 0x336699 directly.
        const auto out = lower_one(scene, row.object, 1);
        SCOPED_TRACE(row.object);
        EXPECT_EQ(out.diagnostics, row.diagnostics) << json::to_compact(out.reported());
        EXPECT_EQ(out.commands, row.commands);
        // This holds for the last row too: its 2 px box has a frame but no room for a mark, and
        // without a mark there is no value to keep or toggle.
        EXPECT_TRUE(out.ctx.states.empty());
        EXPECT_TRUE(out.ctx.hits.empty());
        EXPECT_TRUE(out.ctx.vis_groups.empty());
    }
}

// Too small for a mark: the frame alone, without state or click.
TEST(CheckBox, EmptyMarkBoxLeavesTheFrameOnly) {
    WidgetScene scene;
    // A 3 px box keeps a mark of 1 px after an inset of 1 on each side. The same inset uses up a
    // side of 2 and more than uses up a side of 1, and one short side is enough, whatever the
    // other measures.
    for (const char* size : {R"("w": 2, "h": 2)", R"("w": 2, "h": 19)", R"("w": 30, "h": 1)"}) {
        const auto out = lower_one(
            scene, fmt::format(R"({{"type": "checkbox", "x": 0, "y": 0, {}, "fg_color": "#336699"}})", size), 1);
        SCOPED_TRACE(size);
        ASSERT_EQ(out.commands.size(), 1u);
        // The default outline keeps a width of 2 even where the box is just 1 px high.
        EXPECT_EQ(out.command<FillRoundRect>(0).stroke_width, 2);
        EXPECT_TRUE(out.diagnostics.empty());
        EXPECT_TRUE(out.ctx.states.empty());
        EXPECT_TRUE(out.ctx.binds.empty());
        EXPECT_TRUE(out.ctx.actions.empty());
    }
}

// Two boxes sharing an authored bind share its id; each keeps its own state.
TEST(CheckBox, RadiosSharingABindShareItsId) {
    // Radios on one bind do not exclude each other during lowering: each starts from its own
    // checked field, here 1 and 0.
    WidgetScene scene;
    const auto out = scene.lower(R"({"objects": [
        {"type": "radio", "x": 0, "y": 0, "w": 20, "h": 20, "fg_color": "#336699", "bind": "mode", "checked": true},
        {"type": "radio", "x": 0, "y": 30, "w": 20, "h": 20, "fg_color": "#336699", "bind": "mode"}]})");
    ASSERT_EQ(out.ctx.states.size(), 2u);
    EXPECT_EQ(out.ctx.states[0].value, 1u);
    EXPECT_EQ(out.ctx.states[1].value, 0u);
    EXPECT_EQ(out.ctx.bind_ids.size(), 1u);
    ASSERT_EQ(out.ctx.actions.size(), 2u);
    // Both clicks name the same bind id, so the behaviour targets are what tells the two values
    // apart. The second one has property 1, matching its state slot.
    EXPECT_EQ(out.ctx.actions[0].target_bind, out.ctx.actions[1].target_bind);
    EXPECT_EQ(out.ctx.behavior_targets[1].property, 1);
    ASSERT_EQ(out.ctx.vis_groups.size(), 2u);
    // Each radio draws a frame and a mark. The first takes commands 0 and 1 and the second 2 and
    // 3, so the second mark is command 3.
    EXPECT_EQ(out.ctx.vis_groups[1].cmd_first, 3u);
    EXPECT_EQ(out.ctx.vis_groups[1].state_slot, 1);
}

}  // namespace
}  // namespace qenc::widgets
