#pragma once
// Whole-file reads with a size cap and the atomic file write of the driver:
// outputs that must never be seen half-written go to a unique temporary file
// beside the target, are synced, and are renamed into place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "main/driver_error.hpp"

namespace qenc::cli {

// A bundle cannot be larger than its u32 size fields allow, so no member or
// bundle file worth reading is larger either.
inline constexpr std::uint64_t kMaxBinaryFileBytes = 0xFFFFFFFFull;
// Execution plans and other JSON sidecars.
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{256} << 20;

// A read failure: the operating system's code and the text shown to users
// (the code's own text, or a description of why the file was refused).
struct ReadError {
    std::error_code code;
    std::string message;
};

// The whole file. Only regular files are read (a directory fails with the
// operating system's "Is a directory"); a file larger than `max_bytes` is
// refused.
std::expected<std::vector<std::uint8_t>, ReadError> read_file_bytes(const std::filesystem::path& path,
                                                                    std::uint64_t max_bytes = kMaxBinaryFileBytes);

// As read_file_bytes, and the bytes must be valid UTF-8.
std::expected<std::string, ReadError> read_text_file(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes = kMaxTextFileBytes);

// Creates the target's missing parent directories, then writes the bytes to
// an exclusively created temporary file beside the target, syncs it and
// renames it onto the target. On failure the temporary file is removed and
// the target is untouched (directories already created stay). Errors are the
// operating system's text with nothing added.
std::expected<void, DriverError> write_file_atomic_with_parents(const std::filesystem::path& path,
                                                                std::string_view bytes);

}  // namespace qenc::cli
