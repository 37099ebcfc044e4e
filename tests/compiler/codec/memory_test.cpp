// Peak memory of the QOI and RLE writers on a 4096 x 4096 image whose
// content defeats both codecs (the largest outputs they can produce). The
// kernel's high-water mark of resident memory is reset just before encoding,
// so it measures what the encoder itself touches.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/qoi.hpp"
#include "codec/rle.hpp"
#include "support/peak_memory.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSide = 4096;
constexpr std::uint64_t kRgbaBytes = std::uint64_t{kSide} * kSide * 4;

TEST(CodecMemory, PeakStaysUnderFiveTimesTheRgbaSize) {
    if (qenc::test::kPeakMemoryUnreliable) GTEST_SKIP() << "the sanitizers' allocators distort resident sizes";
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
        std::size_t produced = 0;
        const auto peak = qenc::test::peak_growth_kib([&] { produced = row.encode(); });
        if (!peak) GTEST_SKIP() << "the peak resident set cannot be reset here";
        EXPECT_GT(produced, 0u) << row.name;
        const std::uint64_t extra = *peak > 0 ? static_cast<std::uint64_t>(*peak) * 1024 : 0;
        const std::uint64_t total = kRgbaBytes + extra;
        EXPECT_LT(total, 5 * kRgbaBytes) << row.name << ": peak " << total / (1 << 20) << " MiB";
        // Well inside the limit: a writer that outgrows its first estimate
        // grows its block in place (only written pages are resident; the
        // longest stream, QOI with alpha, is 1.25 times the RGBA size) and
        // holds nothing else.
        EXPECT_LT(extra, kRgbaBytes * 3 / 2) << row.name;
    }
}

}  // namespace
