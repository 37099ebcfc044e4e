#include "codegen/markdown.hpp"

namespace qenc::codegen {

std::string escape_markdown_cell(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass gives the same result as the replacements in turn: no
    // replacement produces a character that a later one would touch again.
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '|': out += "\\|"; break;
            case '\n': out += ' '; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace qenc::codegen
