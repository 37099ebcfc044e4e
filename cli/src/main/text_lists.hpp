#pragma once
// Text and list helpers of the per-command drivers: the label characters of
// a scene name, the warnings of a diagnostics list, output file paths, and
// the JPEG codec names that --disable-jpeg takes out of a target's
// capability facts.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "diagnostics/diagnostics.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

// One byte per character: "A"-"Z" lower-cased, "a"-"z", "0"-"9" and "_"
// kept, anything else (including every non-ASCII character) "_".
std::string label_chars(std::string_view name);

// The messages, or the records, of the diagnostics of severity warning, in
// list order.
std::vector<std::string> warning_messages(std::span<const diagnostics::Diagnostic> diagnostics);
std::vector<const diagnostics::Diagnostic*> warning_diagnostics(std::span<const diagnostics::Diagnostic> diagnostics);

std::string with_newline(std::string_view text);

// The directory joined with the name; an absolute name replaces the directory.
std::filesystem::path output_path(const std::filesystem::path& directory, const std::filesystem::path& name);

// Removes, in place and keeping the order of the rest, every string element
// equal to "jpeg" or "jpeg_a8" in any ASCII letter case.
void remove_jpeg_codecs(nlohmann::json& codecs);

// A JSON array of the names, in order.
nlohmann::json codec_name_list(std::span<const std::string_view> names);

// --disable-jpeg on a profile's capability facts: facts that are not an
// object become {}; a non-empty "codecs" array loses its JPEG names and must
// keep at least one; a missing, non-array or empty "codecs" becomes the
// default non-JPEG list.
std::expected<void, DriverError> disable_jpeg_codecs(nlohmann::json& capability_facts);

}  // namespace qenc::cli
