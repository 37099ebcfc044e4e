#pragma once
// The pieces of Profile::load: typed readers of the profile file's keys, the
// artifact reader and the date rule of calibration artifacts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "profile/profile.hpp"
#include "profile/yaml.hpp"

namespace qenc::profile {

// Caps: a profile is a few dozen lines; artifacts may carry measurement data.
inline constexpr std::uint64_t max_profile_file_bytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t max_artifact_file_bytes = std::uint64_t{16} << 20;

// Each reader looks `key` up in the root mapping. An absent key gives no
// value; a present key of the wrong type gives the message text
// "profile {key} must be ...".
std::expected<std::optional<std::uint32_t>, std::string> read_u32(const yaml::Node& root, std::string_view key);
// As read_u32, but the text "auto" is also accepted and yields 0.
std::expected<std::optional<std::uint32_t>, std::string> read_u32_or_auto(const yaml::Node& root,
                                                                          std::string_view key);
// A view into the tree; the caller copies it.
std::expected<std::optional<std::string_view>, std::string> read_string(const yaml::Node& root, std::string_view key);
std::expected<std::optional<bool>, std::string> read_bool(const yaml::Node& root, std::string_view key);

// Reads the JSON artifact named by `key` ("capability" or "calibration"),
// resolved as resolve_artifact_path does, and checks its
// schema_version. An absent key gives an empty result.
std::expected<OptionalJson, ProfileError> read_artifact(const std::filesystem::path& profile_path,
                                                        const yaml::Node& root, std::string_view key);

// The artifact path as it is read: absolute paths unchanged, others joined to
// the profile path's parent, or left as written (found from the working
// folder) when the profile path names one of the process's own descriptors.
std::filesystem::path resolve_artifact_path(const std::filesystem::path& profile_path,
                                            const std::filesystem::path& artifact);

// YYYY-MM-DD with a real calendar day (proleptic Gregorian; year 0000 is leap).
bool is_calendar_date(std::string_view text) noexcept;

}  // namespace qenc::profile
