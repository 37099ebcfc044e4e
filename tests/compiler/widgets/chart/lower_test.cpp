/*
 * Lowers small JSON scenes that hold a chart and compares the resulting draw commands, registered
 * state and diagnostics with values worked out by hand. A scene string goes through the widget
 * dispatch, and the returned Lowered carries both the command list and the context whose states,
 * binds, theme slots and render effects the tests read. Commands, state slots and bind ids are
 * matched by position, so a change in the order of emission or registration breaks these tests
 * even when the picture stays the same. Tests that loop over the palettes repeat the same scene in
 * several pixel formats to check the colour conversion.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/lowering/context/context_fixture.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "widgets/chart/chart.hpp"

namespace qenc::chart {
namespace {

using scene::ir::Box;
using scene::ir::DrawKind;
using scene::ir::DrawLine;
using scene::ir::FillRect;
using scene::ir::RenderEffect;
using widgets::test::Palette;
using widgets::test::in_scene_file;
using widgets::test::kPalettes;
using widgets::test::Lowered;
using widgets::test::WidgetScene;

// One chart object at index 0, lowered through the widget dispatch.
Lowered lower_chart_object(const WidgetScene& scene, const std::string& fields, std::uint8_t pixel_format = 1) {
    // The doubled braces are fmt escapes for literal JSON braces. The caller's fields are pasted
    // in verbatim after a comma, so they must be non-empty, valid JSON members without a trailing
    // comma.
    return scene.lower(fmt::format(R"({{"objects": [{{"type": "chart", {}}}]}})", fields),
                       {.pixel_format = pixel_format});
}

// An error with a path and the scene file but no object location.
diagnostics::Diagnostic unlocated(const WidgetScene& scene, std::string_view code, std::string_view message,
                                  std::string_view path) {
    return in_scene_file(scene, diagnostics::Diagnostic::error(code, message).at_path(path));
}

// Keeps the draw_line commands in emission order and drops the rest, so an index here equals the
// command index only when no grid line, shadow or border was emitted. Tests that care about those
// other commands read out.commands directly.
std::vector<DrawLine> lines(const Lowered& out) {
    std::vector<DrawLine> list;
    for (std::size_t i = 0; i < out.commands.size(); ++i) {
        if (out.commands[i].kind() == DrawKind::draw_line) list.push_back(out.command<DrawLine>(i));
    }
    return list;
}

// The bind names in the order their ids were given.
std::vector<std::string> bind_names(const Lowered& out) {
    // The context maps names to ids. Turning the pairs round into an ordered map sorts them by id,
    // which gives the order of registration rather than the alphabetical one.
    std::map<std::uint16_t, std::string> by_id;
    for (const auto& [name, id] : out.ctx.bind_ids) by_id.emplace(id, name);
    std::vector<std::string> names;
    for (const auto& [id, name] : by_id) names.push_back(name);
    return names;
}

// The pad is half the thickness, rounded down, plus one: 2 / 2 + 1 = 2. Value 10 lies 46 * 10 /
// 100 = 4 pixels above the plot bottom at 68, so at y 64, and 20 lies 9 above, at 59. The x steps
// are 96 / 3 = 32, giving 12, 44, 76 and 108. Each box is its two points widened by the pad on
// every side, so the first runs from 12 - 2 to 44 + 2 and from 59 - 2 to 64 + 2. Neighbouring
// boxes therefore overlap around the shared point.
TEST(LowerChart, StaticSegmentsHugTheirTwoPointsInEveryPixelFormat) {
    WidgetScene scene;
    for (const Palette& format : kPalettes) {
        // T 2, pad 2: plot 22..68 over x 12..108; points 10, 20, 20, 0 lie at y 64, 59, 59, 68.
        const auto out = lower_chart_object(
            scene, R"("x": 10, "y": 20, "w": 100, "h": 50, "fg_color": "#FF0000", "points": [10, 20, 20, 0])",
            format.pixel_format);
        EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
        const std::vector<DrawLine> expected{
            {std::nullopt, format.red, Box{10, 57, 46, 66}, 2, 1, 255},
            {std::nullopt, format.red, Box{42, 57, 78, 61}, 2, 0, 255},
            {std::nullopt, format.red, Box{74, 57, 110, 70}, 2, 0, 255},
        };
        // The int conversion makes a failure print the format as a number, since a stream writes
        // an 8-bit unsigned value as a character.
        EXPECT_EQ(lines(out), expected) << int{format.pixel_format};
        EXPECT_EQ(out.commands.size(), 3u);
        // A static chart registers nothing.
        EXPECT_TRUE(out.ctx.states.empty());
        EXPECT_TRUE(out.ctx.binds.empty());
        EXPECT_TRUE(out.ctx.render_effects.empty());
    }
}

// Walks through the sizes where integer rounding shows. With thickness 20 the pad is 11, so the
// usable width is 11 - 22 = -11 and the points run from right to left. Each box still takes its
// left edge from the segment's first point and its right edge from the second: 21 - 11 = 10 and 16
// + 11 = 27. Rounding down instead of toward zero would put the middle point at 15 and shift both
// boxes.
TEST(LowerChart, GeometryFollowsThicknessPaddingAndTruncation) {
    struct Row {
        const char* fields;
        std::vector<Box> boxes;
        // One entry per box: 1 when the segment rises from left to right on screen, 0 when it
        // falls or is flat.
        std::vector<std::uint8_t> diagonal;
        std::uint16_t thickness;
    };
    // In the full-range row the plot is 36 pixels high, from 2 to 38, and 0 lies a hair over half
    // way, so it is lifted 18 pixels to y 20. Both boxes then meet around that point, one from 18
    // to 40 and the other from 0 to 22.
    const std::vector<Row> rows{
        // Max at the plot top, min at the plot bottom: the boxes fill the chart.
        {R"("x": 0, "y": 0, "w": 30, "h": 20, "points": [100, 0])", {{0, 0, 30, 20}}, {0}, 2},
        {R"("x": 0, "y": 0, "w": 30, "h": 20, "points": [0, 100])", {{0, 0, 30, 20}}, {1}, 2},
        // thickness 5: T 5, pad 3; plot 3..17 with min 0 and max 10: point 5 at y 10.
        {R"("x": 0, "y": 0, "w": 30, "h": 20, "thickness": 5, "max": 10, "points": [5, 10])",
         {{0, 0, 30, 13}},
         {1},
         5},
        // thickness 1: pad 1, h of 4 is enough.
        {R"("x": 0, "y": 0, "w": 2, "h": 4, "thickness": 1, "points": [0, 0])", {{0, 2, 2, 4}}, {0}, 1},
        // A wide stroke on a narrow chart: (w - 2 pad) is negative and the
        // x steps truncate toward zero: -11 / 2 = -5, so x 21, 16, 10.
        {R"("x": 10, "y": 0, "w": 11, "h": 44, "thickness": 20, "points": [0, 0, 0])",
         {{10, 22, 27, 44}, {5, 22, 21, 44}},
         {0, 0},
         20},
        // Three points on the smallest chart that holds them (w 4, h 8).
        {R"("x": 0, "y": 0, "w": 4, "h": 8, "points": [0, 100, 0])", {{0, 0, 4, 8}, {0, 0, 4, 8}}, {1, 0}, 2},
        // The full 32-bit range: 0 lies 2^31 / (2^32 - 1) of the way up, in 128-bit arithmetic.
        {R"("x": 0, "y": 0, "w": 40, "h": 40, "min": -2147483648, "max": 2147483647,
            "points": [-2147483648, 0, 2147483647])",
         {{0, 18, 22, 40}, {18, 0, 40, 22}},
         {1, 1},
         2},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_chart_object(scene, std::string(row.fields) + R"(, "fg_color": "#102030")");
        EXPECT_TRUE(out.diagnostics.empty()) << row.fields << out.reported();
        const auto drawn = lines(out);
        // Stops the test on a wrong segment count, because the loop below indexes the expected
        // boxes and diagonals with the drawn segments' index.
        ASSERT_EQ(drawn.size(), row.boxes.size()) << row.fields;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].box, row.boxes[i]) << row.fields << " segment " << i;
            EXPECT_EQ(drawn[i].diagonal, row.diagonal[i]) << row.fields << " segment " << i;
            EXPECT_EQ(drawn[i].thickness, row.thickness) << row.fields;
            EXPECT_EQ(drawn[i].color, 0x102030u) << row.fields;
        }
    }
}

// The colour's alpha byte and the object's opacity are multiplied and scaled back to 0..255: 0x80
// is 128, and 128 * 128 / 255 gives 64. An opacity outside the range acts as if it were full
// rather than being clamped to the nearest end, which the -3 row shows by yielding 255 and not 0.
// An opacity of 0 is valid, and the segment is still emitted, so a fully transparent chart keeps
// its command.
TEST(LowerChart, LineAlphaScalesTheColourAlphaByTheOpacity) {
    struct Row {
        const char* fields;
        std::uint8_t opacity;
    };
    const std::vector<Row> rows{
        {R"("fg_color": "#FF0000")", 255},
        {R"("fg_color": "#FF000080")", 128},
        {R"("fg_color": "#FF000080", "opacity": 128)", 64},
        {R"("fg_color": "#FF0000", "opacity": 300)", 255},
        {R"("fg_color": "#FF0000", "opacity": -3)", 255},
        {R"("fg_color": "#FF0000", "opacity": 0)", 0},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out =
            lower_chart_object(scene, fmt::format(R"("x": 0, "y": 0, "w": 20, "h": 20, "points": [1, 2], {})",
                                                  row.fields));
        ASSERT_EQ(lines(out).size(), 1u) << row.fields;
        EXPECT_EQ(lines(out)[0].opacity, row.opacity) << row.fields;
    }
}

// A bound chart turns each point into a 32-bit state whose default is the point's y in scene
// pixels, not its data value: 50 in 0..100 becomes 43 - 36 * 50 / 100 = 25. Slots run through the
// points of series 0 and then those of series 1, so slot = series * 3 + point here. The segments
// keep their static x extent, but their y extent is the chart's own, 5 to 45, while the diagonal
// still records the direction of the initial points.
TEST(LowerChart, DynamicChartRegistersOnePropertyPerPointAndMovesTheSegmentEnds) {
    WidgetScene scene;
    // pad 2: plot 7..43, x 2, 20, 38; series 0 at y 43, 25, 7; series 1 at 7, 43, 43.
    const auto out = lower_chart_object(scene, R"("x": 0, "y": 5, "w": 40, "h": 40, "fg_color": "#00FF00",
        "bind": "cpu", "series": [{"points": [0, 50, 100]}, {"points": [100, 0, 0]}])");
    EXPECT_TRUE(out.diagnostics.empty()) << out.reported();

    // Segments span the full chart height so the runtime can move their ends.
    const std::vector<DrawLine> expected_lines{
        {std::nullopt, 0x00FF00, Box{0, 5, 22, 45}, 2, 1, 255},
        {std::nullopt, 0x00FF00, Box{18, 5, 40, 45}, 2, 1, 255},
        {std::nullopt, 0x00FF00, Box{0, 5, 22, 45}, 2, 0, 255},
        {std::nullopt, 0x00FF00, Box{18, 5, 40, 45}, 2, 0, 255},
    };
    EXPECT_EQ(lines(out), expected_lines);

    EXPECT_EQ(bind_names(out), (std::vector<std::string>{"cpu.0.0", "cpu.0.1", "cpu.0.2", "cpu.1.0", "cpu.1.1",
                                                         "cpu.1.2"}));
    // A point is shared by the segments on both sides of it, so a middle point refers to two
    // commands and an end point to one. Slot 4, the middle of series 1, refers to commands 2 and
    // 3. Slot 2 refers to command 1 alone, because no segment joins the last point of one series
    // to the first of the next.
    const std::vector<std::uint32_t> defaults{43, 25, 7, 7, 43, 43};
    const std::vector<std::vector<std::uint32_t>> targets{{0}, {0, 1}, {1}, {2}, {2, 3}, {3}};
    ASSERT_EQ(out.ctx.states.size(), defaults.size());
    ASSERT_EQ(out.ctx.binds.size(), defaults.size());
    const auto properties = context::test::properties(out.ctx);
    ASSERT_EQ(properties.size(), defaults.size());
    for (std::size_t slot = 0; slot < defaults.size(); ++slot) {
        EXPECT_EQ(out.ctx.states[slot].value, defaults[slot]) << slot;
        EXPECT_EQ(out.ctx.states[slot].kind, scene::ir::StateValueKind::value) << slot;
        EXPECT_EQ(out.ctx.binds[slot].state_slot, slot);
        EXPECT_EQ(out.ctx.binds[slot].bind_type, out.ctx.codes().bind_type.i32);
        EXPECT_EQ(out.ctx.binds[slot].cmd_refs, targets[slot]) << slot;
        EXPECT_EQ(properties[slot].kind, out.ctx.codes().state_kind.value);
        EXPECT_EQ(properties[slot].max, 0xFFFFFFFFu) << "no maximum";
    }

    const auto y1 = out.ctx.codes().render_effect_kind.position_y1;
    const auto y2 = out.ctx.codes().render_effect_kind.position_y2;
    // Keyed by command index. Each segment reads its left end from one slot through position_y1
    // and its right end from the next through position_y2, so command 1 uses slots 1 and 2.
    // Command 2 begins at slot 3, the first point of the second series. The 5 in every effect
    // equals the chart's y, and the theme test below, with its chart at y 0, has 0 in that place.
    const std::map<std::uint32_t, std::vector<RenderEffect>> expected_effects{
        {0, {{0, y1, 0, 5, 0}, {1, y2, 0, 5, 0}}},
        {1, {{1, y1, 0, 5, 0}, {2, y2, 0, 5, 0}}},
        {2, {{3, y1, 0, 5, 0}, {4, y2, 0, 5, 0}}},
        {3, {{4, y1, 0, 5, 0}, {5, y2, 0, 5, 0}}},
    };
    EXPECT_EQ(out.ctx.render_effects, expected_effects);
}

// A point's name is a base, then the series' name or index when there are several series, then the
// point's index. The base is the bind if it is a string, else the object's name, else __chart_
// with the object's index in the scene. The rows also show what makes a chart dynamic: a series
// list does so even without a bind, while plain points need a bind, and a name alone registers
// nothing.
TEST(LowerChart, PointNamesComeFromTheBindTheNameOrTheObjectIndex) {
    struct Row {
        const char* fields;
        std::vector<std::string> names;
    };
    // An empty list means that no bind was registered at all, not merely that the points went
    // unnamed. A bind_target that is not a string has the same effect as none.
    const std::vector<Row> rows{
        // One series uses the short form whatever it is called.
        {R"("bind": "cpu", "series": [{"points": [1, 2, 3], "name": "load"}])", {"cpu.0", "cpu.1", "cpu.2"}},
        {R"("bind": "cpu", "name": "ignored", "points": [1, 2])", {"cpu.0", "cpu.1"}},
        {R"("name": "temps", "series": [{"points": [1, 2], "name": "a"}, {"points": [3, 4]}])",
         {"temps.a.0", "temps.a.1", "temps.1.0", "temps.1.1"}},
        {R"("series": [{"points": [1, 2]}])", {"__chart_3.0", "__chart_3.1"}},
        // A bind that is not a string still makes the chart dynamic.
        {R"("bind": 5, "name": "n", "points": [1, 2])", {"n.0", "n.1"}},
        {R"("bind": 5, "points": [1, 2])", {"__chart_3.0", "__chart_3.1"}},
        {R"("bind": "b", "bind_target": "value", "points": [1, 2])", {"b.0", "b.1"}},
        {R"("bind": "b", "bind_target": 1, "points": [1, 2])", {"b.0", "b.1"}},
        // A colour or visibility binding is not the points' business.
        {R"("bind": "b", "bind_target": "color", "points": [1, 2])", {}},
        {R"("bind": "b", "bind_target": "visible", "points": [1, 2])", {}},
        {R"("name": "n", "points": [1, 2])", {}},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        // Three objects the dispatch leaves alone put the chart at index 3.
        const auto out = scene.lower(fmt::format(
            R"({{"objects": [{{"type": "rect"}}, {{"type": "rect"}}, {{"type": "rect"}},
                {{"type": "chart", "x": 0, "y": 0, "w": 20, "h": 20, "fg_color": "#FFFFFF", {}}}]}})",
            row.fields));
        EXPECT_TRUE(out.diagnostics.empty()) << row.fields << out.reported();
        EXPECT_EQ(bind_names(out), row.names) << row.fields;
    }
}

// Fixes the order of the checks as well as their texts. Commands emitted before a failure are not
// withdrawn, so the expected count tells how far lowering got: 0 when the data, colour, bounds or
// size is refused, and 2 when the failure comes after two grid lines or after the two segments of
// the first series.
TEST(LowerChart, ReportsEachFailureAndStops) {
    WidgetScene scene;
    struct Row {
        std::string fields;
        std::vector<diagnostics::Diagnostic> expected;
        std::size_t commands;
    };
    std::string many = "0";
    // Adds 64 values to the first one, giving 65 points, one more than a dynamic chart may have.
    for (int i = 1; i < 65; ++i) many += ", 0";
    const std::string box = R"("x": 0, "y": 0, "w": 200, "h": 40)";
    // A malformed chart colour yields two diagnostics: the format error tied to the field, then
    // the general one asking for a colour, which has no object location. A colour that fails
    // later, in the second series, yields the format error alone, although it too is reported
    // under fg_color. In the bounds row the right edge would be 32760 + 20 = 32780, past the
    // largest signed 16-bit value of 32767.
    const std::vector<Row> rows{
        {box + R"(, "fg_color": "#FFFFFF", "min": 5, "max": 5, "points": [5, 5])",
         {scene.located("error", "QENC-RS-CHART-DATA", "chart min must be less than max", "$.objects[0]", 0,
                        "points")},
         0},
        {box + R"(, "fg_color": "#FFFFFF", "points": [1, 2], "series": [])",
         {scene.located("error", "QENC-RS-CHART-DATA", "chart points and series are mutually exclusive",
                        "$.objects[0]", 0, "points")},
         0},
        // Without fg_color every series must bring its colour.
        {box + R"(, "series": [{"points": [1, 2], "color": "#FF0000"}, {"points": [1, 2]}])",
         {unlocated(scene, "QENC-RS-CHART-COLOR", "set chart fg_color or provide color for every series",
                    "$.objects[0].fg_color")},
         0},
        {box + R"(, "points": [1, 2])",
         {unlocated(scene, "QENC-RS-CHART-COLOR", "set chart fg_color or provide color for every series",
                    "$.objects[0].fg_color")},
         0},
        {box + R"(, "fg_color": "#12", "points": [1, 2])",
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "invalid color \"#12\"; expected #RRGGBB or #RRGGBBAA",
                        "$.objects[0].fg_color", 0, "fg_color"),
          unlocated(scene, "QENC-RS-CHART-COLOR", "set chart fg_color or provide color for every series",
                    "$.objects[0].fg_color")},
         0},
        // The first series' colour stands in for fg_color, and is reported there.
        {box + R"(, "series": [{"points": [1, 2], "color": "#GG0000"}, {"points": [1, 2], "color": "#FF0000"}])",
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "color contains a non-hexadecimal channel",
                        "$.objects[0].fg_color", 0, "fg_color"),
          unlocated(scene, "QENC-RS-CHART-COLOR", "set chart fg_color or provide color for every series",
                    "$.objects[0].fg_color")},
         0},
        {R"("x": 32760, "y": 0, "w": 20, "h": 20, "fg_color": "#FFFFFF", "points": [1, 2])",
         {scene.located("error", "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                        "$.objects[0]", 0, "x")},
         0},
        // Three points need w >= 4 and, with pad 2, h >= 8.
        {R"("x": 0, "y": 0, "w": 3, "h": 8, "fg_color": "#FFFFFF", "points": [1, 2, 3])",
         {unlocated(scene, "QENC-RS-CHART-SIZE", "chart is too small for its points", "$.objects[0]")},
         0},
        {R"("x": 0, "y": 0, "w": 4, "h": 7, "fg_color": "#FFFFFF", "points": [1, 2, 3])",
         {unlocated(scene, "QENC-RS-CHART-SIZE", "chart is too small for its points", "$.objects[0]")},
         0},
        // The capacity check comes after the grid, which stays.
        {box + R"(, "fg_color": "#FFFFFF", "bg_color": "#000000", "grid_lines": 2, "series": [{"points": [)" + many +
             "]}]",
         {scene.located("error", "QENC-RS-CHART-CAPACITY",
                        "dynamic chart capacity 65 exceeds the bounded runtime limit 64", "$.objects[0]", 0,
                        "series")},
         2},
        {box + R"(, "fg_color": "#FFFFFF", "bind": "v", "points": [)" + many + "]",
         {scene.located("error", "QENC-RS-CHART-CAPACITY",
                        "dynamic chart capacity 65 exceeds the bounded runtime limit 64", "$.objects[0]", 0,
                        "points")},
         0},
        // The second series' colour fails: the first series stays drawn.
        {box + R"(, "fg_color": "#FFFFFF", "series": [{"points": [1, 2, 3]}, {"points": [1, 2, 3], "color": "red"}])",
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "invalid color \"red\"; expected #RRGGBB or #RRGGBBAA",
                        "$.objects[0].fg_color", 0, "fg_color")},
         2},
        // A bad background is reported; the chart is drawn without its grid.
        {box + R"(, "fg_color": "#FFFFFF", "bg_color": 7, "grid_lines": 2, "points": [1, 2])",
         {scene.located("error", "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                        "$.objects[0].bg_color", 0, "bg_color")},
         1},
    };
    for (const Row& row : rows) {
        const auto out = lower_chart_object(scene, row.fields);
        // Compares the rendered reports as a whole, so an additional diagnostic, a changed order
        // or a different location fails the row.
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.expected)) << row.fields;
        EXPECT_EQ(out.commands.size(), row.commands) << row.fields;
    }
}

// The limit of 64 belongs to dynamic charts, whose points each take a state. Plain points without
// a bind take none, so the same 65 points that fail above are accepted here and give 64 segments.
TEST(LowerChart, SixtyFivePointsWithoutABindAreDrawnStatically) {
    WidgetScene scene;
    std::string points = "0";
    // Alternates 0 and 100, because the remainder is taken before the multiplication.
    for (int i = 1; i < 65; ++i) points += fmt::format(", {}", i % 2 * 100);
    const auto out = lower_chart_object(scene, R"("x": 0, "y": 0, "w": 200, "h": 40, "fg_color": "#FFFFFF",
        "points": [)" + points + "]");
    EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
    EXPECT_EQ(lines(out).size(), 64u);
    EXPECT_TRUE(out.ctx.states.empty());
}

// Line i of n, counted from 1, lies at y + h * i / (n + 1), rounded down. For y 10, h 50 and three
// lines the offsets are 50 / 4 = 12, 100 / 4 = 25 and 150 / 4 = 37, giving 22, 35 and 47. Neither
// the top nor the bottom edge gets a line, and a count of zero or below draws none.
TEST(LowerChart, GridLinesDivideTheHeightEvenlyBelowTheSegments) {
    struct Row {
        const char* fields;
        std::vector<std::int16_t> ys;
    };
    const std::vector<Row> rows{
        {R"("y": 0, "h": 100, "grid_lines": 1)", {50}},
        {R"("y": 10, "h": 50, "grid_lines": 3)", {22, 35, 47}},
        {R"("y": 0, "h": 100, "grid_lines": 0)", {}},
        {R"("y": 0, "h": 100, "grid_lines": -4)", {}},
        {R"("y": 0, "h": 100)", {}},
    };
    WidgetScene scene;
    for (const Palette& format : kPalettes) {
        for (const Row& row : rows) {
            const auto out = lower_chart_object(
                scene,
                fmt::format(R"("x": 4, "w": 30, "fg_color": "#FF0000", "bg_color": "#0000FF80", "points": [1, 2], {})",
                            row.fields),
                format.pixel_format);
            EXPECT_TRUE(out.diagnostics.empty()) << row.fields << out.reported();
            ASSERT_EQ(out.commands.size(), row.ys.size() + 1) << row.fields;
            for (std::size_t i = 0; i < row.ys.size(); ++i) {
                const auto& line = out.command<FillRect>(i);
                // A grid line is one pixel high and spans the chart's full width, 4 to 34, without
                // the pad that the points keep. The cast is needed because adding 1 promotes the
                // value to int, which braces would refuse to narrow.
                EXPECT_EQ(line.box, (Box{4, row.ys[i], 34, static_cast<std::int16_t>(row.ys[i] + 1)})) << row.fields;
                EXPECT_EQ(line.color, format.blue);
                EXPECT_EQ(line.opacity, 128);
                EXPECT_FALSE(line.opaque);
                EXPECT_EQ(line.grad_dir, 0);
                EXPECT_FALSE(line.state.has_value());
            }
            EXPECT_EQ(out.commands.back().kind(), DrawKind::draw_line) << row.fields;
        }
    }

    const auto capped = lower_chart_object(scene, R"("x": 0, "y": 0, "w": 20, "h": 100, "fg_color": "#FF0000",
        "bg_color": "#0000FF", "opacity": 128, "grid_lines": 40, "points": [1, 2])");
    // The requested 40 lines are cut to 32, and the one segment makes 33 commands. Spacing follows
    // the reduced count, so the divisor is 33 and not 41: the first line lies at 3 and the last at
    // 96.
    ASSERT_EQ(capped.commands.size(), 33u);
    EXPECT_EQ(capped.command<FillRect>(0).box.y1, 100 / 33);
    EXPECT_EQ(capped.command<FillRect>(31).box.y1, 32 * 100 / 33);
    EXPECT_EQ(capped.command<FillRect>(0).opacity, 128);

    const auto without_background = lower_chart_object(
        scene, R"("x": 0, "y": 0, "w": 20, "h": 100, "fg_color": "#FF0000", "grid_lines": 4, "points": [1, 2])");
    // Grid lines take their colour from bg_color, so without one they are left out silently and
    // the segment remains alone.
    EXPECT_EQ(without_background.commands.size(), 1u);
}

// The theme name replaces the chart's own colour, so it applies to the series that inherit
// fg_color and not to the one that brings its own. Its state takes slot 0 and holds the fg_color
// value as the default, which moves the points up by one: series 0 uses slots 1 to 3 and series 1
// uses 4 to 6.
TEST(LowerChart, ThemeColourEffectGoesFirstOnTheSegmentsOfUncolouredSeries) {
    WidgetScene scene;
    const auto out = lower_chart_object(scene, R"("x": 0, "y": 0, "w": 40, "h": 40, "fg_color": "#FF0000",
        "__qen_theme_fg_color": "accent",
        "series": [{"points": [0, 50, 100]}, {"points": [1, 2, 3], "color": "#0000FF"}])");
    EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
    ASSERT_EQ(lines(out).size(), 4u);
    EXPECT_EQ(lines(out)[2].color, 0x0000FFu);

    // The theme slot is made at the first series' segments, before its points.
    ASSERT_TRUE(out.ctx.theme_slots.contains("accent"));
    const std::uint16_t theme = out.ctx.theme_slots.find("accent")->second;
    EXPECT_EQ(theme, 0);
    EXPECT_EQ(out.ctx.states[theme].value, 0xFF0000u);
    EXPECT_EQ(out.ctx.states[theme].kind, scene::ir::StateValueKind::color);

    const auto& codes = out.ctx.codes().render_effect_kind;
    const RenderEffect color{theme, codes.color, 0, 0, 0};
    // The effects of a command are compared in order, so the colour must precede the two
    // positions. Commands 2 and 3 belong to the blue series and carry positions alone.
    const std::map<std::uint32_t, std::vector<RenderEffect>> expected{
        {0, {color, {1, codes.position_y1, 0, 0, 0}, {2, codes.position_y2, 0, 0, 0}}},
        {1, {color, {2, codes.position_y1, 0, 0, 0}, {3, codes.position_y2, 0, 0, 0}}},
        {2, {{4, codes.position_y1, 0, 0, 0}, {5, codes.position_y2, 0, 0, 0}}},
        {3, {{5, codes.position_y1, 0, 0, 0}, {6, codes.position_y2, 0, 0, 0}}},
    };
    EXPECT_EQ(out.ctx.render_effects, expected);

    // A static chart gets the colour effect alone.
    const auto still = lower_chart_object(scene, R"("x": 0, "y": 0, "w": 40, "h": 40, "fg_color": "#FF0000",
        "__qen_theme_fg_color": "accent", "points": [1, 2, 3])");
    const std::map<std::uint32_t, std::vector<RenderEffect>> expected_static{{0, {color}}, {1, {color}}};
    EXPECT_EQ(still.ctx.render_effects, expected_static);
}

// With no chart colour each series must supply one, and its alpha byte becomes the opacity of its
// own segments: 0x80 gives 128, while a colour without alpha gives 255.
TEST(LowerChart, SeriesDrawInTheirOwnColoursWithoutAChartColour) {
    WidgetScene scene;
    for (const Palette& format : kPalettes) {
        const auto out = lower_chart_object(scene, R"("x": 0, "y": 0, "w": 40, "h": 40,
            "series": [{"points": [1, 2], "color": "#FF0000"}, {"points": [3, 4], "color": "#0000FF80"}])",
                                            format.pixel_format);
        EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
        ASSERT_EQ(lines(out).size(), 2u);
        EXPECT_EQ(lines(out)[0].color, format.red);
        EXPECT_EQ(lines(out)[0].opacity, 255);
        EXPECT_EQ(lines(out)[1].color, format.blue);
        EXPECT_EQ(lines(out)[1].opacity, 128);
    }
}

// Shadow and border are both rounded rectangles, so the position in the list, before or after the
// segment, is what tells them apart here.
TEST(LowerChart, DispatchDrawsShadowBeforeAndBorderAfterTheSegments) {
    WidgetScene scene;
    const auto out = lower_chart_object(scene, R"("x": 0, "y": 0, "w": 40, "h": 40, "fg_color": "#FF0000",
        "shadow_color": "#000000", "border_color": "#00FF00", "border_width": 1, "points": [1, 2])");
    EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
    std::vector<DrawKind> kinds;
    for (const auto& command : out.commands) kinds.push_back(command.kind());
    // Shadow, the segment, then the border.
    EXPECT_EQ(kinds,
              (std::vector<DrawKind>{DrawKind::fill_round_rect, DrawKind::draw_line, DrawKind::fill_round_rect}));
}

}  // namespace
}  // namespace qenc::chart
