/*
 * Checks the index built over a scene's object list: the first object of a name, the layers
 * sharing an object's parent, and whether a lookup belongs to a given list. Results are positions
 * in the full list, so entries that are not objects still take up an index.
 */
#include "lowering/context/object_lookup.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "support/scene.hpp"

namespace qenc::context {
namespace {

namespace scene = test::scene;

std::vector<std::size_t> listed(std::span<const std::size_t> indices) { return {indices.begin(), indices.end()}; }

TEST(ObjectLookup, FirstObjectOfAName) {
    // The bare string and the numeric name are passed over, and of the two equal names the
    // earlier, index 3, wins.
    const auto objects = scene::objects(R"([
        "menu", {"name": 1}, {"name": "Menu"}, {"name": "menu"}, {"name": "menu"}, {"name": ""}
    ])");
    ObjectLookup lookup(objects);
    EXPECT_EQ(lookup.first_named("menu"), 3u);
    EXPECT_EQ(lookup.first_named("Menu"), 2u);
    EXPECT_EQ(lookup.first_named(""), 5u);
    EXPECT_EQ(lookup.first_named("menu "), std::nullopt);
}

TEST(ObjectLookup, LayersBesideAnObject) {
    const auto objects = scene::objects(R"([
        {"type": "container"},
        {"type": "layer", "parent": 0},
        {"type": "layer"},
        {"type": "rect", "parent": 0},
        {"type": "layer", "parent": 0},
        {"type": "layer", "parent": "0"},
        {"type": "layer", "parent": 1.5},
        "layer",
        {"type": "layer", "parent": -1},
        {"type": "layer", "parent": 18446744073709551615},
        {"type": "rect", "parent": 18446744073709551615}
    ])");
    ObjectLookup lookup(objects);
    EXPECT_EQ(listed(lookup.layers_beside(3)), (std::vector<std::size_t>{1, 4}));
    // A layer is listed among its own neighbours.
    EXPECT_EQ(listed(lookup.layers_beside(1)), (std::vector<std::size_t>{1, 4}));
    // No integer parent reads as the screen's -1.
    EXPECT_EQ(listed(lookup.layers_beside(0)), (std::vector<std::size_t>{2, 5, 6, 8}));
    // A parent beyond the signed range is not taken for -1.
    EXPECT_EQ(listed(lookup.layers_beside(10)), (std::vector<std::size_t>{9}));
    // Index 11 is one past the last entry and gives an empty list.
    EXPECT_TRUE(lookup.layers_beside(11).empty());
}

TEST(ObjectLookup, CoversOnlyItsOwnList) {
    const auto objects = scene::objects(R"([{"name": "a"}, {"name": "b"}])");
    const ObjectLookup lookup(objects);
    EXPECT_TRUE(lookup.covers(objects));
    EXPECT_FALSE(lookup.covers(std::span(objects).first(1)));
    const auto copy = objects;
    // An equal copy is refused, so the check goes by which storage is viewed, not by contents.
    EXPECT_FALSE(lookup.covers(copy));
}

}  // namespace
}  // namespace qenc::context
