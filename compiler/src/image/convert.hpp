#pragma once
// Conversion of decoded RGBA8 pixels into the device's native layouts, and
// removal of row padding before run-length coding.
//
// Layouts (names of the common enum "pixel_format"; codes come from the
// format table's views):
//   rgb565     2 bytes, R5 << 11 | G6 << 5 | B5 little-endian; alpha_mode opaque
//   rgb565_a8  as rgb565, then an A8 plane of width * height bytes; a8_plane
//   rgb888     3 bytes B, G, R; opaque
//   argb8888   4 bytes B, G, R, A (0xAARRGGBB little-endian), alpha not
//              premultiplied; straight, or opaque when no pixel has alpha

#include <cstdint>
#include <expected>
#include <span>

#include "core/byte_buffer.hpp"
#include "image/error.hpp"

namespace qenc::image {

struct ConvertedPixels {
    // `height` rows of `stride` bytes, pixels first and zero bytes up to the
    // stride; for rgb565_a8 the A8 plane follows (width * height bytes,
    // row-major, unpadded, each the source alpha unchanged).
    ByteBuffer data;
    std::uint32_t stride = 0;        // align_up(width * bytes per pixel, alignment)
    std::uint32_t aux = 0;           // offset of the A8 plane (stride * height) for rgb565_a8, else 0
    std::uint8_t pixel_format = 0;   // code of "pixel_format"
    std::uint8_t alpha_mode = 0;     // code of "alpha_mode"

    bool operator==(const ConvertedPixels&) const = default;
};

// The three converters. `rgba` holds width * height RGBA8 pixels; `has_alpha`
// (some alpha byte is not 255) is computed by the caller; `alignment` is the
// target's stride alignment, a power of two. A stride or plane offset beyond
// 32 bits is an error naming the field. Buffer length and alignment are
// preconditions.

// rgb565 without alpha, rgb565_a8 (with an A8 plane) with alpha.
std::expected<ConvertedPixels, ImageError> convert_rgb565(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                          std::uint16_t height, bool has_alpha,
                                                          std::uint32_t alignment);

// rgb888 (opaque) without alpha, argb8888 (straight) with alpha.
std::expected<ConvertedPixels, ImageError> convert_rgb888(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                          std::uint16_t height, bool has_alpha,
                                                          std::uint32_t alignment);

// Always argb8888 with the alpha byte copied; alpha_mode straight with
// alpha, opaque without.
std::expected<ConvertedPixels, ImageError> convert_argb8888(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                            std::uint16_t height, bool has_alpha,
                                                            std::uint32_t alignment);

// The first `row_bytes` bytes of each of `rows` rows that start every
// `stride` bytes, concatenated: drops row padding (and anything after the
// rows, such as an A8 plane). Preconditions: row_bytes <= stride when there
// is more than one row, and the rows lie inside `data`.
ByteBuffer pack_rgb_units(std::span<const std::uint8_t> data, std::uint64_t stride, std::uint64_t row_bytes,
                          std::uint64_t rows);

}  // namespace qenc::image
