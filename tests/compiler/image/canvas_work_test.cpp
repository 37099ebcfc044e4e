// What a small picture on a large blank canvas costs: the pixels that were
// drawn, not the canvas. Each case is bounded by the filter taps the resize
// counts or by the memory it takes, and gives the bytes a resize of the
// whole canvas gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "anim_fixtures.hpp"
#include "image/anim_decode.hpp"
#include "image/anim_encode.hpp"
#include "image/decode.hpp"
#include "image/resize.hpp"
#include "support/peak_memory.hpp"

namespace qenc::image {
namespace {

using namespace testing;

const std::vector<std::array<std::uint8_t, 3>> kColours = {{0, 0, 0}, {250, 30, 30}, {30, 250, 30}, {30, 30, 250}};

Bytes noise_rgba(std::uint32_t seed, std::uint32_t w, std::uint32_t h) {
    std::mt19937 random(seed);
    Bytes out(std::size_t{w} * h * 4);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

Bytes gif_indices(std::uint32_t seed, int w, int h) {
    std::mt19937 random(seed);
    Bytes out(static_cast<std::size_t>(w * h));
    for (auto& v : out) v = static_cast<std::uint8_t>(1 + random() % 3);
    return out;
}

// A GIF screen holding one w x h image at (left, top).
Bytes gif_on_screen(int screen_w, int screen_h, int left, int top, int w, int h) {
    return write_gif(screen_w, screen_h, kColours, {GifFrameSpec{left, top, w, h, gif_indices(1, w, h)}});
}

// An animated WebP of lossless frames of noise at the given places (even
// offsets), each drawn over the last.
Bytes webp_frames_on_canvas(std::uint32_t canvas_w, std::uint32_t canvas_h, const std::vector<PixelRect>& places,
                            bool dispose = false) {
    std::vector<WebpAnimFrame> frames;
    std::uint32_t seed = 5;
    for (const PixelRect& r : places) {
        frames.push_back(WebpAnimFrame{r.x, r.y, r.width, r.height,
                                       webp_lossless_chunk(noise_rgba(seed++, r.width, r.height),
                                                           static_cast<int>(r.width), static_cast<int>(r.height)),
                                       40, seed % 2 == 0, dispose});
    }
    return write_webp_anim(canvas_w, canvas_h, frames);
}

// A resize of the whole canvas, every pixel read: what the results must equal.
RgbaImage whole_resize(RgbaImage image, std::uint32_t w, std::uint32_t h, bool cover = false) {
    image.drawn.reset();
    return cover ? resize_cover(std::move(image), w, h) : resize_lanczos3(std::move(image), w, h);
}

// ---- stills -------------------------------------------------------------

// Small pictures on canvases of every shape, shrunk and enlarged, fitted
// exactly and covered: the bytes of a resize that reads the whole canvas.
TEST(CanvasWork, StillsOnBlankCanvasesResizeAsTheWholeCanvasDoes) {
    const struct {
        const char* what;
        Bytes source;
    } sources[] = {
        {"GIF image in the middle", gif_on_screen(300, 2000, 140, 900, 4, 4)},
        {"GIF image at a corner", gif_on_screen(700, 90, 690, 80, 10, 10)},
        {"GIF image at the origin", gif_on_screen(64, 640, 0, 0, 3, 7)},
        {"WebP frame on a tall canvas", webp_frames_on_canvas(20, 3000, {{4, 1500, 8, 14}})},
        {"WebP frame at the far corner", webp_frames_on_canvas(500, 60, {{480, 40, 20, 20}})},
    };
    const struct {
        std::uint32_t w, h;
        bool cover;
    } sizes[] = {{8, 6, false}, {48, 40, false}, {7, 300, false}, {400, 9, false}, {40, 40, true}, {3, 90, true}};
    for (const auto& s : sources) {
        const auto decoded = decode_rgba(s.source);
        ASSERT_TRUE(decoded.has_value()) << s.what << ": " << decoded.error().message;
        ASSERT_TRUE(decoded->drawn.has_value()) << s.what;
        for (const auto& size : sizes) {
            const RgbaImage got = size.cover ? resize_cover(*decoded, size.w, size.h)
                                             : resize_lanczos3(*decoded, size.w, size.h);
            EXPECT_EQ(got, whole_resize(*decoded, size.w, size.h, size.cover))
                << s.what << " at " << size.w << " x " << size.h << (size.cover ? " covered" : "");
        }
    }
}

// A few bytes that declare a canvas of hundreds of millions of bytes around
// a picture of a few pixels: the resize reads the picture's pixels through
// the windows that reach them, whatever the windows span of blank canvas,
// and the canvas itself is never filled.
TEST(CanvasWork, AStillCostsItsPicturesPixels) {
    const struct {
        const char* what;
        Bytes source;
        std::uint32_t w, h;
    } cases[] = {
        // Each output row's window spans some 65,000 blank rows at 8 x 6.
        {"GIF screen 4100 x 65284 at 8 x 6", gif_on_screen(4100, 65284, 2000, 30000, 4, 4), 8, 6},
        {"GIF screen 4100 x 65284 at 48 x 40", gif_on_screen(4100, 65284, 2000, 30000, 4, 4), 48, 40},
        {"WebP frame on 20 x 4194318 at 48 x 40", webp_frames_on_canvas(20, 4194318, {{6, 2000000, 8, 14}}), 48, 40},
    };
    for (const auto& c : cases) {
        std::uint64_t taps = 0;
        std::optional<RgbaImage> got;
        qenc::test::expect_peak_below(64 * 1024, [&] {
            auto decoded = decode_rgba(c.source);
            ASSERT_TRUE(decoded.has_value()) << c.what << ": " << decoded.error().message;
            const std::uint64_t before = filter_taps();
            got = resize_lanczos3(std::move(*decoded), c.w, c.h);
            taps = filter_taps() - before;
        });
        ASSERT_TRUE(got.has_value()) << c.what;
        ASSERT_EQ(got->pixels.size(), std::size_t{c.w} * c.h * 4) << c.what;
        // A few drawn pixels through a few windows: well under a thousand
        // taps per output pixel, where the whole windows hold billions.
        EXPECT_LT(taps, 1000u * c.w * c.h) << c.what;
    }
}

// A frame is decoded before the canvas around it is made or resized: a
// first frame that does not decode costs no canvas, on the still road and
// the animation road alike, and a later one costs no more than the frames
// before it.
TEST(CanvasWork, AFrameThatDoesNotDecodeCostsNothingMore) {
    const Bytes good = webp_lossless_chunk(noise_rgba(3, 8, 8), 8, 8);
    Bytes broken = good;
    for (std::size_t i = 13; i < broken.size(); ++i) broken[i] = 0xFF;
    const auto on_tall_canvas = [](std::vector<WebpAnimFrame> frames) { return write_webp_anim(20, 2228225, frames); };
    const struct {
        const char* what;
        Bytes source;
        const char* message;
    } animations[] = {
        {"first frame broken",
         on_tall_canvas({WebpAnimFrame{0, 0, 8, 8, broken}, WebpAnimFrame{2, 1000000, 8, 8, good}}),
         "cannot decode image broken.webp: WebP: corrupt or truncated frame 1"},
        {"second frame broken",
         on_tall_canvas({WebpAnimFrame{0, 1000000, 8, 8, good}, WebpAnimFrame{2, 2000000, 8, 8, broken}}),
         "cannot decode image broken.webp: WebP: corrupt or truncated frame 2"},
    };
    for (const auto& c : animations) {
        std::uint64_t taps = 0;
        qenc::test::expect_peak_below(16 * 1024, [&] {
            const std::uint64_t before = filter_taps();
            const auto frames = collect_animation_frames(c.source, 48, 40, "broken.webp", 0);
            taps = filter_taps() - before;
            ASSERT_FALSE(frames.has_value()) << c.what;
            EXPECT_EQ(frames.error().message, c.message) << c.what;
        });
        EXPECT_LT(taps, 100'000u) << c.what;
    }
    const Bytes still = write_webp_anim(20, 4194318, {WebpAnimFrame{6, 2000000, 8, 8, broken}});
    qenc::test::expect_peak_below(16 * 1024, [&] {
        const auto image = decode_rgba(still);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().message, "WebP: corrupt or truncated animation frame");
    });
}

// ---- animations ---------------------------------------------------------

// Frames at the target size as a resize of each whole canvas gives them.
std::vector<ByteBuffer> whole_frames(const Bytes& source, std::uint32_t w, std::uint32_t h) {
    std::vector<ByteBuffer> out;
    const auto info = decode_animation_frames(*accepting_animation_decoder(source), source,
                                              [&](const RgbaImage& frame, FrameDelay, std::span<const PixelRect>) {
                                                  out.push_back(whole_resize(frame, w, h).pixels);
                                                  return std::expected<void, DecodeError>{};
                                              });
    EXPECT_TRUE(info.has_value()) << info.error().message;
    return out;
}

// Expects the frames collected at w x h to be those of a resize of each whole
// canvas, and returns those.
std::vector<ByteBuffer> expect_frames_of_whole_canvases(const Bytes& source, std::uint32_t w, std::uint32_t h,
                                                        const std::string& what) {
    const std::vector<ByteBuffer> want = whole_frames(source, w, h);
    const auto got =
        collect_animation_frames(source, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), "frames", 0);
    EXPECT_TRUE(got.has_value()) << what << ": " << got.error().message;
    if (!got) return want;
    EXPECT_EQ(got->frames.size(), want.size()) << what;
    for (std::size_t i = 0; i < std::min(want.size(), got->frames.size()); ++i) {
        if (got->frames[i].pixels == want[i]) continue;
        ADD_FAILURE() << what << " at " << w << " x " << h << ": frame " << i << " differs";
        break;
    }
    return want;
}

// Small frames that move over a larger blank canvas, are blended, disposed
// and drawn on new rows and columns as the animation goes on.
Bytes moving_gif(int screen_w, int screen_h) {
    std::mt19937 random(31);
    std::vector<GifAnimFrame> frames;
    for (int i = 0; i < 10; ++i) {
        GifAnimFrame f;
        f.width = 2 + static_cast<int>(random() % 9);
        f.height = 2 + static_cast<int>(random() % 9);
        f.left = static_cast<int>(random() % static_cast<unsigned>(screen_w - f.width));
        f.top = static_cast<int>(random() % static_cast<unsigned>(screen_h - f.height));
        f.indices = gif_indices(40 + static_cast<std::uint32_t>(i), f.width, f.height);
        f.disposal = i % 4;
        f.transparent = i % 3 == 0 ? 1 : -1;
        f.delay_cs = 4;
        frames.push_back(std::move(f));
    }
    return write_gif_anim(screen_w, screen_h, kColours, frames, 0);
}

// An APNG's first frame covers its canvas: here blank but for a patch.
ApngFrame blank_first_frame(std::uint32_t width, std::uint32_t height, PixelRect patch) {
    ApngFrame f{0, 0, width, height, Bytes(std::size_t{width} * height * 4, 0)};
    const Bytes noise = noise_rgba(59, patch.width, patch.height);
    for (std::uint32_t y = 0; y < patch.height; ++y) {
        std::memcpy(f.rgba.data() + ((std::size_t{patch.y} + y) * width + patch.x) * 4, noise.data() + std::size_t{y} * patch.width * 4,
                    std::size_t{patch.width} * 4);
    }
    return f;
}

Bytes moving_apng(std::uint32_t width, std::uint32_t height) {
    std::mt19937 random(32);
    ApngSpec spec{width, height, {blank_first_frame(width, height, {width / 2, height / 3, 5, 4})}, 0};
    for (int i = 0; i < 10; ++i) {
        ApngFrame f;
        f.w = 2 + static_cast<std::uint32_t>(random() % 9);
        f.h = 2 + static_cast<std::uint32_t>(random() % 9);
        f.x = static_cast<std::uint32_t>(random() % (width - f.w));
        f.y = static_cast<std::uint32_t>(random() % (height - f.h));
        f.rgba = noise_rgba(60 + static_cast<std::uint32_t>(i), f.w, f.h);
        f.dispose = static_cast<std::uint8_t>(i % 3);
        f.blend = static_cast<std::uint8_t>(i % 2);
        spec.frames.push_back(std::move(f));
    }
    return write_apng(spec);
}

Bytes moving_webp(std::uint32_t width, std::uint32_t height, bool dispose) {
    std::mt19937 random(33);
    std::vector<PixelRect> places;
    for (int i = 0; i < 10; ++i) {
        const std::uint32_t w = 2 + static_cast<std::uint32_t>(random() % 9);
        const std::uint32_t h = 2 + static_cast<std::uint32_t>(random() % 9);
        places.push_back({static_cast<std::uint32_t>(random() % (width - w)) & ~1u,
                          static_cast<std::uint32_t>(random() % (height - h)) & ~1u, w, h});
    }
    return webp_frames_on_canvas(width, height, places, dispose);
}

TEST(CanvasWork, AnimationsOnBlankCanvasesResizeAsTheWholeCanvasDoes) {
    const struct {
        const char* what;
        Bytes source;
    } sources[] = {
        {"GIF", moving_gif(300, 700)},
        {"APNG", moving_apng(500, 80)},
        {"WebP", moving_webp(90, 600, false)},
        {"WebP disposed", moving_webp(600, 90, true)},
    };
    const struct {
        std::uint32_t w, h;
    } sizes[] = {{8, 6}, {48, 40}, {13, 900}};
    for (const auto& s : sources) {
        for (const auto& size : sizes) expect_frames_of_whole_canvases(s.source, size.w, size.h, s.what);
    }
    // A canvas whose vertical pass is more than the resizer keeps (5,000
    // wide fitted 1,200 high), so it is filtered again row by row.
    expect_frames_of_whole_canvases(moving_gif(5000, 40), 16, 1200, "wide");
}

// Small frames on the largest canvases an animation may have: the first
// frame, like every other, costs the windows that reach its pixels.
TEST(CanvasWork, AnAnimationCostsItsFramesPixels) {
    const struct {
        const char* what;
        Bytes source;
    } cases[] = {
        {"WebP frames on 20 x 2228225",
         webp_frames_on_canvas(20, 2228225, {{0, 10, 8, 8}, {6, 1000000, 10, 6}, {2, 2228200, 8, 8}})},
        {"GIF frames on an 8000 x 8000 screen", [] {
             std::vector<GifAnimFrame> frames;
             for (const int at : {0, 3000, 7990}) frames.push_back(GifAnimFrame{at, at, 10, 10, gif_indices(7, 10, 10), 1, -1, 5});
             return write_gif_anim(8000, 8000, kColours, frames, 0);
         }()},
        // An APNG's first frame covers the canvas; a blank one draws nothing.
        {"APNG frames on a 2000 x 2000 canvas", [] {
             ApngSpec spec{2000, 2000, {blank_first_frame(2000, 2000, {0, 0, 0, 0})}, 0};
             for (const std::uint32_t at : {0u, 1990u}) {
                 spec.frames.push_back(ApngFrame{at, at, 10, 10, noise_rgba(at, 10, 10)});
             }
             return write_apng(spec);
         }()},
    };
    for (const auto& c : cases) {
        std::uint64_t taps = 0;
        qenc::test::expect_peak_below(96 * 1024, [&] {
            const std::uint64_t before = filter_taps();
            const auto got = collect_animation_frames(c.source, 48, 40, "small frames", 0);
            taps = filter_taps() - before;
            ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().message;
            EXPECT_EQ(got->frames.size(), 3u) << c.what;
        });
        // Three small frames through the windows that reach them; a whole
        // resize of such a canvas takes hundreds of millions.
        EXPECT_LT(taps, 200'000u) << c.what;
    }
}

// ---- animations on long canvases ------------------------------------------

// The frames of a source resized on one CanvasResizer, as the animation road
// resizes them, with the filter weights the resizer held at the end and the
// rows and columns the last frame's canvas says are drawn.
struct CanvasResize {
    std::vector<ByteBuffer> frames;
    std::uint64_t held_weights = 0;
    std::uint64_t drawn_lines = 0;
    // The filter taps and weights the resizer took, and the taps of one
    // whole resize of the canvas.
    std::uint64_t taps = 0;
    std::uint64_t whole_taps = 0;
    std::uint64_t written_weights = 0;
};

CanvasResize resize_on_one_canvas(const Bytes& source, std::uint32_t w, std::uint32_t h) {
    CanvasResize out;
    std::optional<CanvasResizer> resizer;
    const auto info = decode_animation_frames(
        *accepting_animation_decoder(source), source,
        [&](const RgbaImage& frame, FrameDelay, std::span<const PixelRect> changed) {
            if (!resizer) resizer.emplace(frame.width, frame.height, w, h);
            for (const PixelRect& area : changed) resizer->changed(frame, area);
            out.frames.push_back(resizer->resized(frame));
            out.drawn_lines = 0;
            EXPECT_TRUE(frame.drawn.has_value());
            if (frame.drawn) {
                for (const PixelRun& run : frame.drawn->rows) out.drawn_lines += run.end - run.first;
                for (const PixelRun& run : frame.drawn->cols) out.drawn_lines += run.end - run.first;
            }
            return std::expected<void, DecodeError>{};
        });
    EXPECT_TRUE(info.has_value()) << info.error().message;
    if (resizer) {
        out.held_weights = resizer->held_weights();
        out.taps = resizer->taps();
        out.whole_taps = resizer->whole_taps();
        out.written_weights = resizer->written_weights();
    }
    return out;
}

// What the resizer may hold: a source index lies in at most nine windows
// when shrinking, and enlarging gives each output about eight indices; the
// weights' room is at most twice what they hold, with as much again of
// pieces given up until they are compacted. Each output's whole window, as
// the weights were held before, is a large part of the canvas here.
std::uint64_t held_weights_bound(std::uint64_t drawn_lines, std::uint32_t w, std::uint32_t h) {
    return 40 * (drawn_lines + w + h);
}

// The sizes long canvases are shown at: at 5 x 200 the vertical pass of a
// canvas 24,000 wide is more than the resizer keeps, so it is filtered
// again row by row.
struct TargetSize {
    std::uint32_t w, h;
};
constexpr TargetSize kLongCanvasSizes[] = {{8, 6}, {48, 40}, {5, 200}};

// The frames of a source resized on one canvas, expected to be those of a
// resize of each whole canvas, with the weights held no more than what is
// drawn and the target call for.
CanvasResize resize_on_one_canvas_as_whole(const Bytes& source, TargetSize size, const std::string& what) {
    const std::vector<ByteBuffer> want = expect_frames_of_whole_canvases(source, size.w, size.h, what);
    CanvasResize one = resize_on_one_canvas(source, size.w, size.h);
    EXPECT_EQ(one.frames, want) << what;
    EXPECT_LE(one.held_weights, held_weights_bound(one.drawn_lines, size.w, size.h))
        << what << " at " << size.w << " x " << size.h;
    return one;
}

// An APNG whose default image is not part of the animation, so its frames
// may be small; the default image is never decoded.
Bytes apng_frames_apart(std::uint32_t width, std::uint32_t height, const std::vector<PixelRect>& places) {
    ApngSpec spec{width, height, {}, 0};
    spec.default_idat = png_image_data(Bytes(4, 0), 1, 1);
    std::uint32_t seed = 70;
    for (const PixelRect& r : places) {
        spec.frames.push_back(ApngFrame{r.x, r.y, r.width, r.height, noise_rgba(seed++, r.width, r.height)});
    }
    return write_apng(spec);
}

// `count` frames of w x h spread along a canvas `length` long (rows when
// `down`), at even places.
std::vector<PixelRect> spread(std::uint32_t length, std::uint32_t count, std::uint32_t w, std::uint32_t h, bool down) {
    std::vector<PixelRect> places;
    const std::uint32_t side = down ? h : w;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::uint32_t>(std::uint64_t{i} * (length - side) / (count - 1)) & ~1u;
        places.push_back(down ? PixelRect{0, at, w, h} : PixelRect{at, 0, w, h});
    }
    return places;
}

// Frames that each draw beside the one before, alternately on either side,
// so the run they draw grows both ways, and one far from them.
std::vector<PixelRect> growing_run(std::uint32_t length, bool down) {
    std::vector<PixelRect> places;
    const std::uint32_t middle = length / 2 & ~1u;
    for (std::uint32_t i = 0; i < 12; ++i) {
        const std::uint32_t at = i % 2 == 0 ? middle + 2 * i : middle - 2 * i;
        places.push_back(down ? PixelRect{0, at, 3, 2} : PixelRect{at, 0, 2, 3});
    }
    places.push_back(down ? PixelRect{0, 4, 3, 2} : PixelRect{4, 0, 2, 3});
    return places;
}

// Small frames far apart on a canvas far longer than the target, so that
// each output's window spans a large part of it and holds several frames:
// the resize takes the weights of what each frame draws as it comes (apart
// from what was drawn before or joining it), holds no more than what is
// drawn and the target call for, and gives the bytes of a resize that reads
// the whole canvas.
TEST(CanvasWork, FramesFarApartOnALongCanvasResizeAsTheWholeCanvasDoes) {
    constexpr std::uint32_t kLong = 24'000;
    const struct {
        const char* what;
        Bytes source;
    } sources[] = {
        {"WebP frames at both ends of a row", webp_frames_on_canvas(kLong, 1, {{0, 0, 1, 1}, {kLong - 2, 0, 1, 1}})},
        {"WebP frames at both ends of a column", webp_frames_on_canvas(1, kLong, {{0, 0, 1, 1}, {0, kLong - 2, 1, 1}})},
        {"WebP frames along a row", webp_frames_on_canvas(kLong, 1, spread(kLong, 10, 1, 1, false))},
        {"WebP frames down a column, disposed", webp_frames_on_canvas(3, kLong, spread(kLong, 10, 3, 2, true), true)},
        {"WebP frames growing a run", webp_frames_on_canvas(kLong, 3, growing_run(kLong, false))},
        {"WebP frames growing a run down", webp_frames_on_canvas(3, kLong, growing_run(kLong, true), true)},
        {"APNG frames at both ends, the default image apart",
         apng_frames_apart(kLong, 2, {{0, 0, 1, 1}, {kLong - 1, 1, 1, 1}, {kLong / 2, 0, 3, 2}})},
        {"WebP frames along a band, disposed", webp_frames_on_canvas(kLong, 4, spread(kLong, 8, 2, 2, false), true)},
    };
    for (const auto& s : sources) {
        for (const TargetSize size : kLongCanvasSizes) resize_on_one_canvas_as_whole(s.source, size, s.what);
    }
}

// `count` frames that each draw the next stretch of a canvas `length` long
// (rows when `down`), `across` wide, starting `overlap` before the end of
// the one before; from the far end first when `backwards`.
std::vector<PixelRect> sweep(std::uint32_t length, std::uint32_t count, std::uint32_t across, bool down,
                             std::uint32_t overlap = 0, bool backwards = false) {
    std::vector<PixelRect> places;
    const std::uint32_t step = length / count & ~1u;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t k = backwards ? count - 1 - i : i;
        const std::uint32_t at = k * step >= overlap ? k * step - overlap : 0;
        const std::uint32_t side = std::min(step + overlap, length - at);
        places.push_back(down ? PixelRect{0, at, across, side} : PixelRect{at, 0, side, across});
    }
    return places;
}

// Frames that each draw the next stretch of a long canvas (a ticker, a
// reveal, a progress strip): each weight is computed once and moved a few
// times at most, however many frames came before, and a stretch drawn below
// all that came before costs its own rows; the bytes are those of a resize
// of each whole canvas. Stretches that overlap the one before, come from
// the far end, or are cleared again by the next frame are summed from the
// start of their windows, and give the same bytes.
TEST(CanvasWork, FramesSweepingAlongALongCanvasCostWhatTheyDraw) {
    constexpr std::uint32_t kLong = 24'000;
    constexpr std::uint32_t kFrames = 100;
    const struct {
        const char* what;
        Bytes source;
        bool added_on;  // each stretch below the ones before, on a kept vertical pass
    } sources[] = {
        {"WebP sweep down a column", webp_frames_on_canvas(3, kLong, sweep(kLong, kFrames, 3, true)), true},
        // Along a row the horizontal sums run again: fewer frames keep it
        // within the resize allowance at 5 x 200.
        {"WebP sweep along a row", webp_frames_on_canvas(kLong, 3, sweep(kLong, 40, 3, false)), false},
        {"WebP sweep down, each stretch over the last", webp_frames_on_canvas(2, kLong, sweep(kLong, 40, 2, true, 60)),
         false},
        {"WebP sweep up", webp_frames_on_canvas(2, kLong, sweep(kLong, 40, 2, true, 0, true)), false},
        {"WebP ticker down, each stretch cleared", webp_frames_on_canvas(2, kLong, sweep(kLong, 40, 2, true), true),
         false},
        {"APNG sweep down a column", apng_frames_apart(2, kLong, sweep(kLong, kFrames, 2, true)), true},
    };
    for (const auto& s : sources) {
        for (const TargetSize size : kLongCanvasSizes) {
            const CanvasResize one = resize_on_one_canvas_as_whole(s.source, size, s.what);
            const std::string where = std::string(s.what) + " at " + std::to_string(size.w) + " x " +
                                      std::to_string(size.h);
            // A drawn index lies in at most nine windows when shrinking, and
            // its weight is written once and moved a few times at most.
            // Before, every frame moved the weights of all the stretches
            // before it: a hundred frames moved each some fifty times.
            EXPECT_LE(one.written_weights, 4 * 9 * (one.drawn_lines + size.w + size.h)) << where;
            // Before, every frame summed its windows from the start: fifty
            // whole resizes' worth.
            if (s.added_on) {
                EXPECT_LE(one.taps, 4 * one.whole_taps) << where;
            }
        }
    }
}

// Frames of a pixel on canvases millions of pixels long, shown at a few
// dozen pixels: each output's window spans hundreds of thousands to
// millions of blank pixels, whose weights are never held, nor anything else
// of the canvas that no frame draws. Counted in the weights the resizer
// holds, and in the memory the whole animation road takes, a frame that
// does not decode included.
TEST(CanvasWork, AnAnimationOnACanvasMillionsLongHoldsWhatItsFramesDraw) {
    constexpr std::uint32_t kWebpLong = 16'777'216;  // the longest a WebP canvas can be
    constexpr std::uint32_t kApngLong = 67'108'864;  // the largest animation canvas
    Bytes broken = webp_lossless_chunk(noise_rgba(3, 1, 1), 1, 1);
    for (std::size_t i = 13; i < broken.size(); ++i) broken[i] = 0xFF;
    const struct {
        const char* what;
        Bytes source;
        std::uint32_t w, h;
        std::size_t frames;  // 0: refused
    } cases[] = {
        {"WebP frames at both ends of 16,777,216 x 1",
         webp_frames_on_canvas(kWebpLong, 1, {{0, 0, 1, 1}, {kWebpLong - 2, 0, 1, 1}}), 48, 40, 2},
        {"WebP frames at both ends of 1 x 16,777,216",
         webp_frames_on_canvas(1, kWebpLong, {{0, 0, 1, 1}, {0, kWebpLong - 2, 1, 1}}), 40, 48, 2},
        // Frames all along the canvas reach every window, whose sums cost
        // their length: fewer millions keep the case quick.
        {"80 WebP frames along 2,097,152 x 1", webp_frames_on_canvas(2'097'152, 1, spread(2'097'152, 80, 1, 1, false)),
         48, 40, 80},
        {"APNG frames at both ends of 67,108,864 x 1",
         apng_frames_apart(kApngLong, 1, {{0, 0, 1, 1}, {kApngLong - 1, 0, 1, 1}}), 160, 2, 2},
        {"APNG frames at both ends of 1 x 67,108,864",
         apng_frames_apart(1, kApngLong, {{0, 0, 1, 1}, {0, kApngLong - 1, 1, 1}}), 2, 160, 2},
        {"WebP whose second frame does not decode",
         write_webp_anim(kWebpLong, 1, {WebpAnimFrame{0, 0, 1, 1, webp_lossless_chunk(noise_rgba(2, 1, 1), 1, 1)},
                                        WebpAnimFrame{kWebpLong - 2, 0, 1, 1, broken}}),
         48, 40, 0},
    };
    for (const auto& c : cases) {
        // Before, hundreds of mebibytes. The canvases are made zeroed: the
        // large ones in fresh pages, touched only where drawn; the 8 MiB of
        // the shortest may come from heap memory used before and be cleared
        // there.
        qenc::test::expect_peak_below(16 * 1024, [&] {
            const auto got = collect_animation_frames(c.source, static_cast<std::uint16_t>(c.w),
                                                      static_cast<std::uint16_t>(c.h), "long", 0);
            if (c.frames == 0) {
                ASSERT_FALSE(got.has_value()) << c.what;
                EXPECT_EQ(got.error().message, "cannot decode image long: WebP: corrupt or truncated frame 2");
                return;
            }
            ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().message;
            EXPECT_EQ(got->frames.size(), c.frames) << c.what;
        });
        if (c.frames == 0) continue;
        const CanvasResize one = resize_on_one_canvas(c.source, c.w, c.h);
        EXPECT_LE(one.held_weights, held_weights_bound(one.drawn_lines, c.w, c.h)) << c.what;
    }
}

// ---- PNG ----------------------------------------------------------------

Bytes png_header_only(std::uint32_t width, std::uint32_t height, bool interlaced, const Bytes& idat) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", idat);
    png_chunk(out, "IEND", {});
    return out;
}

// Compressed data expands at most about a thousandfold: a file whose image
// data is far too short for what its header declares is refused before
// anything of that size is made, with the words of a file that ends early.
TEST(CanvasWork, APngFarTooShortForItsSizeIsRefusedAtOnce) {
    for (const bool interlaced : {true, false}) {
        const Bytes png = png_header_only(50'331'652, 4, interlaced, png_image_data(Bytes(64, 0), 4, 4));
        qenc::test::expect_peak_below(8 * 1024, [&] {
            const auto got = decode_rgba(png);
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, "PNG: image data ends before the last row") << interlaced;
        });
    }
    // Data compressed as far as zlib goes is still read whole: a blank
    // 2000 x 1000 image in some 8 KB.
    for (const bool interlaced : {false, true}) {
        const Bytes png = write_png({.width = 2000, .height = 1000, .interlaced = interlaced,
                                     .rows = Bytes(std::size_t{2000} * 1000 * 4, 0)});
        const auto got = decode_rgba(png);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(got->width, 2000u);
    }
}

}  // namespace
}  // namespace qenc::image
