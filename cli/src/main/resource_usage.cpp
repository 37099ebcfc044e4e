/*
 * Turns the size figures of a compiled scene or bundle into the text printed about them. A scene
 * gets one line of key=value fields; a bundle gets such a line or a longer summary for people,
 * chosen by an environment variable. Building the text is kept apart from writing it: the print
 * functions only pass the finished string to write_text and return its failure. A scene's resource
 * sizes have to be gathered through add_resource before its line is made.
 */
#include "main/resource_usage.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "main/output.hpp"
#include "main/utilities.hpp"
#include "core/files.hpp"

namespace qenc::cli {

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1048576;

// The unit is chosen from the exact byte count and rounding comes after: without a gap, 512 gives
// "512B", 1536 gives "1.5KiB", and 1048575, one byte short of a MiB, still shows as "1024.0KiB".
// MiB is the largest unit, so bigger sizes just get more digits.
std::string size_text(std::uint64_t bytes, std::string_view gap) {
    const double v = static_cast<double>(bytes);
    if (bytes < kKiB) return fmt::format("{:.0f}{}B", v, gap);
    if (bytes < kMiB) return fmt::format("{:.1f}{}KiB", v / 1024.0, gap);
    return fmt::format("{:.1f}{}MiB", v / 1048576.0, gap);
}

std::string shown(const std::filesystem::path& path) { return files::display_path(path); }

// The memory placement text of the capability facts, when there is one.
std::optional<std::string> memory_placement(const profile::Profile& profile) {
    // Each level is checked before it is entered, because a key may be missing or hold another
    // type, and get<std::string> throws on a value that is not a string. Such facts count as no
    // placement at all.
    if (!profile.capability) return std::nullopt;
    const nlohmann::json& facts = *profile.capability;
    if (!facts.is_object()) return std::nullopt;
    const auto acceleration = facts.find("acceleration");
    if (acceleration == facts.end() || !acceleration->is_object()) return std::nullopt;
    const auto memory = acceleration->find("memory");
    if (memory == acceleration->end() || !memory->is_string()) return std::nullopt;
    return memory->get<std::string>();
}

std::string animation_text(std::uint32_t peak, std::uint32_t budget) {
    const double percent = 100.0 * static_cast<double>(peak) / static_cast<double>(budget);
    // The smaller value is subtracted from the larger in both branches, as the sizes are unsigned
    // and would wrap. A peak of 3072 against 2048 reads "150.0% used, 1.0 KiB over limit"; 1536
    // against 2048 reads "75.0% used, 512 B headroom". An exact fit takes the second form with "0
    // B headroom".
    if (peak > budget) {
        return fmt::format("{} peak / {} limit ({:.1f}% used, {} over limit)", spaced_size(peak), spaced_size(budget),
                           percent, spaced_size(peak - budget));
    }
    return fmt::format("{} peak / {} limit ({:.1f}% used, {} headroom)", spaced_size(peak), spaced_size(budget),
                       percent, spaced_size(budget - peak));
}

std::string image_cache_text(const std::optional<std::string>& placement, std::uint32_t budget, bool cache_by_default) {
    std::string_view prefix;
    // Comparing an empty optional with a string gives false, so a missing or unfamiliar placement
    // simply leaves the prefix empty.
    if (placement == "psram")
        prefix = "PSRAM, ";
    else if (placement == "internal")
        prefix = "internal RAM, ";
    // A budget of 0 is shown as an automatic budget, not as a limit of zero bytes.
    const std::string budget_text =
        budget == 0 ? std::string("automatic runtime budget") : fmt::format("{} profile limit", spaced_size(budget));
    if (cache_by_default) return fmt::format("{}enabled by default; {}, allocated on demand", prefix, budget_text);
    return fmt::format("{}disabled by default; {} if enabled", prefix, budget_text);
}

}  // namespace

// Without a gap the size stays one word inside a key=value line.
std::string compact_size(std::uint64_t bytes) { return size_text(bytes, ""); }

std::string spaced_size(std::uint64_t bytes) { return size_text(bytes, " "); }

std::string grouped_count(std::uint64_t count) {
    const std::string digits = fmt::format("{}", count);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t remaining = digits.size() - i;
        // A comma goes before a digit when the count of digits from it to the end is a multiple of
        // three. In 1234567 that holds with 6 and with 3 left, giving "1,234,567"; the test on `i`
        // keeps 123456 from starting with a comma.
        if (i > 0 && remaining % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

void SceneResourceFigures::add_resource(std::string_view member_name, std::uint64_t bytes) {
    // Only the ending of the name decides, and case matters. A name with neither ending still
    // counts, under the other resources, so its bytes are not missing from the total.
    if (member_name.ends_with(".qrb"))
        image_bytes = num::sat_add(image_bytes, bytes);
    else if (member_name.ends_with(".qfb"))
        font_bytes = num::sat_add(font_bytes, bytes);
    else
        other_resource_bytes = num::sat_add(other_resource_bytes, bytes);
}

std::string resource_usage_line(const SceneResourceFigures& scene, std::uint64_t qmd_bytes,
                                std::optional<std::uint64_t> bundle_bytes, const profile::Profile& profile,
                                const std::filesystem::path& reports_dir) {
    // The total covers the scene's own parts; bundle_bytes is not added and appears as a separate
    // field.
    std::uint64_t total = scene.qsb_bytes;
    for (const std::uint64_t part : {scene.image_bytes, scene.font_bytes, qmd_bytes, scene.other_resource_bytes})
        total = num::sat_add(total, part);
    // The fragment brings its own leading space, so without a bundle the line shows neither empty
    // fields nor a double space.
    const std::string bundle =
        bundle_bytes ? fmt::format(" bundle_bytes={} bundle={}", *bundle_bytes, compact_size(*bundle_bytes)) : "";
    // Arguments match the placeholders by position alone. Pairs such as output_bytes and output
    // show one value twice, exact and rounded, and have to be changed together.
    return fmt::format(
        "qenc: resource-usage scene={} output_bytes={} output={} qsb_bytes={} image_bytes={} font_bytes={} "
        "qmd_bytes={} other_resource_bytes={} animation_frame_bytes={} animation_frame={} "
        "animation_frame_budget_bytes={} image_cache_budget_bytes={}{} reports={}\n",
        scene_symbol(scene.scene_name), total, compact_size(total), scene.qsb_bytes, scene.image_bytes,
        scene.font_bytes, qmd_bytes, scene.other_resource_bytes, scene.animation_frame_bytes,
        compact_size(scene.animation_frame_bytes), profile.animation_frame_budget_bytes,
        profile.image_cache_budget_bytes, bundle, shown(reports_dir));
}

std::expected<void, DriverError> print_resource_usage(std::FILE* stream, const SceneResourceFigures& scene,
                                                      std::uint64_t qmd_bytes,
                                                      std::optional<std::uint64_t> bundle_bytes,
                                                      const profile::Profile& profile,
                                                      const std::filesystem::path& reports_dir) {
    return write_text(stream, resource_usage_line(scene, qmd_bytes, bundle_bytes, profile, reports_dir));
}

std::string bundle_resource_usage_line(const std::filesystem::path& bundle_path, std::uint64_t bundle_bytes,
                                       std::uint64_t scene_count, std::uint32_t animation_frame_peak_bytes,
                                       const profile::Profile& profile, bool cache_by_default,
                                       const std::filesystem::path& reports_dir) {
    // Three arguments are ready-made fragments that start with a space and fill the second of two
    // adjoining placeholders, as in scenes={}{}. For one scene with a peak of 2048 this reads
    // "scenes=1 animation_frame_peak_bytes=2048 animation_frame_peak=2.0KiB", followed by the
    // budget. Moving an argument would put a value under the wrong key without any error.
    return fmt::format(
        "qenc: resource-usage bundle_bytes={} bundle={} scenes={}{} animation_frame_budget_bytes={}{} "
        "image_cache_budget_bytes={}{} output={}\n",
        bundle_bytes, compact_size(bundle_bytes), scene_count,
        fmt::format(" animation_frame_peak_bytes={} animation_frame_peak={}", animation_frame_peak_bytes,
                    compact_size(animation_frame_peak_bytes)),
        profile.animation_frame_budget_bytes,
        fmt::format(" image_cache_default={}", cache_by_default ? "enabled" : "disabled"),
        profile.image_cache_budget_bytes, fmt::format(" reports={}", shown(reports_dir)), shown(bundle_path));
}

std::expected<void, DriverError> print_bundle_resource_usage(std::FILE* stream,
                                                             const std::filesystem::path& bundle_path,
                                                             std::uint64_t bundle_bytes, std::uint64_t scene_count,
                                                             std::uint32_t animation_frame_peak_bytes,
                                                             const profile::Profile& profile, bool cache_by_default,
                                                             const std::filesystem::path& reports_dir) {
    return write_text(stream, bundle_resource_usage_line(bundle_path, bundle_bytes, scene_count,
                                                         animation_frame_peak_bytes, profile, cache_by_default,
                                                         reports_dir));
}

std::string resource_summary_text(const std::filesystem::path& bundle_path, std::uint64_t bundle_bytes,
                                  std::uint64_t scene_count, std::uint32_t animation_frame_peak_bytes,
                                  const profile::Profile& profile, bool cache_by_default,
                                  const std::filesystem::path& reports_dir) {
    const std::optional<std::string> placement = memory_placement(profile);
    // Only "internal" gets the special wording; "psram", other values and a missing placement
    // share the general one.
    const std::string_view internal_ram =
        placement == "internal" ? "shared by QEN, display and application; total peak not yet determined"
                                : "control/task/DMA needs still require the application and display configuration";
    // Tested in turn: psram, then internal, then the rest, which covers both a profile without the
    // fact and one with an unfamiliar value.
    const std::string_view psram = placement == "psram"
                                       ? "selected by target profile; preferred buffers may fall back to internal RAM"
                                   : placement == "internal" ? "not selected by this target profile"
                                                             : "not specified by target profile";
    // The labels are padded by hand so that the colons line up; a new line needs the same width.
    const std::string lines[] = {
        "qenc: Resource usage estimate",
        fmt::format("qenc:   Target profile      : {} ({})", profile.name,
                    profile::pixel_format_upper_name(profile.pixel_format)),
        fmt::format("qenc:   Scenes              : {}", scene_count),
        fmt::format("qenc:   Bundle flash        : {} ({} bytes)", spaced_size(bundle_bytes),
                    grouped_count(bundle_bytes)),
        fmt::format("qenc:   Animation RAM       : {}",
                    animation_text(animation_frame_peak_bytes, profile.animation_frame_budget_bytes)),
        fmt::format("qenc:   Image cache RAM     : {}",
                    image_cache_text(placement, profile.image_cache_budget_bytes, cache_by_default)),
        fmt::format("qenc:   Output              : {}", shown(bundle_path)),
        fmt::format("qenc:   Detailed reports    : {}", shown(reports_dir)),
        fmt::format("qenc:   Internal RAM        : {}", internal_ram),
        fmt::format("qenc:   PSRAM               : {}", psram),
        "qenc:   Dynamic workload    : runtime data/objects are allowed; undeclared peaks are checked at runtime",
        "qenc:   Estimate scope      : compiler-known resources only",
        "qenc:   Not included        : framebuffers, task stacks, and application allocations",
    };
    std::string out;
    // The separator goes in front of every line but the first, so the result has no line feed at
    // its end. This relies on the first line not being empty, as an empty `out` is what marks the
    // start.
    for (const std::string& line : lines) {
        if (!out.empty()) out.push_back('\n');
        out += line;
    }
    return out;
}

bool resource_summary_is_pretty() {
    // Read anew at every call. Only the exact text "pretty" selects the summary; an unset
    // variable, an empty one or "Pretty" leaves the single line.
    const char* value = std::getenv("QENC_RESOURCE_SUMMARY");
    return value != nullptr && std::string_view(value) == "pretty";
}

std::string derived_scene_needs_line(const requirements::BundleRequirements& needs) {
    return fmt::format(
        "qenc: Derived scene needs: {} scenes, {} lists/wheels, {} text slots outside lists, {} total glyph-run "
        "slots, {} template instances, {} runtime image targets\n",
        needs.scene_count, needs.list_count, needs.text_slots, needs.glyph_run_slots_or_formula(),
        needs.component_instances, needs.dynamic_image_slots);
}

std::string bundle_resource_report(bool pretty, const requirements::BundleRequirements& needs,
                                   const std::filesystem::path& bundle_path, std::uint64_t bundle_bytes,
                                   std::uint64_t scene_count, std::uint32_t animation_frame_peak_bytes,
                                   const profile::Profile& profile, bool cache_by_default,
                                   const std::filesystem::path& reports_dir) {
    // The single line does not use `needs` and already ends in a line feed. In the longer form the
    // derived needs bring their own line feed, while the summary has none and gets one added at
    // the end.
    if (!pretty) {
        return bundle_resource_usage_line(bundle_path, bundle_bytes, scene_count, animation_frame_peak_bytes, profile,
                                          cache_by_default, reports_dir);
    }
    std::string out = derived_scene_needs_line(needs);
    out += resource_summary_text(bundle_path, bundle_bytes, scene_count, animation_frame_peak_bytes, profile,
                                 cache_by_default, reports_dir);
    out.push_back('\n');
    return out;
}

std::expected<void, DriverError> print_bundle_resource_report(std::FILE* stream,
                                                              const requirements::BundleRequirements& needs,
                                                              const std::filesystem::path& bundle_path,
                                                              std::uint64_t bundle_bytes, std::uint64_t scene_count,
                                                              std::uint32_t animation_frame_peak_bytes,
                                                              const profile::Profile& profile, bool cache_by_default,
                                                              const std::filesystem::path& reports_dir) {
    // The environment is consulted here, not in bundle_resource_report, which takes the choice as
    // a parameter and can thus be asked for either form directly.
    return write_text(stream, bundle_resource_report(resource_summary_is_pretty(), needs, bundle_path,
                                                             bundle_bytes, scene_count, animation_frame_peak_bytes,
                                                             profile, cache_by_default, reports_dir));
}

}  // namespace qenc::cli
