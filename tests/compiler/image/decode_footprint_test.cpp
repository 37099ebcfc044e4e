// What decoding costs for small files that declare large images: memory
// grows with the data a file holds and never beyond one RGBA image, and the
// paths that keep it so give exact pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "image/anim_decode.hpp"
#include "image/decode.hpp"
#include "anim_fixtures.hpp"
#include "support/peak_memory.hpp"

namespace qenc::image {
namespace {

using testing::Bytes;

Bytes be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// A PNG header and a little image data: far too little for the declared size.
Bytes truncated_png(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, bool interlaced) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr = be32(width);
    const Bytes h = be32(height);
    ihdr.insert(ihdr.end(), h.begin(), h.end());
    ihdr.insert(ihdr.end(), {bit_depth, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    testing::png_chunk(out, "IHDR", ihdr);
    testing::png_chunk(out, "IDAT", testing::png_image_data(Bytes(64, 0), 8, 1, 8));
    testing::png_chunk(out, "IEND", {});
    return out;
}

// A GIF whose logical screen is large and whose first image is cut short.
Bytes truncated_gif(std::uint16_t screen, std::uint16_t image) {
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    testing::put_u16(out, screen);
    testing::put_u16(out, screen);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two-entry global colour map
    out.push_back(0x2C);
    testing::put_u16(out, 0);
    testing::put_u16(out, 0);
    testing::put_u16(out, image);
    testing::put_u16(out, image);
    out.insert(out.end(), {0, 2, 0, 0x3B});  // no image data, then the trailer
    return out;
}

// An animated WebP on a `canvas` x `canvas` canvas whose first frame is a
// 4 x 4 lossless image of `rgba` at (x, y) (even offsets).
Bytes webp_on_canvas(std::uint32_t canvas, std::uint32_t x, std::uint32_t y, const Bytes& rgba) {
    Bytes body;
    Bytes vp8x{0x02 | 0x10, 0, 0, 0};
    testing::put_u24(vp8x, canvas - 1);
    testing::put_u24(vp8x, canvas - 1);
    testing::put_chunk(body, "VP8X", vp8x);
    Bytes anim;
    testing::put_u32(anim, 0xFF00FF00);  // a background colour the first frame does not show
    testing::put_u16(anim, 0);
    testing::put_chunk(body, "ANIM", anim);
    const Bytes still = testing::write_webp_lossless(rgba, 4, 4);
    Bytes anmf;
    testing::put_u24(anmf, x / 2);
    testing::put_u24(anmf, y / 2);
    testing::put_u24(anmf, 3);
    testing::put_u24(anmf, 3);
    testing::put_u24(anmf, 100);
    anmf.push_back(0x00);  // blend, no disposal
    anmf.insert(anmf.end(), still.begin() + 12, still.end());
    testing::put_chunk(body, "ANMF", anmf);
    Bytes out{'R', 'I', 'F', 'F'};
    testing::put_u32(out, static_cast<std::uint32_t>(body.size() + 4));
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(DecodeFootprint, SmallFilesDeclaringLargeImagesStayCheap) {
    if (qenc::test::kPeakMemoryUnreliable) GTEST_SKIP() << "sanitizer allocators keep freed memory";
    constexpr std::uint32_t kSide = 4096;
    constexpr long kRgbaKib = long{kSide} * kSide * 4 / 1024;
    struct Case {
        const char* what;
        Bytes bytes;
        long limit_kib;
    };
    Bytes frame;
    for (int i = 0; i < 16; ++i) frame.insert(frame.end(), {std::uint8_t(i * 16), 40, 200, 255});
    const Case cases[] = {
        // Only a decoded first image makes the screen worth allocating, and
        // the image's indices grow with the rows actually read.
        {"GIF screen", truncated_gif(16384, 4), 8 * 1024},
        {"GIF image", truncated_gif(4, 16384), 8 * 1024},
        // 16-bit samples are scaled while reading: no 16-bit copy of the image.
        {"16-bit interlaced PNG", truncated_png(kSide, kSide, 16, true), kRgbaKib * 3 / 2},
        {"16-bit PNG", truncated_png(kSide, kSide, 16, false), kRgbaKib * 3 / 2},
        // The first frame of an animation is decoded straight into the image.
        {"animated WebP", webp_on_canvas(kSide, 0, 0, frame), kRgbaKib * 3 / 2},
    };
    for (const Case& c : cases) {
        const auto peak = qenc::test::peak_growth_kib([&] { static_cast<void>(decode_rgba(c.bytes)); });
        if (!peak) GTEST_SKIP() << "the peak resident set cannot be reset here";
        EXPECT_LT(*peak, c.limit_kib) << c.what << ": peak " << *peak << " KiB";
    }
}

TEST(DecodeFootprint, TruncatedSourcesAreErrors) {
    const struct {
        const char* what;
        Bytes bytes;
        const char* prefix;
    } cases[] = {
        {"GIF screen", truncated_gif(16384, 4), "GIF: "},
        {"GIF image", truncated_gif(4, 16384), "GIF: "},
        {"16-bit interlaced PNG", truncated_png(64, 64, 16, true), "PNG: "},
    };
    for (const auto& c : cases) {
        const auto r = decode_rgba(c.bytes);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_TRUE(r.error().message.starts_with(c.prefix)) << c.what << ": " << r.error().message;
    }
    // The animation decoder reads images the same way.
    const auto frames = decode_gif_frames(truncated_gif(4, 16384), [](const RgbaImage&, FrameDelay, std::span<const PixelRect>) {
        return std::expected<void, DecodeError>{};
    });
    ASSERT_FALSE(frames.has_value());
    EXPECT_TRUE(frames.error().message.starts_with("GIF: ")) << frames.error().message;
}

// A w x h PNG whose zlib stream goes on after the image data with `zeros`
// bytes of compressed zeros, carried in a second IDAT chunk with a wrong CRC:
// a decoder that reads on after the last row inflates them and fails.
Bytes png_with_trailing_zeros(const Bytes& rgba, std::uint32_t w, std::uint32_t h, bool interlaced,
                              std::size_t zeros) {
    const Bytes plain = testing::write_png({.width = w, .height = h, .interlaced = interlaced, .rows = rgba});
    const std::size_t idat = testing::find_chunk(plain, "IDAT");
    const std::uint32_t length = std::uint32_t{plain[idat]} << 24 | std::uint32_t{plain[idat + 1]} << 16 |
                                 std::uint32_t{plain[idat + 2]} << 8 | plain[idat + 3];
    // The filtered rows (in pass order when interlaced), as the writer made them.
    Bytes raw(std::size_t{h} * (w * 4 + 1) * 2);
    uLongf raw_size = static_cast<uLongf>(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &raw_size, plain.data() + idat + 8, length), Z_OK);
    raw.resize(raw_size);

    z_stream z{};
    deflateInit(&z, 9);
    Bytes stream(raw.size() + zeros / 500 + 4096);
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    deflate(&z, Z_FULL_FLUSH);  // the rows end on a byte boundary
    const std::size_t rows_end = z.total_out;
    const Bytes block(1 << 20, 0);
    for (std::size_t done = 0; done < zeros; done += block.size()) {
        z.next_in = const_cast<Bytef*>(block.data());
        z.avail_in = static_cast<uInt>(block.size());
        deflate(&z, Z_NO_FLUSH);
    }
    deflate(&z, Z_FINISH);
    stream.resize(z.total_out);
    deflateEnd(&z);

    Bytes out(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(idat));
    testing::png_chunk(out, "IDAT", Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(rows_end)));
    testing::png_chunk(out, "IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(rows_end), stream.end()));
    out[out.size() - 1] ^= 0xFF;  // the CRC of the second IDAT
    testing::png_chunk(out, "IEND", {});
    return out;
}

// The image is complete after the first IDAT chunk: nothing after it is read.
TEST(DecodeFootprint, DataAfterTheLastRowIsNotRead) {
    Bytes rgba;
    for (std::uint32_t i = 0; i < 9 * 5; ++i) rgba.insert(rgba.end(), {std::uint8_t(i), 7, std::uint8_t(255 - i), 200});
    for (const bool interlaced : {false, true}) {
        for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{9u, 5u}}) {
            const Bytes pixels(rgba.begin(), rgba.begin() + std::ptrdiff_t{w * h * 4});
            const Bytes png = png_with_trailing_zeros(pixels, w, h, interlaced, std::size_t{16} << 20);
            std::optional<std::expected<RgbaImage, DecodeError>> got;
            qenc::test::expect_peak_below(4 * 1024, [&] { got = decode_rgba(png); });
            ASSERT_TRUE(got->has_value()) << w << " x " << h << (interlaced ? " interlaced: " : ": ")
                                          << got->error().message;
            EXPECT_EQ((*got)->pixels, pixels) << w << " x " << h;
        }
    }
    // The chunk that completes the image is still read to its end: a fault
    // in it is found.
    Bytes broken = testing::write_png({.width = 9, .height = 5, .rows = rgba});
    broken[testing::find_chunk(broken, "IDAT") + 8 + 3] ^= 0x01;
    const auto refused = decode_rgba(broken);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message.starts_with("PNG: ")) << refused.error().message;
}

// Every 16-bit sample value becomes v * 255 / 65535 rounded to the nearest
// level, interlaced or not.
TEST(DecodeFootprint, SixteenBitSamplesScaleExactly) {
    Bytes rows;
    for (std::uint32_t v = 0; v < 65536; ++v) {
        rows.push_back(static_cast<std::uint8_t>(v >> 8));
        rows.push_back(static_cast<std::uint8_t>(v));
    }
    for (const bool interlaced : {false, true}) {
        const Bytes png = testing::write_png({.width = 256,
                                              .height = 256,
                                              .color_type = PNG_COLOR_TYPE_GRAY,
                                              .bit_depth = 16,
                                              .interlaced = interlaced,
                                              .rows = rows});
        const auto img = decode_rgba(png);
        ASSERT_TRUE(img.has_value()) << img.error().message;
        ASSERT_EQ(img->pixels.size(), 65536u * 4);
        for (std::uint32_t v = 0; v < 65536; ++v) {
            const auto want = static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
            const std::uint8_t* p = img->pixels.data() + std::size_t{v} * 4;
            ASSERT_EQ(p[0], want) << v << (interlaced ? " interlaced" : "");
            ASSERT_EQ(p[1], want) << v;
            ASSERT_EQ(p[2], want) << v;
            ASSERT_EQ(p[3], 255) << v;
        }
    }
}

// The first frame of an animation lands at its offset on a transparent
// canvas, as the animation decoder composes it.
TEST(DecodeFootprint, AnimatedWebpFirstFrameAtItsOffset) {
    Bytes frame;
    for (int i = 0; i < 16; ++i) frame.insert(frame.end(), {std::uint8_t(i * 16), 40, 200, std::uint8_t(100 + i)});
    const Bytes webp = webp_on_canvas(10, 4, 2, frame);
    const auto still = decode_rgba(webp);
    ASSERT_TRUE(still.has_value()) << still.error().message;
    ASSERT_EQ(still->width, 10u);
    ASSERT_EQ(still->height, 10u);
    Bytes want(10 * 10 * 4, 0);
    for (int y = 0; y < 4; ++y) {
        std::memcpy(want.data() + ((2 + y) * 10 + 4) * 4, frame.data() + y * 16, 16);
    }
    EXPECT_EQ(still->pixels, want);

    std::vector<Bytes> frames;
    const auto info = decode_webp_frames(webp, [&](const RgbaImage& f, FrameDelay, std::span<const PixelRect>) {
        frames.emplace_back(f.pixels.begin(), f.pixels.end());
        return std::expected<void, DecodeError>{};
    });
    ASSERT_TRUE(info.has_value()) << info.error().message;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], want);
}

}  // namespace
}  // namespace qenc::image
