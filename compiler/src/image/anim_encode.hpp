#pragma once
// Animation encoding: animated GIF, APNG and WebP sources become one resource
// of codec "anim_qoi". After the first full frame each frame normally stores
// only what changed since the previous one (one QOI patch around the change,
// or up to eight patches around separate changed areas), and a frame that
// repeats the previous one only lengthens its duration; alternatively every
// frame is a full JPEG frame. The device keeps one frame buffer per playing
// animation and applies each frame's patches to it.
//
// Payload (little-endian; record layouts are the qrb structures
// "anim_header", "anim_frame" and "anim_patch"):
//   anim_header   frame_count u16, loop_count u16, flags u16 (anim_flag bits),
//                 reserved u16 = 0, max_patch_raw u32
//   anim_frame    x frame_count: duration_ms u16, x, y, w, h u16 (rectangle
//                 of the change), reserved u16 (patch count of a multi-patch
//                 frame, else 0), qoi_off u32, qoi_size u32 (the frame's data,
//                 from the start of the payload)
//   frame data    per frame: one patch's data, or one anim_patch record (x, y,
//                 w, h u16, qoi_off u32, qoi_size u32) per patch followed by
//                 the patches' data
// A patch's data is a QOI stream (3 channels when every frame is opaque,
// else 4); a JPEG frame is the JPEG of the frame's RGB channels, in the
// jpeg_a8 framing when the animation has alpha.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "image/anim_decode.hpp"
#include "image/decode.hpp"
#include "image/encode_auto.hpp"
#include "image/encoded_image.hpp"
#include "image/error.hpp"

namespace qenc::image {

// One frame at the target size: width * height RGBA8 pixels and its display time.
struct AnimationFrame {
    ByteBuffer pixels;
    std::uint16_t delay_ms = 0;

    bool operator==(const AnimationFrame&) const = default;
};

// The frames of a source at the target size, with the source's loop count.
struct AnimationFrames {
    std::vector<AnimationFrame> frames;
    std::uint16_t loop_count = 0;
};

// A rectangle in image coordinates.
struct AnimRect {
    std::uint16_t x = 0, y = 0, w = 0, h = 0;

    bool operator==(const AnimRect&) const = default;
};

// One coded patch of a frame.
struct EncodedPatch {
    ByteBuffer data;
    AnimRect rect;
};

// One frame being encoded: its patches, display time and the bounding
// rectangle of its change.
struct EncodedAnimationFrame {
    std::vector<EncodedPatch> patches;
    std::uint16_t duration_ms = 0;
    AnimRect rect;
};

// Collected frames are held at the target size; more than this many bytes of
// them (1 GiB) are refused.
inline constexpr std::uint64_t kMaxAnimationFrameBytes = std::uint64_t{1} << 30;

// Resizing the frames of one source may take, in filter taps (resize.hpp),
// the share of a whole resize of the canvas that the pixels they change hold
// (the first frame changes them all), plus this allowance (2^29, a second or
// two of work) for the filter windows around changes, which reach beyond
// them, plus kResizeTapsPerFrame for every frame. A change costs whole
// windows, so frames that each change a row or a pixel of a canvas far
// larger than the target cost far more than their share: frames that cost
// a few milliseconds each build however many there are (a wipe that draws
// one full-width row a frame), while frames that each cost far more (rows of
// a canvas a hundred times the target's size) outgrow the allowance after a
// few dozen and are refused.
inline constexpr std::uint64_t kResizeTapAllowance = std::uint64_t{1} << 29;

// What each frame of a source adds to the resize allowance (2^21 taps, a few
// milliseconds of work).
inline constexpr std::uint64_t kResizeTapsPerFrame = std::uint64_t{1} << 21;

// Frame delay in milliseconds: numerator / denominator, 100 when the
// denominator is 0, at least 1, at most 65535.
std::uint16_t frame_delay_ms(std::uint64_t numerator, std::uint64_t denominator) noexcept;

// The rectangle's pixels of an RGBA8 frame `width` pixels wide, packed
// tightly. The rectangle lies inside the frame.
ByteBuffer pack_frame_patch(std::span<const std::uint8_t> frame, std::uint32_t width, const AnimRect& rect);

// Resizes one decoded frame exactly to the target size (Lanczos3); a frame
// of that size is returned unchanged.
RgbaImage fit_animation_frame(RgbaImage frame, std::uint32_t width, std::uint32_t height);

// The bytes the device's frame buffer takes for one frame of an animation
// at width x height: 2, 3, 3 or 4 bytes per pixel for rgb565, rgb565 with
// alpha, rgb888 and rgb888 with alpha (4 for argb8888). It is the raw_size
// of the encoded animation.
std::uint64_t animation_frame_bytes(std::uint16_t width, std::uint16_t height, PixelFormat pixel_format,
                                    bool opaque) noexcept;

// The target's budget for one decoded animation frame.
struct AnimationFrameBudget {
    PixelFormat pixel_format = PixelFormat::Rgb565;
    std::uint32_t bytes = 0;
};

// Decodes the frames of an animated source (GIF, animated PNG, WebP; the
// first decoder that accepts the bytes) at width x height. max_fps 0 keeps
// every frame; otherwise a frame that follows one shorter than 1000 / max_fps
// ms is dropped and its delay added to that one. Errors are
// ImageError::Decode for `path`, also for frames whose resize takes more
// than their changes and their number allow (kResizeTapAllowance,
// kResizeTapsPerFrame).
//
// With a budget, the frame bytes are checked before the first frame is
// decoded, as if the frames were opaque, and again as soon as a kept frame
// has alpha: ImageError::AnimationBudget with the frame bytes known at that
// point, so a small file that declares large or many frames is refused
// before they are decoded.
std::expected<AnimationFrames, ImageError> collect_animation_frames(
    std::span<const std::uint8_t> bytes, std::uint16_t width, std::uint16_t height,
    const std::filesystem::path& path, std::uint16_t max_fps,
    std::optional<AnimationFrameBudget> budget = std::nullopt);

// Reads and decodes the animated file `path` and encodes it at width x height
// for the pixel format (RGB565 or RGB888 targets), as JPEG frames when
// force_jpeg is set, else by the codec mode and the configuration.
std::expected<EncodedImage, ImageError> encode_animation(const std::filesystem::path& path, std::int64_t width,
                                                         std::int64_t height, PixelFormat pixel_format,
                                                         std::uint16_t max_fps, bool force_jpeg,
                                                         std::uint8_t jpeg_quality, ImageCodecMode mode,
                                                         AutoCodecConfig config);

// Whether the JPEG-frames coding is tried after the QOI coding: never in mode
// Default; otherwise lossy coding must be allowed, the target must decode
// jpeg (and jpeg_a8 when the frames have alpha) and, with hardware JPEG,
// both sides must be at least 64. Auto and Speed further need more than one
// frame, sides that are multiples of 16 and at least 128, opaque frames,
// hardware JPEG with animation_speed_hardware_jpeg, and patches that cover
// at least 70 % of the pixels after the first frame.
bool animation_jpeg_candidate(ImageCodecMode mode, const AutoCodecConfig& config, std::uint16_t width,
                              std::uint16_t height, bool opaque, std::uint64_t patch_pixels,
                              std::uint64_t full_frame_pixels) noexcept;

// Whether a JPEG-frames coding of jpeg_size bytes replaces the QOI coding of
// qoi_size bytes: Auto needs 5 * jpeg <= 4 * qoi, Speed 10 * jpeg <= 11 * qoi,
// Size jpeg < qoi; Default never.
bool animation_keeps_jpeg(ImageCodecMode mode, std::uint64_t jpeg_size, std::uint64_t qoi_size) noexcept;

// Encodes frames already at width x height: JPEG frames when force_jpeg is
// set, else the QOI-patch coding, replaced by JPEG frames when the mode,
// the configuration and the sizes of both codings say so.
std::expected<EncodedImage, ImageError> encode_animation_resource(std::span<const AnimationFrame> frames,
                                                                  std::uint16_t width, std::uint16_t height,
                                                                  PixelFormat pixel_format, std::uint16_t loop_count,
                                                                  const std::filesystem::path& path, bool force_jpeg,
                                                                  std::uint8_t jpeg_quality, ImageCodecMode mode,
                                                                  AutoCodecConfig config);

// One coding of the frames: QOI patches (jpeg_frames false) or JPEG full
// frames. `path` only labels the resource and its messages. More frame
// records than frame_count can hold (65535) are refused.
std::expected<EncodedImage, ImageError> encode_animation_frames_with_jpeg(
    std::span<const AnimationFrame> frames, std::uint16_t width, std::uint16_t height, PixelFormat pixel_format,
    std::uint16_t loop_count, const std::filesystem::path& path, bool jpeg_frames, std::uint8_t jpeg_quality);

// Cuts an anim_qoi resource into one complete single-frame resource per
// frame record, flagged external_delta unless its frames are JPEG.
std::expected<std::vector<EncodedImage>, ImageError> split_animation_frames(const EncodedImage& animation);

}  // namespace qenc::image
