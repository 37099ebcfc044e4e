/*
 * Checks that drawable_rows turns a viewport and a row pitch into a half-open range of row
 * indexes, and that it holds at the 64-bit limits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "widgets/placeholder.hpp"

namespace qenc::widgets {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kRowsMax = std::numeric_limits<std::uint64_t>::max();

TEST(DrawableRows, KeepsTheRowsWhoseTopsFitTheViewportAndTheCoordinateRange) {
    struct Row {
        std::int64_t y, h;
        std::uint64_t pitch, rows;
        RowSpan want;
    };
    // A top exactly at y + h is outside, so height 100 keeps 10 rows and 101 keeps 11. From -32790
    // the tops run -32790, -32780, -32770, -32760, so index 3 is the first in range. With only 2
    // rows none is reached, and the span is empty at the row count.
    const std::vector<Row> rows{
        {0, 100, 10, 50, {0, 10}},
        {0, 101, 10, 50, {0, 11}},
        {0, 100, 10, 4, {0, 4}},
        {0, 100, 10, 0, {0, 0}},
        {0, 0, 10, 50, {0, 0}},
        {0, -5, 10, 50, {0, 0}},
        // Tops from 32760 on: 32760 fits, 32770 does not.
        {32760, 100, 10, 50, {0, 1}},
        {32768, 100, 1, 50, {0, 0}},
        // Rows above -32768 come before the span.
        {-32790, 100, 10, 50, {3, 10}},
        {-32790, 100, 10, 2, {2, 2}},
        {kMin, kMax, 1, kRowsMax, {std::uint64_t{kMax} - 32767, std::uint64_t{kMax}}},
        {0, kMax, 1, kRowsMax, {0, 32768}},
        {kMax, kMax, 1, kRowsMax, {0, 0}},
        {0, kMax, kRowsMax, kRowsMax, {0, 1}},
        // A pitch of 0 is taken as 1 rather than dividing by it.
        {0, 5, 0, 50, {0, 5}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(drawable_rows(row.y, row.h, row.pitch, row.rows), row.want)
            << row.y << " " << row.h << " " << row.pitch << " " << row.rows;
    }
}

}  // namespace
}  // namespace qenc::widgets
