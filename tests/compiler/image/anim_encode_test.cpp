/*
 * Tests the path from an animated GIF, APNG or WebP to an encoded animation payload: collecting
 * and fitting frames, choosing patches or JPEG frames, and splitting the result into one resource
 * per frame. Small generators build the sources in memory, and the fitted frames are compared with
 * a plain reference that resizes each kept frame without using its changed rectangles. The payload
 * tests skip decoding: they hand RGBA frames straight to the encoder, then read the header and
 * frame records back and play the payload. Resize cost is the difference of two readings of the
 * filter_taps counter, so no unrelated resize may run between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "anim_fixtures.hpp"
#include "codec/qoi.hpp"
#include "encode_test_support.hpp"
#include "image/anim_encode.hpp"
#include "image/jpeg_payload.hpp"
#include "image/resize.hpp"
#include "support/peak_memory.hpp"

namespace qenc::image {
namespace {

using namespace testing;

// The specification is loaded on the first call and shared by every later one, so the tests look
// up enum values by name instead of repeating their numbers.
const format::FormatSpec& spec() {
    static const format::FormatSpec s = format::FormatSpec::load_builtin();
    return s;
}

// Both lookups are dereferenced without a check, so the enum and value names must exist in the
// built-in specification. The result is narrowed to the width the tests compare with: one byte
// here, 16 bits for the flags.
std::uint8_t common(std::string_view e, std::string_view v) { return static_cast<std::uint8_t>(*spec().common_enum_value(e, v)); }
std::uint16_t flag(std::string_view v) {
    return static_cast<std::uint16_t>(*spec().family(format::kFamilyQrb).enum_value("anim_flag", v));
}

// The default delay of 100 ms serves tests in which timing plays no part. Nothing here checks the
// length against a frame size; the encoder does that, and BadFrameListsAreRefused relies on being
// able to build a frame that is too short.
AnimationFrame frame_of(std::span<const std::uint8_t> rgba, std::uint16_t delay = 100) {
    return AnimationFrame{ByteBuffer(rgba), delay};
}
AnimationFrame frame_of(const RgbaImage& img, std::uint16_t delay = 100) { return frame_of(img.pixels, delay); }

// Sets one pixel of an RGBA8 buffer `width` pixels wide.
void set_px(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y,
            std::array<std::uint8_t, 4> c) {
    // The row offset is computed in size_t, so it cannot wrap in 32 bits. Pixel (5, 6) of a 16
    // pixel wide image lies at (6 * 16 + 5) * 4 = byte 404. The caller must keep x and y inside
    // the image, as the copy has no bounds check.
    std::memcpy(rgba.data() + (std::size_t{y} * width + x) * 4, c.data(), 4);
}

// Palette shared by the GIF sources and the strip generators. The six colours must stay different
// from each other, because CollectMaxFps recovers a frame's index from its pixel, and their order
// matters: tests expect index 0 to be red and index 1 to be blue.
const std::vector<std::array<std::uint8_t, 3>> kColours = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0},
                                                          {9, 9, 9},   {200, 100, 50}, {1, 2, 3}};

// Permits JPEG in software only. The hardware settings keep their defaults, so a test that needs
// them adds them through hardware() or its own tweak, and the cases named for missing hardware
// depend on that.
AutoCodecConfig lossy_config() {
    AutoCodecConfig c;
    c.jpeg = true;
    c.jpeg_a8 = true;
    c.image_auto_allow_lossy = true;
    c.jpeg_quality = 80;
    return c;
}

// Encodes without JPEG frames, so the quality of 0 has no part in the result. The fixed name
// anim.gif is what the expected error messages of the payload and split tests contain.
std::expected<EncodedImage, ImageError> qoi_coding(const std::vector<AnimationFrame>& frames, std::uint16_t w,
                                                   std::uint16_t h, PixelFormat format = PixelFormat::Rgb888,
                                                   std::uint16_t loop = 0) {
    return encode_animation_frames_with_jpeg(frames, w, h, format, loop, "anim.gif", false, 0);
}

// ---- delays and frame collection ---------------------------------------------

TEST(FrameDelayMs, RatioRules) {
    struct Row {
        std::uint64_t num, den;
        std::uint16_t ms;
    };
    // The ratio is in milliseconds: 3000/100 gives 30. A zero denominator gives 100 whatever the
    // numerator, a result below one millisecond becomes 1 so that no frame has zero duration, and
    // anything above 65535 stops there because the delay field has 16 bits. The last row,
    // 655350/10, reaches that limit exactly.
    for (const Row& r : {Row{0, 0, 100}, Row{7, 0, 100}, Row{0, 1, 1}, Row{1, 2, 1}, Row{1000, 10, 100},
                         Row{3000, 100, 30}, Row{65535, 1, 65535}, Row{70000, 1, 65535}, Row{655350, 10, 65535}}) {
        EXPECT_EQ(frame_delay_ms(r.num, r.den), r.ms) << r.num << "/" << r.den;
    }
}

struct MaxFpsCase {
    std::uint16_t max_fps;
    std::vector<std::uint16_t> delays;
    std::vector<std::uint8_t> colours;  // colour index each kept frame shows
};

void PrintTo(const MaxFpsCase& row, std::ostream* os) { *os << "max_fps " << row.max_fps; }

class CollectMaxFps : public ::testing::TestWithParam<MaxFpsCase> {};

// Five distinct 40 ms frames.
TEST_P(CollectMaxFps, FoldsShortFramesIntoTheirPredecessor) {
    // The delay of 4 is in hundredths of a second, the GIF unit, which gives the 40 ms per frame
    // that the expected sums are built from. Each frame has its own palette index, so the kept
    // frames can be told apart.
    std::vector<GifAnimFrame> frames;
    for (std::uint8_t i = 0; i < 5; ++i) frames.push_back(gif_fill(1, 1, i, 4));
    const Bytes gif = write_gif_anim(1, 1, kColours, frames, 0);
    auto got = collect_animation_frames(gif, 1, 1, "a.gif", GetParam().max_fps);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    std::vector<std::uint16_t> delays;
    std::vector<std::uint8_t> colours;
    for (const AnimationFrame& f : got->frames) {
        delays.push_back(f.delay_ms);
        for (std::uint8_t i = 0; i < kColours.size(); ++i) {
            // Turns the pixel back into its palette index. A pixel that matches no palette colour
            // adds nothing, which leaves the list too short and makes the comparison below fail.
            if (f.pixels == Bytes{kColours[i][0], kColours[i][1], kColours[i][2], 255}) colours.push_back(i);
        }
    }
    EXPECT_EQ(delays, GetParam().delays);
    EXPECT_EQ(colours, GetParam().colours);
}

// The shortest delay allowed is 1000 / max_fps in whole milliseconds. For 10 it is 100: frame 0
// grows 40, 80, 120 by taking in frames 1 and 2, then frame 3 starts anew and takes in frame 4,
// giving 80. For 25 it is 40, which each frame already meets; for 24 it is 41, so pairs form and
// the last frame stays at 40 with nothing left to take in. Zero turns folding off.
INSTANTIATE_TEST_SUITE_P(Cases, CollectMaxFps,
                         ::testing::Values(MaxFpsCase{0, {40, 40, 40, 40, 40}, {0, 1, 2, 3, 4}},
                                           MaxFpsCase{10, {120, 80}, {0, 3}},
                                           MaxFpsCase{25, {40, 40, 40, 40, 40}, {0, 1, 2, 3, 4}},
                                           MaxFpsCase{24, {80, 80, 40}, {0, 2, 4}},
                                           MaxFpsCase{1, {200}, {0}}));

// Single-colour frames keep their colour through the Lanczos filter, so the expected pixels are
// exact although the scale differs between the axes. The loop count must come through collection
// unchanged.
TEST(CollectAnimationFrames, FramesAreFittedToTheTargetSize) {
    const Bytes gif = write_gif_anim(4, 4, kColours, {gif_fill(4, 4, 0), gif_fill(4, 4, 1)}, 7);
    auto got = collect_animation_frames(gif, 2, 3, "a.gif", 0);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_EQ(got->frames.size(), 2u);
    EXPECT_EQ(got->frames[1].pixels, rgba_fill(2, 3, {0, 0, 255, 255}));
    EXPECT_EQ(got->loop_count, 7);
}

// Covers a valid still image, bytes that begin like a JPEG, and empty input. All three must end in
// the same decode error carrying the given name, so callers need not tell an unsuitable format
// from missing data.
TEST(CollectAnimationFrames, SourcesNoAnimationDecoderAcceptsAreRefused) {
    for (const Bytes& bytes : {png_of(solid(2, 2, 1, 2, 3)), Bytes{0xFF, 0xD8, 0xFF, 0}, Bytes{}}) {
        auto got = collect_animation_frames(bytes, 2, 2, "x.png", 0);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, ImageErrorKind::Decode);
        EXPECT_EQ(got.error().message, "cannot decode image x.png: not an animated image");
    }
}

TEST(CollectAnimationFrames, FrameMemoryIsCheckedBeforeFramesAreFitted) {
    // One frame at 32768 x 32768 would take 4 GiB; nothing of that size is allocated.
    const Bytes gif = write_gif_anim(1, 1, kColours, {gif_fill(1, 1, 0), gif_fill(1, 1, 1)});
    // The source is only 1 x 1, so the refusal can come only from the target size: 32768 * 32768 *
    // 4 is 4294967296 bytes against a limit of 1073741824. The message counts frames from 1, so it
    // names the first one.
    auto got = collect_animation_frames(gif, 32768, 32768, "big.gif", 0);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message,
              "cannot decode image big.gif: 32768 x 32768 frames exceed the limit of 1073741824 bytes of decoded "
              "frames at frame 1");
}

// ---- frames resized only where they change ------------------------------------

// The frames as composing and resizing every frame whole gives them, folded
// by max_fps the same way.
std::vector<AnimationFrame> whole_frames(const Bytes& bytes, std::uint16_t w, std::uint16_t h, std::uint16_t max_fps) {
    // Integer division, as the cases of CollectMaxFps expect: 20 frames per second gives 50 ms and
    // 24 gives 41. Zero means no folding and also avoids dividing by zero.
    const std::uint16_t min_delay = max_fps != 0 ? static_cast<std::uint16_t>(1000 / max_fps) : 0;
    std::vector<AnimationFrame> frames;
    // The changed rectangles passed to the callback are left unnamed on purpose: this is the
    // reference result, so it must not depend on them. Were they used here, a mistake in them
    // could show in both results and go unnoticed.
    const auto info = decode_animation_frames(
        *accepting_animation_decoder(bytes), bytes,
        [&](const RgbaImage& frame, FrameDelay delay, std::span<const PixelRect>) -> std::expected<void, DecodeError> {
            const std::uint16_t ms = frame_delay_ms(delay.numerator, delay.denominator);
            // The test looks at the total delay gathered by the last kept frame, not at the delay
            // of the new one. The new frame's pixels are dropped, but the decoder has already
            // composed it, so later frames still build on what it drew.
            if (min_delay != 0 && !frames.empty() && frames.back().delay_ms < min_delay) {
                // The sum is formed in int, so two 16-bit delays cannot wrap before min limits
                // them to 65535.
                frames.back().delay_ms = static_cast<std::uint16_t>(std::min(frames.back().delay_ms + ms, 0xFFFF));
                return {};
            }
            frames.push_back(AnimationFrame{resize_lanczos3(frame, w, h).pixels, ms});
            return {};
        });
    EXPECT_TRUE(info.has_value());
    return frames;
}

// 64 x 48 GIF: moving full-screen content, then partial images with the three
// disposals, a transparent index and images that touch the edges.
Bytes moving_gif() {
    // The first six frames move a 12 x 12 square over a plain background, its top left corner at
    // (8i, 4i). In the last of them it covers x 40 to 51 and y 20 to 31, still inside the 64 x 48
    // canvas, so the index writes stay within the buffer. They last 20 ms each and the patches
    // after them 30 ms.
    std::vector<GifAnimFrame> frames;
    for (int i = 0; i < 6; ++i) {
        GifAnimFrame f = gif_fill(64, 48, 3, 2);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 12; ++x) f.indices[std::size_t(y + 4 * i) * 64 + x + 8 * i] = static_cast<std::uint8_t>(i % 3);
        }
        frames.push_back(f);
    }
    // Builds a partial image, optionally with every third pixel transparent, starting at the
    // first. In the one patch that uses this the width is 30, a multiple of three, so the
    // transparent pixels line up into full-height columns through which the earlier frame must
    // stay visible.
    const auto patch = [](int left, int top, int w, int h, std::uint8_t index, int disposal, int transparent = -1) {
        GifAnimFrame f{left, top, w, h, Bytes(std::size_t(w) * h, index), disposal, transparent, 3};
        if (transparent >= 0) {
            for (std::size_t p = 0; p < f.indices.size(); p += 3) f.indices[p] = static_cast<std::uint8_t>(transparent);
        }
        return f;
    };
    frames.push_back(patch(0, 0, 10, 7, 4, 2));       // corner, cleared afterwards
    // The patches end exactly on the canvas edge: 54 + 10 = 64 and 41 + 7 = 48 here, and likewise
    // for the right and bottom patches below. That makes the resize filter handle its shortened
    // windows at the borders.
    frames.push_back(patch(54, 41, 10, 7, 5, 3));     // far corner, restored afterwards
    frames.push_back(patch(20, 0, 30, 48, 1, 1, 2));  // full height, partly transparent
    frames.push_back(patch(60, 10, 4, 30, 0, 2));     // right edge
    frames.push_back(patch(5, 44, 50, 4, 2, 1));      // bottom edge
    frames.push_back(patch(30, 20, 1, 1, 4, 1));      // one pixel
    return write_gif_anim(64, 48, kColours, frames, 0);
}

// 50 x 40 APNG: full frames, translucent frames blended over, partial frames
// with each disposal, a frame at the edge.
Bytes moving_apng() {
    ApngSpec s{50, 40, {}, 0};
    // The seed is fixed and the output of mt19937 is set by the standard, so the pixels are the
    // same on each run and a failure can be repeated.
    std::mt19937 random(11);
    const auto pixels = [&](std::uint32_t w, std::uint32_t h, bool translucent) {
        Bytes rgba(std::size_t{w} * h * 4);
        for (std::size_t p = 0; p < rgba.size(); p += 4) {
            for (int c = 0; c < 3; ++c) rgba[p + c] = static_cast<std::uint8_t>(random());
            // Translucent pixels take alpha 0, 120 or 240, so blending meets fully clear and
            // partly clear pixels at random places within one frame.
            rgba[p + 3] = translucent ? static_cast<std::uint8_t>(random() % 3 * 120) : 255;
        }
        return rgba;
    };
    // Dispose and blend are the APNG codes: dispose 0 keeps the frame, 1 clears its area and 2
    // restores what was there before; blend 0 replaces pixels and 1 draws over them. The delay of
    // 1/25 second is 40 ms.
    const auto frame = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t dispose,
                           std::uint8_t blend, bool translucent) {
        s.frames.push_back(ApngFrame{x, y, w, h, pixels(w, h, translucent), 1, 25, dispose, blend});
    };
    frame(0, 0, 50, 40, 0, 0, false);
    frame(0, 0, 50, 40, 0, 1, true);
    frame(3, 4, 20, 10, 1, 1, true);
    frame(30, 25, 20, 15, 2, 0, false);
    frame(0, 30, 50, 10, 0, 1, true);
    frame(49, 0, 1, 40, 1, 0, false);
    frame(10, 10, 5, 5, 0, 1, false);
    return write_apng(s);
}

// 40 x 30 WebP with random frames: offsets, blending, disposal, alpha.
Bytes moving_webp() {
    std::mt19937 random(5);
    // The argument must not be zero, as it is a divisor. The calls below keep to this: an offset
    // is at most 38 of 40 or 28 of 30, which leaves at least 2 to pick from.
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<WebpAnimFrame> frames;
    for (int i = 0; i < 9; ++i) {
        WebpAnimFrame f;
        if (i % 3 == 0) {
            f.w = 40;
            f.h = 30;
        } else {
            // WebP stores frame offsets halved, so only even ones can be written. The size is then
            // 1 plus a pick from the room that remains: with x = 38 the width is 1 or 2, so a
            // frame is never empty and never leaves the canvas.
            f.x = pick(20) * 2;
            f.y = pick(15) * 2;
            f.w = 1 + pick(40 - f.x);
            f.h = 1 + pick(30 - f.y);
        }
        Bytes rgba(std::size_t{f.w} * f.h * 4);
        for (std::size_t p = 0; p < rgba.size(); p += 4) {
            for (int c = 0; c < 3; ++c) rgba[p + c] = static_cast<std::uint8_t>(pick(256));
            // Even frames are opaque and odd ones translucent, and the blend setting below follows
            // the same parity, so blending is used just where alpha can make a difference.
            rgba[p + 3] = i % 2 == 0 ? 255 : static_cast<std::uint8_t>(pick(3) * 120);
        }
        f.chunks = webp_image_chunks(write_webp_lossless(rgba, static_cast<int>(f.w), static_cast<int>(f.h)));
        f.duration_ms = 30;
        f.blend = i % 2 == 1;
        f.dispose_background = pick(2) == 0;
        frames.push_back(std::move(f));
    }
    return write_webp_anim(40, 30, frames);
}

// A 64 x 47 canvas drawn whole, then full-width rows, full-height columns,
// and a row and a column changed in one frame (the disposal of one frame and
// the drawing of the next); offsets even, as WebP needs them.
enum class Disposal { None, Background, Previous };
// Rectangle in canvas coordinates plus what happens to it after display. The numeric order of
// Disposal matters: the APNG writer casts it directly and the GIF writer adds one.
struct Strip {
    std::uint32_t x, y, w, h;
    Disposal disposal = Disposal::None;
};
constexpr std::uint32_t kStripsW = 64, kStripsH = 47;
// The order of the entries is part of the test. A strip with a disposal is followed by one of the
// other direction or place, so the change between those two frames is the union of a cleared or
// restored area and a newly drawn one.
const std::vector<Strip> kStrips = {
    {0, 0, 64, 47},                        // the whole canvas
    {0, 0, 64, 1},                         // the top row
    {0, 46, 64, 1},                        // the bottom row
    {0, 20, 64, 1, Disposal::Background},  // a row cleared afterwards,
    {0, 0, 1, 47},                         // with the left column drawn
    {0, 30, 64, 2, Disposal::Previous},    // two rows restored afterwards (none in WebP),
    {62, 0, 2, 47},                        // with the right columns drawn
    {30, 0, 1, 47, Disposal::Background},  // an inner column cleared afterwards,
    {0, 12, 64, 1},                        // with a row drawn
    {0, 8, 64, 1},                         // rows close together, the first drawn again
    {0, 10, 64, 1},
    {0, 8, 64, 1},
};

// The colour index of pixel (x, y) in frame i: every frame differs from the
// one before wherever it draws.
std::uint8_t strip_index(std::size_t i, std::uint32_t x, std::uint32_t y) {
    // One step right moves the index by three and one step down by one, so neighbouring pixels
    // differ and a resize that reads the wrong row or column gives other colours. Pixel (2, 5) in
    // frame 1 has index (6 + 5 + 1) % 6 = 0.
    return static_cast<std::uint8_t>((x * 3 + y + i) % kColours.size());
}

// Walks the strip in canvas coordinates, not from its own corner, so the APNG and WebP sources
// show the same colours at the same places as the GIF. The pixels are opaque and in row order.
Bytes strip_rgba(std::size_t i, const Strip& s) {
    Bytes rgba;
    for (std::uint32_t y = s.y; y < s.y + s.h; ++y) {
        for (std::uint32_t x = s.x; x < s.x + s.w; ++x) {
            const auto& c = kColours[strip_index(i, x, y)];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    }
    return rgba;
}

Bytes strips_gif() {
    std::vector<GifAnimFrame> frames;
    for (std::size_t i = 0; i < kStrips.size(); ++i) {
        const Strip& s = kStrips[i];
        // GIF numbers its disposals from 1: keep is 1, clear to background 2 and restore previous
        // 3, hence the added one. The -1 means no transparent index, and the delay of 3 is 30 ms.
        GifAnimFrame f{static_cast<int>(s.x), static_cast<int>(s.y), static_cast<int>(s.w), static_cast<int>(s.h),
                       Bytes(std::size_t{s.w} * s.h), 1 + static_cast<int>(s.disposal), -1, 3};
        for (std::uint32_t y = 0; y < s.h; ++y) {
            for (std::uint32_t x = 0; x < s.w; ++x) f.indices[std::size_t{y} * s.w + x] = strip_index(i, s.x + x, s.y + y);
        }
        frames.push_back(std::move(f));
    }
    return write_gif_anim(kStripsW, kStripsH, kColours, frames, 0);
}

// The local variable spec hides the function of that name here. Disposal needs no offset, since
// APNG counts from 0, and blend 0 makes each strip replace what lies beneath it.
Bytes strips_apng() {
    ApngSpec spec{kStripsW, kStripsH, {}, 0};
    for (std::size_t i = 0; i < kStrips.size(); ++i) {
        const Strip& s = kStrips[i];
        spec.frames.push_back(ApngFrame{s.x, s.y, s.w, s.h, strip_rgba(i, s), 1, 25, static_cast<std::uint8_t>(s.disposal), 0});
    }
    return write_apng(spec);
}

Bytes strips_webp() {
    std::vector<WebpAnimFrame> frames;
    for (std::size_t i = 0; i < kStrips.size(); ++i) {
        const Strip& s = kStrips[i];
        // WebP has only one disposal, a flag for clearing to the background. A strip marked
        // Previous therefore simply stays on the canvas in this source, so its later frames differ
        // from those of the GIF and APNG ones.
        WebpAnimFrame f{s.x, s.y, s.w, s.h, {}, 30, false, s.disposal == Disposal::Background};
        f.chunks = webp_image_chunks(write_webp_lossless(strip_rgba(i, s), static_cast<int>(s.w), static_cast<int>(s.h)));
        frames.push_back(std::move(f));
    }
    return write_webp_anim(kStripsW, kStripsH, frames);
}

// The source is kept as a function, so its pixels are built when the test runs and not while the
// parameters are registered.
struct SameBytesCase {
    const char* what;
    Bytes (*source)();
    std::uint16_t w, h, max_fps;
};

class ResizedWhereChanged : public ::testing::TestWithParam<SameBytesCase> {};

// Frames resized only where they change equal frames resized whole, and so
// does the encoded animation, whatever the scale.
TEST_P(ResizedWhereChanged, GiveTheBytesOfWholeResizes) {
    const SameBytesCase& c = GetParam();
    const Bytes source = c.source();
    auto got = collect_animation_frames(source, c.w, c.h, "anim", c.max_fps);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const std::vector<AnimationFrame> want = whole_frames(source, c.w, c.h, c.max_fps);
    ASSERT_EQ(got->frames.size(), want.size()) << c.what;
    // Compares whole frames, so a wrong delay after folding fails as well as a wrong pixel.
    // Equality is exact: a partial resize may not differ even by one rounding step, or tiny
    // changes would turn into extra patches.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got->frames[i], want[i]) << c.what << " frame " << i;
    for (const PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Rgb888}) {
        auto a = qoi_coding(got->frames, c.w, c.h, format);
        auto b = qoi_coding(want, c.w, c.h, format);
        ASSERT_TRUE(a.has_value() && b.has_value());
        EXPECT_EQ(a->data, b->data) << c.what;
    }
}

// The sizes cover shrinking, enlarging, no scaling, and one axis up while the other goes down. In
// the folded cases changes must add up across dropped frames: gif_mixed_folded needs at least 40
// ms, so the six 20 ms frames make three of 40 and the six 30 ms patches three of 60. Resizing
// only the change of the kept frame would lose what the dropped one drew.
INSTANTIATE_TEST_SUITE_P(
    Sources, ResizedWhereChanged,
    ::testing::Values(SameBytesCase{"gif_down", moving_gif, 20, 15, 0}, SameBytesCase{"gif_up", moving_gif, 100, 70, 0},
                      SameBytesCase{"gif_same", moving_gif, 64, 48, 0},
                      SameBytesCase{"gif_mixed_folded", moving_gif, 90, 11, 25},
                      SameBytesCase{"apng_down", moving_apng, 17, 13, 0},
                      SameBytesCase{"apng_up", moving_apng, 77, 61, 0},
                      SameBytesCase{"apng_same", moving_apng, 50, 40, 0},
                      SameBytesCase{"apng_folded", moving_apng, 33, 9, 20},
                      SameBytesCase{"webp_down", moving_webp, 15, 11, 0},
                      SameBytesCase{"webp_up", moving_webp, 70, 45, 0},
                      SameBytesCase{"webp_same", moving_webp, 40, 30, 0},
                      SameBytesCase{"webp_folded", moving_webp, 9, 50, 20},
                      SameBytesCase{"gif_strips_down", strips_gif, 7, 5, 0},
                      SameBytesCase{"gif_strips_up", strips_gif, 150, 90, 0},
                      SameBytesCase{"gif_strips_mixed", strips_gif, 200, 6, 0},
                      SameBytesCase{"apng_strips_down", strips_apng, 9, 13, 0},
                      SameBytesCase{"apng_strips_up", strips_apng, 130, 100, 0},
                      SameBytesCase{"apng_strips_folded", strips_apng, 5, 120, 20},
                      SameBytesCase{"webp_strips_down", strips_webp, 16, 3, 0},
                      SameBytesCase{"webp_strips_up", strips_webp, 99, 94, 0},
                      SameBytesCase{"webp_strips_folded", strips_webp, 30, 20, 25}),
    [](const auto& info) { return std::string(info.param.what); });

// One pixel of a 4096 x 4096 canvas changes per frame, 40 frames, fitted
// to 32 x 32: the work after the first frame is a small part of one whole
// resize, and the canvas is held once (never copied per frame).
constexpr std::uint32_t kHugeSide = 4096;
// Large enough that resizing the whole canvas for every frame would cost many times the bound
// checked below, and more than the 36 different positions huge_pixel can give, so the last four
// frames return to the first four places.
constexpr int kHugeFrames = 40;

std::pair<std::uint32_t, std::uint32_t> huge_pixel(int i) {
    // Corners, edges and the inside.
    const std::uint32_t at[] = {0, kHugeSide - 1, 1, kHugeSide / 2, kHugeSide - 2, 777};
    // Writing i as 6b + a, the result is the pair (at[a], at[(a + b) % 6]), so the first 36 frames
    // visit each combination of the six coordinates once. Frame 0 is at (0, 0), frame 1 at (4095,
    // 4095) and frame 6 at (0, 4095).
    return {at[i % 6], at[(i / 6 + i) % 6]};
}

Bytes huge_gif() {
    std::vector<GifAnimFrame> frames;
    for (int i = 0; i < kHugeFrames; ++i) {
        const auto [x, y] = huge_pixel(i);
        frames.push_back(GifAnimFrame{static_cast<int>(x), static_cast<int>(y), 1, 1, Bytes{static_cast<std::uint8_t>(i % 3)}, 1, -1, 2});
    }
    return write_gif_anim(kHugeSide, kHugeSide, kColours, frames, 0);
}

Bytes huge_apng() {
    ApngSpec s{kHugeSide, kHugeSide, {}, 0};
    // The default image lies outside the animation, so the frames are small.
    s.default_image = Bytes(std::size_t{kHugeSide} * kHugeSide * 4, 0);
    for (int i = 0; i < kHugeFrames; ++i) {
        const auto [x, y] = huge_pixel(i);
        // The red value wraps at 256 through the cast: frame 6 has 240 and frame 7 has 280 - 256 =
        // 24. Neighbouring frames thus always differ in colour.
        s.frames.push_back(ApngFrame{x, y, 1, 1, {static_cast<std::uint8_t>(i * 40), 9, 200, 255}, 1, 25, 0, 0});
    }
    return write_apng(s);
}

Bytes huge_webp() {
    std::vector<WebpAnimFrame> frames;
    for (int i = 0; i < kHugeFrames; ++i) {
        const auto [x, y] = huge_pixel(i);
        // Clearing the lowest bit makes the offsets even, as the format needs: 4095 becomes 4094
        // and 777 becomes 776. Rounding down also keeps the one-pixel frame inside the canvas.
        WebpAnimFrame f{x & ~1u, y & ~1u, 1, 1, {}, 30, false, false};
        f.chunks = webp_image_chunks(write_webp_lossless({static_cast<std::uint8_t>(i * 40), 9, 200, 255}, 1, 1));
        frames.push_back(std::move(f));
    }
    return write_webp_anim(kHugeSide, kHugeSide, frames);
}

struct HugeCase {
    const char* format;
    Bytes (*source)();
};

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.format; }

class HugeCanvas : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeCanvas, OnePixelPerFrameCostsWhatChanges) {
    // The source is built before the measured block, so writing it does not belong to the work
    // whose memory is bounded.
    const Bytes source = GetParam().source();
    std::optional<AnimationFrames> got;
    const std::uint64_t before = filter_taps();
    // The canvas is 64 MiB and is held once; a copy of it per frame passes
    // the bound.
    qenc::test::expect_peak_below((64 + 24) * 1024, [&] {
        // An ASSERT inside the lambda leaves only the lambda. On failure got stays empty, and the
        // check after the block is what then ends the test before it is used.
        auto collected = collect_animation_frames(source, 32, 32, "huge", 0);
        ASSERT_TRUE(collected.has_value()) << collected.error().message;
        got = std::move(*collected);
    });
    const std::uint64_t taps = filter_taps() - before;
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->frames.size(), static_cast<std::size_t>(kHugeFrames));

    // The last frame equals a whole resize of the last canvas, whose cost
    // bounds the work of all frames together.
    std::optional<RgbaImage> last;
    int seen = 0;
    ASSERT_TRUE(decode_animation_frames(*accepting_animation_decoder(source), source,
                                        [&](const RgbaImage& frame, FrameDelay, std::span<const PixelRect>) {
                                            // Only the final canvas is copied; copying each of the
                                            // forty would move 64 MiB per frame for nothing. The
                                            // count starts at one because it is raised before the
                                            // comparison.
                                            if (++seen == kHugeFrames) last = frame;
                                            return std::expected<void, DecodeError>{};
                                        })
                    .has_value());
    ASSERT_TRUE(last.has_value());
    // A resize that reads the whole canvas, not only what was drawn on it.
    last->drawn.reset();
    const std::uint64_t whole_start = filter_taps();
    const RgbaImage want = resize_lanczos3(std::move(*last), 32, 32);
    const std::uint64_t whole = filter_taps() - whole_start;
    EXPECT_EQ(got->frames.back().pixels, want.pixels);
    // All forty frames together may cost a tenth more than one whole resize, so if that takes 1000
    // taps the total must stay below 1100. Resizing the canvas in full for even a second frame
    // would break the bound.
    EXPECT_LT(taps, whole + whole / 10) << "filter taps of " << kHugeFrames << " frames against one whole resize";
}

INSTANTIATE_TEST_SUITE_P(Formats, HugeCanvas,
                         ::testing::Values(HugeCase{"gif", huge_gif}, HugeCase{"apng", huge_apng},
                                           HugeCase{"webp", huge_webp}),
                         [](const auto& info) { return std::string(info.param.format); });

// ---- frames whose resize outgrows their changes ------------------------------

// Full-width rows of a 2048 x 2048 canvas, one per frame after a first one
// that fills it, fitted to 16 x 16: a row reaches about six output rows,
// whose vertical windows of some 770 canvas rows, all drawn, are summed again
// across the width, a third of a whole resize for 2048 changed pixels; the
// 160 rows take nearly sixty whole resizes.
constexpr std::uint32_t kRowSide = 2048;
constexpr int kRows = 160;

// Even, as WebP offsets are, and all different.
std::uint32_t row_y(int i) { return static_cast<std::uint32_t>(i) * 1226u % kRowSide; }

Bytes rows_gif() {
    // The first frame fills the canvas with index 3 while the rows use 0 to 2, so each row really
    // changes pixels. The APNG and WebP versions get the same effect from blue, 90 in the fill and
    // 200 in the rows.
    std::vector<GifAnimFrame> frames{gif_fill(kRowSide, kRowSide, 3, 2)};
    for (int i = 0; i < kRows; ++i) {
        frames.push_back(GifAnimFrame{0, static_cast<int>(row_y(i)), static_cast<int>(kRowSide), 1,
                                      Bytes(kRowSide, static_cast<std::uint8_t>(i % 3)), 1, -1, 2});
    }
    return write_gif_anim(kRowSide, kRowSide, kColours, frames, 0);
}

Bytes rows_apng() {
    ApngSpec s{kRowSide, kRowSide, {ApngFrame{0, 0, kRowSide, kRowSide, rgba_fill(kRowSide, kRowSide, {40, 9, 90, 255})}}, 0};
    for (int i = 0; i < kRows; ++i) {
        s.frames.push_back(ApngFrame{0, row_y(i), kRowSide, 1, rgba_fill(kRowSide, 1, {static_cast<std::uint8_t>(i), 9, 200, 255}),
                                     1, 25, 0, 0});
    }
    return write_apng(s);
}

Bytes rows_webp() {
    std::vector<WebpAnimFrame> frames{WebpAnimFrame{
        0, 0, kRowSide, kRowSide,
        webp_image_chunks(write_webp_lossless(rgba_fill(kRowSide, kRowSide, {40, 9, 90, 255}), kRowSide, kRowSide)), 30,
        false, false}};
    for (int i = 0; i < kRows; ++i) {
        WebpAnimFrame f{0, row_y(i), kRowSide, 1, {}, 30, false, false};
        f.chunks = webp_image_chunks(
            write_webp_lossless(rgba_fill(kRowSide, 1, {static_cast<std::uint8_t>(i), 9, 200, 255}), kRowSide, 1));
        frames.push_back(std::move(f));
    }
    return write_webp_anim(kRowSide, kRowSide, frames);
}

class RowFrames : public ::testing::TestWithParam<HugeCase> {};

TEST_P(RowFrames, AreRefusedOnceTheirResizeOutgrowsWhatTheyChange) {
    const Bytes source = GetParam().source();
    const std::uint64_t whole_start = filter_taps();
    // Measures the cost of one whole resize at this size; the result is thrown away. A blank
    // canvas will do, since only the number of taps is wanted here.
    resize_lanczos3(RgbaImage{kRowSide, kRowSide, ByteBuffer::zeroed(std::size_t{kRowSide} * kRowSide * 4)}, 16, 16);
    const std::uint64_t whole = filter_taps() - whole_start;

    const std::uint64_t before = filter_taps();
    auto got = collect_animation_frames(source, 16, 16, "rows.anim", 0);
    const std::uint64_t taps = filter_taps() - before;
    // The first frame's whole resize, the allowance with every frame's share
    // and the frame that passed it.
    EXPECT_LE(taps, kResizeTapAllowance + (kRows + 2) * kResizeTapsPerFrame + 2 * whole);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, ImageErrorKind::Decode);
    const std::string& message = got.error().message;
    // The start and end of the message are compared separately because the number between them
    // depends on the allowance, so tuning that constant does not break this test.
    EXPECT_TRUE(message.starts_with(
        "cannot decode image rows.anim: resizing the 2048 x 2048 frames to 16 x 16 takes more than "))
        << message;
    EXPECT_TRUE(message.ends_with(", out of proportion to the pixels they change")) << message;
}

INSTANTIATE_TEST_SUITE_P(Formats, RowFrames,
                         ::testing::Values(HugeCase{"gif", rows_gif}, HugeCase{"apng", rows_apng},
                                           HugeCase{"webp", rows_webp}),
                         [](const auto& info) { return std::string(info.param.format); });

// A wipe: a full first frame, then one full-width row a frame, fitted to a
// tenth of its size. Each row costs the vertical windows of the six output
// rows it reaches, some 400,000 taps, far beyond its share of whole resizes;
// 1,500 of them together pass the fixed allowance, and are kept because each
// frame adds to it.
TEST(ResizeAllowance, AWipeOfManyCheapFramesIsKept) {
    constexpr int kWidth = 1000, kHeight = 800, kWipeRows = 1500;
    std::vector<GifAnimFrame> frames{gif_fill(kWidth, kHeight, 0, 2)};
    for (int i = 0; i < kWipeRows; ++i) {
        // The first 800 rows are drawn in index 1 and the remaining 700 start again at the top in
        // index 2. With index 0 in the first frame, each row differs from what it covers, so none
        // of the frames is free of changes.
        frames.push_back(GifAnimFrame{0, i % kHeight, kWidth, 1,
                                      Bytes(kWidth, static_cast<std::uint8_t>(1 + i / kHeight % 2)), 1, -1, 2});
    }
    const Bytes gif = write_gif_anim(kWidth, kHeight, kColours, frames, 0);
    const std::uint64_t before = filter_taps();
    auto got = collect_animation_frames(gif, 100, 80, "wipe.gif", 0);
    const std::uint64_t taps = filter_taps() - before;
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->frames.size(), static_cast<std::size_t>(kWipeRows + 1));
    // These two bounds guard the premise of the test. The total must exceed the fixed allowance,
    // or success would prove nothing about the share added per frame, and it must stay below the
    // sum of those shares, which is what lets the wipe through.
    EXPECT_GT(taps, kResizeTapAllowance) << "the wipe no longer tests what the fixed allowance refused";
    EXPECT_LT(taps, (kWipeRows + 1) * kResizeTapsPerFrame) << "each row costs less than a frame's share";
}

// Frames that each change the whole canvas cost a whole resize each, beyond
// the allowance together, and are kept: what the resize may take grows with
// what the frames change. A wide canvas fitted to a tall target costs many
// taps per pixel (some 170 million a frame here).
TEST(ResizeAllowance, FramesChangingTheWholeCanvasAreKept) {
    constexpr int kFrames = 4;
    std::vector<GifAnimFrame> frames;
    // Alternating between two indices makes every pixel change from one frame to the next, so each
    // frame earns the full budget of a changed canvas.
    for (int i = 0; i < kFrames; ++i) frames.push_back(gif_fill(4096, 16, static_cast<std::uint8_t>(i % 2), 2));
    const Bytes gif = write_gif_anim(4096, 16, kColours, frames, 0);
    const std::uint64_t before = filter_taps();
    auto got = collect_animation_frames(gif, 16, 4096, "full.gif", 0);
    const std::uint64_t taps = filter_taps() - before;
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->frames.size(), static_cast<std::size_t>(kFrames));
    // If the total fitted into the fixed allowance, the frames would be kept even without a budget
    // that grows with the changed pixels, and the test would no longer cover that rule.
    EXPECT_GT(taps, kResizeTapAllowance);
}

// ---- encode_animation --------------------------------------------------------

class EncodeAnimationTest : public EncodeTest {};

TEST_F(EncodeAnimationTest, RepeatedFramesFoldIntoOneRecord) {
    TempDir dir;
    // Both frames show the same colour, with delays of 10 and 5 hundredths of a second. Folding
    // must add them: 100 + 50 = 150 ms in the single record.
    const auto path = dir.write("a.gif", write_gif_anim(2, 2, kColours, {gif_fill(2, 2, 0, 10), gif_fill(2, 2, 0, 5)}, 3));
    auto got = encode_animation(path, 2, 2, PixelFormat::Rgb565, 0, false, 80, ImageCodecMode::Default, {});
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->frame_count, 1u);
    EXPECT_EQ(frame_record(got->data, 0).duration_ms, 150);
    EXPECT_EQ(u16_at(got->data, 0), 1);  // frame_count
    EXPECT_EQ(u16_at(got->data, 2), 3);  // loop_count
    EXPECT_EQ(got->codec, common("codec", "anim_qoi"));
    EXPECT_EQ(got->cache_policy, *spec().family(format::kFamilyQrb).enum_value("cache_policy", "preload"));
    EXPECT_EQ(got->source, path);
}

TEST_F(EncodeAnimationTest, ApngAndWebpSourcesEncode) {
    TempDir dir;
    ApngSpec s{4, 4, {}, 2, {}, {}};
    s.frames.push_back(ApngFrame{0, 0, 4, 4, rgba_fill(4, 4, {255, 0, 0, 255})});
    // The smaller frame covers the middle of the red one, so the patch expected below is its exact
    // rectangle, (1, 1) with size 2 x 2. The delay of 1/20 second becomes 50 ms.
    s.frames.push_back(ApngFrame{1, 1, 2, 2, rgba_fill(2, 2, {0, 0, 255, 255}), 1, 20});
    const auto apng = dir.write("a.png", write_apng(s));
    auto a = encode_animation(apng, 4, 4, PixelFormat::Rgb888, 0, false, 80, ImageCodecMode::Default, {});
    ASSERT_TRUE(a.has_value()) << a.error().message;
    EXPECT_EQ(a->frame_count, 2u);
    EXPECT_EQ(frame_record(a->data, 1).duration_ms, 50);
    EXPECT_EQ((AnimRect{frame_record(a->data, 1).x, frame_record(a->data, 1).y, frame_record(a->data, 1).w,
                        frame_record(a->data, 1).h}),
              (AnimRect{1, 1, 2, 2}));
    EXPECT_EQ(u16_at(a->data, 2), 2);

    const auto webp = dir.write("a.webp", write_webp_animation({rgba_fill(2, 2, {1, 2, 3, 255}),
                                                                rgba_fill(2, 2, {9, 8, 7, 255})},
                                                               2, 2, 30, 4));
    auto w = encode_animation(webp, 2, 2, PixelFormat::Rgb888, 0, false, 80, ImageCodecMode::Default, {});
    ASSERT_TRUE(w.has_value()) << w.error().message;
    EXPECT_EQ(w->frame_count, 2u);
    EXPECT_EQ(frame_record(w->data, 0).duration_ms, 30);
    EXPECT_EQ(u16_at(w->data, 2), 4);
}

// The target sizes are signed and 64 bits wide so that negative and oversized values reach
// encode_animation as given, instead of wrapping into a valid size first.
struct EncodeErrorCase {
    const char* name;
    std::int64_t width, height;
    PixelFormat format;
    const char* file;  // written into the test folder unless "missing.gif"
    ImageErrorKind kind;
    const char* message;  // "{}" stands for the path
};

void PrintTo(const EncodeErrorCase& row, std::ostream* os) { *os << row.name; }

class EncodeAnimationErrors : public EncodeTest, public ::testing::WithParamInterface<EncodeErrorCase> {};

TEST_P(EncodeAnimationErrors, AreReportedInOrder) {
    const EncodeErrorCase& c = GetParam();
    TempDir dir;
    std::filesystem::path path = dir.path() / c.file;
    const std::string name = c.file;
    // Only the file named by the case is written. For missing.gif none of these conditions holds,
    // so the path stays absent and reading it fails.
    if (name == "a.gif") dir.write(name, write_gif_anim(1, 1, kColours, {gif_fill(1, 1, 0), gif_fill(1, 1, 1)}));
    if (name == "still.png") dir.write(name, png_of(solid(2, 2, 1, 2, 3)));
    if (name == "empty.gif") dir.write(name, write_gif_anim(1, 1, kColours, {}));
    if (name == "bad.png") {
        Bytes b = write_apng(ApngSpec{1, 1, {ApngFrame{0, 0, 1, 1, rgba_fill(1, 1, {1, 2, 3, 255})},
                                             ApngFrame{0, 0, 1, 1, rgba_fill(1, 1, {3, 2, 1, 255})}},
                                      0, {}, {}});
        // Flips one bit inside the second frame's chunk and leaves its stored checksum alone. A
        // CRC detects any single-bit change, so decoding must fail with the mismatch and not show
        // altered pixels.
        b[find_chunk(b, "fdAT") + 13] ^= 1;
        dir.write(name, b);
    }
    auto got = encode_animation(path, c.width, c.height, c.format, 0, false, 80, ImageCodecMode::Default, {});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, c.kind);
    std::string expected = c.message;
    if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, display_path(path));
    EXPECT_EQ(got.error().message, expected);
}

// The first case has two errors at once and expects the zero size, which fixes the order of those
// checks. ARGB8888 is refused at this entry point, although the frame encoder beneath it accepts
// that format, as AnimationTarget shows. A width of 65536 is the first that does not fit in 16
// bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeAnimationErrors,
    ::testing::Values(
        EncodeErrorCase{"zero_before_format", 0, 5, PixelFormat::Argb8888, "a.gif", ImageErrorKind::ZeroSize,
                        "{}: zero target size"},
        EncodeErrorCase{"negative", 5, -1, PixelFormat::Rgb565, "a.gif", ImageErrorKind::ZeroSize,
                        "{}: zero target size"},
        EncodeErrorCase{"argb8888", 5, 5, PixelFormat::Argb8888, "a.gif", ImageErrorKind::Format,
                        "unknown enum value: pixel_format.animations need an RGB565 or RGB888 profile"},
        EncodeErrorCase{"size_range", 65536, 5, PixelFormat::Rgb565, "a.gif", ImageErrorKind::SizeRange,
                        "{}: target size exceeds u16"},
        EncodeErrorCase{"missing", 5, 5, PixelFormat::Rgb565, "missing.gif", ImageErrorKind::Io,
                        "cannot read image {}: No such file or directory"},
        EncodeErrorCase{"no_frames", 5, 5, PixelFormat::Rgb565, "empty.gif", ImageErrorKind::Decode,
                        "cannot decode image {}: animation has no frames"},
        EncodeErrorCase{"still_png", 5, 5, PixelFormat::Rgb565, "still.png", ImageErrorKind::Decode,
                        "cannot decode image {}: not an animated image"},
        EncodeErrorCase{"corrupt_apng", 5, 5, PixelFormat::Rgb888, "bad.png", ImageErrorKind::Decode,
                        "cannot decode image {}: PNG: CRC mismatch in chunk fdAT"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the QOI coding ------------------------------------------------------------

TEST(AnimationPayload, HeaderFrameTableAndDataPlayBackTheFrames) {
    const RgbaImage base = noise(16, 16, false, 3);
    RgbaImage second = base, third = base;
    // The changed pixels span x 5 to 7 and y 6 to 7, which gives the expected 3 x 2 patch at (5,
    // 6). The third frame starts from the second, so its only change is the bottom right pixel.
    for (std::uint32_t y = 6; y < 8; ++y)
        for (std::uint32_t x = 5; x < 8; ++x) set_px(second.pixels, 16, x, y, {1, 2, 3, 255});
    third = second;
    set_px(third.pixels, 16, 15, 15, {7, 7, 7, 255});
    const std::vector<AnimationFrame> frames{frame_of(base, 30), frame_of(second, 40), frame_of(third, 50)};
    auto got = qoi_coding(frames, 16, 16, PixelFormat::Rgb888, 9);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const auto& d = got->data;

    EXPECT_EQ(u16_at(d, 0), 3);
    EXPECT_EQ(u16_at(d, 2), 9);
    EXPECT_EQ(u16_at(d, 4), 0);  // opaque, single patches
    EXPECT_EQ(u16_at(d, 6), 0);
    EXPECT_EQ(u32_at(d, 8), 16u * 16 * 3);  // max_patch_raw: the first frame
    const std::vector<std::array<std::uint16_t, 5>> rects{{30, 0, 0, 16, 16}, {40, 5, 6, 3, 2}, {50, 15, 15, 1, 1}};
    // Frame data begins after a 12-byte header and one 20-byte record per frame, here at 12 + 60 =
    // 72. Each frame must start where the one before ends, and the last must end the payload, so
    // gaps and spare bytes are caught.
    std::uint32_t at = 12 + 20 * 3;
    for (std::size_t i = 0; i < 3; ++i) {
        const FrameRecord f = frame_record(d, i);
        EXPECT_EQ((std::array<std::uint16_t, 5>{f.duration_ms, f.x, f.y, f.w, f.h}), rects[i]);
        EXPECT_EQ(f.reserved, 0);
        EXPECT_EQ(f.qoi_off, at);
        // Byte 12 of a QOI image is its channel count, after four bytes each for the magic, width
        // and height. Opaque frames must say 3.
        EXPECT_EQ(d[f.qoi_off + 12], 3) << "QOI channels";
        at += f.qoi_size;
    }
    EXPECT_EQ(at, d.size());
    const auto shown = play_qoi_payload(d, 16, 16);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], base.pixels);
    EXPECT_EQ(shown[1], second.pixels);
    EXPECT_EQ(shown[2], third.pixels);

    EXPECT_EQ(got->frame_count, 3u);
    // The first frame counts in full with 256 pixels, then 3 x 2 and a single pixel. Together with
    // the full-frame total this is what the choice of JPEG frames later weighs.
    EXPECT_EQ(got->patch_pixels, 256u + 6 + 1);
    EXPECT_EQ(got->full_frame_pixels, 256u * 3);
    EXPECT_EQ(got->content_hash, crc32::of(d));
    EXPECT_EQ(got->width, 16);
    EXPECT_EQ(got->height, 16);
}

struct TargetCase {
    const char* name;
    PixelFormat format;
    bool alpha;  // the second frame has a translucent pixel
    const char* pixel_format;
    const char* alpha_mode;
    std::uint32_t stride, aux, raw_size;
    std::uint8_t channels;
};

void PrintTo(const TargetCase& row, std::ostream* os) { *os << row.name; }

class AnimationTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(AnimationTarget, LayoutFollowsFormatAndAlpha) {
    const TargetCase& c = GetParam();
    Bytes second = rgba_fill(4, 2, {10, 20, 30, 255});
    // One translucent pixel in the second frame is enough to give the whole animation an alpha
    // layout, even though the first frame is opaque.
    if (c.alpha) set_px(second, 4, 3, 1, {10, 20, 30, 7});
    auto got = qoi_coding({frame_of(rgba_fill(4, 2, {200, 20, 30, 255}), 10), frame_of(second, 10)}, 4, 2,
                          c.format);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->pixel_format, common("pixel_format", c.pixel_format));
    EXPECT_EQ(got->alpha_mode, common("alpha_mode", c.alpha_mode));
    EXPECT_EQ(got->stride, c.stride);
    EXPECT_EQ(got->aux, c.aux);
    EXPECT_EQ(got->raw_size, c.raw_size);
    EXPECT_EQ(u32_at(got->data, 8), c.raw_size);  // max_patch_raw: the whole first frame
    EXPECT_EQ(u16_at(got->data, 4), c.alpha ? flag("has_alpha") : 0);
    EXPECT_EQ(got->data[frame_record(got->data, 0).qoi_off + 12], c.channels);
}

// For 4 x 2 pixels RGB565 takes 4 * 2 = 8 bytes a row and 16 in all; the separate alpha plane adds
// 8 more, and aux equals the 16 colour bytes before it. RGB888 has no such plane and moves to four
// bytes a pixel when alpha is present. The last case keeps the ARGB8888 layout for opaque frames
// but codes them with three QOI channels.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationTarget,
    ::testing::Values(TargetCase{"rgb565", PixelFormat::Rgb565, false, "rgb565", "opaque", 8, 0, 16, 3},
                      TargetCase{"rgb565_alpha", PixelFormat::Rgb565, true, "rgb565_a8", "a8_plane", 8, 16, 24, 4},
                      TargetCase{"rgb888", PixelFormat::Rgb888, false, "rgb888", "opaque", 12, 0, 24, 3},
                      TargetCase{"rgb888_alpha", PixelFormat::Rgb888, true, "argb8888", "straight", 16, 0, 32, 4},
                      TargetCase{"argb8888", PixelFormat::Argb8888, false, "argb8888", "straight", 16, 0, 32, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnimationPayload, ChangesBelowRgb565PrecisionMakeNoPatch) {
    // RGB565 drops the low three bits of red and blue and the low two of green, so {3, 1, 3}
    // becomes black and folds into the first frame, 10 + 20 = 30 ms. Red 8 is the first value that
    // survives, so the third frame remains. At RGB888 all three differ.
    const std::vector<AnimationFrame> frames{frame_of(rgba_fill(2, 2, {0, 0, 0, 255}), 10),
                                             frame_of(rgba_fill(2, 2, {3, 1, 3, 255}), 20),
                                             frame_of(rgba_fill(2, 2, {8, 0, 0, 255}), 30)};
    auto rgb565 = qoi_coding(frames, 2, 2, PixelFormat::Rgb565);
    ASSERT_TRUE(rgb565.has_value());
    ASSERT_EQ(rgb565->frame_count, 2u);
    EXPECT_EQ(frame_record(rgb565->data, 0).duration_ms, 30);
    auto rgb888 = qoi_coding(frames, 2, 2, PixelFormat::Rgb888);
    ASSERT_TRUE(rgb888.has_value());
    EXPECT_EQ(rgb888->frame_count, 3u);
}

TEST(AnimationPayload, Rgb565FramesAreCodedAtDevicePrecision) {
    auto got = qoi_coding({frame_of(rgba_fill(1, 1, {128, 128, 128, 255}), 10)}, 1, 1, PixelFormat::Rgb565);
    ASSERT_TRUE(got.has_value());
    // 128 -> r5 16 -> 132; g6 32 -> 130.
    EXPECT_EQ(play_qoi_payload(got->data, 1, 1).at(0), (Bytes{132, 130, 132, 255}));
}

TEST(AnimationPayload, DurationsSaturateWhenRepeatedFramesFold) {
    const Bytes px = rgba_fill(1, 1, {1, 2, 3, 255});
    // 65000 + 600 is 65600, beyond 16 bits, so the duration stops at 65535; the last frame adds 1
    // more and must not make it wrap to zero.
    auto got = qoi_coding({frame_of(px, 65000), frame_of(px, 600), frame_of(px, 1)}, 1, 1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->frame_count, 1u);
    EXPECT_EQ(frame_record(got->data, 0).duration_ms, 65535);
}

// Patch choice: a noise frame, then the same frame with changed pixels.
struct PatchCase {
    const char* name;
    std::uint16_t width, height;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> changed;
    std::vector<AnimRect> patches;  // expected; one entry = the single bounding patch
};

void PrintTo(const PatchCase& row, std::ostream* os) { *os << row.name; }

class PatchChoice : public ::testing::TestWithParam<PatchCase> {};

TEST_P(PatchChoice, MultiPatchOnlyWhenItBeatsTheBoundingPatch) {
    const PatchCase& c = GetParam();
    const RgbaImage base = noise(c.width, c.height, false, 11);
    RgbaImage next = base;
    for (auto [x, y] : c.changed) set_px(next.pixels, c.width, x, y, {0, 0, 0, 255});
    auto got = qoi_coding({frame_of(base), frame_of(next)}, c.width, c.height);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const auto& d = got->data;
    const FrameRecord f = frame_record(d, 1);
    std::vector<AnimRect> patches;
    // A reserved value of zero means one patch described by the record itself. Otherwise it is the
    // number of patches, and the frame's data opens with a 16-byte record for each, whose first
    // four 16-bit fields are x, y, width and height.
    if (f.reserved == 0) {
        patches.push_back(AnimRect{f.x, f.y, f.w, f.h});
    } else {
        for (std::size_t j = 0; j < f.reserved; ++j) {
            const std::size_t b = f.qoi_off + 16 * j;
            patches.push_back(AnimRect{u16_at(d, b), u16_at(d, b + 2), u16_at(d, b + 4), u16_at(d, b + 6)});
        }
    }
    EXPECT_EQ(patches, c.patches);
    EXPECT_EQ(u16_at(d, 4), c.patches.size() > 1 ? flag("multi_patch") : 0);
    EXPECT_EQ(f.reserved, c.patches.size() > 1 ? c.patches.size() : 0);
    const auto shown = play_qoi_payload(d, c.width, c.height);
    EXPECT_EQ(shown.at(1), next.pixels);

    // The choice agrees with the cost rule: QOI of every tile-group patch,
    // plus a patch record each, plus 64 bytes per extra patch, against the
    // QOI of the bounding rectangle.
    if (c.patches.size() > 1) {
        // For two patches the fixed cost is 16 * 2 + 64 * 1 = 96 bytes before any QOI data. The
        // penalty per extra patch keeps small savings from splitting a frame.
        std::uint64_t multi = 16 * c.patches.size() + 64 * (c.patches.size() - 1);
        for (const AnimRect& r : c.patches) {
            multi += codec::qoi_encode(pack_frame_patch(next.pixels, c.width, r), r.w, r.h, 3).size();
        }
        // Even with several patches the frame record keeps the bounding rectangle, which is why
        // the alternative can be encoded again from it here.
        const AnimRect box{f.x, f.y, f.w, f.h};
        EXPECT_LT(multi, codec::qoi_encode(pack_frame_patch(next.pixels, c.width, box), box.w, box.h, 3).size());
    }
}

// Changes are gathered in 8 x 8 tiles, and tiles that share an edge form a group. Pixels (7, 7)
// and (8, 7) lie in neighbouring tiles and give one 16 x 8 patch, while (7, 7) and (8, 8) meet
// only at a corner and stay apart. At the border tiles are cut: in a 20 pixel image the tile at 16
// is 4 wide. A ninth group drops the split in favour of the bounding patch, which is exact and not
// rounded to tiles: 17 x 1 in the second case.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchChoice,
    ::testing::Values(
        PatchCase{"opposite_corners", 256, 256, {{1, 1}, {3, 2}, {250, 251}}, {{0, 0, 8, 8}, {248, 248, 8, 8}}},
        PatchCase{"close_changes_share_one_patch", 24, 8, {{0, 0}, {16, 0}}, {{0, 0, 17, 1}}},
        PatchCase{"connected_tiles_form_one_group", 64, 64, {{7, 7}, {8, 7}, {9, 20}, {60, 60}},
                  {{0, 0, 16, 8}, {8, 16, 8, 8}, {56, 56, 8, 8}}},
        // Groups come in the order a row-major scan meets their first tile.
        PatchCase{"diagonal_tiles_are_separate_groups", 64, 64, {{7, 7}, {8, 8}, {63, 0}},
                  {{0, 0, 8, 8}, {56, 0, 8, 8}, {8, 8, 8, 8}}},
        PatchCase{"clipped_to_the_image", 20, 20, {{0, 0}, {19, 19}}, {{0, 0, 8, 8}, {16, 16, 4, 4}}},
        PatchCase{"eight_groups",
                  128,
                  128,
                  {{0, 0}, {40, 0}, {80, 0}, {120, 0}, {0, 120}, {40, 120}, {80, 120}, {127, 127}},
                  {{0, 0, 8, 8},
                   {40, 0, 8, 8},
                   {80, 0, 8, 8},
                   {120, 0, 8, 8},
                   {0, 120, 8, 8},
                   {40, 120, 8, 8},
                   {80, 120, 8, 8},
                   {120, 120, 8, 8}}},
        PatchCase{"nine_groups_abandon",
                  128,
                  128,
                  {{0, 0}, {40, 0}, {80, 0}, {120, 0}, {0, 120}, {40, 120}, {80, 120}, {127, 127}, {64, 64}},
                  {{0, 0, 128, 128}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JPEG frames --------------------------------------------------------------

TEST(AnimationJpegFrames, EveryFrameIsAFullFrameAndNothingFolds) {
    const RgbaImage img = photo(32, 16);
    // The same picture twice would fold to one record in the QOI coding. Here both must remain,
    // each covering the full frame, with its own duration.
    const std::vector<AnimationFrame> frames{frame_of(img, 10), frame_of(img, 20)};
    auto got = encode_animation_frames_with_jpeg(frames, 32, 16, PixelFormat::Rgb565, 1, "a.gif", true, 70);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->frame_count, 2u);
    EXPECT_EQ(u16_at(got->data, 4), flag("jpeg_frames"));
    EXPECT_EQ(u32_at(got->data, 8), 32u * 16 * 2);
    EXPECT_EQ(got->patch_pixels, 2u * 32 * 16);
    // Encoding the picture alone with the same quality gives the bytes that each frame must hold,
    // so the animation adds nothing around a frame's JPEG.
    const auto jpeg = encode_jpeg_payload(img.pixels, 32, 16, false, 70, false);
    ASSERT_TRUE(jpeg.has_value());
    for (std::size_t i = 0; i < 2; ++i) {
        const FrameRecord f = frame_record(got->data, i);
        EXPECT_EQ((AnimRect{f.x, f.y, f.w, f.h}), (AnimRect{0, 0, 32, 16}));
        EXPECT_EQ(Bytes(got->data.begin() + f.qoi_off, got->data.begin() + f.qoi_off + f.qoi_size), *jpeg);
    }
}

TEST(AnimationJpegFrames, AlphaTravelsInTheJpegA8Framing) {
    const RgbaImage img = photo(16, 16, true);
    auto got = encode_animation_frames_with_jpeg(std::vector<AnimationFrame>{frame_of(img)}, 16, 16, PixelFormat::Rgb888, 0, "a.gif",
                                                 true, 60);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    // The two flags are combined, and the RGB888 profile moves to the ARGB8888 layout, just as it
    // does for QOI frames with alpha. With a single frame its data runs to the end of the payload,
    // so the comparison below also rules out trailing bytes.
    EXPECT_EQ(u16_at(got->data, 4), flag("jpeg_frames") | flag("has_alpha"));
    EXPECT_EQ(got->pixel_format, common("pixel_format", "argb8888"));
    const auto payload = encode_jpeg_payload(img.pixels, 16, 16, true, 60, false);
    ASSERT_TRUE(payload.has_value());
    const FrameRecord f = frame_record(got->data, 0);
    EXPECT_EQ(Bytes(got->data.begin() + f.qoi_off, got->data.end()), *payload);
}

struct CandidateCase {
    const char* name;
    ImageCodecMode mode;
    // A plain function pointer, so the lambdas in the cases must not capture anything. It changes
    // the configuration from lossy_config, which lets each case state only the setting it is
    // about.
    void (*tweak)(AutoCodecConfig&);
    std::uint16_t w, h;
    bool opaque;
    std::uint64_t patch_pixels, full_frame_pixels;
    bool candidate;
};

void PrintTo(const CandidateCase& row, std::ostream* os) { *os << row.name; }

void hardware(AutoCodecConfig& c) {
    c.hardware_jpeg = true;
    c.animation_speed_hardware_jpeg = true;
}

class JpegCandidate : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(JpegCandidate, Conditions) {
    const CandidateCase& c = GetParam();
    AutoCodecConfig config = lossy_config();
    c.tweak(config);
    EXPECT_EQ(animation_jpeg_candidate(c.mode, config, c.w, c.h, c.opaque, c.patch_pixels, c.full_frame_pixels),
              c.candidate);
}

// 128 x 128 = 16384 pixels per frame; three frames = 49152; the patches after
// the first frame must reach 70 % of 32768 = 22937.6 pixels.
constexpr std::uint64_t kArea = 128 * 128;
// Size mode looks at permissions and, with hardware JPEG, at a least area: 64 x 64 passes and 64 x
// 63 does not. Auto and Speed also need both hardware settings, opaque frames, sides of at least
// 128 that are multiples of 16, and more than one frame. At the 70 percent boundary 22938 pixels
// pass and 22937 fail, so the limit of 22937.6 must not be rounded down.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegCandidate,
    ::testing::Values(
        CandidateCase{"default_never", ImageCodecMode::Default, hardware, 128, 128, true, 3 * kArea, 3 * kArea, false},
        CandidateCase{"size_software", ImageCodecMode::Size, [](AutoCodecConfig&) {}, 8, 8, true, 0, 0, true},
        CandidateCase{"size_no_lossy", ImageCodecMode::Size, [](AutoCodecConfig& c) { c.image_auto_allow_lossy = false; },
                      8, 8, true, 0, 0, false},
        CandidateCase{"size_no_jpeg", ImageCodecMode::Size, [](AutoCodecConfig& c) { c.jpeg = false; }, 8, 8, true, 0, 0,
                      false},
        CandidateCase{"size_alpha_needs_jpeg_a8", ImageCodecMode::Size, [](AutoCodecConfig& c) { c.jpeg_a8 = false; }, 8,
                      8, false, 0, 0, false},
        CandidateCase{"size_alpha_with_jpeg_a8", ImageCodecMode::Size, [](AutoCodecConfig&) {}, 8, 8, false, 0, 0, true},
        CandidateCase{"size_hardware_small", ImageCodecMode::Size, hardware, 64, 63, true, 0, 0, false},
        CandidateCase{"size_hardware_64", ImageCodecMode::Size, hardware, 64, 64, true, 0, 0, true},
        CandidateCase{"auto_all_met", ImageCodecMode::Auto, hardware, 128, 128, true, kArea + 22938, 3 * kArea, true},
        CandidateCase{"auto_patches_save_30_percent", ImageCodecMode::Auto, hardware, 128, 128, true, kArea + 22937,
                      3 * kArea, false},
        CandidateCase{"speed_all_met", ImageCodecMode::Speed, hardware, 144, 128, true, 144 * 128 * 2, 144 * 128 * 2,
                      true},
        CandidateCase{"auto_one_frame", ImageCodecMode::Auto, hardware, 128, 128, true, kArea, kArea, false},
        CandidateCase{"auto_not_multiple_of_16", ImageCodecMode::Auto, hardware, 136, 130, true, 3 * 136 * 130,
                      3 * 136 * 130, false},
        CandidateCase{"auto_below_128", ImageCodecMode::Auto, hardware, 112, 128, true, 3 * 112 * 128, 3 * 112 * 128,
                      false},
        CandidateCase{"auto_alpha", ImageCodecMode::Auto, hardware, 128, 128, false, 3 * kArea, 3 * kArea, false},
        CandidateCase{"auto_no_hardware", ImageCodecMode::Auto, [](AutoCodecConfig& c) { c.animation_speed_hardware_jpeg = true; },
                      128, 128, true, 3 * kArea, 3 * kArea, false},
        CandidateCase{"speed_no_animation_flag", ImageCodecMode::Speed, [](AutoCodecConfig& c) { c.hardware_jpeg = true; },
                      128, 128, true, 3 * kArea, 3 * kArea, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnimationKeepsJpeg, SizeComparisonsByMode) {
    struct Row {
        ImageCodecMode mode;
        std::uint64_t jpeg, qoi;
        bool keep;
    };
    // Size mode wants the JPEG strictly smaller, Auto at most 80 percent of the QOI size, and
    // Speed accepts up to 110 percent; Default never keeps it. The last row fixes the result at
    // the top of the 64-bit range, where equal sizes keep the JPEG under Auto, unlike 81 against
    // 100.
    for (const Row& r : {Row{ImageCodecMode::Size, 99, 100, true}, Row{ImageCodecMode::Size, 100, 100, false},
                         Row{ImageCodecMode::Auto, 80, 100, true}, Row{ImageCodecMode::Auto, 81, 100, false},
                         Row{ImageCodecMode::Speed, 110, 100, true}, Row{ImageCodecMode::Speed, 111, 100, false},
                         Row{ImageCodecMode::Default, 1, 100, false},
                         Row{ImageCodecMode::Auto, UINT64_MAX, UINT64_MAX, true}}) {
        EXPECT_EQ(animation_keeps_jpeg(r.mode, r.jpeg, r.qoi), r.keep)
            << static_cast<int>(r.mode) << " " << r.jpeg << " " << r.qoi;
    }
}

TEST(EncodeAnimationResource, ChoosesBetweenTheCodings) {
    // Photo-like frames that change everywhere: JPEG frames are far smaller.
    const std::vector<AnimationFrame> frames{frame_of(photo(64, 64), 20), frame_of(noise(64, 64, false, 5), 20)};
    struct Row {
        const char* name;
        bool force_jpeg;
        ImageCodecMode mode;
        AutoCodecConfig config;
        bool jpeg;
    };
    AutoCodecConfig no_lossy = lossy_config();
    no_lossy.image_auto_allow_lossy = false;
    // Forcing JPEG works even in Default mode with an empty configuration, so it bypasses the
    // candidate rules. The Auto case is refused before sizes matter, because no hardware JPEG is
    // configured, although the same frames are kept as JPEG in Size mode.
    for (const Row& r : {Row{"force", true, ImageCodecMode::Default, {}, true},
                         Row{"default", false, ImageCodecMode::Default, lossy_config(), false},
                         Row{"size", false, ImageCodecMode::Size, lossy_config(), true},
                         Row{"size_without_lossy", false, ImageCodecMode::Size, no_lossy, false},
                         Row{"auto_software", false, ImageCodecMode::Auto, lossy_config(), false}}) {
        auto got = encode_animation_resource(frames, 64, 64, PixelFormat::Rgb565, 0, "a.gif", r.force_jpeg, 75,
                                             r.mode, r.config);
        ASSERT_TRUE(got.has_value()) << r.name << ": " << got.error().message;
        EXPECT_EQ((u16_at(got->data, 4) & flag("jpeg_frames")) != 0, r.jpeg) << r.name;
        // The codec value is the same for both codings. Only the jpeg_frames flag in the payload
        // tells a reader which kind of frame data follows.
        EXPECT_EQ(got->codec, common("codec", "anim_qoi")) << r.name;
    }
}

// ---- frame records limit -------------------------------------------------------

TEST(AnimationFrameLimit, MoreThan65535EncodedFramesAreRefused) {
    const Bytes black = rgba_fill(1, 1, {0, 0, 0, 255}), white = rgba_fill(1, 1, {255, 255, 255, 255});
    const auto alternating = [&](std::size_t n) {
        std::vector<AnimationFrame> frames;
        frames.reserve(n);
        // Neighbouring frames must differ, or they would fold and the number of records would fall
        // below the number of frames passed in.
        for (std::size_t i = 0; i < n; ++i) frames.push_back(frame_of(i % 2 == 0 ? black : white, 1));
        return frames;
    };
    auto fits = qoi_coding(alternating(65535), 1, 1);
    ASSERT_TRUE(fits.has_value()) << fits.error().message;
    EXPECT_EQ(u16_at(fits->data, 0), 65535);

    // A repeated frame folds, so 65536 source frames can still fit.
    std::vector<AnimationFrame> folded = alternating(65535);
    // Repeating the first frame gives 65536 source frames but still 65535 records, and the first
    // record lasts 1 + 1 = 2 ms. The limit must therefore be applied after folding, not to the
    // length of the list.
    folded.insert(folded.begin() + 1, folded.front());
    auto fits_folded = qoi_coding(folded, 1, 1);
    ASSERT_TRUE(fits_folded.has_value()) << fits_folded.error().message;
    EXPECT_EQ(fits_folded->frame_count, 65535u);
    EXPECT_EQ(frame_record(fits_folded->data, 0).duration_ms, 2);

    for (bool jpeg : {false, true}) {
        auto refused = encode_animation_frames_with_jpeg(alternating(65536), 1, 1, PixelFormat::Rgb888, 0,
                                                         "long.gif", jpeg, 50);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, ImageErrorKind::Binary);
        EXPECT_EQ(refused.error().message,
                  "frame_count of animation long.gif (more than 65535 frames after folding repeated frames) must fit "
                  "in 16 bits");
    }
}

TEST(AnimationPayload, BadFrameListsAreRefused) {
    auto none = qoi_coding({}, 2, 2);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "cannot decode image anim.gif: animation has no frames");
    // A 2 x 2 frame needs 2 * 2 * 4 = 16 bytes and this one has 12. In the last case below, the
    // empty frame has the right length for a width of zero, so it is the size that must be
    // refused.
    auto short_frame = qoi_coding({frame_of(Bytes(12, 0), 1)}, 2, 2);
    ASSERT_FALSE(short_frame.has_value());
    EXPECT_EQ(short_frame.error().message, "cannot decode image anim.gif: frame 1 holds 12 bytes, expected 16 for 2 x 2");
    auto zero = qoi_coding({AnimationFrame{}}, 0, 2);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().kind, ImageErrorKind::ZeroSize);
}

// ---- split ---------------------------------------------------------------------

TEST(SplitAnimationFrames, OneCompleteResourcePerFrame) {
    const RgbaImage base = noise(256, 256, false, 4);
    RgbaImage corners = base, centre = base;
    set_px(corners.pixels, 256, 0, 0, {0, 0, 0, 255});
    set_px(corners.pixels, 256, 255, 255, {0, 0, 0, 255});
    // Starting from the corner frame and not from the base keeps the corner changes, so the third
    // frame differs from the second in one pixel only and gets a 1 x 1 patch.
    centre = corners;
    set_px(centre.pixels, 256, 100, 100, {5, 5, 5, 255});
    const std::vector<AnimationFrame> frames{frame_of(base, 10), frame_of(corners, 20), frame_of(centre, 30)};
    auto anim = qoi_coding(frames, 256, 256, PixelFormat::Rgb888, 4);
    ASSERT_TRUE(anim.has_value()) << anim.error().message;
    ASSERT_EQ(frame_record(anim->data, 1).reserved, 2) << "the corner frame is multi-patch";

    auto parts = split_animation_frames(*anim);
    ASSERT_TRUE(parts.has_value()) << parts.error().message;
    ASSERT_EQ(parts->size(), 3u);
    const std::uint16_t external = flag("external_delta"), multi = flag("multi_patch");
    const std::vector<std::uint16_t> flags{external, static_cast<std::uint16_t>(external | multi), external};
    // Pixels each part carries: the full first frame, two 8 x 8 tiles for the corners, and the
    // single centre pixel.
    const std::vector<std::uint64_t> pixels{256 * 256, 2 * 64, 1};
    Bytes canvas;
    for (std::size_t i = 0; i < 3; ++i) {
        const EncodedImage& part = (*parts)[i];
        const FrameRecord original = frame_record(anim->data, i);
        EXPECT_EQ(u16_at(part.data, 0), 1);
        EXPECT_EQ(u16_at(part.data, 2), 4);
        EXPECT_EQ(u16_at(part.data, 4), flags[i]);
        // Each part keeps the largest patch size of the whole animation, not its own, so a buffer
        // sized from one part is large enough for the others too.
        EXPECT_EQ(u32_at(part.data, 8), u32_at(anim->data, 8));
        const FrameRecord f = frame_record(part.data, 0);
        // A part has one record, so its data starts at 12 + 20 = 32. Only this offset changes in
        // the record; the fields compared below must come through as they were.
        EXPECT_EQ(f.qoi_off, 32u);
        EXPECT_EQ(f.qoi_size, original.qoi_size);
        EXPECT_EQ(part.data.size(), 32u + original.qoi_size);
        EXPECT_EQ((std::array{f.duration_ms, f.x, f.y, f.w, f.h, f.reserved}),
                  (std::array{original.duration_ms, original.x, original.y, original.w, original.h, original.reserved}));
        EXPECT_EQ(part.frame_count, 1u);
        EXPECT_EQ(part.patch_pixels, pixels[i]);
        EXPECT_EQ(part.full_frame_pixels, 256u * 256);
        EXPECT_EQ(part.content_hash, crc32::of(part.data));
        EXPECT_EQ(part.raw_size, anim->raw_size);
        EXPECT_EQ(part.codec, anim->codec);
        EXPECT_EQ(part.cache_policy, anim->cache_policy);
        EXPECT_EQ(part.source, anim->source);
        // Applied in order to one frame buffer, the parts show the frames.
        auto shown = play_qoi_payload(part.data, 256, 256, canvas);
        ASSERT_EQ(shown.size(), 1u);
        canvas = shown[0];
        EXPECT_EQ(canvas, frames[i].pixels);
    }
}

TEST(SplitAnimationFrames, JpegFramesAreNotExternalDeltas) {
    const RgbaImage img = photo(16, 16);
    auto anim = encode_animation_frames_with_jpeg(std::vector<AnimationFrame>{frame_of(img), frame_of(img)}, 16, 16, PixelFormat::Rgb565,
                                                  0, "a.gif", true, 50);
    ASSERT_TRUE(anim.has_value());
    auto parts = split_animation_frames(*anim);
    ASSERT_TRUE(parts.has_value()) << parts.error().message;
    ASSERT_EQ(parts->size(), 2u);
    for (const EncodedImage& part : *parts) {
        // Each JPEG frame is complete in itself, so the parts must not carry external_delta, and
        // both count 16 * 16 = 256 pixels although the pictures are identical.
        EXPECT_EQ(u16_at(part.data, 4), flag("jpeg_frames"));
        EXPECT_EQ(frame_record(part.data, 0).qoi_off, 32u);
        EXPECT_EQ(part.patch_pixels, 256u);
    }
}

TEST(SplitAnimationFrames, MalformedPayloadsAreRefused) {
    auto anim = qoi_coding({frame_of(rgba_fill(2, 2, {1, 2, 3, 255}), 5)}, 2, 2);
    ASSERT_TRUE(anim.has_value());
    struct Row {
        const char* name;
        void (*damage)(EncodedImage&);
        const char* message;
    };
    // Each row damages a fresh copy in one way. Ten bytes are fewer than the 12 of the header; a
    // count of 9 would need 12 + 9 * 20 = 192 bytes for the table, more than this tiny payload
    // has; and as the last frame's data ends exactly with the payload, removing one byte is enough
    // to put it out of range. In the last row the bytes are intact and only the codec is wrong.
    for (const Row& r :
         {Row{"short_header", [](EncodedImage& e) { e.data.resize(10); },
              "cannot decode image anim.gif: malformed anim_qoi payload: shorter than its header"},
          Row{"frame_table", [](EncodedImage& e) { e.data[0] = 9; },
              "cannot decode image anim.gif: malformed anim_qoi payload: 9 frame records do not fit"},
          Row{"frame_data", [](EncodedImage& e) { e.data.pop_back(); },
              "cannot decode image anim.gif: malformed anim_qoi payload: the data of frame 1 lies outside the payload"},
          Row{"codec", [](EncodedImage& e) { e.codec = static_cast<std::uint8_t>(*spec().common_enum_value("codec", "qoi")); },
              "cannot decode image anim.gif: malformed anim_qoi payload: not an anim_qoi resource"}}) {
        EncodedImage damaged = *anim;
        r.damage(damaged);
        auto parts = split_animation_frames(damaged);
        ASSERT_FALSE(parts.has_value()) << r.name;
        EXPECT_EQ(parts.error().message, r.message) << r.name;
    }
}

}  // namespace
}  // namespace qenc::image
