/*
 * Checks how many dynamic image slots a list of objects needs on top of a base. Each table row
 * becomes a list of objects through grid_object, is summed in order and then reversed, and is
 * compared with a worked result. The expected term for one grid is columns * (rows + 3), where
 * rows is the height divided by cell_height + row_gap, rounded up. A separate test covers objects
 * that have no grid part.
 */
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codegen/object_props.hpp"

namespace qenc::codegen {
namespace {

struct GridRow {
    std::uint16_t height;
    std::uint16_t columns;
    std::uint16_t cell_height;
    std::uint16_t row_gap;
    std::uint16_t resource_slot;
};

// Fills only the grid part, with the height in the list config nested inside it.
ObjectProps grid_object(const GridRow& row) {
    ObjectProps object;
    object.name = "grid";
    object.widget_type = "grid";
    GridConfig grid;
    grid.list.height = row.height;
    grid.columns = row.columns;
    grid.cell_height = row.cell_height;
    grid.row_gap = row.row_gap;
    grid.resource_slot = row.resource_slot;
    object.grid_config = grid;
    return object;
}

struct SlotCase {
    const char* what;
    std::vector<GridRow> grids;
    std::uint64_t base;
    std::uint64_t expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing row
// instead of its raw bytes.
void PrintTo(const SlotCase& row, std::ostream* os) { *os << row.what; }

class RequiredDynamicImageSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(RequiredDynamicImageSlots, AddsPerGridTermToBase) {
    const SlotCase& c = GetParam();
    std::vector<ObjectProps> objects;
    for (const GridRow& g : c.grids) objects.push_back(grid_object(g));
    EXPECT_EQ(required_dynamic_image_slots(objects, c.base), c.expected) << c.what;

    // The sum does not depend on the order of the grids.
    std::vector<ObjectProps> reversed(objects.rbegin(), objects.rend());
    EXPECT_EQ(required_dynamic_image_slots(reversed, c.base), c.expected) << c.what;
}

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// In the two-grid row, 240 over a pitch of 64 rounds up to 4 rows, so 3 * 7 = 21, and 100 over 50
// is exactly 2 rows, so 2 * 5 = 10. In the last row, one column times 3 rows added to the 64-bit
// maximum wraps to 2.
INSTANTIATE_TEST_SUITE_P(
    Rows, RequiredDynamicImageSlots,
    ::testing::Values(
        SlotCase{"no objects", {}, 7, 7},
        // pitch 64, 240 / 64 = 3 rem 48 -> 4 rows, 3 * (4 + 3)
        SlotCase{"rounds rows up", {{240, 3, 60, 4, 2}}, 5, 26},
        SlotCase{"exact multiple gets no extra row", {{256, 3, 60, 4, 2}}, 0, 3 * 7},
        SlotCase{"no image slot adds nothing", {{240, 3, 60, 4, 65535}}, 5, 5},
        SlotCase{"zero cell height adds nothing whatever the gap", {{240, 3, 0, 10, 2}}, 5, 5},
        SlotCase{"zero height still keeps three rows", {{0, 4, 60, 4, 2}}, 1, 1 + 4 * 3},
        SlotCase{"zero columns adds nothing", {{240, 0, 60, 4, 2}}, 9, 9},
        SlotCase{"slot 65534 is an image slot", {{10, 1, 10, 0, 65534}}, 0, 4},
        SlotCase{"pitch wider than 16 bits", {{65535, 1, 65535, 65535, 0}}, 0, 1 * (1 + 3)},
        SlotCase{"two grids add independently", {{240, 3, 60, 4, 2}, {100, 2, 50, 0, 1}}, 5, 5 + 21 + 2 * 5},
        // 65535 columns x (65535 + 3) rows is beyond 32 bits.
        SlotCase{"term kept in 64 bits", {{65535, 65535, 1, 0, 0}}, 0, 65535ull * 65538ull},
        SlotCase{"sum wraps around in 64 bits", {{0, 1, 1, 0, 0}}, kU64Max, 2}),
    [](const auto& info) {
        // GoogleTest requires names to be unique within the suite, so two labels must still differ
        // once their other characters have become underscores.
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// A plain list and a message list both have a height of 500 here, yet the result stays at the base
// of 3.
TEST(RequiredDynamicImageSlotsParts, OnlyTheGridPartCounts) {
    ObjectProps list;
    list.widget_type = "list";
    list.list_config = ListConfig{};
    list.list_config->height = 500;
    ObjectProps message_list;
    message_list.message_list_config = MessageListConfig{};
    message_list.message_list_config->list.height = 500;
    const std::vector<ObjectProps> objects{list, message_list, ObjectProps{}};
    EXPECT_EQ(required_dynamic_image_slots(objects, 3), 3u);
}

}  // namespace
}  // namespace qenc::codegen
