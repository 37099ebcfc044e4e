// The typed views of the format table: every name they list resolves in the
// format table, a table that lacks one is refused naming it, and the facts
// the writers take for granted instead of checking per call hold.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/layout.hpp"
#include "format/spec.hpp"

namespace qenc::format {
namespace {

TEST(Layouts, EveryNameTheViewsUseResolvesInTheFormatTable) {
    const auto resolved = resolve_layouts(FormatSpec::load_builtin());
    ASSERT_TRUE(resolved.has_value()) << resolved.error();

    // The process-wide views are the same resolution, and carry what the table says.
    const Layouts& views = layouts();
    EXPECT_EQ(views.common.file_header.size_bytes, resolved->common.file_header.size_bytes);
    EXPECT_EQ(views.qrb.resource_entry.codec, (RecordField{"codec", 4, 1, false}));
    EXPECT_EQ(views.qmd.range_config.max_value, (RecordField{"max_value", 4, 4, true}));
    EXPECT_EQ(views.qmd.grid_config.list, (RecordField{"list", 0, 32, false}));
    EXPECT_EQ(views.common.codec.vector, 10u);
    EXPECT_EQ(views.qrb.sections.res_data.type_id, 258u);
    EXPECT_TRUE(views.qrb.sections.res_data.required);
    EXPECT_EQ(views.qrb.variants.vector, pack_version(1, 5));
    EXPECT_EQ(views.qsb.magic, FormatSpec::load_builtin().family(kFamilyQsb).magic_u32());
    EXPECT_EQ(views.requirements.version, pack_version(1, 0));
}

TEST(Layouts, ATableWithoutANameTheViewsUseIsRefusedNamingIt) {
    struct Row {
        std::function<void(FormatSpec&)> damage;
        std::string message;
    };
    const std::vector<Row> rows = {
        {[](FormatSpec& s) { s.common_structures.erase("file_header"); }, "common: unknown structure: file_header"},
        {[](FormatSpec& s) { s.common_enums.at("codec").erase("vector"); }, "common: unknown enum value: codec.vector"},
        {[](FormatSpec& s) {
             for (Field& f : s.families[kFamilyQrb].structures.at("resource_entry").fields) {
                 if (f.name == "aux") f.name = "auxiliary";
             }
         },
         "QRB1: unknown field: resource_entry.aux"},
        {[](FormatSpec& s) { s.families[kFamilyQfb].enums.erase("atlas_format"); }, "QFB1: unknown enum: atlas_format"},
        {[](FormatSpec& s) { s.families[kFamilyQmd].sections.erase("actions"); }, "QMD1: unknown section: actions"},
        {[](FormatSpec& s) { s.families[kFamilyBundle].variants.erase("deployable"); },
         "QENB: unknown variant: deployable"},
        {[](FormatSpec& s) { s.families[kFamilyQsb].structures.erase("glyph_run_glyph"); },
         "QSB1: unknown structure: glyph_run_glyph"},
    };
    for (const Row& row : rows) {
        FormatSpec damaged = FormatSpec::load_builtin();
        row.damage(damaged);
        const auto resolved = resolve_layouts(damaged);
        ASSERT_FALSE(resolved.has_value()) << row.message;
        EXPECT_EQ(resolved.error(), row.message);
    }
}

// Every value an enumeration view lists maps by name to the code the format
// table gives it, the entries carry the same codes, and a name the list
// lacks maps to nothing.
TEST(Layouts, EnumerationViewsMapNamesToTheTableCodes) {
    const FormatSpec spec = FormatSpec::load_builtin();
    const Layouts& views = layouts();
    std::size_t checked = 0;
    const auto check = [&](const auto& codes, std::string_view label, const auto& table_code) {
        for (const EnumEntry& entry : codes.entries()) {
            const std::expected<std::uint32_t, FormatError> expected = table_code(entry.name);
            ASSERT_TRUE(expected.has_value()) << label << "." << entry.name;
            EXPECT_EQ(entry.code, *expected) << label << "." << entry.name;
            EXPECT_EQ(codes.code_of(entry.name), *expected) << label << "." << entry.name;
            ++checked;
        }
        for (const std::string_view unknown : {"", "no_such_value", "STORE", "store "}) {
            EXPECT_EQ(codes.code_of(unknown), std::nullopt) << label << " '" << unknown << "'";
        }
    };
#define QENC_TEST_SKIP_RECORD(name, FIELDS)
#define QENC_TEST_CHECK_COMMON(name, VALUES) \
    check(views.common.name, "common." #name, [&](std::string_view v) { return spec.common_enum_value(#name, v); });
#define QENC_TEST_CHECK_FAMILY(member, position, LIST)                                                     \
    {                                                                                                      \
        [[maybe_unused]] const auto& view = views.member;                                                  \
        [[maybe_unused]] const FormatFamily& family = spec.family(position);                               \
        LIST(QENC_TEST_SKIP_RECORD, QENC_TEST_CHECK_ENUM)                                                  \
    }
#define QENC_TEST_CHECK_ENUM(name, VALUES) \
    check(view.name, #name, [&](std::string_view v) { return family.enum_value(#name, v); });
    QENC_LAYOUT_COMMON(QENC_TEST_SKIP_RECORD, QENC_TEST_CHECK_COMMON)
    QENC_TEST_CHECK_FAMILY(qsb, kFamilyQsb, QENC_LAYOUT_QSB)
    QENC_TEST_CHECK_FAMILY(qrb, kFamilyQrb, QENC_LAYOUT_QRB)
    QENC_TEST_CHECK_FAMILY(qfb, kFamilyQfb, QENC_LAYOUT_QFB)
    QENC_TEST_CHECK_FAMILY(bundle, kFamilyBundle, QENC_LAYOUT_BUNDLE)
    QENC_TEST_CHECK_FAMILY(requirements, kFamilyRequirements, QENC_LAYOUT_REQUIREMENTS)
    QENC_TEST_CHECK_FAMILY(qmd, kFamilyQmd, QENC_LAYOUT_QMD)
#undef QENC_TEST_CHECK_ENUM
#undef QENC_TEST_CHECK_FAMILY
#undef QENC_TEST_CHECK_COMMON
#undef QENC_TEST_SKIP_RECORD
    // The expansion reached the enumerations (a list that expands to nothing checks nothing).
    EXPECT_GT(checked, 40u);
    // The image codes name every value of their table enumerations.
    EXPECT_EQ(views.common.codec.entries().size(), spec.common_enums.at("codec").size());
    EXPECT_EQ(views.common.alpha_mode.entries().size(), spec.common_enums.at("alpha_mode").size());
    EXPECT_EQ(views.common.pixel_format.entries().size(), spec.common_enums.at("pixel_format").size());
    EXPECT_EQ(views.qrb.cache_policy.entries().size(), spec.family(kFamilyQrb).enums.at("cache_policy").size());
}

// A listed name standing for a C++ keyword drops its trailing underscore.
TEST(Layouts, ListedNamesAreTableNames) {
    EXPECT_EQ(listed_table_name("goto_"), "goto");
    EXPECT_EQ(listed_table_name("anim_qoi"), "anim_qoi");
    const std::array<EnumEntry, 2> entries{{{"goto", 4}, {"store", 0}}};
    EXPECT_EQ(find_code(entries, "goto"), 4u);
    EXPECT_EQ(find_code(entries, "goto_"), std::nullopt);
}

// What the writers rely on instead of checking it per call.
TEST(Layouts, FactsTheWritersTakeForGranted) {
    const Layouts& views = layouts();
    // Member kinds are handed around as u16.
    for (const std::uint32_t kind : {views.bundle.member_kind.qsb, views.bundle.member_kind.qrb,
                                     views.bundle.member_kind.qfb, views.bundle.member_kind.qmd,
                                     views.bundle.member_kind.requirements}) {
        EXPECT_LE(kind, std::numeric_limits<std::uint16_t>::max());
    }
    // Image codes are kept in one byte, as the resource entry holds them.
    const FormatSpec spec = FormatSpec::load_builtin();
    const std::pair<const EnumValues*, const RecordField*> codes[] = {
        {&spec.common_enums.at("codec"), &views.qrb.resource_entry.codec},
        {&spec.common_enums.at("pixel_format"), &views.qrb.resource_entry.pixel_format},
        {&spec.common_enums.at("alpha_mode"), &views.qrb.resource_entry.alpha_mode},
        {&spec.family(kFamilyQrb).enums.at("cache_policy"), &views.qrb.resource_entry.cache_policy},
    };
    for (const auto& [values, field] : codes) {
        EXPECT_EQ(field->width, 1u) << field->name;
        for (const auto& [name, code] : *values) EXPECT_LE(code, 255u) << name;
    }
    // A list configuration is embedded whole in grid and message-list records.
    EXPECT_EQ(views.qmd.grid_config.list.width, views.qmd.list_config.size_bytes);
    EXPECT_EQ(views.qmd.message_list_config.list.width, views.qmd.list_config.size_bytes);
}

}  // namespace
}  // namespace qenc::format
