/*
 * Blends one RGBA image into another in place: the overlap of the two is worked out in canvas
 * coordinates, then blended pixel by pixel in integer arithmetic. If either buffer does not match
 * its dimensions, the canvas is left untouched.
 */
#include "image/composite.hpp"

#include <algorithm>

namespace qenc::image {

namespace {

void blend(std::uint8_t* dst, const std::uint8_t* src) noexcept {
    const std::uint32_t sa = src[3];
    // Needed for more than speed: with a transparent canvas pixel, a would be 0 and the division
    // below would fail.
    if (sa == 0) return;
    if (sa == 255) {
        std::copy_n(src, 4, dst);
        return;
    }
    // Example: source 200 at alpha 128 over canvas 100 at alpha 128 gives kept = 16383 / 255 = 64,
    // a = 192 and colour 32096 / 192 = 167. a never exceeds 255, so the casts lose nothing.
    const std::uint32_t kept = (dst[3] * (255u - sa) + 127u) / 255u;
    const std::uint32_t a = sa + kept;
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * sa + dst[c] * kept + a / 2) / a);
    dst[3] = static_cast<std::uint8_t>(a);
}

bool well_formed(const RgbaImage& image) noexcept {
    return image.pixels.size() == std::uint64_t{image.width} * image.height * 4u;
}

}  // namespace

void composite_over(RgbaImage& canvas, const RgbaImage& source, std::int64_t x, std::int64_t y) noexcept {
    if (!well_formed(canvas) || !well_formed(source)) return;
    // Past the far edges nothing overlaps; below them every sum fits in 64 bits.
    if (x >= std::int64_t{canvas.width} || y >= std::int64_t{canvas.height}) return;
    // The overlap in canvas coordinates.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(x + std::int64_t{source.width}, canvas.width);
    const std::int64_t y1 = std::min<std::int64_t>(y + std::int64_t{source.height}, canvas.height);
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int64_t row = y0; row < y1; ++row) {
        std::uint8_t* dst = canvas.pixels.data() +
                            (static_cast<std::uint64_t>(row) * canvas.width + static_cast<std::uint64_t>(x0)) * 4u;
        // A negative x skips source columns: x = -3 gives x0 = 0 and starts at source column 3.
        const std::uint8_t* src =
            source.pixels.data() +
            (static_cast<std::uint64_t>(row - y) * source.width + static_cast<std::uint64_t>(x0 - x)) * 4u;
        for (std::int64_t col = x0; col < x1; ++col, dst += 4, src += 4) blend(dst, src);
    }
}

}  // namespace qenc::image
