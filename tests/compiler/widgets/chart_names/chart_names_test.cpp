// The check of generated chart names: C helper namespaces of named charts,
// point binds of unnamed ones, and bind macros that meet.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "widgets/chart/names/names.hpp"
#include "json/json.hpp"

namespace qenc::chart {
namespace {

using codegen::ChartSeriesApi;
using codegen::ObjectProps;
using Binds = std::map<std::string, std::uint16_t, std::less<>>;

// A text that does not parse counts as a test failure and yields an empty list, since the loop
// runs just when there is a parsed value. The position in the list is the object index in the
// expected paths, so the second element is $.objects[1].
std::vector<json::Value> objects_of(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.has_value());
    std::vector<json::Value> out;
    if (parsed) {
        for (const json::Value& v : *parsed) out.push_back(v);
    }
    return out;
}

// Each pair is one series: its name and the bind ids of its points. An empty name stands for a
// chart that holds its points directly, as {"", {1, 2}} does for the object a_b with its plain
// points array.
ObjectProps chart_record(std::string name, std::vector<std::pair<std::string, std::vector<std::uint16_t>>> series) {
    ObjectProps record;
    record.name = std::move(name);
    record.widget_type = "chart";
    for (auto& [series_name, binds] : series) {
        ChartSeriesApi api;
        api.name = series_name;
        api.point_binds = binds;
        record.series.push_back(api);
    }
    return record;
}

// Both kinds of collision end their message with this advice, so the expected texts hold the part
// that differs and the comparisons append the rest.
std::string suffix() { return "; rename the chart, series or authored bind so their generated names differ"; }

// With a count of 1 the chart's own name is the origin, whether or not the series has a name. With
// more series, a named one is reached through its name, $.objects[3].series[1].name, and an
// unnamed one through its place, $.objects[3].series[2], as it has no name to point at. The
// property follows: name in the first case, series in the others.
TEST(ChartNameOrigin, ThreeCases) {
    struct Row {
        std::size_t series_index;
        std::optional<std::string> series_name;
        std::size_t count;
        NameOrigin origin;
    };
    const Row rows[] = {
        {0, std::nullopt, 1, {"$.objects[3].name", "chart name cpu", "name", 3}},
        {0, std::string("load"), 1, {"$.objects[3].name", "chart name cpu", "name", 3}},
        {1, std::string("load"), 2, {"$.objects[3].series[1].name", "chart name cpu with series name load", "series", 3}},
        {2, std::nullopt, 3, {"$.objects[3].series[2]", "chart name cpu with unnamed series index 2", "series", 3}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(describe_name_origin(3, "cpu", row.series_index, row.series_name, row.count), row.origin);
    }
}

// A chart with direct points uses its name alone, a_b, while series b of chart a joins both names
// with an underscore and arrives at a_b too. Series c gives a_c, which meets nothing, so one
// finding is expected.
TEST(ChartNameCheck, SecondChartOnOneHelperNamespace) {
    const auto objects = objects_of(R"([
        {"type": "chart", "name": "a_b", "points": [1, 2]},
        {"type": "chart", "name": "a", "series": [{"name": "b", "points": [1, 2]}, {"name": "c", "points": [3, 4]}]}
    ])");
    // The bind ids 1 to 6 are all different, so the clash can come from the names alone.
    const std::vector<ObjectProps> records{chart_record("a_b", {{"", {1, 2}}}),
                                           chart_record("a", {{"b", {3, 4}}, {"c", {5, 6}}})};
    // With an empty bind table there are no bind macros to compare, which leaves the namespace
    // check on its own.
    const auto found = check_generated_names(objects, {}, records, Binds{});
    ASSERT_EQ(found.size(), 1u);
    const diagnostics::Diagnostic& d = found[0];
    EXPECT_EQ(d.code, "QENC-RS-CHART-C-SYMBOL-COLLISION");
    EXPECT_EQ(d.severity, diagnostics::Severity::Error);
    // The later chart is the subject of the message and supplies the path, index and property; the
    // earlier one is named as the other party.
    EXPECT_EQ(d.message,
              "$.objects[1].series[0].name: generated Chart C helper namespace a_b from chart name a with series name "
              "b conflicts with chart name a_b at $.objects[0].name" + suffix());
    EXPECT_EQ(d.path, "$.objects[1].series[0].name");
    EXPECT_EQ(d.object_index, 1u);
    EXPECT_EQ(d.property, "series");
    EXPECT_FALSE(d.file.has_value());
    EXPECT_TRUE(d.suggestions.empty());
}

// The two records called missing would share a helper namespace if they counted, but no object
// carries that name. The record bad finds its object, whose single point makes it unusable.
// Neither case may produce a diagnostic here.
TEST(ChartNameCheck, RecordsWithoutAnObjectOrWithBadDataAreSkipped) {
    const auto objects = objects_of(R"([
        {"type": "chart", "name": "bad", "points": [1]},
        {"type": "chart", "name": "bad2", "points": [1, 2]}
    ])");
    const std::vector<ObjectProps> records{chart_record("missing", {{"", {1, 2}}}), chart_record("bad", {{"", {1}}}),
                                           chart_record("missing", {{"", {3, 4}}})};
    EXPECT_TRUE(check_generated_names(objects, {}, records, Binds{}).empty());
}

struct MacroRow {
    std::string what;
    std::string objects;
    // Indexed by object. The list may be shorter than the objects: {true} marks the first of four,
    // and an index past the end counts as no member, as the rows with an empty list show.
    std::vector<bool> template_members;
    Binds binds;
    std::vector<std::string> messages;  // in order
};

TEST(ChartNameCheck, BindMacros) {
    // Repeats are judged by the two paths, not by the macro. In the row with bind t, t.0 meets t_0
    // and t.1 meets t_1, but both pairs join $.objects[0].bind to $.objects, so the first is the
    // one reported. In the row with A and a, the points numbered 1 are dropped in the same way.
    const MacroRow rows[] = {
        {"point bind against an authored bind",
         R"([{"type": "chart", "bind": "temp", "points": [1, 2, 3]}, {"type": "slider", "bind": "temp_0"}])",
         {},
         {{"temp.0", 1}, {"temp.1", 2}, {"temp.2", 3}, {"temp_0", 4}},
         {"$.objects[0].bind: generated Chart bind macro QEN_BIND_TEMP_0 from generated Chart point bind temp.0 "
          "named temp.0 conflicts with authored bind temp_0 named temp_0 at $.objects[1].bind"}},
        {"authored binds alone are never reported",
         R"([{"type": "slider", "bind": "a-b"}, {"type": "slider", "bind": "a_b"}])",
         {},
         {{"a-b", 1}, {"a_b", 2}},
         {}},
        {"one pair of paths is reported once",
         R"([{"type": "chart", "bind": "t", "points": [1, 2]}])",
         {},
         {{"t.0", 1}, {"t.1", 2}, {"t_0", 3}, {"t_1", 4}},
         {"$.objects[0].bind: generated Chart bind macro QEN_BIND_T_0 from generated Chart point bind t.0 named t.0 "
          "conflicts with public bind t_0 named t_0 at $.objects"}},
        {"a dynamic property declares a bind",
         R"([{"type": "chart", "bind": "v", "points": [1, 2]},
             {"type": "label", "__qen_dynamic": {"text": {"property": "v_1"}}}])",
         {},
         {{"v.0", 1}, {"v.1", 2}, {"v_1", 3}},
         {"$.objects[0].bind: generated Chart bind macro QEN_BIND_V_1 from generated Chart point bind v.1 named v.1 "
          "conflicts with authored dynamic property v_1 named v_1 at $.objects[1].text.property"}},
        {"unnamed series among several",
         R"([{"type": "chart", "bind": "m", "series": [{"points": [1, 2]}, {"name": "b", "points": [3, 4]}]},
             {"type": "slider", "bind": "m_b_1"}, {"type": "slider", "bind": "m_0_0"}])",
         {},
         {{"m.0.0", 1}, {"m.0.1", 2}, {"m.b.0", 3}, {"m.b.1", 4}, {"m_b_1", 5}, {"m_0_0", 6}},
         {"$.objects[0].series[0]: generated Chart bind macro QEN_BIND_M_0_0 from generated Chart point bind m.0.0 "
          "named m.0.0 conflicts with authored bind m_0_0 named m_0_0 at $.objects[2].bind",
          "$.objects[0].series[1].name: generated Chart bind macro QEN_BIND_M_B_1 from generated Chart point bind "
          "m.b.1 named m.b.1 conflicts with authored bind m_b_1 named m_b_1 at $.objects[1].bind"}},
        {"two chart binds: the later one is the subject",
         R"([{"type": "chart", "bind": "A", "points": [1, 2]}, {"type": "chart", "bind": "a", "points": [1, 2]}])",
         {},
         {{"A.0", 1}, {"A.1", 2}, {"a.0", 3}, {"a.1", 4}},
         {"$.objects[1].bind: generated Chart bind macro QEN_BIND_A_0 from generated Chart point bind a.0 named a.0 "
          "conflicts with generated Chart point bind A.0 named A.0 at $.objects[0].bind"}},
        {"template members and colour or visibility charts take no part",
         R"([{"type": "chart", "bind": "t", "points": [1, 2]},
             {"type": "chart", "bind": "c", "bind_target": "color", "points": [1, 2]},
             {"type": "slider", "bind": "t_0"}, {"type": "slider", "bind": "c_0"}])",
         {true},
         {{"t.0", 1}, {"t.1", 2}, {"c.0", 3}, {"c.1", 4}, {"t_0", 5}, {"c_0", 6}},
         {}},
        {"a colour chart with series still counts",
         R"([{"type": "chart", "bind": "c", "bind_target": "color", "series": [{"points": [1, 2]}]},
             {"type": "slider", "bind": "c_1"}])",
         {},
         {{"c.0", 1}, {"c.1", 2}, {"c_1", 3}},
         {"$.objects[0].bind: generated Chart bind macro QEN_BIND_C_1 from generated Chart point bind c.1 named c.1 "
          "conflicts with authored bind c_1 named c_1 at $.objects[1].bind"}},
    };
    for (const MacroRow& row : rows) {
        const auto objects = objects_of(row.objects);
        // No records are passed, so the charts' points come from the bind field of the objects and
        // no helper namespace can collide.
        const auto found = check_generated_names(objects, row.template_members, {}, row.binds);
        // The sizes must agree before the loop, because it uses one index for both lists. A
        // mismatch ends the whole test, not just this row.
        ASSERT_EQ(found.size(), row.messages.size()) << row.what;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].code, "QENC-RS-CHART-BIND-MACRO-COLLISION") << row.what;
            EXPECT_EQ(found[i].message, row.messages[i] + suffix()) << row.what;
        }
    }
}

// Two records with one name collide on the helper namespace x, and point bind x.0 collides with
// the slider's x_0. The order of the two findings is part of the contract: symbols first, then
// macros.
TEST(ChartNameCheck, NamedChartPointsComeFromTheRecordAndSymbolsComeFirst) {
    const auto objects = objects_of(R"([
        {"type": "chart", "name": "x", "bind": "x", "points": [1, 2]},
        {"type": "chart", "name": "x", "points": [1, 2]},
        {"type": "slider", "bind": "x_0"}
    ])");
    // Both records find the first object named "x".
    const std::vector<ObjectProps> records{chart_record("x", {{"", {1, 2}}}), chart_record("x", {{"", {1, 2}}})};
    const auto found = check_generated_names(objects, {}, records, Binds{{"x.0", 1}, {"x.1", 2}, {"x_0", 3}});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].code, "QENC-RS-CHART-C-SYMBOL-COLLISION");
    EXPECT_EQ(found[1].code, "QENC-RS-CHART-BIND-MACRO-COLLISION");
    EXPECT_EQ(found[1].message,
              "$.objects[0].name: generated Chart bind macro QEN_BIND_X_0 from generated Chart point bind x.0 named "
              "x.0 conflicts with authored bind x_0 named x_0 at $.objects[2].bind" + suffix());
    // The first chart has a bind as well as a name, both x, yet the finding points at the name: a
    // named chart's points are traced to its record and so to the name field.
    EXPECT_EQ(found[1].path, "$.objects[0].name");
    EXPECT_EQ(found[1].property, "name");
    EXPECT_EQ(found[1].object_index, 0u);
}

}  // namespace
}  // namespace qenc::chart
