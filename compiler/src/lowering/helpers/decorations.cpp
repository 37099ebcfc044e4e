/*
 * Turns the shadow, border and outline keys of one object into fill_rect and fill_round_rect
 * commands appended to the caller's list. Each emitter runs the same path: read the fields, leave
 * early when there is nothing to draw or a value is out of range, compute the box in wide
 * integers, multiply the opacities, and only then touch the context and push. Two things in the
 * context depend on that order: theme slots are asked for after the visibility check, and
 * decoration indices are taken from the list size just before the push. The theme helpers at the
 * end work on commands already pushed or only warn.
 */
#include "lowering/helpers/decorations.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/num.hpp"
#include "format/layout.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/props/lookups.hpp"
#include "unicode/text.hpp"
#include "widget/readers.hpp"

namespace qenc::helpers {

namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;

// Limits for values read as unsigned 64-bit numbers. A value is compared with them before it is
// cast down, so the casts in the emitters lose nothing.
constexpr std::uint64_t kMaxU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kMaxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A decoration whose combined opacity would round to 0 is invisible.
bool invisible(std::uint8_t a1, std::uint8_t color_alpha) { return std::uint32_t{a1} * color_alpha < 128; }

// The state slot of the colour's dynamic theme, when the object names one for `field`.
std::optional<std::uint16_t> theme_state(const json::Value& object, std::string_view field, std::uint32_t color,
                                         context::DynamicLowerContext& ctx) {
    // Without a theme reference the command gets no state and simply keeps its colour. With one,
    // the parsed colour goes along to the slot request.
    const auto theme = props::theme_reference(object, field);
    if (!theme) return std::nullopt;
    return ctx.theme_color_slot(*theme, color);
}

// Enters the index the next command will take in decoration_commands.
void mark_next_as_decoration(const Commands& commands, context::DynamicLowerContext& ctx) {
    // The current size is the index of the command about to be pushed, so this must run directly
    // before the push_back; after it, the mark would land one command too far. A size that does
    // not fit 32 bits enters nothing.
    if (const auto next = ctx.narrow<std::uint32_t>(commands.size(), "scene command count")) {
        ctx.decoration_commands.insert(*next);
    }
}

// `unknown` is kept apart from `none`: `none` ends the border silently, while `unknown` leads to a
// range report.
enum class Side { all, none, top, bottom, left, right, horizontal, vertical, unknown };

// A missing or non-string "border_side" counts as all sides. The match is exact and
// case-sensitive, so "Top" gives `unknown`.
Side border_side(const json::Value& object) {
    const json::Value* value = json::member(object, "border_side");
    if (value == nullptr || !value->is_string()) return Side::all;
    const std::string& text = value->get_ref<const std::string&>();
    static constexpr std::array<std::pair<std::string_view, Side>, 8> names{{
        {"all", Side::all},
        {"none", Side::none},
        {"top", Side::top},
        {"bottom", Side::bottom},
        {"left", Side::left},
        {"right", Side::right},
        {"horizontal", Side::horizontal},
        {"vertical", Side::vertical},
    }};
    for (const auto& [name, side] : names) {
        if (text == name) return side;
    }
    return Side::unknown;
}

// The strips of a partial border, in push order; empty ones included. Sums
// in 32 bits cannot overflow (coordinates are i16, the width at most 65535)
// and every result is clamped into the box, so it fits i16 again.
std::array<std::optional<Box>, 2> border_strips(Side side, const Box& box, std::int32_t w) {
    const std::int32_t x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
    const auto make = [](std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        return Box{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(r),
                   static_cast<std::int16_t>(b)};
    };
    // The far edge stops the strip when the border is thicker than the box. With y1 = 10, y2 = 14
    // and w = 3, top_edge is 13; the bottom strip would start at 11 but is pushed down to 13, so
    // the horizontal pair covers 10..13 and 13..14. Overlapping strips would blend a translucent
    // colour twice.
    const std::int32_t top_edge = std::min(y1 + w, y2);
    const std::int32_t left_edge = std::min(x1 + w, x2);
    switch (side) {
    case Side::top: return {make(x1, y1, x2, top_edge), std::nullopt};
    case Side::bottom: return {make(x1, std::max(y2 - w, y1), x2, y2), std::nullopt};
    case Side::left: return {make(x1, y1, left_edge, y2), std::nullopt};
    case Side::right: return {make(std::max(x2 - w, x1), y1, x2, y2), std::nullopt};
    // The second strip starts where the first ends at the latest, so the two
    // meet and never overlap.
    case Side::horizontal: return {make(x1, y1, x2, top_edge), make(x1, std::max(y2 - w, top_edge), x2, y2)};
    case Side::vertical: return {make(x1, y1, left_edge, y2), make(std::max(x2 - w, left_edge), y1, x2, y2)};
    // `all` is drawn as one stroke by emit_border, and `none` and `unknown` return there before
    // the strips are built.
    default: return {std::nullopt, std::nullopt};
    }
}

void push_decoration_diagnostic(diagnostics::Diagnostic diagnostic, std::string_view field,
                                const ObjectReports& reports) {
    push_object_diagnostic(std::move(diagnostic), fmt::format("$.objects[{}].{}", reports.index, field), field,
                           reports);
}

}  // namespace

void push_round_rect(const FilledRect& rect, const FillTarget& target, const ObjectReports& reports) {
    // Checked before the cast to 16 bits below, which would otherwise wrap 65536 to 0 and draw
    // square corners.
    if (rect.radius > kMaxU16) {
        push_out_of_range("radius", reports);
        return;
    }
    const std::uint8_t alpha = num::mul8(rect.alpha, rect.opacity);
    // Square corners need no rounded command, so radius 0 becomes a fill_rect at the same box and
    // opacity.
    if (rect.radius == 0) {
        target.commands.push_back(
            DrawCommand{FillRect{target.state, rect.color, 0, rect.box, false, alpha, target.value_mode,
                                 static_cast<std::uint8_t>(format::layouts().qsb.grad_dir.none)}});
        return;
    }
    target.commands.push_back(DrawCommand{
        FillRoundRect{target.state, rect.color, rect.box, static_cast<std::uint16_t>(rect.radius), 0, alpha,
                      target.value_mode, static_cast<std::uint8_t>(format::layouts().qsb.stroke_mode.inside)}});
}

void emit_border(const DecoratedObject& decorated, context::DynamicLowerContext& ctx, Commands& commands,
                 const ObjectReports& reports) {
    // The bindings follow the declaration order of DecoratedObject, so a member added or moved
    // there must be matched in all three emitters.
    const auto& [object, box, radius, object_opacity, label, pixel_format] = decorated;
    const Side side = border_side(object);
    // Tested before the other keys, so an object that switches its border off gets no zero-width
    // warning.
    if (side == Side::none) return;
    const json::Value* color_value = json::member(object, "border_color");
    if (color_value == nullptr) return;
    // An absent width reads as 0, so a border_color on its own also ends in the warning below.
    const std::uint64_t width = widget::read_u64_or(object, "border_width", 0);
    if (width == 0) {
        push_zero_border_width(label, reports);
        return;
    }
    // An unparsable border colour is left out unreported: the field checks
    // before lowering have reported it.
    const auto color = parse_color(*color_value, pixel_format);
    if (!color) return;
    // The cap keeps the cast to a 16-bit stroke width exact, and the strip sums within 32 bits.
    if (width > kMaxU16) return;
    // The opacities are multiplied in two rounded steps: border by object, then by the colour's
    // alpha. Border 128 on an object of 128 gives (16384 + 127) / 255 = 64, and an opaque colour
    // leaves it at 64.
    const std::uint8_t a1 = num::mul8(read_border_opacity(object), object_opacity);
    const std::uint8_t alpha = num::mul8(a1, color->alpha);
    // Leaving here keeps an invisible partial border from requesting a theme slot. The full border
    // is exempt and goes on even at alpha 0.
    if (side != Side::all && invisible(a1, color->alpha)) return;
    if (side == Side::unknown) {
        // The field checks before lowering accept only the known sides.
        push_out_of_range("border_side", reports);
        return;
    }
    // Asked for once, so both strips of a pair share one state.
    const auto state = theme_state(object, "border_color", color->color, ctx);
    const auto& layout = format::layouts().qsb;
    const auto value_mode = static_cast<std::uint8_t>(layout.value_mode.none);
    // The full stroke is not marked as a decoration, unlike the strips below.
    if (side == Side::all) {
        commands.push_back(DrawCommand{FillRoundRect{state, color->color, box, radius,
                                                     static_cast<std::uint16_t>(width), alpha, value_mode,
                                                     static_cast<std::uint8_t>(layout.stroke_mode.inside)}});
        return;
    }
    for (const auto& strip : border_strips(side, box, static_cast<std::int32_t>(width))) {
        // A strip can be empty when the first of a pair already fills the box: with y 10..12 and
        // width 5 the top strip takes 10..12 and the bottom one shrinks to 12..12.
        if (!strip || strip->empty()) continue;
        // Repeated for each strip, because each push moves the next index on.
        mark_next_as_decoration(commands, ctx);
        // The strip is flagged opaque only at full alpha; anything less must blend with what lies
        // below.
        commands.push_back(DrawCommand{FillRect{state, color->color, 0, *strip, alpha == 255, alpha, value_mode,
                                                static_cast<std::uint8_t>(layout.grad_dir.none)}});
    }
}

void emit_shadow(const DecoratedObject& decorated, context::DynamicLowerContext& ctx, Commands& commands,
                 const ObjectReports& reports) {
    const auto& [object, box, radius, object_opacity, label, pixel_format] = decorated;
    // Without this gate, objects with no shadow keys would get the default black shadow.
    if (!has_shadow_keys(object)) return;
    const std::int64_t offset_x = widget::read_i64_or(object, "shadow_offset_x", 0);
    const std::int64_t offset_y = widget::read_i64_or(object, "shadow_offset_y", 0);
    const std::uint64_t spread = widget::read_u64_or(object, "shadow_spread", 0);
    // The object's own radius is the default, so an unspecified shadow corner follows the object's
    // shape.
    const std::uint64_t corner = widget::read_u64_or(object, "shadow_radius", radius);

    // These defaults stand only when "shadow_color" is absent. A colour that is present but cannot
    // be parsed is an error and draws nothing, rather than falling back to black.
    ParsedColor color{color_word(0, 0, 0, pixel_format), 255};
    if (const json::Value* value = json::member(object, "shadow_color")) {
        const auto parsed = parse_color(*value, pixel_format);
        if (!parsed) {
            push_decoration_diagnostic(diagnostics::Diagnostic::error_with(
                                           "QENC-RS-SHADOW-COLOR", fmt::format("{} shadow_color is invalid", label)),
                                       "shadow_color", reports);
            return;
        }
        color = *parsed;
    }
    // Makes the cast of the spread to a signed number below exact; a larger value would turn
    // negative and shrink the shadow.
    if (spread > kMaxI64) {
        push_out_of_range("shadow_spread", reports);
        return;
    }
    if (corner > kMaxU16) {
        push_out_of_range("shadow_radius", reports);
        return;
    }

    // Saturated coordinates lie far outside the i16 range, so an addition
    // that leaves 64 bits is caught by the same check.
    const auto grow = static_cast<std::int64_t>(spread);
    // Right and bottom are built from left and top, so the size is the box's plus twice the
    // spread. For x 10..110, offset 4 and spread 6, left is 10 + 4 - 6 = 8 and right is 8 + 100 +
    // 12 = 120.
    const std::int64_t left = num::sat_sub(num::sat_add<std::int64_t>(box.x1, offset_x), grow);
    const std::int64_t top = num::sat_sub(num::sat_add<std::int64_t>(box.y1, offset_y), grow);
    const std::int64_t both_sides = num::sat_mul<std::int64_t>(2, grow);
    const std::int64_t right = num::sat_add(num::sat_add<std::int64_t>(left, box.x2 - box.x1), both_sides);
    const std::int64_t bottom = num::sat_add(num::sat_add<std::int64_t>(top, box.y2 - box.y1), both_sides);
    const auto shadow_box = fitting_box(left, top, right, bottom);
    if (!shadow_box) {
        push_coordinate_overflow(reports);
        return;
    }

    // Capped before the cast to 8 bits: 300 becomes 255 instead of wrapping to 44.
    const auto opacity = static_cast<std::uint8_t>(std::min<std::uint64_t>(widget::read_u64_or(object, "shadow_opacity", 96), 255));
    const std::uint8_t a1 = num::mul8(opacity, object_opacity);
    // Must come before the slot request and the mark. A mark without a push would name whatever
    // command is appended next.
    if (invisible(a1, color.alpha)) return;
    const auto state = theme_state(object, "shadow_color", color.color, ctx);
    mark_next_as_decoration(commands, ctx);
    const auto& layout = format::layouts().qsb;
    // The corner grows with the spread, so radius 8 and spread 6 give 14. The sum saturates and is
    // then capped at 65535, so the cast cannot wrap.
    commands.push_back(DrawCommand{FillRoundRect{
        state, color.color, *shadow_box,
        static_cast<std::uint16_t>(std::min(num::sat_add(corner, spread), kMaxU16)), 0,
        num::mul8(a1, color.alpha), static_cast<std::uint8_t>(layout.value_mode.none),
        static_cast<std::uint8_t>(layout.stroke_mode.inside)}});
}

void emit_outline(const DecoratedObject& decorated, context::DynamicLowerContext& ctx, Commands& commands,
                  const ObjectReports& reports) {
    const auto& [object, box, radius, object_opacity, label, pixel_format] = decorated;
    const std::uint64_t width = widget::read_u64_or(object, "outline_width", 0);
    const std::uint64_t pad = widget::read_u64_or(object, "outline_pad", 0);
    // A width without a colour is worth a warning, since the user asked for an outline; with
    // neither, the object just has none. The reverse case, a colour with zero width, is silent
    // here, while emit_border warns about it.
    if (json::member(object, "outline_color") == nullptr) {
        if (width != 0) {
            push_decoration_diagnostic(
                diagnostics::Diagnostic::warning_with(
                    "QENC-RS-OUTLINE-COLOR",
                    fmt::format("{} has outline_width but no outline_color; the outline will not be rendered", label)),
                "outline_color", reports);
        }
        return;
    }
    if (width == 0) return;
    if (width > kMaxU16) {
        push_out_of_range("outline_width", reports);
        return;
    }
    if (pad > kMaxI64) {
        push_out_of_range("outline_pad", reports);
        return;
    }
    const auto color = read_color_field(object, "outline_color", pixel_format, reports);
    if (!color) return;

    // The box grows by pad and stroke width together, so the stroke has room inside it: pad 2 and
    // width 3 turn x 10..110 into 5..115. The sum saturates, and fitting_box then rejects the
    // result.
    const std::int64_t grow = num::sat_add(static_cast<std::int64_t>(pad), static_cast<std::int64_t>(width));
    const auto outline_box = fitting_box(num::sat_sub<std::int64_t>(box.x1, grow),
                                         num::sat_sub<std::int64_t>(box.y1, grow),
                                         num::sat_add<std::int64_t>(box.x2, grow),
                                         num::sat_add<std::int64_t>(box.y2, grow));
    if (!outline_box) {
        push_coordinate_overflow(reports);
        return;
    }
    // The corner follows the object's own, at most half its shorter side
    // (division toward zero), pushed out by the pad.
    const std::int64_t half_side = std::max<std::int64_t>(
        std::min<std::int64_t>(box.x2 - box.x1, box.y2 - box.y1) / 2, 0);
    // For a 40 by 20 box half_side is 10, so a radius of 16 counts as 10 and pad 2 makes the
    // outline radius 12. The stroke width is not part of the radius. The floor of 0 on half_side
    // keeps this cast to unsigned from turning a negative side into a huge corner.
    const auto corner = static_cast<std::uint64_t>(std::min<std::int64_t>(radius, half_side));
    const auto outline_radius = static_cast<std::uint16_t>(std::min(num::sat_add(pad, corner), kMaxU16));

    const auto opacity =
        static_cast<std::uint8_t>(std::min<std::uint64_t>(widget::read_u64_or(object, "outline_opacity", 255), 255));
    const std::uint8_t a1 = num::mul8(opacity, object_opacity);
    // As for the shadow, the slot and the mark are taken only once the push below is certain.
    if (invisible(a1, color->alpha)) return;
    const auto state = theme_state(object, "outline_color", color->color, ctx);
    mark_next_as_decoration(commands, ctx);
    const auto& layout = format::layouts().qsb;
    commands.push_back(DrawCommand{FillRoundRect{state, color->color, *outline_box, outline_radius,
                                                 static_cast<std::uint16_t>(width), num::mul8(a1, color->alpha),
                                                 static_cast<std::uint8_t>(layout.value_mode.none),
                                                 static_cast<std::uint8_t>(layout.stroke_mode.outside)}});
}

// The caller passes the list size it saw before emitting, so that only its own commands are tied;
// when nothing was pushed since, the loop does not run. Unlike theme_state, this leaves the
// commands themselves unchanged and adds one effect per command to the context.
void tie_to_theme(const json::Value& object, std::string_view field, std::uint32_t color, std::size_t first,
                  const Commands& commands, context::DynamicLowerContext& ctx) {
    const auto key = props::theme_reference(object, field);
    if (!key) return;
    for (std::size_t at = first; at < commands.size(); ++at) {
        const auto command = ctx.narrow<std::uint32_t>(at, "scene command count");
        // Indices only rise, so once one does not fit 32 bits no later one would.
        if (!command) return;
        ctx.add_theme_color_effect(*key, color, *command);
    }
}

void warn_fixed_theme(const json::Value& object, std::string_view label, std::string_view field,
                      const ObjectReports& reports) {
    const auto key = props::theme_reference(object, field);
    if (!key) return;
    std::string path = fmt::format("$.objects[{}].{}", reports.index, field);
    // The message copies the path, so it has to be built before the path is moved into the push
    // below.
    std::string message = fmt::format("{}: this color keeps its default at run time; a {} cannot follow dynamic "
                                      "theme {} in {}",
                                      path, label, text::quoted(*key), field);
    push_object_diagnostic(diagnostics::Diagnostic::warning_with("QENC-RS-THEME-FIXED", std::move(message)),
                           std::move(path), field, reports);
}

}  // namespace qenc::helpers
