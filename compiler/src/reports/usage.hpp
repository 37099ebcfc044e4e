#pragma once
// What a scene's compiled resources cost: the static decode size of one
// resource, the image usage summary and the resource budget summary. The
// manifest and the execution plan each compute these from the same list, so
// the three figures they share always agree.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "lowering/records/resources.hpp"

namespace qenc::codegen {

// One registered resource: its id and the facts that won for that id.
using RegisteredResource = std::pair<std::uint32_t, const scene::ResourceMeta*>;

// Every (id, facts) pair of every compiled resource, repeated ids included,
// in ascending id with build order kept among equal ids. The facts are
// borrowed from `resources`.
std::vector<RegisteredResource> resource_pairs_by_id(std::span<const scene::CompiledResource> resources);

// Every (id, facts) pair of every compiled resource, one per id in
// ascending id, the pair met last in build order winning. The facts are
// borrowed from `resources`.
std::vector<RegisteredResource> registered_resources(std::span<const scene::CompiledResource> resources);

// Bytes the runtime holds once the resource is decoded as a still: 0 for
// raw stores, vector drawings and animations, which are never decoded into
// a resident still.
std::uint64_t static_decode_bytes(const scene::ResourceMeta& meta);

// The largest of `start` and the static decode sizes of `resources`.
std::uint64_t largest_static_decode_bytes(std::span<const RegisteredResource> resources, std::uint64_t start);

// The nine-member image usage object ("runtime_peak_bytes" always null:
// only the device can measure it).
json::Value image_usage_summary(std::span<const scene::CompiledResource> resources);

// One "source_variants" element for the variants compiled from `source`, in
// ascending resource id; nothing for fewer than two variants.
std::optional<json::Value> source_variant_entry(std::string_view source, std::span<const json::Value> variants);

// Blob, payload and font sizes, the first-frame estimate against the image
// cache budget (null unless a budget is set and the cache is on), the
// sources compiled more than once, and the three reading notes.
json::Value resource_budget_summary(std::span<const scene::CompiledResource> resources,
                                    std::uint32_t image_cache_budget_bytes, bool image_cache_enabled);

}  // namespace qenc::codegen
