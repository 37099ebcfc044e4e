/*
 * Lowers animated effect objects, carousels, flip cards and charging orbs to one procedural draw
 * command, with an optional backing shape before it. The object's fields first select a kind, and
 * that kind then steers the bounds check, the default colours, the packed style word and the
 * initial state. Value, phase and playing are registered as properties tied to the command's
 * index, so the index is computed before the command itself is appended. Problems found by the
 * checks here travel back as values and become diagnostics in the main function, which stops at
 * the first one.
 */
#include "widgets/effect/effect.hpp"

#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "diagnostics/diagnostics.hpp"
#include "events/events.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/positions.hpp"
#include "widget/readers.hpp"
#include "widgets/carousel.hpp"
#include "widgets/effect_controls/effect_controls.hpp"

namespace qenc::effect {

namespace {

using scene::ir::StateValueKind;
using widgets::WidgetLowerContext;

// The kind every reader of the family's own fields is asked under, so that
// w and h never pick up another kind's defaults.
constexpr std::string_view kReaderKind = "effect";
constexpr std::int64_t kMaxSide = 512;
constexpr std::int64_t kMinImageSide = 32;

// One failed check, not yet reported. `code` is only a view, so it has to refer to text that
// outlives the problem; the callers here pass string literals.
struct Problem {
    std::string_view code;
    std::string message;
};

using KindChoice = std::expected<ProceduralKind, Problem>;

KindChoice fail(std::string_view code, std::string message) {
    return std::unexpected(Problem{code, std::move(message)});
}

// The value of an optional enum-like field: absent gives `fallback`, a
// non-string gives an empty word that matches no choice.
std::string_view word_or(const json::Value& object, std::string_view key, std::string_view fallback) {
    // The returned view points into the JSON object and is valid only while that object is alive
    // and unchanged.
    const json::Value* value = json::member(object, key);
    if (value == nullptr) return fallback;
    if (!value->is_string()) return {};
    return value->get_ref<const std::string&>();
}

// The "effect" field decides first, whatever the type; otherwise the type.
KindChoice choose_kind(const json::Value& object, std::string_view type, std::size_t index) {
    // An effect word that matches none of the four is not an error yet: control falls through to
    // the type, so a carousel with an unrelated word is still a carousel. The error at the end is
    // reached only when the type does not match either.
    if (const std::string* effect = json::string_member(object, "effect")) {
        if (*effect == "pulse") return ProceduralKind::pulse;
        if (*effect == "liquid") return ProceduralKind::liquid;
        if (*effect == "ring") {
            // The ring style is only validated here, as all three styles share one kind.
            // `ring_style_code` reads the field again and packs the choice into the style word.
            const std::string_view style = word_or(object, "ring_style", "trail");
            if (style == "solid" || style == "glow" || style == "trail") return ProceduralKind::ring;
            return fail("QENC-RING-STYLE", "ring_style requires solid, glow or trail");
        }
        if (*effect == "shimmer") {
            // Unlike the ring, each shimmer style is a kind of its own.
            const std::string_view style = word_or(object, "shimmer_style", "linear");
            if (style == "linear") return ProceduralKind::shimmer;
            if (style == "soft") return ProceduralKind::shimmer_soft;
            if (style == "diagonal") return ProceduralKind::shimmer_diagonal;
            return fail("QENC-SHIMMER-STYLE", "shimmer_style requires linear, soft or diagonal");
        }
    }
    if (type == "carousel") {
        const std::string_view projection = word_or(object, "projection", "perspective");
        if (projection == "flat") return ProceduralKind::carousel;
        if (projection == "tilt") return ProceduralKind::carousel_tilt;
        if (projection == "perspective") return ProceduralKind::carousel_perspective;
        return fail("QENC-CAROUSEL-PROJECTION",
                    fmt::format("$.objects[{}].projection: expected flat, tilt or perspective", index));
    }
    if (type == "flip_card") return ProceduralKind::flip_card;
    if (type == "charging_orb") {
        const std::string_view style = word_or(object, "style", "halo");
        // This is the same kind that the effect word "liquid" selects, which is why
        // `effect_bg_color` also needs the type to tell the two apart.
        if (style == "liquid") return ProceduralKind::liquid;
        if (style == "halo") return ProceduralKind::energy_orb;
        if (style == "plasma") return ProceduralKind::fusion_orb;
        return fail("QENC-ORB-STYLE", fmt::format("$.objects[{}].style: expected liquid, halo or plasma", index));
    }
    return fail("QENC-EFFECT-KIND", "effect requires pulse, ring, liquid or shimmer");
}

bool is_boolean_or_absent(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    return value == nullptr || value->is_boolean();
}

// The field checks after the kind: charging flag, value ranges, flags.
std::optional<Problem> check_fields(const json::Value& object, std::string_view type, std::size_t index) {
    // Other types may carry a "charging" field of any form, because only the orb reads it.
    if (type == "charging_orb" && !is_boolean_or_absent(object, "charging")) {
        return Problem{"QENC-CHARGING-STATE", "charging must be a boolean"};
    }
    // The ranges apply whatever the kind is, so a bad value is refused even in a field the chosen
    // visual does not use.
    for (const ValueRange& range : VALUE_RANGES) {
        const json::Value* value = json::member(object, range.key);
        if (value == nullptr) continue;
        // A float is refused like an integer outside the range.
        const auto number = json::as_i64(*value);
        if (number && *number >= range.min && *number <= range.max) continue;
        return Problem{"QENC-EFFECT-VALUE",
                       fmt::format("$.objects[{}].{}: expected {}..{}", index, range.key, range.min, range.max)};
    }
    if (!is_boolean_or_absent(object, "flipped")) return Problem{"QENC-FLIP-STATE", "flipped must be a boolean"};
    if (!is_boolean_or_absent(object, "playing")) {
        return Problem{"QENC-EFFECT-PLAYING", "playing must be a boolean"};
    }
    return std::nullopt;
}

// Static bounds the device can render: at most 512 pixels, image kinds at
// least 32, square except where the visual stretches, and nothing that
// would move or repeat the object at run time.
bool bounds_allowed(const json::Value& object, ProceduralKind kind, std::int64_t w, std::int64_t h) {
    if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) return false;
    if (is_image_kind(kind) && (w < kMinImageSide || h < kMinImageSide)) return false;
    // A 100 x 60 shimmer passes, while a pulse of that size is refused.
    if (!is_image_kind(kind) && !is_shimmer_kind(kind) && w != h) return false;
    // The mere presence of either field refuses the object, whatever its value.
    return json::member(object, "template") == nullptr && json::member(object, "__qen_dynamic") == nullptr;
}

void report(WidgetLowerContext& input, std::string_view code, std::string message) {
    input.diagnostics.push_back(diagnostics::Diagnostic::error_with(code, std::move(message)));
}

// Multiplies two 0..255 factors and rounds to the nearest step: 128 with 128 gives (16384 + 127) /
// 255 = 64, and 255 leaves the other factor unchanged.
std::uint8_t scaled_opacity(std::uint8_t alpha, std::uint8_t opacity) {
    return static_cast<std::uint8_t>((std::uint32_t{alpha} * opacity + 127) / 255);
}

// The index the next appended command gets.
std::uint32_t next_command(WidgetLowerContext& input) {
    // Equals the current command count, so it has to be read before the push it describes. A count
    // that does not fit 32 bits yields UINT32_MAX.
    return input.ctx.narrow<std::uint32_t>(input.commands.size(), "command index").value_or(UINT32_MAX);
}

// Keeps a field within its own byte, so that it cannot spill into its neighbours in the style
// word.
std::uint8_t low_byte(std::uint64_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// An absent style gives 2, the code for trail, in line with the default in `choose_kind`.
std::uint8_t ring_style_code(const json::Value& object) {
    const std::string* style = json::string_member(object, "ring_style");
    if (style != nullptr && *style == "solid") return 0;
    if (style != nullptr && *style == "glow") return 1;
    return 2;
}

// Byte 0 strength; byte 1 softness or depth; byte 2 ripple or spacing;
// byte 3 particles or the ring style.
std::uint32_t style_word(const json::Value& object, ProceduralKind kind) {
    // With no fields set, a liquid packs 65, 75, 45 and 4 from the lowest byte up, which makes
    // 0x042D4B41.
    const std::uint8_t strength = low_byte(widget::read_u64_or(object, "strength", 65));
    const std::uint8_t second = low_byte(is_image_kind(kind) ? widget::read_u64_or(object, "depth", 60)
                                                             : widget::read_u64_or(object, "softness", 75));
    // Tests for a carousel, not for an image kind, so a flip card has depth in byte 1 but ripple
    // in byte 2.
    const std::uint8_t third = low_byte(is_carousel_kind(kind) ? widget::read_u64_or(object, "spacing", 50)
                                                               : widget::read_u64_or(object, "ripple", 45));
    const std::uint8_t fourth =
        kind == ProceduralKind::ring ? ring_style_code(object) : low_byte(widget::read_u64_or(object, "particles", 4));
    return std::uint32_t{strength} | std::uint32_t{second} << 8 | std::uint32_t{third} << 16 |
           std::uint32_t{fourth} << 24;
}

// Appends the backing shape: a rectangle under a linear shimmer, which
// sweeps a band across a box, an ellipse under every other visual.
std::uint32_t push_backing(WidgetLowerContext& input, ProceduralKind kind, const scene::ir::Box& box,
                           const helpers::ParsedColor& color, std::uint8_t opacity) {
    const std::uint32_t index = next_command(input);
    const std::uint8_t drawn = scaled_opacity(color.alpha, opacity);
    // Compares with this one kind instead of using `is_shimmer_kind`, so the soft and diagonal
    // shimmers get the ellipse.
    if (kind == ProceduralKind::shimmer) {
        input.commands.push_back({scene::ir::FillRect{std::nullopt, color.color, 0, box, false, drawn, 0, 0}});
    } else {
        input.commands.push_back({scene::ir::FillEllipse{std::nullopt, color.color, box, 0, drawn}});
    }
    return index;
}

void lower_input(WidgetLowerContext& input, ProceduralKind kind, const scene::ir::Box& box) {
    const json::Value& object = input.object;
    // Presence is what counts here; the contents of the handlers are left to
    // `lower_object_events`.
    const bool has_events = json::member(object, "events") != nullptr;
    const bool has_callback = json::member(object, "callback") != nullptr;
    if (is_image_kind(kind) && !has_events && !has_callback) {
        // Pictures are dragged or flipped even without authored handlers.
        input.ctx.add_hit_action(input.index, box);
        return;
    }
    if (is_image_kind(kind) && !has_events) {
        // A bare callback hears every selection or flip.
        json::Value copy = object;
        // The input object is const, so the substitute handler goes into a copy, which is then
        // lowered like authored events.
        copy["events"] = json::Value::array({json::Value::object({{"action", "call"}, {"event", "value"}})});
        context::lower_object_events(input.ctx, input.objects, copy, box, input.reports());
        return;
    }
    // Image kinds with authored events end up here, and so does every other kind, with or without
    // a callback.
    context::lower_object_events(input.ctx, input.objects, object, box, input.reports());
}

}  // namespace

// The bind name drives the value only if "bind_target" is absent, not a string, or "value". For
// another target the result is empty, and the caller registers the value under a generated name
// instead.
std::optional<std::string_view> value_bind_name(std::optional<std::string_view> bind, const json::Value& object) {
    const json::Value* target = json::member(object, "bind_target");
    if (target == nullptr || !target->is_string() || target->get_ref<const std::string&>() == "value") return bind;
    return std::nullopt;
}

// Falls back to a fully opaque default, so the visual has a colour even when none could be read.
helpers::ParsedColor effect_fg_color(const std::optional<helpers::ParsedColor>& read, std::uint8_t pixel_format) {
    if (read) return *read;
    return helpers::ParsedColor{helpers::color_word(0x38, 0xBD, 0xF8, pixel_format), 255};
}

// An empty result means that no backing shape is drawn. Only a liquid charging orb gets a default
// background; a plain liquid effect without a colour has none.
std::optional<helpers::ParsedColor> effect_bg_color(const std::optional<helpers::ParsedColor>& read,
                                                    ProceduralKind kind, std::string_view type,
                                                    std::uint8_t pixel_format) {
    if (read) return read;
    if (type == "charging_orb" && kind == ProceduralKind::liquid) {
        return helpers::ParsedColor{helpers::color_word(0x15, 0x3D, 0x4A, pixel_format), 255};
    }
    return std::nullopt;
}

// The order of the steps matters: the checks run before this function adds a command, the backing
// goes in before the visual, the state slots are registered before the command that stores them,
// and input handling comes last, once the visual exists.
void lower_effect_widget(WidgetLowerContext& input) {
    const json::Value& object = input.object;
    const std::size_t index = input.index;

    const auto position = widgets::place_object(input);
    if (!position) return;

    // Read under the family's shared kind, not the widget type, and judged by `bounds_allowed`
    // only after the kind is known, since the limits depend on it.
    const std::int64_t w = widget::read_i64(object, kReaderKind, "w");
    const std::int64_t h = widget::read_i64(object, kReaderKind, "h");

    const KindChoice chosen = choose_kind(object, input.widget_type, index);
    if (!chosen) return report(input, chosen.error().code, chosen.error().message);
    const ProceduralKind kind = *chosen;
    // Runs before the bounds check, so an object with both a bad field and a bad size reports only
    // the field.
    if (auto problem = check_fields(object, input.widget_type, index)) {
        return report(input, problem->code, std::move(problem->message));
    }
    if (!bounds_allowed(object, kind, w, h)) {
        return report(input, "QENC-EFFECT-BOUNDS",
                      fmt::format("$.objects[{}]: effects require static 1..512 pixel bounds (carousel/flip_card: "
                                  "32..512), square bounds except shimmer/carousel/flip_card, and no templates or "
                                  "dynamic geometry",
                                  index));
    }
    const auto box = helpers::object_box(position->x, position->y, w, h);
    if (!box) return helpers::push_coordinate_overflow(input.reports());

    const helpers::ParsedColor fg = effect_fg_color(
        helpers::read_color_field(object, "fg_color", input.pixel_format, input.reports()), input.pixel_format);
    const std::uint8_t opacity = helpers::opacity_of(object);
    const auto bg = effect_bg_color(helpers::read_color_field(object, "bg_color", input.pixel_format, input.reports()),
                                    kind, input.widget_type, input.pixel_format);

    std::optional<effect_controls::Backing> backing;
    if (bg) {
        // The backing record keeps the colour's own alpha, whereas the command just pushed holds
        // that alpha already scaled by the object's opacity.
        backing = effect_controls::Backing{push_backing(input, kind, *box, *bg, opacity), bg->alpha};
        helpers::tie_to_theme(object, "bg_color", bg->color, backing->command, input.commands, input.ctx);
    }
    // The visual's colour is one of its procedural parameters, which only
    // its own runtime style may change.
    helpers::warn_fixed_theme(object, input.widget_type, "fg_color", input.reports());

    // For image kinds this slot of the command does not hold a colour: it is replaced below by the
    // word that `lower_carousel` returns. The foreground's alpha still goes into the command's
    // opacity.
    std::uint32_t color = fg.color;
    std::uint32_t per_group = 0;
    if (is_image_kind(kind)) {
        const bool flip_card = input.widget_type == "flip_card";
        auto word = widgets::lower_carousel(input, w, h, flip_card);
        if (!word) {
            return report(input, flip_card ? "QENC-FLIP-IMAGES" : "QENC-CAROUSEL-ICONS", std::move(word.error()));
        }
        color = *word;
        // Stays 0 for the other kinds, so it may be used as a divisor or reduced by one only under
        // an image-kind test.
        per_group = widgets::images_per_group(*word);
    }

    // This has to be the index of the procedural command pushed near the end, because the controls
    // and the three properties refer to it. It is taken after the backing, and any command
    // appended between here and that push would make those references point at the wrong one.
    const std::uint32_t command = next_command(input);
    // A false result ends the lowering without the visual, its properties or its input handling; a
    // backing pushed earlier stays in the list.
    if (!effect_controls::lower_effect_controls(input, command, kind, color, opacity, fg.alpha, backing)) return;

    const bool flip = kind == ProceduralKind::flip_card;
    const bool carousel = is_carousel_kind(kind);
    const bool flipped = widget::read_bool_or(object, "flipped", false);
    const std::uint64_t selected = widget::read_u64_or(object, "selected", 0);

    std::uint32_t value = 0;
    std::uint32_t value_max = 100;
    std::uint32_t phase = 0;
    std::uint32_t phase_max = 65535;
    // The two faces are the two ends of the phase range: 0 for the front and 32768 for the flipped
    // side, which is also the maximum.
    if (flip) {
        value = flipped ? 1 : 0;
        phase = flipped ? 32768 : 0;
        phase_max = 32768;
    } else if (carousel) {
        // With picture 2 selected out of 5 per group, the value is 2 and the phase is 131072 / 5 =
        // 26214, cut to a whole number.
        value = static_cast<std::uint32_t>(selected);
        // The compilation accepted 3..12 pictures per group, so the
        // division is defined and the phase stays below 65536.
        phase = static_cast<std::uint32_t>(selected * 65536 / per_group);
    } else {
        value = static_cast<std::uint32_t>(widget::read_u64_or(object, "value", 100));
        phase = static_cast<std::uint32_t>(widget::read_u64_or(object, "phase", 0));
    }
    // The value of an image kind is a zero-based index, so 5 pictures per group allow at most 4.
    // The other kinds keep the maximum of 100.
    if (is_image_kind(kind)) value_max = per_group - 1;

    // Everything but a carousel plays unless told otherwise.
    bool playing = widget::read_bool_or(object, "playing", !carousel);
    // On a charging orb, a "charging" field overrides "playing"; without it, "playing" still
    // decides.
    if (input.widget_type == "charging_orb" && json::member(object, "charging") != nullptr) {
        playing = widget::read_bool_or(object, "charging", true);
    }

    const auto& codes = input.ctx.codes();
    // Registers a 32-bit value property whose only dependent command is the visual, and returns
    // the slot that the command stores.
    const auto register_value = [&](std::string_view name, std::uint32_t initial, std::uint32_t maximum) {
        return input.ctx.register_property(name, initial, StateValueKind::value, codes.bind_type.i32,
                                           codes.state_kind.value, maximum, std::span(&command, 1));
    };
    const std::string* bind = json::string_member(object, "bind");
    const auto bound = value_bind_name(bind ? std::optional<std::string_view>(*bind) : std::nullopt, object);
    // The object's index keeps generated names distinct between objects. Only the value can take
    // an authored name; the phase and playing properties below always use generated ones.
    const std::string value_name = bound ? std::string(*bound) : fmt::format("__obj{}_value", index);
    const std::uint16_t value_slot = register_value(value_name, value, value_max);
    const std::uint16_t phase_slot = register_value(fmt::format("__obj{}_phase", index), phase, phase_max);
    const std::uint16_t playing_slot = register_value(fmt::format("__obj{}_playing", index), playing ? 1 : 0, 1);

    // The command holds the period in 16 bits, so only the low 16 bits of the field are kept; the
    // default depends on the kind.
    const auto period = static_cast<std::uint16_t>(
        widget::read_u64_or(object, "period_ms", effect_controls::default_period_ms(kind)) & 0xFFFF);
    input.commands.push_back({scene::ir::DrawProcedural{value_slot, color, style_word(object, kind), *box, phase_slot,
                                                        playing_slot, period, kind_code(kind),
                                                        scaled_opacity(fg.alpha, opacity)}});

    lower_input(input, kind, *box);
}

}  // namespace qenc::effect
