#pragma once
// The value parsers of the command line. Each takes the raw bytes of one
// argument value and either returns the typed value or an argument error
// whose message names the argument as help shows it and quotes the value.
// Numbers are strict decimal: no sign but an optional "+", no blanks, no
// radix prefixes, no exponent, leading zeros allowed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qenc::cli {

struct ArgSpec;

enum class ArgumentErrorKind {
    MissingSubcommand,
    UnrecognisedSubcommand,
    MissingRequiredArgument,
    ValueValidation,
    InvalidUtf8,
};

// `cause` stays empty: argument errors are the driver's own.
struct ArgumentError : ModuleError<ArgumentErrorKind> {
    using ModuleError::ModuleError;
};

// An optional "+" and one or more ASCII digits; nothing when the text has any
// other shape or the number does not fit 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view text) noexcept;

// A slot capacity: 1..65535, every other value refused with "expected 1..65535".
std::expected<std::uint32_t, ArgumentError> parse_slot_limit(std::string_view argument, std::string_view raw);
std::expected<std::uint32_t, ArgumentError> parse_u32_value(std::string_view argument, std::string_view raw);
std::expected<std::uint16_t, ArgumentError> parse_u16_value(std::string_view argument, std::string_view raw);
// Any non-empty value; paths need not be UTF-8.
std::expected<std::filesystem::path, ArgumentError> parse_path_value(std::string_view argument,
                                                                     std::string_view raw);
std::expected<std::string, ArgumentError> parse_text_value(std::string_view argument, std::string_view raw);
std::expected<std::string, ArgumentError> parse_choice_value(std::string_view argument, std::string_view raw,
                                                             std::span<const std::string_view> choices);

// Checks one value against the kind of `spec` (a switch has no value to check).
std::expected<void, ArgumentError> check_value(const ArgSpec& spec, std::string_view raw);

}  // namespace qenc::cli
