// PNG through libpng. libpng reports errors by longjmp, so every call that
// can fail runs inside a function whose own locals are trivially
// destructible (a longjmp across a C++ destructor is undefined); buffers are
// owned by the caller and passed in.

#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

#include <fmt/format.h>

#include "image/decoders.hpp"

namespace qenc::image::detail {

namespace {

struct PngInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

struct PngContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngInput input{};
    char error[256] = {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    bool interlaced = false;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->error, sizeof ctx->error, "%s", message != nullptr ? message : "unknown error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > in->size - in->pos) png_error(png, "truncated data");
    std::memcpy(out, in->data + in->pos, length);
    in->pos += length;
}

// Reads the chunks up to the image data.
bool read_header(PngContext* ctx) {
    if (setjmp(png_jmpbuf(ctx->png))) return false;
    png_set_read_fn(ctx->png, &ctx->input, read_bytes);
    // The pixel-count check of check_dimensions is ours; libpng's own side
    // limit would otherwise refuse sides above 1000000 with a vaguer text.
    png_set_user_limits(ctx->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(ctx->png, ctx->info);
    ctx->width = png_get_image_width(ctx->png, ctx->info);
    ctx->height = png_get_image_height(ctx->png, ctx->info);
    return true;
}

// Sets the transformations to 8-bit RGBA: palettes, low-bit gray and tRNS
// expand to full channels with alpha, gray becomes RGB, missing alpha is
// filled opaque, 16-bit samples scale to 8 bits rounding to the nearest
// level (v * 255 / 65535 rounded, exactly), so no 16-bit copy of the image
// is ever held. Gamma and significant-bit information are left alone.
// libpng allocates its row buffers here, so this runs only after the
// dimensions passed the check.
bool set_transformations(PngContext* ctx) {
    if (setjmp(png_jmpbuf(ctx->png))) return false;
    const int bit_depth = png_get_bit_depth(ctx->png, ctx->info);
    const int color_type = png_get_color_type(ctx->png, ctx->info);
    const int interlace = png_get_interlace_type(ctx->png, ctx->info);

    png_set_expand(ctx->png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(ctx->png);
    const bool has_alpha_channel = (color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                                   png_get_valid(ctx->png, ctx->info, PNG_INFO_tRNS) != 0;
    if (bit_depth == 16) png_set_scale_16(ctx->png);
    if (!has_alpha_channel) png_set_add_alpha(ctx->png, 0xFF, PNG_FILLER_AFTER);
    ctx->interlaced = interlace != PNG_INTERLACE_NONE;
    if (ctx->interlaced) png_set_interlace_handling(ctx->png);
    png_read_update_info(ctx->png, ctx->info);

    ctx->bit_depth = png_get_bit_depth(ctx->png, ctx->info);
    if (png_get_channels(ctx->png, ctx->info) != 4 || ctx->bit_depth != 8) {
        png_error(ctx->png, "unsupported pixel layout after expansion");
    }
    const std::uint64_t expected_row = std::uint64_t{ctx->width} * 4u;
    if (png_get_rowbytes(ctx->png, ctx->info) != expected_row) png_error(ctx->png, "unexpected row size");
    return true;
}

// Reads every row into `rows` (one pointer per row, each row_bytes long),
// passes included for interlaced images.
bool read_all_rows(PngContext* ctx, png_bytepp rows) {
    if (setjmp(png_jmpbuf(ctx->png))) return false;
    png_read_image(ctx->png, rows);
    return true;
}

struct PngHandles {
    PngContext ctx;
    ~PngHandles() {
        if (ctx.png != nullptr) png_destroy_read_struct(&ctx.png, ctx.info != nullptr ? &ctx.info : nullptr, nullptr);
    }
};

}  // namespace

std::expected<RgbaImage, DecodeError> decode_png(std::span<const std::uint8_t> bytes) {
    const auto fail = [](std::string text) { return std::unexpected(decode_failure(ImageFormat::Png, std::move(text))); };

    PngHandles h;
    PngContext& ctx = h.ctx;
    ctx.input = PngInput{bytes.data(), bytes.size(), 0};
    ctx.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, on_error, on_warning);
    if (ctx.png == nullptr) return fail("cannot create the decoder");
    ctx.info = png_create_info_struct(ctx.png);
    if (ctx.info == nullptr) return fail("cannot create the decoder");

    if (!read_header(&ctx)) return fail(ctx.error);
    if (auto ok = check_dimensions(ImageFormat::Png, ctx.width, ctx.height); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (!set_transformations(&ctx)) return fail(ctx.error);

    auto allocated = allocate_rgba_for_overwrite(ImageFormat::Png, ctx.width, ctx.height);
    if (!allocated) return std::unexpected(std::move(allocated.error()));
    RgbaImage image = std::move(*allocated);
    const std::uint64_t out_row = std::uint64_t{ctx.width} * 4u;

    try {
        std::vector<png_bytep> rows(ctx.height);
        for (std::uint32_t y = 0; y < ctx.height; ++y) rows[y] = image.pixels.data() + y * out_row;
        if (!read_all_rows(&ctx, rows.data())) return fail(ctx.error);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("out of memory for an image of {} x {}", ctx.width, ctx.height));
    }
    return image;
}

}  // namespace qenc::image::detail
