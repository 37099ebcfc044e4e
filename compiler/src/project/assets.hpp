#pragma once
// The asset files a scene document names, so that writers can refuse to put
// an output over a file the build read.

#include <filesystem>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace qenc::project {

// The asset files the scene file names (display forms, canonical when they
// exist), in discovery order, duplicates kept; empty when the file cannot be
// read or parsed.
std::vector<std::string> scene_asset_inputs(const std::filesystem::path& scene_path);
// Appends the asset references of `value` and everything below it.
void collect_asset_references(const json::Value& value, const std::filesystem::path& base,
                              std::vector<std::string>& out);

}  // namespace qenc::project
