/*
 * Tests how the parent references in an object array are judged: an object using both reference
 * keys, an index outside the array, and chains that come back to themselves. Small helpers build
 * the expected diagnostics, all through one function that sets path and object together. Whole
 * lists are compared, so order matters: ambiguity and range errors come first in element order,
 * then cycles in the order the walks reach them.
 */
#include "project/parent_checks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/scene.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Suggestion;
namespace scene = test::scene;

Diagnostic on(std::string_view code, std::string message, std::uint32_t index, std::string_view field) {
    return Diagnostic::error_with(code, std::move(message))
        .at_path("$.objects[" + std::to_string(index) + "]." + std::string(field))
        .at_object(index, field);
}

// Having both keys is enough, whatever they hold: a null parent beside a parent_name is still
// ambiguous. The report is placed on parent_name, the key the suggestion keeps.
Diagnostic ambiguous(std::uint32_t index) {
    return on("QENC-RS-PARENT-AMBIGUOUS", "use only one of parent and parent_name", index, "parent_name")
        .with_suggestion(Suggestion::plain("keep parent_name and omit parent"));
}

// The parent is passed as text so that the extremes of a signed 64-bit integer appear in the
// message digit for digit.
Diagnostic out_of_range(std::uint32_t index, std::string_view parent) {
    return on("QENC-RS-PARENT-RANGE",
              "parent " + std::string(parent) +
                  " is outside the object array; use -1 for a root or parent_name for a named parent",
              index, "parent")
        .with_suggestion(Suggestion::with_replacement("use parent: -1 for the screen root", "\"parent\": -1"));
}

// The index is that of the object whose reference closes the loop, and the field is the key it
// uses. The members start where the walk entered the loop: for 0 -> 2 -> 1 -> 0 the report sits on
// object 1.
Diagnostic cycle(std::uint32_t index, std::string_view field, std::string_view members) {
    return on("QENC-RS-PARENT-CYCLE",
              "parent cycle: " + std::string(members) + "; each object's parent chain must end at a root", index,
              field);
}

TEST(ParentGraphDiagnostics, ReportsAmbiguityRangeAndCycles) {
    struct Case {
        std::string_view name;
        std::string_view objects;
        std::vector<Diagnostic> expected;
    };
    // With four objects, parent 3 is valid and 4 is not; -1 marks a root, so -2 is the first bad
    // negative. An integer beyond the signed 64-bit range is ignored like a text or 1.0, not
    // reported as out of range. When a name occurs twice the last object wins, so a reference to
    // "a" may lead to a root and break what looks like a loop.
    const std::vector<Case> cases = {
        {"empty", "[]", {}},
        {"a tree", R"([{"parent": -1}, {"parent": 0}, {"parent_name": "r"}, {"name": "r", "parent": 1}])", {}},
        {"own index",
         R"([{}, {}, {}, {"parent": 3}])",
         {cycle(3, "parent", "object 3 -> object 3")}},
        {"two named objects",
         R"([{"name": "a", "parent": 1}, {"name": "b", "parent": 0}])",
         {cycle(1, "parent", "a (object 0) -> b (object 1) -> a (object 0)")}},
        {"a chain into a cycle reports only the cycle",
         R"([{"parent": 1}, {"parent": 2}, {"parent": 1}])",
         {cycle(2, "parent", "object 1 -> object 2 -> object 1")}},
        {"bounds",
         R"([{"parent": -1}, {"parent": 3}, {"parent": -2}, {"parent": 4}])",
         {out_of_range(2, "-2"), out_of_range(3, "4")}},
        {"the largest integers",
         R"([{"parent": 9223372036854775807}, {"parent": -9223372036854775808}, {"parent": 9223372036854775808}])",
         {out_of_range(0, "9223372036854775807"), out_of_range(1, "-9223372036854775808")}},
        {"references of other kinds are ignored",
         R"([{"parent": 1.0}, {"parent": "1"}, {"parent_name": 7}, {"parent_name": "nobody"}, {"parent": null}, 5])",
         {}},
        {"both keys, whatever their values",
         R"([{"name": "a"}, {"parent": null, "parent_name": "a"}, {"parent": 99, "parent_name": 1}])",
         {ambiguous(1), ambiguous(2)}},
        {"a name resolves to its last object",
         R"([{"name": "a"}, {"name": "a", "parent_name": "c"}, {"name": "c", "parent_name": "a"}])",
         {cycle(2, "parent_name", "a (object 1) -> c (object 2) -> a (object 1)")}},
        {"the first object of a name is no cycle",
         R"([{"name": "a", "parent_name": "c"}, {"name": "c", "parent_name": "a"}, {"name": "a"}])",
         {}},
        {"names by parent_name",
         R"([{"name": "x", "parent_name": "y"}, {"name": "y", "parent_name": "x"}])",
         {cycle(1, "parent_name", "x (object 0) -> y (object 1) -> x (object 0)")}},
        {"a non-string name is no name",
         R"([{"name": 5, "parent": 1}, {"parent": 0}])",
         {cycle(1, "parent", "object 0 -> object 1 -> object 0")}},
        {"ambiguity and range first in element order, then cycles",
         R"([{"parent": 2}, {"parent": 0}, {"parent": 1}, {"parent": 3}, {"parent": 0, "parent_name": "z"},
            {"parent": 7}])",
         {ambiguous(4), out_of_range(5, "7"), cycle(1, "parent", "object 0 -> object 2 -> object 1 -> object 0"),
          cycle(3, "parent", "object 3 -> object 3")}},
    };
    for (const Case& c : cases) {
        const std::vector<json::Value> objects = scene::objects(c.objects);
        EXPECT_EQ(scene::reported(parent_graph_diagnostics(objects)), scene::reported(c.expected)) << c.name;
    }
}

TEST(ParentGraphDiagnostics, ReportsCyclesInTheOrderTheyAreReached) {
    // Walks start at 0 (into the cycle 3 -> 4 -> 3), then 1 (the cycle 1 -> 2 -> 1).
    const auto objects =
        scene::objects(R"([{"parent": 3}, {"parent": 2}, {"parent": 1}, {"parent": 4}, {"parent": 3}])");
    // The loop through 3 and 4 comes first although 1 and 2 have lower indices, because the walk
    // from object 0 reaches it first.
    EXPECT_EQ(scene::reported(parent_graph_diagnostics(objects)),
              scene::reported({cycle(4, "parent", "object 3 -> object 4 -> object 3"),
                               cycle(2, "parent", "object 1 -> object 2 -> object 1")}));
}

TEST(ParentGraphDiagnostics, IsWhatThePipelineCallsCheckParents) {
    const auto objects = scene::objects(R"([{"parent": 0}])");
    EXPECT_EQ(check_parents(objects), parent_graph_diagnostics(objects));
    // Equal addresses show that both names stand for one function, which equal results alone
    // wouldn't prove.
    EXPECT_EQ(&check_parents, &parent_graph_diagnostics);
}

// The objects form a single loop of 200000, deep enough that one recursive call per link could
// exhaust the stack.
TEST(ParentGraphDiagnostics, ResolvesLongChainsWithoutRecursion) {
    std::vector<json::Value> objects;
    constexpr int kCount = 200000;
    for (int i = 0; i < kCount; ++i) objects.push_back({{"parent", (i + 1) % kCount}});
    const auto reported = parent_graph_diagnostics(objects);
    ASSERT_EQ(reported.size(), 1u);
    // The walk starts at object 0 and closes at 199999, whose parent is (199999 + 1) % 200000 = 0.
    EXPECT_EQ(reported[0].object_index, static_cast<std::uint32_t>(kCount - 1));
}

// The presence of the key decides, not its value: a null parent_name is still the one named. An
// object with neither key falls back to "parent".
TEST(ParentFieldDiagnostic, NamesTheReferenceTheObjectUses) {
    const auto objects = scene::objects(R"([{"parent_name": null}, {"parent": 1}, {}])");
    EXPECT_EQ(parent_field_diagnostic(objects, 0, "C", "m"), on("C", "m", 0, "parent_name"));
    EXPECT_EQ(parent_field_diagnostic(objects, 1, "C", "m"), on("C", "m", 1, "parent"));
    EXPECT_EQ(parent_field_diagnostic(objects, 2, "C", "m"), on("C", "m", 2, "parent"));
}

}  // namespace
}  // namespace qenc::project
