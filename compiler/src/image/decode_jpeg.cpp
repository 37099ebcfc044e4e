// JPEG through the libjpeg API. Fatal library errors and warnings about
// corrupt or missing data longjmp back to the setjmp in the calling helper;
// those helpers hold only trivially destructible locals, and the buffers they
// fill belong to the caller, so nothing leaks and no destructor is skipped.

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include <fmt/format.h>

#include "core/num.hpp"
#include "image/decoders.hpp"

namespace qenc::image::detail {

namespace {

// A progressive stream with more scans than this is refused: real images use
// about ten, and each scan costs a pass over the whole coefficient buffer.
constexpr int kMaxScans = 1000;

struct JpegError {
    jpeg_error_mgr mgr;  // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (level -1) report corrupt or missing entropy-coded data, which the
// library would paper over with grey; a source like that is refused. Stray
// bytes between markers are harmless and let through. Trace messages are dropped.
void on_emit_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) return;
    on_error_exit(cinfo);
}

void on_output_message(j_common_ptr) {}

void on_progress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->is_decompressor && dinfo->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
        std::longjmp(err->jump, 1);
    }
}

struct JpegContext {
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    bool created = false;
    bool cmyk = false;
    bool inverted_cmyk = false;
};

// Installs the error handlers, then reads the markers up to the first scan:
// the frame header with the dimensions and the tables, no pixel data.
bool read_header(JpegContext* ctx, const std::uint8_t* data, std::size_t size) {
    ctx->cinfo.err = jpeg_std_error(&ctx->err.mgr);
    ctx->err.mgr.error_exit = on_error_exit;
    ctx->err.mgr.emit_message = on_emit_message;
    ctx->err.mgr.output_message = on_output_message;
    ctx->progress.progress_monitor = on_progress;
    if (setjmp(ctx->err.jump)) return false;
    jpeg_create_decompress(&ctx->cinfo);
    ctx->created = true;
    ctx->cinfo.progress = &ctx->progress;
    jpeg_mem_src(&ctx->cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&ctx->cinfo, TRUE);
    switch (ctx->cinfo.jpeg_color_space) {
        case JCS_CMYK:
        case JCS_YCCK:
            ctx->cinfo.out_color_space = JCS_CMYK;
            ctx->cmyk = true;
            // Adobe applications write CMYK with every sample inverted.
            ctx->inverted_cmyk = ctx->cinfo.saw_Adobe_marker != 0;
            break;
        default:
            // Grayscale, YCbCr and RGB all expand to RGBA in the library.
            ctx->cinfo.out_color_space = JCS_EXT_RGBA;
            break;
    }
    return true;
}

bool start(JpegContext* ctx) {
    if (setjmp(ctx->err.jump)) return false;
    jpeg_start_decompress(&ctx->cinfo);
    return true;
}

bool read_row(JpegContext* ctx, std::uint8_t* row) {
    if (setjmp(ctx->err.jump)) return false;
    JSAMPROW rows[1] = {row};
    while (jpeg_read_scanlines(&ctx->cinfo, rows, 1) != 1) {
        // With a memory source the library never suspends; no progress means no data.
        if (ctx->cinfo.output_scanline >= ctx->cinfo.output_height) return true;
        ERREXIT(&ctx->cinfo, JERR_INPUT_EMPTY);
    }
    return true;
}

struct JpegHandles {
    JpegContext ctx{};
    ~JpegHandles() {
        if (ctx.created) jpeg_destroy_decompress(&ctx.cinfo);
    }
};

}  // namespace

std::expected<ImageDimensions, DecodeError> jpeg_dimensions(std::span<const std::uint8_t> bytes) {
    JpegHandles h;
    if (!read_header(&h.ctx, bytes.data(), bytes.size())) {
        return std::unexpected(decode_failure(ImageFormat::Jpeg, h.ctx.err.message));
    }
    return ImageDimensions{h.ctx.cinfo.image_width, h.ctx.cinfo.image_height};
}

std::expected<RgbaImage, DecodeError> decode_jpeg(std::span<const std::uint8_t> bytes) {
    const auto fail = [](std::string text) {
        return std::unexpected(decode_failure(ImageFormat::Jpeg, std::move(text)));
    };

    JpegHandles h;
    JpegContext& ctx = h.ctx;
    if (!read_header(&ctx, bytes.data(), bytes.size())) return fail(ctx.err.message);
    // Dimensions come from the frame header; nothing the size of the image
    // is allocated before jpeg_start_decompress.
    if (auto ok = check_dimensions(ImageFormat::Jpeg, ctx.cinfo.image_width, ctx.cinfo.image_height); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (!start(&ctx)) return fail(ctx.err.message);
    if (ctx.cinfo.output_width != ctx.cinfo.image_width || ctx.cinfo.output_height != ctx.cinfo.image_height ||
        ctx.cinfo.output_components != 4) {
        return fail("unexpected output layout");
    }

    auto allocated = allocate_rgba_for_overwrite(ImageFormat::Jpeg, ctx.cinfo.output_width, ctx.cinfo.output_height);
    if (!allocated) return std::unexpected(std::move(allocated.error()));
    RgbaImage image = std::move(*allocated);
    const std::uint64_t row_bytes = std::uint64_t{image.width} * 4u;

    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.pixels.data() + y * row_bytes;
        if (!read_row(&ctx, row)) return fail(ctx.err.message);
        if (ctx.cmyk) {
            for (std::uint64_t i = 0; i < row_bytes; i += 4) {
                std::uint32_t c = row[i], m = row[i + 1], yy = row[i + 2], k = row[i + 3];
                if (!ctx.inverted_cmyk) {
                    c = 255u - c;
                    m = 255u - m;
                    yy = 255u - yy;
                    k = 255u - k;
                }
                // Here each value is the remaining fraction of light: R = (1 - C)(1 - K).
                row[i] = num::mul8(c, k);
                row[i + 1] = num::mul8(m, k);
                row[i + 2] = num::mul8(yy, k);
                row[i + 3] = 255;
            }
        }
    }
    // The trailing markers are not needed for the pixels; the handles'
    // destructor releases the decoder.
    return image;
}

}  // namespace qenc::image::detail
