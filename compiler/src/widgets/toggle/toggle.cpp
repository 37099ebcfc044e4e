/*
 * Lowers a toggle into a track and a knob, two rounded rectangles driven by two separate runtime
 * properties: one value that shifts the knob and one colour that repaints the track. Missing track
 * colours are first filled from the widget registry into a private copy of the object. The track
 * is pushed before its property exists and gets its slot afterwards, whereas the knob is
 * registered first and pushed with its slot already known. The touch input links both properties,
 * so it needs both slots and both colours.
 */
#include "widgets/toggle/toggle.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "core/num.hpp"
#include "diagnostics/diagnostics.hpp"
#include "format/layout.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/fields.hpp"
#include "widget/readers.hpp"
#include "widget/registry.hpp"
#include "widgets/value_fields.hpp"

namespace qenc::toggle {

// Returns the member already present, or inserts the registry's default and returns that. The
// pointer refers into the object, so it must not outlive it or be kept across further changes to
// it.
std::expected<const json::Value*, context::ContextError> toggle_color_default(json::Value& object,
                                                                             std::string_view field) {
    if (const json::Value* present = json::member(object, field)) return present;
    const widget::FieldSpec* spec = widget::field_for("toggle", field);
    // Only a string default can be used as a colour here. An unknown field or another kind of
    // default is an internal error, not a mistake by the author of the object.
    if (spec == nullptr || spec->default_value.tag != widget::FieldDefault::Tag::String) {
        return std::unexpected(context::ContextError::internal("toggle color has a registry default"));
    }
    json::Value& filled = object[std::string(field)];
    filled = std::string(spec->default_value.string);
    return &filled;
}

}  // namespace qenc::toggle

namespace qenc::widgets {

namespace {

using num::sat_add;
using num::sat_sub;
using scene::ir::StateValueKind;

constexpr std::uint32_t kNoMaximum = 0xFFFFFFFFu;

}  // namespace

void emit_toggle(const ValueWidget& widget) {
    constexpr std::string_view kType = "toggle";
    // The track colour follows the toggle's state through a colour row of
    // its own; a colour bind would be a second row making the same setter.
    if (const std::string* target = json::string_member(widget.object, "bind_target");
        target != nullptr && *target == "color") {
        return helpers::push_object_diagnostic(
            diagnostics::Diagnostic::error_with(
                "QENC-RS-BIND-TARGET",
                fmt::format("$.objects[{}].bind_target: a toggle's track colour follows its state through a runtime "
                            "colour of its own, so bind_target \"color\" would generate its colour setter twice; "
                            "bind the toggle's value instead (no bind_target, or \"value\")",
                            widget.index)),
            fmt::format("$.objects[{}].bind_target", widget.index), "bind_target", widget.reports());
    }
    // The registry's colours are filled into a copy so that every later
    // read, and its diagnostics, sees one object.
    json::Value object = widget.object;
    for (const std::string_view field : {"bg_color", "fg_color"}) {
        if (auto filled = toggle::toggle_color_default(object, field); !filled) {
            return helpers::push_object_diagnostic(
                diagnostics::Diagnostic::error_with("QENC-INTERNAL", filled.error().message),
                fmt::format("$.objects[{}].{}", widget.index, field), field, widget.reports());
        }
    }
    const std::uint8_t opacity = helpers::opacity_of(object);
    const bool checked = widget::read_bool(object, kType, "checked");

    // The padding is a fourteenth of the height but at least 1, and the knob fills what is left.
    // Height 28 gives padding 2, knob 24 and radius 12; height 10 gives padding 1 and knob 8.
    const std::int64_t pad = std::max<std::int64_t>(widget.h / 14, 1);
    const std::int64_t knob = widget.h - 2 * pad;
    // A height of 2 or less leaves no knob, and a width no greater than the height leaves it no
    // room to travel. Either one is a warning, and the toggle is skipped without commands or
    // properties.
    if (knob <= 0 || widget.w <= widget.h) {
        auto warning = diagnostics::Diagnostic::warning_with(
                           "QENC-RS-TOGGLE-SIZE", fmt::format("$.objects[{}]: toggle is too small for its knob",
                                                              widget.index))
                           .at_path(fmt::format("$.objects[{}]", widget.index));
        warning.property = "type";
        widget.diagnostics.push_back(helpers::attach_file(std::move(warning), widget.file));
        return;
    }

    const auto off = helpers::read_color_field(object, "bg_color", widget.pixel_format, widget.reports());
    if (!off) return;
    const auto on = helpers::read_color_field(object, "fg_color", widget.pixel_format, widget.reports());
    if (!on) return;
    // The track's runtime colour switches between the two colours as they
    // are now; a theme change cannot reach them.
    for (const std::string_view field : {"bg_color", "fg_color"}) {
        helpers::warn_fixed_theme(object, kType, field, widget.reports());
    }
    // Unlike the track colours, this one is not filled from the registry beforehand; white is used
    // when it cannot be read.
    const auto knob_color = helpers::read_color_field(object, "knob_color", widget.pixel_format, widget.reports());
    const std::uint32_t knob_word =
        knob_color ? knob_color->color : helpers::color_word(255, 255, 255, widget.pixel_format);

    // Saturated sums lie far outside the i16 range: an overflow just does not fit.
    const std::int64_t left = sat_add(widget.x, pad);
    const std::int64_t top = sat_add(widget.y, pad);
    // The track is as high as the knob and padded on all sides. At 50 x 28 it runs from (x + 2, y
    // + 2) to (x + 48, y + 26).
    const auto inner =
        helpers::fitting_box(left, top, sat_sub(sat_add(widget.x, widget.w), pad), sat_add(top, knob));
    const std::uint64_t radius = static_cast<std::uint64_t>(knob / 2);
    const helpers::ParsedColor& track_color = checked ? *on : *off;
    const auto no_mode = static_cast<std::uint8_t>(format::layouts().qsb.value_mode.none);

    // Stops before anything is pushed or registered. A box that fits 16-bit coordinates also keeps
    // the radius within 16 bits, so the pushes below are not refused for it.
    if (!inner) return;
    // Taken before the push, so it names the track's command. It is needed twice below, as the
    // target of the colour property and to attach the slot.
    const std::uint32_t track = next_command(widget);
    helpers::push_round_rect({*inner, track_color.color, radius, track_color.alpha, opacity},
                             {widget.commands, std::nullopt, no_mode}, widget.reports());
    const std::string bind = value_bind_name(object, widget.index);

    const auto& codes = widget.ctx.codes();
    // Names a command that does not exist yet. The knob must therefore be the next command pushed
    // after the track; inserting another one in between would aim the value at the wrong command.
    const std::uint32_t knob_command = next_command(widget);
    // The toggle's value uses the two ends of a percent scale, 100 for checked and 0 for
    // unchecked, so the knob sits at one end or the other.
    const std::uint16_t value_slot =
        widget.ctx.register_property(bind, checked ? 100 : 0, StateValueKind::value, codes.bind_type.i32,
                                     codes.state_kind.value, kNoMaximum, std::span(&knob_command, 1));
    // The widget index keeps this name distinct between toggles: index 3 gives "__track3".
    const std::string track_bind = fmt::format("__track{}", widget.index);
    const std::uint16_t track_slot =
        widget.ctx.register_property(track_bind, track_color.color, StateValueKind::color, codes.bind_type.color,
                                     codes.state_kind.color, kNoMaximum, std::span(&track, 1));
    // The track was pushed with no slot because its slot comes from the registration just above.
    content::set_command_state_slot(widget.commands, track, track_slot);

    if (const auto box = helpers::object_box(widget.x, widget.y, widget.w, widget.h)) {
        // Padded in both directions, since a toggle is pressed as a whole rather than dragged
        // along an axis. If the box does not fit, the toggle is still drawn but takes no input.
        const scene::ir::Box touch = widened_box(*box, touch_pad(widget.w), touch_pad(widget.h));
        widget.ctx.register_toggle_input(widget.index, bind, value_slot, touch, track_bind, off->color, on->color,
                                         track_slot);
    }
    // The knob takes the track's alpha: a translucent switch stays
    // translucent as a whole, whatever the knob colour says.
    const std::size_t knob_first = widget.commands.size();
    // The knob is given the same box as the track, and the offset mode places it horizontally by
    // the value.
    helpers::push_round_rect({*inner, knob_word, radius, track_color.alpha, opacity},
                             {widget.commands, value_slot, codes.value_mode.offset_x}, widget.reports());
    // The knob can follow the theme because its colour does not depend on the toggle's state,
    // unlike the track's.
    helpers::tie_to_theme(object, "knob_color", knob_word, knob_first, widget.commands, widget.ctx);
}

}  // namespace qenc::widgets
