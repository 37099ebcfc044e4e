// WebP through libwebp: still images with the simple decoder, animated ones
// through the demuxer (first frame only here, placed on the full canvas).

#include <algorithm>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include <fmt/format.h>

#include "image/anim_decode.hpp"
#include "image/decoders.hpp"

namespace qenc::image::detail {

namespace {

DecodeError webp_failure(std::string text) { return decode_failure(ImageFormat::Webp, std::move(text)); }

std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "ok";
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "corrupt bitstream";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "decoding suspended";
        case VP8_STATUS_USER_ABORT: return "decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated data";
    }
    return "unknown error";
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct IteratorRelease {
    void operator()(WebPIterator* it) const { WebPDemuxReleaseIterator(it); }
};

}  // namespace

std::expected<ImageDimensions, DecodeError> webp_dimensions(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return std::unexpected(webp_failure(status_text(status)));
    // For an animation these are the canvas dimensions; the library reports no negative side.
    return ImageDimensions{static_cast<std::uint32_t>(std::max(features.width, 0)),
                           static_cast<std::uint32_t>(std::max(features.height, 0))};
}

std::expected<RgbaImage, DecodeError> decode_webp(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return std::unexpected(webp_failure(status_text(status)));
    // For an animation these are the canvas dimensions.
    if (features.width <= 0 || features.height <= 0) return std::unexpected(webp_failure("zero image size"));

    if (!features.has_animation) {
        auto allocated = allocate_rgba_for_overwrite(ImageFormat::Webp, static_cast<std::uint64_t>(features.width),
                                                     static_cast<std::uint64_t>(features.height));
        if (!allocated) return std::unexpected(std::move(allocated.error()));
        RgbaImage image = std::move(*allocated);
        const std::uint64_t row_bytes = std::uint64_t{image.width} * 4u;
        if (row_bytes > static_cast<std::uint64_t>(INT32_MAX)) return std::unexpected(webp_failure("row too wide"));
        const std::uint8_t* done = WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(),
                                                      image.pixels.size(), static_cast<int>(row_bytes));
        if (done == nullptr) return std::unexpected(webp_failure("corrupt or truncated data"));
        return image;
    }

    // An animation's first frame is a key frame: its own pixels at its
    // offset on a transparent canvas, which is how the animation decoder
    // composes it. It is decoded on its own first, so a frame that does not
    // decode costs no canvas, and the canvas says where it was drawn, so a
    // resize of a large canvas around a small frame reads only the frame.
    if (auto ok = check_dimensions(ImageFormat::Webp, static_cast<std::uint64_t>(features.width),
                                   static_cast<std::uint64_t>(features.height));
        !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const auto canvas_width = static_cast<std::uint32_t>(features.width);
    const auto canvas_height = static_cast<std::uint32_t>(features.height);
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer(WebPDemux(&data));
    if (!demuxer) return std::unexpected(webp_failure("corrupt or truncated animation"));
    if (WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH) != canvas_width ||
        WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT) != canvas_height) {
        return std::unexpected(webp_failure("inconsistent canvas size"));
    }
    WebPIterator frame{};
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame)) return std::unexpected(webp_failure("animation without frames"));
    const std::unique_ptr<WebPIterator, IteratorRelease> release(&frame);
    if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        static_cast<std::uint64_t>(frame.x_offset) + static_cast<std::uint64_t>(frame.width) > canvas_width ||
        static_cast<std::uint64_t>(frame.y_offset) + static_cast<std::uint64_t>(frame.height) > canvas_height) {
        return std::unexpected(webp_failure("frame outside the canvas"));
    }
    auto decoded = allocate_rgba_for_overwrite(ImageFormat::Webp, static_cast<std::uint64_t>(frame.width),
                                               static_cast<std::uint64_t>(frame.height));
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    const std::uint64_t frame_row = std::uint64_t{decoded->width} * 4u;
    if (frame_row > static_cast<std::uint64_t>(INT32_MAX)) return std::unexpected(webp_failure("row too wide"));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::unexpected(webp_failure("cannot create the decoder"));
    config.output.colorspace = MODE_RGBA;  // straight alpha
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = decoded->pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(frame_row);
    config.output.u.RGBA.size = decoded->pixels.size();
    config.options.use_threads = 0;
    const VP8StatusCode frame_status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (frame_status != VP8_STATUS_OK) return std::unexpected(webp_failure("corrupt or truncated animation frame"));

    // A canvas-sized frame is the image; a smaller one is placed on a
    // transparent canvas.
    if (decoded->width == canvas_width && decoded->height == canvas_height) return std::move(*decoded);
    auto allocated = allocate_rgba(ImageFormat::Webp, canvas_width, canvas_height);
    if (!allocated) return std::unexpected(std::move(allocated.error()));
    RgbaImage image = std::move(*allocated);
    ChangeBox drawn;
    for (std::uint32_t row = 0; row < decoded->height; ++row) {
        store_pixels(image, static_cast<std::uint32_t>(frame.x_offset), static_cast<std::uint32_t>(frame.y_offset) + row,
                     decoded->pixels.data() + row * frame_row, decoded->width, drawn);
    }
    image.drawn = DrawnLines::of(drawn.rect());
    return image;
}

}  // namespace qenc::image::detail
