#pragma once
// The per-format decoders behind decode_rgba. Each one checks the declared
// dimensions with check_dimensions before allocating, and reports every
// failure as a DecodeError whose text starts with the format's name.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "image/decode.hpp"

namespace qenc::image::detail {

std::expected<RgbaImage, DecodeError> decode_png(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, DecodeError> decode_jpeg(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, DecodeError> decode_gif(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, DecodeError> decode_webp(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, DecodeError> decode_bmp(std::span<const std::uint8_t> bytes);

// The dimensions each format's header declares; read_dimensions picks one
// by the format's signature.
std::expected<ImageDimensions, DecodeError> png_dimensions(std::span<const std::uint8_t> bytes);
std::expected<ImageDimensions, DecodeError> jpeg_dimensions(std::span<const std::uint8_t> bytes);
std::expected<ImageDimensions, DecodeError> gif_dimensions(std::span<const std::uint8_t> bytes);
std::expected<ImageDimensions, DecodeError> webp_dimensions(std::span<const std::uint8_t> bytes);
std::expected<ImageDimensions, DecodeError> bmp_dimensions(std::span<const std::uint8_t> bytes);

// A zero-filled (fully transparent) RGBA8 image, for canvases that frames are
// drawn onto: with allocate_rgba_for_overwrite the one place where decoders
// get their pixel buffers, so the dimension check cannot be skipped. A failed
// allocation is reported, not thrown.
std::expected<RgbaImage, DecodeError> allocate_rgba(ImageFormat format, std::uint64_t width, std::uint64_t height);
// The same with pixels left unwritten, for decoders that write every pixel.
std::expected<RgbaImage, DecodeError> allocate_rgba_for_overwrite(ImageFormat format, std::uint64_t width,
                                                                  std::uint64_t height);

// "<format>: <text>".
DecodeError decode_failure(ImageFormat format, std::string text);

}  // namespace qenc::image::detail
