#pragma once
// Run-length (PackBits-style) writers over 1-, 2- and 4-byte units.
//
// Stream: packets only (no header, terminator or length). Control byte c:
// c & 0x80 set is a run packet, one unit repeated (c & 0x7F) + 1 times
// (1..128); otherwise a literal packet of c + 1 units (1..128). Units are
// written byte for byte as stored. Two or more equal units always become run
// packets, even inside a stretch of literals; a run's remainder of one unit
// past a multiple of 128 still becomes a run packet (control 0x80).

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_buffer.hpp"

namespace qenc::codec {

// RLE over 1-byte units (A8 planes).
ByteBuffer rle8_encode(std::span<const std::uint8_t> data);
// The same stream appended to `out`, for payloads that frame it.
void rle8_append(ByteBuffer& out, std::span<const std::uint8_t> data);

// RLE over 2-byte units (stored RGB565 pixels). Precondition: even length.
ByteBuffer rle16_encode(std::span<const std::uint8_t> data);
void rle16_append(ByteBuffer& out, std::span<const std::uint8_t> data);

// RLE over one-pixel units of `bytes_per_pixel` (3 or 4) bytes, each widened
// to a 4-byte unit whose missing fourth byte is 0 (so B, G, R pixels travel
// as B, G, R, 0). Preconditions: bytes_per_pixel is 3 or 4 and the length is
// a multiple of it.
ByteBuffer rle32_encode(std::span<const std::uint8_t> pixels, unsigned bytes_per_pixel);

// Appends the pixels [first, last) of `pixels` to `out` as RLE32 literal
// packets of at most 128 units each. Preconditions as rle32_encode, and
// first <= last <= the pixel count.
void rle32_emit_literals(ByteBuffer& out, std::span<const std::uint8_t> pixels, unsigned bytes_per_pixel,
                         std::size_t first, std::size_t last);

}  // namespace qenc::codec
