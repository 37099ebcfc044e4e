// Peak memory of encoding a 4096 x 4096 image stays under five times its
// RGBA size, library allocations included.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/encode_auto.hpp"
#include "image/encode_cache.hpp"
#include "encode_test_support.hpp"
#include "support/peak_memory.hpp"

namespace qenc::image {
namespace {

using namespace qenc::image::testing;

class EncodeMemoryTest : public EncodeTest {};

TEST_F(EncodeMemoryTest, PeakStaysUnderFiveTimesTheRgbaSize) {
    if (qenc::test::kPeakMemoryUnreliable) GTEST_SKIP() << "sanitizer allocators keep freed memory";
    constexpr std::uint32_t kSide = 4096;
    constexpr long kRgbaKib = long{kSide} * kSide * 4 / 1024;
    TempDir dir;
    // Noise with alpha is the worst case: every candidate is as large as it gets
    // (QOI writes five bytes per pixel) and the source file is as large as the pixels.
    const fs::path path = dir.write("big.bmp", bmp_of(noise(kSide, kSide, true)));

    struct Case {
        const char* what;
        AutoCodecConfig config;
    };
    AutoCodecConfig lossless;
    lossless.mode = ImageCodecMode::Auto;
    AutoCodecConfig with_jpeg;
    with_jpeg.mode = ImageCodecMode::Size;
    with_jpeg.jpeg = true;
    with_jpeg.jpeg_a8 = true;
    const Case cases[] = {{"auto, lossless candidates", lossless}, {"size, lossless and JPEG candidates", with_jpeg}};
    for (const Case& c : cases) {
        ENCODE_CACHE.clear();
        bool encoded = false;
        const auto peak = qenc::test::peak_growth_kib([&] {
            auto e = encode_image_auto(path, kSide, kSide, PixelFormat::Rgb565, c.config, 64);
            encoded = e.has_value();
            EXPECT_TRUE(encoded) << e.error().message;
        });
        if (!peak) GTEST_SKIP() << "the peak resident set cannot be reset here";
        ASSERT_TRUE(encoded) << c.what;
        RecordProperty(c.what, std::to_string(*peak) + " KiB");
        EXPECT_LT(*peak, 5 * kRgbaKib) << c.what << ": peak " << *peak << " KiB for " << kRgbaKib << " KiB of RGBA";
    }
    ENCODE_CACHE.clear();
}

}  // namespace
}  // namespace qenc::image
