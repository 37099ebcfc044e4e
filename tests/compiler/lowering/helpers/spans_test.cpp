/*
 * Checks four helpers used while lowering commands: joining indices into runs, turning a value
 * into a percentage, recording which object owns which commands, and binding an image's rotation.
 * The first two are pure functions tested by table. The other two change data passed in by the
 * caller, so their tests start each row from fresh copies or a fresh context and compare the
 * complete contents afterwards, which also catches unwanted extra entries.
 */
#include "lowering/helpers/spans.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/lowering/context/context_fixture.hpp"
#include "support/scene.hpp"

namespace qenc::helpers {

// Stands outside the unnamed namespace so that GoogleTest can find it through the type of its
// argument.
void PrintTo(const IndexRun& run, std::ostream* out) { *out << "(" << run.first << ", " << run.last << ")"; }

namespace {

using context::DynamicLowerContext;
using context::test::Effect;
using context::test::fresh_context;
using context::test::Property;
using scene::ir::BindEntry;
using scene::ir::RenderEffect;
using scene::ir::StateValueKind;

TEST(IndexRuns, ConsecutiveIndicesJoinAndRepeatsAreAbsorbed) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::vector<std::uint32_t> indices;
        std::vector<IndexRun> runs;
    };
    // Runs include both ends. For 3, 4, 4, 5, 9 the second 4 leaves the run at 3..4, 5 extends it
    // to 3..5, and 9 is not adjacent and opens a new run. A single index gives a run whose ends
    // are equal.
    const Case cases[] = {
        {{}, {}},
        {{7}, {{7, 7}}},
        {{3, 4, 4, 5, 9}, {{3, 5}, {9, 9}}},
        {{2, 2, 2}, {{2, 2}}},
        {{1, 3, 5}, {{1, 1}, {3, 3}, {5, 5}}},
        {{0, 1, 2, 3}, {{0, 3}}},
        {{kMax - 1, kMax}, {{kMax - 1, kMax}}},
        // The last index does not wrap into a following 0.
        {{kMax, 0}, {{kMax, kMax}, {0, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(index_runs(c.indices), c.runs) << ::testing::PrintToString(c.indices);
}

TEST(ValuePercent, ClampsAndRoundsHalfToEven) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t value, minimum, maximum;
        std::uint32_t percent;
    };
    // Empty and inverted ranges give 0, which also avoids dividing by zero. The rows with kMin and
    // kMax span 2 to the power of 64 minus 1, too wide for a signed 64-bit difference, and
    // multiplying such a distance by 100 would overflow 64 bits as well. The row for 0 lies a hair
    // above 50 and rounds to it.
    const Case cases[] = {
        {50, 0, 200, 25},
        {1, 0, 8, 12},  // 12.5: the even neighbour
        {3, 0, 8, 38},  // 37.5: the even neighbour
        {5, 0, 8, 62},  // 62.5
        {7, 0, 8, 88},  // 87.5
        {1, 0, 3, 33},
        {2, 0, 3, 67},
        {7, 7, 7, 0},  // empty range
        {150, 0, 100, 100},
        {-5, 0, 100, 0},
        {42, 0, 100, 42},
        {-50, -100, 100, 25},
        {5, 10, 0, 0},   // maximum below minimum
        {-3, 0, -9, 0},  // likewise
        {kMax, kMin, kMax, 100},
        {kMin, kMin, kMax, 0},
        {0, kMin, kMax, 50},
        {kMax, 0, kMax, 100},
        {kMax / 2, 0, kMax, 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_percent(c.value, c.minimum, c.maximum), c.percent)
            << c.value << " in " << c.minimum << ".." << c.maximum;
    }
}

// Spans has one slot per object, owners one entry per command. The return value says whether the
// object index was valid, so a count of 0 for a valid object still returns true.
TEST(ExtendCommandRefs, RecordsTheSpanAndOneOwnerPerCommand) {
    struct Case {
        std::string label;
        std::size_t object;
        std::uint32_t first;
        std::uint16_t count;
        bool recorded;
        std::vector<std::optional<CommandSpan>> spans;
        std::vector<std::size_t> owners;
    };
    const std::vector<std::optional<CommandSpan>> before = {std::nullopt, CommandSpan{0, 2}, std::nullopt};
    const std::vector<std::size_t> owners_before = {1, 1};
    // Owners grows at its end by count entries, whatever first says: with first 9 and two earlier
    // owners the new entry lands at position 2. The two lists agree only if the caller passes the
    // current number of owners as first. A replaced span leaves the older owner entries in place.
    const Case cases[] = {
        {"three commands", 2, 2, 3, true, {std::nullopt, CommandSpan{0, 2}, CommandSpan{2, 3}}, {1, 1, 2, 2, 2}},
        {"no commands: nothing changes", 0, 2, 0, true, before, owners_before},
        {"a new span replaces the old", 1, 9, 1, true, {std::nullopt, CommandSpan{9, 1}, std::nullopt},
         {1, 1, 1}},
        {"an object outside the list is refused", 3, 2, 1, false, before, owners_before},
    };
    for (const Case& c : cases) {
        // The call changes both lists in place, so each row works on its own copies.
        std::vector<std::optional<CommandSpan>> spans = before;
        std::vector<std::size_t> owners = owners_before;
        EXPECT_EQ(extend_command_refs(spans, owners, c.object, c.first, c.count), c.recorded) << c.label;
        EXPECT_EQ(spans, c.spans) << c.label;
        EXPECT_EQ(owners, c.owners) << c.label;
    }
}

// Image rotation: the shared scalar without a declaration, else a named
// percentage over the declared range, with the percentage of the default.
TEST(BindImageRotation, ScalarOrDeclaredPercentage) {
    struct Case {
        std::string label;
        std::string object;
        std::uint32_t value;
        std::uint32_t state_default;
        std::int16_t min, max;
        bool declared;
    };
    const auto rotation = [](std::string_view declaration) {
        return R"({"type": "image", "__qen_dynamic": {"rotation": )" + std::string(declaration) + "}}";
    };
    // The percentage is ((default - min) * 100 + range / 2) / range with integer division: for
    // -10..10 and 0 that is (1000 + 10) / 20 = 50. Exact halves thus round up, unlike in
    // value_percent, which goes to the even neighbour. Defaults outside the range are clamped to 0
    // or 100. The second row lacks a default, so its declaration is ignored and the passed value 7
    // is used. Declared rows pass 1, which none of them expects back.
    const Case cases[] = {
        {"no declaration", R"({"type": "image", "rotation": 30})", 30, 30, 0, 0, false},
        {"an unreadable declaration", rotation(R"({"min": 0, "max": 360})"), 7, 7, 0, 0, false},
        {"0..360 default 90", rotation(R"({"min": 0, "max": 360, "default": 90})"), 1, 25, 0, 360, true},
        // (180 + 50 * 100) / 360 = 14.38: half the range added, truncated.
        {"0..360 default 50", rotation(R"({"min": 0, "max": 360, "default": 50})"), 1, 14, 0, 360, true},
        // (90 + 27 * 100) / 180 = 15.5: truncated to 15.
        {"0..180 default 27", rotation(R"({"min": 0, "max": 180, "default": 27})"), 1, 15, 0, 180, true},
        {"-10..10 default 0", rotation(R"({"min": -10, "max": 10, "default": 0})"), 1, 50, -10, 10, true},
        {"default below the range", rotation(R"({"min": 0, "max": 10, "default": -40})"), 1, 0, 0, 10, true},
        {"default above the range", rotation(R"({"min": 0, "max": 10, "default": 40})"), 1, 100, 0, 10, true},
        {"empty range", rotation(R"({"min": 5, "max": 5, "default": 5})"), 1, 0, 5, 5, true},
        {"inverted range", rotation(R"({"min": 9, "max": 1, "default": 5})"), 1, 0, 9, 1, true},
    };
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        // Object 4 and command 12 are different on purpose: the object index goes into the bind
        // name, the command index becomes the key of the effects.
        bind_image_rotation(ctx, test::scene::value(c.object), 4, 12, c.value);
        const context::WireCodes& codes = ctx.codes();
        EXPECT_EQ(ctx.states, (std::vector{context::test::state(StateValueKind::value, c.state_default)}))
            << c.label;
        EXPECT_EQ(ctx.binds, (std::vector{BindEntry{{}, 0, 1, 0, codes.bind_type.i32, 0}})) << c.label;
        EXPECT_EQ(ctx.bind_ids, (context::NameMap<std::uint16_t>{{"__obj4_rotation", 1}})) << c.label;
        // A declared rotation is bound as a percentage, so its last field is 100; the plain scalar
        // has all bits set there. The declared bounds travel in the render effect instead, as the
        // min and max compared below.
        EXPECT_EQ(context::test::properties(ctx),
                  (std::vector{Property{0, 1, codes.state_kind.value, 0, 1, c.declared ? 100u : 0xFFFFFFFFu}}))
            << c.label;
        EXPECT_EQ(context::test::effects(ctx), (std::vector{Effect{12, codes.effect_kind.command}})) << c.label;
        EXPECT_EQ(ctx.render_effects,
                  (std::map<std::uint32_t, std::vector<RenderEffect>>{
                      {12, {RenderEffect{0, codes.render_effect_kind.image_rotation, 0, c.min, c.max}}}}))
            << c.label;
        EXPECT_FALSE(ctx.capacity_error().has_value()) << c.label;
    }
}

// Declared bounds beyond the effect's 16-bit fields are refused, naming the key.
TEST(BindImageRotation, BoundsOutsideSixteenBitsAreACapacityError) {
    struct Case {
        std::string declaration;
        std::string message;
    };
    // Each row is one step outside the signed 16-bit range of -32768 to 32767, once at either end.
    const Case cases[] = {
        {R"({"min": -32769, "max": 0, "default": 0})", "$.objects[2].rotation.min must fit in 16 bits"},
        {R"({"min": 0, "max": 32768, "default": 0})", "$.objects[2].rotation.max must fit in 16 bits"},
    };
    for (const Case& c : cases) {
        DynamicLowerContext ctx = fresh_context();
        const json::Value object =
            test::scene::value(R"({"type": "image", "__qen_dynamic": {"rotation": )" + c.declaration + "}}");
        // The failure is not returned but kept in the context, so a caller has to ask for
        // capacity_error() afterwards. The object index 2 reappears in the message's path.
        bind_image_rotation(ctx, object, 2, 0, 0);
        ASSERT_TRUE(ctx.capacity_error().has_value()) << c.declaration;
        EXPECT_EQ(ctx.capacity_error()->message, c.message);
    }
}

}  // namespace
}  // namespace qenc::helpers
