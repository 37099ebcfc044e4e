#include "lowering/records/transform_config.hpp"

#include <gtest/gtest.h>

namespace qenc::lower {
namespace {

// A configuration is filled field by field by the driver; fields it does not
// set (a clip's numbers and flags) must read as 0 and empty.
TEST(TransformConfig, StartsEmptyAndZero) {
    const TransformConfig config;
    EXPECT_TRUE(config.kind.empty() && config.name.empty() && config.axis.empty() && config.easing.empty() &&
                config.edge.empty());
    EXPECT_EQ(config.viewport_x1, 0);
    EXPECT_EQ(config.viewport_y1, 0);
    EXPECT_EQ(config.viewport_x2, 0);
    EXPECT_EQ(config.viewport_y2, 0);
    EXPECT_EQ(config.page_extent, 0);
    EXPECT_EQ(config.selected, 0);
    EXPECT_EQ(config.initial_page, 0);
    EXPECT_EQ(config.capacity, 0);
    EXPECT_EQ(config.transition_ms, 0);
    EXPECT_EQ(config.group, 0);
    EXPECT_EQ(config.page_count, 0);
    EXPECT_EQ(config.cyclic, 0);
    EXPECT_EQ(config.stop_anywhere, 0);
    EXPECT_EQ(config.open, 0);
}

}  // namespace
}  // namespace qenc::lower
