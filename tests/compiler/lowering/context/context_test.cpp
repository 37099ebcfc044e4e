/*
 * Tests how a lowering context is created and how it hands out bind ids and state slots. Creation
 * resolves wire codes from the format family and fails on a code that is missing or too wide.
 * After that, `push_state` and `bind_id` give out 16-bit numbers, and running out is kept as an
 * error on the context instead of stopping the caller. Code that registers must therefore ask
 * `capacity_error` afterwards.
 */
#include "lowering/context/context.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "context_fixture.hpp"

namespace qenc::context {
namespace {

using test::fresh_context;
using test::qsb_family;

TEST(LowerContext, StoresEveryCodeAsTheFamilyDefinesIt) {
    const DynamicLowerContext ctx = fresh_context();
    const auto listed = ctx.codes().listed();
    // The fixed count keeps the loop from passing on a list that lost entries; adding or removing
    // a listed code means changing it.
    EXPECT_EQ(listed.size(), 65u);
    for (const WireCodes::Listed& code : listed) {
        auto expected = qsb_family().enum_value(code.enum_name, code.value_name);
        ASSERT_TRUE(expected.has_value()) << code.enum_name << "." << code.value_name;
        EXPECT_EQ(code.code, *expected) << code.enum_name << "." << code.value_name;
    }
}

TEST(LowerContext, CreateRefusesACodeThatIsMissingOrWiderThanItsField) {
    struct Case {
        std::string label;
        std::function<void(format::EnumTable&)> change;
        ContextErrorKind kind;
        std::string message;
    };
    // 256 and 65536 are the first values past 8 bits (255) and 16 bits (65535). The last case
    // breaks two codes at once: `value_mode.width` is gone and 1000 is too wide for
    // `bind_text_align.shift`. The second is the one reported, so it is resolved earlier and
    // creation stops there.
    const Case cases[] = {
        {"missing value", [](format::EnumTable& e) { e["action"].erase("require_enabled"); },
         ContextErrorKind::Format, "unknown enum value: action.require_enabled"},
        {"missing enum", [](format::EnumTable& e) { e.erase("render_effect_kind"); }, ContextErrorKind::Format,
         "unknown enum: render_effect_kind"},
        {"keyword value", [](format::EnumTable& e) { e["event"].erase("long"); }, ContextErrorKind::Format,
         "unknown enum value: event.long"},
        {"u8 field", [](format::EnumTable& e) { e["bind_type"]["visible"] = 256; }, ContextErrorKind::WireCode,
         "wire code bind_type.visible must fit in 8 bits"},
        {"u16 field", [](format::EnumTable& e) { e["behavior_flag"]["cancel_reset"] = 65536; },
         ContextErrorKind::WireCode, "wire code behavior_flag.cancel_reset must fit in 16 bits"},
        {"first in resolution order",
         [](format::EnumTable& e) {
             e["value_mode"].erase("width");
             e["bind_text_align"]["shift"] = 1000;
         },
         ContextErrorKind::WireCode, "wire code bind_text_align.shift must fit in 8 bits"},
    };
    for (const Case& c : cases) {
        // Each case alters its own copy, since `qsb_family` returns one shared constant object and
        // a change must not reach the next case.
        format::FormatFamily family = qsb_family();
        c.change(family.enums);
        auto created = DynamicLowerContext::create(family, 0);
        ASSERT_FALSE(created.has_value()) << c.label;
        EXPECT_EQ(created.error().kind, c.kind) << c.label;
        EXPECT_EQ(created.error().message, c.message) << c.label;
    }
}

TEST(LowerContext, StartsEmptyWithItsPixelFormat) {
    // A format other than the fixture's default of 0 shows that the argument is kept.
    const DynamicLowerContext ctx = fresh_context(2);
    EXPECT_EQ(ctx.pixel_format(), 2);
    EXPECT_TRUE(ctx.states.empty() && ctx.phases.empty() && ctx.binds.empty() && ctx.actions.empty());
    EXPECT_TRUE(ctx.hits.empty() && ctx.behavior_targets.empty() && ctx.vis_groups.empty());
    EXPECT_TRUE(ctx.transform_groups.empty() && ctx.command_groups.empty() && ctx.hit_groups.empty());
    EXPECT_TRUE(ctx.nav_requests.empty() && ctx.cmd_ref_pool.empty() && ctx.property_table.empty());
    EXPECT_TRUE(ctx.effect_table.empty() && ctx.static_transform_roots.empty());
    EXPECT_TRUE(ctx.object_transform_groups.empty() && ctx.repeater_templates.empty());
    EXPECT_TRUE(ctx.bind_ids.empty() && ctx.state_slots.empty() && ctx.callback_ids.empty());
    EXPECT_TRUE(ctx.object_visible_slots.empty() && ctx.transform_configs.empty() && ctx.action_sources.empty());
    EXPECT_TRUE(ctx.render_effects.empty() && ctx.decoration_commands.empty() && ctx.group_command_map.empty());
    EXPECT_TRUE(ctx.theme_slots.empty() && ctx.theme_binds.empty() && ctx.entry_bind_ids.empty());
    EXPECT_TRUE(ctx.object_enabled_slots.empty());
    EXPECT_FALSE(ctx.capacity_error().has_value());
}

TEST(LowerContext, BindIdsCountFromOneInFirstSeenOrder) {
    DynamicLowerContext ctx = fresh_context();
    // The calls b, a, b, c give 1, 2, 1, 3: numbers follow first use rather than name order, and a
    // repeated name does not use one up.
    EXPECT_EQ(ctx.bind_id("b"), 1);
    EXPECT_EQ(ctx.bind_id("a"), 2);
    EXPECT_EQ(ctx.bind_id("b"), 1);
    EXPECT_EQ(ctx.bind_id("c"), 3);
    EXPECT_EQ(ctx.bind_ids.size(), 3u);
}

TEST(LowerContext, ANewSlotIsTheStateCountAndEveryStateHasItsPhase) {
    DynamicLowerContext ctx = fresh_context();
    // Slots start at 0, unlike bind ids, because a slot is the number of states before the push.
    // The single visibility phase at slot 1 would expose a phase stored at the wrong index.
    EXPECT_EQ(ctx.push_state({}, scene::ir::StatePhase::ordinary), 0);
    EXPECT_EQ(ctx.push_state({}, scene::ir::StatePhase::visibility), 1);
    EXPECT_EQ(ctx.push_state({}, scene::ir::StatePhase::ordinary), 2);
    EXPECT_EQ(ctx.push_state({}, scene::ir::StatePhase::ordinary), 3);
    EXPECT_EQ(ctx.states.size(), 4u);
    EXPECT_EQ(ctx.phases, (std::vector<scene::ir::StatePhase>{scene::ir::StatePhase::ordinary,
                                                               scene::ir::StatePhase::visibility,
                                                               scene::ir::StatePhase::ordinary,
                                                               scene::ir::StatePhase::ordinary}));
}

// Slots and ids stop at their field: the first overflow is kept, and the
// overflowing registration gets "none" instead of a wrapped number.
TEST(LowerContext, OutgrowingAFieldIsAStickyCapacityErrorNeverAWrap) {
    DynamicLowerContext states = fresh_context();
    // These pushes take slots 0 to 65534 and bring the count to 65535, the largest 16-bit value.
    // One more would make the count 65536, so the next push is refused.
    for (std::uint32_t i = 0; i < 65535; ++i) ASSERT_EQ(states.push_state({}, scene::ir::StatePhase::ordinary), i);
    EXPECT_FALSE(states.capacity_error().has_value());
    EXPECT_EQ(states.push_state({}, scene::ir::StatePhase::ordinary), scene::ir::kNone16);
    ASSERT_TRUE(states.capacity_error().has_value());
    EXPECT_EQ(states.capacity_error()->kind, ContextErrorKind::Capacity);
    EXPECT_EQ(states.capacity_error()->message, "scene state count must fit in 16 bits");
    EXPECT_EQ(states.capacity_error()->what, "scene state count");
    EXPECT_EQ(states.capacity_error()->bits, 16);
    // A refused push must not grow one list without the other, as a phase belongs to the state at
    // the same index.
    EXPECT_EQ(states.states.size(), states.phases.size());

    DynamicLowerContext binds = fresh_context();
    // Distinct names use up ids 1 to 65535, so the next new name would need 65536.
    for (std::uint32_t i = 1; i <= 65535; ++i) ASSERT_EQ(binds.bind_id(std::to_string(i)), i);
    EXPECT_FALSE(binds.capacity_error().has_value());
    EXPECT_EQ(binds.bind_id("one more"), scene::ir::kNone16);
    // Asking again shows that the first attempt did not leave the refused name with a number.
    EXPECT_EQ(binds.bind_id("one more"), scene::ir::kNone16);
    ASSERT_TRUE(binds.capacity_error().has_value());
    EXPECT_EQ(binds.capacity_error()->message, "scene bind count must fit in 16 bits");

    // The first overflow stays: a later one does not replace it.
    EXPECT_EQ(binds.narrow<std::uint8_t>(256, "later count"), std::nullopt);
    EXPECT_EQ(binds.capacity_error()->message, "scene bind count must fit in 16 bits");
    // 255 is the largest value that fits 8 bits, and it still narrows after the error: the error
    // is a record to read, not a block on later calls.
    EXPECT_EQ(binds.narrow<std::uint8_t>(255, "later count"), std::optional<std::uint8_t>(255));
}

}  // namespace
}  // namespace qenc::context
