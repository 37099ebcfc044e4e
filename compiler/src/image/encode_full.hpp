#pragma once
// Explicit-codec image encoding: a raster file with the codec an author or a
// widget names, optionally stored at a reduced scale, with an opacity baked
// into its alpha or a darkening ("dim") baked into its colour; the smaller of
// QOI and JPEG for baked opacity; and raw storage of pixels the compiler
// rendered itself.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/path_resolver.hpp"
#include "image/decode.hpp"
#include "image/encode_auto.hpp"
#include "image/encoded_image.hpp"
#include "image/error.hpp"

namespace qenc::image {

enum class ImageCodecKind : std::uint8_t {
    Store,    // every pixel format; not with a store scale below 1.0
    Qoi,      // rgb565, rgb888
    Rle16,    // rgb565 without alpha, full scale
    Rle16A8,  // rgb565 with alpha, full scale
    Rle32,    // rgb888 with or without alpha, full scale
    Jpeg,     // rgb565, rgb888; jpeg_a8 with alpha
    Speed,    // a selection policy, refused here
    Size,     // a selection policy, refused here
};

struct ImageCodec {
    ImageCodecKind kind = ImageCodecKind::Store;
    std::uint8_t quality = 0;  // Jpeg only

    static ImageCodec jpeg(std::uint8_t quality) { return {ImageCodecKind::Jpeg, quality}; }
    bool operator==(const ImageCodec&) const = default;
};

// The variant text of messages and cache keys: "Store", "Rle16A8",
// "Jpeg { quality: 85 }", ...
std::string image_codec_text(const ImageCodec& codec);

// "full:{codec}:{policy}:{store_scale bits}:{alignment}:{hardware_jpeg}:baked_opacity={}",
// followed by ":dim={}" when dim is not 0. The policy is None or
// Some(MmapDirect) and so on; store_scale is its 64 bits as an unsigned
// decimal (1.0 gives 4607182418800017408).
std::string full_config_key(const ImageCodec& codec, std::optional<CachePolicy> cache_policy, double store_scale,
                            std::uint32_t alignment, bool hardware_jpeg, std::uint8_t baked_opacity, std::uint8_t dim);

// Encodes `path` at width x height (times store_scale when below 1.0) with
// the given codec, through the encode cache shared with encode_image_auto
// (the key's path resolved through `paths`). baked_opacity 255 and dim 0
// leave the pixels unchanged. Without a cache policy, store gets mmap_direct
// and every other codec decode_lru.
std::expected<EncodedImage, ImageError> encode_image_full(const std::filesystem::path& path, std::int64_t width,
                                                          std::int64_t height, double store_scale,
                                                          PixelFormat pixel_format, ImageCodec codec,
                                                          std::optional<CachePolicy> cache_policy,
                                                          std::uint32_t alignment, bool hardware_jpeg,
                                                          std::uint8_t baked_opacity, std::uint8_t dim,
                                                          const files::PathResolver& paths = files::PathResolver());

// QOI, or JPEG when the configuration permits it and the JPEG is strictly
// shorter.
std::expected<EncodedImage, ImageError> encode_image_smallest(const std::filesystem::path& path, std::int64_t width,
                                                              std::int64_t height, PixelFormat pixel_format,
                                                              AutoCodecConfig config, std::uint32_t alignment,
                                                              std::uint8_t baked_opacity, double store_scale,
                                                              const files::PathResolver& paths = files::PathResolver());

// Stores a rendered RGBA8 image raw: rgb565 layout for rgb565, else rgb888
// (argb8888 with straight alpha when has_alpha). `path` is recorded as the
// source. Not cached. A buffer that does not hold width x height pixels, or
// sides beyond 16 bits, are refused.
std::expected<EncodedImage, ImageError> encode_store_rgba(const std::filesystem::path& path, const RgbaImage& image,
                                                          PixelFormat pixel_format, std::uint32_t alignment,
                                                          bool has_alpha);

}  // namespace qenc::image
