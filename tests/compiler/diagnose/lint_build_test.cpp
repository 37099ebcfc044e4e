// The lint followed by a build: what the scene's C headers would refuse is
// reported as errors at the objects that cause it, without writing them.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "profile/profile.hpp"
#include "diagnose/build.hpp"
#include "diagnose/layout_advice.hpp"
#include "support/component_faults.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;

const helpers::SceneFile kFile = std::filesystem::path("ui/main.json");

helpers::Diagnostics diagnose(std::string_view text) {
    return diagnose_scene_text_with_profile(text, kFile, profile::Profile::default_host(profile::PixelFormat::Rgb565),
                                            lower::SlotLimits{});
}

std::vector<Diagnostic> with_code(const helpers::Diagnostics& list, std::string_view code) {
    std::vector<Diagnostic> out;
    for (const Diagnostic& d : list) {
        if (d.code == code) out.push_back(d);
    }
    return out;
}

TEST(DiagnoseWithBuild, ObjectsWhoseGeneratedNamesCollideAreErrorsAtTheLaterObject) {
    // Objects 2 and 3 both collide with object 0 on dozens of symbols: one
    // error each, placed at their own "name".
    const std::string text = R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "rect", "name": "dup", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"},
        {"type": "rect", "name": "other", "x": 30, "y": 0, "w": 20, "h": 20, "bg_color": "#00FF00"},
        {"type": "rect", "name": "dup", "x": 0, "y": 30, "w": 20, "h": 20, "bg_color": "#0000FF"},
        {"type": "rect", "name": "dup", "x": 30, "y": 30, "w": 20, "h": 20, "bg_color": "#FFFFFF"}]})";
    const helpers::Diagnostics found = diagnose(text);
    EXPECT_TRUE(diagnostics::has_error(found));
    const std::vector<Diagnostic> collisions = with_code(found, "QENC-RS-C-SYMBOL-COLLISION");
    ASSERT_EQ(collisions.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t object = i + 2;
        const Diagnostic& d = collisions[i];
        const std::string path = fmt::format("$.objects[{}].name", object);
        EXPECT_EQ(d.severity, diagnostics::Severity::Error);
        EXPECT_EQ(d.message, fmt::format("generated C symbol QEN_OBJ_KEY_DUP of component \"dup\" at {} is already "
                                         "defined for component \"dup\" at $.objects[0].name; rename one of them",
                                         path));
        EXPECT_EQ(d.file, "ui/main.json");
        EXPECT_EQ(d.path, path);
        EXPECT_EQ(d.object_index, object);
        EXPECT_EQ(d.property, "name");
        // The key "name" of that object's line, without its quotes.
        EXPECT_EQ(d.range, (diagnostics::Range{{object + 1, 26}, {object + 1, 30}}));
    }
}

TEST(DiagnoseWithBuild, ANameWrittenInAComponentCollidesOnceAtTheComponent) {
    // Each use makes two objects, so the copies of "title" are objects 3 and
    // 4 of the expanded list; the author wrote the name once, in "card", and
    // the uses 1, 2 and 3 repeat it.
    const std::string text = R"({"screen": "s", "w": 100, "h": 60,
        "components": {"card": {"objects": [
            {"type": "rect", "x": 0, "y": 0, "w": 40, "h": 12, "bg_color": "#000000"},
            {"type": "rect", "name": "title", "x": 0, "y": 0, "w": 40, "h": 12, "bg_color": "#FFFFFF"}]}},
        "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"},
        {"use": "card", "x": 0, "y": 20},
        {"use": "card", "name": "second", "x": 0, "y": 40},
        {"use": "card", "name": "third", "x": 50, "y": 40}]})";
    const std::vector<Diagnostic> collisions = with_code(diagnose(text), "QENC-RS-C-SYMBOL-COLLISION");
    ASSERT_EQ(collisions.size(), 1u) << qenc::test::scene::reported(collisions).dump();
    EXPECT_EQ(collisions[0].message,
              "generated C symbol QEN_OBJ_KEY_TITLE of object \"title\", written in component \"card\", is made "
              "again by each of its uses ($.objects[1], $.objects[2], $.objects[3]); give the name through a "
              "parameter so that each use names an object of its own");
    EXPECT_EQ(collisions[0].path, "$.components.card.objects[1].name");
    EXPECT_FALSE(collisions[0].object_index.has_value());
    EXPECT_EQ(collisions[0].property, "name");
    EXPECT_EQ(collisions[0].file, "ui/main.json");
    // The component's "name" key, on its line.
    EXPECT_EQ(collisions[0].range, (diagnostics::Range{{3, 30}, {3, 34}}));
}

TEST(DiagnoseWithBuild, ANameAnArgumentMadeCollidesAtThatArgument) {
    // Both uses give "a", so both copies are named "lbl_a": the second use's
    // "t" made the name again.
    const std::string text = R"({"screen": "s", "w": 100, "h": 60,
        "components": {"tag": {"params": ["t"], "objects": [
            {"type": "rect", "x": 0, "y": 0, "w": 40, "h": 12, "bg_color": "#000000"},
            {"type": "rect", "name": "lbl_$t", "x": 0, "y": 0, "w": 40, "h": 12, "bg_color": "#FFFFFF"}]}},
        "objects": [
        {"use": "tag", "t": "a", "x": 0, "y": 20},
        {"use": "tag", "t": "a", "x": 0, "y": 40}]})";
    const std::vector<Diagnostic> collisions = with_code(diagnose(text), "QENC-RS-C-SYMBOL-COLLISION");
    ASSERT_EQ(collisions.size(), 1u) << qenc::test::scene::reported(collisions).dump();
    EXPECT_EQ(collisions[0].message,
              "generated C symbol QEN_OBJ_KEY_LBL_A of object \"lbl_a\" at $.objects[1].t (component \"tag\" "
              "objects[1].name) is already defined for object \"lbl_a\" at $.objects[0].t (component \"tag\" "
              "objects[1].name); rename one of them");
    EXPECT_EQ(collisions[0].path, "$.objects[1].t");
    EXPECT_EQ(collisions[0].object_index, 1u);
    EXPECT_EQ(collisions[0].property, "t");
    EXPECT_EQ(collisions[0].range, (diagnostics::Range{{6, 24}, {6, 25}}));
}

TEST(DiagnoseWithBuild, LayoutAdviceReportsTheSameCollisions) {
    const std::string text = R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "rect", "name": "dup", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"},
        {"type": "rect", "name": "dup", "x": 0, "y": 30, "w": 20, "h": 20, "bg_color": "#0000FF"}]})";
    const helpers::Diagnostics advised =
        layout_advice(text, kFile, profile::Profile::default_host(profile::PixelFormat::Rgb565), lower::SlotLimits{},
                      LayoutChecks{true, true});
    const std::vector<Diagnostic> collisions = with_code(advised, "QENC-RS-C-SYMBOL-COLLISION");
    ASSERT_EQ(collisions.size(), 1u);
    const std::vector<Diagnostic> diagnosed = with_code(diagnose(text), "QENC-RS-C-SYMBOL-COLLISION");
    ASSERT_EQ(diagnosed.size(), 1u);
    EXPECT_EQ(collisions[0].message, diagnosed[0].message);
    EXPECT_EQ(collisions[0].path, "$.objects[1].name");
    EXPECT_EQ(collisions[0].object_index, 1u);
    EXPECT_EQ(collisions[0].range, diagnosed[0].range);
    EXPECT_TRUE(collisions[0].range.has_value());
}

// The position of the first `needle` in `text`, for single-byte text.
diagnostics::Position position_of(std::string_view text, std::string_view needle) {
    const std::size_t at = text.find(needle);
    const std::size_t line_start = text.rfind('\n', at) + 1;  // 0 on the first line
    const auto line = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + at, '\n'));
    return {line, static_cast<std::uint32_t>(at - line_start)};
}

TEST(DiagnoseWithBuild, AComponentUseThatMakesANameUnusableInCIsReportedAtTheUse) {
    // The copy of "lbl_$t" is named "lbl_a-b": refused as a written one
    // would be, at the argument that made it, "t" of the use at object 1.
    const std::string text = R"({"screen": "s", "w": 100, "h": 60,
        "components": {"tag": {"params": ["t"], "objects": [
            {"type": "rect", "x": 0, "y": 0, "w": 40, "h": 12, "bg_color": "#000000"},
            {"type": "rect", "name": "lbl_$t", "x": 0, "y": 0, "w": 40, "h": 12, "bg_color": "#FFFFFF"}]}},
        "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"},
        {"use": "tag", "t": "a-b", "x": 0, "y": 20}]})";
    const helpers::Diagnostics found = diagnose(text);
    const std::vector<Diagnostic> refused = with_code(found, "QENC-RS-SCHEMA-FIELD");
    ASSERT_EQ(refused.size(), 1u) << qenc::test::scene::reported(found).dump();
    EXPECT_TRUE(with_code(found, "QENC-RS-HEADER").empty());
    const Diagnostic& d = refused[0];
    EXPECT_EQ(d.severity, diagnostics::Severity::Error);
    EXPECT_EQ(d.message, R"($.objects[1].t: component "tag" objects[1].name: invalid identifier value)");
    EXPECT_EQ(d.file, "ui/main.json");
    EXPECT_EQ(d.path, "$.objects[1].t");
    EXPECT_EQ(d.object_index, 1u);
    EXPECT_EQ(d.property, "t");
    // The argument's value.
    const diagnostics::Position start = position_of(text, R"("a-b")");
    EXPECT_EQ(d.range, (diagnostics::Range{start, {start.line, start.character + 5}}));
}

// Every identifier field a use fills is checked, the one error at the
// argument that filled it; one the component wrote itself is its own.
TEST(DiagnoseWithBuild, IdentifiersAComponentUseMakesAreCheckedAsWrittenOnes) {
    struct Row {
        const char* declared;  // the component's one object, "$v" where the argument goes
        const char* argument;  // the JSON value of "v"
        const char* field;
        const char* wrong;     // the text of the value refused, in the use or in the component
        bool at_use;
    };
    const Row rows[] = {
        {R"({"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30, "bind": "$v"})", R"("wifi on")", "bind",
         R"("wifi on")", true},
        // No reference: "${v}" stays as written, and is no identifier.
        {R"({"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30, "bind": "${v}"})", R"("on")", "bind", R"("${v}")",
         false},
        {R"({"type": "button", "x": 0, "y": 0, "w": 60, "h": 30, "bg_color": "#000000", "callback": "$v"})",
         R"("go-now")", "callback", R"("go-now")", true},
        {R"({"type": "rect", "x": 0, "y": 0, "w": 60, "h": 30, "bg_color": "#000000", "template": "$v"})",
         R"("my cell")", "template", R"("my cell")", true},
        {R"({"type": "list", "x": 0, "y": 0, "w": 60, "h": 30, "item_height": 10, "row_template": "$v"})",
         R"("1row")", "row_template", R"("1row")", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        const std::string text = fmt::format(R"({{"screen": "s", "w": 100, "h": 60,
        "components": {{"c": {{"params": ["v"], "objects": [{}]}}}},
        "objects": [
        {{"type": "rect", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"}},
        {{"use": "c", "v": {}}}]}})",
                                             row.declared, row.argument);
        const helpers::Diagnostics found = diagnose(text);
        std::vector<Diagnostic> errors;
        for (const Diagnostic& d : found) {
            if (d.severity == diagnostics::Severity::Error) errors.push_back(d);
        }
        ASSERT_EQ(errors.size(), 1u) << qenc::test::scene::reported(found).dump();
        const Diagnostic& d = errors[0];
        EXPECT_EQ(d.code, "QENC-RS-SCHEMA-FIELD");
        const std::string path =
            row.at_use ? std::string("$.objects[1].v") : fmt::format("$.components.c.objects[0].{}", row.field);
        const std::string message =
            row.at_use ? fmt::format(R"($.objects[1].v: component "c" objects[0].{}: invalid identifier value)",
                                     row.field)
                       : fmt::format("{}: invalid identifier value", path);
        EXPECT_EQ(d.message, message);
        EXPECT_EQ(d.path, path);
        EXPECT_EQ(d.object_index, row.at_use ? std::optional<std::uint32_t>(1) : std::nullopt);
        const diagnostics::Position start = position_of(text, row.wrong);  // each occurs once
        const auto width = static_cast<std::uint32_t>(std::string_view(row.wrong).size());
        EXPECT_EQ(d.range, (diagnostics::Range{start, {start.line, start.character + width}}));
    }
}

// Two roots of one template name are one error at the second, naming the
// first by its path; the headers are never reached.
TEST(DiagnoseWithBuild, ATemplateNameDeclaredTwiceIsOneErrorAtTheSecond) {
    const std::string text = R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "rect", "template": "cell", "x": 0, "y": 0, "w": 40, "h": 20, "bg_color": "#FF0000"},
        {"type": "rect", "template": "cell", "x": 0, "y": 30, "w": 40, "h": 20, "bg_color": "#00FF00"}]})";
    const helpers::Diagnostics found = diagnose(text);
    ASSERT_EQ(found.size(), 1u) << qenc::test::scene::reported(found).dump();
    const Diagnostic& d = found[0];
    EXPECT_EQ(d.code, "QENC-RS-TEMPLATE-DUPLICATE");
    EXPECT_EQ(d.message,
              R"($.objects[1].template: template "cell" is already declared at $.objects[0].template; give each )"
              "template a name of its own");
    EXPECT_EQ(d.path, "$.objects[1].template");
    EXPECT_EQ(d.object_index, 1u);
    EXPECT_EQ(d.property, "template");
    const diagnostics::Position start = position_of(text, R"(template": "cell", "x": 0, "y": 30)");
    EXPECT_EQ(d.range, (diagnostics::Range{start, {start.line, start.character + 8}}));
}

TEST(DiagnoseWithBuild, AToggleBoundToItsColourIsRefusedAtItsBindTarget) {
    const std::string text = R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30, "bind": "cb", "bind_target": "color"}]})";
    const helpers::Diagnostics found = diagnose(text);
    ASSERT_EQ(found.size(), 1u) << qenc::test::scene::reported(found).dump();
    const Diagnostic& d = found[0];
    EXPECT_EQ(d.code, "QENC-RS-BIND-TARGET");
    EXPECT_EQ(d.path, "$.objects[0].bind_target");
    EXPECT_EQ(d.object_index, 0u);
    EXPECT_EQ(d.property, "bind_target");
    const diagnostics::Position start = position_of(text, R"(bind_target")");
    EXPECT_EQ(d.range, (diagnostics::Range{start, {start.line, start.character + 11}}));
    // Bound to its value it builds as before.
    std::string value = text;
    value.replace(value.find(R"("color")"), 7, R"("value")");
    EXPECT_TRUE(diagnose(value).empty()) << qenc::test::scene::reported(diagnose(value)).dump();
}

// The reports about an object as a whole carry its place like the others.
TEST(DiagnoseWithBuild, RowTemplateWarningsAndComponentErrorsAreAtTheirObject) {
    qenc::test::TempDir dir;
    const auto font = dir.write("text.ttf", qenc::test::text_font_bytes());
    const std::string rows = fmt::format(R"({{"screen": "s", "w": 100, "h": 60, "font": "{}", "objects": [
        {{"type": "rect", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"}},
        {{"type": "list", "name": "menu", "x": 0, "y": 0, "w": 60, "h": 30, "item_height": 10, "fg_color": "#FFFFFF",
         "items": ["a", "b", "c", "d", "e", "f"]}}]}})",
                                         font.generic_string());
    const helpers::Diagnostics listed = diagnose(rows);
    const std::vector<Diagnostic> templated = with_code(listed, "QENC-RS-ROW-TEMPLATE");
    ASSERT_EQ(templated.size(), 1u) << qenc::test::scene::reported(listed).dump();
    EXPECT_EQ(templated[0].path, "$.objects[1]");
    EXPECT_EQ(templated[0].object_index, 1u);
    EXPECT_EQ(templated[0].property, "items");

    const std::string use = R"({"screen": "s", "w": 100, "h": 60,
        "components": {"tag": {"params": ["t"], "objects": [{"type": "rect", "w": 4, "h": 4}]}},
        "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"},
        {"use": "tag", "x": 0, "y": 20}]})";
    const helpers::Diagnostics missing = diagnose(use);
    ASSERT_EQ(missing.size(), 1u) << qenc::test::scene::reported(missing).dump();
    EXPECT_EQ(missing[0].message, R"($.objects[1]: missing arguments: ["t"])");
    EXPECT_EQ(missing[0].path, "$.objects[1]");
    EXPECT_EQ(missing[0].object_index, 1u);
    const diagnostics::Position start = position_of(use, R"({"use")");
    EXPECT_EQ(missing[0].range, (diagnostics::Range{start, {start.line, start.character + 1}}));
}

TEST(DiagnoseWithBuild, AnUnknownThemeIsPlacedAtTheKeyThatNamesIt) {
    const std::string text = R"({"screen": "s", "w": 100, "h": 60, "themes": {"accent": "#FF0000"}, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#000000"},
        {"type": "rect", "x": 0, "y": 30, "w": 20, "h": 20, "bg_color": {"theme": "acent"}}]})";
    const helpers::Diagnostics found = diagnose(text);
    const std::vector<Diagnostic> themes = with_code(found, "QENC-RS-THEMES");
    ASSERT_EQ(themes.size(), 1u) << qenc::test::scene::reported(found).dump();
    const Diagnostic& d = themes[0];
    EXPECT_EQ(d.message, R"($.objects[1].bg_color.theme: unknown theme "acent" (defined: ["accent"]))");
    EXPECT_EQ(d.file, "ui/main.json");
    EXPECT_EQ(d.path, "$.objects[1].bg_color.theme");
    EXPECT_EQ(d.object_index, 1u);
    EXPECT_EQ(d.property, "bg_color");
    // The key "bg_color" of object 1, without its quotes.
    const diagnostics::Position start = position_of(text, R"(bg_color": {"theme")");
    ASSERT_EQ(start.line, 2u);
    EXPECT_EQ(d.range, (diagnostics::Range{start, {start.line, start.character + 8}}));
}

// A fault in a component, or in the scene that uses it, is said once where
// it was written, as a build says it: what the component wrote in one of
// its events or in its declaration, at that key in the component; what an
// argument made of an event, at that argument of that use; an unknown
// parent name, at the key that names it.
TEST(DiagnoseWithBuild, AComponentsFaultsAreSaidWhereTheyWereWritten) {
    for (const qenc::test::ComponentFault& fault : qenc::test::component_faults()) {
        SCOPED_TRACE(fault.name);
        const std::string text = fault.scene_text(true);
        const std::vector<Diagnostic> expected = {fault.expected(true, "ui/main.json", "")};
        EXPECT_EQ(qenc::test::scene::reported(diagnose(text)), qenc::test::scene::reported(expected)) << text;
    }
}

TEST(DiagnoseWithBuild, DistinctNamesGiveNoHeaderError) {
    const helpers::Diagnostics found = diagnose(R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "rect", "name": "a", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"},
        {"type": "rect", "name": "b", "x": 30, "y": 0, "w": 20, "h": 20, "bg_color": "#00FF00"}]})");
    EXPECT_FALSE(diagnostics::has_error(found));
}

}  // namespace
}  // namespace qenc::project
