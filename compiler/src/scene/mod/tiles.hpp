#pragma once
// Which commands of a lowered scene go into the tile index, with which
// rectangle, and at what tile size. The profile either fixes the tile size
// or leaves it automatic; the automatic size is the square of 32, 64 or 128
// pixels that packs smallest without spreading commands over many more tiles
// than the best of them.

#include <cstdint>
#include <optional>
#include <span>

#include "format/spec.hpp"
#include "opt/tile_index.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::scene {

// What the tile index prepares from: the parts of the lowered scene it reads.
struct TileCommands {
    // Scene commands first, then the commands of every template.
    std::span<const ir::DrawCommand> commands;
    // Sum of the templates' command counts: the tail of `commands`.
    std::uint64_t template_commands = 0;
    // Per command, the transform group it moves with (ir::kNone16 for none).
    std::span<const std::uint16_t> command_groups;
    std::span<const ir::TransformGroup> groups;
};

struct TileSettings {
    std::uint16_t screen_w = 0;
    std::uint16_t screen_h = 0;
    std::uint32_t background = 0;  // screen colour in the target encoding
    // The profile's tile size; both 0 choose it automatically.
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    std::uint32_t min_commands = 0;  // the profile's tile_index_min_commands
};

// The figures of a built index for the build report.
struct TileSummary {
    std::uint64_t refs = 0;  // total length of the tile lists
    std::uint16_t tile_w = 0;
    std::uint16_t tile_h = 0;
    std::uint16_t tiles_x = 0;
    std::uint16_t tiles_y = 0;

    bool operator==(const TileSummary&) const = default;
};

struct PreparedTiles {
    std::optional<opt::TileIndex> index;
    std::optional<TileSummary> summary;  // present exactly when `index` is
};

// The scene's tile index, or none (too few commands, no tiles, a tile size
// the grid cannot take). Record sizes and the static group flag come from
// `qsb`, the scene binary's family of the format table.
PreparedTiles prepare_tile_index(const TileCommands& scene, const TileSettings& settings,
                                 const format::FormatFamily& qsb);

}  // namespace qenc::scene
