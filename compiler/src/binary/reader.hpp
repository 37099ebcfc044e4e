#pragma once
// Reading member files back: the cap of whole-file reads, bounds-checked
// little-endian reads of untrusted bytes, and the CRC-32 of a file whose own
// checksum field lies inside the bytes it covers.

#include <cstdint>
#include <expected>
#include <span>

#include "binary/container.hpp"

namespace qenc::binary {

// A bundle cannot be larger than its u32 size fields allow, so no member or
// bundle file worth reading is larger either.
inline constexpr std::uint64_t kMaxBinaryFileBytes = 0xFFFFFFFFull;

// The little-endian value at `offset`, or TruncatedBinary ("truncated binary
// at offset {}").
std::expected<std::uint16_t, BinaryError> read_u16_le(std::span<const std::uint8_t> bytes, std::uint64_t offset);
std::expected<std::uint32_t, BinaryError> read_u32_le(std::span<const std::uint8_t> bytes, std::uint64_t offset);

// CRC-32 of the bytes with [offset, offset + length) counted as zeros, so a
// file whose own CRC field lies inside the covered data can be checked. The
// range is clamped to the bytes.
std::uint32_t crc32_with_zeroed_range(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                      std::uint64_t length);

}  // namespace qenc::binary
