#pragma once
// Emitters of the decorations of rectangle-like objects (shadow, border,
// outline) and the pusher of plain filled, possibly rounded rectangles.
// Each emitter reads its fields from the object, checks them, combines the
// opacities, binds the colour to the object's dynamic theme when it names
// one, and appends finished draw commands. Callers choose the call order and
// so the painting order.
//
// Shadows, outlines and the strips of a partial border keep their own colour
// when the object's colour is bound at run time: their command indices enter
// the context's decoration_commands.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::helpers {

using Commands = std::vector<scene::ir::DrawCommand>;

// A filled rectangle to draw: its box, colour and corner radius, at the
// product of two opacities (usually the colour's alpha and the object's).
struct FilledRect {
    scene::ir::Box box;
    std::uint32_t color;
    std::uint64_t radius;
    std::uint8_t alpha;
    std::uint8_t opacity;
};

// Where a filled rectangle goes: the command list, the state slot its
// command is tied to and the value mode the slot drives it with.
struct FillTarget {
    Commands& commands;
    std::optional<std::uint16_t> state;
    std::uint8_t value_mode;
};

// A fill_rect (radius 0, never marked opaque) or a filled fill_round_rect of
// opacity (alpha * opacity + 127) / 255. A radius above 65535 reports
// "QENC-RS-OBJECT-RADIUS-RANGE" and pushes nothing.
void push_round_rect(const FilledRect& rect, const FillTarget& target, const ObjectReports& reports);

// What the decoration emitters draw around: the object and its absolute box,
// its corner radius (already clamped to 16 bits by the caller), its own
// opacity, the label that names it in messages (its type) and the scene's
// pixel format. Each emitter appends to `commands` and reports on the object.
struct DecoratedObject {
    const json::Value& object;
    scene::ir::Box box;
    std::uint16_t radius;
    std::uint8_t opacity;
    std::string_view label;
    std::uint8_t pixel_format;
};

// "border_color" with "border_width" on the sides of "border_side": one
// inside stroke for all sides, else one fill_rect strip per side; paired
// strips meet without overlapping. A full border is drawn even when fully
// transparent; a partial one whose opacity rounds to 0 is left out.
void emit_border(const DecoratedObject& decorated, context::DynamicLowerContext& ctx, Commands& commands,
                 const ObjectReports& reports);

// A filled round rectangle behind the object, moved by the shadow offsets and
// grown by the spread on every side; black at opacity 96 by default.
void emit_shadow(const DecoratedObject& decorated, context::DynamicLowerContext& ctx, Commands& commands,
                 const ObjectReports& reports);

// An outside stroke of "outline_width" around the box grown by "outline_pad".
void emit_outline(const DecoratedObject& decorated, context::DynamicLowerContext& ctx, Commands& commands,
                  const ObjectReports& reports);

// Ties the commands from `first` to the end of `commands` to the dynamic
// theme colour of `field` through colour render effects, when the object
// names one; `color` is the theme slot's default when the slot is new.
void tie_to_theme(const json::Value& object, std::string_view field, std::uint32_t color, std::size_t first,
                  const Commands& commands, context::DynamicLowerContext& ctx);

// "QENC-RS-THEME-FIXED" warning on $.objects[index].field when the object
// names a dynamic theme for `field` that its lowering cannot follow: the
// colour is drawn in the theme's default and never changes at run time.
// `label` names the object (its type).
void warn_fixed_theme(const json::Value& object, std::string_view label, std::string_view field,
                      const ObjectReports& reports);

}  // namespace qenc::helpers
