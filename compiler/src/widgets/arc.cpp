/*
 * Turns arc and needle objects into draw commands and connects those commands to runtime values,
 * theme colours and touch input. Both functions leave early when the box, the foreground or a size
 * is unusable; after that they append commands and register what drives them. Commands are
 * referred to by index, and the index is taken before the command is pushed, so no other command
 * may be pushed in between.
 */
#include "widgets/arc.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/num.hpp"
#include "format/layout.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/visibility.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/readers.hpp"
#include "widgets/value_fields.hpp"

namespace qenc::widgets {

namespace {

using scene::ir::DrawArc;
using scene::ir::DrawCommand;
using scene::ir::DrawNeedle;
using scene::ir::StateValueKind;

// Sizes are compared with this before they are narrowed to 16 bits, because the cast alone would
// wrap: 70000 would become 4464.
constexpr std::uint64_t kMaxU16 = 0xFFFF;
constexpr std::uint64_t kMaxStart = 359;
constexpr std::uint64_t kMaxSweep = 360;

// The authored thickness when it is a non-negative integer, else none.
std::optional<std::uint64_t> authored_thickness(const json::Value& object) {
    // A negative number or a string counts as no thickness at all, so the caller's fallback
    // applies and nothing is reported.
    const json::Value* value = json::member(object, "thickness");
    return value != nullptr ? json::as_u64(*value) : std::nullopt;
}

// A stroke of 0 would draw nothing; the thinnest visible one is 1.
std::uint16_t visible_stroke(std::uint64_t thickness) {
    // The cast relies on the caller having rejected values above kMaxU16.
    return static_cast<std::uint16_t>(std::max<std::uint64_t>(thickness, 1));
}

// A needle angle field: present means min(value, 359) for a non-negative
// integer and 0 for anything else; absent means none.
std::optional<std::uint16_t> needle_angle(const json::Value& object, std::string_view field) {
    const json::Value* value = json::member(object, field);
    // Absent and unusable are kept apart because lower_needle tries its second field only when the
    // first is absent.
    if (value == nullptr) return std::nullopt;
    const std::optional<std::uint64_t> degrees = json::as_u64(*value);
    return static_cast<std::uint16_t>(degrees ? std::min(*degrees, kMaxStart) : 0);
}

}  // namespace

// Emits up to two arcs, an optional track and the indicator, then picks one of three ways to drive
// the indicator: an authored bind, a render effect on the sweep, or a property slot.
void lower_arc(const ValueWidget& widget) {
    constexpr std::string_view kType = "arc";
    const json::Value& object = widget.object;
    const auto box = helpers::object_box(widget.x, widget.y, widget.w, widget.h);
    if (!box) return helpers::push_coordinate_overflow(widget.reports());

    const std::uint8_t opacity = helpers::opacity_of(object);
    // Without an authored value the stroke is an eighth of the shorter side, at least 2: a 100 by
    // 60 box gives 60 / 8 = 7, a 10 by 10 box gives 2. The lower limit also keeps the value
    // positive before it becomes unsigned.
    const std::uint64_t thickness =
        authored_thickness(object).value_or(std::max<std::int64_t>(std::min(widget.w, widget.h) / 8, 2));
    if (thickness > kMaxU16) {
        return helpers::push_out_of_range("thickness", widget.reports());
    }
    const std::uint16_t stroke = visible_stroke(thickness);
    // Angles are clamped, not wrapped: 360 becomes 359. read_u64 turns a negative value into a
    // huge one, so -90 also ends as 359, and a negative sweep as 360.
    const auto start = static_cast<std::uint16_t>(std::min(widget::read_u64(object, kType, "start_angle"), kMaxStart));
    const auto sweep = static_cast<std::uint16_t>(std::min(widget::read_u64(object, kType, "sweep"), kMaxSweep));
    const auto& codes = widget.ctx.codes();
    const auto no_mode = static_cast<std::uint8_t>(format::layouts().qsb.value_mode.none);
    // Track and indicator share box, stroke, start and sweep; only colour, alpha, state slot and
    // value mode differ. An arc without a slot gets no_mode.
    const auto arc = [&](std::uint32_t color, std::uint8_t alpha, std::optional<std::uint16_t> state,
                         std::uint8_t mode) {
        return DrawCommand{DrawArc{state, color, *box, stroke, start, sweep, num::mul8(alpha, opacity), mode}};
    };

    // The arcs whose start angle may become a runtime value.
    std::vector<std::uint32_t> arcs;
    arcs.reserve(2);
    // The track is optional: without a usable bg_color the arc goes on with the indicator alone,
    // while a missing foreground ends the lowering.
    if (const auto track = helpers::read_color_field(object, "bg_color", widget.pixel_format, widget.reports())) {
        arcs.push_back(next_command(widget));
        widget.commands.push_back(arc(track->color, track->alpha, std::nullopt, no_mode));
        helpers::tie_to_theme(object, "bg_color", track->color, widget.commands.size() - 1, widget.commands,
                              widget.ctx);
    }
    const auto foreground = read_foreground(widget, kType);
    if (!foreground) return;

    const std::uint32_t percent = ranged_percent(object, kType);
    // Taken early because the two depend on each other: the property needs the index of the
    // command, and the command needs the slot that registering the property returns.
    const std::uint32_t indicator = next_command(widget);
    const auto theme = props::theme_reference(object, "fg_color");
    // For an arc the "width" value mode scales the sweep.
    const std::uint8_t scaled = codes.value_mode.width;

    if (const std::string* bind = json::string_member(object, "bind")) {
        const std::uint16_t slot =
            widget.ctx.register_property(*bind, percent, StateValueKind::value, codes.bind_type.i32,
                                         codes.state_kind.value, 0xFFFFFFFFu, std::span(&indicator, 1));
        const scene::ir::Box touch = widened_box(*box, touch_pad(widget.w), touch_pad(widget.h));
        const json::Value* interactive = json::member(object, "interactive");
        // Only a literal false turns touch off; an absent field or a value of another type, such
        // as 0, leaves the arc interactive.
        if (interactive == nullptr || !interactive->is_boolean() || interactive->get<bool>()) {
            widget.ctx.register_input_behavior_flags(widget.index, *bind, slot, touch, start, sweep);
        }
        widget.commands.push_back(arc(foreground->color, foreground->alpha, slot, scaled));
        // The indicator has to be in the list before the start angle is bound, so that track and
        // indicator turn together.
        arcs.push_back(indicator);
        helpers::bind_arc_start_angle(widget.ctx, object, widget.index, arcs);
        if (theme) widget.ctx.add_theme_color_effect(*theme, foreground->color, indicator);
        return;
    }

    // Without a bind, a themed colour or a dynamic start angle rules out the slot on the command,
    // so the arc is drawn with its full sweep and no state.
    if (theme || props::dynamic_field_spec(object, "start_angle")) {
        // The sweep itself becomes the runtime value, through a render effect
        // that can work together with a runtime colour or start angle.
        widget.commands.push_back(arc(foreground->color, foreground->alpha, std::nullopt, no_mode));
        arcs.push_back(indicator);
        helpers::bind_arc_start_angle(widget.ctx, object, widget.index, arcs);
        // The sweep is at most 360 here, so it fits the signed 16-bit argument.
        widget.ctx.register_named_value(widget.index, "value", percent, codes.render_effect_kind.arc_sweep, 0,
                                        static_cast<std::int16_t>(sweep), std::span(&indicator, 1));
        if (theme) widget.ctx.add_theme_color_effect(*theme, foreground->color, indicator);
        return;
    }

    // The plain case: no bind, no theme reference and no dynamic start angle, so a single slot on
    // the command is enough.
    const std::uint16_t slot =
        widget.ctx.register_value_property(value_bind_name(object, widget.index), percent, indicator);
    widget.commands.push_back(arc(foreground->color, foreground->alpha, slot, scaled));
}

void lower_needle(const ValueWidget& widget) {
    constexpr std::string_view kType = "needle";
    const json::Value& object = widget.object;
    const auto foreground = read_foreground(widget, kType);
    if (!foreground) return;
    const auto box = helpers::object_box(widget.x, widget.y, widget.w, widget.h);
    if (!box) return helpers::push_coordinate_overflow(widget.reports());

    // The registry's thickness default (0) is for the schema; a needle
    // without a usable one is drawn 2 pixels wide.
    const std::uint64_t thickness = authored_thickness(object).value_or(2);
    if (thickness > kMaxU16) {
        return helpers::push_out_of_range("thickness", widget.reports());
    }
    // "angle" wins whenever it is present, even if unusable: "angle": "x" with "angle_deg": 90
    // gives 0, and "angle": 400 gives 359.
    const std::uint16_t angle = needle_angle(object, "angle").or_else([&] { return needle_angle(object, "angle_deg"); }).value_or(0);
    const std::uint64_t tail = widget::read_u64(object, kType, "tail_length");
    // A negative tail arrives as a huge unsigned number and is therefore reported here, not
    // clamped as angles are.
    if (tail > kMaxU16) return helpers::push_out_of_range("tail_length", widget.reports());

    // A bind aimed at another property of the needle leaves its angle to the generated name.
    const json::Value* target = json::member(object, "bind_target");
    const std::string* bind = json::string_member(object, "bind");
    // An absent or non-string bind_target counts as "value". Otherwise the name is generated from
    // the object's index, for example __obj7_angle for index 7.
    const bool angle_bind = bind != nullptr && (target == nullptr || !target->is_string() || *target == "value");
    const std::string name = angle_bind ? *bind : fmt::format("__obj{}_angle", widget.index);

    // The position the needle is about to take, noted before the push and used for the theme tie
    // after it.
    const std::size_t first = widget.commands.size();
    widget.ctx.add_needle_angle_effect(name, angle, next_command(widget));
    widget.commands.push_back(DrawCommand{DrawNeedle{foreground->color, *box, visible_stroke(thickness), angle,
                                                     static_cast<std::uint16_t>(tail),
                                                     num::mul8(foreground->alpha, helpers::opacity_of(object))}});
    helpers::tie_to_theme(object, "fg_color", foreground->color, first, widget.commands, widget.ctx);
}

}  // namespace qenc::widgets
