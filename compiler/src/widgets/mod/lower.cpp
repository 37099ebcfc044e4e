/*
 * Routes one scene object to the code that draws it, using a constant table keyed by the exact
 * type name. A row either names a direct lowerer, which takes over the whole object, or a value
 * lowerer, which is wrapped in shared steps for position, size, shadow, bindings and events; rows
 * with neither are declined so that the caller handles them. The steps communicate through the
 * borrowed context: commands are appended in drawing order, and resolved positions go into a memo
 * indexed by object. Because later commands cover earlier ones, the order of the calls is part of
 * the result.
 */
#include "widgets/mod/lower.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <variant>

#include "events/events.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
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

using ValueLowerer = KindLowering::ValueLowerer;

// Radii are capped here before being narrowed to 16 bits; a radius of 70000 becomes 65535, where a
// bare cast would give 4464.
constexpr std::uint64_t kMaxRadius = 0xFFFF;

// The chart lowerer sits below the dispatch (the lint shares its module), so
// it takes the prepared values one by one.
void chart_value_lowerer(const ValueWidget& w) {
    chart::lower_chart(w.object, w.index, w.x, w.y, w.w, w.h, w.commands, w.ctx, w.diagnostics, w.file,
                       w.pixel_format);
}

// The image pass: the object's "image" drawn over the widget.
void image_pass(WidgetLowerContext& input) { content::lower_image(input, false); }

// The object-text pass: the object's "text" drawn as a label.
void text_pass(WidgetLowerContext& input) { content::lower_object_text(input); }

// Frame, image pass and object-text pass: what follows a widget's own commands.
void finish(WidgetLowerContext& input, std::string_view type) {
    // The order is what layers the output: the frame lies over the widget, the image over the
    // frame and the text on top.
    lower_widget_frame(input, type);
    image_pass(input);
    text_pass(input);
}

// Each call starts with an empty visiting list, so one walk up the parent chain never inherits
// entries from another. place_object adds the write to the object's own memo slot.
std::optional<helpers::Position> resolve_position(WidgetLowerContext& input) {
    std::vector<std::size_t> visiting;
    return helpers::resolve_parent_position(input.objects, input.index, input.positions, input.diagnostics,
                                            input.file, visiting);
}

// Wraps a value lowerer in the steps that simple widgets share. Each early return goes through
// finish, so the image and text passes still run for an object whose own commands were refused.
void lower_value_widget(std::string_view type, ValueLowerer lower, WidgetLowerContext& input) {
    const auto position = place_object(input);
    if (!position) return finish(input, type);

    const std::int64_t w = widget::read_i64(input.object, type, "w");
    const std::int64_t h = widget::read_i64(input.object, type, "h");
    // Past this check both sizes are at least 1, which value lowerers may rely on.
    if (!helpers::check_positive_size(type, w, h, input.reports())) {
        return finish(input, type);
    }

    const auto visible_bind = helpers::visible_bind_name(input.object);
    const auto color_bind = helpers::shape_color_bind_name(input.object, type);
    const bool bound = visible_bind.has_value() || color_bind.has_value();
    // An interactive shape without a visibility or colour binding is reported and gets no shadow,
    // fill or events; just the finishing passes follow.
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
        // The shadow must be appended before the widget's own commands, or it would cover them.
        helpers::emit_shadow({input.object, *box, radius, helpers::opacity_of(input.object), type, input.pixel_format},
                             input.ctx, input.commands, input.reports());
    }

    // The lowerer must not see a binding the dispatch has taken.
    std::optional<json::Value> copy;
    // The JSON object is copied only when a binding was taken; an unbound object is passed on as
    // authored, with its "bind" intact for the lowerer.
    if (bound) {
        copy = input.object;
        copy->erase("bind");
        copy->erase("bind_target");
    }
    // This reference may point into copy, so copy has to stay alive until the value lowerer and
    // the event lowering have both returned.
    const json::Value& object = copy ? *copy : input.object;
    lower(ValueWidget{object, input.index, position->x, position->y, w, h, input.commands, input.ctx,
                      input.diagnostics, input.file, input.pixel_format});

    // The keys are looked up in the authored object, but the events are lowered from the filtered
    // one, so a binding already taken does not reach them either. Without a box there is no area
    // to attach input to.
    if (box && (json::member(input.object, "events") != nullptr || json::member(input.object, "callback") != nullptr)) {
        context::lower_object_events(input.ctx, input.objects, object, *box, input.reports());
    }
    finish(input, type);
}

// Only the image pass is added after the list lowerer; the frame and object-text passes are not
// run from here.
void lower_list_object(std::string_view, WidgetLowerContext& input) {
    list::lower_list(input);
    image_pass(input);
}

void lower_grid_object(std::string_view, WidgetLowerContext& input) { widgets::lower_grid(input); }

void lower_message_list_object(std::string_view, WidgetLowerContext& input) { widgets::lower_message_list(input); }

// Background, image and label text are appended in this order so that the text stays readable over
// both.
void lower_label_object(std::string_view, WidgetLowerContext& input) {
    content::lower_rect(input);
    image_pass(input);
    content::lower_label(input);
}

void lower_image_object(std::string_view, WidgetLowerContext& input) { content::lower_image_object(input); }

void lower_button_object(std::string_view, WidgetLowerContext& input) { content::lower_button(input); }

// The spinner positions and draws itself but still takes the common finishing passes, unlike the
// other direct kinds here, which never call finish.
void lower_spinner_object(std::string_view type, WidgetLowerContext& input) {
    spinner::lower_spinner(input);
    finish(input, type);
}

// Four table rows share this function. The type argument is dropped, but the name still travels in
// the context as widget_type.
void lower_effect_object(std::string_view, WidgetLowerContext& input) { effect::lower_effect_widget(input); }

void lower_glass_object(std::string_view, WidgetLowerContext& input) { glass::lower_glass(input); }

// Every registered kind, in registry order.
constexpr KindLowering kLowerings[] = {
    {.kind = "container", .container = true},
    {.kind = "label", .direct = &lower_label_object},
    {.kind = "button", .direct = &lower_button_object},
    {.kind = "image", .direct = &lower_image_object},
    {.kind = "rect", .container = true},
    {.kind = "shape", .value = &emit_shape},
    {.kind = "progress", .value = &emit_progress},
    {.kind = "chart", .value = &chart_value_lowerer},
    {.kind = "slider", .value = &lower_slider},
    {.kind = "arc", .value = &lower_arc},
    {.kind = "needle", .value = &lower_needle},
    {.kind = "spinner", .direct = &lower_spinner_object},
    {.kind = "effect", .direct = &lower_effect_object},
    {.kind = "charging_orb", .direct = &lower_effect_object},
    {.kind = "carousel", .direct = &lower_effect_object},
    {.kind = "flip_card", .direct = &lower_effect_object},
    {.kind = "glass", .direct = &lower_glass_object},
    {.kind = "toggle", .value = &emit_toggle},
    {.kind = "checkbox", .value = &lower_checkbox},
    {.kind = "radio", .value = &lower_radio},
    {.kind = "clock", .value = &lower_clock},
    {.kind = "page_flow", .container = true},
    {.kind = "stackview", .container = true},
    {.kind = "drawer", .container = true},
    {.kind = "layer", .container = true},
    {.kind = "tabview"},
    {.kind = "dropdown", .container = true},
    {.kind = "msgbox"},
    {.kind = "table"},
    {.kind = "keyboard"},
    {.kind = "list", .direct = &lower_list_object},
    {.kind = "wheel", .direct = &lower_list_object},
    {.kind = "grid", .direct = &lower_grid_object},
    {.kind = "message_list", .direct = &lower_message_list_object},
};

// The row of the kind named exactly `type`, or none.
const KindLowering* lowering_of(std::string_view type) {
    // A linear search that returns a pointer into the constant table, so the row stays valid for
    // the whole run. Names must match exactly, including case.
    const auto row = std::ranges::find(kLowerings, type, &KindLowering::kind);
    return row == std::end(kLowerings) ? nullptr : &*row;
}

}  // namespace

std::optional<helpers::Position> place_object(WidgetLowerContext& input) {
    const auto position = resolve_position(input);
    // A failed resolution leaves this function's memo slot unwritten.
    if (!position) return std::nullopt;
    // The memo grows on demand: with 2 entries and index 5 it is resized to 6, and the slots in
    // between are default-built.
    if (input.positions.size() <= input.index) input.positions.resize(input.index + 1);
    input.positions[input.index] = *position;
    return position;
}

std::span<const KindLowering> kind_lowerings() { return kLowerings; }

// False covers unknown names as well as registered kinds without the container flag, such as
// "tabview", so it does not mean that lower_widget will draw the type.
bool drawn_as_container(std::string_view type) {
    const KindLowering* row = lowering_of(type);
    return row != nullptr && row->container;
}

bool lower_widget(std::string_view type, WidgetLowerContext& input) {
    const KindLowering* row = lowering_of(type);
    if (row == nullptr) return false;
    // The direct lowerer is tested first, so it would win if a row ever set both pointers.
    if (row->direct != nullptr) {
        row->direct(type, input);
        return true;
    }
    if (row->value != nullptr) {
        lower_value_widget(type, row->value, input);
        return true;
    }
    // Container rows and rows naming nothing but a kind end here, and the caller sees the same
    // answer as for an unknown name.
    return false;
}

// Works out position, size and radius afresh from the object instead of taking them from the
// caller, so it can also follow a direct lowerer that shares no geometry. A box that cannot be
// represented ends the pass without a report from here.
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
    // The outline is emitted for every frame value except None, while the border needs
    // BorderAndOutline. The border comes first, so the outline is drawn after it.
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
    // std::get throws when the variant holds another type, so each case below must name the
    // parameter struct that belongs to its kind.
    const auto set = [&params, slot]<class Params>() { std::get<Params>(params).state = slot; };
    // There is no default label, which lets a compiler that checks enum switches point out a newly
    // added kind.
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
