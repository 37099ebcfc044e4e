/*
 * Pins down the capacity record of a scene bundle, from its arithmetic to its stored and textual
 * forms. Counts are built by hand, then merged across scenes, packed into a checksummed binary
 * member, compared with build limits, or sent through JSON and back. The derived glyph-run
 * capacity links these parts: the packer and the limit check use the computed value, while JSON
 * keeps the stored one. Failures are checked down to the exact message, so a change of wording or
 * field order shows up here. The tests share no state beyond constants and one small builder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crc32.hpp"
#include "json/json.hpp"
#include "requirements/requirements.hpp"
#include "support/le.hpp"

namespace qenc::requirements {
namespace {

using Bytes = std::vector<std::uint8_t>;

using qenc::test::u16_at;
using qenc::test::u32_at;

// Largest 32-bit value. It serves both as the ceiling where sums and products must stop instead of
// wrapping, and as the top of the range the JSON reader accepts.
constexpr std::uint32_t kMax = 4294967295u;

// Takes the five inputs of the glyph-run formula by position: three list factors, the text count,
// then the stored capacity. The other fields keep their defaults, so a test sets them separately
// when it needs them. All five share one type, so swapped arguments would compile without
// complaint.
BundleRequirements counts(std::uint32_t list_count, std::uint32_t list_max_slots, std::uint32_t list_text_slots,
                          std::uint32_t text_slots, std::uint32_t glyph_run_slots) {
    BundleRequirements r;
    r.list_count = list_count;
    r.list_max_slots = list_max_slots;
    r.list_text_slots = list_text_slots;
    r.text_slots = text_slots;
    r.glyph_run_slots = glyph_run_slots;
    return r;
}

// The derived capacity is list_count * list_max_slots * list_text_slots + text_slots + 2, held at
// the 32-bit maximum. A stored glyph_run_slots of 0 leaves the formula in charge, and a stored
// value above the formula wins.
TEST(Requirements, DerivedGlyphRunCapacity) {
    struct Row {
        BundleRequirements r;
        std::uint32_t expected;
    };
    // The first row gives 2 * 5 * 3 + 4 + 2 = 36, and the second has 50 stored, which beats that
    // 36. 65536 * 65536 is exactly 2^32, which would wrap to 0 in 32 bits and yield 2, so the
    // fourth row catches a missing clamp. With a zero factor the product must still come out as 0.
    // kMax - 1 plus 2 passes the limit by one and has to stop at kMax.
    const Row rows[] = {
        {counts(2, 5, 3, 4, 0), 36},
        {counts(2, 5, 3, 4, 50), 50},
        {counts(0, 0, 0, 0, 0), 2},
        {counts(65536, 65536, 1, 0, 0), kMax},
        {counts(65536, 65536, 0, 0, 0), 2},
        {counts(0, 0, 0, kMax - 1, 0), kMax},
        {counts(1, 1, 1, kMax, 0), kMax},
    };
    for (const Row& row : rows) EXPECT_EQ(row.r.glyph_run_slots_or_formula(), row.expected);
}

// Lists and texts of merged scenes add up, while the per-list sizes, glyph runs, animations and
// image slots need just the larger of the two values. scene_count follows neither rule and keeps
// the accumulator's value.
TEST(Requirements, MergeAddsListsAndTextsAndTakesTheMaximumElsewhere) {
    BundleRequirements acc = counts(1, 4, 2, 3, 9);
    acc.scene_count = 5;
    acc.asset_anims = 1;
    BundleRequirements scene = counts(2, 6, 1, 1, 4);
    scene.scene_count = 9;
    scene.asset_anims = 8;
    scene.dynamic_image_slots = 3;
    acc.merge_scene(scene);
    // The merged scene carries 9, so a sum would give 14 and a maximum 9. Staying at 5 shows that
    // merge_scene leaves this count to its caller.
    EXPECT_EQ(acc.scene_count, 5u);
    EXPECT_EQ(acc.list_count, 3u);
    EXPECT_EQ(acc.text_slots, 4u);
    EXPECT_EQ(acc.list_max_slots, 6u);
    EXPECT_EQ(acc.list_text_slots, 2u);
    EXPECT_EQ(acc.glyph_run_slots, 9u);
    EXPECT_EQ(acc.asset_anims, 8u);
    EXPECT_EQ(acc.dynamic_image_slots, 3u);

    // Both summed fields start at the ceiling and receive one more. Wrapping would turn them into
    // 0, which the capacity check reads as a need of nothing, so the additions must saturate.
    BundleRequirements full = counts(kMax, 0, 0, kMax, 0);
    full.merge_scene(counts(1, 0, 0, 1, 0));
    EXPECT_EQ(full.text_slots, kMax);
    EXPECT_EQ(full.list_count, kMax);
}

// Even a record of zeros yields a complete member: a 32-byte header followed by a 48-byte record,
// 80 bytes in total. The multi-byte fields are read back at fixed offsets, so moving any of them
// breaks readers of the format.
TEST(Requirements, MemberOfAnAllZeroRecord) {
    auto member = build_member(0xCAFEBABEu, {});
    ASSERT_TRUE(member.has_value()) << member.error().message;
    const Bytes& m = *member;
    ASSERT_EQ(m.size(), 80u);
    EXPECT_EQ(std::string(m.begin(), m.begin() + 4), "QSR1");
    EXPECT_EQ(u16_at(m, 4), 1u);
    EXPECT_EQ(u16_at(m, 6), 0u);
    EXPECT_EQ(u32_at(m, 8), 80u);
    EXPECT_EQ(u16_at(m, 16), 1u);
    EXPECT_EQ(u16_at(m, 18), 0u);
    // The first argument of build_member lands here unchanged. The chosen value has four different
    // bytes, so a wrong byte order would be noticed.
    EXPECT_EQ(u32_at(m, 20), 0xCAFEBABEu);
    EXPECT_EQ(u32_at(m, 28), 0u);
    EXPECT_EQ(u16_at(m, 32), 3u);   // req_version
    EXPECT_EQ(u16_at(m, 34), 48u);  // record_size
    EXPECT_EQ(u32_at(m, 36), 2u);   // config_schema_version
    EXPECT_EQ(u32_at(m, 56), 2u);   // glyph_run_slots, derived
    for (std::size_t at = 68; at < 80; ++at) EXPECT_EQ(m[at], 0) << "reserved byte " << at;

    // Offset 24 holds a checksum over the record alone, from byte 32 to the end. It sits inside
    // the range of the whole-member checksum, so it has to be written before that one is computed.
    EXPECT_EQ(u32_at(m, 24), crc32::of(std::span<const std::uint8_t>(m).subspan(32)));
    // The checksum at offset 12 covers the whole member, including its own four bytes, which count
    // as zero. The test repeats that on a copy, because m still has to supply the stored value for
    // the comparison.
    Bytes zeroed = m;
    std::fill(zeroed.begin() + 12, zeroed.begin() + 16, 0);
    EXPECT_EQ(u32_at(m, 12), crc32::of(zeroed));
}

// Different values in neighbouring fields make a swapped pair visible. Eight 16-bit counts start
// at offset 40 and end at 56, where three 32-bit values follow.
TEST(Requirements, MemberCarriesEveryCountInRecordOrder) {
    BundleRequirements r;
    r.scene_count = 1;
    r.list_count = 2;
    r.list_max_slots = 3;
    r.list_text_slots = 4;
    r.text_slots = 5;
    r.dynamic_image_slots = 6;
    r.component_instances = 7;
    // The largest value a 16-bit field can hold must still be accepted. The next value up is
    // refused, as CountsTooWideForTheirFieldAreRefused shows.
    r.stack_view_max_depth = 65535;
    r.glyph_run_slots = 0;
    // This count and the next one exceed 16 bits, so they come back intact just because their
    // fields are 32 bits wide.
    r.instance_states_per_slot = 100000;
    r.asset_anims = 65536;
    auto member = build_member(1, r);
    ASSERT_TRUE(member.has_value()) << member.error().message;
    const Bytes& m = *member;
    const std::uint32_t sixteen[] = {1, 2, 3, 4, 5, 6, 7, 65535};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(u16_at(m, 40 + 2 * i), sixteen[i]) << i;
    // The stored capacity is 0, so the member carries the derived one, 24 + 5 + 2 = 31. A reader
    // of the binary record therefore does not need to know the formula.
    EXPECT_EQ(u32_at(m, 56), 2u * 3u * 4u + 5u + 2u);
    EXPECT_EQ(u32_at(m, 60), 100000u);
    EXPECT_EQ(u32_at(m, 64), 65536u);
    EXPECT_EQ(u32_at(m, 24), crc32::of(std::span<const std::uint8_t>(m).subspan(32)));
}

// A count that does not fit its field makes build_member fail instead of being cut down, since
// 65536 stored in 16 bits would read back as 0. The error carries a kind, the field name and a
// message built from that name.
TEST(Requirements, CountsTooWideForTheirFieldAreRefused) {
    using Set = std::function<void(BundleRequirements&)>;
    struct Row {
        Set set;
        std::string field;
    };
    const std::vector<Row> rows = {
        {[](BundleRequirements& r) { r.scene_count = 65536; }, "scene_count"},
        {[](BundleRequirements& r) { r.list_max_slots = 70000; }, "list_max_slots"},
        {[](BundleRequirements& r) { r.stack_view_max_depth = 65536; }, "stack_view_max_depth"},
        // The first field in record order is reported.
        {[](BundleRequirements& r) {
             // The wide component_instances is set first, yet list_count is the one reported. The
             // check follows the order of the record, not the order of assignment.
             r.component_instances = 65536;
             r.list_count = 65536;
         },
         "list_count"},
        // text_slots also feeds the derived glyph-run capacity, but its own 16-bit field fails.
        {[](BundleRequirements& r) { r.text_slots = 70000; }, "text_slots"},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh record, so the field changed by its setter is the sole
        // reason for the refusal.
        BundleRequirements r;
        row.set(r);
        auto member = build_member(0, r);
        ASSERT_FALSE(member.has_value()) << row.field;
        EXPECT_EQ(member.error().kind, RequirementsErrorKind::FieldRange);
        EXPECT_EQ(member.error().field, row.field);
        EXPECT_EQ(member.error().message, "requirements field " + row.field + " does not fit its ABI width");
    }
}

// Fixed closing text of every failed capacity check. It follows the newline of the last reported
// line and has no newline of its own.
constexpr const char* kAdvice =
    "Check explicit capacity overrides under NOX-QEN > Advanced settings. AUTO removes project overrides but "
    "cannot exceed the prebuilt runtime's published limits. Runtime-created data and objects remain supported "
    "and are checked at runtime.";

// A need passes when it is at most the limit, and a limit of 0 means the build sets none. Success
// is an empty optional; failure is one text that lists each exceeded limit.
TEST(Requirements, CapacityCheck) {
    BundleRequirements big = counts(9, 9, 9, 9, 9);
    big.scene_count = 9;
    big.asset_anims = 9;
    EXPECT_EQ(validate_project_requirements(big, {}), std::nullopt) << "limits of 0 set no limit";

    // A need equal to its limit passes, 3 against 3. Lowering the limit to 2 produces the first
    // message.
    BundleRequirements need = counts(3, 0, 0, 0, 0);
    BundleRequirements limit = counts(3, 0, 0, 0, 0);
    EXPECT_EQ(validate_project_requirements(need, limit), std::nullopt);
    limit.list_count = 2;
    EXPECT_EQ(validate_project_requirements(need, limit),
              std::string("Scene capacity check failed:\n  Lists and wheels: scene needs 3, build limit is 2 "
                          "(CONFIG_NOX_QEN_MAX_LISTS)\n") +
                  kAdvice);

    // Both exceeded limits appear in one message, in record order, so a user can fix them
    // together. The navigation limit of 1 adds no line because the need there is 0.
    BundleRequirements two;
    two.scene_count = 4;
    two.asset_anims = 10;
    BundleRequirements two_limits;
    two_limits.scene_count = 3;
    two_limits.asset_anims = 1;
    two_limits.stack_view_max_depth = 1;
    EXPECT_EQ(validate_project_requirements(two, two_limits),
              std::string("Scene capacity check failed:\n"
                          "  Scenes: scene needs 4, build limit is 3 (CONFIG_NOX_QEN_MAX_SCENES)\n"
                          "  Compiled animations: scene needs 10, build limit is 1 (CONFIG_NOX_QEN_MAX_ASSET_ANIMS)\n") +
                  kAdvice);

    // The glyph-run limit is held against the derived capacity, not the stored count.
    EXPECT_EQ(validate_project_requirements(counts(0, 0, 0, 10, 0), counts(0, 0, 0, 0, 11)),
              std::string("Scene capacity check failed:\n  Shaped text capacity: scene needs 12, build limit is 11 "
                          "(CONFIG_NOX_QEN_CONTEXT_DEFAULT_GLYPH_RUNS)\n") +
                  kAdvice);
    // Ten text slots derive 0 + 10 + 2 = 12 glyph runs. A limit of 11 is one short, and 12 is just
    // enough.
    EXPECT_EQ(validate_project_requirements(counts(0, 0, 0, 10, 0), counts(0, 0, 0, 0, 12)), std::nullopt);
}

// Ties each member to its label and configuration macro. The whole message is compared, so a row
// also proves that no second limit is reported along with its own.
TEST(Requirements, CapacityCheckLabelsAndMacros) {
    using Member = std::uint32_t BundleRequirements::*;
    struct Row {
        Member member;
        std::string line;
    };
    // The text_slots row derives a glyph-run need of 72, yet expects one line. That holds because
    // the limit's stored glyph count is 0 and is taken as it stands, without applying the formula
    // to the limit side.
    const std::vector<Row> rows = {
        {&BundleRequirements::scene_count, "Scenes: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_MAX_SCENES)"},
        {&BundleRequirements::list_count, "Lists and wheels: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_MAX_LISTS)"},
        {&BundleRequirements::list_max_slots,
         "Visible rows per list: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_LIST_MAX_SLOTS)"},
        {&BundleRequirements::list_text_slots,
         "Dynamic text fields per row: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_LIST_TEXT_SLOTS)"},
        {&BundleRequirements::text_slots,
         "Dynamic text targets: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_TEXT_SLOTS)"},
        {&BundleRequirements::dynamic_image_slots,
         "Runtime image targets: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_DEFAULT_DYNAMIC_IMAGE_SLOTS)"},
        {&BundleRequirements::component_instances,
         "Concurrent template instances: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_CONTEXT_DEFAULT_INSTANCES)"},
        {&BundleRequirements::stack_view_max_depth,
         "Navigation depth: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_STACK_VIEW_MAX_DEPTH)"},
        {&BundleRequirements::glyph_run_slots,
         "Shaped text capacity: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_CONTEXT_DEFAULT_GLYPH_RUNS)"},
        {&BundleRequirements::instance_states_per_slot,
         "State values per template instance: scene needs 70, build limit is 1 "
         "(CONFIG_NOX_QEN_INSTANCE_STATES_PER_SLOT)"},
        {&BundleRequirements::asset_anims,
         "Compiled animations: scene needs 70, build limit is 1 (CONFIG_NOX_QEN_MAX_ASSET_ANIMS)"},
    };
    for (const Row& row : rows) {
        BundleRequirements need;
        // The pointer to member picks the field, so one loop body serves all rows, and the same
        // field is set in the need and in the limit.
        need.*row.member = 70;
        BundleRequirements limit;
        limit.*row.member = 1;
        EXPECT_EQ(validate_project_requirements(need, limit),
                  "Scene capacity check failed:\n  " + row.line + "\n" + kAdvice);
    }
}

// Keys come out alphabetically, which keeps the output stable. The glyph count is written as the
// stored 0 although these counts derive 36, so reading the text back keeps the difference between
// derived and explicit.
TEST(Requirements, JsonFormHasSortedKeysAndTheStoredGlyphCount) {
    BundleRequirements r = counts(2, 5, 3, 4, 0);
    r.scene_count = 1;
    r.asset_anims = 7;
    EXPECT_EQ(json::to_compact(r.to_json()),
              "{\"asset_anims\":7,\"component_instances\":0,\"dynamic_image_slots\":0,\"glyph_run_slots\":0,"
              "\"instance_states_per_slot\":0,\"list_count\":2,\"list_max_slots\":5,\"list_text_slots\":3,"
              "\"scene_count\":1,\"stack_view_max_depth\":0,\"text_slots\":4}");
}

TEST(Requirements, JsonRoundTrip) {
    BundleRequirements r;
    // Multiplying by 7 gives each field its own value, from 1 up to 7^10 = 282475249, all within
    // 32 bits. Two fields exchanged on the way out or in would make the records differ.
    std::uint32_t v = 1;
    for (auto* m : {&r.scene_count, &r.list_count, &r.list_max_slots, &r.list_text_slots, &r.text_slots,
                    &r.dynamic_image_slots, &r.component_instances, &r.stack_view_max_depth, &r.glyph_run_slots,
                    &r.instance_states_per_slot, &r.asset_anims}) {
        *m = v;
        v *= 7;
    }
    // Replaces the last power of 7 with the maximum, so the round trip also covers a value that a
    // signed 32-bit integer could not hold.
    r.asset_anims = kMax;
    auto text = json::to_compact(r.to_json());
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.has_value());
    auto back = BundleRequirements::from_json_value(*parsed);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, r);
}

// The reader accepts an object, where unknown keys are skipped and absent ones keep their default,
// or an array that fills the fields in record order and may be short. More than eleven elements
// are refused by length.
TEST(Requirements, JsonReading) {
    struct Row {
        std::string text;
        std::optional<BundleRequirements> expected;  // nothing: refused
        // Matters just for refused rows. The default is the most frequent kind, so rows that
        // expect another one name it.
        JsonError::Kind kind = JsonError::Kind::InvalidType;
    };
    BundleRequirements lists_only;
    lists_only.list_count = 2;
    BundleRequirements first_two;
    first_two.scene_count = 1;
    first_two.list_count = 2;
    BundleRequirements all_max;
    for (auto* m : {&all_max.scene_count, &all_max.list_count, &all_max.list_max_slots, &all_max.list_text_slots,
                    &all_max.text_slots, &all_max.dynamic_image_slots, &all_max.component_instances,
                    &all_max.stack_view_max_depth, &all_max.glyph_run_slots, &all_max.instance_states_per_slot,
                    &all_max.asset_anims}) {
        *m = kMax;
    }
    const std::string eleven_max = "[4294967295,4294967295,4294967295,4294967295,4294967295,4294967295,"
                                   "4294967295,4294967295,4294967295,4294967295,4294967295]";
    // The kinds separate range from type. -1 and 4294967296 are integers outside the 32-bit range
    // and give InvalidValue. 10.0 and 1e2 are whole numbers in value, but their notation makes
    // them floating point, hence InvalidType.
    const std::vector<Row> rows = {
        {R"({"list_count": 2, "unrelated": [1, "x", {"y": -1}]})", lists_only},
        {R"({})", BundleRequirements{}},
        {R"([1, 2])", first_two},
        {R"([])", BundleRequirements{}},
        {eleven_max, all_max},
        {R"([1,2,3,4,5,6,7,8,9,10,11,12])", std::nullopt, JsonError::Kind::InvalidLength},
        {R"({"text_slots": -1})", std::nullopt, JsonError::Kind::InvalidValue},
        {R"({"text_slots": 4294967296})", std::nullopt, JsonError::Kind::InvalidValue},
        {R"({"text_slots": 1.5})", std::nullopt, JsonError::Kind::InvalidType},
        {R"({"text_slots": 10.0})", std::nullopt, JsonError::Kind::InvalidType},
        {R"({"text_slots": 1e2})", std::nullopt, JsonError::Kind::InvalidType},
        {R"({"text_slots": "3"})", std::nullopt, JsonError::Kind::InvalidType},
        {R"({"text_slots": null})", std::nullopt, JsonError::Kind::InvalidType},
        {R"([1, true])", std::nullopt, JsonError::Kind::InvalidType},
        {R"("requirements")", std::nullopt, JsonError::Kind::InvalidType},
        {R"(7)", std::nullopt, JsonError::Kind::InvalidType},
        {R"(null)", std::nullopt, JsonError::Kind::InvalidType},
    };
    for (const Row& row : rows) {
        auto parsed = json::parse(row.text);
        // Refusal is expected from the record reader, not from the JSON parser, so each text has
        // to be valid JSON.
        ASSERT_TRUE(parsed.has_value()) << row.text;
        auto read = BundleRequirements::from_json_value(*parsed);
        if (row.expected) {
            ASSERT_TRUE(read.has_value()) << row.text << ": " << read.error().message;
            EXPECT_EQ(*read, *row.expected) << row.text;
        } else {
            ASSERT_FALSE(read.has_value()) << row.text;
            EXPECT_EQ(read.error().kind, row.kind) << row.text << ": " << read.error().message;
        }
    }
}

// Messages name the offending value, the expected type and the field. For arrays the field comes
// from the position, so index 1 is reported as list_count.
TEST(Requirements, JsonReaderMessages) {
    struct Row {
        std::string text;
        std::string message;
    };
    // In the third row text_slots is written first, but the object is walked in sorted key order,
    // so asset_anims is met first and its error is the one returned.
    const std::vector<Row> rows = {
        {R"({"text_slots": -1})", "invalid value: integer `-1`, expected u32 for `text_slots`"},
        {R"({"list_count": 1.5})", "invalid type: floating point `1.5`, expected u32 for `list_count`"},
        // The first bad key in the object's key order ends the reading.
        {R"({"text_slots": -1, "asset_anims": "x"})", "invalid type: string \"x\", expected u32 for `asset_anims`"},
        {R"([0, "a"])", "invalid type: string \"a\", expected u32 for `list_count`"},
        {R"([1,2,3,4,5,6,7,8,9,10,11,12])", "invalid length 12, expected fewer elements in array"},
        {R"(true)", "invalid type: boolean `true`, expected struct BundleRequirements"},
    };
    for (const Row& row : rows) {
        // The parse result is dereferenced without a check, so a new row must contain valid JSON.
        auto read = BundleRequirements::from_json_value(*json::parse(row.text));
        ASSERT_FALSE(read.has_value()) << row.text;
        EXPECT_EQ(read.error().message, row.message);
    }
}

}  // namespace
}  // namespace qenc::requirements
