/*
 * Tests the JPEG payloads made from RGBA images: plain JPEG, JPEG padded to multiples of 16, and
 * JPEG followed by a separately coded alpha channel. Most tests compare bytes with a second
 * encoding of an input prepared in a simple way, so they depend on the encoder giving the same
 * output for the same pixels. A small header parser reads size and chroma sampling directly from
 * the stream, and one test decodes the result to check the colours.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/rle.hpp"
#include "image/decode.hpp"
#include "image/jpeg_encode.hpp"
#include "image/jpeg_payload.hpp"
#include "support/le.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An instance comes only from the start-of-frame segment, so it holds what the stream declares and
// not what the caller asked for.
struct Frame {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint8_t> sampling;  // h << 4 | v per component
};

// The start-of-frame segment of a baseline JPEG.
std::optional<Frame> frame_of(std::span<const std::uint8_t> jpeg) {
    // A JPEG stream starts with the marker FF D8, which has no length field; the segment walk
    // therefore begins at byte 2.
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        const std::uint8_t marker = jpeg[p + 1];
        // Segment lengths are big-endian and count their own two bytes, but not the marker.
        const std::size_t len = std::size_t{jpeg[p + 2]} << 8 | jpeg[p + 3];
        if (marker == 0xC0) {
            // The segment has to lie inside the buffer before its fields are read.
            if (p + 2 + len > jpeg.size() || len < 8) return std::nullopt;
            Frame f;
            // After the marker, the length and one precision byte, the height comes before the
            // width, both big-endian.
            f.height = static_cast<std::uint16_t>(jpeg[p + 5] << 8 | jpeg[p + 6]);
            f.width = static_cast<std::uint16_t>(jpeg[p + 7] << 8 | jpeg[p + 8]);
            // Each component takes three bytes starting at p + 10, and the sampling factors are
            // the second of them, hence p + 11 + c * 3.
            for (std::size_t c = 0; c < jpeg[p + 9]; ++c) f.sampling.push_back(jpeg[p + 11 + c * 3]);
            return f;
        }
        // Adds the two marker bytes to the length. A segment with length 16 takes 18 bytes, so the
        // next marker is at p + 18.
        p += 2 + len;
    }
    return std::nullopt;
}

// A w x h RGBA image with distinct colours per pixel and alpha from `alpha`.
Bytes image(std::uint16_t w, std::uint16_t h, std::uint8_t (*alpha)(std::size_t)) {
    Bytes out;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            out.insert(out.end(), {std::uint8_t(x * 13 + y), std::uint8_t(x * 7 + y * 29), std::uint8_t(200 - x - y),
                                   alpha(y * w + x)});
    return out;
}

std::uint8_t opaque(std::size_t) { return 255; }
// Wraps modulo 256: pixel 28 gets 252 and pixel 29 gets 261 - 256 = 5. The alpha therefore varies
// over the whole image.
std::uint8_t ramp(std::size_t i) { return static_cast<std::uint8_t>(i * 9); }

Bytes rgb_of(const Bytes& rgba) {
    Bytes out;
    // The bound i + 3 < size skips an incomplete pixel at the end.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return out;
}

// The padded image built the plain way: row y is source row min(y, h - 1),
// columns past the width repeat the row's last pixel.
Bytes padded_rgb(const Bytes& rgba, std::size_t w, std::size_t h, std::size_t pw, std::size_t ph) {
    Bytes out;
    for (std::size_t y = 0; y < ph; ++y) {
        // Needs h of at least 1, and w likewise below, since 0 - 1 would wrap to a huge index.
        const std::size_t sy = std::min(y, h - 1);
        for (std::size_t x = 0; x < pw; ++x) {
            const std::size_t sx = std::min(x, w - 1);
            const std::uint8_t* p = rgba.data() + (sy * w + sx) * 4;
            out.insert(out.end(), {p[0], p[1], p[2]});
        }
    }
    return out;
}

TEST(JpegRgb, DropsAlphaAndKeeps420AtHighQuality) {
    const Bytes with_alpha = image(24, 10, ramp);
    Bytes without = with_alpha;
    // Only the alpha bytes differ between the two inputs, so equal output proves that alpha does
    // not influence the JPEG.
    for (std::size_t i = 3; i < without.size(); i += 4) without[i] = 255;
    for (std::uint8_t quality : {std::uint8_t{1}, std::uint8_t{85}, std::uint8_t{90}, std::uint8_t{100}}) {
        auto a = qenc::image::encode_jpeg_rgb(with_alpha, 24, 10, quality);
        auto b = qenc::image::encode_jpeg_rgb(without, 24, 10, quality);
        auto rgb = qenc::image::encode_baseline_jpeg(rgb_of(with_alpha), 24, 10, 3, quality);
        ASSERT_TRUE(a && b && rgb) << int(quality);
        EXPECT_EQ(*a, *b) << int(quality);
        EXPECT_EQ(*a, *rgb) << int(quality);
        auto f = frame_of(*a);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->width, 24);
        EXPECT_EQ(f->height, 10);
        // 0x22 for the first component and 0x11 for the other two is 4:2:0: luma has twice the
        // chroma resolution in both directions. It is checked at 90 and 100 too, so a switch to
        // finer chroma at high quality would fail.
        EXPECT_EQ(f->sampling, (std::vector<std::uint8_t>{0x22, 0x11, 0x11})) << int(quality);
    }
}

TEST(JpegRgb, IgnoresAnIncompleteTrailingPixel) {
    Bytes rgba = image(4, 4, opaque);
    auto whole = qenc::image::encode_jpeg_rgb(rgba, 4, 4, 80);
    // Two extra bytes are half a pixel; the 64 bytes before them already fill the 4 x 4 image.
    rgba.insert(rgba.end(), {1, 2});
    auto trailing = qenc::image::encode_jpeg_rgb(rgba, 4, 4, 80);
    ASSERT_TRUE(whole && trailing);
    EXPECT_EQ(*whole, *trailing);
}

TEST(JpegRgb, DecodesBackToTheColour) {
    Bytes rgba;
    for (int i = 0; i < 32 * 16; ++i) rgba.insert(rgba.end(), {200, 100, 50, 255});
    auto jpeg = qenc::image::encode_jpeg_rgb(rgba, 32, 16, 90);
    ASSERT_TRUE(jpeg);
    auto decoded = qenc::image::decode_rgba(*jpeg);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->width, 32u);
    ASSERT_EQ(decoded->height, 16u);
    for (std::size_t i = 0; i < decoded->pixels.size(); i += 4) {
        // JPEG is lossy and goes through a colour space conversion, so even a uniform image may
        // come back slightly off.
        EXPECT_NEAR(decoded->pixels[i], 200, 3);
        EXPECT_NEAR(decoded->pixels[i + 1], 100, 3);
        EXPECT_NEAR(decoded->pixels[i + 2], 50, 3);
    }
}

struct PadRow {
    std::string name;
    std::uint16_t width, height;
    std::uint16_t padded_width, padded_height;
};

void PrintTo(const PadRow& row, std::ostream* os) { *os << row.name; }

class JpegPadding : public testing::TestWithParam<PadRow> {};

TEST_P(JpegPadding, RepeatsTheLastColumnAndRow) {
    const PadRow& row = GetParam();
    const Bytes rgba = image(row.width, row.height, opaque);
    // The last three arguments are no alpha, quality 85 and padding switched on.
    auto payload = qenc::image::encode_jpeg_payload(rgba, row.width, row.height, false, 85, true);
    ASSERT_TRUE(payload) << payload.error().message;
    auto f = frame_of(*payload);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, row.padded_width);
    EXPECT_EQ(f->height, row.padded_height);
    auto expected = qenc::image::encode_baseline_jpeg(
        padded_rgb(rgba, row.width, row.height, row.padded_width, row.padded_height), row.padded_width,
        row.padded_height, 3, 85);
    ASSERT_TRUE(expected);
    // Equal bytes cover the content of the padding too; the size check above would also pass if it
    // were filled with black.
    EXPECT_EQ(*payload, *expected);
}

// Each side is rounded up to a multiple of 16: 17 becomes 32, 33 becomes 48, and 1 becomes 16. A
// side that is already a multiple, such as 32, stays as it is.
INSTANTIATE_TEST_SUITE_P(Rows, JpegPadding,
                         testing::Values(PadRow{"SeventeenByOne", 17, 1, 32, 16}, PadRow{"OneByOne", 1, 1, 16, 16},
                                         PadRow{"AlreadyWhole", 32, 16, 32, 16}, PadRow{"TallStrip", 3, 33, 16, 48}),
                         [](const auto& info) { return info.param.name; });

TEST(JpegPayload, UnpaddedIsTheJpegOfTheSource) {
    const Bytes rgba = image(17, 5, opaque);
    auto payload = qenc::image::encode_jpeg_payload(rgba, 17, 5, false, 70, false);
    auto jpeg = qenc::image::encode_jpeg_rgb(rgba, 17, 5, 70);
    ASSERT_TRUE(payload && jpeg);
    EXPECT_EQ(*payload, *jpeg);
    EXPECT_EQ(frame_of(*payload)->width, 17);
}

// jpeg_a8: u32 LE length, the JPEG, then RLE8 of the unpadded alpha bytes.
TEST(JpegPayload, A8FramingCarriesTheUnpaddedAlpha) {
    for (bool pad16 : {false, true}) {
        SCOPED_TRACE(pad16 ? "padded" : "unpadded");
        const Bytes rgba = image(17, 1, ramp);
        auto payload = qenc::image::encode_jpeg_payload(rgba, 17, 1, true, 85, pad16);
        // The same call without alpha gives the JPEG that should be embedded, with the same
        // padding choice.
        auto jpeg = qenc::image::encode_jpeg_payload(rgba, 17, 1, false, 85, pad16);
        ASSERT_TRUE(payload && jpeg);
        const std::uint32_t n = qenc::test::u32_at(*payload, 0);
        // Stops the test on a wrong length, because n is used to form iterators into the payload
        // below.
        ASSERT_EQ(n, jpeg->size());
        EXPECT_EQ(Bytes(payload->begin() + 4, payload->begin() + 4 + n), *jpeg);
        Bytes alpha;
        for (std::size_t i = 0; i < 17; ++i) alpha.push_back(ramp(i));
        // There are 17 alpha values in both runs, even when the JPEG has been widened to 32
        // columns, so a reader has to use the original size for the alpha.
        EXPECT_EQ(Bytes(payload->begin() + 4 + n, payload->end()), qenc::codec::rle8_encode(alpha));
        EXPECT_EQ(frame_of(*jpeg)->width, pad16 ? 32 : 17);
    }
}

TEST(JpegPayload, PaddedSideBeyond16BitsIsAnError) {
    // 65521 fits in 16 bits, but rounding it up to a multiple of 16 gives 65536, one more than the
    // largest value. It is the smallest width for which this happens, as 65520 is itself a
    // multiple.
    const Bytes rgba(std::size_t{65521} * 4, 128);
    auto payload = qenc::image::encode_jpeg_payload(rgba, 65521, 1, false, 85, true);
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error().kind, qenc::image::ImageErrorKind::Binary);
    EXPECT_EQ(payload.error().message, "padded JPEG width must fit in 16 bits");
}

TEST(JpegPayload, EncoderFailureIsReportedNotThrown) {
    // A zero-sized image never reaches the encoder from real callers; if it
    // does, the fixed message is returned.
    for (bool pad16 : {false, true}) {
        auto payload = qenc::image::encode_jpeg_payload(Bytes{}, 0, 4, true, 85, pad16);
        ASSERT_FALSE(payload);
        EXPECT_EQ(payload.error().kind, qenc::image::ImageErrorKind::JpegEncode);
        EXPECT_EQ(payload.error().message, "JPEG encoding should not fail for valid RGB data");
    }
    // Holds 5 pixels where a width of 17 needs 17, with padding on. The shortage must come back as
    // an encoding error as well.
    auto short_source = qenc::image::encode_jpeg_payload(Bytes(4 * 5, 0), 17, 1, false, 85, true);
    ASSERT_FALSE(short_source);
    EXPECT_EQ(short_source.error().kind, qenc::image::ImageErrorKind::JpegEncode);
}

}  // namespace
