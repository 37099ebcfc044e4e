// Peak memory of the QOI and RLE writers on a 4096 x 4096 image whose
// content defeats both codecs (the largest outputs they can produce). The
// kernel's high-water mark of resident memory is reset just before encoding,
// so it measures what the encoder itself touches.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/qoi.hpp"
#include "codec/rle.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// "VmRSS" or "VmHWM" of this process, in bytes.
std::uint64_t status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

constexpr std::uint32_t kSide = 4096;
constexpr std::uint64_t kRgbaBytes = std::uint64_t{kSide} * kSide * 4;

// Peak resident bytes above the level before `encode` (the input is already
// resident then).
std::uint64_t peak_while(const std::function<std::size_t()>& encode) {
    if (!reset_peak()) return 0;
    const std::uint64_t before = status_kib("VmRSS");
    const std::size_t produced = encode();
    const std::uint64_t peak = status_kib("VmHWM");
    EXPECT_GT(produced, 0u);
    return peak > before ? peak - before : 0;
}

TEST(CodecMemory, PeakStaysUnderFiveTimesTheRgbaSize) {
    if (!reset_peak() || status_kib("VmHWM") == 0) GTEST_SKIP() << "peak resident size cannot be reset here";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory distorts resident sizes";
#endif
    Bytes rgba(kRgbaBytes);
    std::mt19937_64 rng(11);
    for (std::size_t i = 0; i < rgba.size(); i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(rgba.data() + i, &v, 8);
    }

    struct Row {
        std::string name;
        std::function<std::size_t()> encode;
    };
    const std::vector<Row> rows = {
        {"qoi channels 4", [&] { return qenc::codec::qoi_encode(rgba, kSide, kSide, 4).size(); }},
        {"qoi channels 3", [&] { return qenc::codec::qoi_encode(rgba, kSide, kSide, 3).size(); }},
        {"rle32 of argb8888", [&] { return qenc::codec::rle32_encode(rgba, 4).size(); }},
        {"rle16 of rgb565", [&] { return qenc::codec::rle16_encode(std::span(rgba).first(kRgbaBytes / 2)).size(); }},
        {"rle8 of the A8 plane", [&] { return qenc::codec::rle8_encode(std::span(rgba).first(kRgbaBytes / 4)).size(); }},
    };
    for (const Row& row : rows) {
        const std::uint64_t extra = peak_while(row.encode);
        const std::uint64_t total = kRgbaBytes + extra;
        EXPECT_LT(total, 5 * kRgbaBytes) << row.name << ": peak " << total / (1 << 20) << " MiB";
        // Well inside the limit: a writer that outgrows its first estimate
        // moves once to its worst-case size (1.25 times the RGBA size for
        // QOI with alpha) and holds nothing else.
        EXPECT_LT(extra, kRgbaBytes * 3 / 2) << row.name;
    }
}

}  // namespace
