#include "widgets/mod/lower.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "scene/context/events/events.hpp"
#include "scene/helpers/bounds.hpp"
#include "scene/helpers/decorations.hpp"
#include "scene/helpers/fields.hpp"
#include "widget/kind_facts.hpp"
#include "widget/readers.hpp"
#include "widgets/arc.hpp"
#include "widgets/chart/chart.hpp"
#include "widgets/check_box.hpp"
#include "widgets/clock.hpp"
#include "widgets/content/button.hpp"
#include "widgets/content/image.hpp"
#include "widgets/content/label.hpp"
#include "widgets/content/rect.hpp"
#include "widgets/effect/effect.hpp"
#include "widgets/glass/glass.hpp"
#include "widgets/grid.hpp"
#include "widgets/list/list.hpp"
#include "widgets/message_list.hpp"
#include "widgets/shape.hpp"
#include "widgets/slider.hpp"
#include "widgets/spinner/spinner.hpp"
#include "widgets/toggle/toggle.hpp"

namespace qenc::widgets {

namespace {

using ValueLowerer = void (*)(const ValueWidget&);

constexpr std::uint64_t kMaxRadius = 0xFFFF;

// The chart lowerer sits below the dispatch (the lint shares its module), so
// it takes the prepared values one by one.
void chart_value_lowerer(const ValueWidget& w) {
    chart::lower_chart(w.object, w.index, w.x, w.y, w.w, w.h, w.commands, w.ctx, w.diagnostics, w.file,
                       w.pixel_format);
}

// The lowerer of a value-widget kind, or none for any other name.
ValueLowerer value_lowerer(std::string_view type) {
    // slider, progress, arc, needle, toggle
    if (type == "slider") return &lower_slider;
    if (type == "progress") return &emit_progress;
    if (type == "arc") return &lower_arc;
    if (type == "needle") return &lower_needle;
    if (type == "toggle") return &emit_toggle;

    // checkbox, radio, shape, clock
    if (type == "checkbox") return &lower_checkbox;
    if (type == "radio") return &lower_radio;
    if (type == "shape") return &emit_shape;
    if (type == "clock") return &lower_clock;

    // chart
    if (type == "chart") return &chart_value_lowerer;

    return nullptr;
}

// The image pass: the object's "image" drawn over the widget.
void image_pass(WidgetLowerContext& input) { content::lower_image(input, false); }

// The object-text pass: the object's "text" drawn as a label.
void text_pass(WidgetLowerContext& input) { content::lower_object_text(input); }

// Frame, image pass and object-text pass: what follows a widget's own commands.
void finish(WidgetLowerContext& input, std::string_view type) {
    lower_widget_frame(input, type);
    image_pass(input);
    text_pass(input);
}

std::optional<helpers::Position> resolve_position(WidgetLowerContext& input) {
    std::vector<std::size_t> visiting;
    return helpers::resolve_parent_position(input.objects, input.index, input.positions, input.diagnostics,
                                            input.file, visiting);
}

void lower_value_widget(std::string_view type, ValueLowerer lower, WidgetLowerContext& input) {
    const auto position = place_object(input);
    if (!position) return finish(input, type);

    const std::int64_t w = widget::read_i64(input.object, type, "w");
    const std::int64_t h = widget::read_i64(input.object, type, "h");
    if (!helpers::check_positive_size(type, w, h, input.reports())) {
        return finish(input, type);
    }

    const auto visible_bind = helpers::visible_bind_name(input.object);
    const auto color_bind = helpers::shape_color_bind_name(input.object, type);
    const bool bound = visible_bind.has_value() || color_bind.has_value();
    if (type == "shape" && !bound && helpers::has_interaction_keys(input.object)) {
        helpers::push_unsupported_dynamic(input.reports());
        return finish(input, type);
    }

    // An unrepresentable box loses its shadow, events and frame silently; the
    // lowerer still gets the values and applies its own range checks.
    const auto box = helpers::object_box(position->x, position->y, w, h);
    if (box) {
        const auto radius =
            static_cast<std::uint16_t>(std::min(widget::read_u64_or(input.object, "radius", 0), kMaxRadius));
        helpers::emit_shadow({input.object, *box, radius, helpers::opacity_of(input.object), type, input.pixel_format},
                             input.ctx, input.commands, input.reports());
    }

    // The lowerer must not see a binding the dispatch has taken.
    std::optional<json::Value> copy;
    if (bound) {
        copy = input.object;
        copy->erase("bind");
        copy->erase("bind_target");
    }
    const json::Value& object = copy ? *copy : input.object;
    lower(ValueWidget{object, input.index, position->x, position->y, w, h, input.commands, input.ctx,
                      input.diagnostics, input.file, input.pixel_format});

    if (box && (json::member(input.object, "events") != nullptr || json::member(input.object, "callback") != nullptr)) {
        context::lower_object_events(input.ctx, input.objects, object, *box, input.reports());
    }
    finish(input, type);
}

// The kinds with a lowerer of their own; false for every other name.
bool lower_direct(std::string_view type, WidgetLowerContext& input) {
    // list, wheel
    if (type == "list" || type == "wheel") {
        list::lower_list(input);
        image_pass(input);
        return true;
    }

    // grid
    if (type == "grid") {
        widgets::lower_grid(input);
        return true;
    }

    // message_list
    if (type == "message_list") {
        widgets::lower_message_list(input);
        return true;
    }

    // label
    if (type == "label") {
        content::lower_rect(input);
        image_pass(input);
        content::lower_label(input);
        return true;
    }

    // image
    if (type == "image") {
        content::lower_image_object(input);
        return true;
    }

    // button
    if (type == "button") {
        content::lower_button(input);
        return true;
    }

    // spinner
    if (type == "spinner") {
        spinner::lower_spinner(input);
        finish(input, type);
        return true;
    }

    // the effect family
    if (type == "effect" || type == "carousel" || type == "flip_card" || type == "charging_orb") {
        effect::lower_effect_widget(input);
        return true;
    }
    if (type == "glass") {
        glass::lower_glass(input);
        return true;
    }
    return false;
}

}  // namespace

std::optional<helpers::Position> place_object(WidgetLowerContext& input) {
    const auto position = resolve_position(input);
    if (!position) return std::nullopt;
    if (input.positions.size() <= input.index) input.positions.resize(input.index + 1);
    input.positions[input.index] = *position;
    return position;
}

bool lower_widget(std::string_view type, WidgetLowerContext& input) {
    if (lower_direct(type, input)) return true;
    if (const ValueLowerer lower = value_lowerer(type)) {
        lower_value_widget(type, lower, input);
        return true;
    }
    return false;
}

void lower_widget_frame(WidgetLowerContext& input, std::string_view type) {
    const widget::Frame frame = widget::kind_facts(type).frame;
    if (frame == widget::Frame::None) return;

    const auto position = resolve_position(input);
    if (!position) return;
    const auto box = helpers::object_box(position->x, position->y, widget::read_i64(input.object, type, "w"),
                                         widget::read_i64(input.object, type, "h"));
    if (!box) return;
    const auto radius = static_cast<std::uint16_t>(std::min(widget::read_u64(input.object, type, "radius"), kMaxRadius));
    const helpers::DecoratedObject decorated{input.object,      *box, radius, helpers::opacity_of(input.object), type,
                                             input.pixel_format};
    if (frame == widget::Frame::BorderAndOutline) {
        helpers::emit_border(decorated, input.ctx, input.commands, input.reports());
    }
    helpers::emit_outline(decorated, input.ctx, input.commands, input.reports());
}

}  // namespace qenc::widgets

namespace qenc::content {

void set_command_state_slot(std::vector<scene::ir::DrawCommand>& commands, std::size_t index, std::uint16_t slot) {
    if (index >= commands.size()) return;
    using scene::ir::DrawKind;
    auto& params = commands[index].params;
    const auto set = [&params, slot]<class Params>() { std::get<Params>(params).state = slot; };
    switch (commands[index].kind()) {
    case DrawKind::fill_rect: return set.operator()<scene::ir::FillRect>();
    case DrawKind::fill_round_rect: return set.operator()<scene::ir::FillRoundRect>();
    case DrawKind::fill_ellipse: return set.operator()<scene::ir::FillEllipse>();
    case DrawKind::draw_line: return set.operator()<scene::ir::DrawLine>();
    case DrawKind::draw_glyph_run: return set.operator()<scene::ir::DrawGlyphRun>();
    case DrawKind::blit_opaque: return set.operator()<scene::ir::BlitOpaque>();
    case DrawKind::blit_alpha: return set.operator()<scene::ir::BlitAlpha>();
    case DrawKind::blit_image_fit: return set.operator()<scene::ir::BlitImageFit>();
    // Arcs, needles and procedural commands take their runtime values
    // through render effects, and static tiles never change.
    case DrawKind::draw_arc:
    case DrawKind::draw_needle:
    case DrawKind::draw_procedural:
    case DrawKind::draw_static_tile: return;
    }
}

}  // namespace qenc::content
