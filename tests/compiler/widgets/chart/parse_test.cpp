/*
 * Feeds JSON objects to the chart parser and checks either the exact error text or the complete
 * parsed data. The parser returns one or the other, and on bad input it gives a single message, so
 * the failing rows also fix which check wins when several things are wrong. The accepted rows show
 * the defaults and which wrongly typed fields are ignored instead of refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scene.hpp"
#include "widgets/chart/chart.hpp"

namespace qenc::chart {
namespace {

using qenc::test::scene::value;

// A JSON object the parser must refuse, with the whole message it must return.
struct Failing {
    const char* object;
    const char* message;
};

TEST(ParseChart, ReportsTheFirstProblemWithItsExactText) {
    // The checks run from the outside in: the range, then the choice between points and series,
    // the shape of the series, their names, the point counts and at last the values. Presence of a
    // key is enough for the points and series conflict, so two nulls clash. The string "-5" is not
    // converted: min falls back to 0, which is not below -1. A number written 10.0 is no integer
    // although it is whole, and 9223372036854775808 is 2^63, one past the signed 64-bit range.
    // Value errors say series[0] even for plain points, which are handled as a single series.
    const std::vector<Failing> rows{
        // The range comes first, whatever else is wrong.
        {R"({"min": 5, "max": 5, "points": "x"})", "chart min must be less than max"},
        {R"({"min": 6, "max": 5, "points": [5, 5]})", "chart min must be less than max"},
        {R"({"min": -2147483649, "points": [0, 1]})", "chart min and max must fit signed 32-bit integers"},
        {R"({"max": 2147483648, "points": [0, 1]})", "chart min and max must fit signed 32-bit integers"},
        // A fraction or another type counts as absent: min 0 against max 0.
        {R"({"min": 1.5, "max": 0, "points": [0, 0]})", "chart min must be less than max"},
        {R"({"min": "-5", "max": -1, "points": [-2, -2]})", "chart min must be less than max"},
        {R"({"points": [1, 2], "series": [{"points": [1, 2]}]})", "chart points and series are mutually exclusive"},
        {R"({"points": null, "series": null})", "chart points and series are mutually exclusive"},
        {R"({"series": {"points": [1, 2]}})", "chart series must be an array of objects"},
        {R"({"series": []})", "chart series must not be empty"},
        {R"({"series": [{"points": [1, 2]}, 5]})", "each chart series must be an object"},
        // The first foreign key in byte order: capitals sort before lower case.
        {R"({"series": [{"points": [1, 2], "zeta": 1, "alpha": 2}]})", "unknown chart series field `alpha`"},
        {R"({"series": [{"points": [1, 2], "alpha": 1, "Zed": 2}]})", "unknown chart series field `Zed`"},
        // Series are checked one by one: the first element's problem wins.
        {R"({"series": [{"points": [1, 2], "label": "x"}, 7]})", "unknown chart series field `label`"},
        {R"({"series": [{"name": "a"}]})", "each chart series requires points"},
        {R"({"series": [{"points": {"0": 1}}]})", "each chart series requires points"},
        {R"({})", "chart requires points or series"},
        {R"({"points": "1,2"})", "chart requires points or series"},
        {R"({"series": [{"points": [1, 2], "name": ""}]})", "chart series name must not be empty"},
        {R"({"series": [{"points": [1, 2], "name": "1cpu"}]})", "chart series name `1cpu` must be an identifier"},
        {R"({"series": [{"points": [1, 2], "name": "cpu-load"}]})",
         "chart series name `cpu-load` must be an identifier"},
        {R"({"series": [{"points": [1, 2], "name": "caf\u00e9"}]})",
         "chart series name `caf\u00e9` must be an identifier"},
        {R"({"series": [{"points": [1, 2], "name": "cpu"}, {"points": [1, 2]}, {"points": [3, 4], "name": "cpu"}]})",
         "duplicate chart series name `cpu`"},
        // Names are checked before any point count.
        {R"({"series": [{"points": [1], "name": "9"}]})", "chart series name `9` must be an identifier"},
        {R"({"points": [1]})", "chart requires at least two points per series"},
        {R"({"points": []})", "chart requires at least two points per series"},
        {R"({"series": [{"points": [1, 2]}, {"points": [1, 2, 3]}]})",
         "all chart series must have the same fixed capacity"},
        {R"({"series": [{"points": [1, 2, 3]}, {"points": [1, 2]}]})",
         "all chart series must have the same fixed capacity"},
        {R"({"points": [1, 1.5]})", "series[0][1] must be an integer"},
        {R"({"points": [1, "2"]})", "series[0][1] must be an integer"},
        {R"({"points": [1, 10.0]})", "series[0][1] must be an integer"},
        {R"({"points": [1, 9223372036854775808]})", "series[0][1] must be an integer"},
        {R"({"points": [1, 101]})", "series[0][1] must be in 0..100"},
        {R"({"min": -10, "max": -5, "points": [-5, -11]})", "series[0][1] must be in -10..-5"},
        // Points are checked series by series, each in point order.
        {R"({"series": [{"points": [1, 2]}, {"points": [200, "x"]}]})", "series[1][0] must be in 0..100"},
        {R"({"series": [{"points": [1, "x"]}, {"points": [200, 2]}]})", "series[0][1] must be an integer"},
    };
    for (const Failing& row : rows) {
        const auto parsed = parse_chart(value(row.object));
        // Ends the test at the first object that is accepted by mistake, since the next line may
        // read the error only when there is no value.
        ASSERT_FALSE(parsed.has_value()) << row.object;
        EXPECT_EQ(parsed.error(), row.message) << row.object;
    }
}

// Without min and max the range is 0..100, and both ends are allowed as point values. The colour
// string is handed on unchecked, so "nonsense" parses here and is refused only when the chart is
// lowered.
TEST(ParseChart, ReturnsTheSeriesWithTheirNamesColoursAndRange) {
    struct Row {
        const char* object;
        ChartData data;
    };
    // Each expected value lists the series with points, name and colour, then min and max. The
    // second row uses the lowest and highest values a signed 32-bit range allows, one step inside
    // the limits refused above.
    const std::vector<Row> rows{
        {R"({"points": [10, 20]})", ChartData{{ChartSeries{{10, 20}, std::nullopt, std::nullopt}}, 0, 100}},
        {R"({"points": [-2147483648, 2147483647], "min": -2147483648, "max": 2147483647})",
         ChartData{{ChartSeries{{-2147483648LL, 2147483647LL}, std::nullopt, std::nullopt}}, -2147483648LL,
                   2147483647LL}},
        // The object's own name and colour never reach a "points" series.
        {R"({"points": [0, 100, 50], "name": "chart", "fg_color": "#FF0000"})",
         ChartData{{ChartSeries{{0, 100, 50}, std::nullopt, std::nullopt}}, 0, 100}},
        // A name or colour that is not a string is treated as absent.
        {R"({"min": -5, "max": 5, "series": [{"points": [-5, 5], "name": "_cpu9", "color": "#00FF00"},
                                              {"points": [0, 1], "name": 4, "color": 7},
                                              {"points": [1, 0], "name": "Load", "color": "nonsense"}]})",
         ChartData{{ChartSeries{{-5, 5}, "_cpu9", "#00FF00"}, ChartSeries{{0, 1}, std::nullopt, std::nullopt},
                    ChartSeries{{1, 0}, "Load", "nonsense"}},
                   -5,
                   5}},
        // Unnamed series are never compared with each other.
        {R"({"series": [{"points": [1, 2]}, {"points": [3, 4]}]})",
         ChartData{{ChartSeries{{1, 2}, std::nullopt, std::nullopt}, ChartSeries{{3, 4}, std::nullopt, std::nullopt}},
                   0,
                   100}},
    };
    for (const Row& row : rows) {
        const auto parsed = parse_chart(value(row.object));
        // The error text is evaluated only if the assertion fails, so error() is not called on a
        // result that holds a value.
        ASSERT_TRUE(parsed.has_value()) << row.object << ": " << parsed.error();
        EXPECT_EQ(*parsed, row.data) << row.object;
    }
}

}  // namespace
}  // namespace qenc::chart
