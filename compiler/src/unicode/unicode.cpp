/*
 * Classifies, trims and case-maps text on top of ICU's character data. Trimming decodes UTF-8 from
 * both ends and asks the white-space test about each character. Both case functions share one
 * helper, which differs only in the ICU mapping and the ASCII range handed to it. No state is kept
 * between calls.
 */
#include "unicode/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "core/utf8.hpp"

namespace qenc::unicode {

bool is_white_space(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_printable(char32_t c) noexcept {
    // The plain space belongs to U_SPACE_SEPARATOR, which the switch refuses, so it must be
    // accepted first; the no-break space U+00A0 stays non-printable.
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

// The result is a view into the caller's bytes, so it lives only as long as they do. Text made
// only of white space leaves begin at the end, skips the second loop and gives an empty view.
std::string_view trim(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t p = begin;
        auto c = utf8::next_char(text, p);
        if (!c || !is_white_space(*c)) break;
        begin = p;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t p = start;
        auto c = utf8::next_char(text, p);
        // p != end stops the trim when the bytes stepped over don't decode as one character
        // reaching exactly to end.
        if (!c || p != end || !is_white_space(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

namespace {

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Full case mapping through ICU (root locale). ASCII maps without tables;
// other text goes through UTF-16, where malformed input bytes become U+FFFD.
std::string map_case(std::string_view text, CaseMapping mapping, char from, char to) {
    bool ascii = true;
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text);
        // For lower-casing the range is 'A' to 'A' + 25 = 'Z', so 'Q' becomes 'q' and other bytes
        // stay.
        for (auto& ch : out)
            if (ch >= from && ch <= static_cast<char>(from + 25)) ch = static_cast<char>(ch - from + to);
        return out;
    }
    std::u16string wide;
    wide.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = utf8::next_char(text, pos);
        char32_t v = U'\uFFFD';
        if (c) v = *c;
        else ++pos;
        // UTF-16 needs two units above U+FFFF: U+1F600 becomes D83D DE00.
        if (v >= 0x10000) {
            wide.push_back(static_cast<char16_t>(U16_LEAD(v)));
            wide.push_back(static_cast<char16_t>(U16_TRAIL(v)));
        } else {
            wide.push_back(static_cast<char16_t>(v));
        }
    }
    // Mapping can lengthen text, as "ß" becomes "SS", so a few spare units often avoid a second
    // call.
    std::u16string mapped(wide.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = mapping(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(),
                          static_cast<int32_t>(wide.size()), "", &status);
    // On overflow ICU returns the full length needed. The status must be cleared before the retry,
    // because ICU functions do nothing when entered with a failure code.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        mapped.assign(static_cast<std::size_t>(len), u'\0');
        status = U_ZERO_ERROR;
        len = mapping(mapped.data(), len, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
    }
    std::string out;
    // If ICU still fails, the caller gets the input back with its case unchanged.
    if (U_FAILURE(status)) return std::string(text);
    out.reserve(static_cast<std::size_t>(len));
    for (int32_t i = 0; i < len;) {
        UChar32 c;
        // U16_NEXT advances i by one unit, or two for a surrogate pair, which is why the loop
        // header has no increment.
        U16_NEXT(mapped.data(), i, len, c);
        utf8::append(out, static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, u_strToLower, 'A', 'a'); }

std::string to_upper(std::string_view text) { return map_case(text, u_strToUpper, 'a', 'A'); }

}  // namespace qenc::unicode
