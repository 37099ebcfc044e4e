/*
 * Checks the two steps that resolve colour themes in a scene. collect_themes turns the "themes"
 * value into a table of defaults with a dynamic flag and reports bad declarations and cycles;
 * apply_theme_references then replaces {"theme": name} in certain object fields, in place, using
 * that table. The tests follow this order, and both steps append to one diagnostics vector, so a
 * test that runs both either requires it to be empty in between or expects the reports of both.
 * The later tests cover the limit on copied bytes, which is checked before an object is changed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/report.hpp"
#include "frontend/themes.hpp"
#include "support/peak_memory.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;

// Placed where the message's leading path says (checked by the report tests).
Diagnostic themes_error(std::string_view message) { return placed_error("QENC-RS-THEMES", std::string(message)); }

// The table as one JSON value, for whole-table comparisons:
// {name: {"default": ..., "dynamic": ...}}.
json::Value table_value(const ThemeTable& table) {
    // Starts as an object and not as null, so that an empty table compares equal to the expected
    // "{}".
    json::Value out = json::Value::object();
    // nlohmann reads a braced list of pairs that start with a string as an object, which gives the
    // two-key entries.
    for (const auto& [name, entry] : table) out[name] = {{"default", entry.default_value}, {"dynamic", entry.dynamic}};
    return out;
}

// Used by both CollectThemes tests.
struct CollectRow {
    const char* name;
    std::optional<const char*> themes;  // nullopt: the scene has no "themes"
    // The resulting table in the form table_value builds. A rejected declaration is missing from
    // it, while the valid ones beside it stay.
    const char* expected;
    // Expected reports in order; an empty list means that the declarations must pass without one.
    std::vector<Diagnostic> reported;
};

// Covers a declaration's forms. A value that isn't an object is itself the default of a static
// theme, whereas an object is read as a declaration and must have a "default" key, so {} is an
// error and null is a valid plain value.
TEST(CollectThemes, Table) {
    const CollectRow rows[] = {
        {"no themes", std::nullopt, "{}", {}},
        {"themes that are not an object", "[]", "{}", {themes_error("$.themes: expected object")}},
        {"a plain value is a static theme with that default",
         R"({"accent": "#FF0000", "n": 5, "z": null, "arr": [1]})",
         R"({"accent": {"default": "#FF0000", "dynamic": false}, "n": {"default": 5, "dynamic": false},
             "z": {"default": null, "dynamic": false}, "arr": {"default": [1], "dynamic": false}})",
         {}},
        {"names must be C identifiers, checked in byte order",
         "{\"2dark\": 1, \"_ok9\": 2, \"caf\u00e9\": 3, \"\": 4, \"a-b\": 5, \"A\": 6}",
         R"({"A": {"default": 6, "dynamic": false}, "_ok9": {"default": 2, "dynamic": false}})",
         {themes_error("$.themes.: theme name must be a C identifier"),
          themes_error("$.themes.2dark: theme name must be a C identifier"),
          themes_error("$.themes.a-b: theme name must be a C identifier"),
          themes_error("$.themes.caf\u00e9: theme name must be a C identifier")}},
        {"declaration objects: kind, default and dynamic flag",
         R"({"a": {"type": "font", "default": 1}, "b": {"type": 3, "default": 2, "dynamic": true},
             "c": {"dynamic": true}, "d": {"default": "#000000", "dynamic": "yes", "extra": 1},
             "e": {"type": "color", "default": {"stops": []}, "dynamic": false}, "f": {}})",
         R"({"b": {"default": 2, "dynamic": true}, "d": {"default": "#000000", "dynamic": false},
             "e": {"default": {"stops": []}, "dynamic": false}})",
         {themes_error("$.themes.a.type: only color themes are currently supported"),
          themes_error("$.themes.c.default: required"), themes_error("$.themes.f.default: required")}},
        {"a null default counts as present", R"({"a": {"default": null}})",
         R"({"a": {"default": null, "dynamic": false}})", {}},
    };
    for (const CollectRow& row : rows) {
        // Keeps the parsed value in a local, because collect_themes gets a pointer to it and the
        // value must outlive the call.
        const std::optional<json::Value> themes =
            row.themes ? std::optional(scene::value(*row.themes)) : std::nullopt;
        std::vector<Diagnostic> diagnostics;
        // A null pointer stands for a scene without "themes" and gives an empty table with no
        // report; a present value of the wrong type, such as [], gives an empty table and an
        // error.
        const ThemeTable table = collect_themes(themes ? &*themes : nullptr, diagnostics);
        EXPECT_EQ(table_value(table), scene::value(row.expected)) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

// One scene for both steps: the declarations, the objects before, the objects after and the
// reports of the second step.
struct ReferenceRow {
    const char* name;
    const char* themes;
    const char* objects;
    // The full object array after the call. A reference that was reported stays as it was written,
    // so in those rows this repeats the faulty fields.
    const char* expected;
    std::vector<Diagnostic> reported;
};

// Compares complete objects, which shows both the replaced fields and that the others are
// untouched.
TEST(ApplyThemeReferences, Table) {
    // One theme for each case: a static colour, a static value that is no colour, and a dynamic
    // one. A reference to "live" in fg_color becomes "#445566" and adds "__qen_theme_fg_color":
    // "live" beside it, while one to "primary" leaves no trace of the theme.
    const char* const palette =
        R"({"primary": "#112233", "surface": {"default": 7}, "live": {"default": "#445566", "dynamic": true}})";
    // In the row on faulty references the object writes shadow_color first, yet border_color is
    // reported first, then outline_color, then shadow_color. The array's {} and 3 are passed over
    // but still count, hence index 2 in the paths. The key "color" keeps its reference since it is
    // not among the fields looked at.
    const ReferenceRow rows[] = {
        {"static references take a copy of the default", palette,
         R"([{"bg_color": {"theme": "primary"}, "knob_color": {"theme": "surface"}}])",
         R"([{"bg_color": "#112233", "knob_color": 7}])", {}},
        {"a dynamic theme leaves its marker", palette,
         R"([{"fg_color": {"theme": "live"}, "pressed_color": {"theme": "live"}}])",
         R"([{"fg_color": "#445566", "__qen_theme_fg_color": "live", "pressed_color": "#445566",
              "__qen_theme_pressed_color": "live"}])",
         {}},
        {"a dynamic theme cannot fill a gradient, a static one can, whatever its kind", palette,
         R"([{"bg_gradient": {"theme": "live"}}, {"bg_gradient": {"theme": "surface"}}])",
         R"([{"bg_gradient": {"theme": "live"}}, {"bg_gradient": 7}])",
         {themes_error("$.objects[0].bg_gradient: dynamic gradient-stop themes are unsupported; use a static theme "
                       "token or literal color for bg_gradient")}},
        {"faulty references are reported in field order and stay", palette,
         R"([{}, 3, {"shadow_color": {"theme": 5}, "border_color": {"theme": "primary", "alpha": 1},
                     "outline_color": {"theme": "accent"}}])",
         R"([{}, 3, {"shadow_color": {"theme": 5}, "border_color": {"theme": "primary", "alpha": 1},
                     "outline_color": {"theme": "accent"}}])",
         {themes_error("$.objects[2].border_color: theme reference accepts only the 'theme' key"),
          themes_error(R"($.objects[2].outline_color.theme: unknown theme "accent" (defined: ["live", "primary", )"
                       R"("surface"]))"),
          themes_error("$.objects[2].shadow_color.theme: expected string")}},
        {"objects without a theme key and fields outside the list are left alone", palette,
         R"([{"bg_gradient": {"stops": ["#000000"]}, "color": {"theme": "primary"}, "fg_color": "#FFFFFF"}])",
         R"([{"bg_gradient": {"stops": ["#000000"]}, "color": {"theme": "primary"}, "fg_color": "#FFFFFF"}])", {}},
        {"an empty table names no theme", "{}",
         R"([{"bg_color": {"theme": "a\"b"}}, {"fg_color": {"theme": ""}}])",
         R"([{"bg_color": {"theme": "a\"b"}}, {"fg_color": {"theme": ""}}])",
         {themes_error(R"($.objects[0].bg_color.theme: unknown theme "a\"b" (defined: []))"),
          themes_error(R"($.objects[1].fg_color.theme: unknown theme "" (defined: []))")}},
    };
    for (const ReferenceRow& row : rows) {
        std::vector<Diagnostic> diagnostics;
        // Needs a name, as collect_themes takes its address.
        const json::Value declarations = scene::value(row.themes);
        const ThemeTable table = collect_themes(&declarations, diagnostics);
        // The vector is passed on to the second step. A report left from the declarations would
        // mix with the row's expected ones, so the row stops here if there is one.
        ASSERT_TRUE(diagnostics.empty()) << row.name;
        std::vector<json::Value> objects = scene::objects(row.objects);
        // Rewrites the objects in place, so they have to be parsed anew for each row.
        apply_theme_references(table, objects, diagnostics);
        EXPECT_EQ(scene::array(objects), scene::value(row.expected)) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

// Defaults are copied as they are, so defaults that refer to each other can
// never become a colour: the cycle is reported where it is declared.
TEST(CollectThemes, ReportsCyclesOfDefaults) {
    // A cycle is reported once, at the theme that comes first in name order, and the list then
    // follows the references. For m -> z -> c -> m that first name is c, so the list reads c, m,
    // z. Themes that merely lead into a cycle, like a and b in the chain row, are not named. A
    // chain ends at a plain value, an undeclared name, a reference that isn't a string or a
    // rejected name: e refers to 2x and 2x back to e, but 2x never enters the table, so no cycle
    // remains.
    const CollectRow rows[] = {
        {"two themes", R"({"b": {"default": {"theme": "a"}}, "a": {"default": {"theme": "b"}}})",
         R"({"a": {"default": {"theme": "b"}, "dynamic": false}, "b": {"default": {"theme": "a"}, "dynamic": false}})",
         {themes_error(R"($.themes.a.default: theme defaults refer to each other in a cycle: ["a", "b"])")}},
        {"a theme naming itself, dynamic or not",
         R"({"s": {"default": {"theme": "s"}, "dynamic": true}})",
         R"({"s": {"default": {"theme": "s"}, "dynamic": true}})",
         {themes_error(R"($.themes.s.default: theme defaults refer to each other in a cycle: ["s"])")}},
        {"named from its first theme in name order, in reference order",
         R"({"m": {"default": {"theme": "z"}}, "z": {"default": {"theme": "c"}}, "c": {"default": {"theme": "m"}}})",
         R"({"c": {"default": {"theme": "m"}, "dynamic": false}, "m": {"default": {"theme": "z"}, "dynamic": false},
             "z": {"default": {"theme": "c"}, "dynamic": false}})",
         {themes_error(R"($.themes.c.default: theme defaults refer to each other in a cycle: ["c", "m", "z"])")}},
        {"a chain into a cycle: only the cycle's themes",
         R"({"a": {"default": {"theme": "x"}}, "x": {"default": {"theme": "y"}}, "y": {"default": {"theme": "x"}},
             "b": {"default": {"theme": "y"}}})",
         R"({"a": {"default": {"theme": "x"}, "dynamic": false}, "b": {"default": {"theme": "y"}, "dynamic": false},
             "x": {"default": {"theme": "y"}, "dynamic": false}, "y": {"default": {"theme": "x"}, "dynamic": false}})",
         {themes_error(R"($.themes.x.default: theme defaults refer to each other in a cycle: ["x", "y"])")}},
        {"two cycles, each reported once",
         R"({"p": {"default": {"theme": "q"}}, "q": {"default": {"theme": "p"}}, "r": {"default": {"theme": "r"}}})",
         R"({"p": {"default": {"theme": "q"}, "dynamic": false}, "q": {"default": {"theme": "p"}, "dynamic": false},
             "r": {"default": {"theme": "r"}, "dynamic": false}})",
         {themes_error(R"($.themes.p.default: theme defaults refer to each other in a cycle: ["p", "q"])"),
          themes_error(R"($.themes.r.default: theme defaults refer to each other in a cycle: ["r"])")}},
        {"chains that end are no cycle",
         R"({"a": {"default": {"theme": "b"}}, "b": "#FFFFFF", "c": {"default": {"theme": "gone"}},
             "d": {"default": {"theme": 5}}, "e": {"default": {"theme": "2x"}}, "2x": {"default": {"theme": "e"}}})",
         R"({"a": {"default": {"theme": "b"}, "dynamic": false}, "b": {"default": "#FFFFFF", "dynamic": false},
             "c": {"default": {"theme": "gone"}, "dynamic": false}, "d": {"default": {"theme": 5}, "dynamic": false},
             "e": {"default": {"theme": "2x"}, "dynamic": false}})",
         {themes_error("$.themes.2x: theme name must be a C identifier")}},
    };
    for (const CollectRow& row : rows) {
        // Dereferenced without a check, so a row added to this table must give its themes and
        // can't use nullopt.
        const json::Value themes = scene::value(*row.themes);
        std::vector<Diagnostic> diagnostics;
        const ThemeTable table = collect_themes(&themes, diagnostics);
        // The themes of a cycle stay in the table with their defaults unchanged; the report is the
        // only sign of the cycle.
        EXPECT_EQ(table_value(table), scene::value(row.expected)) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

// The copies in objects_text measure 9 + 1 for the first object and 9 for the last, 19 in all. The
// two faulty references in between add nothing.
TEST(ApplyThemeReferences, CountsTheCopiedBytesBeforeCopying) {
    // "#112233" measures 9 bytes, 7 measures 1.
    const json::Value declarations = scene::value(R"({"primary": "#112233", "seven": 7})");
    // Also the expected result of the refused row: when the limit is crossed, the objects before
    // the crossing must be left unchanged too.
    const char* const objects_text = R"([{"bg_color": {"theme": "primary"}, "fg_color": {"theme": "seven"}},
        {"bg_color": {"theme": "nope"}, "border_color": {"theme": "primary", "alpha": 1}},
        {"shadow_color": {"theme": "primary"}}])";
    struct Row {
        const char* name;
        // The largest total that is still accepted. At 18 the first two copies reach 10, and the
        // third would make 19, so the error names objects[2].
        std::uint64_t limit;
        const char* expected;
        // The refused row expects the limit error alone. The faults in objects[1], which the
        // accepted row reports, do not appear beside it.
        std::vector<Diagnostic> reported;
    } rows[] = {
        {"exactly the limit: faulty references copy nothing", 19,
         R"([{"bg_color": "#112233", "fg_color": 7},
             {"bg_color": {"theme": "nope"}, "border_color": {"theme": "primary", "alpha": 1}},
             {"shadow_color": "#112233"}])",
         {themes_error("$.objects[1].bg_color.theme: unknown theme \"nope\" (defined: [\"primary\", \"seven\"])"),
          themes_error("$.objects[1].border_color: theme reference accepts only the 'theme' key")}},
        {"one byte less: refused at the reference that crosses, nothing copied", 18, objects_text,
         {themes_error("$.objects[2].shadow_color.theme: copying theme \"primary\" exceeds the limit of 18 bytes "
                       "of copies in a scene")}},
    };
    for (const Row& row : rows) {
        std::vector<Diagnostic> diagnostics;
        const ThemeTable table = collect_themes(&declarations, diagnostics);
        std::vector<json::Value> objects = scene::objects(objects_text);
        // Built for each row from the row's own limit, so no count carries over. Three objects
        // stay well below the object limit of 10, which leaves the byte limit as the one under
        // test.
        ExpansionBudget budget(objects.size(), ExpansionLimits{.objects = 10, .bytes = row.limit});
        // This overload takes the budget from the caller; the tests without one pass no limit.
        apply_theme_references(table, objects, budget, diagnostics);
        EXPECT_EQ(scene::array(objects), scene::value(row.expected)) << row.name;
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.reported)) << row.name;
    }
}

// Uses the call without a budget, so it also fixes the default limit of 67108864 bytes, which is
// 64 MiB.
TEST(ApplyThemeReferences, RefusesCopiesOfALargeDefaultWithinAMemoryBound) {
    // A 1 MiB default named by 100 fields would copy 100 MiB.
    const json::Value declarations = json::Value{{"big", std::string(std::size_t{1} << 20, 'x')}};
    std::vector<Diagnostic> diagnostics;
    // The table is built before the measured call, so its own copy of the large default does not
    // count towards the peak.
    const ThemeTable table = collect_themes(&declarations, diagnostics);
    std::vector<json::Value> objects;
    // The objects themselves are tiny; they would grow only if the references were replaced.
    for (int i = 0; i < 100; ++i) objects.push_back(scene::value(R"({"bg_color": {"theme": "big"}})"));
    // Taken before the call, since the call works in place and the unchanged state is what must be
    // compared.
    const std::vector<json::Value> authored = objects;

    // Just the call is inside the lambda. Refusing only after some copies were made would show up
    // in the peak even if those copies were undone again, which the comparison below could not
    // notice.
    test::expect_peak_below(16 * 1024, [&] { apply_theme_references(table, objects, diagnostics); });
    EXPECT_TRUE(objects == authored) << "expanded";  // too large to print
    const std::vector<Diagnostic> expected = {themes_error(
        R"($.objects[63].bg_color.theme: copying theme "big" exceeds the limit of 67108864 bytes of copies in a scene)")};
    // A string measures two bytes more than its characters, as "#112233" with 9 shows, so one copy
    // is 1048578 bytes. 63 copies make 66060414, and the 64th brings 67108992, above 67108864.
    // That is why the error names objects[63].
    EXPECT_EQ(scene::reported(diagnostics), scene::reported(expected));
}

// Themes that fail their declaration check are unknown to the references.
TEST(ApplyThemeReferences, RejectedDeclarationsAreUnknown) {
    // Shared by both steps on purpose: the declaration error comes first and the unknown reference
    // after it.
    std::vector<Diagnostic> diagnostics;
    const json::Value declarations = scene::value(R"({"2dark": "#000000", "ok": "#FFFFFF"})");
    const ThemeTable table = collect_themes(&declarations, diagnostics);
    // Refers to the name that was refused above, so the reference stays in place and the list of
    // defined themes in the message holds just "ok".
    std::vector<json::Value> objects = scene::objects(R"([{"bg_color": {"theme": "2dark"}}])");
    apply_theme_references(table, objects, diagnostics);
    EXPECT_EQ(scene::array(objects), scene::value(R"([{"bg_color": {"theme": "2dark"}}])"));
    const std::vector<Diagnostic> expected = {
        themes_error("$.themes.2dark: theme name must be a C identifier"),
        themes_error(R"($.objects[0].bg_color.theme: unknown theme "2dark" (defined: ["ok"]))")};
    EXPECT_EQ(scene::reported(diagnostics), scene::reported(expected));
}

}  // namespace
}  // namespace qenc::frontend
