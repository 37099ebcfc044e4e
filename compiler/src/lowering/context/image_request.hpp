#pragma once
// One image a scene object shows, turned into an encoded resource and a
// resource reference of the scene's resource state: the option checks, the
// settings key that lets repeated requests skip encoding, the encoder
// choice, pressed-state dimming and the cache policy.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "format/spec.hpp"
#include "image/encode_auto.hpp"
#include "image/encoded_image.hpp"
#include "image/error.hpp"

namespace qenc::context {

class ResourceContext;

// What to show.
struct ImageRequest {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> canvas;  // handed to the canvas encoder as they are
    std::filesystem::path path;
    std::optional<std::string> svg_element;
    std::optional<std::filesystem::path> morph_to;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint8_t pressed_dim = 0;  // 0: no pressed-state darkening
};

inline constexpr std::uint8_t kNoCodec = 255;
inline constexpr std::uint8_t kNoCachePolicy = 255;

// Codec choices of an image object.
enum ImageCodecChoice : std::uint8_t {
    kCodecStore = 0,
    kCodecQoi = 1,
    kCodecRle16 = 2,
    kCodecRle16A8 = 3,
    kCodecRle32 = 4,
    kCodecJpeg = 5,
    kCodecSpeed = 6,
    kCodecSize = 7,
};

// How the object asked for it.
struct ImageOptions {
    std::uint8_t pixel_format = 0;  // rgb565 0, rgb888 1, argb8888 2
    std::uint8_t codec = kNoCodec;
    double store_scale = 1.0;
    std::uint8_t quality = 0;
    std::uint8_t cache_policy = kNoCachePolicy;  // mmap_direct 0, decode_lru 1, preload 2
    std::uint16_t max_fps = 0;
    std::optional<std::string> animation_codec;  // "lossless", "jpeg", "hardware_jpeg"
    std::optional<std::uint8_t> jpeg_quality;
    std::uint8_t opacity = 255;  // 255: nothing baked into the pixels
};

enum class ImageSettingsKind : std::uint8_t { Animation = 0, Explicit = 1, Automatic = 2 };

// The request with the settings that decide its encoding. Which settings
// count depends on the kind; see operator==.
struct ImageRequestKey {
    ImageRequest request;
    ImageSettingsKind kind = ImageSettingsKind::Explicit;
    // Automatic: s1 effective JPEG quality, s2 cache policy.
    // Explicit: s1 cache policy, s2 codec, s3 quality, s4 speed/size flag, s5 effective JPEG quality.
    // Animation: s1 effective JPEG quality, s2 codec mode.
    std::uint8_t s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
    std::uint16_t max_fps = 0;       // animation
    bool jpeg_frames = false;        // animation
    std::uint8_t frame_quality = 0;  // animation, with jpeg_frames
    double store_scale = 1.0;        // explicit, compared bit for bit
    std::uint8_t pixel_format = 0;
    std::uint8_t opacity = 255;

    friend bool operator==(const ImageRequestKey& a, const ImageRequestKey& b) noexcept;
};

// Only fields every kind compares, so equal keys always hash alike.
struct ImageRequestKeyHash {
    std::size_t operator()(const ImageRequestKey& key) const noexcept;
};

// The encoders' pixel format of a scene pixel-format code (0 rgb565,
// 1 rgb888, 2 argb8888; any other code counts as rgb565).
image::PixelFormat pixel_format_of(std::uint8_t code);

// Whether the file holds an animated image; an unreadable file is not.
bool is_animated_image_file(const std::filesystem::path& path);

// The resource reference and encoding of one image, registered in `res`;
// nothing is registered for a failed request. The checks run in a fixed
// order, so the first rule the request breaks names the error.
std::expected<std::pair<std::uint16_t, image::EncodedImage>, image::ImageError> request_image(
    ResourceContext& res, const format::FormatSpec& spec, ImageRequest request, const ImageOptions& options);

}  // namespace qenc::context
