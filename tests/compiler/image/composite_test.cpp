/*
 * Checks composite_over, which draws one RGBA image onto another at a signed offset and changes
 * the canvas in place. Table rows build a new canvas, composite onto it and compare the result: a
 * single pixel for the blending arithmetic, the whole canvas for clipping, so that a stray write
 * outside the covered area fails too. The last test passes a source whose buffer is too small for
 * its declared sides and expects no change.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "encode_test_support.hpp"
#include "image/composite.hpp"

namespace qenc::image {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// The offset is computed in size_t, so a large image cannot wrap it in 32 bits. The caller must
// keep x and y inside the image.
Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

RgbaImage one(Pixel p) { return testing::solid(1, 1, p[0], p[1], p[2], p[3]); }

TEST(CompositeOver, SourceOverOnStraightAlpha) {
    struct Row {
        Pixel canvas, source, expected;
    };
    const std::vector<Row> rows{
        {{10, 20, 30, 255}, {200, 100, 50, 0}, {10, 20, 30, 255}},  // a transparent source changes nothing
        {{10, 20, 30, 77}, {99, 98, 97, 0}, {10, 20, 30, 77}},
        {{10, 20, 30, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},  // an opaque one replaces
        {{0, 0, 0, 0}, {200, 100, 50, 1}, {200, 100, 50, 1}},           // onto nothing: the source as it is
        {{0, 0, 0, 0}, {201, 101, 51, 128}, {201, 101, 51, 128}},
        {{9, 9, 9, 0}, {201, 101, 51, 254}, {201, 101, 51, 254}},  // a transparent canvas colour is not kept
        // kept = (255 * 127 + 127) / 255 = 127, a = 255:
        // r = (255 * 128 + 127) / 255 = 128, b = (255 * 127 + 127) / 255 = 127.
        {{0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},
        // kept = (100 * 155 + 127) / 255 = 61, a = 161:
        // r = (200 * 100 + 80) / 161 = 124, g = (100 * 100 + 80) / 161 = 62, b = (50 * 100 + 80) / 161 = 31.
        {{0, 0, 0, 100}, {200, 100, 50, 100}, {124, 62, 31, 161}},
    };
    for (const Row& row : rows) {
        RgbaImage canvas = one(row.canvas);
        composite_over(canvas, one(row.source), 0, 0);
        // The channels are cast to int because a uint8_t would stream as a character.
        EXPECT_EQ(pixel_at(canvas, 0, 0), row.expected)
            << int(row.source[0]) << "," << int(row.source[3]) << " over " << int(row.canvas[3]);
    }
}

TEST(CompositeOver, OffsetsAreClippedToTheCanvas) {
    constexpr Pixel kBack{1, 2, 3, 255};
    // Source pixel (x, y) has red 10 * (x + 1) + (y + 1).
    RgbaImage source{2, 2, {11, 0, 0, 255, 21, 0, 0, 255, 12, 0, 0, 255, 22, 0, 0, 255}};
    struct Row {
        std::int64_t x, y;
        std::vector<std::array<std::uint32_t, 3>> changed;  // canvas x, y and the red it gets
    };
    // Extreme offsets catch clipping that adds the source size to an offset before testing it:
    // kMax + 2 overflows a signed 64-bit integer.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // At {2, -1} only source pixel (0, 1) falls inside, at canvas (2, 0), so red 12 lands there.
    const std::vector<Row> rows{
        {0, 0, {{0, 0, 11}, {1, 0, 21}, {0, 1, 12}, {1, 1, 22}}},
        {-1, -1, {{0, 0, 22}}},
        {2, 2, {{2, 2, 11}}},
        {2, -1, {{2, 0, 12}}},
        {3, 0, {}},
        {0, 3, {}},
        {-2, 0, {}},
        {kMax, kMax, {}},
        {kMin, kMin, {}},
        {kMax, 0, {}},
    };
    for (const Row& row : rows) {
        RgbaImage canvas = testing::solid(3, 3, kBack[0], kBack[1], kBack[2], kBack[3]);
        composite_over(canvas, source, row.x, row.y);
        RgbaImage expected = testing::solid(3, 3, kBack[0], kBack[1], kBack[2], kBack[3]);
        // The source is opaque, so a covered pixel takes its colour outright and alpha stays 255.
        for (const auto& [x, y, red] : row.changed) {
            std::uint8_t* p = expected.pixels.data() + (std::size_t{y} * 3 + x) * 4;
            p[0] = static_cast<std::uint8_t>(red);
            p[1] = 0;
            p[2] = 0;
        }
        EXPECT_EQ(canvas, expected) << row.x << ", " << row.y;
    }
}

TEST(CompositeOver, MalformedImagesAreLeftAlone) {
    RgbaImage canvas = testing::solid(2, 2, 5, 5, 5, 255);
    const RgbaImage before = canvas;
    // A 2 x 2 image needs 16 bytes and this one has 4, enough for the first pixel alone, so even
    // one drawn pixel would show.
    RgbaImage short_source{2, 2, {1, 2, 3, 255}};
    composite_over(canvas, short_source, 0, 0);
    EXPECT_EQ(canvas, before);
}

}  // namespace
}  // namespace qenc::image
