/*
 * Tests the building blocks used to write descriptor records: name hashing, range-checked field
 * writes, record appending, integer narrowing, code lookup, widget kinds and section pushing. Most
 * tests run tables of inputs against exact bytes or exact error messages, so a change of wording
 * fails here as surely as a change of layout. The field tests use a made-up record, while the
 * append and section tests use the real format layouts. Failed writes are also checked for leaving
 * their buffers unchanged.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "qmd/qmd.hpp"

namespace qenc::qmd {
namespace {

// FNV-1a XORs each byte into the hash and then multiplies by the FNV prime. A sign-extended char
// would XOR 0xffffffc3 instead of 0xc3 and change the key. The collision pair shows that equal
// keys do not prove equal names.
TEST(NameKey, Fnv1aVectors) {
    const struct {
        std::string_view text;
        std::uint32_t key;
    } rows[] = {
        {"", 0x811c9dc5u},       {"a", 0xe40c292cu},         {"b", 0xe70c2de5u},
        {"c", 0xe60c2c52u},      {"abc", 0x1a47e90bu},       {"foobar", 0xbf9cf968u},
        // Bytes above 0x7f are hashed as unsigned bytes.
        {"\xc3\xa9", 0x1e9de8c1u},
        // A known collision pair of the 32-bit hash.
        {"costarring", 0x5e4daa9du}, {"liquid", 0x5e4daa9du},
    };
    for (const auto& row : rows) EXPECT_EQ(name_key(row.text), row.key) << row.text;
    // Evaluating this at compile time keeps name_key usable in constant expressions.
    static_assert(name_key("abc") == 0x1a47e90bu);
}

// A record with every integer width, an opaque run and a field of no width,
// to drive the field writer and the descriptor's message for what it refuses.
struct Probe {
    // The initializers give name, byte offset, width and signedness. Each offset is the previous
    // offset plus the previous width, so the fields leave no gaps.
    format::RecordField u8{"u8", 0, 1, false};
    format::RecordField i8{"i8", 1, 1, true};
    format::RecordField u16{"u16", 2, 2, false};
    format::RecordField i16{"i16", 4, 2, true};
    format::RecordField u32{"u32", 6, 4, false};
    format::RecordField i32{"i32", 10, 4, true};
    format::RecordField blob{"blob", 14, 4, false};
    // Sits at offset 18, one past the last byte, so even a one-byte write here would leave the
    // record.
    format::RecordField none{"none", 18, 0, false};
    std::size_t size = 18;
};

struct WriteCase {
    // A pointer to member, so each row names its field in the one shared Probe.
    format::RecordField Probe::*field;
    // Both 64-bit types are needed: one carries negative values, the other values above the signed
    // maximum.
    std::variant<std::int64_t, std::uint64_t, std::vector<std::uint8_t>> value;
    std::vector<std::uint8_t> bytes;  // expected bytes at the field, when it succeeds
    // Being empty is what marks a row as a success. The bytes cannot do that, because writing 0 to
    // the field of no width succeeds with no bytes.
    std::string error;                // expected message, when it fails
};

// Each integer is checked against the range of its field's width and sign, then stored
// little-endian: -2 in i16 becomes fe ff, while 256 in u8 is refused. The message quotes the full
// value as given, not a truncated one.
TEST(FieldRange, WritesAndMessagesTable) {
    const Probe probe;
    const std::vector<WriteCase> rows = {
        {&Probe::u8, std::int64_t{0}, {0x00}, ""},
        {&Probe::u8, std::int64_t{255}, {0xff}, ""},
        {&Probe::u8, std::int64_t{256}, {}, "u8 must be in [0, 255]: 256"},
        {&Probe::u8, std::int64_t{-1}, {}, "u8 must be in [0, 255]: -1"},
        {&Probe::i8, std::int64_t{-128}, {0x80}, ""},
        {&Probe::i8, std::int64_t{127}, {0x7f}, ""},
        {&Probe::i8, std::int64_t{128}, {}, "i8 must be in [-128, 127]: 128"},
        {&Probe::i8, std::int64_t{-129}, {}, "i8 must be in [-128, 127]: -129"},
        {&Probe::u16, std::int64_t{0x1234}, {0x34, 0x12}, ""},
        {&Probe::u16, std::int64_t{65535}, {0xff, 0xff}, ""},
        {&Probe::u16, std::int64_t{65536}, {}, "u16 must be in [0, 65535]: 65536"},
        {&Probe::i16, std::int64_t{-2}, {0xfe, 0xff}, ""},
        {&Probe::i16, std::int64_t{-32769}, {}, "i16 must be in [-32768, 32767]: -32769"},
        {&Probe::u32, std::uint64_t{0xdeadbeefu}, {0xef, 0xbe, 0xad, 0xde}, ""},
        {&Probe::u32, std::int64_t{4294967296ll}, {}, "u32 must be in [0, 4294967295]: 4294967296"},
        {&Probe::u32, std::numeric_limits<std::uint64_t>::max(), {},
         "u32 must be in [0, 4294967295]: 18446744073709551615"},
        {&Probe::i32, std::int64_t{std::numeric_limits<std::int32_t>::min()}, {0x00, 0x00, 0x00, 0x80}, ""},
        {&Probe::i32, std::int64_t{2147483648ll}, {}, "i32 must be in [-2147483648, 2147483647]: 2147483648"},
        {&Probe::i32, std::numeric_limits<std::int64_t>::min(), {},
         "i32 must be in [-2147483648, 2147483647]: -9223372036854775808"},
        // An opaque run takes bytes of exactly its width, or a non-negative integer.
        {&Probe::blob, std::vector<std::uint8_t>{1, 2, 3, 4}, {1, 2, 3, 4}, ""},
        {&Probe::blob, std::int64_t{0x01020304}, {4, 3, 2, 1}, ""},
        {&Probe::blob, std::int64_t{-1}, {}, "blob must be in [0, 4294967295]: -1"},
        {&Probe::u16, std::vector<std::uint8_t>{9, 8}, {9, 8}, ""},
        // A field of no width takes only 0.
        {&Probe::none, std::int64_t{0}, {}, ""},
        {&Probe::none, std::int64_t{1}, {}, "none must be in [0, 0]: 1"},
    };
    for (const WriteCase& row : rows) {
        const format::RecordField& field = probe.*row.field;
        // A fresh buffer per row, filled with a pattern instead of zeros, so that a stray zero
        // byte is noticed.
        std::vector<std::uint8_t> buffer(probe.size, 0xAA);
        binary::RecordWriter w(buffer);
        std::visit(
            [&](const auto& v) {
                // The branch is chosen at compile time for each alternative, so put is never
                // instantiated with a byte vector. The decay strips the const reference from the
                // type of v.
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::vector<std::uint8_t>>) {
                    w.put_bytes(field, v);
                } else {
                    w.put(field, v);
                }
            },
            row.value);
        // The put calls are not checked one by one; a refused value is reported here.
        auto written = w.finish();
        if (row.error.empty()) {
            ASSERT_TRUE(written.has_value()) << field.name;
            // For the field of no width both iterators equal end(), which gives an empty vector to
            // match the row's empty bytes.
            const std::vector<std::uint8_t> got(buffer.begin() + field.offset,
                                                buffer.begin() + field.offset + field.width);
            EXPECT_EQ(got, row.bytes) << field.name;
            // Nothing outside the field is touched.
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                // With a width of 0 this holds for every index, so the whole buffer must be
                // unchanged.
                if (i < field.offset || i >= field.offset + field.width) {
                    EXPECT_EQ(buffer[i], 0xAA) << i;
                }
            }
        } else {
            ASSERT_FALSE(written.has_value()) << field.name << " " << row.error;
            // Turns the writer's range error into the descriptor's own error type, whose text the
            // table lists.
            const QmdError error = field_range_error(written.error());
            EXPECT_EQ(error.kind, QmdErrorKind::Invalid);
            EXPECT_EQ(error.message, row.error);
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(probe.size, 0xAA)) << "failed write changed the record";
        }
    }
}

TEST(AppendRecord, WritesFieldsThroughTheTable) {
    const auto& action = format::layouts().qmd.action_descriptor;
    // One byte already present shows that the new record goes after existing data and that field
    // offsets count from the start of the record, not of the vector.
    std::vector<std::uint8_t> records{0xEE};
    auto appended = append_record(records, action.size_bytes, [&](binary::RecordWriter& w) {
        // The reserved field is not written, so its zeros in the expected bytes must come from
        // append_record itself.
        w.put(action.action_id, 0x0102).put(action.key, 0xa1b2c3d4u);
    });
    ASSERT_TRUE(appended.has_value());
    // After what was there: action_id u16 at 0, reserved u16 at 2 left zero, key u32 at 4.
    EXPECT_EQ(records, (std::vector<std::uint8_t>{0xEE, 0x02, 0x01, 0, 0, 0xd4, 0xc3, 0xb2, 0xa1}));
}

TEST(AppendRecord, AValueTooWideLeavesTheRecordsAsTheyWere) {
    const auto& manifest = format::layouts().qmd.manifest;
    std::vector<std::uint8_t> records{1, 2, 3};
    auto appended = append_record(records, manifest.size_bytes, [&](binary::RecordWriter& w) {
        // scene_id fits and is put first, so this also covers a record that fails after a good
        // field. The bad component_count is put before property_count and is the one reported.
        w.put(manifest.scene_id, 1).put(manifest.component_count, 65536).put(manifest.property_count, 70000);
    });
    ASSERT_FALSE(appended.has_value());
    // The first field that does not fit is named.
    EXPECT_EQ(appended.error().message, "component_count must be in [0, 65535]: 65536");
    // The debug form wraps the quoted message in the name of the error kind.
    EXPECT_EQ(appended.error().debug(), "Invalid(\"component_count must be in [0, 65535]: 65536\")");
    // The length is compared too, so no part of the new record may remain.
    EXPECT_EQ(records, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Narrowing, BoundsAndMessages) {
    EXPECT_EQ(to_u16("selected", 65535).value(), 65535);
    EXPECT_EQ(to_u16("selected", 65536).error().message, "selected must fit u16: 65536");
    // Cut to 16 bits this value would be 65535 and look valid, so the check has to be made on the
    // full width.
    EXPECT_EQ(to_u16("x", std::numeric_limits<std::uint64_t>::max()).error().message,
              "x must fit u16: 18446744073709551615");
    EXPECT_EQ(to_u8("capacity", 255).value(), 255);
    EXPECT_EQ(to_u8("capacity", 256).error().message, "capacity must fit u8: 256");
    EXPECT_EQ(to_u8("capacity", 256).error().kind, QmdErrorKind::Invalid);
    // Authored page numbers and durations are signed.
    EXPECT_EQ(to_u16("selected", std::int64_t{0}).value(), 0);
    // A cast would turn -1 into 65535. The message keeps the sign the author wrote.
    EXPECT_EQ(to_u16("initial_page", std::int64_t{-1}).error().message, "initial_page must fit u16: -1");
    // The low 8 bits of -300 are 212, which would pass as a capacity if the value were cut first.
    EXPECT_EQ(to_u8("capacity", std::int64_t{-300}).error().message, "capacity must fit u8: -300");
}

TEST(LookupCode, FirstExactMatchOrMessage) {
    // "one" is listed twice with different codes, so the result shows which entry wins: 1, not 9.
    const CodeEntry table[] = {{"one", 1}, {"two", 2}, {"one", 9}};
    EXPECT_EQ(lookup_code(table, "one", "number").value(), 1);
    EXPECT_EQ(lookup_code(table, "two", "number").value(), 2);
    EXPECT_EQ(lookup_code(table, "One", "number").error().message, "unknown number One");
    EXPECT_EQ(lookup_code(table, "", "number").error().message, "unknown number ");
    // Names are not trimmed: a trailing space makes a different name, and the message repeats it
    // as given.
    EXPECT_EQ(lookup_code(table, "one ", "number").error().message, "unknown number one ");
}

// Several widgets may share a kind, as progress, slider and arc do with 4. Unlike lookup_code
// there is no error path, so a misspelt widget name silently gets kind 0.
TEST(ComponentKind, WidgetTypeTable) {
    const struct {
        std::string_view widget;
        std::uint8_t kind;
    } rows[] = {
        {"container", 0}, {"toggle", 1},  {"list", 2},         {"wheel", 3},     {"progress", 4},
        {"slider", 4},    {"arc", 4},     {"page_flow", 5},    {"stackview", 6}, {"drawer", 7},
        {"message_list", 8}, {"grid", 9}, {"dropdown", 10},
        // Exact, case-sensitive; anything else is a plain container.
        {"label", 0},     {"List", 0},    {"", 0},             {"stack_view", 0},
    };
    for (const auto& row : rows) EXPECT_EQ(component_kind(row.widget), row.kind) << row.widget;
}

TEST(PushSection, SkipsEmptyAndCountsRecords) {
    const format::QmdLayout& qmd = format::layouts().qmd;
    const std::uint32_t action_size = qmd.action_descriptor.size_bytes;
    std::vector<binary::ContainerSection> sections;

    // Empty data counts as success but adds no section, so callers need no emptiness check of
    // their own.
    ASSERT_TRUE(push_section(sections, qmd.sections.actions, "actions", {}, action_size).has_value());
    EXPECT_TRUE(sections.empty());

    ASSERT_TRUE(
        push_section(sections, qmd.sections.actions, "actions", std::vector<std::uint8_t>(24, 1), action_size)
            .has_value());
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].section_type, qmd.sections.actions.type_id);
    EXPECT_EQ(sections[0].count, 3u);
    EXPECT_EQ(sections[0].alignment, 4u);
    EXPECT_FALSE(sections[0].required);
    EXPECT_EQ(sections[0].data, std::vector<std::uint8_t>(24, 1));

    // The family's required flag is not used for optional sections pushed here.
    ASSERT_TRUE(push_section(sections, qmd.sections.manifest, "manifest", std::vector<std::uint8_t>(24, 0),
                             qmd.manifest.size_bytes)
                    .has_value());
    // The data was not empty, so back() is the manifest section just pushed, not the actions
    // section checked above.
    EXPECT_FALSE(sections.back().required);
}

}  // namespace
}  // namespace qenc::qmd
