#pragma once
// One line of text laid out with a built pack (FontPack::shape_text), and the
// glyph-run bytes that draw_glyph_run commands of the scene binary reference.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "font/types.hpp"

namespace qenc::font {

// The most glyphs one glyph run holds: its count is 16 bits wide.
inline constexpr std::size_t kMaxRunGlyphs = 65535;

// One placed glyph: its index in the pack's glyph list and the bitmap's
// top-left corner, relative to the pen start on the baseline (y grows down).
struct PlacedGlyph {
    std::uint16_t glyph = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;

    bool operator==(const PlacedGlyph&) const = default;
};

// Ink box over every glyph with ink, in the same coordinates as PlacedGlyph.
struct InkBounds {
    std::int32_t min_x = 0;
    std::int32_t min_y = 0;
    std::int32_t max_x = 0;
    std::int32_t max_y = 0;

    bool operator==(const InkBounds&) const = default;
};

struct ShapedText {
    std::vector<PlacedGlyph> glyphs;
    std::optional<InkBounds> bounds;  // absent when no glyph has ink
    std::int32_t advance = 0;         // pen position after the last glyph

    bool operator==(const ShapedText&) const = default;
};

// The glyph run of a shaped text for the font the caller refers to as
// `font_ref`: a header (font_ref, glyph count, flags 0, reserved 0) followed by
// one (glyph index, x, y) record per glyph, little-endian, laid out by the
// scene binary's glyph_run_header and glyph_run_glyph records. A run of more
// glyphs than the u16 count can hold is refused (Binary, IntegerRange), never
// wrapped.
std::expected<std::vector<std::uint8_t>, FontError> build_glyph_run(std::uint16_t font_ref,
                                                                    std::span<const PlacedGlyph> glyphs);

}  // namespace qenc::font
