/*
 * Picks a decoder from the leading bytes of the input and gives the raster decoders their shared
 * checks, allocation and error text. detect_format chooses the branch in both decode_rgba and
 * read_dimensions, and the functions taking a path wrap failures in an ImageError that names the
 * source. Pixel memory comes from one helper that runs check_dimensions before it allocates.
 * Separately, merge_run keeps sorted, gapped run lists, on which DrawnLines builds its record of
 * rows and columns.
 */
#include "image/decode.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "image/decoders.hpp"

namespace qenc::image {

namespace {

constexpr std::string_view kUnknownFormat = "unknown image format";

// The length test comes first so that memcmp stays inside the span: "WEBP" at offset 8 needs at
// least 12 bytes, and shorter input simply does not match.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view sig, std::size_t at = 0) {
    if (bytes.size() < at + sig.size()) return false;
    return std::memcmp(bytes.data() + at, sig.data(), sig.size()) == 0;
}

}  // namespace

std::string_view image_format_name(ImageFormat format) noexcept {
    switch (format) {
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Gif: return "GIF";
        case ImageFormat::Webp: return "WebP";
        case ImageFormat::Bmp: return "BMP";
    }
    // Reached only by a value that is none of the enumerators.
    return "image";
}

namespace {

// Room for one more run, made before anything changes.
void make_room(std::vector<PixelRun>& runs) {
    // Capacity goes 0, 4, 8, 16 and so on; reserving just one more slot each time could reallocate
    // on every added rectangle.
    if (runs.size() == runs.capacity()) runs.reserve(std::max<std::size_t>(4, runs.capacity() * 2));
}

}  // namespace

// With runs {0,4} and {10,12}, adding {4,10} touches both: lo is the first run, hi the end, and
// the result is the single run {0,12}. A new run that touches nothing gives lo == hi and is
// inserted at lo, which keeps the order.
void merge_run(std::vector<PixelRun>& runs, PixelRun run) {
    // The runs that meet or touch the new one are merged into it.
    auto lo = std::partition_point(runs.begin(), runs.end(), [&](const PixelRun& r) { return r.end < run.first; });
    // The <= here and the < above make touching runs count as met; otherwise neighbours without a
    // gap would stay separate.
    auto hi = std::partition_point(lo, runs.end(), [&](const PixelRun& r) { return r.first <= run.end; });
    if (lo != hi) {
        run.first = std::min(run.first, lo->first);
        // The runs are sorted and disjoint, so the last one met has the greatest end.
        run.end = std::max(run.end, (hi - 1)->end);
        // erase frees at least one slot and returns the insertion point, so the insert below needs
        // no new memory after a merge.
        lo = runs.erase(lo, hi);
    }
    runs.insert(lo, run);
}

void DrawnLines::add(const PixelRect& rect) {
    if (rect.empty()) return;
    // Room for one more run is made before anything changes, so the merges
    // below never allocate.
    make_room(rows);
    // Both lists get their room before either is merged; an exception between the merges would
    // leave rows updated and cols not.
    make_room(cols);
    // The ends are 32-bit sums, so y + height and x + width must fit in a u32.
    merge_run(rows, {rect.y, rect.y + rect.height});
    merge_run(cols, {rect.x, rect.x + rect.width});
}

// An empty rectangle gives a value with no runs, meaning that nothing is drawn; that differs from
// nullopt, which means nothing is known.
std::optional<DrawnLines> DrawnLines::of(const PixelRect& rect) noexcept {
    try {
        DrawnLines lines;
        lines.add(rect);
        return lines;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<ImageFormat> detect_format(std::span<const std::uint8_t> bytes) noexcept {
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
    if (starts_with(bytes, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return ImageFormat::Gif;
    // RIFF is a general container also used by WAV and AVI, so the form type after the 4-byte size
    // field must match too.
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return ImageFormat::Webp;
    if (starts_with(bytes, "BM")) return ImageFormat::Bmp;
    return std::nullopt;
}

std::expected<void, DecodeError> check_dimensions(ImageFormat format, std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) {
        return std::unexpected(detail::decode_failure(format, fmt::format("zero image size {} x {}", width, height)));
    }
    // This must precede the multiplication below, which relies on both sides fitting in 32 bits.
    if (width > UINT32_MAX || height > UINT32_MAX) {
        return std::unexpected(
            detail::decode_failure(format, fmt::format("image size {} x {} does not fit in u32", width, height)));
    }
    // Both sides fit in 32 bits, so the product cannot overflow 64 bits.
    if (width * height > kMaxDecodePixels) {
        // The limit itself is allowed: 16384 x 16384 is exactly 2^28 and passes, 16385 x 16384 is
        // refused.
        return std::unexpected(detail::decode_failure(
            format, fmt::format("image size {} x {} exceeds the decoder limit of {} pixels", width, height,
                                kMaxDecodePixels)));
    }
    return {};
}

namespace detail {

DecodeError decode_failure(ImageFormat format, std::string text) {
    return DecodeError{fmt::format("{}: {}", image_format_name(format), text)};
}

namespace {

std::expected<RgbaImage, DecodeError> allocate(ImageFormat format, std::uint64_t width, std::uint64_t height,
                                               bool zeroed) {
    if (auto ok = check_dimensions(format, width, height); !ok) return std::unexpected(std::move(ok.error()));
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // After the check the product is at most 2^28 * 4 = 2^30, so the cast loses nothing even where
    // size_t has 32 bits.
    const auto bytes = static_cast<std::size_t>(width * height * 4);
    try {
        image.pixels = zeroed ? ByteBuffer::zeroed(bytes) : ByteBuffer::for_overwrite(bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            decode_failure(format, fmt::format("out of memory for an image of {} x {}", width, height)));
    }
    return image;
}

}  // namespace

// For decoders that may leave pixels unwritten: those stay transparent black.
std::expected<RgbaImage, DecodeError> allocate_rgba(ImageFormat format, std::uint64_t width, std::uint64_t height) {
    return allocate(format, width, height, true);
}

// For decoders that write all four bytes of every pixel, as decode_bmp does; the initial contents
// must not be relied on.
std::expected<RgbaImage, DecodeError> allocate_rgba_for_overwrite(ImageFormat format, std::uint64_t width,
                                                                  std::uint64_t height) {
    return allocate(format, width, height, false);
}

}  // namespace detail

std::expected<std::vector<std::uint8_t>, files::IoError> read_image_file(const std::filesystem::path& path,
                                                                         std::uint64_t max_bytes) {
    return files::read_file_bytes(path, max_bytes);
}

std::expected<RgbaImage, DecodeError> decode_rgba(std::span<const std::uint8_t> bytes) {
    const std::optional<ImageFormat> format = detect_format(bytes);
    if (!format) return std::unexpected(DecodeError{std::string(kUnknownFormat)});
    switch (*format) {
        case ImageFormat::Png: return detail::decode_png(bytes);
        case ImageFormat::Jpeg: return detail::decode_jpeg(bytes);
        case ImageFormat::Gif: return detail::decode_gif(bytes);
        case ImageFormat::Webp: return detail::decode_webp(bytes);
        case ImageFormat::Bmp: return detail::decode_bmp(bytes);
    }
    return std::unexpected(DecodeError{std::string(kUnknownFormat)});
}

// Same dispatch as decode_rgba, but check_dimensions is not applied here.
std::expected<ImageDimensions, DecodeError> read_dimensions(std::span<const std::uint8_t> bytes) {
    const std::optional<ImageFormat> format = detect_format(bytes);
    if (!format) return std::unexpected(DecodeError{std::string(kUnknownFormat)});
    switch (*format) {
        case ImageFormat::Png: return detail::png_dimensions(bytes);
        case ImageFormat::Jpeg: return detail::jpeg_dimensions(bytes);
        case ImageFormat::Gif: return detail::gif_dimensions(bytes);
        case ImageFormat::Webp: return detail::webp_dimensions(bytes);
        case ImageFormat::Bmp: return detail::bmp_dimensions(bytes);
    }
    return std::unexpected(DecodeError{std::string(kUnknownFormat)});
}

std::expected<ImageDimensions, ImageError> image_file_dimensions(const std::filesystem::path& path) {
    auto bytes = read_image_file(path);
    if (!bytes) return std::unexpected(ImageError::io_error(path, std::move(bytes.error())));
    auto dimensions = read_dimensions(*bytes);
    if (!dimensions) return std::unexpected(ImageError::decode_error(path, std::move(dimensions.error())));
    return *dimensions;
}

std::expected<RgbaImage, ImageError> decode_image_bytes(std::span<const std::uint8_t> bytes,
                                                        const std::filesystem::path& path) {
    auto decoded = decode_rgba(bytes);
    if (!decoded) return std::unexpected(ImageError::decode_error(path, std::move(decoded.error())));
    // The error types differ, so a new expected is built; the move hands over the pixel buffer
    // instead of copying it.
    return std::move(*decoded);
}

std::expected<RgbaImage, ImageError> decode_image_file(const std::filesystem::path& path) {
    auto bytes = read_image_file(path);
    if (!bytes) return std::unexpected(ImageError::io_error(path, std::move(bytes.error())));
    return decode_image_bytes(*bytes, path);
}

// Looks at bytes 3, 7, 11 and so on, stopping at the first that is not 255. An opaque image is
// scanned to its end, and an image without pixels gives false.
bool has_alpha(const RgbaImage& image) noexcept {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] != 255) return true;
    }
    return false;
}

}  // namespace qenc::image
