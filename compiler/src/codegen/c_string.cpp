#include "codegen/c_string.hpp"

namespace qenc::codegen {

std::string c_string_literal(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    bool after_question = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
            out += "\" \"";
        } else if (c == '?' && after_question) {
            // "??" followed by one of =(/)'<!>- is a trigraph in C99 and C11;
            // "?\?" is the same two characters without one.
            out += "\\?";
        } else {
            out += c;
        }
        after_question = c == '?';
    }
    out += '"';
    // The close-and-reopen after an escape leaves ` ""` only where nothing
    // followed it: at the end.
    if (out.ends_with(" \"\"")) out.resize(out.size() - 3);
    return out;
}

}  // namespace qenc::codegen
