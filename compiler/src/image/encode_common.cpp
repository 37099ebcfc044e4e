/*
 * Holds the steps that turn a requested size and a source file into native pixels and run-length
 * payloads. The size checks come first and reject a request before large buffers are allocated;
 * reading, resizing and conversion follow, and the payload functions then work on the converted
 * rows. Row padding is removed before run-length coding, so those streams depend on the image
 * width and not on the stride. Codec and cache policy codes are taken from the format layout
 * tables rather than written here.
 */
#include "image/encode_common.hpp"

#include <limits>
#include <utility>

#include "codec/rle.hpp"
#include "core/bytes.hpp"
#include "core/files.hpp"
#include "format/layout.hpp"
#include "image/narrow.hpp"
#include "image/resize.hpp"

namespace qenc::image::detail {

std::expected<void, ImageError> check_target_size(const std::filesystem::path& path, std::int64_t width,
                                                  std::int64_t height) {
    // Checked on the signed 64-bit request, so negative sides are caught and later casts to 16
    // bits keep their value.
    if (width < 1 || height < 1) return std::unexpected(ImageError::zero_size(path));
    if (width > 65535 || height > 65535) return std::unexpected(ImageError::size_range(path));
    return {};
}

std::expected<RgbaImage, ImageError> read_source(const std::filesystem::path& path) {
    auto bytes = files::read_file_bytes(path, kMaxImageFileBytes);
    if (!bytes) return std::unexpected(ImageError::io_error(path, std::move(bytes.error())));
    return decode_image_bytes(*bytes, path);
}

std::expected<void, ImageError> check_native_size(std::uint64_t width, std::uint64_t height,
                                                  profile::PixelFormat format) {
    // A lower bound only: an rgb565 alpha plane or row padding adds to it. A 40000 x 40000 target
    // passes as rgb565 with 3,200,000,000 bytes, but as rgb888 it needs 4,800,000,000 and is
    // refused.
    const std::uint64_t smallest = format == profile::PixelFormat::Rgb565   ? 2
                                   : format == profile::PixelFormat::Rgb888 ? 3
                                                                            : 4;
    // Sides are at most 65535, so the product cannot overflow 64 bits.
    auto fits = narrow_field<std::uint32_t>(width * height * smallest, "raw_size");
    if (!fits) return std::unexpected(std::move(fits.error()));
    return {};
}

RgbaImage scale_to(RgbaImage source, std::uint32_t width, std::uint32_t height) {
    return resize_lanczos3(std::move(source), width, height);
}

std::expected<ConvertedPixels, ImageError> convert_native(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                          std::uint16_t height, profile::PixelFormat format,
                                                          bool has_alpha, std::uint32_t alignment) {
    switch (format) {
        case profile::PixelFormat::Rgb565: return convert_rgb565(rgba, width, height, has_alpha, alignment);
        case profile::PixelFormat::Rgb888: return convert_rgb888(rgba, width, height, has_alpha, alignment);
        case profile::PixelFormat::Argb8888: break;
    }
    return convert_argb8888(rgba, width, height, has_alpha, alignment);
}

std::uint8_t cache_policy_code(CachePolicy policy) noexcept {
    const auto& codes = format::layouts().qrb.cache_policy;
    switch (policy) {
        case CachePolicy::MmapDirect: return byte_code(codes.mmap_direct);
        case CachePolicy::DecodeLru: return byte_code(codes.decode_lru);
        case CachePolicy::Preload: return byte_code(codes.preload);
    }
    return byte_code(codes.mmap_direct);
}

std::string_view still_codec_name(std::uint32_t code) {
    const auto& codecs = format::layouts().common.codec;
    // Each name is turned into its code through the layout table and compared, so no code values
    // are repeated here.
    for (const std::string_view name : {"store", "qoi", "rle16", "rle16_a8", "rle32", "jpeg", "jpeg_a8"}) {
        if (codecs.code_of(name) == code) return name;
    }
    return "unknown";
}

namespace {

// The rows without their padding: the converted data itself when the rows
// carry none (no copy), else a packed copy kept in `storage`.
std::span<const std::uint8_t> unpadded_rows(const ConvertedPixels& converted, std::uint64_t row_bytes,
                                            std::uint64_t rows, ByteBuffer& storage) {
    // A single row has no next row to be aligned, so its padding can simply be cut off. Taking
    // row_bytes * rows bytes also leaves out an alpha plane that follows the colours. The returned
    // span points into `converted` or `storage`, and both must outlive it.
    if (converted.stride == row_bytes || rows <= 1) {
        return std::span<const std::uint8_t>(converted.data).first(static_cast<std::size_t>(row_bytes * rows));
    }
    storage = pack_rgb_units(converted.data, converted.stride, row_bytes, rows);
    return storage;
}

}  // namespace

ByteBuffer rle16_payload(const ConvertedPixels& converted, std::uint16_t width, std::uint16_t height) {
    ByteBuffer storage;
    return codec::rle16_encode(unpadded_rows(converted, std::uint64_t{width} * 2, height, storage));
}

std::expected<ByteBuffer, ImageError> rle16_a8_payload(const ConvertedPixels& converted, std::uint16_t width,
                                                       std::uint16_t height) {
    // The A8 plane has one byte per pixel, so this is also its length in bytes.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // Both streams are written straight into the payload, after room for
    // the colour stream's length, which is filled in once it is known.
    ByteBuffer out;
    {
        // The inner scope frees the packed copy before the alpha stream is written.
        ByteBuffer storage;
        const auto rows = unpadded_rows(converted, std::uint64_t{width} * 2, height, storage);
        // Reserves the uncompressed sizes as an estimate: a 10 x 10 image gives 4 + 200 + 100 =
        // 304 bytes.
        out.reserve(static_cast<std::size_t>(4 + rows.size() + pixels));
        out.resize_for_overwrite(4);
        codec::rle16_append(out, rows);
    }
    // Must be taken before the alpha stream is appended, while everything after the first 4 bytes
    // is colour. A colour stream of 50 bytes stores 50 here, and the alpha stream then starts at
    // offset 54.
    auto length = narrow_field<std::uint32_t>(out.size() - 4, "rle16_a8 colour length");
    if (!length) return std::unexpected(std::move(length.error()));
    bytes::store_le(std::span<std::uint8_t>(out), 0, *length);
    codec::rle8_append(out, std::span<const std::uint8_t>(converted.data).subspan(converted.aux, pixels));
    // Encoded images are kept, and cached, long after encoding.
    out.shrink_to_fit();
    return out;
}

ByteBuffer rle32_payload(const ConvertedPixels& converted, std::uint16_t width, std::uint16_t height,
                         bool has_alpha) {
    // `has_alpha` must be the flag the pixels were converted with, otherwise the row length and
    // the pixel unit no longer match the data.
    const unsigned bytes_per_pixel = has_alpha ? 4 : 3;
    ByteBuffer storage;
    return codec::rle32_encode(
        unpadded_rows(converted, std::uint64_t{width} * bytes_per_pixel, height, storage), bytes_per_pixel);
}

}  // namespace qenc::image::detail
