// WebP frames through libwebp's demuxer and animation decoder, which
// composes every frame (blending and disposal) onto the full canvas. The
// demuxer reads the canvas size and frame count first, so neither is trusted
// before the decoder allocates its canvas buffers.

#include <algorithm>
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include <fmt/format.h>

#include "core/num.hpp"
#include "image/anim_decode.hpp"
#include "image/decoders.hpp"

namespace qenc::image {

namespace {

DecodeError webp_failure(std::string text) { return detail::decode_failure(ImageFormat::Webp, std::move(text)); }

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(std::span<const std::uint8_t> bytes) {
    if (detect_format(bytes) != ImageFormat::Webp) return nullptr;
    const WebPData data{bytes.data(), bytes.size()};
    // Only complete files: partial data is refused by WebPDemux.
    return std::unique_ptr<WebPDemuxer, DemuxDeleter>(WebPDemux(&data));
}

}  // namespace

bool webp_accepts(std::span<const std::uint8_t> bytes) { return demux(bytes) != nullptr; }

namespace detail {

std::uint32_t webp_frame_count(std::span<const std::uint8_t> bytes) {
    const auto d = demux(bytes);
    return d ? WebPDemuxGetI(d.get(), WEBP_FF_FRAME_COUNT) : 0;
}

}  // namespace detail

std::expected<AnimationInfo, DecodeError> decode_webp_frames(std::span<const std::uint8_t> bytes,
                                                             const AnimationFrameSink& sink) {
    std::uint32_t width = 0, height = 0, declared_frames = 0;
    {
        const auto d = demux(bytes);
        if (!d) return std::unexpected(webp_failure("corrupt or truncated data"));
        width = WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_WIDTH);
        height = WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_HEIGHT);
        declared_frames = WebPDemuxGetI(d.get(), WEBP_FF_FRAME_COUNT);
    }
    if (auto ok = detail::check_animation_canvas(ImageFormat::Webp, width, height); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (declared_frames > kMaxAnimationSourceFrames) {
        return std::unexpected(webp_failure(fmt::format("animation has more than {} frames", kMaxAnimationSourceFrames)));
    }

    auto opened = detail::open_webp_animation(bytes, width, height);
    if (!opened) return std::unexpected(std::move(opened.error()));
    const auto& decoder = opened->decoder;
    const WebPAnimInfo& info = opened->info;

    auto allocated = detail::allocate_rgba_for_overwrite(ImageFormat::Webp, width, height);
    if (!allocated) return std::unexpected(std::move(allocated.error()));
    RgbaImage frame = std::move(*allocated);

    std::uint32_t delivered = 0;
    int previous_end = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp) || pixels == nullptr) {
            return std::unexpected(webp_failure(fmt::format("corrupt or truncated frame {}", delivered)));
        }
        if (auto ok = detail::count_source_frame(ImageFormat::Webp, delivered); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        std::memcpy(frame.pixels.data(), pixels, frame.pixels.size());
        // Timestamps are the end times of the frames: the duration is the
        // distance from the previous one.
        const std::int64_t duration = std::int64_t{timestamp} - previous_end;
        previous_end = timestamp;
        const auto ms = static_cast<std::uint32_t>(std::max<std::int64_t>(duration, 0));
        if (auto ok = sink(frame, FrameDelay{ms, 1}); !ok) return std::unexpected(std::move(ok.error()));
    }
    if (delivered == 0) return std::unexpected(webp_failure("animation without frames"));
    const std::uint16_t loop_count = num::fits<std::uint16_t>(info.loop_count)
                                         ? static_cast<std::uint16_t>(info.loop_count)
                                         : std::uint16_t{0xFFFF};
    return AnimationInfo{width, height, delivered, loop_count};
}

}  // namespace qenc::image
