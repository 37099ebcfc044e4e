#pragma once
// What can be learnt about a device application's SDK build without running
// the SDK: the build description "project_description.json", the Kconfig
// output it names (the zafconfig file) and CMake's cache, with checks of
// their completeness and of their agreement with each other and with the
// application's project root. Problems are reported inside the result; it
// reads files only and never fails.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.hpp"

namespace qenc::agent {

// Reads the files anew on every call. The result's "status" is
// "unavailable" (no description found), "invalid" (unreadable, not JSON, or
// not an object), or "incomplete", "stale" or "observed".
json::Value collect_build_facts(const std::optional<std::filesystem::path>& project,
                                const std::optional<std::filesystem::path>& build);

// One zafconfig line: NAME=value, or "# NAME is not set" for "n". Comments,
// blank lines and lines without "=" give nothing.
std::optional<std::pair<std::string, std::string>> parse_zafconfig_line(std::string_view line);

// One CMakeCache.txt line NAME:TYPE=value, the value converted.
std::optional<std::pair<std::string, json::Value>> parse_cache_line(std::string_view line);

// ZAF_TARGET, QENC_EXECUTABLE, QEN_* and CMAKE_PROJECT_* (case-sensitive).
bool is_recorded_cache_key(std::string_view name);

// "y" -> true, "n" -> false, "\"text\"" -> "text" (two characters or more,
// nothing unescaped), anything else the text itself (numbers stay strings).
json::Value config_value(std::string_view text);

}  // namespace qenc::agent
