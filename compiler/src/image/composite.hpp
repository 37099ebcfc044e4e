#pragma once
// Source-over compositing of straight-alpha RGBA8 images.

#include <cstdint>

#include "image/decode.hpp"

namespace qenc::image {

// Draws `source` over `canvas` with its top-left pixel at (x, y) of the
// canvas; the parts outside the canvas are cut off. Both images hold
// straight alpha, as the decoder delivers it. Per pixel, with integer
// divisions:
//   sa = 0:   the canvas pixel stays as it is;
//   else      kept = (da * (255 - sa) + 127) / 255, a = sa + kept,
//             c = (sc * sa + dc * kept + a / 2) / a for each of R, G, B.
// A fully transparent canvas pixel therefore takes the source pixel as it
// is, and an opaque source pixel replaces the canvas pixel.
void composite_over(RgbaImage& canvas, const RgbaImage& source, std::int64_t x, std::int64_t y) noexcept;

}  // namespace qenc::image
