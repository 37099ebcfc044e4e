// WebP through libwebp: still images with the simple decoder, animated ones
// through the demuxer (first frame only here, placed on the full canvas).

#include <algorithm>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include <fmt/format.h>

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

    // A still image is decoded whole; an animation's first frame is drawn
    // onto a transparent canvas.
    auto allocated = (features.has_animation ? allocate_rgba : allocate_rgba_for_overwrite)(
        ImageFormat::Webp, static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height));
    if (!allocated) return std::unexpected(std::move(allocated.error()));
    RgbaImage image = std::move(*allocated);
    const std::uint64_t row_bytes = std::uint64_t{image.width} * 4u;

    if (!features.has_animation) {
        if (row_bytes > static_cast<std::uint64_t>(INT32_MAX)) return std::unexpected(webp_failure("row too wide"));
        const std::uint8_t* done = WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(),
                                                      image.pixels.size(), static_cast<int>(row_bytes));
        if (done == nullptr) return std::unexpected(webp_failure("corrupt or truncated data"));
        return image;
    }

    // The first frame is a key frame: its own pixels at its offset on a
    // transparent canvas, which is how the animation decoder composes it.
    // Decoding it straight into the image spares that decoder's two
    // canvas-sized buffers, which would triple the memory of a large canvas.
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer(WebPDemux(&data));
    if (!demuxer) return std::unexpected(webp_failure("corrupt or truncated animation"));
    if (WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH) != image.width ||
        WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT) != image.height) {
        return std::unexpected(webp_failure("inconsistent canvas size"));
    }
    WebPIterator frame{};
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame)) return std::unexpected(webp_failure("animation without frames"));
    const std::unique_ptr<WebPIterator, IteratorRelease> release(&frame);
    if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        static_cast<std::uint64_t>(frame.x_offset) + static_cast<std::uint64_t>(frame.width) > image.width ||
        static_cast<std::uint64_t>(frame.y_offset) + static_cast<std::uint64_t>(frame.height) > image.height) {
        return std::unexpected(webp_failure("frame outside the canvas"));
    }
    if (row_bytes > static_cast<std::uint64_t>(INT32_MAX)) return std::unexpected(webp_failure("row too wide"));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::unexpected(webp_failure("cannot create the decoder"));
    const std::uint64_t start =
        (static_cast<std::uint64_t>(frame.y_offset) * image.width + static_cast<std::uint64_t>(frame.x_offset)) * 4u;
    config.output.colorspace = MODE_RGBA;  // straight alpha
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data() + start;
    config.output.u.RGBA.stride = static_cast<int>(row_bytes);
    config.output.u.RGBA.size = static_cast<std::size_t>(image.pixels.size() - start);
    config.options.use_threads = 0;
    if (WebPDecode(frame.fragment.bytes, frame.fragment.size, &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        return std::unexpected(webp_failure("corrupt or truncated animation frame"));
    }
    WebPFreeDecBuffer(&config.output);
    return image;
}

}  // namespace qenc::image::detail
