#pragma once
// One built scene packed into a bundle: its binary, its component
// descriptor when deployable, its resources, and the requirements member.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "main/driver_error.hpp"
#include "scene/mod/build.hpp"

namespace qenc::cli {

// The bundle bytes; nothing is written. `qmd` is the descriptor the build
// wrote beside the scene (the same bytes go into the bundle), present
// exactly when the build is deployable, which also selects the deployable
// bundle version.
std::expected<std::vector<std::uint8_t>, DriverError> link_scene_bundle(
    const scene::BuildOutput& build, const std::optional<std::vector<std::uint8_t>>& qmd);

}  // namespace qenc::cli
