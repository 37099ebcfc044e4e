#pragma once
// JPEG payloads of still images: the RGB channels of an RGBA8 image as one
// baseline JPEG (4:2:0 at every quality), optionally padded to whole 16 x 16
// blocks for hardware decoders, and the jpeg_a8 framing that carries the
// alpha channel beside it:
//   jpeg     the JPEG file
//   jpeg_a8  u32 LE N = JPEG length, the JPEG (N bytes), then the RLE8 stream
//            of the unpadded source's alpha bytes (width * height, row-major)

#include <cstdint>
#include <expected>
#include <span>

#include "core/byte_buffer.hpp"
#include "image/error.hpp"

namespace qenc::image {

// JPEG of the R, G, B bytes of every complete 4-byte pixel of `rgba` (alpha
// is dropped), width x height, quality 1..100, 4:2:0. A failure of the
// encoder (which valid images of matching size never meet) is
// ImageErrorKind::JpegEncode.
std::expected<ByteBuffer, ImageError> encode_jpeg_rgb(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                      std::uint16_t height, std::uint8_t quality);

// The jpeg payload, or the jpeg_a8 payload when `with_a8` is set. With
// `pad16` the JPEG is width and height rounded up to multiples of 16: the
// extra rows repeat the last source row and the extra columns repeat each
// row's last pixel. The padded sides must fit 16 bits (callers pad only
// sides up to 65520); a side beyond that, like a JPEG longer than a u32 can
// frame, is an error naming the value, never wrapped.
std::expected<ByteBuffer, ImageError> encode_jpeg_payload(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                          std::uint16_t height, bool with_a8, std::uint8_t quality,
                                                          bool pad16);

}  // namespace qenc::image
