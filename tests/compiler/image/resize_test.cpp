#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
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

// ---- a canvas resized frame after frame -------------------------------------------

namespace qenc::image {
namespace {

RgbaImage random_canvas(std::mt19937& random, std::uint32_t w, std::uint32_t h) {
    RgbaImage img{w, h, ByteBuffer::for_overwrite(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels.data()[i] = static_cast<std::uint8_t>(random());
    return img;
}

// A rectangle of the canvas, often at an edge or a corner.
PixelRect random_area(std::mt19937& random, std::uint32_t w, std::uint32_t h) {
    const auto side = [&](std::uint32_t n, std::uint32_t& at, std::uint32_t& len) {
        len = 1 + static_cast<std::uint32_t>(random() % std::min<std::uint32_t>(n, 9));
        switch (random() % 3) {
            case 0: at = 0; break;
            case 1: at = n - len; break;
            default: at = static_cast<std::uint32_t>(random() % (n - len + 1)); break;
        }
    };
    PixelRect r;
    side(w, r.x, r.width);
    side(h, r.y, r.height);
    return r;
}

struct ResizerCase {
    const char* what;
    std::uint32_t canvas_w, canvas_h, w, h;
    int steps;
};

class CanvasResizerTest : public ::testing::TestWithParam<ResizerCase> {};

// After every change, and after several changes taken together, the result
// equals a whole resize of the canvas byte for byte.
TEST_P(CanvasResizerTest, EqualsAWholeResizeAfterEveryChange) {
    const ResizerCase& c = GetParam();
    std::mt19937 random(7);
    RgbaImage canvas = random_canvas(random, c.canvas_w, c.canvas_h);
    CanvasResizer resizer(c.canvas_w, c.canvas_h, c.w, c.h);
    const std::uint64_t first_start = filter_taps();
    const ByteBuffer first = resizer.resized(canvas);
    // The first result is a whole resize, and the resizer counts what it did.
    EXPECT_EQ(resizer.taps(), filter_taps() - first_start) << c.what;
    EXPECT_EQ(resizer.whole_taps(), resizer.taps()) << c.what;
    const std::uint64_t whole_start = filter_taps();
    EXPECT_EQ(first, resize_lanczos3(canvas, c.w, c.h).pixels) << c.what;
    EXPECT_EQ(resizer.whole_taps(), filter_taps() - whole_start) << c.what;
    for (int step = 0; step < c.steps; ++step) {
        const std::uint64_t step_start = filter_taps();
        const std::uint64_t step_taps = resizer.taps();
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < changes; ++k) {
            const PixelRect area = random_area(random, c.canvas_w, c.canvas_h);
            for (std::uint32_t y = area.y; y < area.y + area.height; ++y) {
                for (std::uint32_t x = area.x; x < area.x + area.width; ++x) {
                    for (int ch = 0; ch < 4; ++ch) {
                        canvas.pixels.data()[(std::size_t{y} * c.canvas_w + x) * 4 + ch] = static_cast<std::uint8_t>(random());
                    }
                }
            }
            resizer.changed(canvas, area);
        }
        // An area reported although nothing in it changed costs only time.
        if (step % 4 == 0) resizer.changed(canvas, PixelRect{0, 0, 1, 1});
        const ByteBuffer got = resizer.resized(canvas);
        EXPECT_EQ(resizer.taps() - step_taps, filter_taps() - step_start) << c.what << " step " << step;
        ASSERT_EQ(got, resize_lanczos3(canvas, c.w, c.h).pixels) << c.what << " step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CanvasResizerTest,
    ::testing::Values(ResizerCase{"scale down", 97, 61, 13, 9, 40}, ResizerCase{"scale up", 11, 7, 40, 23, 40},
                      ResizerCase{"same size", 17, 12, 17, 12, 10},
                      ResizerCase{"down across, up along", 80, 6, 9, 31, 40},
                      ResizerCase{"one column", 1, 30, 5, 7, 20},
                      // The vertical pass of all rows (1100 x 4096 x 4 floats)
                      // is above the cache limit, so rows are filtered again.
                      ResizerCase{"vertical pass not kept", 4096, 8, 4, 1100, 6}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A one-pixel change of a large canvas costs the filter windows that reach
// it, not a resize of the canvas.
TEST(CanvasResizer, OnePixelChangeCostsItsWindowsNotTheCanvas) {
    std::mt19937 random(3);
    RgbaImage canvas = random_canvas(random, 2048, 2048);
    CanvasResizer resizer(2048, 2048, 32, 32);
    const std::uint64_t before = filter_taps();
    resizer.resized(canvas);
    const std::uint64_t whole = filter_taps() - before;
    for (const PixelRect at : {PixelRect{0, 0, 1, 1}, PixelRect{2047, 2047, 1, 1}, PixelRect{1000, 7, 1, 1}}) {
        canvas.pixels.data()[(std::size_t{at.y} * 2048 + at.x) * 4] ^= 0xFF;
        const std::uint64_t start = filter_taps();
        resizer.changed(canvas, at);
        resizer.resized(canvas);
        EXPECT_LT(filter_taps() - start, whole / 200) << at.x << "," << at.y;
    }
    EXPECT_EQ(resizer.resized(canvas), resize_lanczos3(canvas, 32, 32).pixels);
}

}  // namespace
}  // namespace qenc::image
