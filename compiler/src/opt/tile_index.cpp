/*
 * Turns the optimiser's item rectangles into per-tile command lists and serialises them.
 * build_tile_index converts each rectangle to an inclusive range of columns and rows and appends
 * the item's position to the lists of those tiles. As items are visited in order, each list
 * ascends without sorting. pack_tile_index then appends the lists to the caller's pool and returns
 * a table of offsets and counts into it.
 */
#include "opt/tile_index.hpp"

#include <algorithm>
#include <map>

#include "core/bytes.hpp"
#include "format/layout.hpp"

namespace qenc::opt {

namespace {

// The last tile (column or row) an exclusive edge at `edge` reaches.
std::uint32_t last_tile(std::int16_t edge, std::uint16_t tile, std::uint16_t tiles) {
    const int clamped = std::max<int>(edge, 0);
    // The edge is exclusive, so the last pixel is one before it: with 16-pixel tiles, edge 32
    // gives pixel 31 and tile 1, not tile 2.
    const int last_pixel = clamped == 0 ? 0 : clamped - 1;
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(last_pixel) / tile, tiles - 1u);
}

std::uint32_t first_tile(std::int16_t edge, std::uint16_t tile, std::uint16_t tiles) {
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max<int>(edge, 0)) / tile, tiles - 1u);
}

}  // namespace

std::optional<TileIndex> build_tile_index(std::span<const PassItem> items, const TileParams& params) {
    if (params.min_commands == 0 || items.size() < params.min_commands || items.size() > 65535 ||
        params.tile_w == 0 || params.tile_h == 0) {
        return std::nullopt;
    }
    // Rounds up so that a partial tile at the right edge counts: a 100-pixel screen with 32-pixel
    // tiles gets (100 + 31) / 32 = 4 columns.
    const unsigned tiles_x = (unsigned{params.screen_w} + params.tile_w - 1) / params.tile_w;
    const unsigned tiles_y = (unsigned{params.screen_h} + params.tile_h - 1) / params.tile_h;
    if (tiles_x == 0 || tiles_y == 0) return std::nullopt;

    TileIndex index;
    index.tile_w = params.tile_w;
    index.tile_h = params.tile_h;
    index.tiles_x = static_cast<std::uint16_t>(tiles_x);  // at most screen_w
    index.tiles_y = static_cast<std::uint16_t>(tiles_y);
    index.lists.resize(std::size_t{tiles_x} * tiles_y);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PassItem& item = items[i];
        const auto command = static_cast<std::uint16_t>(i);  // at most 65534
        if (item.excluded) continue;
        if (item.global) {
            for (auto& list : index.lists) list.push_back(command);
            continue;
        }
        // Without this test the clamping below would still file an empty rectangle in a tile.
        if (item.x2 <= item.x1 || item.y2 <= item.y1) continue;
        const std::uint32_t col_first = first_tile(item.x1, params.tile_w, index.tiles_x);
        const std::uint32_t col_last = last_tile(item.x2, params.tile_w, index.tiles_x);
        const std::uint32_t row_first = first_tile(item.y1, params.tile_h, index.tiles_y);
        const std::uint32_t row_last = last_tile(item.y2, params.tile_h, index.tiles_y);
        for (std::uint32_t row = row_first; row <= row_last; ++row) {
            for (std::uint32_t col = col_first; col <= col_last; ++col) {
                index.lists[std::size_t{row} * tiles_x + col].push_back(command);
            }
        }
    }
    return index;
}

std::expected<std::vector<std::uint8_t>, binary::FieldRangeError> pack_tile_index(const TileIndex& index,
                                                                                   std::vector<std::uint8_t>& pool) {
    const auto& header = format::layouts().qsb.tile_index_header;
    const auto& entry = format::layouts().qsb.tile_index_entry;
    std::vector<std::uint8_t> table(header.size_bytes + std::size_t{entry.size_bytes} * index.lists.size(), 0);
    binary::RecordWriter writer(table);

    // Lists already stored by this call, by content.
    const auto content_less = [](const std::vector<std::uint16_t>* a, const std::vector<std::uint16_t>* b) {
        return *a < *b;
    };
    // The keys point into index.lists, which stays unchanged here, and compare by content, so
    // tiles with equal lists share one stored copy.
    std::map<const std::vector<std::uint16_t>*, std::size_t, decltype(content_less)> stored(content_less);

    for (std::size_t t = 0; t < index.lists.size(); ++t) {
        const std::vector<std::uint16_t>& list = index.lists[t];
        if (list.empty()) continue;
        // The offset is provisional: for a new list it is replaced once the pool is padded, so a
        // pool of 7 bytes gets one zero and the list starts at 8.
        auto [at, added] = stored.try_emplace(&list, pool.size());
        if (added) {
            if (pool.size() % 2 != 0) pool.push_back(0);
            at->second = pool.size();
            for (const std::uint16_t command : list) bytes::append_le(pool, command);
        }
        writer.at(header.size_bytes + t * entry.size_bytes).put(entry.list_off, at->second).put(entry.count,
                                                                                               list.size());
    }
    // On failure the pool keeps the lists appended above.
    if (auto done = writer.finish(); !done) return std::unexpected(done.error());
    return table;
}

}  // namespace qenc::opt
