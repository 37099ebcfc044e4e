// The object loop: what it skips, what it only places, the carriers of
// shared resources, the dispatch, and the bindings every widget shares.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/image_fixtures.hpp"
#include "driver_fixture.hpp"
#include "lowering/helpers/bounds.hpp"
#include "scene/lower/state.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

using diagnostics::Diagnostic;
using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::DrawKind;

// The screen is fixed at 320 by 240. Callers supply the commas between objects, and the position
// in the list is the object index used in the checks.
std::string scene_of(std::string_view objects) {
    return fmt::format(R"({{"w": 320, "h": 240, "objects": [{}]}})", objects);
}

// The state slot a command carries, when its kind has one.
std::optional<std::uint16_t> slot_of(const DrawCommand& command) {
    // The visitor is instantiated for each command kind, and the requires test decides at compile
    // time whether that kind has a state field. Kinds without one give nullopt, the same answer as
    // a command whose state is empty.
    return std::visit(
        []<class Params>(const Params& params) -> std::optional<std::uint16_t> {
            // DrawProcedural is excluded by name, so its state is not read as a slot even if the
            // field test succeeds.
            if constexpr (requires { params.state; } && !std::is_same_v<Params, scene::ir::DrawProcedural>) {
                return params.state;
            } else {
                return std::nullopt;
            }
        },
        command.params);
}

// The middle label has empty text and no background, so it draws nothing. It shows that such an
// object leaves neither a span nor a gap between its neighbours.
TEST(LowerObjectLoopTest, EachWidgetGetsItsSpanAndOwners) {
    DriverScene scene;
    auto run = scene.run(scene_of(R"(
        {"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF", "bg_color": "#FF0000"},
        {"type": "label", "x": 0, "y": 20, "w": 40, "h": 12, "text": ""},
        {"type": "shape", "x": 5, "y": 50, "w": 10, "h": 10, "bg_color": "#00FF00"})"),
                         Phase::objects);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    const DriverState& s = *run->state;
    ASSERT_TRUE(s.spans[0].has_value());
    ASSERT_TRUE(s.spans[2].has_value());
    EXPECT_EQ(s.spans[0]->first, 0u);
    // A lower bound, because the test does not fix how many commands the text takes.
    EXPECT_GE(s.spans[0]->count, 2u);  // the fill and the text
    EXPECT_FALSE(s.spans[1].has_value()) << "an object that draws nothing has no span";
    // The shape's one command starts exactly where the first label's commands end.
    EXPECT_EQ(*s.spans[2], (helpers::CommandSpan{s.spans[0]->count, 1}));
    // One owner entry for each command: as many zeros as the first label has commands, then a 2
    // for the shape.
    std::vector<std::size_t> owners(s.spans[0]->count, 0);
    owners.push_back(2);
    EXPECT_EQ(s.command_owners, owners);
    EXPECT_EQ(s.commands.size(), owners.size());
    EXPECT_EQ(s.positions[2], (helpers::Position{5, 50}));
}

// Type names are matched exactly: a misspelling, a capital letter and an empty name are all
// refused.
TEST(LowerObjectLoopTest, TypesNoLoweringHandlesAreReported) {
    DriverScene scene;
    for (const std::string_view type : {"rectangel", "Label", ""}) {
        // The unknown type comes second, behind a valid label, so the reported path has to carry
        // index 1 and not a default of 0.
        auto run = scene.run(scene_of(fmt::format(R"({{"type": "label", "x": 0, "y": 0, "w": 4, "h": 4, "text": "", "fg_color": "#FFFFFF"}},
                                                     {{"type": "{}", "x": 0, "y": 0, "w": 4, "h": 4}})",
                                                  type)),
                             Phase::objects);
        const Diagnostic expected = scene.located(
            "error", "QENC-RS-UNSUPPORTED-OBJECT",
            fmt::format("$.objects[1] type {} cannot be compiled; select a type from the QENC widget inventory", type),
            "$.objects[1].type", 1, "type");
        // Compares the whole report, so the valid label must add nothing and the unknown type must
        // be reported once.
        EXPECT_EQ(run->reported(), qenc::test::scene::reported({expected})) << type;
    }
    // A missing "type" reads as the empty name.
    auto untyped = scene.run(scene_of(R"({"x": 0, "y": 0, "w": 4, "h": 4})"), Phase::objects);
    ASSERT_EQ(untyped->state->diagnostics.size(), 1u);
    // The two spaces after "type" are intended: the empty name is formatted between them.
    EXPECT_EQ(untyped->state->diagnostics[0].message,
              "$.objects[0] type  cannot be compiled; select a type from the QENC widget inventory");

    // The driver's own container types are no unknown types.
    for (const std::string_view type : {"container", "rect", "rectangle", "fill_rect", "round_rect", "layer", "drawer",
                                        "dropdown", "page_flow", "stackview"}) {
        auto run = scene.run(scene_of(fmt::format(
                                 R"({{"type": "{}", "x": 0, "y": 0, "w": 40, "h": 40, "bg_color": "#FF0000"}})", type)),
                             Phase::objects);
        // Checks for the absence of this one code. These bare objects lack fields their types may
        // want, so other diagnostics are tolerated.
        for (const Diagnostic& d : run->state->diagnostics) EXPECT_NE(d.code, "QENC-RS-UNSUPPORTED-OBJECT") << type;
    }
}

// Object 1 is a template member because its parent is a list with a template. The object phase
// gives it a position but no commands, and refuses the types that cannot be repeated.
TEST(LowerObjectLoopTest, TemplateMembersArePlacedNotLowered) {
    struct Row {
        std::string_view member;
        bool refused;
    };
    // The refused flag depends on the type alone. A label and a button pass without a refusal, yet
    // they too are left unlowered in this phase.
    const Row rows[] = {
        {R"("type": "carousel", "icons": [])", true},
        {R"("type": "flip_card")", true},
        {R"("type": "effect")", true},
        {R"("type": "charging_orb")", true},
        {R"("type": "glass")", true},
        {R"("type": "label", "text": "row")", false},
        {R"("type": "button", "bg_color": "#FF0000")", false},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        // The row's fields go in after the shared geometry, so each member has the same place.
        // There is no went_on assertion, since the refused rows report an error.
        auto run = scene.run(scene_of(fmt::format(R"(
            {{"type": "list", "x": 10, "y": 20, "w": 100, "h": 100, "template": "row", "items": []}},
            {{"parent": 0, "x": 3, "y": 4, "w": 30, "h": 20, {}}})",
                                                  row.member)),
                             Phase::objects);
        const DriverState& s = *run->state;
        std::vector<Diagnostic> refusals;
        for (const Diagnostic& d : s.diagnostics) {
            // Picks out the refusal by its code, so that other reports about these minimal objects
            // do not affect the comparison.
            if (d.code == "QENC-EFFECT-TEMPLATE") refusals.push_back(d);
        }
        if (row.refused) {
            // Located nowhere: the template phase lowers the member under another index.
            EXPECT_EQ(qenc::test::scene::reported(refusals),
                      qenc::test::scene::reported({Diagnostic::error(
                          "QENC-EFFECT-TEMPLATE", "procedural effects and carousels cannot be template members")}))
                << row.member;
        } else {
            EXPECT_TRUE(refusals.empty()) << row.member;
        }
        // The list's position plus the member's own: 10 + 3 and 20 + 4. This holds for refused
        // members too.
        EXPECT_EQ(s.positions[1], (helpers::Position{13, 24})) << row.member;
        EXPECT_FALSE(s.spans[1].has_value()) << row.member;
        // The missing span alone would not rule out stray commands, so the owners are searched as
        // well.
        for (const std::size_t owner : s.command_owners) EXPECT_NE(owner, 1u) << row.member;
    }
}

// A carrier is lowered so that its image or glyphs get registered, and its commands are then taken
// back. The plain label behind the two carriers shows that the command list is as it was before
// them.
TEST(LowerObjectLoopTest, RegistryCarriersKeepTheirResourcesNotTheirCommands) {
    DriverScene scene;
    // Written before the first run, because the scene refers to the file by this name.
    scene.write("pic.png", image::testing::solid_png(4, 4, 0xFF));

    auto carried = scene.run(scene_of(R"(
        {"type": "image", "__qen_registry": true, "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"},
        {"type": "label", "__qen_registry": true, "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"},
        {"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"})"),
                             Phase::objects);
    ASSERT_TRUE(carried->went_on) << carried->reported().dump();
    const DriverState& s = *carried->state;
    // The image stays registered although no command draws it any more.
    EXPECT_EQ(s.resources->images().size(), 1u);
    EXPECT_FALSE(s.spans[0].has_value());
    EXPECT_FALSE(s.spans[1].has_value());
    ASSERT_TRUE(s.spans[2].has_value());
    EXPECT_EQ(s.spans[2]->first, 0u) << "the carriers' commands are gone";
    // The plain label's span accounts for the whole list, so nothing of the carriers is left
    // behind it either.
    EXPECT_EQ(s.commands.size(), s.spans[2]->count);

    // The same image drawn by a plain object keeps its command.
    auto drawn = scene.run(scene_of(R"({"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"})"),
                           Phase::objects);
    EXPECT_EQ(drawn->state->resources->images().size(), 1u);
    // The counterpart to the carrier: with the same image and no registry mark, the blit stays in
    // the list.
    EXPECT_EQ(drawn->state->commands.size(), 1u);
}

// An object hidden for good is skipped for drawing but still needs a position, because its
// children's positions build on it.
TEST(LowerObjectLoopTest, StaticallyHiddenObjectsAreCountedAndPlaced) {
    DriverScene scene;
    auto run = scene.run(scene_of(R"(
        {"type": "label", "hidden": true, "x": 5, "y": 6, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"},
        {"type": "label", "parent": 0, "x": 1, "y": 1, "w": 40, "h": 12, "text": "Yo", "fg_color": "#FFFFFF"},
        {"type": "label", "hidden": false, "x": 0, "y": 0, "w": 40, "h": 12, "text": "Ok", "fg_color": "#FFFFFF"})"),
                         Phase::objects);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    const DriverState& s = *run->state;
    // The second label has no hidden field of its own. It counts as hidden through its parent.
    EXPECT_EQ(s.hidden_count, 2u);
    EXPECT_EQ(s.positions[0], (helpers::Position{5, 6}));
    // 5 + 1 and 6 + 1: the offset is added to the hidden parent's position.
    EXPECT_EQ(s.positions[1], (helpers::Position{6, 7}));
    EXPECT_FALSE(s.spans[0].has_value());
    EXPECT_FALSE(s.spans[1].has_value());
    EXPECT_TRUE(s.spans[2].has_value());
    // Nothing in the scene can show or hide these objects at run time, so no visibility slot is
    // created and "hidden" is settled at compile time.
    EXPECT_TRUE(s.ctx->object_visible_slots.empty());
}

// An enabled state is created when "enabled" is a JSON boolean and both sizes are integers above
// zero. Otherwise the field has no effect on the tables checked here.
TEST(LowerObjectLoopTest, EnabledStateNeedsABooleanAndAPositiveSize) {
    struct Row {
        std::string_view fields;
        std::optional<std::uint32_t> state;  // the enabled state's initial value
    };
    // The state starts at 0 for disabled and 100 for enabled. Note the near misses: a width of
    // 10.0 is a float and does not count as a size, and 0 is a number and not a boolean.
    const Row rows[] = {
        {R"("enabled": false, "w": 10, "h": 10)", 0},
        {R"("enabled": true, "w": 10, "h": 10)", 100},
        {R"("enabled": false, "w": 0, "h": 10)", std::nullopt},
        {R"("enabled": false, "w": 10, "h": -1)", std::nullopt},
        {R"("enabled": false, "w": 10.0, "h": 10)", std::nullopt},
        {R"("enabled": false, "h": 10)", std::nullopt},
        {R"("enabled": 0, "w": 10, "h": 10)", std::nullopt},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        auto run = scene.run(scene_of(fmt::format(R"({{"type": "label", "x": 0, "y": 0, "text": "a", {}}})", row.fields)),
                             Phase::objects);
        const context::DynamicLowerContext& ctx = run->ctx();
        const auto found = ctx.object_enabled_slots.find(0);
        // Asserted before the lookup result is used, since found is the end iterator in the rows
        // without a state.
        ASSERT_EQ(found != ctx.object_enabled_slots.end(), row.state.has_value()) << row.fields;
        if (!row.state) continue;
        EXPECT_EQ(ctx.states.at(found->second).value, *row.state) << row.fields;
        // The state gets a generated bind name made from the object's index, here 0.
        EXPECT_TRUE(ctx.bind_ids.contains("__obj0_enabled")) << row.fields;
    }
}

// Setting interactive to false removes the arc's input actions but not its drawing, and warns when
// there was input to remove.
TEST(LowerObjectLoopTest, AnArcThatTakesNoInputDropsItsInput) {
    struct Row {
        std::string_view fields;
        bool warned;
        bool has_actions;
    };
    // The switch is the boolean false and nothing else: the string "no" leaves the callback
    // working, without a warning. False on an arc with neither callback nor events has nothing to
    // drop and stays silent.
    const Row rows[] = {
        {R"("interactive": false, "events": [{"event": "click", "action": "call", "target_name": "f"}])", true, false},
        {R"("interactive": false, "callback": "turned")", true, false},
        {R"("interactive": false)", false, false},
        {R"("interactive": true, "callback": "turned")", false, true},
        {R"("interactive": "no", "callback": "turned")", false, true},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        auto run = scene.run(scene_of(fmt::format(
                                 R"({{"type": "arc", "x": 0, "y": 0, "w": 40, "h": 40, "fg_color": "#FF0000", {}}})",
                                 row.fields)),
                             Phase::objects);
        std::vector<Diagnostic> expected;
        if (row.warned) {
            // The warning points at the interactive field, not at the callback or events it makes
            // ineffective.
            expected.push_back(scene.located("warning", "QENC-RS-ARC-INTERACTION",
                                             "$.objects[0]: interactive=false ignores callback/events input actions",
                                             "$.objects[0].interactive", 0, "interactive"));
        }
        // Rows that are not warned compare against an empty list, so they must report nothing at
        // all.
        EXPECT_EQ(run->reported(), qenc::test::scene::reported(expected)) << row.fields;
        EXPECT_EQ(!run->ctx().actions.empty(), row.has_actions) << row.fields;
        EXPECT_TRUE(run->state->spans[0].has_value()) << row.fields;
    }
}

// A widget gets a visibility group when something can change its visibility at run time: a bind
// aimed at "visible", or another object's show action that names it. The group spans exactly the
// widget's commands and follows the slot of that bind.
TEST(LowerObjectLoopTest, VisibilityGroupsCoverTheWidgetsCommands) {
    struct Row {
        std::string objects;
        std::size_t object;             // the object looked at
        std::optional<std::string> bind;  // the visibility bind expected, none for no group
        bool visible;
    };
    const std::string label = R"("type": "label", "x": 10, "y": 20, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF", "bg_color": "#FF0000")";
    const std::string button = R"({"type": "button", "x": 0, "y": 100, "w": 40, "h": 20, "bg_color": "#00FF00",
                                   "events": [{"event": "click", "action": "show", "target_name": "tip"}]})";
    // An explicit bind keeps its own name, while the target of the button's action gets a
    // generated one from its index 1. In both cases "hidden" sets the initial value and does not
    // remove the widget from the output.
    const Row rows[] = {
        {"{" + label + R"(, "bind": "tip_shown", "bind_target": "visible"})", 0, "tip_shown", true},
        {"{" + label + R"(, "bind": "tip_shown", "bind_target": "visible", "hidden": true})", 0, "tip_shown", false},
        {button + ", {" + label + R"(, "name": "tip", "hidden": true})", 1, "__obj1_visible", false},
        {button + ", {" + label + R"(, "name": "tip"})", 1, "__obj1_visible", true},
        {"{" + label + "}", 0, std::nullopt, true},
        // A bind that drives the colour is no visibility bind.
        {"{" + label + R"(, "bind": "tint", "bind_target": "color"})", 0, std::nullopt, true},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        auto run = scene.run(scene_of(row.objects), Phase::objects);
        ASSERT_TRUE(run->went_on) << run->reported().dump();
        const DriverState& s = *run->state;
        const context::DynamicLowerContext& ctx = run->ctx();
        ASSERT_TRUE(s.spans[row.object].has_value()) << row.objects;
        const helpers::CommandSpan span = *s.spans[row.object];
        std::vector<scene::ir::VisGroup> groups;
        for (const scene::ir::VisGroup& g : ctx.vis_groups) {
            // Selects by object index, so groups belonging to other objects in the scene are not
            // counted.
            if (g.object == row.object) groups.push_back(g);
        }
        if (!row.bind) {
            EXPECT_TRUE(groups.empty()) << row.objects;
            // Without a bind there must be no slot either, or the state table would hold an entry
            // that no group uses.
            EXPECT_FALSE(ctx.object_visible_slots.contains(row.object)) << row.objects;
            continue;
        }
        ASSERT_EQ(groups.size(), 1u) << row.objects;
        const scene::ir::VisGroup& group = groups[0];
        EXPECT_EQ(group.cmd_first, span.first) << row.objects;
        EXPECT_EQ(group.cmd_count, span.count) << row.objects;
        // This sets the group apart from a disabled overlay, which carries a match value: here the
        // slot's visible flag decides.
        EXPECT_FALSE(group.match_value.has_value()) << row.objects;
        // The box around every command, the text included.
        const auto drawn = std::span(s.commands).subspan(span.first, span.count);
        // Starts from a real command's box and not from an empty one, which would pull the corner
        // 0, 0 into the union. A span exists only where something was drawn, so front() is valid.
        Box around = helpers::command_box(drawn.front());
        for (const DrawCommand& c : drawn) {
            const Box b = helpers::command_box(c);
            around = Box{std::min(around.x1, b.x1), std::min(around.y1, b.y1), std::max(around.x2, b.x2),
                         std::max(around.y2, b.y2)};
        }
        EXPECT_EQ(group.box, around) << row.objects;
        // Gives the union as fixed numbers as well: 10 + 40 = 50 and 20 + 12 = 32. The text
        // therefore does not reach outside the label.
        EXPECT_EQ(group.box, (Box{10, 20, 50, 32})) << row.objects;
        ASSERT_TRUE(ctx.object_visible_slots.contains(row.object)) << row.objects;
        const std::uint16_t slot = ctx.object_visible_slots.at(row.object);
        EXPECT_EQ(group.state_slot, slot) << row.objects;
        EXPECT_EQ(ctx.states.at(slot).kind, scene::ir::StateValueKind::visible) << row.objects;
        EXPECT_EQ(ctx.states.at(slot).visible, row.visible) << row.objects;
        // The bind name leads to the same slot as the object does, so a write through the bind
        // reaches this group.
        EXPECT_EQ(ctx.state_slots.at(*row.bind), slot) << row.objects;
    }
}

// A colour bind must reach the commands that show the widget's own colour and leave shadows and
// grid lines alone. The test compares object_command_targets with the slots actually written into
// the commands.
TEST(LowerObjectLoopTest, ShapeAndChartColourBindsDriveTheirOwnCommands) {
    DriverScene scene;
    for (const std::uint8_t pixel_format : {0, 1, 2}) {
        auto run = scene.run(scene_of(R"(
            {"type": "shape", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000", "shadow_color": "#000000",
             "border_color": "#0000FF", "border_width": 2, "bind": "tint", "bind_target": "color"},
            {"type": "chart", "x": 0, "y": 40, "w": 100, "h": 50, "bg_color": "#00FF00", "fg_color": "#FF0000",
             "points": [1, 5, 3], "grid_lines": 2, "bind": "plot", "bind_target": "color"})"),
                             Phase::objects, [pixel_format](LowerInputs& in) { in.pixel_format = pixel_format; });
        // Asserted for each pixel format, since the later checks dereference spans and index
        // commands.
        ASSERT_TRUE(run->went_on) << run->reported().dump();
        const DriverState& s = *run->state;
        const context::DynamicLowerContext& ctx = run->ctx();
        for (const auto& [object, name] : {std::pair<std::size_t, std::string>{0, "tint"}, {1, "plot"}}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(s.spans[object].has_value());
            const std::uint16_t slot = ctx.state_slots.at(name);
            // The type name is passed in because the rule differs: the chart leaves out its lines,
            // the shape has no such exception.
            const std::vector<std::uint32_t> targets = object_command_targets(s, object, object == 0 ? "shape" : "chart");
            ASSERT_FALSE(targets.empty());
            EXPECT_EQ(ctx.states.at(slot).kind, scene::ir::StateValueKind::color);
            // The slot starts with the colour the first target is drawn in, already in the run's
            // pixel format, so binding alone does not change the picture.
            EXPECT_EQ(ctx.states.at(slot).value, command_color(s.commands[targets.front()]));
            for (std::uint32_t at = s.spans[object]->first; at < s.spans[object]->first + s.spans[object]->count; ++at) {
                const bool decoration = ctx.decoration_commands.contains(at);
                const bool line = s.commands[at].kind() == DrawKind::draw_line;
                const bool target = std::ranges::find(targets, at) != targets.end();
                // A target is a command that is no decoration and, in the chart, no line. Walking
                // the whole span checks both directions: nothing missing from the targets and
                // nothing extra among them.
                EXPECT_EQ(target, !decoration && !(object == 1 && line)) << at;
                // Commands outside the targets must carry no slot, otherwise a write to the bind
                // would recolour them too.
                EXPECT_EQ(slot_of(s.commands[at]), target ? std::optional<std::uint16_t>(slot) : std::nullopt) << at;
            }
        }
        // The shape's shadow stays a decoration; its fill and its full border
        // (no side strips) take the bind.
        EXPECT_EQ(object_command_targets(s, 0, "shape").size(), 2u);
    }
}

// Commands that fill, stroke or tint with one colour return it; the blits and the static tile take
// their pixels from elsewhere and return nothing.
TEST(LowerObjectLoopTest, CommandColourByKind) {
    using namespace scene::ir;
    struct Row {
        DrawCommand command;
        std::optional<std::uint32_t> color;
    };
    // Each coloured kind has a different number, so an answer taken from the wrong kind cannot
    // pass by chance. Other fields keep their defaults.
    const Row rows[] = {
        {{FillRect{.color = 1}}, 1u},
        {{FillRoundRect{.color = 2}}, 2u},
        {{FillEllipse{.color = 3}}, 3u},
        {{DrawLine{.color = 4}}, 4u},
        {{DrawArc{.color = 5}}, 5u},
        {{DrawNeedle{.color = 6}}, 6u},
        {{DrawProcedural{.color = 7}}, 7u},
        {{DrawGlyphRun{.color = 8}}, 8u},
        {{BlitOpaque{}}, std::nullopt},
        {{BlitAlpha{}}, std::nullopt},
        {{BlitImageFit{}}, std::nullopt},
        {{DrawStaticTile{}}, std::nullopt},
    };
    // A result of nullopt differs from a colour of 0, so a kind without a colour cannot be
    // mistaken for one drawing black.
    for (const Row& row : rows) EXPECT_EQ(command_color(row.command), row.color) << int(row.command.kind());
}

}  // namespace
}  // namespace qenc::lower::test
