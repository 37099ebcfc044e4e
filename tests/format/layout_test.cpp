// The typed views of the format table: every name they list resolves in the
// format table, a table that lacks one is refused naming it, and the facts
// the writers take for granted instead of checking per call hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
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
