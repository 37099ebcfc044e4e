// PNG through libpng's progressive reader. The bytes are fed a chunk at a
// time and feeding stops with the chunk in which the last row arrives (its
// CRC is still checked; libpng inflates nothing of it after the last row):
// compressed data after the image is never inflated, however much of it a
// file carries, and nothing after that chunk is read.
//
// libpng reports errors by longjmp, so every call that can fail runs inside
// a function whose own locals are trivially destructible (a longjmp across a
// C++ destructor is undefined); the callbacks hand their C++ work to helpers
// that have returned before libpng is told of a failure.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include <png.h>

#include "core/bytes.hpp"
#include "core/crc32.hpp"
#include "image/decoders.hpp"

namespace qenc::image::detail {

namespace {

struct PngContext {
    std::span<const std::uint8_t> bytes;  // the whole file
    png_structp png = nullptr;
    png_infop info = nullptr;
    char error[256] = {};
    // A failure of our own, reported instead of `error`.
    std::optional<DecodeError> failure;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool interlaced = false;
    std::optional<RgbaImage> image;  // allocated once the header passed the checks
    bool complete = false;           // the last row of the last pass has arrived
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->error, sizeof ctx->error, "%s", message != nullptr ? message : "unknown error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The dimension check, made before libpng allocates its row buffers.
bool check_header(PngContext* ctx) {
    ctx->width = png_get_image_width(ctx->png, ctx->info);
    ctx->height = png_get_image_height(ctx->png, ctx->info);
    auto ok = check_dimensions(ImageFormat::Png, ctx->width, ctx->height);
    if (!ok) ctx->failure = std::move(ok.error());
    return ok.has_value();
}

// The bytes of image data (IDAT chunks) the file holds, as far as its chunk
// layout can be followed.
std::uint64_t image_data_bytes(std::span<const std::uint8_t> file) {
    std::uint64_t total = 0;
    for (std::size_t at = 8; file.size() - at >= 8;) {
        const std::uint64_t length = bytes::load_be<std::uint32_t>(file, at);
        const std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        const std::uint64_t present = std::min<std::uint64_t>(length, file.size() - at - 8);
        if (type == "IDAT") total += present;
        if (type == "IEND" || present < length || file.size() - at - 8 - present < 4) break;
        at += static_cast<std::size_t>(8 + length + 4);
    }
    return total;
}

// The bytes of filtered rows an image of this layout decompresses to: a
// filter byte and the packed samples per row, per pass when interlaced.
// The caller has checked the dimensions, so nothing here overflows.
std::uint64_t filtered_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bits_per_pixel,
                             bool interlaced) {
    const auto rows_of = [&](std::uint64_t w, std::uint64_t h) -> std::uint64_t {
        if (w == 0 || h == 0) return 0;
        return h * (1 + (w * bits_per_pixel + 7) / 8);
    };
    if (!interlaced) return rows_of(width, height);
    // Adam7: each pass's first column and row, and its steps.
    static constexpr std::uint64_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& [x0, y0, dx, dy] : kPass) {
        const std::uint64_t w = width > x0 ? (width - x0 + dx - 1) / dx : 0;
        const std::uint64_t h = height > y0 ? (height - y0 + dy - 1) / dy : 0;
        total += rows_of(w, h);
    }
    return total;
}

// Deflate gives at most 258 bytes for two bits (a length and a distance
// code of one bit each): no zlib stream of n bytes holds more than about
// 1032 n bytes.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Whether the image data can hold the rows the header declares. A few bytes
// that declare a large image are refused before the image, or libpng's
// row buffers for it, are made.
bool enough_image_data(PngContext* ctx) {
    const std::uint64_t bits = std::uint64_t{png_get_channels(ctx->png, ctx->info)} * png_get_bit_depth(ctx->png, ctx->info);
    const bool interlaced = png_get_interlace_type(ctx->png, ctx->info) != PNG_INTERLACE_NONE;
    const std::uint64_t needed = filtered_bytes(ctx->width, ctx->height, bits, interlaced);
    const std::uint64_t held = image_data_bytes(ctx->bytes);
    if (needed <= (held + 1) * kMaxInflateRatio) return true;
    ctx->failure = decode_failure(ImageFormat::Png, "image data ends before the last row");
    return false;
}

// Rows of an image without interlacing are each written in full before the
// image is handed on; the passes of an interlaced one fill its rows bit by bit.
bool allocate_image(PngContext* ctx) {
    auto allocated = ctx->interlaced ? allocate_rgba(ImageFormat::Png, ctx->width, ctx->height)
                                     : allocate_rgba_for_overwrite(ImageFormat::Png, ctx->width, ctx->height);
    if (!allocated) {
        ctx->failure = std::move(allocated.error());
        return false;
    }
    ctx->image = std::move(*allocated);
    return true;
}

// Once the header is read: sets the transformations to 8-bit RGBA
// (palettes, low-bit gray and tRNS expand to full channels with alpha, gray
// becomes RGB, missing alpha is filled opaque, 16-bit samples scale to 8
// bits rounding to the nearest level, v * 255 / 65535 rounded, exactly, so
// no 16-bit copy of the image is ever held; gamma and significant bits are
// left alone) and allocates the image.
void on_info(png_structp png, png_infop info) {
    auto* ctx = static_cast<PngContext*>(png_get_progressive_ptr(png));
    if (!check_header(ctx)) png_error(png, "image too large");
    if (!enough_image_data(ctx)) png_error(png, "image data too short");
    const int bit_depth = png_get_bit_depth(png, info);
    const int color_type = png_get_color_type(png, info);
    const int interlace = png_get_interlace_type(png, info);

    png_set_expand(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    const bool has_alpha_channel = (color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                                   png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (bit_depth == 16) png_set_scale_16(png);
    if (!has_alpha_channel) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    ctx->interlaced = interlace != PNG_INTERLACE_NONE;
    if (ctx->interlaced) png_set_interlace_handling(png);
    png_read_update_info(png, info);

    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8) {
        png_error(png, "unsupported pixel layout after expansion");
    }
    if (png_get_rowbytes(png, info) != std::uint64_t{ctx->width} * 4u) png_error(png, "unexpected row size");
    if (!allocate_image(ctx)) png_error(png, "out of memory");
}

// Rows arrive in order, every pass of an interlaced image covering all rows
// (without data for the rows a pass skips); the last one is the last row of
// pass 6, or of pass 0 without interlacing.
void on_row(png_structp png, png_bytep row, png_uint_32 row_number, int pass) {
    auto* ctx = static_cast<PngContext*>(png_get_progressive_ptr(png));
    if (ctx->complete || row_number >= ctx->height) return;
    if (row != nullptr) {
        png_progressive_combine_row(png, ctx->image->pixels.data() + std::uint64_t{row_number} * ctx->width * 4u,
                                    row);
    }
    if (row_number + 1 == ctx->height && pass == (ctx->interlaced ? 6 : 0)) ctx->complete = true;
}

bool feed(PngContext* ctx, const std::uint8_t* data, std::size_t size) {
    if (setjmp(png_jmpbuf(ctx->png))) return false;
    png_process_data(ctx->png, ctx->info, const_cast<png_bytep>(data), size);
    return true;
}

bool start(PngContext* ctx) {
    if (setjmp(png_jmpbuf(ctx->png))) return false;
    // The pixel-count check of check_dimensions is ours; libpng's own side
    // limit would otherwise refuse sides above 1000000 with a vaguer text.
    png_set_user_limits(ctx->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_progressive_read_fn(ctx->png, ctx, on_info, on_row, nullptr);
    return true;
}

// Where the piece that starts at `at` ends: the signature, then one whole
// chunk at a time (libpng would otherwise copy a chunk that arrives in
// parts), the rest of the data when the layout breaks off.
std::size_t piece_end(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at < 8) return std::min<std::size_t>(8, bytes.size());
    if (bytes.size() - at < 8) return bytes.size();
    const std::uint64_t length = std::uint64_t{bytes[at]} << 24 | std::uint64_t{bytes[at + 1]} << 16 |
                                 std::uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
    return static_cast<std::size_t>(std::min<std::uint64_t>(at + 12 + length, bytes.size()));
}

struct PngHandles {
    PngContext ctx;
    ~PngHandles() {
        if (ctx.png != nullptr) png_destroy_read_struct(&ctx.png, ctx.info != nullptr ? &ctx.info : nullptr, nullptr);
    }
};

}  // namespace

// The signature and the IHDR chunk, which must come first: length 13, type,
// width, height, five bytes of layout, CRC over type and data.
std::expected<ImageDimensions, DecodeError> png_dimensions(std::span<const std::uint8_t> file) {
    constexpr std::size_t kType = 12;
    constexpr std::size_t kCrc = kType + 4 + 13;
    if (file.size() < kCrc + 4) return std::unexpected(decode_failure(ImageFormat::Png, "truncated header"));
    const auto be32 = [file](std::size_t at) { return bytes::load_be<std::uint32_t>(file, at); };
    if (be32(8) != 13 || std::string_view(reinterpret_cast<const char*>(file.data() + kType), 4) != "IHDR") {
        return std::unexpected(decode_failure(ImageFormat::Png, "the first chunk is not a valid IHDR"));
    }
    if (crc32::of(file.subspan(kType, kCrc - kType)) != be32(kCrc)) {
        return std::unexpected(decode_failure(ImageFormat::Png, "IHDR CRC mismatch"));
    }
    return ImageDimensions{be32(kType + 4), be32(kType + 8)};
}

std::expected<RgbaImage, DecodeError> decode_png(std::span<const std::uint8_t> bytes) {
    const auto fail = [](std::string text) { return std::unexpected(decode_failure(ImageFormat::Png, std::move(text))); };

    PngHandles h;
    PngContext& ctx = h.ctx;
    ctx.bytes = bytes;
    ctx.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, on_error, on_warning);
    if (ctx.png == nullptr) return fail("cannot create the decoder");
    ctx.info = png_create_info_struct(ctx.png);
    if (ctx.info == nullptr) return fail("cannot create the decoder");
    if (!start(&ctx)) return fail(ctx.error);

    // Fed chunk by chunk until the chunk in which the last row arrives has
    // been read (with its CRC); nothing after it is read.
    for (std::size_t fed = 0; fed < bytes.size() && !ctx.complete;) {
        const std::size_t end = piece_end(bytes, fed);
        if (!feed(&ctx, bytes.data() + fed, end - fed)) {
            if (ctx.failure) return std::unexpected(std::move(*ctx.failure));
            return fail(ctx.error);
        }
        fed = end;
    }
    if (!ctx.complete) return fail("image data ends before the last row");
    return std::move(*ctx.image);
}

}  // namespace qenc::image::detail
