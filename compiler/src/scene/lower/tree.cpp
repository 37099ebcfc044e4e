/*
 * Turns flat lists of parent or owner indices into offset tables, so that children, subtrees and
 * owned items can be read as ranges. group_offsets counts the items of each key and grouped_items
 * fills the slots those counts reserve, so both must be given the same keys. ObjectTree runs them
 * over parent links and OwnedItems over owners. The box helpers stand apart and only build, merge
 * and store 16-bit rectangles.
 */
#include "scene/lower/tree.hpp"

#include <algorithm>

#include "lowering/helpers/visibility.hpp"

namespace qenc::lower {

namespace {

// Offsets of a grouping by key: first[k] .. first[k + 1] index the items of key k.
std::vector<std::size_t> group_offsets(std::span<const std::size_t> keys, std::size_t key_count) {
    std::vector<std::size_t> first(key_count + 1, 0);
    for (const std::size_t key : keys) {
        // Counting one place ahead lets the running sum give start offsets: keys {1, 0, 1} with
        // two keys count to {0, 1, 2} and sum to {0, 1, 3}. Keys out of range, such as kNoParent,
        // are left out.
        if (key < key_count) ++first[key + 1];
    }
    for (std::size_t k = 0; k < key_count; ++k) first[k + 1] += first[k];
    return first;
}

std::vector<std::size_t> grouped_items(std::span<const std::size_t> keys, std::span<const std::size_t> first) {
    std::vector<std::size_t> items(first.back());
    // The next free slot of each key, without the final total. Keys {1, 0, 1} give items {1, 0,
    // 2}, ascending within a key.
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t item = 0; item < keys.size(); ++item) {
        if (keys[item] < next.size()) items[next[keys[item]]++] = item;
    }
    return items;
}

// Wraps instead of clamping: 40000 becomes -25536.
std::int16_t low16(std::int64_t value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)); }

}  // namespace

scene::ir::Box wrapped_rect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return {low16(x), low16(y), low16(x + w), low16(y + h)};
}

void grow_bounds(std::optional<scene::ir::Box>& bounds, const scene::ir::Box& rect) {
    if (!bounds) {
        bounds = rect;
        return;
    }
    // A rectangle of zero size still counts: one at x = 5 pulls x1 down to 5.
    bounds->x1 = std::min(bounds->x1, rect.x1);
    bounds->y1 = std::min(bounds->y1, rect.y1);
    bounds->x2 = std::max(bounds->x2, rect.x2);
    bounds->y2 = std::max(bounds->y2, rect.y2);
}

void set_bounds(scene::ir::TransformGroup& group, const scene::ir::Box& box) {
    group.x1 = box.x1;
    group.y1 = box.y1;
    group.x2 = box.x2;
    group.y2 = box.y2;
}

// items_ is built from first_, so first_ must stay declared before it.
OwnedItems::OwnedItems(std::span<const std::size_t> owners, std::size_t object_count)
    : first_(group_offsets(owners, object_count)), items_(grouped_items(owners, first_)) {}

std::span<const std::size_t> OwnedItems::of(std::size_t object) const {
    if (object + 1 >= first_.size()) return {};
    return std::span<const std::size_t>(items_).subspan(first_[object], first_[object + 1] - first_[object]);
}

ObjectTree::ObjectTree(std::span<const json::Value> objects) : parent_(objects.size(), kNoParent) {
    const std::size_t n = objects.size();
    const std::vector<std::optional<std::size_t>> parents = helpers::parent_indices(objects);
    for (std::size_t i = 0; i < n; ++i) parent_[i] = parents[i].value_or(kNoParent);
    // Roots carry kNoParent, which is out of range as a key, so they appear in no child list.
    child_first_ = group_offsets(parent_, n);
    children_ = grouped_items(parent_, child_first_);

    // Depths, each chain walked once: up to a known depth, a root or a
    // repeat of the walk in progress (a cycle, whose walk would run the
    // full object count).
    constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    constexpr std::size_t kOnWalk = static_cast<std::size_t>(-2);
    depth_.assign(n, kUnknown);
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < n; ++start) {
        std::size_t at = start;
        while (at != kNoParent && depth_[at] == kUnknown) {
            depth_[at] = kOnWalk;
            walk.push_back(at);
            at = parent_[at];
        }
        std::size_t above = 0;  // depth of `at` plus one, or n when the walk looped
        if (at == kNoParent) {
            above = 0;
        } else if (depth_[at] == kOnWalk || depth_[at] == n) {
            // A walk that meets itself, or an object already known to lead into a cycle, gives n
            // to everything on it.
            above = n;
        } else {
            above = depth_[at] + 1;
        }
        // Unwinds from the top down: for 2 under 1 under root 0 the walk is {2, 1, 0}, and the
        // depths are set as 0, 1, 2 in reverse.
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            depth_[*it] = std::min(above, n);
            if (above < n) ++above;
        }
        walk.clear();
    }
}

void ObjectTree::append_subtree(std::size_t root, std::vector<std::size_t>& out,
                                std::vector<std::uint8_t>& mark) const {
    if (root >= size()) return;
    const std::size_t begin = out.size();
    out.push_back(root);
    mark[root] = 1;
    // The appended part of `out` doubles as the queue. It is read by index because push_back may
    // move the storage.
    for (std::size_t next = begin; next < out.size(); ++next) {
        const std::size_t at = out[next];
        for (std::size_t c = child_first_[at]; c < child_first_[at + 1]; ++c) {
            const std::size_t child = children_[c];
            // Stops a parent cycle from adding the root or another member again.
            if (mark[child] != 0) continue;
            mark[child] = 1;
            out.push_back(child);
        }
    }
    // Clears only what this call marked, so the cost follows the subtree and not the whole list.
    for (std::size_t k = begin; k < out.size(); ++k) mark[out[k]] = 0;
}

}  // namespace qenc::lower
