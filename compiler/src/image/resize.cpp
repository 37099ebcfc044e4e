#include "image/resize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "core/num.hpp"

namespace qenc::image {

namespace {

constexpr float kLanczosA = 3.0f;

float sinc(float x) noexcept {
    if (x == 0.0f) return 1.0f;
    const float a = x * std::numbers::pi_v<float>;
    return std::sin(a) / a;
}

// The source window and normalised weights of every output position of one axis.
struct AxisWeights {
    std::vector<std::uint32_t> left;     // first source index, per output
    std::vector<std::uint32_t> count;    // window length, per output
    std::vector<std::size_t> offset;     // start in `weights`, per output
    std::vector<float> weights;
};

// Outputs first .. first + count - 1 of a resize of `source` positions to
// `target`: a window of a larger resize costs only what the window needs.
AxisWeights axis_weights(std::uint32_t source, std::uint64_t target, std::uint64_t first, std::uint32_t count) {
    AxisWeights axis;
    axis.left.resize(count);
    axis.count.resize(count);
    axis.offset.resize(count);

    const float ratio = static_cast<float>(source) / static_cast<float>(target);
    // Shrinking widens the kernel so that every source pixel contributes.
    const float scale = std::max(ratio, 1.0f);
    const float support = kLanczosA * scale;
    const std::int64_t last = static_cast<std::int64_t>(source) - 1;

    for (std::uint32_t out = 0; out < count; ++out) {
        const float centre = (static_cast<float>(first + out) + 0.5f) * ratio;
        const std::int64_t left = std::clamp(static_cast<std::int64_t>(std::floor(centre - support)),
                                             std::int64_t{0}, last);
        const std::int64_t right = std::clamp(static_cast<std::int64_t>(std::ceil(centre + support)), left + 1,
                                              static_cast<std::int64_t>(source));
        const float position = centre - 0.5f;

        const std::size_t start = axis.weights.size();
        float sum = 0.0f;
        for (std::int64_t i = left; i < right; ++i) {
            const float w = lanczos3((static_cast<float>(i) - position) / scale);
            axis.weights.push_back(w);
            sum += w;
        }
        const std::size_t n = axis.weights.size() - start;
        if (sum != 0.0f) {
            for (std::size_t k = start; k < axis.weights.size(); ++k) axis.weights[k] /= sum;
        } else {
            // Cannot happen for a window around the centre; averaging keeps it safe.
            for (std::size_t k = start; k < axis.weights.size(); ++k) axis.weights[k] = 1.0f / static_cast<float>(n);
        }
        axis.left[out] = static_cast<std::uint32_t>(left);
        axis.count[out] = static_cast<std::uint32_t>(n);
        axis.offset[out] = start;
    }
    return axis;
}

std::uint8_t to_u8(float v) noexcept {
    const float c = std::clamp(v, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(std::round(c));
}

}  // namespace

float lanczos3(float x) noexcept {
    if (std::fabs(x) >= kLanczosA) return 0.0f;
    return sinc(x) * sinc(x / kLanczosA);
}

namespace {

// The width x height window at (x, y) of source resized to full_width x
// full_height; the caller keeps the window inside the full size.
RgbaImage resize_window(const RgbaImage& source, std::uint64_t full_width, std::uint64_t full_height, std::uint64_t x,
                        std::uint64_t y, std::uint32_t width, std::uint32_t height) {
    const AxisWeights rows = axis_weights(source.height, full_height, y, height);
    const AxisWeights cols = axis_weights(source.width, full_width, x, width);

    RgbaImage out;
    out.width = width;
    out.height = height;
    // Every byte is written below.
    out.pixels = ByteBuffer::for_overwrite(static_cast<std::size_t>(std::uint64_t{width} * height * 4u));

    const std::uint64_t src_row = std::uint64_t{source.width} * 4u;
    // One row of the vertical pass at a time: the full intermediate image
    // would cost four floats per pixel of a source-wide, target-high image.
    std::vector<float> line(static_cast<std::size_t>(src_row));

    for (std::uint32_t y_out = 0; y_out < height; ++y_out) {
        std::fill(line.begin(), line.end(), 0.0f);
        const float* wy = rows.weights.data() + rows.offset[y_out];
        for (std::uint32_t k = 0; k < rows.count[y_out]; ++k) {
            const std::uint8_t* src = source.pixels.data() + (std::uint64_t{rows.left[y_out]} + k) * src_row;
            const float w = wy[k];
            for (std::uint64_t i = 0; i < src_row; ++i) line[i] += static_cast<float>(src[i]) * w;
        }

        std::uint8_t* dst = out.pixels.data() + std::uint64_t{y_out} * width * 4u;
        for (std::uint32_t x_out = 0; x_out < width; ++x_out) {
            const float* wx = cols.weights.data() + cols.offset[x_out];
            const float* px = line.data() + std::uint64_t{cols.left[x_out]} * 4u;
            float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
            for (std::uint32_t k = 0; k < cols.count[x_out]; ++k, px += 4) {
                const float w = wx[k];
                r += px[0] * w;
                g += px[1] * w;
                b += px[2] * w;
                a += px[3] * w;
            }
            dst[x_out * 4u] = to_u8(r);
            dst[x_out * 4u + 1] = to_u8(g);
            dst[x_out * 4u + 2] = to_u8(b);
            dst[x_out * 4u + 3] = to_u8(a);
        }
    }
    return out;
}

bool resizable(const RgbaImage& source) noexcept {
    return !source.empty() && source.pixels.size() == std::uint64_t{source.width} * source.height * 4u;
}

// n * scale_num / scale_den rounded half away from zero, at least 1; exact in
// 128 bits for every u32 operand.
std::uint64_t scaled_side(std::uint64_t n, std::uint64_t scale_num, std::uint64_t scale_den) noexcept {
    const num::u128 product = static_cast<num::u128>(n) * scale_num;
    const num::u128 rounded = (2 * product + scale_den) / (2 * static_cast<num::u128>(scale_den));
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(rounded), 1);
}

}  // namespace

RgbaImage resize_lanczos3(RgbaImage source, std::uint32_t width, std::uint32_t height) {
    if (source.width == width && source.height == height) return source;
    if (!resizable(source) || width == 0 || height == 0) return RgbaImage{};
    return resize_window(source, width, height, 0, 0, width, height);
}

FitSize contain_size(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                     std::uint32_t height) noexcept {
    if (source_width == 0 || source_height == 0 || width == 0 || height == 0) return {0, 0};
    // Compare the aspect ratios exactly: sw / sh <= W / H. The scaled side
    // cannot pass the target's, the clamp only says so.
    if (std::uint64_t{source_width} * height <= std::uint64_t{source_height} * width) {
        const std::uint64_t w = std::min<std::uint64_t>(scaled_side(source_width, height, source_height), width);
        return {static_cast<std::uint32_t>(w), height};
    }
    const std::uint64_t h = std::min<std::uint64_t>(scaled_side(source_height, width, source_width), height);
    return {width, static_cast<std::uint32_t>(h)};
}

RgbaImage resize_contain(RgbaImage source, std::uint32_t width, std::uint32_t height) {
    const FitSize size = contain_size(source.width, source.height, width, height);
    return resize_lanczos3(std::move(source), size.width, size.height);
}

RgbaImage resize_cover(RgbaImage source, std::uint32_t width, std::uint32_t height) {
    if (source.width == width && source.height == height) return source;
    if (!resizable(source) || width == 0 || height == 0) return RgbaImage{};
    // The scaled source covers the target along one axis exactly and
    // overhangs along the other, by at least 0 after rounding.
    std::uint64_t full_width = width;
    std::uint64_t full_height = height;
    if (std::uint64_t{source.width} * height >= std::uint64_t{source.height} * width) {
        full_width = std::max<std::uint64_t>(scaled_side(source.width, height, source.height), width);
    } else {
        full_height = std::max<std::uint64_t>(scaled_side(source.height, width, source.width), height);
    }
    return resize_window(source, full_width, full_height, (full_width - width) / 2, (full_height - height) / 2, width,
                         height);
}

}  // namespace qenc::image
