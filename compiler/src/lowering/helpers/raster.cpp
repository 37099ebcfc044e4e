/*
 * Averages RGBA8 images down to a target size and draws the frames of a rotating ring segment. For
 * the ring, create() works out once which pixels belong to it, with their angle and edge coverage,
 * and render() then only recolours those pixels in a canvas shared by all frames.
 * render_spinner_frames() drives the two and copies each frame out before the next one overwrites
 * it. Sizes are checked before the buffers are allocated, and a failed allocation of pixel data
 * comes back as a RasterError instead of an exception.
 */
#include "lowering/helpers/raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "core/num.hpp"

namespace qenc::helpers {

namespace {

constexpr std::uint8_t kRgb565 = 0;  // pixel format code
constexpr std::uint64_t kBytesPerPixel = 4;

// The byte count of a width x height RGBA8 image, when it can be addressed.
std::optional<std::uint64_t> image_bytes(std::uint32_t width, std::uint32_t height) {
    // A saturated product is above any addressable size too.
    const std::uint64_t bytes = num::sat_mul(std::uint64_t{width} * height, kBytesPerPixel);
    // The vector's own limit is tested here because reserve() beyond it throws length_error, which
    // the bad_alloc handlers below do not catch.
    if (bytes > Rgba8().max_size()) return std::nullopt;
    return bytes;
}

RasterError out_of_memory(std::string what) { return RasterError(RasterErrorKind::Memory, std::move(what)); }

// An angle in degrees brought into [0, 360), as fmod(fmod(a, 360) + 360, 360)
// computes it (the same bits: fmod is exact and only the addition rounds),
// without the library calls for the angles a ring produces.
double normalise_degrees(double angle) {
    // fmod keeps the sign of its argument, so the angle is now strictly between -360 and 360 and
    // one addition makes it non-negative.
    if (angle <= -360.0 || angle >= 360.0) angle = std::fmod(angle, 360.0);
    const double shifted = angle + 360.0;  // positive: angle is above -360
    // One subtraction is enough, as shifted is below 720: -90 becomes 270, and 90 goes through 450
    // back to 90. A tiny negative angle such as -1e-20 rounds to exactly 360 in the addition, and
    // >= turns it into 0, keeping 360 itself out of the range.
    return shifted >= 360.0 ? shifted - 360.0 : shifted;
}

// Sizes of 2^31 and more would wrap even 64 bits, so the limit is checked on the side.
constexpr std::uint32_t kSpinnerSizeLimit = 32768;  // the smallest size whose frame needs 2^32 bytes
// Together the two asserts pin the limit from both sides: 32767 needs 4294705156 bytes, which
// still fits, and 32768 needs exactly 2^32.
static_assert(std::uint64_t{kSpinnerSizeLimit - 1} * (kSpinnerSizeLimit - 1) * kBytesPerPixel <= 0xFFFFFFFFu);
static_assert(std::uint64_t{kSpinnerSizeLimit} * kSpinnerSizeLimit * kBytesPerPixel > 0xFFFFFFFFu);

// Callers must run this before they multiply size by size by 4: for a size of 2^31 that product is
// 2^64, which wraps to 0 and would pass for an empty frame.
std::optional<RasterError> refuse_spinner_size(std::uint32_t size) {
    if (size < kSpinnerSizeLimit) return std::nullopt;
    return RasterError(
        RasterErrorKind::Size,
        fmt::format("spinner frame of {}x{} pixels does not fit in 32 bits of bytes; the size must be below {}", size,
                    size, kSpinnerSizeLimit));
}

}  // namespace

// Target pixel t covers the source from floor(t * scale) to ceil((t + 1) * scale), in whole pixels
// with equal weight. Going from 5 columns to 2 the scale is 2.5, which gives [0, 3) and [2, 5), so
// source column 2 counts towards both.
std::expected<Rgba8, RasterError> downscale_rgba_area(std::span<const std::uint8_t> source,
                                                      std::uint32_t source_width, std::uint32_t source_height,
                                                      std::uint32_t target_width, std::uint32_t target_height) {
    const auto source_bytes = image_bytes(source_width, source_height);
    // The exact match is what keeps the pixel pointer below inside the source. It comes before the
    // test for an empty target, so a source of the wrong length is an error even when no pixels
    // are wanted.
    if (!source_bytes || source.size() != *source_bytes) {
        return std::unexpected(RasterError(
            RasterErrorKind::Source, fmt::format("source image of {}x{} pixels must hold {}x{}x4 bytes, not {}",
                                                 source_width, source_height, source_width, source_height,
                                                 source.size())));
    }
    if (target_width == 0 || target_height == 0) return Rgba8{};
    const auto target_bytes = image_bytes(target_width, target_height);
    if (!target_bytes) {
        return std::unexpected(
            out_of_memory(fmt::format("a {}x{} image does not fit in memory", target_width, target_height)));
    }

    const double sx = static_cast<double>(source_width) / target_width;
    const double sy = static_cast<double>(source_height) / target_height;
    Rgba8 target;
    // The column ranges are the same for every target row, so they are worked out once.
    std::vector<std::array<std::uint32_t, 2>> columns;  // source columns [x0, x1) of each target column
    try {
        // Every pixel is appended once, so no zero-filling is needed.
        target.reserve(*target_bytes);
        columns.reserve(target_width);
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            out_of_memory(fmt::format("a {}x{} image does not fit in memory", target_width, target_height)));
    }
    for (std::uint64_t tx = 0; tx < target_width; ++tx) {
        // The minimum keeps the last range inside the source if the product rounds to just above
        // the source width.
        columns.push_back({num::round_floor<std::uint32_t>(static_cast<double>(tx) * sx),
                           std::min(source_width, num::round_ceil<std::uint32_t>(static_cast<double>(tx + 1) * sx))});
    }

    constexpr std::array<std::uint8_t, 4> transparent{};
    for (std::uint64_t ty = 0; ty < target_height; ++ty) {
        const std::uint32_t y0 = num::round_floor<std::uint32_t>(static_cast<double>(ty) * sy);
        const std::uint32_t y1 =
            std::min(source_height, num::round_ceil<std::uint32_t>(static_cast<double>(ty + 1) * sy));
        for (const auto& [x0, x1] : columns) {
            // A source side of 0 makes the scale 0 and the range empty. Such pixels become
            // transparent, which also keeps the division by count below away from 0.
            if (y0 >= y1 || x1 <= x0) {
                target.insert(target.end(), transparent.begin(), transparent.end());
                continue;
            }
            // 64-bit sums: a large area cannot wrap them.
            std::array<std::uint64_t, 4> sums{};
            for (std::uint64_t y = y0; y < y1; ++y) {
                // y is 64 bits wide, so the offset is computed in 64 bits and does not wrap for
                // large images.
                const std::uint8_t* pixel = source.data() + (y * source_width + x0) * kBytesPerPixel;
                for (std::uint32_t x = x0; x < x1; ++x, pixel += kBytesPerPixel) {
                    for (std::size_t ch = 0; ch < 4; ++ch) sums[ch] += pixel[ch];
                }
            }
            // The range is not empty here, so count is at least 1, and a mean of bytes fits a byte
            // again. Values 0, 255, 255 and 255 give 765 / 4 = 191.
            const std::uint64_t count = std::uint64_t{y1 - y0} * (x1 - x0);
            for (const std::uint64_t sum : sums) target.push_back(static_cast<std::uint8_t>(sum / count));
        }
    }
    return target;
}

// The ring is laid out from the outside in: the outer radius is half the size less half the
// thickness and 2 pixels of margin, and the inner radius is one thickness less. Size 40 with
// thickness 4 gives a centre of 20 and radii 16 and 12.
std::expected<SpinnerRenderer, RasterError> SpinnerRenderer::create(std::uint32_t size, std::uint32_t thickness,
                                                                    std::uint32_t frames, std::uint32_t arc_color,
                                                                    std::optional<std::uint32_t> track_color,
                                                                    std::uint8_t pixel_format) {
    if (auto refused = refuse_spinner_size(size)) return std::unexpected(std::move(*refused));
    // 8-bit channels; rgb565 channels are widened by repeating their top
    // bits, so full intensity stays 255.
    const auto widen = [pixel_format](std::uint32_t word) {
        if (pixel_format == kRgb565) {
            // A 5-bit 16 becomes 128 | 4 = 132, and 31 becomes 248 | 7 = 255.
            const std::uint32_t r = word >> 11 & 0x1F, g = word >> 5 & 0x3F, b = word & 0x1F;
            return Rgb{static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
                       static_cast<std::uint8_t>(b << 3 | b >> 2)};
        }
        return Rgb{static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                   static_cast<std::uint8_t>(word)};
    };

    SpinnerRenderer out;
    out.size_ = size;
    out.frames_ = frames;
    out.arc_ = widen(arc_color);
    if (track_color) out.track_ = widen(*track_color);

    const std::uint64_t frame_bytes = std::uint64_t{size} * size * kBytesPerPixel;
    const double centre = size / 2.0;
    const double outer = centre - thickness / 2.0 - 2.0;
    const double inner = outer - thickness;
    try {
        out.canvas_.assign(frame_bytes, std::uint8_t{0});
        // The ring's area with a pixel of slack on both edges, so the list is
        // not moved while it grows.
        const double reach = std::max(outer + 1.0, 0.0);
        // A thickness too large for the size makes the radii negative, and their squares would
        // then count as area. Clamping to 0 prevents that.
        const double hole = std::max(inner - 1.0, 0.0);
        const double area = std::numbers::pi * (reach * reach - hole * hole) + 4.0 * size;
        // The estimate is capped at the frame's pixel count, which the slack could exceed for
        // small sizes. Size 40 with thickness 4 reserves 687 entries out of 1600 pixels.
        out.ring_.reserve(static_cast<std::size_t>(std::min(area, static_cast<double>(size) * size)));
        for (std::uint32_t row = 0; row < size; ++row) {
            // Distances are measured from pixel centres, hence the half.
            const double dy = (row + 0.5) - centre;
            for (std::uint32_t column = 0; column < size; ++column) {
                const double dx = (column + 0.5) - centre;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d < inner || d > outer) continue;
                double coverage = 1.0;
                // Coverage rises from 0.5 on the edge to 1 half a pixel inside the ring; with an
                // inner radius of 12, a distance of 12.2 gives 0.7. In a ring thinner than a pixel
                // both edges can apply, and the inner one wins.
                if (d < inner + 0.5) coverage = d - inner + 0.5;
                else if (d > outer - 0.5) coverage = (outer + 0.5) - d;
                if (coverage <= 0) continue;
                // Rows grow downwards, so atan2 yields angles that increase clockwise, from -180
                // to 180. The offset fits 32 bits because of the size check at the top.
                out.ring_.push_back(RingPixel{
                    std::atan2(dy, dx) * 180.0 / std::numbers::pi,
                    static_cast<std::uint32_t>((std::uint64_t{row} * size + column) * kBytesPerPixel),
                    num::saturating_cast<std::uint8_t>(std::clamp(coverage * 255.0, 0.0, 255.0)),
                });
            }
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            out_of_memory(fmt::format("a spinner frame of {}x{} pixels does not fit in memory", size, size)));
    }
    return out;
}

std::span<const std::uint8_t> SpinnerRenderer::render(std::uint32_t frame) {
    // Straight up is -90 degrees here. With 8 frames, frame 2 starts at 0, pointing right. The
    // division relies on a frame count above 0, which any valid frame number implies.
    const double start = static_cast<double>(frame) * 360.0 / frames_ - 90.0;
    const double span = normalise_degrees((start + 100.0) - start);
    constexpr Rgb kClear{};
    for (const RingPixel& pixel : ring_) {
        // Measuring from the arc's start and normalising handles arcs that cross the 180 degree
        // seam. For a start of 180, a pixel at -170 is -350 away, which becomes 10 and lies on the
        // arc.
        const bool on_arc = normalise_degrees(pixel.angle - start) < span;
        // Without a track the ring off the arc is transparent black; the
        // canvas is reused, so such pixels are cleared explicitly.
        const Rgb& color = on_arc ? arc_ : track_ ? *track_ : kClear;
        const std::uint8_t alpha = on_arc || track_ ? pixel.alpha : 0;
        std::uint8_t* bytes = canvas_.data() + pixel.offset;
        bytes[0] = color.r;
        bytes[1] = color.g;
        bytes[2] = color.b;
        bytes[3] = alpha;
    }
    return canvas_;
}

std::expected<std::vector<Rgba8>, RasterError> render_spinner_frames(std::uint32_t size, std::uint32_t thickness,
                                                                     std::uint32_t frames, std::uint32_t arc_color,
                                                                     std::optional<std::uint32_t> track_color,
                                                                     std::uint8_t pixel_format) {
    // Returning here also keeps a frame count of 0 away from the division in render().
    if (frames == 0) return std::vector<Rgba8>{};
    // create() makes the same check, but the byte counts below are needed before it runs.
    if (auto refused = refuse_spinner_size(size)) return std::unexpected(std::move(*refused));
    const std::uint64_t frame_bytes = std::uint64_t{size} * size * kBytesPerPixel;
    // Both factors are below 2^32, so the product fits 64 bits.
    const std::uint64_t total_bytes = frame_bytes * frames;
    const auto too_large = [&] {
        return out_of_memory(
            fmt::format("{} spinner frames of {} bytes each do not fit in memory", frames, frame_bytes));
    };
    // Refusing an impossible total here avoids building the ring, and keeps the total within what
    // a single byte vector could hold.
    if (total_bytes > Rgba8().max_size()) return std::unexpected(too_large());

    auto renderer = SpinnerRenderer::create(size, thickness, frames, arc_color, track_color, pixel_format);
    if (!renderer) return std::unexpected(std::move(renderer.error()));
    std::vector<Rgba8> out;
    try {
        out.reserve(frames);
        for (std::uint32_t k = 0; k < frames; ++k) {
            const std::span<const std::uint8_t> frame = renderer->render(k);
            // The copy is needed because the span views the renderer's canvas, which the next turn
            // redraws.
            out.emplace_back(frame.begin(), frame.end());
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(too_large());
    }
    return out;
}

}  // namespace qenc::helpers
