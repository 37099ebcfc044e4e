#pragma once
// CRC-32/IEEE as zlib and PNG use it: container checksums, content ids and
// hashes, name hashes, target profile ids and the registry hash.

#include <cstdint>
#include <span>
#include <string_view>

namespace qenc::image {

std::uint32_t crc32_bytes(std::span<const std::uint8_t> bytes) noexcept;
std::uint32_t crc32_bytes(std::string_view bytes) noexcept;

// Continues a running CRC (start from 0) over more bytes.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept;

}  // namespace qenc::image
