#include "opt/passes.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace qenc::opt {

namespace {

// Drops the items whose keep mark is clear, keeping the order of the rest.
void compact(std::vector<PassItem>& items, const std::vector<char>& keep) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!keep[i]) continue;
        if (out != i) items[out] = std::move(items[i]);
        ++out;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(out), items.end());
}

// An item that is hidden by an opaque cover drawn later on its layer goes.
std::uint64_t occlusion_cull(std::vector<PassItem>& items) {
    struct Cover {
        Rect rect;
        std::size_t position = 0;
        std::uint8_t layer = 0;
    };
    const std::vector<std::size_t> positions = collect_occluders(items, 0, items.size());
    std::vector<Cover> covers;
    covers.reserve(positions.size());
    for (const std::size_t p : positions) covers.push_back({rect_of(items[p]), p, items[p].layer});

    std::vector<char> keep(items.size(), 1);
    std::uint64_t removed = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PassItem& item = items[i];
        const Rect r = rect_of(item);
        if (item.dynamic || item.global || empty(r)) continue;
        auto cover = std::upper_bound(covers.begin(), covers.end(), i,
                                      [](std::size_t pos, const Cover& c) { return pos < c.position; });
        for (; cover != covers.end(); ++cover) {
            if (cover->layer == item.layer && contains(cover->rect, r)) {
                keep[i] = 0;
                ++removed;
                break;
            }
        }
    }
    if (removed > 0) compact(items, keep);
    return removed;
}

// A fill of the screen colour that nothing drawn before it overlaps only
// repaints the background.
std::uint64_t background_fill_cull(std::vector<PassItem>& items) {
    std::vector<Rect> drawn;
    // Bounds of everything in `drawn`: whatever overlaps one of them overlaps these.
    Rect bounds;
    std::vector<char> keep(items.size(), 1);
    std::uint64_t removed = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PassItem& item = items[i];
        const Rect r = rect_of(item);
        if (!item.background_fill) {
            if (drawn.empty()) {
                bounds = r;
            } else {
                bounds = {std::min(bounds.x1, r.x1), std::min(bounds.y1, r.y1), std::max(bounds.x2, r.x2),
                          std::max(bounds.y2, r.y2)};
            }
            drawn.push_back(r);
            continue;
        }
        if (!item.occluder || item.dynamic || item.global || item.layer != 0) continue;
        const bool covers_something =
            !drawn.empty() && overlaps(r, bounds) &&
            std::any_of(drawn.begin(), drawn.end(), [&](const Rect& d) { return overlaps(r, d); });
        if (!covers_something) {
            keep[i] = 0;
            ++removed;
        }
    }
    if (removed > 0) compact(items, keep);
    return removed;
}

// The rectangle of `a` joined with `b` when they share a full edge, else none.
std::optional<Rect> joined(const Rect& a, const Rect& b) {
    if (a.y1 == b.y1 && a.y2 == b.y2 && (a.x2 == b.x1 || b.x2 == a.x1)) {
        return Rect{std::min(a.x1, b.x1), a.y1, std::max(a.x2, b.x2), a.y2};
    }
    if (a.x1 == b.x1 && a.x2 == b.x2 && (a.y2 == b.y1 || b.y2 == a.y1)) {
        return Rect{a.x1, std::min(a.y1, b.y1), a.x2, std::max(a.y2, b.y2)};
    }
    return std::nullopt;
}

bool merge_candidate(const PassItem& item) { return item.mergeable && !item.dynamic && !item.global; }

// Looks up, by shared edge, the candidates a grown rectangle may join.
//
// Only items that share merge key, layer and owner can join, and a
// partner must share a full edge with the rectangle it joins, so each
// candidate is filed under its four edges (with its group) and a partner is
// found by looking up the edges of the rectangle instead of testing every
// later candidate. Within one sweep only items already visited as the
// joining side grow, and partners are always later in the list, so edges
// filed at the start of a sweep stay true for every lookup of that sweep;
// removed partners are skipped when met.
class EdgeIndex {
public:
    void file(const std::vector<PassItem>& items, const std::vector<std::uint32_t>& candidates,
              const std::vector<std::uint32_t>& group, const std::vector<char>& keep) {
        for (auto& table : tables_) table.clear();
        for (const std::uint32_t pos : candidates) {
            if (!keep[pos]) continue;
            const Rect r = rect_of(items[pos]);
            const std::uint32_t g = group[pos];
            tables_[kLeft].push_back({key(g, r.y1, r.y2, r.x1), pos});
            tables_[kRight].push_back({key(g, r.y1, r.y2, r.x2), pos});
            tables_[kTop].push_back({key(g, r.x1, r.x2, r.y1), pos});
            tables_[kBottom].push_back({key(g, r.x1, r.x2, r.y2), pos});
        }
        for (auto& table : tables_) std::sort(table.begin(), table.end());
    }

    // The first kept candidate of `g` after position `after` that shares a
    // full edge with `r`, if any.
    std::optional<std::uint32_t> next(std::uint32_t g, const Rect& r, std::uint32_t after,
                                      const std::vector<char>& keep) const {
        const std::array<std::uint64_t, 4> wanted = {
            key(g, r.y1, r.y2, r.x2),  // a partner whose left edge is r's right edge
            key(g, r.y1, r.y2, r.x1),  // ... whose right edge is r's left edge
            key(g, r.x1, r.x2, r.y2),  // ... whose top edge is r's bottom edge
            key(g, r.x1, r.x2, r.y1),  // ... whose bottom edge is r's top edge
        };
        std::optional<std::uint32_t> best;
        for (std::size_t t = 0; t < tables_.size(); ++t) {
            const auto& table = tables_[t];
            auto it = std::lower_bound(table.begin(), table.end(), Entry{wanted[t], after + 1});
            for (; it != table.end() && it->key == wanted[t]; ++it) {
                if (best && it->position >= *best) break;
                if (keep[it->position]) {
                    best = it->position;
                    break;
                }
            }
        }
        return best;
    }

private:
    enum : std::size_t { kLeft, kRight, kTop, kBottom };

    struct Entry {
        std::uint64_t key = 0;
        std::uint32_t position = 0;
        auto operator<=>(const Entry&) const = default;
    };

    // Group numbers stay below 65536: there are at most kPassLimit candidates.
    static std::uint64_t key(std::uint32_t g, std::int16_t a, std::int16_t b, std::int16_t c) {
        return std::uint64_t{g} << 48 | std::uint64_t{static_cast<std::uint16_t>(a)} << 32 |
               std::uint64_t{static_cast<std::uint16_t>(b)} << 16 | std::uint64_t{static_cast<std::uint16_t>(c)};
    }

    std::array<std::vector<Entry>, 4> tables_;
};

// Same-colour rectangles that share a full edge join, unless something drawn
// between them would then be covered.
std::uint64_t rect_merge(std::vector<PassItem>& items) {
    std::vector<std::uint32_t> candidates;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (merge_candidate(items[i])) candidates.push_back(static_cast<std::uint32_t>(i));
    }
    if (candidates.size() < 2) return 0;

    // Group the candidates that may join: same merge key, layer and owner.
    std::vector<std::uint32_t> by_group = candidates;
    const auto group_less = [&](std::uint32_t a, std::uint32_t b) {
        const PassItem& x = items[a];
        const PassItem& y = items[b];
        if (x.merge_key != y.merge_key) return x.merge_key < y.merge_key;
        if (x.layer != y.layer) return x.layer < y.layer;
        return x.owner < y.owner;
    };
    std::stable_sort(by_group.begin(), by_group.end(), group_less);
    std::vector<std::uint32_t> group(items.size(), 0);
    std::uint32_t g = 0;
    for (std::size_t k = 0; k < by_group.size(); ++k) {
        if (k > 0 && group_less(by_group[k - 1], by_group[k])) ++g;
        group[by_group[k]] = g;
    }

    std::vector<char> keep(items.size(), 1);
    EdgeIndex edges;
    std::uint64_t merged = 0;
    for (bool sweep_merged = true; sweep_merged;) {
        sweep_merged = false;
        edges.file(items, candidates, group, keep);
        for (const std::uint32_t a : candidates) {
            if (!keep[a]) continue;
            PassItem& grown = items[a];
            std::uint32_t after = a;
            while (const auto b = edges.next(group[a], rect_of(grown), after, keep)) {
                after = *b;
                const std::optional<Rect> union_rect = joined(rect_of(grown), rect_of(items[*b]));
                if (!union_rect) continue;
                bool blocked = false;
                for (std::uint32_t k = a + 1; k < *b && !blocked; ++k) {
                    blocked = keep[k] && overlaps(rect_of(items[k]), *union_rect);
                }
                if (blocked) continue;
                grown.x1 = union_rect->x1;
                grown.y1 = union_rect->y1;
                grown.x2 = union_rect->x2;
                grown.y2 = union_rect->y2;
                grown.occluder = grown.occluder && items[*b].occluder;
                keep[*b] = 0;
                ++merged;
                sweep_merged = true;
            }
        }
    }
    if (merged > 0) compact(items, keep);
    return merged;
}

}  // namespace

std::vector<std::size_t> collect_occluders(std::span<const PassItem> items, std::size_t first, std::size_t last) {
    std::vector<std::size_t> out;
    last = std::min(last, items.size());
    for (std::size_t i = first; i < last; ++i) {
        if (items[i].occluder && !items[i].global) out.push_back(i);
    }
    return out;
}

PassStats run_passes(std::vector<PassItem>& items, const PassSwitches& switches) {
    PassStats stats;
    if (items.size() > kPassLimit) {
        stats.note = fmt::format("command count {} exceeds pass limit {}", items.size(), kPassLimit);
        return stats;
    }
    if (switches.occlusion_cull) stats.occlusion_culled = occlusion_cull(items);
    if (switches.background_fill_cull) stats.background_culled = background_fill_cull(items);
    if (switches.rect_merge) stats.rects_merged = rect_merge(items);
    return stats;
}

RemappedPasses run_passes_with_remap(std::vector<PassItem>& items, const PassSwitches& switches) {
    RemappedPasses out;
    out.remap.assign(items.size(), std::nullopt);
    out.stats = run_passes(items, switches);
    for (std::size_t p = 0; p < items.size(); ++p) {
        if (items[p].index < out.remap.size()) out.remap[items[p].index] = p;
    }
    return out;
}

}  // namespace qenc::opt
