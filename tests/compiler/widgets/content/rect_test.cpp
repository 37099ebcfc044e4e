/*
 * Exercises lower_rect by building small JSON scenes, lowering them through a WidgetScene fixture
 * and checking the draw commands and diagnostics that come out. Each test passes a JSON array of
 * objects to lower_rects, which wraps it into a scene document and returns a Lowered result. The
 * tests then read typed commands by index, compare the sequence of command kinds, or compare the
 * reported diagnostics. Together they pin down opacity arithmetic, the choice between flat and
 * rounded fills, paint order and the handling of input that cannot be drawn.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/widget_fixture.hpp"
#include "widgets/content/rect.hpp"

namespace qenc::content {
namespace {

using scene::ir::Box;
using scene::ir::DrawKind;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;
using widgets::WidgetLowerContext;
using widgets::test::Lowered;
using widgets::test::WidgetScene;

// The objects argument must be a complete JSON array, brackets included. Doubled braces in the
// format string become literal JSON braces, while braces inside the substituted text are left
// alone because fmt does not parse arguments.
Lowered lower_rects(const WidgetScene& scene, const std::string& objects, std::uint8_t pixel_format = 1) {
    return scene.lower_with(fmt::format(R"({{"objects": {}}})", objects), {.pixel_format = pixel_format},
                            [](WidgetLowerContext& input) {
                                lower_rect(input);
                                return true;
                            });
}

// Reduces the commands to their kinds in emission order, so one comparison checks both the count
// and the sequence.
std::vector<DrawKind> kinds(const Lowered& out) {
    std::vector<DrawKind> list;
    for (const auto& command : out.commands) list.push_back(command.kind());
    return list;
}

TEST(LowerRect, FillAlphaChainsTheOpacitiesOneFactorAtATime) {
    struct Row {
        const char* fields;
        std::uint8_t opacity;
        bool opaque;
    };
    // Color alpha, bg_opacity and opacity multiply in turn on a 0 to 255 scale: 255 with 128 gives
    // 128, then 128 * 128 / 255 gives 64. Negative, fractional and oversized values leave the fill
    // fully opaque, but an explicit 0 is honored and still yields a command.
    const std::vector<Row> rows{
        {R"("bg_color": "#FF0000")", 255, true},
        {R"("bg_color": "#FF000080")", 128, false},
        {R"("bg_color": "#FF0000", "bg_opacity": 128, "opacity": 128)", 64, false},
        {R"("bg_color": "#FF0000", "opacity": -3)", 255, true},
        {R"("bg_color": "#FF0000", "opacity": 100.5)", 255, true},
        {R"("bg_color": "#FF0000", "opacity": 300)", 255, true},
        // Above the byte range counts as fully opaque, never as its low bits.
        {R"("bg_color": "#FF0000", "bg_opacity": 256)", 255, true},
        {R"("bg_color": "#FF0000", "bg_opacity": 0)", 0, false},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out =
            lower_rects(scene, fmt::format(R"([{{"type": "rect", "x": 1, "y": 2, "w": 10, "h": 20, {}}}])", row.fields));
        // Stops the test before command 0 is read from a result that may not hold it.
        ASSERT_EQ(out.commands.size(), 1u) << row.fields;
        const auto& fill = out.command<FillRect>(0);
        EXPECT_EQ(fill.color, 0xFF0000u) << row.fields;
        EXPECT_EQ(fill.opacity, row.opacity) << row.fields;
        EXPECT_EQ(fill.opaque, row.opaque) << row.fields;
        // The box holds edges, not a size: 1 + 10 gives 11 and 2 + 20 gives 22.
        EXPECT_EQ(fill.box, (Box{1, 2, 11, 22})) << row.fields;
        EXPECT_FALSE(fill.state.has_value());
        EXPECT_TRUE(out.diagnostics.empty()) << row.fields;
    }
}

TEST(LowerRect, RadiusChoosesARoundedFillAndDropsTheGradient) {
    WidgetScene scene;
    const auto flat = lower_rects(scene, R"([{"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10,
        "bg_color": "#102030", "bg_gradient": "#0000FF", "gradient_dir": "horizontal"}])");
    ASSERT_EQ(flat.commands.size(), 1u);
    EXPECT_EQ(flat.command<FillRect>(0).grad_dir, 2);
    EXPECT_EQ(flat.command<FillRect>(0).grad_color, 0x0000FFu);

    // The radius saturates at 65535; plain truncation of 70000 to 16 bits would give 4464 instead.
    const auto round = lower_rects(scene, R"([{"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "radius": 70000,
        "bg_color": "#102030", "bg_gradient": "#0000FF", "gradient_dir": "horizontal"}])");
    ASSERT_EQ(round.commands.size(), 1u);
    const auto& fill = round.command<FillRoundRect>(0);
    EXPECT_EQ(fill.radius, 65535);
    EXPECT_EQ(fill.opacity, 255);
    EXPECT_EQ(fill.stroke_width, 0);
}

TEST(LowerRect, DrawsShadowFillBorderOutlineInOrder) {
    WidgetScene scene;
    const auto out = lower_rects(scene, R"([{"type": "rect", "x": 10, "y": 10, "w": 20, "h": 20,
        "bg_color": "#FFFFFF", "shadow_color": "#000000", "border_color": "#FF0000", "border_width": 2,
        "outline_color": "#00FF00", "outline_width": 1}])");
    // Order matters because later commands paint over earlier ones: shadow, flat fill, border,
    // outline. Only the fill is a plain rectangle here, even though no radius is set.
    EXPECT_EQ(kinds(out), (std::vector<DrawKind>{DrawKind::fill_round_rect, DrawKind::fill_rect,
                                                 DrawKind::fill_round_rect, DrawKind::fill_round_rect}));
    // Without bg_color the fill is left out, yet the shadow and border are still drawn.
    const auto bare = lower_rects(scene, R"([{"type": "rect", "x": 10, "y": 10, "w": 20, "h": 20,
        "shadow_color": "#000000", "border_color": "#FF0000", "border_width": 2}])");
    EXPECT_EQ(kinds(bare), (std::vector<DrawKind>{DrawKind::fill_round_rect, DrawKind::fill_round_rect}));
}

TEST(LowerRect, ReportsWhatItCannotDraw) {
    WidgetScene scene;
    struct Row {
        const char* object;
        std::size_t commands;
        std::vector<diagnostics::Diagnostic> reported;
    };
    // The first two rows straddle the signed 16-bit limit: 32700 + 67 is 32767 and fits, while one
    // more pixel reaches 32768 and drops the object. The label row shows that the message takes
    // its name from the object's type, and that zero width suppresses the shadow too.
    const std::vector<Row> rows{
        {R"({"type": "rect", "x": 32700, "y": 0, "w": 67, "h": 5, "bg_color": "#000000"})", 1, {}},
        {R"({"type": "rect", "x": 32700, "y": 0, "w": 68, "h": 5, "bg_color": "#000000"})", 0,
         {scene.located("error", "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                        "$.objects[0]", 0, "x")}},
        {R"({"type": "label", "x": 0, "y": 0, "w": 0, "h": 5, "bg_color": "#000000", "shadow_color": "#000000"})", 0,
         {scene.located("warning", "QENC-RS-INVALID-SIZE",
                        "label has non-positive width or height; it will not be rendered", "$.objects[0]", 0, "w")}},
        // The shadow stays; the fill, border and outline go.
        {R"({"type": "rect", "x": 0, "y": 0, "w": 5, "h": 5, "bg_color": 12, "shadow_color": "#000000",
             "border_color": "#FF0000", "border_width": 1, "outline_color": "#FF0000", "outline_width": 1})", 1,
         {scene.located("error", "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                        "$.objects[0].bg_color", 0, "bg_color")}},
    };
    for (const Row& row : rows) {
        const auto out = lower_rects(scene, fmt::format("[{}]", row.object));
        EXPECT_EQ(out.commands.size(), row.commands) << row.object;
        // An empty expected list also matters, since it proves the row lowered without any
        // diagnostic.
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.reported)) << row.object;
    }
}

}  // namespace
}  // namespace qenc::content
