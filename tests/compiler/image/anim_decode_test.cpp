/*
 * Checks how GIF, APNG and WebP animations are decoded into full-canvas RGBA frames with delays, a
 * loop count and the areas that changed. Most tests build a file in memory, pass it through
 * decode_all, which gathers what the decoder hands to its sink and checks the changed areas on the
 * way, and then compare pixels or the error's text. The failure tests patch bytes of a valid file
 * and repair the chunk checksum where the fault should be found behind it. WebP composition is
 * compared with libwebp's own decoder, and the limits are tried with files that declare far more
 * pixels than they hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include <webp/demux.h>

#include "anim_fixtures.hpp"
#include "image/anim_decode.hpp"

namespace qenc::image {
namespace {

using namespace testing;
using Px = std::array<std::uint8_t, 4>;

// What one successful decoding gave. frames[i] and delays[i] belong to the same frame, and a frame
// is the whole canvas at 4 bytes per pixel, not just the part its image drew.
struct Decoded {
    std::vector<Bytes> frames;
    std::vector<FrameDelay> delays;
    AnimationInfo info;
};

// Right and bottom edges are exclusive: a rectangle at x 1 of width 1 covers x 1 and not x 2. An
// empty list covers nothing, so a frame reported as unchanged must equal the one before in full.
bool inside(const std::vector<PixelRect>& areas, std::uint32_t x, std::uint32_t y) {
    for (const PixelRect& r : areas) {
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    }
    return false;
}

// Every decoding here also checks the areas reported as changed: the first
// frame changes as a whole, and outside the areas a frame equals the one before.
std::expected<Decoded, DecodeError> decode_all(AnimationFormat format, const Bytes& bytes) {
    Decoded out;
    auto info = decode_animation_frames(
        format, bytes, [&](const RgbaImage& frame, FrameDelay delay, std::span<const PixelRect> changed) {
            // A span has no equality operator; as a vector the areas can be compared below and
            // handed to inside().
            const std::vector<PixelRect> areas(changed.begin(), changed.end());
            if (out.frames.empty()) {
                EXPECT_EQ(areas, (std::vector<PixelRect>{{0, 0, frame.width, frame.height}}));
            } else {
                // The last stored frame is the previous one only because the current frame is
                // stored after this check; storing it earlier would compare a frame with itself.
                const Bytes& before = out.frames.back();
                for (std::uint32_t y = 0; y < frame.height; ++y) {
                    for (std::uint32_t x = 0; x < frame.width; ++x) {
                        if (inside(areas, x, y)) continue;
                        // Byte offset of the pixel: on a canvas 3 wide, (2, 0) gives (0 * 3 + 2) *
                        // 4 = 8.
                        const std::size_t at = (std::size_t{y} * frame.width + x) * 4;
                        EXPECT_TRUE(std::equal(before.begin() + at, before.begin() + at + 4, frame.pixels.data() + at))
                            << "frame " << out.frames.size() << " pixel " << x << "," << y << " outside its changes";
                    }
                }
            }
            // Stored as a copy, so the frames stay valid and distinct however the decoder uses its
            // canvas after the sink returns.
            out.frames.emplace_back(frame.pixels.begin(), frame.pixels.end());
            out.delays.push_back(delay);
            // A wrong area has been recorded as a test failure by now; decoding goes on so that
            // later frames are checked too.
            return std::expected<void, DecodeError>{};
        });
    // On failure the frames gathered so far are dropped with `out`. Tests that need to know how
    // many frames arrived before an error count them in a sink of their own.
    if (!info) return std::unexpected(info.error());
    out.info = *info;
    return out;
}

// The GIF colour table, so the images below are lists of indices into it: 0 red, 1 blue, 2 green.
// Entry 3 serves as the transparent index; its near black would show up if transparency were
// ignored.
const std::vector<std::array<std::uint8_t, 3>> kColours = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {9, 9, 9}};
// Comparisons take in all four bytes, so a cleared pixel must be black as well as transparent.
constexpr Px kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kClear{0, 0, 0, 0};

// ---- GIF -------------------------------------------------------------------

struct GifDisposalCase {
    const char* name;
    // The GIF disposal code of the second image. It takes effect when the third image is about to
    // be drawn, so the second frame still shows the blue pixel.
    int disposal;
    Px after;  // pixel (1, 0) once the third image is drawn
};

// GoogleTest finds this by overload and prints the case's name where it would otherwise dump the
// bytes of the struct.
void PrintTo(const GifDisposalCase& row, std::ostream* os) { *os << row.name; }

class GifDisposal : public ::testing::TestWithParam<GifDisposalCase> {};

// Red screen; a blue pixel at (1, 0) with the disposal under test; then a
// green pixel at (2, 0), whose frame shows what the disposal left.
TEST_P(GifDisposal, LeavesTheAreaAsTheDisposalSays) {
    const GifDisposalCase& c = GetParam();
    // After the indices come disposal, transparent index (-1 for none) and delay. The third image
    // covers (2, 0) alone, so what stands at (1, 0) in the last frame is the work of the disposal
    // and not of drawing.
    const Bytes gif = write_gif_anim(3, 1, kColours,
                                     {gif_fill(3, 1, 0), GifAnimFrame{1, 0, 1, 1, {1}, c.disposal, -1, 10},
                                      GifAnimFrame{2, 0, 1, 1, {2}, 0, -1, 10}});
    auto d = decode_all(AnimationFormat::Gif, gif);
    ASSERT_TRUE(d.has_value()) << d.error().message;
    ASSERT_EQ(d->frames.size(), 3u);
    EXPECT_EQ(pixel_at(d->frames[1], 3, 1, 0), kBlue);
    EXPECT_EQ(pixel_at(d->frames[2], 3, 1, 0), c.after);
    EXPECT_EQ(pixel_at(d->frames[2], 3, 2, 0), kGreen);
    EXPECT_EQ(pixel_at(d->frames[2], 3, 0, 0), kRed);
}

// Disposal to the background clears to transparent and does not bring back the red of the first
// image; disposal to the previous state does. Code 0 behaves as code 1.
INSTANTIATE_TEST_SUITE_P(Cases, GifDisposal,
                         ::testing::Values(GifDisposalCase{"unspecified", 0, kBlue}, GifDisposalCase{"none", 1, kBlue},
                                           GifDisposalCase{"background", 2, kClear},
                                           GifDisposalCase{"previous", 3, kRed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifAnimation, TransparentIndexShowsWhatIsBelowAndCanvasStartsClear) {
    // The first image covers only (0, 0); the second is transparent at (0, 0).
    const Bytes gif = write_gif_anim(2, 1, kColours,
                                     {GifAnimFrame{0, 0, 1, 1, {0}, 1, -1, 10},
                                      GifAnimFrame{0, 0, 2, 1, {3, 1}, 1, 3, 10}});
    // Frame 0 draws nothing at (1, 0), which must therefore still be clear. In frame 1, index 3 is
    // the transparent one and lets the red at (0, 0) through, while index 1 paints (1, 0) blue.
    auto d = decode_all(AnimationFormat::Gif, gif);
    ASSERT_TRUE(d.has_value()) << d.error().message;
    EXPECT_EQ(pixel_at(d->frames[0], 2, 1, 0), kClear);
    EXPECT_EQ(pixel_at(d->frames[1], 2, 0, 0), kRed);
    EXPECT_EQ(pixel_at(d->frames[1], 2, 1, 0), kBlue);
}

TEST(GifAnimation, PreviousDisposalOfAnImageOverTheEdgeRestoresOnlyTheCanvasPart) {
    // The 3 x 3 image at (1, 1) reaches past a 2 x 2 canvas, so just one of its nine pixels lands
    // on it. Saving and restoring must be clipped to that pixel; using the image's own size would
    // run past the canvas rows.
    const Bytes gif = write_gif_anim(2, 2, kColours,
                                     {gif_fill(2, 2, 0), GifAnimFrame{1, 1, 3, 3, Bytes(9, 1), 3, -1, 10},
                                      GifAnimFrame{0, 0, 1, 1, {2}, 0, -1, 10}});
    auto d = decode_all(AnimationFormat::Gif, gif);
    ASSERT_TRUE(d.has_value()) << d.error().message;
    EXPECT_EQ(pixel_at(d->frames[1], 2, 1, 1), kBlue);
    EXPECT_EQ(pixel_at(d->frames[2], 2, 1, 1), kRed);
}

struct GifTimingCase {
    int loop;  // -1: no looping extension
    // What AnimationInfo must report: 1 when the file has no looping extension, otherwise the
    // extension's number unchanged, with 0 kept as 0.
    std::uint16_t loop_count;
};

void PrintTo(const GifTimingCase& row, std::ostream* os) { *os << "loop " << row.loop; }

class GifTiming : public ::testing::TestWithParam<GifTimingCase> {};

TEST_P(GifTiming, DelaysInCentisecondsAndLoopCount) {
    // Delays of 0, 7 and 655 centiseconds. FrameDelay is a ratio in milliseconds, so 7 becomes
    // 70/1 and 655 becomes 6550/1, and a delay of 0 stays 0 without being raised to a minimum.
    const Bytes gif = write_gif_anim(1, 1, kColours, {gif_fill(1, 1, 0, 0), gif_fill(1, 1, 1, 7), gif_fill(1, 1, 2, 655)},
                                     GetParam().loop);
    auto d = decode_all(AnimationFormat::Gif, gif);
    ASSERT_TRUE(d.has_value()) << d.error().message;
    EXPECT_EQ(d->delays, (std::vector<FrameDelay>{{0, 1}, {70, 1}, {6550, 1}}));
    EXPECT_EQ(d->info, (AnimationInfo{1, 1, 3, GetParam().loop_count}));
}

INSTANTIATE_TEST_SUITE_P(Cases, GifTiming,
                         ::testing::Values(GifTimingCase{-1, 1}, GifTimingCase{0, 0}, GifTimingCase{3, 3},
                                           GifTimingCase{65535, 65535}));

TEST(GifAnimation, ScreenBeyondTheAnimationCanvasLimitIsRefused) {
    // 16384 * 8192 is 134217728, twice the limit. The images are 1 x 1, so it is the declared
    // screen that counts and not the size of what is drawn on it.
    const Bytes gif = write_gif_anim(16384, 8192, kColours, {gif_fill(1, 1, 0), gif_fill(1, 1, 1)});
    auto d = decode_all(AnimationFormat::Gif, gif);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().message, "GIF: animation canvas 16384 x 8192 exceeds the limit of 67108864 pixels");
}

TEST(GifAnimation, TruncatedImageDataFails) {
    Bytes gif = write_gif_anim(8, 8, kColours, {gif_fill(8, 8, 0), gif_fill(8, 8, 1)});
    // Takes away the trailer and the end of the second image. Only the prefix of the message is
    // checked, which leaves its wording open.
    gif.resize(gif.size() - 8);
    auto d = decode_all(AnimationFormat::Gif, gif);
    ASSERT_FALSE(d.has_value());
    EXPECT_TRUE(d.error().message.starts_with("GIF: ")) << d.error().message;
}

TEST(GifAnimation, SinkErrorStopsTheDecoding) {
    const Bytes gif = write_gif_anim(1, 1, kColours, {gif_fill(1, 1, 0), gif_fill(1, 1, 1), gif_fill(1, 1, 2)});
    int calls = 0;
    // The return type is spelled out because the two returns have different types and could not be
    // deduced as one.
    auto info = decode_gif_frames(gif, [&](const RgbaImage&, FrameDelay, std::span<const PixelRect>) -> std::expected<void, DecodeError> {
        if (++calls == 2) return std::unexpected(DecodeError{"stop"});
        return {};
    });
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().message, "stop");
    // Two calls for three images: the error raised on the second frame ends the decoding and comes
    // back unchanged as the result.
    EXPECT_EQ(calls, 2);
}

// ---- APNG ------------------------------------------------------------------

constexpr Px kHalfGreen{0, 255, 0, 128};

struct ApngCompositionCase {
    const char* name;
    // 0 replaces the pixels of the area, alpha included; 1 blends the new pixels over what is
    // there.
    std::uint8_t blend;    // of the second frame, drawn at (1, 0) over translucent blue
    // 0 leaves the area as drawn, 1 clears it to transparent, 2 puts back what was there before
    // the frame. It shows from the third frame on.
    std::uint8_t dispose;  // of the second frame
    Px drawn;              // (1, 0) in the second frame
    Px after;              // (1, 0) in the third frame
};

void PrintTo(const ApngCompositionCase& row, std::ostream* os) { *os << row.name; }

class ApngComposition : public ::testing::TestWithParam<ApngCompositionCase> {};

TEST_P(ApngComposition, BlendsAndDisposes) {
    const ApngCompositionCase& c = GetParam();
    Bytes first = rgba_fill(2, 1, {255, 0, 0, 255});
    // Four bytes per pixel, so bytes 4 to 7 are the second pixel. This value equals kBlueHalf,
    // which the "previous" rows expect to find restored.
    first[4] = 0, first[5] = 0, first[6] = 255, first[7] = 128;  // (1, 0) translucent blue
    // The fourth value is the play count, the sixth an optional default image that is not a frame.
    // Where a seventh is given, it is the palette.
    ApngSpec s{2, 1, {}, 0, {}, {}};
    s.frames.push_back(ApngFrame{0, 0, 2, 1, first});
    // The values after the pixels are the delay's numerator and denominator, then dispose, then
    // blend.
    s.frames.push_back(ApngFrame{1, 0, 1, 1, rgba_fill(1, 1, kHalfGreen), 1, 10, c.dispose, c.blend});
    // Covers (0, 0) alone, so (1, 0) in the third frame shows what the second frame's disposal
    // left there.
    s.frames.push_back(ApngFrame{0, 0, 1, 1, rgba_fill(1, 1, kGreen), 1, 10, 0, 0});
    auto d = decode_all(AnimationFormat::Apng, write_apng(s));
    ASSERT_TRUE(d.has_value()) << d.error().message;
    ASSERT_EQ(d->frames.size(), 3u);
    EXPECT_EQ(pixel_at(d->frames[1], 2, 1, 0), c.drawn);
    EXPECT_EQ(pixel_at(d->frames[2], 2, 1, 0), c.after);
    EXPECT_EQ(pixel_at(d->frames[2], 2, 0, 0), kGreen);
}

// Green at alpha 128 over blue at alpha 128: alpha 128 + 128 * 127 / 255 = 192;
// green 255 * (128 * 255) / (128 * 255 + 128 * 127) = 170, blue 255 * ... = 85.
constexpr Px kOver{0, 170, 85, 192};
// The translucent blue of the first frame. A blend of 1 must leave it on the canvas in unrounded
// form for "previous": restoring from the blended result kOver would not give it back.
constexpr Px kBlueHalf{0, 0, 255, 128};

// Both blends meet "none" and "previous", so a decoder that mixes up the two fields fails at least
// one row: with blend 0 and dispose 2 the pixel is drawn as kHalfGreen and then returns to
// kBlueHalf.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApngComposition,
    ::testing::Values(ApngCompositionCase{"source_none", 0, 0, kHalfGreen, kHalfGreen},
                      ApngCompositionCase{"over_none", 1, 0, kOver, kOver},
                      ApngCompositionCase{"source_background", 0, 1, kHalfGreen, kClear},
                      ApngCompositionCase{"over_previous", 1, 2, kOver, kBlueHalf},
                      ApngCompositionCase{"source_previous", 0, 2, kHalfGreen, kBlueHalf}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApngAnimation, OverOntoTheClearCanvasAndOpaqueSourceReplaces) {
    // The canvas starts transparent, so blending over it must give back the source exactly: alpha
    // 128 + 0 stays 128, and the green must not be darkened by the black underneath.
    ApngSpec s{2, 1, {}, 0, {}, {}};
    Bytes first = rgba_fill(2, 1, kHalfGreen);
    // The second pixel becomes opaque red. With alpha 255 nothing of what lies below can count, so
    // blending amounts to replacing.
    first[4] = 255, first[5] = 0, first[6] = 0, first[7] = 255;
    s.frames.push_back(ApngFrame{0, 0, 2, 1, first, 1, 10, 0, 1});
    auto d = decode_all(AnimationFormat::Apng, write_apng(s));
    ASSERT_TRUE(d.has_value()) << d.error().message;
    EXPECT_EQ(pixel_at(d->frames[0], 2, 0, 0), kHalfGreen);
    EXPECT_EQ(pixel_at(d->frames[0], 2, 1, 0), kRed);
}

TEST(ApngAnimation, PreviousDisposalOnTheFirstFrameClears) {
    ApngSpec s{2, 1, {}, 0, {}, {}};
    // Dispose 2 on the first frame has no earlier state to return to but the empty canvas. The
    // second frame draws at (1, 0), so (0, 0) shows whether the red was cleared.
    s.frames.push_back(ApngFrame{0, 0, 2, 1, rgba_fill(2, 1, kRed), 1, 10, 2, 0});
    s.frames.push_back(ApngFrame{1, 0, 1, 1, rgba_fill(1, 1, kBlue), 1, 10, 0, 0});
    auto d = decode_all(AnimationFormat::Apng, write_apng(s));
    ASSERT_TRUE(d.has_value()) << d.error().message;
    EXPECT_EQ(pixel_at(d->frames[1], 2, 0, 0), kClear);
    EXPECT_EQ(pixel_at(d->frames[1], 2, 1, 0), kBlue);
}

TEST(ApngAnimation, DefaultImageOutsideTheAnimationIsNotAFrame) {
    // The green default image is stored apart from the animation. It must not appear as a frame
    // nor as a background: exactly the red and the blue frame come out.
    ApngSpec s{1, 1, {}, 0, {}, rgba_fill(1, 1, kGreen)};
    s.frames.push_back(ApngFrame{0, 0, 1, 1, rgba_fill(1, 1, kRed)});
    s.frames.push_back(ApngFrame{0, 0, 1, 1, rgba_fill(1, 1, kBlue)});
    auto d = decode_all(AnimationFormat::Apng, write_apng(s));
    ASSERT_TRUE(d.has_value()) << d.error().message;
    ASSERT_EQ(d->frames.size(), 2u);
    EXPECT_EQ(pixel_at(d->frames[0], 1, 0, 0), kRed);
    EXPECT_EQ(pixel_at(d->frames[1], 1, 0, 0), kBlue);
}

TEST(ApngAnimation, IndexedFramesUseThePaletteAndItsTransparency) {
    // With a palette the frame data holds one index per pixel in place of four bytes. Entry 2 has
    // alpha 0, so an index can stand for a transparent pixel.
    ApngSpec s{2, 1, {}, 0, {}, {}, {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}}};
    s.frames.push_back(ApngFrame{0, 0, 2, 1, {0, 0}});
    s.frames.push_back(ApngFrame{0, 0, 2, 1, {2, 1}, 1, 10, 0, 1});  // transparent over red, then blue
    auto d = decode_all(AnimationFormat::Apng, write_apng(s));
    ASSERT_TRUE(d.has_value()) << d.error().message;
    ASSERT_EQ(d->frames.size(), 2u);
    EXPECT_EQ(d->frames[0], rgba_fill(2, 1, kRed));
    EXPECT_EQ(pixel_at(d->frames[1], 2, 0, 0), kRed);
    EXPECT_EQ(pixel_at(d->frames[1], 2, 1, 0), kBlue);
}

struct ApngTimingCase {
    // The delay as the file states it, a fraction of a second.
    std::uint16_t num, den;
    // The same delay as a ratio in milliseconds: the numerator is multiplied by 1000 and the
    // fraction is not reduced.
    FrameDelay delay;
    std::uint32_t plays;
    // The play count cut to 16 bits by limiting, not by wrapping: 70000 becomes 65535, where
    // wrapping would give 4464.
    std::uint16_t loop_count;
};

void PrintTo(const ApngTimingCase& row, std::ostream* os) {
    *os << "delay " << row.num << "/" << row.den << ", plays " << row.plays;
}

class ApngTiming : public ::testing::TestWithParam<ApngTimingCase> {};

TEST_P(ApngTiming, DelayRatioAndPlayCount) {
    const ApngTimingCase& c = GetParam();
    ApngSpec s{1, 1, {}, c.plays, {}, {}};
    s.frames.push_back(ApngFrame{0, 0, 1, 1, rgba_fill(1, 1, kRed), c.num, c.den});
    auto d = decode_all(AnimationFormat::Apng, write_apng(s));
    ASSERT_TRUE(d.has_value()) << d.error().message;
    EXPECT_EQ(d->delays.at(0), c.delay);
    EXPECT_EQ(d->info.loop_count, c.loop_count);
}

// 1/10 s is 1000/10, or 100 ms. A denominator of 0 counts as 100, so 3/0 becomes 3000/100, or 30
// ms. 65535/1 gives 65535000, which needs more than 16 bits in the numerator.
INSTANTIATE_TEST_SUITE_P(Cases, ApngTiming,
                         ::testing::Values(ApngTimingCase{1, 10, {1000, 10}, 0, 0},
                                           ApngTimingCase{3, 0, {3000, 100}, 2, 2},
                                           ApngTimingCase{65535, 1, {65535000, 1}, 65535, 65535},
                                           ApngTimingCase{0, 0, {0, 100}, 70000, 65535}));

// A valid two-frame APNG, broken one way per case.
struct ApngCorruptCase {
    const char* name;
    // Changes the file in place and may shorten it. The rows use lambdas without captures, which
    // convert to this plain function pointer.
    void (*corrupt)(Bytes&);
    const char* message;  // the decoder's text
};

void PrintTo(const ApngCorruptCase& row, std::ostream* os) { *os << row.name; }

// The first frame fills the canvas and is stored as IDAT, so the first fdAT chunk belongs to the
// second frame. In file order the sequence numbers are 0 and 1 for the two fcTL chunks and 2 for
// the fdAT.
Bytes two_frame_apng(std::optional<std::uint32_t> declared = {}, std::uint32_t second_x = 0) {
    ApngSpec s{2, 2, {}, 0, declared, {}};
    s.frames.push_back(ApngFrame{0, 0, 2, 2, rgba_fill(2, 2, kRed)});
    s.frames.push_back(ApngFrame{second_x, 0, 1, 1, rgba_fill(1, 1, kBlue)});
    return write_apng(s);
}

// Writes four bytes, highest first, as PNG stores its numbers: 3 becomes 0, 0, 0, 3. The caller
// must make sure that at + 3 lies inside the buffer.
void set_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Rewrites a chunk's CRC after its data was changed.
void fix_crc(Bytes& png, std::size_t chunk) {
    // `chunk` is the offset of the length field, as find_chunk gives it. The first byte is cast
    // before its shift by 24, which could overflow a signed int; the smaller shifts fit.
    const std::uint32_t len = static_cast<std::uint32_t>(png[chunk]) << 24 | png[chunk + 1] << 16 |
                              png[chunk + 2] << 8 | png[chunk + 3];
    // The checksum covers the 4 type bytes and the data, but not the length. It stands behind the
    // data: for the 8 data bytes of an acTL chunk at chunk + 16. The length field must be right
    // before this is called.
    set_be32(png, chunk + 8 + len, crc32::of(std::span<const std::uint8_t>(png).subspan(chunk + 4, len + 4)));
}

class ApngCorrupt : public ::testing::TestWithParam<ApngCorruptCase> {};

// Starts from a file that decodes, so the one change made by the case is the reason for the
// failure.
TEST_P(ApngCorrupt, FailsWithAClearMessage) {
    Bytes png = two_frame_apng();
    GetParam().corrupt(png);
    auto d = decode_all(AnimationFormat::Apng, png);
    ASSERT_FALSE(d.has_value());
    // A message ending in ": " is the start of one whose rest is the PNG library's.
    const std::string expected = GetParam().message;
    if (expected.ends_with(": ")) {
        EXPECT_TRUE(d.error().message.starts_with(expected)) << d.error().message;
    } else {
        EXPECT_EQ(d.error().message, expected);
    }
}

// A chunk's data begins 8 bytes after its offset, and in fdAT the first 4 of them are the sequence
// number, so + 12 is the first compressed byte. Cases that leave the checksum stale or cut the
// file want that very fault reported; the others call fix_crc, or the checksum error would come
// first and hide the one meant.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApngCorrupt,
    ::testing::Values(
        ApngCorruptCase{"fdat_crc", [](Bytes& b) { b[find_chunk(b, "fdAT") + 12] ^= 1; }, "PNG: CRC mismatch in chunk fdAT"},
        ApngCorruptCase{"truncated_in_fdat", [](Bytes& b) { b.resize(find_chunk(b, "fdAT") + 20); },
                        "PNG: truncated chunk fdAT"},
        ApngCorruptCase{"no_iend", [](Bytes& b) { b.resize(find_chunk(b, "IEND")); },
                        "PNG: truncated data: no IEND chunk"},
        ApngCorruptCase{"huge_chunk_length", [](Bytes& b) { set_be32(b, find_chunk(b, "fdAT"), 0xFFFFFFF0u); },
                        "PNG: chunk fdAT length 4294967280 exceeds 2^31 - 1"},
        ApngCorruptCase{"sequence",
                        [](Bytes& b) {
                            // The two fcTL chunks use up 0 and 1, so this fdAT is expected to
                            // carry 2.
                            const std::size_t c = find_chunk(b, "fdAT");
                            set_be32(b, c + 8, 7);
                            fix_crc(b, c);
                        },
                        "PNG: fdAT sequence number 7, expected 2"},
        ApngCorruptCase{"rect_beyond_canvas",
                        [](Bytes& b) {
                            // The last argument counts from 0, so this is the second frame's fcTL.
                            // Its data holds sequence number, width and height in 12 bytes, and
                            // then x_offset.
                            const std::size_t c = find_chunk(b, "fcTL", 1);
                            set_be32(b, c + 8 + 12, 2);  // x_offset 2 of a 1-wide frame on a 2-wide canvas
                            fix_crc(b, c);
                        },
                        "PNG: frame rectangle 1 x 1 at (2, 0) exceeds the canvas 2 x 2"},
        ApngCorruptCase{"frame_data",
                        [](Bytes& b) {
                            const std::size_t c = find_chunk(b, "fdAT");
                            b[c + 12] ^= 0xFF;  // the zlib header
                            fix_crc(b, c);
                        },
                        "PNG: frame 2: "},
        ApngCorruptCase{"fewer_frames_than_declared",
                        [](Bytes& b) {
                            // The frame count is the first number in acTL. With 3 declared and 2
                            // present the lack shows only when the file ends, unlike the next
                            // case, where the second frame is already one too many.
                            const std::size_t c = find_chunk(b, "acTL");
                            set_be32(b, c + 8, 3);
                            fix_crc(b, c);
                        },
                        "PNG: acTL declares 3 frames but the file holds 2"},
        ApngCorruptCase{"more_frames_than_declared",
                        [](Bytes& b) {
                            const std::size_t c = find_chunk(b, "acTL");
                            set_be32(b, c + 8, 1);
                            fix_crc(b, c);
                        },
                        "PNG: more frames than the 1 that acTL declares"},
        ApngCorruptCase{"forged_frame_count",
                        [](Bytes& b) {
                            // The cap on the frame count, 1048576, must be what refuses this.
                            // Otherwise the message would be the one about a file holding fewer
                            // frames than declared.
                            const std::size_t c = find_chunk(b, "acTL");
                            set_be32(b, c + 8, 0xFFFFFFFFu);
                            fix_crc(b, c);
                        },
                        "PNG: animation has more than 1048576 frames"},
        ApngCorruptCase{"forged_canvas",
                        [](Bytes& b) {
                            // Width and height are the first two numbers of IHDR. 10000 * 10000 is
                            // 100000000 pixels, above the limit of 67108864, while the frame data
                            // stays that of a 2 x 2 image.
                            const std::size_t c = find_chunk(b, "IHDR");
                            set_be32(b, c + 8, 10000);
                            set_be32(b, c + 12, 10000);
                            fix_crc(b, c);
                        },
                        "PNG: animation canvas 10000 x 10000 exceeds the limit of 67108864 pixels"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- WebP ------------------------------------------------------------------

TEST(WebpAnimation, FramesDelaysAndLoopCount) {
    // The middle frame is translucent and must come out exactly as given, so no trace of the
    // opaque red before it may be blended in.
    const Bytes a = rgba_fill(2, 2, kRed), b = rgba_fill(2, 2, kHalfGreen);
    auto d = decode_all(AnimationFormat::Webp, write_webp_animation({a, b, a}, 2, 2, 40, 5));
    ASSERT_TRUE(d.has_value()) << d.error().message;
    ASSERT_EQ(d->frames.size(), 3u);
    EXPECT_EQ(d->frames[0], a);
    EXPECT_EQ(d->frames[1], b);
    // WebP states durations in milliseconds, hence a denominator of 1.
    EXPECT_EQ(d->delays, (std::vector<FrameDelay>{{40, 1}, {40, 1}, {40, 1}}));
    EXPECT_EQ(d->info, (AnimationInfo{2, 2, 3, 5}));
}

TEST(WebpAnimation, StillImageIsOneFrame) {
    // A file without animation chunks goes through the same decoder and gives its picture as the
    // single frame.
    auto d = decode_all(AnimationFormat::Webp, write_webp_lossless(rgba_fill(3, 2, kBlue), 3, 2));
    ASSERT_TRUE(d.has_value()) << d.error().message;
    ASSERT_EQ(d->frames.size(), 1u);
    EXPECT_EQ(d->frames[0], rgba_fill(3, 2, kBlue));
}

TEST(WebpAnimation, TruncatedFileFails) {
    Bytes webp = write_webp_animation({rgba_fill(2, 2, kRed), rgba_fill(2, 2, kBlue)}, 2, 2, 40);
    // The sizes written in the file's headers still count the 10 bytes removed, so the data ends
    // before they say it does.
    webp.resize(webp.size() - 10);
    auto d = decode_all(AnimationFormat::Webp, webp);
    ASSERT_FALSE(d.has_value());
    EXPECT_TRUE(d.error().message.starts_with("WebP: ")) << d.error().message;
}

// Frames as libwebp's own animation decoder composes them.
std::vector<Bytes> libwebp_frames(const Bytes& webp) {
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // Plain RGBA, not the premultiplied mode, so that the bytes can be compared directly with the
    // decoder under test.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // WebPData merely points at the bytes, so `webp` has to stay alive and unchanged until the
    // decoder is deleted.
    const WebPData data{webp.data(), webp.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    std::vector<Bytes> frames;
    // An empty or shortened list is the sign of failure here. The caller compares its length with
    // the number of frames written, so a failing reference cannot pass as agreement.
    if (decoder == nullptr) return frames;
    WebPAnimInfo info{};
    WebPAnimDecoderGetInfo(decoder, &info);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
        // The buffer belongs to the decoder, which reuses it for the next frame, so the pixels are
        // copied out at once. A 26 x 20 canvas gives 2080 bytes.
        frames.emplace_back(pixels, pixels + std::size_t{info.canvas_width} * info.canvas_height * 4);
    }
    WebPAnimDecoderDelete(decoder);
    return frames;
}

// Random frames on a 26 x 20 canvas: offsets, sizes, blending, disposal,
// opaque, translucent and clear pixels, lossless and lossy data, and
// canvas-sized frames (key frames). The frames equal libwebp's, byte for byte.
TEST(WebpAnimation, ComposesAsLibwebpDoes) {
    // The seed is fixed and the numbers are cut down by a plain modulo, whose result does not vary
    // between standard libraries as a distribution's may. A failing round can thus be repeated; an
    // added or reordered pick changes whatever is drawn after it.
    std::mt19937 random(57);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    constexpr std::uint32_t kW = 26, kH = 20;
    for (int round = 0; round < 24; ++round) {
        std::vector<WebpAnimFrame> frames;
        for (int i = 0; i < 10; ++i) {
            WebpAnimFrame f;
            // About one frame in four fills the canvas, which lets the decoders start afresh
            // instead of building on the frame before.
            if (pick(4) == 0) {
                f.w = kW;
                f.h = kH;
            } else {
                // WebP stores frame offsets halved, so they must be even. pick(13) * 2 gives 0 to
                // 24 and leaves at least 2 columns; at x 24 the width is 1 or 2, so the frame
                // stays on the canvas. Height follows the same rule.
                f.x = pick(kW / 2) * 2;
                f.y = pick(kH / 2) * 2;
                f.w = 1 + pick(kW - f.x);
                f.h = 1 + pick(kH - f.y);
            }
            Bytes rgba(std::size_t{f.w} * f.h * 4);
            const std::uint8_t alphas[] = {0, 255, 255, 128, 30, 200};
            // 0 makes the image opaque, 1 draws from the first two alphas and so mixes clear and
            // opaque pixels, 2 draws from the whole list and adds translucent ones.
            const std::uint8_t alpha_style = static_cast<std::uint8_t>(pick(3));
            for (std::size_t p = 0; p < rgba.size(); p += 4) {
                for (int c = 0; c < 3; ++c) rgba[p + c] = static_cast<std::uint8_t>(pick(256));
                rgba[p + 3] = alpha_style == 0 ? 255 : alphas[pick(alpha_style == 1 ? 2 : 6)];
            }
            const int w = static_cast<int>(f.w), h = static_cast<int>(f.h);
            // Lossy coding changes the pixels, which does no harm here: both decoders read the
            // same file, and their results are compared with each other and not with `rgba`.
            f.chunks = webp_image_chunks(pick(3) == 0 ? write_webp_lossy(rgba, w, h, 70) : write_webp_lossless(rgba, w, h));
            f.blend = pick(3) != 0;
            f.dispose_background = pick(2) == 0;
            frames.push_back(std::move(f));
        }
        const Bytes webp = write_webp_anim(kW, kH, frames);
        const std::vector<Bytes> want = libwebp_frames(webp);
        // Stops if libwebp could not read the generated file, before its short list is taken as
        // the expected result.
        ASSERT_EQ(want.size(), frames.size()) << "round " << round;
        auto d = decode_all(AnimationFormat::Webp, webp);
        ASSERT_TRUE(d.has_value()) << d.error().message;
        ASSERT_EQ(d->frames.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(d->frames[i], want[i]) << "round " << round << " frame " << i;
    }
}

// ---- frame numbers -----------------------------------------------------------

// A message about a frame numbers it from 1, as the animation encoder's do.
TEST(AnimationMessages, NumberFramesFromOne) {
    const Bytes good = webp_lossless_chunk(rgba_fill(2, 2, kRed), 2, 2);
    Bytes broken = good;
    // The first 13 bytes are the chunk header and the image's signature and size. Keeping them
    // lets the frame pass for a valid 2 x 2 image until its pixels are decoded, which is where the
    // message with the frame number arises.
    for (std::size_t i = 13; i < broken.size(); ++i) broken[i] = 0xFF;
    const auto webp_broken_at = [&](std::size_t at) {
        std::vector<WebpAnimFrame> frames;
        for (std::size_t i = 0; i < 3; ++i) frames.push_back(WebpAnimFrame{0, 0, 2, 2, i == at ? broken : good});
        return write_webp_anim(2, 2, frames);
    };
    // Three frames from fdAT chunks, the default image apart.
    const auto apng = [] {
        // As the default image takes the IDAT chunk, the three frames have one fdAT each, and the
        // fdAT at index n belongs to frame n + 1.
        ApngSpec s{2, 2, {}, 0, {}, rgba_fill(2, 2, kGreen)};
        for (int i = 0; i < 3; ++i) s.frames.push_back(ApngFrame{0, 0, 2, 2, rgba_fill(2, 2, kRed)});
        return write_apng(s);
    };
    const auto apng_broken_at = [&](int at) {
        Bytes png = apng();
        const std::size_t c = find_chunk(png, "fdAT", at);
        png[c + 12] ^= 0xFF;  // the zlib header
        fix_crc(png, c);
        return png;
    };
    // The second frame's fdAT chunk taken out, the sequence numbers after
    // it moved up.
    const Bytes second_without_data = [&] {
        Bytes png = apng();
        const std::size_t c = find_chunk(png, "fdAT", 1);
        // Read before the erase, as the chunk's own length says how much to take out. The bytes
        // are widened first so that the shift by 24 cannot overflow.
        const std::size_t length = std::size_t{png[c]} << 24 | std::size_t{png[c + 1]} << 16 |
                                   std::size_t{png[c + 2]} << 8 | png[c + 3];
        const auto at = png.begin() + static_cast<std::ptrdiff_t>(c);
        // The 12 bytes beyond the data are the length, type and checksum fields.
        png.erase(at, at + static_cast<std::ptrdiff_t>(length + 12));
        // Looked up after the erase, which moved what follows. The third frame's fcTL is still at
        // index 2, but its fdAT is now at index 1.
        const std::size_t third_control = find_chunk(png, "fcTL", 2);
        const std::size_t third_data = find_chunk(png, "fdAT", 1);
        // Frames used the numbers 0 and 1, 2 and 3, 4 and 5. With 3 gone, the third frame's 4 and
        // 5 become 3 and 4; left as they were, the gap in the sequence would be reported in place
        // of the missing data.
        set_be32(png, third_control + 8, 3);
        fix_crc(png, third_control);
        set_be32(png, third_data + 8, 4);
        fix_crc(png, third_data);
        return png;
    }();
    const struct {
        const char* what;
        AnimationFormat format;
        Bytes source;
        std::string message;  // ending in ": ", the start of one whose rest is the PNG library's
    } cases[] = {
        {"WebP, first frame", AnimationFormat::Webp, webp_broken_at(0), "WebP: corrupt or truncated frame 1"},
        {"WebP, second frame", AnimationFormat::Webp, webp_broken_at(1), "WebP: corrupt or truncated frame 2"},
        {"WebP, third frame", AnimationFormat::Webp, webp_broken_at(2), "WebP: corrupt or truncated frame 3"},
        {"APNG, first frame", AnimationFormat::Apng, apng_broken_at(0), "PNG: frame 1: "},
        {"APNG, second frame", AnimationFormat::Apng, apng_broken_at(1), "PNG: frame 2: "},
        {"APNG, third frame", AnimationFormat::Apng, apng_broken_at(2), "PNG: frame 3: "},
        {"APNG, second frame without data", AnimationFormat::Apng, second_without_data,
         "PNG: frame 2 has no image data"},
    };
    for (const auto& c : cases) {
        const auto d = decode_all(c.format, c.source);
        ASSERT_FALSE(d.has_value()) << c.what;
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(d.error().message.starts_with(c.message)) << c.what << ": " << d.error().message;
        } else {
            EXPECT_EQ(d.error().message, c.message) << c.what;
        }
    }
}

// ---- limits ------------------------------------------------------------------

TEST(AnimationLimits, FramePixelsTogetherAreCapped) {
    struct Row {
        // Pixels already counted for earlier frames.
        std::uint64_t before;
        std::uint64_t frame;
        bool disposed;  // the rectangle is cleared or restored afterwards: it counts twice
        bool accepted;
    };
    // The cap is 1073741824 pixels and may be reached exactly. With 5 left, a disposed frame of 3
    // counts as 6 and is refused; with 6 left it fits. 0xFFFFFFFF squared is just below 2^64, so
    // doubling it passes what 64 bits hold, and the check must refuse it all the same.
    const Row rows[] = {
        {0, kMaxAnimationSourcePixels, false, true},
        {kMaxAnimationSourcePixels - 5, 5, false, true},
        {kMaxAnimationSourcePixels - 5, 6, false, false},
        {kMaxAnimationSourcePixels, 1, false, false},
        {0, std::uint64_t{0xFFFFFFFF} * 0xFFFFFFFF, false, false},
        {0, kMaxAnimationSourcePixels / 2, true, true},
        {0, kMaxAnimationSourcePixels / 2 + 1, true, false},
        {kMaxAnimationSourcePixels - 6, 3, true, true},
        {kMaxAnimationSourcePixels - 5, 3, true, false},
        {0, std::uint64_t{0xFFFFFFFF} * 0xFFFFFFFF, true, false},
    };
    for (const Row& r : rows) {
        // Starts as if 3 frames had been delivered, so that the count can be seen to move to 4 or
        // to stay.
        detail::SourceFrames counted{3, r.before};
        const auto ok = detail::count_source_frame(ImageFormat::Gif, counted, r.frame, r.disposed);
        EXPECT_EQ(ok.has_value(), r.accepted) << r.before << " + " << r.frame << (r.disposed ? " disposed" : "");
        if (r.accepted) {
            EXPECT_EQ(counted.delivered, 4u);
            EXPECT_EQ(counted.pixels, r.before + (r.disposed ? 2 : 1) * r.frame);
        } else {
            EXPECT_EQ(ok.error().message, "GIF: animation frames hold more than 1073741824 pixels together");
            // A refused frame is not counted as delivered.
            EXPECT_EQ(counted.delivered, 3u);
        }
    }
}

// Sources whose headers declare frames of the largest canvas over data that
// holds none of their pixels: the caps are checked from the headers before
// any frame is decoded, and an area a frame's disposal clears counts again.
constexpr std::uint32_t kFullSide = 8192;

// 8192 x 8192 is 67108864 pixels, exactly the canvas limit, so the screen itself is accepted and
// just the sum over the frames can pass the cap.
Bytes forged_gif(int frames, bool disposed) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    put_u16(b, kFullSide);
    put_u16(b, kFullSide);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two global colours
    for (int i = 0; i < frames; ++i) {
        // The disposal code sits above the two lowest bits of the flags: 2 << 2 is 8 for clearing
        // to the background, 1 << 2 is 4 for leaving the image.
        b.insert(b.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>((disposed ? 2 : 1) << 2), 1, 0, 0, 0});
        b.push_back(0x2C);
        put_u16(b, 0);
        put_u16(b, 0);
        put_u16(b, kFullSide);
        put_u16(b, kFullSide);
        b.push_back(0);
        b.insert(b.end(), {2, 2, 0x44, 0x01, 0});  // code size, one short block, end
    }
    b.push_back(0x3B);
    return b;
}

// The frames' fcTL chunks are complete and consistent, so the rectangles can be added up from them
// without unpacking any image data.
Bytes forged_apng(int frames, bool disposed) {
    Bytes b = apng_start(kFullSide, kFullSide, static_cast<std::uint32_t>(frames));
    std::uint32_t sequence = 0;
    for (int i = 0; i < frames; ++i) {
        Bytes fctl;
        put_be32(fctl, sequence++);
        put_be32(fctl, kFullSide);
        put_be32(fctl, kFullSide);
        put_be32(fctl, 0);
        put_be32(fctl, 0);
        // Delay 1/10 s, then dispose, where 1 clears the area, then blend 0.
        fctl.insert(fctl.end(), {0, 1, 0, 10, static_cast<std::uint8_t>(disposed ? 1 : 0), 0});
        png_chunk(b, "fcTL", fctl);
        Bytes data;
        // IDAT carries no sequence number, so the first frame uses one number and later ones two:
        // 0 for the first fcTL, then 1 and 2 for the second frame, 3 and 4 for the third.
        if (i > 0) put_be32(data, sequence++);
        data.insert(data.end(), {0x78, 0x9C, 0x03, 0x00});
        png_chunk(b, i == 0 ? "IDAT" : "fdAT", data);
    }
    png_chunk(b, "IEND", {});
    return b;
}

Bytes forged_webp(int frames, bool disposed) {
    // A lossless header that declares the full canvas, and nothing after it.
    Bytes header{0x2F};
    // Width and height are stored less one in 14 bits each, 8191 here, followed by the alpha flag
    // at bit 28.
    put_u32(header, (kFullSide - 1) | (kFullSide - 1) << 14 | 1u << 28);
    header.insert(header.end(), {0, 0, 0});
    Bytes chunk;
    put_chunk(chunk, "VP8L", header);
    std::vector<WebpAnimFrame> list;
    // The values after the chunk are the duration, blend and dispose_background. Blending is off,
    // so disposal alone makes a frame count twice.
    for (int i = 0; i < frames; ++i) list.push_back(WebpAnimFrame{0, 0, kFullSide, kFullSide, chunk, 40, false, disposed});
    return write_webp_anim(kFullSide, kFullSide, list);
}

struct DeclaredCase {
    const char* format;
    AnimationFormat decoder;
    // Builds a file with this many full-canvas frames. `disposed` asks for the area to be cleared
    // after each of them.
    Bytes (*make)(int frames, bool disposed);
    const char* prefix;
};

void PrintTo(const DeclaredCase& c, std::ostream* os) { *os << c.format; }

class DeclaredFrames : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredFrames, OverTheCapAreRefusedBeforeAnyIsDecoded) {
    const DeclaredCase& c = GetParam();
    const std::string over = std::string(c.prefix) + "animation frames hold more than 1073741824 pixels together";
    // 16 full frames fill the cap; disposed to the background, 8 do.
    const struct {
        int frames;
        bool disposed;
        // In full canvases of 67108864 pixels the cap is 16. 17 frames pass it, and 9 disposed
        // ones count as 18 and pass it too; 9 plain ones stay below, and 8 disposed ones count as
        // 16 and just fit.
        bool refused;
    } rows[] = {{17, false, true}, {9, true, true}, {9, false, false}, {8, true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.frames << (row.disposed ? " disposed" : "") << " frames");
        int delivered = 0;
        auto info = decode_animation_frames(c.decoder, c.make(row.frames, row.disposed),
                                            [&](const RgbaImage&, FrameDelay, std::span<const PixelRect>) {
                                                ++delivered;
                                                return std::expected<void, DecodeError>{};
                                            });
        // No frame holds pixels, so the decoding fails in any case; only the
        // cap may refuse it first.
        ASSERT_FALSE(info.has_value());
        // Holds for the refused and the accepted rows alike, as not even the first frame has data
        // that decodes.
        EXPECT_EQ(delivered, 0);
        if (row.refused) {
            EXPECT_EQ(info.error().message, over);
        } else {
            // The failure must have another cause here; the cap's message would mean that it
            // counts too much.
            EXPECT_NE(info.error().message, over);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DeclaredFrames,
                         ::testing::Values(DeclaredCase{"gif", AnimationFormat::Gif, forged_gif, "GIF: "},
                                           DeclaredCase{"apng", AnimationFormat::Apng, forged_apng, "PNG: "},
                                           DeclaredCase{"webp", AnimationFormat::Webp, forged_webp, "WebP: "}),
                         [](const auto& info) { return std::string(info.param.format); });

// ---- animation test ----------------------------------------------------------

struct AnimatedCase {
    const char* name;
    Bytes (*make)();
    // Whether the source counts as animated, which is a separate question from whether a decoder
    // takes it.
    bool animated;
    // The decoder that accepts the bytes, or nothing. A GIF of one image and a still WebP have one
    // although they are not animated.
    std::optional<AnimationFormat> decoder;
};

void PrintTo(const AnimatedCase& row, std::ostream* os) { *os << row.name; }

class AnimatedTest : public ::testing::TestWithParam<AnimatedCase> {};

TEST_P(AnimatedTest, TellsAnimatedSources) {
    const Bytes bytes = GetParam().make();
    EXPECT_EQ(is_animated_image(bytes), GetParam().animated);
    EXPECT_EQ(accepting_animation_decoder(bytes), GetParam().decoder);
}

// GIF is judged by its number of images, while an APNG with a valid acTL chunk counts as animated
// even with a single frame. Bytes that merely begin like a GIF, and an empty source, must be
// turned down by both functions.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimatedTest,
    ::testing::Values(
        AnimatedCase{"gif_two_frames", [] { return write_gif_anim(1, 1, kColours, {gif_fill(1, 1, 0), gif_fill(1, 1, 1)}); },
                     true, AnimationFormat::Gif},
        AnimatedCase{"gif_one_frame", [] { return write_gif_anim(1, 1, kColours, {gif_fill(1, 1, 0)}); }, false,
                     AnimationFormat::Gif},
        AnimatedCase{"apng", [] { return two_frame_apng(); }, true, AnimationFormat::Apng},
        AnimatedCase{"apng_one_frame",
                     [] {
                         ApngSpec s{1, 1, {}, 0, {}, {}};
                         s.frames.push_back(ApngFrame{0, 0, 1, 1, rgba_fill(1, 1, kRed)});
                         return write_apng(s);
                     },
                     true, AnimationFormat::Apng},
        AnimatedCase{"static_png",
                     [] {
                         // The same single pixel size as the APNG above but without an acTL chunk,
                         // so neither function may take it for an animation.
                         PngSpec p;
                         p.width = 1;
                         p.height = 1;
                         p.rows = {1, 2, 3, 255};
                         return write_png(p);
                     },
                     false, std::nullopt},
        AnimatedCase{"apng_with_bad_actl_crc",
                     [] {
                         Bytes b = two_frame_apng();
                         // The checksum is left stale on purpose: an acTL chunk that fails its
                         // check does not count, and the file is then treated like a plain PNG.
                         b[find_chunk(b, "acTL") + 8] ^= 1;
                         return b;
                     },
                     false, std::nullopt},
        AnimatedCase{"webp_two_frames",
                     [] { return write_webp_animation({rgba_fill(1, 1, kRed), rgba_fill(1, 1, kBlue)}, 1, 1, 50); },
                     true, AnimationFormat::Webp},
        AnimatedCase{"webp_still", [] { return write_webp_lossless(rgba_fill(1, 1, kRed), 1, 1); }, false,
                     AnimationFormat::Webp},
        AnimatedCase{"garbage", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1}; }, false, std::nullopt},
        AnimatedCase{"empty", [] { return Bytes{}; }, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qenc::image
