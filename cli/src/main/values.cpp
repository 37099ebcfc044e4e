/*
 * Parses and checks command-line values. The number parsers go through ranged, which checks UTF-8,
 * then decimal shape, then bounds, and they narrow the result only afterwards. check_value picks
 * the parser by argument kind and keeps only success or error, so a value passes the check exactly
 * when the typed parser accepts it. The functions hold no state, and each refusal names the
 * argument it was given.
 */
#include "main/values.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "main/arg_table.hpp"

namespace qenc::cli {

namespace {

// Quotes the raw bytes in the message, so callers use it only after the UTF-8 check or, for paths,
// with an empty value.
ArgumentError invalid_value(std::string_view argument, std::string_view raw, std::string_view reason) {
    return {ArgumentErrorKind::ValueValidation, fmt::format("invalid value '{}' for '{}': {}", raw, argument, reason)};
}

// The message leaves the value out, since its bytes could not be printed as text.
std::expected<void, ArgumentError> require_utf8(std::string_view argument, std::string_view raw) {
    if (utf8::is_valid(raw)) return {};
    return std::unexpected(
        ArgumentError{ArgumentErrorKind::InvalidUtf8, fmt::format("invalid UTF-8 in the value of '{}'", argument)});
}

// Both bounds are inclusive. Text that is no number, a number that overflows 64 bits and one out
// of range all get the same reason, which therefore has to state the full range.
std::expected<std::uint64_t, ArgumentError> ranged(std::string_view argument, std::string_view raw,
                                                   std::uint64_t low, std::uint64_t high, std::string_view reason) {
    if (auto utf8 = require_utf8(argument, raw); !utf8) return std::unexpected(std::move(utf8.error()));
    const auto number = parse_decimal(raw);
    if (!number || *number < low || *number > high) return std::unexpected(invalid_value(argument, raw, reason));
    return *number;
}

}  // namespace

std::optional<std::uint64_t> parse_decimal(std::string_view text) noexcept {
    // Drops one "+" only: "+7" is 7, "++7" fails at the second sign, and a lone "+" is caught by
    // the empty test that follows.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned overflow would wrap silently. With value
        // 1844674407370955161, digit 5 gives exactly that limit and passes as UINT64_MAX; digit 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::expected<std::uint32_t, ArgumentError> parse_slot_limit(std::string_view argument, std::string_view raw) {
    auto v = ranged(argument, raw, 1, 65535, "expected 1..65535");
    if (!v) return std::unexpected(std::move(v.error()));
    // The cast loses nothing, as ranged has capped the value; the u32 and u16 parsers rely on the
    // same.
    return static_cast<std::uint32_t>(*v);
}

std::expected<std::uint32_t, ArgumentError> parse_u32_value(std::string_view argument, std::string_view raw) {
    auto v = ranged(argument, raw, 0, UINT32_MAX, "expected a decimal number from 0 to 4294967295");
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::uint32_t>(*v);
}

std::expected<std::uint16_t, ArgumentError> parse_u16_value(std::string_view argument, std::string_view raw) {
    auto v = ranged(argument, raw, 0, UINT16_MAX, "expected a decimal number from 0 to 65535");
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::uint16_t>(*v);
}

std::expected<std::filesystem::path, ArgumentError> parse_path_value(std::string_view argument,
                                                                     std::string_view raw) {
    if (raw.empty()) return std::unexpected(invalid_value(argument, raw, "a path must not be empty"));
    return std::filesystem::path(std::string(raw));
}

std::expected<std::string, ArgumentError> parse_text_value(std::string_view argument, std::string_view raw) {
    if (auto utf8 = require_utf8(argument, raw); !utf8) return std::unexpected(std::move(utf8.error()));
    return std::string(raw);
}

// Matches exactly, case included. The refusal lists the choices in the order given.
std::expected<std::string, ArgumentError> parse_choice_value(std::string_view argument, std::string_view raw,
                                                             std::span<const std::string_view> choices) {
    if (auto utf8 = require_utf8(argument, raw); !utf8) return std::unexpected(std::move(utf8.error()));
    for (const std::string_view c : choices)
        if (c == raw) return std::string(raw);
    return std::unexpected(
        invalid_value(argument, raw, fmt::format("possible values are {}", fmt::join(choices, ", "))));
}

std::expected<void, ArgumentError> check_value(const ArgSpec& spec, std::string_view raw) {
    const std::string argument = display_name(spec);
    // Turns the parsers' differing result types into expected<void>, passing the error on and
    // discarding the value.
    auto drop = [](auto&& r) -> std::expected<void, ArgumentError> {
        if (!r) return std::unexpected(std::move(r.error()));
        return {};
    };
    switch (spec.kind) {
        case ArgKind::Switch:
            return {};
        case ArgKind::Path:
        case ArgKind::PathList:
            return drop(parse_path_value(argument, raw));
        case ArgKind::Text:
            return drop(parse_text_value(argument, raw));
        case ArgKind::U32:
            return drop(parse_u32_value(argument, raw));
        case ArgKind::U16:
            return drop(parse_u16_value(argument, raw));
        case ArgKind::Choice:
            return drop(parse_choice_value(argument, raw, spec.choices));
        case ArgKind::SlotLimit:
            return drop(parse_slot_limit(argument, raw));
    }
    // Reached only by a kind without a case above, whose value then passes unchecked; a new
    // ArgKind needs its own case.
    return {};
}

}  // namespace qenc::cli
