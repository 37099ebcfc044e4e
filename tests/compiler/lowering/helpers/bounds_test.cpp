/*
 * Checks three computations on draw commands: clamping box edges to the coordinate range, joining
 * the bounds of a command list, and deciding whether a command shows at its initial states. The
 * first two run value tables through plain calls. The last fills a fresh lowering context with
 * states, visibility groups and transform groups, then asks about one command at a fixed index.
 * The builders push into that context and return the slot or index by which a later builder refers
 * to the new entry.
 */
#include "lowering/helpers/bounds.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "compiler/lowering/context/context_fixture.hpp"

namespace qenc::scene::ir {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Box; in the test's own anonymous namespace it would not be picked up.
void PrintTo(const Box& b, std::ostream* out) { *out << "(" << b.x1 << ", " << b.y1 << ", " << b.x2 << ", " << b.y2 << ")"; }
}  // namespace qenc::scene::ir

namespace qenc::helpers {
namespace {

using context::DynamicLowerContext;
using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::kNone16;

// Fields not named in this builder and the ones below keep their defaults, since the tests vary
// just the box and the opacity.
DrawCommand fill_rect(Box box, std::uint8_t opacity) { return {scene::ir::FillRect{.box = box, .opacity = opacity}}; }
DrawCommand round_rect(Box box, std::uint8_t opacity) {
    return {scene::ir::FillRoundRect{.box = box, .opacity = opacity}};
}
DrawCommand line(Box box) { return {scene::ir::DrawLine{.box = box, .opacity = 255}}; }
DrawCommand blit_alpha(Box box, std::uint8_t opacity) { return {scene::ir::BlitAlpha{.box = box, .opacity = opacity}}; }
DrawCommand tile(Box box) { return {scene::ir::DrawStaticTile{.box = box}}; }

TEST(SaturatingBox, HoldsEachEdgeInTheCoordinateRange) {
    // The inputs are 64 bits wide so that a row can hold edges far outside the 16-bit range of the
    // result.
    struct Row {
        std::int64_t left, top, right, bottom;
        Box box;
    };
    // Each edge is clamped on its own to -32768..32767: -32769 becomes -32768 and 32768 becomes
    // 32767, while values on the limits pass unchanged. The edges are not reordered, so the third
    // row, with top above bottom, comes out as an inverted box.
    const std::vector<Row> rows{
        {-5, 3, 40, 32767, {-5, 3, 40, 32767}},
        {-32769, -40000, 32768, 70000, {-32768, -32768, 32767, 32767}},
        {INT64_MIN, INT64_MAX, INT64_MAX, INT64_MIN, {-32768, 32767, 32767, -32768}},
        {-32768, 0, 32767, 0, {-32768, 0, 32767, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(saturating_box(row.left, row.top, row.right, row.bottom), row.box) << row.left << " " << row.top;
    }
}

TEST(CommandsBounds, PaintingCommandsDecideWhenThereAreAny) {
    struct Case {
        std::string_view name;
        std::vector<DrawCommand> commands;
        // No value means the list was empty. A list of transparent fills still has bounds.
        std::optional<Box> bounds;
        std::optional<Box> decoration;
    };
    // commands_bounds() joins the painting commands and falls back to the transparent fills when
    // nothing paints; decoration_bounds() joins the whole list. With the line added, the first
    // gives the line's own box, while the second takes the smallest left and top and the largest
    // right and bottom, which is (-5, 10, 32, 40). Opacity 1 already counts as painting: in the
    // last case the left edge -32768 comes from such a round rect.
    const Case cases[] = {
        {"empty list", {}, std::nullopt, std::nullopt},
        {"only transparent fills",
         {fill_rect({10, 10, 20, 20}, 0), round_rect({-5, 15, 12, 40}, 0)},
         Box{-5, 10, 20, 40},
         Box{-5, 10, 20, 40}},
        {"a line among transparent fills",
         {fill_rect({10, 10, 20, 20}, 0), round_rect({-5, 15, 12, 40}, 0), line({30, 31, 32, 33})},
         Box{30, 31, 32, 33},
         Box{-5, 10, 32, 40}},
        {"a transparent alpha blit still paints",
         {fill_rect({0, 0, 100, 100}, 0), blit_alpha({40, 40, 50, 50}, 0)},
         Box{40, 40, 50, 50},
         Box{0, 0, 100, 100}},
        {"opaque fills and a tile",
         {fill_rect({1, 2, 3, 4}, 255), round_rect({-32768, 5, 0, 32767}, 1), tile({7, -8, 9, 10})},
         Box{-32768, -8, 9, 32767},
         Box{-32768, -8, 9, 32767}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commands_bounds(c.commands), c.bounds) << c.name;
        EXPECT_EQ(decoration_bounds(c.commands), c.decoration) << c.name;
    }
}

// The returned slot is what a group stores to refer to this state. The visible flag and the value
// are independent: a plain visibility group looks at the flag, a value group at the value.
std::uint16_t add_state(DynamicLowerContext& ctx, std::uint32_t value, bool visible = true) {
    scene::ir::StateDefault state;
    state.value = value;
    state.visible = visible;
    return ctx.push_state(state, scene::ir::StatePhase::ordinary);
}

// The group covers commands first up to, but not including, first + count. Around index 3, a group
// of (2, 2) covers the command, while (1, 2) ends before it and (4, 3) starts after it. Without a
// match value the state's visible flag decides.
void add_vis_group(DynamicLowerContext& ctx, std::uint16_t slot, std::uint32_t first, std::uint16_t count,
                   std::optional<std::uint32_t> match = std::nullopt) {
    scene::ir::VisGroup group;
    group.state_slot = slot;
    group.cmd_first = first;
    group.cmd_count = count;
    group.match_value = match;
    ctx.vis_groups.push_back(group);
}

struct Move {
    std::optional<std::uint32_t> x;  // initial state values; none: no state
    std::optional<std::uint32_t> y;
    // Larger than the 240 x 320 screen, so that a command moved to x = 310 is rejected by the
    // screen and not by this default clip.
    Box viewport{0, 0, 1000, 1000};
    std::int16_t origin_x = 0;
    std::int16_t origin_y = 0;
    std::uint16_t flags = 0;
    std::uint16_t parent = kNone16;
};

std::uint16_t add_transform_group(DynamicLowerContext& ctx, const Move& move) {
    scene::ir::TransformGroup group;
    group.viewport_x1 = move.viewport.x1;
    group.viewport_y1 = move.viewport.y1;
    group.viewport_x2 = move.viewport.x2;
    group.viewport_y2 = move.viewport.y2;
    group.origin_x = move.origin_x;
    group.origin_y = move.origin_y;
    group.flags = move.flags;
    group.parent_group = move.parent;
    // An axis without a value gets no state at all, which is different from a state whose value is
    // 0: the origin is applied only where a state exists.
    if (move.x) group.state_x = add_state(ctx, *move.x);
    if (move.y) group.state_y = add_state(ctx, *move.y);
    ctx.transform_groups.push_back(group);
    return static_cast<std::uint16_t>(ctx.transform_groups.size() - 1);
}

// The command under test sits at index 3 of the lowered list.
constexpr std::size_t kIndex = 3;

// Sizes the list to end exactly at the tested command and leaves the entries before it without a
// group. A second call would replace the first assignment.
void put_in_group(DynamicLowerContext& ctx, std::uint16_t group) {
    ctx.command_groups.assign(kIndex + 1, kNone16);
    ctx.command_groups[kIndex] = group;
}

// State values are stored unsigned, so -60 goes in as 4294967236 and has to be read back as signed
// to move a command up.
std::uint32_t as_word(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Handed to visible_in_group() as its mask. A group whose flags share this bit subtracts its
// origin and does not clip by its viewport.
constexpr std::uint16_t kRelative = 0x4;

TEST(VisibleInGroup, InitialStatesGroupsAndScreen) {
    struct Case {
        std::string_view name;
        DrawCommand command;
        // Runs on a fresh context before the check, so slots and group indices start from zero in
        // each case.
        std::function<void(DynamicLowerContext&)> setup;
        bool visible;
    };
    const DrawCommand on_screen = line({10, 10, 20, 20});
    const auto none = [](DynamicLowerContext&) {};
    // Boxes and the screen are half-open: a box that ends at 0 or starts at 240 only touches the
    // edge and is hidden, while one starting at (239, 319) still shows one pixel. Equal left and
    // right edges make a box empty.
    const Case cases[] = {
        {"plain on screen", on_screen, none, true},
        {"hidden visibility state",
         on_screen,
         [](DynamicLowerContext& ctx) { add_vis_group(ctx, add_state(ctx, 0, false), 2, 2); },
         false},
        {"shown visibility state",
         on_screen,
         [](DynamicLowerContext& ctx) { add_vis_group(ctx, add_state(ctx, 0, true), 3, 1); },
         true},
        {"hidden state of a group that ends before the command",
         on_screen,
         [](DynamicLowerContext& ctx) { add_vis_group(ctx, add_state(ctx, 0, false), 1, 2); },
         true},
        {"hidden state of a group that starts after the command",
         on_screen,
         [](DynamicLowerContext& ctx) { add_vis_group(ctx, add_state(ctx, 0, false), 4, 3); },
         true},
        {"value group not matching its initial value",
         on_screen,
         [](DynamicLowerContext& ctx) { add_vis_group(ctx, add_state(ctx, 0), 0, 10, 2); },
         false},
        {"value group matching its initial value",
         on_screen,
         [](DynamicLowerContext& ctx) { add_vis_group(ctx, add_state(ctx, 2), 0, 10, 2); },
         true},
        {"second covering group hides",
         on_screen,
         [](DynamicLowerContext& ctx) {
             // The first group matches its value 1 and would show the command. The second one
             // hides it, so one hiding group among those that cover the command is enough.
             add_vis_group(ctx, add_state(ctx, 1), 0, 10, 1);
             add_vis_group(ctx, add_state(ctx, 0, false), 3, 1);
         },
         false},
        {"transparent alpha blit", blit_alpha({10, 10, 20, 20}, 0), none, false},
        {"alpha blit", blit_alpha({10, 10, 20, 20}, 1), none, true},
        {"transparent fill is not judged by opacity", fill_rect({10, 10, 20, 20}, 0), none, true},
        {"touching the left edge", line({-10, 10, 0, 20}), none, false},
        {"touching the top edge", line({10, -10, 20, 0}), none, false},
        {"touching the right edge", line({240, 10, 250, 20}), none, false},
        {"touching the bottom edge", line({10, 320, 20, 330}), none, false},
        {"one pixel inside the corner", line({239, 319, 300, 400}), none, true},
        {"empty box", line({10, 10, 10, 20}), none, false},
        {"moved off screen by its group",
         on_screen,
         [](DynamicLowerContext& ctx) { put_in_group(ctx, add_transform_group(ctx, {.x = 300})); },
         false},
        {"moved back by the origin under the mask",
         on_screen,
         [](DynamicLowerContext& ctx) {
             // The offset is the state value minus the origin, 300 - 300 = 0, so the box stays at
             // 10..20.
             put_in_group(ctx, add_transform_group(ctx, {.x = 300, .origin_x = 300, .flags = kRelative}));
         },
         true},
        {"origin ignored when the flags miss the mask",
         on_screen,
         [](DynamicLowerContext& ctx) {
             // 0x1 shares no bit with the mask 0x4, so the full 300 applies and the box lands at
             // 310..320, past the right edge at 240.
             put_in_group(ctx, add_transform_group(ctx, {.x = 300, .origin_x = 300, .flags = 0x1}));
         },
         false},
        {"origin ignored without a state",
         on_screen,
         [](DynamicLowerContext& ctx) {
             // Subtracting the origin here would put the box at -290..-280 and hide it.
             put_in_group(ctx, add_transform_group(ctx, {.origin_x = 300, .flags = kRelative}));
         },
         true},
        {"negative state value moves up",
         line({10, 50, 20, 60}),
         [](DynamicLowerContext& ctx) { put_in_group(ctx, add_transform_group(ctx, {.y = as_word(-60)})); },
         false},
        {"clipped away by the group viewport",
         line({60, 0, 100, 10}),
         [](DynamicLowerContext& ctx) { put_in_group(ctx, add_transform_group(ctx, {.viewport = {0, 0, 50, 50}})); },
         false},
        {"partly inside the group viewport",
         line({40, 0, 100, 10}),
         [](DynamicLowerContext& ctx) { put_in_group(ctx, add_transform_group(ctx, {.viewport = {0, 0, 50, 50}})); },
         true},
        {"viewport of a group under the mask does not clip",
         line({60, 0, 100, 10}),
         [](DynamicLowerContext& ctx) {
             put_in_group(ctx, add_transform_group(ctx, {.viewport = {0, 0, 50, 50}, .flags = kRelative}));
         },
         true},
        {"clip moved by the parent group's offset",
         line({10, 10, 20, 20}),
         [](DynamicLowerContext& ctx) {
             // The parent's offset moves both the command, to 110..120, and the child's clip, to
             // 100..150. With the clip left at 0..50 the command would be lost.
             const auto parent = add_transform_group(ctx, {.x = 100, .viewport = {0, 0, 240, 320}});
             put_in_group(ctx, add_transform_group(ctx, {.viewport = {0, 0, 50, 50}, .parent = parent}));
         },
         true},
        {"moved clip meets the parent viewport nowhere",
         line({10, 10, 20, 20}),
         [](DynamicLowerContext& ctx) {
             // The two offsets cancel, so the command itself ends at 10..20. The child's clip
             // moves by the parent's offset alone, to -200..-150, and has nothing in common with
             // the parent's 0..240.
             const auto parent = add_transform_group(ctx, {.x = as_word(-200), .viewport = {0, 0, 240, 320}});
             put_in_group(ctx, add_transform_group(ctx, {.x = 200, .viewport = {0, 0, 50, 50}, .parent = parent}));
         },
         false},
        {"offsets beyond 16 bits do not wrap back on screen",
         line({10, 10, 20, 20}),
         [](DynamicLowerContext& ctx) { put_in_group(ctx, add_transform_group(ctx, {.x = 65536})); },
         false},
        {"offsets of two groups that add beyond 32 bits",
         line({10, 10, 20, 20}),
         [](DynamicLowerContext& ctx) {
             // The sum is 4294967294, which would wrap to -2 in 32 bits and bring the box back on
             // screen at 8..18. The offsets therefore have to be added in a wider type.
             const auto parent = add_transform_group(ctx, {.x = 0x7FFFFFFF, .viewport = {-32768, -32768, 32767, 32767}});
             put_in_group(ctx, add_transform_group(ctx, {.x = 0x7FFFFFFF, .viewport = {-32768, -32768, 32767, 32767},
                                                         .flags = kRelative, .parent = parent}));
         },
         false},
        {"a parent loop ends the walk",
         line({10, 10, 20, 20}),
         [](DynamicLowerContext& ctx) {
             // Groups 0 and 1 name each other as parent, so a walk up the parents must stop by
             // itself. Offsets of 1 keep the box on screen when it does.
             add_transform_group(ctx, {.x = 1, .parent = 1});
             add_transform_group(ctx, {.x = 1, .parent = 0});
             put_in_group(ctx, 0);
         },
         true},
        {"command beyond the group list",
         on_screen,
         [](DynamicLowerContext& ctx) {
             add_transform_group(ctx, {.x = 300});
             // The list has entries 0 to 2 only, so index 3 lies beyond it and the command counts
             // as ungrouped. Using group 0 would have moved it off screen.
             ctx.command_groups.assign(kIndex, 0);
         },
         true},
    };
    for (const Case& c : cases) {
        DynamicLowerContext ctx = context::test::fresh_context();
        c.setup(ctx);
        // The screen is 240 wide and 320 high; the cases at the right and bottom edges depend on
        // these two numbers.
        EXPECT_EQ(visible_in_group(c.command, kIndex, ctx, 240, 320, kRelative), c.visible) << c.name;
    }
}

}  // namespace
}  // namespace qenc::helpers
