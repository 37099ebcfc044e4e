#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/styles.hpp"
#include "support/located.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;

Diagnostic styles_error(std::string_view message) { return test::plain_error("QENC-RS-STYLES", message); }

struct StyleRow {
    const char* name;
    const char* objects;
    const char* styles;  // nullptr: the scene has no "styles"
    const char* expected;
    std::vector<Diagnostic> reported;
};

TEST(ApplyStyles, Table) {
    const StyleRow rows[] = {
        {"no styles key leaves style references alone", R"([{"style": "card"}, {"style": 5}])", nullptr,
         R"([{"style": "card"}, {"style": 5}])", {}},
        {"the object's own keys win",
         R"([{"type": "rect", "style": "card", "radius": 8}, {"type": "label"}])",
         R"({"card": {"bg_color": "#112233", "radius": 4}})",
         R"([{"type": "rect", "bg_color": "#112233", "radius": 8}, {"type": "label"}])", {}},
        {"values are copied whole, never merged",
         R"([{"style": "s", "font": {"family": "x"}}, {"style": "s"}])",
         R"({"s": {"font": {"size": 2}, "events": [{"event": "click"}]}})",
         R"([{"font": {"family": "x"}, "events": [{"event": "click"}]},
             {"font": {"size": 2}, "events": [{"event": "click"}]}])",
         {}},
        {"an empty table: every reference is unknown and removed",
         R"([{"style": "a", "x": 1}, {"x": 2}])", R"({})", R"([{"x": 1}, {"x": 2}])",
         {styles_error(R"($.objects[0].style: unknown style "a" (defined: []))")}},
        {"defined names listed in byte order, requested name quoted",
         R"([{"style": "gam\"ma"}, {"style": 5}, {"style": "beta"}, 4])",
         R"({"zeta": {}, "Alpha": {"w": 1}, "beta": {"h": 2}})",
         R"([{}, {}, {"h": 2}, 4])",
         {styles_error(R"($.objects[0].style: unknown style "gam\"ma" (defined: ["Alpha", "beta", "zeta"]))"),
          styles_error("$.objects[1].style: expected string")}},
        {"the table must be an object", R"([{"style": "a"}])", R"([])", R"([{"style": "a"}])",
         {styles_error("$.styles: expected object")}},
        {"only the first faulty style in name order, and no object changes",
         R"([{"style": "c"}])", R"({"b": "str", "a": {"style": "x"}, "c": {"w": 1}})", R"([{"style": "c"}])",
         {styles_error("$.styles.a: styles must not nest styles")}},
        {"a style that is not an object",
         R"([{"style": "a"}])", R"({"a": {"w": 1}, "b": 5})", R"([{"style": "a"}])",
         {styles_error("$.styles.b: expected object")}},
        {"a nesting style is rejected even when unused", R"([{"x": 1}])", R"({"n": {"style": "m"}})",
         R"([{"x": 1}])", {styles_error("$.styles.n: styles must not nest styles")}},
    };
    for (const StyleRow& row : rows) {
        std::vector<json::Value> objects = scene::objects(row.objects);
        const std::optional<json::Value> styles =
            row.styles != nullptr ? std::optional<json::Value>(scene::value(row.styles)) : std::nullopt;
        std::vector<Diagnostic> diagnostics;
        apply_styles(objects, styles ? &*styles : nullptr, diagnostics);
        EXPECT_EQ(scene::array(objects), scene::value(row.expected)) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

}  // namespace
}  // namespace qenc::frontend
