/*
 * Reads request parameters and derives from them the target and options that scenes are built
 * with. Optional parameters of the wrong type count as absent, while a required text that is
 * missing or mistyped becomes an error.
 */
#include "daemon/service/params.hpp"

#include <algorithm>

#include "core/path_resolver.hpp"
#include "scene/mod/pixel_format.hpp"

namespace qenc::daemon {

std::expected<std::string, ServiceError> required_str_param(const json::Value& params, std::string_view name) {
    if (const std::string* text = json::string_member(params, name)) return *text;
    return std::unexpected(ServiceError::missing_field(name));
}

std::optional<std::string> optional_str_param(const json::Value& params, std::string_view name) {
    if (const std::string* text = json::string_member(params, name)) return *text;
    return std::nullopt;
}

std::optional<std::uint64_t> optional_count_param(const json::Value& params, std::string_view name) {
    const json::Value* value = json::member(params, name);
    if (value == nullptr) return std::nullopt;
    return json::as_u64(*value);
}

// State maps are keyed by this result, so code that stores or looks up a path there must pass it
// through here first.
std::filesystem::path canonical_path(const std::filesystem::path& path) {
    return files::canonical(path).value_or(path);
}

std::expected<ServiceTarget, ServiceError> service_target(const json::Value& params) {
    // A pixelFormat that is not a string falls back to rgb565, but an unknown name is an error.
    const std::string name = optional_str_param(params, "pixelFormat").value_or("rgb565");
    auto format = scene::parse_pixel_format(name);
    if (!format) return std::unexpected(ServiceError::json(format.error().message));
    ServiceTarget target{profile::Profile::default_host(*format), lower::SlotLimits{}};
    if (const auto packs = optional_count_param(params, "maxFontPacks")) {
        // The cap is applied before narrowing: 70000 becomes 65535, and 4294967296 does too
        // instead of wrapping to 0.
        target.limits.max_font_packs = static_cast<std::uint32_t>(std::min<std::uint64_t>(*packs, 65535));
    }
    return target;
}

scene::BuildOptions build_options(const ServiceTarget& target) {
    scene::BuildOptions options;
    options.limits = target.limits;
    return options;
}

}  // namespace qenc::daemon
