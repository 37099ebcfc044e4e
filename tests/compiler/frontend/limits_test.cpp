#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "frontend/limits.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

TEST(MeasuredSize, CompactJsonWithTextsCountedByTheirBytes) {
    struct Row {
        const char* value;
        std::uint64_t expected;
    } rows[] = {
        {"null", 4},
        {"true", 4},
        {"-12", 3},
        {"1.5", 3},
        {"1e300", 6},  // written as 1e+300
        {R"("")", 2},
        {R"("caf\u00e9")", 7},  // five bytes of UTF-8
        {R"("a\"b\n")", 6},     // escapes count as the byte they stand for
        {"[]", 2},
        {"{}", 2},
        {R"([1, "b", null])", 12},
        {R"({"a": [1, {"bc": false}], "d": ""})", 29},
    };
    for (const Row& row : rows) EXPECT_EQ(measured_size(scene::value(row.value)), row.expected) << row.value;
}

TEST(ExpansionBudget, CountsAgainstItsLimits) {
    ExpansionBudget budget(8, ExpansionLimits{.objects = 10, .bytes = 100});
    EXPECT_TRUE(budget.fits_objects(2));
    EXPECT_FALSE(budget.fits_objects(3));
    EXPECT_FALSE(budget.fits_objects(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_TRUE(budget.fits_bytes(100));
    EXPECT_FALSE(budget.fits_bytes(101));
    budget.take(2, 60);
    EXPECT_TRUE(budget.fits_objects(0));
    EXPECT_FALSE(budget.fits_objects(1));
    EXPECT_EQ(budget.bytes_left(), 40u);

    // A scene that holds more than the limit before expanding may still
    // expand what adds nothing.
    const ExpansionBudget over(12, ExpansionLimits{.objects = 10, .bytes = 100});
    EXPECT_TRUE(over.fits_objects(0));
    EXPECT_FALSE(over.fits_objects(1));
}

}  // namespace
}  // namespace qenc::frontend
