/*
 * Builds the profile of a compile from the target options, in stages. resolve_target first refuses
 * option combinations that contradict each other, then from_source picks one of three origins, and
 * apply_disable_jpeg edits the result last, so it acts alike on all three. Failures travel as a
 * TargetFailure, and only the host branch of from_source puts a Diagnostic in it.
 * resolve_target_profile is the outer layer: it records file reads and splits the two kinds of
 * failure.
 */
#include "main/target.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "main/output.hpp"
#include "main/text_lists.hpp"
#include "unicode/text.hpp"

namespace qenc::cli {

namespace {

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The size test comes first because the loop indexes both strings by the length of a. Only A-Z
// folds, independent of the locale, so "JPEG_A8" equals "jpeg_a8".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Returns the whole expected type, not just the error, so both profile branches of from_source can
// return the call directly.
std::expected<profile::Profile, TargetFailure> profile_failure(const profile::ProfileError& error) {
    return std::unexpected(TargetFailure{boxed_error_message(error)});
}

std::expected<profile::Profile, TargetFailure> from_source(const TargetOptions& o) {
    if (o.profile) {
        // The profile file names its own pixel format; the option is not used.
        // Named on the command line, it may come through a stream, as a scene may.
        auto loaded = profile::Profile::load(*o.profile, files::Streams::Own);
        if (!loaded) return profile_failure(loaded.error());
        // The option wins over the budget in the file; without it the loaded value stays.
        if (o.image_cache_bytes) loaded->image_cache_budget_bytes = *o.image_cache_bytes;
        return std::move(*loaded);
    }
    if (o.platform_soc) {
        // The pixel format goes in as raw text, so a failure over it comes back as a ProfileError
        // and ends up as a DriverError, not as the Diagnostic of the host branch.
        auto derived = profile::Profile::from_platform(*o.platform_soc, o.pixel_format, o.psram, o.software_jpeg,
                                                       o.hardware_jpeg, o.vxa, o.dma2d, o.image_cache_bytes);
        if (!derived) return profile_failure(derived.error());
        return std::move(*derived);
    }
    auto format = parse_pixel_format(o.pixel_format);
    if (!format) return std::unexpected(TargetFailure{std::move(format.error())});
    profile::Profile host = profile::Profile::default_host(*format);
    if (o.image_cache_bytes) host.image_cache_budget_bytes = *o.image_cache_bytes;
    return host;
}

}  // namespace

bool is_jpeg_codec(std::string_view name) noexcept {
    return equals_ignoring_ascii_case(name, "jpeg") || equals_ignoring_ascii_case(name, "jpeg_a8");
}

std::expected<profile::PixelFormat, diagnostics::Diagnostic> parse_pixel_format(std::string_view name) {
    if (name == "rgb565") return profile::PixelFormat::Rgb565;
    if (name == "rgb888") return profile::PixelFormat::Rgb888;
    if (name == "argb8888") return profile::PixelFormat::Argb8888;
    return std::unexpected(diagnostics::Diagnostic::error_with(
        "QENC-RS-PIXEL-FORMAT",
        fmt::format("unsupported pixel format: {}; expected rgb565, rgb888 or argb8888", text::quoted(name))));
}

// On failure the profile is already changed: the flags are cleared and the capability facts moved
// out. The caller must drop it then, as resolve_target does.
std::expected<void, DriverError> apply_disable_jpeg(profile::Profile& profile) {
    profile.image_auto_allow_lossy = false;
    profile.hardware_jpeg = false;
    profile.animation_speed_hardware_jpeg = false;

    nlohmann::json facts = profile.capability ? std::move(*profile.capability) : nlohmann::json::object();
    if (auto kept = disable_jpeg_codecs(facts); !kept) return std::unexpected(std::move(kept.error()));
    // Looked up only after disable_jpeg_codecs, which may replace the facts with a new object. An
    // existing "acceleration" object gets the entry; a missing one is not created.
    const auto acceleration = facts.find("acceleration");
    if (acceleration != facts.end() && acceleration->is_object()) (*acceleration)["jpeg"] = "unavailable";
    profile.capability.emplace(std::move(facts));
    return {};
}

std::expected<profile::Profile, TargetFailure> resolve_target(const TargetOptions& o) {
    if (o.profile && o.platform_soc) {
        return std::unexpected(
            TargetFailure{error_from_message("--profile and --platform-soc are mutually exclusive")});
    }
    // With --profile and a capability flag but no SoC, this check is the one that refuses, since
    // the profile branch would otherwise ignore the flag.
    const bool any_capability = o.psram || o.software_jpeg || o.hardware_jpeg || o.vxa || o.dma2d;
    if (!o.platform_soc && any_capability) {
        return std::unexpected(TargetFailure{error_from_message("platform capability flags require --platform-soc")});
    }
    auto resolved = from_source(o);
    if (!resolved || !o.disable_jpeg) return resolved;
    if (auto disabled = apply_disable_jpeg(*resolved); !disabled) {
        return std::unexpected(TargetFailure{std::move(disabled.error())});
    }
    return resolved;
}

std::expected<profile::Profile, DriverError> resolve_target_profile(const TargetOptions& options,
                                                                   files::ReadRecord* read) {
    // Set up before resolve_target because the reads happen inside it; left empty when the caller
    // passes no record.
    std::optional<files::RecordingReads> recording;
    if (read != nullptr) recording.emplace(*read);
    auto resolved = resolve_target(options);
    if (resolved) return std::move(*resolved);
    if (auto* rejected = std::get_if<diagnostics::Diagnostic>(&resolved.error())) {
        fail_with_diagnostics(std::span<const diagnostics::Diagnostic>(rejected, 1));
    }
    // Relies on fail_with_diagnostics not returning: past that branch the variant holds a
    // DriverError, and std::get would throw on a Diagnostic.
    return std::unexpected(std::get<DriverError>(std::move(resolved.error())));
}

}  // namespace qenc::cli
