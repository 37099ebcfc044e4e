#pragma once
// How every service method reads its parameters, turns paths into state
// keys and derives the target it compiles for.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/service/protocol.hpp"
#include "json/json.hpp"
#include "profile/profile.hpp"
#include "lowering/records/options.hpp"
#include "scene/mod/build.hpp"

namespace qenc::daemon {

// A required text parameter: absent, null or not a string fails with
// "missing field: {name}". Parameters exist only in an object.
std::expected<std::string, ServiceError> required_str_param(const json::Value& params, std::string_view name);

// An optional text parameter: used only when it is a string.
std::optional<std::string> optional_str_param(const json::Value& params, std::string_view name);

// An optional count: used only when it is a non-negative integer token.
std::optional<std::uint64_t> optional_count_param(const json::Value& params, std::string_view name);

// The path made absolute and resolved by the system; the path as given when
// that fails (most often because it does not exist yet).
std::filesystem::path canonical_path(const std::filesystem::path& path);

// What every compiling method builds for.
struct ServiceTarget {
    profile::Profile profile;
    lower::SlotLimits limits;
};

// pixelFormat (default "rgb565", case-sensitive) gives the host profile;
// maxFontPacks (default 32, at most 65535, 0 kept) the font-pack limit; the
// other slot limits are the command line's defaults.
std::expected<ServiceTarget, ServiceError> service_target(const json::Value& params);

// What the service builds a scene with: the target's slot limits, the
// command line's default optimiser switches, no debug names.
scene::BuildOptions build_options(const ServiceTarget& target);

}  // namespace qenc::daemon
