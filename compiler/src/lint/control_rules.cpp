// Kind rules of the value controls, the item selectors, the composites as
// authored (before the frontend expands them), the page flow and the chart.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "lint/widget_rules.hpp"
#include "widgets/chart/chart.hpp"

namespace qenc::project {

namespace {

// The tab bar of a tab view and of a page flow, when not given.
constexpr std::int64_t kDefaultBarHeight = 56;

// Used as the predicate for tabs and options. The type is tested first because get_ref throws on a
// value that is not a string.
bool is_nonempty_string(const json::Value& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

// A selection index outside [0, count), when "selected" is an integer.
bool selection_out_of_range(const RuleObject& o, std::size_t count) {
    // An absent or non-integer "selected" is not out of range here. The sign is tested before the
    // cast, which would turn -1 into a huge count. With a count of 0 every integer is out of
    // range.
    const auto selected = o.integer_if("selected");
    return selected && (*selected < 0 || static_cast<std::uint64_t>(*selected) >= count);
}

}  // namespace

// Equal bounds are refused too, as they leave no span to move in. Since max falls back to 100, a
// min of 100 on its own is reported.
void check_range_rule(const RuleObject& o) {
    if (o.integer("min") >= o.integer("max", 100)) {
        o.report("min", "QENC-RS-RANGE", "min must be less than max for ranged controls");
    }
}

// The track runs along the height when vertical and along the width otherwise, and the other side
// gives the knob. At 200 by 40 a horizontal slider passes, while the same box set vertical has a
// track of 40 for a knob of 200. A square box fails both ways.
void check_slider_size_rule(const RuleObject& o) {
    const bool vertical = o.flag("vertical", false);
    const std::int64_t w = o.integer("w");
    const std::int64_t h = o.integer("h");
    const std::int64_t track = vertical ? h : w;
    const std::int64_t knob = vertical ? w : h;
    if (track <= knob) o.report("type", "QENC-RS-SLIDER-SIZE", "slider track is shorter than its knob");
}

void check_needle_tail_rule(const RuleObject& o) {
    // Half of the shorter side, rounded down: a box of 101 by 80 gives 40, so a tail of 39 passes
    // and one of 40 is reported.
    const std::int64_t limit = std::min(o.integer("w"), o.integer("h")) / 2;
    if (o.integer("tail_length") >= limit) {
        o.report("tail_length", "QENC-RS-NEEDLE-TAIL", "needle tail_length must fit inside its bounding box");
    }
}

// The selection is judged against the authored items only, and not at all when items is no array.
// The exception for a wheel covers row 0 alone: with no items, a selected of 1 is reported even if
// they are dynamic.
void check_selection_rule(const RuleObject& o, bool wheel) {
    const json::Value* items = o.value("items");
    if (items == nullptr || !items->is_array()) return;
    const std::size_t count = items->size();
    if (!selection_out_of_range(o, count)) return;
    // A wheel whose items arrive at run time may start empty on row 0.
    if (wheel && count == 0 && o.integer_if("selected") == 0 && o.flag("dynamic_items", false)) return;
    o.report("selected", "QENC-RS-LIST-SELECTED", "selected must refer to an item in items");
}

void check_tabview_rules(const RuleObject& o) {
    if (const json::Value* tabs = o.value("tabs"); tabs != nullptr && tabs->is_array()) {
        if (tabs->empty() || !std::all_of(tabs->begin(), tabs->end(), is_nonempty_string)) {
            o.report("tabs", "QENC-RS-TABVIEW-TABS", "expected a non-empty string array");
        }
        // The count is that of the array, including entries the test above refuses, so a bad tab
        // name does not shift which indexes are in range.
        if (selection_out_of_range(o, tabs->size())) {
            o.report("selected", "QENC-RS-TABVIEW-SELECTED", "selected is out of range");
        }
    }
    // Each check below reads fields of its own.
    o.start_rule();
    // cyclic is on unless the object turns it off, so stop_anywhere alone already conflicts and
    // needs an explicit cyclic: false beside it.
    if (o.flag("stop_anywhere", false) && o.flag("cyclic", true)) {
        o.report("stop_anywhere", "QENC-RS-TABVIEW-MOTION", "stop_anywhere cannot be combined with cyclic");
    }
    o.start_rule();
    const std::int64_t h = o.integer("h");
    const std::int64_t bar = o.integer("bar_height", kDefaultBarHeight);
    if (const auto extent = o.integer_if("page_extent")) {
        // The bar takes its share of the height only. Along the horizontal axis a page may be as
        // wide as the object; along the other, a height of 300 with the default bar of 56 leaves
        // 244, so an extent of 245 is reported.
        const std::int64_t viewport = o.string("axis", "horizontal") == "horizontal" ? o.integer("w") : h - bar;
        if (*extent > viewport) {
            o.report("page_extent", "QENC-RS-TABVIEW-PAGE-EXTENT",
                     "page_extent must not exceed the TabView viewport extent");
        }
    }
    // A height of zero or less is not judged here. A bar as tall as the view is refused, since it
    // would leave no room for a page.
    if (h > 0 && bar >= h) {
        o.report("bar_height", "QENC-RS-PAGE-FLOW-BAR", "bar_height must be smaller than the tabview height");
    }
}

// The entries and the selection are tested separately, so an empty list with selected 0 fails both
// tests. Options that are no array are passed over.
void check_dropdown_rules(const RuleObject& o) {
    const json::Value* options = o.value("options");
    if (options == nullptr || !options->is_array()) return;
    if (options->empty() || !std::all_of(options->begin(), options->end(), is_nonempty_string)) {
        o.report("options", "QENC-RS-DROPDOWN-OPTIONS", "expected a non-empty string array");
    }
    if (selection_out_of_range(o, options->size())) {
        o.report("selected", "QENC-RS-DROPDOWN-SELECTED", "selected is out of range");
    }
}

// Follows the bar rule of the tab view, with the same code and default height: a page flow 56 high
// that gives no bar_height is reported.
void check_page_flow_bar_rule(const RuleObject& o) {
    const std::int64_t h = o.integer("h");
    if (h > 0 && o.integer("bar_height", kDefaultBarHeight) >= h) {
        o.report("bar_height", "QENC-RS-PAGE-FLOW-BAR", "bar_height must be smaller than the page_flow height");
    }
}

// True when a row is not an array, has another length than `columns`, or holds a cell that is no
// string. With 2 columns both ["a"] and ["a", 3] mismatch. No rows at all is no mismatch. The
// caller makes sure that `rows` is an array.
bool table_rows_mismatch(const json::Value& rows, std::size_t columns) {
    return std::any_of(rows.begin(), rows.end(), [columns](const json::Value& row) {
        return !row.is_array() || row.size() != columns ||
               !std::all_of(row.begin(), row.end(), [](const json::Value& cell) { return cell.is_string(); });
    });
}

// Returns nothing when the weights fit. For 3 columns and [1, 0] the text is "col_widths[1] is 0,
// not greater than 0; too few weights: 2 for 3 columns".
std::optional<std::string> table_weights_fault(const json::Value& weights, std::size_t columns) {
    // Every fault at once, so that mending one does not bring up the next.
    std::vector<std::string> faults;
    for (std::size_t j = 0; j < weights.size(); ++j) {
        const json::Value& weight = weights[j];
        if (!weight.is_number()) {
            faults.push_back(fmt::format("col_widths[{}] is not a number", j));
        } else if (!(weight.get<double>() > 0.0)) {
            faults.push_back(fmt::format("col_widths[{}] is {}, not greater than 0", j, json::to_compact(weight)));
        }
    }
    if (weights.size() != columns) {
        faults.push_back(fmt::format("too {} weights: {} for {} column{}", weights.size() < columns ? "few" : "many",
                                     weights.size(), columns, columns == 1 ? "" : "s"));
    }
    if (faults.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(faults, "; "));
}

// The yes or no form of the function above, so that the test and the message cannot disagree.
bool table_weights_invalid(const json::Value& weights, std::size_t columns) {
    return table_weights_fault(weights, columns).has_value();
}

// The number of columns is what rows and weights are measured against, so nothing is checked
// without a columns array. A fault in the columns themselves does not stop the other two checks,
// which still use the array's length.
void check_table_rules(const RuleObject& o) {
    const json::Value* columns = o.value("columns");
    if (columns == nullptr || !columns->is_array()) return;
    const std::size_t n = columns->size();
    if (n == 0 || !std::all_of(columns->begin(), columns->end(), [](const json::Value& c) { return c.is_string(); })) {
        o.report("columns", "QENC-RS-TABLE-COLUMNS", "expected a non-empty string array");
    }
    if (const json::Value* rows = o.value("rows");
        rows != nullptr && rows->is_array() && table_rows_mismatch(*rows, n)) {
        o.report("rows", "QENC-RS-TABLE-ROWS", "expected rows of len(columns) strings");
    }
    // The weights are a rule of their own: a fault in them is where they
    // were written, even when a use gave the columns they are counted against.
    o.start_rule();
    if (const json::Value* weights = o.value("col_widths"); weights != nullptr && weights->is_array()) {
        if (const auto fault = table_weights_fault(*weights, n)) {
            o.report("col_widths", "QENC-RS-TABLE-COL-WIDTHS",
                     fmt::format("expected one positive weight per column; {}", *fault));
        }
    }
}

// The chart parser itself is the rule: its error becomes the message and a good result is dropped.
// The finding goes to series when the object has that key, and otherwise to points, even when
// neither was written.
void check_chart_data_rule(const RuleObject& o) {
    const auto parsed = chart::parse_chart(o.object);
    if (parsed) return;
    if (o.present("series")) {
        o.report("series", "QENC-RS-CHART-DATA", parsed.error());
    } else {
        o.report("points", "QENC-RS-CHART-POINTS", parsed.error());
    }
}

}  // namespace qenc::project
