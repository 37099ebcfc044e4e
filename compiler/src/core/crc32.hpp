#pragma once
// CRC-32/IEEE as zlib and PNG use it: container checksums, content ids and
// hashes, name hashes, target profile ids and the registry hash.

#include <cstdint>
#include <span>
#include <string_view>

namespace qenc::crc32 {

std::uint32_t of(std::span<const std::uint8_t> bytes) noexcept;
std::uint32_t of(std::string_view bytes) noexcept;

// Continues a running CRC (start from 0) over more bytes.
std::uint32_t update(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept;

}  // namespace qenc::crc32
