#pragma once
// The runtime capacities one built scene needs: list and template pools,
// text and image targets, stack depth, glyph-run slots and animated assets.

#include <cstdint>
#include <span>

#include "codegen/object_props.hpp"
#include "requirements/requirements.hpp"
#include "lowering/records/templates.hpp"
#include "lowering/records/resources.hpp"

namespace qenc::scene {

// What the requirements read of a finished build.
struct RequirementsSource {
    std::span<const codegen::ObjectProps> objects;    // the runtime property directory
    std::span<const lower::TemplateDef> templates;
    std::span<const CompiledResource> resources;
    std::uint64_t dynamic_image_targets = 0;  // runtime image targets outside templates
    std::uint64_t text_slots = 0;             // runtime text targets outside templates
};

// The scene's record: counts past 4294967295 stay at that value.
requirements::BundleRequirements requirements_for_output(const RequirementsSource& output);

}  // namespace qenc::scene
