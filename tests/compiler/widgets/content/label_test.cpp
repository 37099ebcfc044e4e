/*
 * Checks how the text of scene objects is lowered to DrawGlyphRun commands, and which diagnostics,
 * hits, states and binds come with them. A test writes object JSON, lowers it through its own
 * WidgetScene and compares the Lowered result with values worked out from the test font's metrics.
 * Static text gives one command per visible line with a box tight around the ink; text bound at
 * run time gives a single command that covers the whole object and refers to a state slot.
 * Expected glyph runs are interned into the result under test and compared by pool offset, so
 * those checks write to the result they inspect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/widget_fixture.hpp"
#include "lowering/helpers/text.hpp"
#include "support/peak_memory.hpp"
#include "support/scene.hpp"
#include "widgets/content/label.hpp"

namespace qenc::content {
namespace {

using diagnostics::Diagnostic;
using font::PlacedGlyph;
using scene::ir::Box;
using scene::ir::DrawGlyphRun;
using scene::ir::DrawKind;
using scene::ir::RenderEffect;
using scene::ir::StateValueKind;
using widgets::WidgetLowerContext;
using widgets::test::Lowered;
using widgets::test::WidgetScene;

// The box-glyph test font at 10 px: line height 10, letters 5 x 7 standing
// on the baseline with advance 6, spaces advance 3, U+2026 8 x 1 advance 10.

Lowered lower_labels(const WidgetScene& scene, const std::string& objects, std::uint8_t pixel_format = 1) {
    // Doubled braces are fmt's escape for literal ones, so the final three close the placeholder
    // and then the scene object. The argument must be the whole JSON array, brackets included.
    return scene.lower_with(fmt::format(R"({{"objects": {}}})", objects), {.pixel_format = pixel_format},
                            [](WidgetLowerContext& input) {
                                lower_label(input);
                                return true;
                            });
}

// A label object from the fields of a test row.
std::string label(const std::string& fields) {
    // The comma before the placeholder means at least one field has to be passed. White is set
    // here, so a row that tests colours or leaves fg_color out has to build its object another
    // way.
    return fmt::format(R"([{{"type": "label", "fg_color": "#FFFFFF", {}}}])", fields);
}

// Reads every command as a DrawGlyphRun, so it fits results made by lower_label alone and not
// those where a background or border is drawn too.
std::vector<Box> run_boxes(const Lowered& out) {
    std::vector<Box> boxes;
    for (std::size_t i = 0; i < out.commands.size(); ++i) boxes.push_back(out.command<DrawGlyphRun>(i).box);
    return boxes;
}

// A glyph of the lowered scene's font pack, placed.
PlacedGlyph placed(const Lowered& out, char32_t c, std::int16_t x, std::int16_t y) {
    // Takes the first pack in the map, which is the right one as long as the scene under test has
    // built a single font at a single size.
    const font::FontPack& pack = out.resources->fonts().packs().begin()->second;
    return PlacedGlyph{pack.cmap->at(static_cast<std::uint32_t>(c)), x, y};
}

// The glyph-pool offset of a run; an equal run interned before shares it.
std::uint32_t run_offset(Lowered& out, std::uint16_t font_ref, const std::vector<PlacedGlyph>& glyphs) {
    // Works as an equality test: if the label already stored exactly these glyphs, the offset
    // returned is the label's own, while any difference in glyph or position appends a new run at
    // another offset. The call may therefore grow the pool, which is why the result is taken by
    // non-const reference.
    return out.resources->intern_glyph_run(font_ref, glyphs);
}

// Expected boxes follow from the baseline, (slot height + 6) / 2 below the top of the slot. For a
// lone line in the 30 px box that is 18, so the letters end at 20 + 18 = 38 and start 7 higher at
// 31. In a 10 px slot it is 8, which gives 21 to 28 for a first line at the top.
TEST(LowerLabel, StaticLinesFillTheirSlots) {
    struct Row {
        const char* fields;
        std::vector<Box> boxes;
    };
    // Horizontal placement uses advances while boxes use ink: "AB" advances 12 but its ink is 11
    // wide. Centred in 40 it starts at 10 + 14 = 24 and flush right at 50 - 12 = 38, ending at 49.
    // "AB CD" advances 27 and so wraps at width 20. With the ellipsis, "A…" takes 16 of 20 where
    // "AB…" would need 22. The vertical alignment "middle" gives the same boxes as "auto", unlike
    // "center".
    const std::vector<Row> rows{
        // A lone line under "auto" is centred in the whole box.
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB")", {{10, 31, 21, 38}}},
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB", "text_vertical_align": "top")", {{10, 21, 21, 28}}},
        // Several lines get a slot of one line height each.
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB\nCD")", {{10, 21, 21, 28}, {10, 31, 21, 38}}},
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB\r\nCD", "text_vertical_align": "bottom")",
         {{10, 31, 21, 38}, {10, 41, 21, 48}}},
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB\nCD", "text_vertical_align": "center")",
         {{10, 26, 21, 33}, {10, 36, 21, 43}}},
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB\nCD", "text_vertical_align": "middle")",
         {{10, 21, 21, 28}, {10, 31, 21, 38}}},
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB\nCD", "text_line_space": 4)",
         {{10, 21, 21, 28}, {10, 35, 21, 42}}},
        // A negative line space counts as none, in the block as in the pitch.
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB\nCD", "text_line_space": -5,
            "text_vertical_align": "bottom")",
         {{10, 31, 21, 38}, {10, 41, 21, 48}}},
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB", "text_align": "center")", {{24, 31, 35, 38}}},
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB", "text_align": 3)", {{38, 31, 49, 38}}},
        {R"("x": 10, "y": 20, "w": 20, "h": 30, "text": "AB CD")", {{10, 21, 21, 28}, {10, 31, 21, 38}}},
        // One line of room: shortened with U+2026, or clipped to the box.
        {R"("x": 10, "y": 20, "w": 20, "h": 12, "text": "ABCDE", "overflow": "ellipsis")", {{10, 22, 25, 29}}},
        {R"("x": 10, "y": 20, "w": 20, "h": 12, "text": "ABCDE")", {{10, 22, 30, 29}}},
        // A line past the i16 range is dropped, silently.
        {R"("x": 10, "y": 32740, "w": 40, "h": 30, "text": "AB\nCD\nEF")",
         {{10, 32741, 21, 32748}, {10, 32751, 21, 32758}}},
        {R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "   ")", {}},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_labels(scene, label(row.fields));
        // In the row at y 32740 the three baselines fall at 32748, 32758 and 32768. The last is
        // one past the i16 maximum of 32767, so two boxes are expected and, by the next check, no
        // diagnostic.
        EXPECT_EQ(run_boxes(out), row.boxes) << row.fields;
        EXPECT_TRUE(out.diagnostics.empty()) << row.fields;
        // Static text needs no state slot and, without events, no hit area; either one appearing
        // here would mean the label was taken for a bound or an interactive one.
        EXPECT_TRUE(out.ctx.states.empty()) << row.fields;
        EXPECT_TRUE(out.ctx.hits.empty()) << row.fields;
    }
}

// The alpha of fg_color and the object's opacity are multiplied into the run's opacity and do not
// stay in the colour. That is why the last pixel format expects 0xFFFF0000, with full alpha,
// although the scene says 80.
TEST(LowerLabel, StaticRunCarriesColourOpacityAndGlyphs) {
    struct Row {
        std::uint8_t pixel_format;
        std::uint32_t color;
    };
    WidgetScene scene;
    // The same red is expected in each pixel format's own encoding: 0xF800 with 5, 6 and 5 bits a
    // channel, 0xFF0000 with 8 bits a channel, and the latter with an alpha byte on top.
    for (const Row& row : std::vector<Row>{{0, 0xF800}, {1, 0xFF0000}, {2, 0xFFFF0000}}) {
        auto out = scene.lower_with(R"({"objects": [{"type": "label", "x": 0, "y": 0, "w": 40, "h": 12,
            "text": "AB", "fg_color": "#FF000080", "opacity": 128}]})",
                                    {.pixel_format = row.pixel_format}, [](WidgetLowerContext& input) {
                                        lower_label(input);
                                        return true;
                                    });
        ASSERT_EQ(out.commands.size(), 1u);
        const DrawGlyphRun run = out.command<DrawGlyphRun>(0);
        EXPECT_EQ(run.color, row.color);
        EXPECT_EQ(run.opacity, 64);  // floor((128 x 128 + 127) / 255)
        EXPECT_FALSE(run.state.has_value());
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping: without them the commas inside the initializer would split it into several
        // macro arguments.
        EXPECT_EQ(run.box, (Box{0, 2, 11, 9}));
        EXPECT_EQ(run.font_ref, out.resources->font_refs().begin()->second);
        // Glyph positions of a static run count from the corner of its ink box, so both letters
        // have y 0 although the box starts at y 2. This differs from runtime text, whose glyphs
        // are placed relative to the object's box.
        EXPECT_EQ(run.run_off, run_offset(out, run.font_ref, {placed(out, U'A', 0, 0), placed(out, U'B', 6, 0)}));
        EXPECT_TRUE(out.ctx.render_effects.empty());
        EXPECT_EQ(out.positions[0], (helpers::Position{0, 0}));
    }
}

// Rows often break several rules at once, and the expected list shows which check wins. When a
// check is moved in lower_label, these rows change their diagnostic even if each rule by itself
// still holds.
TEST(LowerLabel, ReportsInTheOrderOfItsChecksAndStops) {
    WidgetScene scene;
    const auto error = [&scene](const char* code, const std::string& message, const std::string& path,
                                const char* property) {
        // All rows hold a single object, so the object index is fixed at 0 and the paths start
        // with $.objects[0].
        return scene.located("error", code, message, path, 0, property);
    };
    // Reported at the object as a whole with "type" as the property, and not at the bind or
    // bind_target key that caused it.
    const auto unsupported = error("QENC-RS-UNSUPPORTED-LABEL-DYNAMIC",
                                   "$.objects[0] label bindings support text, color and visibility", "$.objects[0]",
                                   "type");
    // One message serves both layout keys; the path and the property tell which of them was
    // refused.
    const auto static_layout = [&error](const char* field) {
        return error("QENC-RS-TEXT-STATIC-LAYOUT",
                     "custom text spacing/alignment requires unbound scene text and static w/h; template text "
                     "slots use runtime layout",
                     fmt::format("$.objects[0].{}", field), field);
    };
    // The field is the one whose value breaks the rule, so the same code can point at text_align,
    // overflow or h.
    const auto multiline = [&error](const std::string& message, const char* field) {
        return error("QENC-RS-TEXT-MULTILINE-BIND", message, fmt::format("$.objects[0].{}", field), field);
    };
    struct Row {
        const char* fields;  // besides "type": "label"
        std::size_t commands;
        std::size_t hits;
        std::vector<Diagnostic> reported;
    };
    // The row with just a "value" bind has no text, size or colour and still reports the bind, so
    // that check precedes the others. Likewise the row with a bound text, a line space of -1 and
    // no "text" reports the layout, and names text_line_space although text_vertical_align is
    // custom too. In the multi-line rows the order is text_align, overflow, then height: two lines
    // of 10 px need 20, so 19 is refused and 20 passes. A lone "\r" counts as a line break as
    // well.
    const std::vector<Row> rows{
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "v",
            "bind_target": "value")",
         0, 0, {unsupported}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": 5)", 0, 0, {unsupported}},
        {R"("bind": "v", "bind_target": "value")", 0, 0, {unsupported}},
        // With events the bind is left alone and the label is drawn.
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "v",
            "bind_target": "value", "callback": "cb")",
         1, 1, {}},
        // A visibility bind is the driver's; the label draws as static text.
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "v",
            "bind_target": "visible")",
         1, 0, {}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF")", 0, 0,
         {error("QENC-RS-LABEL-TEXT", "label requires text", "$.objects[0].text", "text")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": 5)", 0, 0,
         {error("QENC-RS-LABEL-TEXT", "label requires text", "$.objects[0].text", "text")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "font": 5)", 0, 0,
         {error("QENC-RS-LABEL-FONT",
                "label uses text but no font is configured (set scene-level \"font\" or object \"font\")",
                "$.objects[0].font", "font")}},
        {R"("x": 0, "y": 0, "w": 0, "h": 20, "fg_color": "#FFFFFF", "text": "AB")", 0, 0,
         {scene.located("warning", "QENC-RS-INVALID-SIZE",
                        "label has non-positive width or height; it will not be rendered", "$.objects[0]", 0, "w")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "text": "AB", "callback": "cb")", 0, 0,
         {scene.located("warning", "QENC-RS-MISSING-VISUAL-COLOR", "label has no fg_color; its visual will not be rendered",
                        "$.objects[0].fg_color", 0, "fg_color")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "text": "AB", "fg_color": "#GG0000")", 0, 0,
         {error("QENC-RS-COLOR-FORMAT", "color contains a non-hexadecimal channel", "$.objects[0].fg_color",
                "fg_color")}},
        // Custom layout: only for unbound text in a static box.
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "t",
            "text_line_space": 4)",
         0, 0, {static_layout("text_line_space")}},
        {R"("bind": "t", "text_line_space": -1, "text_vertical_align": "top")", 0, 0,
         {static_layout("text_line_space")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "input": true,
            "text_vertical_align": "center")",
         0, 0, {static_layout("text_vertical_align")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "text_line_space": 2,
            "__qen_dynamic": {"h": {"min": 10, "max": 40, "default": 20}})",
         0, 0, {static_layout("text_line_space")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "t",
            "text_line_space": 0, "text_vertical_align": "auto")",
         1, 0, {}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "t",
            "text_line_space": 2.5, "text_vertical_align": 5)",
         1, 0, {}},
        // Runtime multi-line text: the first rule that fails is the one reported.
        {R"("x": 0, "y": 0, "w": 40, "h": 5, "fg_color": "#FFFFFF", "text": "A\nB", "bind": "t",
            "text_align": "center", "overflow": "ellipsis")",
         0, 0, {multiline("runtime multiline text requires text_align: left", "text_align")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 5, "fg_color": "#FFFFFF", "text": "A\rB", "bind": "t",
            "overflow": "ellipsis")",
         0, 0, {multiline("runtime multiline text requires overflow: clip", "overflow")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 19, "fg_color": "#FFFFFF", "text": "A\nB", "bind": "t")", 0, 0,
         {multiline("runtime multiline text needs h >= 20 px for this font (line height 10 px); current h is 19 px",
                    "h")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "A\nB", "bind": "t")", 1, 0, {}},
        {R"("x": 0, "y": 0, "w": 40, "h": 5, "fg_color": "#FFFFFF", "text": "AB", "bind": "t",
            "text_align": "right", "overflow": "ellipsis")",
         1, 0, {}},
        // The runtime box must be drawable; the static one is clipped line by line.
        {R"("x": 32760, "y": 0, "w": 20, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "t")", 0, 0,
         {error("QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range", "$.objects[0]",
                "x")}},
        {R"("x": 32740, "y": 0, "w": 28, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "callback": "cb")", 1, 0,
         {}},
        {R"("x": 32740, "y": 0, "w": 27, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "callback": "cb")", 1, 1,
         {}},
        // Runtime text lowers no events, and says so at each key it drops.
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "t", "callback": "cb")",
         1, 0,
         {scene.located("warning", "QENC-RS-LABEL-EVENTS",
                        "$.objects[0].callback: the callback of a label whose text is bound at run time is not "
                        "compiled",
                        "$.objects[0].callback", 0, "callback")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "t",
            "bind_target": "text", "input": true, "events": [{"action": "shw", "target": 9}])",
         1, 0,
         {scene.located("warning", "QENC-RS-LABEL-EVENTS",
                        "$.objects[0].events: the events of a label whose text is bound at run time are not compiled",
                        "$.objects[0].events", 0, "events")}},
        // An entry a top-level action became is said of itself, to be said
        // at that action; the "events" key only when the label wrote some.
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "t",
            "events": [{"action": "toggle", "target": 0, "__qen_scene_action": 3}])",
         1, 0,
         {scene.located("warning", "QENC-RS-LABEL-EVENTS",
                        "$.objects[0].events[0]: an action on a label whose text is bound at run time is not compiled",
                        "$.objects[0].events[0]", 0, "events")}},
        {R"("x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB", "bind": "t",
            "events": [{"action": "show", "target": 0}, {"action": "hide", "target": 0, "__qen_scene_action": 0}])",
         1, 0,
         {scene.located("warning", "QENC-RS-LABEL-EVENTS",
                        "$.objects[0].events: the events of a label whose text is bound at run time are not compiled",
                        "$.objects[0].events", 0, "events"),
          scene.located("warning", "QENC-RS-LABEL-EVENTS",
                        "$.objects[0].events[1]: an action on a label whose text is bound at run time is not compiled",
                        "$.objects[0].events[1]", 0, "events")}},
    };
    for (const Row& row : rows) {
        const auto out = lower_labels(scene, fmt::format(R"([{{"type": "label", {}}}])", row.fields));
        EXPECT_EQ(out.commands.size(), row.commands) << row.fields;
        // A hit needs the whole box within i16. At x 32740 a width of 28 ends at 32768, one past
        // the limit, so the text is drawn but gets no hit; a width of 27 ends at 32767 and gets
        // one. A label without fg_color has no hit either, even with a callback.
        EXPECT_EQ(out.ctx.hits.size(), row.hits) << row.fields;
        // Compares the complete list, so a second diagnostic after the expected one fails the row
        // too. This is what proves that lowering stops at the first error.
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.reported)) << row.fields;
    }
}

TEST(LowerLabel, EventsHitTheLabelBox) {
    WidgetScene scene;
    const auto out = lower_labels(scene, label(R"("x": 10, "y": 20, "w": 40, "h": 30, "text": "AB", "callback": "cb")"));
    ASSERT_EQ(out.ctx.hits.size(), 1u);
    // The hit area is the object's full box, 10 + 40 by 20 + 30, and not the ink of "AB", which
    // covers just 10 to 21 across.
    EXPECT_EQ(out.ctx.hits[0].box, (Box{10, 20, 50, 50}));
    EXPECT_EQ(out.ctx.hits[0].object, 0u);
}

// A bound text is lowered into four parts that must agree: the run with the first glyphs, the
// state slot it refers to, the default text that slot points at, and the bind that names the
// command. The checks follow these links from the run outwards.
TEST(LowerLabel, RuntimeTextRegistersItsBindAndInitialGlyphs) {
    struct Row {
        const char* fields;
        std::string stored;  // the text-default entry
        Box box;
        bool ellipsis;
        bool input;
        std::uint8_t align;
        // (character, x, y) relative to the box
        std::vector<std::tuple<char32_t, std::int16_t, std::int16_t>> glyphs;
    };
    // The first row stores "A\nB", so line ends are normalised before the default is interned. The
    // second keeps all of "ABCDE" as its default although its glyphs are shortened: "AB…" advances
    // 12 + 10 = 22 of 25 and starts at (25 - 22) / 2 = 1, rounded down, while "ABC…" would need
    // 28. Its "input" is the string "yes", which does not count as true, so no input flag is
    // expected.
    const std::vector<Row> rows{
        // Two lines of room, flush left and clipped: a paragraph.
        {R"("x": 5, "y": 6, "w": 30, "h": 20, "text": "A\r\nB", "input": true)", "A\nB", {5, 6, 35, 26}, false,
         true, 0, {{U'A', 0, 1}, {U'B', 0, 11}}},
        // Otherwise one centred line, shortened: baseline (20 + 6) / 2 = 13.
        {R"("x": 0, "y": 0, "w": 25, "h": 20, "text": "ABCDE", "text_align": "center", "overflow": "ellipsis",
            "input": "yes")",
         "ABCDE", {0, 0, 25, 20}, true, false, 1, {{U'A', 1, 6}, {U'B', 7, 6}, {U'\u2026', 14, 12}}},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        auto out = lower_labels(scene, fmt::format(R"([{{"type": "label", "fg_color": "#00FF00", "bind": "title",
            "bind_target": "text", {}}}])",
                                                   row.fields));
        ASSERT_EQ(out.commands.size(), 1u) << row.fields;
        ASSERT_TRUE(out.diagnostics.empty()) << row.fields;
        const DrawGlyphRun run = out.command<DrawGlyphRun>(0);
        // The assertion has to stop the test here, since the optional is dereferenced below to
        // find the state.
        ASSERT_TRUE(run.state.has_value()) << row.fields;
        // Unlike a static run, whose box hugs the ink, this one takes the object's whole box,
        // which leaves room for a text other than the default.
        EXPECT_EQ(run.box, row.box) << row.fields;
        EXPECT_EQ(run.color, 0x00FF00u) << row.fields;
        EXPECT_EQ(run.opacity, 255) << row.fields;
        std::vector<PlacedGlyph> glyphs;
        for (const auto& [c, x, y] : row.glyphs) glyphs.push_back(placed(out, c, x, y));
        EXPECT_EQ(run.run_off, run_offset(out, run.font_ref, glyphs)) << row.fields;

        const auto& state = out.ctx.states.at(*run.state);
        EXPECT_EQ(state.kind, StateValueKind::text) << row.fields;
        // The size is taken before the expected text is interned. If it is the same afterwards,
        // the label had already stored exactly that text and the index comparison is not satisfied
        // by a fresh entry.
        const std::size_t pool = out.resources->text_pool().size();
        EXPECT_EQ(out.resources->intern_text_default(row.stored), state.text_index) << row.fields;
        EXPECT_EQ(out.resources->text_pool().size(), pool) << row.fields;

        const auto& codes = out.ctx.codes();
        ASSERT_EQ(out.ctx.binds.size(), 1u) << row.fields;
        const auto& bind = out.ctx.binds[0];
        EXPECT_EQ(bind.bind_id, out.ctx.bind_ids.at("title")) << row.fields;
        EXPECT_EQ(bind.bind_type, codes.bind_type.text) << row.fields;
        EXPECT_EQ(bind.cmd_refs, std::vector<std::uint32_t>{0}) << row.fields;
        // Rebuilds the packed flag word: one bit each for ellipsis and input, with the alignment
        // number shifted above them into its own field. Comparing the whole word also catches bits
        // that should be clear.
        const unsigned flags = (row.ellipsis ? codes.bind_flag.ellipsis : 0u) |
                               (row.input ? codes.bind_flag.input : 0u) |
                               (unsigned{row.align} << codes.bind_text_align.shift);
        EXPECT_EQ(bind.flags, flags) << row.fields;
    }
}

// The initial text must fit into the shared text pool. When it does not, the label reports an
// error at its text and leaves neither a command nor a state slot behind, so no slot refers to a
// text that was never stored.
TEST(LowerLabel, RuntimeTextPoolFullIsReported) {
    WidgetScene scene;
    const auto out = scene.lower_with(
        R"({"objects": [{"type": "label", "x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF",
            "text": "AB", "bind": "t"}]})",
        {}, [](WidgetLowerContext& input) {
            // One text as large as the pool leaves no room for another.
            EXPECT_TRUE(input.resources.intern_text_default(std::string(context::kTextPoolLimit, 'x')).has_value());
            // Has to run after the pool was filled in the same callback, because both use the
            // resources of this one lowering.
            lower_label(input);
            return true;
        });
    EXPECT_TRUE(out.commands.empty());
    EXPECT_TRUE(out.ctx.states.empty());
    EXPECT_EQ(out.reported(), qenc::test::scene::reported({scene.located(
                                  "error", "QENC-RS-TEXT-DEFAULTS-RANGE", "text_defaults pool exceeds 16-bit offsets",
                                  "$.objects[0].text", 0, "text")}));
}

// The driver builds the font of every text before lowering; a label whose
// pack is missing all the same stops with an error, for either kind of text.
TEST(LowerLabel, UnbuiltFontStopsTheBuild) {
    WidgetScene scene;
    // The empty string gives a static label and the other a bound one, so both lowering paths have
    // to look for the font pack and stop. The trailing comma in the second keeps the JSON valid
    // when it is put in front of "type".
    for (const char* bind : {"", R"("bind": "t", )"}) {
        const auto out = scene.lower_with(
            R"({"objects": [{"type": "label", "x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF",
                "text": "AB"}]})",
            {}, [bind](WidgetLowerContext& input) {
                // The scene above has a label without font_size, so its font is built at another
                // size than this object's 12 px. Lowering this object in its place is what reaches
                // the unbuilt pack.
                json::Value other = qenc::test::scene::value(fmt::format(
                    R"({{{}"type": "label", "x": 0, "y": 0, "w": 40, "h": 20, "fg_color": "#FFFFFF", "text": "AB",
                        "font_size": 12}})",
                    bind));
                // The members are filled by position, so this list has to follow their order in
                // WidgetLowerContext. All of them come from the input except the second, where the
                // replacement object goes in; commands, diagnostics and resources thus still end
                // up in the result that is checked.
                WidgetLowerContext copy{input.scene,     other,           input.widget_type, input.format_spec,
                                        input.commands,  input.ctx,       input.resources,   input.objects,
                                        input.positions, input.diagnostics, input.index,     input.file,
                                        input.pixel_format};
                lower_label(copy);
                return true;
            });
        EXPECT_TRUE(out.commands.empty()) << bind;
        // For the bound label this shows that the font is checked before the bind is registered,
        // so a failed label leaves no bind that points at a command never added.
        EXPECT_TRUE(out.ctx.binds.empty()) << bind;
        EXPECT_EQ(out.reported(),
                  qenc::test::scene::reported({scene.located(
                      "error", "QENC-RS-LABEL-FONT",
                      fmt::format("internal error: font {} @12px was not built before its text was lowered",
                                  scene.font_path().string()),
                      "$.objects[0].font", 0, "font")}))
            << bind;
    }
}

// A colour bind leaves the text static, so each line stays a run of its own, and all runs must
// follow one colour. They share the bind's state slot, and the theme colour reaches them through a
// render effect on each command.
TEST(LowerLabel, ColourBindAndThemeDriveEveryLine) {
    WidgetScene scene;
    // The last argument selects pixel format 2, whose colours carry an alpha byte; hence
    // 0xFF0000FF below for "#0000FF".
    const auto out = lower_labels(scene, R"([{"type": "label", "x": 0, "y": 0, "w": 40, "h": 30, "text": "AB\nCD",
        "fg_color": "#0000FF", "bind": "tint", "bind_target": "color", "__qen_theme_fg_color": "accent"}])",
                                  2);
    ASSERT_EQ(out.commands.size(), 2u);
    ASSERT_TRUE(out.diagnostics.empty());
    const auto& codes = out.ctx.codes();
    const std::uint16_t theme = out.ctx.theme_slots.at("accent");
    const auto slot = out.command<DrawGlyphRun>(0).state;
    ASSERT_TRUE(slot.has_value());
    // The bind and the theme entry must have separate slots, although both start with the same
    // colour; with a shared one, a change from either source would overwrite the other.
    EXPECT_NE(*slot, theme);
    EXPECT_EQ(out.ctx.states.at(*slot).kind, StateValueKind::color);
    EXPECT_EQ(out.ctx.states.at(*slot).value, 0xFF0000FFu);
    EXPECT_EQ(out.ctx.states.at(theme).value, 0xFF0000FFu);
    // Both lines are checked against the slot of the first, and each needs its own entry in
    // render_effects, which is keyed by command index. An effect given to the first line alone
    // would leave "CD" out of a theme change.
    for (std::uint32_t command : {0u, 1u}) {
        EXPECT_EQ(out.command<DrawGlyphRun>(command).state, slot) << command;
        EXPECT_EQ(out.ctx.render_effects.at(command),
                  (std::vector<RenderEffect>{{theme, codes.render_effect_kind.color, 0, 0, 0}}))
            << command;
    }
    // Searched by id, so the test does not depend on the position of this bind among any others
    // the lowering registers.
    const auto tint = std::find_if(out.ctx.binds.begin(), out.ctx.binds.end(),
                                   [&](const auto& bind) { return bind.bind_id == out.ctx.bind_ids.at("tint"); });
    // Ends the test before the iterator is dereferenced below.
    ASSERT_NE(tint, out.ctx.binds.end());
    EXPECT_EQ(tint->bind_type, codes.bind_type.color);
    EXPECT_EQ(tint->cmd_refs, (std::vector<std::uint32_t>{0, 1}));

    // Registered even when no line is drawn.
    const auto blank = lower_labels(scene, R"([{"type": "label", "x": 0, "y": 0, "w": 40, "h": 30, "text": "  ",
        "fg_color": "#0000FF", "bind": "tint", "bind_target": "color"}])");
    EXPECT_TRUE(blank.commands.empty());
    // The single slot is the bind's colour: this object has no theme key, and its two spaces draw
    // nothing. Keeping the bind lets its name stay known even though it has no command to drive.
    ASSERT_EQ(blank.ctx.states.size(), 1u);
    EXPECT_EQ(blank.ctx.states[0].kind, StateValueKind::color);
    EXPECT_EQ(blank.ctx.bind_ids.count("tint"), 1u);
}

// The same text lowering as for a label, but on objects of other types that have binds and events
// of their own. Just a bind aimed at text or colour is taken over, and events are ignored, so the
// hit and action lists stay empty even with a callback.
TEST(LowerObjectText, DrawsAnyObjectsTextAsALabel) {
    WidgetScene scene;
    struct Row {
        const char* object;
        std::size_t commands;
        bool slot;  // the glyph run has a state slot
        std::vector<std::string> binds;
        std::vector<Diagnostic> reported;
    };
    // An image with "bind" and no bind_target keeps it to itself, whereas on a label the same pair
    // means the text. An object with no text, or with a number as text, is passed over without a
    // word, where lower_label reports an error. A missing colour is still a warning, and its
    // message says "label" whatever the object's type.
    const std::vector<Row> rows{
        // The image's own bind and events are not the text's.
        {R"({"type": "image", "x": 0, "y": 0, "w": 40, "h": 20, "text": "AB", "fg_color": "#FFFFFF",
             "bind": "img", "bind_target": "resource", "callback": "cb", "events": []})",
         1, false, {}, {}},
        {R"({"type": "image", "x": 0, "y": 0, "w": 40, "h": 20, "text": "AB", "fg_color": "#FFFFFF",
             "bind": "img"})",
         1, false, {}, {}},
        {R"({"type": "arc", "x": 0, "y": 0, "w": 40, "h": 20, "text": "AB", "fg_color": "#FFFFFF",
             "bind": "t", "bind_target": "text"})",
         1, true, {"t"}, {}},
        {R"({"type": "shape", "x": 0, "y": 0, "w": 40, "h": 20, "text": "AB", "fg_color": "#FFFFFF",
             "bind": "c", "bind_target": "color"})",
         1, true, {"c"}, {}},
        {R"({"type": "shape", "x": 0, "y": 0, "w": 40, "h": 20, "text": "AB", "fg_color": "#FFFFFF",
             "bind": "v", "bind_target": "visible"})",
         1, false, {}, {}},
        {R"({"type": "arc", "x": 0, "y": 0, "w": 40, "h": 20})", 0, false, {}, {}},
        {R"({"type": "arc", "x": 0, "y": 0, "w": 40, "h": 20, "text": 5})", 0, false, {}, {}},
        {R"({"type": "arc", "x": 0, "y": 0, "w": 40, "h": 20, "text": "AB"})", 0, false, {},
         {scene.located("warning", "QENC-RS-MISSING-VISUAL-COLOR",
                        "label has no fg_color; its visual will not be rendered", "$.objects[0].fg_color", 0,
                        "fg_color")}},
    };
    for (const Row& row : rows) {
        const auto out = scene.lower_with(fmt::format(R"({{"objects": [{}]}})", row.object), {},
                                          [](WidgetLowerContext& input) {
                                              lower_object_text(input);
                                              return true;
                                          });
        ASSERT_EQ(out.commands.size(), row.commands) << row.object;
        // Rows that draw nothing have no first command to look at.
        if (row.commands == 1) {
            EXPECT_EQ(out.command<DrawGlyphRun>(0).state.has_value(), row.slot) << row.object;
        }
        // Collects the names in map order. Each row expects at most one, so that order does not
        // affect the comparison.
        std::vector<std::string> binds;
        for (const auto& [name, id] : out.ctx.bind_ids) binds.push_back(name);
        EXPECT_EQ(binds, row.binds) << row.object;
        EXPECT_TRUE(out.ctx.hits.empty()) << row.object;
        EXPECT_TRUE(out.ctx.actions.empty()) << row.object;
        EXPECT_EQ(out.reported(), qenc::test::scene::reported(row.reported)) << row.object;
    }
}

// Calls the check directly, with text_bound standing for what the caller knows about the bind.
// Text also counts as runtime text when "input" is true or when its width or height is dynamic,
// even with text_bound false.
TEST(CheckStaticTextLayout, RefusesCustomLayoutForRuntimeText) {
    struct Row {
        const char* object;
        bool text_bound;
        const char* field;  // nullptr: passes
    };
    // Custom means an integer line space other than 0 or a string alignment other than exactly
    // "auto"; values of another type, such as 1.0 or "4", pass. The value 18446744073709551615 is
    // 2^64 - 1, beyond a signed 64-bit integer, and must still be seen as non-zero. With both keys
    // custom the line space is named, as it is checked first. A dynamic width without "default" is
    // not taken as dynamic, and a dynamic opacity does not matter because it leaves the box fixed.
    const std::vector<Row> rows{
        {R"({})", true, nullptr},
        {R"({"text_line_space": 4})", false, nullptr},
        {R"({"text_line_space": 4})", true, "text_line_space"},
        {R"({"text_line_space": -3})", true, "text_line_space"},
        {R"({"text_line_space": 18446744073709551615})", true, "text_line_space"},
        {R"({"text_line_space": 1.0})", true, nullptr},
        {R"({"text_line_space": "4"})", true, nullptr},
        {R"({"text_line_space": 0, "text_vertical_align": "bottom"})", true, "text_vertical_align"},
        {R"({"text_line_space": 3, "text_vertical_align": "bottom"})", true, "text_line_space"},
        {R"({"text_vertical_align": "auto"})", true, nullptr},
        {R"({"text_vertical_align": "Auto"})", true, "text_vertical_align"},
        {R"({"text_vertical_align": 1})", true, nullptr},
        {R"({"text_vertical_align": "top", "input": true})", false, "text_vertical_align"},
        {R"({"text_vertical_align": "top", "input": "true"})", false, nullptr},
        {R"({"text_vertical_align": "top", "__qen_dynamic": {"w": {"min": 1, "max": 9, "default": 4}}})", false,
         "text_vertical_align"},
        {R"({"text_vertical_align": "top", "__qen_dynamic": {"w": {"min": 1, "max": 9}}})", false, nullptr},
        {R"({"text_vertical_align": "top", "__qen_dynamic": {"opacity": {"min": 1, "max": 9, "default": 4}}})",
         false, nullptr},
    };
    const helpers::SceneFile file = std::filesystem::path("scenes/main.json");
    for (const Row& row : rows) {
        helpers::Diagnostics out;
        const bool passed = check_static_text_layout(qenc::test::scene::value(row.object), 3, file, row.text_bound, out);
        // The return value and the diagnostics have to agree: a pass reports nothing, and a
        // refusal reports exactly one error.
        EXPECT_EQ(passed, row.field == nullptr) << row.object;
        std::vector<Diagnostic> expected;
        if (row.field != nullptr) {
            // Object index 3 is passed to the check, so it must appear both in the path and in the
            // object reference; a check that assumed the first object would fail here.
            auto d = Diagnostic::error("QENC-RS-TEXT-STATIC-LAYOUT",
                                       "custom text spacing/alignment requires unbound scene text and static w/h; "
                                       "template text slots use runtime layout")
                         .at_path(fmt::format("$.objects[3].{}", row.field))
                         .at_object(3, row.field);
            d.file = file->string();
            expected.push_back(std::move(d));
        }
        EXPECT_EQ(qenc::test::scene::reported(out), qenc::test::scene::reported(expected)) << row.object;
    }
}

// Goes through scene.lower instead of calling lower_label, so it covers the whole widget: the
// commands for background and border have to precede the glyph run, or they would paint over the
// text.
TEST(LowerWidgetLabel, DrawsBoxThenText) {
    WidgetScene scene;
    const auto out = scene.lower(R"({"objects": [{"type": "label", "x": 0, "y": 0, "w": 40, "h": 12,
        "bg_color": "#000000", "border_color": "#FF0000", "border_width": 1, "text": "AB",
        "fg_color": "#FFFFFF"}]})");
    ASSERT_EQ(out.handled, std::vector<bool>{true});
    std::vector<DrawKind> kinds;
    for (const auto& command : out.commands) kinds.push_back(command.kind());
    // Compares the kinds as an ordered list, which fixes the number of commands as well as their
    // sequence.
    EXPECT_EQ(kinds, (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::fill_round_rect, DrawKind::draw_glyph_run}));
    EXPECT_TRUE(out.diagnostics.empty());
}

// Each line of a static text is one glyph run, whose glyph count is 16
// bits: a line of more characters is refused at the label's text before it
// is shaped and the label draws nothing, however long the text; a line at
// the limit is the whole text in one run.
TEST(LowerLabel, ALineLongerThanOneGlyphRunIsRefusedBeforeShaping) {
    struct Row {
        const char* name;
        std::size_t chars;
        std::int64_t h;
        bool builds;
    };
    // The rows straddle the limit by one character and repeat it with room for one line and for
    // several, because the two heights may take different ways through the layout. The last row
    // has 8 x 2^20 = 8388608 characters and shows that a refusal stays cheap for a huge text.
    const std::vector<Row> rows{
        {"at the limit, one line of room", font::kMaxRunGlyphs, 10, true},
        {"at the limit, room to wrap", font::kMaxRunGlyphs, 200, true},
        {"one over, one line of room", font::kMaxRunGlyphs + 1, 10, false},
        {"one over, room to wrap", font::kMaxRunGlyphs + 1, 200, false},
        {"8 MB", 8u << 20, 200, false},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const std::string text(row.chars, 'A');
        const std::string objects =
            label(fmt::format(R"("x": 0, "y": 0, "w": 300, "h": {}, "text": "{}")", row.h, text));
        std::optional<Lowered> out;
        // The result is built inside the measured call but needed after it, so it is emplaced into
        // an optional that lives outside. The scene string is put together beforehand and is not
        // part of the work in this call.
        qenc::test::expect_peak_below(200 * 1024, [&] { out.emplace(lower_labels(scene, objects)); });
        // The refusal must come as a diagnostic at the label's text, before the resources
        // themselves run into a limit.
        EXPECT_FALSE(out->resources->capacity_error().has_value()) << row.name;
        if (!row.builds) {
            EXPECT_TRUE(out->commands.empty()) << row.name;
            EXPECT_EQ(out->reported(),
                      qenc::test::scene::reported({scene.located("error", "QENC-RS-CAPACITY",
                                                                 "glyph run glyph count must fit in 16 bits",
                                                                 "$.objects[0].text", 0, "text")}))
                << row.name;
            // A refused label has no command, so the comparisons below do not apply.
            continue;
        }
        EXPECT_TRUE(out->diagnostics.empty()) << row.name;
        ASSERT_EQ(out->commands.size(), 1u) << row.name;
        const font::FontPack& pack = out->resources->fonts().packs().begin()->second;
        // Shaping the same text directly gives the expected run. At 6 px a letter, 300 px hold 50
        // letters, yet the text has no space to break at and remains one line even with room to
        // wrap; the run keeps all its glyphs, including those far outside the box.
        const auto whole = helpers::shape_aligned_text(pack, text, {0, 0, 300, row.h}, helpers::kAlignLeft);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->glyphs.size(), font::kMaxRunGlyphs);
        const DrawGlyphRun run = out->command<DrawGlyphRun>(0);
        EXPECT_EQ(run.box, whole->box) << row.name;
        EXPECT_EQ(run.run_off, run_offset(*out, run.font_ref, whole->glyphs)) << row.name;
        // The pool holds one run: 8 for the run itself and 6 for each glyph. As the expected run
        // was interned just before, this also shows that it was found and not added a second time.
        EXPECT_EQ(out->resources->glyph_pool().size(), 8 + 6 * font::kMaxRunGlyphs) << row.name;
    }
}

// A static text far longer than its box draws what the box shows, exactly
// as the text's beginning does, without shaping or holding the rest.
TEST(LowerLabel, ALongTextDrawsWhatItsBoxShows) {
    struct Row {
        const char* name;
        std::string pattern;  // as written in the scene
        const char* fields;
        std::size_t beginning;  // repetitions that show all the box shows
    };
    // Each beginning has to overflow its box, or it would be laid out differently from the long
    // text. A "word " advances 27, so 11 fit in 300 px and 20 lines show 220 of the 800. The
    // shortened "A" row shows 48 letters, 48 x 6 + 10 = 298, out of 1000. For the lines, 20 of 100
    // fit, and the bottom alignment must not depend on how much text lies beyond them.
    const std::vector<Row> rows{
        {"wrapped words", "word ", R"("w": 300, "h": 200)", 800},
        {"lines", R"(line\n)", R"("w": 300, "h": 200, "text_vertical_align": "bottom")", 100},
        {"shortened", "A", R"("w": 300, "h": 10, "overflow": "ellipsis")", 1000},
        {"shortened, centred", "word ", R"("w": 300, "h": 10, "overflow": "ellipsis", "text_align": "center")", 200},
    };
    WidgetScene scene;
    const auto lower_text = [&](const Row& row, std::size_t repetitions) {
        std::string text;
        text.reserve(repetitions * row.pattern.size());
        // The pattern goes into the JSON as it is, so the backslash and n of the second row become
        // a line break when the scene is parsed, not here.
        for (std::size_t i = 0; i < repetitions; ++i) text += row.pattern;
        return label(fmt::format(R"("x": 4, "y": 6, {}, "text": "{}")", row.fields, text));
    };
    for (const Row& row : rows) {
        // Divides by the length of the pattern as written, so each text takes about 8 MB in the
        // scene. Its lines are either short or shortened with an ellipsis, which is why it is not
        // refused like the long unbroken line in the previous test.
        const std::string objects = lower_text(row, (8u << 20) / row.pattern.size());
        std::optional<Lowered> out;
        qenc::test::expect_peak_below(200 * 1024, [&] { out.emplace(lower_labels(scene, objects)); });
        const Lowered beginning = lower_labels(scene, lower_text(row, row.beginning));
        EXPECT_TRUE(out->diagnostics.empty()) << row.name;
        // Without this, two labels that both drew nothing would pass the comparison that follows.
        EXPECT_FALSE(out->commands.empty()) << row.name;
        // The commands hold offsets into each result's own glyph pool, so they are equal only if
        // the runs were stored in the same order and size. The pools are then compared as well,
        // since equal offsets say nothing about the glyphs behind them.
        EXPECT_EQ(out->commands, beginning.commands) << row.name;
        EXPECT_EQ(out->resources->glyph_pool(), beginning.resources->glyph_pool()) << row.name;
    }
}

}  // namespace
}  // namespace qenc::content
