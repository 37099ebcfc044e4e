// The C helpers of chart series and the symbols they define.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/chart/names/helpers.hpp"

namespace qenc::chart {
namespace {

using codegen::ChartSeriesApi;

// Builds a series with fixed range and plot bounds, so that tests vary just the name and the
// binds. The id has leading zeros to show that the output pads it to eight hex digits, and the
// minimum is negative to show that its sign is kept.
ChartSeriesApi api(std::string name, std::vector<std::uint16_t> binds) {
    ChartSeriesApi a;
    a.name = std::move(name);
    a.point_binds = std::move(binds);
    a.scene_content_id = 0x00ABCDEF;
    a.value_min = -50;
    a.value_max = 150;
    a.plot_top = 20;
    a.plot_bottom = 120;
    return a;
}

// Returns the emitted C text alone, so that it can be compared character by character.
std::string text_of(std::string_view prefix, const std::vector<ChartSeriesApi>& series) {
    codegen::HeaderLines lines;
    emit_chart_helpers(lines, prefix, series);
    return lines.text();
}

// A lone unnamed series adds nothing to the prefix. The capacity of 3 is the number of point
// binds, and the text ends at the last brace without a newline.
TEST(ChartHelpers, SingleSeriesWithoutSuffix) {
    EXPECT_EQ(text_of("qen_home_cpu", {api("", {4, 5, 6})}), R"(static const uint16_t qen_home_cpu_point_binds[] = {
    4, 5, 6
};
static const nox_qen_chart_series_t qen_home_cpu_series = {
    .point_binds = qen_home_cpu_point_binds,
    .scene_content_id = 0x00abcdef,
    .capacity = 3, .plot_top = 20, .plot_bottom = 120,
    .value_min = -50, .value_max = 150,
};
static inline nox_qen_err_t qen_home_cpu_set_series(
        nox_qen_handle_t qen, const int32_t *values, size_t count)
{
    return nox_qen_chart_set_series(qen, &qen_home_cpu_series, values, count);
}
static inline nox_qen_err_t qen_home_cpu_append(nox_qen_handle_t qen, int32_t value)
{
    return nox_qen_chart_append(qen, &qen_home_cpu_series, value);
})");
}

// Among several series a named one adds its name to the prefix and an unnamed one its position in
// the list, counting the named ones too: the second series becomes qen_s_c_1.
TEST(ChartHelpers, SymbolsOfSeveralSeries) {
    const std::string text = text_of("qen_s_c", {api("load", {1, 2}), api("", {3, 4}), api("", {})});
    EXPECT_NE(text.find("static const uint16_t qen_s_c_load_point_binds[] = {\n    1, 2\n};\n"), std::string::npos);
    EXPECT_NE(text.find("static const uint16_t qen_s_c_1_point_binds[] = {\n    3, 4\n};\n"), std::string::npos);
    // A series without point binds: four spaces alone and a capacity of 0.
    EXPECT_NE(text.find("static const uint16_t qen_s_c_2_point_binds[] = {\n    \n};\n"), std::string::npos);
    EXPECT_NE(text.find("    .capacity = 0, .plot_top = 20,"), std::string::npos);
    // The last helper of one series comes before the first symbol of the next, so each block is
    // complete before another starts. The second symbol was already found above, so this compares
    // real positions.
    EXPECT_LT(text.find("qen_s_c_load_append"), text.find("qen_s_c_1_point_binds"));
    EXPECT_EQ(text_of("qen_s_c", {}), "");
}

// Declaring reserves the names that emitting later defines, and the two must agree. Each series
// has four symbols, hence 8 for two series, and the exact size shows that nothing else was added.
TEST(ChartHelpers, DeclaredSymbolsMatchTheEmittedOnesAndClash) {
    codegen::SymbolTable symbols;
    const auto origin = symbols.origin("component", "c");
    const std::vector<ChartSeriesApi> series{api("load", {1}), api("", {2})};
    ASSERT_TRUE(declare_chart_helpers(symbols, origin, "qen_s_c", series).has_value());
    for (const char* s : {"qen_s_c_load_point_binds", "qen_s_c_load_series", "qen_s_c_load_set_series",
                          "qen_s_c_load_append", "qen_s_c_1_point_binds", "qen_s_c_1_series", "qen_s_c_1_set_series",
                          "qen_s_c_1_append"}) {
        EXPECT_TRUE(symbols.contains(s)) << s;
    }
    EXPECT_EQ(symbols.size(), 8u);

    // A chart "c_load" of one series lands on the same helpers.
    const auto clash = declare_chart_helpers(symbols, symbols.origin("component", "c_load"), "qen_s_c_load",
                                             std::vector<ChartSeriesApi>{api("", {9})});
    ASSERT_FALSE(clash.has_value());
    EXPECT_EQ(clash.error().kind, codegen::HeaderErrorKind::Collision);
    EXPECT_EQ(clash.error().message,
              "generated C symbol qen_s_c_load_point_binds of component \"c_load\" is already defined for component "
              "\"c\"; rename one of them");
}

// The name goes into C identifiers, where * and / cannot stand. The refusal leaves the table
// empty, so the valid series x that follows is not declared either.
TEST(ChartHelpers, SeriesNamesThatCannotStandInCAreRefused) {
    codegen::SymbolTable symbols;
    const auto refused = declare_chart_helpers(symbols, symbols.origin("component", "c"), "qen_s_c",
                                               std::vector<ChartSeriesApi>{api("a*/b", {1}), api("x", {2})});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, codegen::HeaderErrorKind::InvalidName);
    EXPECT_EQ(refused.error().message,
              "chart series name \"a*/b\" cannot be used in generated C: it must be non-empty and hold only ASCII "
              "letters, digits and \"_\"");
    EXPECT_EQ(symbols.size(), 0u);
}

}  // namespace
}  // namespace qenc::chart
