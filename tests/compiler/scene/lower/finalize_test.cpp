// The last phase of the driver: template slot bounds, the counts of the
// result, the group tables at their exact lengths, and whole scenes through
// lower_scene_commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/image_fixtures.hpp"
#include "driver_fixture.hpp"
#include "scene/lower/state.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

using diagnostics::Diagnostic;
using scene::ir::BlitImageFit;
using scene::ir::DrawCommand;
using scene::ir::FillRect;
using scene::ir::kNone16;

// A fill with nothing set but its slot, which is all the bounds check looks at; nullopt makes a
// command that refers to no slot.
DrawCommand fill(std::optional<std::uint16_t> state) {
    FillRect rect;
    rect.state = state;
    return DrawCommand{rect};
}

// Only the number of slots matters here, so they keep their default values. `commands` says how
// many entries of the flat command list belong to this template.
TemplateDef definition(std::string name, std::size_t slots, std::uint16_t commands) {
    TemplateDef d;
    d.name = std::move(name);
    d.slots.resize(slots);
    d.command_count = commands;
    return d;
}

// Commands lie in one flat list, scene first, then each template's share in order, so the check
// has to advance by every `command_count` to know whose slot limit applies.
TEST(LowerFinalizeTest, TemplateCommandsStayInsideTheirSlots) {
    BlitImageFit scaled;
    scaled.state = 0;
    scaled.scale_slot = 9;  // only the command's own slot is checked
    // Two scene commands (their slots are scene slots), then "row" (2 slots,
    // 3 commands) and "cell" (1 slot, 2 commands).
    const std::vector<DrawCommand> commands = {fill(40),     fill(7),      fill(1), fill(2), DrawCommand{scaled},
                                               fill(std::nullopt), fill(1)};
    const std::vector<TemplateDef> templates = {definition("row", 2, 3), definition("cell", 1, 2)};
    const helpers::SceneFile file = std::filesystem::path("scene.json");
    const auto message = [](std::string_view name, std::size_t j, std::uint16_t slot, std::size_t count) {
        return fmt::format("template {} command {} references state_slot {} but the template only carries {} slots "
                           "(runtime rejects with QEN_ERR_SECTION_BOUNDS)",
                           name, j, slot, count);
    };
    // `j` counts from the start of the template and not from the start of the flat list.
    const auto oob = [&](std::string_view name, std::size_t j, std::uint16_t slot, std::size_t count) {
        return helpers::attach_file(
            Diagnostic::error_with("QENC-RS-TEMPLATE-STATE-SLOT-OOB", message(name, j, slot, count)), file);
    };
    // "row" has slots 0 and 1, so its command 1 with slot 2 is out of bounds, while its scaled
    // image uses slot 0 and passes. "cell" has slot 0 only: its first command has no slot and
    // passes, its command 1 with slot 1 fails. The scene's slots 40 and 7 are not judged.
    EXPECT_EQ(qenc::test::scene::reported(check_template_state_slots(commands, 2, templates, file)),
              qenc::test::scene::reported({oob("row", 1, 2, 2), oob("cell", 1, 1, 1)}));
    // Without templates nothing is checked.
    EXPECT_TRUE(check_template_state_slots(commands, commands.size(), {}, file).empty());
}

// The count is of objects and not of distinct files, as every image here is the same `a.png`. The
// bare 7 at the end is not an object and has to be passed over without failing.
TEST(LowerFinalizeTest, CountsOfTheResult) {
    const std::vector<json::Value> objects = qenc::test::scene::objects(R"([
        {"type": "image", "image": "a.png", "bind": "photo"},
        {"type": "image", "image": "a.png", "bind": "__internal"},
        {"type": "image", "image": "a.png", "bind": "_"},
        {"type": "image", "image": "a.png", "bind": "p"},
        {"type": "image", "image": "a.png"},
        {"type": "image", "bind": "no_image_key"},
        {"type": "image", "image": "a.png", "bind": "tint", "bind_target": "color"},
        7])");
    EXPECT_EQ(count_dynamic_image_targets(objects), 3u);
}

TEST(LowerFinalizeTest, GroupTablesTakeExactlyTheirLength) {
    // A table that is too short is filled up with `kNone16`, the value for no group; one that is
    // too long loses its tail.
    EXPECT_EQ(resized_groups({1, 2}, 4), (std::vector<std::uint16_t>{1, 2, kNone16, kNone16}));
    EXPECT_EQ(resized_groups({1, 2, 3}, 1), (std::vector<std::uint16_t>{1}));
    EXPECT_TRUE(resized_groups({}, 0).empty());
}

// The run ends after the loop so that the test can cause the overflow itself and then call the
// next phase by hand.
TEST(LowerFinalizeTest, AFieldThatOutgrewItsWidthStopsAtTheNextGateOnce) {
    DriverScene scene;
    auto run = scene.run(R"({"w": 100, "h": 50, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"}]})",
                         Phase::after_loop);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    // 300 is above the 8-bit maximum of 255, so narrowing yields no value. The caller gets only
    // that; the stop comes later, at the gate inside `check_and_bake`.
    EXPECT_FALSE(run->ctx().narrow<std::uint8_t>(300, "test field"));
    EXPECT_FALSE(check_and_bake(*run->state));
    // Asks the gate a second time: it must still stop, but the single entry expected below shows
    // that it does not report the same overflow again.
    EXPECT_TRUE(run->state->gate_stops());
    EXPECT_EQ(run->reported(), qenc::test::scene::reported({scene.located(
                                   "error", "QENC-RS-CAPACITY", "test field must fit in 8 bits", "")}));
}

// A whole scene through the driver.
class LowerSceneTest : public ::testing::Test {
protected:
    // Unlike `DriverScene::run`, this goes through the public entry point and sees only the final
    // result or the diagnostics. `configure` runs last, so it can override any input, the file
    // included.
    std::expected<LoweredScene, helpers::Diagnostics> lower(std::string_view text,
                                                            const std::function<void(LowerInputs&)>& configure = {}) {
        document_ = scene_.document(text);
        LowerInputs inputs{document_};
        inputs.file = scene_.scene_file();
        if (configure) configure(inputs);
        return lower_scene_commands(inputs);
    }
    DriverScene scene_;
    json::Value document_;
};

// The first rect has no visual style and yields a warning but no command, so the one command
// belongs to the second rect. It is in no group, hence the single `kNone16`.
TEST_F(LowerSceneTest, AWarningOnlySceneReturnsItsWarnings) {
    const auto lowered = lower(R"({"w": 100, "h": 50, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"}]})");
    ASSERT_TRUE(lowered) << qenc::test::scene::reported(lowered.error()).dump();
    ASSERT_FALSE(lowered->warnings.empty());
    for (const Diagnostic& d : lowered->warnings) EXPECT_EQ(d.severity, diagnostics::Severity::Warning);
    EXPECT_EQ(lowered->commands.size(), 1u);
    EXPECT_EQ(lowered->command_groups, std::vector<std::uint16_t>{kNone16});
}

// `border_side` together with a radius is the error here. The size is asserted before the element
// is read, and it also shows that nothing from later phases was added.
TEST_F(LowerSceneTest, AnErrorBeforeTheLoopReturnsOnlyTheDiagnosticsSoFar) {
    const auto lowered = lower(R"({"w": 100, "h": 50, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "color": "#102030", "border_side": "left", "radius": 4},
        {"type": "label", "x": 0, "y": 20, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"}]})");
    ASSERT_FALSE(lowered);
    ASSERT_EQ(lowered.error().size(), 1u);
    EXPECT_EQ(lowered.error()[0].code, "QENC-RS-BORDER-SIDE");
}

TEST_F(LowerSceneTest, StateSlotsAndCommandsEndInWireOrder) {
    // A visibility state registered before an ordinary one moves behind it;
    // the commands follow their slots.
    const auto lowered = lower(R"({"w": 100, "h": 60, "objects": [
        {"type": "rect", "name": "tip", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000",
         "bind": "tip_shown", "bind_target": "visible"},
        {"type": "rect", "x": 20, "y": 0, "w": 10, "h": 10, "bg_color": "#00FF00", "bind": "tint",
         "bind_target": "color"},
        {"type": "button", "x": 0, "y": 30, "w": 40, "h": 20, "bg_color": "#0000FF", "callback": "pressed"}]})");
    ASSERT_TRUE(lowered) << qenc::test::scene::reported(lowered.error()).dump();
    const LoweredScene& s = *lowered;
    ASSERT_GE(s.state_defaults.size(), 2u);
    // The visibility bind sits on the first object, yet its state must be the last in the table.
    std::vector<scene::ir::StateValueKind> kinds;
    for (const auto& state : s.state_defaults) kinds.push_back(state.kind);
    EXPECT_EQ(kinds.back(), scene::ir::StateValueKind::visible);
    EXPECT_TRUE(s.binds.contains("tip_shown"));
    EXPECT_TRUE(s.binds.contains("tint"));
    EXPECT_EQ(s.actions, (std::map<std::string, std::uint16_t>{{"pressed", 0}}));
    // The tint's command carries the tint bind's wire slot.
    std::optional<std::uint16_t> tint_slot;
    // Goes from the bind's name to its id and from there to the slot in the final table, because
    // the slot may have moved since it was registered.
    for (const auto& entry : s.bind_entries) {
        if (entry.bind_id == s.binds.at("tint")) tint_slot = entry.state_slot;
    }
    // Also protects the search below: it compares two optionals, and an empty `tint_slot` would
    // match any fill without a slot.
    ASSERT_TRUE(tint_slot);
    bool found = false;
    for (const DrawCommand& c : s.commands) {
        if (const auto* rect = std::get_if<FillRect>(&c.params); rect && rect->state == tint_slot) found = true;
    }
    EXPECT_TRUE(found);
    // Group tables run parallel to the lists they describe, one entry for each command and each
    // hit, even where there is no group.
    EXPECT_EQ(s.command_groups.size(), s.commands.size());
    EXPECT_EQ(s.hit_groups.size(), s.hit_entries.size());
    EXPECT_EQ(s.hit_entries.size(), 1u);
    EXPECT_EQ(s.vis_groups.size(), 1u);
}

// With a single image in the scene, its id must be exactly the base. The second base, 131073, does
// not fit in 16 bits, so an id cut to that width would show up as 1.
TEST_F(LowerSceneTest, ImageRequestsNumberFromTheResourceIdBase) {
    scene_.write("pic.png", image::testing::solid_png(4, 4, 0xFF));
    const std::string scene = R"({"w": 100, "h": 50, "objects": [
        {"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"}]})";
    for (const std::uint32_t base : {1u, 2u * 65536u + 1u}) {
        const auto lowered = lower(scene, [base](LowerInputs& in) { in.resource_id_base = base; });
        ASSERT_TRUE(lowered) << qenc::test::scene::reported(lowered.error()).dump();
        std::vector<std::uint32_t> ids;
        for (const scene::CompiledResource& member : lowered->resources) {
            for (const auto& [id, meta] : member.entries) ids.push_back(id);
        }
        EXPECT_EQ(ids, std::vector<std::uint32_t>{base}) << base;
    }
}

}  // namespace
}  // namespace qenc::lower::test
