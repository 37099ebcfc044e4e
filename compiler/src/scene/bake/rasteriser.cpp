/*
 * Renders draw commands in software onto a BakeCanvas, one u32 per pixel, in RGB565 or RGB888.
 * Each rasteriser widens its box to a 32-bit Rect, clips it to the canvas box and walks the
 * remaining pixels in screen coordinates. A pixel's colour and 8-bit weight go through put, which
 * overwrites or blends through composite; opaque solid fills and unblended image copies write
 * directly. Blending reads what is already there, so the canvas must first come from filled and
 * the commands must be drawn in their order. The glyph and image routines check their input before
 * the first write and return false on refusal.
 */
#include "scene/bake/rasteriser.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "binary/record.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"

namespace qenc::bake {

namespace {

using scene::ir::Box;

// A rectangle in 32 bits, so insets and sums of i16 edges cannot wrap.
struct Rect {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;

    // Crossed edges count as empty too, since intersect and inset can yield x1 above x2; width and
    // height are then negative, so test this before using them as sizes.
    bool empty() const noexcept { return !(x1 < x2 && y1 < y2); }
    std::int32_t width() const noexcept { return x2 - x1; }
    std::int32_t height() const noexcept { return y2 - y1; }
};

Rect rect_of(const Box& box) noexcept { return Rect{box.x1, box.y1, box.x2, box.y2}; }

Rect intersect(const Rect& a, const Rect& b) noexcept {
    // Disjoint inputs give crossed edges: columns 0 to 4 and 6 to 9 yield x1 = 6, x2 = 4, over
    // which the drawing loops run zero times.
    return Rect{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

Rect inset(const Rect& r, std::int32_t by) noexcept { return Rect{r.x1 + by, r.y1 + by, r.x2 - by, r.y2 - by}; }

bool is_rgb565(std::uint8_t pixel_format) noexcept {
    return pixel_format == format::layouts().common.pixel_format.rgb565;
}

std::uint32_t blend_channel(std::uint32_t s, std::uint32_t d, std::uint32_t a) noexcept {
    // Adding 127, half of 255, turns the truncating division into rounding to nearest: s = 200, d
    // = 100, a = 128 gives 38427 / 255 = 150.
    return (s * a + d * (255 - a) + 127) / 255;
}

// The top bits are repeated at the bottom so that full scale stays full scale: 31 becomes 248 + 7
// = 255, and in widen6 63 becomes 252 + 3 = 255.
std::uint32_t widen5(std::uint32_t v) noexcept { return v * 8 + v / 4; }
std::uint32_t widen6(std::uint32_t v) noexcept { return v * 4 + v / 16; }

// The 4 x 4 ordered-dither thresholds, by screen row and column modulo 4.
constexpr std::uint32_t kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// One channel of a gradient at step t of n (n > 0).
std::uint32_t gradient_channel(std::uint32_t c1, std::uint32_t c2, std::int64_t t, std::int64_t n) noexcept {
    // Signed, because a falling channel makes to - from negative. For t in 0..n the whole
    // numerator stays at or above zero, so the division rounds to nearest: 10 to 20 at t = 1, n =
    // 4 gives 52 / 4 = 13.
    const std::int64_t from = c1;
    const std::int64_t to = c2;
    return static_cast<std::uint32_t>(((to - from) * t + n * from + n / 2) / n);
}

// The same on a 5- or 6-bit channel, rounded up where the remainder beats
// the pixel's dither threshold.
std::uint32_t dithered_channel(std::uint32_t c1, std::uint32_t c2, std::int64_t t, std::int64_t n,
                               std::uint32_t threshold) noexcept {
    const std::int64_t from = c1;
    const std::int64_t to = c2;
    const std::int64_t numerator = n * from + (to - from) * t;
    std::int64_t q = numerator / n;
    const std::int64_t r = numerator % n;
    // Compares the fraction r / n with (2 * threshold + 1) / 32. For 0 to 31 at t = 50, n = 100, q
    // is 15 and r is 50, so thresholds 0 to 7 round up to 16 and 8 to 15 stay: half the pixels of
    // a 4 x 4 cell. At t = n the remainder is 0, so the end colour is exact and the channel cannot
    // outgrow its bits.
    if (r * 32 > (2 * std::int64_t{threshold} + 1) * n) q += 1;
    return static_cast<std::uint32_t>(q);
}

std::uint32_t gradient_color(const scene::ir::FillRect& command, bool rgb565, std::int64_t t, std::int64_t n,
                             std::int32_t x, std::int32_t y) noexcept {
    const std::uint32_t c1 = command.color;
    const std::uint32_t c2 = command.grad_color;
    if (!rgb565) {
        return gradient_channel((c1 >> 16) & 0xFF, (c2 >> 16) & 0xFF, t, n) << 16 |
               gradient_channel((c1 >> 8) & 0xFF, (c2 >> 8) & 0xFF, t, n) << 8 |
               gradient_channel(c1 & 0xFF, c2 & 0xFF, t, n);
    }
    // Screen coordinates, not box offsets, pick the threshold, so neighbouring gradients share one
    // pattern; the mask also keeps a negative coordinate within 0..3.
    const std::uint32_t b = kDither[y & 3][x & 3];
    return dithered_channel((c1 >> 11) & 31, (c2 >> 11) & 31, t, n, b) << 11 |
           dithered_channel((c1 >> 5) & 63, (c2 >> 5) & 63, t, n, b) << 5 | dithered_channel(c1 & 31, c2 & 31, t, n, b);
}

// Writes `color` at full weight, else composites it.
void put(BakeCanvas& canvas, std::int32_t x, std::int32_t y, std::uint32_t color, std::uint8_t alpha) {
    std::uint32_t& pixel = canvas.at(x, y);
    pixel = alpha == 255 ? color : composite(color, pixel, alpha, canvas.pixel_format);
}

// How much of the pixel centred at (px, py) a rounded rectangle covers:
// 1 outside the corner zones, else the distance to the corner's arc.
double corner_coverage(const Rect& r, std::int32_t radius, double px, double py) noexcept {
    if (radius <= 0) return 1.0;
    const double left = static_cast<double>(r.x1 + radius);
    const double right = static_cast<double>(r.x2 - radius);
    const double top = static_cast<double>(r.y1 + radius);
    const double bottom = static_cast<double>(r.y2 - radius);
    const bool in_x = px < left || px >= right;
    const bool in_y = py < top || py >= bottom;
    if (!(in_x && in_y)) return 1.0;
    const double dx = px - (px < left ? left : right);
    const double dy = py - (py < top ? top : bottom);
    // The half pixel makes coverage fall from 1 to 0 over one pixel centred on the arc. With
    // radius 4 and the rectangle at the origin, pixel (1, 0) has dx = -2.5, dy = -3.5, a distance
    // of 4.30 and so a coverage of about 0.20.
    const double coverage = static_cast<double>(radius) + 0.5 - std::sqrt(dx * dx + dy * dy);
    return std::min(1.0, std::max(0.0, coverage));
}

// A radius limited to half the smaller side of `r`; 0 for no radius or an empty rectangle.
std::int32_t clamp_radius(std::int32_t radius, const Rect& r) noexcept {
    if (radius == 0 || r.empty()) return 0;
    // Beyond half the smaller side the corner zones would overlap: a 20 x 9 rectangle limits a
    // radius of 50 to 4.
    return std::min(radius, std::min(r.width(), r.height()) / 2);
}

// The colour of one pixel of a stored image, and its alpha.
struct SourcePixel {
    std::uint32_t color = 0;
    // Stays at 255 for formats without alpha, so opacity alone sets their weight.
    std::uint32_t alpha = 255;
};

}  // namespace

BakeCanvas BakeCanvas::filled(Box box, std::uint8_t pixel_format, std::uint32_t fill) {
    const Rect r = rect_of(box);
    BakeCanvas canvas;
    canvas.stride = static_cast<std::uint32_t>(r.width());
    canvas.box = box;
    canvas.pixel_format = pixel_format;
    canvas.pixels.assign(static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height()), fill);
    return canvas;
}

std::uint32_t composite(std::uint32_t source, std::uint32_t dest, std::uint8_t alpha, std::uint8_t pixel_format) {
    if (alpha == 255) return source;
    if (alpha == 0) return dest;
    if (!is_rgb565(pixel_format)) {
        return blend_channel((source >> 16) & 0xFF, (dest >> 16) & 0xFF, alpha) << 16 |
               blend_channel((source >> 8) & 0xFF, (dest >> 8) & 0xFF, alpha) << 8 |
               blend_channel(source & 0xFF, dest & 0xFF, alpha);
    }
    const std::uint32_t r = blend_channel(widen5((source >> 11) & 31), widen5((dest >> 11) & 31), alpha);
    const std::uint32_t g = blend_channel(widen6((source >> 5) & 63), widen6((dest >> 5) & 63), alpha);
    const std::uint32_t b = blend_channel(widen5(source & 31), widen5(dest & 31), alpha);
    // Each blended channel is scaled back to 5 or 6 bits with rounding; division binds tighter
    // than the shift, so the shift moves the finished channel.
    return (r * 31 + 127) / 255 << 11 | (g * 63 + 127) / 255 << 5 | (b * 31 + 127) / 255;
}

void fill_rect(BakeCanvas& canvas, const scene::ir::FillRect& command) {
    if (command.opacity == 0) return;
    const Rect box = rect_of(command.box);
    const Rect area = intersect(box, rect_of(canvas.box));
    if (area.empty()) return;
    const auto& dirs = format::layouts().qsb.grad_dir;
    const bool vertical = command.grad_dir == dirs.vertical;
    const bool horizontal = command.grad_dir == dirs.horizontal;
    // Taken from the full box, not the clipped area, so a canvas that holds part of a gradient
    // gets the same colours there. Any other direction gives 0 and so a solid fill.
    const std::int64_t length = vertical ? box.height() : horizontal ? box.width() : 0;
    // Two pixels are the least that keep length - 1, the divisor in gradient_color, above zero; a
    // one-pixel gradient falls back to the plain colour.
    const bool gradient = (vertical || horizontal) && length >= 2;
    const bool rgb565 = is_rgb565(canvas.pixel_format);
    if (!gradient && command.opacity == 255) {
        for (std::int32_t y = area.y1; y < area.y2; ++y) {
            std::uint32_t* row = &canvas.at(area.x1, y);
            std::fill(row, row + area.width(), command.color);
        }
        return;
    }
    for (std::int32_t y = area.y1; y < area.y2; ++y) {
        for (std::int32_t x = area.x1; x < area.x2; ++x) {
            std::uint32_t color = command.color;
            if (gradient) {
                const std::int64_t t = vertical ? y - box.y1 : x - box.x1;
                // Dividing by length - 1 puts both end colours on real pixels: in a box 5 high
                // with a vertical gradient, t runs from 0 to 4 and row 4 gets grad_color exactly.
                color = gradient_color(command, rgb565, t, length - 1, x, y);
            }
            put(canvas, x, y, color, command.opacity);
        }
    }
}

void fill_round_rect(BakeCanvas& canvas, const scene::ir::FillRoundRect& command) {
    const Rect box = rect_of(command.box);
    if (box.empty() || command.opacity == 0) return;
    const std::int32_t w = command.stroke_width;
    const std::int32_t radius = command.radius;
    const auto& modes = format::layouts().qsb.stroke_mode;

    // The outer shape is always the box; a stroke cuts the inner one out.
    const Rect outer = box;
    std::int32_t ro = clamp_radius(radius, box);
    const bool stroked = w > 0;
    Rect inner;
    std::int32_t ri = 0;
    if (stroked) {
        // A stroke of half the smaller side or more leaves this empty; nothing is then cut out and
        // the shape is solid.
        inner = inset(box, w);
        if (command.stroke_mode == modes.center) {
            // The radius belongs to the stroke's middle line, c inside the box. c and w / 2 add up
            // to w, so both arcs share a centre: in a large box, radius 10 and w = 3 give c = 2,
            // ro = 12, ri = 9.
            const std::int32_t c = (w + 1) / 2;
            const std::int32_t rc = clamp_radius(radius, inset(box, c));
            ro = rc + c;
            ri = std::max(rc - w / 2, 0);
        } else if (command.stroke_mode == modes.outside) {
            // Here the radius belongs to the inner edge, so the outer arc is w larger: 10 and 3
            // give ri = 10, ro = 13.
            const std::int32_t ri0 = clamp_radius(radius, inner);
            ro = ri0 + w;
            ri = ri0;
        } else {
            // The radius is the outer edge's; a stroke at least as wide leaves square inner
            // corners.
            ri = std::max(ro - w, 0);
        }
    }
    // Needed when the stroke uses up the box: a 4 x 4 box with w = 5 in outside mode has ri0 = 0
    // and ro = 5, cut here to 2.
    ro = std::min(ro, std::min(box.width(), box.height()) / 2);
    if (!inner.empty()) ri = std::min(ri, std::min(inner.width(), inner.height()) / 2);

    const Rect area = intersect(box, rect_of(canvas.box));
    for (std::int32_t y = area.y1; y < area.y2; ++y) {
        const double py = static_cast<double>(y) + 0.5;
        for (std::int32_t x = area.x1; x < area.x2; ++x) {
            const double px = static_cast<double>(x) + 0.5;
            double coverage = corner_coverage(outer, ro, px, py);
            if (stroked && !inner.empty() && x >= inner.x1 && x < inner.x2 && y >= inner.y1 && y < inner.y2) {
                // Subtracting the inner shape leaves the ring, smoothed on both edges; in the
                // middle both coverages are 1, so the pixel ends up skipped.
                coverage = std::max(0.0, coverage - corner_coverage(inner, ri, px, py));
            }
            const auto a8 = static_cast<std::uint32_t>(coverage * 255.0 + 0.5);
            // t / 255 is coverage times opacity, rounded to nearest, and t below 255 means weight
            // 0. Coverage 51 at opacity 128 gives 6655 / 255 = 26.
            const std::uint32_t t = a8 * command.opacity + 127;
            if (t < 255) continue;
            put(canvas, x, y, command.color, static_cast<std::uint8_t>(t / 255));
        }
    }
}

bool draw_glyph_run(BakeCanvas& canvas, const scene::ir::DrawGlyphRun& command, std::span<const std::uint8_t> pool,
                    const font::FontPack& pack) {
    const auto& header = format::layouts().qsb.glyph_run_header;
    const auto& record = format::layouts().qsb.glyph_run_glyph;
    // Held in 64 bits so that a large offset cannot wrap around and pass the bounds checks below,
    // which the unchecked field reads rely on.
    const std::uint64_t base = command.run_off;
    if (base + header.size_bytes > pool.size()) return false;
    const std::uint16_t count = *binary::get_field<std::uint16_t>(pool, base, header.glyph_count);
    const std::uint64_t first = base + header.size_bytes;
    if (first + std::uint64_t{count} * record.size_bytes > pool.size()) return false;
    const std::vector<font::Glyph>& glyphs = *pack.glyphs;
    // Checked in full before anything is drawn, so a refused run leaves the canvas as it was.
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = first + std::size_t{i} * record.size_bytes;
        const std::uint16_t id = *binary::get_field<std::uint16_t>(pool, at, record.glyph_id);
        if (id >= glyphs.size()) return false;
        const font::Glyph& glyph = glyphs[id];
        const std::size_t pixels = std::size_t{glyph.width} * glyph.height;
        // An empty bitmap is allowed whatever the glyph's size and is skipped when drawing; others
        // are indexed by width and height, so their length must match.
        if (!glyph.coverage.empty() && glyph.coverage.size() != pixels) return false;
    }
    const Rect clip = intersect(rect_of(command.box), rect_of(canvas.box));
    // Tested after the checks above, so a malformed run is refused even when it would show
    // nothing.
    if (clip.empty()) return true;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = first + std::size_t{i} * record.size_bytes;
        const font::Glyph& glyph = glyphs[*binary::get_field<std::uint16_t>(pool, at, record.glyph_id)];
        if (glyph.coverage.empty()) continue;
        // Glyph positions are signed offsets from the box's top-left corner; whatever reaches
        // outside the box is cut by clip.
        const std::int32_t left = command.box.x1 + std::int32_t{*binary::get_field<std::int16_t>(pool, at, record.x)};
        const std::int32_t top = command.box.y1 + std::int32_t{*binary::get_field<std::int16_t>(pool, at, record.y)};
        const Rect area = intersect(Rect{left, top, left + glyph.width, top + glyph.height}, clip);
        for (std::int32_t y = area.y1; y < area.y2; ++y) {
            // Rows and columns count from the unclipped glyph corner, so a glyph cut at the left
            // or top still reads the matching bitmap bytes.
            const std::uint8_t* row = glyph.coverage.data() + static_cast<std::size_t>(y - top) * glyph.width;
            for (std::int32_t x = area.x1; x < area.x2; ++x) {
                // The run's opacity weighs its coverage, as the device draws it.
                const std::uint8_t c = num::mul8(row[x - left], command.opacity);
                if (c != 0) put(canvas, x, y, command.color, c);
            }
        }
    }
    return true;
}

bool blit_into_tile(BakeCanvas& canvas, const Box& dest, const image::EncodedImage& image, std::uint8_t opacity,
                    bool blend) {
    const Rect box = rect_of(dest);
    const Rect area = intersect(box, rect_of(canvas.box));
    // A plain copy ignores opacity, so zero ends the work only when blending. A non-empty area
    // also means a non-empty box, which height - 1 below relies on.
    if (area.empty() || (blend && opacity == 0)) return true;

    const auto& formats = format::layouts().common.pixel_format;
    const bool rgb565 = is_rgb565(canvas.pixel_format);
    std::uint32_t bytes_per_pixel = 0;
    bool alpha_plane = false;  // rgb565 with an A8 plane after the pixels
    bool alpha_byte = false;   // argb8888: alpha in each pixel's fourth byte
    if (rgb565 && image.pixel_format == formats.rgb565) {
        bytes_per_pixel = 2;
    } else if (rgb565 && blend && image.pixel_format == formats.rgb565_a8) {
        bytes_per_pixel = 2;
        alpha_plane = true;
    } else if (!rgb565 && image.pixel_format == formats.rgb888) {
        bytes_per_pixel = 3;
    } else if (!rgb565 && blend && image.pixel_format == formats.argb8888) {
        bytes_per_pixel = 4;
        alpha_byte = true;
    } else {
        return false;
    }

    // The image must hold the whole box: its size, and the bytes its stride
    // and alpha plane promise.
    const std::uint64_t width = static_cast<std::uint64_t>(box.width());
    const std::uint64_t height = static_cast<std::uint64_t>(box.height());
    if (image.width < width || image.height < height) return false;
    if (std::uint64_t{image.stride} < width * bytes_per_pixel) return false;
    // The last row needs only its pixels, not a full stride: 10 x 4 at 2 bytes per pixel with
    // stride 32 needs 3 * 32 + 20 = 116 bytes.
    if ((height - 1) * image.stride + width * bytes_per_pixel > image.data.size()) return false;
    // The plane starts at byte aux and holds one byte per pixel, with rows image.width apart
    // whatever the pixel stride.
    if (alpha_plane && std::uint64_t{image.aux} + (height - 1) * image.width + width > image.data.size()) return false;

    const std::uint8_t* data = image.data.data();
    for (std::int32_t y = area.y1; y < area.y2; ++y) {
        const std::size_t row = static_cast<std::size_t>(y - box.y1);
        const std::uint8_t* pixels = data + row * image.stride;
        const std::uint8_t* alphas = alpha_plane ? data + image.aux + row * image.width : nullptr;
        for (std::int32_t x = area.x1; x < area.x2; ++x) {
            const std::size_t column = static_cast<std::size_t>(x - box.x1);
            const std::uint8_t* p = pixels + column * bytes_per_pixel;
            SourcePixel source;
            if (bytes_per_pixel == 2) {
                source.color = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
            } else {
                source.color = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
            }
            if (alpha_plane) source.alpha = alphas[column];
            if (alpha_byte) source.alpha = p[3];
            if (!blend) {
                canvas.at(x, y) = source.color;
                continue;
            }
            const std::uint32_t weight = source.alpha * opacity;
            // Below 128 the rounded weight is 0: 127 + 127 = 254 gives 0, while 128 + 127 = 255
            // gives 1.
            if (weight < 128) continue;
            put(canvas, x, y, source.color, static_cast<std::uint8_t>((weight + 127) / 255));
        }
    }
    return true;
}

}  // namespace qenc::bake
