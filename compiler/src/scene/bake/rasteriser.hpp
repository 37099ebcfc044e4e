#pragma once
// The pixel rules of the static bake: five draw-command kinds rendered onto
// an opaque canvas in RGB565 or RGB888. Everything is integer arithmetic
// except the round-rectangle coverage, which is computed in double precision
// from pixel centres with the build's strict floating-point settings, so a
// tile comes out byte-identical on every host.

#include <cstdint>
#include <span>
#include <vector>

#include "font/types.hpp"
#include "image/encoded_image.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::bake {

// The image being rendered: one u32 per pixel of `box` (exclusive right and
// bottom edges), row-major, holding an RGB565 value in its low 16 bits or
// an RGB888 value as 0xRRGGBB, as `pixel_format` (the common "pixel_format"
// code of rgb565 or rgb888) says.
struct BakeCanvas {
    std::vector<std::uint32_t> pixels;
    std::uint32_t stride = 0;  // pixels per row: the box's width
    scene::ir::Box box;
    std::uint8_t pixel_format = 0;

    // A canvas over `box` (not empty) with every pixel `fill`.
    static BakeCanvas filled(scene::ir::Box box, std::uint8_t pixel_format, std::uint32_t fill);

    // The pixel at screen position (x, y), which lies inside the box.
    std::uint32_t& at(std::int32_t x, std::int32_t y) noexcept {
        return pixels[static_cast<std::size_t>(y - box.y1) * stride + static_cast<std::size_t>(x - box.x1)];
    }
    std::uint32_t at(std::int32_t x, std::int32_t y) const noexcept {
        return pixels[static_cast<std::size_t>(y - box.y1) * stride + static_cast<std::size_t>(x - box.x1)];
    }
};

// `source` over `dest` with weight `alpha`: 255 gives the source, 0 the
// destination, others a per-channel blend rounded to nearest (RGB565 through
// 8-bit channels widened by bit replication).
std::uint32_t composite(std::uint32_t source, std::uint32_t dest, std::uint8_t alpha, std::uint8_t pixel_format);

// The four rasterisers of the bake. A glyph's coverage is weighed by its
// run's opacity.
void fill_rect(BakeCanvas& canvas, const scene::ir::FillRect& command);
void fill_round_rect(BakeCanvas& canvas, const scene::ir::FillRoundRect& command);
// False, drawing nothing, when the run reaches past `pool`, names a glyph
// beyond the pack's table or a glyph whose bitmap is not width x height.
bool draw_glyph_run(BakeCanvas& canvas, const scene::ir::DrawGlyphRun& command, std::span<const std::uint8_t> pool,
                    const font::FontPack& pack);

// Draws a stored (uncompressed) image 1:1 from the top-left corner of
// `dest`, copied, or blended by its alpha and `opacity`. True when done,
// also when nothing is to be drawn; false, drawing nothing, when the image's
// layout cannot be composited onto this canvas or the image is smaller than
// `dest` or its bytes do not hold what its size and stride promise.
bool blit_into_tile(BakeCanvas& canvas, const scene::ir::Box& dest, const image::EncodedImage& image,
                    std::uint8_t opacity, bool blend);

}  // namespace qenc::bake
