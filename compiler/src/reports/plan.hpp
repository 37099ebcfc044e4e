#pragma once
// The execution plan "{stem}.execution.json": for one compiled scene and one
// target, the runtime capacities it needs (read back by the bundle command),
// the profile values that steered codec choice, the target and calibration
// facts, one decode-plan entry per resource, the usage and budget summaries
// and the font assets.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "profile/profile.hpp"
#include "requirements/requirements.hpp"
#include "lowering/records/resources.hpp"

namespace qenc::codegen {

// The plan document.
json::Value execution_plan_document(std::string_view scene, std::string_view source, const profile::Profile& profile,
                                    std::uint32_t content_id, const requirements::BundleRequirements& requirements,
                                    std::span<const scene::CompiledResource> resources);

// The document in the pretty form with one closing line feed. Texts that
// are not valid UTF-8 (source paths) are written with U+FFFD in their place.
std::string execution_plan_text(std::string_view scene, std::string_view source, const profile::Profile& profile,
                                std::uint32_t content_id, const requirements::BundleRequirements& requirements,
                                std::span<const scene::CompiledResource> resources);

}  // namespace qenc::codegen
