#pragma once
// Writing a package file so that it is never seen half-written: a temporary
// file beside the target, synced, then renamed onto it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/files.hpp"

namespace qenc::assets {

// A path without a file name fails with an invalid-input error "output needs
// a filename"; otherwise the shared atomic write (a failure leaves the
// target as it was and removes the temporary file).
std::expected<void, files::IoError> write_atomic(const std::filesystem::path& path, std::string_view bytes);
std::expected<void, files::IoError> write_atomic(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace qenc::assets
