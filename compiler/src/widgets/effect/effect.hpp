#pragma once
// The effect family (effect, charging orb, carousel, flip card): one
// draw_procedural command whose look and motion the device computes,
// optionally over a static backing shape. The lowering validates the
// object, picks the procedural visual, compiles the pictures of the image
// kinds, registers the runtime parameters and the value, phase and playing
// properties that drive the animation, and wires the input.
//
// Its diagnostics carry only code, message and severity: a JSON path, where
// one is named, is part of the message.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json.hpp"
#include "lowering/helpers/fields.hpp"
#include "widgets/effect/procedural_kind.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::effect {

struct ValueRange {
    std::string_view key;
    std::int64_t min;
    std::int64_t max;
};

// Checked in this order on every object of the family, whatever its type: a
// present key must hold a JSON integer within its range.
inline constexpr std::array<ValueRange, 11> VALUE_RANGES{{
    {"value", 0, 100},
    {"selected", 0, 11},
    {"phase", 0, 65535},
    {"period_ms", 100, 60000},
    {"opacity", 0, 255},
    {"strength", 0, 100},
    {"softness", 0, 100},
    {"ripple", 0, 100},
    {"depth", 0, 100},
    {"spacing", 0, 100},
    {"particles", 0, 6},
}};

// Lowers one object of the family: backing, procedural command, runtime
// properties and input. The first problem is reported and ends it.
void lower_effect_widget(widgets::WidgetLowerContext& input);

// `bind` when "bind_target" is absent, not a string, or exactly "value".
std::optional<std::string_view> value_bind_name(std::optional<std::string_view> bind, const json::Value& object);

// The colour read from "fg_color", else the family's default "#38BDF8".
helpers::ParsedColor effect_fg_color(const std::optional<helpers::ParsedColor>& read, std::uint8_t pixel_format);

// The colour read from "bg_color"; else "#153D4A" behind a liquid charging
// orb; else none (no backing).
std::optional<helpers::ParsedColor> effect_bg_color(const std::optional<helpers::ParsedColor>& read,
                                                    ProceduralKind kind, std::string_view type,
                                                    std::uint8_t pixel_format);

}  // namespace qenc::effect
