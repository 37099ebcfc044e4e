/*
 * Lowers clock objects from JSON and compares the face, its dots, hands and cap, and the runtime
 * values behind the hands, with expected results. Commands come out in paint order: the face, an
 * optional ring, twelve hour dots, the hour, minute and second hand, then the cap. Many checks
 * read a command by its index and rely on that order, so a part that is left out moves all later
 * indices down. Each drawn hand also registers a state with its angle, a bind and a render effect
 * that turns the needle. The tests vary size, colours, opacity, angles, names and unusable input
 * one at a time.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/widget_fixture.hpp"
#include "widgets/clock.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::DrawKind;
using scene::ir::DrawNeedle;
using scene::ir::FillEllipse;
using scene::ir::RenderEffect;
using test::Lowered;
using test::WidgetScene;

// The clock is the sole object, so it has index 0 and its generated names begin with __obj0_.
// Without a format argument the colours are rgb888, and expected values can then be written just
// like the authored hex digits.
Lowered lower_one(const WidgetScene& scene, const std::string& fields, std::uint8_t pixel_format = 1) {
    return scene.lower(fmt::format(R"({{"objects": [{{"type": "clock", {}}}]}})", fields),
                       {.pixel_format = pixel_format});
}

// A stroke of 0 fills the ellipse; a larger one draws a ring of that width. Face, dots and cap are
// filled discs, and the border is the ring.
DrawCommand disc(std::uint32_t color, Box box, std::uint16_t stroke, std::uint8_t opacity) {
    return DrawCommand{FillEllipse{std::nullopt, color, box, stroke, opacity}};
}
// The box is a square around the clock's centre whose half side is the hand's length, so it does
// not depend on the angle. The angle is in degrees, and the tail is the part of the hand that
// reaches back past the centre.
DrawCommand needle(std::uint32_t color, Box box, std::uint16_t thickness, std::uint16_t angle, std::uint16_t tail,
                   std::uint8_t opacity) {
    return DrawCommand{DrawNeedle{color, box, thickness, angle, tail, opacity}};
}

// The hour dots of a 100 px face at (0, 0), clockwise from 12 o'clock.
constexpr std::array<Box, 12> kDots100{{
    {49, 7, 52, 10}, {70, 13, 73, 16}, {85, 28, 88, 31}, {91, 49, 94, 52}, {85, 70, 88, 73}, {70, 85, 73, 88},
    {49, 91, 52, 94}, {28, 85, 31, 88}, {13, 70, 16, 73}, {7, 49, 10, 52}, {13, 28, 16, 31}, {28, 13, 31, 16},
}};

// The whole face of a 100 px clock in every pixel format: face, dots, the
// three hands with their runtime angles, cap.
TEST(Clock, DrawsTheFaceFromItsProportions) {
    struct Palette {
        std::uint8_t pixel_format;
        std::uint32_t face;  // #102030
        std::uint32_t fg;    // #FF0000
    };
    // One colour in three encodings. For format 0, #102030 is cut to 5, 6 and 5 bits, 2, 8 and 6,
    // which pack to 0x1106; format 2 puts an opaque alpha byte, FF, in front.
    constexpr Palette kPalettes[] = {{0, 0x1106, 0xF800}, {1, 0x102030, 0xFF0000}, {2, 0xFF102030, 0xFFFF0000}};
    WidgetScene scene;
    for (const Palette& p : kPalettes) {
        const auto out = lower_one(scene,
                                   R"("x": 0, "y": 0, "w": 100, "h": 100, "bg_color": "#102030", "fg_color": "#FF0000",
                                      "hour_angle": 90, "minute_angle": 180, "second_angle": 359)",
                                   p.pixel_format);
        SCOPED_TRACE(p.pixel_format);
        EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
        std::vector<DrawCommand> expected{disc(p.face, {0, 0, 100, 100}, 0, 255)};
        // Each dot is 3 px wide, and its middle lies 42 px from the centre at (50, 50). At 12
        // o'clock that is (50, 8), hence the box {49, 7, 52, 10}, and at 3 o'clock (92, 50), hence
        // {91, 49, 94, 52}.
        for (const Box& dot : kDots100) expected.push_back(disc(p.fg, dot, 0, 255));
        // The lengths are 52, 72 and 80 percent of half the size, so 26, 36 and 40 px here. The
        // hour hand therefore spans 50 - 26 = 24 to 50 + 26 = 76.
        expected.push_back(needle(p.fg, {24, 24, 76, 76}, 4, 90, 3, 255));
        expected.push_back(needle(p.fg, {14, 14, 86, 86}, 2, 180, 2, 255));
        expected.push_back(needle(p.fg, {10, 10, 90, 90}, 1, 359, 5, 255));
        // The cap has radius 2 and includes the centre pixel, which makes it 5 px wide, from 48 up
        // to 53. It comes last so that it covers the point where the hands meet.
        expected.push_back(disc(p.fg, {48, 48, 53, 53}, 0, 255));
        EXPECT_EQ(out.commands, expected);

        // Each hand owns a value state with its angle and a needle_angle effect.
        ASSERT_EQ(out.ctx.states.size(), 3u);
        const std::array<const char*, 3> names{"__obj0_hour_angle", "__obj0_minute_angle", "__obj0_second_angle"};
        const std::array<std::uint32_t, 3> angles{90, 180, 359};
        for (std::uint16_t i = 0; i < 3; ++i) {
            EXPECT_EQ(out.ctx.states[i].value, angles[i]);
            // States count from 0 and bind ids from 1, so hand i has slot i and id i + 1. Both
            // follow the drawing order of the hands.
            EXPECT_EQ(out.ctx.state_slots.at(names[i]), i);
            EXPECT_EQ(out.ctx.bind_ids.at(names[i]), i + 1);
            // The face and the twelve dots take commands 0 to 12, so the hands are 13, 14 and 15.
            // The render effects are keyed by the same command index, and each names the state
            // slot that supplies its angle.
            EXPECT_EQ(out.ctx.binds[i].cmd_refs, std::vector<std::uint32_t>{13u + i});
            EXPECT_EQ(out.ctx.render_effects.at(13 + i),
                      (std::vector<RenderEffect>{{i, out.ctx.codes().render_effect_kind.needle_angle, 0, 0, 0}}));
        }
        EXPECT_EQ(out.ctx.render_effects.size(), 3u);
        // A clock reacts to its values but not to touch, so it registers no hit area.
        EXPECT_TRUE(out.ctx.hits.empty());
    }
}

// Thickness, length and tail of each hand and the cap radius, by size.
TEST(Clock, HandGeometryFollowsTheSizeAndTheBaseThickness) {
    // The centre is one number because the faces are square and start at (0, 0). The arrays run in
    // the order hour, minute, second.
    struct Row {
        const char* fields;
        std::int16_t centre;
        std::array<std::uint16_t, 3> thickness;
        std::array<std::int16_t, 3> length;
        std::array<std::uint16_t, 3> tail;
        std::optional<std::int16_t> cap;  // radius; none when its box leaves the coordinate range
    };
    // From a base thickness the hour hand gets 2 more, the minute hand the base itself and the
    // second hand half, but at least 1: a base of 4 gives 6, 4 and 2, and a base of 1 gives 3, 1
    // and 1. Without an authored value the base follows the size, 4 at 200 px and 10 at 480 px.
    // The second hand's tail is an eighth of its length with the fraction dropped: 80 gives 10, 10
    // gives 1 and 6 gives 0.
    const std::vector<Row> rows{
        {R"("w": 200, "h": 200, "hand_thickness": 4)", 100, {6, 4, 2}, {52, 72, 80}, {6, 5, 10}, 4},
        {R"("w": 200, "h": 200)", 100, {6, 4, 2}, {52, 72, 80}, {6, 5, 10}, 4},
        {R"("w": 200, "h": 200, "hand_thickness": 1)", 100, {3, 1, 1}, {52, 72, 80}, {6, 5, 10}, 2},
        // The hour hand's extra 2 saturates at the field's limit; so wide a cap is left out.
        {R"("w": 200, "h": 200, "hand_thickness": 65535)", 100, {65535, 65535, 32767}, {52, 72, 80}, {6, 5, 10},
         std::nullopt},
        {R"("w": 200, "h": 200, "hand_thickness": 70000)", 100, {65535, 65535, 32767}, {52, 72, 80}, {6, 5, 10},
         std::nullopt},
        // Smallest face: hand lengths round half away from zero (4.16, 5.76, 6.4).
        {R"("w": 16, "h": 16)", 8, {4, 2, 1}, {4, 6, 6}, {0, 0, 0}, 2},
        // 0.52 x 25 x 0.5 = 6.5 rounds up to 7; the centre 12.5 to 13.
        {R"("w": 25, "h": 25)", 13, {4, 2, 1}, {7, 9, 10}, {0, 0, 1}, 2},
        {R"("w": 480, "h": 480)", 240, {12, 10, 5}, {125, 173, 192}, {15, 12, 24}, 10},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out =
            lower_one(scene, fmt::format(R"("x": 0, "y": 0, "bg_color": "#102030", "fg_color": "#FF0000", {})", row.fields));
        SCOPED_TRACE(row.fields);
        EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
        // Face, twelve dots, three hands and the cap make 17. A base of 65535 is also the cap's
        // radius, and 100 + 65535 is far beyond the coordinate range, so that cap is missing and
        // 16 remain.
        ASSERT_EQ(out.commands.size(), row.cap ? 17u : 16u);
        // Builds a square around the centre from a half side. The hands pass an extra of 0 and get
        // an even width, while the cap passes 1 to include the centre pixel: radius 4 around 100
        // is 96 to 105.
        const auto around = [&](std::int64_t half, std::int64_t extra) {
            return Box{static_cast<std::int16_t>(row.centre - half), static_cast<std::int16_t>(row.centre - half),
                       static_cast<std::int16_t>(row.centre + half + extra),
                       static_cast<std::int16_t>(row.centre + half + extra)};
        };
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& hand = out.command<DrawNeedle>(13 + i);
            EXPECT_EQ(hand.thickness, row.thickness[i]) << i;
            EXPECT_EQ(hand.box, around(row.length[i], 0)) << i;
            EXPECT_EQ(hand.tail_length, row.tail[i]) << i;
        }
        if (row.cap) {
            EXPECT_EQ(out.command<FillEllipse>(16).box, around(*row.cap, 1));
        }
    }
}

// An odd size puts the centre on a half pixel: the hands and the cap round it
// half away from zero, also left of the origin.
TEST(Clock, CentreRoundsHalfAwayFromZero) {
    struct Row {
        const char* box;
        std::int16_t cx;
        std::int16_t cy;
    };
    // Half of 17 is 8.5, so each centre falls on a half: 8.5 becomes 9, -17 + 8.5 = -8.5 becomes
    // -9 and -100 + 8.5 = -91.5 becomes -92. Rounding halves upwards would give -8 and -91 and
    // shift faces left of or above the origin by a pixel.
    const std::vector<Row> rows{
        {R"("x": 0, "y": 0, "w": 17, "h": 17)", 9, 9},
        {R"("x": -17, "y": -100, "w": 17, "h": 17)", -9, -92},
        {R"("x": -20, "y": 3, "w": 17, "h": 17)", -12, 12},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_one(scene, fmt::format(R"({}, "bg_color": "#102030", "fg_color": "#FF0000")", row.box));
        SCOPED_TRACE(row.box);
        ASSERT_EQ(out.commands.size(), 17u);
        const Box cap = out.command<FillEllipse>(16).box;
        EXPECT_EQ(cap, (Box{static_cast<std::int16_t>(row.cx - 2), static_cast<std::int16_t>(row.cy - 2),
                            static_cast<std::int16_t>(row.cx + 3), static_cast<std::int16_t>(row.cy + 3)}));
        const Box hour = out.command<DrawNeedle>(13).box;
        // The hand's box is symmetric about the centre, so opposite edges add up to twice the
        // centre. This checks the position without repeating the hand's length.
        EXPECT_EQ(hour.x1 + hour.x2, 2 * row.cx);
        EXPECT_EQ(hour.y1 + hour.y2, 2 * row.cy);
    }
}

// Which colour each item takes through its chain; an item without one is not drawn.
TEST(Clock, ColourChainsPickEachItemsColour) {
    // The colour of each field in rgb565, rgb888 and argb8888.
    const std::map<std::string, std::array<std::uint32_t, 3>> colours{
        {"bg", {0x1106, 0x102030, 0xFF102030}},   {"fg", {0xF800, 0xFF0000, 0xFFFF0000}},
        {"tick", {0x07E0, 0x00FF00, 0xFF00FF00}}, {"border", {0x001F, 0x0000FF, 0xFF0000FF}},
        {"hour", {0x1082, 0x111111, 0xFF111111}}, {"minute", {0x2104, 0x222222, 0xFF222222}},
        {"second", {0x31A6, 0x333333, 0xFF333333}},
    };
    // The JSON text of each field under the short names that the rows use. The keys must match
    // those of the colour table, since both are read with at(), which throws on an unknown key.
    const std::map<std::string, std::string> fields{
        {"bg", R"("bg_color": "#102030")"},         {"fg", R"("fg_color": "#FF0000")"},
        {"tick", R"("tick_color": "#00FF00")"},     {"border", R"("border_color": "#0000FF")"},
        {"hour", R"("hour_color": "#111111")"},     {"minute", R"("minute_color": "#222222")"},
        {"second", R"("second_color": "#333333")"},
    };
    struct Row {
        std::vector<std::string> set;
        std::string ticks;                 // "" for none
        std::array<std::string, 3> hands;  // hour, minute, second; "" for none
        std::string cap;
    };
    // A hand takes its own colour, then fg, then tick, then border. The dots prefer tick and can
    // fall back to fg or border, but never to a hand's colour: with bg and hour alone there are no
    // dots. The cap takes the colour of the second hand or, if that is not drawn, of the minute
    // hand, then the hour hand. So bg, hour and minute give a cap in the minute colour. Border
    // colour without a width adds no ring.
    const std::vector<Row> rows{
        {{"bg", "fg"}, "fg", {"fg", "fg", "fg"}, "fg"},
        {{"border"}, "border", {"border", "border", "border"}, "border"},
        {{"bg", "tick"}, "tick", {"tick", "tick", "tick"}, "tick"},
        {{"bg", "hour"}, "", {"hour", "", ""}, "hour"},
        {{"bg", "minute"}, "", {"", "minute", ""}, "minute"},
        {{"bg", "hour", "minute"}, "", {"hour", "minute", ""}, "minute"},
        {{"bg", "tick", "minute", "second"}, "tick", {"tick", "minute", "second"}, "second"},
        {{"bg", "fg", "tick", "border"}, "tick", {"fg", "fg", "fg"}, "fg"},
        {{"bg", "tick", "border"}, "tick", {"tick", "tick", "tick"}, "tick"},
        {{"bg", "border", "hour"}, "border", {"hour", "border", "border"}, "border"},
        {{"bg"}, "", {"", "", ""}, ""},
    };
    WidgetScene scene;
    // The loop variable is both the pixel format passed to the lowering and the index into each
    // colour triple, so the triples must keep the order rgb565, rgb888, argb8888.
    for (std::uint8_t format = 0; format < 3; ++format) {
        for (const Row& row : rows) {
            std::string text = R"("x": 0, "y": 0, "w": 100, "h": 100)";
            for (const auto& name : row.set) text += ", " + fields.at(name);
            const auto out = lower_one(scene, text, format);
            SCOPED_TRACE(fmt::format("{} in format {}", text, format));
            EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());

            std::vector<std::pair<DrawKind, std::uint32_t>> expected;
            const auto add = [&](DrawKind kind, const std::string& name, std::size_t count) {
                // An empty name means the item has no colour and is not drawn, so it adds no entry
                // and the later items move up.
                if (name.empty()) return;
                for (std::size_t i = 0; i < count; ++i) expected.emplace_back(kind, colours.at(name)[format]);
            };
            // The face is drawn for bg alone. The row with just border starts directly with the
            // dots.
            if (std::ranges::find(row.set, "bg") != row.set.end()) add(DrawKind::fill_ellipse, "bg", 1);
            add(DrawKind::fill_ellipse, row.ticks, 12);
            for (const auto& hand : row.hands) add(DrawKind::draw_needle, hand, 1);
            add(DrawKind::fill_ellipse, row.cap, 1);
            std::vector<std::pair<DrawKind, std::uint32_t>> drawn;
            for (const auto& command : out.commands) {
                // The parameters are a variant, and std::get throws on a wrong alternative. A
                // command that is neither needle nor ellipse therefore fails the test here instead
                // of being compared wrongly.
                const std::uint32_t color = command.kind() == DrawKind::draw_needle
                                                ? std::get<DrawNeedle>(command.params).color
                                                : std::get<FillEllipse>(command.params).color;
                drawn.emplace_back(command.kind(), color);
            }
            EXPECT_EQ(drawn, expected);
        }
    }
}

// The ring and the opacities of every item (rgb888).
TEST(Clock, RingAndOpacitiesChainOneFactorAtATime) {
    // Alpha, then border_opacity where it applies, then the object's opacity are multiplied and
    // divided by 255 in turn. The face has 128 x 200 / 255, which gives 100; the ring has 255 x
    // 128 / 255 = 128 and then also 100. The second hand shows that results round to nearest: C0
    // is 192, and 192 x 200 / 255 = 150.6 gives 151.
    WidgetScene scene;
    const auto out = lower_one(scene, R"("x": 0, "y": 0, "w": 100, "h": 100, "bg_color": "#10203080",
        "border_color": "#0000FF", "border_width": 3, "border_opacity": 128, "opacity": 200,
        "tick_color": "#00FF0040", "hour_color": "#11111180", "minute_color": "#222222", "second_color": "#333333C0")");
    EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
    // The ring is command 1 here, so everything after it sits one place later than in the tests
    // without a ring: dots from 2, hands from 14, cap at 17.
    ASSERT_EQ(out.commands.size(), 18u);
    EXPECT_EQ(out.commands[0], disc(0x102030, {0, 0, 100, 100}, 0, 100));
    EXPECT_EQ(out.commands[1], disc(0x0000FF, {0, 0, 100, 100}, 3, 100));
    EXPECT_EQ(out.command<FillEllipse>(2).opacity, 50);
    EXPECT_EQ(out.command<DrawNeedle>(14).opacity, 100);
    EXPECT_EQ(out.command<DrawNeedle>(15).opacity, 200);
    EXPECT_EQ(out.command<DrawNeedle>(16).opacity, 151);
    // The cap takes the second hand's colour and alpha.
    EXPECT_EQ(out.commands[17], disc(0x333333, {48, 48, 53, 53}, 0, 151));
}

// A ring needs a width; border_width reads through the registry, clamped to 16 bits.
TEST(Clock, RingWidth) {
    struct Row {
        const char* width;
        std::optional<std::uint16_t> ring;
    };
    // Zero, a fraction and a string all leave the ring out without a diagnostic, while the dots,
    // hands and cap still take the border colour. The negative row shows that the value is clamped
    // and not cut: the low 16 bits of -4 would be 65532, but 65535 is expected.
    const std::vector<Row> rows{{R"("border_width": 0)", std::nullopt},
                                {R"("border_width": 2.5)", std::nullopt},
                                {R"("border_width": "3")", std::nullopt},
                                {R"("border_width": 7)", 7},
                                {R"("border_width": 70000)", 65535},
                                // A negative width reads as its bit pattern (lowering alone).
                                {R"("border_width": -4)", 65535}};
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out =
            lower_one(scene, fmt::format(R"("x": 0, "y": 0, "w": 100, "h": 100, "border_color": "#0000FF", {})", row.width));
        SCOPED_TRACE(row.width);
        EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
        // With no bg_color there is no face, so the first command is the ring when there is one
        // and otherwise the dot at 12 o'clock.
        const auto& first = out.command<FillEllipse>(0);
        if (row.ring) {
            EXPECT_EQ(first.box, (Box{0, 0, 100, 100}));
            EXPECT_EQ(first.stroke_width, *row.ring);
            EXPECT_EQ(out.commands.size(), 17u);
        } else {
            EXPECT_EQ(first.box, kDots100[0]);
            EXPECT_EQ(out.commands.size(), 16u);
        }
    }
}

// Angles: the runtime value keeps the 16-bit angle, the command's is capped at 359.
TEST(Clock, HandAnglesKeepTheir16BitValue) {
    struct Row {
        const char* angle;
        std::uint32_t value;
        std::uint16_t drawn;
    };
    // The value is cut to its low 16 bits, so 65536 becomes 0, 65537 becomes 1 and -1 becomes
    // 65535. The limit of 359 is applied to the needle command alone: 400 is kept as the state but
    // drawn at 359. A fraction or a string counts as 0.
    const std::vector<Row> rows{{R"("hour_angle": 0)", 0, 0},
                                {R"("hour_angle": 359)", 359, 359},
                                {R"("hour_angle": 400)", 400, 359},
                                {R"("hour_angle": 65536)", 0, 0},
                                {R"("hour_angle": 65537)", 1, 1},
                                {R"("hour_angle": -1)", 65535, 359},
                                {R"("hour_angle": 12.5)", 0, 0},
                                {R"("hour_angle": "90")", 0, 0}};
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_one(
            scene, fmt::format(R"("x": 0, "y": 0, "w": 100, "h": 100, "bg_color": "#102030", "hour_color": "#111111", {})",
                               row.angle));
        SCOPED_TRACE(row.angle);
        // Just the hour hand has a colour, and the dots have none. That leaves the face, the hand
        // at index 1 and the cap, with a single state.
        ASSERT_EQ(out.commands.size(), 3u);
        EXPECT_EQ(out.command<DrawNeedle>(1).angle_deg, row.drawn);
        ASSERT_EQ(out.ctx.states.size(), 1u);
        EXPECT_EQ(out.ctx.states[0].value, row.value);
    }
}

// Whose names the hands are bound under.
TEST(Clock, HandNamesArePlainWheneverABindIsLeftToTheClock) {
    // The field named bind holds any extra JSON fields for the clock. The flag says whether the
    // hands use bare names such as hour_angle or generated ones with the object's prefix.
    struct Row {
        const char* bind;
        bool plain;
    };
    // What counts is that a bind key is present, not its type: a number or null also gives plain
    // names. The targets "visible" and "color" turn this off, while an unknown target or one that
    // is no string does not. A bind_target without a bind changes nothing.
    const std::vector<Row> rows{
        {R"("name": "face")", false},
        {R"("bind": "time")", true},
        {R"("bind": 5)", true},
        {R"("bind": null)", true},
        {R"("bind": "time", "bind_target": "other")", true},
        {R"("bind": "time", "bind_target": 3)", true},
        // The dispatch takes a visibility bind away from the clock.
        {R"("bind": "time", "bind_target": "visible")", false},
        {R"("bind": 5, "bind_target": "visible")", false},
        {R"("bind": "time", "bind_target": "color")", false},
        {R"("bind_target": "color")", false},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        // The leading rect puts the clock at index 1, which shows that the prefix follows the
        // object's place in the list and not a count of clocks.
        const auto out = scene.lower(fmt::format(R"({{"objects": [{{"type": "rect", "x": 0, "y": 0, "w": 1, "h": 1}},
            {{"type": "clock", "x": 0, "y": 0, "w": 100, "h": 100, "bg_color": "#102030", "fg_color": "#FF0000", {}}}]}})",
                                                 row.bind));
        SCOPED_TRACE(row.bind);
        EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
        for (const char* hand : {"hour_angle", "minute_angle", "second_angle"}) {
            const std::string name = row.plain ? std::string(hand) : fmt::format("__obj1_{}", hand);
            EXPECT_TRUE(out.ctx.bind_ids.contains(name)) << name;
        }
        // An exact count, so a hand registered under both its plain and its generated name would
        // be noticed.
        EXPECT_EQ(out.ctx.bind_ids.size(), 3u);
    }
}

// Two bound clocks register the same public names, one state each.
TEST(Clock, TwoBoundClocksShareTheirHandNames) {
    // The values of bind, a and b, appear in no name: both clocks register the three plain hand
    // names. There are still six states, since each clock keeps its own angles.
    WidgetScene scene;
    const auto out = scene.lower(R"({"objects": [
        {"type": "clock", "x": 0, "y": 0, "w": 50, "h": 50, "bg_color": "#102030", "fg_color": "#FF0000", "bind": "a"},
        {"type": "clock", "x": 60, "y": 0, "w": 50, "h": 50, "bg_color": "#102030", "fg_color": "#FF0000", "bind": "b",
         "hour_angle": 30}]})");
    EXPECT_EQ(out.ctx.states.size(), 6u);
    EXPECT_EQ(out.ctx.bind_ids.size(), 3u);
    // The slot lookup by name gives the clock registered last. The first clock holds slots 0 to 2,
    // so hour_angle now leads to slot 3, the second clock's hour hand with its 30 degrees.
    EXPECT_EQ(out.ctx.state_slots.at("hour_angle"), 3);
    EXPECT_EQ(out.ctx.states[3].value, 30u);
}

// What stops a clock, and what it reports.
TEST(Clock, ReportsAndStops) {
    WidgetScene scene;
    // These diagnostics are shared by several rows. They concern the object as a whole, so the
    // path ends at $.objects[0] while the property names one field to look at.
    const auto size = scene.located("error", "QENC-RS-CLOCK-SIZE", "clock requires a square bounding box of at least 16 px",
                                    "$.objects[0]", 0, "w");
    const auto colour =
        scene.located("error", "QENC-RS-CLOCK-COLOR", "clock requires bg_color or border_color", "$.objects[0]", 0, "bg_color");
    const auto bounds = scene.located("error", "QENC-RS-OBJECT-BOUNDS",
                                      "$.objects[0] rectangle exceeds QSB i16 coordinate range", "$.objects[0]", 0, "x");
    // The text arrives with its quotes because the message shows the colour as a quoted string.
    const auto bad = [&](const char* field, const char* text) {
        return scene.located("error", "QENC-RS-COLOR-FORMAT", fmt::format("invalid color {}; expected #RRGGBB or #RRGGBBAA", text),
                             fmt::format("$.objects[0].{}", field), 0, field);
    };
    struct Row {
        std::string fields;
        std::vector<diagnostics::Diagnostic> diagnostics;
        std::size_t commands;
    };
    // Size, position and the need for a face or border colour stop the clock completely. An
    // fg_color does not satisfy that need, and the unreadable "navy" counts as absent, so it
    // brings two errors. A 16 px box at 32760 would end at 32776, beyond 32767. Bad colours for
    // dots and hands are each reported, but the face is still drawn, which is the one command in
    // the last row.
    const std::vector<Row> rows{
        {R"("x": 0, "y": 0, "w": 100, "h": 90, "bg_color": "#102030")", {size}, 0},
        {R"("x": 0, "y": 0, "w": 15, "h": 15, "bg_color": "#102030")", {size}, 0},
        {R"("x": 0, "y": 0, "w": 16, "h": 16, "bg_color": "#102030")", {}, 1},
        {R"("x": 0, "y": 0, "w": 100, "h": 100, "fg_color": "#FF0000")", {colour}, 0},
        {R"("x": 0, "y": 0, "w": 100, "h": 100, "bg_color": "navy", "fg_color": "#FF0000")",
         {bad("bg_color", R"("navy")"), colour}, 0},
        {R"("x": 32760, "y": 0, "w": 16, "h": 16, "bg_color": "#102030")", {bounds}, 0},
        {R"("x": 0, "y": 0, "w": 100, "h": 100, "bg_color": "#102030", "fg_color": "red", "tick_color": "green",
            "hour_color": "#1", "minute_color": "#22", "second_color": "#333")",
         {bad("fg_color", R"("red")"), bad("tick_color", R"("green")"), bad("hour_color", R"("#1")"),
          bad("minute_color", R"("#22")"), bad("second_color", R"("#333")")},
         1},
    };
    for (const Row& row : rows) {
        const auto out = lower_one(scene, row.fields);
        SCOPED_TRACE(row.fields);
        EXPECT_EQ(out.diagnostics, row.diagnostics) << json::to_compact(out.reported());
        EXPECT_EQ(out.commands.size(), row.commands);
        // No row draws a hand: either the clock stops, or no usable colour is left for the hands.
        // A hand that is not drawn registers no state.
        EXPECT_TRUE(out.ctx.states.empty());
    }
}

// A dot off the coordinate range is left out silently; the others, the hands
// and the cap still draw.
TEST(Clock, SkipsAnOffRangeTickDot) {
    // The face itself just fits, as 32751 + 16 = 32767. The border colour has no width, so neither
    // face nor ring is drawn and the dots start at command 0.
    WidgetScene scene;
    const auto out = lower_one(scene, R"("x": 32751, "y": 0, "w": 16, "h": 16, "border_color": "#0000FF")");
    EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
    // Eleven dots (3 o'clock would end at 32768), three hands, the cap.
    ASSERT_EQ(out.commands.size(), 15u);
    // Commands 2 and 3 are the dots at 2 and 4 o'clock, with the same horizontal extent. They are
    // neighbours because the dot between them is left out and leaves no gap in the indices.
    EXPECT_EQ(out.command<FillEllipse>(2).box, (Box{32764, 4, 32767, 7}));
    EXPECT_EQ(out.command<FillEllipse>(3).box, (Box{32764, 10, 32767, 13}));
    EXPECT_EQ(out.commands[11].kind(), DrawKind::draw_needle);
    EXPECT_EQ(out.commands[14].kind(), DrawKind::fill_ellipse);
    EXPECT_EQ(out.ctx.states.size(), 3u);
}

}  // namespace
}  // namespace qenc::widgets
