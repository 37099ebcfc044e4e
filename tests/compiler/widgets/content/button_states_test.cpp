/*
 * Checks how button_state_images turns a button's image fields into one command per look, and into
 * visibility records that tie each command to a state value. run_states lowers a single button
 * over a fixed box and keeps both the Lowered output and the returned ButtonStates; groups and
 * slot_of then reduce the output to comparable values. Commands come in the order normal,
 * selected, pressed, disabled, and records are grouped by state as checked, pressed, enabled.
 * Further tests cover refusals, a missing normal image and the fields each look takes over from
 * the button.
 */
#include "widgets/content/button_states.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/content/button_fixture.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "widgets/content/button.hpp"

namespace qenc::content {
namespace {

using scene::ir::Box;
using scene::ir::VisGroup;
using widgets::WidgetLowerContext;
using widgets::test::Lowered;
using widgets::test::WidgetScene;

// A scene folder with four differently coloured images.
struct StateScene {
    // The constructor writes the files so that they exist before any lowering reads them. Their
    // different colours keep the image data of the looks apart.
    WidgetScene scene;
    StateScene() {
        scene.write("n.png", test::solid_png({200, 0, 0}));
        scene.write("s.png", test::solid_png({0, 200, 0}));
        scene.write("p.png", test::solid_png({0, 0, 200}));
        scene.write("d.png", test::solid_png({90, 90, 90}));
    }
};

// Matches the x, y, w and h that run_states writes into the JSON; groups checks every visibility
// record against it.
const Box kBox{0, 0, 40, 20};

// Runs the state images of one button object directly over kBox.
struct StatesRun {
    Lowered out;
    std::optional<ButtonStates> states;
};

// The fields must hold at least one entry, since a comma is already placed before them. The
// callback stores its result in the local while lower_with runs, so the two halves can be paired
// only afterwards.
StatesRun run_states(const WidgetScene& scene, const std::string& fields) {
    std::optional<ButtonStates> states;
    Lowered out = scene.lower_with(
        fmt::format(R"({{"objects": [{{"type": "button", "x": 0, "y": 0, "w": 40, "h": 20, {}}}]}})", fields),
        {.pixel_format = 1}, [&](WidgetLowerContext& input) {
            states = button_state_images(input, kBox);
            return true;
        });
    return StatesRun{std::move(out), std::move(states)};
}

// Holds the parts of a VisGroup that differ between records; the box, command count and by_value
// flag are the same for all and are checked in groups.
struct Group {
    std::uint16_t slot;
    std::uint32_t first;
    std::uint32_t match;
    bool operator==(const Group&) const = default;
};

void PrintTo(const Group& g, std::ostream* os) {
    *os << fmt::format("{{slot {}, first {}, match {}}}", g.slot, g.first, g.match);
}

// Every group covers one command over the button box.
std::vector<Group> groups(const Lowered& out) {
    std::vector<Group> list;
    for (const VisGroup& g : out.ctx.vis_groups) {
        EXPECT_EQ(g.box, kBox);
        EXPECT_EQ(g.cmd_count, 1);
        EXPECT_TRUE(g.by_value);
        // A record without a match value appears as 0xFFFFFFFF, which no expected list contains,
        // so it fails the comparison.
        list.push_back(Group{g.state_slot, g.cmd_first, g.match_value.value_or(0xFFFFFFFFu)});
    }
    return list;
}

// Gives an empty optional for a name that was not registered, so that tests can also assert
// absence.
std::optional<std::uint16_t> slot_of(const Lowered& out, const std::string& name) {
    const auto found = out.ctx.state_slots.find(name);
    if (found == out.ctx.state_slots.end()) return std::nullopt;
    return found->second;
}

// The checked state is registered for a selected image, the pressed one for a pressed look, given
// or derived. With derived looks, commands 0 to 3 are normal, selected, dark normal and dark
// selected, and each has a record on both states: command 3 matches checked 1 and pressed 1. A
// given pressed image is one command with a pressed record only, whatever the checked value. A
// pressed_dim of 0 derives nothing, even with pressed_shadow set.
TEST(ButtonStateImages, RowsAndTheirStates) {
    StateScene fixture;
    struct Row {
        std::string fields;
        std::size_t commands;                 // one per drawn row, in row order
        std::optional<std::uint32_t> checked;  // the checked state's default, when registered
        bool pressed;                          // a pressed state registered
        // The checked state is handed back only when checkable is the boolean true; the string
        // "yes" is not enough.
        bool returns_checked;
        // Groups, with slot 'c' (checked) or 'p' (pressed) and the row's command.
        std::vector<std::array<std::uint32_t, 3>> groups;  // {state: 0 checked / 1 pressed, first, match}
    };
    const std::vector<Row> rows{
        {R"("image": "n.png", "pressed_image": "p.png")", 2, std::nullopt, true, false, {{1, 0, 0}, {1, 1, 1}}},
        {R"("image": "n.png", "selected_image": "s.png", "checkable": true, "checked": true)",
         2, 1, false, true, {{0, 0, 0}, {0, 1, 1}}},
        // Registered but not handed back: nothing toggles it.
        {R"("image": "n.png", "selected_image": "s.png", "checked": true)", 2, 1, false, false, {{0, 0, 0}, {0, 1, 1}}},
        {R"("image": "n.png", "selected_image": "s.png", "checkable": "yes", "checked": 1)",
         2, 0, false, false, {{0, 0, 0}, {0, 1, 1}}},
        // Derived pressed rows darken the normal and selected images.
        {R"("image": "n.png", "selected_image": "s.png", "pressed_shadow": true, "checkable": true)",
         4, 0, true, true,
         {{0, 0, 0}, {0, 1, 1}, {0, 2, 0}, {0, 3, 1}, {1, 0, 0}, {1, 1, 0}, {1, 2, 1}, {1, 3, 1}}},
        // A given pressed image replaces the derived rows.
        {R"("image": "n.png", "selected_image": "s.png", "pressed_image": "p.png", "pressed_dim": 80)",
         3, 0, true, false, {{0, 0, 0}, {0, 1, 1}, {1, 0, 0}, {1, 1, 0}, {1, 2, 1}}},
        {R"("image": "n.png", "selected_image": "s.png", "pressed_shadow": true, "pressed_dim": 0)",
         2, 0, false, false, {{0, 0, 0}, {0, 1, 1}}},
        {R"("image": "n.png", "pressed_dim": 255)", 2, std::nullopt, true, false, {{1, 0, 0}, {1, 1, 1}}},
        // Non-string state images are not rows.
        {R"("image": "n.png", "selected_image": 5, "pressed_image": null)", 1, std::nullopt, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields);
        const StatesRun run = run_states(fixture.scene, row.fields);
        EXPECT_TRUE(run.out.diagnostics.empty()) << run.out.reported();
        EXPECT_EQ(run.out.commands.size(), row.commands);
        ASSERT_TRUE(run.states.has_value());

        const auto checked = slot_of(run.out, "__obj0_checked");
        const auto pressed = slot_of(run.out, "__obj0_pressed");
        EXPECT_EQ(checked.has_value(), row.checked.has_value());
        if (checked && row.checked) {
            // A checked field that is not a boolean, such as 1, leaves the default at 0.
            EXPECT_EQ(run.out.ctx.states.at(*checked).value, *row.checked);
        }
        EXPECT_EQ(pressed.has_value(), row.pressed);
        if (pressed) {
            EXPECT_EQ(run.out.ctx.states.at(*pressed).value, 0u);
            ASSERT_TRUE(run.states->pressed.has_value());
            // The returned state must carry the same name and slot that the context holds.
            EXPECT_EQ(run.states->pressed->name, "__obj0_pressed");
            EXPECT_EQ(run.states->pressed->slot, *pressed);
        } else {
            EXPECT_FALSE(run.states->pressed.has_value());
        }
        EXPECT_EQ(run.states->checked.has_value(), row.returns_checked);
        if (run.states->checked) {
            EXPECT_EQ(run.states->checked->name, "__obj0_checked");
            EXPECT_EQ(run.states->checked->slot, checked);
        }

        std::vector<Group> expected;
        for (const auto& [state, first, match] : row.groups) {
            // The value 0xFFFF replaces the slot of a state that was not registered, so building
            // the expected list does not read an empty optional.
            expected.push_back(Group{state == 0 ? checked.value_or(0xFFFF) : pressed.value_or(0xFFFF), first, match});
        }
        EXPECT_EQ(groups(run.out), expected);
    }
}

// Looks at the image resources behind the commands: darkening by 255 must give two images with
// different data, while naming one file for both looks gives two commands that share a single
// image.
TEST(ButtonStateImages, DerivedRowsAreTheDarkenedImages) {
    StateScene fixture;
    const StatesRun dimmed = run_states(fixture.scene, R"("image": "n.png", "pressed_dim": 255)");
    ASSERT_EQ(dimmed.out.commands.size(), 2u);
    // The pressed row is the same file darkened to black: a resource of its own.
    ASSERT_EQ(dimmed.out.resources->images().size(), 2u);
    EXPECT_NE(dimmed.out.resources->images()[0].second.data, dimmed.out.resources->images()[1].second.data);

    // A row without darkening is the plain image, shared with the same file elsewhere.
    const StatesRun plain = run_states(fixture.scene, R"("image": "n.png", "pressed_image": "n.png")");
    ASSERT_EQ(plain.out.commands.size(), 2u);
    EXPECT_EQ(plain.out.resources->images().size(), 1u);
}

// Commands 0 to 3 are normal, selected, pressed and disabled. The enabled slot starts at 100 for
// an enabled button and at 0 for a disabled one, so the first three looks match 100 and the
// disabled look matches 0. These four records come after two checked and three pressed ones, nine
// in all.
TEST(ButtonStateImages, DisabledLookGoesOnTheEnabledSlotWithoutDescriptors) {
    StateScene fixture;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        const StatesRun run = run_states(fixture.scene,
                                   fmt::format(R"("image": "n.png", "selected_image": "s.png", "pressed_image": "p.png",
                                               "disabled_image": "d.png", "enabled": {})",
                                               enabled));
        EXPECT_TRUE(run.out.diagnostics.empty()) << run.out.reported();
        ASSERT_EQ(run.out.commands.size(), 4u);
        const auto enabled_slot = slot_of(run.out, "__obj0_enabled");
        ASSERT_TRUE(enabled_slot.has_value());
        EXPECT_EQ(run.out.ctx.states.at(*enabled_slot).value, enabled ? 100u : 0u);
        const auto list = groups(run.out);
        // Checked (2), pressed (3), then the enabled slot's four records.
        ASSERT_EQ(list.size(), 9u);
        EXPECT_EQ(std::vector<Group>(list.begin() + 5, list.end()),
                  (std::vector<Group>{{*enabled_slot, 0, 100}, {*enabled_slot, 1, 100}, {*enabled_slot, 2, 100},
                                      {*enabled_slot, 3, 0}}));
        // The ids run on across the three states, so each one equals the record's position in the
        // list.
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(run.out.ctx.vis_groups[i].group_id, i);
    }

    // Only the disabled records: nothing is described for them here.
    const StatesRun bare = run_states(fixture.scene, R"("image": "n.png", "disabled_image": "d.png", "enabled": "no")");
    EXPECT_TRUE(bare.out.diagnostics.empty()) << bare.out.reported();
    const auto enabled_slot = slot_of(bare.out, "__obj0_enabled");
    ASSERT_TRUE(enabled_slot.has_value());
    // The string "no" is not a boolean, so the button counts as enabled and starts at 100.
    EXPECT_EQ(bare.out.ctx.states.at(*enabled_slot).value, 100u);
    EXPECT_EQ(groups(bare.out), (std::vector<Group>{{*enabled_slot, 0, 100}, {*enabled_slot, 1, 0}}));
    EXPECT_TRUE(bare.out.ctx.property_table.empty());
    EXPECT_TRUE(bare.out.ctx.effect_table.empty());
    ASSERT_TRUE(bare.states.has_value());
    EXPECT_FALSE(bare.states->pressed.has_value());
    EXPECT_FALSE(bare.states->checked.has_value());
}

// A normal image that is absent or not a string is refused, as are a runtime resource bind and
// darkening combined with a tint. A refusal must leave no command, state or visibility record
// behind. The whole list of diagnostics is compared, so an extra one fails the row too.
TEST(ButtonStateImages, RefusalsDrawNothingAndReturnNone) {
    StateScene fixture;
    const WidgetScene& scene = fixture.scene;
    using test::unlocated;
    // This error names the object index and property but has no JSON path, unlike the
    // missing-image errors, so the path is removed from the expected diagnostic.
    const auto tint = test::pathless(scene.located("error", "QENC-RS-BUTTON-PRESS-STYLE",
                                                   "pressed_dim cannot darken runtime SVG tint; supply pressed_image "
                                                   "instead",
                                                   "", 0, "pressed_dim"));
    struct Row {
        std::string fields;
        std::vector<diagnostics::Diagnostic> reported;
    };
    const std::vector<Row> rows{
        {R"("selected_image": "s.png")",
         {scene.located("error", "QENC-RS-BUTTON-STATE-IMAGE",
                        "$.objects[0]: state images require a normal image fallback", "$.objects[0].image", 0,
                        "image")}},
        {R"("image": 3, "pressed_image": "p.png")",
         {scene.located("error", "QENC-RS-BUTTON-STATE-IMAGE",
                        "$.objects[0]: state images require a normal image fallback", "$.objects[0].image", 0,
                        "image")}},
        {R"("image": "n.png", "pressed_image": "p.png", "bind": "pic", "bind_target": "resource")",
         {unlocated(scene.located("error", "QENC-RS-BUTTON-STATE-IMAGE",
                                  "$.objects[0]: state images cannot share a runtime resource bind", "", 0, ""))}},
        {R"("image": "n.png", "pressed_shadow": true, "tint": "#FF0000")", {tint}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields);
        const StatesRun run = run_states(scene, row.fields);
        EXPECT_EQ(run.out.reported(), qenc::test::scene::reported(row.reported));
        EXPECT_TRUE(run.out.commands.empty());
        EXPECT_FALSE(run.states.has_value());
        EXPECT_TRUE(run.out.ctx.states.empty());
        EXPECT_TRUE(run.out.ctx.vis_groups.empty());
    }

    // With a pressed image nothing is darkened, so a tint is left to the image lowering.
    const StatesRun given = run_states(scene, R"("image": "n.png", "pressed_image": "p.png", "pressed_shadow": true,
        "tint": "#FF0000")");
    // Without this check the loop below would also pass on an empty list.
    EXPECT_FALSE(given.out.diagnostics.empty());
    for (const auto& d : given.out.diagnostics) EXPECT_NE(d.code, "QENC-RS-BUTTON-PRESS-STYLE");
}

// Unlike a refusal, a normal image that cannot be loaded does not keep the selected and pressed
// looks from being lowered. Only the states and visibility records are left out, and no
// ButtonStates is returned.
TEST(ButtonStateImages, ANormalImageThatDrawsNothingRegistersNoState) {
    StateScene fixture;
    const StatesRun run = run_states(fixture.scene, R"("image": "missing.png", "pressed_image": "p.png",
        "selected_image": "s.png")");
    EXPECT_FALSE(run.states.has_value());
    EXPECT_FALSE(run.out.diagnostics.empty());
    // The other rows are drawn, but nothing shows or hides them.
    EXPECT_EQ(run.out.commands.size(), 2u);
    EXPECT_TRUE(run.out.ctx.states.empty());
    EXPECT_TRUE(run.out.ctx.vis_groups.empty());
}

// A bind with the target "text" is accepted here, where the target "resource" is refused. Both
// looks must carry the button's opacity of 128, while its click event adds no hit and its bind
// registers no slot.
TEST(ButtonStateImages, EachRowIsTheButtonsImageWithoutItsBindOrEvents) {
    // The rows are lowered with the button's fields (here its opacity), but
    // never with its events or binds.
    StateScene fixture;
    const StatesRun run = run_states(fixture.scene, R"("image": "n.png", "pressed_image": "p.png", "opacity": 128,
        "bind": "label", "bind_target": "text", "events": [{"event": "click", "action": "call", "target": "f"}])");
    EXPECT_TRUE(run.out.diagnostics.empty()) << run.out.reported();
    ASSERT_EQ(run.out.commands.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto* blit = std::get_if<scene::ir::BlitAlpha>(&run.out.commands[i].params);
        // Ends the test before the opacity is read through a null pointer, which get_if returns if
        // the command is not an alpha blit.
        ASSERT_NE(blit, nullptr) << i;
        EXPECT_EQ(blit->opacity, 128);
    }
    EXPECT_TRUE(run.out.ctx.hits.empty());
    EXPECT_FALSE(slot_of(run.out, "label").has_value());
}

}  // namespace
}  // namespace qenc::content
