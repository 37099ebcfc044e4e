#pragma once
// The optimiser's proxy of one lowered draw command: its rectangle and the
// facts the culling and merging passes decide on. Items are made one per
// command, in command order; the overlay pass and the tile-index
// preparation fill in what only they know.

#include <cstdint>

namespace qenc::opt {

// No flagged container lies above a command.
inline constexpr std::uint32_t kNoOwner = 0xFFFFFFFF;

struct PassItem {
    // The innermost flagged container at or above the command's object, or
    // kNoOwner; filled by the overlay pass. The merge pass joins only items
    // that share it: the flagged containers further up all follow from it.
    std::uint32_t owner = kNoOwner;
    // The command's bounding box; x2 and y2 are exclusive.
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
    std::int16_t x2 = 0;
    std::int16_t y2 = 0;
    // fill_rect: (colour word << 32) | opacity byte; 0 for every other kind.
    std::uint64_t merge_key = 0;
    // Position of the command in the list the items were made from.
    std::uint64_t index = 0;
    bool occluder = false;         // may hide what lies under it
    bool dynamic = false;          // changes at run time
    bool mergeable = false;        // a fill_rect
    bool excluded = false;         // in no tile (set by the tile-index preparation)
    bool global = false;           // moves with a transform group
    bool background_fill = false;  // an opaque fill_rect of the background colour
    std::uint8_t layer = 0;        // 1 for commands of overlay members

    bool operator==(const PassItem&) const = default;
};

}  // namespace qenc::opt
