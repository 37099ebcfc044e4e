#pragma once
// Exact resizing of RGBA8 images with the Lanczos3 filter.

#include <cstdint>

#include "image/decode.hpp"

namespace qenc::image {

// Resizes `source` to exactly width x height. An image that already has that
// size is returned unchanged, without resampling.
//
// The filter is separable (the vertical pass first, then the horizontal
// one), with a = 3, its support widened by the scale factor when shrinking,
// weights normalised to sum 1 and the window clamped to the image at the
// edges. Sums are kept in single precision between the passes; the result
// is clamped to 0..255 and rounded half away from zero.
//
// Channels are filtered independently on straight (not premultiplied)
// alpha: the decoder delivers straight RGBA8, the pixel converters read
// straight RGBA8 and never premultiply, and the colour of the stored pixels
// is taken as it is whatever its alpha, so the resize keeps the same
// convention as the rest of the pipeline.
//
// Preconditions, guaranteed by the callers' size checks: source.pixels holds
// width * height * 4 bytes of a non-empty image, and width and height are at
// least 1 (targets are at most 65535 on a side). An empty source or target
// gives an empty image.
RgbaImage resize_lanczos3(RgbaImage source, std::uint32_t width, std::uint32_t height);

// The largest size with the source's aspect ratio that fits inside
// width x height: one side equals the target's, the other is the source's
// scaled exactly and rounded half away from zero (at least 1). Zero for an
// empty source or target.
struct FitSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const FitSize&) const = default;
};
FitSize contain_size(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                     std::uint32_t height) noexcept;

// resize_lanczos3 to contain_size: the whole picture, possibly smaller than
// the target along one axis (the caller places it).
RgbaImage resize_contain(RgbaImage source, std::uint32_t width, std::uint32_t height);

// Exactly width x height: the source scaled uniformly until it covers the
// target along both axes (one side equal to the target's, the other rounded
// half away from zero), then the centre cut out, the overhang split with the
// extra pixel on the far side. Only the window is computed, so a very wide
// or tall source costs no more than the target; its pixels equal those of
// resize_lanczos3 to the full scaled size, cropped.
RgbaImage resize_cover(RgbaImage source, std::uint32_t width, std::uint32_t height);

// The Lanczos3 kernel: sinc(x) * sinc(x / 3) for |x| < 3, else 0.
float lanczos3(float x) noexcept;

}  // namespace qenc::image
