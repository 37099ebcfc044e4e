// After the overlay passes: bounded dynamic declarations that made no
// runtime property, the error gate, the runtime-varying marks and the
// hand-over to the static bake.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver_fixture.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower::test {
namespace {

using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::FillRect;

// Checks what check_and_bake does once the overlay passes are over. Each test lowers a small JSON
// scene up to Phase::after_loop, edits the resulting DriverState by hand where needed (registered
// properties, diagnostics, commands, flags) and then makes the call. It returns false when an
// error stands in the diagnostics; otherwise it marks the objects that vary at run time and may
// fold the leading static commands into one tile. The state is changed in place, so whatever a
// test compares afterwards has to be copied first.
constexpr const char* kUnused = "QENC-RS-DYNAMIC-UNUSED";

// Only the key varies in the text; the object is told apart by the path and index that
// scene.located adds.
std::string unused_message(std::string_view key) {
    return fmt::format("bounded dynamic {} did not generate a runtime property for this object", key);
}

// Only an object value of __qen_dynamic contributes keys: the array of object 2 and the string of
// object 5 give nothing, just like the empty object of 1 and the missing field of 0.
TEST(LowerBakeHandoverTest, EveryUnregisteredBoundedFieldIsReported) {
    DriverScene scene;
    auto run = scene.run(R"({"w": 100, "h": 100, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "__qen_dynamic": {}},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "__qen_dynamic": [{"min": 0}]},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10,
         "__qen_dynamic": {"w": {"min": 0, "max": 50, "default": 10}, "h": {"min": 0, "max": 50, "default": 10}}},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10,
         "__qen_dynamic": {"zeta": 1, "alpha": null, "mid": {"min": 0, "max": 9, "default": 1}}},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "__qen_dynamic": "w"}]})",
                         Phase::after_loop);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    context::DynamicLowerContext& ctx = run->ctx();
    // Claims w of object 3, so of its two declared keys only h is left to report.
    ctx.register_named_value(3, "w", 10, 0, 0, 50, {});
    // A property of another object under the same key does not count.
    ctx.register_named_value(3, "zeta", 1, 0, 0, 9, {});

    EXPECT_FALSE(check_and_bake(*run->state));

    // The order is by object and then by key, not by declaration: object 4 declares zeta, alpha,
    // mid and is reported as alpha, mid, zeta. The value behind a key does not matter, as zeta
    // holds 1 and alpha null.
    EXPECT_EQ(run->state->diagnostics,
              (helpers::Diagnostics{
                  scene.located("error", kUnused, unused_message("h"), "$.objects[3].h", 3, "h"),
                  scene.located("error", kUnused, unused_message("alpha"), "$.objects[4].alpha", 4, "alpha"),
                  scene.located("error", kUnused, unused_message("mid"), "$.objects[4].mid", 4, "mid"),
                  scene.located("error", kUnused, unused_message("zeta"), "$.objects[4].zeta", 4, "zeta"),
              }));
}

// Both exemptions are also tested through a child: object 1 is hidden only because its parent 0
// is, and object 3 is in a template only because its parent 2 names one.
TEST(LowerBakeHandoverTest, HiddenAndTemplateObjectsAreExempt) {
    DriverScene scene;
    auto run = scene.run(R"({"w": 100, "h": 100, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "hidden": true,
         "__qen_dynamic": {"w": {"min": 0, "max": 50, "default": 10}}},
        {"type": "rect", "parent": 0, "x": 0, "y": 0, "w": 10, "h": 10,
         "__qen_dynamic": {"x": {"min": 0, "max": 50, "default": 10}}},
        {"type": "container", "x": 0, "y": 0, "w": 50, "h": 20, "template": "row"},
        {"type": "rect", "parent": 2, "x": 0, "y": 0, "w": 10, "h": 10,
         "__qen_dynamic": {"h": {"min": 0, "max": 50, "default": 10}}}]})",
                         Phase::after_loop);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    // These marks must already be set by the lowering; without them an empty report would say
    // nothing about why the children are exempt.
    ASSERT_TRUE(run->state->keys.statically_hidden[1]);
    ASSERT_TRUE(run->state->keys.in_template[3]);

    EXPECT_TRUE(check_and_bake(*run->state));
    EXPECT_EQ(run->reported(), json::Value::array());
}

// Box holds corners rather than a size, so a 20x20 rectangle at 10,10 is Box{10, 10, 30, 30}.
DrawCommand fill(Box box) {
    FillRect rect;
    rect.box = box;
    rect.opaque = true;
    rect.opacity = 255;
    return DrawCommand{rect};
}

constexpr const char* kPlainScene = R"({"w": 100, "h": 100, "objects": [
    {"type": "rect", "x": 0, "y": 0, "w": 100, "h": 100, "bg_color": "#102030"},
    {"type": "rect", "x": 10, "y": 10, "w": 20, "h": 20, "bg_color": "#FFFFFF"}]})";

// The two rectangles of kPlainScene drawn by hand.
void draw_plain(DriverState& s) {
    // The three lists belong together: command k is owned by command_owners[k], and spans holds
    // the first command and the count for each object. Changing the number of commands means
    // changing all three.
    s.commands = {fill(Box{0, 0, 100, 100}), fill(Box{10, 10, 30, 30})};
    s.command_owners = {0, 1};
    s.spans = {helpers::CommandSpan{0, 1}, helpers::CommandSpan{1, 1}};
}

TEST(LowerBakeHandoverTest, TheGateStopsOnErrorsOnly) {
    struct Row {
        const char* name;
        std::optional<diagnostics::Diagnostic> earlier;
        bool goes_on;
    };
    const Row rows[] = {
        {"nothing reported", std::nullopt, true},
        {"a warning", diagnostics::Diagnostic::warning("QENC-RS-INVALID-SIZE", "w"), true},
        {"an error", diagnostics::Diagnostic::error("QENC-RS-OBJECT-BOUNDS", "e"), false},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto run = scene.run(kPlainScene, Phase::after_loop, [](LowerInputs& in) {
            // A minimum of 1 lets the two commands bake, so a missing bake_summary in the error
            // row comes from the gate and not from a scene that is too small.
            in.static_bake_min_commands = 1;
        });
        ASSERT_TRUE(run->went_on) << run->reported().dump();
        DriverState& s = *run->state;
        draw_plain(s);
        if (row.earlier) s.diagnostics.push_back(*row.earlier);
        const helpers::Diagnostics before = s.diagnostics;
        const std::vector<DrawCommand> commands = s.commands;

        EXPECT_EQ(check_and_bake(s), row.goes_on);
        EXPECT_EQ(s.diagnostics, before);
        if (!row.goes_on) {
            // Nothing after the gate ran: no marks, no bake.
            EXPECT_TRUE(s.runtime_varying.empty());
            EXPECT_FALSE(s.bake_summary.has_value());
            EXPECT_EQ(s.commands, commands);
        } else {
            // There is one mark per object. The commands are not compared here, because the bake
            // may have replaced them.
            EXPECT_EQ(s.runtime_varying.size(), 2u);
        }
    }
}

// Three separate causes mark one object each: the container flag on 1, the transform root on 3 and
// the visible slot on 4.
TEST(LowerBakeHandoverTest, RuntimeVaryingMarks) {
    DriverScene scene;
    auto run = scene.run(R"({"w": 100, "h": 100, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10},
        {"type": "container", "x": 0, "y": 0, "w": 50, "h": 50},
        {"type": "rect", "parent": 1, "x": 0, "y": 0, "w": 10, "h": 10},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bind": "knob",
         "__qen_dynamic": {"x": {"min": 0, "max": 90, "default": 0}}},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10}]})",
                         Phase::after_loop, [](LowerInputs& in) { in.options.static_bake = false; });
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    DriverState& s = *run->state;
    context::DynamicLowerContext& ctx = run->ctx();
    s.container_flags[1] = 1;
    ctx.object_visible_slots[4] = ctx.register_visible_property("shown", true, {}, 4);
    // The runtime x of object 3 made it movable when positions were resolved.
    ASSERT_EQ(ctx.static_transform_roots.size(), 1u);
    ASSERT_EQ(ctx.static_transform_roots[0].object, 3u);

    // The static bake is switched off for this run, yet the marks are expected, so they do not
    // depend on a bake following.
    ASSERT_TRUE(check_and_bake(s)) << run->reported().dump();
    // Children of a varying object are not marked here: the bake follows
    // each command's parent chain itself.
    EXPECT_EQ(s.runtime_varying, (std::vector<std::uint8_t>{0, 1, 0, 1, 1, 0}));
}

// The bake takes the leading commands whose owners do not vary. With both static, 2 commands
// become 1 tile; with object 1 varying, the run ends after command 0, and the tile plus the
// untouched second command make 2.
TEST(LowerBakeHandoverTest, TheStaticPrefixBecomesOneTile) {
    struct Row {
        const char* name;
        bool second_is_container;
        const char* summary;
        std::size_t commands_after;
    };
    // rgb565 rows of 200 bytes, aligned to 64: 256 bytes per row.
    const Row rows[] = {
        {"both static", false, "2 commands -> 100x100 tile (25600 bytes)", 1},
        {"the second varies", true, "1 commands -> 100x100 tile (25600 bytes)", 2},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto run = scene.run(kPlainScene, Phase::after_loop, [](LowerInputs& in) {
            in.static_bake_min_commands = 1;
        });
        ASSERT_TRUE(run->went_on) << run->reported().dump();
        DriverState& s = *run->state;
        draw_plain(s);
        if (row.second_is_container) s.container_flags[1] = 1;

        ASSERT_TRUE(check_and_bake(s));
        EXPECT_EQ(s.bake_summary, std::optional<std::string>(row.summary));
        ASSERT_EQ(s.commands.size(), row.commands_after);
        EXPECT_EQ(s.commands[0].kind(), scene::ir::DrawKind::draw_static_tile);
        EXPECT_EQ(s.command_owners.size(), row.commands_after);
        EXPECT_EQ(s.command_owners[0], 0u);
    }
}

TEST(LowerBakeHandoverTest, SwitchedOffOrDecliningBakesChangeNothing) {
    struct Row {
        const char* name;
        bool on;
        std::uint8_t pixel_format;
        std::uint32_t min_commands;
    };
    // A minimum of 0 turns the bake off instead of allowing it for any count, and 3 is one more
    // than the commands draw_plain provides.
    const Row rows[] = {
        {"switched off", false, 0, 1},
        {"minimum 0", true, 0, 0},
        {"argb8888", true, 2, 1},
        {"too few commands", true, 0, 3},
    };
    DriverScene scene;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto run = scene.run(kPlainScene, Phase::after_loop, [&](LowerInputs& in) {
            in.options.static_bake = row.on;
            in.pixel_format = row.pixel_format;
            in.static_bake_min_commands = row.min_commands;
        });
        ASSERT_TRUE(run->went_on) << run->reported().dump();
        DriverState& s = *run->state;
        draw_plain(s);
        const std::vector<DrawCommand> commands = s.commands;
        const std::size_t refs = s.resources->res_refs().size();

        // Declining is not a failure: the call still returns true, and no resource reference is
        // added for a tile.
        ASSERT_TRUE(check_and_bake(s));
        EXPECT_FALSE(s.bake_summary.has_value());
        EXPECT_EQ(s.commands, commands);
        EXPECT_EQ(s.command_owners, (std::vector<std::size_t>{0, 1}));
        EXPECT_EQ(s.resources->res_refs().size(), refs);
    }
}

}  // namespace
}  // namespace qenc::lower::test
