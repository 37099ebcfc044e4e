/*
 * Checks how list and wheel objects are lowered, either to static rows or to a row template for
 * the runtime. Static rows give commands, one state and bind for the selected index, a visibility
 * group per highlight and a click area with an action per row; the tests check that these tables
 * refer to each other by matching indices. A template gives one record and no commands. Scenes are
 * JSON text and normally take the regular dispatch, so the box decoration's commands and warnings
 * show up in the results too. The last two tests call helper functions directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/lowering/context/context_fixture.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "widgets/list/list.hpp"

namespace qenc::list {
namespace {

using scene::ir::Box;
using scene::ir::DrawGlyphRun;
using scene::ir::DrawKind;
using scene::ir::FillRect;
using scene::ir::RepeaterTemplate;
using scene::ir::RepeaterTextRun;
using widgets::test::Palette;
using widgets::test::in_scene_file;
using widgets::test::kPalettes;
using widgets::test::Lowered;
using widgets::test::WidgetScene;

// One list or wheel object at index 0, lowered through the widget dispatch.
Lowered lower_one(const WidgetScene& scene, std::string_view type, const std::string& fields,
                  std::uint8_t pixel_format = 1) {
    // `fields` is pasted in as raw JSON members after the type and its comma, so it must hold at
    // least one member and no trailing comma. Doubled braces are fmt's escape for single ones.
    return scene.lower(fmt::format(R"({{"objects": [{{"type": "{}", {}}}]}})", type, fields),
                       {.pixel_format = pixel_format});
}

std::vector<DrawKind> kinds(const Lowered& out) {
    std::vector<DrawKind> list;
    for (const auto& command : out.commands) list.push_back(command.kind());
    return list;
}

// The run of an empty text in the scene's one font, as a row template carries it.
RepeaterTextRun expected_empty_run(Lowered& out) {
    // Needs a scene that built a single font, since it takes the first entry of the font table.
    // Interning hands back the existing place when the empty run and text are already pooled, so a
    // call after the lowering yields the values the lowering used. Otherwise it would add them,
    // hence the non-const parameter.
    EXPECT_EQ(out.resources->font_refs().size(), 1u);
    const std::uint16_t ref = out.resources->font_refs().begin()->second;
    return RepeaterTextRun{out.resources->intern_glyph_run(ref, {}), *out.resources->intern_text_default("")};
}

// Covers the whole path of a selection: click area, action, bind, state, and the visibility group
// whose match value equals the state. Each of them has to use the row index among the accepted
// items, not the position in the authored array.
TEST(LowerList, StaticRowsDrawTheHighlightThenTheTextOfEachRow) {
    WidgetScene scene;
    for (const Palette& format : kPalettes) {
        // The 5 is no item; "A" and "B" are rows 0 and 1.
        auto out = lower_one(scene, "list", R"("x": 10, "y": 20, "w": 60, "h": 60, "item_height": 20,
            "items": ["A", 5, "B"], "fg_color": "#FF0000", "selected": 1)",
                             format.pixel_format);
        EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
        // The highlight comes first so that the text is painted over it. Row r has its highlight
        // at command 2r and its text at 2r + 1, which the checks below rely on.
        ASSERT_EQ(kinds(out), (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::draw_glyph_run,
                                                     DrawKind::fill_rect, DrawKind::draw_glyph_run}));
        for (std::size_t row = 0; row < 2; ++row) {
            // The tops are 20 and 40. "B" is third in the array but takes the second row, because
            // the 5 leaves no gap.
            const auto top = static_cast<std::int16_t>(20 + 20 * row);
            const auto& highlight = out.command<FillRect>(2 * row);
            EXPECT_EQ(highlight, (FillRect{.color = format.red,
                                           .box = Box{10, top, 70, static_cast<std::int16_t>(top + 20)},
                                           .opacity = 64}));
            // A letter is 5 x 7 on a baseline 13 below the row top.
            const auto& text = out.command<DrawGlyphRun>(2 * row + 1);
            EXPECT_EQ(text.box, (Box{10, static_cast<std::int16_t>(top + 6), 15, static_cast<std::int16_t>(top + 13)}));
            EXPECT_EQ(text.color, format.red);
            EXPECT_EQ(text.opacity, 255);
            EXPECT_FALSE(text.state.has_value());
        }
        EXPECT_NE(out.command<DrawGlyphRun>(1).run_off, out.command<DrawGlyphRun>(3).run_off);

        // The selected index: a plain value state named after the object.
        ASSERT_EQ(out.ctx.states.size(), 1u);
        EXPECT_EQ(out.ctx.states[0].value, 1u);
        // No command refers to the bind. The selection acts on the drawing through the visibility
        // groups instead.
        ASSERT_EQ(out.ctx.binds.size(), 1u);
        EXPECT_EQ(out.ctx.bind_ids.at("__obj0_value"), out.ctx.binds[0].bind_id);
        EXPECT_TRUE(out.ctx.binds[0].cmd_refs.empty());

        // Each highlight shows only while its row is selected.
        ASSERT_EQ(out.ctx.vis_groups.size(), 2u);
        for (std::uint32_t row = 0; row < 2; ++row) {
            // The group covers one command, the highlight, so the text stays visible whichever row
            // is selected. Slot 0 is the single state checked above.
            const auto& group = out.ctx.vis_groups[row];
            EXPECT_EQ(group.match_value, row);
            EXPECT_EQ(group.cmd_first, 2 * row);
            EXPECT_EQ(group.cmd_count, 1);
            EXPECT_EQ(group.state_slot, 0);
            EXPECT_EQ(group.box, out.command<FillRect>(2 * row).box);
        }

        // A click on a row selects it.
        ASSERT_EQ(out.ctx.hits.size(), 2u);
        ASSERT_EQ(out.ctx.actions.size(), 2u);
        // Click area r owns action r, and that action writes r into the bind of the selected
        // index. As group r matches the value r, a click moves the highlight to the clicked row.
        for (std::uint32_t row = 0; row < 2; ++row) {
            EXPECT_EQ(out.ctx.hits[row].box, out.command<FillRect>(2 * row).box);
            EXPECT_EQ(out.ctx.hits[row].action_first, row);
            EXPECT_EQ(out.ctx.hits[row].action_count, 1);
            const auto& action = out.ctx.actions[row];
            EXPECT_EQ(action.event, out.ctx.codes().event.click);
            EXPECT_EQ(action.action, out.ctx.codes().action.set_value);
            EXPECT_EQ(action.arg, row);
            EXPECT_EQ(action.target_bind, out.ctx.binds[0].bind_id);
            EXPECT_TRUE(action.params.empty());
            EXPECT_EQ(out.ctx.behavior_targets[row],
                      (scene::ir::BehaviorTarget{0, out.ctx.codes().behavior_route.hit}));
        }
        EXPECT_TRUE(out.ctx.repeater_templates.empty());
    }
}

// A row's text is one glyph run, whose glyph count is 16 bits: a longer
// item is refused at the list's items before it is shaped.
TEST(LowerList, ARowLongerThanOneGlyphRunIsRefusedBeforeShaping) {
    struct Row {
        const char* name;
        std::size_t chars;
        bool builds;
    };
    WidgetScene scene;
    // Both cases start with a valid item, so the length check has to reach the second item and not
    // just the first.
    for (const Row& row : std::vector<Row>{{"at the limit", font::kMaxRunGlyphs, true},
                                           {"one over", font::kMaxRunGlyphs + 1, false}}) {
        const auto out = lower_one(scene, "list",
                                   fmt::format(R"("x": 0, "y": 0, "w": 60, "h": 40, "item_height": 20,
                                       "items": ["B", "{}"])",
                                               std::string(row.chars, 'A')));
        // The refusal comes from the list and names its items. The resource pools must not have
        // hit a limit of their own, which would show as a capacity error.
        EXPECT_FALSE(out.resources->capacity_error().has_value()) << row.name;
        if (row.builds) {
            EXPECT_TRUE(out.diagnostics.empty()) << row.name;
            // A run takes 8 plus 6 per glyph in the pool: 14 for "B", then 8 + 6 * kMaxRunGlyphs
            // for the long row. The equality also shows that nothing else was put there.
            EXPECT_EQ(out.resources->glyph_pool().size(), (8 + 6) + (8 + 6 * font::kMaxRunGlyphs)) << row.name;
            continue;
        }
        EXPECT_EQ(out.reported(), qenc::test::scene::reported({scene.located(
                                      "error", "QENC-RS-CAPACITY", "glyph run glyph count must fit in 16 bits",
                                      "$.objects[0].items", 0, "items")}))
            << row.name;
    }
}

// A space is an accepted item but produces no glyph run. Its row keeps its index, highlight and
// click area, so command numbers no longer follow from the row number.
TEST(LowerList, RowsWithoutInkKeepTheirHighlightAndClickArea) {
    WidgetScene scene;
    const auto out = lower_one(scene, "list", R"("x": 0, "y": 0, "w": 40, "h": 60, "item_height": 20,
        "items": ["A", " ", "B"], "fg_color": "#FFFFFF")");
    EXPECT_TRUE(out.diagnostics.empty()) << out.reported();
    EXPECT_EQ(kinds(out), (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::draw_glyph_run, DrawKind::fill_rect,
                                                 DrawKind::fill_rect, DrawKind::draw_glyph_run}));
    // The rows take commands 0 and 1, then 2, then 3 and 4. The third highlight is therefore at 3,
    // where twice its row index would give 4.
    ASSERT_EQ(out.ctx.vis_groups.size(), 3u);
    EXPECT_EQ(out.ctx.vis_groups[2].cmd_first, 3u);
    EXPECT_EQ(out.ctx.vis_groups[2].match_value, 2u);
    EXPECT_EQ(out.ctx.hits.size(), 3u);
}

// The numbers 2 and 3 work like "center" and "right", while an unknown word such as "middle" falls
// back to left. No fg_color is set, so there is no highlight and the text is command 0.
TEST(LowerList, TextAlignmentPlacesTheRowText) {
    struct Row {
        const char* align;
        std::int16_t x1;
    };
    // w 60, one letter of advance 6: centre (60 - 6) / 2 = 27, right 60 - 6 = 54.
    const std::vector<Row> rows{{R"("left")", 0}, {R"("center")", 27}, {"2", 27}, {R"("right")", 54}, {"3", 54},
                                {R"("middle")", 0}};
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_one(scene, "list", fmt::format(R"("x": 0, "y": 0, "w": 60, "h": 20,
            "item_height": 20, "items": ["A"], "text_align": {})",
                                                              row.align));
        ASSERT_EQ(out.commands.size(), 1u) << row.align;
        EXPECT_EQ(out.command<DrawGlyphRun>(0).box.x1, row.x1) << row.align;
    }
}

// Alpha 128 in fg_color takes the highlight from 64 to 32 and the text from 255 to 128. Object
// opacity 128 then scales the text again: 128 * 128 / 255 gives 64. Opacities out of range or
// fractional (300, -1, 1.5) count as 255; clamping -1 would have hidden the text. A number is not
// taken as a colour, not even 16711680, which is 0xFF0000.
TEST(LowerList, OpacitiesComeFromTheColourAlphaAndTheObjectOpacity) {
    struct Row {
        const char* fields;
        std::uint8_t highlight;  // 0: none drawn
        std::uint8_t text;
        std::uint32_t text_color;
    };
    const std::vector<Row> rows{
        {R"("fg_color": "#FF0000")", 64, 255, 0xFF0000},
        // The highlight ignores the object opacity.
        {R"("fg_color": "#FF000080")", 32, 128, 0xFF0000},
        {R"("fg_color": "#FF000080", "opacity": 128)", 32, 64, 0xFF0000},
        {R"("fg_color": "FF0000", "opacity": 300)", 64, 255, 0xFF0000},
        // No usable fg_color: no highlight, text in colour 0 at the object opacity.
        {R"("opacity": 200)", 0, 200, 0},
        {R"("fg_color": "#GG0000", "opacity": -1)", 0, 255, 0},
        {R"("fg_color": 16711680, "opacity": 1.5)", 0, 255, 0},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_one(scene, "list", fmt::format(R"("x": 0, "y": 0, "w": 40, "h": 20,
            "item_height": 20, "items": ["A"], {})",
                                                              row.fields));
        // An invalid fg_color is dropped without a word.
        EXPECT_TRUE(out.diagnostics.empty()) << row.fields << out.reported();
        // Without a highlight the text moves up to command 0. The same number, 0 or 1, is also the
        // expected count of visibility groups.
        const std::size_t text = row.highlight != 0 ? 1 : 0;
        ASSERT_EQ(out.commands.size(), text + 1) << row.fields;
        if (row.highlight != 0) {
            EXPECT_EQ(out.command<FillRect>(0).opacity, row.highlight) << row.fields;
        }
        EXPECT_EQ(out.command<DrawGlyphRun>(text).opacity, row.text) << row.fields;
        EXPECT_EQ(out.command<DrawGlyphRun>(text).color, row.text_color) << row.fields;
        EXPECT_EQ(out.ctx.vis_groups.size(), text) << row.fields;
        // The visibility registration runs even without highlights.
        EXPECT_EQ(context::test::properties(out.ctx).size(), 1u) << row.fields;
    }
}

TEST(LowerList, BindAndSelectedNameAndSeedTheSelectedIndex) {
    struct Row {
        const char* fields;
        const char* name;
        std::uint32_t selected;
    };
    // A bind that is not a string falls back to the name made from the object index. Integers
    // within the signed 64-bit range keep their low 32 bits: -1 becomes 0xFFFFFFFF, and
    // 4294967299, which is 2^32 + 3, becomes 3. A fraction gives 0, and so does
    // 18446744073709551615, which lies beyond that range.
    const std::vector<Row> rows{
        {R"("bind": "choice", "selected": 2)", "choice", 2},
        {R"("bind": 7, "selected": -1)", "__obj0_value", 0xFFFFFFFF},
        {R"("selected": 4294967299)", "__obj0_value", 3},
        {R"("selected": 1.5)", "__obj0_value", 0},
        {R"("selected": 18446744073709551615)", "__obj0_value", 0},
    };
    WidgetScene scene;
    for (const char* type : {"list", "wheel"}) {
        for (const Row& row : rows) {
            const auto out = lower_one(scene, type, fmt::format(R"("x": 0, "y": 0, "w": 40, "h": 40,
                "item_height": 20, "items": ["A", "B"], {})",
                                                                row.fields));
            ASSERT_EQ(out.ctx.states.size(), 1u) << row.fields;
            EXPECT_EQ(out.ctx.states[0].value, row.selected) << row.fields;
            ASSERT_TRUE(out.ctx.bind_ids.contains(row.name)) << row.fields;
            ASSERT_EQ(out.ctx.actions.size(), 2u) << row.fields;
            // The second row's action is checked against the bind found by name, so clicks write
            // to the same state that `selected` seeds, for both types.
            EXPECT_EQ(out.ctx.actions[1].target_bind, out.ctx.bind_ids.find(row.name)->second) << row.fields;
        }
    }
}

TEST(LowerList, RowsOutsideTheCoordinateRangeAreSkippedAndLaterRowsKeepTheirIndex) {
    WidgetScene scene;
    // Rows 0 and 1 start above -32768; rows 2 and 3 are drawn.
    const auto below = lower_one(scene, "list", R"("x": 0, "y": -32790, "w": 40, "h": 200, "item_height": 20,
        "items": ["A", "B", "C", "D"], "fg_color": "#FFFFFF")");
    // The row tops are -32790, -32770, -32750 and -32730. Row 1 ends inside the range but starts
    // outside it, and it is dropped whole rather than clipped. The kept rows go on matching and
    // sending 2 and 3, so a selected index means the same item as if every row were drawn.
    ASSERT_EQ(below.ctx.vis_groups.size(), 2u);
    EXPECT_EQ(below.ctx.vis_groups[0].match_value, 2u);
    EXPECT_EQ(below.ctx.vis_groups[1].match_value, 3u);
    EXPECT_EQ(below.command<FillRect>(0).box, (Box{0, -32750, 40, -32730}));
    ASSERT_EQ(below.ctx.actions.size(), 2u);
    EXPECT_EQ(below.ctx.actions[0].arg, 2u);
    EXPECT_EQ(below.ctx.actions[1].arg, 3u);
    // The box itself is out of range: the decoration pass says so, once.
    EXPECT_EQ(below.reported(),
              qenc::test::scene::reported({scene.located("error", "QENC-RS-OBJECT-BOUNDS",
                                                         "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                                                         "$.objects[0]", 0, "x")}));

    // Row 0 fits; row 1 ends past 32767; later rows start past it.
    const auto above = lower_one(scene, "list", R"("x": 0, "y": 32740, "w": 40, "h": 100, "item_height": 20,
        "items": ["A", "B", "C", "D"], "fg_color": "#FFFFFF")");
    // Row 0 spans 32740 to 32760. Row 1 would end at 32780, so it loses its highlight, text and
    // click area together.
    EXPECT_EQ(kinds(above), (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::draw_glyph_run}));
    ASSERT_EQ(above.ctx.hits.size(), 1u);
    EXPECT_EQ(above.ctx.hits[0].box, (Box{0, 32740, 40, 32760}));

    // Row tops far past 64 bits: nothing is drawn and nothing wraps around.
    const auto huge = lower_one(scene, "wheel", R"("x": 0, "y": 0, "w": 40, "h": 9223372036854775807,
        "item_height": 2305843009213693952, "items": ["A", "B", "C"], "fg_color": "#FFFFFF", "bg_color": "#000000")");
    // The row height is 2^61 and h is 2^63 - 1, so three rows fit and the items stay static, which
    // the empty template list confirms. Already row 0 ends at 2^61, far past the coordinate range.
    // The selected index is registered although no row was drawn.
    EXPECT_TRUE(huge.commands.empty());
    EXPECT_TRUE(huge.ctx.vis_groups.empty());
    EXPECT_TRUE(huge.ctx.hits.empty());
    EXPECT_EQ(huge.ctx.states.size(), 1u);
    EXPECT_TRUE(huge.ctx.repeater_templates.empty());
}

// A band is as high as h / 3 or one row, whichever is larger. Its opacity is 150 scaled by the
// alpha of bg_color: for #0000FF80 that is 150 * 128 / 255 = 75.
TEST(LowerList, OnlyAWheelDrawsBandsOverItsStaticRows) {
    struct Row {
        const char* fields;
        std::int16_t band;
        std::uint8_t opacity;
    };
    const std::vector<Row> rows{
        // h / 3 = 30 against a row of 20.
        {R"("h": 90, "item_height": 20, "bg_color": "#0000FF")", 30, 150},
        // A row of 40 is taller than h / 3.
        {R"("h": 90, "item_height": 40, "bg_color": "#0000FF")", 40, 150},
        {R"("h": 90, "item_height": 20, "bg_color": "#0000FF80")", 30, 75},
    };
    WidgetScene scene;
    for (const Palette& format : kPalettes) {
        for (const Row& row : rows) {
            const auto out = lower_one(scene, "wheel",
                                       fmt::format(R"("x": 5, "y": 10, "w": 40, "items": ["A", "B"], {})", row.fields),
                                       format.pixel_format);
            EXPECT_TRUE(out.diagnostics.empty()) << row.fields << out.reported();
            // The box's background, two rows of text, then the two bands.
            ASSERT_EQ(kinds(out), (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::draw_glyph_run,
                                                         DrawKind::draw_glyph_run, DrawKind::fill_rect,
                                                         DrawKind::fill_rect}))
                << row.fields;
            // The box spans y 10 to 100. With a band of 40 the upper one covers 10 to 50 and the
            // lower one 60 to 100. Both follow the text in the command list and are painted over
            // it.
            const FillRect upper{.color = format.blue, .box = Box{5, 10, 45, static_cast<std::int16_t>(10 + row.band)},
                                 .opacity = row.opacity};
            const FillRect lower{.color = format.blue,
                                 .box = Box{5, static_cast<std::int16_t>(100 - row.band), 45, 100},
                                 .opacity = row.opacity};
            EXPECT_EQ(out.command<FillRect>(3), upper) << row.fields;
            EXPECT_EQ(out.command<FillRect>(4), lower) << row.fields;
        }
    }

    const auto list = lower_one(scene, "list", R"("x": 5, "y": 10, "w": 40, "h": 90, "item_height": 20,
        "items": ["A", "B"], "bg_color": "#0000FF")");
    EXPECT_EQ(kinds(list),
              (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::draw_glyph_run, DrawKind::draw_glyph_run}));

    // A bad background is the box decoration's to report; the bands are skipped.
    const auto bad = lower_one(scene, "wheel", R"("x": 5, "y": 10, "w": 40, "h": 90, "item_height": 20,
        "items": ["A", "B"], "bg_color": "blue")");
    // With no usable colour neither the background nor the bands are drawn, which leaves the two
    // texts. The single diagnostic shows that the bands do not report the colour a second time.
    EXPECT_EQ(kinds(bad), (std::vector<DrawKind>{DrawKind::draw_glyph_run, DrawKind::draw_glyph_run}));
    ASSERT_EQ(bad.diagnostics.size(), 1u);
    EXPECT_EQ(bad.diagnostics[0].property, "bg_color");
}

// Rows stay static while the items fit in the box. At h 100, three visible rows give 100 / 3 = 33
// pixels each and 100 / 33 = 3 rows, so a fourth item forces a template, while item_height 25 has
// room for four. The cyclic flag counts on a wheel and as the boolean true, not as "yes". Runtime
// items make a template even of an empty array.
TEST(LowerList, TooManyItemsACyclicWheelOrRuntimeItemsBecomeARowTemplate) {
    struct Row {
        const char* type;
        const char* fields;
        bool templated;
        std::size_t items;
    };
    const std::vector<Row> rows{
        // h 100 over 3 visible rows: rows of 33, three fit.
        {"list", R"("visible_rows": 3, "items": ["A", "B", "C"])", false, 3},
        {"list", R"("visible_rows": 3, "items": ["A", "B", "C", "D"])", true, 4},
        // item_height wins over visible_rows.
        {"list", R"("item_height": 25, "visible_rows": 10, "items": ["A", "B", "C", "D"])", false, 4},
        {"wheel", R"("item_height": 20, "cyclic": true, "items": ["A", "B"])", true, 2},
        {"list", R"("item_height": 20, "cyclic": true, "items": ["A", "B"])", false, 2},
        {"wheel", R"("item_height": 20, "cyclic": "yes", "items": ["A", "B"])", false, 2},
        {"wheel", R"("item_height": 20, "dynamic_items": true, "items": [])", true, 0},
        {"wheel", R"("item_height": 20, "dynamic_items": true, "items": ["A"])", true, 1},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out =
            lower_one(scene, row.type, fmt::format(R"("x": 0, "y": 0, "w": 40, "h": 100, {})", row.fields));
        const std::string label = fmt::format("{} {}", row.type, row.fields);
        ASSERT_EQ(out.ctx.repeater_templates.size(), row.templated ? 1u : 0u) << label << out.reported();
        if (row.templated) {
            // A template replaces the static rows entirely, so neither commands nor click areas
            // may exist beside it.
            EXPECT_TRUE(out.commands.empty()) << label;
            EXPECT_TRUE(out.ctx.hits.empty()) << label;
            EXPECT_EQ(out.ctx.repeater_templates[0].item_count, row.items) << label;
            // About the object its items made a row template, placed there.
            EXPECT_EQ(out.reported(),
                      qenc::test::scene::reported({scene.located(
                          "warning", "QENC-RS-ROW-TEMPLATE",
                          fmt::format("$.objects[0]: {} lowered to a row template ({} items); give it a stable name "
                                      "for the generated bind API, or use the advanced repeater API (rows are "
                                      "clipped to the viewport by the runtime).",
                                      row.type, row.items),
                          "$.objects[0]", 0, "items")}))
                << label;
        } else {
            EXPECT_TRUE(out.diagnostics.empty()) << label << out.reported();
            EXPECT_EQ(out.ctx.hits.size(), row.items) << label;
        }
    }
}

TEST(LowerList, AutomaticTemplateCarriesTheItemsTheTextStyleAndTheSelectedIndex) {
    WidgetScene scene;
    for (const Palette& format : kPalettes) {
        // The wheel is at (10, 20) under a parent at (5, 6), so the template carries (15, 26). The
        // 2 in the array is dropped, and four strings against 60 / 20 = 3 rows make a template
        // without cyclic. The text opacity is 128 * 128 / 255 = 64, from the colour's alpha and
        // the object's opacity.
        auto out = scene.lower(R"({"objects": [{"type": "rect", "x": 5, "y": 6},
            {"type": "wheel", "parent": 0, "x": 10, "y": 20, "w": 40, "h": 60, "item_height": 20,
             "items": ["one", 2, "two", "three", "four"], "fg_color": "#FF000080", "opacity": 128,
             "callback": "on_pick", "scroll_snapshot": true, "selected": 3, "bind": "pick"}]})",
                               {.pixel_format = format.pixel_format});
        // The run stands for an empty text in the scene's font, while the words themselves are in
        // `items`. Colour and opacity are fields of the record because there is no text command to
        // hold them.
        const RepeaterTemplate expected{
            .items = {"one", "two", "three", "four"},
            .template_name = std::nullopt,
            .callback = "on_pick",
            .object = 1,
            .x = 15,
            .y = 26,
            .w = 40,
            .h = 60,
            .row_height = 20,
            .text_run = expected_empty_run(out),
            .text_color = format.red,
            .item_count = 4,
            .scroll_snapshot = true,
            .cyclic = false,
            .text_opacity = 64,
        };
        ASSERT_EQ(out.ctx.repeater_templates.size(), 1u);
        EXPECT_EQ(out.ctx.repeater_templates[0], expected);
        EXPECT_TRUE(out.commands.empty());

        // The selected index: a property without targets and with the
        // largest maximum, bound by the authored name.
        ASSERT_EQ(out.ctx.states.size(), 1u);
        // State, bind and property exist as they do for static rows, so the selection can still be
        // bound by name. Without highlights there is nothing to switch, hence no command
        // references, targets or visibility groups.
        EXPECT_EQ(out.ctx.states[0].value, 3u);
        ASSERT_EQ(out.ctx.binds.size(), 1u);
        EXPECT_EQ(out.ctx.bind_ids.at("pick"), out.ctx.binds[0].bind_id);
        EXPECT_EQ(out.ctx.binds[0].bind_type, out.ctx.codes().bind_type.i32);
        EXPECT_TRUE(out.ctx.binds[0].cmd_refs.empty());
        const auto properties = context::test::properties(out.ctx);
        ASSERT_EQ(properties.size(), 1u);
        EXPECT_EQ(properties[0].max, 0xFFFFFFFFu);
        EXPECT_EQ(properties[0].count, 0u);
        EXPECT_EQ(properties[0].kind, out.ctx.codes().state_kind.value);
        EXPECT_TRUE(out.ctx.hits.empty());
        EXPECT_TRUE(out.ctx.vis_groups.empty());
    }
}

// An empty string and a number count as no name, and a bind does not stand in for one. The name
// changes the wording of the hint, not whether the warning appears.
TEST(LowerList, RowTemplateWarningHintDependsOnlyOnANonEmptyName) {
    constexpr const char* kNamed = "bind it through its generated objects-header API";
    constexpr const char* kAnonymous =
        "give it a stable name for the generated bind API, or use the advanced repeater API";
    struct Row {
        const char* fields;
        const char* hint;
    };
    const std::vector<Row> rows{
        {R"("name": "menu")", kNamed},
        {R"("name": "menu", "bind": "other")", kNamed},
        {R"("name": "")", kAnonymous},
        {R"("name": 5)", kAnonymous},
        {R"("bind": "sel")", kAnonymous},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        // Three items of height 20 in a box 20 high force a template in each row, so the name is
        // what varies.
        const auto out = lower_one(scene, "list", fmt::format(R"("x": 0, "y": 0, "w": 40, "h": 20,
            "item_height": 20, "items": ["A", "B", "C"], {})",
                                                              row.fields));
        ASSERT_EQ(out.diagnostics.size(), 1u) << row.fields;
        EXPECT_EQ(out.diagnostics[0].message,
                  fmt::format("$.objects[0]: list lowered to a row template (3 items); {} (rows are clipped to the "
                              "viewport by the runtime).",
                              row.hint))
            << row.fields;
    }
}

// With row_template the object describes the viewport and the row geometry. The scene also sets
// items, a text colour and a selected index to show that they have no effect: the record has no
// items, colour 0, text opacity 255 and no run, and no state or bind is made.
TEST(LowerList, ExplicitRowTemplateRecordsTheUserTemplateOnly) {
    struct Row {
        const char* type;
        const char* fields;
        std::uint32_t item_count;
        bool cyclic;
        std::int64_t row_height;
    };
    // An item_count keeps the low 32 bits of a large integer, so 4294967301, which is 2^32 + 5,
    // gives 5. Negative values and floating-point numbers such as 2.0 give 0. The cyclic flag is
    // kept on a wheel and dropped on a list. Without item_height, 90 / 4 gives rows of 22.
    const std::vector<Row> rows{
        {"list", R"("item_height": 30, "item_count": 7, "cyclic": true)", 7, false, 30},
        {"wheel", R"("item_height": 30, "item_count": 7, "cyclic": true)", 7, true, 30},
        {"wheel", R"("item_height": 30, "item_count": -3)", 0, false, 30},
        {"list", R"("item_height": 30, "item_count": 4294967301)", 5, false, 30},
        {"list", R"("item_height": 30, "item_count": 2.0)", 0, false, 30},
        // 90 pixels over 4 visible rows.
        {"list", R"("visible_rows": 4, "item_count": 9)", 9, false, 22},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        // No size check on this path: w 0 still gives a template.
        const auto out = scene.lower(fmt::format(R"({{"objects": [{{"type": "rect", "x": 1, "y": 2}},
            {{"type": "{}", "parent": 0, "x": 3, "y": 4, "w": 0, "h": 90, "row_template": "row",
              "callback": "cb", "scroll_snapshot": true, "fg_color": "#FF0000", "items": ["A"], "selected": 2,
              {}}}]}})",
                                                 row.type, row.fields));
        const std::string label = fmt::format("{} {}", row.type, row.fields);
        const RepeaterTemplate expected{
            .items = {},
            .template_name = "row",
            .callback = "cb",
            .object = 1,
            .x = 4,
            .y = 6,
            .w = 0,
            .h = 90,
            .row_height = row.row_height,
            .text_color = 0,
            .item_count = row.item_count,
            .scroll_snapshot = true,
            .cyclic = row.cyclic,
            .text_opacity = 255,
        };
        ASSERT_EQ(out.ctx.repeater_templates.size(), 1u) << label;
        EXPECT_EQ(out.ctx.repeater_templates[0], expected) << label;
        // The box decoration warns about w 0; the template path itself says nothing.
        ASSERT_EQ(out.diagnostics.size(), 1u) << label << out.reported();
        EXPECT_EQ(out.diagnostics[0].code, "QENC-RS-INVALID-SIZE");
        EXPECT_TRUE(out.commands.empty()) << label;
        EXPECT_TRUE(out.ctx.states.empty()) << label;
        EXPECT_TRUE(out.ctx.binds.empty()) << label;
        EXPECT_TRUE(out.ctx.hits.empty()) << label;
    }
}

TEST(LowerList, ReportsMissingItemsAndRowHeights) {
    WidgetScene scene;
    struct Row {
        const char* type;
        const char* fields;
        std::vector<diagnostics::Diagnostic> expected;
    };
    const auto items = [&](const char* type) {
        return scene.located("error", "QENC-RS-LIST-ITEMS", fmt::format("$.objects[0] {} requires non-empty items", type),
                             "$.objects[0].items", 0, "items");
    };
    const auto height = [&](const char* type) {
        return scene.located("error", "QENC-RS-LIST-ITEM-HEIGHT",
                             fmt::format("$.objects[0] {} requires item_height (or visible_rows)", type),
                             "$.objects[0].item_height", 0, "item_height");
    };
    const auto template_height = scene.located("error", "QENC-RS-ROW-TEMPLATE-HEIGHT",
                                               "$.objects[0].item_height is required with row_template",
                                               "$.objects[0].item_height", 0, "item_height");
    // The size warning names w as its property even where h is the bad one, as in the last row of
    // the table. Its text starts with the type instead of the object path.
    const auto size = [&](const char* type) {
        return scene.located("warning", "QENC-RS-INVALID-SIZE",
                             fmt::format("{} has non-positive width or height; it will not be rendered", type),
                             "$.objects[0]", 0, "w");
    };
    // An item_height that is present but not positive is an error by itself; visible_rows does not
    // replace it. A derived height can fail too, as 2 / 3 is 0. An array without a string in it is
    // treated as empty.
    const std::vector<Row> rows{
        {"list", R"("h": 60, "items": ["A"])", {height("list")}},
        {"wheel", R"("h": 60, "items": ["A"])", {height("wheel")}},
        {"list", R"("h": 60, "item_height": -5, "visible_rows": 3, "items": ["A"])", {height("list")}},
        {"list", R"("h": 60, "visible_rows": 0, "items": ["A"])", {height("list")}},
        // Fewer pixels than visible rows: rows of 0.
        {"list", R"("h": 2, "visible_rows": 3, "items": ["A"])", {height("list")}},
        {"list", R"("h": 60, "item_height": 20, "items": [])", {items("list")}},
        {"list", R"("h": 60, "item_height": 20, "items": [5, null])", {items("list")}},
        {"list", R"("h": 60, "item_height": 20, "items": "A")", {items("list")}},
        {"list", R"("h": 60, "item_height": 20)", {items("list")}},
        // Only a wheel takes runtime items.
        {"list", R"("h": 60, "item_height": 20, "items": [], "dynamic_items": true)", {items("list")}},
        {"wheel", R"("h": 60, "item_height": 20, "items": [])", {items("wheel")}},
        // Items are checked before the row height.
        {"list", R"("h": 60, "items": [])", {items("list")}},
        {"list", R"("h": 60, "row_template": "row")", {template_height}},
        {"wheel", R"("h": 60, "row_template": "row", "item_height": 0)", {template_height}},
        // The box decoration and the list each stop on a non-positive size;
        // the object gets one warning.
        {"list", R"("h": 0, "item_height": 20, "items": ["A"])", {size("list")}},
    };
    for (const Row& row : rows) {
        const auto out = lower_one(scene, row.type, fmt::format(R"("x": 0, "y": 0, "w": 40, {})", row.fields));
        const std::string label = fmt::format("{} {}", row.type, row.fields);
        // One diagnostic is expected per row, so a failed check ends the lowering. No state may
        // remain, as it would offer a selection for rows that do not exist.
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.expected)) << label;
        EXPECT_TRUE(out.commands.empty()) << label;
        EXPECT_TRUE(out.ctx.states.empty()) << label;
        EXPECT_TRUE(out.ctx.repeater_templates.empty()) << label;
    }
}

// Without a usable font static rows stop before any command, state or click area is made. A
// template is still recorded, with an empty run and its state registered. The order of the two
// diagnostics shows that the template warning comes before the font error.
TEST(LowerList, WithoutAFontStaticRowsStopAndTemplatesGoWithoutText) {
    WidgetScene scene;
    const auto fixed = scene.lower(R"({"font": 5, "objects": [{"type": "list", "x": 0, "y": 0, "w": 40, "h": 40,
        "item_height": 20, "items": ["A"], "fg_color": "#FFFFFF"}]})");
    ASSERT_EQ(fixed.diagnostics.size(), 1u) << fixed.reported();
    EXPECT_EQ(fixed.diagnostics[0].code, "QENC-RS-LABEL-FONT");
    EXPECT_TRUE(fixed.commands.empty());
    EXPECT_TRUE(fixed.ctx.states.empty());
    EXPECT_TRUE(fixed.ctx.hits.empty());

    const auto templated = scene.lower(R"({"font": 5, "objects": [{"type": "wheel", "x": 0, "y": 0, "w": 40,
        "h": 40, "item_height": 20, "items": ["A"], "cyclic": true}]})");
    ASSERT_EQ(templated.diagnostics.size(), 2u) << templated.reported();
    EXPECT_EQ(templated.diagnostics[0].code, "QENC-RS-ROW-TEMPLATE");
    EXPECT_EQ(templated.diagnostics[1].code, "QENC-RS-LABEL-FONT");
    ASSERT_EQ(templated.ctx.repeater_templates.size(), 1u);
    EXPECT_FALSE(templated.ctx.repeater_templates[0].text_run.has_value());
    EXPECT_EQ(templated.ctx.states.size(), 1u);
}

TEST(LowerList, AFontThatWasNeverBuiltStopsTheBuildWithAnInternalError) {
    WidgetScene scene;
    struct Row {
        const char* type;
        const char* fields;
    };
    // Static rows, and an automatic template.
    const std::vector<Row> rows{{"list", R"("items": ["A"])"}, {"wheel", R"("items": ["A"], "cyclic": true)"}};
    for (const Row& row : rows) {
        // The fonts are built for the object as written; the lowering then
        // sees another size, as if the driver had skipped its request.
        const auto out = scene.lower_with(
            fmt::format(R"({{"objects": [{{"type": "{}", "x": 0, "y": 0, "w": 40, "h": 40, "item_height": 20, {}}}]}})",
                        row.type, row.fields),
            {}, [](widgets::WidgetLowerContext& input) {
                json::Value resized = input.object;
                resized["font_size"] = 11;
                // Repeats the input with another object. The values are given by position, so they
                // have to follow the declaration order of WidgetLowerContext. Commands, tables and
                // diagnostics are passed on from the input, so the results still reach `out`.
                widgets::WidgetLowerContext changed{input.scene,     resized,           input.widget_type,
                                                    input.format_spec, input.commands,  input.ctx,
                                                    input.resources, input.objects,     input.positions,
                                                    input.diagnostics, input.index,     input.file,
                                                    input.pixel_format};
                lower_list(changed);
                return true;
            });
        const std::string label = fmt::format("{} {}", row.type, row.fields);
        ASSERT_FALSE(out.diagnostics.empty()) << label;
        // The error is looked for at the end of the list, since a template may have reported its
        // warning first. Unlike an unusable font, this failure also keeps the template from being
        // recorded.
        const auto& d = out.diagnostics.back();
        EXPECT_EQ(d.code, "QENC-RS-LABEL-FONT") << label;
        EXPECT_EQ(d.severity, diagnostics::Severity::Error) << label;
        EXPECT_TRUE(d.message.starts_with("internal error: font ")) << d.message;
        EXPECT_EQ(d.path, "$.objects[0].font") << label;
        EXPECT_TRUE(out.commands.empty()) << label;
        EXPECT_TRUE(out.ctx.repeater_templates.empty()) << label;
    }
}

TEST(ListHelpers, EmptyTextRunInternsTheEmptyRunAndText) {
    WidgetScene scene;
    // One static list is enough to have a single font built, whose key the helper is then called
    // with.
    auto out = scene.lower(R"({"objects": [{"type": "list", "x": 0, "y": 0, "w": 40, "h": 20,
        "item_height": 20, "items": ["A"]}]})");
    ASSERT_EQ(out.resources->font_refs().size(), 1u);
    const font::FontKey key = out.resources->font_refs().begin()->first;
    const auto run = empty_text_run(*out.resources, key);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    // The same run and text again: the pools hand out the same places.
    EXPECT_EQ(*run, expected_empty_run(out));
    // A repeated call must give equal places, which shows that the run and the text were found in
    // the pools and not stored a second time.
    EXPECT_EQ(*empty_text_run(*out.resources, key), *run);

    // The same path with 99 is a key for which the scene built nothing. The helper answers with an
    // error of kind Internal instead of an empty run.
    const auto unbuilt = empty_text_run(*out.resources, font::FontKey{key.path, 99});
    ASSERT_FALSE(unbuilt.has_value());
    EXPECT_EQ(unbuilt.error().kind, context::ContextErrorKind::Internal);
}

TEST(ListHelpers, ParseColorLiteralDropsWhatDoesNotParse) {
    struct Row {
        const char* text;
        std::optional<helpers::ParsedColor> rgb565;
        std::optional<helpers::ParsedColor> argb8888;
    };
    // The leading # is optional, but six or eight digits are needed. Colour and opacity are
    // returned apart: 00FF0080 gives opacity 128, while the ARGB value keeps 0xFF in its top byte.
    // In RGB565 full red fills the top five bits, 0xF800, and full green the middle six, 0x07E0.
    const std::vector<Row> rows{
        {"#FF0000", helpers::ParsedColor{0xF800, 255}, helpers::ParsedColor{0xFFFF0000, 255}},
        {"00FF0080", helpers::ParsedColor{0x07E0, 128}, helpers::ParsedColor{0xFF00FF00, 128}},
        {"#FFF", std::nullopt, std::nullopt},
        {"#GGGGGG", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(parse_color_literal(0, row.text), row.rgb565) << row.text;
        EXPECT_EQ(parse_color_literal(2, row.text), row.argb8888) << row.text;
    }
}

}  // namespace
}  // namespace qenc::list
