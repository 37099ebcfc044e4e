/*
 * Renders a spinner's complete turn at build time and replaces it with one animated image resource
 * and one blit. lower_spinner checks the position, size and colours, derives a geometry from the
 * object, draws the frames large, averages them down, encodes them together and registers the
 * result. SpinnerGeometry carries the numbers shared by these steps, so the renderer's canvas, the
 * downsampling and the frame delay agree. Failures in rendering or encoding become diagnostics on
 * the object, and no blit is pushed.
 */
#include "widgets/spinner/spinner.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "image/encode_auto.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "widget/readers.hpp"

namespace qenc::spinner {

namespace {

using diagnostics::Diagnostic;

constexpr std::string_view kType = "spinner";
constexpr std::uint64_t kDefaultPeriod = 1000;
// The lower bound keeps the period above the frame count, so spinner_geometry always yields a
// frame delay of at least 100 / 24 = 4 ms.
constexpr std::uint64_t kMinPeriod = 100;
constexpr std::uint64_t kMaxPeriod = 60000;
constexpr std::uint32_t kMinThickness = 4;

image::PixelFormat target_format(std::uint8_t pixel_format) {
    switch (pixel_format) {
        case 0: return image::PixelFormat::Rgb565;
        case 1: return image::PixelFormat::Rgb888;
        // Any number other than 0 and 1 is encoded with an alpha channel.
        default: return image::PixelFormat::Argb8888;
    }
}

// A spinner error located on the object as a whole.
void push_spinner_error(widgets::WidgetLowerContext& input, std::string_view code, std::string message,
                        std::string_view property) {
    helpers::push_object_diagnostic(Diagnostic::error_with(code, std::move(message)),
                                    fmt::format("$.objects[{}]", input.index), property, input.reports());
}

// The 24 frames at the spinner's side, each rendered and averaged down
// before the next is drawn, so only one supersampled canvas is ever held.
std::expected<std::vector<image::AnimationFrame>, helpers::RasterError> spinner_frames(
    const SpinnerGeometry& geometry, std::uint32_t fg, std::optional<std::uint32_t> bg, std::uint8_t pixel_format) {
    // Thickness is scaled by the same factor as the canvas, so the proportions survive the
    // averaging: side 48 with thickness 6 is drawn at 192 with thickness 24.
    auto renderer = helpers::SpinnerRenderer::create(geometry.canvas(), geometry.thickness * kSupersample,
                                                     kFrameCount, fg, bg, pixel_format);
    if (!renderer) return std::unexpected(std::move(renderer.error()));
    std::vector<image::AnimationFrame> frames;
    frames.reserve(kFrameCount);
    for (std::uint32_t i = 0; i < kFrameCount; ++i) {
        auto frame = downsample_frame(geometry, renderer->render(i));
        // One failed frame discards the whole set, so the encoder receives either the full turn or
        // nothing.
        if (!frame) return std::unexpected(std::move(frame.error()));
        frames.push_back(std::move(*frame));
    }
    return frames;
}

}  // namespace

std::uint16_t SpinnerGeometry::delay_ms() const noexcept {
    // A period shorter than the frame count would divide to 0. spinner_geometry never produces
    // one, but a default-constructed geometry, with period 0, gets 1 here.
    if (kFrameCount > period_ms) return 1;
    // Integer division drops the remainder, so a turn can run slightly short: 1000 ms gives 41 ms
    // a frame, or 984 ms in total.
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(period_ms / kFrameCount, 0xFFFF));
}

SpinnerGeometry spinner_geometry(const json::Value& object, std::uint32_t side) {
    SpinnerGeometry geometry;
    geometry.side = side;
    const std::uint64_t thickness = widget::read_u64(object, kType, "thickness");
    // An authored thickness is capped at half the side, where the ring closes into a disc: 40 on a
    // side of 48 becomes 24. The cap is applied in 64 bits, before the cast, so a huge value
    // cannot wrap to a small one. The automatic size is an eighth of the side, at least 4: side 48
    // gives 6, side 20 gives 4.
    geometry.thickness = thickness != 0 ? static_cast<std::uint32_t>(std::min<std::uint64_t>(thickness, side / 2))
                                        : std::max(side / 8, kMinThickness);
    // Values outside the range are pulled to its nearest end rather than rejected, so a speed of
    // 50 becomes 100.
    geometry.period_ms = static_cast<std::uint32_t>(
        std::clamp(widget::read_u64_or(object, "speed", kDefaultPeriod), kMinPeriod, kMaxPeriod));
    return geometry;
}

std::expected<image::AnimationFrame, helpers::RasterError> downsample_frame(const SpinnerGeometry& geometry,
                                                                            std::span<const std::uint8_t> rendered) {
    // Both axes shrink by kSupersample, so one output pixel averages a block of 4 x 4 canvas
    // pixels.
    auto pixels =
        helpers::downscale_rgba_area(rendered, geometry.canvas(), geometry.canvas(), geometry.side, geometry.side);
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    return image::AnimationFrame{ByteBuffer(*pixels), geometry.delay_ms()};
}

void lower_spinner(widgets::WidgetLowerContext& input) {
    const auto position = widgets::place_object(input);
    if (!position) return;

    const std::int64_t w = widget::read_i64(input.object, kType, "w");
    const std::int64_t h = widget::read_i64(input.object, kType, "h");
    // From here on both sizes are positive, so the side computed below is at least 1.
    if (!helpers::check_positive_size(kType, w, h, input.reports())) return;
    const auto box = helpers::object_box(position->x, position->y, w, h);
    if (!box) return helpers::push_coordinate_overflow(input.reports());

    // The shadow takes the radius's low 16 bits, as authored.
    const auto radius = static_cast<std::uint16_t>(widget::read_u64_or(input.object, "radius", 0));
    const std::uint8_t opacity = helpers::opacity_of(input.object);
    // Pushed before the blit so that the shadow lies beneath the spinner.
    helpers::emit_shadow({input.object, *box, radius, opacity, kType, input.pixel_format}, input.ctx, input.commands,
                         input.reports());

    const auto fg = helpers::read_color_field(input.object, "fg_color", input.pixel_format, input.reports());
    if (!fg) {
        helpers::push_object_diagnostic(Diagnostic::error("QENC-RS-SPINNER-COLOR", "spinner requires fg_color"),
                                        fmt::format("$.objects[{}].fg_color", input.index), "fg_color",
                                        input.reports());
        return;
    }
    const auto bg = helpers::read_color_field(input.object, "bg_color", input.pixel_format, input.reports());
    // The frames are pictures: their colours are fixed when they are drawn.
    helpers::warn_fixed_theme(input.object, kType, "fg_color", input.reports());
    if (bg) helpers::warn_fixed_theme(input.object, kType, "bg_color", input.reports());

    const std::int64_t side = std::min(w, h);
    // Tested before any canvas is created. It also keeps the side within 1 to 1024, so the later
    // casts to 32 and 16 bits lose nothing.
    if (side > kMaxSide) {
        return push_spinner_error(
            input, "QENC-RS-SPINNER",
            fmt::format("spinner side of {} px (the smaller of w and h) is above the limit of {} px", side, kMaxSide),
            "w");
    }
    const SpinnerGeometry geometry = spinner_geometry(input.object, static_cast<std::uint32_t>(side));

    const std::optional<std::uint32_t> track = bg ? std::optional(bg->color) : std::nullopt;
    auto frames = spinner_frames(geometry, fg->color, track, input.pixel_format);
    if (!frames) return push_spinner_error(input, "QENC-RS-SPINNER", frames.error().message, "type");
    const auto extent = static_cast<std::uint16_t>(geometry.side);
    auto encoded = image::encode_animation_frames_with_jpeg(*frames, extent, extent,
                                                            target_format(input.pixel_format), 0,
                                                            fmt::format("$.objects[{}]", input.index), false, 0);
    // The encoder is done with the pixels whether or not it succeeded, so the frames are dropped
    // before the error check.
    frames->clear();
    if (!encoded) return push_spinner_error(input, "QENC-RS-SPINNER", encoded.error().message, "type");

    // Identical spinners share the resource; each still gets a reference of its own.
    const std::uint32_t resource_id = input.resources.register_image(*encoded);
    // When no reference can be appended, the blit is still pushed and carries kNone16.
    const std::uint16_t ref = input.resources.append_image_ref(resource_id).value_or(scene::ir::kNone16);

    const std::uint8_t opaque =
        static_cast<std::uint8_t>(input.format_spec.common_enum_value("alpha_mode", "opaque").value_or(0));
    // The animation is square and sits at the object's top left corner: a 60 x 48 spinner is drawn
    // as 48 x 48 at the left edge. As the side exceeds neither w nor h, the far corner stays
    // within the checked box and the 16-bit casts hold.
    const scene::ir::Box blit_box{box->x1, box->y1, static_cast<std::int16_t>(box->x1 + extent),
                                  static_cast<std::int16_t>(box->y1 + extent)};
    // The opaque blit is given no opacity or alpha mode, so it fits only when the object is fully
    // opaque and the encoder found the frames opaque too. Full opacity with translucent frames
    // still takes the other branch.
    if (opacity == 255 && encoded->alpha_mode == opaque) {
        scene::ir::BlitOpaque blit;
        blit.box = blit_box;
        blit.res_ref = ref;
        input.commands.push_back(scene::ir::DrawCommand{blit});
    } else {
        scene::ir::BlitAlpha blit;
        blit.box = blit_box;
        blit.res_ref = ref;
        blit.opacity = opacity;
        blit.alpha_mode = encoded->alpha_mode;
        input.commands.push_back(scene::ir::DrawCommand{blit});
    }
}

}  // namespace qenc::spinner
