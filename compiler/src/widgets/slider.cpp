/*
 * Turns a slider or progress object into drawing commands and tells the runtime how the value
 * moves them. Both lowerers push rectangles through one helper that hands back the index of the
 * new command, because the runtime registrations need those indices. That fixes the order: read
 * the fields, push the background, push the moving parts, register the value with their indices,
 * then write the returned state slot into the commands. A slider also registers a drag input on
 * that slot, while a progress fill with a themed colour uses a render effect in place of a slot.
 */
#include "widgets/slider.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "core/num.hpp"
#include "format/layout.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/readers.hpp"
#include "widgets/value_fields.hpp"

namespace qenc::widgets {

namespace {

using num::sat_add;
using num::sat_mul;
using num::sat_sub;
using scene::ir::StateValueKind;

constexpr std::uint32_t kNoMaximum = 0xFFFFFFFFu;

// Used for parts that the value leaves alone, such as backgrounds. The cast narrows the layout
// table's number to the byte that push_part takes.
std::uint8_t no_value_mode() { return static_cast<std::uint8_t>(format::layouts().qsb.value_mode.none); }

// Pushes a round or flat rectangle and returns its index, or none when
// push_round_rect refused it (a radius beyond 16 bits).
std::optional<std::uint32_t> push_part(const ValueWidget& widget, const scene::ir::Box& box, std::uint32_t color,
                                       std::uint64_t radius, std::uint8_t alpha, std::uint8_t opacity,
                                       std::uint8_t value_mode) {
    // A refusal shows only as an unchanged command count, so the count is kept for comparison. The
    // index is also taken before the push, while it still names the position the new command will
    // fill.
    const std::size_t before = widget.commands.size();
    const std::uint32_t index = next_command(widget);
    helpers::push_round_rect({box, color, radius, alpha, opacity}, {widget.commands, std::nullopt, value_mode},
                             widget.reports());
    if (widget.commands.size() == before) return std::nullopt;
    return index;
}

}  // namespace

void lower_slider(const ValueWidget& widget) {
    constexpr std::string_view kType = "slider";
    const json::Value& object = widget.object;
    const auto foreground = read_foreground(widget, kType);
    if (!foreground) return;

    const bool vertical = widget::read_bool(object, kType, "vertical");
    const bool knob = widget::read_bool(object, kType, "knob");
    const std::int64_t cross = vertical ? widget.w : widget.h;
    const std::int64_t length = vertical ? widget.h : widget.w;
    // The slider must be strictly longer than it is thick. A square one, or one whose "vertical"
    // flag contradicts its shape, ends here with no commands and no property.
    if (length <= cross) return;

    std::int64_t track_size = widget::read_i64(object, kType, "track_size");
    // Zero passes because it asks for the automatic size. A negative size, or one above the
    // slider's thickness, is reported and nothing is drawn.
    if (track_size < 0 || track_size > cross) {
        return helpers::push_out_of_range("track_size", widget.reports());
    }
    // A third of the thickness, but at least 4: a thickness of 30 gives 10, and one of 9 gives 4
    // instead of 3.
    if (track_size == 0) track_size = std::max<std::int64_t>(cross / 3, 4);

    // An automatic track may be thicker than a very thin slider: the inset
    // then goes negative and the track reaches past the box.
    const std::int64_t inset = (cross - track_size) / 2;
    // With a knob the track stops half a thickness short of both ends, leaving room for the knob's
    // round half. A horizontal 200 x 30 slider with an automatic track gets margin 15 and inset
    // 10, so the track is 170 x 10 and starts at (x + 15, y + 10).
    const std::int64_t margin = knob ? cross / 2 : 0;
    const std::int64_t xi = vertical ? inset : margin;
    const std::int64_t yi = vertical ? margin : inset;
    // Saturated values are far outside the i16 range, so a sum that would
    // overflow simply makes the rectangle not fit.
    const std::int64_t tw = sat_sub(widget.w, sat_mul<std::int64_t>(2, xi));
    // The inset is rounded, so an odd difference makes the track one pixel thicker than
    // track_size: a horizontal slider 31 high with track_size 10 gets inset 10 and th 11.
    const std::int64_t th = sat_sub(widget.h, sat_mul<std::int64_t>(2, yi));
    if (tw <= 0 || th <= 0) return;

    const std::uint8_t opacity = helpers::opacity_of(object);
    const std::int64_t left = sat_add(widget.x, xi);
    const std::int64_t top = sat_add(widget.y, yi);
    // The track and the whole box are tested for fit separately. The track gates the background
    // and fill, the box gates the knob and the drag input, so one group can exist without the
    // other.
    const auto track = helpers::fitting_box(left, top, sat_add(left, tw), sat_add(top, th));
    const auto box = helpers::object_box(widget.x, widget.y, widget.w, widget.h);
    const std::uint64_t track_radius = static_cast<std::uint64_t>(track_size / 2);
    const auto& codes = widget.ctx.codes();

    const auto background = helpers::read_color_field(object, "bg_color", widget.pixel_format, widget.reports());
    if (background && track) {
        // Marks where this part's commands begin, so that the theme tie cannot pick up an earlier
        // part. If the push is refused, it equals the command count.
        const std::size_t first = widget.commands.size();
        push_part(widget, *track, background->color, track_radius, background->alpha, opacity, no_value_mode());
        helpers::tie_to_theme(object, "bg_color", background->color, first, widget.commands, widget.ctx);
    }

    const std::string bind = value_bind_name(object, widget.index);
    // Holds the fill first and then the knob, packed without gaps: when the fill is missing, the
    // knob moves up to entry 0.
    std::array<std::uint32_t, 2> targets{};
    std::size_t target_count = 0;
    if (track) {
        const std::uint8_t mode = vertical ? codes.value_mode.height : codes.value_mode.width;
        const std::size_t first = widget.commands.size();
        if (auto fill = push_part(widget, *track, foreground->color, track_radius, foreground->alpha, opacity, mode)) {
            targets[target_count++] = *fill;
        }
        helpers::tie_to_theme(object, "fg_color", foreground->color, first, widget.commands, widget.ctx);
    }
    if (knob) {
        const auto knob_color = helpers::read_color_field(object, "knob_color", widget.pixel_format, widget.reports());
        const std::uint32_t color =
            knob_color ? knob_color->color : helpers::color_word(255, 255, 255, widget.pixel_format);
        if (box) {
            // The knob shares the fill's alpha so that a translucent fill
            // does not end in an opaque knob.
            const std::uint8_t mode = vertical ? codes.value_mode.offset_y : codes.value_mode.offset_x;
            const std::size_t first = widget.commands.size();
            // The knob is given the slider's whole box, not the track's, and the offset mode moves
            // it along the long axis. Its radius is half the thickness, 15 for a slider 30 high.
            if (auto placed = push_part(widget, *box, color, static_cast<std::uint64_t>(cross / 2),
                                        foreground->alpha, opacity, mode)) {
                targets[target_count++] = *placed;
            }
            helpers::tie_to_theme(object, "knob_color", color, first, widget.commands, widget.ctx);
        }
    }

    const std::span<const std::uint32_t> driven(targets.data(), target_count);
    // Registration comes after the pushes because it needs the final command indices, and before
    // the loop below because the commands need the slot it returns. It runs even when no part was
    // placed, with an empty list.
    const std::uint16_t slot =
        widget.ctx.register_property(bind, ranged_percent(object, kType), StateValueKind::value,
                                     codes.bind_type.i32, codes.state_kind.value, kNoMaximum, driven);
    for (const std::uint32_t target : driven) content::set_command_state_slot(widget.commands, target, slot);

    if (!box) return;
    const std::int64_t pad = touch_pad(cross);
    // Only the direction across the travel is padded, so a thin slider is easier to hit while the
    // band keeps the slider's length.
    const scene::ir::Box band = vertical ? widened_box(*box, pad, 0) : widened_box(*box, 0, pad);
    widget.ctx.register_input_behavior(widget.index, bind, slot, band, codes.event.value, codes.action.set_value,
                                       vertical ? 1 : 0, codes.behavior_route.range, {});
}

void emit_progress(const ValueWidget& widget) {
    constexpr std::string_view kType = "progress";
    const json::Value& object = widget.object;
    const std::uint8_t opacity = helpers::opacity_of(object);
    const std::uint64_t radius = widget::read_u64(object, kType, "radius");
    const auto box = helpers::object_box(widget.x, widget.y, widget.w, widget.h);

    const auto background = helpers::read_color_field(object, "bg_color", widget.pixel_format, widget.reports());
    if (background && box) {
        const std::size_t first = widget.commands.size();
        if (auto placed = push_part(widget, *box, background->color, radius, background->alpha, opacity,
                                    no_value_mode())) {
            // Only a flat background can take the fast opaque path.
            if (auto* flat = std::get_if<scene::ir::FillRect>(&widget.commands[*placed].params)) {
                flat->opaque = flat->opacity == 255;
            }
        }
        helpers::tie_to_theme(object, "bg_color", background->color, first, widget.commands, widget.ctx);
    }

    // Read after the background is pushed, so a bar without a usable foreground still shows its
    // background but gets no runtime value.
    const auto foreground = read_foreground(widget, kType);
    if (!foreground) return;
    if (!box) return helpers::push_coordinate_overflow(widget.reports());

    const bool vertical = widget::read_bool(object, kType, "vertical");
    const std::uint32_t percent = ranged_percent(object, kType);
    const auto& codes = widget.ctx.codes();
    const auto theme = props::theme_reference(object, "fg_color");
    // The registrations below do not look at the commands, so the fill goes
    // first: a fill refused for its radius then leaves nothing aimed at it.
    const std::uint8_t mode =
        theme ? no_value_mode() : (vertical ? codes.value_mode.height : codes.value_mode.width);
    const auto fill = push_part(widget, *box, foreground->color, radius, foreground->alpha, opacity, mode);
    if (!fill) return;

    const std::string bind = value_bind_name(object, widget.index);
    if (theme) {
        // A themed fill follows the theme's runtime colour; its value then
        // moves through a render effect on the fill's extent, under the
        // same name as an unthemed one.
        const std::int64_t extent = vertical ? widget.h : widget.w;
        // The effect works in pixels, so its upper end is the bar's extent along the moving axis:
        // a horizontal bar 200 wide runs from 0 to 200. An extent that does not fit 16 bits falls
        // back to 0.
        const auto maximum = widget.ctx.narrow<std::int16_t>(
            extent, fmt::format("$.objects[{}].{}", widget.index, vertical ? "h" : "w"));
        widget.ctx.register_value_effect(bind, percent,
                                         vertical ? codes.render_effect_kind.height : codes.render_effect_kind.width,
                                         0, maximum.value_or(0), std::span(&*fill, 1));
        // The themed path returns without a state slot, because the effect registered above
        // already moves the fill. Its value mode is none for the same reason; otherwise the value
        // would have two ways to scale the same command.
        widget.ctx.add_theme_color_effect(*theme, foreground->color, *fill);
        return;
    }

    const std::uint16_t slot =
        widget.ctx.register_property(bind, percent, StateValueKind::value, codes.bind_type.i32,
                                     codes.state_kind.value, kNoMaximum, std::span(&*fill, 1));
    content::set_command_state_slot(widget.commands, *fill, slot);
}

}  // namespace qenc::widgets
