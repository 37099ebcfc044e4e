#pragma once
// The object tree as the late driver phases walk it, read once per phase:
// parent links, children, depths, and which commands and hits each object
// owns. Walking these tables keeps the phases near-linear where following
// every object's "parent" chain per query would not be. Also the object
// rectangles that give transform groups their bounds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "json/json.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::lower {

inline constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

// Items grouped by the object that owns them (commands, hits), each list in
// item order.
// The rectangle (x, y, x + w, y + h) with each value cut to its low 16
// bits, as a group record stores it.
scene::ir::Box wrapped_rect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);
// `bounds` grown to hold `rect`; the first rectangle sets it.
void grow_bounds(std::optional<scene::ir::Box>& bounds, const scene::ir::Box& rect);
// The group's bounds become `box`.
void set_bounds(scene::ir::TransformGroup& group, const scene::ir::Box& box);

class OwnedItems {
public:
    // `owners` gives the owning object of each item; owners at or beyond
    // `object_count` own nothing here.
    OwnedItems(std::span<const std::size_t> owners, std::size_t object_count);
    std::span<const std::size_t> of(std::size_t object) const;

private:
    std::vector<std::size_t> first_;  // object_count + 1 offsets into items_
    std::vector<std::size_t> items_;
};

class ObjectTree {
public:
    explicit ObjectTree(std::span<const json::Value> objects);

    std::size_t size() const noexcept { return parent_.size(); }
    // "parent" when a non-negative integer naming an object of the list, else kNoParent.
    std::size_t parent(std::size_t object) const { return parent_[object]; }
    // The steps from the object up its parent links, at most the object
    // count: an object on or above a parent cycle gets the object count.
    std::size_t depth(std::size_t object) const { return depth_[object]; }
    // Appends every object whose parent chain reaches `root` (itself
    // included), each once, in no particular order. `mark` is scratch space
    // of one byte per object, all 0, and comes back so.
    void append_subtree(std::size_t root, std::vector<std::size_t>& out, std::vector<std::uint8_t>& mark) const;

private:
    std::vector<std::size_t> parent_;
    std::vector<std::size_t> depth_;
    std::vector<std::size_t> child_first_;  // size() + 1 offsets into children_
    std::vector<std::size_t> children_;
};

}  // namespace qenc::lower
