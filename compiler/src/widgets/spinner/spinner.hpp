#pragma once
// The spinner: an activity indicator whose ring carries a lit 100 degree arc
// running round once per period. The whole turn is rendered at build time
// into one looping animation (frames drawn four times larger and averaged
// down, which is their antialiasing) and drawn with a single blit.

#include <cstdint>
#include <expected>
#include <span>

#include "image/anim_encode.hpp"
#include "json/json.hpp"
#include "lowering/helpers/raster.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::spinner {

// The largest side a spinner is rendered at. Its frames are drawn at four
// times the side, so 1024 px already means a 4096 x 4096 canvas (64 MiB);
// far more than any display this targets needs.
inline constexpr std::int64_t kMaxSide = 1024;
inline constexpr std::uint32_t kFrameCount = 24;
inline constexpr std::uint32_t kSupersample = 4;

// What a spinner is rendered at.
struct SpinnerGeometry {
    std::uint32_t side = 0;       // the frames' side: the smaller of w and h
    std::uint32_t thickness = 0;  // the ring's thickness at that side
    std::uint32_t period_ms = 0;  // one revolution

    std::uint32_t canvas() const noexcept { return side * kSupersample; }
    // Each frame's share of the period, at least 1 and at most 65535.
    std::uint16_t delay_ms() const noexcept;
};

// The geometry of `object` at `side` (1..kMaxSide): "thickness" (0 picks
// one from the side) and "speed" (ms per revolution, 100..60000, else 1000).
SpinnerGeometry spinner_geometry(const json::Value& object, std::uint32_t side);

// One rendered canvas frame (canvas x canvas RGBA8) brought down to the
// spinner's side by area averaging, with its delay.
std::expected<image::AnimationFrame, helpers::RasterError> downsample_frame(const SpinnerGeometry& geometry,
                                                                            std::span<const std::uint8_t> rendered);

// Shadow, then the blit of the animation; the dispatch draws the frame,
// image and text afterwards.
void lower_spinner(widgets::WidgetLowerContext& input);

}  // namespace qenc::spinner
