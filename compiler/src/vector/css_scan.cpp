/*
 * Looks for an @import rule by reading style sheet bytes from left to right, without building
 * tokens. css_has_import skips comments, strings and escapes and counts braces, so that an '@' is
 * tested only outside blocks; import_follows then matches the name after it. Both use
 * css_unescape, which returns the decoded code point together with the position to resume from.
 */
#include "vector/css_scan.hpp"

#include <array>

#include "core/utf8.hpp"

namespace qenc::vector {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes from 128 up belong to multi-byte UTF-8 characters, which CSS allows in names, so they
// extend a word rather than end it.
bool is_ident_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c >= 128;
}

std::uint32_t ascii_lower(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Whether "import" follows the '@' at `at`, as a whole at-rule name.
// Nothing when the candidate ends without an answer.
bool import_follows(std::string_view css, std::size_t at, bool& decided) {
    decided = false;
    static constexpr std::string_view kWord = "import";
    std::size_t q = at + 1;
    for (const char expected : kWord) {
        if (q >= css.size()) return false;
        std::uint32_t c = static_cast<unsigned char>(css[q]);
        if (c == '\\') {
            // With "@\69 mport" the escape decodes to 0x69, 'i', and also takes the space, so
            // matching resumes at 'm'.
            const auto esc = css_unescape(css, q);
            if (!esc) return false;
            c = esc->first;
            q = esc->second;
        } else {
            ++q;
        }
        if (ascii_lower(c) != static_cast<std::uint32_t>(expected)) return false;
    }
    decided = true;
    if (q >= css.size()) return true;
    const auto next = static_cast<unsigned char>(css[q]);
    // A valid escape here would continue the name, making it longer than "import"; a backslash
    // that starts no escape ends it.
    if (next == '\\') return !css_unescape(css, q).has_value();
    return !is_ident_byte(next);
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::size_t>> css_unescape(std::string_view text, std::size_t pos) {
    const std::size_t first = pos + 1;
    if (first >= text.size()) return std::nullopt;
    const char c = text[first];
    if (c == '\n' || c == '\f' || c == '\r') return std::nullopt;
    if (hex_digit(c) >= 0) {
        std::uint32_t value = 0;
        std::size_t q = first;
        // Six digits at most, so the value stays within 0xFFFFFF and cannot overflow; a seventh
        // digit is ordinary text.
        while (q < text.size() && q - first < 6 && hex_digit(text[q]) >= 0) {
            value = value * 16 + static_cast<std::uint32_t>(hex_digit(text[q]));
            ++q;
        }
        if (q < text.size()) {
            const char w = text[q];
            if (w == '\r' && q + 1 < text.size() && text[q + 1] == '\n') {
                q += 2;
            } else if (w == ' ' || w == '\t' || w == '\n' || w == '\f' || w == '\r') {
                q += 1;
            }
        }
        return std::pair{value, q};
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) return std::pair{static_cast<std::uint32_t>(byte), first + 1};
    std::size_t q = first;
    const auto decoded = utf8::next_char(text, q);
    if (!decoded) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(*decoded), q};
}

bool css_has_import(std::string_view css) {
    std::size_t pos = 0;
    std::size_t depth = 0;
    while (pos < css.size()) {
        const char c = css[pos];
        if (c == '/' && pos + 1 < css.size() && css[pos + 1] == '*') {
            const std::size_t end = css.find("*/", pos + 2);
            pos = end == std::string_view::npos ? css.size() : end + 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            ++pos;
            while (pos < css.size()) {
                if (css[pos] == '\\') {
                    // An escaped character cannot close the string, and an escaped CR LF is one
                    // line break of three bytes with its backslash. The jump may pass the end,
                    // which the loop condition handles.
                    const bool crlf = pos + 2 < css.size() && css[pos + 1] == '\r' && css[pos + 2] == '\n';
                    pos += crlf ? 3 : 2;
                    continue;
                }
                if (css[pos] == c) {
                    ++pos;
                    break;
                }
                ++pos;
            }
            continue;
        }
        if (c == '@' && depth == 0) {
            bool decided = false;
            if (import_follows(css, pos, decided) && decided) return true;
            ++pos;
            continue;
        }
        if (c == '\\') {
            // Stepping over the whole escape keeps an escaped quote, brace or '@' from being read
            // as syntax.
            const auto esc = css_unescape(css, pos);
            pos = esc ? esc->second : pos + 1;
            continue;
        }
        if (c == '{') ++depth;
        // A stray '}' at the top level is ignored; decrementing the unsigned depth from zero would
        // wrap and hide later rules.
        if (c == '}' && depth > 0) --depth;
        ++pos;
    }
    return false;
}

}  // namespace qenc::vector
