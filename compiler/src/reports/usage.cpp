/*
 * Adds up what a scene's compiled resources cost in storage and in decoded memory. The resources
 * are first flattened into pairs of id and facts sorted by id, then reduced to one pair per id,
 * and the image summaries are computed from that reduced list. The budget summary works at two
 * levels: blob and font sizes are counted per compiled resource, payload sizes and source variants
 * per id. Pairs point into the caller's resources, which must outlive them.
 */
#include "reports/usage.hpp"

#include <algorithm>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace qenc::codegen {

std::vector<RegisteredResource> resource_pairs_by_id(std::span<const scene::CompiledResource> resources) {
    std::vector<RegisteredResource> pairs;
    for (const scene::CompiledResource& resource : resources) {
        // The binding is by reference, so the stored address is that of the facts inside the
        // resource. Binding by value would leave a pointer to a loop variable that is gone after
        // each step.
        for (const auto& [id, meta] : resource.entries) pairs.emplace_back(id, &meta);
    }
    // The sort must be stable: registered_resources takes the last pair of equal ids as the
    // winner, and that is the last one built only while build order survives.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const RegisteredResource& a, const RegisteredResource& b) { return a.first < b.first; });
    return pairs;
}

std::vector<RegisteredResource> registered_resources(std::span<const scene::CompiledResource> resources) {
    const std::vector<RegisteredResource> pairs = resource_pairs_by_id(resources);
    // Of each run of equal ids keep the last, which the stable sort left last.
    std::vector<RegisteredResource> unique;
    // There can't be more unique ids than pairs, so this reserve is enough for the whole loop.
    unique.reserve(pairs.size());
    for (const RegisteredResource& pair : pairs) {
        // Comparing with the last kept pair is enough because equal ids are neighbours after the
        // sort. The pairs (3, A), (7, B), (7, C) come out as (3, A), (7, C).
        if (!unique.empty() && unique.back().first == pair.first) {
            unique.back() = pair;
        } else {
            unique.push_back(pair);
        }
    }
    return unique;
}

std::uint64_t static_decode_bytes(const scene::ResourceMeta& meta) {
    // A frame count other than zero marks an animation, whatever its codec is called.
    if (meta.codec == "vector" || meta.codec == "store" || meta.frame_count != 0) return 0;
    return meta.decoded_bytes;
}

std::uint64_t largest_static_decode_bytes(std::span<const RegisteredResource> resources, std::uint64_t start) {
    // The start value is a lower bound, and it is also the result for an empty list.
    std::uint64_t largest = start;
    for (const RegisteredResource& resource : resources) {
        largest = std::max(largest, static_decode_bytes(*resource.second));
    }
    return largest;
}

json::Value image_usage_summary(std::span<const scene::CompiledResource> resources) {
    // The reduced list is used so that an id registered twice is counted once, with the facts that
    // won.
    const std::vector<RegisteredResource> registered = registered_resources(resources);
    std::uint64_t referenced = 0;
    std::uint64_t visible = 0;
    std::uint64_t all_bytes = 0;
    std::uint64_t referenced_bytes = 0;
    std::uint64_t visible_bytes = 0;
    std::uint64_t largest_referenced = 0;
    for (const RegisteredResource& resource : registered) {
        const scene::ResourceMeta& meta = *resource.second;
        const std::uint64_t bytes = static_decode_bytes(meta);
        all_bytes += bytes;
        // The two flags are tested independently, so one resource can add to both the referenced
        // and the visible totals. A vector drawing or animation raises the counts but adds zero
        // bytes.
        if (meta.scene_referenced) {
            ++referenced;
            referenced_bytes += bytes;
            largest_referenced = std::max(largest_referenced, bytes);
        }
        if (meta.initially_visible) {
            ++visible;
            visible_bytes += bytes;
        }
    }
    // The first resource supplies the start value and the rest are compared with it. The empty
    // case is handled apart because neither the front element nor a span from index 1 exists then.
    const std::uint64_t largest =
        registered.empty() ? 0
                           : largest_static_decode_bytes(std::span(registered).subspan(1),
                                                         static_decode_bytes(*registered.front().second));

    json::Value summary = json::Value::object();
    summary["draw_reference_static_decode_bytes"] = referenced_bytes;
    summary["draw_referenced_images"] = referenced;
    summary["initial_visible_images"] = visible;
    summary["initial_visible_static_decode_bytes_estimate"] = visible_bytes;
    summary["largest_registered_static_decode_bytes"] = largest;
    // This figure covers only resources the scene references, while the one above covers every
    // registered id. It is therefore never the larger of the two.
    summary["largest_static_decode_bytes"] = largest_referenced;
    summary["registered_images"] = static_cast<std::uint64_t>(registered.size());
    summary["registered_static_decode_bytes"] = all_bytes;
    summary["runtime_peak_bytes"] = nullptr;
    return summary;
}

std::optional<json::Value> source_variant_entry(std::string_view source, std::span<const json::Value> variants) {
    // A source compiled once has no variants to compare, so it gets no element in the list.
    if (variants.size() < 2) return std::nullopt;
    std::uint64_t encoded = 0;
    for (const json::Value& variant : variants) {
        // A size that is absent or can't be read as an unsigned number adds nothing to the total,
        // but the variant itself is still listed below.
        if (const auto bytes = json::as_u64(variant.value("encoded_bytes", json::Value()))) encoded += *bytes;
    }
    json::Value entry = json::Value::object();
    entry["encoded_bytes"] = encoded;
    entry["source"] = std::string(source);
    json::Value list = json::Value::array();
    for (const json::Value& variant : variants) list.push_back(variant);
    entry["variants"] = std::move(list);
    return entry;
}

namespace {

constexpr std::string_view kNotes[] = {
    "Resource blobs include their own headers but exclude scene QSB, bundle tables/alignment and firmware code; "
    "shared blobs must not be summed across scenes.",
    "Initial static decode bytes are an estimate, not measured resident or peak RAM. Exceeding the cache budget can "
    "cause eviction, not necessarily allocation failure.",
    "Different variants may be required for size, format or animation policy. Review authored uses before removing "
    "them or moving work to runtime.",
};

// The size member written here is the one source_variant_entry adds up, so its key must stay the
// same in both places.
json::Value variant_object(std::uint32_t id, const scene::ResourceMeta& meta) {
    json::Value variant = json::Value::object();
    variant["codec"] = meta.codec;
    variant["dimensions"] = json::Value::array({meta.width, meta.height});
    variant["encoded_bytes"] = meta.encoded_bytes;
    variant["resource_id"] = id;
    return variant;
}

}  // namespace

json::Value resource_budget_summary(std::span<const scene::CompiledResource> resources,
                                    std::uint32_t image_cache_budget_bytes, bool image_cache_enabled) {
    std::uint64_t blob_bytes = 0;
    std::uint64_t font_bytes = 0;
    for (const scene::CompiledResource& resource : resources) {
        // Bytes are counted once per compiled resource, however many ids it registers. The payload
        // total further down is counted per id, so the two needn't match.
        blob_bytes += resource.bytes.size();
        if (resource.meta && resource.meta->codec == "font") font_bytes += resource.bytes.size();
    }

    // Walking the registered resources in id order leaves every group's
    // variants in id order too.
    std::uint64_t payload_bytes = 0;
    // The keys are views of the source paths inside the resources, so no path is copied and the
    // map must not outlive them. The map also puts the sources in sorted order, which becomes the
    // order of the output list.
    std::map<std::string_view, std::vector<json::Value>> groups;
    for (const auto& [id, meta] : registered_resources(resources)) {
        payload_bytes += meta->encoded_bytes;
        groups[meta->source_path].push_back(variant_object(id, *meta));
    }
    json::Value variants = json::Value::array();
    for (const auto& [source, group] : groups) {
        // Sources with a single variant yield nothing here and drop out.
        if (auto entry = source_variant_entry(source, group)) variants.push_back(std::move(*entry));
    }

    // Null means the comparison was not made, which differs from false, where it was made and the
    // set fits.
    json::Value exceeds = nullptr;
    if (image_cache_budget_bytes != 0 && image_cache_enabled) {
        const json::Value usage = image_usage_summary(resources);
        const std::uint64_t estimate =
            json::as_u64(usage.value("initial_visible_static_decode_bytes_estimate", json::Value())).value_or(0);
        // The test is strict: an estimate equal to the budget doesn't exceed it, and one byte more
        // does.
        exceeds = estimate > image_cache_budget_bytes;
    }

    json::Value notes = json::Value::array();
    for (const std::string_view note : kNotes) notes.push_back(std::string(note));

    json::Value summary = json::Value::object();
    summary["font_blob_bytes"] = font_bytes;
    summary["image_cache_budget_bytes"] = image_cache_budget_bytes;
    summary["image_payload_bytes"] = payload_bytes;
    summary["initial_static_set_exceeds_cache_budget"] = std::move(exceeds);
    summary["notes"] = std::move(notes);
    summary["resource_blob_bytes"] = blob_bytes;
    summary["scope"] = "scene_reachable_resources";
    summary["source_variants"] = std::move(variants);
    return summary;
}

}  // namespace qenc::codegen
