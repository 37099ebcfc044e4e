/*
 * Expands a table object into one container and a flat list of child containers and labels.
 * expand_table first has check_table validate the input and gather it into a CheckedTable, then
 * scales the column weights to pixel widths, and finally emits the header and each row through
 * table_row_labels. Nothing is built when a check fails. table_size separately estimates the same
 * expansion from the raw object, so its count has to follow what expand_table emits. Coordinate
 * arithmetic saturates instead of overflowing.
 */
#include "frontend/table.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/composite.hpp"

namespace qenc::frontend {

namespace {

using diagnostics::Diagnostic;

// A count of list entries; vector sizes stay below the signed range.
std::int64_t count(std::size_t n) { return static_cast<std::int64_t>(n); }

// The parent is given as a position in the object list, and x and y are offsets inside that
// parent.
json::Value table_object(std::string_view type, std::size_t parent, std::int64_t x, std::int64_t y, std::int64_t w,
                         std::int64_t h) {
    json::Value o = placed_object(type, x, y, w, h);
    o["parent"] = parent;
    return o;
}

// Everything of a table that the checks accept, before any object is built.
struct CheckedTable {
    // Both view lists point into the strings of the checked JSON object, so that object must stay
    // alive and unchanged while they are in use.
    std::vector<std::string_view> columns;
    std::vector<std::string_view> cells;  // row after row, columns.size() each
    std::size_t rows = 0;
    std::int64_t w = 0;
    std::vector<double> weights;
};

// Stops at the first problem, so a rejected table adds exactly one diagnostic. The order columns,
// rows, w, col_widths therefore decides which one is reported.
std::optional<CheckedTable> check_table(const json::Value& object, std::size_t index, Diagnostics& out) {
    const auto fail = [&](std::string_view code, std::string message) {
        out.push_back(Diagnostic::error_with(code, std::move(message)));
        return std::nullopt;
    };
    CheckedTable t;

    const auto columns = object.find("columns");
    if (columns == object.end() || !columns->is_array() || columns->empty())
        return fail("QENC-RS-TABLE", fmt::format("$.objects[{}].columns: expected a string array", index));
    for (const json::Value& entry : *columns) {
        if (entry.is_string()) t.columns.push_back(entry.get_ref<const std::string&>());
    }
    // Counts the strings collected above; each row and col_widths must have this length.
    const std::size_t column_count = t.columns.size();

    const auto rows = object.find("rows");
    if (rows == object.end() || !rows->is_array())
        return fail("QENC-RS-TABLE-ROWS", fmt::format("$.objects[{}].rows: expected an array", index));
    t.rows = rows->size();
    t.cells.reserve(t.rows * column_count);
    for (std::size_t r = 0; r < t.rows; ++r) {
        const json::Value& row = (*rows)[r];
        if (!row.is_array())
            return fail("QENC-RS-TABLE-ROWS", fmt::format("$.objects[{}].rows[{}]: expected a string row", index, r));
        // The length is compared before any cell is appended. This keeps the flat list regular:
        // row r, counted from 0, starts at r * column_count, which expand_table relies on when it
        // slices the cells.
        if (row.size() != column_count || !table_row_cells(row, t.cells))
            return fail("QENC-RS-TABLE-ROWS",
                        fmt::format("$.objects[{}].rows[{}]: expected len(columns) strings", index, r));
    }

    const auto w = read_int(object, "w");
    if (!w || *w < 1) return fail("QENC-RS-TABLE", fmt::format("$.objects[{}]: table requires w > 0", index));
    t.w = *w;

    const auto col_widths = object.find("col_widths");
    // A col_widths that is not an array is treated like a missing one and gives equal columns.
    if (col_widths == object.end() || !col_widths->is_array()) {
        t.weights = default_column_weights(column_count);
        return t;
    }
    if (col_widths->size() != column_count)
        return fail("QENC-RS-TABLE-COL-WIDTHS",
                    fmt::format("$.objects[{}].col_widths: one positive weight per column", index));
    t.weights.reserve(column_count);
    for (std::size_t j = 0; j < column_count; ++j) {
        const json::Value& entry = (*col_widths)[j];
        if (!entry.is_number())
            return fail("QENC-RS-TABLE-COL-WIDTHS",
                        fmt::format("$.objects[{}].col_widths[{}]: expected a number", index, j));
        const double weight = entry.get<double>();
        // The negated comparison also turns away NaN, which `weight <= 0.0` would let through.
        if (!(weight > 0.0))
            return fail("QENC-RS-TABLE-COL-WIDTHS",
                        fmt::format("$.objects[{}].col_widths[{}]: must be positive", index, j));
        t.weights.push_back(weight);
    }
    return t;
}

}  // namespace

std::vector<double> default_column_weights(std::size_t n) { return std::vector<double>(n, 1.0); }

// `sum` is the total of `weights`, supplied by the caller. Truncation can leave the widths short
// of w: weights 1, 1, 1 with w = 100 give 33, 33, 33, and expand_table hands the missing pixel to
// the last column.
std::vector<std::int64_t> scale_column_weights(std::span<const double> weights, std::int64_t w, double sum) {
    std::vector<std::int64_t> widths;
    widths.reserve(weights.size());
    for (const double weight : weights) {
        // The product first, then the division, both in double; truncated.
        widths.push_back(num::saturating_cast<std::int64_t>(static_cast<double>(w) * weight / sum));
    }
    return widths;
}

// Appends as it goes, so on false the cells before the offending one are already in the list;
// check_table then drops the whole table. The row's length is for the caller to check.
bool table_row_cells(const json::Value& row, std::vector<std::string_view>& cells) {
    for (const json::Value& cell : row) {
        if (!cell.is_string()) return false;
        cells.push_back(cell.get_ref<const std::string&>());
    }
    return true;
}

// Row r sits at y = r * rh, with the header as row 0. Labels are inset by 12 on both sides: with
// widths 33, 33, 34 the second label gets x = 33 + 12 = 45 and w = 33 - 24 = 9.
void table_row_labels(std::size_t index, std::int64_t rh, std::span<const std::int64_t> widths,
                      const PartColor& fg_color, std::vector<json::Value>& children, std::int64_t r,
                      std::span<const std::string_view> texts) {
    const std::int64_t y = num::sat_mul(r, rh);
    std::int64_t col_x = 0;
    for (std::size_t j = 0; j < texts.size() && j < widths.size(); ++j) {
        if (!texts[j].empty()) {
            json::Value label = table_object("label", index, num::sat_add<std::int64_t>(col_x, 12), y,
                                             num::sat_sub<std::int64_t>(widths[j], 24), rh);
            label["text"] = texts[j];
            set_part_color(label, "fg_color", fg_color);
            children.push_back(std::move(label));
        }
        // Advances for an empty text too, so a blank cell makes no label but still keeps its
        // column's space.
        col_x = num::sat_add(col_x, widths[j]);
    }
}

std::optional<CompositeExpansion> expand_table(const json::Value& object, std::size_t index,
                                               Diagnostics& diagnostics) {
    std::optional<CheckedTable> checked = check_table(object, index, diagnostics);
    if (!checked) return std::nullopt;
    const CheckedTable& t = *checked;
    const std::size_t column_count = t.columns.size();

    const std::int64_t rh = read_int(object, "row_height").value_or(44);
    // Negative zero is the neutral start of a floating-point sum: adding any weight to it yields
    // that weight unchanged.
    double sum = -0.0;
    for (const double weight : t.weights) sum += weight;
    std::vector<std::int64_t> widths = scale_column_weights(t.weights, t.w, sum);
    if (column_count >= 2) {
        // The last column takes the remainder so that the widths add up to w.
        std::int64_t others = 0;
        for (std::size_t j = 0; j + 1 < column_count; ++j) others = num::sat_add(others, widths[j]);
        widths.back() = num::sat_sub(t.w, others);
    }
    // One extra row for the header: two rows at the default height of 44 give 3 * 44 = 132.
    const std::int64_t height = num::sat_mul(num::sat_add<std::int64_t>(count(t.rows), 1), rh);

    const PartColor fg_color = part_color(object, "fg_color", "#D0D8F0");
    const std::string_view grid_color = read_string(object, "grid_color").value_or("#30405C");
    const std::string_view header_color = read_string(object, "header_color").value_or("#243450");
    const std::int64_t radius = read_int(object, "radius").value_or(8);

    CompositeExpansion e;
    // Starts from an empty object instead of a copy, so a key of the table reaches the container
    // only if it is carried over here.
    e.container = json::Value::object();
    e.container["type"] = "container";
    e.container["x"] = read_int(object, "x").value_or(0);
    e.container["y"] = read_int(object, "y").value_or(0);
    e.container["w"] = t.w;
    e.container["h"] = height;
    set_part_color(e.container, "bg_color", part_color(object, "bg_color", "#16202E"));
    e.container["radius"] = radius;
    set_parent_reference(e.container, object);
    if (const auto name = read_string(object, "name"); name && !name->empty()) e.container["name"] = *name;

    // An upper bound, since empty texts produce no label.
    e.children.reserve(1 + column_count + t.rows * (1 + column_count));
    // The header bar and its labels are siblings: the labels also name the table's index as
    // parent, so their coordinates are relative to the table, not to the bar.
    json::Value header = table_object("container", index, 0, 0, t.w, rh);
    header["bg_color"] = header_color;
    header["radius"] = radius;
    e.children.push_back(std::move(header));
    table_row_labels(index, rh, widths, fg_color, e.children, 0, t.columns);
    // Counts from 1 because row 0 is the header, hence the r - 1 in the slice. With three columns,
    // r = 2 draws its line at y = 2 * rh and takes cells 3 to 5.
    for (std::size_t r = 1; r <= t.rows; ++r) {
        const std::int64_t row_number = count(r);
        json::Value grid_line = table_object("container", index, 0, num::sat_mul(row_number, rh), t.w, 1);
        grid_line["bg_color"] = grid_color;
        e.children.push_back(std::move(grid_line));
        table_row_labels(index, rh, widths, fg_color, e.children, row_number,
                         std::span<const std::string_view>(t.cells).subspan((r - 1) * column_count, column_count));
    }
    return e;
}

// Works on the unchecked object, so missing or non-array rows simply add nothing. Three filled
// columns and two fully filled rows count 1 + 3 + 2 * (1 + 3) = 12, the number of children
// expand_table makes for them.
CompositeSize table_size(const json::Value& object) {
    // The header, a label per non-empty column text, and per row a grid line
    // and a label per non-empty cell.
    std::uint64_t objects = num::sat_add<std::uint64_t>(1, count_strings(json::member(object, "columns"), true));
    if (const json::Value* rows = json::member(object, "rows"); rows != nullptr && rows->is_array()) {
        for (const json::Value& row : *rows) {
            objects = num::sat_add(objects, num::sat_add<std::uint64_t>(1, count_strings(&row, true)));
        }
    }
    return composite_size(object, objects, {"columns", "rows"}, 1);
}

}  // namespace qenc::frontend
