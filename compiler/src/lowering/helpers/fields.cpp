/*
 * Turns members of a JSON scene object into plain values through a few private helpers for lookup,
 * clamping and string access. Most readers are lenient: a missing or wrongly typed member silently
 * becomes a default or none. Colours are stricter: parse_color returns a diagnostic, which
 * parse_color_value passes on, read_color_field reports and read_gradient drops. No state is kept
 * between calls, and the bind names returned are views into the object, valid only while its
 * strings stay unchanged.
 */
#include "lowering/helpers/fields.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "format/layout.hpp"
#include "unicode/text.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::helpers {

using diagnostics::Diagnostic;

namespace {

// The optional keeps a real digit 0 apart from a character that is no digit. Both letter cases are
// accepted: 'c' and 'C' give 12.
std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Two hexadecimal digits starting at byte `at`.
std::optional<std::uint8_t> hex_pair(std::string_view text, std::size_t at) {
    // No bounds check is made, so the caller must make sure that `at` + 1 lies inside the text.
    // parse_color does so by accepting only lengths 6 and 8 and stepping by two.
    const auto high = hex_digit(text[at]);
    const auto low = hex_digit(text[at + 1]);
    if (!high || !low) return std::nullopt;
    // The high digit fills the upper four bits: "3F" gives 3 << 4 | 15, which is 63.
    return static_cast<std::uint8_t>(*high << 4 | *low);
}

bool has_key(const json::Value& object, std::string_view key) { return json::member(object, key) != nullptr; }

bool has_any_key(const json::Value& object, std::initializer_list<std::string_view> keys) {
    return std::ranges::any_of(keys, [&](std::string_view key) { return has_key(object, key); });
}

// One rule for every opacity field.
std::uint8_t clamped_opacity(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr) return 255;
    const auto opacity = json::as_u64(*value);
    // The clamp comes before the narrowing cast: 300 gives 255, where a bare cast would give 44. A
    // value that is not a non-negative integer reads as fully opaque, not as an error.
    return opacity ? static_cast<std::uint8_t>(std::min<std::uint64_t>(*opacity, 255)) : 255;
}

// "{key}_color" present and "{key}_width" a non-negative integer above 0.
bool has_stroke(const json::Value& object, std::string_view color_key, std::string_view width_key) {
    // The colour is only tested for presence, not parsed, so a stroke with a malformed colour
    // still counts as there.
    if (!has_key(object, color_key)) return false;
    const json::Value* width = json::member(object, width_key);
    if (width == nullptr) return false;
    const auto value = json::as_u64(*width);
    return value && *value != 0;
}

// An empty string is returned as an empty view, which is distinct from none. The view points at
// the string stored in the object, not at a copy.
std::optional<std::string_view> string_member(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

std::optional<std::string_view> bind_name(const json::Value& object) { return string_member(object, "bind"); }

// Readers whose property is the default target: an absent or non-string
// "bind_target" selects it too.
std::optional<std::string_view> default_target_bind_name(const json::Value& object, std::string_view target) {
    const auto bind_target = string_member(object, "bind_target");
    // Any other string excludes the bind, the empty string included. With a "bind_target" of
    // "text", the colour and image readers give none and the text reader gives the bind.
    if (bind_target && *bind_target != target) return std::nullopt;
    return bind_name(object);
}

}  // namespace

// Callers pass 8-bit channels without alpha; a written alpha travels separately in ParsedColor.
std::uint32_t color_word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t pixel_format) {
    const std::uint32_t rgb = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
    switch (pixel_format) {
    case 0: {
        // Nearest 5- and 6-bit values: 0xFF maps to 31 and 63.
        const std::uint32_t r5 = (r * 31u + 127u) / 255u;
        // Adding 127, about half the divisor, rounds to nearest where plain division would round
        // down. For a red of 128, 128 * 31 + 127 is 4095, and dividing by 255 gives 16; without
        // the 127 it would be 15.
        const std::uint32_t g6 = (g * 63u + 127u) / 255u;
        const std::uint32_t b5 = (b * 31u + 127u) / 255u;
        // Red takes the top five bits, green the middle six and blue the low five, so full red is
        // 31 << 11, or 0xF800.
        return r5 << 11 | g6 << 5 | b5;
    }
    case 1:
        return rgb;
    default:
        // The top byte is a constant, so a colour written with alpha 80 still gets 0xFF here.
        return 0xFF000000u | rgb;
    }
}

std::expected<ParsedColor, Diagnostic> parse_color(const json::Value& value, std::uint8_t pixel_format) {
    if (!value.is_string()) {
        return std::unexpected(
            Diagnostic::error("QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA"));
    }
    const std::string_view written = value.get_ref<const std::string&>();
    std::string_view digits = written;
    // Only one '#' is dropped: "##112233" keeps seven characters and fails the length check.
    if (digits.starts_with('#')) digits.remove_prefix(1);
    // Beyond rejecting short forms such as "#123", this guarantees an even length, which the
    // pairwise loop needs to stay within the text.
    if (digits.size() != 6 && digits.size() != 8) {
        return std::unexpected(Diagnostic::error_with(
            "QENC-RS-COLOR-FORMAT",
            fmt::format("invalid color {}; expected #RRGGBB or #RRGGBBAA", text::quoted(written))));
    }
    // Alpha starts at 255 because six digits fill only the first three channels. "#11223380" makes
    // a fourth pass through the loop and sets alpha to 128.
    std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
    for (std::size_t i = 0; i * 2 < digits.size(); ++i) {
        const auto channel = hex_pair(digits, i * 2);
        if (!channel) {
            return std::unexpected(
                Diagnostic::error("QENC-RS-COLOR-FORMAT", "color contains a non-hexadecimal channel"));
        }
        channels[i] = *channel;
    }
    return ParsedColor{color_word(channels[0], channels[1], channels[2], pixel_format), channels[3]};
}

// Keeps three outcomes apart: an error for a bad colour, an empty optional for an absent one, and
// a value otherwise. A present null is not absent; it reaches parse_color and fails as a
// non-string.
std::expected<std::optional<ParsedColor>, Diagnostic> parse_color_value(const json::Value* value,
                                                                        std::uint8_t pixel_format) {
    if (value == nullptr) return std::optional<ParsedColor>();
    auto parsed = parse_color(*value, pixel_format);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return std::optional<ParsedColor>(*parsed);
}

std::optional<ParsedColor> read_color_field(const json::Value& object, std::string_view key, std::uint8_t pixel_format,
                                            const ObjectReports& reports) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr) return std::nullopt;
    auto parsed = parse_color(*value, pixel_format);
    if (parsed) return *parsed;
    // The path is built from the object's index and the key, such as $.objects[4].bg_color. The
    // caller sees none for both a bad and an absent colour; only the pushed diagnostic tells them
    // apart.
    push_object_diagnostic(std::move(parsed.error()), fmt::format("$.objects[{}].{}", reports.index, key), key,
                           reports);
    return std::nullopt;
}

std::optional<Gradient> read_gradient(const json::Value& object, std::uint8_t pixel_format) {
    const json::Value* color = json::member(object, "bg_gradient");
    // The fallback depends on presence: a "bg_gradient" that is null or malformed still hides
    // "gradient".
    if (color == nullptr) color = json::member(object, "gradient");
    if (color == nullptr) return std::nullopt;
    const auto& directions = format::layouts().qsb.grad_dir;
    const auto dir = string_member(object, "gradient_dir");
    std::uint32_t direction = 0;
    // An empty optional never equals a literal, so a missing or non-string "gradient_dir" falls
    // through to none, the same as an unknown direction.
    if (dir == "vertical") direction = directions.vertical;
    else if (dir == "horizontal") direction = directions.horizontal;
    else return std::nullopt;
    // The parse error is discarded on purpose of the return value: a bad colour still yields a
    // gradient, with its direction intact.
    const auto parsed = parse_color(*color, pixel_format);
    return Gradient{parsed ? parsed->color : 0u, direction};
}

std::uint8_t read_text_align(const json::Value& object) {
    const json::Value* value = json::member(object, "text_align");
    if (value == nullptr) return 0;
    if (value->is_string()) {
        const std::string& align = value->get_ref<const std::string&>();
        if (align == "center") return 1;
        if (align == "right") return 2;
        return 0;
    }
    const auto code = json::as_u64(*value);
    // The numeric codes are one higher than the results: 2 gives 1 and 3 gives 2, while 0, 1 and
    // larger numbers give 0. A value as_u64 rejects leaves an empty optional, which matches
    // neither comparison.
    if (code == 2u) return 1;
    if (code == 3u) return 2;
    return 0;
}

std::uint8_t read_border_opacity(const json::Value& object) { return clamped_opacity(object, "border_opacity"); }
std::uint8_t opacity_of(const json::Value& object) { return clamped_opacity(object, "opacity"); }
std::uint8_t read_bg_opacity(const json::Value& object) { return clamped_opacity(object, "bg_opacity"); }

bool has_fill_key(const json::Value& object) { return has_any_key(object, {"bg_color", "color", "fill"}); }

bool has_interaction_keys(const json::Value& object) { return has_any_key(object, {"bind", "events", "callback"}); }

bool has_shadow_keys(const json::Value& object) {
    return has_any_key(object, {"shadow_color", "shadow_opacity", "shadow_offset_x", "shadow_offset_y",
                                "shadow_spread", "shadow_radius"});
}

bool has_border(const json::Value& object) { return has_stroke(object, "border_color", "border_width"); }
bool has_outline(const json::Value& object) { return has_stroke(object, "outline_color", "outline_width"); }

// The object's type is not consulted. An object with a "bind" and no "bind_target" satisfies this
// reader and the image and text readers alike, so the caller must choose the one that fits the
// widget.
std::optional<std::string_view> color_bind_name(const json::Value& object) {
    return default_target_bind_name(object, "color");
}

std::optional<std::string_view> image_bind_name(const json::Value& object) {
    return default_target_bind_name(object, "resource");
}

std::optional<std::string_view> text_bind_name(const json::Value& object) {
    return default_target_bind_name(object, "text");
}

std::optional<std::string_view> visible_bind_name(const json::Value& object) {
    // Visibility is never the default target, so an absent "bind_target" gives none here; the
    // comparison with an empty optional is simply unequal.
    if (string_member(object, "bind_target") != "visible") return std::nullopt;
    return bind_name(object);
}

// Stricter than color_bind_name: the kind must support a colour bind, and the target must be
// written out. A shape with only "bind" gets a name from color_bind_name but none from here.
std::optional<std::string_view> shape_color_bind_name(const json::Value& object, std::string_view type) {
    if (!widget::kind_facts(type).color_bind) return std::nullopt;
    if (string_member(object, "bind_target") != "color") return std::nullopt;
    return bind_name(object);
}

}  // namespace qenc::helpers
