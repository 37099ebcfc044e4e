#pragma once
// The per-resource parts of the execution plan: how the runtime is expected
// to bring one image, animation or vector drawing to the screen, and what
// one font binary is.

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json.hpp"
#include "profile/profile.hpp"
#include "lowering/records/resources.hpp"

namespace qenc::codegen {

// The text after the last "/" of a source path (only "/" separates); the
// whole path when it has none.
std::string_view source_file_name(std::string_view source_path);

// `value` rounded to `decimals` places, ties to the even digit.
double round_half_even(double value, int decimals);

// The decode-plan entry of one resource: decode path, backend, inclusion,
// the one selected candidate with its flash savings, the animation figures
// and, for a vector drawing, its cache facts.
json::Value emit_execution_plan_entries(std::uint32_t resource_id, const scene::ResourceMeta& meta,
                                        const profile::Profile& profile);

// The plan's entry of one font binary; nothing when it carries no facts.
std::optional<json::Value> font_asset_json(const scene::CompiledResource& resource);

}  // namespace qenc::codegen
