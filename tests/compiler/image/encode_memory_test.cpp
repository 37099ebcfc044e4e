// Peak memory of encoding a 4096 x 4096 image stays under five times its
// RGBA size. Measured as the growth of the process's peak resident set
// (reset through /proc/self/clear_refs) over the resident set at the start,
// after returning free heap pages to the system, so every page the encoder
// touches counts, library allocations included.

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "format/spec.hpp"
#include "image/encode_auto.hpp"
#include "image/encode_cache.hpp"
#include "encode_test_support.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QENC_MEMORY_TEST_UNRELIABLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define QENC_MEMORY_TEST_UNRELIABLE 1
#endif
#endif

namespace qenc::image {
namespace {

using namespace qenc::image::testing;

// A "VmXXX:  1234 kB" line of /proc/self/status, in KiB; -1 when absent.
long status_kib(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    while (std::getline(status, line)) {
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
    }
    return -1;
}

bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

class EncodeMemoryTest : public EncodeTest {};

TEST_F(EncodeMemoryTest, PeakStaysUnderFiveTimesTheRgbaSize) {
#ifdef QENC_MEMORY_TEST_UNRELIABLE
    GTEST_SKIP() << "sanitizer allocators keep freed memory";
#else
    constexpr std::uint32_t kSide = 4096;
    constexpr long kRgbaKib = long{kSide} * kSide * 4 / 1024;
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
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
        ::malloc_trim(0);
        const long before = status_kib("VmRSS");
        if (before < 0 || !reset_peak() || status_kib("VmHWM") > before + 1024) {
            GTEST_SKIP() << "the peak resident set cannot be reset here";
        }
        {
            auto e = encode_image_auto(spec, path, kSide, kSide, PixelFormat::Rgb565, c.config, 64);
            ASSERT_TRUE(e.has_value()) << e.error().message;
        }
        const long peak = status_kib("VmHWM") - before;
        RecordProperty(c.what, std::to_string(peak) + " KiB");
        EXPECT_LT(peak, 5 * kRgbaKib) << c.what << ": peak " << peak << " KiB for " << kRgbaKib << " KiB of RGBA";
    }
    ENCODE_CACHE.clear();
#endif
}

}  // namespace
}  // namespace qenc::image
