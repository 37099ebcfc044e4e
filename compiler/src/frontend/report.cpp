#include "frontend/report.hpp"

#include <charconv>
#include <cstdint>

namespace qenc::frontend {

diagnostics::Diagnostic placed_error(std::string_view code, std::string message) {
    const std::string_view text = message;
    const std::size_t end = text.find(": ");
    const std::string_view path = end == std::string_view::npos ? std::string_view() : text.substr(0, end);
    diagnostics::Diagnostic d = diagnostics::Diagnostic::error_with(code, std::move(message));
    if (!path.starts_with("$")) return d;

    constexpr std::string_view kObjects = "$.objects[";
    const std::size_t close = path.find("].");
    if (path.starts_with(kObjects) && close != std::string_view::npos) {
        const std::string_view digits = path.substr(kObjects.size(), close - kObjects.size());
        const std::string_view property = path.substr(close + 2);
        std::uint32_t index = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        const bool plain_key = !property.empty() && property.find_first_of(".[") == std::string_view::npos;
        if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty() && plain_key) {
            return std::move(d).at_path(path).at_object(index, property);
        }
    }
    return std::move(d).at_path(path);
}

}  // namespace qenc::frontend
