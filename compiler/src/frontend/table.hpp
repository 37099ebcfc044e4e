#pragma once
// The pieces of the table expansion (expand_table in composite.hpp): column
// weights and widths, a row's cell texts and a row's labels.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "frontend/composite.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

// n weights of 1.0.
std::vector<double> default_column_weights(std::size_t n);

// trunc(w × weight / sum) per column, in double precision through the
// saturating cast; the caller gives the last column the remainder.
std::vector<std::int64_t> scale_column_weights(std::span<const double> weights, std::int64_t w, double sum);

// Appends the texts of `row` to `cells` when it is an array of strings only
// and returns true; returns false at the first entry that is not a string
// (what it appended before stays). The views point into `row`.
bool table_row_cells(const json::Value& row, std::vector<std::string_view>& cells);

// Appends the labels of row `r` (0 for the header) of the table at `index`:
// one per non-empty text, at its column's x + 12, `r` × `rh` down, its
// column's width - 24 wide and `rh` high, in `fg_color`. Empty texts still
// advance the column.
void table_row_labels(std::size_t index, std::int64_t rh, std::span<const std::int64_t> widths,
                      const PartColor& fg_color, std::vector<json::Value>& children, std::int64_t r,
                      std::span<const std::string_view> texts);

}  // namespace qenc::frontend
