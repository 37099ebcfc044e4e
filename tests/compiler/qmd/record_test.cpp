#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qmd/qmd.hpp"

namespace qenc::qmd {
namespace {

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
    static_assert(name_key("abc") == 0x1a47e90bu);
}

// A record with every integer width and an opaque run, to drive the field writer.
format::Structure probe_structure() {
    format::Structure st;
    st.fields = {
        {"u8", "u8", 0, std::nullopt},   {"i8", "i8", 1, std::nullopt},   {"u16", "u16", 2, std::nullopt},
        {"i16", "i16", 4, std::nullopt}, {"u32", "u32", 6, std::nullopt}, {"i32", "i32", 10, std::nullopt},
        {"blob", std::nullopt, 14, 4},
    };
    st.size = 18;
    return st;
}

struct WriteCase {
    const char* field;
    FieldValue value;
    std::vector<std::uint8_t> bytes;  // expected bytes at the field, when it succeeds
    std::string error;                // expected message, when it fails
};

TEST(WriteField, RangeAndEncodingTable) {
    const format::Structure st = probe_structure();
    const std::vector<WriteCase> rows = {
        {"u8", 0, {0x00}, ""},
        {"u8", 255, {0xff}, ""},
        {"u8", 256, {}, "u8 must be in [0, 255]: 256"},
        {"u8", -1, {}, "u8 must be in [0, 255]: -1"},
        {"i8", -128, {0x80}, ""},
        {"i8", 127, {0x7f}, ""},
        {"i8", 128, {}, "i8 must be in [-128, 127]: 128"},
        {"i8", -129, {}, "i8 must be in [-128, 127]: -129"},
        {"u16", 0x1234, {0x34, 0x12}, ""},
        {"u16", 65535, {0xff, 0xff}, ""},
        {"u16", 65536, {}, "u16 must be in [0, 65535]: 65536"},
        {"i16", -2, {0xfe, 0xff}, ""},
        {"i16", -32769, {}, "i16 must be in [-32768, 32767]: -32769"},
        {"u32", 0xdeadbeefu, {0xef, 0xbe, 0xad, 0xde}, ""},
        {"u32", 4294967296ll, {}, "u32 must be in [0, 4294967295]: 4294967296"},
        {"u32", std::numeric_limits<std::uint64_t>::max(), {},
         "u32 must be in [0, 4294967295]: 18446744073709551615"},
        {"i32", std::numeric_limits<std::int32_t>::min(), {0x00, 0x00, 0x00, 0x80}, ""},
        {"i32", 2147483648ll, {}, "i32 must be in [-2147483648, 2147483647]: 2147483648"},
        {"i32", std::numeric_limits<std::int64_t>::min(), {},
         "i32 must be in [-2147483648, 2147483647]: -9223372036854775808"},
        // An opaque run takes bytes of exactly its width, or a non-negative integer.
        {"blob", std::vector<std::uint8_t>{1, 2, 3, 4}, {1, 2, 3, 4}, ""},
        {"blob", std::vector<std::uint8_t>{1, 2, 3}, {}, "blob must contain 4 bytes"},
        {"blob", 0x01020304, {4, 3, 2, 1}, ""},
        {"blob", -1, {}, "blob must be in [0, 4294967295]: -1"},
        {"u16", std::vector<std::uint8_t>{9, 8}, {9, 8}, ""},
    };
    for (const WriteCase& row : rows) {
        std::vector<std::uint8_t> buffer(st.size, 0xAA);
        const format::Field& field = *st.field(row.field).value();
        auto written = write_field(buffer, st, field, row.field, row.value);
        if (row.error.empty()) {
            ASSERT_TRUE(written.has_value()) << row.field << ": " << written.error().message;
            const std::vector<std::uint8_t> got(buffer.begin() + field.offset,
                                                buffer.begin() + field.offset + field.byte_size());
            EXPECT_EQ(got, row.bytes) << row.field;
            // Nothing outside the field is touched.
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                if (i < field.offset || i >= field.offset + field.byte_size()) {
                    EXPECT_EQ(buffer[i], 0xAA) << i;
                }
            }
        } else {
            ASSERT_FALSE(written.has_value()) << row.field << " " << row.error;
            EXPECT_EQ(written.error().kind, QmdErrorKind::Invalid);
            EXPECT_EQ(written.error().message, row.error);
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(st.size, 0xAA)) << "failed write changed the record";
        }
    }
}

TEST(WriteField, FieldBeyondStructureOrBufferIsRefused) {
    format::Structure st = probe_structure();
    const format::Field beyond{"late", "u32", 16, std::nullopt};
    std::vector<std::uint8_t> buffer(st.size, 0);
    auto written = write_field(buffer, st, beyond, "late", 1);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "late is outside structure 18");

    // A buffer shorter than the structure is not written past its end either.
    std::vector<std::uint8_t> short_buffer(8, 0);
    const format::Field& u32 = *st.field("u32").value();
    auto clipped = write_field(short_buffer, st, u32, "u32", 1);
    ASSERT_FALSE(clipped.has_value());
    EXPECT_EQ(clipped.error().message, "u32 is outside structure 18");
}

TEST(WriteField, ZeroWidthFieldAcceptsOnlyZero) {
    format::Structure st;
    st.fields = {{"none", std::nullopt, 0, std::nullopt}};
    st.size = 0;
    std::vector<std::uint8_t> buffer;
    EXPECT_TRUE(write_field(buffer, st, st.fields[0], "none", 0).has_value());
    auto written = write_field(buffer, st, st.fields[0], "none", 1);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "none must be in [0, 0]: 1");
}

TEST(EncodeRecord, WritesNamedFieldsThroughTheTable) {
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& family = spec.family(format::kFamilyQmd);
    auto record = encode_record(family, "action_descriptor", {{"action_id", 0x0102}, {"key", 0xa1b2c3d4u}});
    ASSERT_TRUE(record.has_value());
    // action_id u16 at 0, reserved u16 at 2 left zero, key u32 at 4.
    EXPECT_EQ(*record, (std::vector<std::uint8_t>{0x02, 0x01, 0, 0, 0xd4, 0xc3, 0xb2, 0xa1}));
}

TEST(EncodeRecord, Failures) {
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& family = spec.family(format::kFamilyQmd);

    auto unknown_structure = encode_record(family, "Manifest", {});
    ASSERT_FALSE(unknown_structure.has_value());
    EXPECT_EQ(unknown_structure.error().kind, QmdErrorKind::Format);
    EXPECT_EQ(unknown_structure.error().message, "unknown structure: Manifest");
    ASSERT_TRUE(unknown_structure.error().format.has_value());
    EXPECT_EQ(unknown_structure.error().format->kind, format::FormatErrorKind::UnknownStructure);
    EXPECT_EQ(unknown_structure.error().cause, nullptr);
    EXPECT_EQ(unknown_structure.error().debug(), "Format(" + unknown_structure.error().format->debug() + ")");

    auto unknown_field = encode_record(family, "manifest", {{"scene_id", 1}, {"scene", 1}});
    ASSERT_FALSE(unknown_field.has_value());
    EXPECT_EQ(unknown_field.error().kind, QmdErrorKind::Invalid);
    EXPECT_EQ(unknown_field.error().message, "manifest contains unknown field scene");
    EXPECT_EQ(unknown_field.error().debug(), "Invalid(\"manifest contains unknown field scene\")");

    auto out_of_range = encode_record(family, "manifest", {{"component_count", 65536}});
    ASSERT_FALSE(out_of_range.has_value());
    EXPECT_EQ(out_of_range.error().message, "component_count must be in [0, 65535]: 65536");
}

TEST(Narrowing, BoundsAndMessages) {
    EXPECT_EQ(to_u16("selected", 65535).value(), 65535);
    EXPECT_EQ(to_u16("selected", 65536).error().message, "selected must fit u16: 65536");
    EXPECT_EQ(to_u16("x", std::numeric_limits<std::uint64_t>::max()).error().message,
              "x must fit u16: 18446744073709551615");
    EXPECT_EQ(to_u8("capacity", 255).value(), 255);
    EXPECT_EQ(to_u8("capacity", 256).error().message, "capacity must fit u8: 256");
    EXPECT_EQ(to_u8("capacity", 256).error().kind, QmdErrorKind::Invalid);
}

TEST(LookupCode, FirstExactMatchOrMessage) {
    const CodeEntry table[] = {{"one", 1}, {"two", 2}, {"one", 9}};
    EXPECT_EQ(lookup_code(table, "one", "number").value(), 1);
    EXPECT_EQ(lookup_code(table, "two", "number").value(), 2);
    EXPECT_EQ(lookup_code(table, "One", "number").error().message, "unknown number One");
    EXPECT_EQ(lookup_code(table, "", "number").error().message, "unknown number ");
    EXPECT_EQ(lookup_code(table, "one ", "number").error().message, "unknown number one ");
}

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
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& family = spec.family(format::kFamilyQmd);
    std::vector<binary::ContainerSection> sections;

    ASSERT_TRUE(push_section(family, sections, "actions", {}, "action_descriptor").has_value());
    EXPECT_TRUE(sections.empty());

    ASSERT_TRUE(push_section(family, sections, "actions", std::vector<std::uint8_t>(24, 1), "action_descriptor")
                    .has_value());
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].section_type, family.sections.at("actions").type_id);
    EXPECT_EQ(sections[0].count, 3u);
    EXPECT_EQ(sections[0].alignment, 4u);
    EXPECT_FALSE(sections[0].required);
    EXPECT_EQ(sections[0].data, std::vector<std::uint8_t>(24, 1));

    // The family's required flag is not used for optional sections pushed here.
    ASSERT_TRUE(push_section(family, sections, "manifest", std::vector<std::uint8_t>(24, 0), "manifest").has_value());
    EXPECT_FALSE(sections.back().required);

    auto unknown = push_section(family, sections, "actions", std::vector<std::uint8_t>(8, 0), "action");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, QmdErrorKind::Format);
    EXPECT_EQ(unknown.error().message, "unknown structure: action");
}

}  // namespace
}  // namespace qenc::qmd
