/*
 * Checks the registration calls that turn a named property into a state slot, a bind entry, pool
 * references, a property descriptor and effect records. Each case runs a short sequence on a fresh
 * context and compares the whole trace, so a push too many shows as well as a wrong value. The
 * sequences matter because slots, bind ids, pool offsets and effect positions are running numbers
 * that depend on earlier calls. Two further tests check the encoded bytes and the error raised
 * when a kind code does not fit its byte.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "context_fixture.hpp"
#include "format/layout.hpp"
#include "lowering/context/context.hpp"

namespace qenc::context {
namespace {

using scene::ir::BindEntry;
using scene::ir::StatePhase;
using scene::ir::StateValueKind;
using test::Effect;
using test::fresh_context;
using test::Property;
using test::state;
using test::Trace;

// Expected in the max field wherever a case does not pass a maximum of its own, as the first one
// does with 100.
constexpr std::uint32_t kNoMax = 0xFFFFFFFFu;
constexpr auto kOrdinary = StatePhase::ordinary;

struct RegistrationCase {
    std::string label;
    std::function<void(DynamicLowerContext&)> run;
    // A function and not a finished trace, because the type, kind and flag codes come from the
    // context, which exists only once the case is run.
    std::function<Trace(const WireCodes&)> expected;
};

// Runs each case on a fresh context and compares everything it pushed.
void expect_pushes(std::span<const RegistrationCase> cases) {
    for (const RegistrationCase& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        c.run(ctx);
        test::expect_trace(test::trace_of(ctx), c.expected(ctx.codes()), c.label);
        // An overflow is remembered in the context, not returned, so without this check a case
        // could match its trace and still have failed.
        EXPECT_FALSE(ctx.capacity_error().has_value()) << c.label;
    }
}

// What each registration operation pushes, alone and in the sequences whose
// id and entry rules matter, on a fresh context.
TEST(PropertyRegistration, WhatEachOperationPushes) {
    const RegistrationCase cases[] = {
        {"register_property with two targets",
         [](DynamicLowerContext& ctx) {
             // Both targets go into one bind entry and one descriptor with count 2, but each gets
             // its own effect record. The call returns slot 0, while the bind id is 1: slots count
             // from 0 and ids from 1.
             const std::uint32_t targets[] = {3, 9};
             EXPECT_EQ(ctx.register_property("p", 7, StateValueKind::value, ctx.codes().bind_type.i32,
                                             ctx.codes().state_kind.value, 100, targets),
                       0);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 7)},
                          {kOrdinary},
                          {BindEntry{{3, 9}, 0, 1, 0, c.bind_type.i32, 0}},
                          {{"p", 1}},
                          {{"p", 0}},
                          {3, 9},
                          {Property{0, 1, c.state_kind.value, 0, 2, 100}},
                          {Effect{3, c.effect_kind.command}, Effect{9, c.effect_kind.command}}};
         }},
        {"register_property without targets",
         [](DynamicLowerContext& ctx) {
             // With no commands to refer to, the state, bind and descriptor are still pushed; only
             // the pool and the effect table stay empty.
             ctx.register_property("p", 1, StateValueKind::color, ctx.codes().bind_type.color,
                                   ctx.codes().state_kind.color, kNoMax, {});
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::color, 1)},
                          {kOrdinary},
                          {BindEntry{{}, 0, 1, 0, c.bind_type.color, 0}},
                          {{"p", 1}}, {{"p", 0}}, {}, {Property{0, 1, c.state_kind.color, 0, 0, kNoMax}}, {}};
         }},
        {"colour property",
         [](DynamicLowerContext& ctx) { EXPECT_EQ(ctx.register_color_property("c", 0xF800, 4), 0); },
         [](const WireCodes& c) {
             // The last argument, 4, is the command, and it shows up three times: as the bind's
             // target, in the pool and as the effect's target.
             return Trace{{state(StateValueKind::color, 0xF800)}, {kOrdinary},
                          {BindEntry{{4}, 0, 1, 0, c.bind_type.color, 0}}, {{"c", 1}}, {{"c", 0}}, {4},
                          {Property{0, 1, c.state_kind.color, 0, 1, kNoMax}}, {Effect{4, c.effect_kind.command}}};
         }},
        {"value property",
         [](DynamicLowerContext& ctx) { ctx.register_value_property("v", 42, 6); },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 42)}, {kOrdinary},
                          {BindEntry{{6}, 0, 1, 0, c.bind_type.i32, 0}}, {{"v", 1}}, {{"v", 0}}, {6},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax}}, {Effect{6, c.effect_kind.command}}};
         }},
        {"text property centred with ellipsis and input",
         [](DynamicLowerContext& ctx) { ctx.register_text_property("t", 5, 2, 1, true, true); },
         [](const WireCodes& c) {
             auto s = state(StateValueKind::text, 0);
             // A text state keeps its index in a field of its own, and the numeric value stays 0.
             s.text_index = 5;
             // The two switches are single bits, while the alignment is a small number moved to
             // its place in the same byte, so alignment 1 becomes 1 shifted by the format's own
             // shift.
             const auto flags =
                 static_cast<std::uint8_t>(c.bind_flag.input | c.bind_flag.ellipsis | (1u << c.bind_text_align.shift));
             return Trace{{s}, {kOrdinary}, {BindEntry{{2}, 0, 1, 0, c.bind_type.text, flags}}, {{"t", 1}},
                          {{"t", 0}}, {2}, {Property{0, 1, c.state_kind.text, 0, 1, kNoMax}},
                          {Effect{2, c.effect_kind.command}}};
         }},
        {"text property left, plain",
         [](DynamicLowerContext& ctx) { ctx.register_text_property("t", 0, 2, 0, false, false); },
         [](const WireCodes& c) {
             // The plain counterpart of the case above: alignment 0 with both switches off must
             // leave the whole flag byte at 0.
             auto s = state(StateValueKind::text, 0);
             s.text_index = 0;
             return Trace{{s}, {kOrdinary}, {BindEntry{{2}, 0, 1, 0, c.bind_type.text, 0}}, {{"t", 1}}, {{"t", 0}},
                          {2}, {Property{0, 1, c.state_kind.text, 0, 1, kNoMax}},
                          {Effect{2, c.effect_kind.command}}};
         }},
        {"image property",
         [](DynamicLowerContext& ctx) { ctx.register_image_property("i", 12, 8); },
         [](const WireCodes& c) {
             auto s = state(StateValueKind::resource, 0);
             // The image reference 12 goes into the resource field, not the numeric value; 8 is
             // the command that draws it.
             s.res_ref = 12;
             return Trace{{s}, {kOrdinary}, {BindEntry{{8}, 0, 1, 0, c.bind_type.resource, 0}}, {{"i", 1}},
                          {{"i", 0}}, {8}, {Property{0, 1, c.state_kind.resource, 0, 1, kNoMax}},
                          {Effect{8, c.effect_kind.command}}};
         }},
        {"value state after a referencing property",
         [](DynamicLowerContext& ctx) {
             // Leaves one four-byte reference in the pool, which is why the bind of the value
             // state starts at offset 4 although it has no targets itself.
             ctx.register_value_property("a", 0, 1);
             // A value state pushes a state and a bind but no descriptor or effect; both tables
             // hold just the records of the first property.
             EXPECT_EQ(ctx.register_value_state("s", 9), 1);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 0), state(StateValueKind::value, 9)},
                          {kOrdinary, kOrdinary},
                          {BindEntry{{1}, 0, 1, 0, c.bind_type.i32, 0}, BindEntry{{}, 4, 2, 1, c.bind_type.i32, 0}},
                          {{"a", 1}, {"s", 2}},
                          {{"a", 0}, {"s", 1}},
                          {1},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax}},
                          {Effect{1, c.effect_kind.command}}};
         }},
    };
    expect_pushes(cases);
}

// Bind entries and ids when names meet again, and the effect records counted before a property.
TEST(PropertyRegistration, SharedNamesAndEffectRecords) {
    const RegistrationCase cases[] = {
        {"ensure_bind twice: one entry, the slot refreshed",
         [](DynamicLowerContext& ctx) {
             EXPECT_EQ(ctx.ensure_bind("e", ctx.codes().bind_type.i32, 3), 1);
             // The second call finds the entry and returns the same id. The entry keeps its first
             // type and slot 3, and only the map from name to slot moves on to 5, so the two
             // disagree from here on.
             EXPECT_EQ(ctx.ensure_bind("e", ctx.codes().bind_type.color, 5), 1);
         },
         [](const WireCodes& c) {
             return Trace{{}, {}, {BindEntry{{}, 0, 1, 3, c.bind_type.i32, 0}}, {{"e", 1}}, {{"e", 5}}, {}, {}, {}};
         }},
        {"register_property then ensure_bind: two entries with one id",
         [](DynamicLowerContext& ctx) {
             // An entry pushed by a property does not keep ensure_bind from adding one. The name's
             // id 1 is reused, and the new entry has no targets and starts at offset 4, behind the
             // property's reference.
             ctx.register_value_property("x", 1, 0);
             EXPECT_EQ(ctx.ensure_bind("x", ctx.codes().bind_type.i32, 0), 1);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 1)},
                          {kOrdinary},
                          {BindEntry{{0}, 0, 1, 0, c.bind_type.i32, 0}, BindEntry{{}, 4, 1, 0, c.bind_type.i32, 0}},
                          {{"x", 1}},
                          {{"x", 0}},
                          {0},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax}},
                          {Effect{0, c.effect_kind.command}}};
         }},
        {"ensure_bind then register_property: the property still pushes its entry",
         [](DynamicLowerContext& ctx) {
             // In this order the first entry keeps slot 7, while the name map ends at slot 0, the
             // one the property was given. Both entries start at pool offset 0, since the first
             // added no reference.
             ctx.ensure_bind("x", ctx.codes().bind_type.i32, 7);
             ctx.register_value_property("x", 1, 0);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 1)},
                          {kOrdinary},
                          {BindEntry{{}, 0, 1, 7, c.bind_type.i32, 0}, BindEntry{{0}, 0, 1, 0, c.bind_type.i32, 0}},
                          {{"x", 1}},
                          {{"x", 0}},
                          {0},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax}},
                          {Effect{0, c.effect_kind.command}}};
         }},
        {"one name registered twice: two slots, one id, the second slot named",
         [](DynamicLowerContext& ctx) {
             // A repeated name is not merged: each call gets its own slot, bind entry and
             // descriptor. What they share is id 1, and the name map points to the later slot, so
             // looking up "n" finds slot 1.
             ctx.register_value_property("n", 1, 10);
             ctx.register_value_property("n", 2, 11);
         },
         [](const WireCodes& c) {
             return Trace{{state(StateValueKind::value, 1), state(StateValueKind::value, 2)},
                          {kOrdinary, kOrdinary},
                          {BindEntry{{10}, 0, 1, 0, c.bind_type.i32, 0}, BindEntry{{11}, 4, 1, 1, c.bind_type.i32, 0}},
                          {{"n", 1}},
                          {{"n", 1}},
                          {10, 11},
                          {Property{0, 1, c.state_kind.value, 0, 1, kNoMax},
                           Property{1, 1, c.state_kind.value, 1, 1, kNoMax}},
                          {Effect{10, c.effect_kind.command}, Effect{11, c.effect_kind.command}}};
         }},
        {"effect_first counts records: third property after two single-target ones",
         [](DynamicLowerContext& ctx) {
             // Two positions with different units meet in the third property. Its first effect is
             // 2, counted in records, while its bind starts at pool offset 8, counted in bytes:
             // two references of four bytes each.
             ctx.register_color_property("a", 0, 1);
             ctx.register_color_property("b", 0, 2);
             const std::uint32_t targets[] = {3, 4, 5};
             ctx.register_property("c", 0, StateValueKind::value, ctx.codes().bind_type.i32,
                                   ctx.codes().state_kind.value, kNoMax, targets);
         },
         [](const WireCodes& c) {
             const auto cmd = c.effect_kind.command;
             return Trace{{state(StateValueKind::color, 0), state(StateValueKind::color, 0),
                           state(StateValueKind::value, 0)},
                          {kOrdinary, kOrdinary, kOrdinary},
                          {BindEntry{{1}, 0, 1, 0, c.bind_type.color, 0}, BindEntry{{2}, 4, 2, 1, c.bind_type.color, 0},
                           BindEntry{{3, 4, 5}, 8, 3, 2, c.bind_type.i32, 0}},
                          {{"a", 1}, {"b", 2}, {"c", 3}},
                          {{"a", 0}, {"b", 1}, {"c", 2}},
                          {1, 2, 3, 4, 5},
                          {Property{0, 1, c.state_kind.color, 0, 1, kNoMax},
                           Property{1, 2, c.state_kind.color, 1, 1, kNoMax},
                           Property{2, 3, c.state_kind.value, 2, 3, kNoMax}},
                          {Effect{1, cmd}, Effect{2, cmd}, Effect{3, cmd}, Effect{4, cmd}, Effect{5, cmd}}};
         }},
    };
    expect_pushes(cases);
}

// The bytes of both records, little-endian at the format table's offsets.
TEST(PropertyRegistration, DescriptorBytes) {
    // Mixes records pushed by hand with a registered property, so both ways into the tables are
    // held to the same byte layout.
    DynamicLowerContext ctx = fresh_context();
    // The two value states only use up slots and ids, so that "p" further down gets slot 2 and id
    // 3 and the two fields can be told apart. They add no descriptor, which leaves both tables
    // empty for the pushes that follow.
    ctx.register_value_state("pad0", 0);  // slot 0, id 1
    ctx.register_value_state("pad1", 0);  // slot 1, id 2
    // The byte values differ within each record, so swapped fields or a wrong byte order cannot go
    // unnoticed: 0xA1B2C3D4 must come out as D4 C3 B2 A1.
    ctx.push_effect_descriptor(0xA1B2C3D4u, 0x5A);
    ctx.push_property_descriptor(0x0102, 0x0304, 0x05, 0x06070809u, 0x0A0B0C0Du, 0x0E0F1011u);

    // The sizes are asserted first because the second records are cut out below at the fixed
    // offsets 24 and 8.
    ASSERT_EQ(format::layouts().qsb.property_descriptor.size_bytes, 24u);
    ASSERT_EQ(format::layouts().qsb.effect_descriptor.size_bytes, 8u);
    // Slot and bind take two bytes each and the kind one, followed by three zero bytes. First and
    // count come next, then four more zero bytes before the maximum in bytes 20 to 23.
    EXPECT_EQ(ctx.property_table, (std::vector<std::uint8_t>{0x02, 0x01, 0x04, 0x03, 0x05, 0x00, 0x00, 0x00,
                                                             0x09, 0x08, 0x07, 0x06, 0x0D, 0x0C, 0x0B, 0x0A,
                                                             0x00, 0x00, 0x00, 0x00, 0x11, 0x10, 0x0F, 0x0E}));
    EXPECT_EQ(ctx.effect_table, (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0x5A, 0x00, 0x00, 0x00}));

    // A registered property: slot, id, kind, first, count and max in place.
    const std::uint32_t targets[] = {0x11223344u};
    // The state's kind and the descriptor's kind code are separate arguments. Passing a value
    // state with the visible code shows that the descriptor byte comes from the code.
    ctx.register_property("p", 0, StateValueKind::value, ctx.codes().bind_type.i32, ctx.codes().state_kind.visible,
                          100, targets);
    const std::vector<std::uint8_t> second(ctx.property_table.begin() + 24, ctx.property_table.end());
    const auto kind = static_cast<std::uint8_t>(ctx.codes().state_kind.visible);
    // The first effect is 1 here, because the record pushed by hand already takes position 0.
    EXPECT_EQ(second, (std::vector<std::uint8_t>{0x02, 0x00, 0x03, 0x00, kind, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                                 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 100, 0x00,
                                                 0x00, 0x00}));
    const std::vector<std::uint8_t> effect(ctx.effect_table.begin() + 8, ctx.effect_table.end());
    EXPECT_EQ(effect, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, ctx.codes().effect_kind.command, 0x00, 0x00,
                                                 0x00}));
    // Only the registered property adds a command reference; pushing an effect descriptor directly
    // leaves the pool alone.
    EXPECT_EQ(ctx.cmd_ref_pool, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

// A kind code that fits its stored width but not the descriptor's byte is a
// capacity error, not a cut byte.
TEST(PropertyRegistration, AKindTooWideForTheDescriptorIsACapacityError) {
    format::FormatFamily family = test::qsb_family();
    // 0x1FF needs nine bits. Cut to a byte it would become 0xFF, a different code that nobody
    // would notice.
    family.enums["state_kind"]["resource"] = 0x1FF;
    auto created = DynamicLowerContext::create(family, 0);
    // Creation accepts the wide code, so the failure can only show once a descriptor is pushed
    // with it.
    ASSERT_TRUE(created.has_value());
    DynamicLowerContext& ctx = *created;
    ctx.register_image_property("i", 0, 0);
    // The registration itself returns as usual, and the error names the record and field that
    // could not hold the code.
    ASSERT_TRUE(ctx.capacity_error().has_value());
    EXPECT_EQ(ctx.capacity_error()->message, "property_descriptor.kind must fit in 8 bits");
}

}  // namespace
}  // namespace qenc::context
