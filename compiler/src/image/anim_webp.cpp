// WebP frames: the file is checked by libwebp's demuxer, its frames read in
// one walk of its chunks (webp_frames.hpp), each decoded on its own and
// composed on one canvas the way libwebp's animation decoder composes it, so
// the frames come out byte for byte as that decoder delivers them. That
// decoder keeps two canvases and copies a whole one per frame; here a frame
// costs what its rectangle holds, and the canvas is held once.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include <webp/decode.h>
#include <webp/demux.h>

#include <fmt/format.h>

#include "core/num.hpp"
#include "image/anim_decode.hpp"
#include "image/decoders.hpp"
#include "image/webp_frames.hpp"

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

namespace {

struct IteratorRelease {
    void operator()(WebPIterator* it) const { WebPDemuxReleaseIterator(it); }
};

// The frames of an accepted file in display order: an animation's from one
// walk of its chunks, a still image's (its only frame) from the demuxer.
class FrameSource {
public:
    FrameSource(std::span<const std::uint8_t> bytes, WebPDemuxer* demuxer) noexcept
        : walk_(bytes),
          demuxer_(demuxer),
          animated_((WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0) {}

    bool next(detail::WebpFrame& frame) {
        if (animated_) return walk_.next(frame);
        if (still_taken_) return false;
        still_taken_ = true;
        WebPIterator it{};
        if (!WebPDemuxGetFrame(demuxer_, 1, &it)) return false;
        const std::unique_ptr<WebPIterator, IteratorRelease> release(&it);
        frame = detail::WebpFrame{it.x_offset, it.y_offset, it.width, it.height, it.duration,
                                  it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND, it.blend_method == WEBP_MUX_BLEND,
                                  it.has_alpha != 0, std::span<const std::uint8_t>(it.fragment.bytes, it.fragment.size)};
        return true;
    }

private:
    detail::WebpFrameWalk walk_;
    WebPDemuxer* demuxer_;
    bool animated_;
    bool still_taken_ = false;
};

// What the composition of the next frame needs of the one before.
struct PreviousFrame {
    PixelRect rect;
    bool dispose_background = false;
    bool key = false;
};

bool covers_canvas(const PixelRect& r, std::uint32_t width, std::uint32_t height) {
    return r.x == 0 && r.y == 0 && r.width == width && r.height == height;
}

// A key frame is drawn on a transparent canvas without blending: the first
// frame, a canvas-sized frame that is opaque or not blended, and a frame
// after one disposed to the background that covered the canvas or was a key
// frame itself. In that last case the canvas is already transparent outside
// the frame (a key frame leaves nothing else behind), so no key frame needs
// the canvas cleared beyond its own rectangle.
bool is_key_frame(bool first, const detail::WebpFrame& frame, const PixelRect& rect, const PreviousFrame& previous,
                  std::uint32_t width, std::uint32_t height) {
    if (first) return true;
    if ((!frame.has_alpha || !frame.blend) && covers_canvas(rect, width, height)) {
        return true;
    }
    return previous.dispose_background && (covers_canvas(previous.rect, width, height) || previous.key);
}

// libwebp's blending of straight-alpha `src` over `dst`, in its integer
// arithmetic: the destination's weight is dst_a * (256 - src_a) >> 8 and the
// channels are scaled by 2^24 / the blended alpha.
void blend_pixel(std::uint8_t* src, const std::uint8_t* dst) {
    const std::uint32_t src_a = src[3];
    if (src_a == 0) {
        std::memcpy(src, dst, 4);
        return;
    }
    const auto dst_factor_a = static_cast<std::uint8_t>((std::uint32_t{dst[3]} * (256u - src_a)) >> 8);
    const auto blend_a = static_cast<std::uint8_t>(src_a + dst_factor_a);
    const std::uint32_t scale = (std::uint32_t{1} << 24) / blend_a;
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t unscaled = std::uint32_t{src[c]} * src_a + std::uint32_t{dst[c]} * dst_factor_a;
        src[c] = static_cast<std::uint8_t>((unscaled * scale) >> 24);
    }
    src[3] = blend_a;
}

// Blends the decoded row `row` (pixels x .. x + count - 1 of canvas row y)
// over the canvas wherever its alpha is below 255.
void blend_row(std::uint8_t* row, const RgbaImage& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t count) {
    const std::uint8_t* under = canvas.pixels.data() + (std::uint64_t{y} * canvas.width + x) * 4u;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (row[std::size_t{i} * 4 + 3] != 255) blend_pixel(row + std::size_t{i} * 4, under + std::size_t{i} * 4);
    }
}

// The frames of the file, counted from their rectangles and disposal
// against the caps before any is decoded. A frame that cannot be read is
// left to the decoding, which reports it.
std::expected<void, DecodeError> count_declared_frames(std::span<const std::uint8_t> bytes, WebPDemuxer* d) {
    detail::SourceFrames counted;
    FrameSource source(bytes, d);
    detail::WebpFrame frame;
    while (source.next(frame)) {
        if (frame.width <= 0 || frame.height <= 0) return {};
        const std::uint64_t pixels = static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height);
        if (auto ok = detail::count_source_frame(ImageFormat::Webp, counted, pixels, frame.dispose_background); !ok) {
            return ok;
        }
    }
    return {};
}

}  // namespace

std::expected<AnimationInfo, DecodeError> decode_webp_frames(std::span<const std::uint8_t> bytes,
                                                             const AnimationFrameSink& sink) {
    const auto d = demux(bytes);
    if (!d) return std::unexpected(webp_failure("corrupt or truncated data"));
    const std::uint32_t width = WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(d.get(), WEBP_FF_CANVAS_HEIGHT);
    const std::uint32_t declared_frames = WebPDemuxGetI(d.get(), WEBP_FF_FRAME_COUNT);
    const std::uint32_t loop = WebPDemuxGetI(d.get(), WEBP_FF_LOOP_COUNT);
    if (auto ok = detail::check_animation_canvas(ImageFormat::Webp, width, height); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (declared_frames > kMaxAnimationSourceFrames) {
        return std::unexpected(webp_failure(fmt::format("animation has more than {} frames", kMaxAnimationSourceFrames)));
    }
    if (declared_frames == 0) return std::unexpected(webp_failure("animation without frames"));
    if (auto ok = count_declared_frames(bytes, d.get()); !ok) return std::unexpected(std::move(ok.error()));

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::unexpected(webp_failure("cannot create the decoder"));
    config.output.colorspace = MODE_RGBA;  // straight alpha
    config.output.is_external_memory = 1;
    config.options.use_threads = 0;

    // Transparent to start with, as every frame's surroundings are; made once
    // the first frame has decoded, so a file whose first frame does not
    // decode costs no canvas.
    std::optional<RgbaImage> canvas;
    // The decoded frame, before it is blended; grows to the largest frame.
    RgbaImage decoded;

    detail::SourceFrames counted;
    detail::FrameChanges changes;
    std::array<PixelRect, 2> areas;
    PreviousFrame previous;
    FrameSource source(bytes, d.get());
    // Frames are numbered from 1 in messages, as everywhere.
    for (std::uint32_t number = 1; number <= declared_frames; ++number) {
        detail::WebpFrame frame;
        if (!source.next(frame)) {
            return std::unexpected(webp_failure(fmt::format("corrupt or truncated frame {}", number)));
        }
        if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
            static_cast<std::uint64_t>(frame.x_offset) + static_cast<std::uint64_t>(frame.width) > width ||
            static_cast<std::uint64_t>(frame.y_offset) + static_cast<std::uint64_t>(frame.height) > height) {
            return std::unexpected(webp_failure(fmt::format("frame {} outside the canvas", number)));
        }
        const PixelRect rect{static_cast<std::uint32_t>(frame.x_offset), static_cast<std::uint32_t>(frame.y_offset),
                             static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height)};
        if (auto ok = detail::count_source_frame(ImageFormat::Webp, counted, std::uint64_t{rect.width} * rect.height,
                                                 frame.dispose_background);
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        const bool key = is_key_frame(number == 1, frame, rect, previous, width, height);

        const std::uint64_t row_bytes = std::uint64_t{rect.width} * 4u;
        const std::uint64_t frame_bytes = row_bytes * rect.height;
        if (decoded.pixels.size() < frame_bytes) {
            decoded = {};
            auto grown = detail::allocate_rgba_for_overwrite(ImageFormat::Webp, rect.width, rect.height);
            if (!grown) return std::unexpected(std::move(grown.error()));
            decoded = std::move(*grown);
        }
        config.output.u.RGBA.rgba = decoded.pixels.data();
        config.output.u.RGBA.stride = static_cast<int>(row_bytes);  // the canvas check keeps rows far below 2^31
        config.output.u.RGBA.size = static_cast<std::size_t>(frame_bytes);
        const VP8StatusCode status = WebPDecode(frame.fragment.data(), frame.fragment.size(), &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) {
            return std::unexpected(webp_failure(fmt::format("corrupt or truncated frame {}", number)));
        }
        if (!canvas) {
            auto allocated = detail::allocate_rgba(ImageFormat::Webp, width, height);
            if (!allocated) return std::unexpected(std::move(allocated.error()));
            canvas = std::move(*allocated);
        }

        // A blended frame shows the canvas through its translucent pixels,
        // except inside the previous frame's rectangle when that was
        // disposed to the background.
        const bool blend = !key && frame.blend;
        const PixelRect& prev = previous.rect;
        for (std::uint32_t row = 0; row < rect.height; ++row) {
            std::uint8_t* pixels = decoded.pixels.data() + row * row_bytes;
            const std::uint32_t y = rect.y + row;
            if (blend) {
                const bool beside_previous = !previous.dispose_background || y < prev.y || y >= prev.y + prev.height ||
                                             rect.x >= prev.x + prev.width || rect.x + rect.width <= prev.x;
                if (beside_previous) {
                    blend_row(pixels, *canvas, rect.x, y, rect.width);
                } else {
                    if (rect.x < prev.x) blend_row(pixels, *canvas, rect.x, y, prev.x - rect.x);
                    if (rect.x + rect.width > prev.x + prev.width) {
                        const std::uint32_t from = prev.x + prev.width;
                        blend_row(pixels + std::uint64_t{from - rect.x} * 4u, *canvas, from, y, rect.x + rect.width - from);
                    }
                }
            }
            detail::store_pixels(*canvas, rect.x, y, pixels, rect.width, changes.drawn);
        }

        const auto ms = static_cast<std::uint32_t>(std::max(frame.duration, 0));
        if (auto ok = sink(*canvas, FrameDelay{ms, 1}, detail::changed_areas(*canvas, number == 1, changes, areas)); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        changes = {};
        previous = PreviousFrame{rect, frame.dispose_background, key};
        if (previous.dispose_background) detail::clear_area(*canvas, rect.x, rect.y, rect.width, rect.height, changes.disposal);
    }
    const std::uint16_t loop_count =
        num::fits<std::uint16_t>(loop) ? static_cast<std::uint16_t>(loop) : std::uint16_t{0xFFFF};
    return AnimationInfo{width, height, counted.delivered, loop_count};
}

}  // namespace qenc::image
