/*
 * Turns one button object into draw commands, visibility groups and input actions. lower_button
 * first rejects key combinations that cannot work, then appends shadow, background, border,
 * outline, images and text in that order, because later commands draw over earlier ones. Commands
 * are referred to by their index in input.commands, so an index is taken just before its push and
 * nothing may be inserted ahead of it afterwards. Groups for the pressed state collect in one
 * vector on the way and are registered at the end by finish_button_states, which joins them to the
 * pressed slot of the state images if there is one.
 */
#include "widgets/content/button.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/num.hpp"
#include "events/events.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/readers.hpp"
#include "widgets/content/button_states.hpp"
#include "widgets/content/image.hpp"
#include "widgets/content/label.hpp"

namespace qenc::content {

namespace {

using diagnostics::Diagnostic;
using scene::ir::DrawCommand;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;
using scene::ir::VisGroupSpan;

constexpr std::string_view kType = "button";
// Used when a press style is asked for without a usable amount: a full 8-bit channel of 255 drops
// to 159.
constexpr std::uint8_t kDefaultDim = 96;
// Applied before the radius is cast to 16 bits, so 65536 becomes 65535 instead of wrapping to 0.
constexpr std::uint64_t kMaxRadius = 0xFFFF;
// The pixel_format value for which dim_color unpacks 5/6/5 bits; other values are treated as 8-bit
// channels.
constexpr std::uint8_t kRgb565 = 0;

void push_on_property(Diagnostic diagnostic, const widgets::WidgetLowerContext& input, std::string_view property) {
    helpers::push_property_diagnostic(std::move(diagnostic), property, input.reports());
}

void push_press_style_error(const widgets::WidgetLowerContext& input, std::string_view message,
                            std::string_view property) {
    push_on_property(Diagnostic::error("QENC-RS-BUTTON-PRESS-STYLE", message), input, property);
}

// A warning that names the object only in its message.
void push_unlocated_warning(const widgets::WidgetLowerContext& input, std::string_view code, std::string message) {
    input.diagnostics.push_back(helpers::attach_file(Diagnostic::warning_with(code, std::move(message)), input.file));
}

// Presence counts whatever the value is, so "press_feedback": false still asks for a press style.
bool is_present(const json::Value& object, std::string_view key) { return json::member(object, key) != nullptr; }

// Exactly JSON true or false; any other value is neither.
bool is_true(const json::Value& object, std::string_view key) { return widget::read_bool_or(object, key, false); }
// The fallback is the opposite of the one in is_true, so a missing key makes both helpers return
// false.
bool is_false(const json::Value& object, std::string_view key) { return !widget::read_bool_or(object, key, true); }

// The authored bind routed to the background colour or to the text; at most one is set.
struct BindRoute {
    // Both members are views into the object's own "bind" string, so the object must outlive the
    // route.
    std::optional<std::string_view> color;
    std::optional<std::string_view> text;
};

// An explicit "bind_target" decides alone; without one, text is preferred over the fill. A button
// with both "text" and "bg_color" and a bare "bind" therefore binds its text.
BindRoute route_bind(const json::Value& object, bool has_text, bool has_fill) {
    const std::string* bind = json::string_member(object, "bind");
    if (bind == nullptr) return {};
    if (const std::string* target = json::string_member(object, "bind_target")) {
        if (*target == "color") return {*bind, std::nullopt};
        if (*target == "text") return {std::nullopt, *bind};
        // Another target, such as "resource", leaves both routes empty and does not fall back to
        // text or fill.
        return {};
    }
    if (has_text) return {std::nullopt, *bind};
    if (has_fill) return {*bind, std::nullopt};
    return {};
}

// Whether the object's "name" marks it as generated ("__" and more).
bool generated_name(const json::Value& object) {
    const std::string* name = json::string_member(object, "name");
    return name != nullptr && name->size() >= 2 && name->starts_with("__");
}

// The background fill as drawn: its parsed colour and command index.
struct Background {
    // The parsed colour without opacity; lower_button passes it on as the starting value of a
    // colour bind.
    std::uint32_t color = 0;
    std::size_t command = 0;
};

// The fill and, when the press style asks for one, the pressed fill with the
// two groups that swap them; none when the button stops here (reported).

std::optional<Background> lower_background(widgets::WidgetLowerContext& input,
                                           const std::optional<scene::ir::Box>& box, std::uint16_t radius,
                                           bool rounded, std::uint8_t opacity,
                                           const std::optional<ButtonPressStyle>& style,
                                           std::vector<VisGroupSpan>& entries) {
    const json::Value& object = input.object;
    // The first key present wins, in the order listed. The pointer is dereferenced without a
    // further check, so the function must run only when one of the keys exists; lower_button calls
    // it under has_fill.
    const json::Value* value = nullptr;
    for (const char* key : {"bg_color", "color", "fill"}) {
        if ((value = json::member(object, key)) != nullptr) break;
    }
    // Whichever key held it, a bad colour is reported on bg_color.
    auto parsed = helpers::parse_color(*value, input.pixel_format);
    if (!parsed) {
        helpers::push_object_diagnostic(std::move(parsed.error()), fmt::format("$.objects[{}].bg_color", input.index),
                                        "bg_color", input.reports());
        return std::nullopt;
    }
    // Checked after the colour, so an object with a bad colour and an overflowing box gets the
    // colour error alone.
    if (!box) {
        helpers::push_coordinate_overflow(input.reports());
        return std::nullopt;
    }

    // Kept apart from the colour's own alpha because the pressed colour brings its own alpha and
    // is combined with this same layer below.
    const std::uint8_t layer = num::mul8(helpers::read_bg_opacity(object), opacity);
    const std::uint8_t alpha = num::mul8(parsed->alpha, layer);
    // The size before the push is the index the fill will have.
    const std::size_t background = input.commands.size();
    // `rounded` comes from the authored radius being non-zero. A gradient is read only for the
    // square fill.
    if (rounded) {
        FillRoundRect fill;
        fill.color = parsed->color;
        fill.box = *box;
        fill.radius = radius;
        fill.opacity = alpha;
        input.commands.push_back(DrawCommand{fill});
    } else {
        FillRect fill;
        fill.color = parsed->color;
        fill.box = *box;
        fill.opacity = alpha;
        // Set only at full alpha; 254 already counts as translucent.
        fill.opaque = alpha == 255;
        if (const auto gradient = helpers::read_gradient(object, input.pixel_format)) {
            fill.grad_color = gradient->color;
            fill.grad_dir = static_cast<std::uint8_t>(gradient->direction);
        }
        input.commands.push_back(DrawCommand{fill});
    }
    // A dynamic theme drives the fill through its slot; a colour bind,
    // registered later, takes the fill over.
    if (const auto theme = props::theme_reference(object, "bg_color")) {
        set_command_state_slot(input.commands, background, input.ctx.theme_color_slot(*theme, parsed->color));
    }

    if (style) {
        // Stays empty when the pressed colour is bad or the dim is 0; then no swap groups are made
        // and the normal fill stays visible during a press.
        std::optional<DrawCommand> pressed;
        if (const json::Value* pressed_value = json::member(object, "pressed_color")) {
            auto pressed_color = helpers::parse_color(*pressed_value, input.pixel_format);
            if (!pressed_color) {
                // A bad pressed colour is reported, but the button goes on with its normal
                // background.
                push_on_property(std::move(pressed_color.error()), input, "pressed_color");
            } else {
                // The copy is taken after the theme slot was set and so carries it. Below, `state`
                // replaces that slot even when it is empty, otherwise the pressed fill would
                // follow the theme of the normal colour.
                DrawCommand copy = input.commands[background];
                const std::uint8_t pressed_alpha = num::mul8(pressed_color->alpha, layer);
                std::optional<std::uint16_t> state;
                if (const auto theme = props::theme_reference(object, "pressed_color")) {
                    state = input.ctx.theme_color_slot(*theme, pressed_color->color);
                }
                if (auto* rect = std::get_if<FillRect>(&copy.params)) {
                    rect->color = pressed_color->color;
                    rect->opaque = false;
                    rect->opacity = pressed_alpha;
                    // Clears the gradient direction copied from the normal fill, as the pressed
                    // colour replaces the whole fill.
                    rect->grad_dir = 0;
                    rect->state = state;
                } else if (auto* round = std::get_if<FillRoundRect>(&copy.params)) {
                    round->color = pressed_color->color;
                    round->opacity = pressed_alpha;
                    round->state = state;
                }
                pressed = std::move(copy);
            }
        } else if (style->dim != 0) {
            // Reached only without a pressed_color. lower_button has by then refused a bound or
            // themed background, so the colour darkened here is fixed and the result cannot go
            // stale at run time.
            DrawCommand copy = input.commands[background];
            if (auto* rect = std::get_if<FillRect>(&copy.params)) {
                rect->color = dim_color(rect->color, style->dim, input.pixel_format);
                // Both gradient colours are darkened by the same amount, so the pressed fill keeps
                // the gradient's direction and look.
                rect->grad_color = dim_color(rect->grad_color, style->dim, input.pixel_format);
                rect->opaque = false;
            } else if (auto* round = std::get_if<FillRoundRect>(&copy.params)) {
                round->color = dim_color(round->color, style->dim, input.pixel_format);
            }
            pressed = std::move(copy);
        }
        if (pressed) {
            // The pressed copy gets this index because it is pushed at the end of this block;
            // nothing may be appended in between.
            const std::size_t index = input.commands.size();
            const auto first = input.ctx.narrow<std::uint32_t>(background, "button command index");
            const auto copy_index = input.ctx.narrow<std::uint32_t>(index, "button command index");
            // The last value is the pressed state in which the group shows. With the background at
            // index 4 and its copy at 5, the groups are (first 4, count 1, match 0) and (first 5,
            // count 1, match 1), so one fill replaces the other. An index that does not fit 32
            // bits falls back to 0xFFFFFFFF.
            entries.push_back(VisGroupSpan{*box, first.value_or(0xFFFFFFFFu), 1, 0});
            entries.push_back(VisGroupSpan{*box, copy_index.value_or(0xFFFFFFFFu), 1, 1});
            if (copy_index) input.ctx.decoration_commands.insert(*copy_index);
            input.commands.push_back(std::move(*pressed));
        }
    }
    return Background{parsed->color, background};
}

}  // namespace

// Shared with button_state_images, so that background and images work from the same dim.
std::optional<ButtonPressStyle> button_press_style(const json::Value& object) {
    if (!object.is_object() || object.empty()) return std::nullopt;
    // One key is enough to get the full style: {"pressed_shadow": false} alone hides the shadow on
    // press and also darkens by the default 96.
    if (!is_present(object, "press_feedback") && !is_present(object, "pressed_dim") &&
        !is_present(object, "pressed_color") && !is_present(object, "pressed_shadow")) {
        return std::nullopt;
    }
    // The amount is cut to its low byte, not clamped: a "pressed_dim" of 300 gives 44, and 256
    // gives 0, which means no darkening.
    ButtonPressStyle style;
    // Feedback switched off darkens nothing, whatever the amount says.
    style.dim = is_false(object, "press_feedback")
                    ? 0
                    : static_cast<std::uint8_t>(widget::read_u64_or(object, "pressed_dim", kDefaultDim) & 0xFF);
    style.keep_shadow = widget::read_bool_or(object, "pressed_shadow", true);
    return style;
}

// With amount 96 each channel keeps 159/255: 0x00FF8040 becomes 0x009F5028, as 255, 128 and 64
// turn into 159, 80 and 40. Amount 0 returns the channels unchanged and 255 makes them 0.
std::uint32_t dim_color(std::uint32_t color, std::uint8_t amount, std::uint8_t pixel_format) {
    const std::uint32_t keep = 255u - amount;
    // An exact half cannot occur (255 is odd), so adding 127 rounds to nearest.
    const auto scale = [keep](std::uint32_t channel) { return (channel * keep + 127u) / 255u; };
    // Each field is scaled within its own width and never grows, so the shifted parts cannot
    // overlap. White, 0xFFFF, at amount 96 gives 19, 39 and 19, which pack to 0x9CF3.
    if (pixel_format == kRgb565) {
        return scale(color >> 11 & 0x1F) << 11 | scale(color >> 5 & 0x3F) << 5 | scale(color & 0x1F);
    }
    // The top byte is carried over unscaled, so darkening does not alter it.
    return (color & 0xFF000000u) | scale(color >> 16 & 0xFF) << 16 | scale(color >> 8 & 0xFF) << 8 |
           scale(color & 0xFF);
}

namespace {

// The button's text, drawn as a centred label that keeps the bind only
// when the bind routes to the text.
void lower_button_label(widgets::WidgetLowerContext& input, bool text_bound) {
    // Works on a copy because the same object is still read for the button's events after the text
    // is lowered.
    json::Value label = input.object;
    label["type"] = "label";
    if (!label.contains("text_align")) label["text_align"] = "center";
    // The route may have been chosen without a "bind_target", so the target is written out for the
    // label. Otherwise the bind belongs to the colour, to visibility or to nothing here, and must
    // not reach the text.
    if (text_bound) {
        label["bind_target"] = "text";
    } else {
        label.erase("bind");
        label.erase("bind_target");
    }
    // finish_button_states handles the events for the whole box; leaving them here would hand them
    // to the label as well.
    label.erase("events");
    label.erase("callback");
    widgets::WidgetLowerContext record = record_for(input, label, "label");
    lower_label(record);
}

// The pressed state's visibility groups (a transparent placeholder when
// nothing is drawn in them), the events or plain hit area, and the button
// actions.
void finish_button_states(widgets::WidgetLowerContext& input, const scene::ir::Box& box,
                          const std::optional<ButtonPressStyle>& style, const std::optional<ButtonStates>& states,
                          std::vector<VisGroupSpan> entries, bool has_events) {
    const json::Value& object = input.object;
    // Set when the state images already registered a pressed slot.
    std::optional<context::BoundProperty> pressed = states ? states->pressed : std::nullopt;
    if (style) {
        // One button has one pressed state. If the images own it, the shadow and background groups
        // are added to that slot; registering again would use the same "__obj{}_pressed" name
        // twice.
        if (pressed) {
            const auto id = input.ctx.bind_ids.find(pressed->name);
            input.ctx.add_bind_vis_groups(id != input.ctx.bind_ids.end() ? id->second : scene::ir::kNone16,
                                          pressed->slot, entries);
        } else {
            // Happens for "press_feedback": false on its own, for instance: there is a style, but
            // no dim, no pressed colour and no shadow to hide.
            if (entries.empty()) {
                const std::size_t index = input.commands.size();
                const auto placeholder_index = input.ctx.narrow<std::uint32_t>(index, "button command index");
                entries.push_back(VisGroupSpan{box, placeholder_index.value_or(0xFFFFFFFFu), 1, 1});
                if (placeholder_index) input.ctx.decoration_commands.insert(*placeholder_index);
                // Transparent: it only gives the pressed state a group to show.
                FillRoundRect placeholder;
                placeholder.box = box;
                input.commands.push_back(DrawCommand{placeholder});
            }
            std::string name = fmt::format("__obj{}_pressed", input.index);
            // Starts at 0, not pressed, so groups with match 0 are the ones shown at first. The
            // name is moved only after this call has used it.
            const std::uint16_t slot = input.ctx.register_visibility_bind(name, 0, entries);
            pressed = context::BoundProperty{std::move(name), slot};
        }
    }
    // Without events the box is still registered for input, so that a checkable button or one with
    // press feedback can react.
    if (has_events) {
        context::lower_object_events(input.ctx, input.objects, object, box, input.reports());
    } else {
        input.ctx.add_hit_action(input.index, box);
    }
    // Runs for a button with state images even if it has no press style; either property may be
    // empty.
    if (style || states) {
        input.ctx.register_button_actions(input.index, pressed, states ? states->checked : std::nullopt);
    }
}

}  // namespace

// The checks up to the geometry run before anything is appended. Conflicting press keys and a bind
// with no destination stop the button there, while a missing selected_image and the two warnings
// are reported and lowering goes on.
void lower_button(widgets::WidgetLowerContext& input) {
    const json::Value& object = input.object;

    // Classification and bind routing come before anything is drawn.
    const auto visible_bind = helpers::visible_bind_name(object);
    const bool has_text = json::string_member(object, "text") != nullptr;
    const bool has_fill = helpers::has_fill_key(object);
    const std::optional<ButtonPressStyle> style = button_press_style(object);
    const bool has_pressed_color = is_present(object, "pressed_color");

    if (has_pressed_color && !has_fill) {
        return push_press_style_error(input, "pressed_color requires bg_color", "pressed_color");
    }
    // "pressed_shadow" is not part of the conflict: with feedback off and "pressed_shadow" false,
    // nothing darkens but the shadow still disappears on press.
    if (is_false(object, "press_feedback") && (has_pressed_color || is_present(object, "pressed_dim"))) {
        return push_press_style_error(
            input, "press_feedback=false cannot be combined with pressed_color or pressed_dim", "press_feedback");
    }
    const BindRoute route = route_bind(object, has_text, has_fill);
    // True for the default amount as well, so it holds for a style whose "pressed_dim" was never
    // written.
    const bool auto_dim = style && style->dim != 0;
    // The darkened colour is computed once, here in the compiler. A bound or themed background
    // changes at run time and the darkened copy would not follow it.
    if (auto_dim && !has_pressed_color && (route.color || props::theme_reference(object, "bg_color"))) {
        return push_press_style_error(input,
                                      "automatic background dimming requires a static color; supply pressed_color "
                                      "for a bound or themed background",
                                      "pressed_color");
    }

    const bool has_events = is_present(object, "events") || is_present(object, "callback");
    const bool checkable = is_true(object, "checkable");
    // The presence of "checked" is enough, even with the value false.
    if ((checkable || is_present(object, "checked")) && !is_present(object, "selected_image")) {
        helpers::push_object_diagnostic(
            Diagnostic::error_with(
                "QENC-RS-BUTTON-STATE-IMAGE",
                fmt::format("$.objects[{}]: checked/checkable requires selected_image", input.index)),
            fmt::format("$.objects[{}].selected_image", input.index), "selected_image", input.reports());
    }
    if (!checkable && !has_events) {
        push_unlocated_warning(input, "QENC-RS-BUTTON-INTERACTION",
                               fmt::format("$.objects[{}]: button has no interaction", input.index));
    }
    if (!has_fill && !is_present(object, "image") && !generated_name(object) && !is_present(object, "border_color") &&
        !helpers::has_outline(object) && !helpers::has_shadow_keys(object)) {
        push_unlocated_warning(input, "QENC-RS-BUTTON-VISUAL",
                               fmt::format("$.objects[{}]: button has no bg_color or image; only its text renders",
                                           input.index));
    }
    // A bind must end up in visibility, the colour or the text. {"bind": "x"} with neither text
    // nor fill has nowhere to go, unless the button has events.
    if (is_present(object, "bind") && !visible_bind && !route.color && !route.text && !has_events) {
        return helpers::push_unsupported_dynamic(input.reports());
    }

    // Geometry.
    const auto position = widgets::place_object(input);
    if (!position) return;
    const std::int64_t w = widget::read_i64(object, kType, "w");
    const std::int64_t h = widget::read_i64(object, kType, "h");
    if (!helpers::check_positive_size(kType, w, h, input.reports())) return;
    const std::uint8_t opacity = helpers::opacity_of(object);
    // Kept at full width next to the clamped value: whether the fill is rounded is decided from
    // what was authored.
    const std::uint64_t authored_radius = widget::read_u64(object, kType, "radius");
    const auto radius = static_cast<std::uint16_t>(std::min(authored_radius, kMaxRadius));
    // An empty box does not stop the button yet. The fill path or the state image path reports the
    // overflow, and reporting here too would repeat it.
    const std::optional<scene::ir::Box> box = helpers::object_box(position->x, position->y, w, h);

    // The groups of the pressed state, in order: shadow, background, pressed background.
    std::vector<VisGroupSpan> entries;
    if (box) {
        const std::size_t before = input.commands.size();
        helpers::emit_shadow({object, *box, radius, opacity, kType, input.pixel_format}, input.ctx, input.commands,
                             input.reports());
        // The number of shadow commands is measured rather than assumed, since emit_shadow may
        // append none.
        const std::size_t added = input.commands.size() - before;
        // A kept shadow needs no group and simply stays visible. A shadow to be hidden gets match
        // 0 and its own bounds instead of the button's box, which need not cover it. The bounds
        // can be dereferenced because the span is not empty.
        if (added != 0 && style && !style->keep_shadow) {
            const auto shadow = std::span(input.commands).subspan(before, added);
            entries.push_back(VisGroupSpan{
                *helpers::commands_bounds(shadow),
                input.ctx.narrow<std::uint32_t>(before, "button command index").value_or(0xFFFFFFFFu),
                input.ctx.narrow<std::uint16_t>(added, "button shadow command count").value_or(0xFFFF), 0});
        }
    }

    if (has_fill) {
        const auto background = lower_background(input, box, radius, authored_radius != 0, opacity, style, entries);
        // The reason has already been reported. Past this point the box is known to exist, as
        // lower_background returns none without one, so *box below is valid.
        if (!background) return;
        helpers::emit_border({object, *box, radius, opacity, kType, input.pixel_format}, input.ctx, input.commands,
                             input.reports());
        if (route.color) {
            const auto command = input.ctx.narrow<std::uint32_t>(background->command, "button command index");
            const std::uint16_t slot =
                input.ctx.register_color_property(*route.color, background->color, command.value_or(0xFFFFFFFFu));
            // Replaces a theme slot set earlier. The pressed copy was taken before this and does
            // not pick up the bound colour.
            set_command_state_slot(input.commands, background->command, slot);
        }
    }
    if (box) {
        // With a fill, the border was already emitted right after the background; this covers the
        // button without one.
        if (!has_fill) {
            helpers::emit_border({object, *box, radius, opacity, kType, input.pixel_format}, input.ctx, input.commands,
                                 input.reports());
        }
        helpers::emit_outline({object, *box, radius, opacity, kType, input.pixel_format}, input.ctx, input.commands,
                              input.reports());
    }

    // Images: a set of state images, or the plain image pass.
    std::optional<ButtonStates> states;
    // A pressed_color does not switch auto_dim off, so a button with an image and the default dim
    // also gets a darkened image.
    const bool state_images = is_present(object, "pressed_image") || is_present(object, "selected_image") ||
                              is_present(object, "disabled_image") || (auto_dim && is_present(object, "image"));
    if (state_images) {
        // State images are tied to the box; without one the button ends
        // here, reported once as the fill path does.
        if (!box) return helpers::push_coordinate_overflow(input.reports());
        widgets::WidgetLowerContext record = record_for(input, object, kType);
        // An empty result does not stop the button: its text, hit area and press style are still
        // lowered.
        states = button_state_images(record, *box);
    } else {
        widgets::WidgetLowerContext record = record_for(input, object, kType);
        // With false, an object without "image" draws nothing and is not reported.
        lower_image(record, false);
    }

    if (has_text) lower_button_label(input, route.text.has_value());

    // States and input.
    if (!box) return;
    finish_button_states(input, *box, style, states, std::move(entries), has_events);
}

}  // namespace qenc::content
