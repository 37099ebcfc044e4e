#pragma once
// Readers of the authored fields of scene objects (JSON maps) that the
// lowering driver and the widget lowerers share: the colour parser and the
// colour and gradient fields, text alignment and the opacities, the
// key-presence tests and the bind-name readers. None changes the object;
// only read_color_field reports, through the object pushers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::helpers {

// A parsed colour: the word in the scene's pixel format and the alpha of the
// text (255 without an AA pair). The alpha never enters the word; callers
// combine it with their opacities.
struct ParsedColor {
    std::uint32_t color = 0;
    std::uint8_t alpha = 255;

    bool operator==(const ParsedColor&) const = default;
};

// The colour word of 8-bit channels for a pixel format code (rgb565 0,
// rgb888 1, argb8888 2): rgb565 rounds each channel to 5 or 6 bits;
// rgb888 is 0x00RRGGBB; argb8888 and every higher code 0xFFRRGGBB.
std::uint32_t color_word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t pixel_format);

// Colour text: one optional leading '#', then RRGGBB or RRGGBBAA in
// hexadecimal (lengths in bytes). A failure is a located-nowhere error
// diagnostic ("QENC-RS-COLOR-TYPE" or "QENC-RS-COLOR-FORMAT"); callers add
// the object's location.
std::expected<ParsedColor, diagnostics::Diagnostic> parse_color(const json::Value& value,
                                                                std::uint8_t pixel_format);
// The same for a value that may be absent (nullptr): absence gives none.
std::expected<std::optional<ParsedColor>, diagnostics::Diagnostic> parse_color_value(const json::Value* value,
                                                                                     std::uint8_t pixel_format);
// The colour under `key` of the object; none when the key is absent. A
// value that does not parse reports the parser's diagnostic located on
// $.objects[index].key and gives none.
std::optional<ParsedColor> read_color_field(const json::Value& object, std::string_view key, std::uint8_t pixel_format,
                                            const ObjectReports& reports);

struct Gradient {
    std::uint32_t color = 0;      // the second colour's word; its alpha is dropped
    std::uint32_t direction = 0;  // a qsb grad_dir code: vertical or horizontal

    bool operator==(const Gradient&) const = default;
};

// "bg_gradient" (else "gradient") with a "gradient_dir" of "vertical" or
// "horizontal"; a colour that does not parse gives word 0, unreported.
std::optional<Gradient> read_gradient(const json::Value& object, std::uint8_t pixel_format);

// "text_align": "center" or 2 -> 1, "right" or 3 -> 2, anything else 0 (left).
std::uint8_t read_text_align(const json::Value& object);
// The opacities: a non-negative integer clamped to 255, else 255.
std::uint8_t read_border_opacity(const json::Value& object);
std::uint8_t opacity_of(const json::Value& object);
std::uint8_t read_bg_opacity(const json::Value& object);

// Key-presence tests; a key holding null is present.
bool has_fill_key(const json::Value& object);          // "bg_color", "color" or "fill"
bool has_interaction_keys(const json::Value& object);  // "bind", "events" or "callback"
bool has_shadow_keys(const json::Value& object);       // any "shadow_*" field
// "border_color" present and "border_width" a non-negative integer above 0.
bool has_border(const json::Value& object);
// "outline_color" present and "outline_width" a non-negative integer above 0.
bool has_outline(const json::Value& object);

// The "bind" text (a view into the object) when "bind_target" selects the
// property and "bind" is a string:
// colour: "bind_target" absent, not a string, or "color";
std::optional<std::string_view> color_bind_name(const json::Value& object);
// image: "bind_target" absent, not a string, or "resource";
std::optional<std::string_view> image_bind_name(const json::Value& object);
// text: "bind_target" absent, not a string, or "text" (the text is then
// replaced at run time);
std::optional<std::string_view> text_bind_name(const json::Value& object);
// visibility: "bind_target" exactly "visible";
std::optional<std::string_view> visible_bind_name(const json::Value& object);
// shape colour: "bind_target" exactly "color" on a "shape" or "chart".
std::optional<std::string_view> shape_color_bind_name(const json::Value& object, std::string_view type);

}  // namespace qenc::helpers
