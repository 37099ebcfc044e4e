/*
 * Checks how JSON scene objects become draw commands: which route a widget kind takes, what the
 * shared frame adds, and what is reported when an object cannot be drawn. Most tests format a
 * small scene, run it through a WidgetScene and inspect the commands, diagnostics, handled flags,
 * hits and bind ids that come back. Calling lower runs the dispatch, while lower_with runs a
 * callback, used here to emit the frame by itself. For an arc the expected order is shadow, arcs,
 * frame, then text, so several checks find commands by position. The table and state-slot tests
 * need no scene.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "widget/registry.hpp"
#include "widgets/mod/lower.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "compiler/widgets/widget_fixture.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::DrawCommand;
using test::WidgetScene;

// One row per registered kind, in registry order, and each kind drawn one
// way: a lowerer of its own, the value-widget preparation, the container
// path, or not at all (the composites expanded before lowering).
TEST(WidgetDispatch, HasOneRowPerRegisteredKind) {
    std::vector<std::string_view> registered;
    for (const widget::WidgetSpec& kind : widget::registry()) registered.push_back(kind.name);
    std::vector<std::string_view> rows;
    for (const KindLowering& row : kind_lowerings()) rows.push_back(row.kind);
    // Comparing whole vectors makes order count: an added, dropped, repeated or moved row fails,
    // not just a differing set of names.
    EXPECT_EQ(rows, registered);

    using Names = std::vector<std::string_view>;
    // These three lists are kept by hand and must not overlap. A newly registered kind that
    // belongs to one of them has to be added here; otherwise the loop below expects it to have a
    // direct lowerer.
    const Names value{"shape", "progress", "chart", "slider", "arc", "needle", "toggle", "checkbox", "radio", "clock"};
    const Names container{"container", "rect", "page_flow", "stackview", "drawer", "layer", "dropdown"};
    const Names none{"tabview", "msgbox", "table", "keyboard"};
    // A name counts as listed only when it occurs exactly once, so a duplicate entry in a list
    // makes its kind look unlisted and fails the checks below.
    const auto among = [](const Names& names, std::string_view name) { return std::ranges::count(names, name) == 1; };
    for (const KindLowering& row : kind_lowerings()) {
        SCOPED_TRACE(std::string(row.kind));
        EXPECT_EQ(row.value != nullptr, among(value, row.kind));
        EXPECT_EQ(row.container, among(container, row.kind));
        // A direct lowerer is absent exactly when the kind is in one of the three lists. A kind in
        // none of them, such as "label", must therefore have one, and a kind in a list must not
        // have both routes.
        EXPECT_EQ(row.direct == nullptr, among(value, row.kind) || among(container, row.kind) || among(none, row.kind));
    }
}

TEST(WidgetDispatch, ContainerPathTakesExactKindNamesOnly) {
    for (const std::string_view type : {"container", "rect", "layer", "drawer", "dropdown", "page_flow", "stackview"}) {
        EXPECT_TRUE(drawn_as_container(type)) << type;
    }
    // Near misses and other kinds: "rectangle" starts with an accepted name, "fill_rect" ends with
    // one, "Rect" differs only in case, and "tabview" is registered but has no drawing route.
    // Prefix, suffix or case-insensitive matching would let some of them through.
    for (const std::string_view type : {"rectangle", "fill_rect", "round_rect", "Rect", "label", "tabview", "", "x"}) {
        EXPECT_FALSE(drawn_as_container(type)) << type;
    }
}

TEST(WidgetDispatch, LeavesContainerKindsAndUnknownNamesToTheDriver) {
    WidgetScene scene;
    // "Label" and the empty string stand for unknown names. They must be passed over as quietly as
    // the container kinds, with no diagnostic from this stage.
    for (const char* type : {"rect", "container", "drawer", "layer", "page_flow", "stackview", "Label", ""}) {
        // The object carries a fill, a border, text and a click event, so any step that ran before
        // the kind was turned down would leave a command, a diagnostic or a hit behind. Doubled
        // braces are literal braces to fmt; the single pair takes the type.
        const auto out = scene.lower(fmt::format(R"({{"objects": [{{"type": "{}", "x": 0, "y": 0, "w": 10,
            "h": 10, "bg_color": "#FF0000", "border_color": "#00FF00", "border_width": 2, "text": "A",
            "events": [{{"event": "click", "action": "toggle", "target": "x"}}]}}]}})",
                                             type));
        EXPECT_FALSE(out.handled[0]) << type;
        EXPECT_TRUE(out.commands.empty()) << type;
        EXPECT_TRUE(out.diagnostics.empty()) << type;
        EXPECT_TRUE(out.ctx.hits.empty()) << type;
    }
}

TEST(WidgetFrame, DrawsBorderOnlyForTheBorderedKinds) {
    WidgetScene scene;
    struct Row {
        const char* type;
        std::size_t commands;  // border and outline, or outline alone
    };
    // Three groups: kinds that get border and outline (2), kinds that get the outline alone (1),
    // and names that get nothing from the frame (0). "Arc" is in the last group because the match
    // is case-sensitive.
    for (const Row& row : std::vector<Row>{{"arc", 2}, {"slider", 2}, {"toggle", 2}, {"chart", 2}, {"spinner", 2},
                                           {"progress", 2}, {"needle", 1}, {"shape", 1}, {"radio", 1},
                                           {"clock", 1}, {"checkbox", 1}, {"label", 0}, {"Arc", 0}}) {
        const auto out = scene.lower_with(
            fmt::format(R"({{"objects": [{{"type": "{}", "x": 4, "y": 4, "w": 20, "h": 20,
                "border_color": "#FF0000", "border_width": 2, "outline_color": "#00FF00",
                "outline_width": 1}}]}})",
                        row.type),
            {}, [&](WidgetLowerContext& input) {
                // Only the frame is lowered here, so the command count holds nothing drawn by the
                // widget itself.
                lower_widget_frame(input, input.widget_type);
                return true;
            });
        EXPECT_EQ(out.commands.size(), row.commands) << row.type;
        EXPECT_TRUE(out.diagnostics.empty()) << row.type;
    }
}

TEST(WidgetFrame, SkipsAnUnrepresentableBoxSilently) {
    WidgetScene scene;
    // The right edge would be 32760 + 20 = 32780, past 32767, the largest signed 16-bit value. The
    // frame must then emit nothing and stay quiet; in the arc test further down the widget's own
    // lowerer is what reports such a box.
    const auto out = scene.lower_with(R"({"objects": [{"type": "arc", "x": 32760, "y": 0, "w": 20, "h": 20,
        "border_color": "#FF0000", "border_width": 2}]})",
                                      {}, [](WidgetLowerContext& input) {
                                          lower_widget_frame(input, input.widget_type);
                                          return true;
                                      });
    EXPECT_TRUE(out.commands.empty());
    EXPECT_TRUE(out.diagnostics.empty());
}

// A shape takes a bind only as a visibility or colour binding; any other
// interaction is refused before anything of it is drawn.
TEST(WidgetDispatch, RefusesAShapeWithInteractionButNoBinding) {
    WidgetScene scene;
    // The complete diagnostic is compared, so a change to its code, wording, path or object index
    // fails this test.
    const auto refused = scene.located(
        "error", "QENC-RS-UNSUPPORTED-DYNAMIC",
        "$.objects[0] has no matching dynamic property; check this widget's supported bindings and properties",
        "$.objects[0]", 0, "type");
    struct Row {
        const char* fields;
        bool drawn;
    };
    // What decides is the pair of fields. A string bind with target "color" or "visible" is
    // accepted, even beside a click event. A bind with no target, with target "text", or with the
    // number 4 as its name is refused. A bind_target with no bind counts as no interaction, so the
    // shape is drawn.
    const std::vector<Row> rows{
        {R"("events": [{"event": "click", "action": "call", "callback": "tap"}])", false},
        {R"("callback": "tap")", false},
        {R"("bind": "accent")", false},
        {R"("bind": "accent", "bind_target": "text")", false},
        {R"("bind": 4, "bind_target": "color")", false},
        {R"("events": [{"event": "click", "action": "call", "callback": "tap"}], "bind": "accent",
            "bind_target": "color")",
         true},
        {R"("events": [{"event": "click", "action": "call", "callback": "tap"}], "bind": "shown",
            "bind_target": "visible")",
         true},
        {R"("bind_target": "color")", true},
    };
    for (const Row& row : rows) {
        const auto out = scene.lower(fmt::format(R"({{"objects": [{{"type": "shape", "x": 0, "y": 0, "w": 10, "h": 10,
            "bg_color": "#FF0000", "outline_color": "#00FF00", "outline_width": 1, {}}}]}})",
                                                 row.fields));
        SCOPED_TRACE(row.fields);
        // A refused shape still counts as handled, so handled says the dispatch dealt with the
        // object, not that it was drawn.
        EXPECT_TRUE(out.handled[0]);
        if (row.drawn) {
            EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
            // Fill, then the outline of the frame.
            ASSERT_EQ(out.commands.size(), 2u);
            EXPECT_EQ(out.commands[0].kind(), scene::ir::DrawKind::fill_rect);
        } else {
            EXPECT_EQ(out.diagnostics, std::vector{refused}) << json::to_compact(out.reported());
            // Only the frame's outline: the shape itself is not drawn, and no input is lowered.
            ASSERT_EQ(out.commands.size(), 1u);
            // The box holds edges, not a size: the 10 by 10 object at 0,0 grows by the outline
            // width of 1 on each side, giving left and top 0 - 1 = -1 and right and bottom 10 + 1
            // = 11.
            EXPECT_EQ(out.command<scene::ir::FillRoundRect>(0).box, (scene::ir::Box{-1, -1, 11, 11}));
            EXPECT_TRUE(out.ctx.hits.empty());
        }
    }
}

// A binding the dispatch has taken is gone from the object the lowerer gets:
// the check box then names its value itself.
TEST(WidgetDispatch, LowererNeverSeesATakenBinding) {
    WidgetScene scene;
    const auto out = scene.lower(R"({"objects": [{"type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24,
        "fg_color": "#336699", "bind": "shown", "bind_target": "visible"}]})");
    EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
    // Since "bind" was removed along with the visibility binding, the check box falls back to a
    // name of its own for its value, and "shown" does not turn up among the ids.
    EXPECT_TRUE(out.ctx.bind_ids.contains("__obj0_value"));
    EXPECT_FALSE(out.ctx.bind_ids.contains("shown"));

    // Without a taken binding the authored bind names the value.
    const auto own = scene.lower(R"({"objects": [{"type": "checkbox", "x": 0, "y": 0, "w": 24, "h": 24,
        "fg_color": "#336699", "bind": "shown", "bind_target": "value"}]})");
    EXPECT_TRUE(own.ctx.bind_ids.contains("shown"));
    EXPECT_FALSE(own.ctx.bind_ids.contains("__obj0_value"));
}

// Kinds that draw their own border or ring get the outline from the frame
// but never a second, frame border.
TEST(WidgetDispatch, OwnBorderKindsGetAnOutlineButNoFrameBorder) {
    using scene::ir::FillRoundRect;
    struct Row {
        const char* object;
        std::size_t own_borders;  // border strokes the kind draws itself
    };
    // The expected number covers only red FillRoundRect strokes of width 2. Zero means that no
    // such stroke appears, whatever else the kind draws; one that came from the frame would raise
    // the count by one.
    const std::vector<Row> rows{
        {R"("type": "shape", "bg_color": "#336699")", 1},
        {R"("type": "shape", "shape": "ellipse", "bg_color": "#336699")", 0},
        {R"("type": "checkbox", "fg_color": "#336699")", 1},
        {R"("type": "radio", "fg_color": "#336699")", 1},
        {R"("type": "clock", "bg_color": "#336699")", 0},
        {R"("type": "needle", "fg_color": "#336699")", 0},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = scene.lower(fmt::format(R"({{"objects": [{{{}, "x": 10, "y": 10, "w": 20, "h": 20,
            "border_color": "#FF0000", "border_width": 2, "outline_color": "#00FF00", "outline_width": 1}}]}})",
                                                 row.object));
        SCOPED_TRACE(row.object);
        EXPECT_TRUE(out.handled[0]);
        EXPECT_TRUE(out.diagnostics.empty()) << json::to_compact(out.reported());
        std::size_t borders = 0;
        std::size_t outlines = 0;
        for (const auto& command : out.commands) {
            const auto* stroke = std::get_if<FillRoundRect>(&command.params);
            if (stroke == nullptr) continue;
            // Colours are compared in 16-bit 5-6-5 form. #FF0000 keeps five red bits, 31 << 11 =
            // 0xF800, and #00FF00 keeps six green bits, 63 << 5 = 0x07E0.
            if (stroke->color == 0xF800 && stroke->stroke_width == 2) ++borders;
            // The outline lies one unit outside the object: 10 - 1 = 9 for left and top, 10 + 20 +
            // 1 = 31 for right and bottom. Checking the box keeps other green strokes out of the
            // count.
            if (stroke->color == 0x07E0 && stroke->box == scene::ir::Box{9, 9, 31, 31}) ++outlines;
        }
        EXPECT_EQ(borders, row.own_borders);
        EXPECT_EQ(outlines, 1u);
        // The outline is the last command.
        EXPECT_EQ(std::get<FillRoundRect>(out.commands.back().params).color, 0x07E0u);
    }
}

TEST(SetCommandStateSlot, ChangesOnlyTheKindsThatCarryAnOptionalState) {
    using namespace scene::ir;
    // Positions matter: the list of expected results below is matched to these commands by index,
    // so a command added here needs an entry at the same place there.
    std::vector<DrawCommand> commands{
        DrawCommand{FillRect{}},     DrawCommand{FillRoundRect{}}, DrawCommand{FillEllipse{}},
        DrawCommand{DrawLine{}},     DrawCommand{DrawArc{}},       DrawCommand{DrawNeedle{}},
        DrawCommand{DrawProcedural{}}, DrawCommand{DrawGlyphRun{}}, DrawCommand{BlitOpaque{}},
        DrawCommand{BlitAlpha{}},    DrawCommand{BlitImageFit{}},  DrawCommand{DrawStaticTile{}},
    };
    // A copy from before the calls, needed to prove that commands without an optional state are
    // left untouched as a whole.
    const std::vector<DrawCommand> before = commands;
    // The loop also passes the index just past the end, 12 for twelve commands, which the function
    // has to tolerate without touching an element.
    for (std::size_t i = 0; i <= commands.size(); ++i) content::set_command_state_slot(commands, i, 9);
    const auto state = [](const DrawCommand& c) -> std::optional<std::uint16_t> {
        return std::visit(
            []<class P>(const P& p) -> std::optional<std::uint16_t> {
                // Chosen at compile time for each parameter type: only a state member with
                // has_value() is read. A type with no state, or with a plain non-optional one,
                // yields nullopt instead of failing to compile.
                if constexpr (requires { p.state.has_value(); }) return p.state;
                return std::nullopt;
            },
            c.params);
    };
    const std::vector<bool> changed{true, true, true, true, false, false, false, true, true, true, true, false};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (changed[i]) {
            EXPECT_EQ(state(commands[i]), std::optional<std::uint16_t>(9)) << i;
        } else {
            // The state helper returns nullopt for these kinds both before and after, so it could
            // not reveal a change. Comparing the entire command does.
            EXPECT_EQ(commands[i], before[i]) << i;
        }
    }
}

// An object too small to draw is checked by every step that would draw it
// (its box, its picture, its text); the warning is the object's and comes
// once, naming the object's own type.
TEST(WidgetDispatch, AnObjectWithoutSizeIsReportedOnce) {
    WidgetScene scene;
    // The picture really exists, so the image rows reach the size check with a loadable file.
    scene.write("p.png", image::testing::solid_png(4, 4, 200));
    const std::string text = R"("text": "Hi", "fg_color": "#FFFFFF")";
    struct Row {
        const char* type;
        std::string fields;  // besides type and geometry without "w"
    };
    // The rows combine box, picture and text differently, so that several drawing steps meet the
    // same bad size and would each warn if the report were not limited to one per object.
    const Row rows[] = {
        {"label", text},
        {"label", text + R"(, "image": "p.png")"},
        {"image", R"("image": "p.png")"},
        {"list", R"("items": ["a", "b"], "fg_color": "#FFFFFF")"},
        {"progress", text + R"(, "value": 3)"},
        {"spinner", text},
        {"shape", text + R"(, "bg_color": "#FFFFFF", "image": "p.png")"},
    };
    for (const Row& row : rows) {
        // Neither object has a "w", which must be treated like a non-positive width. The second
        // one is always a label, there to show that the first warning does not silence the next
        // object's.
        const auto out = scene.lower(fmt::format(R"({{"objects": [
            {{"type": "{}", "x": 0, "y": 0, "h": 12, {}}},
            {{"type": "label", "x": 0, "y": 20, "h": 12, {}}}]}})",
                                                 row.type, row.fields, text));
        std::vector<std::pair<std::uint32_t, std::string>> warnings;
        for (const auto& d : out.diagnostics) {
            // Other diagnostic codes are ignored here. A warning without an object index becomes
            // 99, which matches neither expected index and so fails visibly.
            if (d.code == "QENC-RS-INVALID-SIZE") warnings.emplace_back(d.object_index.value_or(99), d.message);
        }
        // Once per object: the next object's own warning still comes.
        const std::vector<std::pair<std::uint32_t, std::string>> expected = {
            {0, fmt::format("{} has non-positive width or height; it will not be rendered", row.type)},
            {1, "label has non-positive width or height; it will not be rendered"}};
        EXPECT_EQ(warnings, expected) << row.type << " " << row.fields << "\n" << out.reported().dump();
    }
}

// A rectangle beyond the coordinate range is found by every step that would
// draw the object (its box, its picture, its text); the error is the
// object's and comes once.
TEST(WidgetDispatch, AnObjectBeyondTheCoordinateRangeIsReportedOnce) {
    WidgetScene scene;
    scene.write("p.png", image::testing::solid_png(4, 4, 200));
    const std::string text = R"("text": "Hi", "fg_color": "#FFFFFF")";
    struct Row {
        const char* type;
        std::string fields;  // besides type and geometry
    };
    const Row rows[] = {
        {"label", text},
        {"label", text + R"(, "image": "p.png")"},
        {"image", R"("image": "p.png")"},
        {"image", text + R"(, "image": "p.png")"},
    };
    for (const Row& row : rows) {
        // Both objects end at 32760 + 40 = 32800, beyond the signed 16-bit maximum of 32767, while
        // their start still fits. The error must therefore come from the far edge.
        const auto out = scene.lower(fmt::format(R"({{"objects": [
            {{"type": "{}", "x": 32760, "y": 0, "w": 40, "h": 12, {}}},
            {{"type": "label", "x": 32760, "y": 20, "w": 40, "h": 12, {}}}]}})",
                                                 row.type, row.fields, text));
        std::vector<std::uint32_t> reported;
        for (const auto& d : out.diagnostics) {
            if (d.code == "QENC-RS-OBJECT-BOUNDS") reported.push_back(d.object_index.value_or(99));
        }
        // One entry per object, in object order: a repeat would give 0, 0, 1, and a limit of one
        // per scene would give 0 alone.
        EXPECT_EQ(reported, (std::vector<std::uint32_t>{0, 1})) << row.type << " " << row.fields << "\n"
                                                                << out.reported().dump();
    }
}

// The frame alone, as the dispatch draws it after a widget's own commands.
std::vector<DrawCommand> frame_of(const WidgetScene& scene, const std::string& scene_text) {
    return scene
        .lower_with(scene_text, {},
                    [](WidgetLowerContext& input) {
                        lower_widget_frame(input, input.widget_type);
                        return true;
                    })
        .commands;
}

// Follows one arc with shadow, two colours, border, outline and callback through four geometries.
// The command list is consumed from the front, and what remains must equal the frame lowered alone
// from the same scene.
TEST(ValueWidgetPath, WhatAnArcGetsForItsSizeAndPosition) {
    struct Row {
        const char* name;
        const char* geometry;
        std::vector<const char*> codes;  // diagnostics
        bool shadow;
        // Two when drawable, one for bg_color and one for fg_color; a bad size or position yields
        // none.
        std::size_t arcs;
        // Independent of the arcs: a zero width or negative height stops the widget's own drawing
        // and its hit, yet the frame is still emitted.
        bool frame;
        bool hit;
    };
    const std::vector<Row> rows{
        {"drawable", R"("x": 4, "y": 4, "w": 20, "h": 20)", {}, true, 2, true, true},
        // The frame checks only that the box is representable.
        {"no width", R"("x": 4, "y": 4, "w": 0, "h": 20)", {"QENC-RS-INVALID-SIZE"}, false, 0, true, false},
        {"negative height", R"("x": 4, "y": 4, "w": 20, "h": -1)", {"QENC-RS-INVALID-SIZE"}, false, 0, true, false},
        // Its lowerer still runs and decides (here: it reports the box).
        {"beyond the coordinate range", R"("x": 32760, "y": 4, "w": 20, "h": 20)", {"QENC-RS-OBJECT-BOUNDS"}, false,
         0, false, false},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const std::string text = fmt::format(R"({{"objects": [{{"type": "arc", {}, "fg_color": "#FF0000",
            "bg_color": "#0000FF", "shadow_color": "#000000", "border_color": "#00FF00", "border_width": 2,
            "outline_color": "#FFFFFF", "outline_width": 1, "callback": "go"}}]}})",
                                             row.geometry);
        const auto out = scene.lower(text);
        EXPECT_TRUE(out.handled[0]) << row.name;
        std::vector<std::string> codes;
        for (const auto& d : out.diagnostics) codes.push_back(d.code);
        EXPECT_EQ(codes, std::vector<std::string>(row.codes.begin(), row.codes.end())) << row.name;

        // Position of the next command not yet accounted for. It moves past the shadow and the
        // arcs, so the frame is expected to start where it stops.
        std::size_t next = 0;
        if (row.shadow) {
            // Fatal on purpose of the indexing below: with too few commands the test must stop
            // before reading past the end.
            ASSERT_GT(out.commands.size(), next) << row.name;
            EXPECT_EQ(out.commands[next++].kind(), scene::ir::DrawKind::fill_round_rect) << row.name;
        }
        for (std::size_t i = 0; i < row.arcs; ++i) {
            ASSERT_GT(out.commands.size(), next) << row.name;
            EXPECT_EQ(out.commands[next++].kind(), scene::ir::DrawKind::draw_arc) << row.name;
        }
        const std::vector<DrawCommand> frame = frame_of(scene, text);
        // Two commands are border and outline. Checking the count first keeps the comparison below
        // from passing merely because both sides are empty.
        EXPECT_EQ(frame.size(), row.frame ? 2u : 0u) << row.name;
        // The start is clamped to the list's size so that the iterator cannot run past the end
        // when fewer commands came out than expected.
        EXPECT_EQ(std::vector<DrawCommand>(out.commands.begin() + static_cast<std::ptrdiff_t>(std::min(next, out.commands.size())),
                                           out.commands.end()),
                  frame)
            << row.name;
        // The callback gives the arc one hit only when it can be drawn; an arc of bad size or
        // position must not react to input.
        EXPECT_EQ(out.ctx.hits.size(), row.hit ? 1u : 0u) << row.name;
    }
}

TEST(ValueWidgetPath, FrameOpacityOfAnArc) {
    struct Row {
        const char* opacity;
        std::uint8_t frame;
    };
    WidgetScene scene;
    // Whole numbers from 0 to 255 are kept, as 40 and 0 show. Anything else falls back to opaque
    // rather than being clamped or rounded: -3 gives 255, not 0, and the string "40" gives 255,
    // not 40.
    for (const Row& row : {Row{"-3", 255}, Row{"100.5", 255}, Row{"300", 255}, Row{"40", 40}, Row{"0", 0},
                           Row{R"("40")", 255}}) {
        const auto out = scene.lower(fmt::format(R"({{"objects": [{{"type": "arc", "x": 0, "y": 0, "w": 20,
            "h": 20, "fg_color": "#FF0000", "border_color": "#00FF00", "border_width": 2, "opacity": {}}}]}})",
                                                 row.opacity));
        // With no bg_color there is a single arc, followed by the border. Both are still emitted
        // at opacity 0.
        ASSERT_EQ(out.commands.size(), 2u) << row.opacity;
        // The indicator and the border share the object's opacity.
        EXPECT_EQ(out.command<scene::ir::DrawArc>(0).opacity, row.frame) << row.opacity;
        const auto& border = out.command<scene::ir::FillRoundRect>(1);
        EXPECT_EQ(border.stroke_width, 2) << row.opacity;
        EXPECT_EQ(border.opacity, row.frame) << row.opacity;
    }
}

}  // namespace
}  // namespace qenc::widgets

namespace qenc::widgets {
namespace {

// After a value widget's own commands and its frame comes the object-text
// pass; an undrawable widget still gets its frame.
TEST(WidgetDispatch, TextPassFollowsTheFrame) {
    // Fixes the tail of the command list: with text, the glyph run comes last and the outline
    // directly before it.
    WidgetScene scene;
    const auto drawn = scene.lower(R"({"objects": [{"type": "arc", "x": 0, "y": 0, "w": 40, "h": 40,
        "fg_color": "#FFFFFF", "outline_color": "#00FF00", "outline_width": 1, "text": "A"}]})");
    ASSERT_GE(drawn.commands.size(), 2u);
    EXPECT_EQ(drawn.commands.back().kind(), scene::ir::DrawKind::draw_glyph_run);
    EXPECT_EQ(drawn.commands[drawn.commands.size() - 2].kind(), scene::ir::DrawKind::fill_round_rect);

    // Zero width stops the arc itself, and there is no text or border, so the outline is the only
    // command left.
    const auto empty = scene.lower(R"({"objects": [{"type": "arc", "x": 0, "y": 0, "w": 0, "h": 40,
        "fg_color": "#FFFFFF", "outline_color": "#00FF00", "outline_width": 1}]})");
    ASSERT_EQ(empty.commands.size(), 1u);
    EXPECT_EQ(empty.command<scene::ir::FillRoundRect>(0).color, 0x07E0u);
}

}  // namespace
}  // namespace qenc::widgets
