#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "encode_test_support.hpp"
#include "image/blur.hpp"
#include "support/peak_memory.hpp"

namespace qenc::image {
namespace {

using testing::noise;
using testing::solid;

RgbaImage crop(const RgbaImage& image, PixelRect r) {
    RgbaImage out{r.width, r.height, {}};
    for (std::uint32_t row = 0; row < r.height; ++row) {
        const std::uint8_t* start = image.pixels.data() + ((std::size_t{r.y} + row) * image.width + r.x) * 4;
        out.pixels.insert(out.pixels.end(), start, start + std::size_t{r.width} * 4);
    }
    return out;
}

std::uint8_t channel(const RgbaImage& image, std::uint32_t x, std::uint32_t y, int c) {
    return image.pixels[(std::size_t{y} * image.width + x) * 4 + c];
}

TEST(BlurRadius, ThreeSigmasRoundedUpAndCapped) {
    struct Row {
        float sigma;
        std::uint32_t radius;
    };
    const std::vector<Row> rows{
        {0.0f, 0},
        {-2.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.1f, 1},
        {0.5f, 2},
        {1.0f, 3},
        {12.0f, 36},
        {32.0f, 96},
        {1e9f, kMaxBlurRadius},
        {std::numeric_limits<float>::infinity(), kMaxBlurRadius},
    };
    for (const Row& row : rows) EXPECT_EQ(blur_radius(row.sigma), row.radius) << row.sigma;
}

TEST(GaussianBlur, UniformImagesStayUniform) {
    // The weights sum to one, also where the kernel is far wider than the
    // image and every tap is clamped to an edge.
    struct Row {
        std::uint32_t w, h;
        float sigma;
    };
    const std::vector<Row> rows{{9, 7, 0.7f}, {9, 7, 2.0f}, {1, 1, 5.0f}, {40, 3, 32.0f}, {3, 40, 12.5f}};
    for (const Row& row : rows) {
        const RgbaImage flat = solid(row.w, row.h, 17, 200, 255, 96);
        EXPECT_EQ(gaussian_blur(flat, row.sigma), flat) << row.w << "x" << row.h << " at " << row.sigma;
    }
}

TEST(GaussianBlur, NoRadiusLeavesThePixels) {
    const RgbaImage source = noise(6, 4, true, 5);
    for (const float sigma : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(gaussian_blur(source, sigma), source) << sigma;
    }
    EXPECT_EQ(gaussian_blur_rect(source, 0.0f, {1, 2, 3, 2}), crop(source, {1, 2, 3, 2}));
}

TEST(GaussianBlur, AnImpulseSpreadsSymmetricallyAndKeepsItsWeight) {
    // A white dot in the middle of a black 21 x 21 image, sigma 1.5: no tap
    // reaches an edge, so the result is mirror-symmetric about the centre,
    // falls off with distance, and its total stays close to 255 (rounding
    // of 441 values), per channel on its own.
    RgbaImage dot = solid(21, 21, 0, 0, 0, 255);
    std::uint8_t* centre = dot.pixels.data() + (10 * 21 + 10) * 4;
    centre[0] = 255;
    centre[2] = 128;
    const RgbaImage out = gaussian_blur(dot, 1.5f);
    int total = 0;
    for (std::uint32_t y = 0; y < 21; ++y) {
        for (std::uint32_t x = 0; x < 21; ++x) {
            const std::uint8_t v = channel(out, x, y, 0);
            total += v;
            EXPECT_EQ(v, channel(out, 20 - x, y, 0)) << x << "," << y;
            EXPECT_EQ(v, channel(out, y, x, 0)) << x << "," << y;
            EXPECT_EQ(channel(out, x, y, 1), 0);
            EXPECT_EQ(channel(out, x, y, 3), 255);
            if (x < 10) {
                EXPECT_LE(v, channel(out, x + 1, y, 0)) << x << "," << y;
            }
        }
    }
    EXPECT_NEAR(total, 255, 20);
    EXPECT_LT(channel(out, 10, 10, 0), 40);  // spread out, not kept in place
    EXPECT_GT(channel(out, 10, 10, 0), channel(out, 11, 10, 0));
    EXPECT_GT(channel(out, 13, 10, 0), 0);  // two sigmas out
    EXPECT_EQ(channel(out, 15, 10, 0), 0);  // beyond the radius of 5
    EXPECT_NEAR(channel(out, 10, 10, 2), channel(out, 10, 10, 0) / 2.0, 1.0);
}

TEST(GaussianBlur, EdgesRepeatTheBorderPixels) {
    // A linear ramp keeps its values away from the edges (the kernel is
    // symmetric); at the edges the repeated border pixel pulls the result
    // toward it, never outside the ramp's range.
    RgbaImage ramp{64, 3, {}};
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            const auto v = static_cast<std::uint8_t>(x * 4);
            ramp.pixels.insert(ramp.pixels.end(), {v, v, v, 255});
        }
    }
    const RgbaImage out = gaussian_blur(ramp, 2.0f);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 6; x < 58; ++x) EXPECT_NEAR(channel(out, x, y, 0), x * 4, 1) << x;
        EXPECT_GT(channel(out, 0, y, 0), 0);
        EXPECT_LT(channel(out, 63, y, 0), 252);
    }
}

TEST(GaussianBlur, APartIsThatPartOfTheWholeBlur) {
    const RgbaImage source = noise(37, 23, true, 11);
    const RgbaImage whole = gaussian_blur(source, 2.5f);
    ASSERT_EQ(whole.width, 37u);
    ASSERT_EQ(whole.height, 23u);
    const std::vector<PixelRect> rects{
        {0, 0, 37, 23}, {0, 0, 5, 4}, {30, 18, 7, 5}, {12, 9, 10, 3}, {36, 0, 1, 23}, {5, 22, 20, 1}, {8, 2, 1, 1},
    };
    for (const PixelRect& r : rects) {
        EXPECT_EQ(gaussian_blur_rect(source, 2.5f, r), crop(whole, r))
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    // A rectangle reaching past the image is cut to it.
    EXPECT_EQ(gaussian_blur_rect(source, 2.5f, {30, 20, 100, 100}), crop(whole, {30, 20, 7, 3}));
    EXPECT_TRUE(gaussian_blur_rect(source, 2.5f, {37, 0, 4, 4}).empty());
    EXPECT_TRUE(gaussian_blur(RgbaImage{}, 2.0f).empty());
}

TEST(GaussianBlur, APartNeedsNoWholeImageBuffer) {
    const RgbaImage source = noise(2048, 2048, false, 2);
    RgbaImage part;
    const auto grown = qenc::test::peak_growth_kib([&] {
        part = gaussian_blur_rect(source, 32.0f, {700, 900, 64, 64});
    });
    EXPECT_EQ(part.width, 64u);
    // Far below the 16 MiB of another RGBA image of the source's size.
    if (grown && !qenc::test::kPeakMemoryUnreliable) {
        EXPECT_LT(*grown, 2 * 1024);
    }
}

}  // namespace
}  // namespace qenc::image
