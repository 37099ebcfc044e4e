/*
 * Checks the overlay passes, which drop covered commands and screen-coloured fills, join
 * neighbouring fills, and then renumber the records that refer to commands by index. The tests go
 * in the order of the work: overlay_items describes each command for the optimiser,
 * apply_overlay_passes runs the switched-on passes, and apply_command_remap rewrites the tables. A
 * Scene holds the commands with their owners, spans, flags and lowering context, and the passes
 * edit these in place, so a test that expects no change copies them before the run.
 */
#include "lowering/props/passes/overlay.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compiler/lowering/context/context_fixture.hpp"
#include "core/bytes.hpp"
#include "format/layout.hpp"
#include "opt/passes.hpp"
#include "support/scene.hpp"

namespace qenc::props {
namespace {

using namespace scene::ir;
using context::DynamicLowerContext;
using context::test::Effect;
using context::test::effects;
using context::test::fresh_context;
using context::test::pool;
using helpers::CommandSpan;
using Spans = std::vector<std::optional<CommandSpan>>;

// The colours differ from one another because run() uses kScreen as the default background: a fill
// counts as background only when a test gives it that same value.
constexpr std::uint32_t kScreen = 0x0000;
constexpr std::uint32_t kRed = 0xF800;
constexpr std::uint32_t kGreen = 0x07E0;
constexpr std::uint32_t kBlue = 0x001F;

// The box is left, top, right, bottom, with the right and bottom edges outside it: {20, 0, 30, 10}
// and {30, 0, 40, 10} touch without overlapping, and joined they give {20, 0, 40, 10}.
DrawCommand fill(Box box, std::uint32_t color, bool opaque = true) {
    FillRect f;
    f.box = box;
    f.color = color;
    f.opacity = 255;
    f.opaque = opaque;
    return DrawCommand{f};
}

DrawCommand round_rect(Box box) {
    FillRoundRect r;
    r.box = box;
    r.color = kBlue;
    r.radius = 3;
    r.opacity = 255;
    return DrawCommand{r};
}

DrawCommand alpha_blit(Box box, std::uint16_t res) {
    BlitAlpha b;
    b.box = box;
    b.res_ref = res;
    b.opacity = 128;
    return DrawCommand{b};
}

// The slot, id, object and box get fixed values that differ from the defaults a rewrite might
// leave, so comparing whole groups also proves that only cmd_first and cmd_count were changed.
VisGroup group(std::uint32_t first, std::uint16_t count, std::optional<std::uint32_t> match = {}) {
    VisGroup g;
    g.match_value = match;
    g.cmd_first = first;
    g.cmd_count = count;
    g.state_slot = 7;
    g.group_id = 3;
    g.object = 1;
    g.box = Box{1, 2, 3, 4};
    return g;
}

// The offset counts bytes in cmd_ref_pool, and each reference takes four. A bind with three
// references at offset 0 fills bytes 0 to 11, so the next one starts at 12. The caller must keep
// offsets and pool in agreement.
BindEntry bind(std::uint16_t id, std::vector<std::uint32_t> refs, std::uint32_t offset) {
    BindEntry b;
    b.bind_id = id;
    b.state_slot = id;
    b.cmd_refs = std::move(refs);
    b.cmd_list_off = offset;
    return b;
}

// The property number tells one effect from another, so a test can see which list ended up under
// which command.
RenderEffect render_effect(std::uint16_t property) {
    RenderEffect e;
    e.property = property;
    e.kind = 1;
    e.min = -3;
    e.max = 9;
    return e;
}

// The commands and tables a scene hands over, and what the passes leave.
struct Scene {
    // The position in this array is the object's index, which owners, spans, flags, parent keys
    // and the transform tables all refer to.
    std::vector<json::Value> objects;
    DynamicLowerContext ctx = fresh_context();
    std::vector<DrawCommand> commands;
    // Parallel to commands: entry i is the index of the object that drew command i. Use add() so
    // that the two stay the same length.
    std::vector<std::size_t> owners;
    // One entry per object, giving its first command and count, or nullopt when it draws nothing.
    Spans spans;
    // One entry per object, where exactly 1 marks a container that can own commands. It may be
    // shorter than objects; those without an entry count as unmarked.
    std::vector<std::uint8_t> flags;

    void add(DrawCommand command, std::size_t owner) {
        commands.push_back(std::move(command));
        owners.push_back(owner);
    }

    // Works on the members themselves, so afterwards the scene holds the rewritten state and a
    // second call would start from that.
    lower::OverlayCounts run(const lower::LowerOptions& options, ScreenBackground background = {true, kScreen}) {
        return apply_overlay_passes(options, commands, owners, spans, ctx, objects, flags, background);
    }
};

// ---- items

TEST(OverlayItems, AncestryOfTheOwner) {
    Scene s;
    s.objects = test::scene::objects(R"([
        {"type": "container"},
        {"type": "rect", "parent": 0},
        {"type": "layer"},
        {"type": "rect", "parent": 0},
        {"type": "rect", "parent": 2},
        {"type": "rect", "parent": -1},
        {"type": "rect", "parent": 2.5},
        {"type": "rect", "parent": 3},
        {"type": "rect", "parent": 9},
        {"type": "rect", "parent": 8},
        {"type": "rect", "parent": 99},
        {"type": "rect", "parent": "2"},
        5,
        {"type": "rect", "parent": 12},
        {"type": "rect", "parent": 14},
        {"type": "rect", "parent": 4, "__qen_overlay": false},
        {"type": "rect", "parent": 7, "__qen_overlay": {}}
    ])");
    // Object 2's flag is not exactly 1; the last two objects have no flag entry.
    s.flags = {1, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1};
    // Object 2 carries the configuration, so its child 4 and grandchild 15 must be global too.
    // Index 99 has no object, yet object 10 names it as parent and is still expected to be global,
    // so the parent number is looked up in the configurations before it is rejected as out of
    // range.
    s.ctx.transform_configs[2] = lower::TransformConfig{};
    s.ctx.transform_configs[99] = lower::TransformConfig{};
    s.ctx.static_transform_roots.push_back(StaticTransformRoot{6, 0});

    // Marks a command without a flagged container at or above its object. Object 11 gets it
    // because the text "2" is not followed; had it been read as index 2, the object would also
    // have become global.
    constexpr std::uint32_t kNone = opt::kNoOwner;
    struct Row {
        std::size_t object;
        std::uint32_t owner;  // the innermost flagged container
        bool global;
        std::uint8_t layer;
    };
    const std::vector<Row> rows = {
        {0, 0, false, 0},
        {1, 0, false, 0},
        {7, 7, false, 0},         // 7 -> 3 -> 0, both flagged
        {2, kNone, true, 0},      // a transform configuration
        {4, kNone, true, 0},      // under one
        {5, kNone, false, 0},     // negative parent
        {6, kNone, true, 0},      // a static transform root
        {8, 8, false, 0},         // 8 -> 9 -> 8: the cycle ends the chain
        {14, 14, false, 0},       // its own parent
        {10, kNone, true, 0},     // parent beyond the objects, named by a configuration
        {11, kNone, false, 0},    // a text parent
        {13, 12, false, 0},       // parent not an object
        {12, 12, false, 0},
        {15, kNone, true, 1},     // overlay key present, whatever its value
        {16, 7, false, 1},
        {17, kNone, false, 0},    // no such object
    };
    // Adds one command per row, so command i, item i and row i belong together, and the rows may
    // list objects in whatever order suits them.
    for (const Row& row : rows) s.add(fill(Box{0, 0, 4, 4}, kRed), row.object);

    const std::vector<opt::PassItem> items =
        overlay_items(s.commands, s.owners, s.ctx, s.objects, s.flags, ScreenBackground{true, kScreen});
    ASSERT_EQ(items.size(), rows.size());
    // The flag is read by index, even for an entry that is not a JSON object: entry 12 is the
    // number 5 but has flag 1, so it owns its own command and that of its child 13.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("object " + std::to_string(rows[i].object));
        EXPECT_EQ(items[i].index, i);
        EXPECT_EQ(items[i].owner, rows[i].owner);
        EXPECT_EQ(items[i].global, rows[i].global);
        EXPECT_EQ(items[i].layer, rows[i].layer);
    }
}

// Every object of a deep chain of flagged containers draws: each learns its
// owner and whether it moves from its parent, one step per object, where
// climbing the chain for each would take millions of lookups.
TEST(OverlayItems, ADeepChainCostsOneStepPerObject) {
    constexpr std::size_t kDepth = 2000;
    Scene s;
    // Parents come before their children here, and every even index is flagged. Object 7 therefore
    // belongs to 6, and object 6 to itself.
    for (std::size_t i = 0; i < kDepth; ++i) {
        json::Value layer = {{"type", "layer"}};
        // The root gets no parent key; for i = 0 the unsigned subtraction would wrap around to a
        // huge index.
        if (i > 0) layer["parent"] = i - 1;
        s.objects.push_back(std::move(layer));
        s.flags.push_back(i % 2 == 0 ? 1 : 0);
        s.add(fill(Box{0, 0, 4, 4}, kRed), i);
    }
    // Placed halfway down, so objects 0 to 999 must stay still and 1000 to 1999 must inherit the
    // movement.
    s.ctx.transform_configs[kDepth / 2] = lower::TransformConfig{};

    // Only the difference is used, so lookups made before this point do not count against the
    // limit.
    const std::uint64_t before = json::member_lookups();
    const std::vector<opt::PassItem> items =
        overlay_items(s.commands, s.owners, s.ctx, s.objects, s.flags, ScreenBackground{true, kScreen});
    // Allows 8000 lookups, four for each object. Climbing to the root from every object would need
    // 0 + 1 + ... + 1999 = 1,999,000 parent steps, far beyond the limit.
    EXPECT_LE(json::member_lookups() - before, 4 * kDepth);

    ASSERT_EQ(items.size(), kDepth);
    // ASSERT rather than EXPECT stops at the first wrong object, since one broken link would spoil
    // the results of all those below it.
    for (std::size_t i = 0; i < kDepth; ++i) {
        ASSERT_EQ(items[i].owner, i - i % 2) << i;  // the nearest flagged one at or above
        ASSERT_EQ(items[i].global, i >= kDepth / 2) << i;
    }
}

TEST(OverlayItems, RuntimeChangesAndVisibilityGroups) {
    Scene s;
    s.objects = test::scene::objects(R"([{"type": "rect"}])");
    // Nine fills side by side, one pixel wide, become commands 0 to 8, and the opaque blit below
    // becomes command 9.
    for (std::int16_t i = 0; i < 9; ++i) s.add(fill(Box{i, 0, static_cast<std::int16_t>(i + 1), 1}, kRed), 0);
    BlitOpaque blit;
    blit.box = Box{0, 0, 2, 2};
    s.add(DrawCommand{blit}, 0);

    // The last group claims 60000 commands from 6 on, so its range has to be cut at the end of the
    // list, leaving 6 to 9. The group that starts at 50 covers nothing and must not cause a read
    // past the ten commands.
    s.ctx.vis_groups = {
        group(1, 2, 4),     // 1 changes at run time, 2 only sits in the group
        group(3, 1),        // no match value: in the group only
        group(50, 3, 1),    // past the commands
        group(6, 60000),    // runs past the end
    };
    const auto& codes = s.ctx.codes();
    // The three records cover a valid command target, a target number that belongs to another kind
    // of effect and so says nothing about command 5, and a command target past the end, which must
    // be passed over.
    s.ctx.push_effect_descriptor(4, codes.effect_kind.command);
    s.ctx.push_effect_descriptor(5, codes.effect_kind.vis_group);
    s.ctx.push_effect_descriptor(1000, codes.effect_kind.command);

    // The two answers are separate. A command in a group may be hidden with it and so cannot be
    // relied on to cover what lies beneath, which makes occluder false even where dynamic is false
    // as well, as for command 2.
    struct Row {
        bool dynamic;
        bool occluder;
    };
    const std::vector<Row> rows = {
        {false, true},   // 0
        {true, false},   // 1: first command of a value-matched group
        {false, false},  // 2: inside that group
        {false, false},  // 3: inside a group without match value
        {true, false},   // 4: target of a command effect
        {false, true},   // 5: target of another kind of effect
        {false, false},  // 6..9: inside a group that runs past the end
        {false, false}, {false, false}, {false, false},
    };
    const std::vector<opt::PassItem> items =
        overlay_items(s.commands, s.owners, s.ctx, s.objects, s.flags, ScreenBackground{true, kScreen});
    ASSERT_EQ(items.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        EXPECT_EQ(items[i].dynamic, rows[i].dynamic);
        EXPECT_EQ(items[i].occluder, rows[i].occluder);
    }
}

TEST(OverlayItems, BackgroundFillsFollowTheScreenColour) {
    Scene s;
    s.objects = test::scene::objects(R"([{"type": "rect"}])");
    s.add(fill(Box{0, 0, 4, 4}, kGreen), 0);
    s.add(fill(Box{0, 0, 4, 4}, kRed), 0);
    const auto with = overlay_items(s.commands, s.owners, s.ctx, s.objects, s.flags, {true, kGreen});
    EXPECT_TRUE(with[0].background_fill);
    EXPECT_FALSE(with[1].background_fill);
    // The same green is passed but marked as not known, and then even a matching fill must not
    // count as background.
    const auto without = overlay_items(s.commands, s.owners, s.ctx, s.objects, s.flags, {false, kGreen});
    EXPECT_FALSE(without[0].background_fill);
}

// ---- switches

TEST(OverlayPasses, BackgroundCullIsOffWhereContentSlides) {
    lower::LowerOptions all;
    // The second switch alone is enough for the background fill to go, as the row using it
    // expects.
    lower::LowerOptions background_only{false, true, false, true};
    lower::LowerOptions none{false, false, false, true};
    struct Row {
        std::string name;
        lower::LowerOptions options;
        std::string objects;
        bool transform_config;
        bool static_root;
        // The counts are, in order, commands hidden by others, background fills removed, and fills
        // joined into a neighbour. {0, 1, 0} thus means that only the background fill went, and {}
        // that nothing was touched.
        lower::OverlayCounts counts;
    };
    const std::string plain = R"([{"type": "rect"}, {"type": "rect"}])";
    const std::vector<Row> rows = {
        {"plain", all, plain, false, false, {0, 1, 0}},
        {"drawer", all, R"([{"type": "rect"}, {"type": "drawer"}])", false, false, {}},
        {"page flow", all, R"([{"type": "rect"}, {"type": "page_flow"}])", false, false, {}},
        {"stack view", all, R"([{"type": "rect"}, {"type": "stackview"}])", false, false, {}},
        {"type not a string", all, R"([{"type": "rect"}, {"type": ["drawer"]}])", false, false, {0, 1, 0}},
        {"transform configuration", all, plain, true, false, {}},
        {"static transform root", all, plain, false, true, {}},
        {"background only", background_only, plain, false, false, {0, 1, 0}},
        {"background only with a drawer", background_only, R"([{"type": "rect"}, {"type": "drawer"}])", false,
         false, {}},
        {"all off", none, plain, false, false, {}},
    };
    // Object 1 draws nothing in these scenes; its type or its transform entry alone decides
    // whether the background fill of object 0 may go. An array holding "drawer" does not count as
    // that type.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scene s;
        s.objects = test::scene::objects(row.objects);
        s.flags = {0, 0};
        s.spans = {CommandSpan{0, 1}, std::nullopt};
        if (row.transform_config) s.ctx.transform_configs[1] = lower::TransformConfig{};
        if (row.static_root) s.ctx.static_transform_roots.push_back(StaticTransformRoot{1, 0});
        // The only command is a fill in the default background colour, so the background pass is
        // the only one with something to remove.
        s.add(fill(Box{0, 0, 10, 10}, kScreen), 0);
        const std::vector<DrawCommand> before = s.commands;

        EXPECT_EQ(s.run(row.options), row.counts);
        // The expected count also selects the state to check: either commands, owners and spans
        // are all as before, or the command is gone from each of them and object 0 has lost its
        // span.
        if (row.counts.background_fills_removed == 0) {
            EXPECT_EQ(s.commands, before);
            EXPECT_EQ(s.owners, std::vector<std::size_t>{0});
            EXPECT_EQ(s.spans, (Spans{CommandSpan{0, 1}, std::nullopt}));
        } else {
            EXPECT_TRUE(s.commands.empty());
            EXPECT_TRUE(s.owners.empty());
            EXPECT_EQ(s.spans, (Spans{std::nullopt, std::nullopt}));
        }
    }
}

TEST(OverlayPasses, OverlayCommandsAreCoveredOnlyOnTheirLayer) {
    struct Row {
        std::string cover;
        std::uint64_t occluded;
    };
    // The overlay key puts an object on the upper layer by being present, even with the value
    // false, so in the second row the green fill is on another layer than the red one and may not
    // hide it.
    const std::vector<Row> rows = {
        {R"({"type": "rect"})", 1},
        {R"({"type": "rect", "__qen_overlay": false})", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cover);
        Scene s;
        s.objects = {test::scene::value(R"({"type": "rect"})"), test::scene::value(row.cover)};
        // The red box lies wholly within the later green one, so apart from the layer nothing
        // keeps it from being removed.
        s.add(fill(Box{2, 2, 4, 4}, kRed), 0);
        s.add(fill(Box{0, 0, 10, 10}, kGreen), 1);
        EXPECT_EQ(s.run({}).occluded, row.occluded);
        EXPECT_EQ(s.commands.size(), 2 - row.occluded);
    }
}

// ---- rewrite

TEST(OverlayPasses, RewritesEveryRecordThatNamesACommand) {
    Scene s;
    s.objects = test::scene::objects(R"([
        {"type": "container"},
        {"type": "rect", "parent": 0},
        {"type": "rect", "parent": 0},
        {"type": "rect", "parent": 0},
        {"type": "image", "parent": 0},
        {"type": "rect", "parent": 0},
        {"type": "rect", "parent": 0},
        {"type": "rect", "parent": 0}
    ])");
    // Container 0 is the only flagged object and the parent of all the others, so every command
    // has the same owner.
    s.flags = {1, 0, 0, 0, 0, 0, 0, 0};
    s.add(fill(Box{0, 0, 10, 10}, kRed), 1);       // 0: hidden by 1
    s.add(fill(Box{0, 0, 10, 10}, kGreen), 2);     // 1
    s.add(fill(Box{0, 0, 5, 5}, kRed), 3);         // 2: hidden by 3
    s.add(fill(Box{0, 0, 6, 6}, kGreen), 3);       // 3
    s.add(fill(Box{20, 0, 30, 10}, kBlue), 4);     // 4: takes in 5
    s.add(fill(Box{30, 0, 40, 10}, kBlue), 4);     // 5
    s.add(alpha_blit(Box{50, 50, 60, 60}, 4), 5);  // 6
    s.add(round_rect(Box{70, 0, 80, 10}), 6);      // 7
    // The spans are in object order. Objects 0 and 7 draw nothing, while 3 and 4 draw two commands
    // each, so that one object loses its first command and another its second.
    s.spans = {std::nullopt,      CommandSpan{0, 1}, CommandSpan{1, 1}, CommandSpan{2, 2},
               CommandSpan{4, 2}, CommandSpan{6, 1}, CommandSpan{7, 1}, std::nullopt};

    // The ranges are in old numbers and cover a group that loses one member, two that lose their
    // only one, one that runs past the end, and one with a match value, whose first command 6 is
    // dynamic and must survive.
    s.ctx.vis_groups = {group(4, 2), group(0, 1), group(5, 1), group(4, 100), group(6, 1, 5)};
    // The key is the command index. Commands 0 and 2 are removed, so their lists must go, while
    // those of 3 and 7 move to the new numbers.
    s.ctx.render_effects = {{0, {render_effect(1)}}, {2, {render_effect(2)}},
                            {3, {render_effect(3)}}, {7, {render_effect(4), render_effect(5)}}};
    // Registration order, not id order; the pool as registrations left it.
    s.ctx.binds = {bind(2, {3, 2, 1}, 0), bind(1, {0}, 12), bind(3, {7, 4}, 16), bind(4, {}, 24)};
    // Six references of four bytes make 24 bytes, which is why the empty bind 4 above has offset
    // 24, the end of the pool.
    for (const std::uint32_t ref : {3u, 2u, 1u, 0u, 7u, 4u}) bytes::append_le(s.ctx.cmd_ref_pool, ref);
    const auto& codes = s.ctx.codes();
    // Target 3 with the vis_group kind is the trap: it equals the number of a command that moves
    // to 1, but it does not name a command. Target 100 lies past the list and has no new number.
    s.ctx.push_effect_descriptor(6, codes.effect_kind.command);
    s.ctx.push_effect_descriptor(3, codes.effect_kind.vis_group);
    s.ctx.push_effect_descriptor(7, codes.effect_kind.command);
    s.ctx.push_effect_descriptor(100, codes.effect_kind.command);

    // No fill has colour 0x1234, so the background count stays 0 and the result shows only two
    // hidden commands and one joined fill.
    EXPECT_EQ(s.run({}, {true, 0x1234}), (lower::OverlayCounts{2, 0, 1}));

    // Old 0, 2 and 5 went: 1 -> 0, 3 -> 1, 4 -> 2, 6 -> 3, 7 -> 4.
    EXPECT_EQ(s.commands, (std::vector<DrawCommand>{fill(Box{0, 0, 10, 10}, kGreen), fill(Box{0, 0, 6, 6}, kGreen),
                                                    fill(Box{20, 0, 40, 10}, kBlue), alpha_blit(Box{50, 50, 60, 60}, 4),
                                                    round_rect(Box{70, 0, 80, 10})}));
    // The joined fill keeps the owner of command 4, which takes in 5.
    EXPECT_EQ(s.owners, (std::vector<std::size_t>{2, 3, 4, 5, 6}));
    // Counts stay; a span whose first command went is gone though its second survived.
    EXPECT_EQ(s.spans, (Spans{std::nullopt, std::nullopt, CommandSpan{0, 1}, std::nullopt, CommandSpan{2, 2},
                              CommandSpan{3, 1}, CommandSpan{4, 1}, std::nullopt}));
    // Here the counts are recomputed from the survivors. Old range 4 to 5 keeps only 4 and becomes
    // (2, 1); the range from 4 to the end keeps 4, 6 and 7 and becomes (2, 3). A group left empty
    // becomes (0, 0) but stays in the list.
    EXPECT_EQ(s.ctx.vis_groups, (std::vector<VisGroup>{group(2, 1), group(0, 0), group(0, 0), group(2, 3),
                                                       group(3, 1, 5)}));
    // Old key 3 becomes 1 and old key 7 becomes 4, each with its list in the same order.
    EXPECT_EQ(s.ctx.render_effects,
              (std::map<std::uint32_t, std::vector<RenderEffect>>{{1, {render_effect(3)}},
                                                                  {4, {render_effect(4), render_effect(5)}}}));
    // A bind whose only command went keeps no reference and points at the pool's end.
    EXPECT_EQ(s.ctx.binds, (std::vector<BindEntry>{bind(2, {1, 0}, 0), bind(1, {}, 8), bind(3, {4, 2}, 8),
                                                   bind(4, {}, 16)}));
    // The pool is packed again in the order of the binds. Bind 2 loses one of three references and
    // takes bytes 0 to 7, bind 1 adds none, and bind 3 follows at 8 and ends at 16, where the
    // empty bind 4 points.
    EXPECT_EQ(pool(s.ctx), (std::vector<std::uint32_t>{1, 0, 4, 2}));
    // Command targets 6 and 7 become 3 and 4. The group target 3 and the out-of-range target 100
    // are expected back unchanged, and the records keep their order.
    EXPECT_EQ(effects(s.ctx), (std::vector<Effect>{{3, codes.effect_kind.command},
                                                   {3, codes.effect_kind.vis_group},
                                                   {4, codes.effect_kind.command},
                                                   {100, codes.effect_kind.command}}));
}

TEST(OverlayPasses, NothingRemovedLeavesEveryByte) {
    Scene s;
    s.objects = test::scene::objects(R"([{"type": "rect"}, {"type": "rect"}])");
    s.flags = {1, 0};
    s.add(fill(Box{0, 0, 10, 10}, kRed), 0);
    s.add(fill(Box{20, 0, 30, 10}, kGreen), 1);
    s.add(fill(Box{2, 2, 4, 4}, kRed), 1);  // over 0, drawn later
    s.spans = {CommandSpan{0, 1}, CommandSpan{1, 2}};
    // With three commands this group runs past the end. A rewrite would cut its count from 9 to 2,
    // so an unchanged 9 shows that the groups were not rewritten.
    s.ctx.vis_groups = {group(1, 9)};
    s.ctx.render_effects = {{2, {render_effect(1)}}};
    // A pool with a gap and an effect table with a trailing partial record:
    // a rebuild would change both.
    s.ctx.binds = {bind(1, {2}, 8), bind(2, {0, 1}, 12)};
    // The two leading 9s fill bytes 0 to 7, which no bind refers to. Packing the pool again would
    // drop them and move both offsets down by eight.
    for (const std::uint32_t ref : {9u, 9u, 2u, 0u, 1u}) bytes::append_le(s.ctx.cmd_ref_pool, ref);
    s.ctx.push_effect_descriptor(1, s.ctx.codes().effect_kind.command);
    s.ctx.effect_table.push_back(0xAB);

    // These copies must be taken before run(), which edits the originals.
    const std::vector<DrawCommand> commands = s.commands;
    const std::vector<VisGroup> groups = s.ctx.vis_groups;
    const auto render = s.ctx.render_effects;
    const std::vector<BindEntry> binds = s.ctx.binds;
    const std::vector<std::uint8_t> ref_pool = s.ctx.cmd_ref_pool;
    const std::vector<std::uint8_t> table = s.ctx.effect_table;

    // The small fill lies over the large one and does not cover it, the other fill stands apart,
    // and none has the screen colour, so no pass finds work.
    EXPECT_EQ(s.run({}), lower::OverlayCounts{});
    EXPECT_EQ(s.commands, commands);
    EXPECT_EQ(s.owners, (std::vector<std::size_t>{0, 1, 1}));
    EXPECT_EQ(s.spans, (Spans{CommandSpan{0, 1}, CommandSpan{1, 2}}));
    EXPECT_EQ(s.ctx.vis_groups, groups);
    EXPECT_EQ(s.ctx.render_effects, render);
    EXPECT_EQ(s.ctx.binds, binds);
    // Compared as raw bytes, because a decoded list of references or effects would not show a lost
    // gap or partial record.
    EXPECT_EQ(s.ctx.cmd_ref_pool, ref_pool);
    EXPECT_EQ(s.ctx.effect_table, table);
}

TEST(OverlayPasses, ListsPastThePassLimitStayWhole) {
    Scene s;
    s.objects = test::scene::objects(R"([{"type": "rect"}])");
    // The <= is deliberate: it adds kPassLimit + 1 commands, the shortest list beyond the limit.
    // All the fills are equal, so if the passes did run, each would be hidden by the next.
    for (std::size_t i = 0; i <= opt::kPassLimit; ++i) s.add(fill(Box{0, 0, 10, 10}, kRed), 0);
    const std::vector<DrawCommand> before = s.commands;
    EXPECT_EQ(s.run({}), lower::OverlayCounts{});
    EXPECT_EQ(s.commands, before);
    EXPECT_EQ(s.owners.size(), before.size());
}

// Effect records of a removed command and a trailing partial record, which
// the optimiser run above cannot produce (command-effect targets are
// dynamic and never removed).
TEST(OverlayRemap, EffectRecordsOfRemovedCommandsKeepTheirTarget) {
    Scene s;
    s.objects = test::scene::objects(R"([{"type": "rect"}])");
    for (std::int16_t i = 0; i < 3; ++i) s.add(fill(Box{i, 0, static_cast<std::int16_t>(i + 1), 1}, kRed), 0);
    // One span covers all three commands, so removing the first must clear it although two of its
    // commands survive.
    s.spans = {CommandSpan{0, 3}};
    const auto& codes = s.ctx.codes();
    // The records cover a removed command, one that moves from 2 to 1, and the number 2 under a
    // kind that does not name a command.
    s.ctx.push_effect_descriptor(0, codes.effect_kind.command);
    s.ctx.push_effect_descriptor(2, codes.effect_kind.command);
    s.ctx.push_effect_descriptor(2, codes.effect_kind.transform_group);
    s.ctx.effect_table.push_back(0);

    std::vector<opt::PassItem> items =
        overlay_items(s.commands, s.owners, s.ctx, s.objects, s.flags, ScreenBackground{true, kScreen});
    // Plays the part of a pass that removed command 0. The remaining items still carry the old
    // indices 1 and 2, from which the surviving commands are picked.
    items.erase(items.begin());
    // Indexed by old command number and holding the new one, with nullopt for a removed command.
    // It needs an entry for every old command and must agree with the items that are left.
    const std::vector<std::optional<std::size_t>> remap = {std::nullopt, 0, 1};
    apply_command_remap(items, remap, s.commands, s.owners, s.spans, s.ctx);

    EXPECT_EQ(s.commands, (std::vector<DrawCommand>{fill(Box{1, 0, 2, 1}, kRed), fill(Box{2, 0, 3, 1}, kRed)}));
    EXPECT_EQ(s.spans, Spans{std::nullopt});
    // The single extra byte must be gone: once the table is rebuilt, its size is a whole number of
    // records again.
    EXPECT_EQ(s.ctx.effect_table.size() % format::layouts().qsb.effect_descriptor.size_bytes, 0u);
    // The record of the removed command is kept with target 0 rather than dropped, so the number
    // of records and their positions do not change.
    EXPECT_EQ(effects(s.ctx), (std::vector<Effect>{{0, codes.effect_kind.command},
                                                   {1, codes.effect_kind.command},
                                                   {2, codes.effect_kind.transform_group}}));
}

}  // namespace
}  // namespace qenc::props
