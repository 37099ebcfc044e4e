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
    EXPECT_EQ(read_le<std::uint8_t>(out, ~std::uint64_t{0}), std::nullopt);
    store_le<std::uint32_t>(out, 2, 0xDEADBEEF);
    EXPECT_EQ(read_le<std::uint32_t>(out, 2), 0xDEADBEEFu);
    EXPECT_EQ(read_le<std::uint64_t>(std::vector<std::uint8_t>(8, 0xFF), 0), ~std::uint64_t{0});
}

}  // namespace
}  // namespace qenc::bytes
