/*
 * Checks lower_grid along its two routes: a grid with a cell_template leaves a RepeaterTemplate,
 * one without it becomes a FillRect for each drawable placeholder cell. JSON objects go in through
 * lower_grids, or through scene.lower in the last test, and the commands, templates and
 * diagnostics in the returned Lowered are compared with expected values. Those values come from
 * grid_record and placeholder, and describe prints what was produced on a mismatch. Most tests are
 * tables whose rows are lowered one at a time with a shared WidgetScene.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/collection/collection_support.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "widgets/grid.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::FillRect;
using scene::ir::RepeaterGrid;
using scene::ir::RepeaterTemplate;
using test::describe;
using test::Lowered;
using test::placeholder;
using test::WidgetScene;

// Wraps a JSON array of objects into a scene and lowers only its grids. The default pixel format 1
// is the one whose expected colours below are plain RGB values such as 0x2A4160; the colour test
// passes the others.
Lowered lower_grids(const WidgetScene& scene, const std::string& objects, std::uint8_t pixel_format = 1) {
    return scene.lower_with(fmt::format(R"({{"objects": {}}})", objects), {.pixel_format = pixel_format},
                            [](WidgetLowerContext& input) {
                                // Other kinds only give the grids a parent.
                                if (input.widget_type != "grid") return false;
                                lower_grid(input);
                                return true;
                            });
}

// Reads every command as a FillRect, so it suits scenes whose box draws nothing but fills.
std::vector<FillRect> fills(const Lowered& out) {
    std::vector<FillRect> list;
    for (std::size_t i = 0; i < out.commands.size(); ++i) list.push_back(out.command<FillRect>(i));
    return list;
}

// The record of a template grid with everything the lowering leaves for the
// driver still unset.
RepeaterTemplate grid_record(std::string name, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                             std::uint16_t columns, std::uint16_t column_gap, std::uint16_t row_gap,
                             std::uint32_t item_count) {
    // The zero cell size, the 0xFFFF slot, the zero row height and the zero text colour are the
    // values expected before the driver fills them in. The object index is not set here, so a grid
    // that is not the first object needs it assigned by the caller.
    RepeaterTemplate t;
    t.template_name = std::move(name);
    t.grid = RepeaterGrid{.columns = columns,
                          .cell_width = 0,
                          .cell_height = 0,
                          .column_gap = column_gap,
                          .row_gap = row_gap,
                          .resource_slot = 0xFFFF};
    t.x = x;
    t.y = y;
    t.w = w;
    t.h = h;
    t.row_height = 0;
    t.text_color = 0;
    t.item_count = item_count;
    t.text_opacity = 255;
    return t;
}

// Each row adds JSON fields to the same named grid and gives the whole record expected from them,
// so a field that leaks into an unrelated member fails the comparison too.
TEST(LowerGrid, TemplatePathRecordsTheGridForTheDriver) {
    struct Row {
        const char* fields;
        RepeaterTemplate expected;
    };
    // Takes the record by value and returns the changed copy, which lets a row state its
    // differences inside the initializer list.
    auto with = [](RepeaterTemplate t, auto&& change) {
        change(t);
        return t;
    };
    // The record for a grid without optional fields: one column, no gaps, no items. Rows that
    // expect it again show that their input was rejected or had no effect on the record.
    const RepeaterTemplate plain = grid_record("cell", 5, 7, 100, 80, 1, 0, 0, 0);
    // Columns are held to 1 through 32: 0, -4, 2.5 and the largest unsigned 64-bit value all give
    // 1, while 40 gives 32. Gaps and counts wrap instead of saturating: column_gap 65537 is 65536
    // + 1 and leaves 1 in 16 bits, and item_count 4294967298 is 2^32 + 2 and leaves 2 in 32 bits.
    // Negative gaps and counts give 0.
    const std::vector<Row> rows{
        {"", plain},
        {R"("column_count": 3, "column_gap": 4, "row_gap": 6, "item_count": 10, "callback": "on_cell",
            "scroll_snapshot": true)",
         with(grid_record("cell", 5, 7, 100, 80, 3, 4, 6, 10), [](RepeaterTemplate& t) {
             t.callback = "on_cell";
             t.scroll_snapshot = true;
         })},
        {R"("column_count": 0)", plain},
        {R"("column_count": -4)", plain},
        {R"("column_count": 2.5)", plain},
        {R"("column_count": 40)", grid_record("cell", 5, 7, 100, 80, 32, 0, 0, 0)},
        {R"("column_count": 18446744073709551615)", plain},
        {R"("item_count": -5)", plain},
        {R"("item_count": 1.5)", plain},
        {R"("item_count": 4294967295)", grid_record("cell", 5, 7, 100, 80, 1, 0, 0, 4294967295u)},
        // Beyond the registry's bound only the low bits are left.
        {R"("item_count": 4294967298)", grid_record("cell", 5, 7, 100, 80, 1, 0, 0, 2)},
        {R"("column_gap": -3, "row_gap": -1)", plain},
        {R"("column_gap": 65537, "row_gap": 4096)", grid_record("cell", 5, 7, 100, 80, 1, 1, 4096, 0)},
        {R"("scroll_snapshot": "yes", "callback": 7)", plain},
        // The placeholder's fields change nothing here.
        {R"("item_height": 30, "bg_color": "#FF0000", "bg_opacity": 0)", plain},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        // The comma is added only when the row has fields, since a trailing comma would break the
        // JSON for the empty row. Doubled braces are literal braces to fmt.
        const std::string object = fmt::format(
            R"({{"type": "grid", "x": 5, "y": 7, "w": 100, "h": 80, "cell_template": "cell"{}{}}})",
            *row.fields ? ", " : "", row.fields);
        const auto out = lower_grids(scene, fmt::format("[{}]", object));
        // Has to stop the test on failure because the next lines index the first template.
        ASSERT_EQ(out.ctx.repeater_templates.size(), 1u) << row.fields;
        EXPECT_EQ(out.ctx.repeater_templates[0], row.expected)
            << row.fields << "\n  got " << describe(out.ctx.repeater_templates[0]) << "\n want "
            << describe(row.expected);
        EXPECT_TRUE(out.ctx.states.empty()) << row.fields;
        EXPECT_TRUE(out.ctx.binds.empty()) << row.fields;
        EXPECT_TRUE(out.diagnostics.empty()) << row.fields;
        // The row with bg_color is exempt, because the box around a grid can draw a fill of its
        // own from that colour.
        if (std::string(row.fields).find("bg_color") == std::string::npos) {
            EXPECT_TRUE(out.commands.empty()) << row.fields;
        }
    }
}

// The parent at 100, 50 and the grid's offset 5, -7 must add up to 105, 43. The width 0 and height
// -4 reach the record unchanged, although the box warns about them.
TEST(LowerGrid, TemplatePathTakesTheAbsolutePositionAndAnySize) {
    WidgetScene scene;
    const auto out = lower_grids(scene, R"([
        {"type": "container", "x": 100, "y": 50, "w": 300, "h": 300},
        {"type": "grid", "parent": 0, "x": 5, "y": -7, "w": 0, "h": -4, "cell_template": "tile", "item_count": 3}])");
    ASSERT_EQ(out.ctx.repeater_templates.size(), 1u);
    RepeaterTemplate expected = grid_record("tile", 105, 43, 0, -4, 1, 0, 0, 3);
    // The container is object 0, so the grid's record has to name object 1.
    expected.object = 1;
    EXPECT_EQ(out.ctx.repeater_templates[0], expected) << describe(out.ctx.repeater_templates[0]);
    // Only the box reports the size; the grid itself never does.
    EXPECT_EQ(out.reported(), qenc::test::scene::reported({scene.located(
                                  "warning", "QENC-RS-INVALID-SIZE",
                                  "grid has non-positive width or height; it will not be rendered", "$.objects[1]", 1,
                                  "w")}));
    EXPECT_TRUE(out.commands.empty());
}

// The grid is object 0 and names itself as parent, so no absolute position exists. One pass has a
// cell_template and the other does not, showing that neither route leaves a record or a fill
// behind.
TEST(LowerGrid, StopsAfterTheBoxWithoutAPosition) {
    WidgetScene scene;
    for (const char* fields : {R"("cell_template": "tile")", R"("item_count": 4)"}) {
        const auto out = lower_grids(
            scene, fmt::format(R"([{{"type": "grid", "parent": 0, "x": 0, "y": 0, "w": 40, "h": 40, {}}}])", fields));
        EXPECT_TRUE(out.commands.empty()) << fields;
        EXPECT_TRUE(out.ctx.repeater_templates.empty()) << fields;
        ASSERT_FALSE(out.diagnostics.empty()) << fields;
        EXPECT_EQ(out.diagnostics[0].code, "QENC-RS-PARENT-CYCLE") << fields;
    }
}

// Cell width is the width less the gaps, divided by the columns, and at least 1. For width 10,
// three columns and gap 5 that is (10 - 10) / 3 = 0, raised to 1, so cells start at 10, 16 and 22.
// Without item_height a cell is as high as it is wide. Without a usable item_count there are three
// rows of cells.
TEST(LowerGrid, PlaceholderCellsFollowTheColumnsGapsAndViewport) {
    // The fallback cell colour in pixel format 1, expected here because no row sets bg_color.
    constexpr std::uint32_t kCell = 0x2A4160;
    struct Row {
        const char* fields;  // at x 10, y 20
        std::vector<FillRect> cells;
    };
    const std::vector<Row> rows{
        // Three columns of (100 - 2 * 5) / 3 = 30, square cells, 3 x 3 items.
        {R"("w": 100, "h": 200, "column_count": 3, "column_gap": 5)",
         {placeholder(10, 20, 40, 50, kCell), placeholder(45, 20, 75, 50, kCell), placeholder(80, 20, 110, 50, kCell),
          placeholder(10, 50, 40, 80, kCell), placeholder(45, 50, 75, 80, kCell), placeholder(80, 50, 110, 80, kCell),
          placeholder(10, 80, 40, 110, kCell), placeholder(45, 80, 75, 110, kCell),
          placeholder(80, 80, 110, 110, kCell)}},
        // Rows at y, y + 40, y + 80: the second is clipped at y + 70, the third ends the loop.
        {R"("w": 30, "h": 70, "item_height": 30, "row_gap": 10, "item_count": 5)",
         {placeholder(10, 20, 40, 50, kCell), placeholder(10, 60, 40, 90, kCell)}},
        // A partial last row.
        {R"("w": 40, "h": 100, "column_count": 2, "item_count": 3)",
         {placeholder(10, 20, 30, 40, kCell), placeholder(30, 20, 50, 40, kCell), placeholder(10, 40, 30, 60, kCell)}},
        {R"("w": 40, "h": 100, "item_count": 0)", {}},
        {R"("w": 40, "h": 100, "item_count": -2)", {}},
        // A float count is no count: the default 3 x columns.
        {R"("w": 40, "h": 100, "item_count": 2.0, "item_height": 10)",
         {placeholder(10, 20, 50, 30, kCell), placeholder(10, 30, 50, 40, kCell), placeholder(10, 40, 50, 50, kCell)}},
        // Width 0 still lowers, with cells 1 wide; no column count means one column.
        {R"("w": 0, "h": 100, "column_count": 0, "item_height": 10, "item_count": 2)",
         {placeholder(10, 20, 11, 30, kCell), placeholder(10, 30, 11, 40, kCell)}},
        // Cells are not clipped at the right edge.
        {R"("w": 10, "h": 100, "column_count": 3, "column_gap": 5, "item_height": 4, "item_count": 3)",
         {placeholder(10, 20, 11, 24, kCell), placeholder(16, 20, 17, 24, kCell), placeholder(22, 20, 23, 24, kCell)}},
        // item_height below 1 is 1; a negative gap is 0.
        {R"("w": 20, "h": 100, "item_height": -8, "row_gap": -3, "item_count": 2)",
         {placeholder(10, 20, 30, 21, kCell), placeholder(10, 21, 30, 22, kCell)}},
        // Forty columns are thirty-two.
        {R"("w": 64, "h": 2, "column_count": 40, "item_count": 1000)",
         [] {
             // 64 / 32 makes cells 2 wide and 2 high. The viewport is 2 high as well, so one row
             // of 32 fits and the rest of the 1000 items are not drawn.
             std::vector<FillRect> cells;
             for (std::int16_t c = 0; c < 32; ++c) {
                 cells.push_back(placeholder(static_cast<std::int16_t>(10 + 2 * c), 20,
                                             static_cast<std::int16_t>(12 + 2 * c), 22, kCell));
             }
             return cells;
         }()},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out =
            lower_grids(scene, fmt::format(R"([{{"type": "grid", "x": 10, "y": 20, {}}}])", row.fields));
        EXPECT_EQ(fills(out), row.cells) << row.fields << "\n  got\n" << describe(fills(out));
        EXPECT_TRUE(out.ctx.repeater_templates.empty()) << row.fields;
        EXPECT_TRUE(out.ctx.states.empty()) << row.fields;
        // A width of 0 makes the box report the size, so that row is left out of the check for no
        // diagnostics.
        if (std::string(row.fields).find(R"("w": 0)") == std::string::npos) {
            EXPECT_TRUE(out.diagnostics.empty()) << row.fields;
        }
    }
}

// Box edges are signed 16-bit values, so a cell is drawn only when all four edges lie in -32768 to
// 32767. A cell that fails is left out whole, neither trimmed nor a reason to drop its neighbours.
TEST(LowerGrid, PlaceholderCellsOutsideTheCoordinateRangeAreSkippedOneByOne) {
    constexpr std::uint32_t kCell = 0x2A4160;
    struct Row {
        const char* object;
        std::vector<FillRect> cells;
    };
    // In the first row cells are 20 / 2 = 10 wide: one starts at -32775 and is skipped, the next
    // at -32765 and is drawn. In the last row the first cell ends at 32765, while the second would
    // end at 32770 and is dropped.
    const std::vector<Row> rows{
        // The first column starts left of -32768; the second does not.
        {R"("x": -32775, "y": 0, "w": 20, "h": 10, "column_count": 2, "item_count": 2)",
         {placeholder(-32765, 0, -32755, 10, kCell)}},
        // A right edge of 32767 is drawable, 32768 is not.
        {R"("x": 32748, "y": 0, "w": 20, "h": 40, "column_count": 2, "item_count": 2)",
         {placeholder(32748, 0, 32758, 10, kCell)}},
        {R"("x": 32747, "y": 0, "w": 20, "h": 40, "column_count": 2, "item_count": 2)",
         {placeholder(32747, 0, 32757, 10, kCell), placeholder(32757, 0, 32767, 10, kCell)}},
        // A row straddling the top edge is skipped; the next row is drawn.
        {R"("x": 0, "y": -32770, "w": 5, "h": 100, "item_height": 5, "item_count": 3)",
         {placeholder(0, -32765, 5, -32760, kCell), placeholder(0, -32760, 5, -32755, kCell)}},
        // A bottom beyond 32767 skips the cell even though its top fits.
        {R"("x": 0, "y": 32760, "w": 5, "h": 100, "item_height": 5, "item_count": 3)",
         {placeholder(0, 32760, 5, 32765, kCell)}},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_grids(scene, fmt::format(R"([{{"type": "grid", {}}}])", row.object));
        std::vector<FillRect> cells;
        // std::get throws if a command holds something other than a FillRect, so a stray kind of
        // command fails the test.
        for (const auto& command : out.commands) cells.push_back(std::get<FillRect>(command.params));
        EXPECT_EQ(cells, row.cells) << row.object << "\n  got\n" << describe(cells);
    }
}

// Sizes, counts and positions near the 64-bit limits must neither overflow nor make the loop walk
// billions of rows. With up to 349536 cells expected, a row gives the number of cells plus the
// first and last one instead of a full list.
TEST(LowerGrid, HugeSizesAndCountsDrawOnlyWhatFitsWithoutOverflowing) {
    constexpr std::uint32_t kCell = 0x2A4160;
    struct Row {
        const char* object;
        std::size_t count;
        FillRect first;
        FillRect last;
    };
    // Counts follow from the edges. Rows 1 high from y 0 have tops 0 to 32766, which is 32767
    // cells; from far above, tops -32768 to -1 make 32768. A pitch of 3 gives tops 0, 3 and so on
    // to 32766, so 10923 rows of 32. From y 32000 with height 100, the seventh cell ends at 32700
    // and an eighth would end at 32800, out of range.
    const std::vector<Row> rows{
        // One column of 1-high cells down to the last drawable row.
        {R"("x": 0, "y": 0, "w": 4, "h": 9223372036854775807, "item_height": 1,
            "item_count": 9223372036854775807)",
         32767, placeholder(0, 0, 4, 1, kCell), placeholder(0, 32766, 4, 32767, kCell)},
        // From far above the screen: the rows before -32768 are not visited one by one.
        {R"("x": 0, "y": -9223372036854775807, "w": 4, "h": 9223372036854775807, "item_height": 1,
            "item_count": 9223372036854775807)",
         32768, placeholder(0, -32768, 4, -32767, kCell), placeholder(0, -1, 4, 0, kCell)},
        // Thirty-two columns of width 1, rows 1 + 2 apart.
        {R"("x": 0, "y": 0, "w": 32, "h": 9223372036854775807, "column_count": 32, "row_gap": 2,
            "item_height": 1, "item_count": 9223372036854775807)",
         32 * 10923, placeholder(0, 0, 1, 1, kCell), placeholder(31, 32766, 32, 32767, kCell)},
        // A row pitch beyond 64 bits signed: one row only.
        {R"("x": 0, "y": 0, "w": 4, "h": 9223372036854775807, "item_height": 9223372036854775807,
            "row_gap": 9223372036854775807, "item_count": 9223372036854775807)",
         0, {}, {}},
        {R"("x": 0, "y": 0, "w": 4, "h": 9223372036854775807, "item_height": 20,
            "row_gap": 9223372036854775807, "item_count": 9223372036854775807)",
         1, placeholder(0, 0, 4, 20, kCell), placeholder(0, 0, 4, 20, kCell)},
        // Gaps far beyond the width: the cell width is 1, every column after the first is off screen.
        {R"("x": 0, "y": 0, "w": 9223372036854775807, "h": 3, "column_count": 32,
            "column_gap": 9223372036854775807, "item_height": 3, "item_count": 64)",
         1, placeholder(0, 0, 1, 3, kCell), placeholder(0, 0, 1, 3, kCell)},
        // A bottom edge y + h beyond 64 bits.
        {R"("x": 0, "y": 32000, "w": 4, "h": 9223372036854775807, "item_height": 100, "item_count": 100)",
         7, placeholder(0, 32000, 4, 32100, kCell), placeholder(0, 32600, 4, 32700, kCell)},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_grids(scene, fmt::format(R"([{{"type": "grid", {}}}])", row.object));
        ASSERT_EQ(out.commands.size(), row.count) << row.object;
        // With no commands there is no first cell, and count - 1 would wrap round to a huge
        // unsigned index.
        if (row.count == 0) continue;
        EXPECT_EQ(out.command<FillRect>(0), row.first) << row.object << "\n" << describe(out.command<FillRect>(0));
        EXPECT_EQ(out.command<FillRect>(row.count - 1), row.last)
            << row.object << "\n" << describe(out.command<FillRect>(row.count - 1));
    }
}

// Each row gives one background in all three pixel formats. In format 0 the channels keep 5, 6 and
// 5 bits: 0x2A4160 becomes 5, 16 and 12, packed as 0x2A0C. Format 2 sets the top byte to 0xFF,
// whatever alpha the input had.
TEST(LowerGrid, PlaceholderColourIsTheBackgroundOrTheFallbackInEveryPixelFormat) {
    struct Row {
        const char* bg;  // the bg_color member, or empty
        std::uint32_t rgb565, rgb888, argb8888;
        bool box_fill;  // the box draws a fill of its own first
    };
    // Each non-empty member ends in a comma because it is inserted in the middle of the JSON
    // object, before item_count.
    const std::vector<Row> rows{
        {"", 0x2A0C, 0x2A4160, 0xFF2A4160, false},
        {R"("bg_color": "#102030",)", 0x1106, 0x102030, 0xFF102030, true},
        {R"("bg_color": "102030",)", 0x1106, 0x102030, 0xFF102030, true},
        // The alpha is dropped: cells stay opaque.
        {R"("bg_color": "#10203040",)", 0x1106, 0x102030, 0xFF102030, true},
        // Colours that do not parse fall back silently (the box reports them).
        {R"("bg_color": "#12",)", 0x2A0C, 0x2A4160, 0xFF2A4160, false},
        {R"("bg_color": "#1020ZZ",)", 0x2A0C, 0x2A4160, 0xFF2A4160, false},
        {R"("bg_color": 16,)", 0x2A0C, 0x2A4160, 0xFF2A4160, false},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        for (const std::uint8_t format : {0, 1, 2}) {
            const std::uint32_t want = format == 0 ? row.rgb565 : format == 1 ? row.rgb888 : row.argb8888;
            const auto out = lower_grids(
                scene,
                fmt::format(R"([{{"type": "grid", "x": 0, "y": 0, "w": 10, "h": 10, {} "item_count": 1}}])", row.bg),
                format);
            // When the box draws its own background that fill is command 0 and the cell follows as
            // command 1; otherwise the cell comes first.
            const std::size_t cell = row.box_fill ? 1 : 0;
            // The format is a std::uint8_t, which a stream would print as a character, hence the
            // conversion to int.
            ASSERT_EQ(out.commands.size(), cell + 1) << row.bg << " format " << int(format);
            EXPECT_EQ(out.command<FillRect>(cell), placeholder(0, 0, 10, 10, want))
                << row.bg << " format " << int(format) << "\n" << describe(out.command<FillRect>(cell));
            // The grid adds nothing to what the box reports.
            for (const auto& d : out.diagnostics) EXPECT_EQ(d.property, std::optional<std::string>("bg_color"));
        }
    }
}

// Uses the fixture's general lower call instead of the grid-only callback, so it shows that grids
// are handled there on both routes.
TEST(LowerGrid, DispatchLowersGridsAsDirectKinds) {
    WidgetScene scene;
    const auto out = scene.lower(R"({"objects": [
        {"type": "grid", "x": 0, "y": 0, "w": 20, "h": 20, "item_count": 1, "border_color": "#FFFFFF",
         "border_width": 1},
        {"type": "grid", "x": 0, "y": 0, "w": 20, "h": 20, "cell_template": "c"}]})");
    EXPECT_EQ(out.handled, (std::vector<bool>{true, true}));
    // The box's border, then the cell.
    ASSERT_EQ(out.of(0).size(), 2u);
    // The expected colour is the fallback in its 16-bit form, as no pixel format is passed to this
    // lower call.
    EXPECT_EQ(out.command<FillRect>(1), placeholder(0, 0, 20, 20, 0x2A0C));
    EXPECT_TRUE(out.of(1).empty());
    ASSERT_EQ(out.ctx.repeater_templates.size(), 1u);
    // The object index counts scene objects, not templates: the only template belongs to the
    // second grid, so it is 1.
    EXPECT_EQ(out.ctx.repeater_templates[0].object, 1u);
}

}  // namespace
}  // namespace qenc::widgets
