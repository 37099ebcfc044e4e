/*
 * Lowers a checkbox or radio into draw commands, a stored value and a click action. The frame
 * comes first: a fill, a ring, or a default outline when neither colour is given. The mark follows
 * on top, and its command index goes into the value state registered under the bind name or a
 * generated one. That registration returns the slot which the click action then toggles, so mark,
 * state and input must be emitted in this order. Colours are tied to their theme fields right
 * after the commands that use them.
 */
#include "widgets/check_box.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "core/num.hpp"
#include "format/layout.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "widget/readers.hpp"

namespace qenc::widgets {

namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;

// Upper bound for radius and border_width, both read as 64-bit values and narrowed to 16 bits only
// after this check.
constexpr std::uint64_t kMaxU16 = std::numeric_limits<std::uint16_t>::max();
// Small controls get a touch target of at least this many pixels per side.
constexpr std::int64_t kMinHitSide = 49;

// How far a side of `size` pixels grows on each end towards the minimum
// touch target.
std::int64_t hit_growth(std::int64_t size) { return size < kMinHitSide ? (kMinHitSide - size) / 2 : 0; }

// Builds the ring shared by the authored border and the default outline. The mode codes come from
// the format layout tables, so they follow the format instead of being repeated here.
FillRoundRect stroke(std::uint32_t color, const Box& box, std::uint16_t radius, std::uint16_t width,
                     std::uint8_t opacity) {
    const auto& layout = format::layouts().qsb;
    return FillRoundRect{std::nullopt, color, box, radius, width, opacity,
                         static_cast<std::uint8_t>(layout.value_mode.none),
                         static_cast<std::uint8_t>(layout.stroke_mode.inside)};
}

}  // namespace

void emit_check_box(const ValueWidget& input, std::string_view type) {
    const json::Value& object = input.object;
    const std::size_t index = input.index;
    auto& commands = input.commands;
    const helpers::ObjectReports reports = input.reports();
    const auto box = helpers::object_box(input.x, input.y, input.w, input.h);
    if (!box) return helpers::push_coordinate_overflow(reports);

    // The foreground colour is mandatory even when fill and border are given, because the mark is
    // drawn in it.
    const auto fg = helpers::read_color_field(object, "fg_color", input.pixel_format, reports);
    if (!fg) {
        // An invalid colour has been reported by the reader.
        if (json::member(object, "fg_color") == nullptr) {
            helpers::push_missing_visual(type, "fg_color", reports);
        }
        return;
    }

    const std::uint8_t opacity = helpers::opacity_of(object);
    const std::uint64_t radius = widget::read_u64(object, type, "radius");
    const std::uint64_t border_width = widget::read_u64_or(object, "border_width", 0);
    // Both range checks run before the first command is pushed, so a rejected value leaves no
    // partial frame behind.
    if (border_width > kMaxU16) return helpers::push_out_of_range("border_width", reports);
    // The corner is written into 16-bit fields below; a wider one is not cut.
    if (radius > kMaxU16) return helpers::push_out_of_range("radius", reports);
    const auto corner = static_cast<std::uint16_t>(radius);

    const auto border = helpers::read_color_field(object, "border_color", input.pixel_format, reports);
    const auto fill = helpers::read_color_field(object, "bg_color", input.pixel_format, reports);

    const std::uint8_t none_mode = static_cast<std::uint8_t>(format::layouts().qsb.value_mode.none);
    if (fill) {
        // The index is taken before the push so that the theme tie below starts at the fill's own
        // command.
        const std::size_t at = commands.size();
        helpers::push_round_rect({*box, fill->color, radius, fill->alpha, opacity}, {commands, std::nullopt, none_mode},
                                 reports);
        // The push may add nothing, or something other than a plain rectangle, so the size and the
        // variant are both tested. Only a FillRect has its opaque flag set here, and only when its
        // final opacity is 255.
        if (commands.size() > at) {
            if (auto* rect = std::get_if<FillRect>(&commands.back().params)) rect->opaque = rect->opacity == 255;
        }
        helpers::tie_to_theme(object, "bg_color", fill->color, at, commands, input.ctx);
    }
    if (border && border_width > 0) {
        const std::size_t at = commands.size();
        // Three factors are folded into one opacity: the colour's alpha, the border's own opacity
        // and the opacity of the whole object.
        commands.push_back(DrawCommand{stroke(border->color, *box, corner, static_cast<std::uint16_t>(border_width),
                                              num::mul8(border->alpha,
                                                        num::mul8(helpers::read_border_opacity(object), opacity)))});
        helpers::tie_to_theme(object, "border_color", border->color, at, commands, input.ctx);
    }
    const bool radio = type == "radio";
    // This tests the colours, not what was drawn: a border_color with border_width 0 still counts
    // as an authored frame and suppresses the default outline.
    if (!fill && !border) {
        const std::int64_t h = input.h;
        // With h = 40 a radio gets radius 20, a full half circle at each end, while a checkbox
        // keeps its authored corner but never less than 2. The outline width is 40 / 10 = 4, also
        // at least 2.
        const auto outline_radius =
            static_cast<std::uint16_t>(radio ? h / 2 : std::max<std::uint64_t>(corner, 2));
        const auto outline_width = static_cast<std::uint16_t>(std::max<std::int64_t>(h / 10, 2));
        const std::size_t at = commands.size();
        commands.push_back(
            DrawCommand{stroke(fg->color, *box, outline_radius, outline_width, num::mul8(fg->alpha, opacity))});
        helpers::tie_to_theme(object, "fg_color", fg->color, at, commands, input.ctx);
    }

    const std::uint32_t checked = widget::read_bool(object, type, "checked") ? 1 : 0;
    const std::string* bind = json::string_member(object, "bind");
    // Without a bind the object index makes the name, for example "__obj7_value" for object 7.
    const std::string name = bind ? *bind : fmt::format("__obj{}_value", index);

    // The inset is taken from the height and used on both axes. A 24 by 24 control has inset 6 and
    // a 12 by 12 mark.
    const std::int64_t inset = std::max<std::int64_t>(input.h / 4, 1);
    const std::int64_t inner_w = input.w - 2 * inset;
    const std::int64_t inner_h = input.h - 2 * inset;
    // A control too small for a mark, such as 2 by 2 with inset 1, keeps its frame but gets no
    // state and no click behaviour.
    if (inner_w <= 0 || inner_h <= 0) return;
    const auto mark = helpers::fitting_box(input.x + inset, input.y + inset, input.x + input.w - inset,
                                           input.y + input.h - inset);
    if (!mark) return helpers::push_coordinate_overflow(reports);

    // Half the inner height rounds the radio's mark, 6 for a 12 pixel mark. A checkbox halves its
    // corner instead, so corner 8 gives 4, with 1 as the minimum.
    const std::uint64_t mark_radius =
        radio ? static_cast<std::uint64_t>(inner_h / 2) : std::max<std::uint64_t>(corner / 2, 1);
    // The mark's index has to be read before the mark is pushed, since the theme tie and the value
    // state both refer to it. If the count does not fit 32 bits, nothing more is emitted.
    const auto first = input.ctx.narrow<std::uint32_t>(commands.size(), "scene command count");
    if (!first) return;
    helpers::push_round_rect({*mark, fg->color, mark_radius, fg->alpha, opacity}, {commands, std::nullopt, none_mode},
                             reports);
    helpers::tie_to_theme(object, "fg_color", fg->color, *first, commands, input.ctx);

    const std::uint16_t slot = input.ctx.register_check_box_state(name, checked, *first, 1, *mark);
    const std::int64_t grow_x = hit_growth(input.w);
    const std::int64_t grow_y = hit_growth(input.h);
    // Only the touch area grows; the drawn frame and mark keep their size. Near the coordinate
    // limits this box is saturated, whereas the frame and mark boxes report an overflow.
    const Box hit = helpers::saturating_box(input.x - grow_x, input.y - grow_y, input.x + input.w + grow_x,
                                            input.y + input.h + grow_y);
    const auto& codes = input.ctx.codes();
    // Route none: the click itself toggles the state.
    input.ctx.register_input_behavior(index, name, slot, hit, codes.event.click, codes.action.toggle_value, 0, 0, {});
}

void lower_checkbox(const ValueWidget& input) { emit_check_box(input, "checkbox"); }

void lower_radio(const ValueWidget& input) { emit_check_box(input, "radio"); }

}  // namespace qenc::widgets
