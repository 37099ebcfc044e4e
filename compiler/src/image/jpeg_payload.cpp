#include "image/jpeg_payload.hpp"

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "codec/rle.hpp"
#include "core/bytes.hpp"
#include "core/num.hpp"
#include "image/jpeg_encode.hpp"
#include "image/narrow.hpp"

namespace qenc::image {

namespace {

// Sources too short for their stated size are refused before any row is read.
std::expected<void, ImageError> check_source(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                             std::uint16_t height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (rgba.size() / 4 < pixels) {
        return std::unexpected(
            ImageError::jpeg_encode(fmt::format("{} pixel bytes for {} x {} RGBA", rgba.size(), width, height)));
    }
    return {};
}

// The RGB image of `padded_w` x `padded_h` whose row y is source row
// min(y, height - 1) and whose columns from `width` on repeat the row's last
// pixel.
ByteBuffer padded_rgb(std::span<const std::uint8_t> rgba, std::uint16_t width, std::uint16_t height,
                      std::uint16_t padded_w, std::uint16_t padded_h) {
    const std::size_t row_bytes = std::size_t{padded_w} * 3;
    // Every byte is written below: the source rows with their padding, then
    // copies of the last row.
    ByteBuffer out = ByteBuffer::for_overwrite(row_bytes * padded_h);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* s = rgba.data() + y * width * 4;
        std::uint8_t* d = out.data() + y * row_bytes;
        for (std::size_t x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        const std::uint8_t* last = d - 3;
        for (std::size_t x = width; x < padded_w; ++x, d += 3) std::memcpy(d, last, 3);
    }
    const std::uint8_t* last_row = out.data() + (std::size_t{height} - 1) * row_bytes;
    for (std::size_t y = height; y < padded_h; ++y) std::memcpy(out.data() + y * row_bytes, last_row, row_bytes);
    return out;
}

}  // namespace

std::expected<ByteBuffer, ImageError> encode_jpeg_rgb(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                      std::uint16_t height, std::uint8_t quality) {
    // The encoder skips the fourth byte of each pixel itself, so no RGB copy is made.
    const std::size_t complete = rgba.size() / 4 * 4;
    return encode_baseline_jpeg(rgba.first(complete), width, height, 4, quality);
}

std::expected<ByteBuffer, ImageError> encode_jpeg_payload(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                          std::uint16_t height, bool with_a8, std::uint8_t quality,
                                                          bool pad16) {
    std::expected<ByteBuffer, ImageError> jpeg;
    if (pad16) {
        auto padded_w = narrow_field<std::uint16_t>(num::align_up(width, 16), "padded JPEG width");
        if (!padded_w) return std::unexpected(std::move(padded_w.error()));
        auto padded_h = narrow_field<std::uint16_t>(num::align_up(height, 16), "padded JPEG height");
        if (!padded_h) return std::unexpected(std::move(padded_h.error()));
        if (*padded_w == width && *padded_h == height) {
            jpeg = encode_jpeg_rgb(rgba, width, height, quality);
        } else {
            if (width == 0 || height == 0) {
                return std::unexpected(ImageError::jpeg_encode(fmt::format("image size {} x {}", width, height)));
            }
            if (auto ok = check_source(rgba, width, height); !ok) return std::unexpected(std::move(ok.error()));
            const auto rgb = padded_rgb(rgba, width, height, *padded_w, *padded_h);
            jpeg = encode_baseline_jpeg(rgb, *padded_w, *padded_h, 3, quality);
        }
    } else {
        jpeg = encode_jpeg_rgb(rgba, width, height, quality);
    }
    if (!jpeg || !with_a8) return jpeg;

    auto length = narrow_field<std::uint32_t>(jpeg->size(), "JPEG length");
    if (!length) return std::unexpected(std::move(length.error()));
    if (auto ok = check_source(rgba, width, height); !ok) return std::unexpected(std::move(ok.error()));

    const std::size_t pixels = std::size_t{width} * height;
    ByteBuffer alpha = ByteBuffer::for_overwrite(pixels);
    for (std::size_t i = 0; i < pixels; ++i) alpha[i] = rgba[i * 4 + 3];

    // The payload is framed around the JPEG in its own block: the length goes
    // in front (a move of the JPEG by four bytes, not a second buffer), the
    // plane stream after it.
    ByteBuffer out = std::move(*jpeg);
    out.reserve(4 + out.size() + pixels);
    std::uint8_t framed_length[4];
    bytes::store_le(std::span<std::uint8_t>(framed_length), 0, *length);
    out.insert(out.begin(), std::span<const std::uint8_t>(framed_length));
    codec::rle8_append(out, alpha);
    out.shrink_to_fit();
    return out;
}

}  // namespace qenc::image
