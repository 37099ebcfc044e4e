#pragma once
// Built scenes packed into one bundle: scene binaries, component
// descriptors when deployable, the font binaries all scenes share, the
// merged resource blob, further resources, and the requirements member.
// Packing also holds the scenes against each other: one ordered font set,
// one content per resource id, font references that the bundle satisfies.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "binary/container.hpp"
#include "diagnostics/diagnostics.hpp"
#include "image/error.hpp"
#include "profile/profile.hpp"
#include "requirements/requirements.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/records/options.hpp"
#include "scene/mod/build.hpp"

namespace qenc::scene {

struct PackOutput {
    std::vector<std::uint8_t> bundle;
    std::vector<BuildOutput> outputs;  // as handed in, in scene order
    helpers::Diagnostics warnings;     // as handed in
    std::uint64_t scene_count = 0;
    requirements::BundleRequirements requirements;  // merged over the scenes
    // Per scene, the stem its members are named after: its own stem, or
    // "{stem}_2", "_3", ... when an earlier scene has the same one.
    std::vector<std::string> member_stems;
    // Per scene, the component descriptor put into the bundle; empty
    // without deployable.
    std::vector<std::vector<std::uint8_t>> descriptors;
};

using PackResult = std::expected<PackOutput, helpers::Diagnostics>;

// What every scene of a bundle is built with and how the bundle is packed.
// Each scene's id is its position in the bundle, whatever `build.scene_id` says.
struct PackOptions {
    BuildOptions build;
    // The deployable bundle version: a component descriptor per scene.
    bool deployable = false;
};

// The member stems of scenes with these stems: the first of a stem keeps it,
// each repeat takes the first "{stem}_{n}" (n from 2) that is no scene's
// stem and not taken yet.
std::vector<std::string> unique_member_stems(std::span<const std::string> stems);

// Packs the outputs (taken over) with the warnings gathered so far; on
// failure the one diagnostic that stopped it.
// Of the build options only `debug` counts here.
PackResult pack_scene_bundle(std::vector<BuildOutput> outputs, helpers::Diagnostics warnings,
                             std::uint32_t target_profile_id, std::uint32_t resource_alignment,
                             const PackOptions& options);

// Builds every file on its own (scene id = position, no registry) and packs
// the results; every scene's diagnostics when any reports an error.
PackResult pack_scene_files_with_deployable_opts(std::span<const std::filesystem::path> scene_paths,
                                                 const profile::Profile& profile, const PackOptions& options);

// One build on its own as a bundle: "{stem}.qsb", then "{stem}.qmd" when a
// descriptor is given (which also selects the deployable bundle version),
// then the build's resources in order, ids counted within each kind, and
// the build's requirements.
std::expected<std::vector<std::uint8_t>, binary::BinaryError> single_scene_bundle(
    const BuildOutput& build, const std::optional<std::vector<std::uint8_t>>& qmd);

// "QENC-RS-QRB-MERGE" with the merge error's text.
helpers::Diagnostics qrb_merge_diagnostic(const image::ImageError& error);

}  // namespace qenc::scene
