#pragma once
// The draw-command optimiser: three passes over the item list that drop
// commands which cannot change what the screen shows and join neighbouring
// same-colour rectangles. They run in a fixed order, each behind its switch:
// occlusion cull, background-fill cull, same-colour rect merge.
//
// Rectangles have exclusive right and bottom edges; touching rectangles do
// not overlap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "opt/pass_item.hpp"

namespace qenc::opt {

// Lists longer than this are left as they are: every pass is quadratic at worst.
inline constexpr std::size_t kPassLimit = 8192;

// Which passes run; the lowering's options switch each one off separately.
struct PassSwitches {
    bool occlusion_cull = true;
    bool background_fill_cull = true;
    bool rect_merge = true;
};

// What the passes did.
struct PassStats {
    // Why nothing ran, for the build report; absent when the passes ran.
    std::optional<std::string> note;
    std::uint64_t occlusion_culled = 0;   // commands hidden by a later opaque cover
    std::uint64_t background_culled = 0;  // fills of the screen colour over nothing
    std::uint64_t rects_merged = 0;       // rectangles joined into a neighbour

    bool operator==(const PassStats&) const = default;
};

// The passes' result together with where each command went.
struct RemappedPasses {
    PassStats stats;
    // One entry per item before the passes, addressed by the item's `index`:
    // its position after them, or none when it was removed.
    std::vector<std::optional<std::size_t>> remap;
};

struct Rect {
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
    std::int16_t x2 = 0;
    std::int16_t y2 = 0;

    bool operator==(const Rect&) const = default;
};

constexpr bool empty(const Rect& r) noexcept { return r.x2 <= r.x1 || r.y2 <= r.y1; }

constexpr bool overlaps(const Rect& a, const Rect& b) noexcept {
    return a.x1 < b.x2 && a.x2 > b.x1 && a.y1 < b.y2 && a.y2 > b.y1;
}

constexpr bool contains(const Rect& outer, const Rect& inner) noexcept {
    return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && outer.x2 >= inner.x2 && outer.y2 >= inner.y2;
}

constexpr Rect rect_of(const PassItem& item) noexcept { return {item.x1, item.y1, item.x2, item.y2}; }

// Runs the switched-on passes over `items` in place: removed items leave the
// list, merged rectangles grow, the order of the rest is kept.
PassStats run_passes(std::vector<PassItem>& items, const PassSwitches& switches);

// run_passes, plus the map from each command's `index` to its new position.
RemappedPasses run_passes_with_remap(std::vector<PassItem>& items, const PassSwitches& switches);

// Positions in [first, last) whose item may hide others and does not move
// with a transform group, ascending.
std::vector<std::size_t> collect_occluders(std::span<const PassItem> items, std::size_t first, std::size_t last);

}  // namespace qenc::opt
