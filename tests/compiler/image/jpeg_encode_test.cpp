/*
 * Checks the JPEG encoder by what comes out of it, using synthetic pixels whose values follow from
 * their coordinates. The valid cases encode such a buffer and then either parse the marker
 * segments for size and chroma sampling, decode the result and compare colours, or compare output
 * sizes. The failing case passes one bad argument at a time and expects an error value with a
 * fixed message and a specific detail. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "image/decode.hpp"
#include "image/jpeg_encode.hpp"

namespace qenc::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Both sides must be at least 2, since the ramps divide by w - 1 and h - 1. With w = 40, red runs
// from 0 at x = 0 to 39 * 255 / 39 = 255 at the right edge. Blue stays within 128 to 159.
Bytes gradient(std::uint32_t w, std::uint32_t h, unsigned channels) {
    Bytes out;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            out.push_back(static_cast<std::uint8_t>(x * 255 / (w - 1)));
            out.push_back(static_cast<std::uint8_t>(y * 255 / (h - 1)));
            out.push_back(static_cast<std::uint8_t>(128 + (x + y) % 32));
            if (channels == 4) out.push_back(static_cast<std::uint8_t>(x * 7));  // ignored by the encoder
        }
    }
    return out;
}

struct Frame {
    bool baseline = false;
    int height = 0, width = 0;
    std::vector<std::pair<int, int>> sampling;  // (h, v) per component
};

// Walks the marker segments up to the start of scan.
std::optional<Frame> read_frame(std::span<const std::uint8_t> jpeg) {
    // FF D8 is the start-of-image marker. It has no length field, so the walk over segments begins
    // right behind it, at 2.
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const int marker = jpeg[pos + 1];
        const std::size_t len = static_cast<std::size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        // Start-of-frame markers lie in C0 to CF, but C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic conditioning) share that range and carry no frame header.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            Frame f;
            f.baseline = marker == 0xC0;
            // Behind the length come precision (s[0]), height, width and component count (s[5]),
            // then three bytes per component with the sampling factors in the middle one. A value
            // of 0x22 splits into (2, 2).
            const std::uint8_t* s = jpeg.data() + pos + 4;
            f.height = s[1] << 8 | s[2];
            f.width = s[3] << 8 | s[4];
            for (int c = 0; c < s[5]; ++c) f.sampling.emplace_back(s[7 + c * 3] >> 4, s[7 + c * 3] & 15);
            return f;
        }
        if (marker == 0xDA) return std::nullopt;
        // The stored length counts its own two bytes but not the marker, hence the extra 2.
        pos += 2 + len;
    }
    return std::nullopt;
}

TEST(EncodeBaselineJpeg, FourTwoZeroAtEveryQuality) {
    for (int q : {1, 50, 89, 90, 100}) {
        SCOPED_TRACE(q);
        // Neither 40 nor 24 is a multiple of the 16-pixel block that 4:2:0 works in, so the header
        // must report the true size and not a padded one.
        auto jpeg = encode_baseline_jpeg(gradient(40, 24, 3), 40, 24, 3, static_cast<std::uint8_t>(q));
        ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message;
        const auto frame = read_frame(*jpeg);
        ASSERT_TRUE(frame.has_value());
        EXPECT_TRUE(frame->baseline);
        EXPECT_EQ(frame->width, 40);
        EXPECT_EQ(frame->height, 24);
        EXPECT_EQ(frame->sampling, (std::vector<std::pair<int, int>>{{2, 2}, {1, 1}, {1, 1}}));
    }
}

TEST(EncodeBaselineJpeg, RoundTripIsClose) {
    for (unsigned channels : {3u, 4u}) {
        SCOPED_TRACE(channels);
        const Bytes px = gradient(48, 32, channels);
        auto jpeg = encode_baseline_jpeg(px, 48, 32, channels, 90);
        ASSERT_TRUE(jpeg.has_value());
        auto img = decode_rgba(*jpeg);
        ASSERT_TRUE(img.has_value()) << img.error().message;
        ASSERT_EQ(img->width, 48u);
        ASSERT_EQ(img->height, 32u);
        double total = 0;
        int worst = 0;
        for (std::size_t p = 0; p < 48u * 32u; ++p) {
            for (int c = 0; c < 3; ++c) {
                // The source steps by its own channel count while decoded pixels are four bytes
                // wide, so the two sides need different strides.
                const int d = std::abs(int(img->pixels[p * 4 + c]) - int(px[p * channels + c]));
                total += d;
                worst = std::max(worst, d);
            }
            ASSERT_EQ(img->pixels[p * 4 + 3], 255);  // alpha is dropped
        }
        // The mean bound catches an overall colour shift, and the bound on the worst sample
        // catches a local error that 4608 samples would average away.
        EXPECT_LT(total / (48.0 * 32.0 * 3.0), 3.0);
        EXPECT_LT(worst, 40);
    }
}

TEST(EncodeBaselineJpeg, LowerQualityIsSmaller) {
    const Bytes px = gradient(64, 64, 3);
    auto low = encode_baseline_jpeg(px, 64, 64, 3, 10);
    auto high = encode_baseline_jpeg(px, 64, 64, 3, 95);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->size(), high->size());
    // The output buffer grows past its first block for larger images.
    Bytes noise(300 * 300 * 3);
    std::uint32_t s = 1;
    // Takes the top byte of a linear congruential generator, whose low bits repeat quickly. The
    // sequence is the same on each run, starting with 65, and compresses poorly, which makes the
    // output large.
    for (auto& b : noise) b = static_cast<std::uint8_t>((s = s * 1103515245u + 12345u) >> 24);
    auto big = encode_baseline_jpeg(noise, 300, 300, 3, 100);
    ASSERT_TRUE(big.has_value());
    EXPECT_GT(big->size(), 64u * 1024u);
    EXPECT_TRUE(decode_rgba(*big).has_value());
}

TEST(EncodeBaselineJpeg, InvalidArgumentsAreErrors) {
    const Bytes px(12, 0);
    struct Row {
        const char* name;
        std::uint32_t w, h;
        unsigned channels;
        int quality;
        std::size_t bytes;
        const char* detail;
    };
    // Byte counts match the other arguments where possible, so that one thing is wrong per row: 2
    // x 2 x 2 needs 8. The too_wide row has just 12 bytes, so it also requires the size check to
    // come before the length check. No row may ask for more than the 12 bytes in px.
    const std::vector<Row> rows = {
        {"channels", 2, 2, 2, 80, 8, "2 bytes per pixel"},
        {"zero", 0, 2, 3, 80, 0, "image size 0 x 2"},
        {"too_wide", 65501, 1, 3, 80, 12, "image size 65501 x 1"},
        {"quality_zero", 2, 2, 3, 0, 12, "quality 0"},
        {"quality_high", 2, 2, 3, 101, 12, "quality 101"},
        {"length", 2, 2, 3, 80, 11, "11 pixel bytes for 2 x 2 x 3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto e = encode_baseline_jpeg(std::span(px).first(r.bytes), r.w, r.h, r.channels,
                                      static_cast<std::uint8_t>(r.quality));
        ASSERT_FALSE(e.has_value());
        EXPECT_EQ(e.error().kind, ImageErrorKind::JpegEncode);
        EXPECT_EQ(e.error().message, "JPEG encoding should not fail for valid RGB data");
        EXPECT_EQ(e.error().detail, r.detail);
    }
}

}  // namespace
}  // namespace qenc::image
