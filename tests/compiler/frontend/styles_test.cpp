/*
 * Checks how apply_styles copies the keys of a named style into the objects that refer to it, and
 * what it reports when a reference, the table or the byte budget is at fault. Each test parses
 * JSON text, lets apply_styles change the objects in place, then compares objects and diagnostics
 * with the expected ones. A bad reference costs one object its style key while the others go on,
 * whereas a faulty table or an exceeded budget leaves the whole scene as authored.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/report.hpp"
#include "frontend/styles.hpp"
#include "support/located.hpp"
#include "support/peak_memory.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;

// Placed where the message's leading path says (checked by the report tests).
Diagnostic styles_error(std::string_view message) { return placed_error("QENC-RS-STYLES", std::string(message)); }

struct StyleRow {
    const char* name;
    const char* objects;
    const char* styles;  // nullptr: the scene has no "styles"
    const char* expected;
    // In object order where several references fail; a faulty table gives one entry however many
    // of its styles are wrong.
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
        // The optional keeps the parsed table alive during the call, which takes a plain pointer.
        // Null means a scene without the key and leaves references alone, unlike an empty table,
        // where every reference is unknown.
        const std::optional<json::Value> styles =
            row.styles != nullptr ? std::optional<json::Value>(scene::value(row.styles)) : std::nullopt;
        std::vector<Diagnostic> diagnostics;
        apply_styles(objects, styles ? &*styles : nullptr, diagnostics);
        // Compared on failing rows too, so that a table applied halfway before its error shows up.
        EXPECT_EQ(scene::array(objects), scene::value(row.expected)) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

TEST(ApplyStyles, CountsTheCopiedBytesBeforeCopying) {
    // "bg_color": "#112233" measures 20 bytes, "w": 1 measures 5.
    const json::Value styles = scene::value(R"({"card": {"bg_color": "#112233", "w": 1}})");
    // Object 0 copies 20 + 5 = 25 bytes, object 1 only the 5 of "w", object 2 nothing, object 3
    // only the 20 of "bg_color": 50 in all, so a limit of 49 is crossed at object 3.
    const char* const objects_text = R"([{"style": "card"}, {"style": "card", "bg_color": "#000000"},
        {"style": "none"}, {"style": "card", "w": 2}])";
    struct Row {
        const char* name;
        std::uint64_t limit;
        const char* expected;
        // A refusal is reported alone: with the limit of 49, the unknown style of object 2 is not
        // mentioned.
        std::vector<Diagnostic> reported;
    } rows[] = {
        {"exactly the limit: keys the object has and unknown styles copy nothing", 50,
         R"([{"bg_color": "#112233", "w": 1}, {"bg_color": "#000000", "w": 1}, {}, {"bg_color": "#112233", "w": 2}])",
         {styles_error(R"($.objects[2].style: unknown style "none" (defined: ["card"]))")}},
        {"one byte less: refused at the object that crosses, no object changed", 49, objects_text,
         {styles_error(
             R"($.objects[3].style: copying style "card" exceeds the limit of 49 bytes of copies in a scene)")}},
    };
    for (const Row& row : rows) {
        std::vector<json::Value> objects = scene::objects(objects_text);
        // A new budget for each row, since the bytes add up over a scene. Four objects stay under
        // the object limit of 10, so the byte limit alone decides.
        ExpansionBudget budget(objects.size(), ExpansionLimits{.objects = 10, .bytes = row.limit});
        std::vector<Diagnostic> diagnostics;
        apply_styles(objects, &styles, budget, diagnostics);
        EXPECT_EQ(scene::array(objects), scene::value(row.expected)) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

TEST(ApplyStyles, RefusesCopiesOfALargeStyleWithinAMemoryBound) {
    // A 1 MiB text in a style used by 100 objects would copy 100 MiB.
    const json::Value styles = json::Value{{"big", {{"text", std::string(std::size_t{1} << 20, 'x')}}}};
    std::vector<json::Value> objects;
    for (int i = 0; i < 100; ++i) objects.push_back(scene::value(R"({"type": "label", "style": "big"})"));
    const std::vector<json::Value> authored = objects;
    std::vector<Diagnostic> diagnostics;

    // Copying first and undoing it on refusal would give the same objects and diagnostics; the
    // memory peak tells the two apart.
    test::expect_peak_below(16 * 1024, [&] { apply_styles(objects, &styles, diagnostics); });
    EXPECT_TRUE(objects == authored) << "expanded";  // too large to print
    // With key, colon and quotes a copy measures 1048576 + 9 = 1048585 bytes. 63 copies make
    // 66060855 and the 64th makes 67109440, over the limit, hence index 63.
    const std::vector<Diagnostic> expected = {styles_error(
        R"($.objects[63].style: copying style "big" exceeds the limit of 67108864 bytes of copies in a scene)")};
    EXPECT_EQ(scene::reported(diagnostics), scene::reported(expected));
}

}  // namespace
}  // namespace qenc::frontend
