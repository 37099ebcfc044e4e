/*
 * Lowers single "shape" objects and compares the draw commands, diagnostics and theme bindings
 * that come out with literal expected values. A row's JSON fields are spliced into a one-object
 * scene by lower_one, the fixture lowers it, and the result is matched against commands built by
 * four small helpers. The geometry and theme tables run once per palette, so their colours come
 * from the palette; the other tests use rgb888 and write colours as plain hex. Commands are
 * compared in order, with a fill before its border.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/widget_fixture.hpp"
#include "widgets/shape.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::DrawLine;
using scene::ir::FillEllipse;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;
using scene::ir::RenderEffect;
using test::kPalettes;
using test::Lowered;
using test::Palette;
using test::WidgetScene;

// Parameter order differs from the struct: the gradient colour sits before the box there, the
// direction last. The fixed false is the opaque flag, so a row that expects an opaque rectangle,
// such as the one-sided border, has to spell out its FillRect. Leaving out grad and dir means no
// gradient.
DrawCommand rect(std::uint32_t color, Box box, std::uint8_t opacity, std::uint32_t grad = 0, std::uint8_t dir = 0) {
    return DrawCommand{FillRect{std::nullopt, color, grad, box, false, opacity, 0, dir}};
}
// A stroke of 0 stands for a filled shape, anything above it for a border of that width. The two
// trailing zeros suit fills and borders; the outline command ends in 2 and is therefore written
// out in its row.
DrawCommand round(std::uint32_t color, Box box, std::uint16_t radius, std::uint16_t stroke, std::uint8_t opacity) {
    return DrawCommand{FillRoundRect{std::nullopt, color, box, radius, stroke, opacity, 0, 0}};
}
// As with round, stroke 0 is the fill and a positive stroke the border, so an ellipse with both
// yields two commands on the same box.
DrawCommand ellipse(std::uint32_t color, Box box, std::uint16_t stroke, std::uint8_t opacity) {
    return DrawCommand{FillEllipse{std::nullopt, color, box, stroke, opacity}};
}
// The thickness is the border width as given, while the box carries the rounded band. At y 10, h
// 20, widths 5 and 4 both round to 4, plus 2 is 6, so the band starts at (20 + 20 - 6) / 2 = 17
// and ends at 23. Width 65535 gives a band of 65536 and a start of -65532, held at -32768; the end
// is 32767 because the band is added to the held start, as the unheld one would give 4. The
// diagonal flag is 1 for "bl_tr" and 0 in the other rows.
DrawCommand line(std::uint32_t color, Box box, std::uint16_t thickness, std::uint8_t diagonal, std::uint8_t opacity) {
    return DrawCommand{DrawLine{std::nullopt, color, box, thickness, diagonal, opacity}};
}

// The object text is a bare field list without braces; the doubled braces in the pattern are fmt
// escapes for the JSON ones. As an argument it is inserted unparsed, so its own escapes reach the
// JSON parser intact. The default format 1 is rgb888, which is why callers that omit it can expect
// 0xFF0000 for red.
Lowered lower_one(const WidgetScene& scene, const std::string& object, std::uint8_t pixel_format = 1) {
    return scene.lower(fmt::format(R"({{"objects": [{{"type": "shape", {}}}]}})", object),
                       {.pixel_format = pixel_format});
}

// Each geometry's commands, colours in every pixel format.
TEST(Shape, DrawsEachGeometry) {
    struct Row {
        const char* fields;  // the box is x 1, y 2, w 10, h 20 unless the row sets it
        // A function rather than a stored list, because the encoded colours change with the
        // palette. The lambdas must stay free of captures to convert to this pointer type.
        std::vector<DrawCommand> (*commands)(const Palette&);
    };
    // Boxes are left, top, right, bottom with the far edges at x + w and y + h: x 1, w 10 ends at
    // 11. Opacities multiply and round down: alpha 0x80 is 128, and 128 * 128 / 255 gives 64.
    // Gradient direction is 1 for vertical and 2 for horizontal. A shape value that is not a
    // string, such as 7, behaves as if the field were absent, so the radius still applies.
    const std::vector<Row> rows{
        // No shape: a plain rectangle, never flagged opaque.
        {R"("x": 1, "y": 2, "w": 10, "h": 20, "bg_color": "#FF0000")",
         [](const Palette& p) { return std::vector{rect(p.red, {1, 2, 11, 22}, 255)}; }},
        {R"("x": 1, "y": 2, "w": 10, "h": 20, "shape": 7, "bg_color": "#FF0000", "radius": 6)",
         [](const Palette& p) { return std::vector{round(p.red, {1, 2, 11, 22}, 6, 0, 255)}; }},
        // The background opacity is not a shape's; the colour alpha and the opacity chain.
        {R"("x": 1, "y": 2, "w": 10, "h": 20, "bg_color": "#FF000080", "opacity": 128, "bg_opacity": 10)",
         [](const Palette& p) { return std::vector{rect(p.red, {1, 2, 11, 22}, 64)}; }},
        {R"("x": 1, "y": 2, "w": 10, "h": 20, "shape": "round_rect", "radius": 0, "bg_color": "#FF0000",
            "bg_gradient": "#0000FF", "gradient_dir": "horizontal")",
         [](const Palette& p) { return std::vector{rect(p.red, {1, 2, 11, 22}, 255, p.blue, 2)}; }},
        {R"("x": 1, "y": 2, "w": 10, "h": 20, "shape": "rect", "bg_color": "#FF0000", "gradient": "#0000FF",
            "gradient_dir": "vertical")",
         [](const Palette& p) { return std::vector{rect(p.red, {1, 2, 11, 22}, 255, p.blue, 1)}; }},
        // A corner drops the gradient.
        {R"("x": 1, "y": 2, "w": 10, "h": 20, "shape": "round_rect", "radius": 4, "bg_color": "#FF0000",
            "bg_gradient": "#0000FF", "gradient_dir": "horizontal")",
         [](const Palette& p) { return std::vector{round(p.red, {1, 2, 11, 22}, 4, 0, 255)}; }},
        // Fill, then the frame's border with the same corner.
        {R"("x": 1, "y": 2, "w": 10, "h": 20, "shape": "rect", "radius": 3, "bg_color": "#FF0000",
            "border_color": "#0000FF", "border_width": 2)",
         [](const Palette& p) {
             // Both commands keep the full box; the border is not inset, and its width shows only
             // in the stroke.
             return std::vector{round(p.red, {1, 2, 11, 22}, 3, 0, 255), round(p.blue, {1, 2, 11, 22}, 3, 2, 255)};
         }},
        {R"("x": 1, "y": 2, "w": 10, "h": 20, "border_color": "#0000FF", "border_width": 2, "border_side": "top")",
         [](const Palette& p) { return std::vector{DrawCommand{FillRect{std::nullopt, p.blue, 0, {1, 2, 11, 4}, true, 255, 0, 0}}}; }},
        {R"("x": 0, "y": 0, "w": 41, "h": 41, "shape": "circle", "bg_color": "#FF0000")",
         [](const Palette& p) { return std::vector{round(p.red, {0, 0, 41, 41}, 20, 0, 255)}; }},
        {R"("x": 0, "y": 0, "w": 40, "h": 60, "shape": "circle", "bg_color": "#FF0000", "border_color": "#0000FF",
            "border_width": 3)",
         [](const Palette& p) {
             // A circle's corner is half the shorter side, rounded down: 40 by 60 gives 20, and so
             // does 41 by 41. In the 1 by 1 row it becomes 0, and a plain rectangle is drawn
             // instead.
             return std::vector{round(p.red, {0, 0, 40, 60}, 20, 0, 255), round(p.blue, {0, 0, 40, 60}, 20, 3, 255)};
         }},
        // A circle never takes a gradient, not even when its radius is 0.
        {R"("x": 5, "y": 5, "w": 1, "h": 1, "shape": "circle", "bg_color": "#FF0000", "bg_gradient": "#0000FF",
            "gradient_dir": "vertical")",
         [](const Palette& p) { return std::vector{rect(p.red, {5, 5, 6, 6}, 255)}; }},
        {R"("x": 0, "y": 0, "w": 30, "h": 20, "shape": "ellipse", "border_color": "#0000FF", "border_width": 3)",
         [](const Palette& p) { return std::vector{ellipse(p.blue, {0, 0, 30, 20}, 3, 255)}; }},
        {R"("x": 0, "y": 0, "w": 30, "h": 20, "shape": "ellipse", "bg_color": "#FF000080", "border_color": "#0000FF",
            "border_width": 1, "border_opacity": 128, "opacity": 200, "border_side": "top")",
         [](const Palette& p) {
             // Both opacities end at 128 * 200 / 255 = 100, the fill from its colour's alpha 0x80
             // and the border from border_opacity. An ellipse has no sides, so border_side changes
             // nothing and the whole ring is drawn.
             return std::vector{ellipse(p.red, {0, 0, 30, 20}, 0, 100), ellipse(p.blue, {0, 0, 30, 20}, 1, 100)};
         }},
        // Lines: an even band of bw' + 2 pixels across the box's middle.
        {R"("x": 0, "y": 10, "w": 50, "h": 20, "shape": "line", "border_color": "#00FF00", "border_width": 5,
            "line_direction": "horizontal")",
         [](const Palette& p) { return std::vector{line(p.green, {0, 17, 50, 23}, 5, 0, 255)}; }},
        {R"("x": 0, "y": 10, "w": 50, "h": 20, "shape": "line", "border_color": "#00FF00", "border_width": 4,
            "line_direction": "horizontal")",
         [](const Palette& p) { return std::vector{line(p.green, {0, 17, 50, 23}, 4, 0, 255)}; }},
        {R"("x": 10, "y": 0, "w": 21, "h": 50, "shape": "line", "border_color": "#00FF00", "border_width": 1,
            "line_direction": "vertical", "border_opacity": 128)",
         [](const Palette& p) { return std::vector{line(p.green, {19, 0, 21, 50}, 1, 0, 128)}; }},
        // The band's start divides toward zero: -13 / 2 is -6.
        {R"("x": 0, "y": -11, "w": 50, "h": 11, "shape": "line", "border_color": "#00FF00", "border_width": 1,
            "line_direction": "horizontal")",
         [](const Palette& p) { return std::vector{line(p.green, {0, -6, 50, -4}, 1, 0, 255)}; }},
        // A band wider than the coordinate range is held at its ends.
        {R"("x": 0, "y": -32768, "w": 50, "h": 8, "shape": "line", "border_color": "#00FF00",
            "border_width": 65535, "line_direction": "horizontal")",
         [](const Palette& p) { return std::vector{line(p.green, {0, -32768, 50, 32767}, 65535, 0, 255)}; }},
        {R"("x": 0, "y": 0, "w": 50, "h": 20, "shape": "line", "border_color": "#00FF00", "border_width": 2,
            "line_direction": "bl_tr")",
         [](const Palette& p) { return std::vector{line(p.green, {0, 0, 50, 20}, 2, 1, 255)}; }},
        {R"("x": 0, "y": 0, "w": 50, "h": 20, "shape": "line", "border_color": "#00FF00", "border_width": 2,
            "line_direction": "diagonal")",
         [](const Palette& p) { return std::vector{line(p.green, {0, 0, 50, 20}, 2, 0, 255)}; }},
        {R"("x": 0, "y": 0, "w": 50, "h": 20, "shape": "line", "border_color": "#00FF0080", "border_width": 2,
            "line_direction": 1, "opacity": 128, "bg_color": "#FF0000")",
         [](const Palette& p) { return std::vector{line(p.green, {0, 0, 50, 20}, 2, 0, 64)}; }},
    };
    WidgetScene scene;
    for (const Palette& palette : kPalettes) {
        for (const Row& row : rows) {
            const auto out = lower_one(scene, row.fields, palette.pixel_format);
            SCOPED_TRACE(fmt::format("{} in format {}", row.fields, palette.pixel_format));
            // A fatal check, as the comparisons below mean little for an object that no lowerer
            // took. It ends the whole test, not just this row.
            ASSERT_TRUE(out.handled[0]);
            EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
            EXPECT_EQ(out.commands, row.commands(palette));
            // Literal colours need no runtime state; entries here would mean a command had been
            // tied to a theme or binding by mistake.
            EXPECT_TRUE(out.ctx.states.empty());
            EXPECT_TRUE(out.ctx.render_effects.empty());
        }
    }
}

// What a shape reports, and what it still draws (rgb888).
TEST(Shape, ReportsAndDrawsWhatRemains) {
    WidgetScene scene;
    // The far edge has to fit i16 as well as the origin: 32760 + 20 is 32780, and -32768 + 70000
    // is 37232, both above 32767. Such a shape reports this alone and draws nothing.
    const auto bounds = scene.located("error", "QENC-RS-OBJECT-BOUNDS",
                                      "$.objects[0] rectangle exceeds QSB i16 coordinate range", "$.objects[0]", 0, "x");
    // A missing, zero or negative width all count as zero here. In the -2 row this comes first and
    // the missing-visual warning second, since no fill is left either.
    const auto zero_width = scene.located(
        "warning", "QENC-RS-BORDER-WIDTH", "shape has border_color but border_width is zero; the border will not be rendered",
        "$.objects[0].border_width", 0, "border_width");
    // A line is drawn from its border colour alone, so a bg_color does not silence this warning,
    // and an empty line gets it in place of the general one below.
    const auto no_line_color =
        scene.located("warning", "QENC-RS-MISSING-VISUAL-COLOR", "shape has no border_color; its visual will not be rendered",
                      "$.objects[0].border_color", 0, "border_color");
    // This check runs before the shape name is looked at: "triangle" without colours gets this
    // warning, and only with a bg_color is it reported as unsupported.
    const auto nothing = scene.located("warning", "QENC-RS-SHAPE-VISUAL",
                                       "shape requires bg_color or border_color with border_width greater than zero",
                                       "$.objects[0]", 0, "type");
    // The code is passed separately because radius and border_width each have their own; the field
    // name fills the message, the path and the property.
    const auto range = [&](const char* field, const char* code) {
        return scene.located("error", code, fmt::format("$.objects[0].{} is out of range", field),
                             fmt::format("$.objects[0].{}", field), 0, field);
    };
    // Takes the name as JSON text, quotes included, because the message shows it re-escaped: a
    // newline in the name appears as a backslash and n. Names match by case, so "Rect" is
    // unsupported.
    const auto unsupported = [&](const char* quoted) {
        return scene.located(
            "error", "QENC-RS-UNSUPPORTED-SHAPE",
            fmt::format("$.objects[0].shape {} is unsupported; use line, circle, ellipse, rect or round_rect", quoted),
            "$.objects[0].shape", 0, "shape");
    };
    const auto bad_color = [&](const char* field, const char* quoted) {
        return scene.located("error", "QENC-RS-COLOR-FORMAT",
                             fmt::format("invalid color {}; expected #RRGGBB or #RRGGBBAA", quoted),
                             fmt::format("$.objects[0].{}", field), 0, field);
    };
    struct Row {
        std::string fields;
        std::vector<diagnostics::Diagnostic> diagnostics;
        std::vector<DrawCommand> commands;
        // Kept last with a default so that rows can leave it out; only the bounds rows set their
        // own.
        const char* box = R"("x": 0, "y": 0, "w": 10, "h": 10)";
    };
    // The outline in the last row grows the box by its width on every side, so 0 to 10 becomes -1
    // to 11. An empty command list means that nothing at all may be drawn.
    const std::vector<Row> rows{
        // A zero border width warns once and the fill still draws.
        {R"("bg_color": "#FF0000", "border_color": "#0000FF")", {zero_width}, {rect(0xFF0000, {0, 0, 10, 10}, 255)}},
        {R"("shape": "ellipse", "bg_color": "#FF0000", "border_color": "#0000FF", "border_width": 0)",
         {zero_width}, {ellipse(0xFF0000, {0, 0, 10, 10}, 0, 255)}},
        {R"("shape": "line", "border_color": "#0000FF")", {zero_width}, {}},
        {R"("shape": "line", "border_width": 3, "bg_color": "#FF0000")", {no_line_color}, {}},
        {R"("shape": "line")", {no_line_color}, {}},
        {R"("shape": "rect")", {nothing}, {}},
        {R"("shape": "triangle")", {nothing}, {}},
        {R"("border_color": "#0000FF", "border_width": -2)", {zero_width, nothing}, {}},
        {R"("bg_color": "#FF0000")", {bounds}, {}, R"("x": 32760, "y": 0, "w": 20, "h": 10)"},
        {R"("shape": "line", "border_color": "#0000FF", "border_width": 2)", {bounds}, {},
         R"("x": 0, "y": -32768, "w": 10, "h": 70000)"},
        {R"("shape": "triangle", "bg_color": "#FF0000")", {unsupported(R"("triangle")")}, {}},
        {R"("shape": "Rect", "bg_color": "#FF0000")", {unsupported(R"("Rect")")}, {}},
        {R"("shape": "tri\"angle\n", "bg_color": "#FF0000")", {unsupported(R"("tri\"angle\n")")}, {}},
        // A corner too wide for its field leaves the fill out; the border still draws, its corner held at 65535.
        {R"("radius": 65536, "bg_color": "#FF0000", "border_color": "#0000FF", "border_width": 1)",
         {range("radius", "QENC-RS-OBJECT-RADIUS-RANGE")}, {round(0x0000FF, {0, 0, 10, 10}, 65535, 1, 255)}},
        {R"("shape": "ellipse", "bg_color": "#FF0000", "border_color": "#0000FF", "border_width": 65536)",
         {range("border_width", "QENC-RS-OBJECT-BORDER_WIDTH-RANGE")}, {ellipse(0xFF0000, {0, 0, 10, 10}, 0, 255)}},
        {R"("shape": "line", "border_color": "#0000FF", "border_width": 65536)", {range("border_width", "QENC-RS-OBJECT-BORDER_WIDTH-RANGE")}, {}},
        // An unparsable fill is reported; the shape still passes the visual check and draws its border.
        {R"("bg_color": "red", "border_color": "#0000FF", "border_width": 1)", {bad_color("bg_color", R"("red")")},
         {round(0x0000FF, {0, 0, 10, 10}, 0, 1, 255)}},
        {R"("bg_color": "red")", {bad_color("bg_color", R"("red")")}, {}},
        {R"("shape": "circle", "bg_color": "red", "border_color": "#0000FF", "border_width": 1)",
         {bad_color("bg_color", R"("red")")}, {round(0x0000FF, {0, 0, 10, 10}, 5, 1, 255)}},
        {R"("shape": "ellipse", "bg_color": "#FF0000", "border_color": "blue", "border_width": 1)",
         {bad_color("border_color", R"("blue")")}, {ellipse(0xFF0000, {0, 0, 10, 10}, 0, 255)}},
        {R"("shape": "line", "border_color": "blue", "border_width": 1)", {bad_color("border_color", R"("blue")")}, {}},
        // Only an outline: nothing from the shape, the frame draws the outline.
        {R"("outline_color": "#00FF00", "outline_width": 1)",
         {},
         {DrawCommand{FillRoundRect{std::nullopt, 0x00FF00, {-1, -1, 11, 11}, 0, 1, 255, 0, 2}}}},
    };
    for (const Row& row : rows) {
        const std::string object = fmt::format(R"({}, {})", row.box, row.fields);
        const auto out = lower_one(scene, object);
        SCOPED_TRACE(object);
        // Compares the full list in order, so an extra or repeated diagnostic fails the row as
        // surely as a missing one.
        EXPECT_EQ(out.diagnostics, row.diagnostics) << json::to_compact(out.reported());
        EXPECT_EQ(out.commands, row.commands);
    }
}

// A shape with only shadow fields passes the visual check; the dispatch
// draws the shadow, the shape nothing.
TEST(Shape, ShadowAloneIsEnoughToDraw) {
    WidgetScene scene;
    const auto out = lower_one(scene, R"("x": 0, "y": 0, "w": 10, "h": 10, "shadow_color": "#000000")");
    EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
    // Fatal because the next line reads command 0.
    ASSERT_EQ(out.commands.size(), 1u);
    // The scene sets no shadow opacity, so 96 is the default being pinned here.
    EXPECT_EQ(out.command<FillRoundRect>(0).opacity, 96);
}

// Each command of a themed field follows the theme colour at run time.
TEST(Shape, TiesThemedColoursToTheirThemeSlot) {
    struct Row {
        const char* fields;
        std::vector<std::string> keys;  // per command: the theme it follows, "" for none
    };
    // The rows cover rectangle, rounded rectangle, ellipse and line commands. The last one also
    // themes bg_color, which a line does not draw, so no command may follow "primary".
    const std::vector<Row> rows{
        {R"("bg_color": "#FF0000", "__qen_theme_bg_color": "primary")", {"primary"}},
        {R"("shape": "round_rect", "radius": 2, "bg_color": "#FF0000", "__qen_theme_bg_color": "primary")", {"primary"}},
        {R"("shape": "circle", "bg_color": "#FF0000", "__qen_theme_bg_color": "primary")", {"primary"}},
        {R"("shape": "ellipse", "bg_color": "#FF0000", "border_color": "#0000FF", "border_width": 2,
            "__qen_theme_bg_color": "primary", "__qen_theme_border_color": "edge")",
         {"primary", "edge"}},
        {R"("shape": "ellipse", "bg_color": "#FF0000", "border_color": "#0000FF", "border_width": 2,
            "__qen_theme_border_color": "edge")",
         {"", "edge"}},
        {R"("shape": "line", "border_color": "#0000FF", "border_width": 2, "__qen_theme_border_color": "edge",
            "__qen_theme_bg_color": "primary")",
         {"edge"}},
    };
    WidgetScene scene;
    for (const Palette& palette : kPalettes) {
        for (const Row& row : rows) {
            const auto out = lower_one(scene, fmt::format(R"("x": 0, "y": 0, "w": 10, "h": 10, {})", row.fields),
                                       palette.pixel_format);
            SCOPED_TRACE(fmt::format("{} in format {}", row.fields, palette.pixel_format));
            EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
            // The key count doubles as the expected command count; the loop below relies on the
            // two matching.
            ASSERT_EQ(out.commands.size(), row.keys.size());
            for (std::uint32_t i = 0; i < row.keys.size(); ++i) {
                if (row.keys[i].empty()) {
                    // Effects are keyed by command index, so an unthemed fill ahead of a themed
                    // border must leave index 0 without an entry.
                    EXPECT_FALSE(out.ctx.render_effects.contains(i)) << i;
                    continue;
                }
                // The slot links the three tables: the theme name leads to it, the command's
                // effect refers to it, and the state at it holds the colour.
                const std::uint16_t slot = out.ctx.theme_slots.at(row.keys[i]);
                // Matching the whole vector also rules out a second effect on the same command.
                EXPECT_EQ(out.ctx.render_effects.at(i),
                          (std::vector<RenderEffect>{{slot, out.ctx.codes().render_effect_kind.color, 0, 0, 0}}))
                    << i;
                // Works because the rows put "primary" on the red fill and "edge" on the blue
                // border; a row with another key or colour needs this choice extended. The state's
                // starting value is encoded in the target pixel format, like the command's own
                // colour.
                const std::uint32_t color = row.keys[i] == "primary" ? palette.red : palette.blue;
                EXPECT_EQ(out.ctx.states.at(slot).value, color) << i;
                EXPECT_EQ(out.ctx.states.at(slot).kind, scene::ir::StateValueKind::color) << i;
                // The bind id is the theme name behind a fixed prefix, for example
                // "__theme_primary".
                EXPECT_EQ(out.ctx.bind_ids.count("__theme_" + row.keys[i]), 1u) << i;
            }
        }
    }
}

}  // namespace
}  // namespace qenc::widgets
