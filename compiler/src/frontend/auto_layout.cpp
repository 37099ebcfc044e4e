/*
 * Turns the authored layout fields of a scene's object list into concrete positions and sizes,
 * written back into the same JSON objects. Checks run first and end the run before anything is
 * written; then sizes are brought into bounds, containers are ordered, and each container is
 * either handled by flow_layout or placed as a single line. Parents must come first because a
 * container's extent is read from its JSON only when its turn comes, after its parent may have
 * written it. Objects refer to each other by list index, so the list must keep its length and
 * order throughout. Coordinate sums saturate, so huge authored numbers stop at the 64-bit limits
 * instead of overflowing.
 */
#include "frontend/auto_layout.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/layout_checks.hpp"

namespace qenc::frontend {

namespace {

using flow_layout::LayoutAxes;
using num::sat_add;
using num::sat_mul;
using num::sat_sub;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// __int128 is a compiler extension; the __extension__ prefix keeps pedantic builds from warning
// about it.
__extension__ using u128 = unsigned __int128;

std::int64_t at_least_zero(std::int64_t v) { return std::max<std::int64_t>(0, v); }

// ---- bounds

// Brings every authored size into its bounds; a missing size takes a
// positive minimum. Runtime-bindable sizes are left to the runtime.
void clamp_sizes(std::vector<json::Value>& objects) {
    for (json::Value& object : objects) {
        if (!object.is_object()) continue;
        for (const flow_layout::BoundAxis& axis : flow_layout::kBoundAxes) {
            const std::optional<flow_layout::SizeBounds> bounds =
                read_size_bounds(object, axis.min_key, axis.max_key);
            // Skipping dynamic keys here means a bound never overwrites a size that is bound at
            // run time.
            if (!bounds || flow_layout::is_dynamic_key(object, axis.size_key)) continue;
            if (const std::optional<std::int64_t> size = read_int(object, axis.size_key)) {
                // With bounds 40 to 100, an authored 120 becomes 100, and a missing size becomes
                // 40 through the branch below. A missing size whose minimum is below 1 stays
                // missing.
                const std::int64_t clamped = flow_layout::clamp_to_bounds(*size, *bounds);
                if (clamped != *size) object[std::string(axis.size_key)] = clamped;
            } else if (bounds->min >= 1) {
                object[std::string(axis.size_key)] = bounds->min;
            }
        }
    }
}

// ---- container order and children

// For each object index, the indices of the objects whose "parent" names
// it, in object order; one flat list with an offset per index.
class ChildrenMap {
public:
    // Builds the lists by counting: tally children per parent, turn the tallies into start
    // offsets, then fill. With four objects where 1 and 3 name 0 and 2 names 1, offsets_ ends as
    // 0, 2, 3, 3, 3 and children_ as 1, 3, 2.
    explicit ChildrenMap(const std::vector<json::Value>& objects) : offsets_(objects.size() + 1, 0) {
        const std::size_t n = objects.size();
        // The value n stands for "no parent", since no valid index reaches it.
        std::vector<std::size_t> parents(n, n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::optional<std::int64_t> parent =
                objects[i].is_object() ? read_int(objects[i], "parent") : std::nullopt;
            // Parents beyond the list hold no container, so they need no entry.
            if (parent && *parent >= 0 && static_cast<std::uint64_t>(*parent) < n) {
                parents[i] = static_cast<std::size_t>(*parent);
                // Counted one slot to the right, so that the running sum leaves each parent's
                // start, not its end, at its own index.
                ++offsets_[parents[i] + 1];
            }
        }
        for (std::size_t i = 0; i < n; ++i) offsets_[i + 1] += offsets_[i];
        children_.resize(offsets_[n]);
        // A separate write cursor per parent, because offsets_ itself must stay intact for of().
        std::vector<std::size_t> next(offsets_.begin(), offsets_.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            if (parents[i] < n) children_[next[parents[i]]++] = i;
        }
    }

    // The index must be below the object count. The span points into this map and is valid only
    // while the map lives.
    std::span<const std::size_t> of(std::size_t index) const {
        return std::span(children_).subspan(offsets_[index], offsets_[index + 1] - offsets_[index]);
    }

private:
    // One entry more than there are objects, so the last object's slice also has an end.
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> children_;
};

// Parents first, the smallest ready index first; containers that wait on a
// parent cycle (members and the containers inside them) follow in list order.
std::vector<std::size_t> container_order(const std::vector<json::Value>& objects,
                                         const std::vector<std::size_t>& containers) {
    const std::size_t n = objects.size();
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> position(n, kNone);  // object index -> position in `containers`
    for (std::size_t k = 0; k < containers.size(); ++k) position[containers[k]] = k;

    // A container's parent container, as a position in `containers`; a
    // container that names itself waits on itself like any other cycle.
    std::vector<std::size_t> parent(containers.size(), kNone);
    // Same counting layout as ChildrenMap, but over positions in the container list.
    std::vector<std::size_t> child_count(containers.size() + 1, 0);
    for (std::size_t k = 0; k < containers.size(); ++k) {
        const std::optional<std::int64_t> p = read_int(objects[containers[k]], "parent");
        if (!p || *p < 0 || static_cast<std::uint64_t>(*p) >= n) continue;
        // Stays kNone when the parent is an ordinary object; such a container waits on nothing and
        // counts as a root.
        parent[k] = position[static_cast<std::size_t>(*p)];
        if (parent[k] != kNone) ++child_count[parent[k] + 1];
    }
    for (std::size_t k = 0; k < containers.size(); ++k) child_count[k + 1] += child_count[k];
    std::vector<std::size_t> child_containers(child_count.back());
    {
        std::vector<std::size_t> next(child_count.begin(), child_count.end() - 1);
        for (std::size_t k = 0; k < containers.size(); ++k) {
            if (parent[k] != kNone) child_containers[next[parent[k]]++] = k;
        }
    }

    // Positions follow object order, so the smallest position is the smallest index.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    // For containers 2, 5 and 7 where 2 sits inside 7, the queue starts with 5 and 7, and 2 is
    // pushed once 7 is taken, giving 5, 7, 2.
    for (std::size_t k = 0; k < containers.size(); ++k) {
        if (parent[k] == kNone) ready.push(k);
    }
    std::vector<bool> taken(containers.size(), false);
    std::vector<std::size_t> order;
    order.reserve(containers.size());
    while (!ready.empty()) {
        const std::size_t k = ready.top();
        ready.pop();
        taken[k] = true;
        order.push_back(containers[k]);
        // A container has at most one parent, so it is pushed at most once and needs no visited
        // check. Members of a cycle are never pushed, which is why the loop below has to pick them
        // up.
        for (std::size_t c = child_count[k]; c < child_count[k + 1]; ++c) ready.push(child_containers[c]);
    }
    for (std::size_t k = 0; k < containers.size(); ++k) {
        if (!taken[k]) order.push_back(containers[k]);
    }
    return order;
}

// ---- rows and columns

struct Line {
    // Points at one of the two shared axis tables; the rest of the placement uses its keys and so
    // works for rows and columns alike.
    const LayoutAxes* axes = nullptr;
    std::int64_t main_extent = 0;
    std::int64_t cross_extent = 0;
    std::int64_t main_padding_start = 0;
    std::int64_t main_padding_end = 0;
    std::int64_t cross_padding_start = 0;
    std::int64_t cross_padding_end = 0;
    std::int64_t gap = 0;
    // Empty means no alignment was read, which differs from an explicit start: rounding leftovers
    // are then not handed out.
    std::optional<LayoutAlign> align_main;
    // When empty, the children's cross positions and sizes are left as authored.
    std::optional<LayoutAlign> align_cross;
};

Line read_line(const json::Value& container) {
    Line l;
    // Whatever is not "row" is laid out vertically.
    l.axes = flow_layout::string_is(container, "layout", "row") ? &flow_layout::kHorizontal : &flow_layout::kVertical;
    const LayoutAxes& axes = *l.axes;
    l.main_extent = read_nonneg_int(container, axes.main_size, 0);
    l.cross_extent = read_nonneg_int(container, axes.cross_size, 0);
    l.main_padding_start = flow_layout::read_padding(container, axes.main_padding_start);
    l.main_padding_end = flow_layout::read_padding(container, axes.main_padding_end);
    l.cross_padding_start = flow_layout::read_padding(container, axes.cross_padding_start);
    l.cross_padding_end = flow_layout::read_padding(container, axes.cross_padding_end);
    l.gap = read_nonneg_int(container, "gap", 0);
    l.align_main = parse_alignment(container, "align_main");
    l.align_cross = parse_alignment(container, "align_cross");
    return l;
}

bool has_main_bound_key(const json::Value& object, const LayoutAxes& axes) {
    return object.contains(axes.main_min) || object.contains(axes.main_max);
}

// The main-axis start of the first child and the spacing between children.
struct Spacing {
    std::int64_t cursor = 0;
    // Added on top of the container's own gap.
    std::int64_t between = 0;
    std::int64_t extra = 0;  // children before the last that take one more unit of spacing
};

// Aligns `left` free units along the main axis.
void align_leftover(const Line& l, std::int64_t left, std::size_t n, Spacing& s) {
    if (l.align_main == LayoutAlign::End) {
        s.cursor = sat_add(s.cursor, left);
    } else if (l.align_main == LayoutAlign::Center) {
        // An odd leftover puts the spare unit after the children: 5 free units give 2 before and 3
        // after.
        s.cursor = sat_add(s.cursor, left / 2);
    } else if (l.align_main == LayoutAlign::SpaceBetween && n >= 2) {
        // Needing two children also avoids a division by zero. With 4 children and 11 free units,
        // between is 3 and extra is 2, so the spaces are 4, 4 and 3.
        const auto gaps = static_cast<std::int64_t>(n - 1);
        s.between = left / gaps;
        s.extra = left % gaps;
    }
}

// Shares `free` among the growing records and returns the spacing.
Spacing distribute(const Line& l, std::span<LayoutChild> records, std::int64_t free, u128 total_grow) {
    Spacing s{l.main_padding_start, 0, 0};
    // Without growing children the sizes stay put and the free space can only move or spread them.
    if (total_grow == 0) {
        align_leftover(l, free, records.size(), s);
        return s;
    }
    const bool bounded_grow =
        std::any_of(records.begin(), records.end(), [](const LayoutChild& r) { return r.grow > 0 && r.main_bounds; });
    if (bounded_grow) {
        // Bounds can keep growing children from using all the free space, so what remains is
        // aligned as if nothing had grown.
        const std::int64_t used = distribute_grow(records, free);
        align_leftover(l, at_least_zero(sat_sub(free, used)), records.size(), s);
        return s;
    }
    // Shares round down, so the remainder is smaller than the number of growing children and one
    // pass below can hand it out. With 100 free and three children of equal grow, each gets 33;
    // with an alignment set the first then gets 34.
    std::int64_t left = free;
    for (LayoutChild& r : records) {
        if (r.grow <= 0) continue;
        // free and grow are below 2^63: the product fits 128 bits.
        const u128 share = static_cast<u128>(free) * static_cast<u128>(r.grow) / total_grow;
        r.main_size = share > static_cast<u128>(kMax) ? kMax : static_cast<std::int64_t>(share);
        left = sat_sub(left, r.main_size);
    }
    // Without an alignment the rounding leftover stays at the end.
    if (l.align_main) {
        for (LayoutChild& r : records) {
            if (left <= 0) break;
            if (r.grow <= 0) continue;
            r.main_size = sat_add(r.main_size, std::int64_t{1});
            --left;
        }
    }
    return s;
}

// Adds the key when it is absent. The value must already be a JSON object, which holds for every
// record place_line collects.
void write(json::Value& object, std::string_view key, std::int64_t value) { object[std::string(key)] = value; }

// Places the children of one single-line row or column.
void place_line(std::vector<json::Value>& objects, std::size_t container, std::span<const std::size_t> children,
                std::vector<LayoutChild>& records, Diagnostics& diagnostics) {
    const Line l = read_line(objects[container]);
    const LayoutAxes& axes = *l.axes;

    bool bounded = has_main_bound_key(objects[container], axes);
    for (const std::size_t index : children) {
        if (objects[index].is_object() && has_main_bound_key(objects[index], axes)) bounded = true;
    }
    // Main-axis keys are checked only when an alignment or a main-axis bound is in play, on the
    // container or on a child.
    const bool check_main = l.align_main.has_value() || bounded;

    records.clear();
    bool fired = false;
    std::int64_t fixed = 0, margins = 0;
    // Wider than 64 bits because the sum of several 64-bit grow values may not fit.
    u128 total_grow = 0;
    for (const std::size_t index : children) {
        const json::Value& child = objects[index];
        // Skipped entries make records shorter than children, so later code goes back to the
        // object through r.index.
        if (!child.is_object()) continue;
        const LayoutChild& r = records.emplace_back(flow_layout::read_layout_child(child, index, axes));
        if (check_main) {
            // The non-short-circuiting |= runs every check, so all the problems of a container are
            // reported in one go.
            fired |= check_layout_alignment(child, index, axes.main_position, diagnostics);
            if (r.grow > 0) fired |= check_layout_alignment(child, index, axes.main_size, diagnostics);
        }
        if (l.align_cross) {
            fired |= check_layout_alignment(child, index, axes.cross_position, diagnostics);
            if (l.align_cross == LayoutAlign::Stretch) {
                fired |= check_layout_alignment(child, index, axes.cross_size, diagnostics);
            }
        }
        if (r.grow == 0) fixed = sat_add(fixed, r.main_size);
        margins = sat_add(margins, sat_add(r.main_margin_start, r.main_margin_end));
        total_grow += static_cast<u128>(r.grow);
    }
    // No child has been written yet, so a container with a finding is skipped whole rather than
    // half placed.
    if (fired) return;

    const std::size_t n = records.size();
    const std::int64_t inner = at_least_zero(sat_sub(sat_sub(l.main_extent, l.main_padding_start), l.main_padding_end));
    const std::int64_t gaps = sat_mul(l.gap, n == 0 ? std::int64_t{0} : static_cast<std::int64_t>(n - 1));
    // An extent of 200 with padding 10 at both ends, two fixed children of 50 and a gap of 8
    // leaves 180 - 100 - 8 = 72. When the children do not fit this is 0: fixed ones keep their
    // size and run past the end.
    const std::int64_t free = at_least_zero(sat_sub(sat_sub(sat_sub(inner, fixed), margins), gaps));

    Spacing s = distribute(l, records, free, total_grow);
    const std::int64_t avail =
        at_least_zero(sat_sub(sat_sub(l.cross_extent, l.cross_padding_start), l.cross_padding_end));

    for (std::size_t k = 0; k < n; ++k) {
        const LayoutChild& r = records[k];
        json::Value& child = objects[r.index];
        const std::int64_t main_position = sat_add(s.cursor, r.main_margin_start);
        const std::int64_t room = at_least_zero(sat_sub(sat_sub(avail, r.cross_margin_start), r.cross_margin_end));
        const std::int64_t cross_start = sat_add(l.cross_padding_start, r.cross_margin_start);
        std::int64_t cross_position = cross_start;
        std::int64_t cross_size = r.cross_size;
        if (l.align_cross == LayoutAlign::Center) {
            // A child larger than its room gets a negative offset and overhangs both sides: room
            // 40 and size 50 give -5.
            cross_position = sat_add(cross_start, sat_sub(room, r.cross_size) / 2);
        } else if (l.align_cross == LayoutAlign::End) {
            // Measured back from the container's far edge, and held at 0 when the child is too
            // large.
            cross_position = at_least_zero(
                sat_sub(sat_sub(sat_sub(l.cross_extent, l.cross_padding_end), r.cross_margin_end), r.cross_size));
        } else if (l.align_cross == LayoutAlign::Stretch) {
            cross_size = r.cross_bounds ? flow_layout::clamp_to_bounds(room, *r.cross_bounds) : room;
        }

        write(child, axes.main_position, main_position);
        // An authored main size is rewritten only for a growing child; a child with bounds but no
        // size gets the one its record holds.
        if (r.grow > 0 || (r.main_bounds && !child.contains(axes.main_size))) {
            write(child, axes.main_size, r.main_size);
        }
        if (l.align_cross) write(child, axes.cross_position, cross_position);
        if (l.align_cross == LayoutAlign::Stretch) write(child, axes.cross_size, cross_size);

        // From position 10, a size of 50, a gap of 8 and a between of 3 put the next child at 71,
        // before its own start margin.
        s.cursor = sat_add(sat_add(sat_add(sat_add(main_position, r.main_size), r.main_margin_end), l.gap), s.between);
        if (s.extra > 0 && k + 1 < n) {
            s.cursor = sat_add(s.cursor, std::int64_t{1});
            --s.extra;
        }
    }
}

void resolve_layouts(std::vector<json::Value>& objects, Diagnostics& diagnostics) {
    // Both checks come before clamp_sizes, the first step that writes, so a rejected list is left
    // untouched.
    if (!check_layout_bounds(objects, diagnostics)) return;
    if (!flow_layout::check_layout_fields(objects, diagnostics)) return;
    clamp_sizes(objects);

    const std::vector<std::size_t> containers = collect_layout_containers(objects);
    if (containers.empty()) return;
    const std::vector<std::size_t> order = container_order(objects, containers);
    const ChildrenMap children(objects);

    std::vector<LayoutChild> records;  // reused by every container
    for (const std::size_t container : order) {
        const std::span<const std::size_t> listed = children.of(container);
        // A true result means the container has been dealt with there; only the others go on to
        // place_line.
        if (flow_layout::flow_layout(objects, container, listed, diagnostics)) continue;
        if (listed.empty()) continue;
        place_line(objects, container, listed, records, diagnostics);
    }
}

bool has_flow_container(const std::vector<json::Value>& objects) {
    return std::any_of(objects.begin(), objects.end(), [](const json::Value& object) {
        return object.is_object() && flow_layout::is_flow_container(object);
    });
}

}  // namespace

void apply_layouts(std::vector<json::Value>& objects, Diagnostics& diagnostics) {
    if (!has_flow_container(objects)) {
        resolve_layouts(objects, diagnostics);
        return;
    }
    // A grid or wrap placement can fail after other containers were placed:
    // lay out a copy and keep it only when the whole run succeeded.
    std::vector<json::Value> copy = objects;
    // Marks where this run's findings begin, so errors reported by earlier steps do not count as a
    // failed layout.
    const std::size_t reported_before = diagnostics.size();
    resolve_layouts(copy, diagnostics);
    const bool failed = diagnostics::has_error(std::span(diagnostics).subspan(reported_before));
    // The copy is dropped but its findings stay in diagnostics, so the caller still sees why
    // nothing was laid out.
    if (failed) return;
    for (std::size_t i = 0; i < objects.size(); ++i) objects[i] = std::move(copy[i]);
}

}  // namespace qenc::frontend
