/*
 * Checks CRC-32 against known values and checks that feeding data in pieces gives the same result
 * as one pass.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/crc32.hpp"

namespace qenc::crc32 {
namespace {

TEST(Crc32, KnownValues) {
    EXPECT_EQ(of(std::string_view{}), 0u);
    EXPECT_EQ(of("123456789"), 0xCBF43926u);
    EXPECT_EQ(of("RGB565:64:64:64x64"), of(std::string_view("RGB565:64:64:64x64")));
}

TEST(Crc32, IncrementalMatchesWhole) {
    std::vector<std::uint8_t> data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const auto whole = of(data);
    // An incremental run starts from 0, and each call takes the previous result.
    auto part = update(0, std::span(data).first(4321));
    part = update(part, std::span(data).subspan(4321));
    EXPECT_EQ(part, whole);
}

}  // namespace
}  // namespace qenc::crc32
