/*
 * Converts RGBA pixels to the stored pixel formats, and strips row padding from stored rows again.
 * Each converter picks its format and alpha codes, has allocate() check the input and size the
 * output, writes the pixels, then calls pad_rows(). That order matters because the buffer starts
 * uninitialised. Errors from allocate() are handed on to the caller before any pixel is written.
 */
#include "image/convert.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "codec/contract.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "image/narrow.hpp"

namespace qenc::image {

namespace {

// Per-channel RGB565 levels, already shifted into place: (C * max + 127) / 255
// rounds to the nearest level, so one lookup per channel gives exactly the
// per-pixel formula.
struct Rgb565Tables {
    std::array<std::uint16_t, 256> r{}, g{}, b{};
};

constexpr Rgb565Tables make_rgb565_tables() {
    Rgb565Tables t;
    for (unsigned v = 0; v < 256; ++v) {
        // The three channels occupy separate bits, so their entries can simply be ORed. For v =
        // 128 they are 16 << 11, 32 << 5 and 16, and grey 128 becomes 0x8410.
        t.r[v] = static_cast<std::uint16_t>(((v * 31 + 127) / 255) << 11);
        t.g[v] = static_cast<std::uint16_t>(((v * 63 + 127) / 255) << 5);
        t.b[v] = static_cast<std::uint16_t>((v * 31 + 127) / 255);
    }
    return t;
}

constexpr Rgb565Tables kRgb565 = make_rgb565_tables();

// Codes as the layout gives them; allocate() narrows them to bytes for the output.
struct Codes {
    std::uint32_t pixel_format;
    std::uint32_t alpha_mode;
};

// The output of one conversion: rows, then the A8 plane if any. The
// converters write every pixel byte and pad_rows() the padding, so nothing
// is filled beforehand.
struct Target {
    ConvertedPixels out;
    std::size_t stride = 0;
    std::size_t plane = 0;  // offset of the A8 plane in out.data
    std::size_t row_bytes = 0;  // pixel bytes of a row; zero bytes follow up to the stride
};

// Separates two kinds of failure: a wrong buffer size or an alignment that is not a power of two
// is a contract violation by the caller, while a size that does not fit its 32-bit field comes
// back as an ImageError.
std::expected<Target, ImageError> allocate(std::string_view function, std::span<const std::uint8_t> rgba,
                                           std::uint16_t width, std::uint16_t height, std::uint64_t bytes_per_pixel,
                                           std::uint32_t alignment, bool a8_plane, Codes codes) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (rgba.size() != pixels * 4) {
        codec::detail::contract_violation(function, "pixel buffer must hold width * height * 4 bytes");
    }
    if (!std::has_single_bit(alignment)) codec::detail::contract_violation(function, "alignment must be a power of two");

    // A row of 5 pixels at 3 bytes holds 15 bytes; with alignment 4 its stride is 16.
    const std::uint64_t stride = num::align_up(std::uint64_t{width} * bytes_per_pixel, alignment);
    auto stride32 = narrow_field<std::uint32_t>(stride, "stride");
    if (!stride32) return std::unexpected(std::move(stride32.error()));
    const std::uint64_t rows = stride * height;  // < 2^49
    std::uint32_t aux = 0;
    // The offset must fit 32 bits only when a plane follows the rows. Without one, aux stays 0 and
    // the row total is not limited here.
    if (a8_plane) {
        auto offset = narrow_field<std::uint32_t>(rows, "aux");
        if (!offset) return std::unexpected(std::move(offset.error()));
        aux = *offset;
    }
    // The A8 plane takes one byte per pixel with no row padding, so the alignment does not apply
    // to it.
    const std::uint64_t total = rows + (a8_plane ? pixels : 0);

    Target t;
    t.out.data = ByteBuffer::for_overwrite(static_cast<std::size_t>(total));
    t.out.stride = *stride32;
    t.out.aux = aux;
    t.out.pixel_format = byte_code(codes.pixel_format);
    t.out.alpha_mode = byte_code(codes.alpha_mode);
    t.stride = static_cast<std::size_t>(stride);
    t.plane = static_cast<std::size_t>(rows);
    t.row_bytes = static_cast<std::size_t>(std::uint64_t{width} * bytes_per_pixel);
    return t;
}

// The zero bytes between each row's pixels and its stride.
void pad_rows(Target& t, std::uint16_t height) {
    if (t.row_bytes == t.stride) return;
    // The last row is padded too, since the buffer holds a full stride for each row and the A8
    // plane starts only after that.
    for (std::size_t y = 0; y < height; ++y) {
        std::memset(t.out.data.data() + y * t.stride + t.row_bytes, 0, t.stride - t.row_bytes);
    }
}

// Writes every pixel as B, G, R and, when Alpha, A.
template <bool Alpha>
void write_bgr(Target& t, const std::uint8_t* src, std::uint16_t width, std::uint16_t height) {
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* s = src + y * width * 4;
        // The destination restarts from the stride on each row, because d stops at the end of the
        // pixels, short of any padding.
        std::uint8_t* d = t.out.data.data() + y * t.stride;
        for (std::size_t x = 0; x < width; ++x, s += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if constexpr (Alpha) {
                d[3] = s[3];
                d += 4;
            } else {
                d += 3;
            }
        }
    }
}

}  // namespace

// With alpha, the colour rows are followed by a separate plane of alpha bytes; without it, the
// source alpha is dropped and the image is marked opaque.
std::expected<ConvertedPixels, ImageError> convert_rgb565(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                          std::uint16_t height, bool has_alpha,
                                                          std::uint32_t alignment) {
    const format::CommonLayout& c = format::layouts().common;
    const Codes codes = has_alpha ? Codes{c.pixel_format.rgb565_a8, c.alpha_mode.a8_plane}
                                  : Codes{c.pixel_format.rgb565, c.alpha_mode.opaque};
    auto t = allocate("image::convert_rgb565", rgba, width, height, 2, alignment, has_alpha, codes);
    if (!t) return std::unexpected(std::move(t.error()));

    std::uint8_t* const base = t->out.data.data();
    // Advances through the whole image without being reset per row, which keeps the plane
    // contiguous. Without alpha it is never dereferenced.
    std::uint8_t* plane = base + t->plane;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* s = rgba.data() + y * width * 4;
        std::uint8_t* d = base + y * t->stride;
        for (std::size_t x = 0; x < width; ++x, s += 4, d += 2) {
            const std::uint16_t v = kRgb565.r[s[0]] | kRgb565.g[s[1]] | kRgb565.b[s[2]];
            // Low byte first, whatever the byte order of the host: 0x8410 is stored as 0x10, 0x84.
            d[0] = static_cast<std::uint8_t>(v);
            d[1] = static_cast<std::uint8_t>(v >> 8);
        }
        if (has_alpha) {
            s = rgba.data() + y * width * 4;
            for (std::size_t x = 0; x < width; ++x, s += 4) *plane++ = s[3];
        }
    }
    pad_rows(*t, height);
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(t->out);
}

// Alpha changes the pixel size as well as the code: images with it are written as 4-byte argb8888,
// others as 3-byte rgb888.
std::expected<ConvertedPixels, ImageError> convert_rgb888(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                          std::uint16_t height, bool has_alpha,
                                                          std::uint32_t alignment) {
    const format::CommonLayout& c = format::layouts().common;
    const Codes codes = has_alpha ? Codes{c.pixel_format.argb8888, c.alpha_mode.straight}
                                  : Codes{c.pixel_format.rgb888, c.alpha_mode.opaque};
    auto t = allocate("image::convert_rgb888", rgba, width, height, has_alpha ? 4 : 3, alignment, false, codes);
    if (!t) return std::unexpected(std::move(t.error()));
    if (has_alpha) write_bgr<true>(*t, rgba.data(), width, height);
    else write_bgr<false>(*t, rgba.data(), width, height);
    pad_rows(*t, height);
    return std::move(t->out);
}

// Uses 4 bytes per pixel either way. has_alpha selects only the alpha mode code; the source alpha
// byte is copied even when the image is marked opaque.
std::expected<ConvertedPixels, ImageError> convert_argb8888(std::span<const std::uint8_t> rgba, std::uint16_t width,
                                                            std::uint16_t height, bool has_alpha,
                                                            std::uint32_t alignment) {
    const format::CommonLayout& c = format::layouts().common;
    const Codes codes{c.pixel_format.argb8888, has_alpha ? c.alpha_mode.straight : c.alpha_mode.opaque};
    auto t = allocate("image::convert_argb8888", rgba, width, height, 4, alignment, false, codes);
    if (!t) return std::unexpected(std::move(t.error()));
    write_bgr<true>(*t, rgba.data(), width, height);
    pad_rows(*t, height);
    return std::move(t->out);
}

// Copies the pixel bytes of each row back to back, dropping what lies between row_bytes and
// stride. Three rows of 15 bytes at stride 16 give 45 bytes.
ByteBuffer pack_rgb_units(std::span<const std::uint8_t> data, std::uint64_t stride, std::uint64_t row_bytes,
                          std::uint64_t rows) {
    // Returning early for zero rows also keeps rows - 1 below from wrapping.
    if (rows == 0 || row_bytes == 0) return {};
    std::uint64_t last_row = 0, end = 0, total = 0;
    // The last row needs only its pixel bytes, not a full stride, so 47 bytes are enough for that
    // example. A row longer than the stride is accepted only when it is the sole row, where the
    // stride plays no part. The overflow checks run before their results are used.
    if ((rows > 1 && row_bytes > stride) || __builtin_mul_overflow(rows - 1, stride, &last_row) ||
        __builtin_add_overflow(last_row, row_bytes, &end) || end > data.size() ||
        __builtin_mul_overflow(rows, row_bytes, &total)) {
        codec::detail::contract_violation("image::pack_rgb_units", "rows must lie inside the data");
    }
    if (row_bytes == stride) return ByteBuffer(data.first(static_cast<std::size_t>(total)));  // nothing to drop
    ByteBuffer out = ByteBuffer::for_overwrite(static_cast<std::size_t>(total));
    std::uint8_t* o = out.data();
    for (std::uint64_t y = 0; y < rows; ++y, o += row_bytes) {
        std::memcpy(o, data.data() + y * stride, static_cast<std::size_t>(row_bytes));
    }
    return out;
}

}  // namespace qenc::image
