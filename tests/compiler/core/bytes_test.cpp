/*
 * Checks that integers are written to and read from byte vectors in a set byte order. The
 * fixed-width helpers take the width from the type, and the run-time ones from an argument or the
 * span's length. Reads through read_le and read_le_n give nullopt when the bytes do not suffice.
 */
#include <gtest/gtest.h>

#include "core/bytes.hpp"

namespace qenc::bytes {
namespace {

TEST(Bytes, LittleEndianRoundTripAndBounds) {
    std::vector<std::uint8_t> out;
    append_le<std::uint16_t>(out, 0x1234);
    append_le<std::int32_t>(out, -2);
    append_le<std::uint8_t>(out, 0xAB);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xAB}));
    EXPECT_EQ(read_le<std::uint16_t>(out, 0), 0x1234);
    EXPECT_EQ(read_le<std::int32_t>(out, 2), -2);
    EXPECT_EQ(read_le<std::uint32_t>(out, 4), std::nullopt);  // one byte short
    EXPECT_EQ(read_le<std::uint8_t>(out, 7), std::nullopt);
    // With the largest offset, adding the width of 1 would wrap to 0, so a bounds check built on
    // that sum would let the read through.
    EXPECT_EQ(read_le<std::uint8_t>(out, ~std::uint64_t{0}), std::nullopt);
    // Overwrites bytes 2 to 5 in place, where the -2 was.
    store_le<std::uint32_t>(out, 2, 0xDEADBEEF);
    EXPECT_EQ(read_le<std::uint32_t>(out, 2), 0xDEADBEEFu);
    EXPECT_EQ(read_le<std::uint64_t>(std::vector<std::uint8_t>(8, 0xFF), 0), ~std::uint64_t{0});
}

TEST(Bytes, BigEndianMostSignificantByteFirst) {
    std::vector<std::uint8_t> out{0xEE};
    append_be<std::uint32_t>(out, 0x89ABCDEF);
    append_be<std::uint16_t>(out, 0x0102);
    append_be<std::int16_t>(out, -2);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xEE, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x02, 0xFF, 0xFE}));
    EXPECT_EQ(load_be<std::uint32_t>(out, 1), 0x89ABCDEFu);
    EXPECT_EQ(load_be<std::uint16_t>(out, 5), 0x0102u);
    EXPECT_EQ(load_be<std::int16_t>(out, 7), -2);
    EXPECT_EQ(load_be<std::uint32_t>(out, 0), 0xEE89ABCDu);
}

TEST(Bytes, RunTimeWidths) {
    const std::vector<std::uint8_t> data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    EXPECT_EQ(read_le_n(data, 0, 1), 0x01u);
    EXPECT_EQ(read_le_n(data, 1, 3), 0x040302u);
    EXPECT_EQ(read_le_n(data, 1, 8), 0x0908070605040302u);
    // A width of zero is valid and reads as 0, not as a failure.
    EXPECT_EQ(read_le_n(data, 0, 0), 0u);
    EXPECT_EQ(read_le_n(data, 2, 8), std::nullopt);  // one byte short
    EXPECT_EQ(read_le_n(data, 0, 9), std::nullopt);  // wider than a u64
    EXPECT_EQ(read_le_n(data, 10, 1), std::nullopt);

    std::vector<std::uint8_t> out(11, 0xEE);
    store_le_n(std::span(out).subspan(1, 3), 0x00AABBCC);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xEE, 0xCC, 0xBB, 0xAA, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // Past the eighth byte the fill continues the value.
    store_le_n(std::span(out).subspan(1, 10), ~std::uint64_t{1}, 0xFF);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xEE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace qenc::bytes
