#pragma once
// Pixel data made at build time for the spinner lowering: the frames of a
// rotating ring segment and the area-averaging downscaler that brings frames
// rendered at a larger size down to the object's size. Images are RGBA8:
// width x height pixels, row by row from the top, bytes R, G, B, A.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace qenc::helpers {

enum class RasterErrorKind {
    Source,  // the source pixels are not width x height x 4 bytes
    Size,    // one image's byte count does not fit 32 bits
    Memory,  // the pixels do not fit in memory
};

struct RasterError : ModuleError<RasterErrorKind> {
    using ModuleError::ModuleError;
};

using Rgba8 = std::vector<std::uint8_t>;

// Each target pixel is the mean of the source pixels its area covers
// (per channel, rounded down). A target side of 0 gives an empty image.
std::expected<Rgba8, RasterError> downscale_rgba_area(std::span<const std::uint8_t> source,
                                                      std::uint32_t source_width, std::uint32_t source_height,
                                                      std::uint32_t target_width, std::uint32_t target_height);

// `frames` images of size x size pixels: a ring of `thickness` whose 100
// degree arc starts straight up in frame 0 and turns clockwise by
// 360 / frames per frame, in the arc colour on the track colour (or on
// transparency), with antialiased edges. Colours are words of
// `pixel_format` (0 rgb565, widened by bit replication; others 0x..RRGGBB).
// A size whose frame does not fit 32 bits (32768 or more), or frames that do
// not fit in memory together, are refused.
std::expected<std::vector<Rgba8>, RasterError> render_spinner_frames(std::uint32_t size, std::uint32_t thickness,
                                                                     std::uint32_t frames, std::uint32_t arc_color,
                                                                     std::optional<std::uint32_t> track_color,
                                                                     std::uint8_t pixel_format);

}  // namespace qenc::helpers
