/*
 * Reads little-endian integers at an offset, reporting a read past the end as TruncatedBinary, and
 * computes a CRC-32 in three runs: the bytes before a range, zeros in its place, and the bytes
 * after it.
 */
#include "binary/reader.hpp"

#include <algorithm>
#include <array>

#include "core/bytes.hpp"
#include "core/crc32.hpp"

namespace qenc::binary {

namespace {

template <class T>
std::expected<T, BinaryError> read_le(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (auto v = bytes::read_le<T>(bytes, offset)) return *v;
    return std::unexpected(BinaryError::truncated_binary(offset));
}

}  // namespace

std::expected<std::uint16_t, BinaryError> read_u16_le(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    return read_le<std::uint16_t>(bytes, offset);
}

std::expected<std::uint32_t, BinaryError> read_u32_le(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    return read_le<std::uint32_t>(bytes, offset);
}

std::uint32_t crc32_with_zeroed_range(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                      std::uint64_t length) {
    const std::uint64_t size = bytes.size();
    const std::uint64_t start = std::min(offset, size);
    // Comparing `length` with what is left avoids the sum offset + length, which could overflow.
    // For 100 bytes, offset 96 and length 8 give 96 to 100.
    const std::uint64_t end = start + std::min(length, size - start);
    std::uint32_t crc = crc32::update(0, bytes.first(static_cast<std::size_t>(start)));
    static constexpr std::array<std::uint8_t, 256> kZeros{};
    // Feeds zeros in blocks, so a range of 600 takes 256, 256 and 88.
    for (std::uint64_t left = end - start; left > 0;) {
        const std::uint64_t n = std::min<std::uint64_t>(left, kZeros.size());
        crc = crc32::update(crc, std::span<const std::uint8_t>(kZeros.data(), static_cast<std::size_t>(n)));
        left -= n;
    }
    return crc32::update(crc, bytes.subspan(static_cast<std::size_t>(end)));
}

}  // namespace qenc::binary
