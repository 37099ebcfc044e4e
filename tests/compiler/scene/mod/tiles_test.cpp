/*
 * Checks how draw commands are sorted into screen tiles, both for a given tile size and when the
 * size is chosen automatically. Small helpers build commands, settings and transform groups,
 * prepare_tile_index turns them into an index with a summary, and tiles_of reads back which tiles
 * hold one command. Commands are named by their position in the input, and tiles are numbered row
 * by row. Most cases use a 480 x 320 screen, where 64 px tiles give 8 columns and 5 rows, 40 tiles
 * in all. Inputs hold at least 16 commands wherever an index is expected, because fewer yield
 * none.
 */
#include "scene/mod/tiles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "format/spec.hpp"

namespace qenc::scene {
namespace {

using ir::kNone16;

// Only the box matters for binning; colour and opacity are fixed filler.
ir::DrawCommand rect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    ir::FillRect fill;
    fill.box = {x1, y1, x2, y2};
    fill.color = 0x1234;
    fill.opacity = 255;
    return {fill};
}

// The spec is loaded on first use and kept for the rest of the run, so the returned reference
// stays valid. Tests that remove table entries work on a copy of the family and leave this one
// unchanged for the others.
const format::FormatFamily& qsb() {
    static const format::FormatSpec spec = format::FormatSpec::load_builtin();
    return spec.family(format::kFamilyQsb);
}

// Uses square tiles of the given size. The closing 16 is the least number of commands for which an
// index is built.
TileSettings fixed(std::uint32_t tile, std::uint16_t w = 480, std::uint16_t h = 320) {
    return {w, h, 0, tile, tile, 16};
}
// A tile size of 0 by 0 asks for the automatic choice.
TileSettings automatic(std::uint16_t w = 480, std::uint16_t h = 320) { return {w, h, 0, 0, 0, 16}; }

// Tiles holding `command`, as row * tiles_x + column.
std::vector<std::size_t> tiles_of(const opt::TileIndex& index, std::uint16_t command) {
    // Results come in ascending tile order. A command listed twice in one tile would appear twice,
    // so comparing with an exact list also catches duplicates.
    std::vector<std::size_t> out;
    for (std::size_t t = 0; t < index.lists.size(); ++t) {
        for (const std::uint16_t c : index.lists[t]) {
            if (c == command) out.push_back(t);
        }
    }
    return out;
}

// The expected result for a command that is listed everywhere.
std::vector<std::size_t> all_tiles(std::size_t count) {
    std::vector<std::size_t> out;
    for (std::size_t t = 0; t < count; ++t) out.push_back(t);
    return out;
}

TEST(PrepareTileIndex, NeedsEnoughCommandsAndAScreen) {
    struct Case {
        std::string_view name;
        std::size_t commands;
        TileSettings settings;
        bool built;
    };
    const Case cases[] = {
        {"fixed, one short", 15, fixed(64), false},
        {"fixed, enough", 16, fixed(64), true},
        {"automatic, one short", 15, automatic(), false},
        {"automatic, enough", 16, automatic(), true},
        {"fixed, no screen width", 16, fixed(64, 0, 320), false},
        {"automatic, no screen height", 16, automatic(480, 0), false},
        {"a tile wider than 16 bits", 16, fixed(70000), false},
    };
    for (const Case& c : cases) {
        // The commands are identical and lie on the screen, so only their number and the settings
        // decide the outcome. Index and summary have to be present or absent together.
        const std::vector<ir::DrawCommand> commands(c.commands, rect(0, 0, 10, 10));
        const PreparedTiles tiles = prepare_tile_index({commands}, c.settings, qsb());
        EXPECT_EQ(tiles.index.has_value(), c.built) << c.name;
        EXPECT_EQ(tiles.summary.has_value(), c.built) << c.name;
    }
}

TEST(PrepareTileIndex, FixedSizeAndItsSummary) {
    std::vector<ir::DrawCommand> commands(16, rect(0, 0, 10, 10));
    commands[3] = rect(60, 0, 70, 10);  // two tiles
    // 480 / 64 is 7.5 and rounds up to 8 columns; 320 / 32 gives exactly 10 rows. Command 3
    // crosses x = 64 and is listed in tiles 0 and 1, so the summary counts 15 + 2 = 17 references.
    const PreparedTiles tiles = prepare_tile_index({commands}, {480, 320, 0, 64, 32, 16}, qsb());
    ASSERT_TRUE(tiles.index);
    EXPECT_EQ(tiles.index->tiles_x, 8);
    EXPECT_EQ(tiles.index->tiles_y, 10);
    EXPECT_EQ(tiles.summary, (TileSummary{17, 64, 32, 8, 10}));
    EXPECT_EQ(tiles_of(*tiles.index, 3), (std::vector<std::size_t>{0, 1}));
}

// Template commands are the last ones in the list: with 5 of 20, commands 15 to 19 are left out. A
// count of 25 exceeds the list and excludes everything instead of wrapping below zero. The index
// still exists when all 20 are excluded, so the minimum of 16 is held against the whole list.
TEST(PrepareTileIndex, TemplateCommandsAreInNoTile) {
    struct Case {
        std::uint64_t template_commands;
        std::size_t first_excluded;
    };
    for (const Case c : {Case{0, 20}, Case{5, 15}, Case{20, 0}, Case{25, 0}}) {
        // Each command covers the whole screen, so an empty result can only come from the
        // exclusion.
        const std::vector<ir::DrawCommand> commands(20, rect(0, 0, 480, 320));
        const PreparedTiles tiles = prepare_tile_index({commands, c.template_commands}, fixed(64), qsb());
        ASSERT_TRUE(tiles.index) << c.template_commands;
        for (std::uint16_t i = 0; i < 20; ++i) {
            EXPECT_EQ(tiles_of(*tiles.index, i).empty(), i >= c.first_excluded) << c.template_commands << " " << i;
        }
    }
}

// A moving command may be drawn anywhere inside its root's viewport, so its own box cannot decide
// the tiles. Where no usable root viewport is found, the command goes into every tile, which costs
// references but cannot lose it. Viewport 100..150 touches columns 1 and 2 in rows 1 and 2: 1 * 8
// + 1 = 9, then 10, 17 and 18.
TEST(PrepareTileIndex, MovingCommandsAreBinnedToTheirRootViewport) {
    const auto group = [](std::uint16_t parent, std::uint16_t flags, ir::Box view) {
        ir::TransformGroup g;
        g.parent_group = parent;
        g.flags = flags;
        g.viewport_x1 = view.x1;
        g.viewport_y1 = view.y1;
        g.viewport_x2 = view.x2;
        g.viewport_y2 = view.y2;
        return g;
    };
    const std::vector<ir::TransformGroup> groups = {
        group(kNone16, 1, {0, 0, 64, 64}),        // 0: static root
        group(kNone16, 0, {100, 100, 150, 150}),  // 1: moving root
        group(1, 1, {0, 0, 480, 320}),            // 2: under 1; only the root's flags and viewport count
        group(9, 0, {0, 0, 64, 64}),              // 3: parent outside the list
        group(5, 0, {0, 0, 64, 64}),              // 4 and 5: a cycle
        group(4, 0, {0, 0, 64, 64}),              //
        group(kNone16, 0, {-50, -50, -10, -10}),  // 6: off screen, empty once clamped
        group(kNone16, 2, {400, 300, 600, 400}),  // 7: other flag bits; clamped to the screen
    };
    struct Case {
        std::string_view name;
        std::uint16_t group;
        std::vector<std::size_t> tiles;
    };
    // The last case clamps 400..600 by 300..400 to 400..480 by 300..320, which is columns 6 and 7
    // of row 4: 4 * 8 + 6 = 38, and 39.
    const Case cases[] = {
        {"no group: its own box", kNone16, {0}},
        {"static root: every tile", 0, all_tiles(40)},
        {"moving root: its viewport", 1, {9, 10, 17, 18}},
        {"child of a moving root: the root's viewport", 2, {9, 10, 17, 18}},
        {"broken parent link: every tile", 3, all_tiles(40)},
        {"cycle: every tile", 4, all_tiles(40)},
        {"group outside the list: every tile", 12, all_tiles(40)},
        {"empty viewport: every tile", 6, all_tiles(40)},
        {"viewport past the screen: clamped", 7, {38, 39}},
    };
    for (const Case& c : cases) {
        std::vector<ir::DrawCommand> commands(16, rect(0, 0, 10, 10));
        std::vector<std::uint16_t> command_groups(16, kNone16);
        // Only command 0 gets the group under test; the other 15 are there to reach the minimum.
        // Its own box lies in tile 0 alone, so any other result comes from the group.
        command_groups[0] = c.group;
        const PreparedTiles tiles = prepare_tile_index({commands, 0, command_groups, groups}, fixed(64), qsb());
        ASSERT_TRUE(tiles.index) << c.name;
        EXPECT_EQ(tiles_of(*tiles.index, 0), c.tiles) << c.name;
    }
}

// A command beyond the end of the group list is treated as having no group, so command 1 is binned
// by its own box.
TEST(PrepareTileIndex, GroupListsShorterThanTheCommandsAndHugeScreens) {
    ir::TransformGroup root;
    root.viewport_x2 = 100;
    root.viewport_y2 = 100;
    const std::vector<ir::TransformGroup> groups = {root};
    std::vector<ir::DrawCommand> commands(16, rect(0, 0, 10, 10));
    const std::vector<std::uint16_t> command_groups = {0};  // only the first command has an entry

    // Screens of 32768 pixels keep moving commands in every tile.
    TileSettings wide = fixed(4096, 32768, 64);
    // 32768 is one more than a signed 16-bit coordinate can hold. The grid has 32768 / 4096 = 8
    // columns and one row, hence 8 tiles.
    PreparedTiles tiles = prepare_tile_index({commands, 0, command_groups, groups}, wide, qsb());
    ASSERT_TRUE(tiles.index);
    EXPECT_EQ(tiles_of(*tiles.index, 0), all_tiles(8));
    EXPECT_EQ(tiles_of(*tiles.index, 1), (std::vector<std::size_t>{0}));

    // One pixel less still rounds up to 8 columns, so the changed result comes from the viewport
    // being used again and not from a different grid.
    wide.screen_w = 32767;
    tiles = prepare_tile_index({commands, 0, command_groups, groups}, wide, qsb());
    ASSERT_TRUE(tiles.index);
    EXPECT_EQ(tiles_of(*tiles.index, 0), (std::vector<std::size_t>{0}));
}

// Flag value 1 still marks a root as static and 2 does not, even though the family no longer names
// the flag. Command 0 therefore goes everywhere, and command 1 only where its root's viewport
// lies.
TEST(PrepareTileIndex, StaticFlagDefaultsToOneWithoutTheTableValue) {
    format::FormatFamily family = qsb();
    family.enums.erase("transform_group_flag");
    const auto root = [](std::uint16_t flags) {
        ir::TransformGroup g;
        g.flags = flags;
        g.viewport_x2 = 10;
        g.viewport_y2 = 10;
        return g;
    };
    const std::vector<ir::TransformGroup> groups = {root(1), root(2)};
    const std::vector<ir::DrawCommand> commands(16, rect(0, 0, 10, 10));
    const std::vector<std::uint16_t> command_groups = {0, 1};
    const PreparedTiles tiles = prepare_tile_index({commands, 0, command_groups, groups}, fixed(64), family);
    ASSERT_TRUE(tiles.index);
    EXPECT_EQ(tiles_of(*tiles.index, 0), all_tiles(40));
    EXPECT_EQ(tiles_of(*tiles.index, 1), (std::vector<std::size_t>{0}));
}

// Automatic size on 480 x 320: 32 px gives 15 x 10 tiles, 64 px 8 x 5, 128 px 4 x 3.
// `spread` commands are listed in every tile, `single` ones in one tile.
PreparedTiles automatic_for(std::size_t spread, std::size_t single, const format::FormatFamily& family = qsb()) {
    // The one-pixel box falls in tile 0 at every size. References are therefore spread * tiles +
    // single, which makes each expected summary easy to work out.
    std::vector<ir::DrawCommand> commands(spread + single, rect(5, 5, 6, 6));
    std::vector<ir::TransformGroup> groups(1);
    groups[0].flags = 1;  // static: listed everywhere
    std::vector<std::uint16_t> command_groups(spread + single, kNone16);
    for (std::size_t i = 0; i < spread; ++i) command_groups[i] = 0;
    return prepare_tile_index({commands, 0, command_groups, groups}, automatic(), family);
}

// Sizes are compared by average references per tile. Those within 15 % of the lowest average stay
// in the running, and the one that packs smallest wins. For 10 spread and 40 single commands the
// averages are 1540 / 150 = 10.27, 440 / 40 = 11 and 160 / 12 = 13.33. The limit is about 11.81,
// so 128 px drops out although it has the fewest references.
TEST(PrepareTileIndex, AutomaticSizeKeepsNearBestAveragesAndPicksTheSmallest) {
    struct Case {
        std::string_view name;
        std::size_t spread, single;
        TileSummary chosen;
    };
    const Case cases[] = {
        // Equal averages: all kept; 128 has the fewest entries and references.
        {"all commands everywhere", 20, 0, {240, 128, 128, 4, 3}},
        // 64 and 128 pack smaller but spread much worse than 32.
        {"all commands in one tile", 0, 20, {20, 32, 32, 15, 10}},
        // 64 within 15 % of 32's average, 128 not; 64 packs smaller.
        {"64 near the best", 10, 40, {440, 64, 64, 8, 5}},
        // 100 * 1265 * 150 == 115 * 40 * 4125: exactly on the limit counts as near.
        {"64 exactly 15 % above", 26, 225, {1265, 64, 64, 8, 5}},
        {"64 just past 15 %", 26, 226, {4126, 32, 32, 15, 10}},
    };
    // In the last two rows one more single command decides. With 225 the averages are 27.5 and
    // 31.625, exactly 1.15 times as much; with 226 the 64 px average of 31.65 passes the limit of
    // about 31.63.
    for (const Case& c : cases) {
        const PreparedTiles tiles = automatic_for(c.spread, c.single);
        ASSERT_TRUE(tiles.index) << c.name;
        EXPECT_EQ(tiles.summary, c.chosen) << c.name;
    }
}

TEST(PrepareTileIndex, AutomaticSizeTieGoesToTheLargerTile) {
    // On a 32 x 32 screen every size is one tile with the same list: equal cost.
    const std::vector<ir::DrawCommand> commands(16, rect(0, 0, 32, 32));
    // With one tile at each size, the entry size adds the same amount to every candidate. The tie
    // must therefore fall the same way whether or not the table knows that size.
    for (const bool entry_size_known : {true, false}) {
        format::FormatFamily family = qsb();
        if (!entry_size_known) family.structures.erase("tile_index_entry");
        const PreparedTiles tiles = prepare_tile_index({commands}, automatic(32, 32), family);
        ASSERT_TRUE(tiles.index);
        EXPECT_EQ(tiles.summary, (TileSummary{16, 128, 128, 1, 1}));
    }
}

TEST(PrepareTileIndex, ChosenIndexIsTheBuiltOne) {
    std::vector<ir::DrawCommand> commands;
    // A diagonal of overlapping boxes, the last ending at 459, 293, so all stay on the screen and
    // the tile lists differ from each other.
    for (std::int16_t i = 0; i < 40; ++i) commands.push_back(rect(i * 11, i * 7, i * 11 + 30, i * 7 + 20));
    const PreparedTiles chosen = prepare_tile_index({commands}, automatic(), qsb());
    ASSERT_TRUE(chosen.index);
    // Feeding the chosen size back as a fixed one has to give the same lists, which shows that the
    // automatic path returns the index belonging to its summary.
    const PreparedTiles again =
        prepare_tile_index({commands}, {480, 320, 0, chosen.summary->tile_w, chosen.summary->tile_h, 16}, qsb());
    EXPECT_EQ(chosen.index, again.index);
    EXPECT_EQ(chosen.summary, again.summary);
}

}  // namespace
}  // namespace qenc::scene
