#include "lowering/helpers/text.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/files.hpp"
#include "core/num.hpp"
#include "core/utf8.hpp"
#include "lowering/context/error.hpp"
#include "lowering/context/image_request.hpp"
#include "lowering/context/resources.hpp"
#include "unicode/unicode.hpp"

namespace qenc::helpers {

namespace {


bool fits_i16(std::int64_t v) { return num::fits<std::int16_t>(v); }

// The object's own key when present, else the scene's.
const json::Value* object_or_scene(const json::Value& object, std::string_view key, const json::Value& scene,
                                   std::string_view scene_key) {
    if (const json::Value* own = json::member(object, key)) return own;
    return json::member(scene, scene_key);
}

void push_missing_font(const ObjectReports& reports) {
    push_object_diagnostic(
        diagnostics::Diagnostic::error_with(
            "QENC-RS-LABEL-FONT",
            "label uses text but no font is configured (set scene-level \"font\" or object \"font\")"),
        fmt::format("$.objects[{}].font", reports.index), "font", reports);
}

}  // namespace

std::filesystem::path resolve_source_path(std::string_view name, const SceneFile& file,
                                          const files::PathResolver& paths) {
    std::filesystem::path path(name);
    if (!path.is_absolute()) {
        // A scene file without a folder part has an empty parent, and a
        // scene read through a stream (/dev/stdin) none: the name then stays
        // relative to the working folder as it is.
        std::filesystem::path base = ".";
        if (file && file->has_relative_path()) base = files::folder_of_names(*file);
        path = base / path;
    }
    return paths.resolve(path);
}

std::filesystem::path resolve_source_path(std::string_view name, const SceneFile& file) {
    return resolve_source_path(name, file, files::PathResolver());
}

std::optional<font::FontKey> resolve_object_font(const json::Value& scene, const json::Value& object,
                                                 std::size_t index, const SceneFile& file,
                                                 const files::PathResolver& paths, Diagnostics& out) {
    // An object "font" of the wrong type hides the scene's on purpose.
    const json::Value* name = object_or_scene(object, "font", scene, "font");
    const ObjectReports reports{index, out, file};
    if (name == nullptr || !name->is_string()) {
        push_missing_font(reports);
        return std::nullopt;
    }
    std::uint16_t size = kDefaultFontSize;
    if (const json::Value* value = object_or_scene(object, "font_size", scene, "default_font_size")) {
        if (const auto n = json::as_u64(*value)) {
            if (*n > std::numeric_limits<std::uint16_t>::max()) {
                push_out_of_range("font_size", reports);
                return std::nullopt;
            }
            size = static_cast<std::uint16_t>(std::max<std::uint64_t>(*n, 1));
        }
    }
    return font::FontKey{resolve_source_path(name->get_ref<const std::string&>(), file, paths), size};
}

bool is_animated_image_file(const std::filesystem::path& path) { return context::is_animated_image_file(path); }

std::optional<TextRun> shape_aligned_text(const font::FontPack& font, std::string_view text, const TextBox& box,
                                          std::uint8_t align) {
    const font::ShapedText shaped = font.shape_text(text);
    if (!shaped.bounds) return std::nullopt;
    const font::InkBounds& ink = *shaped.bounds;

    // Both offsets are 32-bit quantities: the box sides and the sums wrap
    // into 32 bits.
    const auto width = static_cast<std::int32_t>(num::sat_sub(box.x2, box.x1));
    const auto height = static_cast<std::int32_t>(num::sat_sub(box.y2, box.y1));
    std::int64_t ox = 0;
    if (align == kAlignCenter) {
        ox = static_cast<std::int32_t>(static_cast<std::int64_t>(width) - shaped.advance) >> 1;  // floor
    } else if (align == kAlignRight) {
        ox = static_cast<std::int32_t>(static_cast<std::int64_t>(width) - shaped.advance);
    }
    // Truncating division: centres the ascent-descent band in the box.
    const std::int64_t oy =
        static_cast<std::int32_t>(static_cast<std::int64_t>(height) + font.ascent + font.descent) / 2;

    const std::int64_t ax = num::sat_add(box.x1, ox);
    const std::int64_t ay = num::sat_add(box.y1, oy);
    const std::int64_t left = std::max(num::sat_add<std::int64_t>(ax, ink.min_x), box.x1);
    const std::int64_t top = std::max(num::sat_add<std::int64_t>(ay, ink.min_y), box.y1);
    const std::int64_t right = std::min(num::sat_add<std::int64_t>(ax, ink.max_x), box.x2);
    const std::int64_t bottom = std::min(num::sat_add<std::int64_t>(ay, ink.max_y), box.y2);
    if (right <= left || bottom <= top) return std::nullopt;
    if (!fits_i16(left) || !fits_i16(top) || !fits_i16(right) || !fits_i16(bottom)) return std::nullopt;

    TextRun run;
    run.box = scene::ir::Box{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                             static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)};
    run.glyphs.reserve(shaped.glyphs.size());
    const std::int64_t dx = num::sat_sub(ax, left);
    const std::int64_t dy = num::sat_sub(ay, top);
    for (const font::PlacedGlyph& g : shaped.glyphs) {
        run.glyphs.push_back(font::PlacedGlyph{g.glyph, num::saturating_cast<std::int16_t>(num::sat_add<std::int64_t>(g.x, dx)),
                                               num::saturating_cast<std::int16_t>(num::sat_add<std::int64_t>(g.y, dy))});
    }
    return run;
}

std::optional<TextRun> label_line_run(const LabelLayout& layout, std::size_t line, std::string_view text) {
    TextBox slot = layout.box;
    if (!(layout.line_count == 1 && layout.vertical_align == "auto")) {
        const auto i = static_cast<std::int64_t>(std::min<std::size_t>(line, std::numeric_limits<std::int64_t>::max()));
        const std::int64_t top =
            num::sat_add(num::sat_add(layout.box.y1, layout.block_offset), num::sat_mul(i, layout.line_pitch));
        slot.y1 = top;
        slot.y2 = std::min(layout.box.y2, num::sat_add(top, layout.line_height));
    }
    return shape_aligned_text(*layout.font, text, slot, layout.align);
}

std::string truncate_text(const font::FontPack& font, std::string_view text, std::int32_t max_width) {
    const std::int32_t ellipsis_advance = font.shape_text(kEllipsis).advance;
    if (ellipsis_advance > max_width) return std::string(text);

    // Where each character starts, and how many characters a candidate
    // ending there keeps once its trailing white space is gone. Only as many
    // characters as a run holds beside the ellipsis are looked at: a longer
    // candidate is too wide, and any candidate further on either keeps more
    // than that or equals the last one here, the characters between being
    // white space.
    constexpr std::size_t kLimit = font::kMaxRunGlyphs - 1;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> kept{0};
    std::size_t pos = 0;
    while (pos < text.size() && starts.size() < kLimit) {
        starts.push_back(pos);
        const auto c = utf8::next_char(text, pos);
        if (!c) pos = starts.back() + 1;  // a malformed byte counts as one character
        kept.push_back(c && unicode::is_white_space(*c) ? kept.back() : starts.size());
    }
    const std::size_t count = starts.size();
    starts.push_back(pos);

    std::string candidate;
    const auto advance_of = [&](std::size_t n) {
        candidate.assign(text.substr(0, starts[kept[n]]));
        candidate.append(kEllipsis);
        return font.shape_text(candidate).advance;
    };

    // A candidate wider than the width by more than later characters can
    // take back (kerning against a neighbour or the ellipsis, a few advances
    // at most) has only wider ones after it. The first such candidate is
    // found by doubling, then halving, and the scan starts below it, so the
    // work follows what the width can show rather than the text's length.
    std::int32_t widest = ellipsis_advance;
    for (const font::Glyph& g : *font.glyphs) widest = std::max<std::int32_t>(widest, g.advance);
    const std::int64_t far_too_wide = std::int64_t{max_width} + 4 * std::int64_t{widest};
    std::size_t top = count;
    std::size_t fits = 0;
    for (std::size_t probe = 1; probe <= count; probe *= 2) {
        if (advance_of(probe) <= far_too_wide) {
            fits = probe;
            continue;
        }
        std::size_t over = probe;
        while (over - fits > 1) {
            const std::size_t middle = fits + (over - fits) / 2;
            if (advance_of(middle) <= far_too_wide) {
                fits = middle;
            } else {
                over = middle;
            }
        }
        top = fits;
        break;
    }

    // From the longest candidate down; all that end in one stretch of white
    // space are the same candidate, tried once.
    for (std::size_t n = top; n >= 1; n = kept[n] - 1) {
        if (advance_of(n) <= max_width) return candidate;
        if (kept[n] == 0) break;
    }
    return std::string(kEllipsis);
}

bool exceeds_glyph_run(std::string_view text) { return utf8::char_count(text) > font::kMaxRunGlyphs; }

void push_glyph_run_overflow(std::string path, std::string_view property, const ObjectReports& reports) {
    push_object_diagnostic(
        diagnostics::Diagnostic::error_with("QENC-RS-CAPACITY",
                                            context::ContextError::capacity(context::kGlyphRunCount, 16).message),
        std::move(path), property, reports);
}

}  // namespace qenc::helpers
