// The bytes of resized images and of encoded animations, held by their
// CRC-32s: the resize and the frame decoding may be made faster, never
// different. Every source is made here from a fixed seed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "anim_fixtures.hpp"
#include "core/crc32.hpp"
#include "image/anim_encode.hpp"
#include "image/decode.hpp"
#include "image/resize.hpp"

namespace qenc::image {
namespace {

using namespace testing;

// The C++ standard fixes the output of std::mt19937 for a given seed, whereas its distributions
// may differ between libraries. Taking the low byte of each draw therefore gives the same pixels
// everywhere, which the stored CRCs depend on. The buffer starts unset, and the loop writes all of
// it.
RgbaImage noise(std::uint32_t seed, std::uint32_t w, std::uint32_t h) {
    std::mt19937 random(seed);
    RgbaImage img{w, h, ByteBuffer::for_overwrite(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels.data()[i] = static_cast<std::uint8_t>(random());
    return img;
}

// Transparent but for a w x h patch of noise at (x, y).
RgbaImage sparse(std::uint32_t seed, std::uint32_t width, std::uint32_t height, PixelRect patch) {
    RgbaImage img{width, height, ByteBuffer::zeroed(std::size_t{width} * height * 4)};
    const RgbaImage inner = noise(seed, patch.width, patch.height);
    for (std::uint32_t y = 0; y < patch.height; ++y) {
        // Copies one patch row to its place in the larger image. The patch must fit inside the
        // image, as the offset is not checked.
        std::memcpy(img.pixels.data() + ((std::size_t{patch.y} + y) * width + patch.x) * 4,
                    inner.pixels.data() + std::size_t{y} * patch.width * 4, std::size_t{patch.width} * 4);
    }
    return img;
}

// A still GIF's logical screen holding one image: decoded, the screen is
// transparent around it.
RgbaImage gif_screen(int screen_w, int screen_h, int left, int top, int w, int h) {
    Bytes indices(static_cast<std::size_t>(w * h));
    // Indices cycle through 1, 2, 3 and leave out 0, so the image uses the three bright colours
    // and not the black entry.
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(1 + i % 3);
    const Bytes gif = write_gif(screen_w, screen_h, {{0, 0, 0}, {250, 30, 30}, {30, 250, 30}, {30, 30, 250}},
                                {GifFrameSpec{left, top, w, h, indices, -1, 0, false, 0}});
    auto decoded = decode_rgba(gif);
    // A function that returns a value cannot use ASSERT_TRUE, so a failed decode is recorded here
    // and an empty image is returned.
    EXPECT_TRUE(decoded.has_value());
    return decoded ? std::move(*decoded) : RgbaImage{};
}

enum class Fit { Exact, Contain, Cover };

// For Contain, w and h are the box and the result may be smaller: 120x45 in 40x40 comes out as
// 40x15. The CRC covers the pixel bytes alone, not the dimensions.
struct ResizeCase {
    const char* name;
    RgbaImage source;
    std::uint32_t w, h;
    Fit fit;
    std::uint32_t crc;
};

TEST(ImageBytes, Resizes) {
    // Each CRC belongs to its source's seed, size and patch as well as to the target, so changing
    // any of these calls for a new value.
    const std::vector<ResizeCase> cases = {
        {"down_by_4", noise(1, 192, 108), 48, 27, Fit::Exact, 0x140eb7ae},
        {"down_odd", noise(2, 101, 77), 13, 9, Fit::Exact, 0x747973c9},
        {"up_odd", noise(3, 7, 5), 31, 19, Fit::Exact, 0x8691a177},
        {"down_across_up_along", noise(4, 80, 6), 9, 31, Fit::Exact, 0x10cbf61b},
        {"one_column", noise(5, 1, 40), 3, 7, Fit::Exact, 0xcd9443d9},
        {"one_row", noise(6, 53, 1), 5, 2, Fit::Exact, 0x8764818f},
        {"wide_tail", noise(7, 67, 33), 66, 32, Fit::Exact, 0x26e434e6},
        {"contain", noise(8, 120, 45), 40, 40, Fit::Contain, 0xef0f80d2},
        {"cover", noise(9, 120, 45), 40, 40, Fit::Cover, 0x9223745c},
        {"sparse_down", sparse(10, 900, 700, {431, 300, 2, 2}), 45, 35, Fit::Exact, 0xf86c2973},
        {"sparse_edge", sparse(11, 640, 480, {0, 479, 5, 1}), 64, 48, Fit::Exact, 0x3114347b},
        {"sparse_up", sparse(12, 20, 10, {9, 4, 2, 2}), 60, 30, Fit::Exact, 0xf7595f94},
        {"gif_screen_down", gif_screen(1200, 900, 600, 400, 2, 2), 48, 36, Fit::Exact, 0x42da4029},
        {"gif_screen_corner", gif_screen(1000, 700, 0, 690, 7, 10), 50, 35, Fit::Exact, 0x19203461},
        {"gif_screen_cover", gif_screen(1000, 500, 990, 10, 10, 3), 40, 40, Fit::Cover, 0x1f3134b},
        {"gif_screen_up", gif_screen(30, 20, 12, 5, 3, 3), 90, 61, Fit::Exact, 0xf51b743d},
        {"gif_screen_filled", gif_screen(40, 30, 0, 0, 40, 30), 13, 9, Fit::Exact, 0x78b8114c},
    };
    for (const ResizeCase& c : cases) {
        RgbaImage out;
        switch (c.fit) {
            case Fit::Exact: out = resize_lanczos3(c.source, c.w, c.h); break;
            case Fit::Contain: out = resize_contain(c.source, c.w, c.h); break;
            case Fit::Cover: out = resize_cover(c.source, c.w, c.h); break;
        }
        // An empty result ends the whole test, while a wrong CRC below is reported with the actual
        // value in hex and the remaining cases still run.
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(crc32::of(out.pixels), c.crc) << c.name << ": 0x" << std::hex << crc32::of(out.pixels);
    }
}

// Frames that move, overlap, are disposed every way and carry translucent
// and clear pixels.
Bytes gif_source() {
    // One generator feeds all frames, so adding, removing or reordering a draw changes everything
    // after it and with it the stored CRCs.
    std::mt19937 random(21);
    std::vector<GifAnimFrame> frames = {gif_fill(60, 40, 1, 5)};
    for (int i = 0; i < 12; ++i) {
        GifAnimFrame f;
        f.width = 5 + static_cast<int>(random() % 30);
        f.height = 4 + static_cast<int>(random() % 20);
        // Widths run from 5 to 34 and heights from 4 to 23, so both moduli stay above zero and the
        // frame stays on the 60x40 screen.
        f.left = static_cast<int>(random() % static_cast<unsigned>(60 - f.width));
        f.top = static_cast<int>(random() % static_cast<unsigned>(40 - f.height));
        f.indices.resize(static_cast<std::size_t>(f.width * f.height));
        for (auto& v : f.indices) v = static_cast<std::uint8_t>(random() % 4);
        // Disposal repeats every 4 frames and transparency every 3, so over 12 frames each
        // disposal value occurs once with index 0 transparent and twice without.
        f.disposal = i % 4;
        f.transparent = i % 3 == 0 ? 0 : -1;
        f.delay_cs = 3 + i;
        frames.push_back(std::move(f));
    }
    return write_gif_anim(60, 40, {{0, 0, 0}, {250, 20, 20}, {20, 250, 20}, {20, 20, 250}}, frames, 0);
}

Bytes apng_source() {
    std::mt19937 random(22);
    ApngSpec spec{48, 36, {}, 2};
    for (int i = 0; i < 10; ++i) {
        ApngFrame f;
        // The first frame covers the whole 48x36 canvas, as APNG requires, and takes no draws from
        // this generator. Later frames are at most 33x22, which keeps the offset moduli positive.
        f.w = i == 0 ? 48 : 4 + static_cast<std::uint32_t>(random() % 30);
        f.h = i == 0 ? 36 : 3 + static_cast<std::uint32_t>(random() % 20);
        f.x = i == 0 ? 0 : static_cast<std::uint32_t>(random() % (48 - f.w));
        f.y = i == 0 ? 0 : static_cast<std::uint32_t>(random() % (36 - f.h));
        const RgbaImage n = noise(100 + static_cast<std::uint32_t>(i), f.w, f.h);
        f.rgba.assign(n.pixels.begin(), n.pixels.end());
        // Cycles of 3 and 2 bring up all six pairs of disposal and blending within the first six
        // frames.
        f.dispose = static_cast<std::uint8_t>(i % 3);
        f.blend = static_cast<std::uint8_t>(i % 2);
        f.delay_num = static_cast<std::uint16_t>(1 + i);
        spec.frames.push_back(std::move(f));
    }
    return write_apng(spec);
}

Bytes webp_source() {
    std::mt19937 random(23);
    std::vector<WebpAnimFrame> frames;
    for (int i = 0; i < 10; ++i) {
        WebpAnimFrame f;
        f.w = i == 0 ? 40 : 3 + static_cast<std::uint32_t>(random() % 20);
        f.h = i == 0 ? 30 : 3 + static_cast<std::uint32_t>(random() % 15);
        // Offsets must be even because the file stores them halved. With a width of 22 there are
        // (40 - 22) / 2 + 1 = 10 choices, 0 to 18, and the largest puts the frame exactly at the
        // right edge. The + 1 admits that position.
        f.x = i == 0 ? 0 : static_cast<std::uint32_t>(random() % ((40 - f.w) / 2 + 1)) * 2;
        f.y = i == 0 ? 0 : static_cast<std::uint32_t>(random() % ((30 - f.h) / 2 + 1)) * 2;
        RgbaImage px = noise(200 + static_cast<std::uint32_t>(i), f.w, f.h);
        for (std::size_t p = 3; p < px.pixels.size(); p += 4) {
            // p walks the alpha bytes: 3, 7, 11, 15, 19, 23 get 0, 255, 128, 0, 128, 255, and the
            // pattern repeats every six pixels. Frames thus mix clear, translucent and opaque
            // pixels, so blending affects the result.
            px.pixels.data()[p] = p % 12 == 3 ? 0 : (p % 8 == 3 ? 128 : 255);
        }
        const Bytes rgba(px.pixels.begin(), px.pixels.end());
        // An animation frame holds bare image chunks, so the still file's RIFF header has to come
        // off first.
        f.chunks = webp_image_chunks(write_webp_lossless(rgba, static_cast<int>(f.w), static_cast<int>(f.h)));
        f.blend = i % 2 == 1;
        f.dispose_background = i % 3 == 2;
        f.duration_ms = 20 + 10 * i;
        frames.push_back(std::move(f));
    }
    return write_webp_anim(40, 30, frames, 0);
}

// Two CRCs tell the stages apart: a wrong frames_crc points to decoding, compositing or resizing,
// while a wrong payload_crc alone points to the encoder. The pixel format is passed to the encoder
// only.
struct AnimationCase {
    const char* name;
    Bytes source;
    std::uint16_t w, h;
    PixelFormat format;
    std::uint32_t frames_crc;   // the collected frames, one after the other
    std::uint32_t payload_crc;  // the QOI-patch coding
};

TEST(ImageBytes, Animations) {
    const Bytes gif = gif_source(), apng = apng_source(), webp = webp_source();
    const std::vector<AnimationCase> cases = {
        {"gif_down", gif, 23, 17, PixelFormat::Rgb565, 0x151c2f7a, 0xd30d4a44},
        {"gif_up", gif, 97, 61, PixelFormat::Rgb888, 0x83222b9b, 0xf640c9ff},
        {"gif_same", gif, 60, 40, PixelFormat::Rgb565, 0xdfaa4ba8, 0xa01286be},
        {"apng_down", apng, 20, 15, PixelFormat::Rgb888, 0x14691484, 0xce75d352},
        {"apng_up", apng, 70, 50, PixelFormat::Rgb565, 0x52489354, 0xb509718},
        {"webp_down", webp, 17, 13, PixelFormat::Rgb565, 0x1a069b87, 0xb0e4cae6},
        {"webp_up", webp, 64, 48, PixelFormat::Rgb888, 0x6ede7cab, 0xc3eb4ee7},
    };
    for (const AnimationCase& c : cases) {
        auto collected = collect_animation_frames(c.source, c.w, c.h, c.name, 0);
        ASSERT_TRUE(collected.has_value()) << c.name << ": " << collected.error().message;
        std::uint32_t crc = 0;
        // Feeding each CRC into the next update gives the CRC of all frames joined together, so
        // frame order counts as well as content.
        for (const AnimationFrame& f : collected->frames) crc = crc32::update(crc, f.pixels);
        EXPECT_EQ(crc, c.frames_crc) << c.name << ": frames 0x" << std::hex << crc;
        // Encodes the very frames just checked, with the loop count that was read from the source.
        auto encoded = encode_animation_resource(collected->frames, c.w, c.h, c.format, collected->loop_count, c.name,
                                                 false, 0, ImageCodecMode::Default, AutoCodecConfig{});
        ASSERT_TRUE(encoded.has_value()) << c.name << ": " << encoded.error().message;
        EXPECT_EQ(crc32::of(encoded->data), c.payload_crc) << c.name << ": payload 0x" << std::hex
                                                          << crc32::of(encoded->data);
    }
}

}  // namespace
}  // namespace qenc::image
