/*
 * Builds a profile from build-time facts about a chip instead of a profile file. The target and
 * pixel format are normalised and checked, then the presence of PSRAM selects a set of alignments,
 * thresholds and budgets. From the same inputs a capability document is put together in memory,
 * and both go into a ProfileBuilder whose build step applies the remaining defaults and range
 * checks.
 */
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "profile/profile.hpp"
#include "unicode/text.hpp"
#include "unicode/unicode.hpp"

namespace qenc::profile {

namespace {

bool is_ascii_alnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Expects lower-cased input, since the prefix test is case-sensitive. The bare text "noxa" passes;
// a dash, a space or a non-ASCII byte makes the target invalid.
bool is_valid_target(std::string_view target) noexcept {
    if (!target.starts_with("noxa")) return false;
    for (char c : target) {
        if (!is_ascii_alnum(c)) return false;
    }
    return true;
}

json::Value text_array(std::initializer_list<std::string_view> items) {
    json::Value a = json::Value::array();
    for (std::string_view s : items) a.push_back(std::string(s));
    return a;
}

}  // namespace

std::expected<Profile, ProfileError> Profile::from_platform(std::string_view target_in, std::string_view format_in,
                                                            bool psram, bool software_jpeg, bool hardware_jpeg,
                                                            bool vxa, bool dma2d,
                                                            std::optional<std::uint32_t> image_cache_override) {
    // 1. Normalise: trim White_Space, then full lower-casing.
    const std::string target = unicode::to_lower(unicode::trim(target_in));
    const std::string format = unicode::to_lower(unicode::trim(format_in));

    // 2.-3.
    if (!is_valid_target(target)) {
        return std::unexpected(
            ProfileError::validation(fmt::format("invalid NOX-ZAF target {}; expected noxa*", text::quoted(target))));
    }
    // Narrower than ProfileBuilder::build, which also knows argb8888.
    if (format != "rgb565" && format != "rgb888") {
        return std::unexpected(ProfileError::validation(
            fmt::format("platform profiles require pixel_format rgb565 or rgb888, got {}", text::quoted(format))));
    }

    // 4. Memory class.
    const std::string_view memory = psram ? "psram" : "internal";
    const std::uint32_t alignment = psram ? 64 : 4;
    const std::uint32_t auto_min_pixels = psram ? 4096 : 16384;
    // With PSRAM the JPEG flag decides: 15 percent with hardware decoding, 25 without. Without
    // PSRAM the flag plays no part and the target decides: 65 for "noxat", 50 for others.
    const std::uint32_t savings = psram ? (hardware_jpeg ? 15 : 25) : (target == "noxat" ? 65 : 50);
    const std::uint32_t class_cache = psram ? 2097152 : 98304;
    const std::uint32_t frame_budget = psram ? 2097152 : 65536;

    // 5.-6. An override of 0 keeps the class budget, so the budget is never 0 here.
    const std::uint32_t cache =
        image_cache_override && *image_cache_override != 0 ? *image_cache_override : class_cache;
    // One result drives both the codec list and the acceleration entry below, so the two cannot
    // contradict each other.
    const bool jpeg_available = cache != 0 && (software_jpeg || hardware_jpeg);

    // 7.-9. Capability document.
    json::Value codecs = text_array({"store", "qoi", "rle16", "rle16_a8", "rle32", "png", "anim_qoi"});
    if (jpeg_available) {
        codecs.push_back("jpeg");
        codecs.push_back("jpeg_a8");
    }
    json::Value alpha_modes = text_array({"opaque", "a8_plane"});
    if (format == "rgb888") alpha_modes.push_back("straight");

    json::Value acceleration = json::Value::object();
    // Hardware wins when both JPEG flags are set.
    acceleration["jpeg"] = !jpeg_available ? "unavailable" : (hardware_jpeg ? "hardware" : "software");
    acceleration["vxa"] = vxa ? "enabled" : "unavailable";
    acceleration["dma2d"] = dma2d ? "enabled" : "unavailable";
    acceleration["memory"] = std::string(memory);

    // Carries schema_version 1 and the members check_capability requires of a capability read from
    // disk. That check does not run on this path, so a member newly required there has to be added
    // here by hand.
    json::Value cap = json::Value::object();
    cap["schema_version"] = std::uint64_t{1};
    cap["board"] = fmt::format("{}-effective-build", target);
    cap["target"] = target;
    cap["panel"] = "application-defined";
    cap["zaf_revision"] = "effective-build";
    cap["pixel_formats"] = json::Value::array({format});
    cap["codecs"] = std::move(codecs);
    cap["alpha_modes"] = std::move(alpha_modes);
    cap["acceleration"] = std::move(acceleration);

    // 10. Builder.
    ProfileBuilder b;
    // For example "noxat_rgb565_psram" or "noxat_rgb565_internal".
    b.name = fmt::format("{}_{}_{}", target, format, memory);
    b.pixel_format = format;
    b.image_codec = "auto";
    b.resource_alignment = alignment;
    b.stride_alignment = alignment;
    // Zero in both dimensions selects automatic tiles; setting just one of them to 0 would make
    // build fail.
    b.tile_width = 0;
    b.tile_height = 0;
    b.image_auto_min_pixels = auto_min_pixels;
    b.image_auto_min_savings_percent = savings;
    b.image_cache_budget_bytes = cache;
    b.animation_frame_budget_bytes = frame_budget;
    b.image_auto_allow_lossy = true;
    b.hardware_jpeg = hardware_jpeg;
    b.capability = OptionalJson(std::move(cap));
    // Fields left unset take the builder's defaults, among them a JPEG quality of 85 and 4
    // animation players.
    return ProfileBuilder::build(std::move(b));
}

}  // namespace qenc::profile
