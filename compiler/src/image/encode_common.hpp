#pragma once
// Steps shared by the still-image encoders (automatic and explicit): target
// size checks, reading and decoding the source, native conversion, the
// run-length payloads and the one-byte codes. Not an interface of the module.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "image/convert.hpp"
#include "image/decode.hpp"
#include "image/encoded_image.hpp"
#include "image/error.hpp"
#include "profile/profile.hpp"

namespace qenc::image::detail {

// ZeroSize below 1, SizeRange above 65535 on either side.
std::expected<void, ImageError> check_target_size(const std::filesystem::path& path, std::int64_t width,
                                                  std::int64_t height);

// Reads the whole file (a regular file within the size cap; Io) and decodes
// it by content (Decode).
std::expected<RgbaImage, ImageError> read_source(const std::filesystem::path& path);

// A target whose pixels cannot fit a u32 byte count in the pixel format's
// smallest native layout can never be described by its resource; refused
// before any pixel of that size is allocated.
std::expected<void, ImageError> check_native_size(std::uint64_t width, std::uint64_t height,
                                                  profile::PixelFormat format);

// Resizes to exactly width x height (unchanged when already that size).
RgbaImage scale_to(RgbaImage source, std::uint32_t width, std::uint32_t height);

// Converts to the pixel format's native layout: rgb565 (with an A8 plane when
// has_alpha), rgb888 (argb8888 when has_alpha) or argb8888.
std::expected<ConvertedPixels, ImageError> convert_native(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                          std::uint16_t height, profile::PixelFormat format,
                                                          bool has_alpha, std::uint32_t alignment);

// The code of a cache policy in the qrb family's enum "cache_policy".
std::uint8_t cache_policy_code(CachePolicy policy) noexcept;

// The name of a still-image codec (store, qoi, rle16, rle16_a8, rle32, jpeg,
// jpeg_a8) for messages; "unknown" for any other code.
std::string_view still_codec_name(std::uint32_t code);

// rle16: the RGB565 rows packed without padding.
ByteBuffer rle16_payload(const ConvertedPixels& converted, std::uint16_t width, std::uint16_t height);
// rle16_a8: u32 LE length of the RLE16 stream, the stream, then the RLE8
// stream of the A8 plane at the conversion's aux.
std::expected<ByteBuffer, ImageError> rle16_a8_payload(const ConvertedPixels& converted, std::uint16_t width,
                                                       std::uint16_t height);
// rle32: the rgb888 (3-byte) or argb8888 (4-byte) rows packed without padding.
ByteBuffer rle32_payload(const ConvertedPixels& converted, std::uint16_t width, std::uint16_t height,
                         bool has_alpha);

// Releases a buffer's memory now rather than at the end of the scope.
inline void release(ByteBuffer& buffer) noexcept { buffer = ByteBuffer(); }

}  // namespace qenc::image::detail
