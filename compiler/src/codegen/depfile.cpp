#include "codegen/depfile.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "unicode/text.hpp"

namespace qenc::codegen {

std::expected<std::string, files::IoError> escape_depfile_path(std::string_view path) {
    // Refuse before producing anything: Make has no way to spell these.
    if (path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
        return std::unexpected(files::IoError{
            std::make_error_code(std::errc::invalid_argument),
            fmt::format("cannot represent path {} in a depfile: {}", text::quoted(path),
                        "NUL and line breaks are not supported")});
    }
    std::string out;
    out.reserve(path.size());
    // The special characters are all ASCII, so walking bytes walks characters.
    for (const char c : path) {
        switch (c) {
            case '\t': out += "\\\t"; break;
            case ' ': out += "\\ "; break;
            case '#': out += "\\#"; break;
            case '$': out += "$$"; break;
            case '\\': out += "\\\\"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::expected<std::string, files::IoError> depfile_line(const std::filesystem::path& target,
                                                        std::span<const std::string> prerequisites) {
    auto escaped_target = escape_depfile_path(files::display_path(target));
    if (!escaped_target) return std::unexpected(std::move(escaped_target.error()));

    std::vector<std::string> escaped;
    escaped.reserve(prerequisites.size());
    for (const std::string& p : prerequisites) {
        auto e = escape_depfile_path(p);
        if (!e) return std::unexpected(std::move(e.error()));
        escaped.push_back(std::move(*e));
    }
    // Byte order of the escaped texts, so the file does not depend on the
    // order in which inputs were discovered.
    std::stable_sort(escaped.begin(), escaped.end());
    escaped.erase(std::unique(escaped.begin(), escaped.end()), escaped.end());

    std::string line = *escaped_target;
    line += ": ";
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (i != 0) line += ' ';
        line += escaped[i];
    }
    line += '\n';
    return line;
}

std::expected<std::string, files::IoError> depfile_rule(const std::filesystem::path& target,
                                                        const files::ReadRecord& read,
                                                        const files::PathResolver& paths) {
    std::vector<std::string> prerequisites;
    prerequisites.reserve(read.files().size());
    for (const std::filesystem::path& file : read.files()) {
        // Known by its name, before any resolution: a redirected file would
        // resolve to itself only where /proc is there.
        if (files::names_own_descriptor(file)) continue;
        prerequisites.push_back(files::display_path(paths.resolve(file)));
    }
    return depfile_line(target, prerequisites);
}

}  // namespace qenc::codegen
