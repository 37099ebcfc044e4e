/*
 * Checks how a lowering context turns provisional binds, per-command effects and property
 * descriptors into final numbers and bytes. The tests fill the fields of a fresh context by hand,
 * run a pass and compare the fields or the returned tables with worked values. The passes meet in
 * the bind list: command references are rebuilt from state slots, and the bind numbering later
 * lays those references out in one pool. That numbering returns an old-to-new map, and the
 * property table encoder takes such a map to rewrite the legacy bind ids it copies.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "binary/record.hpp"
#include "context_fixture.hpp"
#include "lowering/context/finalize.hpp"

namespace qenc::context {
namespace {

using scene::ir::BindEntry;
using scene::ir::DrawCommand;
using scene::ir::kNone16;
using scene::ir::RenderEffect;
using test::fresh_context;

// Old references are replaced, not added to: 77 and 5 are both gone after the first call. A bind
// collects the indices of the scene commands that carry its own state slot. The last argument is
// the number of template-local commands at the end of the list, which are left out.
TEST(RebuildBindCommandRefs, ScenePartCommandsCarryingTheSlot) {
    DynamicLowerContext ctx = fresh_context();
    const auto& c = ctx.codes();
    ctx.binds = {BindEntry{{77}, 0, 1, 0, c.bind_type.i32, 0}, BindEntry{{}, 0, 2, 1, c.bind_type.visible, 0},
                 BindEntry{{5}, 0, 3, 2, c.bind_type.color, 0}};
    scene::ir::DrawProcedural procedural;
    procedural.state = 0;
    // Commands 0..3 are the scene's, 4 is template-local.
    const std::vector<DrawCommand> commands = {test::fill_command(0), test::fill_command(1), DrawCommand{procedural},
                                               test::fill_command(std::nullopt), test::fill_command(0)};
    // Five commands minus one leave indices 0 to 3. Command 4 also carries slot 0, but its index
    // must not appear in the result.
    ctx.rebuild_bind_command_refs(commands, commands.size(), 1);
    EXPECT_EQ(ctx.binds[0].cmd_refs, (std::vector<std::uint32_t>{0, 2}));
    // Command 1 carries slot 1, yet a bind of the visible type gets no reference to it.
    EXPECT_TRUE(ctx.binds[1].cmd_refs.empty());
    // No command carries slot 2, so the stale 5 is cleared and nothing takes its place.
    EXPECT_TRUE(ctx.binds[2].cmd_refs.empty());
    // A template part as long as the list leaves no scene commands.
    ctx.rebuild_bind_command_refs(commands, commands.size(), 5);
    EXPECT_TRUE(ctx.binds[0].cmd_refs.empty());
}

// A final id is the position of the name in byte order, so Z, a, ab and b become 0, 1, 2 and 3
// whatever the order of registration. Entries are sorted by final id, equal ids keep their order,
// and the references are laid end to end. Actions that hold a provisional id must be rewritten in
// the same pass, or they would point at another bind.
TEST(FinalizeBinds, ByteOrderIdsFromZeroWithEntriesPoolAndTargets) {
    DynamicLowerContext ctx = fresh_context();
    const auto& c = ctx.codes();
    const std::uint16_t b = ctx.bind_id("b");
    const std::uint16_t a = ctx.bind_id("a");
    const std::uint16_t ab = ctx.bind_id("ab");
    const std::uint16_t z = ctx.bind_id("Z");
    // Two entries share the name "a" but differ in slot and references, which makes the stability
    // of the sort visible.
    ctx.binds = {BindEntry{{3}, 0, b, 0, c.bind_type.i32, 0}, BindEntry{{1, 2}, 0, a, 1, c.bind_type.i32, 1},
                 BindEntry{{}, 0, ab, 2, c.bind_type.i32, 0}, BindEntry{{4}, 0, a, 3, c.bind_type.i32, 2},
                 BindEntry{{9}, 0, z, 4, c.bind_type.i32, 0}};
    scene::ir::ActionEntry named;
    named.target_name = "ab";
    named.target_bind = ab;
    scene::ir::ActionEntry unknown = named;
    // No bind has this name, so there is no final id to give and the stored 7 has to survive.
    unknown.target_name = "missing";
    unknown.target_bind = 7;
    // A call or goto with a string target: a provisional id and its name kept beside it.
    scene::ir::ActionEntry kept;
    kept.action = c.action.call;
    kept.target_bind = b;
    scene::ir::ActionEntry toggle;
    toggle.action = c.action.animate_toggle;
    // The first two bytes are the bind id, low byte first. The last two are not a bind id and must
    // come through unchanged.
    toggle.params = {static_cast<std::uint8_t>(b), 0, 0x09, 0x00};
    scene::ir::ActionEntry short_toggle = toggle;
    // One byte cannot hold a 16-bit id, so these params are left as they are.
    short_toggle.params = {static_cast<std::uint8_t>(b)};
    ctx.actions = {named, unknown, kept, toggle, short_toggle};
    // The key is an index into the actions, here the position of the third one.
    ctx.action_bind_names.emplace(2, "b");

    const auto remap = ctx.finalize_binds();
    ASSERT_TRUE(remap);
    EXPECT_EQ(*remap, (BindRemap{{b, 3}, {a, 1}, {ab, 2}, {z, 0}}));
    EXPECT_EQ(ctx.bind_ids, (NameMap<std::uint16_t>{{"Z", 0}, {"a", 1}, {"ab", 2}, {"b", 3}}));
    std::vector<std::uint16_t> ids, slots;
    std::vector<std::uint32_t> offsets;
    for (const auto& e : ctx.binds) {
        ids.push_back(e.bind_id);
        slots.push_back(e.state_slot);
        offsets.push_back(e.cmd_list_off);
    }
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 1, 1, 2, 3}));
    EXPECT_EQ(slots, (std::vector<std::uint16_t>{4, 1, 3, 2, 0}));  // entries of "a" keep their order
    // Offsets count bytes, four for each pooled reference: Z fills 0 to 4, the first "a" ends at
    // 12 and the second at 16. The entry of "ab" has no references and takes no room, so it shares
    // offset 16 with "b".
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 4, 12, 16, 16}));
    EXPECT_EQ(test::pool(ctx), (std::vector<std::uint32_t>{9, 1, 2, 4, 3}));
    EXPECT_EQ(ctx.actions[0].target_bind, 2);
    EXPECT_EQ(ctx.actions[1].target_bind, 7);
    EXPECT_EQ(ctx.actions[2].target_bind, 3);
    EXPECT_EQ(ctx.actions[3].params, (std::vector<std::uint8_t>{3, 0, 0x09, 0x00}));
    EXPECT_EQ(ctx.actions[4].params, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(b)}));
}

TEST(FinalizeBinds, AnEntryWithoutANameIsAnInternalError) {
    DynamicLowerContext ctx = fresh_context();
    ctx.bind_id("a");
    // Only "a" has been registered, so id 5 leads to no name and the entry cannot be placed in
    // name order.
    ctx.binds.push_back(BindEntry{{}, 0, 5, 0, 0, 0});
    const auto remap = ctx.finalize_binds();
    ASSERT_FALSE(remap);
    EXPECT_EQ(remap.error().kind, ContextErrorKind::Internal);
}

// Once one effect exists, even a command without effects gets a span, so a span can be found by
// its command index.
TEST(EncodeRenderEffects, OneSpanPerCommandWhenAnyEffectExists) {
    DynamicLowerContext ctx = fresh_context();
    const auto& k = ctx.codes().render_effect_kind;
    // Without effects the result is two empty tables, not six empty spans.
    EXPECT_EQ(ctx.encode_render_effects(6), RenderEffectTables{});
    ctx.render_effects[2] = {RenderEffect{3, k.opacity, 0x5A, -1, 200}, RenderEffect{4, k.color, 0, 0, 0}};
    ctx.render_effects[5] = {RenderEffect{0x0102, k.width, 0, 7, -8}};
    ctx.render_effects[6] = {RenderEffect{9, k.width, 0, 0, 0}};  // beyond the commands
    const auto tables = ctx.encode_render_effects(6);
    std::vector<std::uint8_t> spans;
    // The first index is the running total of effects written before the command. Commands 3 and 4
    // therefore hold 2 with a count of zero, and command 5 starts at 2.
    for (const auto& [first, count] : std::vector<std::pair<std::uint32_t, std::uint16_t>>{
             {0, 0}, {0, 0}, {0, 2}, {2, 0}, {2, 0}, {2, 1}}) {
        encode_command_effect_span(spans, first, count);
    }
    EXPECT_EQ(tables.spans, spans);
    EXPECT_EQ(tables.spans.size(), 48u);
    EXPECT_EQ(std::vector<std::uint8_t>(tables.spans.begin() + 16, tables.spans.begin() + 24),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 2, 0, 0, 0}));
    // An effect takes 8 bytes: a 16-bit property, the kind, a zero byte and two signed 16-bit
    // values, low byte first. The 0x5A given above is written as zero, -1 becomes FF FF and -8
    // becomes F8 FF.
    const std::vector<std::uint8_t> effects = {
        3, 0, k.opacity, 0, 0xFF, 0xFF, 200, 0,  //
        4, 0, k.color, 0, 0, 0, 0, 0,            //
        2, 1, k.width, 0, 7, 0, 0xF8, 0xFF};
    EXPECT_EQ(tables.effects, effects);
}

// Reads fields of different widths as 32-bit values so that they fit one expected row. The stride
// of 24 is the record size that the caller checks first.
std::uint32_t field(const std::vector<std::uint8_t>& bytes, std::size_t record, const format::RecordField& f) {
    return *binary::get_field<std::uint32_t>(bytes, record * 24, f);
}

// The output has one record for each state, in slot order, whatever order the descriptors were
// pushed in. States without a descriptor take their kind from the state itself.
TEST(EncodePropertyTable, OneRecordPerStateWithDefaultsAndRemappedLegacyBinds) {
    using scene::ir::StateValueKind;
    DynamicLowerContext ctx = fresh_context();
    const auto& c = ctx.codes();
    const auto& r = format::layouts().qsb.property_descriptor;
    const std::vector<scene::ir::StateDefault> states = {test::state(StateValueKind::value, 0),
                                                         test::state(StateValueKind::visible, 0),
                                                         test::state(StateValueKind::color, 0),
                                                         test::state(StateValueKind::text, 0)};
    ctx.push_property_descriptor(1, 4, c.state_kind.visible, 0, 2, 9);
    ctx.push_property_descriptor(3, kNone16, c.state_kind.text, 2, 0, 9);
    ctx.push_property_descriptor(1, 4, c.state_kind.visible, 1, 1, 8);  // the later record wins
    ctx.property_table.push_back(0xEE);                                  // not a whole record
    // Effects of 5 * 8 bytes are five records, so slots 0 and 2 get first 5 and count 0, an empty
    // span at the end of the effects. The map turns legacy bind 4 into 0, while kNone16 stays as
    // it is.
    const auto table =
        DynamicLowerContext::encode_property_table(test::qsb_family(), states, ctx.property_table, 5 * 8, {{4, 0}});
    ASSERT_TRUE(table) << table.error().message;
    ASSERT_EQ(table->size(), 4u * 24);
    const std::uint32_t expected[4][6] = {
        // slot, legacy, kind, first, count, max
        {0, kNone16, c.state_kind.value, 5, 0, 0xFFFFFFFFu},
        {1, 0, c.state_kind.visible, 1, 1, 8},
        {2, kNone16, c.state_kind.color, 5, 0, 0xFFFFFFFFu},
        {3, kNone16, c.state_kind.text, 2, 0, 9},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t actual[6] = {field(*table, i, r.state_slot),   field(*table, i, r.legacy_bind),
                                         field(*table, i, r.kind),         field(*table, i, r.effect_first),
                                         field(*table, i, r.effect_count), field(*table, i, r.max_value)};
        EXPECT_EQ(std::vector<std::uint32_t>(actual, actual + 6),
                  std::vector<std::uint32_t>(expected[i], expected[i] + 6))
            << "record " << i;
        EXPECT_EQ(field(*table, i, r.min_value), 0u);
    }
}

TEST(EncodePropertyTable, Failures) {
    using scene::ir::StateValueKind;
    DynamicLowerContext ctx = fresh_context();
    ctx.push_property_descriptor(1, 0, 0, 0, 0, 0);
    // A single state provides slot 0 only, so the descriptor for slot 1 is refused.
    const std::vector<scene::ir::StateDefault> one = {test::state(StateValueKind::value, 0)};
    const auto past = DynamicLowerContext::encode_property_table(test::qsb_family(), one, ctx.property_table, 0, {});
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().kind, ContextErrorKind::Binary);
    EXPECT_EQ(past.error().message, "property state_slot must fit in 16 bits");

    format::FormatFamily small = test::qsb_family();
    // The layout is a copy, so the change stays in this test. A size other than 24 is an internal
    // error even when no descriptors are passed in.
    small.structures.at("property_descriptor").size = 20;
    const auto internal = DynamicLowerContext::encode_property_table(small, one, {}, 0, {});
    ASSERT_FALSE(internal);
    EXPECT_EQ(internal.error().kind, ContextErrorKind::Internal);

    format::FormatFamily missing = test::qsb_family();
    missing.structures.erase("property_descriptor");
    const auto lookup = DynamicLowerContext::encode_property_table(missing, one, {}, 0, {});
    ASSERT_FALSE(lookup);
    EXPECT_EQ(lookup.error().kind, ContextErrorKind::Binary);
    ASSERT_TRUE(lookup.error().binary);
    // The cause of a failed layout lookup is kept inside the context error, so a caller can still
    // tell it from the failure above of the same outer kind.
    EXPECT_EQ(lookup.error().binary->kind, binary::BinaryErrorKind::Format);
}

}  // namespace
}  // namespace qenc::context
