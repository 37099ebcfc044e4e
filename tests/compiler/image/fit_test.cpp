/*
 * Pins the fit arithmetic and the pixels of the contain and cover resizes. The size table fixes
 * how a source is scaled into a box and how fractions round; the pixel tests then treat
 * resize_lanczos3 as the reference, so contain must equal a plain resize to the fitted size and
 * cover must equal a window cut from a larger plain resize. Sources are seeded noise, which makes
 * a shift of one pixel show up as a mismatch. The last test bounds the memory a cover may take
 * when that larger picture would be huge.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encode_test_support.hpp"
#include "image/resize.hpp"
#include "support/peak_memory.hpp"

namespace qenc::image {
namespace {

using testing::noise;
using testing::solid;

// The width x height part at (x, y) of `image`.
RgbaImage crop(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    RgbaImage out{width, height, {}};
    for (std::uint32_t row = 0; row < height; ++row) {
        // Rows are stored top to bottom without padding, 4 bytes a pixel. Widening y to size_t
        // first keeps the whole offset out of 32-bit arithmetic. The window must lie inside the
        // image, since nothing here clamps it.
        const std::uint8_t* start = image.pixels.data() + ((std::size_t{y} + row) * image.width + x) * 4;
        out.pixels.insert(out.pixels.end(), start, start + std::size_t{width} * 4);
    }
    return out;
}

TEST(ContainSize, LargestAspectPreservingFit) {
    struct Row {
        std::uint32_t sw, sh, w, h;
        FitSize expected;
    };
    // The tighter side decides the scale: for 30x60 in 40x40 the height fills the box and the
    // width becomes 30 * 40 / 60 = 20. A zero side in the source or the box gives 0x0.
    const std::vector<Row> rows{
        {30, 60, 40, 40, {20, 40}},  {100, 50, 40, 40, {40, 20}},
        {40, 40, 40, 40, {40, 40}},  {10, 10, 40, 20, {20, 20}},
        {3, 2, 10, 10, {10, 7}},                                                  // 6.67 rounds up
        {4, 3, 6, 6, {6, 5}},                                                     // 4.5 rounds half away from zero
        {5, 2, 3, 3, {3, 1}},                                                     // 1.2 rounds down
        {1, 16384, 40, 40, {1, 40}},                                              // never below one pixel
        {16384, 1, 40, 40, {40, 1}}, {4294967295u, 1, 65535, 65535, {65535, 1}},  // products beyond 32 bits
        {0, 5, 40, 40, {0, 0}},      {5, 5, 0, 40, {0, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(contain_size(row.sw, row.sh, row.w, row.h), row.expected)
            << row.sw << "x" << row.sh << " in " << row.w << "x" << row.h;
    }
}

TEST(ResizeFit, ContainIsTheExactResizeToTheFittingSize) {
    const RgbaImage source = noise(30, 60, true, 3);
    const RgbaImage out = resize_contain(source, 40, 40);
    EXPECT_EQ(out.width, 20u);
    EXPECT_EQ(out.height, 40u);
    EXPECT_EQ(out, resize_lanczos3(source, 20, 40));
}

TEST(ResizeFit, CoverCutsTheCentreOfTheExactResize) {
    struct Row {
        std::uint32_t sw, sh, w, h;
        std::uint32_t full_w, full_h, x, y;
    };
    // Cover takes the larger of the two scales and cuts what hangs over. For 12x12 into 5x3 the
    // width decides, the full picture is 5x5, and the two surplus rows are split, so the window
    // starts at y = 1.
    const std::vector<Row> rows{
        {30, 60, 40, 40, 40, 80, 0, 20}, {60, 30, 40, 40, 80, 40, 20, 0},
        {10, 7, 4, 4, 6, 4, 1, 0},  // 5.71 rounds to 6, one column cut on each side
        {10, 6, 4, 4, 7, 4, 1, 0},  // an odd overhang leaves the extra column on the right
        {7, 10, 4, 4, 4, 6, 0, 1},       {12, 12, 5, 3, 5, 5, 0, 1},
        {3, 5, 9, 9, 9, 15, 0, 3},  // enlarging
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.sw << "x" << row.sh << " -> " << row.w << "x" << row.h);
        const RgbaImage source = noise(row.sw, row.sh, true, row.sw * 100 + row.sh);
        const RgbaImage out = resize_cover(source, row.w, row.h);
        EXPECT_EQ(out, crop(resize_lanczos3(source, row.full_w, row.full_h), row.x, row.y, row.w, row.h));
    }
}

TEST(ResizeFit, SameSizeAndEmptyInputs) {
    const RgbaImage source = noise(8, 5, true, 9);
    EXPECT_EQ(resize_cover(source, 8, 5), source);
    EXPECT_EQ(resize_contain(source, 8, 5), source);
    // The box has the source's 8:5 shape, so contain fills it completely and also enlarges.
    EXPECT_EQ(resize_contain(source, 16, 10), resize_lanczos3(source, 16, 10));
    EXPECT_TRUE(resize_cover(source, 0, 5).empty());
    EXPECT_TRUE(resize_contain(source, 5, 0).empty());
    EXPECT_TRUE(resize_cover(RgbaImage{}, 4, 4).empty());
    EXPECT_TRUE(resize_contain(RgbaImage{}, 4, 4).empty());
}

TEST(ResizeFit, CoverOfAThinSourceCostsOnlyTheTarget) {
    // Covering 64 x 64 with a 1 x 20000 picture scales it to 64 x 1280000
    // (over 300 MiB of RGBA); only the centre window is computed.
    const RgbaImage source = solid(1, 20000, 10, 200, 30, 255);
    RgbaImage out;
    // The source exists before the measured call, so the lambda holds just the resize and the
    // assignment of its result.
    const auto grown = qenc::test::peak_growth_kib([&] { out = resize_cover(source, 64, 64); });
    EXPECT_EQ(out, solid(64, 64, 10, 200, 30, 255));
    // The bound is checked only where a measurement exists and can be relied on. The 64x64 result
    // takes 16 KiB and the full scaled picture 320000 KiB, so the limit of 16384 KiB leaves room
    // for working buffers yet catches a full resize.
    if (grown && !qenc::test::kPeakMemoryUnreliable) {
        EXPECT_LT(*grown, 16 * 1024);
    }
}

}  // namespace
}  // namespace qenc::image
