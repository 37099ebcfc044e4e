#pragma once
// File access shared by every module: whole-file reads of regular files with
// a size cap, the display form of paths in messages, and the atomic write
// for outputs that must never be seen half-written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qenc::files {

// A failure: the operating system's code and the text shown to users (the
// code's own text, or why the file was refused). The path is not part of the
// text; callers add it where their messages want it.
struct IoError {
    std::error_code code;
    std::string message;
};

// The whole file. Only regular files are read (a directory fails with the
// operating system's "Is a directory", a FIFO or device with "not a regular
// file"); a file larger than `max_bytes` is refused.
std::expected<std::vector<std::uint8_t>, IoError> read_file_bytes(const std::filesystem::path& path,
                                                                  std::uint64_t max_bytes);

// As read_file_bytes, and the bytes must be valid UTF-8.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// A path as shown in messages: its bytes as given, with any byte sequence
// that is not UTF-8 shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Creates the target's missing parent directories, writes the bytes to an
// exclusively created temporary file beside the target, syncs it and renames
// it onto the target. On failure the temporary file is removed and the
// target is untouched (directories already created stay).
std::expected<void, IoError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qenc::files
