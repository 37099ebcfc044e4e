#pragma once
// The driver's file access: the shared whole-file reads with the driver's
// caps, and the atomic write reported as a driver error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

// A bundle cannot be larger than its u32 size fields allow, so no member or
// bundle file worth reading is larger either.
inline constexpr std::uint64_t kMaxBinaryFileBytes = 0xFFFFFFFFull;
// Execution plans and other JSON sidecars.
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{256} << 20;

using ReadError = files::IoError;

inline std::expected<std::vector<std::uint8_t>, ReadError> read_file_bytes(
    const std::filesystem::path& path, std::uint64_t max_bytes = kMaxBinaryFileBytes) {
    return files::read_file_bytes(path, max_bytes);
}

inline std::expected<std::string, ReadError> read_text_file(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes = kMaxTextFileBytes) {
    return files::read_text_file(path, max_bytes);
}

// The atomic write; errors are the operating system's text with nothing added.
inline std::expected<void, DriverError> write_file_atomic_with_parents(const std::filesystem::path& path,
                                                                       std::string_view bytes) {
    auto written = files::write_file_atomic(path, bytes);
    if (!written) return std::unexpected(DriverError{std::move(written.error().message), nullptr});
    return {};
}

}  // namespace qenc::cli
