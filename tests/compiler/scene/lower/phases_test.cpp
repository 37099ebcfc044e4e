// The driver's first phases: the scene's screen and objects, the fonts and
// the state the loop writes into, positions and subtree ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "driver_fixture.hpp"
#include "scene/lower/state.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

using qenc::test::scene::objects;
using qenc::test::scene::value;

TEST(LowerScreenTest, ExtentIsAClampedInteger) {
    struct Row {
        const char* scene;
        std::int32_t w;
    };
    // Results stay within 0 to 32767. The third value is 2^64 - 1, too big for a signed 64-bit
    // integer, and still clamps to the top instead of wrapping. 12.0 counts as no integer, because
    // the number's JSON type decides and not its value, and gives 0 like a string or a missing
    // key.
    const Row rows[] = {
        {R"({"w": 320})", 320},
        {R"({"w": 40000})", 32767},
        {R"({"w": 18446744073709551615})", 32767},
        {R"({"w": -5})", 0},
        {R"({"w": 12.5})", 0},
        {R"({"w": 12.0})", 0},
        {R"({"w": "320"})", 0},
        {R"({})", 0},
    };
    for (const Row& row : rows) EXPECT_EQ(screen_extent(value(row.scene), "w"), row.w) << row.scene;
}

TEST(LowerScreenTest, MissingOrNonArrayObjectsLowerAsAnEmptyScene) {
    DriverScene scene;
    // The second scene has objects as a JSON object instead of an array; both go on with an empty
    // list and keep the width.
    for (const char* text : {R"({"w": 10, "h": 10})", R"({"w": 10, "h": 10, "objects": {"a": 1}})"}) {
        auto run = scene.run(text, Phase::positions);
        EXPECT_TRUE(run->went_on) << text;
        EXPECT_TRUE(run->state->objects.empty()) << text;
        EXPECT_EQ(run->state->screen_w, 10) << text;
    }
}

TEST(LowerPrepareTest, TemplateOwnersAreTheObjectsWithATemplateString) {
    // A number, a missing key and an entry that is no object rule out indices 1, 2 and 4.
    const auto list = objects(R"([{"template": "row"}, {"template": 3}, {}, {"template": ""}, 5])");
    EXPECT_EQ(template_string_objects(list), (std::vector<std::size_t>{0, 3}));
}

TEST(LowerSubtreeTest, OneDescendingPass) {
    struct Row {
        const char* objects;
        std::vector<std::size_t> last;
    };
    // Going from the highest index down, each object hands its last index to its parent. In the
    // second row 3 gives 3 to object 1, 2 gives 2 to the root, then 1 gives 3 to object 2, too
    // late for the root. Parents of -1, 0.0 or 9 are no valid links, so those objects end at
    // themselves.
    const Row rows[] = {
        {R"([{}, {"parent": 0}, {"parent": 1}])", {2, 2, 2}},
        // Links to lower indices are not chased further: the root misses d.
        {R"([{}, {"parent": 2}, {"parent": 0}, {"parent": 1}])", {2, 3, 3, 3}},
        {R"([{}, {"parent": -1}, {"parent": 0.0}, {"parent": 9}, "x"])", {0, 1, 2, 3, 4}},
        {R"([])", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(subtree_last_index(objects(row.objects)), row.last) << row.objects;
}

// More actions than their 16-bit field holds doom the scene in the object
// loop: the pass stops there, before the visibility groups, the optimiser
// and the bake, with the field's message.
TEST(LowerPhasesTest, AFieldThatOutgrewItsWidthStopsThePassAtThatObject) {
    std::string events;
    // 70000 is above 65535, the most a 16-bit count can hold; the comma after the last event has
    // to go for the JSON to parse.
    for (int i = 0; i < 70000; ++i) events += R"({"event": "click", "action": "show", "target": 0},)";
    events.pop_back();
    DriverScene scene;
    // The layer comes before the button and the label after it, so that each can show how far the
    // pass got: the layer's group waits for a later step, the label for the next turn of the loop.
    json::Value document = scene.document(fmt::format(R"({{"w": 100, "h": 100, "objects": [
        {{"type": "layer", "x": 0, "y": 0, "w": 50, "h": 50, "bind": "panel", "bind_target": "visible"}},
        {{"type": "button", "x": 60, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000", "events": [{}]}},
        {{"type": "label", "x": 0, "y": 60, "h": 12, "text": "never lowered"}}]}})",
                                                      events));
    LowerInputs inputs{document};
    inputs.file = scene.scene_file();
    DriverState state(inputs);

    EXPECT_FALSE(run_lowering_phases(state));
    std::vector<diagnostics::Diagnostic> errors;
    // Picks out the errors, so that warnings do not affect the count.
    std::ranges::copy_if(state.diagnostics, std::back_inserter(errors), [](const diagnostics::Diagnostic& d) {
        return d.severity == diagnostics::Severity::Error;
    });
    ASSERT_EQ(errors.size(), 1u) << qenc::test::scene::reported(state.diagnostics).dump();
    EXPECT_EQ(errors[0].code, "QENC-RS-CAPACITY");
    EXPECT_EQ(errors[0].message, "scene action count must fit in 16 bits");
    // The label after the button was never lowered (lowering warns of its
    // missing width), nor the layer's group registered.
    EXPECT_FALSE(std::ranges::any_of(state.diagnostics, [](const diagnostics::Diagnostic& d) {
        return d.code == "QENC-RS-INVALID-SIZE";
    })) << qenc::test::scene::reported(state.diagnostics).dump();
    EXPECT_FALSE(state.ctx->object_visible_slots.contains(0));
}

TEST(LowerFontsTest, PacksTakeTheFirstResourceReferences) {
    DriverScene scene;
    // The first label leaves out its font size and the second sets 12, which makes two packs and
    // so two references.
    auto run = scene.run(R"({"w": 100, "h": 100, "objects": [
        {"type": "label", "x": 0, "y": 0, "w": 50, "h": 12, "text": "Hi"},
        {"type": "label", "x": 0, "y": 20, "w": 50, "h": 12, "text": "Yo", "font_size": 12}]})",
                         Phase::fonts);
    ASSERT_TRUE(run->went_on) << run->reported().dump();
    const DriverState& s = *run->state;
    ASSERT_EQ(s.resources->res_refs().size(), 2u);
    for (const scene::ir::ResourceRef& ref : s.resources->res_refs()) EXPECT_EQ(ref.kind, s.font_kind);
    EXPECT_NE(s.font_kind, s.image_kind);
    EXPECT_EQ(s.positions.size(), 2u);
    EXPECT_EQ(s.spans.size(), 2u);
    EXPECT_EQ(s.container_flags, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_TRUE(s.ctx.has_value());
}

TEST(LowerFontsTest, PackLimitIsTheRuntimes) {
    DriverScene scene;
    const char* text = R"({"w": 100, "h": 100, "objects": [
        {"type": "label", "x": 0, "y": 0, "w": 50, "h": 12, "text": "A"},
        {"type": "label", "x": 0, "y": 20, "w": 50, "h": 12, "text": "B", "font_size": 12}]})";
    // The limit is inclusive: two packs fit a limit of 2 and fail at 1.
    auto fits = scene.run(text, Phase::fonts, [](LowerInputs& in) { in.limits.max_font_packs = 2; });
    EXPECT_TRUE(fits->went_on) << fits->reported().dump();

    auto over = scene.run(text, Phase::positions, [](LowerInputs& in) { in.limits.max_font_packs = 1; });
    EXPECT_FALSE(over->went_on);
    EXPECT_EQ(over->reached, Phase::fonts);
    // Comparing the whole list means no second diagnostic may accompany the one for the limit.
    EXPECT_EQ(over->state->diagnostics,
              (helpers::Diagnostics{scene.located("error", "QENC-RS-FONT",
                                                  "scene requires 2 font packs; runtime limit is 1", "")}));
    EXPECT_EQ(over->state->resources, nullptr);
}

TEST(LowerFontsTest, LineBreaksAloneAreNeverMissing) {
    DriverScene scene;
    // The raw literal leaves the escapes to the JSON parser, so the text is LF, CR, LF; none of
    // them may be reported as a character the font lacks.
    auto run = scene.run(R"({"w": 100, "h": 100, "objects": [
        {"type": "label", "x": 0, "y": 0, "w": 50, "h": 30, "text": "\n\r\n"}]})",
                         Phase::fonts);
    EXPECT_TRUE(run->went_on);
    EXPECT_TRUE(run->state->diagnostics.empty()) << run->reported().dump();
}

TEST(LowerPositionsTest, MovableObjectsGetTransformGroupsInsideTheCoordinateRange) {
    DriverScene scene;
    // Object 2 ends at 32000 + 1000 = 33000, above 32767. Object 0 declares nothing dynamic and
    // gets no group either.
    auto run = scene.run(R"({"w": 320, "h": 240, "objects": [
        {"type": "rect", "x": 10, "y": 20, "w": 100, "h": 50, "bg_color": "#FF0000"},
        {"type": "rect", "parent": 0, "x": 5, "y": 6, "w": 10, "h": 10, "bg_color": "#FF0000",
         "__qen_dynamic": {"x": {"min": 0, "max": 50, "default": 5}}},
        {"type": "rect", "x": 32000, "y": 0, "w": 1000, "h": 10, "bg_color": "#FF0000",
         "__qen_dynamic": {"x": {"min": 0, "max": 50, "default": 5}}},
        {"type": "rect", "parent": 99, "x": 1, "y": 2, "w": 10, "h": 10, "bg_color": "#FF0000",
         "__qen_dynamic": {"y": {"min": 0, "max": 50, "default": 2}}}]})",
                         Phase::positions);
    const DriverState& s = *run->state;
    ASSERT_EQ(s.positions.size(), 4u);
    EXPECT_EQ(s.positions[1], (helpers::Position{15, 26}));
    // The third object leaves the 16-bit range; the fourth names no parent
    // the list has, which the resolver reports.
    ASSERT_EQ(s.ctx->static_transform_roots.size(), 1u);
    EXPECT_EQ(s.ctx->static_transform_roots[0].object, 1u);
    const scene::ir::TransformGroup& group = s.ctx->transform_groups.at(s.ctx->static_transform_roots[0].group);
    // The origin is the offset from the parent, 5 and 6, not the absolute 15 and 26.
    EXPECT_EQ(group.origin_x, 5);
    EXPECT_EQ(group.origin_y, 6);
    // Object 1 extends its parent's subtree to 1; the unknown parent 99 extends none, so object 3
    // ends at itself.
    EXPECT_EQ(s.subtree_last, (std::vector<std::size_t>{1, 1, 2, 3}));
}

TEST(LowerPositionsTest, TemplateMembersAreNotPlacedHere) {
    DriverScene scene;
    auto run = scene.run(R"({"w": 320, "h": 240, "objects": [
        {"type": "rect", "template": "row", "x": 0, "y": 0, "w": 100, "h": 20, "bg_color": "#FF0000",
         "__qen_dynamic": {"x": {"min": 0, "max": 50, "default": 5}}}]})",
                         Phase::positions);
    // The object that carries the template string counts as a member itself: its entry stays
    // empty, and the bounded x that earns a group in the test above earns none here.
    EXPECT_FALSE(run->state->positions[0].has_value());
    EXPECT_TRUE(run->state->ctx->transform_groups.empty());
}

}  // namespace
}  // namespace qenc::lower::test
