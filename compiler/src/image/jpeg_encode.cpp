// libjpeg reports errors by longjmp: the helpers that call it hold only
// trivially destructible locals, and the output buffer is a malloc'ed block
// owned by the context, so an error neither leaks nor skips a destructor.

#include "image/jpeg_encode.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>

#include <fmt/format.h>

namespace qenc::image {

namespace {

constexpr std::size_t kInitialBuffer = 64 * 1024;

struct EncoderError {
    jpeg_error_mgr mgr;  // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// A growing malloc'ed output block.
struct Destination {
    jpeg_destination_mgr mgr;  // first member, as above
    unsigned char* data;
    std::size_t capacity;
    std::size_t size;  // bytes written once finished
};

struct EncoderContext {
    jpeg_compress_struct cinfo;
    EncoderError err;
    Destination dest;
    bool created;
};

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<EncoderError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void on_emit_message(j_common_ptr, int) {}
void on_output_message(j_common_ptr) {}

void init_destination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->mgr.next_output_byte = d->data;
    d->mgr.free_in_buffer = d->capacity;
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    // Called when the whole buffer is full.
    const std::size_t used = d->capacity;
    if (d->capacity > SIZE_MAX / 2) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    const std::size_t grown = d->capacity * 2;
    auto* bigger = static_cast<unsigned char*>(std::realloc(d->data, grown));
    if (bigger == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    d->data = bigger;
    d->capacity = grown;
    d->mgr.next_output_byte = d->data + used;
    d->mgr.free_in_buffer = grown - used;
    return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->size = d->capacity - d->mgr.free_in_buffer;
}

bool encode(EncoderContext* ctx, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
            unsigned channels, int quality) {
    if (setjmp(ctx->err.jump)) return false;
    jpeg_create_compress(&ctx->cinfo);
    ctx->created = true;
    ctx->cinfo.dest = &ctx->dest.mgr;
    ctx->cinfo.image_width = width;
    ctx->cinfo.image_height = height;
    ctx->cinfo.input_components = static_cast<int>(channels);
    // The fourth byte of an RGBX pixel is skipped, so RGBA input needs no copy.
    ctx->cinfo.in_color_space = channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
    jpeg_set_defaults(&ctx->cinfo);
    // Baseline: quantisers limited to 8 bits.
    jpeg_set_quality(&ctx->cinfo, quality, TRUE);
    // 4:2:0 set explicitly, so high qualities do not switch to full chroma.
    ctx->cinfo.comp_info[0].h_samp_factor = 2;
    ctx->cinfo.comp_info[0].v_samp_factor = 2;
    ctx->cinfo.comp_info[1].h_samp_factor = 1;
    ctx->cinfo.comp_info[1].v_samp_factor = 1;
    ctx->cinfo.comp_info[2].h_samp_factor = 1;
    ctx->cinfo.comp_info[2].v_samp_factor = 1;
    ctx->cinfo.optimize_coding = FALSE;
    jpeg_start_compress(&ctx->cinfo, TRUE);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * channels;
    while (ctx->cinfo.next_scanline < ctx->cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row[1] = {const_cast<JSAMPLE*>(pixels + ctx->cinfo.next_scanline * row_bytes)};
        jpeg_write_scanlines(&ctx->cinfo, row, 1);
    }
    jpeg_finish_compress(&ctx->cinfo);
    return true;
}

struct EncoderHandles {
    EncoderContext ctx{};
    ~EncoderHandles() {
        if (ctx.created) jpeg_destroy_compress(&ctx.cinfo);
        std::free(ctx.dest.data);
    }
};

}  // namespace

std::expected<ByteBuffer, ImageError> encode_baseline_jpeg(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                           std::uint32_t height, unsigned channels,
                                                           std::uint8_t quality) {
    if (channels != 3 && channels != 4) {
        return std::unexpected(ImageError::jpeg_encode(fmt::format("{} bytes per pixel", channels)));
    }
    if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        return std::unexpected(ImageError::jpeg_encode(fmt::format("image size {} x {}", width, height)));
    }
    if (quality < 1 || quality > 100) {
        return std::unexpected(ImageError::jpeg_encode(fmt::format("quality {}", quality)));
    }
    const std::uint64_t expected = std::uint64_t{width} * height * channels;
    if (pixels.size() != expected) {
        return std::unexpected(ImageError::jpeg_encode(
            fmt::format("{} pixel bytes for {} x {} x {}", pixels.size(), width, height, channels)));
    }

    EncoderHandles h;
    EncoderContext& ctx = h.ctx;
    ctx.cinfo.err = jpeg_std_error(&ctx.err.mgr);
    ctx.err.mgr.error_exit = on_error_exit;
    ctx.err.mgr.emit_message = on_emit_message;
    ctx.err.mgr.output_message = on_output_message;
    ctx.dest.mgr.init_destination = init_destination;
    ctx.dest.mgr.empty_output_buffer = empty_output_buffer;
    ctx.dest.mgr.term_destination = term_destination;
    ctx.dest.data = static_cast<unsigned char*>(std::malloc(kInitialBuffer));
    if (ctx.dest.data == nullptr) return std::unexpected(ImageError::jpeg_encode("out of memory"));
    ctx.dest.capacity = kInitialBuffer;

    if (!encode(&ctx, pixels.data(), width, height, channels, quality)) {
        return std::unexpected(ImageError::jpeg_encode(ctx.err.message));
    }
    // The stream is handed on in the block it was written into.
    ByteBuffer out = ByteBuffer::adopt(std::exchange(ctx.dest.data, nullptr), ctx.dest.size, ctx.dest.capacity);
    out.shrink_to_fit();
    return out;
}

}  // namespace qenc::image
