/*
 * Reduces a screen name to a plain identifier stem in one pass over its characters, then trims
 * underscores from both ends.
 */
#include "lowering/helpers/stem.hpp"

#include "core/utf8.hpp"

namespace qenc::helpers {

std::string map_chars(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        const unsigned char byte = static_cast<unsigned char>(name[pos]);
        if (byte < 0x80) {
            ++pos;
            if (byte >= 'A' && byte <= 'Z') {
                out.push_back(static_cast<char>(byte - 'A' + 'a'));
                continue;
            }
            if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '_') {
                out.push_back(static_cast<char>(byte));
                continue;
            }
        } else if (const std::size_t start = pos; !utf8::next_char(name, pos) && pos == start) {
            // Without this step a failed decode that leaves pos in place would repeat forever.
            ++pos;  // a stray byte is one character as well
        }
        // Checking the last output character collapses runs: "Home - Page!" gives "home_page_"
        // here and "home_page" after the trim.
        if (out.empty() || out.back() != '_') out.push_back('_');
    }
    const std::size_t first = out.find_first_not_of('_');
    if (first == std::string::npos) return "scene";
    const std::size_t last = out.find_last_not_of('_');
    return out.substr(first, last - first + 1);
}

}  // namespace qenc::helpers
