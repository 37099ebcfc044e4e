/*
 * Builds message text by decoding the input one character at a time and choosing an escape, a
 * plain ASCII byte or the original UTF-8 bytes; the list form sends each item through the same
 * escaping, so a quote inside an item can't end it early.
 */
#include "unicode/text.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "unicode/unicode.hpp"

namespace qenc::text {

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        auto c = utf8::next_char(s, pos);
        if (!c) {
            // Not reachable for validated text; keep the output valid UTF-8.
            ++pos;
            out += "\\u{fffd}";
            continue;
        }
        switch (*c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (*c >= 0x20 && *c < 0x7F) {
                    out.push_back(static_cast<char>(*c));
                } else if (!unicode::is_printable(*c)) {
                    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
                } else {
                    // pos already stands after the character, so this copies its bytes unchanged.
                    out.append(s.substr(start, pos - start));
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ", ";
        out += text::quoted(items[i]);
    }
    out += "]";
    return out;
}

}  // namespace qenc::text
