// Diagnostics of a scene whose components folder was merged in are made on
// the merged text, written back on one line; found again in the author's
// text, their ranges must be the ones a lint of that text gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/diagnostics.hpp"
#include "project/components.hpp"
#include "lint/lint.hpp"
#include "project/source_ranges.hpp"
#include "scene/mod/build.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Range;
namespace scene_json = test::scene;

const std::filesystem::path kScene = "scene.json";

// The lint reads no "components", so the merged text and the author's give
// the same diagnostics except for where they point.
TEST(RelocateRanges, MergedDiagnosticsPointWhereTheAuthorsLintPoints) {
    const test::TempDir components;
    components.write("card.json", R"({"objects": []})");
    const std::string_view scenes[] = {
        // Root keys, the later "w" inside an object first in the text.
        "{\n  \"objects\": [{\"w\": 1}],\n  \"screen\": 5,\n  \"w\": 0,\n  \"h\": 10.5\n}",
        // Element starts, key and value ranges, a use, multi-byte characters.
        "{\n\t\"screen\": \"é\", \"w\": 100, \"h\": 100,\n  \"objects\": [\n    5,\n    [1],\n"
        "    {\"type\": \"labl\"},\n    {\"use\": 5, \"x\": 1.5, \"text\": \"😀\"},\n"
        "    {\"type\": \"label\", \"x\": 0, \"y\": 0, \"w\": 10, \"h\": 10, \"text\": \"ü\", \"nonsense\": 1}\n  ]\n}",
        // A key inside an event.
        "{\"screen\": \"s\", \"w\": 10, \"h\": 10, \"objects\": [\n  {\"type\": \"button\", \"x\": 0, \"y\": 0,\n"
        "   \"w\": 5, \"h\": 5, \"events\": [\n     {\"action\": \"set_bg_color\", \"arg\": -1}]}]}",
        // Objects missing: the range of the root key's type problem.
        "{\"screen\": \"s\",\n \"w\": 10, \"h\": 10, \"objects\": {}\n}",
        // Keys no step reads: at the root, and inside a theme declaration.
        "{\"screen\": \"s\", \"w\": 10, \"h\": 10,\n \"themes\": {\"dark\": {\"default\": \"#000000\",\n"
        "   \"dynamc\": true}},\n \"objects\": [], \"defualt_font_size\": 12\n}",
        // A key a top-level action does not read.
        "{\"screen\": \"s\", \"w\": 10, \"h\": 10,\n \"actions\": [{\"src_name\": \"b\",\n   \"evnt\": \"long\"}],\n"
        " \"objects\": [{\"type\": \"rect\", \"name\": \"b\", \"w\": 5, \"h\": 5, \"bg_color\": \"#000000\"}]}",
        // The author's own components are merged too.
        "{\"components\": {\"a\": {}},\n \"screen\": \"s\", \"w\": 10, \"h\": 10,\n \"objects\": [{\"type\": \"rect\","
        " \"x\": \"1\"}]}",
    };
    for (const std::string_view text : scenes) {
        const auto merged = merge_components_into_scene(text, kScene, components.path());
        ASSERT_TRUE(merged) << text;
        const auto expected = diagnose_scene_text(text, kScene);
        ASSERT_FALSE(expected.empty()) << text;
        auto moved = diagnose_scene_text(*merged, kScene);
        // Unmoved, the merged ranges point elsewhere.
        EXPECT_NE(scene_json::reported(moved), scene_json::reported(expected)) << text;
        relocate_ranges(text, moved);
        EXPECT_EQ(scene_json::reported(moved), scene_json::reported(expected)) << text;
    }
}

TEST(RelocateRanges, ARangeTheAuthorsTextDoesNotHoldIsDropped) {
    const std::string_view author = "{\n  \"w\": 1,\n  \"objects\": [\n    {\"type\": \"rect\", \"color\": 1}\n  ]\n}";
    const Range somewhere{{0, 3}, {0, 7}};
    const auto with_range = [&](Diagnostic d) {
        d.range = somewhere;
        return d;
    };
    struct Row {
        const char* name;
        Diagnostic diagnostic;
        std::optional<Range> expected;
    };
    const Row rows[] = {
        {"a key only the merged text holds (the folder's components)",
         with_range(Diagnostic::error("X", "m").at_path("$.components.card")), std::nullopt},
        {"a member the object lacks (a renamed alias key)",
         with_range(Diagnostic::error("X", "m").at_path("$.objects[0].bg_color").at_object(0, "bg_color")),
         std::nullopt},
        {"an element that is not there", with_range(Diagnostic::error("X", "m").at_path("$.objects[3]")),
         std::nullopt},
        {"no path at all", with_range(Diagnostic::error("X", "m")), std::nullopt},
        {"a root key", with_range(Diagnostic::error("X", "m").at_path("$.w")), Range{{1, 3}, {1, 4}}},
        {"an element", with_range(Diagnostic::error("X", "m").at_path("$.objects[0]")), Range{{3, 4}, {3, 5}}},
        {"a member", with_range(Diagnostic::error("X", "m").at_object(0, "color")), Range{{3, 22}, {3, 27}}},
        {"no range stays without one", Diagnostic::error("X", "m").at_object(0, "color"), std::nullopt},
    };
    for (const Row& row : rows) {
        Diagnostic d = row.diagnostic;
        relocate_ranges(author, std::span(&d, 1));
        EXPECT_EQ(d.range, row.expected) << row.name;
    }
}

// A build with a components folder reports what the build of the file alone
// reports when the scene uses none of them: the same ranges included.
TEST(RelocateRanges, BuildsWithAComponentsFolderPointIntoTheSceneFile) {
    const test::TempDir dir;
    const test::TempDir components;
    components.write("card.json", R"({"objects": []})");
    const auto profile = profile::Profile::default_host(profile::PixelFormat::Rgb565);
    const std::string_view scenes[] = {
        // Stopped by the lint.
        "{\n  \"screen\": \"s\",\n  \"w\": 0,\n  \"h\": 10,\n  \"objects\": []\n}",
        // Stopped by the lowering, on an object's key.
        "{\"screen\": \"s\", \"w\": 64, \"h\": 64, \"objects\": [\n  {\"type\": \"image\", \"x\": 0, \"y\": 0,"
        " \"w\": 8, \"h\": 8,\n   \"image\": \"missing.png\"}]}",
    };
    for (const std::string_view text : scenes) {
        const auto path = dir.write("scene.json", text);
        const auto alone = scene::build_scene_file_with_opts(path, profile, scene::BuildOptions{});
        const auto merged =
            scene::build_scene_file_with_components_opts(path, components.path(), profile, scene::BuildOptions{});
        ASSERT_FALSE(alone) << text;
        ASSERT_FALSE(merged) << text;
        EXPECT_TRUE(std::ranges::any_of(alone.error(), [](const Diagnostic& d) { return d.range.has_value(); }))
            << text;
        EXPECT_EQ(scene_json::reported(merged.error()), scene_json::reported(alone.error())) << text;
    }
}

}  // namespace
}  // namespace qenc::project
