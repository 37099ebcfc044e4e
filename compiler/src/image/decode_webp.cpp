// WebP through libwebp: still images with the simple decoder, animated ones
// through the animation decoder of the demux library (first frame only
// here), which composes each frame onto the full canvas.

#include <cstring>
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

}  // namespace

std::expected<WebpAnimation, DecodeError> open_webp_animation(std::span<const std::uint8_t> bytes,
                                                               std::uint64_t width, std::uint64_t height) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(webp_failure("cannot create the decoder"));
    options.color_mode = MODE_RGBA;  // straight alpha
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    WebpAnimation out;
    out.decoder.reset(WebPAnimDecoderNew(&data, &options));
    if (!out.decoder) return std::unexpected(webp_failure("corrupt or truncated animation"));
    if (!WebPAnimDecoderGetInfo(out.decoder.get(), &out.info)) return std::unexpected(webp_failure("corrupt animation"));
    if (out.info.canvas_width != width || out.info.canvas_height != height) {
        return std::unexpected(webp_failure("inconsistent canvas size"));
    }
    if (out.info.frame_count == 0) return std::unexpected(webp_failure("animation without frames"));
    return out;
}

std::expected<RgbaImage, DecodeError> decode_webp(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return std::unexpected(webp_failure(status_text(status)));
    // For an animation these are the canvas dimensions.
    if (features.width <= 0 || features.height <= 0) return std::unexpected(webp_failure("zero image size"));

    auto allocated = allocate_rgba(ImageFormat::Webp, static_cast<std::uint64_t>(features.width),
                                   static_cast<std::uint64_t>(features.height));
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

    auto opened = open_webp_animation(bytes, image.width, image.height);
    if (!opened) return std::unexpected(std::move(opened.error()));
    const auto& decoder = opened->decoder;
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || frame == nullptr) {
        return std::unexpected(webp_failure("corrupt or truncated animation frame"));
    }
    std::memcpy(image.pixels.data(), frame, image.pixels.size());
    return image;
}

}  // namespace qenc::image::detail
