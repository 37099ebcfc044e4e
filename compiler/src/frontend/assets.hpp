#pragma once
// The files a compile names, so that writers can refuse to put an output
// over one of them: the scenes, the components folder and the asset files
// the scenes name, each as the build reads it: a picture a component use
// passes as a parameter is the file the use names, found from the scene's
// folder, never the "$name" the component refers to it by. What a compile
// read is what its reads recorded (core/read_record.hpp); the files named
// are kept as well, since a run that stops early (a diagnose of a scene
// that does not build) has not read them all.

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/path_resolver.hpp"
#include "core/read_record.hpp"
#include "json/json.hpp"
#include "project/components.hpp"

namespace qenc::frontend {

// The asset files the scene file names once the components of `folder`
// (when given) are merged into its own and every use of a component is
// expanded, as the build does (canonical when they exist, else joined to
// the scene's folder), in discovery order, duplicates kept; empty when the
// file cannot be read or parsed.
std::vector<std::filesystem::path> scene_asset_inputs(const std::filesystem::path& scene_path,
                                                      const files::PathResolver& paths,
                                                      const project::Components* folder = nullptr);
// The files no output of a compile of `scenes` may replace: the profile
// file when given, each scene with the asset files it names, then the
// components folder when given and each of its "*.json" files (in byte
// order of their names, as the components merge reads them), then every
// other file the compile read (`read`: a keyboard's icons, a profile's
// artefacts, ...). What a component names reaches the list through the
// scenes that use it. Existing files are canonical, others as given. Paths
// resolve through `paths`, the command's or request's resolver.
std::vector<std::filesystem::path> compile_inputs(std::span<const std::filesystem::path> scenes,
                                                  const std::optional<std::filesystem::path>& components_dir,
                                                  const std::optional<std::filesystem::path>& profile,
                                                  const files::ReadRecord& read, const files::PathResolver& paths);
// Appends the asset references of `value` and everything below it.
void collect_asset_references(const json::Value& value, const std::filesystem::path& base,
                              const files::PathResolver& paths, std::vector<std::filesystem::path>& out);

}  // namespace qenc::frontend
