// Lookups of the format table: exact-name matching, the error values and
// their texts, field widths, variants, magics and independent copies.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "format/spec.hpp"

namespace qenc::format {
namespace {

// GoogleTest builds a new fixture object for each test, so every test owns a freshly loaded table
// and may change it without affecting the others. The accessors return references into that table,
// which are valid only while the test runs.
class FormatLookupTest : public ::testing::Test {
protected:
    FormatSpec spec = FormatSpec::load_builtin();
    const FormatFamily& qsb() const { return spec.family(kFamilyQsb); }
    const FormatFamily& qrb() const { return spec.family(kFamilyQrb); }
    const FormatFamily& qfb() const { return spec.family(kFamilyQfb); }
    const FormatFamily& bundle() const { return spec.family(kFamilyBundle); }
    const FormatFamily& requirements() const { return spec.family(kFamilyRequirements); }
    const FormatFamily& qmd() const { return spec.family(kFamilyQmd); }
};

TEST_F(FormatLookupTest, ErrorTextsAndDebugForms) {
    struct Row {
        FormatError error;
        FormatErrorKind kind;
        const char* text;
        const char* debug;
    };
    // The message keeps a name exactly as given, even a line break, while debug() quotes it and
    // escapes quotes, backslashes and line breaks. Errors with one name print it in parentheses;
    // those with two print labelled members in braces. An empty name is kept, so the message then
    // ends after the colon and space.
    const std::vector<Row> rows = {
        {FormatError::unknown_structure("File_Header"), FormatErrorKind::UnknownStructure,
         "unknown structure: File_Header", "UnknownStructure(\"File_Header\")"},
        {FormatError::unknown_structure(""), FormatErrorKind::UnknownStructure, "unknown structure: ",
         "UnknownStructure(\"\")"},
        {FormatError::unknown_field("<dynamic>", "CRC32"), FormatErrorKind::UnknownField,
         "unknown field: <dynamic>.CRC32", "UnknownField { structure: \"<dynamic>\", field: \"CRC32\" }"},
        {FormatError::unknown_enum("colour"), FormatErrorKind::UnknownEnum, "unknown enum: colour",
         "UnknownEnum(\"colour\")"},
        {FormatError::unknown_enum_value("codec", "webp"), FormatErrorKind::UnknownEnumValue,
         "unknown enum value: codec.webp", "UnknownEnumValue { enum_name: \"codec\", value: \"webp\" }"},
        {FormatError::unknown_enum("a\"b\\c\n"), FormatErrorKind::UnknownEnum, "unknown enum: a\"b\\c\n",
         "UnknownEnum(\"a\\\"b\\\\c\\n\")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.error.kind, row.kind);
        EXPECT_EQ(row.error.message, row.text);
        EXPECT_EQ(row.error.debug(), row.debug);
    }
}

TEST_F(FormatLookupTest, CommonStructureMatchesOnlyTheExactName) {
    // The result holds a pointer to the structure inside the table, hence the star for the result
    // and the arrow for the pointer.
    auto header = spec.common_structure("file_header");
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ((*header)->size, 32u);

    // Near misses on purpose: other letter case, nothing at all, a trailing space and a name one
    // letter short. They rule out case folding, trimming and prefix matching.
    for (const char* asked : {"File_Header", "FILE_HEADER", "", "file_header ", "file_heade"}) {
        SCOPED_TRACE(asked);
        auto miss = spec.common_structure(asked);
        ASSERT_FALSE(miss.has_value());
        EXPECT_EQ(miss.error(), FormatError::unknown_structure(asked));
        EXPECT_EQ(miss.error().message, std::string("unknown structure: ") + asked);
    }
    // A name with an embedded zero byte is a different name, not a prefix match.
    const std::string with_nul("file_header\0", 12);
    // The explicit length of 12 keeps the zero byte after the 11 characters of the name. Built
    // without a length, the string would end at that byte and equal the real name.
    EXPECT_FALSE(spec.common_structure(with_nul).has_value());
}

TEST_F(FormatLookupTest, EnumLookupsDistinguishMissingEnumFromMissingValue) {
    // Each row sets exactly one of expected and error, and that choice selects the branch in the
    // loop.
    struct Row {
        const char* enum_name;
        const char* value;
        std::optional<std::uint32_t> expected;
        std::optional<FormatErrorKind> error;
        const char* text;
    };
    // The enum name is resolved before the value: "nothing" with an empty value reports the
    // unknown enum and says nothing of the value. An empty value in a known enum reports the value
    // instead.
    const std::vector<Row> rows = {
        {"codec", "vector", 10u, std::nullopt, ""},
        {"codec", "store", 0u, std::nullopt, ""},
        {"codec", "webp", std::nullopt, FormatErrorKind::UnknownEnumValue, "unknown enum value: codec.webp"},
        {"codec", "Vector", std::nullopt, FormatErrorKind::UnknownEnumValue, "unknown enum value: codec.Vector"},
        {"codec", "", std::nullopt, FormatErrorKind::UnknownEnumValue, "unknown enum value: codec."},
        {"codecs", "vector", std::nullopt, FormatErrorKind::UnknownEnum, "unknown enum: codecs"},
        {"nothing", "", std::nullopt, FormatErrorKind::UnknownEnum, "unknown enum: nothing"},
        {"", "store", std::nullopt, FormatErrorKind::UnknownEnum, "unknown enum: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.enum_name) + "." + row.value);
        auto got = spec.common_enum_value(row.enum_name, row.value);
        // Asks whether a number is expected, not whether it is nonzero; codec.store expects 0 and
        // must still take this branch.
        if (row.expected) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, *row.expected);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().kind, *row.error);
            EXPECT_EQ(got.error().message, row.text);
        }
    }
}

TEST_F(FormatLookupTest, FamilyEnumLookupsStayInsideTheirFamily) {
    EXPECT_EQ(bundle().enum_value("member_kind", "qmd").value(), 4u);
    // Enums also carry plain constants, here an alignment of 64, so a caller should not assume
    // that the values of one enum form a list of choices.
    EXPECT_EQ(bundle().enum_value("layout", "member_alignment").value(), 64u);
    EXPECT_EQ(requirements().enum_value("requirements_version", "content_capacity").value(), 3u);
    EXPECT_EQ(qmd().enum_value("runtime_abi", "major").value(), 1u);

    // A value of 0 is a real value, not a miss.
    auto minor = qmd().enum_value("runtime_abi", "minor");
    // Presence and value are checked apart, so callers must test has_value() and must not treat
    // the number 0 as missing.
    ASSERT_TRUE(minor.has_value());
    EXPECT_EQ(*minor, 0u);

    // member_kind does exist, as the bundle lookup above shows, but a family searches only its own
    // enums and does not fall back to another.
    auto foreign = requirements().enum_value("member_kind", "qsb");
    ASSERT_FALSE(foreign.has_value());
    EXPECT_EQ(foreign.error().message, "unknown enum: member_kind");

    // Common enumerations are not reachable through a family.
    auto common = qrb().enum_value("codec", "vector");
    ASSERT_FALSE(common.has_value());
    EXPECT_EQ(common.error().kind, FormatErrorKind::UnknownEnum);

    auto missing_value = qmd().enum_value("runtime_abi", "patch");
    ASSERT_FALSE(missing_value.has_value());
    // Compares the complete error, so both the enum name and the value name must be carried along.
    EXPECT_EQ(missing_value.error(), FormatError::unknown_enum_value("runtime_abi", "patch"));
}

TEST_F(FormatLookupTest, FamilyStructureLookupsStayInsideTheirFamily) {
    struct Row {
        const FormatFamily* family;
        const char* name;
        bool found;
    };
    // Some names are asked of two families to show that the family decides the outcome:
    // "requirements" is found in its own family but not in the bundle, and glyph_entry is found in
    // qfb but not in qrb.
    const std::vector<Row> rows = {
        {&qsb(), "file_header", false},  // the header lives only among the common structures
        {&qsb(), "section_directory_entry", false},
        {&bundle(), "requirements", false},
        {&bundle(), "bundle_entry", true},
        {&requirements(), "requirements", true},
        {&qrb(), "glyph_entry", false},
        {&qfb(), "glyph_entry", true},
        {&qmd(), "Manifest", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto got = row.family->structure(row.name);
        EXPECT_EQ(got.has_value(), row.found);
        if (!row.found) {
            EXPECT_EQ(got.error(), FormatError::unknown_structure(row.name));
        }
    }
}

TEST_F(FormatLookupTest, FieldLookupReportsDynamicStructure) {
    // The reference stays valid after the temporary lookup result is gone, because the result only
    // holds a pointer to a structure owned by the fixture's table.
    const Structure& header = *spec.common_structure("file_header").value();
    auto crc = header.field("crc32");
    ASSERT_TRUE(crc.has_value());
    EXPECT_EQ((*crc)->offset, 12u);
    EXPECT_EQ((*crc)->byte_size(), 4u);

    for (const char* asked : {"CRC32", "crc", "crc32_", ""}) {
        SCOPED_TRACE(asked);
        auto miss = header.field(asked);
        ASSERT_FALSE(miss.has_value());
        EXPECT_EQ(miss.error().kind, FormatErrorKind::UnknownField);
        // A field lookup does not report which structure was searched; the name slot holds this
        // fixed text and only the member tells what was asked. Callers that need the structure
        // name must add it themselves.
        EXPECT_EQ(miss.error().name, "<dynamic>");
        EXPECT_EQ(miss.error().member, asked);
        EXPECT_EQ(miss.error().message, std::string("unknown field: <dynamic>.") + asked);
    }

    auto flags = bundle().structure("bundle_entry").value()->field("flags");
    ASSERT_FALSE(flags.has_value());
    EXPECT_EQ(flags.error().message, "unknown field: <dynamic>.flags");
}

TEST_F(FormatLookupTest, FieldLookupReturnsTheFirstOfEqualNames) {
    // The format table has unique names; a hand-made structure shows the scan order.
    Structure s;
    s.size = 3;
    // Each entry gives name, type, offset and explicit size. The two fields named "b" differ only
    // in their offset, so the offset shows which one was found.
    s.fields = {{"a", "u8", 0, std::nullopt}, {"b", "u8", 1, std::nullopt}, {"b", "u8", 2, std::nullopt}};
    EXPECT_EQ(s.field("b").value()->offset, 1u);
    // The result points at the element itself, not at a copy, so it becomes invalid once the field
    // list is reallocated.
    EXPECT_EQ(s.field("a").value(), &s.fields[0]);
}

TEST_F(FormatLookupTest, ByteSizeRules) {
    struct Row {
        std::optional<std::string> ty;
        std::optional<std::uint32_t> size;
        std::uint32_t expected;
    };
    // An explicit size wins over the type: u16 with size 6 gives 6, and even "bogus" with size 3
    // gives 3. Without a size the type decides, by exact spelling, and an unlisted one such as u64
    // or U16 gives 0 instead of an error. A field with neither is 0 bytes wide as well.
    const std::vector<Row> rows = {
        {"u8", std::nullopt, 1},   {"i8", std::nullopt, 1},   {"u16", std::nullopt, 2},
        {"i16", std::nullopt, 2},  {"u32", std::nullopt, 4},  {"i32", std::nullopt, 4},
        {"u64", std::nullopt, 0},  {"U16", std::nullopt, 0},  {"", std::nullopt, 0},
        {std::nullopt, 12u, 12},   {std::nullopt, 0u, 0},     {std::nullopt, std::nullopt, 0},
        {"u16", 6u, 6},            {"u32", 1u, 1},            {"bogus", 3u, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ty.value_or("<none>") + "/" + (row.size ? std::to_string(*row.size) : "<none>"));
        const Field f{"f", row.ty, 0, row.size};
        EXPECT_EQ(f.byte_size(), row.expected);
    }
}

TEST_F(FormatLookupTest, ByteSizeOfFormatTableFields) {
    const Structure& command = *qsb().structure("command").value();
    EXPECT_EQ(command.field("params").value()->byte_size(), 12u);
    EXPECT_EQ(qfb().structure("glyph_entry").value()->field("bearing_x").value()->byte_size(), 1u);
    EXPECT_EQ(qfb().structure("glyph_entry").value()->field("atlas_x").value()->byte_size(), 2u);
    // In both records "list" has no type, so its 32 bytes can only come from the explicit size.
    for (const char* record : {"grid_config", "message_list_config"}) {
        SCOPED_TRACE(record);
        const Field& list = *qmd().structure(record).value()->field("list").value();
        EXPECT_FALSE(list.ty.has_value());
        EXPECT_EQ(list.byte_size(), 32u);
    }
}

TEST_F(FormatLookupTest, VariantVersions) {
    // For these two families the names tried, the empty one included, give a null pointer; an
    // unknown variant is not an error object here.
    for (const char* name : {"vector", "", "anything"}) {
        EXPECT_EQ(qfb().variant_version(name), nullptr) << name;
        EXPECT_EQ(requirements().variant_version(name), nullptr) << name;
    }
    const std::uint32_t* qrb_vector = qrb().variant_version("vector");
    ASSERT_NE(qrb_vector, nullptr);
    // 5 in the high half and 1 in the low half, so version 1.5, as the next two checks confirm.
    EXPECT_EQ(*qrb_vector, 0x50001u);
    EXPECT_EQ(version_major(*qrb_vector), 1);
    EXPECT_EQ(version_minor(*qrb_vector), 5);
    EXPECT_EQ(qrb().variant_version("Vector"), nullptr);
    EXPECT_EQ(bundle().variant_version("cyclic"), nullptr);
}

TEST_F(FormatLookupTest, MagicU32WritesBackAsTheMagic) {
    for (std::size_t i = 0; i < spec.families.size(); ++i) {
        const FormatFamily& fam = spec.families[i];
        SCOPED_TRACE(fam.magic);
        const std::uint32_t m = fam.magic_u32();
        // Takes the number apart from the lowest byte up, using shifts, so the outcome does not
        // depend on the byte order of the machine. The first character of the magic must come from
        // the lowest byte, which means a little-endian write puts the text in the file.
        const unsigned char bytes[4] = {static_cast<unsigned char>(m), static_cast<unsigned char>(m >> 8),
                                        static_cast<unsigned char>(m >> 16), static_cast<unsigned char>(m >> 24)};
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), fam.magic);
    }
    // The characters appear in reverse when read as a number: 0x51 is Q in the lowest byte, then
    // 0x53 S, 0x42 B and 0x31 for the digit 1.
    EXPECT_EQ(qsb().magic_u32(), 0x31425351u);  // "QSB1"

    // Only the first four bytes count; a short magic reads the rest as zero.
    FormatFamily odd;
    odd.magic = "ABCDEF";
    EXPECT_EQ(odd.magic_u32(), 0x44434241u);
    odd.magic = "AB";
    EXPECT_EQ(odd.magic_u32(), 0x4241u);
    odd.magic = "";
    EXPECT_EQ(odd.magic_u32(), 0u);
}

TEST_F(FormatLookupTest, LoadsAreIndependentCopies) {
    FormatSpec second = FormatSpec::load_builtin();
    // Equality looks at the contents, so two separate loads compare equal until one of them is
    // changed.
    EXPECT_EQ(spec, second);
    EXPECT_EQ(spec, build_builtin_format_spec());
    EXPECT_EQ(spec.schema_version, 1u);

    // References from one copy point into that copy only.
    EXPECT_NE(spec.common_structure("file_header").value(), second.common_structure("file_header").value());

    // Changes a structure, an enum value, a magic and a whole map in the second copy. The checks
    // that follow read the same places through the fixture's copy and must find the old values.
    second.common_structures.at("file_header").size = 99;
    second.common_enums.at("codec").at("store") = 77;
    second.families[kFamilyQrb].magic = "XXXX";
    second.families[kFamilyQmd].structures.clear();
    EXPECT_EQ(spec.common_structure("file_header").value()->size, 32u);
    EXPECT_EQ(spec.common_enum_value("codec", "store").value(), 0u);
    EXPECT_EQ(qrb().magic, "QRB1");

    {
        // Edited and then destroyed at the end of this block, before the next load, to show that
        // neither step reaches what later loads return.
        FormatSpec dropped = FormatSpec::load_builtin();
        dropped.families[kFamilyQsb].enums.clear();
    }
    const FormatSpec later = FormatSpec::load_builtin();
    EXPECT_EQ(later, spec);
    // Confirms that the edits really took hold in the second copy; otherwise the checks for
    // unchanged values would prove nothing.
    EXPECT_NE(later, second);
}

TEST(FormatLoadTest, ConcurrentLoadsAgree) {
    // Sized before any thread starts, so the vector never reallocates and each thread writes only
    // its own element. That is why no lock is needed around the results.
    std::vector<FormatSpec> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop variable moves on while the thread runs.
        // The vector is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&results, i] { results[i] = FormatSpec::load_builtin(); });
    }
    // Joining makes the writes of each thread visible before they are read, and destroying a
    // thread that is still joinable would terminate the program.
    for (auto& t : threads) t.join();
    for (const FormatSpec& r : results) EXPECT_EQ(r, results.front());
    EXPECT_EQ(results.front().schema_version, 1u);
}

}  // namespace
}  // namespace qenc::format
