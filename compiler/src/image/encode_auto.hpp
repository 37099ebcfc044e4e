#pragma once
// Automatic image encoding: a raster file scaled to the size it is drawn at,
// converted to the target's native pixel layout and stored raw ("store"),
// coded losslessly (QOI or a run-length variant) or as JPEG, as the target's
// codec mode (Default, Auto, Speed, Size) and image-cache budget decide.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/path_resolver.hpp"
#include "image/encoded_image.hpp"
#include "image/error.hpp"
#include "profile/profile.hpp"

namespace qenc::image {

using ImageCodecMode = profile::ImageCodecMode;
using PixelFormat = profile::PixelFormat;

// "Default", "Auto", "Speed", "Size".
std::string_view image_codec_mode_variant_name(ImageCodecMode mode) noexcept;
// "Rgb565", "Rgb888", "Argb8888".
std::string_view pixel_format_variant_name(PixelFormat format) noexcept;

// The profile settings the codec choice reads; small and passed by value.
struct AutoCodecConfig {
    std::uint32_t image_compress_min_pixels = 0;
    std::uint32_t image_auto_min_pixels = 0;
    std::uint32_t image_cache_budget_bytes = 0;  // 0 = no limit
    std::uint8_t image_auto_min_savings_percent = 0;
    std::uint8_t jpeg_quality = 85;
    ImageCodecMode mode = ImageCodecMode::Default;
    bool image_cache_enabled = true;
    bool image_auto_allow_lossy = true;
    bool hardware_jpeg = false;
    bool jpeg = false;     // the target can decode codec jpeg
    bool jpeg_a8 = false;  // the target can decode codec jpeg_a8
    bool animation_speed_hardware_jpeg = false;

    // Copies the settings. jpeg and jpeg_a8 come from the capability
    // document's "codecs" array (ASCII case-insensitive) when it has one,
    // else from hardware_jpeg. The profile keeps the savings percentage in
    // 0..100 and the quality in 1..100; larger values saturate at 100.
    static AutoCodecConfig from_profile(const profile::Profile& profile);

    bool operator==(const AutoCodecConfig&) const = default;
};

// The configuration part of the cache key: "auto:{mode}:..." with every
// setting the choice reads and the stride alignment.
std::string auto_config_key(const AutoCodecConfig& config, std::uint32_t alignment);

// Whether a compressed candidate of `candidate` bytes passes the Auto test:
// enough pixels, a decoded size within the cache budget, and savings against
// `raw` of at least 1 byte (percentage 0) or ceil(raw * percentage / 100).
bool auto_accepts(std::uint64_t candidate, std::uint64_t decoded, std::uint64_t raw, std::uint64_t pixels,
                  const AutoCodecConfig& config);

// The codec choice, step by step. Sizes are byte counts in 64 bits.
struct ChoiceImage {
    PixelFormat pixel_format = PixelFormat::Rgb565;  // rgb565 or rgb888 (argb8888 is always stored)
    bool has_alpha = false;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t raw = 0;  // length of the converted (store) data

    std::uint64_t pixels() const noexcept { return width * height; }
    // Bytes per pixel once decoded: 2 (rgb565), 3 (rgb565 + A8, rgb888), 4 (rgb888 with alpha).
    std::uint64_t decoded_pixel_bytes() const noexcept;
    std::uint64_t decoded() const noexcept { return pixels() * decoded_pixel_bytes(); }
};

// Whether `bytes` fit the device's image cache: caching off, no budget, or within it.
bool image_cache_fits(const AutoCodecConfig& config, std::uint64_t bytes) noexcept;

// Steps 1-2: argb8888 is always stored, and mode Default compresses only
// from a non-zero pixel threshold on. False means store without computing
// any candidate.
bool auto_considers_compression(const AutoCodecConfig& config, PixelFormat format, std::uint64_t pixels) noexcept;

// Of the two lossless candidates the run-length one wins only when strictly shorter.
bool prefer_run_length(std::uint64_t run_length_size, std::uint64_t qoi_size) noexcept;

// Step 4: whether the lossless candidate may be used, by mode.
bool lossless_usable(const AutoCodecConfig& config, const ChoiceImage& image, std::uint64_t lossless_size) noexcept;

enum class JpegRoute : std::uint8_t { Hardware, Software };

// Step 5: the JPEG route when a JPEG candidate is eligible at all.
std::optional<JpegRoute> jpeg_route(const AutoCodecConfig& config, const ChoiceImage& image,
                                    std::uint64_t lossless_size) noexcept;

// Step 6: how a JPEG of that route lies on the device once decoded.
struct JpegLayout {
    bool pad16 = false;         // encoded at sizes rounded up to multiples of 16
    std::uint64_t stride = 0;
    std::uint64_t aux = 0;
    std::uint64_t decoded = 0;
    std::uint64_t scratch = 0;  // hardware decoding buffer counted against the budget only
};
JpegLayout jpeg_layout(JpegRoute route, const ChoiceImage& image) noexcept;

// Step 7: whether the JPEG candidate replaces the others, by mode.
bool jpeg_accepted(const AutoCodecConfig& config, const ChoiceImage& image, const JpegLayout& layout,
                   std::uint64_t jpeg_size, std::uint64_t lossless_size, bool use_lossless) noexcept;

// Step 8: whether the lossless candidate is the result (mode Size also needs
// it strictly shorter than raw).
bool lossless_chosen(const AutoCodecConfig& config, const ChoiceImage& image, std::uint64_t lossless_size,
                     bool use_lossless) noexcept;

// Encodes `path` drawn at width x height (scaled to exactly that size) for
// the pixel format with the automatic codec choice, through the encode cache
// (whose key resolves the path through `paths`, a build's resolver).
std::expected<EncodedImage, ImageError> encode_image_auto(const std::filesystem::path& path, std::int64_t width,
                                                          std::int64_t height, PixelFormat pixel_format,
                                                          AutoCodecConfig config, std::uint32_t alignment,
                                                          const files::PathResolver& paths = files::PathResolver());

// Sets an authored cache policy on the caller's copy; mmap_direct needs codec store.
std::expected<void, ImageError> apply_cache_policy(EncodedImage& image, CachePolicy policy);

}  // namespace qenc::image
