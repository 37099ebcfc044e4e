#include "opt/pass_item.hpp"

#include <gtest/gtest.h>

namespace qenc::opt {
namespace {

// Items are made from a default item and then filled; whatever the maker
// leaves must read as "no owner, nothing known, layer 0".
TEST(PassItem, StartsEmptyZeroAndFalse) {
    const PassItem item;
    EXPECT_EQ(item.owner, kNoOwner);
    EXPECT_EQ(item.x1, 0);
    EXPECT_EQ(item.y1, 0);
    EXPECT_EQ(item.x2, 0);
    EXPECT_EQ(item.y2, 0);
    EXPECT_EQ(item.merge_key, 0u);
    EXPECT_EQ(item.index, 0u);
    EXPECT_FALSE(item.occluder || item.dynamic || item.mergeable || item.excluded || item.global ||
                 item.background_fill);
    EXPECT_EQ(item.layer, 0);

    PassItem owned = item;
    owned.owner = 3;
    EXPECT_NE(owned, item);  // the merge pass compares owners
}

}  // namespace
}  // namespace qenc::opt
