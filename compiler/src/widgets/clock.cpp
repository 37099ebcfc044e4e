/*
 * Lowers an analog clock into discs and needles, painted back to front: face, ring, hour dots,
 * hands, centre cap. Size, coordinates and the need for a face or ring colour are checked before
 * anything is drawn. Parts without a colour of their own borrow one through a fallback chain, and
 * each colour carries the field it came from so that the shared push step can tie the command to
 * the right theme entry. Each hand also registers an angle effect holding the index of its needle
 * command, which must therefore be the next command appended.
 */
#include "widgets/clock.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "widget/readers.hpp"

namespace qenc::widgets {

namespace {

using helpers::ParsedColor;
using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::DrawNeedle;
using scene::ir::FillEllipse;

// Border width and hand thickness are clamped to this bound without a diagnostic, so 70000 becomes
// 65535.
constexpr std::uint64_t kMaxU16 = std::numeric_limits<std::uint16_t>::max();
// The text of the size diagnostic repeats this number; change both together.
constexpr std::int64_t kMinSide = 16;
// Pi / 180.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// A colour and the field it was read from: what is drawn in it follows
// that field's dynamic theme, whichever part falls back on it.
struct FieldColor : ParsedColor {
    // A view that owns nothing: the name must outlive the colour, which holds here because the
    // callers pass string literals.
    std::string_view field;
};
using Color = std::optional<FieldColor>;

// Returns the first colour present, so the order of the list is the priority. The result keeps its
// source field, and an empty result means the part is not drawn.
Color first_of(std::initializer_list<const Color*> chain) {
    for (const Color* color : chain) {
        if (*color) return *color;
    }
    return std::nullopt;
}

// Rounded half away from zero, saturated into 64 bits.
std::int64_t rounded(double v) { return num::round_half_away<std::int64_t>(v); }

// The square of half-size `half` around (cx, cy) with one extra pixel to the
// right and below, as the dots and the cap are drawn.
std::optional<Box> dot_box(std::int64_t cx, std::int64_t cy, std::int64_t half) {
    // For centre 50 and half 1 the edges are 49 and 52, three pixels apart. The saturating sums
    // keep extreme coordinates from wrapping before the fit is tested.
    return helpers::fitting_box(num::sat_sub(cx, half), num::sat_sub(cy, half),
                                num::sat_add(num::sat_add(cx, half), std::int64_t{1}),
                                num::sat_add(num::sat_add(cy, half), std::int64_t{1}));
}

// A stroke of 0 is used for filled discs, a nonzero one for the width of the ring.
FillEllipse disc(const Box& box, const ParsedColor& color, std::uint16_t stroke, std::uint8_t opacity) {
    return FillEllipse{std::nullopt, color.color, box, stroke, opacity};
}

struct Hand {
    std::string_view field;        // the angle field, also the hand's name
    std::string_view color_field;  // its own colour
    double length;                 // fraction of the radius
    std::int64_t tail_divisor;     // tail = w / tail_divisor
};

// The order is shared: the arrays of own colours, resolved colours and widths in the lowering use
// the same indices. It is also the paint order, so the second hand lies on top.
constexpr std::array<Hand, 3> kHands{{
    {"hour_angle", "hour_color", 0.52, 32},
    {"minute_angle", "minute_color", 0.72, 40},
    {"second_angle", "second_color", 0.8, 20},
}};

}  // namespace

void lower_clock(const ValueWidget& input) {
    const json::Value& object = input.object;
    const std::size_t index = input.index;
    const helpers::ObjectReports reports = input.reports();
    const auto read_color = [&](std::string_view field) -> Color {
        const auto color = helpers::read_color_field(object, field, input.pixel_format, reports);
        if (!color) return std::nullopt;
        return FieldColor{*color, field};
    };

    const std::int64_t w = input.w;
    // Everything below derives from w alone, which relies on the box being square.
    if (w != input.h || w < kMinSide) {
        return helpers::push_object_diagnostic(
            diagnostics::Diagnostic::error("QENC-RS-CLOCK-SIZE",
                                           "clock requires a square bounding box of at least 16 px"),
            fmt::format("$.objects[{}]", index), "w", reports);
    }
    const auto box = helpers::object_box(input.x, input.y, w, input.h);
    if (!box) return helpers::push_coordinate_overflow(reports);

    const std::uint8_t opacity = helpers::opacity_of(object);
    const Color face = read_color("bg_color");
    const Color ring = read_color("border_color");
    if (!face && !ring) {
        return helpers::push_object_diagnostic(
            diagnostics::Diagnostic::error("QENC-RS-CLOCK-COLOR", "clock requires bg_color or border_color"),
            fmt::format("$.objects[{}]", index), "bg_color", reports);
    }
    auto& commands = input.commands;
    // The index is taken before the append, so the theme tie refers to the command just added.
    const auto push = [&](DrawCommand command, const FieldColor& color) {
        const std::size_t at = commands.size();
        commands.push_back(std::move(command));
        helpers::tie_to_theme(object, color.field, color.color, at, commands, input.ctx);
    };
    if (face) push(DrawCommand{disc(*box, *face, 0, num::mul8(face->alpha, opacity))}, *face);
    const auto ring_width = static_cast<std::uint16_t>(std::min(widget::read_u64(object, "clock", "border_width"), kMaxU16));
    // A width of 0 hides the ring, but its colour still serves as a fallback for dots and hands.
    if (ring && ring_width != 0) {
        push(DrawCommand{disc(*box, *ring, ring_width,
                              num::mul8(ring->alpha, num::mul8(helpers::read_border_opacity(object), opacity)))},
             *ring);
    }

    // Proportions are taken in double precision from the box.
    const double side = static_cast<double>(w);
    const double cx = static_cast<double>(input.x) + 0.5 * side;
    const double cy = static_cast<double>(input.y) + 0.5 * side;
    // Hands and cap share this rounded centre so that they pivot on the same pixel. The dots start
    // from the unrounded centre and round once, after the offset is added. With x = 10 and w = 33
    // the centre 26.5 becomes 27.
    const std::int64_t ccx = rounded(cx);
    const std::int64_t ccy = rounded(cy);

    const Color fg = read_color("fg_color");
    const Color tick_own = read_color("tick_color");
    // bg_color is in no fallback chain, so a clock with only a face colour draws neither dots,
    // hands nor cap.
    if (const Color tick = first_of({&tick_own, &fg, &ring})) {
        const double r = 0.42 * side;
        const std::int64_t half = std::max<std::int64_t>(w / 64, 1);
        for (int k = 0; k < 12; ++k) {
            // Screen y grows downward: k = 0 is 12 o'clock and the dots go clockwise.
            const double theta = (-90.0 + 30.0 * k) * kRadiansPerDegree;
            // For a 100 pixel clock at the origin, r is 42. At k = 3 the angle is 0, which puts
            // the dot at (92, 50), the 3 o'clock position.
            const auto dot = dot_box(rounded(cx + std::cos(theta) * r), rounded(cy + std::sin(theta) * r), half);
            // A dot off the coordinate range is left out; the rest of the face still draws.
            if (!dot) continue;
            push(DrawCommand{disc(*dot, *tick, 0, num::mul8(tick->alpha, opacity))}, *tick);
        }
    }

    const std::uint64_t base = std::min(widget::read_u64(object, "clock", "hand_thickness"), kMaxU16);
    // A thickness of 0 selects one from the size: w = 240 gives 5, and the hour, minute and second
    // hands become 7, 5 and 2 wide. The hour width is summed in 64 bits and then clamped, so a
    // thickness near 65535 cannot wrap.
    const auto thickness = static_cast<std::uint16_t>(base != 0 ? base : std::max<std::int64_t>(w / 48, 2));
    const std::array<Color, 3> own{read_color("hour_color"), read_color("minute_color"), read_color("second_color")};
    std::array<Color, 3> hand_colors;
    for (std::size_t i = 0; i < kHands.size(); ++i) hand_colors[i] = first_of({&own[i], &fg, &tick_own, &ring});
    const std::array<std::uint16_t, 3> widths{
        static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{thickness} + 2, kMaxU16)), thickness,
        std::max<std::uint16_t>(thickness / 2, 1)};

    // A visibility or colour binding, or no bind at all, keeps the hands
    // private to the object; any other bind makes their plain names public.
    const std::string* target = json::string_member(object, "bind_target");
    const bool generated = (target != nullptr && (*target == "color" || *target == "visible")) ||
                           json::member(object, "bind") == nullptr;

    for (std::size_t i = 0; i < kHands.size(); ++i) {
        const Color& color = hand_colors[i];
        if (!color) continue;
        const Hand& hand = kHands[i];
        // The factor 0.5 turns the side into the radius: on a 100 pixel clock the hour hand is
        // 0.52 * 50 = 26 long. The square box of that half-size around the centre does not depend
        // on the angle.
        const std::int64_t length = std::max<std::int64_t>(rounded(hand.length * side * 0.5), 2);
        const auto hand_box = helpers::fitting_box(num::sat_sub(ccx, length), num::sat_sub(ccy, length),
                                                   num::sat_add(ccx, length), num::sat_add(ccy, length));
        if (!hand_box) return helpers::push_coordinate_overflow(reports);
        const auto angle = static_cast<std::uint16_t>(widget::read_u64(object, "clock", hand.field) & 0xFFFF);
        // This is the index the needle will have once pushed, so no other command may be added
        // between here and that push.
        const auto command = input.ctx.narrow<std::uint32_t>(commands.size(), "scene command count");
        if (!command) return;
        // Object 3 gets "__obj3_hour_angle" when private and "hour_angle" when public; two clocks
        // with public names therefore register the same names.
        const std::string name = generated ? fmt::format("__obj{}_{}", index, hand.field) : std::string(hand.field);
        input.ctx.add_needle_angle_effect(name, angle, *command);
        // The needle's starting angle is capped at 359. Tails are whole pixels: for w = 160 they
        // are 5, 4 and 8, longest on the second hand.
        push(DrawCommand{DrawNeedle{color->color, *hand_box, widths[i], std::min<std::uint16_t>(angle, 359),
                                    static_cast<std::uint16_t>(w / hand.tail_divisor),
                                    num::mul8(color->alpha, opacity)}},
             *color);
    }

    // The cap takes the colour of the topmost hand that has one, and comes last to cover the
    // pivot. Thickness 5 gives a cap 11 pixels across; one that leaves the coordinate range is
    // skipped without a report.
    if (const Color cap = first_of({&hand_colors[2], &hand_colors[1], &hand_colors[0]})) {
        const auto cap_box = dot_box(ccx, ccy, std::max<std::int64_t>(thickness, 2));
        if (cap_box) push(DrawCommand{disc(*cap_box, *cap, 0, num::mul8(cap->alpha, opacity))}, *cap);
    }
}

}  // namespace qenc::widgets
