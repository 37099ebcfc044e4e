#pragma once
// How much flash and RAM a build's output needs: the machine-readable
// "qenc: resource-usage" lines (space-separated key=value pairs that build
// scripts parse) and the human summary of a compiled bundle.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/driver_error.hpp"
#include "profile/profile.hpp"
#include "requirements/requirements.hpp"

namespace qenc::cli {

// "{}B", "{:.1}KiB" or "{:.1}MiB": the value below 1024, or divided by 1024
// up to 1048575, or by 1048576 from there on.
std::string compact_size(std::uint64_t bytes);
// The same with a space before the unit: "{} B", "{:.1} KiB", "{:.1} MiB".
std::string spaced_size(std::uint64_t bytes);
// Decimal digits with "," between groups of three: 1234567 -> "1,234,567".
std::string grouped_count(std::uint64_t count);

// The byte figures of one built scene.
struct SceneResourceFigures {
    std::string scene_name;  // the build output's scene name
    std::uint64_t qsb_bytes = 0;
    std::uint64_t image_bytes = 0;
    std::uint64_t font_bytes = 0;
    std::uint64_t other_resource_bytes = 0;
    std::uint32_t animation_frame_bytes = 0;

    // Counts one compiled resource by its member name: ".qrb" names are
    // images, ".qfb" names fonts, anything else other resources.
    void add_resource(std::string_view member_name, std::uint64_t bytes);
};

// The scene line, with its line feed. `qmd_bytes` is the size of the scene's
// component descriptor (0 when none was written); `bundle_bytes` is given
// when the build also wrote a bundle.
std::string resource_usage_line(const SceneResourceFigures& scene, std::uint64_t qmd_bytes,
                                std::optional<std::uint64_t> bundle_bytes, const profile::Profile& profile,
                                const std::filesystem::path& reports_dir);
// The print functions write to `stream`: standard output, or standard error
// when standard output is one of the command's outputs (text_stream_beside).
std::expected<void, DriverError> print_resource_usage(std::FILE* stream, const SceneResourceFigures& scene,
                                                      std::uint64_t qmd_bytes,
                                                      std::optional<std::uint64_t> bundle_bytes,
                                                      const profile::Profile& profile,
                                                      const std::filesystem::path& reports_dir);

// The bundle line, with its line feed. `cache_by_default` is the effective
// profile's image-cache switch.
std::string bundle_resource_usage_line(const std::filesystem::path& bundle_path, std::uint64_t bundle_bytes,
                                       std::uint64_t scene_count, std::uint32_t animation_frame_peak_bytes,
                                       const profile::Profile& profile, bool cache_by_default,
                                       const std::filesystem::path& reports_dir);
std::expected<void, DriverError> print_bundle_resource_usage(std::FILE* stream,
                                                             const std::filesystem::path& bundle_path,
                                                             std::uint64_t bundle_bytes, std::uint64_t scene_count,
                                                             std::uint32_t animation_frame_peak_bytes,
                                                             const profile::Profile& profile, bool cache_by_default,
                                                             const std::filesystem::path& reports_dir);

// The thirteen-line human summary, without a final line feed.
std::string resource_summary_text(const std::filesystem::path& bundle_path, std::uint64_t bundle_bytes,
                                  std::uint64_t scene_count, std::uint32_t animation_frame_peak_bytes,
                                  const profile::Profile& profile, bool cache_by_default,
                                  const std::filesystem::path& reports_dir);

// True when QENC_RESOURCE_SUMMARY holds exactly "pretty".
bool resource_summary_is_pretty();

// "qenc: Derived scene needs: ..." with its line feed, from a bundle's merged
// requirements.
std::string derived_scene_needs_line(const requirements::BundleRequirements& needs);

// The closing report of pack and compile: with the pretty switch, the derived
// needs line and the summary (each ending in a line feed); otherwise the
// bundle line.
std::string bundle_resource_report(bool pretty, const requirements::BundleRequirements& needs,
                                   const std::filesystem::path& bundle_path, std::uint64_t bundle_bytes,
                                   std::uint64_t scene_count, std::uint32_t animation_frame_peak_bytes,
                                   const profile::Profile& profile, bool cache_by_default,
                                   const std::filesystem::path& reports_dir);
// The same report for the environment's switch, on `stream`.
std::expected<void, DriverError> print_bundle_resource_report(std::FILE* stream,
                                                              const requirements::BundleRequirements& needs,
                                                              const std::filesystem::path& bundle_path,
                                                              std::uint64_t bundle_bytes, std::uint64_t scene_count,
                                                              std::uint32_t animation_frame_peak_bytes,
                                                              const profile::Profile& profile, bool cache_by_default,
                                                              const std::filesystem::path& reports_dir);

}  // namespace qenc::cli
