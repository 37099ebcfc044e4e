#pragma once
// Reading the files a profile names goes through the shared file helpers;
// these are the caps for profile files and their artifacts.

#include <cstdint>

#include "core/files.hpp"

namespace qenc::profile {

using files::display_path;
using files::IoError;
using files::read_text_file;

// Caps: a profile is a few dozen lines; artifacts may carry measurement data.
inline constexpr std::uint64_t max_profile_file_bytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t max_artifact_file_bytes = std::uint64_t{16} << 20;

}  // namespace qenc::profile
