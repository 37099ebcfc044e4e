/*
 * Pins the exact bytes of the QOI writer for inputs small enough to work out by hand. Most tests
 * build the expected output from a header, a list of chunks and the end marker, then compare the
 * whole stream, so a stray byte anywhere fails. The table covers single chunk kinds at the edges
 * of their ranges, and separate tests cover run splitting, byte order and the stops on bad
 * arguments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/qoi.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
    return {'q', 'o', 'i', 'f', static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
            static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h >> 24),
            static_cast<std::uint8_t>(h >> 16), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
            channels, 0};
}

Bytes stream(std::uint32_t w, std::uint32_t h, std::uint8_t channels, const Bytes& chunks) {
    Bytes out = header(w, h, channels);
    out.reserve(out.size() + chunks.size() + 8);
    out.insert(out.end(), chunks.begin(), chunks.end());
    // The end marker is seven zero bytes and a one.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return out;
}

// The pixels are RGBA even when channels is 3, and the image is one row whose width is the byte
// count divided by 4. The chunks exclude header and end marker.
struct QoiRow {
    std::string name;
    Bytes rgba;  // one row of pixels
    std::uint8_t channels;
    Bytes chunks;
};

void PrintTo(const QoiRow& row, std::ostream* os) { *os << row.name; }

class QoiChunkRows : public testing::TestWithParam<QoiRow> {};

TEST_P(QoiChunkRows, Encodes) {
    const QoiRow& row = GetParam();
    const auto w = static_cast<std::uint32_t>(row.rgba.size() / 4);
    EXPECT_EQ(qenc::codec::qoi_encode(row.rgba, w, 1, row.channels), stream(w, 1, row.channels, row.chunks));
}

// Hash of a pixel in the 64-entry index.
constexpr std::uint8_t hash(int r, int g, int b, int a) { return static_cast<std::uint8_t>((r * 3 + g * 5 + b * 7 + a * 11) % 64); }

// Chunk values are stored with a bias. In LumaRedBlueEdges green rises by 10, stored as 10 + 32 =
// 42; red is 8 below that step and blue 7 above, stored as 0 and 15, hence 0x0F.
INSTANTIATE_TEST_SUITE_P(
    Chunks, QoiChunkRows,
    testing::Values(
        // The first pixel equals the initial previous pixel (0, 0, 0, 255).
        QoiRow{"OpaqueBlackIsARun", {0, 0, 0, 255}, 3, {0xC0}},
        QoiRow{"Channels3IgnoresAlpha", {0, 0, 0, 7, 0, 0, 0, 200}, 3, {0xC1}},
        QoiRow{"Channels4AlphaChangeIsRgba", {0, 0, 0, 7}, 4, {0xFF, 0, 0, 0, 7}},
        // (0, 0, 0, 0) hashes to 0, where the zeroed index already holds it.
        QoiRow{"TransparentBlackHitsTheZeroIndex", {0, 0, 0, 0}, 4, {0x00}},
        QoiRow{"DiffLowEdge", {254, 254, 254, 255}, 4, {0x40}},
        QoiRow{"DiffHighEdge", {1, 1, 1, 255}, 4, {0x7F}},
        QoiRow{"DiffMixed", {1, 0, 254, 255}, 3, {0x40 | 3 << 4 | 2 << 2 | 0}},
        QoiRow{"LumaGreenLowEdge", {224, 224, 224, 255}, 4, {0x80, 0x88}},
        QoiRow{"LumaGreenHighEdge", {31, 31, 31, 255}, 4, {0x80 | 63, 0x88}},
        QoiRow{"LumaRedBlueEdges", {2, 10, 17, 255}, 4, {0x80 | 42, 0x0F}},
        QoiRow{"GreenBeyondLumaIsRgb", {32, 32, 32, 255}, 4, {0xFE, 32, 32, 32}},
        QoiRow{"RedBeyondLumaIsRgb", {19, 10, 10, 255}, 4, {0xFE, 19, 10, 10}},
        QoiRow{"IndexHitAfterAnotherColour",
               {200, 0, 0, 255, 0, 100, 0, 255, 200, 0, 0, 255}, 3,
               {0xFE, 200, 0, 0, 0xFE, 0, 100, 0, hash(200, 0, 0, 255)}}),
    [](const auto& info) { return info.param.name; });

TEST(QoiRuns, SplitAt62AndFlushAtTheEnd) {
    for (std::uint32_t n : {1u, 61u, 62u, 63u, 124u, 125u, 200u}) {
        const Bytes rgba(static_cast<std::size_t>(n) * 4, 0);  // transparent black: index hit, then a run
        Bytes chunks = {0x00};
        // Run lengths are stored minus one. For n = 200 the 199 pixels after the index hit give
        // three runs of 62 (0xFD) and one of 13 (0xCC); for n = 1 there is no run.
        for (std::uint32_t left = n - 1; left > 0;) {
            const std::uint32_t c = left < 62 ? left : 62;
            chunks.push_back(static_cast<std::uint8_t>(0xC0 | (c - 1)));
            left -= c;
        }
        EXPECT_EQ(qenc::codec::qoi_encode(rgba, n, 1, 4), stream(n, 1, 4, chunks)) << n << " pixels";
    }
}

TEST(QoiHeader, DimensionsAreBigEndian) {
    const Bytes rgba(300u * 2u * 4u, 0);
    const auto out = qenc::codec::qoi_encode(rgba, 300, 2, 4);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 14), header(300, 2, 4));
    // Compares with literal bytes as well, since header() computes its bytes by shifting: 300 is
    // 0x012C.
    EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 12), (Bytes{0, 0, 0x01, 0x2C, 0, 0, 0, 2}));
}

TEST(QoiDeathTest, PreconditionViolationsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Eight bytes are two pixels, so the first call breaks only the channel rule and the second,
    // asking for three pixels, only the size rule.
    const Bytes rgba(8, 0);
    EXPECT_DEATH(qenc::codec::qoi_encode(rgba, 2, 1, 2), "channels must be 3 or 4");
    EXPECT_DEATH(qenc::codec::qoi_encode(rgba, 3, 1, 4), "width \\* height \\* 4");
}

}  // namespace
