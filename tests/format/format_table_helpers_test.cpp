// The declaration helpers of the format table: repeated names in literal
// data stop the process rather than replacing an earlier declaration.

#include <gtest/gtest.h>

#include "format/builtin.hpp"

namespace qenc::format::builtin {
namespace {

TEST(FormatTableHelpers, StructureKeepsDeclarationsAsWritten) {
    const Structure s = structure(8, {
        {"typed", "u16", 0},
        {"opaque", nullptr, 2, 4},
        {"both", "u8", 6, 2},
    });
    EXPECT_EQ(s.size, 8u);
    ASSERT_EQ(s.fields.size(), 3u);
    EXPECT_EQ(s.fields[0], (Field{"typed", "u16", 0, std::nullopt}));
    EXPECT_EQ(s.fields[1], (Field{"opaque", std::nullopt, 2, 4u}));
    // Kept with both, so the table tests can reject such a declaration.
    EXPECT_EQ(s.fields[2], (Field{"both", "u8", 6, 2u}));
}

TEST(FormatTableHelpersDeathTest, RepeatedNamesAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(structure(2, {{"a", "u8", 0}, {"a", "u8", 1}}), "field 'a' twice");
    EXPECT_DEATH(enumeration({{"x", 1}, {"x", 2}}), "enum value 'x' twice");
    EXPECT_DEATH(sections({{"s", 1, true}, {"s", 2, false}}), "section 's' twice");
    EXPECT_DEATH(variants({{"v", 1}, {"v", 1}}), "variant 'v' twice");
    EXPECT_DEATH(
        {
            NameMap<EnumValues> enums;
            put(enums, "e", enumeration({{"a", 0}}));
            put(enums, "e", enumeration({{"b", 1}}));
        },
        "entry 'e' twice");
}

}  // namespace
}  // namespace qenc::format::builtin
