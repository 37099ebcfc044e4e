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

// The Lanczos3 kernel: sinc(x) * sinc(x / 3) for |x| < 3, else 0.
float lanczos3(float x) noexcept;

}  // namespace qenc::image
