#pragma once
// Gaussian blur of straight-alpha RGBA8 images.

#include <cstdint>

#include "image/decode.hpp"

namespace qenc::image {

// Taps beyond this distance are left out of the kernel, whatever sigma asks.
inline constexpr std::uint32_t kMaxBlurRadius = 1024;

// The kernel radius of a standard deviation: ceil(3 * sigma) capped at
// kMaxBlurRadius; 0 (no blur) for a sigma that is not positive or not a number.
std::uint32_t blur_radius(float sigma) noexcept;

// The whole image blurred with a separable Gaussian of standard deviation
// `sigma` (weights exp(-k^2 / (2 sigma^2)) for |k| <= blur_radius(sigma),
// normalised to sum 1, in single precision): vertically, then horizontally,
// sums kept in floats between the passes, each channel on its own (as the
// resize does), reads beyond an edge taking the edge pixel, results rounded
// half away from zero. A uniform image stays uniform. Radius 0 returns a copy.
RgbaImage gaussian_blur(const RgbaImage& image, float sigma);

// The `rect` part (clamped to the image) of gaussian_blur(image, sigma),
// pixel for pixel the same, computing only what the part needs: the blur
// still reads the image around the part and clamps at the image's own edges.
RgbaImage gaussian_blur_rect(const RgbaImage& image, float sigma, PixelRect rect);

}  // namespace qenc::image
