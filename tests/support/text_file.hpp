#pragma once
// Reading a test's output files, splitting texts into lines and joining two.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qenc::test {

// The file's bytes; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `head` followed by `tail`. Written as an append to a named string: GCC 12
// takes a long literal added to a temporary string for a write past the
// temporary's inline buffer (-Warray-bounds).
inline std::string concat(std::string_view head, std::string_view tail) {
    std::string text(head);
    text.append(tail);
    return text;
}

// The lines between line feeds: a text ending in one has an empty last line.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace qenc::test
