// Dimming overlays of interactive objects under a runtime enabled state:
// which objects get one, what it draws, when it is emitted and which
// overlays an ancestor's overlay makes redundant.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "driver_fixture.hpp"
#include "lowering/helpers/bounds.hpp"
#include "scene/lower/state.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;
using scene::ir::VisGroup;

// "#000000", "#808080" and "#FF0000" in each pixel format.
struct Colors {
    std::uint8_t pixel_format;
    std::uint32_t black;
    std::uint32_t grey;
    std::uint32_t red;
};
// Indexed by nothing: the format travels in the row itself. Format 0 packs 5, 6 and 5 bits, so the
// grey 0x80 becomes 16, 32 and 16, which is 0x8410. Format 2 puts 0xFF above the three colour
// bytes. The words are spelled out so that the expectation does not lean on the conversion under
// test.
constexpr Colors kColors[] = {
    {0, 0x0000, 0x8410, 0xF800},
    {1, 0x000000, 0x808080, 0xFF0000},
    {2, 0xFF000000, 0xFF808080, 0xFFFF0000},
};

// The objects text is pasted unchanged between the brackets, so the caller supplies the commas. An
// object's place in that text is the index that owners, spans and parents refer to. The doubled
// braces are how fmt writes a literal brace.
std::string scene_of(std::string_view objects, int w = 320, int h = 240) {
    return fmt::format(R"({{"w": {}, "h": {}, "objects": [{}]}})", w, h, objects);
}

// The owner of every scene below: a disabled container with its own overlay style.
constexpr std::string_view kOwner =
    R"({"type": "container", "x": 0, "y": 0, "w": 200, "h": 200, "enabled": false,
        "disabled_color": "#000000", "disabled_opacity": 128})";

// Runs the object loop and the final flush that follows it.
std::unique_ptr<Driven> lowered(const DriverScene& scene, const std::string& text, std::uint8_t pixel_format = 1) {
    // Stops after the object phase. The pixel format is written into the inputs before lowering,
    // so the expected colours have to be in that same format.
    auto run = scene.run(text, Phase::objects, [pixel_format](LowerInputs& in) { in.pixel_format = pixel_format; });
    // The flush takes keys strictly below its bound, so the object count also reaches overlays
    // whose subtree runs to the end of the scene. A run that did not go on is returned unflushed,
    // for the caller's assertion to report.
    if (run->went_on) flush_deferred_fills(*run->state, run->state->objects.size());
    return run;
}

// The overlays: commands that a value group of match 0 shows.
std::vector<VisGroup> overlay_groups(const context::DynamicLowerContext& ctx) {
    std::vector<VisGroup> out;
    for (const VisGroup& g : ctx.vis_groups) {
        // Both conditions matter. The visibility group of a widget names its object and has no
        // match value, while an overlay's group matches 0 and names no object. An empty
        // match_value compares unequal to an optional holding 0.
        if (g.match_value == std::optional<std::uint32_t>(0) && g.object == scene::ir::kNoObject) out.push_back(g);
    }
    return out;
}

// The last argument of has_interaction is a mark in the hit list: hits from that index on count as
// added by the object. The test isolates the object's fields, its type, a new hit and a row
// template in turn.
TEST(LowerInteractionTest, InteractionByHitInputTypeOrRowTemplate) {
    DriverScene scene;
    auto run = scene.run(scene_of(R"(
        {"type": "label", "x": 0, "y": 0, "w": 20, "h": 10, "text": "a", "callback": "f"},
        {"type": "label", "x": 0, "y": 0, "w": 20, "h": 10, "text": "a", "events": []},
        {"type": "button", "x": 0, "y": 0, "w": 20, "h": 10},
        {"type": "label", "x": 0, "y": 0, "w": 20, "h": 10, "text": "a"},
        {"type": "label", "x": 0, "y": 0, "w": 20, "h": 10, "text": "a"})"),
                         Phase::objects);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    DriverState& s = *run->state;
    // With the full count as the mark there are no newer hits, so the next four answers rest on
    // the objects' own fields and types.
    const std::size_t hits = s.ctx->hits.size();
    EXPECT_TRUE(has_interaction(s, 0, hits));
    // An empty events list is enough; its content is not what counts.
    EXPECT_TRUE(has_interaction(s, 1, hits));
    // A button takes input by its type, without a callback or events.
    EXPECT_TRUE(has_interaction(s, 2, hits));
    EXPECT_FALSE(has_interaction(s, 3, hits));
    // A hit added while the object was lowered.
    ASSERT_GT(hits, 0u);
    // Lowering the mark by one leaves one hit beyond it, and the same plain label now counts as
    // interactive. The assertion before this keeps the subtraction from wrapping around.
    EXPECT_TRUE(has_interaction(s, 3, hits - 1));
    // A row template registered for the object.
    EXPECT_FALSE(has_interaction(s, 4, hits));
    // Registered by hand after lowering, so the template is the one thing that changes between the
    // false and the true answer for object 4.
    s.ctx->repeater_templates.push_back(scene::ir::RepeaterTemplate{.object = 4});
    EXPECT_TRUE(has_interaction(s, 4, hits));
}

// Three buttons under one disabled container show where an overlay's style and state slot come
// from: the nearest object with an enabled state, which is the container for object 1 and the
// button itself for objects 2 and 3.
TEST(LowerInteractionTest, OverlayDrawsTheOwnersColourOverTheObjectWhileDisabled) {
    DriverScene scene;
    for (const Colors& c : kColors) {
        SCOPED_TRACE(int{c.pixel_format});
        auto run = lowered(scene,
                           scene_of(std::string(kOwner) + R"(,
            {"type": "button", "parent": 0, "x": 10, "y": 20, "w": 30, "h": 16, "bg_color": "#FF0000"},
            {"type": "button", "parent": 0, "x": 10, "y": 60, "w": 30, "h": 16, "bg_color": "#FF0000", "radius": 40,
             "enabled": false, "disabled_color": "#FF000080", "disabled_opacity": 300},
            {"type": "button", "parent": 0, "x": 10, "y": 90, "w": 30, "h": 16, "bg_color": "#FF0000", "radius": 3,
             "enabled": false})"),
                           c.pixel_format);
        ASSERT_TRUE(run->went_on) << run->reported().dump();
        const DriverState& s = *run->state;
        const context::DynamicLowerContext& ctx = run->ctx();
        // Object 1 has no enabled field, so its overlay has to follow this slot and not one of its
        // own.
        const std::uint16_t container_slot = ctx.object_enabled_slots.at(0);

        struct Expected {
            std::size_t object;
            DrawCommand command;
            std::uint16_t slot;
        };
        // Boxes hold absolute corners: a 30 by 16 button at 10, 20 ends at 40, 36. For object 2
        // the radius 40 comes down to 16 / 2 = 8, and the opacity 300 comes down to 255, of which
        // the alpha 0x80 leaves 255 * 128 / 255 = 128.
        const Expected expected[] = {
            // The owner's colour and opacity; square corners give a plain translucent fill.
            {1,
             {FillRect{std::nullopt, c.black, 0, Box{10, 20, 40, 36}, false, 128, 0, 0}},
             container_slot},
            // Its own state governs; the radius is capped by half the height, the
            // opacity by 255, and the colour's alpha scales it.
            {2, {FillRoundRect{std::nullopt, c.red, Box{10, 60, 40, 76}, 8, 0, 128, 0, 0}}, ctx.object_enabled_slots.at(2)},
            // Registry defaults of the owner's type: "#808080" at 112.
            {3, {FillRoundRect{std::nullopt, c.grey, Box{10, 90, 40, 106}, 3, 0, 112, 0, 0}}, ctx.object_enabled_slots.at(3)},
        };
        const std::vector<VisGroup> groups = overlay_groups(ctx);
        // Must hold before the loop, which indexes expected by the group's position. The buttons
        // are siblings, so their overlays come out in object order.
        ASSERT_EQ(groups.size(), std::size(expected));
        for (std::size_t k = 0; k < groups.size(); ++k) {
            const Expected& e = expected[k];
            const VisGroup& g = groups[k];
            SCOPED_TRACE(e.object);
            ASSERT_LT(g.cmd_first, s.commands.size());
            EXPECT_EQ(s.commands[g.cmd_first], e.command);
            // The command belongs to the object being covered, even where the slot belongs to the
            // container.
            EXPECT_EQ(s.command_owners[g.cmd_first], e.object);
            EXPECT_EQ(g.cmd_count, 1u);
            EXPECT_EQ(g.state_slot, e.slot);
            EXPECT_EQ(g.box, helpers::command_box(e.command));
            // The group compares the slot's value with its match value. A disabled object's state
            // holds 0, which is why a match of 0 shows the overlay while disabled.
            EXPECT_TRUE(g.by_value);
            // A group's id equals its index in the context's list. The search is by value because
            // overlay_groups returns copies.
            EXPECT_EQ(g.group_id, std::ranges::find(ctx.vis_groups, g) - ctx.vis_groups.begin());
        }
        // Commands and owners are parallel lists, so emitting an overlay has to append to both.
        EXPECT_EQ(s.command_owners.size(), s.commands.size());
        EXPECT_TRUE(s.deferred_fills.empty());
    }
}

// Uses scene.run and not lowered(), so what shows up here was emitted by the object loop itself,
// without the final flush.
TEST(LowerInteractionTest, AnOverlayFollowsItsObjectsSubtree) {
    DriverScene scene;
    // The button has no children: its overlay comes right after its own
    // commands, at the start of the next object's step, before the label.
    auto run = scene.run(scene_of(std::string(kOwner) + R"(,
        {"type": "button", "parent": 0, "x": 10, "y": 10, "w": 20, "h": 10, "bg_color": "#FF0000"},
        {"type": "label", "parent": 0, "x": 0, "y": 50, "w": 40, "h": 12, "text": "Hi", "bg_color": "#00FF00"})"),
                         Phase::objects);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    const DriverState& s = *run->state;
    ASSERT_TRUE(s.spans[1] && s.spans[2]);
    // The overlay is not counted in the button's span; it sits at the first index after it.
    const std::uint32_t overlay = s.spans[1]->first + s.spans[1]->count;
    // The label's span starts one further on, so the overlay lies between the two spans and
    // belongs to neither.
    EXPECT_EQ(s.spans[2]->first, overlay + 1);
    EXPECT_EQ(s.command_owners.at(overlay), 1u);
    ASSERT_EQ(overlay_groups(run->ctx()).size(), 1u);
    EXPECT_EQ(overlay_groups(run->ctx())[0].cmd_first, overlay);

    // With the label inside the button, the overlay waits for the label.
    auto nested = scene.run(scene_of(std::string(kOwner) + R"(,
        {"type": "button", "parent": 0, "x": 10, "y": 10, "w": 20, "h": 10, "bg_color": "#FF0000"},
        {"type": "label", "parent": 1, "x": 0, "y": 0, "w": 10, "h": 10, "text": "Hi", "bg_color": "#00FF00"},
        {"type": "label", "x": 100, "y": 100, "w": 10, "h": 10, "text": "Yo", "fg_color": "#FFFFFF"})"),
                            Phase::objects);
    ASSERT_TRUE(nested->went_on) << nested->reported().dump();
    const DriverState& n = *nested->state;
    ASSERT_TRUE(n.spans[2] && n.spans[3]);
    // The last label is outside the button and gives the loop a later step at which the overlay
    // can come out. The one extra command between the spans of objects 2 and 3 is that overlay.
    EXPECT_EQ(n.spans[3]->first, n.spans[2]->first + n.spans[2]->count + 1);
    // The owner is the button although the command follows those of its child, so owners are not
    // in ascending order once objects nest.
    EXPECT_EQ(n.command_owners.at(n.spans[2]->first + n.spans[2]->count), 1u);
}

// An overlay is dropped when an ancestor's overlay has the same state owner, is emitted at the
// same subtree end and contains its box. Apart from the first row, each row breaks one of these
// conditions and keeps both overlays.
TEST(LowerInteractionTest, OverlaysCoveredByAnAncestorsOverlayAreDropped) {
    struct Row {
        const char* name;
        std::string objects;
        std::vector<std::size_t> overlays;  // the objects that get one, in emission order
    };
    // Covers 10, 10 to 70, 50 on the screen.
    const std::string outer = R"({"type": "button", "parent": 0, "x": 10, "y": 10, "w": 60, "h": 40, "bg_color": "#FF0000"})";
    // The closing brace is left off so that a row can add fields. Placed inside the outer button
    // it covers 15, 15 to 35, 25.
    const std::string inner = R"({"type": "button", "parent": 1, "x": 5, "y": 5, "w": 20, "h": 10, "bg_color": "#00FF00")";
    // In the second row the label extends the outer subtree, so the inner overlay is emitted first
    // and both stay, giving 2 before 1. In the third row the inner button starts at 10 + 50 = 60
    // and ends at 80, past the outer edge at 70.
    const Row rows[] = {
        {"same subtree end, contained", outer + "," + inner + "}", {1}},
        {"the outer subtree ends later",
         outer + "," + inner + R"(}, {"type": "label", "parent": 1, "x": 0, "y": 30, "w": 10, "h": 5, "text": "a"})",
         {2, 1}},
        {"not contained", outer + "," + R"({"type": "button", "parent": 1, "x": 50, "y": 5, "w": 20, "h": 10, "bg_color": "#00FF00"})",
         {1, 2}},
        {"another owner", outer + "," + inner + R"(, "enabled": false})", {1, 2}},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        auto run = lowered(scene, scene_of(std::string(kOwner) + "," + row.objects));
        ASSERT_TRUE(run->went_on) << run->reported().dump();
        std::vector<std::size_t> owners;
        // The group itself names no object, so the covered object is read from the owner of its
        // first command.
        for (const VisGroup& g : overlay_groups(run->ctx())) owners.push_back(run->state->command_owners.at(g.cmd_first));
        EXPECT_EQ(owners, row.overlays) << row.name;
    }
}

TEST(LowerInteractionTest, ObjectsWithoutAnOverlay) {
    struct Row {
        const char* name;
        std::string scene;
        bool overlay;
    };
    // Puts the object under the disabled container, so it has index 1 and inherits an enabled
    // state unless it brings its own.
    const auto one = [](std::string_view object, int w = 320, int h = 240) {
        return scene_of(std::string(kOwner) + ", " + std::string(object), w, h);
    };
    // The screen has 320 * 240 = 76800 pixels, half of which is 38400. A box of 240 * 200 = 48000
    // is over the limit, while 160 * 240 = 38400 meets it exactly and keeps its overlay. The box
    // at 32760 ends at 32780, past the 16-bit maximum of 32767.
    const Row rows[] = {
        {"more than half the screen", one(R"({"type": "button", "parent": 0, "x": 0, "y": 0, "w": 240, "h": 200, "bg_color": "#FF0000"})"), false},
        {"exactly half the screen", one(R"({"type": "button", "parent": 0, "x": 0, "y": 0, "w": 160, "h": 240, "bg_color": "#FF0000"})"), true},
        {"a screen of 0 x 0", one(R"({"type": "button", "parent": 0, "x": 0, "y": 0, "w": 2, "h": 2, "bg_color": "#FF0000"})", 0, 0), false},
        {"a label with only text", one(R"({"type": "label", "parent": 0, "x": 0, "y": 0, "w": 20, "h": 10, "text": "a", "callback": "f"})"), false},
        {"a label with text and a border",
         one(R"({"type": "label", "parent": 0, "x": 0, "y": 0, "w": 20, "h": 10, "text": "a", "callback": "f",
                 "border_color": "#FF0000", "border_width": 1})"),
         true},
        {"a checkbox with only text", one(R"({"type": "checkbox", "parent": 0, "x": 0, "y": 0, "w": 20, "h": 10, "text": "a", "callback": "f"})"), true},
        {"a label that takes no input", one(R"({"type": "label", "parent": 0, "x": 0, "y": 0, "w": 20, "h": 10, "bg_color": "#FF0000", "text": "a"})"), false},
        {"no enabled state on the chain",
         scene_of(R"({"type": "button", "x": 0, "y": 0, "w": 20, "h": 10, "bg_color": "#FF0000"})"), false},
        {"disabled_opacity 0",
         scene_of(R"({"type": "button", "x": 0, "y": 0, "w": 20, "h": 10, "bg_color": "#FF0000", "enabled": false,
                      "disabled_color": "#000000", "disabled_opacity": 0})"),
         false},
        {"an invalid disabled_color",
         scene_of(R"({"type": "button", "x": 0, "y": 0, "w": 20, "h": 10, "bg_color": "#FF0000", "enabled": false,
                      "disabled_color": "grey"})"),
         false},
        {"a box beyond the 16-bit range",
         scene_of(R"({"type": "button", "x": 32760, "y": 0, "w": 20, "h": 10, "bg_color": "#FF0000", "enabled": false})"),
         false},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        auto run = lowered(scene, row.scene);
        // Asks for arrival at the object phase and not for went_on, so a row may report
        // diagnostics and still have its overlays counted.
        ASSERT_EQ(run->reached, Phase::objects) << row.name << run->reported().dump();
        EXPECT_EQ(overlay_groups(run->ctx()).size(), row.overlay ? 1u : 0u) << row.name;
        for (const diagnostics::Diagnostic& d : run->state->diagnostics) {
            // An unreadable disabled_color costs the object its overlay without a colour
            // diagnostic.
            EXPECT_NE(d.code, "QENC-RS-COLOR-FORMAT") << row.name;
        }
    }
}

// The flush on records made by hand: keys in ascending order, the drop rule
// along parent chains, loops in the chain.
TEST(LowerInteractionTest, FlushTakesKeysBelowTheBoundInOrder) {
    DriverScene scene;
    // Stops before the object phase, so the records below are the only source of commands and
    // groups. The parent links are 1 to 0, 2 to 1, 3 to 4, 4 to 3 and 5 to 0; object 6 has a
    // parent field that does not count.
    auto run = scene.run(scene_of(R"({}, {"parent": 0}, {"parent": 1}, {"parent": 4}, {"parent": 3}, {"parent": 0},
                                    {"parent": 2.0})"),
                         Phase::positions);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    DriverState& s = *run->state;
    // The 7 and the 99 come back below as the group's state slot and the fill's opacity, which
    // shows that they pass through unchanged.
    const auto record = [](std::size_t object, std::size_t owner, Box box) {
        return DisabledVisual{object, owner, box, 0x123456, 7, 0, 99};
    };
    const Box whole{0, 0, 100, 100};
    const Box part{10, 10, 20, 20};
    // Filled before key 2 on purpose of the order check: the flush has to follow the keys, not the
    // order of insertion. Within a key the records keep their list order.
    s.deferred_fills[9] = {
        record(0, 0, whole),
        record(2, 0, part),           // under object 0's overlay, through object 1: dropped
        record(5, 8, part),           // another owner
        record(3, 0, part),           // its chain loops (3 -> 4 -> 3) and never meets object 0
        record(6, 0, part),           // a float parent is no link
        record(1, 0, Box{0, 0, 100, 101}),  // larger than object 0's overlay
    };
    s.deferred_fills[2] = {record(4, 0, whole)};
    s.deferred_fills[10] = {record(1, 0, whole)};

    flush_deferred_fills(s, 10);
    std::vector<std::size_t> drawn = s.command_owners;
    // Key 2 gives object 4, then key 9 gives the other five; object 2 is the one dropped. Object 4
    // is an ancestor of object 3 with a larger box and the same owner, but its record sits under
    // another key and so removes nothing.
    EXPECT_EQ(drawn, (std::vector<std::size_t>{4, 0, 5, 3, 6, 1}));
    // Keys that were taken are erased. Key 10 stays because the bound is exclusive.
    ASSERT_EQ(s.deferred_fills.size(), 1u);
    EXPECT_TRUE(s.deferred_fills.contains(10));
    for (std::size_t k = 0; k < s.commands.size(); ++k) {
        const auto* fill = std::get_if<FillRect>(&s.commands[k].params);
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->opacity, 99);
        EXPECT_FALSE(fill->opaque);
        // The state began without commands or groups, so group k belongs to command k.
        EXPECT_EQ(s.ctx->vis_groups.at(k).state_slot, 7);
        EXPECT_EQ(s.ctx->vis_groups.at(k).cmd_first, k);
    }

    // A bound at or below every key takes nothing.
    flush_deferred_fills(s, 10);
    EXPECT_EQ(s.commands.size(), 6u);
    flush_deferred_fills(s, 11);
    // Object 1 has the same box and owner as its parent's overlay, yet it is drawn: that overlay
    // went out under key 9 in an earlier flush, and the drop rule looks at records of one key.
    EXPECT_EQ(s.commands.size(), 7u);
    EXPECT_TRUE(s.deferred_fills.empty());
}

}  // namespace
}  // namespace qenc::lower::test
