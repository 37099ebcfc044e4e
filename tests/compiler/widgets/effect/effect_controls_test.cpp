/*
 * Checks how charging orbs, effects, carousels and flip cards are lowered into state slots, render
 * effects and draw commands. Each row is a JSON fragment that lower_at completes and lowers on its
 * own, against pictures written once per test. The first test fixes which slots are registered and
 * in what order, the second their initial values, maxima and the commands they drive, and the
 * third the default periods. Slot numbers are looked up by name after lowering, so the tables hold
 * parameter names instead of numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/effect/effect_support.hpp"
#include "lowering/context/ir.hpp"
#include "widgets/effect_controls/effect_controls.hpp"

namespace qenc::effect_controls {
namespace {

using scene::ir::DrawProcedural;
using scene::ir::RenderEffect;
using scene::ir::StateValueKind;
using effect::test::kAt;
using effect::test::lower_at;
using effect::test::write_pictures;
using widgets::test::Lowered;
using widgets::test::WidgetScene;

// These fragments carry no braces or outer commas, so a row that joins several of them supplies
// the ", " itself. The picture names are for scenes on which write_pictures(scene, 3) has run.
const std::string kIcons3 = R"("icons": ["p0.svg", "p1.svg", "p2.svg"])";
const std::string kFaces = R"("front": "p0.svg", "back": "p1.svg")";
// One alternative group with as many pictures as kIcons3, in reverse order.
const std::string kGroup3 = R"("image_sets": [["p2.svg", "p1.svg", "p0.svg"]])";

// Builds the full slot names in the order given; with kAt equal to 4, "opacity" would become
// "__obj4_opacity".
std::vector<std::string> named(std::initializer_list<std::string_view> parameters) {
    std::vector<std::string> out;
    for (const std::string_view parameter : parameters) out.push_back(fmt::format("__obj{}_{}", kAt, parameter));
    return out;
}

// The names are compared as a list, so their order counts too. Tunable parameters come first, in
// the order of the indices listed in the next test, from strength at 0 to image_set at 9. Then
// follow value, phase and playing, which every row registers whether or not runtime_style is set.
TEST(LowerEffectControls, RegistrationOrderFollowsTheParameterIndex) {
    WidgetScene scene;
    write_pictures(scene, 3);
    struct Row {
        std::string object;
        std::vector<std::string> names;
    };
    // Leaving out an option is tested beside naming it: an orb without a style registers the same
    // names as a plasma orb, and an effect without runtime_style keeps just the last three. The
    // plain shimmer has no strength or softness, while its soft and diagonal styles have both.
    const std::vector<Row> rows{
        {R"("type": "charging_orb", "style": "plasma", "runtime_style": true)",
         named({"strength", "softness", "ripple", "particles", "period_ms", "opacity", "fg_color", "value", "phase",
                "playing"})},
        {R"("type": "charging_orb", "runtime_style": true)",
         named({"strength", "softness", "ripple", "particles", "period_ms", "opacity", "fg_color", "value", "phase",
                "playing"})},
        {R"("type": "charging_orb", "style": "liquid", "runtime_style": true)",
         named({"period_ms", "opacity", "fg_color", "value", "phase", "playing"})},
        {R"("type": "charging_orb", "style": "plasma", "runtime_style": false)", named({"value", "phase", "playing"})},
        {R"("type": "effect", "effect": "pulse", "runtime_style": true)",
         named({"strength", "softness", "period_ms", "opacity", "fg_color", "value", "phase", "playing"})},
        {R"("type": "effect", "effect": "pulse")", named({"value", "phase", "playing"})},
        {R"("type": "effect", "effect": "liquid", "runtime_style": true)",
         named({"period_ms", "opacity", "fg_color", "value", "phase", "playing"})},
        {R"("type": "effect", "effect": "shimmer", "runtime_style": true)",
         named({"period_ms", "opacity", "fg_color", "value", "phase", "playing"})},
        {R"("type": "effect", "effect": "shimmer", "shimmer_style": "soft", "runtime_style": true)",
         named({"strength", "softness", "period_ms", "opacity", "fg_color", "value", "phase", "playing"})},
        {R"("type": "effect", "effect": "shimmer", "shimmer_style": "diagonal", "runtime_style": true)",
         named({"strength", "softness", "period_ms", "opacity", "fg_color", "value", "phase", "playing"})},
        // A ring's glow is tunable unless it is solid, and only with runtime_style.
        {R"("type": "effect", "effect": "ring", "runtime_style": true)",
         named({"strength", "softness", "period_ms", "opacity", "fg_color", "value", "phase", "playing"})},
        {R"("type": "effect", "effect": "ring", "ring_style": "glow", "runtime_style": true)",
         named({"strength", "softness", "period_ms", "opacity", "fg_color", "value", "phase", "playing"})},
        {R"("type": "effect", "effect": "ring", "ring_style": "solid", "runtime_style": true)",
         named({"period_ms", "opacity", "fg_color", "value", "phase", "playing"})},
        {R"("type": "effect", "effect": "ring", "ring_style": "trail")", named({"value", "phase", "playing"})},
        // Image kinds: no colour; the group selector with or without runtime_style.
        {R"("type": "carousel", "runtime_style": true, )" + kIcons3,
         named({"depth", "spacing", "period_ms", "opacity", "value", "phase", "playing"})},
        {R"("type": "carousel", "runtime_style": true, )" + kIcons3 + ", " + kGroup3,
         named({"depth", "spacing", "period_ms", "opacity", "image_set", "value", "phase", "playing"})},
        {R"("type": "carousel", )" + kIcons3 + ", " + kGroup3, named({"image_set", "value", "phase", "playing"})},
        {R"("type": "carousel", "runtime_style": false, )" + kIcons3, named({"value", "phase", "playing"})},
        {R"("type": "flip_card", "runtime_style": true, )" + kFaces,
         named({"depth", "period_ms", "opacity", "value", "phase", "playing"})},
        {R"("type": "flip_card", "image_sets": [["p2.svg", "p0.svg"]], )" + kFaces,
         named({"image_set", "value", "phase", "playing"})},
        // Alternative groups on a kind without pictures are not compiled.
        {R"("type": "effect", "effect": "pulse", "image_sets": [["p0.svg"]])", named({"value", "phase", "playing"})},
    };
    for (const Row& row : rows) {
        // Adds the shared position, size and braces around the row's fragment.
        const Lowered out = lower_at(scene, R"({"x": 0, "y": 0, "w": 64, "h": 64, )" + row.object + "}");
        // Any diagnostic stops the test, so a row that merely lowers with a warning does not count
        // as a success.
        ASSERT_TRUE(out.diagnostics.empty()) << row.object << "\n" << json::to_pretty(out.reported());
        EXPECT_EQ(effect::test::registered_names(out.ctx), row.names) << row.object;
    }
}

// Opacity has two forms. An opaque colour without a backing, or a carousel or flip card without
// one, uses kind 15 with index 7. As soon as the colour is translucent or a backing exists, kind
// 16 is used, with the alpha of the command it drives as maximum. With "#33669940" behind
// "#336699C0" one opacity slot thus drives command 0 with 0x40 and command 1 with 0xC0.
TEST(LowerEffectControls, ValuesMaximaAndRenderEffects) {
    WidgetScene scene;
    write_pictures(scene, 3);
    const auto name = [](std::string_view parameter) { return fmt::format("__obj{}_{}", kAt, parameter); };
    const auto value = StateValueKind::value;
    // One expected render effect, with the parameter name standing in for the slot number that is
    // known only after lowering.
    struct Effect {
        std::string parameter;  // the driving property
        std::uint8_t kind;
        // For kind 15 this holds the parameter's index, for example 6 for period_ms; for kind 16
        // it is 0.
        std::int16_t min;
        // For kind 15 this is 0 except on image_set, where it is the number of alternative groups.
        // For kind 16 it is the alpha that opacity scales.
        std::int16_t max;
    };
    struct Row {
        std::string object;
        // Decides how the initial colour is encoded. Format 1 gives 0xFF0000 for "#FF0000", while
        // format 2 turns "#00FF0080" into 0xFF00FF00: the top byte is full, and the authored alpha
        // 0x80 goes into the opacity effect instead.
        std::uint8_t pixel_format;
        // Each entry gives the name, initial value, value kind, maximum and the commands driven.
        // With a backing, opacity lists {1, 0}, the procedural command first. The maximum of
        // image_set equals the number of alternative groups, so three groups allow 0 to 3, and it
        // starts at 0 unless authored.
        std::vector<effect::test::Registration> runtime;  // before value, phase and playing
        // Keyed by command index. The effects of a command stand in registration order, because
        // the vectors are compared element by element.
        std::map<std::uint32_t, std::vector<Effect>> effects;
    };
    // The procedural command is command 0 without a backing, 1 with one.
    const std::vector<Row> rows{
        {R"("type": "charging_orb", "style": "plasma", "runtime_style": true, "strength": 10, "ripple": 20,
            "particles": 6, "period_ms": 1000, "opacity": 128, "fg_color": "#FF0000")",
         1,
         {{name("strength"), 10, value, 100, {0}},
          {name("softness"), 75, value, 100, {0}},
          {name("ripple"), 20, value, 100, {0}},
          {name("particles"), 6, value, 6, {0}},
          {name("period_ms"), 1000, value, 60000, {0}},
          {name("opacity"), 128, value, 255, {0}},
          {name("fg_color"), 0xFF0000, StateValueKind::color, 0xFFFFFFFF, {0}}},
         {{0,
           {{"strength", 15, 0, 0},
            {"softness", 15, 1, 0},
            {"ripple", 15, 2, 0},
            {"particles", 15, 3, 0},
            {"period_ms", 15, 6, 0},
            {"opacity", 15, 7, 0},
            {"fg_color", 15, 8, 0}}}}},
        // A translucent colour: opacity as an 8-bit factor of its alpha.
        {R"("type": "effect", "effect": "liquid", "runtime_style": true, "fg_color": "#00FF0080")",
         2,
         {{name("period_ms"), 2800, value, 60000, {0}},
          {name("opacity"), 255, value, 255, {0}},
          {name("fg_color"), 0xFF00FF00, StateValueKind::color, 0xFFFFFFFF, {0}}},
         {{0, {{"period_ms", 15, 6, 0}, {"opacity", 16, 0, 0x80}, {"fg_color", 15, 8, 0}}}}},
        // A backing: the opacity drives both commands, each by its own alpha.
        {R"("type": "charging_orb", "style": "liquid", "runtime_style": true, "opacity": 9)",
         0,
         {{name("period_ms"), 2800, value, 60000, {1}},
          {name("opacity"), 9, value, 255, {1, 0}},
          {name("fg_color"), 0x3DFE, StateValueKind::color, 0xFFFFFFFF, {1}}},
         {{0, {{"opacity", 16, 0, 255}}},
          {1, {{"period_ms", 15, 6, 0}, {"opacity", 16, 0, 255}, {"fg_color", 15, 8, 0}}}}},
        {R"("type": "effect", "effect": "shimmer", "runtime_style": true, "bg_color": "#33669940",
            "fg_color": "#336699C0")",
         1,
         {{name("period_ms"), 2800, value, 60000, {1}},
          {name("opacity"), 255, value, 255, {1, 0}},
          {name("fg_color"), 0x336699, StateValueKind::color, 0xFFFFFFFF, {1}}},
         {{0, {{"opacity", 16, 0, 0x40}}},
          {1, {{"period_ms", 15, 6, 0}, {"opacity", 16, 0, 0xC0}, {"fg_color", 15, 8, 0}}}}},
        // Authored values count when they are non-negative integers.
        {R"("type": "carousel", "runtime_style": true, "depth": 0, "spacing": 100, "image_set": 1, )" + kIcons3 +
             ", " + kGroup3,
         1,
         {{name("depth"), 0, value, 100, {0}},
          {name("spacing"), 100, value, 100, {0}},
          {name("period_ms"), 280, value, 60000, {0}},
          {name("opacity"), 255, value, 255, {0}},
          {name("image_set"), 1, value, 1, {0}}},
         {{0,
           {{"depth", 15, 4, 0},
            {"spacing", 15, 5, 0},
            {"period_ms", 15, 6, 0},
            {"opacity", 15, 7, 0},
            {"image_set", 15, 9, 1}}}}},
        {R"("type": "flip_card", "runtime_style": true, "image_sets": [["p2.svg", "p0.svg"], ["p1.svg", "p1.svg"],
            ["p0.svg", "p0.svg"]], )" + kFaces,
         1,
         {{name("depth"), 60, value, 100, {0}},
          {name("period_ms"), 560, value, 60000, {0}},
          {name("opacity"), 255, value, 255, {0}},
          {name("image_set"), 0, value, 3, {0}}},
         {{0, {{"depth", 15, 4, 0}, {"period_ms", 15, 6, 0}, {"opacity", 15, 7, 0}, {"image_set", 15, 9, 3}}}}},
        // The colour of an image kind's backing still follows the opacity.
        {R"("type": "flip_card", "runtime_style": true, "bg_color": "#000000", "fg_color": "#FFFFFF80", )" + kFaces,
         1,
         {{name("depth"), 60, value, 100, {1}},
          {name("period_ms"), 560, value, 60000, {1}},
          {name("opacity"), 255, value, 255, {1, 0}}},
         {{0, {{"opacity", 16, 0, 255}}},
          {1, {{"depth", 15, 4, 0}, {"period_ms", 15, 6, 0}, {"opacity", 16, 0, 0x80}}}}},
    };
    for (const Row& row : rows) {
        const Lowered out =
            lower_at(scene, R"({"x": 0, "y": 0, "w": 64, "h": 64, )" + row.object + "}", row.pixel_format);
        ASSERT_TRUE(out.diagnostics.empty()) << row.object << "\n" << json::to_pretty(out.reported());
        // A copy that can be trimmed below.
        auto registered = effect::test::registrations(out.ctx);
        // The 3 stands for value, phase and playing, whose names the first test checks. This must
        // stop on a mismatch, because resize would otherwise pad a list that is too short.
        ASSERT_EQ(registered.size(), row.runtime.size() + 3) << row.object;
        // Drops those last three, leaving the tunable parameters to compare.
        registered.resize(row.runtime.size());
        EXPECT_EQ(registered, row.runtime) << row.object;

        // Rebuilt for each row, since the slot numbers belong to that row's lowering. Comparing
        // whole maps also catches effects on a command that the row does not list.
        std::map<std::uint32_t, std::vector<RenderEffect>> expected;
        for (const auto& [command, effects] : row.effects) {
            for (const Effect& e : effects) {
                // Looking the slot up by name ties the effect to the registered property; a name
                // without a slot fails at this lookup.
                expected[command].push_back(RenderEffect{out.ctx.state_slots.at(name(e.parameter)), e.kind, 0, e.min,
                                                         e.max});
            }
        }
        EXPECT_EQ(out.ctx.render_effects, expected) << row.object;
        // The procedural command comes last, after the backing if there is one, so back() finds it
        // in both cases.
        EXPECT_EQ(out.commands.back().kind(), scene::ir::DrawKind::draw_procedural) << row.object;
        const auto& command = std::get<DrawProcedural>(out.commands.back().params);
        // Where a colour is registered it is the last tunable parameter. Carousel and flip card
        // rows end with image_set or opacity instead and skip this check.
        if (row.runtime.back().name == name("fg_color")) {
            // The command must start with the same encoded colour as its slot, so that both agree
            // before the slot is ever changed.
            EXPECT_EQ(command.color, row.runtime.back().initial) << row.object;
        }
    }
}

// The three carousel kinds take 280 ms, the flip card 560 and the remaining kinds 2800. The same
// defaults appear as initial period_ms values in the test above wherever a row does not author
// one.
TEST(LowerEffectControls, DefaultPeriodByKind) {
    using effect::ProceduralKind;
    // Written out kind by kind, so a new kind is covered only once it has a row here.
    const std::vector<std::pair<ProceduralKind, std::uint32_t>> rows{
        {ProceduralKind::pulse, 2800},         {ProceduralKind::ring, 2800},
        {ProceduralKind::liquid, 2800},        {ProceduralKind::shimmer, 2800},
        {ProceduralKind::carousel, 280},       {ProceduralKind::energy_orb, 2800},
        {ProceduralKind::fusion_orb, 2800},    {ProceduralKind::carousel_tilt, 280},
        {ProceduralKind::carousel_perspective, 280}, {ProceduralKind::flip_card, 560},
        {ProceduralKind::shimmer_soft, 2800},  {ProceduralKind::shimmer_diagonal, 2800},
    };
    // EXPECT lets the loop go on after a mismatch, and the kind is printed as a number to tell
    // which row failed.
    for (const auto& [kind, period] : rows) EXPECT_EQ(default_period_ms(kind), period) << int(kind);
}

}  // namespace
}  // namespace qenc::effect_controls
