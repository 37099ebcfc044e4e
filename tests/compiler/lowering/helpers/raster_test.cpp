/*
 * Checks image downscaling and spinner drawing byte by byte on RGBA buffers of four bytes per
 * pixel, stored row by row. Both return either pixels or an error with a kind and a message, so
 * tests assert success before they look at the value. Spinner frames are made in two ways, as a
 * complete list or one at a time on a reused canvas, and the two are compared with each other. The
 * remaining tests fix colour widening, empty results and the size limits.
 */
#include "lowering/helpers/raster.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qenc::helpers {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// An image from its pixels, row by row.
Rgba8 image(const std::vector<Pixel>& pixels) {
    Rgba8 out;
    for (const Pixel& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes a square frame, so size serves as the row length. Column 16, row 5 of a 32-pixel frame
// starts at byte (5 * 32 + 16) * 4 = 704. The row is widened before the multiplication, and the
// pixel has to lie inside the frame.
Pixel pixel_at(const Rgba8& frame, std::uint32_t size, std::uint32_t column, std::uint32_t row) {
    const std::size_t at = (std::size_t{row} * size + column) * 4;
    return {frame[at], frame[at + 1], frame[at + 2], frame[at + 3]};
}

TEST(DownscaleRgbaArea, AveragesTheCoveredSourceArea) {
    struct Case {
        std::string_view name;
        std::uint32_t source_width, source_height;
        std::vector<Pixel> source;
        std::uint32_t target_width, target_height;
        std::vector<Pixel> expected;
    };
    // Each channel is averaged on its own and rounded down: the first block's red is (1 + 2 + 2 +
    // 2) / 4 = 1 and its alpha (3 * 255 + 254) / 4 = 254. Alpha does not weight the colours, so
    // pixels with alpha 0 count in full. Partly covered source pixels count as whole ones: for 5
    // columns to 2 the first target covers 0 to 2.5 and averages columns 0 to 2, (3 + 3 + 9) / 3 =
    // 5. For 2 rows to 3 the middle row touches both source rows, (30 + 90) / 2 = 60.
    const Case cases[] = {
        {"2x2 blocks, sums rounded down", 4, 4,
         {{1, 0, 0, 255}, {2, 4, 0, 255}, {10, 10, 10, 0}, {10, 10, 10, 0},
          {2, 4, 9, 255}, {2, 4, 0, 254}, {10, 10, 10, 0}, {20, 30, 40, 4},
          {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 255, 255, 255},
          {0, 0, 0, 0}, {0, 0, 0, 3}, {255, 255, 255, 255}, {255, 255, 255, 255}},
         2, 2,
         {{1, 3, 2, 254}, {12, 15, 17, 1}, {0, 0, 0, 0}, {255, 255, 255, 255}}},
        {"3 columns to 2: the middle column is shared", 3, 1,
         {{10, 0, 0, 255}, {20, 0, 0, 255}, {40, 0, 0, 255}}, 2, 1,
         {{15, 0, 0, 255}, {30, 0, 0, 255}}},
        {"5 columns to 2: three source columns each", 5, 1,
         {{3, 0, 0, 0}, {3, 0, 0, 0}, {9, 0, 0, 0}, {30, 0, 0, 0}, {60, 0, 0, 0}}, 2, 1,
         {{5, 0, 0, 0}, {33, 0, 0, 0}}},
        {"1x1 to 2x2 repeats the pixel", 1, 1, {{7, 8, 9, 10}}, 2, 2,
         {{7, 8, 9, 10}, {7, 8, 9, 10}, {7, 8, 9, 10}, {7, 8, 9, 10}}},
        {"same size copies", 2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}, 2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"2 rows to 3: each target row covers one source row", 1, 2, {{30, 0, 0, 0}, {90, 0, 0, 0}}, 1, 3,
         {{30, 0, 0, 0}, {60, 0, 0, 0}, {90, 0, 0, 0}}},
        {"an empty source gives transparent pixels", 0, 0, {}, 2, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"target width 0", 2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}, 0, 5, {}},
        {"target height 0", 2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}, 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgba8 source = image(c.source);
        const auto scaled = downscale_rgba_area(source, c.source_width, c.source_height, c.target_width,
                                                c.target_height);
        ASSERT_TRUE(scaled.has_value()) << scaled.error().message;
        EXPECT_EQ(*scaled, image(c.expected));
    }
}

TEST(DownscaleRgbaArea, RefusesASourceOfTheWrongSize) {
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
        std::string message;
    };
    // One byte too few and one too many are both refused. 65536 * 65536 * 4 is 2 to the power of
    // 34, which is 0 in 32 bits, so a 32-bit size check would accept the empty buffer.
    const Case cases[] = {
        {2, 2, 15, "source image of 2x2 pixels must hold 2x2x4 bytes, not 15"},
        {2, 2, 17, "source image of 2x2 pixels must hold 2x2x4 bytes, not 17"},
        // The byte count of this one would wrap 32 bits.
        {65536, 65536, 0, "source image of 65536x65536 pixels must hold 65536x65536x4 bytes, not 0"},
    };
    for (const Case& c : cases) {
        // Parentheses matter here: they ask for c.bytes bytes of value 1, where braces would make
        // a two-element list.
        const Rgba8 source(c.bytes, 1);
        const auto scaled = downscale_rgba_area(source, c.width, c.height, 1, 1);
        ASSERT_FALSE(scaled.has_value()) << c.message;
        EXPECT_EQ(scaled.error().kind, RasterErrorKind::Source);
        EXPECT_EQ(scaled.error().message, c.message);
    }
}

TEST(RenderSpinnerFrames, RingArcTrackAndCoverage) {
    // Size 32, thickness 4: centre 16, ring from radius 8 to 12.
    constexpr std::uint32_t size = 32;
    constexpr std::uint32_t rgb888 = 1;
    // Eight frames to a turn put 45 degrees between the starts of neighbouring frames, so frame 2
    // starts 90 degrees after frame 0.
    const auto frames = render_spinner_frames(size, 4, 8, 0x102030, std::nullopt, rgb888);
    ASSERT_TRUE(frames.has_value()) << frames.error().message;
    ASSERT_EQ(frames->size(), 8u);
    for (const Rgba8& frame : *frames) EXPECT_EQ(frame.size(), size * size * 4);

    const auto with_track = render_spinner_frames(size, 4, 8, 0x102030, 0xA0B0C0, rgb888);
    ASSERT_TRUE(with_track.has_value()) << with_track.error().message;
    ASSERT_EQ(with_track->size(), 8u);

    const Pixel arc{0x10, 0x20, 0x30, 255};
    const Pixel track{0xA0, 0xB0, 0xC0, 255};
    const Pixel clear{0, 0, 0, 0};
    struct Probe {
        std::string_view name;
        std::size_t frame;
        std::uint32_t column, row;
        Pixel without_track;
        Pixel with_track;
    };
    // The partial alphas fit a ramp one pixel wide around each ring edge. The centre of pixel (16,
    // 4) is 11.511 from the middle; 12.5 - 11.511 = 0.989, and times 255 that is 252. Pixel (19,
    // 8) is at 8.277; 8.277 - 7.5 = 0.777 gives 198. Coverage scales alpha alone and leaves the
    // colour bytes at full value. The track shows where the ring is free of the arc, never in the
    // centre or the corner.
    const Probe probes[] = {
        {"just right of straight up starts frame 0's arc", 0, 16, 5, arc, arc},
        {"just left of straight up is the end of the turn", 0, 15, 5, clear, track},
        {"near the outer edge: partial coverage", 0, 16, 4, {0x10, 0x20, 0x30, 252}, {0x10, 0x20, 0x30, 252}},
        {"near the inner edge: partial coverage", 0, 19, 8, {0x10, 0x20, 0x30, 198}, {0x10, 0x20, 0x30, 198}},
        {"23 degrees below the x axis is past frame 0's arc", 0, 26, 20, clear, track},
        {"frame 2 starts 90 degrees later and covers it", 2, 26, 20, arc, arc},
        {"frame 2 no longer covers straight up", 2, 16, 5, clear, track},
        {"the centre stays transparent", 0, 16, 16, clear, clear},
        {"a corner stays transparent", 3, 0, 0, clear, clear},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(pixel_at((*frames)[p.frame], size, p.column, p.row), p.without_track);
        EXPECT_EQ(pixel_at((*with_track)[p.frame], size, p.column, p.row), p.with_track);
    }
}

TEST(SpinnerRenderer, EachFrameMatchesTheWholeListWhateverTheOrder) {
    // The renderer reuses one canvas: a frame drawn after another must not
    // keep any of the earlier frame's arc.
    for (const std::optional<std::uint32_t> track : {std::optional<std::uint32_t>(), std::optional(0xA0B0C0u)}) {
        SCOPED_TRACE(track.has_value() ? "with track" : "without track");
        const auto all = render_spinner_frames(40, 6, 12, 0x102030, track, 1);
        ASSERT_TRUE(all.has_value()) << all.error().message;
        auto renderer = SpinnerRenderer::create(40, 6, 12, 0x102030, track, 1);
        ASSERT_TRUE(renderer.has_value()) << renderer.error().message;
        EXPECT_EQ(renderer->size(), 40u);
        EXPECT_EQ(renderer->frame_count(), 12u);
        // The order jumps back, reaches the last frame and asks for frame 6 twice in a row, so the
        // result must not depend on what was drawn before.
        for (const std::uint32_t k : {5u, 0u, 11u, 6u, 6u, 1u}) {
            const std::span<const std::uint8_t> frame = renderer->render(k);
            // The span is compared before the next render call, because that call draws on the
            // same canvas.
            EXPECT_EQ(Rgba8(frame.begin(), frame.end()), (*all)[k]) << "frame " << k;
        }
    }
}

TEST(SpinnerRenderer, RefusesAFrameBeyondThirtyTwoBitsOfBytes) {
    // 32768 * 32768 * 4 is exactly 2 to the power of 32, one more than 32 bits can hold, which
    // makes 32767 the largest accepted size.
    const auto refused = SpinnerRenderer::create(32768, 4, 24, 0, std::nullopt, 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, RasterErrorKind::Size);
    EXPECT_EQ(refused.error().message,
              "spinner frame of 32768x32768 pixels does not fit in 32 bits of bytes; the size must be below 32768");

    // Size 0 is not an error: the renderer is created, and a frame is simply an empty span.
    auto empty = SpinnerRenderer::create(0, 4, 3, 0, std::nullopt, 1);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->render(2).empty());
}

TEST(RenderSpinnerFrames, ColourWordsWidenByPixelFormat) {
    struct Case {
        std::uint32_t word;
        std::uint8_t pixel_format;
        std::array<std::uint8_t, 3> rgb;
    };
    // Format 0 splits the word into 5, 6 and 5 bits and fills the low bits of each channel from
    // its own high bits: red 16 becomes 16 * 8 + 16 / 4 = 132, green 32 becomes 32 * 4 + 32 / 16 =
    // 130. The other formats tested take the low 24 bits and ignore the top byte, so 0xAB123456
    // gives the same colour as 0x123456.
    const Case cases[] = {
        {0xF800, 0, {255, 0, 0}},
        {0x07E0, 0, {0, 255, 0}},
        {0x001F, 0, {0, 0, 255}},
        // Bit replication: 5-bit 16 -> 132, 6-bit 32 -> 130, 5-bit 1 -> 8.
        {0x8001, 0, {132, 0, 8}},
        {0x0400, 0, {0, 130, 0}},
        {0x123456, 1, {0x12, 0x34, 0x56}},
        {0xFF123456, 2, {0x12, 0x34, 0x56}},
        {0xAB123456, 7, {0x12, 0x34, 0x56}},
    };
    for (const Case& c : cases) {
        const auto frames = render_spinner_frames(32, 4, 1, c.word, std::nullopt, c.pixel_format);
        ASSERT_TRUE(frames.has_value()) << frames.error().message;
        const Pixel expected{c.rgb[0], c.rgb[1], c.rgb[2], 255};
        // With this size and thickness, pixel (16, 5) lies fully inside frame 0's arc, so alpha is
        // 255 and the colour can be compared exactly.
        EXPECT_EQ(pixel_at(frames->front(), 32, 16, 5), expected) << std::hex << c.word;
    }
}

TEST(RenderSpinnerFrames, EmptySetsAndRefusedSizes) {
    const auto none = render_spinner_frames(32, 4, 0, 0, std::nullopt, 1);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    const auto dotless = render_spinner_frames(0, 4, 3, 0, std::nullopt, 1);
    ASSERT_TRUE(dotless.has_value());
    // Size 0 still yields one entry per frame, three empty buffers here, whereas a frame count of
    // 0 yields an empty list.
    EXPECT_EQ(*dotless, std::vector<Rgba8>(3));

    // No frames to draw: nothing is sized, so nothing is refused.
    const auto nothing_large = render_spinner_frames(40000, 4, 0, 0, std::nullopt, 1);
    ASSERT_TRUE(nothing_large.has_value());
    EXPECT_TRUE(nothing_large->empty());

    struct Refused {
        std::uint32_t size;
        std::uint32_t frames;
        RasterErrorKind kind;
        std::string message;
    };
    // The size limit is checked per frame and comes first. 32767 passes it with 32767 * 32767 * 4
    // = 4294705156 bytes, but 4294967295 such frames need about 1.8e19 bytes, so that request
    // fails as Memory and not as Size.
    const Refused refused[] = {
        {32768, 1, RasterErrorKind::Size,
         "spinner frame of 32768x32768 pixels does not fit in 32 bits of bytes; the size must be below 32768"},
        // Its byte count would wrap 64 bits.
        {4294967295u, 24, RasterErrorKind::Size,
         "spinner frame of 4294967295x4294967295 pixels does not fit in 32 bits of bytes; the size must be below "
         "32768"},
        {32767, 4294967295u, RasterErrorKind::Memory,
         "4294967295 spinner frames of 4294705156 bytes each do not fit in memory"},
    };
    for (const Refused& r : refused) {
        const auto frames = render_spinner_frames(r.size, 4, r.frames, 0, std::nullopt, 1);
        ASSERT_FALSE(frames.has_value()) << r.message;
        EXPECT_EQ(frames.error().kind, r.kind);
        EXPECT_EQ(frames.error().message, r.message);
    }
}

}  // namespace
}  // namespace qenc::helpers
