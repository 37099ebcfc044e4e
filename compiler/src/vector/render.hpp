#pragma once
// Rasterising a parsed SVG render tree into an RGBA canvas, for callers that
// need the drawing as pixels (build-time picture assets) rather than as
// device outlines.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "image/error.hpp"
#include "vector/svg/tree.hpp"

namespace qenc::vector {

// Largest side the rasteriser can draw into, in pixels.
inline constexpr std::uint32_t kMaxRenderSide = 32767;
// Largest canvas, in pixels (the same cap as decoded raster images).
inline constexpr std::uint64_t kMaxRenderPixels = std::uint64_t{1} << 28;
// Most dash elements the rasteriser may step through in one render. Its
// dasher walks every element along the whole length of a dashed stroke, off
// the canvas as well as on it, so a long path with a fine pattern would
// otherwise take hours.
inline constexpr std::uint64_t kMaxDashSteps = std::uint64_t{1} << 24;

// Pixels to draw into: width * height * 4 bytes, rows top to bottom, bytes
// R, G, B, A with colour premultiplied by alpha.
struct RenderCanvas {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    // A fully transparent canvas; nothing for a zero side, a side above
    // kMaxRenderSide or more than kMaxRenderPixels pixels (checked before
    // anything is allocated), or when the memory cannot be had.
    static std::optional<RenderCanvas> create(std::uint32_t width, std::uint32_t height);
};

// Draws the tree over the canvas's content (source over). `transform` maps
// the tree's viewport space onto canvas pixels. Masks and filters are not
// drawn (parsed trees never carry them), nor images and text. Fails with a
// vector error when the canvas is malformed, the dashed strokes need more
// than kMaxDashSteps steps, the drawing library cannot be loaded (see
// drawing_library.hpp) or the rasteriser reports a failure; the canvas is
// then left as it was.
std::expected<void, image::ImageError> render_tree(const svg::Tree& tree, const svg::Transform& transform,
                                                   RenderCanvas& canvas);

}  // namespace qenc::vector
