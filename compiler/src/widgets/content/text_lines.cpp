#include "widgets/content/text_lines.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "core/num.hpp"
#include "core/utf8.hpp"
#include "scene/helpers/text.hpp"
#include "unicode/unicode.hpp"

namespace qenc::content {

namespace {

constexpr char32_t kLineFeed = U'\n';
constexpr char32_t kSpace = U' ';
constexpr char32_t kEllipsisChar = U'\u2026';
constexpr std::size_t kMaxRunGlyphs = 65535;

// The scalar values of a text; a malformed byte stands for itself as U+FFFD.
std::u32string chars_of(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (const auto c = utf8::next_char(text, pos)) {
            out.push_back(*c);
        } else {
            out.push_back(U'\uFFFD');
            pos = start + 1;
        }
    }
    return out;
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

std::vector<font::PlacedGlyph> fit_paragraph(const font::FontPack& font, const std::u32string& chars, std::int64_t w,
                                             std::int64_t h) {
    const std::int64_t line = raw_line_height(font);
    std::vector<font::PlacedGlyph> out;
    out.reserve(chars.size());
    std::int64_t pen = 0;
    std::int64_t baseline = font.ascent;
    bool after_break = false;
    std::int64_t pen_after_break = 0;
    std::size_t break_count = 0;
    std::size_t resume = 0;
    std::size_t i = 0;
    while (i < chars.size()) {
        const char32_t c = chars[i];
        const std::uint16_t index = glyph_index(font, c);
        const font::Glyph& g = glyph_at(font, index);
        if (c == kLineFeed) {
            baseline += line;
            if (baseline - font.descent > h) break;
            pen = 0;
            after_break = false;
            resume = ++i;
            continue;
        }
        if (c == kSpace) {
            pen += g.advance;
            after_break = true;
            pen_after_break = pen;
            break_count = out.size();
            resume = ++i;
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
            if (out.size() == kMaxRunGlyphs) break;
            out.push_back({index, num::saturating_cast<std::int16_t>(pen + g.bearing_x), num::saturating_cast<std::int16_t>(baseline - g.bearing_y)});
        }
        pen += g.advance;
        ++i;
    }
    return out;
}

std::vector<font::PlacedGlyph> fit_single_line(const font::FontPack& font, const std::u32string& chars,
                                               std::int64_t w, std::int64_t h, std::uint8_t align, bool ellipsis) {
    std::vector<std::uint16_t> glyphs;
    glyphs.reserve(chars.size() + 1);
    std::int64_t total = 0;
    for (const char32_t c : chars) {
        if (c == kLineFeed) continue;
        const std::uint16_t index = glyph_index(font, c);
        glyphs.push_back(index);
        total += glyph_at(font, index).advance;
    }
    if (ellipsis && total > w) {
        const auto mark = font.cmap->find(static_cast<std::uint32_t>(kEllipsisChar));
        if (mark != font.cmap->end()) {
            const std::int64_t room = w - glyph_at(font, mark->second).advance;
            if (room >= 0) {
                std::size_t kept = 0;
                std::int64_t sum = 0;
                while (kept < glyphs.size() && sum + glyph_at(font, glyphs[kept]).advance <= room) {
                    sum += glyph_at(font, glyphs[kept]).advance;
                    ++kept;
                }
                glyphs.resize(kept);
                glyphs.push_back(mark->second);
                total = sum + glyph_at(font, mark->second).advance;
            }
        }
    }
    std::int64_t pen = 0;
    if (align == 1) pen = (w - total) >> 1;  // floor
    else if (align != 0) pen = w - total;
    const std::int64_t baseline = (h + font.ascent + font.descent) / 2;  // toward zero

    std::vector<font::PlacedGlyph> out;
    out.reserve(glyphs.size());
    for (const std::uint16_t index : glyphs) {
        const font::Glyph& g = glyph_at(font, index);
        if (has_ink(g)) {
            const std::int64_t x = pen + g.bearing_x;
            const std::int64_t y = baseline - g.bearing_y;
            if (!num::fits<std::int16_t>(x) || !num::fits<std::int16_t>(y) || out.size() == kMaxRunGlyphs) break;
            out.push_back({index, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        }
        pen += g.advance;
    }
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

std::vector<std::string> wrap_words(const font::FontPack& font, std::string_view text, std::int32_t max_width) {
    std::vector<std::string> lines;
    std::string current;
    std::string candidate;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The next word: skip white space, then take characters up to the next.
        std::size_t start = pos;
        std::size_t end = pos;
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
        }
        if (!in_word) break;
        const std::string_view word = text.substr(start, end - start);
        if (current.empty()) {
            current.assign(word);
            continue;
        }
        candidate.assign(current);
        candidate.push_back(' ');
        candidate.append(word);
        if (font.shape_text(candidate).advance <= max_width) {
            current.swap(candidate);
        } else {
            lines.push_back(std::move(current));
            current.assign(word);
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::vector<std::string> layout_static_lines(const font::FontPack& font, std::string_view text, std::int32_t w,
                                             std::int32_t h, std::string_view overflow, std::int32_t line_space) {
    const std::string normalized = normalize_newlines(text);
    const bool multi = normalized.find('\n') != std::string::npos;
    const std::int64_t lh = std::max<std::int64_t>(1, raw_line_height(font));
    // A negative line space lies outside the field's range and counts as
    // none, so the pitch is at least one pixel.
    const std::int64_t space = std::max<std::int64_t>(line_space, 0);
    const std::int64_t n = (std::int64_t{h} + space) / (lh + space);  // toward zero
    const auto n_pos = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    const bool shorten = overflow == "ellipsis";
    std::vector<std::string> lines;

    if (multi) {
        std::size_t from = 0;
        while (true) {
            const std::size_t to = normalized.find('\n', from);
            const std::string_view segment =
                std::string_view(normalized).substr(from, to == std::string::npos ? std::string::npos : to - from);
            const bool too_wide = font.shape_text(segment).advance > w;
            if (n > 1 && too_wide) {
                auto wrapped = wrap_words(font, segment, w);
                if (wrapped.empty()) lines.emplace_back();
                for (std::string& l : wrapped) lines.push_back(std::move(l));
            } else if (n <= 1 && shorten && too_wide) {
                lines.push_back(helpers::truncate_text(font, segment, w));
            } else {
                lines.emplace_back(segment);
            }
            if (to == std::string::npos) break;
            from = to + 1;
        }
        lines.resize(std::min(lines.size(), std::max<std::size_t>(n_pos, 1)));
        return lines;
    }

    const bool too_wide = font.shape_text(normalized).advance > w;
    if (n >= 2 && too_wide) {
        lines = wrap_words(font, normalized, w);
        lines.resize(std::min(lines.size(), n_pos));
        return lines;
    }
    if (shorten && too_wide) {
        lines.push_back(helpers::truncate_text(font, normalized, w));
        return lines;
    }
    lines.push_back(normalized);
    return lines;
}

std::vector<font::PlacedGlyph> fit_text_lines(const font::FontPack& font, std::string_view text, std::int32_t w,
                                              std::int32_t h, std::uint8_t align, bool ellipsis) {
    const std::u32string chars = chars_of(normalize_newlines(text));
    const std::int64_t lh = std::max<std::int64_t>(1, raw_line_height(font));
    if (!ellipsis && align == 0 && 2 * lh <= h) return fit_paragraph(font, chars, w, h);
    return fit_single_line(font, chars, w, h, align, ellipsis);
}

}  // namespace qenc::content
