#pragma once
// The tile index: for every tile of a regular grid laid over the screen, the
// commands that can touch it, so that a partial redraw walks only the
// commands of the dirty tiles.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "binary/record.hpp"
#include "opt/pass_item.hpp"

namespace qenc::opt {

struct TileParams {
    std::uint32_t min_commands = 0;  // fewer commands get no index
    std::uint16_t tile_w = 0;
    std::uint16_t tile_h = 0;
    std::uint16_t screen_w = 0;
    std::uint16_t screen_h = 0;
};

struct TileIndex {
    // One ascending list of command indices per tile, row by row: the tile
    // in row r, column c is lists[r * tiles_x + c].
    std::vector<std::vector<std::uint16_t>> lists;
    std::uint16_t tile_w = 0;
    std::uint16_t tile_h = 0;
    std::uint16_t tiles_x = 0;
    std::uint16_t tiles_y = 0;

    bool operator==(const TileIndex&) const = default;
};

// Bins the items into the grid; an item's position is its command index.
// Excluded items are in no tile, global ones in every tile, the rest in the
// tiles their rectangle covers (clamped to the edge tiles). None when there
// are fewer than `min_commands` items (or `min_commands` is 0), more than
// 65535, or the grid would have no tiles.
std::optional<TileIndex> build_tile_index(std::span<const PassItem> items, const TileParams& params);

// The tile_index section: a header and one entry per tile. The tile lists go
// into `pool` (the scene's command-reference lists) as little-endian u16
// values at even offsets, each distinct list once; an empty tile points
// nowhere (offset 0, count 0). An error names an offset or count too wide
// for its field.
std::expected<std::vector<std::uint8_t>, binary::FieldRangeError> pack_tile_index(const TileIndex& index,
                                                                                   std::vector<std::uint8_t>& pool);

}  // namespace qenc::opt
