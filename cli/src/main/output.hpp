#pragma once
// Writing a subcommand's output to a file or standard output, and the one
// pretty JSON text form the driver writes JSON documents in (two-space
// indentation, object keys in byte order unless a record keeps its declared
// order, no line break after the last bracket).

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "diagnostics/diagnostics.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

// Without a path: the bytes to standard output, nothing appended. With one:
// the atomic write of files::write_file_atomic (missing parent directories
// made, a link at the path replaced, never followed); errors name the path.
std::expected<void, DriverError> write_output(std::optional<std::filesystem::path> output, std::string_view bytes);
std::expected<void, DriverError> write_file_with_parents(const std::filesystem::path& path, std::string_view bytes);

std::string pretty_json_bytes(const std::vector<std::string>& texts);
std::string pretty_json_bytes(std::span<const diagnostics::Diagnostic> diagnostics);
std::string pretty_json_bytes(const nlohmann::json& value);

// The value's pretty text straight to standard output, under its lock; the
// caller writes the line break.
std::expected<void, DriverError> print_json_pretty(const nlohmann::json& value);

// The whole list (every severity, in order) as one pretty array and a line
// feed on standard error, then exit status 2. Rendering into memory cannot
// fail, so this does not return.
[[noreturn]] void fail_with_diagnostics(std::span<const diagnostics::Diagnostic> diagnostics);

}  // namespace qenc::cli
