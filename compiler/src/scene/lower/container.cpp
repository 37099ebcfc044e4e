// The driver's own lowering of the container-like types ("container",
// "rect", "rectangle", "fill_rect", "round_rect", "layer", "drawer",
// "dropdown", "page_flow", "stackview"): an optional background (shadow,
// fill, border, outline, image, text), the object's runtime bindings, its
// events, and the marks that let the runtime show, hide, clip or move the
// container's subtree.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/num.hpp"
#include "format/layout.hpp"
#include "frontend/flow_layout/object_keys.hpp"
#include "events/events.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "scene/lower/state.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/kind_facts.hpp"
#include "widget/markers.hpp"
#include "widget/readers.hpp"
#include "widgets/content/image.hpp"
#include "widgets/content/label.hpp"

namespace qenc::lower {

namespace {

using scene::ir::Box;

// Above this product of colour alpha and combined opacity the fill rounds
// to full alpha and covers what lies below it.
constexpr std::uint32_t kOpaqueAlphaProduct = 64897;

bool has_key(const json::Value& object, std::string_view key) { return json::member(object, key) != nullptr; }

// A present but empty "text" counts as no text, so by itself it does not make a container styled.
bool non_empty_text(const json::Value& object) {
    const std::string* text = json::string_member(object, "text");
    return text != nullptr && !text->empty();
}

// The key of the fill colour: the first of "bg_color", "color", "fill" present.
std::optional<std::string_view> fill_key(const json::Value& object) {
    // The order is a priority: with both "color" and "fill" present, "color" gives the fill and
    // "fill" is not read here.
    for (const std::string_view key : {"bg_color", "color", "fill"}) {
        if (has_key(object, key)) return key;
    }
    return std::nullopt;
}

// Decides whether a container without a fill colour still goes through the drawing steps of
// lower_container. One match is enough, so a lone "image" or a non-empty "text" counts.
bool has_visual_style(const json::Value& object) {
    return helpers::has_fill_key(object) || helpers::has_border(object) || helpers::has_outline(object) ||
           helpers::has_shadow_keys(object) || has_key(object, "image") || non_empty_text(object);
}

bool is_transform_kind(std::string_view type) { return widget::moves_children(widget::kind_facts(type).component); }

// The box drawn: w and h grown to their declared runtime maximum, when the
// object declares one and the grown box still fits the 16-bit range.
Box extent_box(const json::Value& object, const helpers::Position& at, std::int64_t w, std::int64_t h,
               const Box& box) {
    const auto w_spec = props::dynamic_field_spec(object, "w");
    const auto h_spec = props::dynamic_field_spec(object, "h");
    if (!w_spec && !h_spec) return box;
    // An axis without a declaration keeps its authored size: w 100 with a maximum of 300 and a
    // plain h of 50 give a box of 300 by 50. If that box cannot be formed, the authored one is
    // used instead of reporting an error.
    return helpers::object_box(at.x, at.y, w_spec ? w_spec->max : w, h_spec ? h_spec->max : h).value_or(box);
}

// "QENC-RS-BORDER-WIDTH" when "border_color" comes with a zero "border_width".
void check_zero_border(DriverState& state, std::size_t index, const json::Value& object, std::string_view type) {
    // A missing "border_width" reads as 0, so "border_color" alone is reported too.
    if (has_key(object, "border_color") && widget::read_u64_or(object, "border_width", 0) == 0) {
        helpers::push_zero_border_width(type, state.reports(index));
    }
}

void lower_events(DriverState& state, std::size_t index, const json::Value& object, const Box& box) {
    context::lower_object_events(*state.ctx, state.objects, object, box, state.reports(index));
}

// Has to run after the object's events are lowered, because has_interaction compares the present
// number of hits with hits_before. The overlay is only queued here; flush_deferred_fills emits it
// once the object's subtree is done.
void interaction_step(DriverState& state, std::size_t index, std::size_t hits_before) {
    if (has_interaction(state, index, hits_before)) disabled_visual(state, index);
}

// The fill command: a rectangle, or a rounded one for a radius or a
// "round_rect" (never marked opaque, no gradient).
scene::ir::DrawCommand fill_command(const json::Value& object, std::string_view type, const helpers::ParsedColor& color,
                                    const Box& box, std::uint16_t radius, std::uint8_t opacity,
                                    std::uint8_t pixel_format) {
    const std::uint8_t a1 = num::mul8(helpers::read_bg_opacity(object), opacity);
    const std::uint32_t a2 = std::uint32_t{color.alpha} * a1;
    // Adding 127 before the division rounds to the nearest step: colour alpha 128 with a combined
    // opacity of 255 gives 32640, and (32640 + 127) / 255 is 128.
    const auto alpha = static_cast<std::uint8_t>((a2 + 127) / 255);
    const auto& qsb = format::layouts().qsb;
    if (radius == 0 && type != "round_rect") {
        scene::ir::FillRect fill;
        fill.color = color.color;
        fill.box = box;
        // Tests the product before rounding, at the exact point where alpha reaches 255: 64898 +
        // 127 is 65025, or 255 times 255, while 64897 still rounds to 254. Alpha 255 with opacity
        // 254 gives 64770 and is not opaque.
        fill.opaque = a2 > kOpaqueAlphaProduct;
        fill.opacity = alpha;
        fill.value_mode = static_cast<std::uint8_t>(qsb.value_mode.none);
        fill.grad_dir = static_cast<std::uint8_t>(qsb.grad_dir.none);
        // Without a gradient the direction set above stays at none, and grad_color keeps its
        // default.
        if (const auto gradient = helpers::read_gradient(object, pixel_format)) {
            fill.grad_color = gradient->color;
            fill.grad_dir = static_cast<std::uint8_t>(gradient->direction);
        }
        return scene::ir::DrawCommand{fill};
    }
    scene::ir::FillRoundRect fill;
    fill.color = color.color;
    fill.box = box;
    fill.radius = radius;
    fill.opacity = alpha;
    fill.value_mode = static_cast<std::uint8_t>(qsb.value_mode.none);
    fill.stroke_mode = static_cast<std::uint8_t>(qsb.stroke_mode.inside);
    return scene::ir::DrawCommand{fill};
}

}  // namespace

// Lowers one container in a fixed order: flags and pending visibility group, container setup,
// drawing commands, runtime bindings, then events and the disabled overlay. It needs
// build_fonts_and_state to have run, since that creates state.ctx and sizes the per-object lists
// indexed here. An early return does not undo earlier steps, so an object whose colour fails to
// parse has already set its container flag and may have queued its group.
void lower_container(DriverState& state, std::size_t index, const json::Value& object, std::string_view type) {
    context::DynamicLowerContext& ctx = *state.ctx;
    const helpers::ObjectReports reports = state.reports(index);
    // Taken before anything is lowered, so that interaction_step can tell whether this object
    // added a hit.
    const std::size_t hits_before = ctx.hits.size();

    // Bindings and the container mark.
    std::optional<std::string_view> visible_bind = helpers::visible_bind_name(object);
    // The object's own visibility binding wins; the one derived from the container type is only a
    // fallback.
    if (!visible_bind) visible_bind = helpers::container_visibility_bind(object, type);
    const std::optional<std::string_view> color_bind = helpers::color_bind_name(object);
    const bool input = has_key(object, "callback") || has_key(object, "events");
    const bool event_target = state.event_targets.contains(index);
    const bool hidden = widget::read_bool_or(object, "hidden", false);
    const bool container = visible_bind || event_target || type == "layer" || hidden;
    // Written ahead of every return, so the flag is also set for containers that draw nothing or
    // are rejected further down.
    state.container_flags[index] = container ? 1 : 0;

    // A "bind" is accepted only if something can use it: a colour binding, a visibility binding or
    // input. Otherwise the object is reported and gets no commands.
    if (has_key(object, "bind") && !color_bind && !visible_bind && !input) {
        return helpers::push_unsupported_dynamic(reports);
    }

    const std::optional<helpers::Position> at =
        helpers::absolute_position(state.objects, index, state.positions, reports.out, reports.file);
    if (!at) return;
    const std::int64_t w = widget::read_i64_or(object, "w", 0);
    const std::int64_t h = widget::read_i64_or(object, "h", 0);
    // Placeholders leave before the size check, so one without "w" or "h" raises no size error.
    // Their container flag is already set.
    if (widget::read_bool_or(object, flow_layout::kPlaceholderKey, false)) return;
    if (!helpers::check_positive_size(type, w, h, reports)) return;
    const std::uint8_t opacity = helpers::opacity_of(object);
    const std::optional<Box> box = helpers::object_box(at->x, at->y, w, h);
    if (!box) return helpers::push_coordinate_overflow(reports);
    // The drawing, the visibility group and the events use this grown box, so they still cover the
    // object at its declared maximum. Only configure_container receives the authored box.
    const Box extent = extent_box(object, *at, w, h, *box);

    // The subtree's visibility groups are built after the loop, once its commands are known.
    if (container) {
        // The name stays empty for a container that is only a "layer" or "hidden", with no binding
        // and no event that targets it.
        std::optional<std::string> name;
        if (visible_bind) {
            name = std::string(*visible_bind);
        } else if (event_target) {
            // Object 7 gets "__obj7_visible". The index keeps generated names distinct within the
            // scene.
            name = fmt::format("__obj{}_visible", index);
        }
        // The name is an owned copy, so the pending group does not depend on the string view it
        // came from. The last value is false for an object that starts hidden.
        state.pending_vis_groups.push_back(scene::ir::PendingSubtreeVisGroup{std::move(name), index, extent, !hidden});
    }

    if (!configure_container(state, index, object, type, *box)) return;

    const std::optional<std::string_view> color_key = fill_key(object);
    if (!color_key) {
        const bool styled = has_visual_style(object);
        // A container that moves its children is useful without drawing anything, so it still gets
        // its events and its disabled overlay. It is reported as invisible only when it has no
        // children to move.
        if (!styled && is_transform_kind(type) && !has_key(object, "image") && !has_key(object, "text")) {
            if (!state.has_children[index]) helpers::push_invisible_object(type, reports);
            check_zero_border(state, index, object, type);
            if (input) lower_events(state, index, object, extent);
            return interaction_step(state, index, hits_before);
        }
        // Also reached by a moving container whose "text" is present but empty: that is not a
        // style, yet the key keeps it out of the branch above.
        if (!styled) {
            if (!state.has_children[index]) helpers::push_invisible_object(type, reports);
            if (input) lower_events(state, index, object, extent);
            return;
        }
        // The border drawn below reports a zero width itself.
    }

    std::optional<helpers::ParsedColor> color;
    if (color_key) {
        // fill_key has just found this key, so the member looked up here exists.
        auto parsed = helpers::parse_color(*json::member(object, *color_key), state.inputs.pixel_format);
        if (!parsed) {
            return helpers::push_object_diagnostic(std::move(parsed.error()),
                                                   fmt::format("$.objects[{}].bg_color", index), "bg_color", reports);
        }
        color = *parsed;
    }

    const std::uint64_t authored_radius = widget::read_u64(object, type, "radius");
    // Checked before the narrowing cast below: 65535 passes, while 65536 would wrap to 0 and
    // silently draw square corners.
    if (authored_radius > 0xFFFF) {
        return helpers::push_object_diagnostic(
            diagnostics::Diagnostic::error_with(
                "QENC-RS-OBJECT-RADIUS-RANGE",
                fmt::format("$.objects[{}].radius must fit in an unsigned 16-bit integer", index)),
            fmt::format("$.objects[{}].radius", index), "radius", reports);
    }
    auto radius = static_cast<std::uint16_t>(authored_radius);
    // A runtime radius is drawn at its largest.
    if (const auto declared = props::dynamic_field_spec(object, "radius")) {
        // Saturates rather than wraps: a declared maximum of 70000 becomes 65535, not 4464.
        radius = num::saturating_cast<std::uint16_t>(declared->max);
    }

    // Start of the object's command range. All that is appended from here to the text belongs to
    // the object, so commands of other objects must not be added in between.
    const std::size_t first = state.commands.size();
    const std::uint8_t pixel_format = state.inputs.pixel_format;
    const helpers::DecoratedObject decorated{object, extent, radius, opacity, type, pixel_format};
    helpers::emit_shadow(decorated, ctx, state.commands, reports);
    // Read after the shadow, which may add commands of its own, so this is the index the fill
    // gets. Without a colour it is the index of whatever command comes next, or the end of the
    // list.
    const std::size_t fill_at = state.commands.size();
    if (color) state.commands.push_back(fill_command(object, type, *color, extent, radius, opacity, pixel_format));
    helpers::emit_border(decorated, ctx, state.commands, reports);
    helpers::emit_outline(decorated, ctx, state.commands, reports);

    widgets::WidgetLowerContext lowering = state.object_lowering(index, object, type);
    content::lower_image(lowering, false);
    content::lower_object_text(lowering);

    // With 40 commands before the object and 45 after it, the range starts at 40 and holds 5. An
    // object that drew nothing gets no range.
    if (const std::size_t count = state.commands.size() - first; count > 0) {
        const auto first32 = ctx.narrow<std::uint32_t>(first, "scene command count");
        const auto count16 = ctx.narrow<std::uint16_t>(count, fmt::format("$.objects[{}] command count", index));
        if (first32 && count16) {
            (void)helpers::extend_command_refs(state.spans, state.command_owners, index, *first32, *count16);
        }
    }

    // Runtime geometry and colours aim at the fill; without one a colour
    // binding keeps its state but drives no command.
    const auto fill_index = ctx.narrow<std::uint32_t>(fill_at, "scene command count");
    if (fill_index) {
        // The size test is needed because without a fill and any later command fill_at lies one
        // past the end.
        const bool round = fill_at < state.commands.size() &&
                           state.commands[fill_at].kind() == scene::ir::DrawKind::fill_round_rect;
        helpers::bind_dynamic_geometry(ctx, object, index, *fill_index, round);
    }
    const std::uint32_t fill_color = color ? color->color : 0;
    // Guards each later use of fill_at as a colour target; without it a binding could recolour a
    // border or an image.
    const bool fill_drawn = color.has_value() && fill_index.has_value();
    if (const auto theme = props::theme_reference(object, "bg_color")) {
        const json::Value* dynamic = json::member(object, widget::kDynamicKey);
        if (fill_drawn && dynamic != nullptr && dynamic->is_object()) {
            ctx.add_theme_color_effect(*theme, fill_color, *fill_index);
        } else {
            // The slot is requested even when no fill is drawn, so the theme colour still has its
            // state, with 0 as the default colour.
            const std::uint16_t slot = ctx.theme_color_slot(*theme, fill_color);
            if (fill_drawn) content::set_command_state_slot(state.commands, fill_at, slot);
        }
    }
    if (color_bind) {
        const auto& codes = ctx.codes();
        std::span<const std::uint32_t> targets;
        // The span points into fill_index itself, which outlives the call below. With no fill it
        // stays empty and the property is registered without targets.
        if (fill_drawn) targets = std::span(&*fill_index, 1);
        const std::uint16_t slot = ctx.register_property(*color_bind, fill_color, scene::ir::StateValueKind::color,
                                                         codes.bind_type.color, codes.state_kind.color, 0xFFFFFFFFu,
                                                         targets);
        // Runs after the theme step, so when both set a slot on the fill, the one of the colour
        // binding remains.
        if (fill_drawn) content::set_command_state_slot(state.commands, fill_at, slot);
    }

    if (input) lower_events(state, index, object, extent);
    interaction_step(state, index, hits_before);
}

}  // namespace qenc::lower
