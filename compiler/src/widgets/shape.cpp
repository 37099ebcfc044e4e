/*
 * Turns a shape object into fill, border and line commands for its geometry. emit_shape first
 * decides whether anything would be visible, then builds the box and hands it to the box, ellipse
 * or line helper. The helpers append the fill before the border so that the border stays on top.
 * Before appending a coloured command they note the size of the command list, and that start index
 * goes to the theme tie together with the colour field's name. Shadows and outlines count as
 * visible here, but other code draws them.
 */
#include "widgets/shape.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/num.hpp"
#include "format/layout.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "unicode/text.hpp"
#include "widget/readers.hpp"

namespace qenc::widgets {

namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::DrawLine;
using scene::ir::FillEllipse;
using scene::ir::FillRect;

// Unsigned because it is compared with the 64-bit unsigned widths and radii; the coordinate limits
// below are signed.
constexpr std::uint64_t kMaxU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t kMinI16 = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kMaxI16 = std::numeric_limits<std::int16_t>::max();

// The filled rectangle of "rect", "round_rect" and "circle" (a gradient only
// without a corner), then the border of the frame with the same corner.
void lower_box(const ValueWidget& input, const Box& box, std::uint64_t radius, bool gradient,
               std::uint8_t opacity, bool has_border) {
    const json::Value& object = input.object;
    // Must be taken before anything is appended, since it marks where the fill's commands begin
    // for tie_to_theme.
    const std::size_t first = input.commands.size();
    const auto fill = helpers::read_color_field(object, "bg_color", input.pixel_format, input.reports());
    if (fill) {
        const auto none_mode = static_cast<std::uint8_t>(format::layouts().qsb.value_mode.none);
        // A corner takes precedence over a gradient: a rect with radius 8 and a gradient gets a
        // plain rounded fill. Circles pass gradient as false, so even one that is 1 pixel wide,
        // whose radius comes out as 0, stays on this branch.
        if (radius != 0 || !gradient) {
            helpers::push_round_rect({box, fill->color, radius, fill->alpha, opacity},
                                     {input.commands, std::nullopt, none_mode}, input.reports());
        } else {
            FillRect rect;
            rect.color = fill->color;
            rect.box = box;
            // The command has a single opacity, so the colour's alpha and the object's opacity are
            // folded together here; the rounded branch passes them separately.
            rect.opacity = num::mul8(fill->alpha, opacity);
            rect.value_mode = none_mode;
            // Without a usable gradient the two gradient fields keep their defaults.
            if (const auto second = helpers::read_gradient(object, input.pixel_format)) {
                rect.grad_color = second->color;
                rect.grad_dir = static_cast<std::uint8_t>(second->direction);
            }
            input.commands.push_back(DrawCommand{rect});
        }
        helpers::tie_to_theme(input.object, "bg_color", fill->color, first, input.commands, input.ctx);
    }
    // The border emitter would warn about a zero width again; the shape has
    // done that already.
    if (!has_border) return;
    // The clamp matters only for an authored radius; half the width of a 16-bit box is at most
    // 32767.
    helpers::emit_border(
        {object, box, static_cast<std::uint16_t>(std::min(radius, kMaxU16)), opacity, "shape", input.pixel_format},
        input.ctx, input.commands, input.reports());
}

// Combines three factors: the border's own opacity, the object's opacity and the alpha of the
// border colour.
std::uint8_t border_alpha(const json::Value& object, std::uint8_t color_alpha, std::uint8_t opacity) {
    return num::mul8(color_alpha, num::mul8(helpers::read_border_opacity(object), opacity));
}

// Draws the fill and the ring as two ellipse commands that differ in their width field, which is 0
// for the fill. has_border implies a non-zero width, so the ring is never emitted as a second
// fill.
void lower_ellipse(const ValueWidget& input, const Box& box, std::uint64_t border_width, std::uint8_t opacity,
                   bool has_border) {
    const json::Value& object = input.object;
    if (const auto fill = helpers::read_color_field(object, "bg_color", input.pixel_format, input.reports())) {
        const std::size_t first = input.commands.size();
        input.commands.push_back(DrawCommand{FillEllipse{std::nullopt, fill->color, box, 0,
                                                         num::mul8(fill->alpha, opacity)}});
        helpers::tie_to_theme(input.object, "bg_color", fill->color, first, input.commands, input.ctx);
    }
    if (!has_border) return;
    // Checked before the cast below, where 70000 would wrap to 4464. The fill has already been
    // appended and stays.
    if (border_width > kMaxU16) {
        return helpers::push_out_of_range("border_width", input.reports());
    }
    const auto ring = helpers::read_color_field(object, "border_color", input.pixel_format, input.reports());
    if (!ring) return;
    const std::size_t first = input.commands.size();
    input.commands.push_back(DrawCommand{FillEllipse{std::nullopt, ring->color, box,
                                                     static_cast<std::uint16_t>(border_width),
                                                     border_alpha(object, ring->alpha, opacity)}});
    helpers::tie_to_theme(input.object, "border_color", ring->color, first, input.commands, input.ctx);
}

// A thin band of `width` + 2 pixels across the middle of [low, high].
std::pair<std::int16_t, std::int16_t> centre_band(std::int16_t low, std::int16_t high, std::int64_t width) {
    // For low 10, high 50 and width 4, start is (60 - 4 - 2) / 2 = 27 and end is 33, a band of 6
    // around 30. When the box is thinner than the band, the result reaches beyond it: 10 to 12
    // becomes 8 to 14. Only the lower clamp is needed for start, as it cannot exceed 32766.
    const std::int64_t start = std::max<std::int64_t>((std::int64_t{low} + high - width - 2) / 2, kMinI16);
    const std::int64_t end = std::clamp<std::int64_t>(start + width + 2, kMinI16, kMaxI16);
    return {static_cast<std::int16_t>(start), static_cast<std::int16_t>(end)};
}

// A line is drawn purely from the border fields; "bg_color" plays no part in it.
void lower_line(const ValueWidget& input, const Box& box, std::uint64_t border_width, std::uint8_t opacity) {
    const json::Value& object = input.object;
    const auto color = helpers::read_color_field(object, "border_color", input.pixel_format, input.reports());
    if (!color) return;
    if (border_width > kMaxU16) {
        return helpers::push_out_of_range("border_width", input.reports());
    }
    // An even band keeps the line centred on its box.
    const auto even = static_cast<std::int64_t>(border_width & ~std::uint64_t{1});
    // The command keeps the authored width, and only the band uses the even one: width 5 is stored
    // as 5 while its band is 4 + 2 pixels. The box starts as the full object box, which the
    // diagonals keep.
    DrawLine line{std::nullopt, color->color, box, static_cast<std::uint16_t>(border_width), 0,
                  border_alpha(object, color->alpha, opacity)};
    // Any other direction text falls through all three tests and is drawn like "tl_br", from the
    // full box with diagonal 0.
    const std::string_view direction = widget::read_str_or(object, "line_direction", "tl_br");
    if (direction == "horizontal") {
        std::tie(line.box.y1, line.box.y2) = centre_band(box.y1, box.y2, even);
    } else if (direction == "vertical") {
        std::tie(line.box.x1, line.box.x2) = centre_band(box.x1, box.x2, even);
    } else if (direction == "bl_tr") {
        line.diagonal = 1;
    }
    const std::size_t first = input.commands.size();
    input.commands.push_back(DrawCommand{line});
    helpers::tie_to_theme(input.object, "border_color", color->color, first, input.commands, input.ctx);
}

}  // namespace

void emit_shape(const ValueWidget& input) {
    const json::Value& object = input.object;
    const std::size_t index = input.index;
    const helpers::ObjectReports reports = input.reports();

    const std::uint64_t border_width = widget::read_u64_or(object, "border_width", 0);
    const bool has_border_color = json::member(object, "border_color") != nullptr;
    const bool has_fill = json::member(object, "bg_color") != nullptr;
    const bool has_border = has_border_color && border_width != 0;
    // This warning is given before the geometry is examined, so it applies to every shape, lines
    // included.
    if (has_border_color && border_width == 0) helpers::push_zero_border_width("shape", reports);

    const std::string_view geometry = widget::read_str_or(object, "shape", "rect");
    if (geometry == "line") {
        // A line with a colour but zero width was reported just above, so only a missing colour is
        // reported here.
        if (!has_border) {
            if (!has_border_color) helpers::push_missing_visual("shape", "border_color", reports);
            return;
        }
    } else if (!has_fill && !has_border && !helpers::has_outline(object) && !helpers::has_shadow_keys(object)) {
        // An outline or a shadow alone is enough to avoid this warning, even though no command may
        // then come from here. The test precedes the geometry names, so an unknown geometry with
        // nothing visible gets this warning and not the error below.
        return helpers::push_shape_visual_warning(reports);
    }

    const std::uint8_t opacity = helpers::opacity_of(object);
    const auto box = helpers::object_box(input.x, input.y, input.w, input.h);
    // The dispatch skips the shadow, events and frame silently for such a box, so the report has
    // to come from here.
    if (!box) return helpers::push_coordinate_overflow(reports);

    // The two names are treated alike; the radius alone decides whether the corners are round.
    if (geometry == "rect" || geometry == "round_rect") {
        lower_box(input, *box, widget::read_u64(object, "shape", "radius"), true, opacity, has_border);
    } else if (geometry == "circle") {
        // The radius is half the width, rounded down, and the height is not consulted: a box 41
        // wide gives 20.
        lower_box(input, *box, static_cast<std::uint64_t>((std::int64_t{box->x2} - box->x1) / 2), false, opacity,
                  has_border);
    } else if (geometry == "ellipse") {
        lower_ellipse(input, *box, border_width, opacity, has_border);
    } else if (geometry == "line") {
        lower_line(input, *box, border_width, opacity);
    } else {
        helpers::push_object_diagnostic(
            diagnostics::Diagnostic::error_with(
                "QENC-RS-UNSUPPORTED-SHAPE",
                fmt::format("$.objects[{}].shape {} is unsupported; use line, circle, ellipse, rect or round_rect",
                            index, text::quoted(geometry))),
            fmt::format("$.objects[{}].shape", index), "shape", reports);
    }
}

}  // namespace qenc::widgets
