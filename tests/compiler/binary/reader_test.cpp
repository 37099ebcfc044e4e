// Reading member files back: bounds-checked little-endian reads and the CRC
// with a zeroed range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "binary/container.hpp"
#include "binary/reader.hpp"
#include "core/crc32.hpp"
#include "format/spec.hpp"

namespace qenc::binary {
namespace {

// The first two reads end exactly at the sixth byte and succeed; starting one byte later fails.
// The error names the offset where the read began, not the end of the data.
TEST(BinaryReader, LittleEndianReaders) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(read_u32_le(bytes, 2).value(), 0x06050403u);
    EXPECT_EQ(read_u16_le(bytes, 4).value(), 0x0605u);
    EXPECT_EQ(read_u32_le(bytes, 3).error().message, "truncated binary at offset 3");
    EXPECT_EQ(read_u16_le(bytes, 5).error().message, "truncated binary at offset 5");
    // Adding 4 to this offset wraps around to 2, so a bounds check on the plain sum would accept
    // it.
    EXPECT_EQ(read_u32_le(bytes, UINT64_MAX - 1).error().message, "truncated binary at offset 18446744073709551614");
    EXPECT_FALSE(read_u16_le({}, 0).has_value());
}

TEST(BinaryReader, CrcWithZeroedRange) {
    const std::vector<std::uint8_t> bytes = {'q', 'e', 'n', 'c', 9, 8, 7, 6, 5};
    // An empty range zeroes nothing, so the result is the ordinary CRC.
    EXPECT_EQ(crc32_with_zeroed_range(bytes, 3, 0), crc32::of(bytes));
    std::vector<std::uint8_t> zeroed = bytes;
    zeroed[2] = zeroed[3] = zeroed[4] = 0;
    EXPECT_EQ(crc32_with_zeroed_range(bytes, 2, 3), crc32::of(zeroed));
    std::vector<std::uint8_t> big(1000, 0x5a);
    std::vector<std::uint8_t> big_zeroed = big;
    // Only the first and last bytes survive, matching start 1 and length 998 in a buffer of 1000.
    std::fill(big_zeroed.begin() + 1, big_zeroed.end() - 1, 0);
    EXPECT_EQ(crc32_with_zeroed_range(big, 1, 998), crc32::of(big_zeroed));
}

TEST(BinaryReader, CrcMatchesTheStoredContainerCrc) {
    const auto spec = format::FormatSpec::load_builtin();
    const ContainerSection section{.data = {1, 2, 3, 4, 5}, .alignment = 4, .count = 1, .section_type = 1};
    // The literal is "QSB1" read as a little-endian u32.
    const auto file = build_container(0x31425351u, 1, 0, 0, 0, std::span(&section, 1), false);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const auto header = spec.common_structure("file_header");
    ASSERT_TRUE(header.has_value());
    const auto field = (*header)->field("crc32");
    ASSERT_TRUE(field.has_value());
    const std::uint32_t stored = read_u32_le(*file, (*field)->offset).value();
    // The offset comes from the spec's file_header, so the writer, the spec and the zeroed-range
    // CRC must agree on where the four CRC bytes lie.
    EXPECT_EQ(crc32_with_zeroed_range(*file, (*field)->offset, 4), stored);
}

}  // namespace
}  // namespace qenc::binary
