#pragma once
// The shared resources of the scenes of one bundle. Every scene of a linked
// compile lowers the same invisible objects in front of its own, so that all
// scenes request the same font packs with the same characters, in the same
// order, and carry the same images, spinners and procedural pictures: the
// packed scenes can then share one resource blob and one font set.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/path_resolver.hpp"
#include "json/json.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::scene {

// One scene of the compile: its file and its preprocessed document.
using LinkedDocument = std::pair<std::filesystem::path, json::Value>;

// The registry objects in their order: one transparent label per (font,
// size), then the distinct images, spinners and carousels / flip cards,
// each run in byte order of the candidates' compact texts. Objects hidden
// for good are not scanned. More distinct font packs than
// `max_font_packs` is the one error ("QENC-RS-BUNDLE-FONT-LIMIT"). The files
// the scenes name are resolved through `paths`.
std::expected<std::vector<json::Value>, helpers::Diagnostics> build_resource_registry(
    const std::vector<LinkedDocument>& scenes, std::uint32_t max_font_packs,
    const files::PathResolver& paths = files::PathResolver());

}  // namespace qenc::scene
