#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "image/resize.hpp"

namespace qenc::image {
namespace {

RgbaImage filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
    RgbaImage img{w, h, {}};
    for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
    return img;
}

RgbaImage row_of(std::vector<std::array<std::uint8_t, 4>> pixels) {
    RgbaImage img{static_cast<std::uint32_t>(pixels.size()), 1, {}};
    for (const auto& px : pixels) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
    return img;
}

TEST(ResizeLanczos3, SameSizeIsReturnedUntouched) {
    RgbaImage img = row_of({{1, 2, 3, 4}, {250, 0, 7, 0}, {9, 9, 9, 9}});
    const RgbaImage copy = img;
    const std::uint8_t* buffer = img.pixels.data();
    const RgbaImage out = resize_lanczos3(std::move(img), 3, 1);
    EXPECT_EQ(out, copy);
    EXPECT_EQ(out.pixels.data(), buffer);  // the same buffer: nothing was resampled
}

TEST(ResizeLanczos3, ConstantImageStaysConstant) {
    // Normalised weights keep a flat image flat whatever the scale, also where
    // the window is clamped at the edges and where shrinking widens it.
    const std::array<std::uint8_t, 4> px = {12, 200, 77, 130};
    const std::vector<std::array<std::uint32_t, 4>> sizes = {
        {7, 5, 3, 11}, {7, 5, 13, 2}, {7, 5, 1, 1}, {3, 3, 20, 20}, {300, 2, 1, 1}, {1, 1, 64, 3}, {64, 64, 17, 63},
    };
    for (const auto& [sw, sh, dw, dh] : sizes) {
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
        const RgbaImage out = resize_lanczos3(filled(sw, sh, px), dw, dh);
        EXPECT_EQ(out, filled(dw, dh, px));
    }
}

TEST(ResizeLanczos3, HalvingAveragesSymmetricPairs) {
    // 2 -> 1: both source pixels sit 0.25 (in widened units) from the centre,
    // so their weights are equal; 127.5 rounds half away to 128.
    EXPECT_EQ(resize_lanczos3(row_of({{0, 255, 10, 255}, {255, 0, 20, 255}}), 1, 1).pixels,
              (std::vector<std::uint8_t>{128, 128, 15, 255}));
    RgbaImage checker{2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255}};
    EXPECT_EQ(resize_lanczos3(checker, 1, 1).pixels, (std::vector<std::uint8_t>{128, 128, 128, 255}));
}

TEST(ResizeLanczos3, ChannelsAreFilteredOnStraightAlpha) {
    // A transparent red pixel beside an opaque blue one: each channel is
    // averaged on its own, so red survives at half strength.
    const RgbaImage out = resize_lanczos3(row_of({{255, 0, 0, 0}, {0, 0, 255, 255}}), 1, 1);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{128, 0, 128, 128}));
}

TEST(ResizeLanczos3, UpscaledStepKnownValues) {
    // 4 -> 8 of a black-to-white step. Output 3 sits at source 1.25 with the
    // window 0..3 (clamped at the left edge): 255 * (L(0.75) + L(1.75)) /
    // (L(1.25) + L(0.25) + L(0.75) + L(1.75)) = 53.78 -> 54. Output 1 comes
    // to -14.0 before clamping; output 0 picks up the far lobe of the clamped
    // window (10). The result is symmetric: v[i] + v[7 - i] = 255.
    const RgbaImage out =
        resize_lanczos3(row_of({{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}), 8, 1);
    ASSERT_EQ(out.pixels.size(), 32u);
    const std::vector<int> expected = {10, 0, 0, 54, 201, 255, 255, 245};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out.pixels[i * 4], expected[i]) << i;
        EXPECT_EQ(out.pixels[i * 4 + 1], expected[i]) << i;
        EXPECT_EQ(out.pixels[i * 4 + 3], 255) << i;
    }
}

TEST(ResizeLanczos3, KernelValues) {
    EXPECT_FLOAT_EQ(lanczos3(0.0f), 1.0f);
    EXPECT_NEAR(lanczos3(1.0f), 0.0f, 1e-6);
    EXPECT_NEAR(lanczos3(2.0f), 0.0f, 1e-6);
    EXPECT_EQ(lanczos3(3.0f), 0.0f);
    EXPECT_EQ(lanczos3(-4.5f), 0.0f);
    // sinc(0.5) * sinc(1/6) = (2 / pi) * (3 / pi)
    EXPECT_NEAR(lanczos3(0.5f), 6.0 / (std::numbers::pi * std::numbers::pi), 1e-6);
    EXPECT_FLOAT_EQ(lanczos3(-1.5f), lanczos3(1.5f));
    EXPECT_LT(lanczos3(1.5f), 0.0f);  // first negative lobe
}

TEST(ResizeLanczos3, EmptyInputGivesEmptyImage) {
    EXPECT_TRUE(resize_lanczos3(RgbaImage{}, 4, 4).empty());
    EXPECT_TRUE(resize_lanczos3(filled(2, 2, {1, 1, 1, 1}), 0, 3).empty());
}

}  // namespace
}  // namespace qenc::image
