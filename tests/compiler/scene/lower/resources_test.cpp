/*
 * Checks the step that shrinks a lowered scene's resource list to what is still named, builds the
 * resources, sets their usage flags and holds them to the font and animation budgets. A resource
 * reference is an index into `res_refs()`, so dropping an entry shifts the ones behind it, and
 * commands, resource states, template slots and the context's own lookups must follow together.
 * The first groups of tests build those holders by hand, call one function and compare the
 * results, including what was rewritten in place. The fixture tests instead run a real scene
 * through the driver, add pictures and commands to its state, and then call `settle_resources` for
 * the whole step. All format codes come from one shared built-in table.
 */
#include "scene/lower/resources.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "compiler/lowering/context/resources_fixture.hpp"
#include "compiler/scene/lower/driver_fixture.hpp"
#include "core/files.hpp"
#include "format/spec.hpp"
#include "lowering/context/context.hpp"
#include "support/scene.hpp"

namespace qenc::lower {
namespace {

using context::test::encoded;
using context::test::kFontKind;
using context::test::kImageKind;
using context::test::resource_state;
using diagnostics::Diagnostic;
using lower::test::DriverScene;
using lower::test::Phase;
using scene::ir::BlitAlpha;
using scene::ir::BlitImageFit;
using scene::ir::BlitOpaque;
using scene::ir::Box;
using scene::ir::DrawCommand;
using scene::ir::DrawProcedural;
using scene::ir::DrawStaticTile;
using scene::ir::FillRect;
using scene::ir::kNone16;
using scene::ir::RenderEffect;
using scene::ir::StateDefault;
using scene::ir::StateValueKind;

// The function-local static loads the table on the first call and keeps it until the program ends,
// so references into it, such as the one `qsb()` returns, stay valid across tests.
const format::FormatSpec& spec() {
    static const format::FormatSpec s = format::FormatSpec::load_builtin();
    return s;
}
const format::FormatFamily& qsb() { return spec().family(format::kFamilyQsb); }

// An unknown name is a non-fatal failure and yields code 0, because gtest's fatal ASSERT macros
// cannot be used in a function that returns a value. The test then goes on, so later mismatches
// may just be a consequence of this first one.
std::uint8_t qsb_code(std::string_view enum_name, std::string_view value) {
    const auto code = qsb().enum_value(enum_name, value);
    EXPECT_TRUE(code.has_value()) << enum_name << " " << value;
    return static_cast<std::uint8_t>(code.value_or(0));
}

context::DynamicLowerContext new_context() {
    auto ctx = context::DynamicLowerContext::create(qsb(), 0);
    // Without a context there is nothing to return, so the error text is recorded first and the
    // process then aborts.
    if (!ctx) {
        ADD_FAILURE() << ctx.error().message;
        std::abort();
    }
    return std::move(*ctx);
}

// The flag and fixture tests use a 100 by 100 scene: this box lies inside it, while `kOffScreen`
// starts at 500 and cannot touch it.
constexpr Box kOnScreen{0, 0, 10, 10};
constexpr Box kOffScreen{500, 500, 510, 510};

DrawCommand blit(std::uint16_t ref, Box box = kOnScreen) { return {BlitOpaque{std::nullopt, box, ref}}; }
DrawCommand blit_alpha(std::uint16_t ref) { return {BlitAlpha{std::nullopt, kOnScreen, ref, 255, 0}}; }
DrawCommand fit(std::uint16_t ref) { return {BlitImageFit{std::nullopt, std::nullopt, kOnScreen, ref}}; }
DrawCommand tile(std::uint16_t ref) { return {DrawStaticTile{kOnScreen, ref, 0, 0}}; }
// For picture-drawing kinds the word packs two values: the low 16 bits are the first reference,
// the high 16 bits the number of pictures. `(2u << 16) | 1u` therefore names references 1 and 2.
// For a kind such as `pulse` the same field is not a reference at all.
DrawCommand procedural(std::string_view kind, std::uint32_t word) {
    DrawProcedural p;
    p.color = word;
    p.box = kOnScreen;
    p.procedural_kind = qsb_code("procedural_kind", kind);
    return {p};
}

// Gives the tests one way to read back a reference after the rewrite. For a procedural command it
// returns the low half of the word whatever the kind, so a changed picture count does not show
// here; `HighBitsOfTheProceduralWordSurvive` covers that half. Commands of other types, such as
// `FillRect`, give `kNone16`.
std::uint16_t ref_of(const DrawCommand& command) {
    if (const auto* p = std::get_if<DrawProcedural>(&command.params)) return static_cast<std::uint16_t>(p->color);
    if (const auto* b = std::get_if<BlitOpaque>(&command.params)) return b->res_ref;
    if (const auto* b = std::get_if<BlitAlpha>(&command.params)) return b->res_ref;
    if (const auto* b = std::get_if<BlitImageFit>(&command.params)) return b->res_ref;
    if (const auto* b = std::get_if<DrawStaticTile>(&command.params)) return b->res_ref;
    return kNone16;
}

// ---- reference compaction

// A reference of the hand-made state: the image seed it points to, or a font.
struct Ref {
    // For a font the number only varies the encoded bytes; it is not entered in the seed-to-id map
    // of the test.
    std::uint8_t image = 0;  // distinct seeds are distinct images
    bool font = false;
};

// The fields up to `retained` are the input and the last four are the expected outcome. The table
// below fills them by position, so adding or moving a field means touching all rows.
struct CompactionCase {
    std::string name;
    std::vector<Ref> refs;
    std::vector<DrawCommand> commands;
    // The key is the index of the command in `commands`, the same key the context uses for
    // `render_effects`.
    std::map<std::uint32_t, RenderEffect> effects;  // per command
    std::vector<std::uint16_t> state_refs;          // resource states
    // Signed and wider than a reference, so a slot can hold values that are no valid index. Both
    // -1 and 70000 must come through unchanged.
    std::vector<std::int32_t> slot_values;          // resource template slots
    // A seed that no entry of `refs` uses stands for a retained id the context does not know.
    std::vector<std::uint8_t> retained;             // image seeds
    // Position in this list is the new index. With {0, 2}, old reference 0 stays 0 and old
    // reference 2 becomes 1, which is why `blit(2)` is expected to read 1 afterwards.
    std::vector<std::size_t> kept;                  // old indices that survive, in order
    std::vector<std::uint16_t> command_refs;        // after the rewrite
    std::vector<std::uint16_t> state_after;
    std::vector<std::int32_t> slots_after;
};

// In the retained case the list holds seeds 1, 2, 2, 3, 3 and `blit(3)` uses the first entry of
// seed 3. Seed 3 is thus already covered and its second entry goes. Seed 2 has no user, so only
// its last entry, index 2, is kept. Seed 9 is unknown and changes nothing. Old indices 2 and 3
// survive, and the command's 3 becomes 1.
std::vector<CompactionCase> compaction_cases() {
    // Builds the effect that can widen a procedural's picture range. Number 9 with maximum 1 gives
    // two groups, so `carousel_tilt` with 2 pictures from reference 1 holds 2 * 2 = 4 of them,
    // indices 1 to 4. Number 3 with maximum 5 leaves `flip_card` at its plain 2 pictures, indices
    // 1 and 2.
    const auto parameter = [](std::int16_t number, std::int16_t maximum) {
        return RenderEffect{0, qsb_code("render_effect_kind", "procedural_parameter"), 0, number, maximum};
    };
    // The last row asks for 0xFFFF pictures per group with maximum 100, far more than 16 bits can
    // count. The walk must neither wrap to a small number nor run past the list: from reference 1
    // it keeps 1 and 2 and stops.
    return {
        {"culled image shifts the later ones down",
         {{1}, {2}, {3}},
         {blit(2), blit_alpha(0), tile(2)},
         {},
         {2},
         {2, kNone16},
         {},
         {0, 2},
         {1, 0, 1},
         {1},
         {1, kNone16}},
        {"fonts stay without any user",
         {{1, true}, {2}, {3, true}, {4}},
         {fit(3)},
         {},
         {},
         {},
         {},
         {0, 2, 3},
         {2},
         {},
         {}},
        {"state and slot keep an image no command draws",
         {{1}, {2}, {3}},
         {},
         {},
         {1},
         {2, -1, 70000},
         {},
         {1, 2},
         {},
         {0},
         {1, -1, 70000}},
        {"none stays none and an index past the list is ignored",
         {{1}, {2}},
         {blit(kNone16), blit(7), blit(1)},
         {},
         {kNone16},
         {},
         {},
         {1},
         {kNone16, 7, 0},
         {kNone16},
         {}},
        {"retained id keeps its last reference only when nothing else does",
         {{1}, {2}, {2}, {3}, {3}},
         {blit(3)},
         {},
         {},
         {},
         {2, 3, 9},
         {2, 3},
         {1},
         {},
         {}},
        {"carousel walks per-group count times group count",
         {{1}, {2}, {3}, {4}, {5}, {6}, {7}},
         {procedural("carousel_tilt", (2u << 16) | 1u)},
         {{0, parameter(9, 1)}},
         {},
         {},
         {},
         {1, 2, 3, 4},
         {0},
         {},
         {}},
        {"a parameter other than the picture groups does not multiply",
         {{1}, {2}, {3}, {4}},
         {procedural("flip_card", (2u << 16) | 1u)},
         {{0, parameter(3, 5)}},
         {},
         {},
         {},
         {1, 2},
         {0},
         {},
         {}},
        {"colour-drawn procedural kinds hold no reference",
         {{1}, {2}},
         {procedural("pulse", 1u)},
         {},
         {},
         {},
         {},
         {},
         {1},
         {},
         {}},
        {"a huge picture count saturates and stops at the end of the list",
         {{1}, {2}, {3}},
         {procedural("carousel", (0xFFFFu << 16) | 1u)},
         {{0, parameter(9, 100)}},
         {},
         {},
         {},
         {1, 2},
         {0},
         {},
         {}},
    };
}

TEST(LowerResourceCompaction, RemapsEveryHolderOfAReference) {
    // The case is copied on purpose: compaction rewrites `c.commands` in place, and the loop
    // variable must be changeable.
    for (CompactionCase c : compaction_cases()) {
        SCOPED_TRACE(c.name);
        context::ResourceContext res = resource_state();
        std::map<std::uint8_t, std::uint32_t> ids;
        for (const Ref& ref : c.refs) {
            if (ref.font) {
                // Adding 100 keeps the font seeds apart from the small image seeds used in the
                // same table.
                ASSERT_TRUE(res.append_resource(encoded("font", static_cast<std::uint8_t>(100 + ref.image)), kFontKind));
                continue;
            }
            // The image is registered only when its seed is seen for the first time. A repeated
            // seed appends a second reference to the same id, which the retained case needs to
            // tell the last reference from the earlier ones.
            auto [at, fresh] = ids.try_emplace(ref.image, 0);
            if (fresh) at->second = res.register_image(encoded("image", ref.image));
            ASSERT_TRUE(res.append_image_ref(at->second));
        }
        // 999 is an id that was never registered here, so retaining it must not create a reference
        // or make compaction fail.
        for (const std::uint8_t seed : c.retained) res.retain_resource(ids.contains(seed) ? ids[seed] : 999);
        // A copy, not a reference: the list is shortened by the call below, and `kept` speaks of
        // indices in the old one.
        const std::vector<scene::ir::ResourceRef> before = res.res_refs();

        context::DynamicLowerContext ctx = new_context();
        for (const auto& [command, effect] : c.effects) ctx.render_effects[command].push_back(effect);
        // This puts the value state at index 0, so the resource states start at 1 and the
        // read-back loop further down starts there too.
        ctx.states.push_back(StateDefault{});  // a value state between them is left alone
        for (const std::uint16_t ref : c.state_refs) {
            StateDefault state;
            state.kind = StateValueKind::resource;
            state.res_ref = ref;
            ctx.states.push_back(state);
        }
        std::vector<TemplateDef> templates(1);
        for (const std::int32_t value : c.slot_values) {
            templates[0].slots.push_back(TemplateSlot{"IMG", value, TemplateSlotKind::resource});
        }
        // The value slot comes last so that the read-back can leave it out with `s + 1 < size`.
        // Its 3 looks like an index but must not be remapped.
        templates[0].slots.push_back(TemplateSlot{"LEVEL", 3, TemplateSlotKind::value});

        // Changes all four holders in place: the reference list, the commands, the states in the
        // context and the template slots. On success they agree on the new numbering.
        ASSERT_TRUE(compact_resource_refs(qsb(), res, c.commands, ctx, templates));

        std::vector<scene::ir::ResourceRef> expected;
        for (const std::size_t old : c.kept) expected.push_back(before[old]);
        // Comparing whole entries, not just the count, also proves that the survivors keep their
        // relative order.
        EXPECT_EQ(res.res_refs(), expected);
        std::vector<std::uint16_t> command_refs;
        for (const DrawCommand& command : c.commands) command_refs.push_back(ref_of(command));
        EXPECT_EQ(command_refs, c.command_refs);
        std::vector<std::uint16_t> state_after;
        for (std::size_t s = 1; s < ctx.states.size(); ++s) state_after.push_back(ctx.states[s].res_ref);
        EXPECT_EQ(state_after, c.state_after);
        EXPECT_EQ(ctx.states[0], StateDefault{});
        std::vector<std::int32_t> slots_after;
        for (std::size_t s = 0; s + 1 < templates[0].slots.size(); ++s) slots_after.push_back(templates[0].slots[s].value);
        EXPECT_EQ(slots_after, c.slots_after);
        EXPECT_EQ(templates[0].slots.back().value, 3);

        // Images and records follow the references that still name them.
        std::set<std::uint32_t> named;
        for (const auto& ref : res.res_refs()) named.insert(ref.resource_id);
        for (const auto& [id, image] : res.images()) EXPECT_TRUE(named.contains(id)) << id;
        for (const auto& record : res.records()) EXPECT_TRUE(named.contains(record.id)) << record.id;
        for (const auto id : res.retained_ids()) EXPECT_TRUE(named.contains(id)) << id;
    }
}

// What the scene uses is what its commands, states and slots name: a
// retained resource nothing of the scene draws stays in the list but is not
// among them, one the scene draws as well is.
TEST(LowerResourceCompaction, ReturnsWhatTheSceneItselfUses) {
    context::ResourceContext res = resource_state();
    const std::uint32_t drawn = res.register_image(encoded("drawn", 1));
    const std::uint32_t carried = res.register_image(encoded("carried", 2));
    const std::uint32_t both = res.register_image(encoded("both", 3));
    const std::uint32_t in_state = res.register_image(encoded("state", 4));
    // Appends in this order, so references 0 to 3 stand for drawn, carried, both and in_state; the
    // commands and the state below rely on that.
    for (const std::uint32_t id : {drawn, carried, both, in_state}) ASSERT_TRUE(res.append_image_ref(id));
    res.retain_resource(carried);
    res.retain_resource(both);
    std::vector<DrawCommand> commands{blit(0), blit_alpha(2)};
    context::DynamicLowerContext ctx = new_context();
    StateDefault state;
    state.kind = StateValueKind::resource;
    state.res_ref = 3;
    ctx.states.push_back(state);
    const auto used = compact_resource_refs(qsb(), res, commands, ctx, {});
    ASSERT_TRUE(used);
    EXPECT_EQ(*used, (std::set<std::uint32_t>{drawn, both, in_state}));
    EXPECT_EQ(res.res_refs().size(), 4u);  // the carried one keeps its reference
}

// The word names 3 pictures from reference 1. Reference 0 has no user and goes, so the first
// reference becomes 0 while the count stays 3, leaving exactly `3u << 16`. Writing the new index
// over the whole word would lose the count.
TEST(LowerResourceCompaction, HighBitsOfTheProceduralWordSurvive) {
    context::ResourceContext res = resource_state();
    for (std::uint8_t seed = 1; seed <= 4; ++seed) ASSERT_TRUE(res.append_image_ref(res.register_image(encoded("i", seed))));
    std::vector<DrawCommand> commands{procedural("carousel_perspective", (3u << 16) | 1u)};
    context::DynamicLowerContext ctx = new_context();
    ASSERT_TRUE(compact_resource_refs(qsb(), res, commands, ctx, {}));
    EXPECT_EQ(std::get<DrawProcedural>(commands[0].params).color, 3u << 16);
    EXPECT_EQ(res.res_refs().size(), 3u);
}

TEST(LowerResourceCompaction, LaterRequestsOfADroppedImageRegisterAgain) {
    // The lookups of the state follow the new numbering: a kept image is
    // found at its new index, a dropped one gets a fresh reference.
    context::ResourceContext res = resource_state();
    const std::uint32_t a = res.register_image(encoded("a", 1));
    const std::uint32_t b = res.register_image(encoded("b", 2));
    // Asking for the reference creates it, so these two lines also fix the starting order: a at 0,
    // b at 1.
    ASSERT_EQ(res.image_resource_ref(a), 0);
    ASSERT_EQ(res.image_resource_ref(b), 1);
    std::vector<DrawCommand> commands{blit(1)};
    context::DynamicLowerContext ctx = new_context();
    ASSERT_TRUE(compact_resource_refs(qsb(), res, commands, ctx, {}));
    // Only `b` is drawn, so it moves from 1 to 0. A lookup left at the old numbering would still
    // answer 1, past the end of the shortened list.
    EXPECT_EQ(res.image_resource_ref(b), 0);
    EXPECT_EQ(res.images().size(), 1u);
    EXPECT_EQ(res.register_image(encoded("a", 1)), b + 1);  // a new id: the old one left with its image
    EXPECT_EQ(res.image_resource_ref(b + 1), 1);
}

TEST(LowerResourceCompaction, ProceduralKindCodesComeFromTheTable) {
    const auto codes = procedural_kind_codes(qsb());
    ASSERT_TRUE(codes);
    for (std::string_view kind : {"carousel", "carousel_tilt", "carousel_perspective", "flip_card"}) {
        EXPECT_TRUE(codes->draws_pictures(qsb_code("procedural_kind", kind))) << kind;
    }
    for (std::string_view kind : {"pulse", "ring", "shimmer"}) {
        EXPECT_FALSE(codes->draws_pictures(qsb_code("procedural_kind", kind))) << kind;
    }
    // Works on a copy, since the table behind `qsb()` is shared by the other tests. Without the
    // enum the codes cannot be resolved, and the function must report failure rather than return
    // empty codes.
    format::FormatFamily without = qsb();
    without.enums.erase("procedural_kind");
    EXPECT_FALSE(procedural_kind_codes(without));
}

// ---- animation records

TEST(LowerResourceRecords, OneRecordPerResourceAndPlayersOnlyForAnimations) {
    context::ResourceContext res = resource_state();
    image::EncodedImage animation = encoded("a.gif", 1);
    // A non-zero frame count is what makes this an animation: its record then carries the raw size
    // of 640 and one player, while the still and the baked tile have 0 for both.
    animation.frame_count = 5;
    animation.raw_size = 640;
    const std::uint32_t still = res.register_image(encoded("s.png", 2));
    const std::uint32_t moving = res.register_image(animation);
    EXPECT_EQ(res.register_image(animation), moving);  // the same image again: no second record
    // The result is an index into the reference list, not an id, hence the detour through
    // `res_refs()` in the expected record.
    const auto baked = res.append_resource(encoded("tile", 3), kImageKind);
    ASSERT_TRUE(baked);
    const std::vector<context::ResourceRecord> expected{
        {still, 0, 0}, {moving, 640, 1}, {res.res_refs()[*baked].resource_id, 0, 0}};
    EXPECT_EQ(res.records(), expected);
}

// A record counts only if it has a player and its id is in `played`. So {2, 999, 0} adds nothing
// despite its bytes, and played id 9 adds nothing for want of a record. In the saturation row
// 4000000000 + 500000000 exceeds 32 bits; the sum sticks at 4294967295 even after the further 7,
// while the players still count to 3.
TEST(LowerAnimationBudget, TotalsCountPlayersAndSaturateFrameBytes) {
    struct Row {
        std::string name;
        std::vector<context::ResourceRecord> records;
        std::set<std::uint32_t> played;
        AnimationTotals totals;
    };
    const std::vector<Row> rows{
        {"no resources", {}, {}, {0, 0}},
        {"stills do not count", {{1, 0, 0}, {2, 999, 0}}, {1, 2}, {0, 0}},
        {"animations add up", {{1, 100, 1}, {2, 50, 0}, {3, 200, 1}}, {1, 2, 3}, {2, 300}},
        {"sum saturates instead of wrapping", {{1, 4000000000u, 1}, {2, 500000000u, 1}, {3, 7, 1}}, {1, 2, 3},
         {3, 4294967295u}},
        // A registry image the scene carries but never shows needs no player.
        {"only what the scene plays", {{1, 100, 1}, {2, 60, 1}, {3, 200, 1}}, {2, 9}, {1, 60}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(animation_totals(row.records, row.played), row.totals);
    }
}

// Totals equal to both limits pass. One above each gives two findings, the player count first and
// the frame bytes second, and the second is not suppressed by the first.
TEST(LowerAnimationBudget, LimitsAreInclusive) {
    EXPECT_TRUE(check_animation_budget({2, 300}, 2, 300, std::nullopt).empty());
    const auto both = check_animation_budget({3, 301}, 2, 300, std::nullopt);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].code, "QENC-RS-ANIMATION-PLAYERS");
    EXPECT_EQ(both[1].code, "QENC-RS-ANIMATION-BUDGET");
}

// ---- font budget

TEST(LowerFontBudget, ChecksThePositiveLimitAgainstFontMembersOnly) {
    std::vector<scene::CompiledResource> members(3);
    members[0].meta.emplace();
    members[0].meta->kind = scene::ResourceKind::Image;
    members[0].bytes.resize(1000);
    members[1].meta.emplace();
    members[1].meta->kind = scene::ResourceKind::Font;
    members[1].bytes.resize(30);
    members[2].meta.emplace();
    members[2].meta->kind = scene::ResourceKind::Font;
    members[2].bytes.resize(12);
    struct Row {
        std::string scene;
        std::optional<std::string> message;
    };
    const std::string positive = "font_max_bytes must be a positive integer";
    const std::vector<Row> rows{
        {R"({})", std::nullopt},
        {R"({"font_max_bytes": 42})", std::nullopt},
        {R"({"font_max_bytes": 41})",
         "compiled font resources require 42 bytes, font_max_bytes is 41; reduce the character corpus or authored font "
         "sizes"},
        {R"({"font_max_bytes": 0})", positive},
        {R"({"font_max_bytes": -5})", positive},
        {R"({"font_max_bytes": "100"})", positive},
        {R"({"font_max_bytes": 100.0})", positive},
        {R"({"font_max_bytes": null})", positive},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scene);
        const auto found = check_font_budget(qenc::test::scene::value(row.scene), members, std::nullopt);
        // Fatal on purpose: if only one side has a value, reading `*row.message` below could
        // dereference an empty optional.
        ASSERT_EQ(found.has_value(), row.message.has_value());
        if (found) {
            EXPECT_EQ(found->message, *row.message);
        }
    }
}

// ---- referenced and initially-visible flags

TEST(LowerResourceFlags, ReferencedAndVisibleByOwnerAndPosition) {
    // refs 0..4 name ids 10..14; objects 0 plain, 1 a registry image.
    std::vector<scene::ir::ResourceRef> refs;
    for (std::uint32_t id = 10; id < 15; ++id) refs.push_back({id, kImageKind, 0});
    const std::vector<json::Value> objects{qenc::test::scene::value(R"({"type": "image"})"),
                                           qenc::test::scene::value(R"({"type": "image", "__qen_registry__image": true})")};
    const std::vector<DrawCommand> commands{
        blit(0),              // scene, on screen
        blit(1, kOffScreen),  // scene, off screen
        tile(2),              // registry image owner
        fit(9),               // past the list
        {FillRect{}},         // draws no resource
        blit_alpha(3),        // template command
        blit(4),              // beyond the owner list
    };
    // Six owners for seven commands. The last command has no owner entry, so its id 14 must stay
    // out of the result instead of being read past the end.
    const std::vector<std::size_t> owners{0, 0, 1, 0, 0, 0};
    const context::DynamicLowerContext ctx = new_context();
    // The 5 is where the scene's own commands end. Command 5 belongs to a template, so id 13
    // counts as referenced but not as visible, although its box is on screen.
    const ResourceUse use = resource_use(ResourceUseInput{commands, owners, objects, refs, ctx, 5, 100, 100,
                                                          qsb_code("transform_group_flag", "static")});
    // Id 12 is missing because its only user belongs to object 1, the registry image. Id 11 is
    // referenced, but its box lies outside the 100 by 100 area, which leaves 10 as the only
    // visible one.
    EXPECT_EQ(use.referenced, (std::set<std::uint32_t>{10, 11, 13}));
    EXPECT_EQ(use.visible, (std::set<std::uint32_t>{10}));

    // Covers both shapes of a compiled resource: one that holds several ids as entries, and one
    // with a single `resource_id`.
    std::vector<scene::CompiledResource> members(2);
    members[0].entries = {{10, {}}, {11, {}}, {12, {}}};
    members[0].meta = scene::ResourceMeta{};
    members[1].resource_id = 13;
    members[1].meta = scene::ResourceMeta{};
    mark_resource_use(members, use);
    const auto flags = [](const scene::ResourceMeta& m) { return std::pair{m.scene_referenced, m.initially_visible}; };
    EXPECT_EQ(flags(members[0].entries[0].second), std::pair(true, true));
    EXPECT_EQ(flags(members[0].entries[1].second), std::pair(true, false));
    EXPECT_EQ(flags(members[0].entries[2].second), std::pair(false, false));
    // A resource with entries takes a flag as soon as one entry has it: here entry 10 makes the
    // whole member referenced and visible, although entry 12 is neither.
    EXPECT_EQ(flags(*members[0].meta), std::pair(true, true));
    EXPECT_EQ(flags(*members[1].meta), std::pair(true, false));

    // All flags are set beforehand so that marking with an empty use shows they are assigned, not
    // merely added: old values must be cleared.
    for (auto& [id, meta] : members[0].entries) meta.scene_referenced = meta.initially_visible = true;
    mark_resource_use(members, ResourceUse{});
    for (const auto& [id, meta] : members[0].entries) EXPECT_EQ(flags(meta), std::pair(false, false)) << id;
}

// Only the id drawn through `BlitImageFit` is returned. The plain blit and the tile are left out,
// and the fit command with `kNone16` is skipped rather than looked up.
TEST(LowerResourceFlags, ImageFitResourcesAreTheFitCommandsIds) {
    const std::vector<scene::ir::ResourceRef> refs{{10, kImageKind, 0}, {11, kImageKind, 0}, {12, kImageKind, 0}};
    const std::vector<DrawCommand> commands{blit(0), fit(1), fit(kNone16), tile(2)};
    EXPECT_EQ(image_fit_resources(commands, refs), (std::set<std::uint32_t>{11}));
}

// ---- the driver's step

struct Settled {
    std::unique_ptr<lower::test::Driven> run;
    std::optional<SettledResources> result;
};

class LowerSettleResources : public ::testing::Test {
protected:
    // A scene run up to the state creation, then hand-made images and
    // commands owned by object 0, then the resource step.
    Settled settle(std::string_view scene_text, const std::vector<image::EncodedImage>& images,
                   const std::function<void(DriverState&, const std::vector<std::uint16_t>&)>& draw,
                   std::vector<TemplateDef> templates = {},
                   const std::function<void(LowerInputs&)>& configure = {}) {
        Settled out;
        out.run = scene_.run(scene_text, Phase::fonts, configure);
        EXPECT_TRUE(out.run->went_on) << out.run->reported().dump();
        DriverState& state = *out.run->state;
        std::vector<std::uint16_t> refs;
        // Registers first and then asks for the reference, since a reference can only be made for
        // a known id. `draw` receives these indices in the order of `images`.
        for (const auto& image : images) refs.push_back(state.resources->image_resource_ref(state.resources->register_image(image)));
        draw(state, refs);
        // Has to come after `draw`, so that there is one owner for each command it added. Object 0
        // is a plain image in the scenes used here, so the commands count as the scene's own.
        state.command_owners.assign(state.commands.size(), 0);
        out.result = settle_resources(state, templates);
        return out;
    }

    // A non-zero frame count makes the picture an animation with 1000 raw bytes per seed number.
    // `picture(1, 4)` and `picture(2, 4)` thus need 1000 and 2000 bytes, 3000 together, and the
    // budget tests choose their limits around these sums.
    static image::EncodedImage picture(std::uint8_t seed, std::uint32_t frames = 0, std::string_view codec = "store") {
        image::EncodedImage e = encoded("", seed);
        e.codec = static_cast<std::uint8_t>(*spec().common_enum_value("codec", codec));
        e.frame_count = frames;
        e.raw_size = frames != 0 ? 1000u * seed : 8u;
        return e;
    }

    DriverScene scene_;
};

constexpr std::string_view kScene = R"({"w": 100, "h": 100, "objects": [{"type": "image", "x": 0, "y": 0}]})";

TEST_F(LowerSettleResources, CompactsBuildsAndFlags) {
    TemplateDef row;
    // One command belongs to the template, so of the two commands added below the second is the
    // template's and the first the scene's.
    row.command_count = 1;
    // The slot names the same picture as the template's command, reference 2. Picture 1 in between
    // has no user, so compaction must turn 2 into 1.
    row.slots.push_back(TemplateSlot{"ICON", 2, TemplateSlotKind::resource});
    const Settled s = settle(kScene, {picture(1), picture(2), picture(3)},
                             [](DriverState& state, const std::vector<std::uint16_t>& refs) {
                                 state.commands.push_back(blit(refs[0]));
                                 state.commands.push_back(blit_alpha(refs[2]));  // the template's command
                             },
                             {row});
    ASSERT_TRUE(s.result) << s.run->reported().dump();
    const DriverState& state = *s.run->state;
    ASSERT_EQ(state.resources->res_refs().size(), 2u);
    EXPECT_EQ(ref_of(state.commands[1]), 1);
    ASSERT_EQ(s.result->resources.size(), 1u);
    const auto& entries = s.result->resources[0].entries;
    ASSERT_EQ(entries.size(), 2u);  // the unused image left the blob
    EXPECT_TRUE(entries[0].second.scene_referenced);
    EXPECT_TRUE(entries[0].second.initially_visible);
    EXPECT_TRUE(entries[1].second.scene_referenced);  // drawn by template commands only
    EXPECT_FALSE(entries[1].second.initially_visible);
    EXPECT_EQ(s.result->animation_players, 0u);
}

// Each of these errors ends the step and replaces what was collected so far: the earlier warning
// is gone and exactly one diagnostic is left, carrying the scene file. The first row draws a `qoi`
// picture with the image cache switched off, the second sets a font limit of 0, which is invalid
// even though the scene has no text object.
TEST_F(LowerSettleResources, FailuresThatStandAlone) {
    struct Row {
        std::string name;
        std::string scene;
        std::function<void(LowerInputs&)> configure;
        std::string codec;
        std::string code;
    };
    const std::vector<Row> rows{
        {"resource build", std::string(kScene),
         [](LowerInputs& in) { in.codec.image_cache_enabled = false; }, "qoi", "QENC-RS-IMAGE-CACHE-REQUIRED"},
        {"font budget",
         R"({"w": 100, "h": 100, "font_max_bytes": 0, "objects": [{"type": "image", "x": 0, "y": 0}]})", {},
         "store", "QENC-RS-FONT-BUDGET"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Settled s = settle(row.scene, {picture(1, 0, row.codec)},
                                 [](DriverState& state, const std::vector<std::uint16_t>& refs) {
                                     state.diagnostics.push_back(Diagnostic::warning("QENC-EARLIER", "kept otherwise"));
                                     state.commands.push_back(fit(refs[0]));
                                 },
                                 {}, row.configure);
        EXPECT_FALSE(s.result);
        const auto& reported = s.run->state->diagnostics;
        ASSERT_EQ(reported.size(), 1u) << s.run->reported().dump();
        EXPECT_EQ(reported[0].code, row.code);
        EXPECT_EQ(reported[0].file, files::display_path(scene_.scene_file()));
    }
}

// Unlike the errors above, animation findings join the list, so the earlier warning stays in front
// of them. Both limits are missed by one: 2 players against 1, and 1000 + 2000 = 3000 bytes
// against 2999. Both findings are reported before the step gives up.
TEST_F(LowerSettleResources, AnimationFindingsAreAppendedBeforeTheGate) {
    const Settled s = settle(kScene, {picture(1, 4), picture(2, 4)},
                             [](DriverState& state, const std::vector<std::uint16_t>& refs) {
                                 state.diagnostics.push_back(Diagnostic::warning("QENC-EARLIER", "kept"));
                                 state.commands.push_back(blit(refs[0]));
                                 state.commands.push_back(blit(refs[1]));
                             },
                             {},
                             [](LowerInputs& in) {
                                 in.animation_max_players = 1;
                                 in.animation_frame_budget_bytes = 2999;
                             });
    EXPECT_FALSE(s.result);
    const auto& reported = s.run->state->diagnostics;
    ASSERT_EQ(reported.size(), 3u) << s.run->reported().dump();
    EXPECT_EQ(reported[0].code, "QENC-EARLIER");
    EXPECT_EQ(reported[1].message, "compiled animations require 2 players, profile limit is 1");
    EXPECT_EQ(reported[2].message, "compiled animation frames require 3000 bytes, profile budget is 2999");
}

// The first animation is registered but not drawn, so only the second counts: 1 player and 2000
// bytes, exactly at both limits and therefore accepted. Counting before compaction would give 2
// players and 3000 bytes and fail.
TEST_F(LowerSettleResources, AnimationTotalsOnlyForResourcesStillDrawn) {
    const Settled s = settle(kScene, {picture(1, 4), picture(2, 4)},
                             [](DriverState& state, const std::vector<std::uint16_t>& refs) {
                                 state.commands.push_back(blit(refs[1]));
                             },
                             {},
                             [](LowerInputs& in) {
                                 in.animation_max_players = 1;
                                 in.animation_frame_budget_bytes = 2000;
                             });
    ASSERT_TRUE(s.result) << s.run->reported().dump();
    EXPECT_EQ(s.result->animation_players, 1u);
    EXPECT_EQ(s.result->animation_frame_bytes, 2000u);
}

// ---- every message of the step, byte for byte

TEST(LowerResourceMessages, CodesMessagesAndLocations) {
    const helpers::SceneFile file = std::filesystem::path("scene.json");
    std::vector<scene::CompiledResource> fonts(1);
    fonts[0].meta.emplace();
    fonts[0].meta->kind = scene::ResourceKind::Font;
    fonts[0].bytes.resize(500);
    struct Row {
        std::optional<Diagnostic> got;
        std::string code;
        std::string message;
        std::optional<std::string> path;
    };
    // Each animation row exceeds just one limit, so `.at(0)` is the finding meant: {2, 0} breaks
    // only the player limit of 1, and the 4294967295 bytes with 0 players only the byte budget.
    const std::vector<Row> rows{
        {check_font_budget(qenc::test::scene::value(R"({"font_max_bytes": "x"})"), fonts, file), "QENC-RS-FONT-BUDGET",
         "font_max_bytes must be a positive integer", "$.font_max_bytes"},
        {check_font_budget(qenc::test::scene::value(R"({"font_max_bytes": 100})"), fonts, file), "QENC-RS-FONT-BUDGET",
         "compiled font resources require 500 bytes, font_max_bytes is 100; reduce the character corpus or authored "
         "font sizes",
         "$.font_max_bytes"},
        {check_animation_budget({2, 0}, 1, 10, file).at(0), "QENC-RS-ANIMATION-PLAYERS",
         "compiled animations require 2 players, profile limit is 1", std::nullopt},
        {check_animation_budget({0, 4294967295u}, 1, 2097152, file).at(0), "QENC-RS-ANIMATION-BUDGET",
         "compiled animation frames require 4294967295 bytes, profile budget is 2097152", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code + " " + row.message);
        ASSERT_TRUE(row.got);
        EXPECT_EQ(row.got->code, row.code);
        EXPECT_EQ(row.got->message, row.message);
        EXPECT_EQ(row.got->path, row.path);
        EXPECT_EQ(row.got->severity, diagnostics::Severity::Error);
        EXPECT_EQ(row.got->file, std::optional<std::string>("scene.json"));
        EXPECT_FALSE(row.got->object_index);
    }
}

}  // namespace
}  // namespace qenc::lower
