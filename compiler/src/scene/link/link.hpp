#pragma once
// The linked compile of several scene files into one bundle: every scene
// gets its id by position, goto actions are checked against that numbering,
// the scenes share one resource registry whose objects stand in front of
// each scene's own, each scene is built with the single-scene core and the
// results are packed. Diagnostics of the builds are mapped back to the
// authored objects before they are reported.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "profile/profile.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "scene/link/registry.hpp"
#include "lowering/records/options.hpp"
#include "scene/mod/build.hpp"
#include "scene/pack/pack.hpp"

namespace qenc::scene {

// The path and a preprocessed copy of the document (unchanged when it is no
// object); the preprocessing's diagnostics are dropped.
LinkedDocument preprocess_linked_scene(const LinkedDocument& scene);

// Points the diagnostics of a scene built behind `registry_count` registry
// objects at the authored objects again: object indices, "$.objects[n]..."
// paths and every "$.objects[n]" of the message move down by the count, and
// reports about registry objects lose their index, path and property (their
// message stays).
void remap_registry_diagnostics(std::span<diagnostics::Diagnostic> diagnostics, std::uint64_t registry_count);

// The built scenes in scene order, and every warning of the run in order.
struct LinkedScenes {
    std::vector<BuildOutput> outputs;
    helpers::Diagnostics warnings;
};

// Reads, merges, lints and parses every file (all of them, whatever fails),
// checks goto targets, builds the registry when there are several scenes,
// and builds every scene; on any error the whole list of the run.
std::expected<LinkedScenes, helpers::Diagnostics> link_scene_files(
    std::span<const std::filesystem::path> scene_paths, const std::optional<std::filesystem::path>& components_dir,
    const profile::Profile& profile, const BuildOptions& options);

// The whole linked compile: the linked scenes packed into one bundle, with
// the warnings of the run; or every diagnostic of the run, or the one that
// stopped the packing.
PackResult compile_scene_files_with_components_deployable_opts(
    std::span<const std::filesystem::path> scene_paths, const std::optional<std::filesystem::path>& components_dir,
    const profile::Profile& profile, const PackOptions& options);

}  // namespace qenc::scene
