#pragma once
// Automatic placement of the children of wrapping row/column containers and
// of grid containers, and the records and readers every auto-layout shares
// (the row/column placement of the frontend uses them too).
//
// Lengths are pixels in signed 64 bits; sums and products of authored values
// saturate at the i64 limits instead of wrapping. An integer read takes a
// JSON integer token that fits i64; a float, another type, an unsigned value
// above the signed range or a missing key count as absent.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"

namespace qenc::flow_layout {

using Diagnostics = std::vector<diagnostics::Diagnostic>;

// Size bounds along one axis; `max` is the largest i64 when only a minimum
// was authored.
struct SizeBounds {
    std::int64_t min = 0;
    std::int64_t max = std::numeric_limits<std::int64_t>::max();
};

// One child of a layout container, seen along the container's main and cross axes.
struct LayoutChild {
    std::optional<SizeBounds> main_bounds;
    std::optional<SizeBounds> cross_bounds;
    std::size_t index = 0;  // position in the object list
    std::int64_t main_margin_start = 0;
    std::int64_t main_margin_end = 0;
    std::int64_t cross_margin_start = 0;
    std::int64_t cross_margin_end = 0;
    std::int64_t grow = 0;  // 0: does not grow
    std::int64_t main_size = 0;
    std::int64_t cross_size = 0;
};

// One computed box, relative to the container.
struct Placement {
    std::size_t index = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
};

// The keys of one main-axis direction: a row (and a grid) runs along the
// horizontal axis, a column along the vertical one.
struct LayoutAxes {
    std::string_view main_size, cross_size;
    std::string_view main_min, main_max, cross_min, cross_max;
    std::string_view main_margin_start, main_margin_end, cross_margin_start, cross_margin_end;
    std::string_view main_padding_start, main_padding_end, cross_padding_start, cross_padding_end;
    std::string_view main_position, cross_position;
};

inline constexpr LayoutAxes kHorizontal{"w",           "h",            "min_width",     "max_width",
                                        "min_height",  "max_height",   "margin_left",   "margin_right",
                                        "margin_top",  "margin_bottom", "padding_left", "padding_right",
                                        "padding_top", "padding_bottom", "x",           "y"};
inline constexpr LayoutAxes kVertical{"h",            "w",             "min_height",  "max_height",
                                      "min_width",    "max_width",     "margin_top",  "margin_bottom",
                                      "margin_left",  "margin_right",  "padding_top", "padding_bottom",
                                      "padding_left", "padding_right", "y",           "x"};

enum class LayoutAlign : std::uint8_t { Start = 0, Center = 1, End = 2, SpaceBetween = 3, Stretch = 4 };

// ---- readers; `object` is a JSON object (anything else reads as absent)

// The exact words "start", "center", "end", "space_between", "stretch";
// anything else (absent, not a string, another word) gives nothing.
std::optional<LayoutAlign> parse_alignment(const json::Value& object, std::string_view key);

// The key's integer, or `fallback` when it counts as absent; then at least 0.
std::int64_t read_nonneg_int(const json::Value& object, std::string_view key, std::int64_t fallback);

// A size key with the keys of its bounds.
struct BoundAxis {
    std::string_view size_key, min_key, max_key;
};
inline constexpr BoundAxis kBoundAxes[] = {{"w", "min_width", "max_width"}, {"h", "min_height", "max_height"}};

// Nothing when neither key holds an integer; otherwise min (0 when absent,
// a negative value stays) and max (the largest i64 when absent).
std::optional<SizeBounds> read_size_bounds(const json::Value& object, std::string_view min_key,
                                           std::string_view max_key);

// max(value, min), then min(that, max): a minimum above the maximum gives the maximum.
std::int64_t clamp_to_bounds(std::int64_t value, const SizeBounds& bounds);

// The padding of one side: its own key, else "padding"; at least 0.
std::int64_t read_padding(const json::Value& object, std::string_view side);

// A child's record along `axes`: margins ("margin" with side overrides),
// bounds, grow, and its sizes at least 0 and clamped into its bounds.
LayoutChild read_layout_child(const json::Value& object, std::size_t index, const LayoutAxes& axes);

// ---- grow distribution

// Shares `available` (0 or more) among the records whose grow is at least 1:
// each restarts at its main minimum (0 without bounds); when those minimums
// exceed `available` nothing else happens; otherwise the rest goes out in
// rounds proportional to the grow weights of the records still below their
// maximum (floor of a 128-bit product), single pixels in record order when a
// round hands out nothing. Records with grow 0 are neither read nor changed.
// Returns the sum of the growing records' main sizes.
std::int64_t distribute_grow(std::span<LayoutChild> records, std::int64_t available);

// ---- placement

// Places the children of a wrapping row/column or grid container and writes
// their "x", "y", "w" and "h", moving the generated children of a moved
// composite along with it. Returns false, touching nothing, for any other
// container. A container whose placement reported a problem is not written
// at all. `children` are the indices whose "parent" is `container`, in scene
// order. Relies on the layout field checks having passed; a grid with fewer
// than one column places nothing.
bool flow_layout(std::vector<json::Value>& objects, std::size_t container, std::span<const std::size_t> children,
                 Diagnostics& diagnostics);

// An error whose message is already formatted, located at the object's key:
// path "$.objects[{index}].{key}", object index and property.
diagnostics::Diagnostic object_error(std::string_view code, std::size_t index, std::string_view key,
                                     std::string message);

// Appends "QENC-RS-LAYOUT-FLOW" with message "$.objects[{index}].{key}: {message}",
// path "$.objects[{index}].{key}", object index and property.
void layout_error(Diagnostics& diagnostics, std::size_t index, std::string_view key, std::string_view message);

// The object index a diagnostic carries: the list position, saturated to u32
// (the path text prints the same value).
std::uint32_t diagnostic_index(std::size_t index);

}  // namespace qenc::flow_layout
