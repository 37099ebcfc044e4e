// Frontend errors placed at the path their message begins with.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frontend/report.hpp"

namespace qenc::frontend {
namespace {

TEST(PlacedError, ThePathTheMessageBeginsWith) {
    struct Row {
        std::string message;
        std::optional<std::string> path;
        std::optional<std::uint32_t> object;
        std::optional<std::string> property;
    };
    const Row rows[] = {
        {"$.objects[3].style: unknown style \"x\" (defined: [])", "$.objects[3].style", 3, "style"},
        {"$.styles.card: expected object", "$.styles.card", std::nullopt, std::nullopt},
        {"$.styles: expected object", "$.styles", std::nullopt, std::nullopt},
        // A message short enough to live inside the string object itself.
        {"$.a: bad", "$.a", std::nullopt, std::nullopt},
        // A path inside one object's key is that key's.
        {"$.objects[0].bg_color.theme: unknown theme \"acent\" (defined: [])", "$.objects[0].bg_color.theme", 0,
         "bg_color"},
        {"$.objects[2].events[0]: bad", "$.objects[2].events[0]", 2, "events"},
        // One object as a whole: its index, no key.
        {"$.objects[2]: bad", "$.objects[2]", 2, std::nullopt},
        {"$.objects[99999999999]: bad", "$.objects[99999999999]", std::nullopt, std::nullopt},
        // Placed, but at no key of an object.
        {"$.components.row.objects: must be a non-empty array", "$.components.row.objects", std::nullopt,
         std::nullopt},
        {"$.objects[2][0]: bad", "$.objects[2][0]", std::nullopt, std::nullopt},
        {"$.objects[2].: bad", "$.objects[2].", std::nullopt, std::nullopt},
        {"$.objects[x].style: bad", "$.objects[x].style", std::nullopt, std::nullopt},
        {"$.objects[99999999999].style: bad", "$.objects[99999999999].style", std::nullopt, std::nullopt},
        // No place in front: unplaced.
        {"component \"a\" is unknown", std::nullopt, std::nullopt, std::nullopt},
        {"no separator", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        const diagnostics::Diagnostic d = placed_error("QENC-RS-STYLES", row.message);
        EXPECT_EQ(d.code, "QENC-RS-STYLES");
        EXPECT_EQ(d.message, row.message);
        EXPECT_EQ(d.path, row.path) << row.message;
        EXPECT_EQ(d.object_index, row.object) << row.message;
        EXPECT_EQ(d.property, row.property) << row.message;
    }
}

}  // namespace
}  // namespace qenc::frontend
