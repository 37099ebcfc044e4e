// Row and cell templates: members drawn relative to their root with their
// per-instance slots, one definition per template that drew anything,
// repeaters bound to their templates (or to a one-line text row), the
// runtime's slot limits, and the enabled owner that a shared template's hits follow.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/content/button_fixture.hpp"
#include "driver_fixture.hpp"
#include "scene/lower/state.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

using scene::ir::BlitImageFit;
using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::DrawGlyphRun;
using scene::ir::FillRect;
using scene::ir::FillRoundRect;
using scene::ir::kNone16;
using scene::ir::RenderEffect;

// The canvas is 320 x 240 in all of these scenes, and `objects` becomes the body of the array. A
// member's "parent", the N in "OBJN" slot names and the N in "$.objects[N]" paths are positions in
// that array, so adding an object ahead of others shifts what the tests expect.
std::string scene_of(std::string_view objects) {
    return fmt::format(R"({{"w": 320, "h": 240, "objects": [{}]}})", objects);
}

// A 200 x 40 row template "row" at (0, 500) with a label "title".
constexpr std::string_view kRowTemplate =
    R"({"type": "container", "template": "row", "x": 0, "y": 500, "w": 200, "h": 40, "item_height": 40},
       {"type": "label", "parent": 0, "x": 10, "y": 5, "w": 100, "h": 20, "text": "hi", "name": "title"})";

// The phases before templates, then the template phase; `limits` may change the inputs.
std::unique_ptr<Driven> templated(const DriverScene& scene, std::string_view objects,
                                  const std::function<void(LowerInputs&)>& configure = {}) {
    // The driver stops after page_copies, so the template phase has not run yet and its effects
    // can be told apart from those of earlier phases.
    auto run = scene.run(scene_of(objects), Phase::page_copies, configure);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // The guard below therefore keeps a stopped run out of the template phase, and the caller
    // still gets the run back.
    EXPECT_TRUE(run->went_on) << run->reported().dump();
    // The result is dropped here. Tests that expect findings call lower_templates themselves and
    // check that it returns false.
    if (run->went_on) lower_templates(*run->state);
    return run;
}

// The diagnostics the template phase added to those before it.
json::Value added(const DriverState& state, std::size_t before) {
    // `before` must be the size of state.diagnostics taken just before lower_templates ran. The
    // slice from there to the end is turned into the same JSON form as the expected lists, so the
    // two can be compared whole.
    return qenc::test::scene::reported(
        helpers::Diagnostics(state.diagnostics.begin() + static_cast<std::ptrdiff_t>(before), state.diagnostics.end()));
}

// The root sits at (0, 500) and draws nothing itself, so both commands come from its members:
// object 1, the label in kRowTemplate, and object 2, the shape added here.
TEST(TemplateMembers, SlotsAndCommandsOfOneTemplateAreRelativeToItsRoot) {
    DriverScene scene;
    // kRowTemplate goes in as an argument, so its single braces survive. Only the text of the
    // format string itself needs its braces doubled.
    auto run = templated(scene, fmt::format(R"({}, {{"type": "shape", "parent": 0, "x": 150, "y": 10, "w": 20,
        "h": 20, "bg_color": "#FF0000", "dynamic_color": true}})", kRowTemplate),
                         [](LowerInputs& in) { in.pixel_format = 1; });
    const DriverState& state = *run->state;
    ASSERT_EQ(state.templates.size(), 1u);
    const TemplateDef& def = state.templates[0];
    EXPECT_EQ(def.name, "row");
    EXPECT_EQ(def.id, 0);
    // Comparing one list shows all nine numbers when one differs. The viewport repeats the root's
    // rectangle (0, 500, 200, 40), max_instances stays 1 because no repeater uses the template,
    // and item_count is 0.
    EXPECT_EQ((std::vector<std::uint16_t>{def.w, def.h, def.viewport_x, def.viewport_y, def.viewport_w,
                                          def.viewport_h, def.max_instances, def.row_height, def.item_count}),
              (std::vector<std::uint16_t>{200, 40, 0, 500, 200, 40, 1, 40, 0}));
    ASSERT_EQ(def.slots.size(), 2u);
    EXPECT_EQ(def.slots[0].name, "TITLE_TEXT");
    EXPECT_EQ(def.slots[0].kind, TemplateSlotKind::text);
    EXPECT_EQ(def.slots[0].slot, 0);
    EXPECT_NE(def.slots[0].text_default, kNone16);
    // A member without a name takes its slot prefix from its scene index, so the shape, object 2,
    // gives OBJ2_COLOR. The label has a name, which is put in upper case: "title" gives
    // TITLE_TEXT.
    EXPECT_EQ(def.slots[1].name, "OBJ2_COLOR");
    EXPECT_EQ(def.slots[1].kind, TemplateSlotKind::color);
    EXPECT_EQ(def.slots[1].value, 0xFF0000);
    EXPECT_EQ(def.slots[1].slot, 1);
    EXPECT_EQ(def.has_text_slot, 1);
    EXPECT_EQ(def.text_slot, 0);
    // The shape has no name, but its color is dynamic and it has no shadow. Compare the plain
    // unnamed shape with a shadow further down, which does give bounds.
    EXPECT_FALSE(def.decoration_bounds.has_value());
    EXPECT_FALSE(def.callback.has_value());

    // The template's commands follow every scene command: the label's text, then the shape's fill.
    ASSERT_EQ(def.command_count, 2);
    ASSERT_EQ(state.commands.size(), 2u);
    const auto* text = std::get_if<DrawGlyphRun>(&state.commands[0].params);
    ASSERT_NE(text, nullptr);
    // A command's `state` is the slot number it reads at run time: 0 is TITLE_TEXT here, and 1 is
    // OBJ2_COLOR in the fill below.
    EXPECT_EQ(text->state, std::optional<std::uint16_t>(0));
    const auto* fill = std::get_if<FillRect>(&state.commands[1].params);
    ASSERT_NE(fill, nullptr);
    // Boxes hold two corners, not a size: 150 + 20 = 170 and 10 + 20 = 30. The root's y of 500 is
    // not added, since a row is placed per instance.
    EXPECT_EQ(fill->box, (Box{150, 10, 170, 30}));
    EXPECT_EQ(fill->state, std::optional<std::uint16_t>(1));
    // command_owners runs parallel to the commands and gives the scene index each one came from:
    // the label is object 1, the shape object 2.
    EXPECT_EQ(state.command_owners, (std::vector<std::size_t>{1, 2}));
}

// Template b has no background and its one member is 0 wide, so it draws nothing and gets no
// definition. Ids count the declared roots, so c is still 2 although it sits at position 1 of
// state.templates. An id must therefore not be used as an index into that vector.
TEST(TemplateMembers, ADroppedTemplateKeepsItsIdUsed) {
    DriverScene scene;
    auto run = templated(scene, R"(
        {"type": "container", "template": "a", "x": 0, "y": 300, "w": 50, "h": 20, "bg_color": "#FFFFFF"},
        {"type": "container", "template": "b", "x": 0, "y": 300, "w": 50, "h": 20},
        {"type": "shape", "parent": 1, "x": 0, "y": 0, "w": 0, "h": 10, "bg_color": "#FFFFFF"},
        {"type": "container", "template": "c", "x": 0, "y": 300, "w": 50, "h": 20, "bg_color": "#FFFFFF"})");
    const DriverState& state = *run->state;
    ASSERT_EQ(state.templates.size(), 2u);
    EXPECT_EQ(state.templates[0].name, "a");
    EXPECT_EQ(state.templates[0].id, 0);
    EXPECT_EQ(state.templates[1].name, "c");
    EXPECT_EQ(state.templates[1].id, 2);
}

// A bounded field's default is stored as a percentage of its range, and the fill gains one render
// effect for it.
TEST(TemplateMembers, BoundedFieldsBecomePercentSlotsAndBackgroundEffects) {
    struct Row {
        std::string_view declared;
        std::string_view slot;
        std::int32_t value;
    };
    // The percentage is (default - min) / (max - min): 100 in 0..200 is 50, 3 in 0..10 is 30, and
    // 20 in 0..80 is 25. A range whose ends are equal would divide by zero, so it gives 0.
    const Row rows[] = {
        {R"("opacity": {"min": 0, "max": 200, "default": 100})", "OBJ1_OPACITY", 50},
        {R"("opacity": {"min": 200, "max": 200, "default": 100})", "OBJ1_OPACITY", 0},
        {R"("radius": {"min": 0, "max": 10, "default": 3})", "OBJ1_RADIUS", 30},
        {R"("w": {"min": 0, "max": 80})", "OBJ1_W", 25},  // the member's own w (20) counts first
    };
    DriverScene scene;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.declared);
        // In the member's last line, "{{" prints one brace, "{}" takes the declared field, and the
        // four closing braces print two: one ends "__qen_dynamic", the other ends the object.
        auto run = templated(scene, fmt::format(R"(
            {{"type": "container", "template": "t", "x": 0, "y": 300, "w": 100, "h": 40}},
            {{"type": "rect", "parent": 0, "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FFFFFF",
              "__qen_dynamic": {{{}}}}})", row.declared));
        const DriverState& state = *run->state;
        ASSERT_EQ(state.templates.size(), 1u);
        ASSERT_EQ(state.templates[0].slots.size(), 1u);
        EXPECT_EQ(state.templates[0].slots[0].name, row.slot);
        EXPECT_EQ(state.templates[0].slots[0].value, row.value);
        // ASSERT comes first so that a missing entry stops the test with a message instead of
        // letting at(0) throw.
        ASSERT_EQ(state.ctx->render_effects.count(0), 1u);
        EXPECT_EQ(state.ctx->render_effects.at(0).size(), 1u);
    }
}

// A member that can move must have a background covering every place it can reach, and its slots
// then travel in effects rather than in the command's own state.
TEST(TemplateMembers, MovingMemberWidensItsBackgroundAndCarriesSlotsInItsEffects) {
    DriverScene scene;
    auto run = templated(scene, R"(
        {"type": "container", "template": "t", "x": 0, "y": 300, "w": 100, "h": 40},
        {"type": "rect", "parent": 0, "x": 10, "y": 5, "w": 20, "h": 10, "bg_color": "#FFFFFF",
         "dynamic_color": true, "__qen_dynamic": {"x": {"min": 0, "max": 40}}})");
    const DriverState& state = *run->state;
    ASSERT_EQ(state.templates.size(), 1u);
    const auto& slots = state.templates[0].slots;
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].name, "OBJ1_X");
    // A position slot keeps the plain coordinate, the member's own x of 10. As a percentage of
    // 0..40 it would have been 25, as opacity, radius and width are stored.
    EXPECT_EQ(slots[0].value, 10);
    EXPECT_EQ(slots[1].name, "OBJ1_COLOR");
    const auto* fill = std::get_if<FillRect>(&state.commands.at(0).params);
    ASSERT_NE(fill, nullptr);
    // x runs from 0 to 40 and the member is 20 wide, so the box spans 0 to 40 + 20 = 60. Nothing
    // moves vertically, so y stays 5 to 5 + 10 = 15.
    EXPECT_EQ(fill->box, (Box{0, 5, 60, 15}));
    // The fill names no slot itself, although the color is dynamic. The color slot is found
    // through the effect list below.
    EXPECT_FALSE(fill->state.has_value());
    const auto& kinds = state.ctx->codes().render_effect_kind;
    // The first number of an effect is its slot and the last two are its range. The color effect
    // (slot 1) comes before the translation (slot 0), so the order of effects is not the order of
    // slots.
    EXPECT_EQ(state.ctx->render_effects.at(0),
              (std::vector<RenderEffect>{{1, kinds.color, 0, 0, 0}, {0, kinds.translate_x, 0, 0, 40}}));
}

// The shape has no name and nothing dynamic, so the template records the area its drawing covers,
// shadow included.
TEST(TemplateMembers, UnnamedMemberAndShadowGiveDecorationBounds) {
    DriverScene scene;
    auto run = templated(scene, R"(
        {"type": "container", "template": "t", "x": 0, "y": 300, "w": 100, "h": 40},
        {"type": "shape", "parent": 0, "x": 10, "y": 10, "w": 20, "h": 10, "bg_color": "#FFFFFF",
         "shadow_offset_x": 4, "shadow_offset_y": 4})");
    const DriverState& state = *run->state;
    ASSERT_EQ(state.templates.size(), 1u);
    const TemplateDef& def = state.templates[0];
    // One command for the shadow and one for the shape's fill.
    EXPECT_EQ(def.command_count, 2);
    ASSERT_TRUE(def.decoration_bounds.has_value());
    // The shape covers x 10..30 and y 10..20, and a shadow offset of 4 extends that to 34 and 24.
    // The checks are inequalities, so bounds that are larger still pass.
    EXPECT_LE(def.decoration_bounds->x1, 10);
    EXPECT_GE(def.decoration_bounds->x2, 34);
    EXPECT_GE(def.decoration_bounds->y2, 24);
}

// The same image is lowered with different keys, to pin down which blit it becomes and which slots
// it asks for.
TEST(TemplateMembers, ImagesPickTheirBlitAndSlots) {
    struct Row {
        std::string_view keys;
        scene::ir::DrawKind kind;
        std::vector<std::string> slots;
        // Empty when the blit reads no slot itself. The rotation row has a slot but an empty
        // state, because a rotation is carried by a render effect.
        std::optional<std::uint16_t> state;  // of the blit
    };
    // A fixed opacity of 128 switches to the alpha blit without using a slot. "contain" and a
    // rotation both need the fitting blit, while "fill" stays with the plain opaque one. A dynamic
    // image gives the RESOURCE slot, numbered 0, whichever blit is picked.
    const Row rows[] = {
        {"", scene::ir::DrawKind::blit_opaque, {}, std::nullopt},
        {R"(, "image_opacity": 128)", scene::ir::DrawKind::blit_alpha, {}, std::nullopt},
        {R"(, "dynamic_image": true)", scene::ir::DrawKind::blit_opaque, {"PIC_RESOURCE"}, 0},
        {R"(, "fit": "fill")", scene::ir::DrawKind::blit_opaque, {}, std::nullopt},
        {R"(, "fit": "contain", "dynamic_image": true)", scene::ir::DrawKind::blit_image_fit, {"PIC_RESOURCE"}, 0},
        {R"(, "rotation": 30)", scene::ir::DrawKind::blit_image_fit, {"PIC_ROTATION"}, std::nullopt},
    };
    DriverScene scene;
    // Written once before the loop, since every row's scene names the same file.
    scene.write("pic.png", content::test::solid_png({10, 20, 30}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        auto run = templated(scene, fmt::format(R"(
            {{"type": "container", "template": "t", "x": 0, "y": 300, "w": 40, "h": 40}},
            {{"type": "image", "parent": 0, "x": 2, "y": 3, "w": 4, "h": 4, "image": "pic.png", "name": "pic"{}}})",
                                                row.keys));
        const DriverState& state = *run->state;
        EXPECT_FALSE(state.has_error()) << run->reported().dump();
        ASSERT_EQ(state.templates.size(), 1u);
        std::vector<std::string> names;
        for (const TemplateSlot& slot : state.templates[0].slots) names.push_back(slot.name);
        EXPECT_EQ(names, row.slots);
        // The container has no background, so the image's blit is the single command.
        ASSERT_EQ(state.commands.size(), 1u);
        const DrawCommand& command = state.commands[0];
        EXPECT_EQ(command.kind(), row.kind);
        // The command's parameters are a variant, and the lambda is compiled for each alternative.
        // The `requires` test lets through only those with both a state and a resource reference,
        // so types without these fields still compile and fail at run time instead. The box is (2,
        // 3) to (2 + 4, 3 + 4).
        std::visit(
            [&row](const auto& params) {
                if constexpr (requires { params.state; params.res_ref; }) {
                    EXPECT_EQ(params.box, (Box{2, 3, 6, 7}));
                    EXPECT_EQ(params.state, row.state);
                } else {
                    ADD_FAILURE() << "not a blit";
                }
            },
            command.params);
    }
}

// With a bounded rotation, the slot holds the start angle as a percentage plus the range in
// degrees, and the effect repeats that range.
TEST(TemplateMembers, RotatedImageCarriesItsSlotInARotationEffect) {
    DriverScene scene;
    scene.write("pic.png", content::test::solid_png({10, 20, 30}));
    auto run = templated(scene, R"(
        {"type": "container", "template": "t", "x": 0, "y": 300, "w": 40, "h": 40},
        {"type": "image", "parent": 0, "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png", "rotation": 0,
         "__qen_dynamic": {"rotation": {"min": -90, "max": 90, "default": 45}}, "position_x": 0.0})");
    const DriverState& state = *run->state;
    EXPECT_FALSE(state.has_error()) << run->reported().dump();
    ASSERT_EQ(state.templates.size(), 1u);
    const TemplateSlot& slot = state.templates[0].slots.at(0);
    EXPECT_EQ(slot.name, "OBJ1_ROTATION");
    EXPECT_EQ(slot.kind, TemplateSlotKind::rotation);
    // (45 + 90) / 180 = 0.75. The declared default is used rather than the member's own "rotation"
    // of 0, which would have given 50.
    EXPECT_EQ(slot.value, 75);  // 45 within -90..90
    EXPECT_EQ(slot.rotation_min, -90);
    EXPECT_EQ(slot.rotation_max, 90);
    // The member has no "fit" key: its rotation alone leads to the fitting blit.
    const auto* fit = std::get_if<BlitImageFit>(&state.commands.at(0).params);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->position_x, 0);
    // position_y is not given in the scene and comes out as 128, while the explicit position_x of
    // 0.0 gives 0.
    EXPECT_EQ(fit->position_y, 128);
    EXPECT_EQ(state.ctx->render_effects.at(0),
              (std::vector<RenderEffect>{{0, state.ctx->codes().render_effect_kind.image_rotation, 0, -90, 90}}));
}

// The whole name must match apart from letter case: a prefix such as "BUBBLE" or a trailing space
// finds nothing. Two slots here share the name BUBBLE_X, and the first one wins, giving 0 and not
// 2. A failed search, or an empty list, gives kNone16.
TEST(TemplateSlots, FoundByNameIgnoringAsciiCaseOnly) {
    std::vector<TemplateSlot> slots(3);
    slots[0].name = "BUBBLE_X";
    slots[0].slot = 0;
    slots[1].name = "MESSAGE_TEXT_TEXT";
    slots[1].slot = 1;
    slots[2].name = "BUBBLE_X";
    slots[2].slot = 2;
    EXPECT_EQ(find_slot_by_name(slots, "bubble_x"), 0);
    EXPECT_EQ(find_slot_by_name(slots, "Message_Text_Text"), 1);
    EXPECT_EQ(find_slot_by_name(slots, "BUBBLE"), kNone16);
    EXPECT_EQ(find_slot_by_name(slots, "BUBBLE_X "), kNone16);
    EXPECT_EQ(find_slot_by_name({}, "BUBBLE_X"), kNone16);
}

// The count is ceil(viewport_h / pitch) + 3 spare rows, times the columns, and at most 65535.
TEST(TemplateRows, RecycledRowsSaturateBeforeTheCap) {
    struct Row {
        // Height and pitch are signed 64-bit, so the table can hold negative values and heights
        // just past 32 bits.
        std::int64_t viewport_h;
        std::int64_t pitch;
        std::uint32_t columns;
        std::uint32_t rows;
    };
    // For 201 / 40 the division rounds up to 6, and 6 + 3 = 9. For 262140 / 4 the quotient is
    // exactly 65535, so the three spare rows are what push it over the cap. With 0xFFFF columns
    // the product no longer fits in 32 bits, and a wrapped result could have come out as a small,
    // plausible count.
    const Row rows[] = {
        {200, 40, 1, 8},            // ceil(200 / 40) + 3
        {201, 40, 1, 9},
        {200, 40, 3, 24},           // a grid's rows times its columns
        {200, 0, 3, 0},             // no pitch, no rows
        {200, -5, 1, 0},
        {0, 40, 1, 3},              // an empty viewport still gets the spare rows
        {-1, 40, 1, 3},
        {0x1'0000'0000, 40, 1, 3},  // a viewport beyond 32 bits counts as empty
        {0xFFFF'FFFF, 1, 1, 65535},
        {0xFFFF'FFFF, 1, 0xFFFF, 65535},  // past 32 bits: saturated, never wrapped below the cap
        {262'140, 4, 1, 65535},
    };
    for (const Row& row : rows) {
        // The arguments are printed on failure, since the rows have no names of their own.
        EXPECT_EQ(recycled_rows(row.viewport_h, row.pitch, row.columns), row.rows)
            << row.viewport_h << " / " << row.pitch << " x " << row.columns;
    }
}

// The plain name "row" is tried first, then the number passed in is appended, then a counter
// starting at 2. With "row", "row_4" and "row_4_2" taken, the next free one is "row_4_3".
TEST(TemplateRows, UniqueRowNames) {
    std::vector<TemplateDef> defs;
    EXPECT_EQ(unique_row_template_name(defs, 4), "row");
    defs.push_back(TemplateDef{.name = "row"});
    EXPECT_EQ(unique_row_template_name(defs, 4), "row_4");
    defs.push_back(TemplateDef{.name = "row_4"});
    defs.push_back(TemplateDef{.name = "row_4_2"});
    EXPECT_EQ(unique_row_template_name(defs, 4), "row_4_3");
}

// The list is object 3, after the two objects of kRowTemplate and the root "other". Binding it to
// "row" raises that definition's instances from 1 to the recycled row count, while the template no
// list uses stays at 1.
TEST(TemplateRepeaters, NamedListTakesItsDefinitionAndRaisesItsInstances) {
    DriverScene scene;
    auto run = templated(scene, fmt::format(R"({},
        {{"type": "container", "template": "other", "x": 0, "y": 600, "w": 100, "h": 30, "bg_color": "#FFFFFF"}},
        {{"type": "list", "x": 0, "y": 0, "w": 200, "h": 200, "row_template": "row", "item_height": 40}})",
                                            kRowTemplate));
    const DriverState& state = *run->state;
    EXPECT_FALSE(state.has_error()) << run->reported().dump();
    ASSERT_EQ(state.templates.size(), 2u);
    EXPECT_EQ(state.templates[0].max_instances, 8);  // ceil(200 / 40) + 3
    EXPECT_EQ(state.templates[1].max_instances, 1);
    ASSERT_EQ(state.ctx->repeater_templates.size(), 1u);
    EXPECT_EQ(state.ctx->repeater_templates[0].template_id, std::optional<std::uint16_t>(0));
}

// Two roots of one name would be two definitions of one template: the
// second is refused, naming the first, before anything is lowered.
TEST(TemplateRepeaters, ASecondRootOfOneNameIsRefused) {
    // This calls scene.run directly because templated() expects the earlier phases to succeed, and
    // here they must stop. The second root is object 2, as kRowTemplate supplies objects 0 and 1.
    DriverScene scene;
    const auto run = scene.run(scene_of(fmt::format(R"({},
        {{"type": "container", "template": "row", "x": 0, "y": 600, "w": 100, "h": 30, "bg_color": "#FFFFFF"}},
        {{"type": "list", "x": 0, "y": 0, "w": 200, "h": 200, "row_template": "row", "item_height": 40}})",
                                                    kRowTemplate)),
                               Phase::page_copies);
    EXPECT_FALSE(run->went_on);
    const auto reported = run->reported();
    // One finding in all: the list that refers to the doubled name adds none of its own.
    ASSERT_EQ(reported.size(), 1u) << reported.dump();
    EXPECT_EQ(reported[0].at("code"), "QENC-RS-TEMPLATE-DUPLICATE");
    EXPECT_EQ(reported[0].at("path"), "$.objects[2].template");
    EXPECT_EQ(reported[0].at("objectIndex"), 2);
    EXPECT_EQ(reported[0].at("message"),
              "$.objects[2].template: template \"row\" is already declared at $.objects[0].template; give each "
              "template a name of its own");
}

// Three cells of 100 with two gaps of 10 need 320, so a viewport of 320 fits exactly and 319 is
// one short. The geometry, slots and instance count are checked for both widths, because they are
// filled in even when the size error is reported.
TEST(TemplateRepeaters, GridCellsFillTheirSlotsAndGeometry) {
    DriverScene scene;
    for (const int viewport : {319, 320}) {
        SCOPED_TRACE(viewport);
        auto run = templated(scene, fmt::format(R"(
            {{"type": "container", "template": "cell", "x": 0, "y": 500, "w": 100, "h": 50}},
            {{"type": "label", "parent": 0, "x": 0, "y": 0, "w": 100, "h": 20, "text": "a", "name": "caption"}},
            {{"type": "grid", "x": 0, "y": 0, "w": {}, "h": 100, "cell_template": "cell", "column_count": 3,
              "column_gap": 10, "row_gap": 5}})", viewport));
        const DriverState& state = *run->state;
        const auto& grid = state.ctx->repeater_templates.at(0);
        ASSERT_TRUE(grid.grid.has_value());
        EXPECT_EQ(grid.grid->cell_width, 100);
        EXPECT_EQ(grid.grid->cell_height, 50);
        // The slots come from the cell's members: the caption label gives text slot 0, and with no
        // dynamic image in the cell there is no resource slot.
        EXPECT_EQ(grid.grid->text_slot, 0);
        EXPECT_EQ(grid.grid->resource_slot, kNone16);
        // This is the cell's own height. The row gap of 5 is not part of it, but it does count in
        // the pitch of 55 used for the instances below.
        EXPECT_EQ(grid.row_height, 50);
        EXPECT_EQ(state.templates.at(0).max_instances, 15);  // (ceil(100 / 55) + 3) x 3
        // The error is expected for the narrow viewport alone.
        EXPECT_EQ(state.has_error(), viewport == 319);
    }
}

// A message list looks for slots with fixed names in its row template, and mixed-case member names
// such as "Message_Text" must still be found.
TEST(TemplateRepeaters, MessageListFindsItsSemanticSlotsInAnyCase) {
    DriverScene scene;
    // The bubble gives four slots (x, w, h, color) and the label two, six in all. The limit is set
    // to 8 so that the check on state slots does not report and the binding can be tested alone.
    auto run = templated(scene, R"(
        {"type": "container", "template": "msg", "x": 0, "y": 500, "w": 300, "h": 40},
        {"type": "rect", "parent": 0, "x": 0, "y": 0, "w": 20, "h": 20, "name": "bubble",
         "bg_color": "#FFFFFF", "dynamic_color": true,
         "__qen_dynamic": {"x": {"min": 0, "max": 100}, "w": {"min": 10, "max": 200}, "h": {"min": 10, "max": 40}}},
        {"type": "label", "parent": 0, "x": 4, "y": 4, "w": 100, "h": 20, "text": "m", "name": "Message_Text",
         "dynamic_color": true},
        {"type": "message_list", "x": 0, "y": 0, "w": 300, "h": 200, "row_template": "msg", "item_height": 40})",
                         [](LowerInputs& in) { in.limits.instance_states_per_slot = 8; });
    const DriverState& state = *run->state;
    EXPECT_FALSE(state.has_error()) << run->reported().dump();
    const auto& bubbles = state.ctx->repeater_templates.at(0).bubbles;
    ASSERT_TRUE(bubbles.has_value());
    // Slots are numbered in member order. Within the label the color comes before the text, which
    // is why text_slot is 5 and text_color_slot is 4.
    EXPECT_EQ((std::vector<std::uint16_t>{bubbles->bubble_x_slot, bubbles->bubble_w_slot, bubbles->bubble_h_slot,
                                          bubbles->bubble_color_slot, bubbles->text_slot, bubbles->text_color_slot}),
              (std::vector<std::uint16_t>{0, 1, 2, 3, 5, 4}));
}

// A list that names no template gets a one-line text row of its own. These rows are numbered after
// all the declared roots, the dropped one included.
TEST(TemplateRepeaters, UnnamedListsGetRowTemplatesAfterEveryRoot) {
    DriverScene scene;
    auto run = templated(scene, R"(
        {"type": "container", "template": "a", "x": 0, "y": 300, "w": 50, "h": 20, "bg_color": "#FFFFFF"},
        {"type": "container", "template": "b", "x": 0, "y": 300, "w": 50, "h": 20},
        {"type": "container", "template": "c", "x": 0, "y": 300, "w": 50, "h": 20, "bg_color": "#FFFFFF"},
        {"type": "list", "x": 0, "y": 0, "w": 100, "h": 50, "item_height": 20, "items": ["a", "b", "c", "d"]},
        {"type": "list", "x": 100, "y": 0, "w": 100, "h": 50, "item_height": 20, "items": ["a", "b", "c", "d"]})");
    const DriverState& state = *run->state;
    ASSERT_EQ(state.ctx->repeater_templates.size(), 2u);
    // Roots a, b and c use ids 0 to 2, although b draws nothing, so the two lists get 3 and 4.
    EXPECT_EQ(state.ctx->repeater_templates[0].template_id, std::optional<std::uint16_t>(3));
    EXPECT_EQ(state.ctx->repeater_templates[1].template_id, std::optional<std::uint16_t>(4));
    // a, c and the two text rows. With b left out, the first text row is at position 2 while its
    // id is 3.
    ASSERT_EQ(state.templates.size(), 4u);
    const TemplateDef& first = state.templates[2];
    const TemplateDef& second = state.templates[3];
    EXPECT_EQ(first.name, "row");
    // "row" is already taken by the first list, so the second adds its template id.
    EXPECT_EQ(second.name, "row_4");
    EXPECT_EQ(first.id, 3);
    EXPECT_EQ(second.id, 4);
    EXPECT_EQ(first.command_count, 1);
    EXPECT_EQ(first.max_instances, 6);  // ceil(50 / 20) + 3
    // The row takes its width and left edge from the list and its height from item_height, so the
    // second one starts at x = 100.
    EXPECT_EQ((std::vector<std::uint16_t>{first.w, first.h, first.viewport_x, first.viewport_w, first.row_height}),
              (std::vector<std::uint16_t>{100, 20, 0, 100, 20}));
    EXPECT_EQ(second.viewport_x, 100);
    ASSERT_EQ(first.slots.size(), 1u);
    // There is no member whose name could serve as a prefix, so the slot is just called TEXT.
    EXPECT_EQ(first.slots[0].name, "TEXT");
    EXPECT_EQ(first.slots[0].kind, TemplateSlotKind::text);
    EXPECT_EQ(first.has_text_slot, 1);
    // Both text rows draw one command each and come last, so the first row's command is the second
    // from the end.
    const auto* run_command = std::get_if<DrawGlyphRun>(&state.commands.at(state.commands.size() - 2).params);
    ASSERT_NE(run_command, nullptr);
    EXPECT_EQ(run_command->box, (Box{0, 0, 100, 20}));
    EXPECT_EQ(run_command->state, std::optional<std::uint16_t>(0));
    // A text row's command belongs to the list itself, here object 4. That this equals the
    // template's id is a coincidence of this scene.
    EXPECT_EQ(state.command_owners.back(), 4u);
}

// Every finding of the template phase, byte for byte.
TEST(TemplateDiagnostics, CodesAndMessages) {
    // Each row is a small scene that must pass the earlier phases and then give exactly the listed
    // findings in the template phase.
    DriverScene scene;
    struct Row {
        std::string name;
        std::string objects;
        std::function<void(LowerInputs&)> configure;
        // The full list in order: an additional finding fails the row as much as a missing one
        // does.
        std::vector<diagnostics::Diagnostic> expected;
    };
    // Path, object and property default to empty because several of the findings carry only a code
    // and a message.
    const auto error = [&scene](std::string_view code, std::string_view message, std::string_view path = {},
                                std::optional<std::uint32_t> object = std::nullopt, std::string_view property = {}) {
        return scene.located("error", code, message, path, object, property);
    };
    constexpr std::string_view kImageRoot =
        R"({"type": "container", "template": "pic", "x": 0, "y": 500, "w": 40, "h": 40})";
    // In "row size" the list is 180 wide and the row 200. In "capacity" the viewport needs
    // ceil(200 / 40) + 3 = 8 rows, one over the limit of 7. In "enabled owners" one list sits
    // inside the disabled container and the other has no such parent, so one shared hit cannot
    // follow both. The two "empty" rows cover a root without members and, for the grid, a repeater
    // declared before its template.
    const std::vector<Row> rows = {
        {"morph", fmt::format(R"({}, {{"type": "image", "parent": 0, "x": 0, "y": 0, "w": 10, "h": 10,
             "image": "a.png", "morph": 1}})", kImageRoot), {},
         {error("QENC-RS-VECTOR-MORPH",
                "template SVG morphing and canvas layout are not supported; use a named scene image")}},
        {"fit", fmt::format(R"({}, {{"type": "image", "parent": 0, "x": 0, "y": 0, "w": 10, "h": 10,
             "image": "a.png", "fit": "zoom"}})", kImageRoot), {},
         {error("QENC-RS-IMAGE-FIT", "unsupported image fit: zoom", "$.objects[1].fit", 1, "fit")}},
        {"tint", fmt::format(R"({}, {{"type": "image", "parent": 0, "x": 0, "y": 0, "w": 10, "h": 10,
             "image": "a.png", "tint": "#FFFFFF"}})", kImageRoot), {},
         {error("QENC-RS-VECTOR-TINT",
                "template SVG images use source colors; use a named scene image for runtime tint updates")}},
        {"unknown template", R"({"type": "list", "x": 0, "y": 0, "w": 200, "h": 200, "row_template": "nope",
             "item_height": 40})", {},
         {error("QENC-RS-TEMPLATE-REF", "object 0 references unknown template nope")}},
        {"names match exactly", fmt::format(R"({}, {{"type": "list", "x": 0, "y": 0, "w": 200, "h": 200,
             "row_template": "ROW", "item_height": 40}})", kRowTemplate), {},
         {error("QENC-RS-TEMPLATE-REF", "object 2 references unknown template ROW")}},
        // A declared template that draws nothing has no definition, but it is not unknown.
        {"empty row template", R"({"type": "container", "template": "blank", "x": 0, "y": 500, "w": 200, "h": 40},
             {"type": "list", "x": 0, "y": 0, "w": 200, "h": 200, "row_template": "blank", "item_height": 40})", {},
         {error("QENC-RS-TEMPLATE-REF",
                "object 1 references empty template blank: it is declared, but none of its objects draws anything",
                "$.objects[1].row_template", 1, "row_template")}},
        {"empty cell template", R"({"type": "grid", "x": 0, "y": 0, "w": 300, "h": 100, "cell_template": "cell",
              "column_count": 3},
             {"type": "container", "template": "cell", "x": 0, "y": 500, "w": 100, "h": 50},
             {"type": "shape", "parent": 1, "x": 0, "y": 0, "w": 0, "h": 10, "bg_color": "#FFFFFF"})", {},
         {error("QENC-RS-TEMPLATE-REF",
                "object 0 references empty template cell: it is declared, but none of its objects draws anything",
                "$.objects[0].cell_template", 0, "cell_template")}},
        {"grid too wide", R"({"type": "container", "template": "cell", "x": 0, "y": 500, "w": 100, "h": 50,
             "bg_color": "#FFFFFF"},
             {"type": "grid", "x": 0, "y": 0, "w": 319, "h": 100, "cell_template": "cell", "column_count": 3,
              "column_gap": 10})", {},
         {error("QENC-RS-GRID-TEMPLATE-SIZE", "grid cell template cell does not fit viewport")}},
        {"row size", fmt::format(R"({}, {{"type": "list", "x": 0, "y": 0, "w": 180, "h": 200,
             "row_template": "row", "item_height": 40}})", kRowTemplate), {},
         {error("QENC-RS-ROW-TEMPLATE-SIZE", "template row size 200x40 does not match viewport row")}},
        {"message slots", R"({"type": "container", "template": "msg", "x": 0, "y": 500, "w": 300, "h": 40,
             "bg_color": "#FFFFFF"},
             {"type": "message_list", "x": 0, "y": 0, "w": 300, "h": 200, "row_template": "msg",
              "item_height": 40})", {},
         {error("QENC-RS-MESSAGE-TEMPLATE-SLOTS", "message template msg is missing required semantic slots")}},
        {"text slots", fmt::format(R"({}, {{"type": "list", "x": 0, "y": 0, "w": 200, "h": 200,
             "row_template": "row", "item_height": 40}})", kRowTemplate),
         [](LowerInputs& in) { in.limits.list_text_slots = 0; },
         {error("QENC-RS-TEMPLATE-TEXT-SLOTS", "template row has 1 dynamic text slots; runtime limit is 0")}},
        {"capacity", fmt::format(R"({}, {{"type": "list", "x": 0, "y": 0, "w": 200, "h": 200,
             "row_template": "row", "item_height": 40}})", kRowTemplate),
         [](LowerInputs& in) { in.limits.list_max_slots = 7; },
         {error("QENC-RS-TEMPLATE-CAPACITY",
                "$.objects[2].item_height: viewport needs 8 recycled rows, runtime limit is 7; increase "
                "item_height or reduce viewport height",
                "$.objects[2].item_height")}},
        {"state slots", std::string(kRowTemplate), [](LowerInputs& in) { in.limits.instance_states_per_slot = 0; },
         {error("QENC-RS-TEMPLATE-STATE-SLOTS", "template row has 1 state slots, runtime limit is 0")}},
        {"enabled owners", R"({"type": "container", "x": 0, "y": 0, "w": 200, "h": 100, "enabled": false},
             {"type": "container", "template": "row", "x": 0, "y": 500, "w": 200, "h": 40},
             {"type": "shape", "parent": 1, "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FFFFFF",
              "callback": "tap"},
             {"type": "list", "parent": 0, "x": 0, "y": 0, "w": 200, "h": 80, "row_template": "row",
              "item_height": 40},
             {"type": "list", "x": 0, "y": 120, "w": 200, "h": 80, "row_template": "row", "item_height": 40})",
         {},
         {error("QENC-RS-TEMPLATE-ENABLED-OWNER", "template row is shared by controls with different enabled owners")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto run = scene.run(scene_of(row.objects), Phase::page_copies, row.configure);
        // A scene stopped earlier would leave nothing for the template phase to report, so the row
        // cannot continue.
        ASSERT_TRUE(run->went_on) << run->reported().dump();
        // Findings of earlier phases stay in the same list, so the count is taken before the
        // template phase adds to it.
        const std::size_t before = run->state->diagnostics.size();
        EXPECT_FALSE(lower_templates(*run->state));
        EXPECT_EQ(added(*run->state, before), qenc::test::scene::reported(row.expected));
    }
}

// Running out of room for a default text is reported, but the template and its slot are kept so
// that later slot numbers do not depend on the failure.
TEST(TemplateDiagnostics, FullTextPoolStillGivesTheTextSlot) {
    DriverScene scene;
    auto run = scene.run(scene_of(kRowTemplate), Phase::page_copies);
    ASSERT_TRUE(run->went_on);
    DriverState& state = *run->state;
    // Every index below 65535 taken: the pool refuses a new text.
    for (std::size_t i = 0; state.resources->intern_text_default(fmt::format("t{}", i)); ++i) {
    }
    const std::size_t before = state.diagnostics.size();
    EXPECT_FALSE(lower_templates(state));
    // The message names the member, TITLE, and not the slot TITLE_TEXT.
    EXPECT_EQ(added(state, before),
              qenc::test::scene::reported({scene.located(
                  "error", "QENC-RS-TEXT-DEFAULT-CAPACITY",
                  "template text default for TITLE exceeds the QSB text-default pool", "")}));
    ASSERT_EQ(state.templates.size(), 1u);
    EXPECT_EQ(state.templates[0].slots.at(0).name, "TITLE_TEXT");
    // kNone16 marks that the slot has no default text to show.
    EXPECT_EQ(state.templates[0].slots.at(0).text_default, kNone16);
}

// "missing.png" is not written to the scene's folder. The earlier phases still go on, and the
// problem is reported once the template phase needs the image.
TEST(TemplateDiagnostics, UnreadableImageSourceOfAFittedMember) {
    DriverScene scene;
    auto run = scene.run(scene_of(R"({"type": "container", "template": "pic", "x": 0, "y": 500, "w": 40, "h": 40},
        {"type": "image", "parent": 0, "x": 0, "y": 0, "w": 10, "h": 10, "image": "missing.png", "fit": "contain"})"),
                         Phase::page_copies);
    ASSERT_TRUE(run->went_on);
    const std::size_t before = run->state->diagnostics.size();
    EXPECT_FALSE(lower_templates(*run->state));
    const json::Value reported = added(*run->state, before);
    ASSERT_EQ(reported.size(), 1u);
    // Code and path are checked by themselves, leaving the wording of the message open.
    EXPECT_EQ(reported[0]["code"], "QENC-RS-IMAGE");
    EXPECT_EQ(reported[0]["path"], "$.objects[1].image");
    // The image was the template's only source of drawing, so without it there is no command and
    // hence no definition.
    EXPECT_TRUE(run->state->templates.empty());
}

// Both lists sit in the disabled container, object 0, so the row's hit has a single enabled owner.
// Its action list then starts with a guard on that owner, followed by the member's own call.
TEST(TemplateOwners, SharedOwnerGuardsEveryTemplateHit) {
    DriverScene scene;
    auto run = templated(scene, R"(
        {"type": "container", "x": 0, "y": 0, "w": 200, "h": 100, "enabled": false, "callback": "panel"},
        {"type": "container", "template": "row", "x": 0, "y": 500, "w": 200, "h": 40},
        {"type": "shape", "parent": 1, "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FFFFFF", "callback": "tap"},
        {"type": "list", "parent": 0, "x": 0, "y": 0, "w": 200, "h": 40, "row_template": "row", "item_height": 40},
        {"type": "list", "parent": 0, "x": 0, "y": 50, "w": 200, "h": 40, "row_template": "row",
         "item_height": 40})");
    const DriverState& state = *run->state;
    EXPECT_FALSE(state.has_error()) << run->reported().dump();
    const context::DynamicLowerContext& ctx = *state.ctx;
    const TemplateDef& def = state.templates.at(0);
    // A definition refers to its hits by a first index and a count into the context's shared list,
    // where the panel's hit is already at 0.
    ASSERT_EQ(def.hit_count, 1);
    const scene::ir::HitEntry& hit = ctx.hits.at(def.first_hit);
    EXPECT_EQ(hit.flags & 1, 1);  // template-local
    // The order matters: the guard has to come before the call for it to hold the call back.
    ASSERT_EQ(hit.action_count, 2);
    const scene::ir::ActionEntry& guard = ctx.actions.at(hit.action_first);
    EXPECT_EQ(guard.action, ctx.codes().action.require_enabled);
    // The target's name is built from the owner's scene index, 0.
    EXPECT_EQ(guard.target_name, std::optional<std::string>("__obj0_enabled"));
    EXPECT_EQ(guard.action_id, hit.action_first);
    // behavior_targets is indexed in step with actions, so the guard's target is at the guard's
    // own position. It points to the slot that holds object 0's enabled value.
    EXPECT_EQ(ctx.behavior_targets.at(hit.action_first).property, ctx.object_enabled_slots.at(0));
    EXPECT_EQ(ctx.actions.at(hit.action_first + 1).action, ctx.codes().action.call);
    // The panel's own hit, before the template's, keeps its actions where they were.
    const scene::ir::HitEntry& panel = ctx.hits.at(0);
    EXPECT_EQ(panel.object, 0u);
    EXPECT_LT(panel.action_first, hit.action_first);
    // An action added without its target, or the reverse, would shift every later pair, so the two
    // lists must stay the same length.
    EXPECT_EQ(ctx.actions.size(), ctx.behavior_targets.size());
}

// No repeater uses "row", so its owner is found from the root's own parent, object 0. "quiet" is
// shared by a list inside that container and one outside it, which is an error for a template with
// hits, but it has none and so passes.
TEST(TemplateOwners, UnusedTemplateFollowsItsRootsOwnerAndHitlessTemplatesAreNotExamined) {
    DriverScene scene;
    auto run = templated(scene, R"(
        {"type": "container", "x": 0, "y": 0, "w": 200, "h": 100, "enabled": true},
        {"type": "container", "template": "row", "parent": 0, "x": 0, "y": 500, "w": 200, "h": 40},
        {"type": "shape", "parent": 1, "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FFFFFF", "callback": "tap"},
        {"type": "container", "template": "quiet", "x": 0, "y": 500, "w": 200, "h": 40, "bg_color": "#FFFFFF"},
        {"type": "list", "parent": 0, "x": 0, "y": 0, "w": 200, "h": 40, "row_template": "quiet",
         "item_height": 40},
        {"type": "list", "x": 0, "y": 50, "w": 200, "h": 40, "row_template": "quiet", "item_height": 40})");
    const DriverState& state = *run->state;
    EXPECT_FALSE(state.has_error()) << run->reported().dump();
    const context::DynamicLowerContext& ctx = *state.ctx;
    const scene::ir::HitEntry& hit = ctx.hits.at(state.templates.at(0).first_hit);
    // The guard and the call, as for a template that is used by repeaters.
    ASSERT_EQ(hit.action_count, 2);
    EXPECT_EQ(ctx.actions.at(hit.action_first).target_name, std::optional<std::string>("__obj0_enabled"));
}

}  // namespace
}  // namespace qenc::lower::test
