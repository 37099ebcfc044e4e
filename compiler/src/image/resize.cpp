#include "image/resize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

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

AxisWeights axis_weights(std::uint32_t source, std::uint32_t target) {
    AxisWeights axis;
    axis.left.resize(target);
    axis.count.resize(target);
    axis.offset.resize(target);

    const float ratio = static_cast<float>(source) / static_cast<float>(target);
    // Shrinking widens the kernel so that every source pixel contributes.
    const float scale = std::max(ratio, 1.0f);
    const float support = kLanczosA * scale;
    const std::int64_t last = static_cast<std::int64_t>(source) - 1;

    for (std::uint32_t out = 0; out < target; ++out) {
        const float centre = (static_cast<float>(out) + 0.5f) * ratio;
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

RgbaImage resize_lanczos3(RgbaImage source, std::uint32_t width, std::uint32_t height) {
    if (source.width == width && source.height == height) return source;
    if (source.empty() || width == 0 || height == 0 ||
        source.pixels.size() != std::uint64_t{source.width} * source.height * 4u) {
        return RgbaImage{};
    }

    const AxisWeights rows = axis_weights(source.height, height);
    const AxisWeights cols = axis_weights(source.width, width);

    RgbaImage out;
    out.width = width;
    out.height = height;
    // Every byte is written below.
    out.pixels = ByteBuffer::for_overwrite(static_cast<std::size_t>(std::uint64_t{width} * height * 4u));

    const std::uint64_t src_row = std::uint64_t{source.width} * 4u;
    // One row of the vertical pass at a time: the full intermediate image
    // would cost four floats per pixel of a source-wide, target-high image.
    std::vector<float> line(static_cast<std::size_t>(src_row));

    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        const float* wy = rows.weights.data() + rows.offset[y];
        for (std::uint32_t k = 0; k < rows.count[y]; ++k) {
            const std::uint8_t* src = source.pixels.data() + (std::uint64_t{rows.left[y]} + k) * src_row;
            const float w = wy[k];
            for (std::uint64_t i = 0; i < src_row; ++i) line[i] += static_cast<float>(src[i]) * w;
        }

        std::uint8_t* dst = out.pixels.data() + std::uint64_t{y} * width * 4u;
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* wx = cols.weights.data() + cols.offset[x];
            const float* px = line.data() + std::uint64_t{cols.left[x]} * 4u;
            float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
            for (std::uint32_t k = 0; k < cols.count[x]; ++k, px += 4) {
                const float w = wx[k];
                r += px[0] * w;
                g += px[1] * w;
                b += px[2] * w;
                a += px[3] * w;
            }
            dst[x * 4u] = to_u8(r);
            dst[x * 4u + 1] = to_u8(g);
            dst[x * 4u + 2] = to_u8(b);
            dst[x * 4u + 3] = to_u8(a);
        }
    }
    return out;
}

}  // namespace qenc::image
