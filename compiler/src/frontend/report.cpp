/*
 * Turns an error code and a path-prefixed message into a diagnostic, reading the path back out of
 * the message and narrowing the placement to an object and its key where the path allows.
 */
#include "frontend/report.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "frontend/origins.hpp"

namespace qenc::frontend {

diagnostics::Diagnostic placed_error(std::string_view code, std::string message) {
    const std::size_t end = message.find(": ");
    const std::string path = end == std::string::npos ? std::string() : message.substr(0, end);
    diagnostics::Diagnostic d = diagnostics::Diagnostic::error_with(code, std::move(message));
    if (!path.starts_with("$")) return d;

    // "$.objects[n].key", possibly followed by more of the path inside the
    // key's value: that object's key.
    if (const auto reference = leading_object_reference(path, false)) {
        const auto [index, length] = *reference;
        const std::string_view rest = std::string_view(path).substr(length);
        // For "$.objects[0].bg_color.theme", rest is ".bg_color.theme": the next separator is at
        // 9, so eight characters give "bg_color". Without a further separator the length is huge
        // and substr stops at the end.
        const std::string_view key =
            rest.starts_with('.') ? rest.substr(1, rest.find_first_of(".[", 1) - 1) : std::string_view();
        if (index <= std::numeric_limits<std::uint32_t>::max()) {
            if (!key.empty()) return std::move(d).at_path(path).at_object(static_cast<std::uint32_t>(index), key);
            // "$.objects[n]" alone: the object as a whole.
            if (rest.empty()) {
                d = std::move(d).at_path(path);
                d.object_index = static_cast<std::uint32_t>(index);
                return d;
            }
        }
    }
    // Other paths, and indices beyond 32 bits, keep the path alone.
    return std::move(d).at_path(path);
}

}  // namespace qenc::frontend
