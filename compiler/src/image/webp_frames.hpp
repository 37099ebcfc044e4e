#pragma once
// The frames of an animated WebP in file order, read from its chunks.
//
// libwebp's demuxer hands out a frame by its number only, and each call
// walks its list of frames from the start, its iterator's step included: a
// walk over every frame costs the square of their count (an hour at the
// frame cap). This walk reads each chunk once. It runs only on data the
// demuxer has accepted, and follows the demuxer's own reading of the
// chunks, so it finds the same frames with the same bytes.

#include <cstdint>
#include <span>

namespace qenc::image::detail {

// One frame as the demuxer describes it.
struct WebpFrame {
    int x_offset = 0;
    int y_offset = 0;
    int width = 0;   // of the frame's bitstream
    int height = 0;
    int duration = 0;
    bool dispose_background = false;
    bool blend = false;
    bool has_alpha = false;
    // The frame's image chunks: ALPH (when present) through VP8 or VP8L.
    std::span<const std::uint8_t> fragment;
};

class WebpFrameWalk {
public:
    // `bytes` is a file the demuxer accepts, with the animation flag set.
    explicit WebpFrameWalk(std::span<const std::uint8_t> bytes) noexcept;

    // The next frame; false after the last, or when a frame's image chunk
    // cannot be read (which the demuxer's acceptance rules out).
    bool next(WebpFrame& frame) noexcept;

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
    std::uint64_t end_ = 0;
};

// The chunk headers the walks have read on the calling thread since it
// started: their steps, which tests hold against the frame count.
std::uint64_t webp_chunks_read() noexcept;

}  // namespace qenc::image::detail
