#pragma once
// Frames of animated sources: GIF, APNG and WebP, each delivered as
// canvas-sized straight-alpha RGBA8 images in display order, composed as the
// format prescribes (disposal, blending, transparency), with each frame's
// delay and the animation's loop count.
//
// Frames are handed to a sink one at a time instead of being collected, so
// a caller that shrinks them to a small target never holds more than one
// canvas-sized frame, together with the areas that changed since the frame
// before, so such a caller redoes only what those areas reach. Declared
// canvas sizes and frame rectangles are checked before anything of their
// size is allocated, and the number of frames and the pixels they hold
// together are capped: a tiny forged file cannot make the decoder allocate
// gigabytes or loop for hours.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>

#include "image/decode.hpp"

namespace qenc::image {

enum class AnimationFormat : std::uint8_t { Gif, Apng, Webp };

// A frame's display time in milliseconds as the ratio numerator /
// denominator, in the units the format gives: GIF centiseconds become
// (10 * cs) / 1, APNG delay_num / delay_den seconds become
// (1000 * delay_num) / delay_den (a delay_den of 0 means 100, as the format
// defines), WebP durations are (ms) / 1.
struct FrameDelay {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;

    bool operator==(const FrameDelay&) const = default;
};

// What a decoder reports once every frame has been delivered.
struct AnimationInfo {
    std::uint32_t width = 0;        // canvas: the size of every frame
    std::uint32_t height = 0;
    std::uint32_t frame_count = 0;  // frames delivered
    // Repetitions as the source states them, 0 = forever: GIF's looping
    // extension (a GIF without one plays once: 1), APNG's play count capped at
    // 65535, WebP's loop count.
    std::uint16_t loop_count = 0;

    bool operator==(const AnimationInfo&) const = default;
};

// Receives each composed frame in display order with the areas of the canvas
// outside which every pixel equals the frame delivered before (for the first
// frame the whole canvas; none when nothing changed). The image and the
// areas are only valid during the call. An error stops the decoding and is
// returned as the decoder's.
using AnimationFrameSink = std::function<std::expected<void, DecodeError>(
    const RgbaImage& frame, FrameDelay delay, std::span<const PixelRect> changed)>;

// Animation canvases are capped at 2^26 pixels (8192 x 8192, 256 MiB of
// RGBA8): a frame and the area kept for disposal are held at that size.
inline constexpr std::uint64_t kMaxAnimationCanvasPixels = std::uint64_t{1} << 26;

// More frames than this in one source are refused, whatever their size.
inline constexpr std::uint32_t kMaxAnimationSourceFrames = 1u << 20;

// Frames whose rectangles hold more pixels than this together (2^30: 16
// canvases of the largest size, or 517 frames of 1920 x 1080) are refused:
// decoding, composing and resizing them costs time by their pixels however
// small the file is. A rectangle that its disposal clears or restores
// before the next frame counts twice, for that work and the resize of what
// it changes. The decoders count the rectangles their headers declare
// before they decode any frame, so such a file is refused at once.
inline constexpr std::uint64_t kMaxAnimationSourcePixels = std::uint64_t{1} << 30;

// Whether the GIF reader opens the bytes (a GIF header and logical screen).
bool gif_accepts(std::span<const std::uint8_t> bytes);
// Whether the bytes are a PNG whose chunks, valid up to that point, hold an
// animation control chunk (acTL) before the first image data.
bool is_apng(std::span<const std::uint8_t> bytes);
// Whether the WebP demuxer accepts the bytes (still or animated).
bool webp_accepts(std::span<const std::uint8_t> bytes);

// The first animation decoder that accepts the bytes, tried in the order GIF,
// PNG (only when animated), WebP.
std::optional<AnimationFormat> accepting_animation_decoder(std::span<const std::uint8_t> bytes);

// True for a GIF with more than one image, an APNG, or a WebP with more than
// one frame; false for everything else, unreadable data included. Frames
// are counted only up to two.
bool is_animated_image(std::span<const std::uint8_t> bytes);

// The decoders. Each composes the frames on a canvas that starts fully
// transparent and feeds them to `sink`:
//  - GIF: images are drawn over the canvas (the transparent index leaves a
//    pixel as it was); afterwards disposal none leaves the image, background
//    clears its rectangle to transparent, previous restores what was under it.
//  - APNG: each frame's data (IDAT for a first frame that the default image
//    is part of, else its fdAT chunks) is decoded as a PNG of the frame's
//    size; blend_op source replaces the rectangle, over composes the frame
//    onto it; dispose_op none, background (clear to transparent) or previous
//    (restore; on the first frame it acts as background). Chunk CRCs,
//    sequence numbers and frame rectangles are checked.
//  - WebP: each frame of the demuxer decoded by libwebp and composed as its
//    animation decoder composes it (key frames, blending of straight alpha,
//    disposal to background), on one canvas; still images as one frame.
std::expected<AnimationInfo, DecodeError> decode_gif_frames(std::span<const std::uint8_t> bytes,
                                                            const AnimationFrameSink& sink);
std::expected<AnimationInfo, DecodeError> decode_apng_frames(std::span<const std::uint8_t> bytes,
                                                             const AnimationFrameSink& sink);
std::expected<AnimationInfo, DecodeError> decode_webp_frames(std::span<const std::uint8_t> bytes,
                                                             const AnimationFrameSink& sink);

std::expected<AnimationInfo, DecodeError> decode_animation_frames(AnimationFormat format,
                                                                  std::span<const std::uint8_t> bytes,
                                                                  const AnimationFrameSink& sink);

namespace detail {

// Refuses a canvas of zero size or above kMaxAnimationCanvasPixels.
std::expected<void, DecodeError> check_animation_canvas(ImageFormat format, std::uint64_t width,
                                                        std::uint64_t height);

// The frames of a source counted so far and the pixels of their rectangles.
struct SourceFrames {
    std::uint32_t delivered = 0;
    std::uint64_t pixels = 0;
};

// Counts a frame whose rectangle holds `pixels` against
// kMaxAnimationSourceFrames and kMaxAnimationSourcePixels, twice when
// `disposed` (its disposal clears or restores the rectangle).
std::expected<void, DecodeError> count_source_frame(ImageFormat format, SourceFrames& counted, std::uint64_t pixels,
                                                    bool disposed);

// The bounding box of the pixels a step of the composition changed, grown a
// row span at a time.
class ChangeBox {
public:
    // Pixels x_first .. x_end - 1 of row y changed; x_first < x_end.
    void add(std::uint32_t y, std::uint32_t x_first, std::uint32_t x_end) noexcept;
    // The box, empty when nothing changed.
    PixelRect rect() const noexcept;

private:
    bool any_ = false;
    std::uint32_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

// What a frame changed on the canvas since the frame delivered before: the
// disposal of that frame and the composition of this one.
struct FrameChanges {
    ChangeBox disposal;
    ChangeBox drawn;
};

// The areas to hand to the sink with a frame: the whole canvas for the first
// one, else the non-empty boxes of `changes`. Fills `out`, returns its used
// part. The canvas, which started blank, learns what has been drawn on it
// (`drawn` grows by what this frame drew), so a resize of it reads
// only that.
std::span<const PixelRect> changed_areas(RgbaImage& canvas, bool first, const FrameChanges& changes,
                                         std::array<PixelRect, 2>& out) noexcept;

// Writes `count` RGBA8 pixels from `src` at (x, y) of `canvas`, adding the
// ones whose value changes to `box`.
void store_pixels(RgbaImage& canvas, std::uint32_t x, std::uint32_t y, const std::uint8_t* src, std::uint32_t count,
                  ChangeBox& box);

// Copies the w x h rectangle at (x, y) of `canvas` (clipped by the caller).
RgbaImage copy_area(const RgbaImage& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
// Writes `area` back at (x, y), adding the pixels it changes to `box`.
void paste_area(RgbaImage& canvas, const RgbaImage& area, std::uint32_t x, std::uint32_t y, ChangeBox& box);
// Sets the rectangle to transparent black, adding the pixels it changes to `box`.
void clear_area(RgbaImage& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                ChangeBox& box);

// Frames the WebP demuxer finds in the bytes; 0 when it does not accept them.
std::uint32_t webp_frame_count(std::span<const std::uint8_t> bytes);

}  // namespace detail

}  // namespace qenc::image
