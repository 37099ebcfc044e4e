#pragma once
// Reading the files a profile names: only regular files, only up to a size
// cap, only UTF-8 text. Failures keep the operating system's error code with
// a display text that does not name the path (callers add it where their
// messages want it).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace qenc::profile {

struct IoError {
    std::error_code code;
    std::string message;  // e.g. "No such file or directory"
};

// Caps: a profile is a few dozen lines; artifacts may carry measurement data.
inline constexpr std::uint64_t max_profile_file_bytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t max_artifact_file_bytes = std::uint64_t{16} << 20;

// The whole file as text. Fails when it cannot be opened or read, is not a
// regular file, holds more than max_bytes bytes or is not valid UTF-8.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// A path as shown in messages: its bytes as given, with any byte sequence
// that is not UTF-8 shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace qenc::profile
