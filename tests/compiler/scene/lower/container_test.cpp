// The driver's container path: what the ten container-like types draw,
// which bindings they register, and what they report.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compiler/widgets/content/button_fixture.hpp"
#include "container_fixture.hpp"
#include "lowering/helpers/fields.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

using diagnostics::Diagnostic;
using scene::ir::Box;
using scene::ir::DrawKind;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;

// Reduces the command list to its kinds in emission order, so one vector comparison checks both
// how many commands a scene drew and in what sequence. An empty result means that nothing was
// drawn.
std::vector<DrawKind> kinds(const DriverState& state) {
    std::vector<DrawKind> out;
    for (const auto& command : state.commands) out.push_back(command.kind());
    return out;
}

// Returns the state slot a command carries, whatever its kind. The `requires` test is settled at
// compile time for each alternative of the variant, so a parameter type without a `state` member
// still compiles and gives nullopt. Nullopt therefore has two readings: the kind has no slot
// field, or the field is there but empty.
std::optional<std::uint16_t> command_state(const scene::ir::DrawCommand& command) {
    return std::visit([](const auto& params) -> std::optional<std::uint16_t> {
        if constexpr (requires { params.state; }) {
            return params.state;
        } else {
            return std::nullopt;
        }
    }, command.params);
}

// Each row lowers one scene and compares the diagnostics and the drawn kinds as complete lists, so
// a surplus report or command fails just as a missing one does.
TEST(LowerContainerTest, ReportsWhatCannotBeDrawn) {
    DriverScene scene;
    // The image row names this file by a relative path, so it has to be in the scene folder before
    // the rows run; that row expects it to come out as a `blit_opaque` command.
    scene.write("pic.png", content::test::solid_png({10, 20, 30}));
    // The expected error is taken from the colour parser itself instead of being spelled out. The
    // row below thus checks where the error is placed, and a change to the parser's wording does
    // not break it.
    const auto invalid_fill = helpers::parse_color(qenc::test::scene::value(R"("#12")"), 0);
    ASSERT_FALSE(invalid_fill.has_value());
    // Puts the parser's error where the lowering is expected to put it. The scene writes the bad
    // colour under `fill`, yet path and property both name `bg_color`, the field that fills are
    // reported on.
    const auto at_bg_color = [&] {
        Diagnostic d = invalid_fill.error();
        d.path = "$.objects[0].bg_color";
        d = std::move(d).at_object(0, "bg_color");
        d.file = scene.scene_file().string();
        return d;
    }();
    // The path and object index are fixed to 0, so this fits only scenes whose unstyled object
    // comes first. The message starts with the object's own type name, which is why the type is a
    // parameter.
    const auto empty_visual = [&](std::string_view type) {
        return scene.located("warning", "QENC-RS-EMPTY-VISUAL",
                             std::string(type) + " has no visual style and no children; it will not be rendered",
                             "$.objects[0]", 0, "type");
    };
    // Unlike the empty visual, whose path ends at the object, this warning points at the
    // `border_width` field itself.
    const auto zero_border = [&](std::string_view type) {
        return scene.located(
            "warning", "QENC-RS-BORDER-WIDTH",
            std::string(type) + " has border_color but border_width is zero; the border will not be rendered",
            "$.objects[0].border_width", 0, "border_width");
    };
    // `expected` and `drawn` are independent: a row may report a warning and still draw, as the
    // zero border with an image does, or draw nothing and report nothing, as the placeholder does.
    struct Row {
        std::string label;
        std::string objects;
        std::vector<Diagnostic> expected;
        std::vector<DrawKind> drawn;
    };
    // The range rows use values that cannot fit: radius 70000 is above the 16-bit maximum of
    // 65535, and x 32760 plus width 10 gives a right edge of 32770, above the i16 maximum of
    // 32767. In both cases the fill is expected to be missing from the commands. The container and
    // drawer rows differ only in type, and only the drawer gets the second warning.
    const Row rows[] = {
        {"a rect of width 0",
         R"([{"type": "rect", "w": 0, "h": 10, "bg_color": "#FFFFFF"}])",
         {scene.located("warning", "QENC-RS-INVALID-SIZE",
                        "rect has non-positive width or height; it will not be rendered", "$.objects[0]", 0, "w")},
         {}},
        {"a placeholder draws nothing and reports nothing",
         R"([{"type": "rect", "w": 0, "h": 0, "bg_color": "#FFFFFF", "__qen_placeholder": true}])", {}, {}},
        {"a container without style or children",
         R"([{"type": "container", "w": 10, "h": 10}])", {empty_visual("container")}, {}},
        {"a container with children only",
         R"([{"type": "container", "w": 10, "h": 10}, {"type": "label", "parent": 0}])", {}, {}},
        {"a container with a zero border: the empty visual only",
         R"([{"type": "container", "w": 10, "h": 10, "border_color": "#FF0000", "border_width": 0}])",
         {empty_visual("container")}, {}},
        {"a drawer with a zero border: the border width as well",
         R"([{"type": "drawer", "w": 10, "h": 10, "border_color": "#FF0000", "border_width": 0}])",
         {empty_visual("drawer"), zero_border("drawer")}, {}},
        {"a rect with a zero border and an image draws the image and reports the border once",
         R"([{"type": "rect", "w": 4, "h": 4, "border_color": "#FF0000", "border_width": 0, "image": "pic.png"}])",
         {zero_border("rect")}, {DrawKind::blit_opaque}},
        {"radius beyond 16 bits",
         R"([{"type": "rect", "w": 10, "h": 10, "bg_color": "#FFFFFF", "radius": 70000}])",
         {scene.located("error", "QENC-RS-OBJECT-RADIUS-RANGE",
                        "$.objects[0].radius must fit in an unsigned 16-bit integer", "$.objects[0].radius", 0,
                        "radius")},
         {}},
        {"an invalid fill is reported on bg_color",
         R"([{"type": "rect", "w": 10, "h": 10, "fill": "#12"}])", {at_bg_color}, {}},
        {"a bind no property takes",
         R"([{"type": "rect", "w": 10, "h": 10, "bg_color": "#FFFFFF", "bind": "t", "bind_target": "text"}])",
         {scene.located("error", "QENC-RS-UNSUPPORTED-DYNAMIC",
                        "$.objects[0] has no matching dynamic property; check this widget's supported bindings and "
                        "properties",
                        "$.objects[0]", 0, "type")},
         {}},
        {"a rectangle past the i16 range",
         R"([{"type": "rect", "x": 32760, "w": 10, "h": 10, "bg_color": "#FFFFFF"}])",
         {scene.located("error", "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                        "$.objects[0]", 0, "x")},
         {}},
        {"a shadow alone is a visual style",
         R"([{"type": "stackview", "w": 10, "h": 10, "shadow_color": "#000000"}])", {},
         {DrawKind::fill_round_rect}},
    };
    // The rows share one scene folder but no lowering state, because each call builds a new
    // `Driven`. A row also needs the earlier phases to go on: `lower_containers` adds a test
    // failure when they stop.
    for (const Row& row : rows) {
        auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": )" + row.objects + "}");
        std::vector<Diagnostic> expected = row.expected;
        EXPECT_EQ(run->reported(), qenc::test::scene::reported(expected)) << row.label;
        EXPECT_EQ(kinds(*run->state), row.drawn) << row.label;
    }
}

// Lowers every row in formats 0, 1 and 2. The expected alpha and opaque flag belong to the row
// alone, while the colour word depends on the format alone, so the two must not influence each
// other.
TEST(LowerContainerTest, FillAlphaAndColourInEveryPixelFormat) {
    DriverScene scene;
    // `fields` is a piece of JSON without braces, pasted behind the size of the rect, so it must
    // hold at least one complete member and no trailing comma.
    struct Row {
        std::string fields;
        std::uint8_t alpha;
        bool opaque;
    };
    // Alpha sources multiply: a colour alpha of 0x80 (128) with opacity 128 gives 128 * 128 / 255,
    // about 64. Cut to eight bits, 256 would become 0 and 300 would become 44, so the expected 255
    // tells clamping from truncation. The last row takes its fill from `color` and still expects a
    // command at alpha 0.
    const Row rows[] = {
        {R"("bg_color": "#FF0000")", 255, true},
        {R"("bg_color": "#FF0000", "opacity": 128, "bg_opacity": 255)", 128, false},
        {R"("bg_color": "#FF0000", "bg_opacity": 128)", 128, false},
        {R"("bg_color": "#FF0000FE")", 254, false},
        {R"("bg_color": "#FF000080", "opacity": 128)", 64, false},
        // bg_opacity is clamped, never cut to its low bits.
        {R"("bg_color": "#FF0000", "bg_opacity": 256)", 255, true},
        {R"("bg_color": "#FF0000", "bg_opacity": -1)", 255, true},
        {R"("bg_color": "#FF0000", "opacity": 300)", 255, true},
        {R"("color": "#FF0000", "bg_opacity": 0)", 0, false},
    };
    // Pure red as each pixel format stores it, indexed by the format number. The row's alpha is
    // not mixed in: format 2 expects a full top byte even where the opacity is 0, because alpha
    // travels in the command's `opacity` field.
    const std::uint32_t red[] = {0xF800, 0xFF0000, 0xFFFF0000};
    for (std::uint8_t format = 0; format < 3; ++format) {
        for (const Row& row : rows) {
            auto run = lower_containers(
                scene, R"({"w": 320, "h": 240, "objects": [{"type": "rect", "x": 5, "y": 6, "w": 10, "h": 20, )" +
                           row.fields + "}]}",
                format);
            const std::string label = row.fields + " format " + std::to_string(format);
            // The element access below needs this to be a fatal assertion: with an empty command
            // list, `commands[0]` would read past the end of the vector.
            ASSERT_EQ(run->state->commands.size(), 1u) << label;
            const auto* fill = std::get_if<FillRect>(&run->state->commands[0].params);
            // `get_if` gives null when the command is of another kind, so the test has to end here
            // before the pointer is used.
            ASSERT_NE(fill, nullptr) << label;
            EXPECT_EQ(fill->color, red[format]) << label;
            EXPECT_EQ(fill->opacity, row.alpha) << label;
            EXPECT_EQ(fill->opaque, row.opaque) << label;
            // A box holds edges, not a size: x 5 plus width 10 gives 15, and y 6 plus height 20
            // gives 26.
            EXPECT_EQ(fill->box, (Box{5, 6, 15, 26})) << label;
            // Without a bind or theme key on the object, the fill must stay free of a state slot.
            EXPECT_FALSE(fill->state.has_value()) << label;
        }
    }
}

// A `round_rect` stays a rounded fill even at radius 0, while a `rect` or `layer` becomes one when
// its radius is above 0. The gradient part at the end checks that a gradient alone leaves a `rect`
// a plain fill.
TEST(LowerContainerTest, FillShapeFollowsTypeRadiusAndGradient) {
    DriverScene scene;
    struct Row {
        std::string object;
        DrawKind kind;
        std::uint16_t radius;
    };
    // 65535 is the largest radius that fits in 16 bits and must pass unchanged. For the
    // `fill_rect` row the radius column is not compared, since that command is not a
    // `FillRoundRect`.
    const Row rows[] = {
        {R"({"type": "rect", "bg_color": "#FFFFFF"})", DrawKind::fill_rect, 0},
        {R"({"type": "round_rect", "bg_color": "#FFFFFF"})", DrawKind::fill_round_rect, 0},
        {R"({"type": "round_rect", "bg_color": "#FFFFFF", "radius": 0})", DrawKind::fill_round_rect, 0},
        {R"({"type": "rect", "bg_color": "#FFFFFF", "radius": 6})", DrawKind::fill_round_rect, 6},
        {R"({"type": "layer", "bg_color": "#FFFFFF", "radius": 65535})", DrawKind::fill_round_rect, 65535},
        // A runtime radius is drawn at its declared maximum.
        {R"({"type": "rect", "bg_color": "#FFFFFF", "radius": 2,
             "__qen_dynamic": {"radius": {"min": 0, "max": 9, "default": 2}}})",
         DrawKind::fill_round_rect, 9},
    };
    for (const Row& row : rows) {
        // The size is added to the parsed object and the result is written back to text, so the
        // rows hold only the fields that decide the shape.
        json::Value object = qenc::test::scene::value(row.object);
        object["w"] = 40;
        object["h"] = 30;
        auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [)" + object.dump() + "]}");
        ASSERT_EQ(run->state->commands.size(), 1u) << row.object;
        const auto& command = run->state->commands[0];
        EXPECT_EQ(command.kind(), row.kind) << row.object;
        if (const auto* round = std::get_if<FillRoundRect>(&command.params)) {
            EXPECT_EQ(round->radius, row.radius) << row.object;
            // A stroke width of 0 and full opacity show that the rounded command is a pure fill,
            // with no border folded into it.
            EXPECT_EQ(round->stroke_width, 0) << row.object;
            EXPECT_EQ(round->opacity, 255) << row.object;
        }
    }

    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [{"type": "rect", "w": 40, "h": 30,
        "bg_color": "#FFFFFF", "bg_gradient": "#000000", "gradient_dir": "horizontal"}]})");
    ASSERT_EQ(run->state->commands.size(), 1u);
    // The expected gradient is read from the same object with the shared helper, so this checks
    // that colour and direction reach the command, not how they are parsed.
    const auto gradient = helpers::read_gradient(run->state->objects[0], 0);
    ASSERT_TRUE(gradient.has_value());
    // `std::get` throws if the command is not a `FillRect`, which makes this line the check that
    // the gradient did not change the kind.
    const auto& fill = std::get<FillRect>(run->state->commands[0].params);
    EXPECT_EQ(fill.grad_color, gradient->color);
    EXPECT_EQ(fill.grad_dir, gradient->direction);
}

// Commands are sized for the largest declared extent, and the state slot starts at the default's
// position within min to max, as a percentage. The first object has width 50 to 300 at x 10, so
// its right edge is 310; its height is static and ends at 30.
TEST(LowerContainerTest, RuntimeSizeDrawsTheLargestBoxAndStartsAtItsPercentage) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "rect", "x": 10, "y": 10, "w": 100, "h": 20, "bg_color": "#FFFFFF",
         "__qen_dynamic": {"w": {"min": 50, "max": 300, "default": 100},
                           "radius": {"min": 0, "max": 8, "default": 0}}},
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FFFFFF",
         "__qen_dynamic": {"h": {"min": 0, "max": 40000, "default": 10}}}]})");
    DriverState& state = *run->state;
    ASSERT_EQ(state.commands.size(), 2u);
    // The radius declaration draws the fill rounded, so it is registered too.
    EXPECT_EQ(std::get<FillRoundRect>(state.commands[0].params).box, (Box{10, 10, 310, 30}));
    // A maximum the 16-bit range cannot hold keeps the authored box.
    EXPECT_EQ(std::get<FillRect>(state.commands[1].params).box, (Box{0, 0, 10, 10}));

    // Slots for runtime properties are found under generated names made of the object's index and
    // the property, such as `__obj0_w`.
    auto& ctx = run->ctx();
    ASSERT_TRUE(ctx.state_slots.contains("__obj0_w"));
    ASSERT_TRUE(ctx.state_slots.contains("__obj0_radius"));
    // ((100 - 50) * 100 + 125) / 250
    EXPECT_EQ(ctx.states[ctx.state_slots.at("__obj0_w")].value, 20u);
    // The default equals the minimum here, so the slot starts at 0.
    EXPECT_EQ(ctx.states[ctx.state_slots.at("__obj0_radius")].value, 0u);
    // This object is drawn at its authored box, yet its height still gets a slot. The same
    // rounding gives (10 * 100 + 20000) / 40000, which is 0 in integer division.
    EXPECT_EQ(ctx.states[ctx.state_slots.at("__obj1_h")].value, 0u);
    // The order of the effects is part of the expectation: width comes before radius.
    const auto& effects = ctx.render_effects.at(0);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].kind, ctx.codes().render_effect_kind.width);
    EXPECT_EQ(effects[1].kind, ctx.codes().render_effect_kind.radius);
}

// The radius declaration has a maximum of 0, so no rounding can ever be drawn and no slot may be
// registered for it. The opacity declared beside it does get its slot, which shows that the object
// as a whole was treated as dynamic.
TEST(LowerContainerTest, RadiusIsRuntimeOnlyOnARoundFill) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "rect", "w": 10, "h": 10, "bg_color": "#FFFFFF", "opacity": 255,
         "__qen_dynamic": {"opacity": {"min": 0, "max": 255, "default": 255},
                           "radius": {"min": 0, "max": 0, "default": 0}}}]})");
    auto& ctx = run->ctx();
    EXPECT_TRUE(ctx.state_slots.contains("__obj0_opacity"));
    // The slot holds a percentage of the declared range and not the opacity itself: 255 within 0
    // to 255 is stored as 100.
    EXPECT_EQ(ctx.states[ctx.state_slots.at("__obj0_opacity")].value, 100u);
    EXPECT_FALSE(ctx.state_slots.contains("__obj0_radius"));
}

// Objects 0 to 3 and 5 cover different ways to be listed: a layer with no bind at all, a container
// with a plain bind, a rect with a `visible` target, a rect that the button's `show` action
// targets by index, and a hidden rect. Object 6 is a plain rect with none of these and must stay
// out of the list.
TEST(LowerContainerTest, SubtreeVisibilityIsPendingForContainers) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "layer", "w": 50, "h": 40, "bg_color": "#000000"},
        {"type": "container", "w": 50, "h": 40, "bind": "shown"},
        {"type": "rect", "w": 50, "h": 40, "bg_color": "#000000", "bind": "show_rect", "bind_target": "visible"},
        {"type": "rect", "x": 1, "w": 50, "h": 40, "bg_color": "#000000", "name": "target"},
        {"type": "button", "w": 10, "h": 10, "events": [{"event": "click", "action": "show", "target": 3}]},
        {"type": "rect", "w": 50, "h": 40, "bg_color": "#000000", "hidden": true, "name": "later",
         "__qen_dynamic": {"w": {"min": 0, "max": 60, "default": 50}}},
        {"type": "rect", "w": 50, "h": 40, "bg_color": "#000000"},
        {"type": "label", "parent": 1}]})");
    const DriverState& state = *run->state;
    using Pending = scene::ir::PendingSubtreeVisGroup;
    // The entries follow object order. Object 3 has no bind of its own and gets the generated name
    // `__obj3_visible`. Its box starts at x 1 and so ends at 51, while object 5 ends at its
    // maximum width of 60. Only the hidden object carries false as its last value.
    const std::vector<Pending> expected = {
        {std::nullopt, 0, Box{0, 0, 50, 40}, true},
        {std::string("shown"), 1, Box{0, 0, 50, 40}, true},
        {std::string("show_rect"), 2, Box{0, 0, 50, 40}, true},
        {std::string("__obj3_visible"), 3, Box{1, 0, 51, 40}, true},
        // A hidden rect is a container too, and pends at its runtime extent.
        {std::nullopt, 5, Box{0, 0, 60, 40}, false},
    };
    EXPECT_EQ(state.pending_vis_groups, expected);
    // One flag for each object, by index. The plain rect at 6 keeps 0 although the other rects are
    // flagged, so the flag does not follow from the type alone; the button and the label stay 0
    // too.
    EXPECT_EQ(state.container_flags, (std::vector<std::uint8_t>{1, 1, 1, 1, 0, 1, 0, 0}));
    // The container's bind drives its visibility; without a fill its colour binds nothing.
    EXPECT_TRUE(run->reported().empty()) << run->reported().dump();
}

// The second object uses all its decorations at once. The expected order puts the rounded shadow
// under the plain fill, the border and outline rings above it, and the text last, so later
// commands cover earlier ones.
TEST(LowerContainerTest, DrawingOrderSpanAndOwners) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "rect", "w": 5, "h": 5, "bg_color": "#FFFFFF"},
        {"type": "container", "x": 10, "y": 10, "w": 60, "h": 20, "bg_color": "#000000", "text": "Hi", "fg_color": "#FFFFFF",
         "shadow_color": "#000000", "border_color": "#FF0000", "border_width": 2,
         "outline_color": "#00FF00", "outline_width": 1}]})");
    const DriverState& state = *run->state;
    EXPECT_EQ(kinds(state), (std::vector<DrawKind>{DrawKind::fill_rect, DrawKind::fill_round_rect,
                                                    DrawKind::fill_rect, DrawKind::fill_round_rect,
                                                    DrawKind::fill_round_rect, DrawKind::draw_glyph_run}));
    // A span is a first command index and a count: the second object starts at command 1 and owns
    // 5 commands, which together with the first object's single command makes 6.
    EXPECT_EQ(state.spans[0], (helpers::CommandSpan{0, 1}));
    EXPECT_EQ(state.spans[1], (helpers::CommandSpan{1, 5}));
    // The reverse view of the spans: one object index for each command. The two tables must agree,
    // so a change to how commands are appended has to keep both in step.
    EXPECT_EQ(state.command_owners, (std::vector<std::size_t>{0, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(run->reported().empty()) << run->reported().dump();
}

// A colour can change at runtime through a bind or a theme key. Both register a slot even when the
// object has no fill, but only a fill command may refer to it; a border must keep its authored
// colour.
TEST(LowerContainerTest, ColourAndThemeBindsDriveTheFillOnly) {
    DriverScene scene;
    struct Row {
        std::string label;
        std::string object;
        bool fill_bound;  // the command at the fill position is the fill and carries the slot
    };
    const Row rows[] = {
        {"a colour bind on a fill", R"({"type": "rect", "bg_color": "#FF0000", "bind": "tint"})", true},
        {"a colour bind without a fill keeps its slot but drives no command",
         R"({"type": "rect", "border_color": "#FF0000", "border_width": 2, "bind": "tint"})", false},
    };
    for (const Row& row : rows) {
        json::Value object = qenc::test::scene::value(row.object);
        object["w"] = 20;
        object["h"] = 20;
        auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [)" + object.dump() + "]}");
        auto& ctx = run->ctx();
        // The slot has to exist in both rows, so this is checked before the rows part ways; the
        // lookup with `at` below would throw without it.
        ASSERT_TRUE(ctx.state_slots.contains("tint")) << row.label;
        const std::uint16_t slot = ctx.state_slots.at("tint");
        EXPECT_EQ(ctx.states[slot].kind, scene::ir::StateValueKind::color) << row.label;
        ASSERT_EQ(ctx.binds.size(), 1u) << row.label;
        EXPECT_EQ(ctx.binds[0].bind_type, ctx.codes().bind_type.color) << row.label;
        ASSERT_FALSE(run->state->commands.empty()) << row.label;
        // With a fill, the link is checked from both sides: the bind lists command 0, and command
        // 0 carries the bind's slot. The slot starts with the authored red, 0xF800 in the default
        // pixel format 0.
        if (row.fill_bound) {
            EXPECT_EQ(ctx.states[slot].value, 0xF800u) << row.label;
            EXPECT_EQ(ctx.binds[0].cmd_refs, (std::vector<std::uint32_t>{0})) << row.label;
            EXPECT_EQ(command_state(run->state->commands[0]), slot) << row.label;
        } else {
            EXPECT_TRUE(ctx.binds[0].cmd_refs.empty()) << row.label;
            // Looks at every command and not just the first, so a slot that ended up on any part
            // of the border is caught.
            for (const auto& command : run->state->commands) {
                EXPECT_EQ(command_state(command), std::nullopt) << row.label;
            }
        }
    }

    // No row sets both flags: the theme reaches the fill either through the command's slot or
    // through a render effect, and without a fill through neither.
    struct ThemeRow {
        std::string label;
        std::string object;
        bool fill_bound;
        bool effect;
    };
    // An empty `__qen_dynamic` object is enough to switch from the slot on the command to the
    // effect; no property has to be declared in it.
    const ThemeRow themes[] = {
        {"a static theme colour marks the fill", R"({"type": "rect", "bg_color": "#00FF00"})", true, false},
        {"a dynamic object takes a colour effect instead",
         R"({"type": "rect", "bg_color": "#00FF00", "__qen_dynamic": {}})", false, true},
        {"without a fill the theme keeps its slot and drives nothing",
         R"({"type": "rect", "border_color": "#FF0000", "border_width": 2})", false, false},
        {"nor does a dynamic one",
         R"({"type": "rect", "border_color": "#FF0000", "border_width": 2, "__qen_dynamic": {}})", false, false},
    };
    for (const ThemeRow& row : themes) {
        json::Value object = qenc::test::scene::value(row.object);
        object["w"] = 20;
        object["h"] = 20;
        // Every row gets the theme key, including those without `bg_color`, which is how the rows
        // without a fill still come to have a theme slot.
        object["__qen_theme_bg_color"] = "accent";
        auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [)" + object.dump() + "]}");
        auto& ctx = run->ctx();
        ASSERT_TRUE(ctx.theme_slots.contains("accent")) << row.label;
        const std::uint16_t slot = ctx.theme_slots.at("accent");
        ASSERT_FALSE(run->state->commands.empty()) << row.label;
        EXPECT_EQ(command_state(run->state->commands[0]),
                  row.fill_bound ? std::optional<std::uint16_t>(slot) : std::nullopt)
            << row.label;
        // Compared in both directions, so a static object that gained an effect fails as well as a
        // dynamic one that lost it.
        EXPECT_EQ(ctx.render_effects.contains(0), row.effect) << row.label;
        if (row.effect) {
            ASSERT_EQ(ctx.render_effects.at(0).size(), 1u) << row.label;
            EXPECT_EQ(ctx.render_effects.at(0)[0].kind, ctx.codes().render_effect_kind.color) << row.label;
            // The effect refers to the theme slot through `property`, which takes the place of the
            // slot that the command itself no longer carries.
            EXPECT_EQ(ctx.render_effects.at(0)[0].property, slot) << row.label;
        }
    }
}

// Three objects share the callback name `go`, and each must still get its own hit entry. Being hit
// does not depend on being drawn: neither the page flow nor the layer has any style.
TEST(LowerContainerTest, EventsHitTheRuntimeExtent) {
    DriverScene scene;
    auto run = lower_containers(scene, R"({"w": 320, "h": 240, "objects": [
        {"type": "rect", "x": 4, "y": 5, "w": 10, "h": 10, "bg_color": "#FFFFFF", "callback": "go",
         "__qen_dynamic": {"h": {"min": 0, "max": 30, "default": 10}}},
        {"type": "page_flow", "w": 10, "h": 10, "page_count": 1, "callback": "go"},
        {"type": "label", "parent": 1},
        {"type": "layer", "w": 10, "h": 10, "callback": "go"}]})");
    const auto& hits = run->ctx().hits;
    // A page flow without style still takes input; a bare layer does too.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].object, 0u);
    // The hit box uses the maximum height of 30 and not the authored 10: y 5 plus 30 gives a
    // bottom edge of 35.
    EXPECT_EQ(hits[0].box, (Box{4, 5, 14, 35}));
    EXPECT_EQ(hits[1].object, 1u);
    // Hits keep the scene's object indices, so the label at index 2, which has no callback, leaves
    // a gap.
    EXPECT_EQ(hits[2].object, 3u);
    // Only the layer is reported as empty. The page flow has the label as its child, and a child
    // is enough to avoid the warning.
    EXPECT_EQ(run->reported(), qenc::test::scene::reported({scene.located(
                                   "warning", "QENC-RS-EMPTY-VISUAL",
                                   "layer has no visual style and no children; it will not be rendered",
                                   "$.objects[3]", 3, "type")}));
}

}  // namespace
}  // namespace qenc::lower::test
