#pragma once
// The baseline JPEG encoder: RGB input (an alpha byte, when present, is
// skipped), quality 1..100, 2 x 2 chroma subsampling (4:2:0) at every quality,
// standard Huffman tables, a plain sequential stream that any baseline
// decoder accepts.

#include <cstdint>
#include <expected>
#include <span>

#include "core/byte_buffer.hpp"
#include "image/error.hpp"

namespace qenc::image {

// Encodes width x height pixels of `channels` bytes each (3: R, G, B; 4: R,
// G, B, A with A ignored), row-major without padding. Fails with
// ImageErrorKind::JpegEncode when the arguments do not describe a valid
// image (channels not 3 or 4, a zero side, a side beyond the format's 65500,
// a buffer of another length, quality outside 1..100) or the library fails;
// callers never pass such input, so the failure marks a programming error.
std::expected<ByteBuffer, ImageError> encode_baseline_jpeg(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                           std::uint32_t height, unsigned channels,
                                                           std::uint8_t quality);

}  // namespace qenc::image
