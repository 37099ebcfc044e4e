/*
 * Checks the spinner, a turning ring that is lowered to a looping image of 24 frames and a blit
 * that shows it. The tests follow the way from fields to picture: spinner_geometry turns JSON and
 * a side into thickness and timing, downsample_frame shrinks a canvas four times as wide as the
 * side, and lower_spinner stores the frames as an image resource which the blit names through
 * res_refs. The lowering tests call lower_spinner alone through lower_spinners, so the commands
 * they see are its own; the last test goes through the full dispatch instead.
 */
#include "widgets/spinner/spinner.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/anim_fixtures.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "support/peak_memory.hpp"
#include "support/scene.hpp"

namespace qenc::spinner {
namespace {

using image::testing::frame_record;
using image::testing::pixel_at;
using image::testing::play_qoi_payload;
using scene::ir::BlitAlpha;
using scene::ir::Box;
using scene::ir::DrawKind;
using widgets::WidgetLowerContext;
using widgets::test::Lowered;
using widgets::test::WidgetScene;

using Pixel = std::array<std::uint8_t, 4>;

// Looks up the number that the format spec gives a named enum value, so the tests need not repeat
// it. Both names must exist in the spec, because the result is dereferenced without a check.
std::uint8_t common_code(std::string_view enum_name, std::string_view value) {
    return static_cast<std::uint8_t>(*widgets::test::format_spec().common_enum_value(enum_name, value));
}

// The spinner lowerer alone, without the frame, image and text passes of the dispatch.
Lowered lower_spinners(const WidgetScene& scene, const std::string& objects, std::uint8_t pixel_format = 1) {
    // The objects text has to be a complete JSON array, brackets included; the doubled braces
    // become the scene object around it.
    return scene.lower_with(fmt::format(R"({{"objects": {}}})", objects), {.pixel_format = pixel_format},
                            [](WidgetLowerContext& input) {
                                // The callback answers true whatever became of the object; the
                                // tests learn of failures from the diagnostics and the commands.
                                lower_spinner(input);
                                return true;
                            });
}

// Keeps the order of the commands, so a comparison checks both their number and their sequence.
std::vector<DrawKind> kinds(const Lowered& out) {
    std::vector<DrawKind> list;
    for (const auto& command : out.commands) list.push_back(command.kind());
    return list;
}

// An automatic thickness is side / 8 but at least 4, even on a side of 1. An authored one has no
// such minimum and is capped at side / 2: 30 on a side of 48 becomes 24, and 5 on a side of 1
// becomes 0. Integer speeds above zero are held within 100 and 60000 ms; a negative, fractional or
// textual speed means the default of 1000. The delay is the period over 24 frames, rounded down:
// 2399 / 24 = 99.
TEST(SpinnerGeometry, ThicknessPeriodAndDelayFromTheFields) {
    struct Row {
        const char* fields;
        std::uint32_t side;
        std::uint32_t thickness;
        std::uint32_t period;
        std::uint16_t delay;
    };
    // The text {} is an empty JSON object here. It reaches fmt only as an argument, so it is not
    // taken for a placeholder.
    const std::vector<Row> rows{
        {"{}", 48, 6, 1000, 41},
        // 20 / 8 = 2 is raised to the least thickness.
        {"{}", 20, 4, 1000, 41},
        {"{}", 1, 4, 1000, 41},
        {"{}", 1024, 128, 1000, 41},
        {R"({"thickness": 30})", 48, 24, 1000, 41},
        {R"({"thickness": 3})", 48, 3, 1000, 41},
        {R"({"thickness": 5})", 1, 0, 1000, 41},
        {R"({"thickness": 0})", 48, 6, 1000, 41},
        {R"({"speed": 50})", 48, 6, 100, 4},
        {R"({"speed": 100})", 48, 6, 100, 4},
        {R"({"speed": 60000})", 48, 6, 60000, 2500},
        {R"({"speed": 100000})", 48, 6, 60000, 2500},
        {R"({"speed": -5})", 48, 6, 1000, 41},
        {R"({"speed": 1.5})", 48, 6, 1000, 41},
        {R"({"speed": "fast"})", 48, 6, 1000, 41},
        {R"({"speed": 2399})", 48, 6, 2399, 99},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("{} at {}", row.fields, row.side));
        const SpinnerGeometry geometry = spinner_geometry(qenc::test::scene::value(row.fields), row.side);
        EXPECT_EQ(geometry.side, row.side);
        EXPECT_EQ(geometry.canvas(), row.side * 4);
        EXPECT_EQ(geometry.thickness, row.thickness);
        EXPECT_EQ(geometry.period_ms, row.period);
        EXPECT_EQ(geometry.delay_ms(), row.delay);
    }
}

TEST(SpinnerDownsample, AveragesTheCanvasDownToTheSide) {
    // A 2-pixel spinner renders on an 8 x 8 canvas: each target pixel is
    // the mean of a 4 x 4 block.
    const SpinnerGeometry geometry{2, 4, 1000};
    // Four bytes a pixel, all zero, so whatever the loops leave alone is transparent black.
    std::vector<std::uint8_t> canvas(8 * 8 * 4, 0);
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = 0; column < 2; ++column) {
            // Rows 0 to 3 and columns 0 to 1 are painted, which is the left half of the first 4 x
            // 4 block, 8 of its 16 pixels.
            const std::size_t at = (row * 8 + column) * 4;
            canvas[at] = 200;
            canvas[at + 3] = 255;
        }
    }
    const auto frame = downsample_frame(geometry, canvas);
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    EXPECT_EQ(frame->delay_ms, 41);
    const std::vector<std::uint8_t> pixels(frame->pixels.begin(), frame->pixels.end());
    // Half the block at 200 gives 100, and half at 255 gives 127.5, cut to 127. Red is averaged as
    // stored, without weighting by alpha, which would have kept it at 200. The other three blocks
    // stay zero.
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{100, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A canvas of the wrong length has to come back as an error instead of being read: 8 x 8 x 4 =
    // 256 bytes are needed and 10 are given.
    const auto wrong = downsample_frame(geometry, std::span(canvas).first(10));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "source image of 8x8 pixels must hold 8x8x4 bytes, not 10");
}

// A spinner is square: its side is the smaller of w and h, here 48 out of 48 by 60. The square
// sits at the object's top left corner and is not centred in the longer direction, so the box ends
// at 5 + 48 = 53 and 7 + 48 = 55.
TEST(LowerSpinner, OneLoopingAnimationOfTwentyFourFramesBlittedAtTheSide) {
    WidgetScene scene;
    struct Row {
        std::uint8_t pixel_format;
        const char* alpha_mode;
    };
    for (const Row& row : std::vector<Row>{{0, "a8_plane"}, {1, "straight"}, {2, "straight"}}) {
        SCOPED_TRACE(static_cast<int>(row.pixel_format));
        const auto out = lower_spinners(
            scene, R"([{"type": "spinner", "x": 5, "y": 7, "w": 48, "h": 60, "fg_color": "#FF0000"}])",
            row.pixel_format);
        EXPECT_TRUE(out.diagnostics.empty());
        ASSERT_EQ(out.commands.size(), 1u);
        const auto& blit = out.command<BlitAlpha>(0);
        EXPECT_EQ(blit.box, (Box{5, 7, 53, 55}));
        EXPECT_EQ(blit.opacity, 255);
        EXPECT_EQ(blit.alpha_mode, common_code("alpha_mode", row.alpha_mode));
        EXPECT_FALSE(blit.state.has_value());
        // This is a position in res_refs, not the image's id; the entry there leads on to the id.
        EXPECT_EQ(blit.res_ref, 0);

        ASSERT_EQ(out.resources->images().size(), 1u);
        const auto& [id, image] = out.resources->images().front();
        EXPECT_EQ(out.resources->res_refs(),
                  (std::vector<scene::ir::ResourceRef>{{id, out.resources->image_kind(), 0}}));
        EXPECT_EQ(image.width, 48);
        EXPECT_EQ(image.height, 48);
        EXPECT_EQ(image.frame_count, 24u);
        EXPECT_EQ(image.alpha_mode, blit.alpha_mode);
        EXPECT_EQ(image.source, "$.objects[0]");
        EXPECT_EQ(image.codec, common_code("codec", "anim_qoi"));
        EXPECT_EQ(qenc::test::u16_at(image.data, 2), 0) << "loop count: forever";
        // Since the delay is rounded down, a turn takes 24 * 41 = 984 ms and not the full 1000.
        for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(frame_record(image.data, i).duration_ms, 41) << i;
    }
}

// The arc moves on by 360 / 24 = 15 degrees a frame, so frame 6 is a quarter turn ahead of frame
// 0. The probes sit on both sides of the arc's start, where an error in angle or direction shows
// first.
TEST(LowerSpinner, FramesShowTheLitArcTurningOnTheTrack) {
    WidgetScene scene;
    const Pixel red{255, 0, 0, 255};
    const Pixel grey{0x40, 0x40, 0x40, 255};
    const Pixel clear{0, 0, 0, 0};
    // One pixel of one frame, with the colour expected for a spinner without bg_color and for one
    // with it. The two differ only on the unlit part of the ring.
    struct Probe {
        const char* name;
        std::size_t frame;
        std::uint32_t column, row;
        Pixel without_track;
        Pixel with_track;
    };
    // 48 px: the ring runs from radius 14.5 to 20.5 around (24, 24).
    const std::vector<Probe> probes{
        {"frame 0 starts at 12 o'clock", 0, 24, 6, red, red},
        {"just left of 12 o'clock ends the turn", 0, 23, 6, clear, grey},
        {"frame 6 starts at 3 o'clock", 6, 41, 24, red, red},
        {"just above 3 o'clock is behind frame 6's arc", 6, 41, 23, clear, grey},
        {"frame 0's arc reaches 3 o'clock", 0, 41, 24, red, red},
        {"the centre stays transparent", 3, 24, 24, clear, clear},
        {"the corner stays transparent", 3, 0, 0, clear, clear},
    };
    // These are the two formats for which the test above expects straight alpha.
    for (const std::uint8_t pixel_format : {1, 2}) {
        const auto bare = lower_spinners(
            scene, R"([{"type": "spinner", "x": 0, "y": 0, "w": 48, "h": 48, "fg_color": "#FF0000"}])",
            pixel_format);
        const auto tracked = lower_spinners(scene, R"([{"type": "spinner", "x": 0, "y": 0, "w": 48, "h": 48,
            "fg_color": "#FF0000", "bg_color": "#404040"}])",
                                            pixel_format);
        // The image and frame counts are asserted before front() and the probes' frame numbers are
        // used as indexes.
        ASSERT_EQ(bare.resources->images().size(), 1u);
        ASSERT_EQ(tracked.resources->images().size(), 1u);
        const auto bare_frames = play_qoi_payload(bare.resources->images().front().second.data, 48, 48);
        const auto tracked_frames = play_qoi_payload(tracked.resources->images().front().second.data, 48, 48);
        ASSERT_EQ(bare_frames.size(), 24u);
        ASSERT_EQ(tracked_frames.size(), 24u);
        for (const Probe& p : probes) {
            SCOPED_TRACE(fmt::format("{} ({})", p.name, pixel_format));
            EXPECT_EQ(pixel_at(bare_frames[p.frame], 48, p.column, p.row), p.without_track);
            EXPECT_EQ(pixel_at(tracked_frames[p.frame], 48, p.column, p.row), p.with_track);
        }
        // Antialiasing: the ring's outer edge is partly covered.
        const Pixel edge = pixel_at(bare_frames[0], 48, 24, 3);
        // The centre of pixel (24, 3) is at (24.5, 3.5), about 20.5 away from (24, 24), so the
        // outer edge runs right through it and its alpha has to lie strictly between the extremes.
        EXPECT_GT(edge[3], 0);
        EXPECT_LT(edge[3], 255);
    }
}

// Two equal green spinners and a blue one make two images but three references. Position plays no
// part in whether an image is shared.
TEST(LowerSpinner, IdenticalSpinnersShareTheResourceButNotTheReference) {
    WidgetScene scene;
    const auto out = lower_spinners(scene, R"([
        {"type": "spinner", "x": 0, "y": 0, "w": 24, "h": 24, "fg_color": "#00FF00"},
        {"type": "spinner", "x": 30, "y": 0, "w": 24, "h": 24, "fg_color": "#00FF00"},
        {"type": "spinner", "x": 60, "y": 0, "w": 24, "h": 24, "fg_color": "#0000FF"}])");
    EXPECT_TRUE(out.diagnostics.empty());
    ASSERT_EQ(out.resources->images().size(), 2u);
    const std::uint32_t first = out.resources->images()[0].first;
    const std::uint32_t second = out.resources->images()[1].first;
    const std::uint8_t kind = out.resources->image_kind();
    EXPECT_EQ(out.resources->res_refs(),
              (std::vector<scene::ir::ResourceRef>{{first, kind, 0}, {first, kind, 0}, {second, kind, 0}}));
    ASSERT_EQ(out.commands.size(), 3u);
    // Each blit has a reference of its own, numbered in object order, even where two references
    // carry the same image id.
    for (std::uint16_t i = 0; i < 3; ++i) EXPECT_EQ(out.command<BlitAlpha>(i).res_ref, i);
}

// A missing fg_color is an error here, while slider and progress only warn about it. An unparsable
// one is reported twice, first for its format and then as missing. For the bounds row, 32760 + 20
// = 32780 passes 32767, and the parent row makes object 0 its own parent.
TEST(LowerSpinner, ReportsWhatItCannotDraw) {
    WidgetScene scene;
    // A shadow is the one fill_round_rect these rows can produce, so its presence shows that
    // lowering got past it before giving up on the ring.
    const std::string shadow = R"("shadow_color": "#000000", "shadow_offset_x": 2)";
    struct Row {
        std::string object;
        std::vector<DrawKind> commands;
        std::vector<diagnostics::Diagnostic> reported;
    };
    const std::vector<Row> rows{
        {R"({"type": "spinner", "x": 0, "y": 0, "w": 0, "h": 20, "fg_color": "#FF0000"})", {},
         {scene.located("warning", "QENC-RS-INVALID-SIZE",
                        "spinner has non-positive width or height; it will not be rendered", "$.objects[0]", 0, "w")}},
        {R"({"type": "spinner", "x": 32760, "y": 0, "w": 20, "h": 20, "fg_color": "#FF0000"})", {},
         {scene.located("error", "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                        "$.objects[0]", 0, "x")}},
        {R"({"type": "spinner", "x": 0, "y": 0, "w": 20, "h": 20, "parent": 0, "fg_color": "#FF0000"})", {},
         {scene.located("error", "QENC-RS-PARENT-CYCLE", "$.objects[0] participates in a parent cycle",
                        "$.objects[0].parent", 0, "parent")}},
        // The shadow stays when the spinner itself cannot be drawn.
        {fmt::format(R"({{"type": "spinner", "x": 0, "y": 0, "w": 20, "h": 20, {}}})", shadow),
         {DrawKind::fill_round_rect},
         {scene.located("error", "QENC-RS-SPINNER-COLOR", "spinner requires fg_color", "$.objects[0].fg_color", 0,
                        "fg_color")}},
        {fmt::format(R"({{"type": "spinner", "x": 0, "y": 0, "w": 20, "h": 20, "fg_color": "#12345", {}}})", shadow),
         {DrawKind::fill_round_rect},
         {scene.located("error", "QENC-RS-COLOR-FORMAT", "invalid color \"#12345\"; expected #RRGGBB or #RRGGBBAA",
                        "$.objects[0].fg_color", 0, "fg_color"),
          scene.located("error", "QENC-RS-SPINNER-COLOR", "spinner requires fg_color", "$.objects[0].fg_color", 0,
                        "fg_color")}},
        {fmt::format(R"({{"type": "spinner", "x": 0, "y": 0, "w": 1025, "h": 3000, "fg_color": "#FF0000", {}}})",
                     shadow),
         {DrawKind::fill_round_rect},
         {scene.located("error", "QENC-RS-SPINNER",
                        "spinner side of 1025 px (the smaller of w and h) is above the limit of 1024 px",
                        "$.objects[0]", 0, "w")}},
        // An unusable track leaves the unlit ring transparent.
        {R"({"type": "spinner", "x": 0, "y": 0, "w": 20, "h": 20, "fg_color": "#FF0000", "bg_color": 7})",
         {DrawKind::blit_alpha},
         {scene.located("error", "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                        "$.objects[0].bg_color", 0, "bg_color")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        const auto out = lower_spinners(scene, fmt::format("[{}]", row.object));
        EXPECT_EQ(kinds(out), row.commands);
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.reported));
        // Unless a blit was made, neither an image nor a reference may be left behind, since no
        // command would use it.
        if (row.commands.size() != 1 || row.commands[0] != DrawKind::blit_alpha) {
            EXPECT_TRUE(out.resources->images().empty());
            EXPECT_TRUE(out.resources->res_refs().empty());
        }
    }
}

// A side of 1024 is the largest one accepted. Its canvas takes 4096 x 4096 x 4 bytes = 64 MiB, so
// each canvas has to be released or reused before the next frame.
TEST(LowerSpinner, TheLargestSideRendersOneCanvasAtATime) {
    // 24 canvases of 4096 x 4096 would need 1.5 GiB; one at a time stays far below.
    WidgetScene scene;
    // The whole lowering runs inside the callback so that its peak is measured. A failed ASSERT in
    // there returns from the lambda only.
    qenc::test::expect_peak_below(600 * 1024, [&] {
        const auto out = lower_spinners(
            scene, R"([{"type": "spinner", "x": 0, "y": 0, "w": 1024, "h": 1100, "fg_color": "#FF0000"}])");
        EXPECT_TRUE(out.diagnostics.empty());
        ASSERT_EQ(out.commands.size(), 1u);
        EXPECT_EQ(out.command<BlitAlpha>(0).box, (Box{0, 0, 1024, 1024}));
        ASSERT_EQ(out.resources->images().size(), 1u);
        EXPECT_EQ(out.resources->images().front().second.width, 1024);
    });
}

// The spinner draws its own shadow and blit; border and outline follow from the dispatch, so they
// lie over the ring.
TEST(LowerSpinner, TheDispatchAddsFrameImageAndTextAfterTheBlit) {
    WidgetScene scene;
    const auto out = scene.lower(R"({"objects": [{"type": "spinner", "x": 2, "y": 2, "w": 20, "h": 20,
        "fg_color": "#FF0000", "opacity": 128, "shadow_color": "#000000", "border_color": "#00FF00",
        "border_width": 2, "outline_color": "#0000FF", "outline_width": 1}]})");
    EXPECT_TRUE(out.handled[0]);
    EXPECT_TRUE(out.diagnostics.empty());
    EXPECT_EQ(kinds(out), (std::vector<DrawKind>{DrawKind::fill_round_rect, DrawKind::blit_alpha,
                                                 DrawKind::fill_round_rect, DrawKind::fill_round_rect}));
    // The shadow takes index 0, which puts the blit at 1. The object's opacity reaches it as the
    // blit's own opacity.
    EXPECT_EQ(out.command<BlitAlpha>(1).opacity, 128);
}

}  // namespace
}  // namespace qenc::spinner
