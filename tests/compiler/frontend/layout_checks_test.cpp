/*
 * Checks two passes over the objects of a scene: one that reports minimum and maximum sizes that
 * contradict each other or are paired with a dynamic size, and one that lists the objects with a
 * layout. The first is driven by a table of JSON object lists with the diagnostics each must
 * produce. The second is compared directly with the expected indices.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/layout_checks.hpp"
#include "support/located.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;
using test::located_error;

struct BoundsRow {
    const char* name;
    const char* objects;
    // The rows list width problems before height problems, and on one axis the contradiction
    // before the dynamic size. An empty list also means that the check must return true.
    std::vector<Diagnostic> expected;
};

TEST(CheckLayoutBounds, Table) {
    // A report names the minimum key when there is one, otherwise the maximum. Under __qen_dynamic
    // the presence of w or h is what counts: null, 0 and 1 all make that axis dynamic. Both checks
    // run, so one axis can give two errors.
    const BoundsRow rows[] = {
        {"maximum below minimum, arguments repeated in the message",
         R"([{}, {}, {}, {"min_width": 120, "max_width": 100}])",
         {located_error("QENC-RS-LAYOUT-BOUNDS", "$.objects[3].min_width: min_width (120) must be <= max_width (100)",
                        3, "min_width")}},
        {"equal bounds are accepted", R"([{"min_width": 100, "max_width": 100, "min_height": 0}])", {}},
        {"a bound with a dynamic size given as an object",
         R"([{"max_height": 80, "h": {"bind": "level"}}])",
         {located_error("QENC-RS-LAYOUT-DYNAMIC",
                        "$.objects[0].max_height: bounded layout dimensions cannot be paired with bounded dynamic h; "
                        "use a literal h",
                        0, "max_height")}},
        {"a bound with a size declared dynamic; the other axis is unaffected",
         R"([{"min_width": 10, "__qen_dynamic": {"w": null}}, {"min_width": 10, "__qen_dynamic": {"h": 1}}])",
         {located_error("QENC-RS-LAYOUT-DYNAMIC",
                        "$.objects[0].min_width: bounded layout dimensions cannot be paired with bounded dynamic w; "
                        "use a literal w",
                        0, "min_width")}},
        {"both problems on one axis, then the other axis",
         R"([{"min_width": 50, "max_width": 10, "w": {}, "max_height": -1, "min_height": -9223372036854775808,
              "__qen_dynamic": {"h": 0}}])",
         {located_error("QENC-RS-LAYOUT-BOUNDS", "$.objects[0].min_width: min_width (50) must be <= max_width (10)", 0,
                        "min_width"),
          located_error("QENC-RS-LAYOUT-DYNAMIC",
                        "$.objects[0].min_width: bounded layout dimensions cannot be paired with bounded dynamic w; "
                        "use a literal w",
                        0, "min_width"),
          located_error("QENC-RS-LAYOUT-DYNAMIC",
                        "$.objects[0].min_height: bounded layout dimensions cannot be paired with bounded dynamic h; "
                        "use a literal h",
                        0, "min_height")}},
        {"extreme bounds",
         R"([{"min_height": 9223372036854775807, "max_height": -9223372036854775808}])",
         {located_error("QENC-RS-LAYOUT-BOUNDS",
                        "$.objects[0].min_height: min_height (9223372036854775807) must be <= max_height "
                        "(-9223372036854775808)",
                        0, "min_height")}},
        {"a maximum alone names the maximum key",
         R"([{"max_width": 10, "__qen_dynamic": {"w": 1}}])",
         {located_error("QENC-RS-LAYOUT-DYNAMIC",
                        "$.objects[0].max_width: bounded layout dimensions cannot be paired with bounded dynamic w; "
                        "use a literal w",
                        0, "max_width")}},
        {"references, non-integers and entries that are not objects are not checked",
         R"([{"use": "Card", "min_width": 9, "max_width": 1}, {"min_width": 10.5, "max_width": 1},
             {"min_width": 18446744073709551615, "max_width": 1}, 3])",
         {}},
    };
    for (const BoundsRow& row : rows) {
        std::vector<Diagnostic> diagnostics;
        // The return value and the list must agree: true exactly when the row expects no
        // diagnostics.
        EXPECT_EQ(check_layout_bounds(scene::objects(row.objects), diagnostics), row.expected.empty()) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.expected)) << row.name;
    }
}

TEST(CollectLayoutContainers, AnyStringLayout) {
    const auto objects =
        scene::objects(R"([{"layout": "row"}, {"layout": 5}, 7, {"layout": "anything"}, {}, {"layout": "grid"}])");
    // Indices refer to the original list, so skipped entries still count. The number 5 as a
    // layout, the bare 7 and the empty object are passed over, while the made-up name "anything"
    // is collected because only its being a string matters.
    EXPECT_EQ(collect_layout_containers(objects), (std::vector<std::size_t>{0, 3, 5}));
    EXPECT_TRUE(collect_layout_containers({}).empty());
}

}  // namespace
}  // namespace qenc::frontend
