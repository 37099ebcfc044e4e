#pragma once
// Files a scene names and the text it places: scene-relative paths, an
// object's font and pixel size, the animated-image test, one line of text
// shaped and aligned in a box, the lines of a multi-line static label, and
// shortening a text with an ellipsis until it fits.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_resolver.hpp"
#include "font/manager.hpp"
#include "font/shaping.hpp"
#include "font/types.hpp"
#include "json/json.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::helpers {

// The single character a shortened text ends with (U+2026).
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The pixel size of an object that names none.
inline constexpr std::uint16_t kDefaultFontSize = 16;

// A box in scene coordinates: left, top, right, bottom.
struct TextBox {
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::int64_t x2 = 0;
    std::int64_t y2 = 0;
};

// A shaped line placed in its box: the ink box clipped to the box, and the
// glyphs relative to that ink box's top-left corner, in shaping order.
struct TextRun {
    scene::ir::Box box;
    std::vector<font::PlacedGlyph> glyphs;

    bool operator==(const TextRun&) const = default;
};

// `name` against the scene file's folder (the working folder without one),
// canonical when the file exists; an absolute name keeps its own root.
// Builds pass their resolver, so each file is resolved once per build.
std::filesystem::path resolve_source_path(std::string_view name, const SceneFile& file,
                                          const files::PathResolver& paths);
// The same on its own, for a path needed once.
std::filesystem::path resolve_source_path(std::string_view name, const SceneFile& file);

// The object's font file and pixel size: "font" and "font_size" of the
// object, else the scene's "font" and "default_font_size". Pushes
// "QENC-RS-LABEL-FONT" without a usable font name, and the font_size range
// error for a size above 65535; both give none.
std::optional<font::FontKey> resolve_object_font(const json::Value& scene, const json::Value& object,
                                                 std::size_t index, const SceneFile& file,
                                                 const files::PathResolver& paths, Diagnostics& out);

// Whether the image file is animated; a file that cannot be read is not.
bool is_animated_image_file(const std::filesystem::path& path);

// Alignment codes (read_text_align).
inline constexpr std::uint8_t kAlignLeft = 0;
inline constexpr std::uint8_t kAlignCenter = 1;
inline constexpr std::uint8_t kAlignRight = 2;

// One line shaped with `font`, aligned horizontally by `align` and with the
// font's ascent-descent band centred vertically in `box`. None for a text
// without ink, or when the clipped ink box is empty or leaves the i16 range.
std::optional<TextRun> shape_aligned_text(const font::FontPack& font, std::string_view text, const TextBox& box,
                                          std::uint8_t align);

// What a multi-line static label fixes for all of its lines.
struct LabelLayout {
    const font::FontPack* font = nullptr;
    TextBox box;
    std::int64_t block_offset = 0;  // first line's top below the box's top
    std::int64_t line_pitch = 0;    // top of one line to the top of the next
    std::int64_t line_height = 0;
    std::size_t line_count = 0;
    std::uint8_t align = kAlignLeft;
    std::string_view vertical_align;  // the label's "text_vertical_align"
};

// Line `line` of the label: a lone line under "auto" vertical alignment is
// centred in the whole box, every other line gets its own slot.
std::optional<TextRun> label_line_run(const LabelLayout& layout, std::size_t line, std::string_view text);

// The longest prefix of `text` that, without its trailing white space and
// with the ellipsis appended, is at most `max_width` wide; the ellipsis alone
// when none is. Unchanged when the ellipsis itself is too wide. Callers ask
// only for texts that do not fit. A candidate of more characters than a
// glyph run holds counts as too wide, and the work is bounded by what the
// width can show, not by the length of the text.
std::string truncate_text(const font::FontPack& font, std::string_view text, std::int32_t max_width);

// Whether `text` has more characters than one glyph run holds. Shaping with
// ligatures off gives about a glyph per character, so such a text cannot be
// one run, and callers refuse it before shaping it.
bool exceeds_glyph_run(std::string_view text);

// The "QENC-RS-CAPACITY" error of a text whose glyph run would outgrow its
// 16-bit glyph count, located on `path` and `property` of the object.
void push_glyph_run_overflow(std::string path, std::string_view property, const ObjectReports& reports);

}  // namespace qenc::helpers
