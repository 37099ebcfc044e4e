/*
 * Checks distribute_grow on bare LayoutChild records, without JSON or a container. Each table row
 * gives records and a budget; the test runs the function on a copy, then compares the returned
 * total and the main_size left in each record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "frontend/flow_layout/flow_layout.hpp"

namespace qenc::flow_layout {
namespace {

// Serves both as "no upper limit" in bounds and as the largest possible budget.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Sets only the fields these tests use; the rest keep the defaults of LayoutChild.
LayoutChild record(std::int64_t grow, std::optional<SizeBounds> bounds = std::nullopt, std::int64_t size = 0) {
    LayoutChild c;
    c.grow = grow;
    c.main_bounds = bounds;
    c.main_size = size;
    return c;
}

struct GrowRow {
    const char* name;
    std::vector<LayoutChild> records;
    std::int64_t available;
    std::vector<std::int64_t> sizes;
    // Sum of the growing records only. It may fall short of the budget when maximums stop growth,
    // or exceed it when minimums do not fit.
    std::int64_t total;
};

// Shares are rounded down and leftover pixels go out one by one from the front. Weights 1 and 2
// over 10 give 3 and 6, and the last pixel makes the first 4. With a cap of 20, two equal weights
// over 100 first get 50 each; the capped one stops at 20 and the other ends at 80.
TEST(DistributeGrow, Table) {
    const GrowRow rows[] = {
        {"two equal weights", {record(1), record(1)}, 100, {50, 50}, 100},
        {"capped record frees its share for the next round",
         {record(1, SizeBounds{0, 20}), record(1)}, 100, {20, 80}, 100},
        {"minimum above the available space", {record(1, SizeBounds{30, kMax})}, 10, {30}, 30},
        {"shares round to nothing: single pixels in order", {record(1), record(1), record(1)}, 2, {1, 1, 0}, 2},
        {"weights 1 and 2, last pixel to the first", {record(1), record(2)}, 10, {4, 6}, 10},
        {"records without grow are neither read nor changed",
         {record(0, SizeBounds{40, 50}, 7), record(1), record(0, std::nullopt, 3)}, 9, {7, 9, 3}, 9},
        {"growing records restart at their minimum, whatever their size",
         {record(1, SizeBounds{5, kMax}, 60), record(1, std::nullopt, 60)}, 15, {10, 5}, 15},
        {"space nobody can take is left over",
         {record(1, SizeBounds{0, 20}), record(3, SizeBounds{0, 30})}, 100, {20, 30}, 50},
        {"minimum above maximum keeps the minimum",
         {record(1, SizeBounds{40, 10}), record(1)}, 100, {40, 60}, 100},
        {"no space", {record(1), record(2)}, 0, {0, 0}, 0},
        {"no records", {}, 50, {}, 0},
        // The product of the rest and a weight needs more than 64 bits.
        {"largest budget, weights 1 and 2", {record(1), record(2)}, kMax,
         {3074457345618258603, 6148914691236517204}, kMax},
        {"largest budget, weights 100 and 100", {record(100), record(100)}, kMax,
         {4611686018427387904, 4611686018427387903}, kMax},
        {"minimums saturate the total",
         {record(1, SizeBounds{kMax, kMax}), record(1, SizeBounds{kMax, kMax})}, kMax, {kMax, kMax}, kMax},
    };
    for (const GrowRow& row : rows) {
        // A copy, because distribute_grow writes main_size into the records and the row is const.
        std::vector<LayoutChild> records = row.records;
        EXPECT_EQ(distribute_grow(records, row.available), row.total) << row.name;
        std::vector<std::int64_t> sizes;
        for (const LayoutChild& c : records) sizes.push_back(c.main_size);
        EXPECT_EQ(sizes, row.sizes) << row.name;
    }
}

}  // namespace
}  // namespace qenc::flow_layout
