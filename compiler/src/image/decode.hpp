#pragma once
// The raster decoder: PNG, JPEG, GIF, WebP and BMP recognised by their
// content (never by file name), delivered as straight-alpha RGBA8.
//
// Hostile input is expected: every failure is a DecodeError (or an
// ImageError wrapping it), declared dimensions are checked against
// kMaxDecodePixels before any pixel buffer is allocated, and sizes and
// strides are computed in 64 bits.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/byte_buffer.hpp"
#include "image/error.hpp"

namespace qenc::image {

// A pixel rectangle of an image.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool empty() const noexcept { return width == 0 || height == 0; }
    bool operator==(const PixelRect&) const = default;
};

// Indices first .. end - 1 along one side of an image.
struct PixelRun {
    std::uint32_t first = 0;
    std::uint32_t end = 0;

    bool operator==(const PixelRun&) const = default;
};

// Adds `run` (not empty) to runs sorted in increasing order with gaps
// between them, merged with the runs it meets or touches. Allocates only
// when `runs` has no room for one more run.
void merge_run(std::vector<PixelRun>& runs, PixelRun run);

// The rows and the columns that hold every pixel of an image other than
// transparent black (0, 0, 0, 0), each as runs in increasing order with gaps
// between them: a pixel outside a run of rows or a run of columns is
// transparent black. What a decoder that composes on a blank canvas knows
// of it, so that a resize reads only these rows and columns.
struct DrawnLines {
    std::vector<PixelRun> rows;
    std::vector<PixelRun> cols;

    // Adds the rectangle's rows and columns, merged with the runs they meet
    // or touch; an empty rectangle adds nothing. std::bad_alloc leaves the
    // runs as they were.
    void add(const PixelRect& rect);

    // The lines of one rectangle; none when memory runs out, which only
    // makes a resize read everything.
    static std::optional<DrawnLines> of(const PixelRect& rect) noexcept;
};

// A decoded image: row-major, no row padding, four bytes per pixel in the
// order R, G, B, A, alpha not premultiplied. pixels.size() == width * height * 4.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ByteBuffer pixels;
    // When set, the only rows and columns that may hold pixels other than
    // transparent black: a GIF's logical screen around its image, an
    // animation's canvas around what its frames drew. The resize then reads
    // only what lies there, so a large canvas holding small pictures costs
    // what the pictures do. Code that writes pixels outside it resets or
    // grows it; it is a fact about the pixels, not part of the value.
    std::optional<DrawnLines> drawn;

    bool empty() const noexcept { return width == 0 || height == 0; }
    bool operator==(const RgbaImage& other) const {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp, Bmp };

// "PNG", "JPEG", "GIF", "WebP", "BMP".
std::string_view image_format_name(ImageFormat format) noexcept;

// Targets are at most 65535 x 65535 and a resource's decoded size is a u32
// byte count, so no resource ever holds more than 2^30 pixels. Sources are
// capped at 2^28 pixels (1 GiB of RGBA8, e.g. 16384 x 16384): ample for any
// source that is scaled down to a device image, while a tiny file that
// declares 65535 x 65535 (17 GiB) is refused before anything is allocated.
inline constexpr std::uint64_t kMaxDecodePixels = std::uint64_t{1} << 28;

// Source files larger than this are refused without being read.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{256} << 20;

// The format whose signature starts `bytes`, if any.
std::optional<ImageFormat> detect_format(std::span<const std::uint8_t> bytes) noexcept;

// Refuses dimensions that are zero, wider than a u32, or whose product
// exceeds kMaxDecodePixels; every decoder calls it before allocating pixels.
std::expected<void, DecodeError> check_dimensions(ImageFormat format, std::uint64_t width, std::uint64_t height);

// Reads a whole source file: only a regular file, at most max_bytes bytes.
std::expected<std::vector<std::uint8_t>, files::IoError> read_image_file(const std::filesystem::path& path,
                                                                         std::uint64_t max_bytes = kMaxImageFileBytes);

// Decodes still-image bytes of any supported format, recognised by content.
// GIF and animated WebP give their first frame, composed onto a transparent
// canvas of the full image size.
std::expected<RgbaImage, DecodeError> decode_rgba(std::span<const std::uint8_t> bytes);

// As decode_rgba, with failures as ImageError::Decode for `path` (which only
// names the source in the message).
std::expected<RgbaImage, ImageError> decode_image_bytes(std::span<const std::uint8_t> bytes,
                                                        const std::filesystem::path& path);

// Reads (ImageError::Io) and decodes (ImageError::Decode) a source file.
std::expected<RgbaImage, ImageError> decode_image_file(const std::filesystem::path& path);

// The pixel size a source declares in its header.
struct ImageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const ImageDimensions&) const = default;
};

// The dimensions declared in the header of still-image or animation bytes,
// the format recognised by content, without decoding a pixel (an animation
// gives its canvas). They are reported as declared: a zero side, or one
// beyond the decoder's limits, is the caller's to judge. Unknown, truncated
// or malformed header data is an error.
std::expected<ImageDimensions, DecodeError> read_dimensions(std::span<const std::uint8_t> bytes);

// Reads a source file (ImageError::Io) and its header's dimensions
// (ImageError::Decode).
std::expected<ImageDimensions, ImageError> image_file_dimensions(const std::filesystem::path& path);

// Whether some pixel has an alpha byte other than 255.
bool has_alpha(const RgbaImage& image) noexcept;

}  // namespace qenc::image
