#pragma once
// Build-time text layout of the content widgets: static label text split
// into lines, and runtime-bound text placed as glyphs for its box with the
// rules the runtime uses when it draws a replacement text. Pure functions
// of a built font pack.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "font/shaping.hpp"
#include "font/types.hpp"

namespace qenc::content {

// Carriage return plus line feed, and a lone carriage return, become one
// line feed.
std::string normalize_newlines(std::string_view text);

// Words (split at White_Space) joined by single spaces while the shaped line
// stays within `max_width`; a word wider than that keeps a line of its own.
// A line of more characters than a glyph run holds counts as too wide. Only
// the first `max_lines` lines are made: the text after them is not shaped.
// A word of more characters than a run holds ends the lines, cut just past
// that length: no run can draw its line, so nothing after it is looked at.
std::vector<std::string> wrap_words(const font::FontPack& font, std::string_view text, std::int32_t max_width,
                                    std::size_t max_lines = std::numeric_limits<std::size_t>::max());

// The lines of a static label `w` x `h` with `line_space` pixels between
// lines (a negative space counts as 0); `overflow` "ellipsis" shortens a
// single line that does not fit. Only what the box keeps is laid out, so the
// work follows the box, not the length of the text; a text of more
// characters than a glyph run holds counts as too wide.
std::vector<std::string> layout_static_lines(const font::FontPack& font, std::string_view text, std::int32_t w,
                                             std::int32_t h, std::string_view overflow, std::int32_t line_space);

// Glyphs of `text` laid out in a `w` x `h` box, relative to its top-left
// corner with y at each bitmap's top. Left-aligned clipped text with room
// for two lines flows as a paragraph; anything else is one line, aligned
// (0 left, 1 center, other right), centred vertically and shortened with
// U+2026 when `ellipsis` asks for it. A non-positive box is laid out too.
// Either way the run stops at 65535 glyphs.
std::vector<font::PlacedGlyph> fit_text_lines(const font::FontPack& font, std::string_view text, std::int32_t w,
                                              std::int32_t h, std::uint8_t align, bool ellipsis);

}  // namespace qenc::content
