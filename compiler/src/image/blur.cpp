/*
 * Blurs a rectangle of an RGBA image in two one-dimensional passes, so the cost per pixel grows
 * with the number of taps and not with its square. The whole-image call is the same code with a
 * rectangle covering the image. For each output row, weighted source rows are summed into columns,
 * those sums are laid out with repeated edges, and a second weighted sum across them gives the
 * bytes. The three scratch buffers are reused from row to row.
 */
#include "image/blur.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/num.hpp"

namespace qenc::image {

namespace {

// Normalised weights of taps -radius .. radius.
std::vector<float> kernel(float sigma, std::uint32_t radius) {
    std::vector<float> weights(2 * std::size_t{radius} + 1);
    const float denominator = 2.0f * sigma * sigma;
    float sum = 0.0f;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Both operands become signed first, because i - radius would wrap for the taps left of
        // the centre.
        const float k = static_cast<float>(static_cast<std::int64_t>(i) - static_cast<std::int64_t>(radius));
        weights[i] = std::exp(-(k * k) / denominator);
        sum += weights[i];
    }
    for (float& w : weights) w /= sum;
    return weights;
}

// Needs size >= 1, since std::clamp requires its upper bound not to lie below 0. The blur loops
// run only for a non-empty rectangle, which implies a non-empty image.
std::uint64_t clamp_index(std::int64_t i, std::uint32_t size) noexcept {
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(i, 0, std::int64_t{size} - 1));
}

}  // namespace

std::uint32_t blur_radius(float sigma) noexcept {
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(sigma > 0.0f)) return 0;
    // For example, sigma 1.5 gives ceil(4.5) = 5, and sigma 400 gives 1200, capped to 1024.
    return std::min(num::round_ceil<std::uint32_t>(3.0f * sigma), kMaxBlurRadius);
}

RgbaImage gaussian_blur(const RgbaImage& image, float sigma) {
    return gaussian_blur_rect(image, sigma, PixelRect{0, 0, image.width, image.height});
}

RgbaImage gaussian_blur_rect(const RgbaImage& image, float sigma, PixelRect rect) {
    if (image.empty() || image.pixels.size() != std::uint64_t{image.width} * image.height * 4u) return RgbaImage{};
    // The origin is clamped before the size, so the subtractions below cannot wrap. In an image
    // 100 wide, x = 90 with width 50 becomes width 10, and x = 120 becomes x = 100 with width 0.
    rect.x = std::min(rect.x, image.width);
    rect.y = std::min(rect.y, image.height);
    rect.width = std::min(rect.width, image.width - rect.x);
    rect.height = std::min(rect.height, image.height - rect.y);

    RgbaImage out;
    out.width = rect.width;
    out.height = rect.height;
    // Every byte is written below.
    out.pixels = ByteBuffer::for_overwrite(static_cast<std::size_t>(std::uint64_t{rect.width} * rect.height * 4u));
    if (out.pixels.empty()) return out;

    const std::uint32_t radius = blur_radius(sigma);
    const std::uint64_t row_bytes = std::uint64_t{image.width} * 4u;
    const std::uint64_t out_row = std::uint64_t{rect.width} * 4u;
    if (radius == 0) {
        for (std::uint32_t y = 0; y < rect.height; ++y) {
            std::copy_n(image.pixels.data() + (std::uint64_t{rect.y} + y) * row_bytes + std::uint64_t{rect.x} * 4u,
                        out_row, out.pixels.data() + y * out_row);
        }
        return out;
    }
    const std::vector<float> weights = kernel(sigma, radius);

    // The columns the horizontal pass reads: the part widened by the radius,
    // within the image.
    const std::uint32_t first_col = rect.x - std::min(rect.x, radius);
    // With x = 5, width 4, radius 3 and an image 10 wide, first_col is 2 and end_col is min(12,
    // 10) = 10, so 8 columns are summed.
    const std::uint32_t end_col =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{rect.x} + rect.width + radius, image.width));
    const std::uint64_t span = std::uint64_t{end_col - first_col} * 4u;
    const std::uint64_t taps = weights.size();

    // One row at a time: the vertical sums of the columns read, the same row
    // widened by the radius on both sides with the edge pixels repeated, and
    // the horizontal sums of the output row.
    std::vector<float> column_sums(static_cast<std::size_t>(span));
    std::vector<float> padded(static_cast<std::size_t>((std::uint64_t{rect.width} + taps - 1) * 4u));
    std::vector<float> row_sums(static_cast<std::size_t>(out_row));

    for (std::uint32_t y = 0; y < rect.height; ++y) {
        const std::int64_t centre = std::int64_t{rect.y} + y;
        std::fill(column_sums.begin(), column_sums.end(), 0.0f);
        for (std::uint64_t k = 0; k < taps; ++k) {
            // Rows above the top come out negative and clamp to 0: for row 0 and radius 3 the taps
            // read rows 0, 0, 0, 0, 1, 2, 3.
            const std::uint64_t source_row = clamp_index(centre + static_cast<std::int64_t>(k) - radius, image.height);
            const std::uint8_t* src = image.pixels.data() + source_row * row_bytes + std::uint64_t{first_col} * 4u;
            const float w = weights[k];
            for (std::uint64_t i = 0; i < span; ++i) column_sums[i] += static_cast<float>(src[i]) * w;
        }

        const std::int64_t left = std::int64_t{rect.x} - radius;
        for (std::uint64_t j = 0; j < padded.size() / 4; ++j) {
            // The clamped column always lies in [first_col, end_col), so the subtraction stays
            // inside column_sums. In the example above, the 10 padded pixels map to indices 0 to
            // 7, then 7 twice more.
            const std::uint64_t col = clamp_index(left + static_cast<std::int64_t>(j), image.width) - first_col;
            std::copy_n(column_sums.data() + col * 4u, 4, padded.data() + j * 4u);
        }

        std::fill(row_sums.begin(), row_sums.end(), 0.0f);
        for (std::uint64_t k = 0; k < taps; ++k) {
            // Shifting the start by k pixels lines up tap k for the whole row at once; tap k =
            // radius falls on the output pixel's own column.
            const float* src = padded.data() + k * 4u;
            const float w = weights[k];
            for (std::uint64_t i = 0; i < out_row; ++i) row_sums[i] += src[i] * w;
        }
        std::uint8_t* dst = out.pixels.data() + y * out_row;
        for (std::uint64_t i = 0; i < out_row; ++i) dst[i] = num::round_half_away<std::uint8_t>(row_sums[i]);
    }
    return out;
}

}  // namespace qenc::image
