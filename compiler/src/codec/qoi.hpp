#pragma once
// The QOI writer: the published QOI stream (14-byte big-endian header,
// chunks, end marker of seven 0x00 bytes and one 0x01), in one pass over the
// pixels.

#include <cstdint>
#include <span>

#include "core/byte_buffer.hpp"

namespace qenc::codec {

// Encodes RGBA8 pixels (row-major, four bytes per pixel whatever `channels`
// says) as a QOI stream. With channels 3 the header says 3 and every alpha
// byte is read as 255; with channels 4 alpha counts.
// Preconditions (guaranteed by every caller; a violation stops the process):
// channels is 3 or 4, pixels.size() == width * height * 4.
ByteBuffer qoi_encode(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                      std::uint8_t channels);

}  // namespace qenc::codec
