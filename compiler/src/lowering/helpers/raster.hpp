#pragma once
// Pixel data made at build time for the spinner lowering: the frames of a
// rotating ring segment and the area-averaging downscaler that brings frames
// rendered at a larger size down to the object's size. Images are RGBA8:
// width x height pixels, row by row from the top, bytes R, G, B, A.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace qenc::helpers {

enum class RasterErrorKind {
    Source,  // the source pixels are not width x height x 4 bytes
    Size,    // one image's byte count does not fit 32 bits
    Memory,  // the pixels do not fit in memory
};

struct RasterError : ModuleError<RasterErrorKind> {
    using ModuleError::ModuleError;
};

using Rgba8 = std::vector<std::uint8_t>;

// Each target pixel is the mean of the source pixels its area covers
// (per channel, rounded down). A target side of 0 gives an empty image.
std::expected<Rgba8, RasterError> downscale_rgba_area(std::span<const std::uint8_t> source,
                                                      std::uint32_t source_width, std::uint32_t source_height,
                                                      std::uint32_t target_width, std::uint32_t target_height);

// The frames of a spinner, drawn one at a time: `frames` images of size x
// size pixels showing a ring of `thickness` whose 100 degree arc starts
// straight up in frame 0 and turns clockwise by 360 / frames per frame, in
// the arc colour on the track colour (or on transparency), with antialiased
// edges. Colours are words of `pixel_format` (0 rgb565, widened by bit
// replication; others 0x..RRGGBB).
//
// The ring's pixels are found once; each frame is then drawn into the one
// canvas the renderer owns, so however many frames there are, only one is
// held at a time.
class SpinnerRenderer {
public:
    // A size whose frame does not fit 32 bits (32768 or more) is refused, and
    // so is a ring or canvas that does not fit in memory.
    static std::expected<SpinnerRenderer, RasterError> create(std::uint32_t size, std::uint32_t thickness,
                                                              std::uint32_t frames, std::uint32_t arc_color,
                                                              std::optional<std::uint32_t> track_color,
                                                              std::uint8_t pixel_format);

    std::uint32_t size() const noexcept { return size_; }
    std::uint32_t frame_count() const noexcept { return frames_; }

    // Frame `frame` (below frame_count()), size x size x 4 bytes; the view
    // holds until the next call.
    std::span<const std::uint8_t> render(std::uint32_t frame);

private:
    // A pixel of the ring: where it is, its angle around the centre and how
    // much of it the ring covers. The same in every frame.
    struct RingPixel {
        double angle = 0;          // degrees, clockwise from the positive x axis
        std::uint32_t offset = 0;  // byte offset in a frame (a frame is below 2^32 bytes)
        std::uint8_t alpha = 0;
    };
    struct Rgb {
        std::uint8_t r = 0, g = 0, b = 0;
    };

    SpinnerRenderer() = default;

    std::vector<RingPixel> ring_;
    Rgba8 canvas_;  // off the ring it stays transparent black
    Rgb arc_;
    std::optional<Rgb> track_;
    std::uint32_t size_ = 0;
    std::uint32_t frames_ = 0;
};

// All frames of a SpinnerRenderer at once. Besides the renderer's refusals,
// frames that do not fit in memory together are refused; no frames asked
// for gives none, whatever the size.
std::expected<std::vector<Rgba8>, RasterError> render_spinner_frames(std::uint32_t size, std::uint32_t thickness,
                                                                     std::uint32_t frames, std::uint32_t arc_color,
                                                                     std::optional<std::uint32_t> track_color,
                                                                     std::uint8_t pixel_format);

}  // namespace qenc::helpers
