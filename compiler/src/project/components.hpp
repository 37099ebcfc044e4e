#pragma once
// Components kept in a folder, one JSON file per component, merged into a
// scene's own "components" before it is linted or built.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::project {

// Scene and component files larger than this are refused rather than read.
inline constexpr std::uint64_t kMaxSceneFileBytes = std::uint64_t{64} << 20;

// Component name -> definition, in byte order of the names; for a folder,
// each definition's file text as well, where findings on it are placed.
struct Components : std::map<std::string, json::Value> {
    std::map<std::string, std::string> texts;  // by component name
};

// The "*.json" regular files directly inside `dir` (links and folders are
// not components), each named by its file name without the last extension.
// The first failure is the one diagnostic returned; files are read in name
// order, so which failure is reported does not depend on the file system.
std::expected<Components, helpers::Diagnostics> load_components_dir(const std::filesystem::path& dir);

// A folder loaded once for a run over several scenes: its definitions, or
// the failure each scene then reports.
using LoadedComponents = std::expected<Components, helpers::Diagnostics>;

// The scene text with the folder's components merged into its own (the
// folder's definition wins a name both hold), written back as compact JSON
// with keys in byte order; or the one diagnostic that stopped it.
std::expected<std::string, helpers::Diagnostics> merge_components_into_scene(std::string_view text,
                                                                              const helpers::SceneFile& path,
                                                                              const std::filesystem::path& dir);
// The same with the folder already loaded.
std::expected<std::string, helpers::Diagnostics> merge_components_into_scene(std::string_view text,
                                                                              const helpers::SceneFile& path,
                                                                              const LoadedComponents& folder);
// The merge on a scene root already parsed (an object): its "components"
// become the folder's joined to its own, the folder's winning a name both hold.
void merge_components(json::Value& root, const Components& folder);

// Findings on a component the folder contributed, which a check of the
// merged scene reports at "$.components.{name}...", moved to the component's
// file in `dir`: the file, the path inside it ("$", "$.objects[1].fg_colr",
// also where the message begins with the path), and the range of that path
// in the file's text; a finding on a key named as the component itself,
// in a file holding only that key, says the definition is wrapped in its
// name. `scene_names` are the components the scene declares itself: a path
// naming one of them ("card.large" beside the folder's "card") stays in the
// scene.
void place_in_component_files(std::span<diagnostics::Diagnostic> diagnostics, const std::filesystem::path& dir,
                              const Components& folder, std::span<const std::string> scene_names = {});

// The findings of a check of `scene_text` with the folder merged in, placed
// in the files the authors wrote: ranges found again in the scene's own text
// (relocate_ranges), findings on the folder's components in their files.
void place_merged_findings(std::string_view scene_text, std::span<diagnostics::Diagnostic> diagnostics,
                           const std::filesystem::path& dir, const LoadedComponents& folder);

}  // namespace qenc::project
