/*
 * Turns the box fields of one object into draw commands appended to `input.commands`. Placement,
 * the size check and the box computation come first, and a failure in any of them returns before a
 * command is pushed here. The box, the clamped radius and the object's opacity are then bundled
 * once, so that the shadow, border and outline helpers work from the same geometry as the fill
 * between them.
 */
#include "widgets/content/rect.hpp"

#include <algorithm>
#include <cstdint>

#include "core/num.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "widget/readers.hpp"

namespace qenc::content {

void lower_rect(widgets::WidgetLowerContext& input) {
    const auto position = widgets::place_object(input);
    if (!position) return;
    const std::string_view type = input.widget_type;
    const std::int64_t w = widget::read_i64(input.object, type, "w");
    const std::int64_t h = widget::read_i64(input.object, type, "h");
    if (!helpers::check_positive_size(type, w, h, input.reports())) return;
    const auto box = helpers::object_box(position->x, position->y, w, h);
    if (!box) return helpers::push_coordinate_overflow(input.reports());

    const std::uint8_t opacity = helpers::opacity_of(input.object);
    const std::uint64_t radius = widget::read_u64(input.object, type, "radius");
    // Saturates instead of wrapping: a radius of 70000 becomes 65535, where a bare cast would give
    // 4464.
    const auto clamped = static_cast<std::uint16_t>(std::min<std::uint64_t>(radius, 0xFFFF));
    const helpers::DecoratedObject decorated{input.object, *box, clamped, opacity, type, input.pixel_format};
    helpers::emit_shadow(decorated, input.ctx, input.commands, input.reports());

    // Without the field there is no fill, but the border and outline below are still emitted.
    if (json::member(input.object, "bg_color") != nullptr) {
        const auto color = helpers::read_color_field(input.object, "bg_color", input.pixel_format, input.reports());
        // A background that cannot be drawn takes the frame with it.
        if (!color) return;
        const std::uint8_t alpha = num::mul8(color->alpha, num::mul8(helpers::read_bg_opacity(input.object), opacity));
        // Taken after the shadow and before the fill is pushed, so it is the index of the fill
        // command that the theme tie below needs.
        const std::size_t first = input.commands.size();
        // Only the square-cornered fill reads the gradient; a rounded one is drawn flat.
        if (radius != 0) {
            scene::ir::FillRoundRect fill;
            fill.color = color->color;
            fill.box = *box;
            fill.radius = clamped;
            fill.opacity = alpha;
            input.commands.push_back(scene::ir::DrawCommand{fill});
        } else {
            scene::ir::FillRect fill;
            fill.color = color->color;
            fill.box = *box;
            fill.opacity = alpha;
            // Tests the combined alpha, so any translucency in the colour, the background or the
            // object clears the flag.
            fill.opaque = alpha == 255;
            if (const auto gradient = helpers::read_gradient(input.object, input.pixel_format)) {
                fill.grad_color = gradient->color;
                fill.grad_dir = static_cast<std::uint8_t>(gradient->direction);
            }
            input.commands.push_back(scene::ir::DrawCommand{fill});
        }
        helpers::tie_to_theme(input.object, "bg_color", color->color, first, input.commands, input.ctx);
    }

    helpers::emit_border(decorated, input.ctx, input.commands, input.reports());
    helpers::emit_outline(decorated, input.ctx, input.commands, input.reports());
}

}  // namespace qenc::content
