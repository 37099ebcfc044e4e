#include "codegen/symbols.hpp"

#include <utility>

#include <fmt/format.h>

#include "unicode/text.hpp"

namespace qenc::codegen {

namespace {

bool is_c_name_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::expected<void, HeaderError> check_c_name(std::string_view name, std::string_view kind) {
    bool plain = !name.empty();
    for (const char c : name) plain = plain && is_c_name_char(c);
    if (plain) return {};
    return std::unexpected(HeaderError(
        HeaderErrorKind::InvalidName,
        fmt::format("{} name {} cannot be used in generated C: it must be non-empty and hold only ASCII letters, "
                    "digits and \"_\"",
                    kind, text::quoted(name))));
}

std::expected<void, HeaderError> check_comment_text(std::string_view text, std::string_view kind) {
    if (text.find("*/") == std::string_view::npos && text.find_first_of("\r\n") == std::string_view::npos) return {};
    return std::unexpected(HeaderError(
        HeaderErrorKind::InvalidName,
        fmt::format("{} {} cannot be used in a generated C comment: it must not hold \"*/\" or a line break", kind,
                    text::quoted(text))));
}

SymbolTable::Origin SymbolTable::origin(std::string description) {
    origins_.push_back(std::move(description));
    return static_cast<Origin>(origins_.size() - 1);
}

SymbolTable::Origin SymbolTable::origin(std::string_view kind, std::string_view name) {
    return origin(fmt::format("{} {}", kind, text::quoted(name)));
}

std::expected<void, HeaderError> SymbolTable::define(std::string_view symbol, Origin origin) {
    const auto [at, added] = symbols_.try_emplace(std::string(symbol), origin);
    if (added) return {};
    return std::unexpected(HeaderError(
        HeaderErrorKind::Collision,
        fmt::format("generated C symbol {} of {} is already defined for {}; rename one of them", symbol,
                    origins_[origin], origins_[at->second])));
}

bool SymbolTable::contains(std::string_view symbol) const { return symbols_.find(symbol) != symbols_.end(); }

}  // namespace qenc::codegen
