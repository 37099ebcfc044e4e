#pragma once
// The doctor report: a self-description for tools and agents driving the
// compiler (its version, the subcommands and diagnostic levels they use,
// the editor service's methods, the sidecar files of a build), the scene
// files of an application project and the facts of its device SDK build.
// It reads the file system, writes nothing and never fails.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace qenc::agent {

// The JSON files directly inside the project's "scenes" folder, or inside
// the root when it has none, sorted component-wise and shown as the folder
// joined with the name. Empty without a root or a listable folder.
std::vector<std::string> project_scenes(const std::optional<std::filesystem::path>& project);

// The report; "build_contract" holds collect_build_facts for the same paths.
json::Value doctor_document_with_build(const std::optional<std::filesystem::path>& project,
                                       const std::optional<std::filesystem::path>& build);

}  // namespace qenc::agent
