#include "unicode/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace qenc::unicode {

std::optional<char32_t> next_char(std::string_view s, std::size_t& pos) noexcept {
    const auto n = s.size();
    if (pos >= n) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t len;
    char32_t c;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (n - pos < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    pos += len;
    return c;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII runs are the common case.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!next_char(bytes, pos)) return false;
    }
    return true;
}

std::optional<std::u32string> decode(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        auto c = next_char(bytes, pos);
        if (!c) return std::nullopt;
        out.push_back(*c);
    }
    return out;
}

std::size_t char_count(std::string_view bytes) noexcept {
    std::size_t count = 0, pos = 0;
    while (pos < bytes.size()) {
        if (!next_char(bytes, pos)) ++pos;
        ++count;
    }
    return count;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_white_space(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_printable(char32_t c) noexcept {
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

std::string_view trim(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t p = begin;
        auto c = next_char(text, p);
        if (!c || !is_white_space(*c)) break;
        begin = p;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t p = start;
        auto c = next_char(text, p);
        if (!c || p != end || !is_white_space(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string to_lower(std::string_view text) {
    // ASCII needs no tables.
    bool ascii = true;
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text);
        for (auto& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    // Through UTF-16 for ICU; malformed input bytes become U+FFFD.
    std::u16string wide;
    wide.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = next_char(text, pos);
        char32_t v = U'\uFFFD';
        if (c) v = *c;
        else ++pos;
        if (v >= 0x10000) {
            wide.push_back(static_cast<char16_t>(U16_LEAD(v)));
            wide.push_back(static_cast<char16_t>(U16_TRAIL(v)));
        } else {
            wide.push_back(static_cast<char16_t>(v));
        }
    }
    std::u16string lowered(wide.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(),
                               static_cast<int32_t>(wide.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lowered.assign(static_cast<std::size_t>(len), u'\0');
        status = U_ZERO_ERROR;
        len = u_strToLower(lowered.data(), len, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
    }
    std::string out;
    if (U_FAILURE(status)) return std::string(text);
    out.reserve(static_cast<std::size_t>(len));
    for (int32_t i = 0; i < len;) {
        UChar32 c;
        U16_NEXT(lowered.data(), i, len, c);
        append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace qenc::unicode
