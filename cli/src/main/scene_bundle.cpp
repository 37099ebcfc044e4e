/*
 * Packs one build and its optional descriptor into bundle bytes in memory, turning a packing error
 * into a DriverError for the caller.
 */
#include "main/scene_bundle.hpp"

#include "scene/pack/pack.hpp"

namespace qenc::cli {

std::expected<std::vector<std::uint8_t>, DriverError> link_scene_bundle(
    const scene::BuildOutput& build, const std::optional<std::vector<std::uint8_t>>& qmd) {
    auto bundle = scene::single_scene_bundle(build, qmd);
    if (!bundle) return std::unexpected(DriverError::from_error(bundle.error()));
    return std::move(*bundle);
}

}  // namespace qenc::cli
