/*
 * Builds the execution plan as one JSON object and, on request, as text. The document function
 * gathers its parts from the resource list: decode entries and font facts come from the plan entry
 * helpers, usage and budget figures from the usage helpers, and requirements serialise themselves.
 * The text function calls the document function and only adds formatting, so both forms carry the
 * same data. Nothing is kept between calls, and the resources are only read.
 */
#include "reports/plan.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "reports/plan_entries.hpp"
#include "reports/usage.hpp"
#include "core/version.hpp"

namespace qenc::codegen {

namespace {

// Selected members of an optional record, each null when missing; null
// altogether without a record, and all-null for a record that is not an
// object.
json::Value record_members(const profile::OptionalJson& record,
                           std::span<const std::pair<std::string_view, std::string_view>> members) {
    if (!record) return nullptr;
    json::Value out = json::Value::object();
    // Each pair is the key to write and the key to read, and the two may differ: with "soc" and
    // "target", the record's "target" value appears in the plan as "soc".
    for (const auto& [key, source_key] : members) {
        const json::Value* value = json::member(*record, source_key);
        // A missing member still gets its key with an explicit null, so the set of keys in the
        // plan doesn't depend on what the record holds.
        out[std::string(key)] = value != nullptr ? *value : json::Value(nullptr);
    }
    return out;
}

json::Value profile_object(const profile::Profile& profile) {
    json::Value out = json::Value::object();
    out["animation_frame_budget_bytes"] = profile.animation_frame_budget_bytes;
    out["animation_max_players"] = profile.animation_max_players;
    out["animation_speed_hardware_jpeg"] = profile.animation_speed_hardware_jpeg;
    // The id is written as text, zero-padded to eight hex digits, so 42 becomes "0x0000002a".
    out["id"] = fmt::format("0x{:08x}", profile.target_profile_id);
    out["image_auto_allow_lossy"] = profile.image_auto_allow_lossy;
    out["image_auto_min_pixels"] = profile.image_auto_min_pixels;
    out["image_auto_min_savings_percent"] = profile.image_auto_min_savings_percent;
    out["image_cache_budget_bytes"] = profile.image_cache_budget_bytes;
    out["image_cache_enabled"] = profile.image_cache_enabled;
    out["image_codec"] = std::string(profile::image_codec_mode_name(profile.image_codec));
    out["name"] = profile.name;
    out["pixel_format"] = std::string(profile::pixel_format_name(profile.pixel_format));
    return out;
}

}  // namespace

json::Value execution_plan_document(std::string_view scene, std::string_view source, const profile::Profile& profile,
                                    std::uint32_t content_id, const requirements::BundleRequirements& requirements,
                                    std::span<const scene::CompiledResource> resources) {
    // Every pair is kept, repeated ids included, in build order among equal ids.
    json::Value entries = json::Value::array();
    // The pairs point at facts inside the resources, so nothing is copied here. Two pairs with id
    // 7 give two entries, while the usage summary below counts id 7 once, so the two figures can
    // differ.
    for (const auto& [id, meta] : resource_pairs_by_id(resources)) {
        entries.push_back(emit_execution_plan_entries(id, *meta, profile));
    }

    json::Value fonts = json::Value::array();
    for (const scene::CompiledResource& resource : resources) {
        // Fonts are told apart by their codec alone. Resources without facts are skipped first,
        // because the codec can't be read without them.
        if (!resource.meta || resource.meta->codec != "font") continue;
        if (auto font = font_asset_json(resource)) fonts.push_back(std::move(*font));
    }

    static constexpr std::pair<std::string_view, std::string_view> kTarget[] = {
        {"board", "board"}, {"panel", "panel"}, {"soc", "target"}};
    static constexpr std::pair<std::string_view, std::string_view> kCalibration[] = {
        {"board", "board"}, {"measured_at", "measured_at"}, {"status", "status"}};

    json::Value plan = json::Value::object();
    plan["calibration"] = record_members(profile.calibration, kCalibration);
    plan["content_id"] = fmt::format("0x{:08x}", content_id);
    // Only the presence of a capability record decides this word; its contents are not looked at.
    plan["decision_quality"] = profile.capability ? "capability_validated" : "conservative_uncalibrated";
    plan["fonts"] = std::move(fonts);
    plan["image_usage"] = image_usage_summary(resources);
    plan["profile"] = profile_object(profile);
    plan["qenc_version"] = std::string(kVersion);
    plan["requirements"] = requirements.to_json();
    plan["resource_budget"] =
        resource_budget_summary(resources, profile.image_cache_budget_bytes, profile.image_cache_enabled);
    plan["resources"] = std::move(entries);
    plan["scene"] = std::string(scene);
    plan["schema_version"] = 2;
    plan["source"] = std::string(source);
    plan["target"] = record_members(profile.capability, kTarget);
    return plan;
}

std::string execution_plan_text(std::string_view scene, std::string_view source, const profile::Profile& profile,
                                std::uint32_t content_id, const requirements::BundleRequirements& requirements,
                                std::span<const scene::CompiledResource> resources) {
    std::string text =
        json::to_pretty(execution_plan_document(scene, source, profile, content_id, requirements, resources));
    text += '\n';
    return text;
}

}  // namespace qenc::codegen
