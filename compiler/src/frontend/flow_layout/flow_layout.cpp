/*
 * Places the children of one grid, wrapping row or wrapping column and writes their x, y, w and h
 * into the scene. Sizes, margins and paddings are read along a main and a cross axis, so the same
 * code serves both directions, and make_placement turns the result back into x and y. flow_layout
 * reads the container, turns the children into records, breaks these into lines and places line by
 * line. It then checks all placements and writes them only if no check reported anything. Sums of
 * sizes go through saturating helpers, so huge input ends at the integer limit instead of
 * overflowing.
 */
#include "frontend/flow_layout/flow_layout.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/flow_layout/object_keys.hpp"

namespace qenc::flow_layout {

namespace {

using num::sat_add;
using num::sat_mul;
using num::sat_sub;

constexpr std::int64_t kMaxPosition = 32767;
// Applies only to generated objects that move along with their composite; a placed child itself
// must not lie below 0.
constexpr std::int64_t kMinPosition = -32768;
constexpr std::int64_t kMaxSize = 65535;

constexpr std::string_view kRangeMessage = "computed layout exceeds the supported geometry range";
constexpr std::string_view kEdgeMessage = "computed right/bottom edge exceeds the supported geometry range";
constexpr std::string_view kResizeMessage =
    "layout would resize an expanded composite without resizing its generated children; place the fixed-size "
    "composite inside a layout container";
constexpr std::string_view kMoveMessage = "moving the composite exceeds the supported geometry range";

// The container's settings in terms of main and cross axis, read once per flow_layout call and not
// changed afterwards. `available` is the main-axis room between the paddings and never negative;
// `columns` matters only for a grid.
struct Container {
    bool grid = false;
    bool horizontal = false;
    std::int64_t main_padding_start = 0;
    std::int64_t cross_padding_start = 0;
    std::int64_t available = 0;
    std::int64_t gap = 0;
    std::int64_t columns = 1;
    std::optional<LayoutAlign> align_main;
    std::optional<LayoutAlign> align_cross;
};

Container read_container(const json::Value& object, const LayoutAxes& axes, bool grid) {
    Container c;
    c.grid = grid;
    // The axis sets are told apart by address, so a caller must pass kHorizontal itself and not a
    // copy.
    c.horizontal = &axes == &kHorizontal;
    c.main_padding_start = read_padding(object, axes.main_padding_start);
    c.cross_padding_start = read_padding(object, axes.cross_padding_start);
    const std::int64_t main_size = read_nonneg_int(object, axes.main_size, 0);
    // A main size of 200 with paddings 10 and 20 leaves 170; paddings larger than the size leave
    // 0.
    c.available = std::max<std::int64_t>(
        0, sat_sub(sat_sub(main_size, c.main_padding_start), read_padding(object, axes.main_padding_end)));
    c.gap = read_nonneg_int(object, "gap", 0);
    c.align_main = parse_alignment(object, "align_main");
    c.align_cross = parse_alignment(object, "align_cross");
    const std::optional<std::int64_t> columns = read_int(object, "grid_columns");
    // A count below 0 becomes 0, which flow_layout turns away for a grid before place_grid_row
    // divides by it.
    c.columns = columns ? std::max<std::int64_t>(*columns, 0) : 1;
    return c;
}

std::int64_t main_extent(const LayoutChild& c) {
    return sat_add(sat_add(c.main_size, c.main_margin_start), c.main_margin_end);
}

std::int64_t cross_extent(const LayoutChild& c) {
    return sat_add(sat_add(c.cross_size, c.cross_margin_start), c.cross_margin_end);
}

// Offset of a box of `spare` free pixels under start/center/end alignment.
std::int64_t aligned_offset(std::optional<LayoutAlign> align, std::int64_t spare) {
    // `spare` must not be negative, which the callers ensure by clamping it to 0. Centring rounds
    // towards the start, so 5 spare pixels give 2. Any other alignment, or none, gives 0.
    if (align == LayoutAlign::End) return spare;
    if (align == LayoutAlign::Center) return spare / 2;
    return 0;
}

struct CrossBox {
    std::int64_t position = 0;
    std::int64_t size = 0;
};

// Places a child across its line, within the line's extent less the child's margins. In a line of
// 50 with margins 5 and 5, a centred child of 20 has a room of 40, an offset of 10, and so starts
// 15 after the line's position.
CrossBox place_cross(const LayoutChild& c, std::int64_t line_position, std::int64_t line_extent,
                     std::optional<LayoutAlign> align) {
    const std::int64_t room =
        std::max<std::int64_t>(0, sat_sub(sat_sub(line_extent, c.cross_margin_start), c.cross_margin_end));
    CrossBox box{0, c.cross_size};
    std::int64_t offset = 0;
    if (align == LayoutAlign::Stretch) {
        // The child's bounds win over stretching: a room of 40 with a maximum of 30 gives 30,
        // placed at the start of the room because the offset stays 0.
        box.size = c.cross_bounds ? clamp_to_bounds(room, *c.cross_bounds) : room;
    } else {
        offset = aligned_offset(align, std::max<std::int64_t>(0, sat_sub(room, box.size)));
    }
    box.position = sat_add(sat_add(line_position, c.cross_margin_start), offset);
    return box;
}

Placement make_placement(const Container& k, std::size_t index, std::int64_t main_position, std::int64_t main_size,
                         const CrossBox& cross) {
    // The order of the values is x, y, w, h, so main and cross swap places for a vertical
    // container.
    if (k.horizontal) return {index, main_position, cross.position, main_size, cross.size};
    return {index, cross.position, main_position, cross.size, main_size};
}

// One line of a wrapping row or column.
void place_wrapped_line(const Container& k, std::span<LayoutChild> line, std::int64_t line_position,
                        std::int64_t line_extent, std::vector<Placement>& out) {
    const auto n = static_cast<std::int64_t>(line.size());
    const std::int64_t gaps = sat_mul(k.gap, n - 1);

    // What the growing children may share: the room less gaps, all margins and the sizes of
    // children that do not grow. The size of a growing child is not taken off but becomes its
    // lower bound below. With 100 available, a gap of 10, a fixed child of 30 and a growing one of
    // 20, the budget is 60.
    std::int64_t budget = sat_sub(k.available, gaps);
    for (LayoutChild& c : line) {
        if (c.grow == 0) budget = sat_sub(budget, c.main_size);
        budget = sat_sub(sat_sub(budget, c.main_margin_start), c.main_margin_end);
        // A growing child never shrinks below its size and keeps its maximum.
        if (c.grow >= 1) {
            c.main_bounds = SizeBounds{c.main_size, c.main_bounds ? c.main_bounds->max
                                                                  : std::numeric_limits<std::int64_t>::max()};
        }
    }
    distribute_grow(line, std::max<std::int64_t>(0, budget));

    std::int64_t used = gaps;
    // Summed after distribute_grow, so that space taken up by growth is no longer counted as free.
    // A line longer than the room has 0 free pixels and starts at the padding.
    for (const LayoutChild& c : line) used = sat_add(used, main_extent(c));
    const std::int64_t free = std::max<std::int64_t>(0, sat_sub(k.available, used));

    std::int64_t offset = 0, extra = 0, remainder = 0;
    if (k.align_main == LayoutAlign::SpaceBetween) {
        // A single child leaves no gap to widen, and n - 1 would be a division by zero; it stays
        // at the start. With 11 free pixels and 4 children, `extra` is 3 and `remainder` 2, so the
        // three gaps grow by 4, 4 and 3.
        if (n >= 2) {
            extra = free / (n - 1);
            remainder = free % (n - 1);
        }
    } else {
        offset = aligned_offset(k.align_main, free);
    }

    std::int64_t cursor = sat_add(k.main_padding_start, offset);
    for (const LayoutChild& c : line) {
        const std::int64_t main_position = sat_add(cursor, c.main_margin_start);
        cursor = sat_add(sat_add(sat_add(sat_add(main_position, c.main_size), c.main_margin_end), k.gap), extra);
        // The remainder is smaller than the number of gaps, so it is used up before the last
        // child. What the last child adds to the cursor is not read again.
        if (remainder > 0) {
            cursor = sat_add(cursor, std::int64_t{1});
            --remainder;
        }
        out.push_back(make_placement(k, c.index, main_position, c.main_size,
                                     place_cross(c, line_position, line_extent, k.align_cross)));
    }
}

// One row of a grid; `columns_of` holds each child's starting column and `spans` its span.
void place_grid_row(const Container& k, std::span<const LayoutChild> row, std::span<const std::int64_t> columns_of,
                    std::span<const std::int64_t> spans, std::int64_t line_position, std::int64_t line_extent,
                    std::vector<Placement>& out) {
    // Needs at least one column. With 100 available, 3 columns and a gap of 4, the track is 92, so
    // the columns are 31, 31 and 30 wide and start at 0, 35 and 70 after the padding.
    const std::int64_t track = std::max<std::int64_t>(0, sat_sub(k.available, sat_mul(k.columns - 1, k.gap)));
    const std::int64_t column_width = track / k.columns;
    // The first `wider` columns take one more pixel each.
    const std::int64_t wider = track % k.columns;

    for (std::size_t i = 0; i < row.size(); ++i) {
        const LayoutChild& c = row[i];
        const std::int64_t column = columns_of[i];
        const std::int64_t span = spans[i];
        // Counts the wider columns under the span. In the example above, a span of 2 from column 1
        // covers one of them, so the cell is 60 + 1 + 4 = 65 wide and ends at 100.
        const std::int64_t extra_pixels = std::min(sat_add(column, span), wider) - std::min(column, wider);
        const std::int64_t cell_width =
            sat_add(sat_add(sat_mul(column_width, span), extra_pixels), sat_mul(span - 1, k.gap));
        const std::int64_t cell_x = sat_add(
            sat_add(sat_add(k.main_padding_start, sat_mul(column_width, column)), std::min(column, wider)),
            sat_mul(k.gap, column));

        const std::int64_t inner =
            std::max<std::int64_t>(0, sat_sub(sat_sub(cell_width, c.main_margin_start), c.main_margin_end));
        // A grid child fills its cell whatever its own main size says, so alignment shows only
        // when its maximum makes it narrower. A minimum above the cell's width wins, and the child
        // then runs past its cell.
        const std::int64_t width = c.main_bounds ? clamp_to_bounds(inner, *c.main_bounds) : inner;
        const std::int64_t offset = aligned_offset(k.align_main, std::max<std::int64_t>(0, sat_sub(inner, width)));
        const std::int64_t x = sat_add(sat_add(cell_x, c.main_margin_start), offset);
        out.push_back(make_placement(k, c.index, x, width, place_cross(c, line_position, line_extent, k.align_cross)));
    }
}

// The new position of a generated object that follows its composite. Its size is left as it is.
struct Move {
    std::size_t index;
    std::int64_t x;
    std::int64_t y;
};

bool in_range(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// An entry of the expansion geometry; missing or not an integer gives 0.
std::int64_t geometry_entry(const json::Value& geometry, std::size_t at) {
    return at < geometry.size() ? json::as_i64(geometry[at]).value_or(0) : 0;
}

// The composite check and move of one placement: an expanded composite must
// keep its expansion size, and its generated siblings follow its offset.
void check_composite(const std::vector<json::Value>& objects, const Placement& p, std::vector<Move>& moves,
                     Diagnostics& diagnostics) {
    const json::Value& object = objects[p.index];
    const json::Value* geometry = member(object, kCompositeGeometryKey);
    if (geometry == nullptr || !geometry->is_array()) return;

    // The entries hold x, y, w and h in this order. Fewer than four, or a size that is not an
    // integer, counts as a changed size.
    const bool keeps_size = geometry->size() >= 4 && json::as_i64((*geometry)[2]) == p.w &&
                            json::as_i64((*geometry)[3]) == p.h;
    if (!keeps_size) layout_error(diagnostics, p.index, "layout", kResizeMessage);

    const json::Value* id = member(object, kCompositeIdKey);
    if (id == nullptr) return;
    // The offset is taken from the position recorded at expansion, not from the object's current
    // one. Recorded at x 10 and placed at 40, the composite moves by 30, and a generated object at
    // 15 goes to 45.
    const std::int64_t dx = sat_sub(p.x, geometry_entry(*geometry, 0));
    const std::int64_t dy = sat_sub(p.y, geometry_entry(*geometry, 1));
    const std::int64_t parent = read_int(object, "parent").value_or(-1);
    for (std::size_t j = 0; j < objects.size(); ++j) {
        const json::Value* owner = member(objects[j], kCompositeOwnerKey);
        // Only owned objects with the same parent as the composite are moved; those under another
        // parent keep their coordinates. A missing parent counts as -1 on both sides.
        if (owner == nullptr || *owner != *id || read_int(objects[j], "parent").value_or(-1) != parent) continue;
        const std::int64_t x = sat_add(read_int(objects[j], "x").value_or(0), dx);
        const std::int64_t y = sat_add(read_int(objects[j], "y").value_or(0), dy);
        // Reported on the composite, not on the generated object. The move is still queued, but
        // the report keeps flow_layout from writing any of it.
        if (!in_range(x, kMinPosition, kMaxPosition) || !in_range(y, kMinPosition, kMaxPosition)) {
            layout_error(diagnostics, p.index, "layout", kMoveMessage);
        }
        moves.push_back({j, x, y});
    }
}

void check_range(const Placement& p, Diagnostics& diagnostics) {
    if (!in_range(p.x, 0, kMaxPosition)) layout_error(diagnostics, p.index, "x", kRangeMessage);
    if (!in_range(p.y, 0, kMaxPosition)) layout_error(diagnostics, p.index, "y", kRangeMessage);
    if (!in_range(p.w, 0, kMaxSize)) layout_error(diagnostics, p.index, "w", kRangeMessage);
    if (!in_range(p.h, 0, kMaxSize)) layout_error(diagnostics, p.index, "h", kRangeMessage);
    // An edge at exactly kMaxPosition still passes. With a position of 0 or more, this makes any
    // size above 32767 fail although kMaxSize allows it.
    if (sat_add(p.x, p.w) > kMaxPosition || sat_add(p.y, p.h) > kMaxPosition) {
        layout_error(diagnostics, p.index, "layout", kEdgeMessage);
    }
}

}  // namespace

std::optional<LayoutAlign> parse_alignment(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    const std::string& word = v->get_ref<const std::string&>();
    if (word == "start") return LayoutAlign::Start;
    if (word == "center") return LayoutAlign::Center;
    if (word == "end") return LayoutAlign::End;
    if (word == "space_between") return LayoutAlign::SpaceBetween;
    if (word == "stretch") return LayoutAlign::Stretch;
    // An unknown word gives the same result as an absent key, and aligned_offset treats both like
    // start.
    return std::nullopt;
}

std::int64_t read_nonneg_int(const json::Value& object, std::string_view key, std::int64_t fallback) {
    // The fallback stands in only for a value that cannot be read; a negative value becomes 0
    // instead.
    return std::max<std::int64_t>(0, read_int(object, key).value_or(fallback));
}

std::optional<SizeBounds> read_size_bounds(const json::Value& object, std::string_view min_key,
                                           std::string_view max_key) {
    const std::optional<std::int64_t> min = read_int(object, min_key);
    const std::optional<std::int64_t> max = read_int(object, max_key);
    if (!min && !max) return std::nullopt;
    return SizeBounds{min.value_or(0), max.value_or(std::numeric_limits<std::int64_t>::max())};
}

std::int64_t clamp_to_bounds(std::int64_t value, const SizeBounds& bounds) {
    // The maximum is applied last and so wins over a larger minimum: bounds of 20 and 10 give 10
    // for any value. std::clamp would be undefined for such bounds.
    return std::min(std::max(value, bounds.min), bounds.max);
}

std::int64_t read_padding(const json::Value& object, std::string_view side) {
    // A value for the side beats the common one even when it is 0: "padding" 8 with a side of 0
    // gives 0.
    return read_nonneg_int(object, side, read_nonneg_int(object, "padding", 0));
}

LayoutChild read_layout_child(const json::Value& object, std::size_t index, const LayoutAxes& axes) {
    LayoutChild c;
    c.index = index;
    const std::int64_t margin = read_nonneg_int(object, "margin", 0);
    c.main_margin_start = read_nonneg_int(object, axes.main_margin_start, margin);
    c.main_margin_end = read_nonneg_int(object, axes.main_margin_end, margin);
    c.cross_margin_start = read_nonneg_int(object, axes.cross_margin_start, margin);
    c.cross_margin_end = read_nonneg_int(object, axes.cross_margin_end, margin);
    c.main_bounds = read_size_bounds(object, axes.main_min, axes.main_max);
    c.cross_bounds = read_size_bounds(object, axes.cross_min, axes.cross_max);
    c.grow = read_nonneg_int(object, "grow", 0);
    c.main_size = read_nonneg_int(object, axes.main_size, 0);
    // Bounds are applied here so that line breaking and the grow budget already work with the size
    // the child may really have.
    if (c.main_bounds) c.main_size = clamp_to_bounds(c.main_size, *c.main_bounds);
    c.cross_size = read_nonneg_int(object, axes.cross_size, 0);
    if (c.cross_bounds) c.cross_size = clamp_to_bounds(c.cross_size, *c.cross_bounds);
    return c;
}

std::uint32_t diagnostic_index(std::size_t index) {
    // Pinned to the largest 32-bit value, as a plain cast would wrap round and name some other
    // object.
    return index > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(index);
}

diagnostics::Diagnostic object_error(std::string_view code, std::size_t index, std::string_view key,
                                     std::string message) {
    const std::uint32_t at = diagnostic_index(index);
    return diagnostics::Diagnostic::error_with(code, std::move(message))
        .at_path(fmt::format("$.objects[{}].{}", at, key))
        .at_object(at, key);
}

void layout_error(Diagnostics& diagnostics, std::size_t index, std::string_view key, std::string_view message) {
    diagnostics.push_back(object_error("QENC-RS-LAYOUT-FLOW", index, key,
                                       fmt::format("$.objects[{}].{}: {}", diagnostic_index(index), key, message)));
}

bool flow_layout(std::vector<json::Value>& objects, std::size_t container, std::span<const std::size_t> children,
                 Diagnostics& diagnostics) {
    const json::Value& holder = objects[container];
    const bool grid = string_is(holder, "layout", "grid");
    // False means the container is neither a grid nor wrapping and nothing was touched. Past this
    // point the result is true even when problems were reported, so a caller must look at the
    // diagnostics to learn whether the children were placed.
    if (!grid && !is_true(holder, "layout_wrap")) return false;
    // A grid runs horizontally; a wrapping container does so only for "row", and any other layout
    // value makes it vertical.
    const LayoutAxes& axes = grid || string_is(holder, "layout", "row") ? kHorizontal : kVertical;
    const Container k = read_container(holder, axes, grid);
    // Without the field checks a grid could come here with no column to divide by.
    if (grid && k.columns < 1) return true;

    std::vector<LayoutChild> records;
    records.reserve(children.size());
    for (const std::size_t index : children) {
        const json::Value& child = objects[index];
        // Skipped children take up neither space nor a gap nor a grid cell.
        if (!child.is_object() || is_layout_exempt(child)) continue;
        records.push_back(read_layout_child(child, index, axes));
    }
    if (records.empty()) return true;

    // Line breaking: a line is records[line_starts[i], line_starts[i + 1]).
    std::vector<std::size_t> line_starts{0};
    // Both run parallel to `records` and stay empty unless the container is a grid.
    std::vector<std::int64_t> columns_of, spans;
    if (grid) {
        columns_of.resize(records.size());
        spans.resize(records.size());
        std::int64_t column = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            spans[i] = read_nonneg_int(objects[records[i].index], "grid_column_span", 1);
            // The first test keeps a child whose span exceeds the column count from breaking a row
            // that is still empty, which would leave a line without children. With 3 columns and
            // spans 2, 2 and 1, the second child starts a new row and the third follows it at
            // column 2; the free cell in the first row stays empty.
            if (i != line_starts.back() && sat_add(column, spans[i]) > k.columns) {
                line_starts.push_back(i);
                column = 0;
            }
            columns_of[i] = column;
            column = sat_add(column, spans[i]);
        }
    } else {
        std::int64_t cursor = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::int64_t extent = main_extent(records[i]);
            // Extents are those before growth, so growing never changes the breaks. With 100
            // available, a gap of 10 and extents 40, 40 and 30, the cursor goes from 40 to 90, and
            // 130 sends the third child to a new line. A child longer than the room gets a line of
            // its own.
            const std::int64_t next = sat_add(sat_add(cursor, k.gap), extent);
            if (i == 0) {
                cursor = extent;
            } else if (next > k.available) {
                line_starts.push_back(i);
                cursor = extent;
            } else {
                cursor = next;
            }
        }
    }
    // Closes the last line. As `records` is not empty here, each line has at least one child,
    // which line.front() below relies on.
    line_starts.push_back(records.size());

    std::vector<Placement> placements;
    placements.reserve(records.size());
    std::int64_t line_position = k.cross_padding_start;
    for (std::size_t l = 0; l + 1 < line_starts.size(); ++l) {
        const std::size_t begin = line_starts[l];
        const std::size_t count = line_starts[l + 1] - begin;
        // A view and not a copy: distribute_grow works on the records themselves.
        const std::span<LayoutChild> line = std::span(records).subspan(begin, count);
        std::int64_t line_extent = cross_extent(line.front());
        for (const LayoutChild& c : line) line_extent = std::max(line_extent, cross_extent(c));
        if (grid) {
            place_grid_row(k, line, std::span(columns_of).subspan(begin, count),
                           std::span(spans).subspan(begin, count), line_position, line_extent, placements);
        } else {
            place_wrapped_line(k, line, line_position, line_extent, placements);
        }
        // The same gap separates lines and children. The container's cross size is not consulted,
        // so lines may run past its end.
        line_position = sat_add(sat_add(line_position, line_extent), k.gap);
    }

    // The checks finish before the first write for two reasons: a single report leaves the whole
    // container as it was, and the moves are computed from positions not yet overwritten. Only
    // problems added from here on count.
    const std::size_t reported_before = diagnostics.size();
    std::vector<Move> moves;
    for (const Placement& p : placements) {
        check_composite(objects, p, moves, diagnostics);
        check_range(p, diagnostics);
    }
    if (diagnostics.size() != reported_before) return true;

    for (const Placement& p : placements) {
        json::Value& object = objects[p.index];
        object["x"] = p.x;
        object["y"] = p.y;
        object["w"] = p.w;
        object["h"] = p.h;
    }
    // These hold final coordinates, not offsets, so writing them after the placements shifts
    // nothing twice.
    for (const Move& m : moves) {
        objects[m.index]["x"] = m.x;
        objects[m.index]["y"] = m.y;
    }
    return true;
}

}  // namespace qenc::flow_layout
