#include "widgets/content/text_lines.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

#include "core/num.hpp"
#include "core/utf8.hpp"
#include "lowering/helpers/text.hpp"
#include "unicode/unicode.hpp"

namespace qenc::content {

namespace {

constexpr char32_t kLineFeed = U'\n';
constexpr char32_t kSpace = U' ';
constexpr char32_t kEllipsisChar = U'\u2026';

// The scalar value at `pos`, which moves past it; a malformed byte stands
// for itself as U+FFFD.
char32_t next_char(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    if (const auto c = utf8::next_char(text, pos)) return *c;
    pos = start + 1;
    return U'\uFFFD';
}

std::uint16_t glyph_index(const font::FontPack& font, char32_t c) {
    const auto found = font.cmap->find(static_cast<std::uint32_t>(c));
    return found == font.cmap->end() ? font.default_glyph : found->second;
}

// The glyph record of an index; an index past the list (a pack without
// glyphs) reads as an empty glyph.
const font::Glyph& glyph_at(const font::FontPack& font, std::uint16_t index) {
    static const font::Glyph kEmpty{};
    return index < font.glyphs->size() ? (*font.glyphs)[index] : kEmpty;
}

bool has_ink(const font::Glyph& g) { return g.width != 0 && g.height != 0; }


std::int64_t raw_line_height(const font::FontPack& font) {
    return std::int64_t{font.ascent} - std::int64_t{font.descent};
}

// The text is walked by byte position; a line ends at the box's width and
// the walk at its bottom, so only what the box shows is placed.
std::vector<font::PlacedGlyph> fit_paragraph(const font::FontPack& font, std::string_view text, std::int64_t w,
                                             std::int64_t h) {
    const std::int64_t line = raw_line_height(font);
    std::vector<font::PlacedGlyph> out;
    std::int64_t pen = 0;
    std::int64_t baseline = font.ascent;
    bool after_break = false;
    std::int64_t pen_after_break = 0;
    std::size_t break_count = 0;
    std::size_t resume = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const char32_t c = next_char(text, next);
        const std::uint16_t index = glyph_index(font, c);
        const font::Glyph& g = glyph_at(font, index);
        if (c == kLineFeed) {
            baseline += line;
            if (baseline - font.descent > h) break;
            pen = 0;
            after_break = false;
            resume = i = next;
            continue;
        }
        if (c == kSpace) {
            pen += g.advance;
            after_break = true;
            pen_after_break = pen;
            break_count = out.size();
            resume = i = next;
            continue;
        }
        if (pen > 0 && pen + g.advance > w) {
            baseline += line;
            if (baseline - font.descent > h) break;
            // The word after the last space on the line moves down whole;
            // a word that started the line breaks between characters.
            if (after_break && pen_after_break > 0) {
                out.resize(break_count);
                i = resume;
            }
            pen = 0;
            after_break = false;
            continue;
        }
        if (has_ink(g)) {
            // A run holds at most 65535 glyphs, as in single-line mode.
            if (out.size() == font::kMaxRunGlyphs) break;
            out.push_back({index, num::saturating_cast<std::int16_t>(pen + g.bearing_x), num::saturating_cast<std::int16_t>(baseline - g.bearing_y)});
        }
        pen += g.advance;
        i = next;
    }
    return out;
}

// Two walks over the text, one for the total advance that places it, one
// for the glyphs, so nothing grows with the text but the placed glyphs.
std::vector<font::PlacedGlyph> fit_single_line(const font::FontPack& font, std::string_view text, std::int64_t w,
                                               std::int64_t h, std::uint8_t align, bool ellipsis) {
    std::int64_t total = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_char(text, pos);
        if (c != kLineFeed) total += glyph_at(font, glyph_index(font, c)).advance;
    }
    std::size_t end = text.size();  // where the characters drawn end
    std::optional<std::uint16_t> mark;
    if (ellipsis && total > w) {
        const auto found = font.cmap->find(static_cast<std::uint32_t>(kEllipsisChar));
        if (found != font.cmap->end()) {
            const std::int64_t room = w - glyph_at(font, found->second).advance;
            if (room >= 0) {
                std::int64_t sum = 0;
                end = 0;
                while (end < text.size()) {
                    std::size_t next = end;
                    const char32_t c = next_char(text, next);
                    if (c != kLineFeed) {
                        const std::int64_t advance = glyph_at(font, glyph_index(font, c)).advance;
                        if (sum + advance > room) break;
                        sum += advance;
                    }
                    end = next;
                }
                mark = found->second;
                total = sum + glyph_at(font, found->second).advance;
            }
        }
    }
    std::int64_t pen = 0;
    if (align == 1) pen = (w - total) >> 1;  // floor
    else if (align != 0) pen = w - total;
    const std::int64_t baseline = (h + font.ascent + font.descent) / 2;  // toward zero

    std::vector<font::PlacedGlyph> out;
    // False once the run is complete.
    const auto place = [&](std::uint16_t index) {
        const font::Glyph& g = glyph_at(font, index);
        if (has_ink(g)) {
            const std::int64_t x = pen + g.bearing_x;
            const std::int64_t y = baseline - g.bearing_y;
            if (!num::fits<std::int16_t>(x) || !num::fits<std::int16_t>(y) || out.size() == font::kMaxRunGlyphs) {
                return false;
            }
            out.push_back({index, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        }
        pen += g.advance;
        return true;
    };
    bool going = true;
    for (std::size_t pos = 0; going && pos < end;) {
        const char32_t c = next_char(text, pos);
        if (c != kLineFeed) going = place(glyph_index(font, c));
    }
    if (going && mark) place(*mark);
    return out;
}

}  // namespace

std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::vector<std::string> wrap_words(const font::FontPack& font, std::string_view text, std::int32_t max_width,
                                    std::size_t max_lines) {
    std::vector<std::string> lines;
    if (max_lines == 0) return lines;
    std::string current;
    std::size_t current_chars = 0;
    std::string candidate;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The next word: skip white space, then take characters up to the next.
        std::size_t start = pos;
        std::size_t end = pos;
        std::size_t word_chars = 0;
        bool in_word = false;
        while (pos < text.size()) {
            const std::size_t at = pos;
            const auto c = utf8::next_char(text, pos);
            if (!c) pos = at + 1;
            const bool blank = c && unicode::is_white_space(*c);
            if (!in_word) {
                if (blank) continue;
                in_word = true;
                start = at;
            } else if (blank) {
                pos = at;
                break;
            }
            end = pos;
            // A word longer than a run is cut just past that length.
            if (++word_chars > font::kMaxRunGlyphs) break;
        }
        if (!in_word) break;
        const std::string_view word = text.substr(start, end - start);
        if (current.empty()) {
            current.assign(word);
            current_chars = word_chars;
        } else {
            // A line too long for one glyph run is never shaped.
            const std::size_t candidate_chars = current_chars + 1 + word_chars;
            bool fits = false;
            if (candidate_chars <= font::kMaxRunGlyphs) {
                candidate.assign(current);
                candidate.push_back(' ');
                candidate.append(word);
                fits = font.shape_text(candidate).advance <= max_width;
            }
            if (fits) {
                current.swap(candidate);
                current_chars = candidate_chars;
            } else {
                lines.push_back(std::move(current));
                if (lines.size() == max_lines) return lines;
                current.assign(word);
                current_chars = word_chars;
            }
        }
        // No run can draw the line of a word cut that way, so the lines
        // after it do not matter.
        if (word_chars > font::kMaxRunGlyphs) break;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::vector<std::string> layout_static_lines(const font::FontPack& font, std::string_view text, std::int32_t w,
                                             std::int32_t h, std::string_view overflow, std::int32_t line_space) {
    std::string normalized = normalize_newlines(text);
    const bool multi = normalized.find('\n') != std::string::npos;
    const std::int64_t lh = std::max<std::int64_t>(1, raw_line_height(font));
    // A negative line space lies outside the field's range and counts as
    // none, so the pitch is at least one pixel.
    const std::int64_t space = std::max<std::int64_t>(line_space, 0);
    const std::int64_t n = (std::int64_t{h} + space) / (lh + space);  // toward zero
    const auto n_pos = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    const bool shorten = overflow == "ellipsis";
    // More characters than a glyph run holds never fit, and are not shaped.
    const auto too_wide = [&](std::string_view line) {
        return helpers::exceeds_glyph_run(line) || font.shape_text(line).advance > w;
    };
    std::vector<std::string> lines;

    if (multi) {
        // Segments past the lines the box keeps are not laid out at all.
        const std::size_t keep = std::max<std::size_t>(n_pos, 1);
        std::size_t from = 0;
        while (lines.size() < keep) {
            const std::size_t to = normalized.find('\n', from);
            const std::string_view segment =
                std::string_view(normalized).substr(from, to == std::string::npos ? std::string::npos : to - from);
            if (n > 1 && too_wide(segment)) {
                auto wrapped = wrap_words(font, segment, w, keep - lines.size());
                if (wrapped.empty()) lines.emplace_back();
                for (std::string& l : wrapped) lines.push_back(std::move(l));
            } else if (n <= 1 && shorten && too_wide(segment)) {
                lines.push_back(helpers::truncate_text(font, segment, w));
            } else {
                lines.emplace_back(segment);
            }
            if (to == std::string::npos) break;
            from = to + 1;
        }
        return lines;
    }

    const bool wide = (n >= 2 || shorten) && too_wide(normalized);
    if (n >= 2 && wide) return wrap_words(font, normalized, w, n_pos);
    if (shorten && wide) {
        lines.push_back(helpers::truncate_text(font, normalized, w));
        return lines;
    }
    lines.push_back(std::move(normalized));
    return lines;
}

std::vector<font::PlacedGlyph> fit_text_lines(const font::FontPack& font, std::string_view text, std::int32_t w,
                                              std::int32_t h, std::uint8_t align, bool ellipsis) {
    const std::string normalized = normalize_newlines(text);
    const std::int64_t lh = std::max<std::int64_t>(1, raw_line_height(font));
    if (!ellipsis && align == 0 && 2 * lh <= h) return fit_paragraph(font, normalized, w, h);
    return fit_single_line(font, normalized, w, h, align, ellipsis);
}

}  // namespace qenc::content
