/*
 * Checks how commands are sorted into screen tiles and how the resulting per-tile lists are packed
 * into bytes. The build tests hand boxes to build_tile_index and look at whether an index comes
 * back, at its grid and at the command numbers in its lists. The pack tests skip that stage and
 * fill TileIndex::lists by hand; pack_tile_index then appends the lists to the caller's byte pool
 * and returns a table of offsets into it. The helpers entry and table spell out the expected
 * bytes, so a change of layout has to be made there too.
 */
#include "opt/tile_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qenc::opt {
namespace {

// Sets just the box, so the global and excluded flags keep PassItem's own defaults. x2 and y2 lie
// one past the last pixel, which makes at(0, 0, 1, 1) a single pixel.
PassItem at(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    PassItem item;
    item.x1 = x1;
    item.y1 = y1;
    item.x2 = x2;
    item.y2 = y2;
    return item;
}

std::vector<PassItem> filler(std::size_t count) { return std::vector<PassItem>(count, at(0, 0, 1, 1)); }

// An index needs a minimum above 0, at least that many commands, at most 65535 of them, and no
// zero among the tile and screen sizes. Each refused row breaks just one of these conditions.
TEST(BuildTileIndex, OnlyForEnoughCommandsAndARealGrid) {
    struct Case {
        std::string_view name;
        std::size_t items;
        TileParams params;
        bool built;
    };
    const Case cases[] = {
        {"one command short of the minimum", 15, {16, 64, 64, 480, 320}, false},
        {"exactly the minimum", 16, {16, 64, 64, 480, 320}, true},
        {"a minimum of 0 switches it off", 20, {0, 64, 64, 480, 320}, false},
        {"the most commands a u16 names", 65535, {16, 64, 64, 480, 320}, true},
        {"one command more", 65536, {16, 64, 64, 480, 320}, false},
        {"tile width 0", 20, {16, 0, 64, 480, 320}, false},
        {"tile height 0", 20, {16, 64, 0, 480, 320}, false},
        {"screen width 0", 20, {16, 64, 64, 0, 320}, false},
        {"screen height 0", 20, {16, 64, 64, 480, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_tile_index(filler(c.items), c.params).has_value(), c.built) << c.name;
    }
}

TEST(BuildTileIndex, GridCoversTheScreen) {
    struct Case {
        TileParams params;
        std::uint16_t tiles_x, tiles_y;
    };
    for (const Case& c : {Case{{1, 64, 64, 480, 320}, 8, 5}, Case{{1, 32, 32, 480, 320}, 15, 10},
                          Case{{1, 128, 128, 480, 320}, 4, 3}, Case{{1, 100, 7, 1, 1}, 1, 1},
                          Case{{1, 65535, 65535, 65535, 65535}, 1, 1}}) {
        const auto index = build_tile_index(filler(1), c.params);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->tiles_x, c.tiles_x);
        EXPECT_EQ(index->tiles_y, c.tiles_y);
        EXPECT_EQ(index->tile_w, c.params.tile_w);
        EXPECT_EQ(index->tile_h, c.params.tile_h);
        EXPECT_EQ(index->lists.size(), std::size_t{c.tiles_x} * c.tiles_y);
    }
}

// The tiles (row * 8 + column of a 480 x 320 screen in 64 px tiles) one command lands in.
TEST(BuildTileIndex, BinsARectangleIntoTheTilesItCovers) {
    struct Case {
        std::string_view name;
        PassItem item;
        std::vector<std::size_t> tiles;
    };
    PassItem global = at(0, 0, 0, 0);
    // The box is empty, so only the flag can bring this command into a tile.
    global.global = true;
    PassItem excluded = at(0, 0, 480, 320);
    // The global flag or the full-screen box alone would put it in every tile; excluded has to
    // override both.
    excluded.excluded = excluded.global = true;
    std::vector<std::size_t> every_tile;
    for (std::size_t t = 0; t < 40; ++t) every_tile.push_back(t);
    // Columns run from x1 / 64 to (x2 - 1) / 64, so a right edge of 64 stays in tile 0 and 65
    // reaches tile 1. For 100..150 that gives 1 and 2 in both directions: 1 * 8 + 1 = 9, then 10,
    // 17 and 18. Boxes off the screen are not dropped but land in the nearest edge tiles.
    const Case cases[] = {
        {"past the bottom-right corner", at(470, 300, 500, 340), {39}},
        {"right edge on a tile border", at(0, 0, 64, 10), {0}},
        {"one pixel into the next column", at(0, 0, 65, 10), {0, 1}},
        {"bottom edge on a tile border", at(0, 0, 10, 128), {0, 8}},
        {"a 2 x 2 block of tiles", at(100, 100, 150, 150), {9, 10, 17, 18}},
        {"wholly left of and above the screen", at(-50, -50, -10, -10), {0}},
        {"wholly right of the screen", at(600, 0, 700, 10), {7}},
        {"wider than the screen", at(-100, 200, 1000, 210), {24, 25, 26, 27, 28, 29, 30, 31}},
        {"empty", at(10, 10, 10, 20), {}},
        {"upside down", at(10, 20, 20, 10), {}},
        {"global, whatever its box", global, every_tile},
        {"excluded, even when global", excluded, {}},
    };
    for (const Case& c : cases) {
        // Three empty boxes go in front so that the tested command has number 3; a list must hold
        // its position in the input, not a count of the commands that were binned.
        std::vector<PassItem> items = filler(3);
        items.push_back(c.item);
        items[0] = at(0, 0, 0, 0);  // empty: nowhere
        items[1] = at(0, 0, 0, 0);
        items[2] = at(0, 0, 0, 0);
        const auto index = build_tile_index(items, {1, 64, 64, 480, 320});
        ASSERT_TRUE(index) << c.name;
        std::vector<std::size_t> tiles;
        for (std::size_t t = 0; t < index->lists.size(); ++t) {
            if (!index->lists[t].empty()) {
                EXPECT_EQ(index->lists[t], (std::vector<std::uint16_t>{3})) << c.name;
                tiles.push_back(t);
            }
        }
        EXPECT_EQ(tiles, c.tiles) << c.name;
    }
}

TEST(BuildTileIndex, ListsAreInCommandOrder) {
    PassItem global = at(0, 0, 0, 0);
    global.global = true;
    // The grid is two tiles side by side, split at x = 16. Commands 0 and 2 cross the split, the
    // global one is in both, and 25..26 lies in the right tile only, so just that list ends with
    // 3.
    const std::vector<PassItem> items = {at(0, 0, 20, 10), global, at(10, 0, 30, 10), at(25, 0, 26, 1)};
    const auto index = build_tile_index(items, {1, 16, 16, 32, 16});
    ASSERT_TRUE(index);
    const std::vector<std::vector<std::uint16_t>> lists = {{0, 1, 2}, {0, 1, 2, 3}};
    EXPECT_EQ(index->lists, lists);
}

// Eight bytes per tile: the pool offset as little-endian 32 bits, the count as little-endian 16
// bits, then two zero bytes. The count is in commands, not bytes, so entry(2, 2) covers pool bytes
// 2 to 5.
std::vector<std::uint8_t> entry(std::uint32_t off, std::uint16_t count) {
    return {static_cast<std::uint8_t>(off), static_cast<std::uint8_t>(off >> 8), static_cast<std::uint8_t>(off >> 16),
            static_cast<std::uint8_t>(off >> 24), static_cast<std::uint8_t>(count),
            static_cast<std::uint8_t>(count >> 8), 0, 0};
}

// The expected header is eight zero bytes; the tests that use it fill only lists in the TileIndex.
std::vector<std::uint8_t> table(const std::vector<std::vector<std::uint8_t>>& entries) {
    std::vector<std::uint8_t> out(8, 0);
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

TEST(PackTileIndex, StoresEachDistinctListOnceAtAnEvenOffset) {
    struct Case {
        std::string_view name;
        std::vector<std::vector<std::uint16_t>> lists;
        std::vector<std::uint8_t> pool_before;
        std::vector<std::uint8_t> section;
        std::vector<std::uint8_t> pool_after;
    };
    // With 0xAA alone in the pool, one zero byte is added and the list starts at 2. Sharing needs
    // equal lists: {5} is the start of {5, 6} yet gets its own copy at offset 4. An empty list
    // adds neither data nor padding, so the pool holding only 0x11 stays as it was.
    const Case cases[] = {
        {"one list into an empty pool", {{0x0102, 3}}, {}, table({entry(0, 2)}), {0x02, 0x01, 0x03, 0x00}},
        {"an empty tile points nowhere",
         {{}, {7}},
         {0xEE, 0xEE},
         table({entry(0, 0), entry(2, 1)}),
         {0xEE, 0xEE, 0x07, 0x00}},
        {"an odd pool gets one padding byte",
         {{1, 2}, {}, {1, 2}},
         {0xAA},
         table({entry(2, 2), entry(0, 0), entry(2, 2)}),
         {0xAA, 0x00, 0x01, 0x00, 0x02, 0x00}},
        {"a list that starts another is stored apart",
         {{5, 6}, {5}, {5, 6}},
         {},
         table({entry(0, 2), entry(4, 1), entry(0, 2)}),
         {0x05, 0x00, 0x06, 0x00, 0x05, 0x00}},
        {"no tile has commands", {{}, {}}, {0x11}, table({entry(0, 0), entry(0, 0)}), {0x11}},
    };
    for (const Case& c : cases) {
        TileIndex index;
        index.lists = c.lists;
        // Packing changes the pool in place, so each case works on a copy.
        std::vector<std::uint8_t> pool = c.pool_before;
        const auto section = pack_tile_index(index, pool);
        ASSERT_TRUE(section) << c.name;
        EXPECT_EQ(*section, c.section) << c.name;
        EXPECT_EQ(pool, c.pool_after) << c.name;
    }
}

// Three commands take 6 bytes, added once to the 6 already there. All ten entries therefore point
// to offset 6, and the section is 8 + 10 * 8 = 88 bytes.
TEST(PackTileIndex, TenEqualListsShareOneCopy) {
    TileIndex index;
    index.lists.assign(10, {4, 9, 12});
    std::vector<std::uint8_t> pool(6, 0);
    const auto section = pack_tile_index(index, pool);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->size(), 8u + 10u * 8u);
    EXPECT_EQ(pool.size(), 6u + 6u);
    EXPECT_EQ(*section, table(std::vector<std::vector<std::uint8_t>>(10, entry(6, 3))));
}

TEST(PackTileIndex, ARefusedCountIsAnError) {
    TileIndex index;
    // One command more than the 16-bit count of an entry can express; the error must carry the
    // real length, not a truncated 0.
    index.lists.assign(1, std::vector<std::uint16_t>(65536, 1));
    std::vector<std::uint8_t> pool;
    const auto section = pack_tile_index(index, pool);
    ASSERT_FALSE(section);
    EXPECT_EQ(section.error().field, "count");
    EXPECT_EQ(section.error().magnitude, 65536u);
}

}  // namespace
}  // namespace qenc::opt
