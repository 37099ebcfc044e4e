/*
 * Pins down how paths are split into components and ordered by them. A table of path pairs with
 * expected signs drives the parameterized comparison, and separate tests look at the component
 * list itself and at a map keyed with the same notion of order. Together they hold that spellings
 * of one path count as equal, while ".." and a leading "." stay significant.
 */
#include <gtest/gtest.h>

#include <compare>
#include <map>
#include <string>

#include "core/paths.hpp"

namespace qenc::paths {
namespace {

struct OrderRow {
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OrderRow. It makes a failing parameter readable as a pair of quoted paths.
void PrintTo(const OrderRow& row, std::ostream* os) { *os << '"' << row.a << "\" vs \"" << row.b << '"'; }

class PathOrder : public ::testing::TestWithParam<OrderRow> {};

// Reduces the ordering to -1, 0 or 1, which a row can state as a plain number and the test can
// negate for the swapped pair.
int sign(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

TEST_P(PathOrder, ComparesComponentWise) {
    const OrderRow& row = GetParam();
    EXPECT_EQ(sign(compare(std::filesystem::path(row.a), std::filesystem::path(row.b))), row.expected)
        << row.a << " vs " << row.b;
    // The order is antisymmetric.
    EXPECT_EQ(sign(compare(std::filesystem::path(row.b), std::filesystem::path(row.a))), -row.expected);
}

// The "\xC3\xA9" row needs bytes compared as unsigned: 0xC3 is 195 and sorts after 'z' at 122,
// whereas a signed char would make it negative and put it first.
INSTANTIATE_TEST_SUITE_P(Rows, PathOrder,
                         ::testing::Values(
                             // Spellings of one path.
                             OrderRow{"a/b", "a//b", 0}, OrderRow{"a/b", "a/b/", 0}, OrderRow{"a/b", "a/./b", 0},
                             OrderRow{"a/b", "a/b/.", 0}, OrderRow{"/a", "//a", 0}, OrderRow{"/a", "/./a", 0},
                             OrderRow{"./a", ".//a", 0}, OrderRow{"./a", "././a", 0}, OrderRow{"", "", 0},
                             // A leading "." is a component of its own.
                             OrderRow{"./a", "a", -1}, OrderRow{".", "", 1},
                             // root < "." < ".." < names.
                             OrderRow{"/a", "./a", -1}, OrderRow{"./a", "../a", -1}, OrderRow{"../a", "a", -1},
                             OrderRow{"/z", "a", -1},
                             // Names bytewise; a prefix sorts first.
                             OrderRow{"a/b", "a/c", -1}, OrderRow{"a/b", "a/b/c", -1}, OrderRow{"a", "a.ttf", -1},
                             // Component-wise, not string-wise: "a/b" < "a-b" although '/' > '-'.
                             OrderRow{"a/b", "a-b", -1}, OrderRow{"B", "a", -1},
                             OrderRow{"fonts/\xC3\xA9.ttf", "fonts/z.ttf", 1},
                             // ".." is never folded away.
                             OrderRow{"a/../b", "b", -1}, OrderRow{"a/..", "a", 1}));

TEST(Paths, ComponentsOfSpellings) {
    // The doubled slash, the inner "." and the trailing slash yield no component, which leaves the
    // root, four names and "..".
    const std::string p = "/usr//share/./fonts/../x/";
    const auto c = components(p);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].kind, ComponentKind::Root);
    EXPECT_EQ(c[1].name, "usr");
    EXPECT_EQ(c[2].name, "share");
    EXPECT_EQ(c[3].name, "fonts");
    EXPECT_EQ(c[4].kind, ComponentKind::ParentDir);
    EXPECT_EQ(c[5].name, "x");

    // Only a "." at the very start is kept, so the second one disappears.
    const auto cur = components("./.");
    ASSERT_EQ(cur.size(), 1u);
    EXPECT_EQ(cur[0].kind, ComponentKind::CurDir);
    EXPECT_TRUE(components("").empty());
}

TEST(Paths, MapKeyedByPathMergesSpellings) {
    // The first three keys reach one entry, so the last write, 3, is what remains there, and
    // "b.ttf" makes the second entry.
    std::map<std::filesystem::path, int, Less> m;
    m["fonts/a.ttf"] = 1;
    m["fonts//a.ttf"] = 2;
    m["fonts/./a.ttf/"] = 3;
    m["fonts/b.ttf"] = 4;
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()->second, 3);
    EXPECT_TRUE(equal("x//y", "x/y/"));
}

}  // namespace
}  // namespace qenc::paths
