// One scene build through the library: the phases and where they stop, the
// screen settings, the stem, the image capacity, the entry points, and
// byte-stable output.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/image_fixtures.hpp"
#include "core/crc32.hpp"
#include "core/files.hpp"
#include "core/path_resolver.hpp"
#include "font/manager.hpp"
#include "headers/scene_headers.hpp"
#include "image/encode_cache.hpp"
#include "project/components.hpp"
#include "lint/lint.hpp"
#include "scene/link/link.hpp"
#include "scene/mod/build.hpp"
#include "support/component_faults.hpp"
#include "support/container_reader.hpp"
#include "support/font_scene.hpp"
#include "support/peak_memory.hpp"
#include "support/scene.hpp"

namespace qenc::scene {
namespace {

using diagnostics::Diagnostic;

class SceneBuildTest : public ::testing::Test {
protected:
    SceneBuildTest() : profile_(profile::Profile::default_host(profile::PixelFormat::Rgb565)) {}

    // `scene` with the test font filled in, as text.
    std::string text_of(std::string_view scene) const { return json::to_pretty(dir_.with_test_font(scene)); }
    BuildResult build(std::string_view scene) {
        return build_scene_text_with_opts(text_of(scene), dir_.scene_file(), profile_, options_);
    }
    // The errors of the scene file `path` with the components folder
    // `components`, built alone or through a linked compile (none when it
    // succeeds).
    helpers::Diagnostics folder_build_errors(const std::filesystem::path& path,
                                             const std::filesystem::path& components) {
        const auto result = build_scene_file_with_components_opts(path, components, profile_, options_);
        return result ? helpers::Diagnostics{} : result.error();
    }
    helpers::Diagnostics folder_link_errors(const std::filesystem::path& path,
                                            const std::filesystem::path& components) {
        const auto result = link_scene_files(std::vector{path}, components, profile_, options_);
        return result ? helpers::Diagnostics{} : result.error();
    }

    qenc::test::FontSceneDir dir_;
    profile::Profile profile_;
    BuildOptions options_;
};

// The frontend's errors name the scene file and, where their message names
// a place, carry its path, and the source range of an object's key.
TEST_F(SceneBuildTest, FrontendErrorsNameTheFileAndTheirPlace) {
    struct Row {
        const char* scene;
        const char* code;
        const char* path;
        bool ranged;
    };
    const Row rows[] = {
        {R"({"screen": "s", "w": 64, "h": 32, "styles": {"card": {"bg_color": "#00FF00"}}, "objects": [
            {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000", "style": "nope"}]})",
         "QENC-RS-STYLES", "$.objects[0].style", true},
        {R"({"screen": "s", "w": 64, "h": 32, "styles": {"card": 3}, "objects": [
            {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"}]})",
         "QENC-RS-STYLES", "$.styles.card", false},
        {R"({"screen": "s", "w": 64, "h": 32, "components": {"c": {"objects": [
            {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"}]}}, "objects": [
            {"use": "c", "extra": 1}]})",
         "QENC-RS-COMPONENTS", "$.objects[0]", true},
        {R"({"screen": "s", "w": 64, "h": 32, "themes": {"accent": "#00FF00"}, "objects": [
            {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": {"theme": "acent"}}]})",
         "QENC-RS-THEMES", "$.objects[0].bg_color.theme", true},
    };
    for (const Row& row : rows) {
        const auto built = build(row.scene);
        ASSERT_FALSE(built) << row.scene;
        const auto found = std::ranges::find(built.error(), std::string_view(row.code), &Diagnostic::code);
        ASSERT_NE(found, built.error().end()) << qenc::test::scene::reported(built.error()).dump();
        EXPECT_EQ(found->file, files::display_path(dir_.scene_file())) << row.scene;
        EXPECT_EQ(found->path, row.path) << found->message;
        EXPECT_EQ(found->range.has_value(), row.ranged) << found->message;
    }
}

// A font or charset file the scene names that cannot be read is reported at
// the key that named it, with that key's source range; code and message as
// before.
TEST_F(SceneBuildTest, AFileThatCannotBeReadIsPlacedAtItsKey) {
    struct Row {
        const char* scene;
        const char* code;
        const char* path;
        std::optional<std::uint32_t> object;
        const char* key;  // the key the range starts on, with its closing quote
    };
    const Row rows[] = {
        {R"({"screen": "s", "w": 64, "h": 32, "font": "fonts/NoSuchFont.ttf", "default_font_size": 12, "objects": [
            {"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"}]})",
         "QENC-RS-FONT", "$.font", std::nullopt, "font\""},
        {R"({"screen": "s", "w": 64, "h": 32, "objects": [
            {"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"},
            {"type": "label", "x": 0, "y": 12, "w": 40, "h": 12, "text": "Ho", "fg_color": "#FFFFFF",
             "font": "missing.ttf", "font_size": 12}]})",
         "QENC-RS-FONT", "$.objects[1].font", 1, "font\""},
        {R"({"screen": "s", "w": 64, "h": 32, "objects": [
            {"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF",
             "font_charset_file": "chars.txt"}]})",
         "QENC-RS-FONT-CHARSET", "$.objects[0].font_charset_file", 0, "font_charset_file\""},
        {R"({"screen": "s", "w": 64, "h": 32, "font_charset_file": "chars.txt", "objects": [
            {"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"}]})",
         "QENC-RS-FONT-CHARSET", "$.font_charset_file", std::nullopt, "font_charset_file\""},
    };
    for (const Row& row : rows) {
        const std::string text = text_of(row.scene);
        const auto built = build_scene_text_with_opts(text, dir_.scene_file(), profile_, options_);
        ASSERT_FALSE(built) << row.scene;
        const auto found = std::ranges::find(built.error(), std::string_view(row.code), &Diagnostic::code);
        ASSERT_NE(found, built.error().end()) << qenc::test::scene::reported(built.error()).dump();
        EXPECT_TRUE(found->message.starts_with("cannot read ")) << found->message;
        EXPECT_EQ(found->path, row.path) << found->message;
        EXPECT_EQ(found->object_index, row.object) << found->message;
        ASSERT_TRUE(found->range.has_value()) << found->message;
        // The range starts on the key that named the file.
        std::size_t at = 0;
        for (std::uint32_t line = 0; line < found->range->start.line; ++line) at = text.find('\n', at) + 1;
        EXPECT_EQ(text.substr(at + found->range->start.character, std::string_view(row.key).size()), row.key)
            << text;
    }
}

TEST_F(SceneBuildTest, ScreenSettingsTakeTheirDefaults) {
    const auto built = build(R"({"screen": "Main", "w": 64, "h": 32, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"}]})");
    ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
    EXPECT_EQ(built->screen, "Main");
    EXPECT_EQ(built->stem, "main");
    EXPECT_EQ(built->screen_w, 64);
    EXPECT_EQ(built->screen_h, 32);
    EXPECT_EQ(built->content_id, crc32::of(text_of(R"({"screen": "Main", "w": 64, "h": 32, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"}]})")));
    EXPECT_EQ(built->report_counts.commands, 1u);
    EXPECT_EQ(built->report_counts.zero_area_skipped, 0u);
    EXPECT_FALSE(built->static_bake);
    EXPECT_FALSE(built->tile_summary);
    const qenc::test::ReadContainer container = qenc::test::read_container(built->qsb);
    EXPECT_EQ(container.content_id, built->content_id);
    EXPECT_EQ(container.target_profile_id, profile_.target_profile_id);
}

TEST_F(SceneBuildTest, TheStemComesFromTheScreenName) {
    const auto built = build(R"({"screen": "Main Menu!", "w": 64, "h": 32, "objects": []})");
    ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
    EXPECT_EQ(built->screen, "Main Menu!");
    EXPECT_EQ(built->stem, "main_menu");
}

TEST_F(SceneBuildTest, ALintErrorReturnsExactlyTheLintsDiagnostics) {
    const std::string text = R"({"screen": "Main", "w": 64, "h": 32, "objects": [{"type": "rectangel", "w": 1, "h": 1}]})";
    const auto built = build_scene_text_with_opts(text, dir_.scene_file(), profile_, options_);
    ASSERT_FALSE(built);
    EXPECT_EQ(qenc::test::scene::reported(built.error()),
              qenc::test::scene::reported(project::diagnose_scene_text(text, dir_.scene_file())));
}

TEST_F(SceneBuildTest, ALoweringErrorComesAfterTheEarlierWarningsWithItsRange) {
    const auto built = build(R"({"screen": "Main", "w": 64, "h": 32, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "color": "#102030", "border_side": "left", "radius": 4}]})");
    ASSERT_FALSE(built);
    const helpers::Diagnostics& list = built.error();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().code, "QENC-RS-BORDER-SIDE");
    EXPECT_TRUE(list.back().range.has_value());
}

TEST_F(SceneBuildTest, ABadBackgroundStopsTheBuildAtItsPath) {
    const auto built = build(R"({"screen": "Main", "w": 64, "h": 32, "screen_bg": "nope", "objects": []})");
    ASSERT_FALSE(built);
    // The lint may report it first; either way the list ends with an error at "$.screen_bg".
    EXPECT_EQ(built.error().back().path.value_or(""), "$.screen_bg");
}

TEST_F(SceneBuildTest, TheImageCapacityCountsGridCells) {
    // Grids of image cells need columns x (visible rows + 3) runtime images.
    const auto grid = [](int h) {
        return fmt::format(R"({{"screen": "Main", "w": 320, "h": 320, "objects": [
            {{"type": "container", "template": "cell", "x": 0, "y": 0, "w": 100, "h": 100}},
            {{"type": "image", "parent": 0, "name": "pic", "x": 0, "y": 0, "w": 100, "h": 100, "image": "pic.png",
              "dynamic_image": true}},
            {{"type": "grid", "name": "g", "x": 0, "y": 0, "w": 300, "h": {}, "cell_template": "cell",
              "column_count": 3}}]}})",
                           h);
    };
    dir_.write("pic.png", image::testing::solid_png(4, 4, 0xFF));
    // 7 rows visible: 3 x (7 + 3) = 30 runtime images.
    options_.limits.max_dynamic_image_targets = 30;
    const auto fits = build(grid(700));
    ASSERT_TRUE(fits) << qenc::test::scene::reported(fits.error()).dump();
    options_.limits.max_dynamic_image_targets = 29;
    const auto over = build(grid(700));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().back().code, "QENC-RS-DYNAMIC-IMAGE-CAPACITY");
    EXPECT_EQ(over.error().back().message, "dynamic image targets exceed runtime capacity: required=30 max=29");
}

TEST_F(SceneBuildTest, EntryPoints) {
    // An unreadable file is one diagnostic naming the path and the reason.
    const std::filesystem::path missing = dir_.dir() / "missing.json";
    const auto unread = build_scene_file_with_opts(missing, profile_, options_);
    ASSERT_FALSE(unread);
    ASSERT_EQ(unread.error().size(), 1u);
    EXPECT_EQ(unread.error()[0].code, "QENC-RS-IO");
    EXPECT_TRUE(unread.error()[0].message.starts_with("cannot read " + files::display_path(missing) + ": "));
    EXPECT_EQ(unread.error()[0].file, files::display_path(missing));

    // The file entry builds the file's text; the components entry the merged text.
    const std::string text = text_of(R"({"screen": "Main", "w": 64, "h": 32, "objects": []})");
    const auto path = dir_.write("scene.json", text);
    const auto from_file = build_scene_file_with_opts(path, profile_, options_);
    ASSERT_TRUE(from_file);
    EXPECT_EQ(from_file->content_id, crc32::of(text));
    qenc::test::TempDir components;
    components.write("card.json", R"({"objects": []})");
    const auto merged = build_scene_file_with_components_opts(path, components.path(), profile_, options_);
    ASSERT_TRUE(merged) << qenc::test::scene::reported(merged.error()).dump();
    auto merged_text = project::merge_components_into_scene(text, path, components.path());
    ASSERT_TRUE(merged_text);
    EXPECT_EQ(merged->content_id, crc32::of(*merged_text));
}

TEST_F(SceneBuildTest, TheSameSceneGivesTheSameBytesWarmColdAndInThreads) {
    const std::string scene = R"({"screen": "Main", "w": 200, "h": 100, "screen_bg": "#10203080", "objects": [
        {"type": "label", "name": "t", "x": 0, "y": 0, "w": 100, "h": 16, "text": "Hello", "fg_color": "#FFFFFF"},
        {"type": "button", "name": "b", "x": 0, "y": 40, "w": 60, "h": 20, "bg_color": "#2060A0", "callback": "go"},
        {"type": "rect", "x": 120, "y": 0, "w": 40, "h": 40, "bg_color": "#FF0000", "bind": "tint",
         "bind_target": "color"}]})";
    const auto first = build(scene);
    ASSERT_TRUE(first) << qenc::test::scene::reported(first.error()).dump();
    const auto warm = build(scene);
    ASSERT_TRUE(warm);
    EXPECT_EQ(warm->qsb, first->qsb);
    EXPECT_EQ(warm->resources, first->resources);
    std::vector<std::future<BuildResult>> runs;
    for (int i = 0; i < 4; ++i) runs.push_back(std::async(std::launch::async, [&] { return build(scene); }));
    for (auto& run : runs) {
        const auto built = run.get();
        ASSERT_TRUE(built);
        EXPECT_EQ(built->qsb, first->qsb);
        EXPECT_EQ(built->resources, first->resources);
    }
}

TEST_F(SceneBuildTest, AColdBuildOfFiftyObjectsStaysSmall) {
    const image::testing::Bytes png = image::testing::solid_png(32, 32, 0x80);
    std::string objects;
    for (int i = 0; i < 8; ++i) {
        dir_.write(fmt::format("pic{}.png", i), png);
        objects += fmt::format(R"({{"type": "image", "x": {}, "y": 200, "w": 32, "h": 32, "image": "pic{}.png"}},)",
                               i * 40, i);
    }
    for (int i = 0; i < 22; ++i) {
        objects += fmt::format(R"({{"type": "rect", "x": {}, "y": {}, "w": 40, "h": 20, "bg_color": "#20{:02X}80"}},)",
                               (i % 10) * 46, (i / 10) * 26, i * 10);
    }
    for (int i = 0; i < 12; ++i) {
        objects += fmt::format(R"({{"type": "label", "x": {}, "y": 100, "w": 30, "h": 12, "text": "L{}",
            "fg_color": "#FFFFFF"}},)",
                               i * 36, i);
    }
    for (int i = 0; i < 8; ++i) {
        objects += fmt::format(R"({{"type": "button", "x": {}, "y": 150, "w": 50, "h": 20, "bg_color": "#2060A0",
            "callback": "b{}"}}{})",
                               i * 56, i, i < 7 ? "," : "");
    }
    const std::string text = text_of(fmt::format(R"({{"screen": "Main", "w": 480, "h": 320, "objects": [{}]}})", objects));
    image::ENCODE_CACHE.clear();
    font::clear_font_pack_cache();
    BuildResult built;
    qenc::test::expect_peak_below(64 * 1024, [&] { built = build_scene_text_with_opts(text, dir_.scene_file(), profile_, options_); });
    ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
    EXPECT_EQ(built->report_counts.hits, 8u);
}

// Every text object reads the scene's font and every image object one of
// eight pictures: the build resolves each of those nine files once, however
// many objects name them.
TEST_F(SceneBuildTest, AFiveHundredObjectBuildResolvesEachFileItNamesOnce) {
    for (int i = 0; i < 8; ++i) {
        dir_.write(fmt::format("pic{}.png", i), image::testing::solid_png(32, 32, static_cast<std::uint8_t>(i * 30)));
    }
    const std::string text = text_of(fmt::format(R"({{"screen": "Main", "w": 480, "h": 320, "objects": {}}})",
                                                 qenc::test::scene::screen_mix(500)));
    const std::uint64_t before = files::path_resolutions();
    const BuildResult built = build_scene_text_with_opts(text, dir_.scene_file(), profile_, options_);
    const std::uint64_t resolved = files::path_resolutions() - before;
    ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
    EXPECT_EQ(built->report_counts.hits, 80u);
    EXPECT_LE(resolved, 9u);
}

// The system reads a path only up to a NUL: a font, picture or character
// file named with one is refused at the key that names it, even where the
// shorter name is a file, never read cut short.
TEST_F(SceneBuildTest, APathHoldingANulIsRefusedAtItsKey) {
    dir_.write("pic.png", image::testing::solid_png(8, 8, 0x40));
    dir_.write("chars.txt", "abc");
    const std::string font = dir_.font_path().string();
    struct Row {
        std::string scene;
        const char* code;
        const char* path;
        const char* message_start = "";
    };
    const std::string label = R"({"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF")";
    const Row rows[] = {
        {fmt::format(R"({{"screen": "s", "w": 64, "h": 32, "font": "{}\u0000.x", "objects": [{}}}]}})", font, label),
         "QENC-RS-FONT", "$.font"},
        {fmt::format(R"({{"screen": "s", "w": 64, "h": 32, "objects": [{}, "font": "{}\u0000.x"}}]}})", label, font),
         "QENC-RS-FONT", "$.objects[0].font"},
        {R"({"screen": "s", "w": 64, "h": 32, "objects": [
            {"type": "image", "x": 0, "y": 0, "w": 8, "h": 8, "image": "pic.png\u0000.svg"}]})",
         "QENC-RS-IMAGE-SOURCE", "$.objects[0].image"},
        {fmt::format(R"({{"screen": "s", "w": 64, "h": 32, "font_charset_file": "chars.txt\u0000", "objects": [{}}}]}})",
                     label),
         "QENC-RS-FONT-CHARSET", "$.font_charset_file"},
        {fmt::format(R"({{"screen": "s", "w": 64, "h": 32, "objects": [{}, "font_charset_file": "chars.txt\u0000"}}]}})",
                     label),
         "QENC-RS-FONT-CHARSET", "$.objects[0].font_charset_file"},
        // A component argument substituted into the path: refused at the
        // use's argument that gave it.
        {fmt::format(R"({{"screen": "s", "w": 64, "h": 32, "components": {{"c": {{"params": ["f"], "objects": [
            {{"type": "image", "x": 0, "y": 0, "w": 8, "h": 8, "image": "$f"}}]}}}},
            "objects": [{}}}, {{"use": "c", "f": "pic.png\u0000.x"}}]}})",
                     label),
         "QENC-RS-IMAGE", "$.objects[1].f", R"($.objects[1].f: component "c" objects[0].image: cannot read image )"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scene);
        const auto built = build(row.scene);
        ASSERT_FALSE(built);
        const auto found = std::ranges::find(built.error(), std::string_view(row.code), &Diagnostic::code);
        ASSERT_NE(found, built.error().end()) << qenc::test::scene::reported(built.error()).dump();
        EXPECT_TRUE(found->message.ends_with(": path must not contain a NUL character")) << found->message;
        EXPECT_TRUE(found->message.starts_with(row.message_start)) << found->message;
        EXPECT_EQ(found->path, row.path);
    }
}

// Objects that hang in long chains or address one another by name are built
// with work that grows with the objects, not with their square. The work is
// counted in member lookups of JSON objects, which every step up a parent
// chain and every search by name takes.
TEST_F(SceneBuildTest, ChainsAndTargetsCostLookupsInProportionToTheObjects) {
    // Each the parent of the next, named (so each has a visibility target)
    // and filled (so each draws under all the containers above it).
    std::string chain;
    for (int i = 0; i < 3000; ++i) {
        chain += fmt::format(R"({{"type": "layer", "name": "c{}", "x": 0, "y": 0, "w": 100, "h": 100,
            "bg_color": "#10{:02X}20"{}}},)",
                             i, i % 256, i == 0 ? "" : fmt::format(R"(, "parent": {})", i - 1));
    }
    // Plain containers down a chain, a label in each.
    std::string labelled;
    for (int i = 0; i < 1500; ++i) {
        labelled += fmt::format(R"({{"type": "container", "x": 0, "y": 0, "w": 100, "h": 100{}}},
            {{"type": "label", "parent": {}, "x": 0, "y": 0, "w": 40, "h": 12, "text": "L", "fg_color": "#FFFFFF"}},)",
                                i == 0 ? "" : fmt::format(R"(, "parent": {})", 2 * i - 2), 2 * i);
    }
    // Each with a rectangle inside and a button that toggles it.
    std::string toggled;
    for (int i = 0; i < 1000; ++i) {
        toggled += fmt::format(R"({{"type": "container", "name": "c{0}", "x": {1}, "y": {2}, "w": 10, "h": 10}},
            {{"type": "rect", "parent": {3}, "x": 0, "y": 0, "w": 5, "h": 5, "bg_color": "#FF0000"}},
            {{"type": "button", "x": {1}, "y": 300, "w": 10, "h": 10,
              "events": [{{"event": "click", "action": "toggle", "target_name": "c{0}"}}]}},)",
                               i, i % 40 * 10, i / 40 % 25 * 10, 3 * i);
    }
    // Each switching its layers by name: 99 objects apiece once expanded.
    std::string keyboards;
    for (int i = 0; i < 30; ++i) keyboards += R"({"type": "keyboard", "x": 0, "y": 100, "w": 480, "h": 200},)";
    struct Row {
        const char* name;
        std::string objects;
        std::uint64_t count;  // objects once expanded
    } rows[] = {{"a chain of containers", chain, 3000},
                {"labels down a chain", labelled, 3000},
                {"toggled containers", toggled, 3000},
                {"keyboards", keyboards, 2970}};
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.objects.pop_back();
        const std::string text =
            text_of(fmt::format(R"({{"screen": "s", "w": 480, "h": 320, "objects": [{}]}})", row.objects));
        const std::uint64_t before = json::member_lookups();
        const BuildResult built = build_scene_text_with_opts(text, dir_.scene_file(), profile_, options_);
        const std::uint64_t lookups = json::member_lookups() - before;
        ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
        // A few hundred per object; a walk up the whole chain, or over the
        // whole list, for each object would be millions.
        EXPECT_LT(lookups, 400 * row.count);
    }
}

// A key of the scene root or of a theme declaration that no step reads is
// a warning: the scene builds as it did, and the author learns of the typo.
TEST_F(SceneBuildTest, AKeyNoStepReadsWarnsAndTheSceneBuilds) {
    const auto built = build(R"({"screen": "s", "w": 64, "h": 32, "defualt_font_size": 12,
        "themes": {"dark": {"default": "#000000", "dynamc": true}},
        "objects": [{"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": {"theme": "dark"}}]})");
    ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
    std::vector<std::string> paths;
    for (const Diagnostic& d : built->warnings) {
        if (d.code != "QENC-RS-UNSUPPORTED-FIELD") continue;
        EXPECT_EQ(d.severity, diagnostics::Severity::Warning) << d.message;
        EXPECT_EQ(d.file, files::display_path(dir_.scene_file())) << d.message;
        EXPECT_TRUE(d.range.has_value()) << d.message;
        paths.push_back(d.path.value_or(""));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"$.defualt_font_size", "$.themes.dark.dynamc"}));
}

// A component file holds its definition; one that does not is reported in
// that file, at the path inside it, by every build that merges the folder.
TEST_F(SceneBuildTest, AFaultyComponentFileIsNamedWithThePathInsideIt) {
    const std::string text = text_of(R"({"screen": "s", "w": 64, "h": 32, "objects": [{"use": "tile"}]})");
    const auto path = dir_.write("scene.json", text);
    qenc::test::TempDir components;
    const auto tile = components.write("tile.json", R"({"tile": {"objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"}]}})");
    struct Row {
        const char* name;
        std::function<helpers::Diagnostics()> errors;
        const char* message;
        std::filesystem::path file;
        const char* path;
    };
    const auto built = [&] { return folder_build_errors(path, components.path()); };
    const auto linked = [&] { return folder_link_errors(path, components.path()); };
    const Row rows[] = {
        {"a build, a definition wrapped in its name", built,
         "$.tile: key is not supported by a component declaration", tile, "$.tile"},
        {"a linked compile, the same", linked, "$.tile: key is not supported by a component declaration", tile,
         "$.tile"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const helpers::Diagnostics errors = row.errors();
        const auto found = std::ranges::find(errors, std::string_view("QENC-RS-COMPONENTS"), &Diagnostic::code);
        ASSERT_NE(found, errors.end()) << qenc::test::scene::reported(errors).dump();
        EXPECT_EQ(found->message, row.message);
        EXPECT_EQ(found->path, row.path);
        EXPECT_EQ(found->file, files::display_path(row.file));
        // The key "tile" of the file's first line.
        EXPECT_EQ(found->range, (diagnostics::Range{{0, 2}, {0, 6}}));
    }
    // A declaration faulty in a way of its own, in a file whose name holds a dot.
    components.write("tile.json", R"({"objects": [{"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10}]})");
    const auto empty = components.write("card.large.json", R"({"objects": []})");
    const helpers::Diagnostics errors = built();
    const auto found = std::ranges::find(errors, std::string_view("QENC-RS-COMPONENTS"), &Diagnostic::code);
    ASSERT_NE(found, errors.end()) << qenc::test::scene::reported(errors).dump();
    EXPECT_EQ(found->message, "$.objects: must be a non-empty array");
    EXPECT_EQ(found->path, "$.objects");
    EXPECT_EQ(found->file, files::display_path(empty));
}

// An object of a components folder's file is checked as a scene's object
// is, and what is wrong with it is placed in that file: its own faults once
// however many uses, a fault an argument gives at the use's key in the scene.
TEST_F(SceneBuildTest, AComponentFilesObjectsAreCheckedAndPlacedInTheFile) {
    qenc::test::TempDir components;
    const auto tile = components.write("tile.json", "{\"params\": [\"c\"],\n \"objects\": [\n"
                                                    "  {\"type\": \"container\", \"w\": 50, \"h\": 20, \"bg_color\": \"$c\"},\n"
                                                    "  {\"type\": \"label\", \"parent\": 0, \"w\": 40, \"h\": 10, \"fg_colr\": 1, "
                                                    "\"text\": \"x\"}]}");
    const std::string text = text_of(R"({"screen": "s", "w": 64, "h": 32, "objects": [
        {"use": "tile", "c": "#102030"}, {"use": "tile", "c": "#12"}]})");
    const auto path = dir_.write("scene.json", text);
    const auto built = [&] { return folder_build_errors(path, components.path()); };
    const auto linked = [&] { return folder_link_errors(path, components.path()); };
    for (const auto& [name, errors] : {std::pair{"a build", std::function(built)}, std::pair{"a linked compile", std::function(linked)}}) {
        SCOPED_TRACE(name);
        const helpers::Diagnostics found = errors();
        ASSERT_EQ(found.size(), 2u) << qenc::test::scene::reported(found).dump();
        EXPECT_EQ(found[0].message, "$.objects[1].fg_colr: field is not supported by label");
        EXPECT_EQ(found[0].path, "$.objects[1].fg_colr");
        EXPECT_EQ(found[0].file, files::display_path(tile));
        EXPECT_EQ(found[0].range, (diagnostics::Range{{3, 52}, {3, 59}}));
        EXPECT_EQ(found[1].message, R"($.objects[1].c: component "tile" objects[0].bg_color: invalid color value; )"
                                    R"(expected #RRGGBB or #RRGGBBAA)");
        EXPECT_EQ(found[1].path, "$.objects[1].c");
        EXPECT_EQ(found[1].object_index, 1u);
        EXPECT_EQ(found[1].file, files::display_path(path));
        const std::size_t at = text.find(R"("#12")");
        const std::size_t line_start = text.rfind('\n', at) + 1;
        const auto line = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        const auto column = static_cast<std::uint32_t>(at - line_start);
        EXPECT_EQ(found[1].range, (diagnostics::Range{{line, column}, {line, column + 5}}));
    }

    // What the lowering says about a copy is said of the component, once.
    components.write("tile.json", "{\"objects\": [\n"
                                  "  {\"type\": \"label\", \"w\": 40, \"h\": 10, \"text\": \"x\"}]}");
    dir_.write("scene.json", text_of(R"({"screen": "s", "w": 64, "h": 32, "objects": [{"use": "tile"}, {"use": "tile"}]})"));
    const auto warned = build_scene_file_with_components_opts(path, components.path(), profile_, options_);
    ASSERT_TRUE(warned) << qenc::test::scene::reported(warned.error()).dump();
    const auto missing = std::ranges::find(warned->warnings, std::string_view("QENC-RS-MISSING-VISUAL-COLOR"), &Diagnostic::code);
    ASSERT_NE(missing, warned->warnings.end()) << qenc::test::scene::reported(warned->warnings).dump();
    EXPECT_EQ(std::ranges::count(warned->warnings, std::string_view("QENC-RS-MISSING-VISUAL-COLOR"), &Diagnostic::code), 1);
    EXPECT_EQ(missing->path, "$.objects[0].fg_color");
    EXPECT_EQ(missing->file, files::display_path(tile));
    EXPECT_FALSE(missing->object_index.has_value());

    // A component file that is no JSON is named, with the place in it.
    components.write("tile.json", "{\"objects\": [\n  {\"type\": \"label\",}]}");
    const auto broken = build_scene_file_with_components_opts(path, components.path(), profile_, options_);
    ASSERT_FALSE(broken);
    ASSERT_EQ(broken.error().size(), 1u);
    EXPECT_EQ(broken.error()[0].code, "QENC-RS-COMPONENTS-JSON");
    EXPECT_EQ(broken.error()[0].file, files::display_path(tile));
    // The reader stops at the "}" where a key should follow the comma.
    EXPECT_EQ(broken.error()[0].range, (diagnostics::Range{{1, 19}, {1, 20}}));
}

// The other findings about a component file's objects are placed in that
// file too, once however many uses, on a build and a linked compile alike:
// an unknown theme, a use of another component, a name every use repeats.
TEST_F(SceneBuildTest, AComponentFilesThemesNestedUsesAndNamesArePlacedInTheFile) {
    qenc::test::TempDir components;
    struct Row {
        const char* name;
        std::string component;
        std::string code;
        std::string path;  // inside the component file
        diagnostics::Range range;
    };
    const Row rows[] = {
        {"an unknown theme",
         "{\"objects\": [\n  {\"type\": \"container\", \"w\": 9, \"h\": 9,\n   \"bg_color\": {\"theme\": \"inc\"}}]}",
         "QENC-RS-THEMES", "$.objects[0].bg_color.theme", diagnostics::Range{{2, 17}, {2, 22}}},
        {"a use of another component",
         "{\"objects\": [\n  {\"type\": \"container\", \"w\": 9, \"h\": 9},\n  {\"use\": \"other\"}]}",
         "QENC-RS-COMPONENTS", "$.objects[1].use", diagnostics::Range{{2, 4}, {2, 7}}},
        {"a name every use repeats",
         "{\"objects\": [\n  {\"type\": \"rect\", \"w\": 9, \"h\": 9, \"bg_color\": \"#FFFFFF\",\n   \"name\": \"dup\"}]}",
         "QENC-RS-C-SYMBOL-COLLISION", "$.objects[0].name", diagnostics::Range{{2, 4}, {2, 8}}},
    };
    components.write("other.json", R"({"objects": [{"type": "container", "w": 2, "h": 2}]})");
    const auto path = dir_.write("scene.json", text_of(R"({"screen": "s", "w": 64, "h": 32, "themes": {"ink": "#000000"},
        "objects": [{"use": "tile"}, {"use": "tile", "x": 10}, {"use": "tile", "x": 20}]})"));
    // The build command's own check of the headers it writes.
    options_.check_output = [](const BuildOutput& build) { return codegen::scene_header_diagnostics(build, build.stem); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tile = components.write("tile.json", row.component);
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(linked ? "a linked compile" : "a build");
            const helpers::Diagnostics found =
                linked ? folder_link_errors(path, components.path()) : folder_build_errors(path, components.path());
            ASSERT_EQ(found.size(), 1u) << qenc::test::scene::reported(found).dump();
            EXPECT_EQ(found[0].code, row.code);
            EXPECT_EQ(found[0].file, files::display_path(tile));
            EXPECT_EQ(found[0].path, row.path);
            EXPECT_EQ(found[0].range, row.range) << found[0].message;
            EXPECT_FALSE(found[0].object_index.has_value());
        }
    }
}

using qenc::test::range_in;

// A picture a composite's key names is drawn on several of the parts it
// makes (a keyboard's shift key on two layers, its OK key on three); what
// is wrong with it is said once per key, at that key of the composite with
// its range, not at a key of a part the author never wrote; a linked compile
// says the same.
TEST_F(SceneBuildTest, APictureACompositeKeyNamesIsReportedOnceAtThatKey) {
    const std::string text = text_of(R"({"screen": "s", "w": 320, "h": 200, "objects": [
        {"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "n", "fg_color": "#FFFFFF"},
        {"type": "keyboard", "x": 0, "y": 40, "w": 320, "h": 160, "shift_icon": "gone_shift.svg",
         "ok_icon": "gone_ok.svg"}]})");
    const auto path = dir_.write("scene.json", text);
    const auto built = build_scene_file_with_opts(path, profile_, options_);
    ASSERT_FALSE(built);
    std::vector<Diagnostic> errors;
    for (const Diagnostic& d : built.error()) {
        if (d.severity == diagnostics::Severity::Error) errors.push_back(d);
    }
    ASSERT_EQ(errors.size(), 2u) << qenc::test::scene::reported(built.error()).dump();
    // Behind the registry of a linked compile, the scene says the same.
    const auto other = dir_.write("other.json", text_of(R"({"screen": "o", "w": 64, "h": 32, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 4, "h": 4, "bg_color": "#FF0000"}]})"));
    const auto linked = link_scene_files(std::vector{path, other}, std::nullopt, profile_, options_);
    ASSERT_FALSE(linked);
    std::vector<Diagnostic> linked_errors;
    for (const Diagnostic& d : linked.error()) {
        if (d.severity == diagnostics::Severity::Error) linked_errors.push_back(d);
    }
    EXPECT_EQ(qenc::test::scene::reported(linked_errors), qenc::test::scene::reported(errors));
    const struct {
        std::string_view key;
        std::string_view value;
    } keys[] = {{"shift_icon", "\"gone_shift.svg\""}, {"ok_icon", "\"gone_ok.svg\""}};
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(keys[k].key);
        const std::string needle = fmt::format("\"{}\": {}", keys[k].key, keys[k].value);
        EXPECT_EQ(errors[k].code, "QENC-RS-IMAGE-SOURCE");
        EXPECT_EQ(errors[k].file, files::display_path(path));
        EXPECT_EQ(errors[k].path, fmt::format("$.objects[1].{}", keys[k].key));
        EXPECT_EQ(errors[k].property, keys[k].key);
        EXPECT_EQ(errors[k].object_index, 1u);
        EXPECT_EQ(errors[k].range, range_in(text, needle, 1, keys[k].key.size())) << errors[k].message;
        EXPECT_EQ(errors[k].message.find(".image"), std::string::npos) << errors[k].message;
    }
}

// A keyboard written in a component: its missing icon is said in the
// component that wrote the key, once however many uses and keys repeat it,
// or at the use's argument that gave the picture; a linked compile says the
// same.
TEST_F(SceneBuildTest, AComponentsKeyboardIconIsReportedWhereTheKeyWasWritten) {
    qenc::test::TempDir components;
    const std::string kb_text =
        "{\"objects\": [\n  {\"type\": \"keyboard\", \"w\": 320, \"h\": 160,\n   \"shift_icon\": \"gone_shift.svg\"}]}";
    const auto kb = components.write("kb.json", kb_text);
    components.write("pic.json", R"({"params": ["icon"], "objects": [
        {"type": "keyboard", "w": 320, "h": 160, "ok_icon": "$icon"}]})");
    const std::string text = text_of(R"({"screen": "s", "w": 320, "h": 200,
        "components": {"inline": {"objects": [{"type": "keyboard", "w": 320, "h": 160, "delete_icon": "gone_del.svg"}]}},
        "objects": [{"use": "kb"}, {"use": "kb", "x": 0}, {"use": "pic", "icon": "gone_ok.svg"},
                    {"use": "inline", "y": 0}]})");
    const auto path = dir_.write("scene.json", text);
    // A second screen puts a registry of shared resources before the objects.
    const auto other = dir_.write("other.json", text_of(R"({"screen": "o", "w": 64, "h": 32, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 4, "h": 4, "bg_color": "#FF0000"}]})"));
    for (const std::size_t screens : {0, 1, 2}) {
        SCOPED_TRACE(screens == 0 ? "a build" : fmt::format("a linked compile of {} screens", screens));
        helpers::Diagnostics found = folder_build_errors(path, components.path());
        if (screens > 0) {
            const auto linked = link_scene_files(screens == 1 ? std::vector{path} : std::vector{path, other},
                                                 components.path(), profile_, options_);
            ASSERT_FALSE(linked);
            found = linked.error();
        }
        std::vector<Diagnostic> errors;
        for (const Diagnostic& d : found) {
            if (d.severity == diagnostics::Severity::Error) errors.push_back(d);
        }
        ASSERT_EQ(errors.size(), 3u) << qenc::test::scene::reported(found).dump();
        for (const Diagnostic& d : errors) {
            EXPECT_EQ(d.code, "QENC-RS-IMAGE-SOURCE");
            EXPECT_EQ(d.message.find(".image"), std::string::npos) << d.message;
        }
        // In the component file, at the key.
        EXPECT_EQ(errors[0].file, files::display_path(kb));
        EXPECT_EQ(errors[0].path, "$.objects[0].shift_icon");
        EXPECT_EQ(errors[0].range, range_in(kb_text, "\"shift_icon\"", 1, 10)) << errors[0].message;
        EXPECT_NE(errors[0].message.find("gone_shift.svg"), std::string::npos) << errors[0].message;
        // At the use's argument, naming the component's key.
        EXPECT_EQ(errors[1].file, files::display_path(path));
        EXPECT_EQ(errors[1].path, "$.objects[2].icon");
        EXPECT_EQ(errors[1].object_index, 2u);
        EXPECT_EQ(errors[1].range, range_in(text, "\"icon\": \"gone_ok.svg\"", 1, 4)) << errors[1].message;
        EXPECT_TRUE(errors[1].message.starts_with(R"($.objects[2].icon: component "pic" objects[0].ok_icon: )"))
            << errors[1].message;
        // In the scene's own component, at the key.
        EXPECT_EQ(errors[2].file, files::display_path(path));
        EXPECT_EQ(errors[2].path, "$.components.inline.objects[0].delete_icon");
        EXPECT_EQ(errors[2].range, range_in(text, "\"delete_icon\"", 1, 11)) << errors[2].message;
    }
}

// The events of a label whose text the application replaces at run time
// are not compiled: said at the label's events and callback, with their
// ranges, once, on a build and a linked compile alike; the binary is what
// it was.
TEST_F(SceneBuildTest, EventsOfARuntimeTextLabelAreSaidToBeDropped) {
    const std::string text = text_of(R"({"screen": "s", "w": 64, "h": 32, "objects": [
        {"type": "label", "x": 0, "y": 0, "w": 60, "h": 12, "text": "rider", "fg_color": "#FFFFFF",
         "bind": "rider_name", "bind_target": "text", "input": true,
         "events": [{"action": "shw", "target_name": "nowhere"}], "callback": "cb"}]})");
    const auto path = dir_.write("scene.json", text);
    const auto built = build_scene_file_with_opts(path, profile_, options_);
    ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
    const auto linked = link_scene_files(std::vector{path}, std::nullopt, profile_, options_);
    ASSERT_TRUE(linked) << qenc::test::scene::reported(linked.error()).dump();
    const auto said_of = [](const helpers::Diagnostics& warnings) {
        std::vector<Diagnostic> said;
        for (const Diagnostic& d : warnings) {
            if (d.code == "QENC-RS-LABEL-EVENTS") said.push_back(d);
        }
        return said;
    };
    const std::vector<Diagnostic> said = said_of(built->warnings);
    ASSERT_EQ(said.size(), 2u) << qenc::test::scene::reported(built->warnings).dump();
    EXPECT_EQ(qenc::test::scene::reported(said_of(linked->warnings)), qenc::test::scene::reported(said));
    const struct {
        std::string_view key;
        std::string_view message;
    } keys[] = {
        {"events", "$.objects[0].events: the events of a label whose text is bound at run time are not compiled"},
        {"callback", "$.objects[0].callback: the callback of a label whose text is bound at run time is not compiled"},
    };
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(said[k].severity, diagnostics::Severity::Warning);
        EXPECT_EQ(said[k].message, keys[k].message);
        EXPECT_EQ(said[k].file, files::display_path(path));
        EXPECT_EQ(said[k].path, fmt::format("$.objects[0].{}", keys[k].key));
        EXPECT_EQ(said[k].object_index, 0u);
        EXPECT_EQ(said[k].range, range_in(text, fmt::format("\"{}\":", keys[k].key), 1, keys[k].key.size()));
    }
    // The binary is what it was: the label draws its runtime text and takes no input.
    const auto plain = build_scene_text_with_opts(
        text_of(R"({"screen": "s", "w": 64, "h": 32, "objects": [
        {"type": "label", "x": 0, "y": 0, "w": 60, "h": 12, "text": "rider", "fg_color": "#FFFFFF",
         "bind": "rider_name", "bind_target": "text", "input": true}]})"),
        path, profile_, options_);
    ASSERT_TRUE(plain);
    EXPECT_EQ(built->report_counts.commands, plain->report_counts.commands);

    // Events a style gives are not in the object the lint reads: the build
    // says the same of them, once, at the object's key.
    const auto styled = build_scene_text_with_opts(
        text_of(R"({"screen": "s", "w": 64, "h": 32, "styles": {"tap": {"events": [{"action": "shw"}]}},
        "objects": [{"type": "label", "x": 0, "y": 0, "w": 60, "h": 12, "text": "rider", "fg_color": "#FFFFFF",
         "bind": "rider_name", "style": "tap"}]})"),
        path, profile_, options_);
    ASSERT_TRUE(styled) << qenc::test::scene::reported(styled.error()).dump();
    const std::vector<Diagnostic> styled_said = said_of(styled->warnings);
    ASSERT_EQ(styled_said.size(), 1u) << qenc::test::scene::reported(styled->warnings).dump();
    EXPECT_EQ(styled_said[0].message, keys[0].message);
    EXPECT_EQ(styled_said[0].path, "$.objects[0].events");
}

// A top-level action on a label whose text is bound at run time is not
// compiled: said at the action, with its range, on the scene's own label
// and on a component's copy; the label's "events" is said as before when
// the label wrote events of its own or a use's argument gave them, on a
// build and a linked compile alike.
TEST_F(SceneBuildTest, ATopLevelActionOnARuntimeTextLabelIsSaidAtTheAction) {
    const std::string text = text_of(R"({"screen": "s", "w": 64, "h": 64,
        "components": {"field": {"params": ["on"], "objects": [
            {"type": "label", "name": "field_lbl", "w": 60, "h": 12, "text": "r", "fg_color": "#FFFFFF",
             "bind": "field_text", "events": "$on"}]}},
        "actions": [{"src_name": "own", "action": "toggle", "target_name": "tgt"},
                    {"src_name": "field_lbl", "action": "hide", "target_name": "tgt"}],
        "objects": [
        {"type": "rect", "name": "tgt", "x": 0, "y": 50, "w": 10, "h": 10, "bg_color": "#FF0000"},
        {"type": "label", "name": "own", "x": 0, "y": 0, "w": 60, "h": 12, "text": "r", "fg_color": "#FFFFFF",
         "bind": "own_text", "events": [{"action": "show", "target_name": "tgt"}]},
        {"use": "field", "on": [{"action": "show", "target_name": "tgt"}], "y": 20}]})");
    const auto path = dir_.write("scene.json", text);
    constexpr std::string_view dropped = "the events of a label whose text is bound at run time are not compiled";
    constexpr std::string_view action = "an action on a label whose text is bound at run time is not compiled";
    // The first character of the action whose source is `source`.
    const auto action_range = [&text](std::string_view source) {
        const std::size_t at = text.rfind('{', text.find(fmt::format("\"src_name\": \"{}\"", source)));
        return qenc::test::range_in(text, "{", 0, 1, at);
    };
    const auto warning = [&path](std::string path_in, std::string message, diagnostics::Range range,
                                 std::optional<std::uint32_t> object, std::optional<std::string> property) {
        Diagnostic d = Diagnostic::warning("QENC-RS-LABEL-EVENTS", std::move(message)).at_path(std::move(path_in));
        d.object_index = object;
        d.property = std::move(property);
        d.file = files::display_path(path);
        d.range = range;
        return d;
    };
    const std::vector<Diagnostic> expected = {
        warning("$.objects[1].events", fmt::format("$.objects[1].events: {}", dropped),
                range_in(text, "\"events\": [", 1, 6), 1, "events"),
        warning("$.objects[2].on", fmt::format(R"($.objects[2].on: component "field" objects[0].events: {})", dropped),
                range_in(text, "\"on\": [", 1, 2), 2, "on"),
        warning("$.actions[0]", fmt::format("$.actions[0]: {}", action), action_range("own"), std::nullopt,
                std::nullopt),
        warning("$.actions[1]", fmt::format("$.actions[1]: {}", action), action_range("field_lbl"), std::nullopt,
                std::nullopt),
    };
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a linked compile" : "a build");
        helpers::Diagnostics said;
        if (linked) {
            const auto result = link_scene_files(std::vector{path}, std::nullopt, profile_, options_);
            ASSERT_TRUE(result) << qenc::test::scene::reported(result.error()).dump();
            said = result->warnings;
        } else {
            const auto result = build_scene_file_with_opts(path, profile_, options_);
            ASSERT_TRUE(result) << qenc::test::scene::reported(result.error()).dump();
            said = result->warnings;
        }
        std::erase_if(said, [](const Diagnostic& d) { return d.code != "QENC-RS-LABEL-EVENTS"; });
        EXPECT_EQ(qenc::test::scene::reported(said), qenc::test::scene::reported(expected));
    }
}

// A component file's label whose text is bound at run time: its dropped
// events are said in that file where written, once for every use, or at the
// use's argument that gave them.
TEST_F(SceneBuildTest, AComponentsRuntimeTextLabelsEventsAreSaidWhereWritten) {
    qenc::test::TempDir components;
    const std::string field_text =
        "{\"params\": [\"name\", \"other\", \"on\"], \"objects\": [\n"
        "  {\"type\": \"label\", \"w\": 60, \"h\": 12, \"text\": \"r\", \"fg_color\": \"#FFFFFF\", \"bind\": \"$name\",\n"
        "   \"events\": [{\"action\": \"shw\"}]},\n"
        "  {\"type\": \"label\", \"y\": 14, \"w\": 60, \"h\": 12, \"text\": \"r\", \"fg_color\": \"#FFFFFF\", "
        "\"bind\": \"$other\", \"events\": \"$on\"}]}";
    const auto field = components.write("field.json", field_text);
    const std::string text = text_of(R"({"screen": "s", "w": 64, "h": 64, "objects": [
        {"use": "field", "name": "a", "other": "c", "on": [{"action": "show"}]},
        {"use": "field", "name": "b", "other": "d", "on": [{"action": "show"}], "y": 30}]})");
    const auto path = dir_.write("scene.json", text);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a linked compile" : "a build");
        helpers::Diagnostics said;
        if (linked) {
            const auto result = link_scene_files(std::vector{path}, components.path(), profile_, options_);
            ASSERT_TRUE(result) << qenc::test::scene::reported(result.error()).dump();
            said = result->warnings;
        } else {
            const auto result = build_scene_file_with_components_opts(path, components.path(), profile_, options_);
            ASSERT_TRUE(result) << qenc::test::scene::reported(result.error()).dump();
            said = result->warnings;
        }
        std::erase_if(said, [](const Diagnostic& d) { return d.code != "QENC-RS-LABEL-EVENTS"; });
        ASSERT_EQ(said.size(), 3u) << qenc::test::scene::reported(said).dump();
        constexpr std::string_view words = "the events of a label whose text is bound at run time are not compiled";
        EXPECT_EQ(said[0].file, files::display_path(field));
        EXPECT_EQ(said[0].path, "$.objects[0].events");
        EXPECT_EQ(said[0].message, fmt::format("$.objects[0].events: {}", words));
        EXPECT_EQ(said[0].range, range_in(field_text, "\"events\"", 1, 6));
        for (std::size_t use = 0; use < 2; ++use) {
            const Diagnostic& d = said[1 + use];
            EXPECT_EQ(d.file, files::display_path(path));
            EXPECT_EQ(d.path, fmt::format("$.objects[{}].on", use));
            EXPECT_EQ(d.message, fmt::format(R"($.objects[{}].on: component "field" objects[1].events: {})", use, words));
            EXPECT_EQ(d.range, range_in(text, "\"on\":", 1, 2, use == 0 ? 0 : text.find("\"on\":") + 1));
        }
    }
}

// The events and callback of a component's runtime-text label that only
// embed a parameter ("tile_$room") were written in the component, and are
// dropped whatever the argument: said once each, in the component where
// written, with their range, whichever use and road; a component file and
// an inline component alike.
TEST_F(SceneBuildTest, AComponentsRuntimeTextLabelsEventsEmbeddingAParameterAreSaidInTheComponent) {
    const std::string tile =
        "{\"params\": [\"room\"], \"objects\": [\n"
        "  {\"type\": \"container\", \"name\": \"tile_$room\", \"w\": 60, \"h\": 30},\n"
        "  {\"type\": \"label\", \"parent_name\": \"tile_$room\", \"w\": 60, \"h\": 12, \"text\": \"r\", "
        "\"fg_color\": \"#FFFFFF\", \"bind\": \"temp_$room\",\n"
        "   \"events\": [{\"action\": \"show\", \"target_name\": \"tile_$room\"}], \"callback\": \"tapped_$room\"}]}";
    constexpr std::string_view uses = R"([{"use": "tile", "room": "living"}, {"use": "tile", "room": "hall", "y": 30}])";
    qenc::test::TempDir components;
    const auto file = components.write("tile.json", tile);
    const auto in_folder = dir_.write("folder.json", text_of(fmt::format(R"({{"screen": "s", "w": 64, "h": 64,
        "objects": {}}})", uses)));
    const std::string inline_text =
        text_of(fmt::format(R"({{"screen": "s", "w": 64, "h": 64, "components": {{"tile": {}}}, "objects": {}}})", tile,
                            uses));
    const auto inline_scene = dir_.write("inline.json", inline_text);
    struct Case {
        bool folder;
        bool linked;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(fmt::format("{}, {}", c.folder ? "a component file" : "an inline component",
                                 c.linked ? "a linked compile" : "a build"));
        const std::filesystem::path& path = c.folder ? in_folder : inline_scene;
        const std::optional<std::filesystem::path> folder =
            c.folder ? std::optional(components.path()) : std::nullopt;
        helpers::Diagnostics said;
        if (c.linked) {
            const auto result = link_scene_files(std::vector{path}, folder, profile_, options_);
            ASSERT_TRUE(result) << qenc::test::scene::reported(result.error()).dump();
            said = result->warnings;
        } else {
            const auto result = folder ? build_scene_file_with_components_opts(path, *folder, profile_, options_)
                                       : build_scene_file_with_opts(path, profile_, options_);
            ASSERT_TRUE(result) << qenc::test::scene::reported(result.error()).dump();
            said = result->warnings;
        }
        std::erase_if(said, [](const Diagnostic& d) { return d.code != "QENC-RS-LABEL-EVENTS"; });
        ASSERT_EQ(said.size(), 2u) << qenc::test::scene::reported(said).dump();
        const std::string place = c.folder ? "$.objects[1]" : "$.components.tile.objects[1]";
        const std::string& written = c.folder ? tile : inline_text;
        const struct {
            const char* key;
            const char* words;
        } keys[] = {{"events", "the events of a label whose text is bound at run time are not compiled"},
                    {"callback", "the callback of a label whose text is bound at run time is not compiled"}};
        for (const auto& key : keys) {
            const std::string at_key = fmt::format("{}.{}", place, key.key);
            const auto d = std::ranges::find(said, std::optional(at_key), &Diagnostic::path);
            ASSERT_NE(d, said.end()) << at_key << "\n" << qenc::test::scene::reported(said).dump();
            EXPECT_EQ(d->file, files::display_path(c.folder ? file : inline_scene));
            EXPECT_EQ(d->message, fmt::format("{}: {}", at_key, key.words));
            const std::string quoted = fmt::format("\"{}\"", key.key);
            EXPECT_EQ(d->range, range_in(written, quoted, 1, quoted.size() - 2)) << d->message;
        }
    }
}

// A table's weights written in a component file are reported in that file
// at col_widths, with the range of the key, though the use gave the columns;
// every fault of them in the one finding.
TEST_F(SceneBuildTest, AComponentFilesTableWeightsArePlacedInTheFile) {
    struct Row {
        const char* weights;
        const char* faults;
    };
    const Row rows[] = {
        {"[1, 2]", "; too few weights: 2 for 3 columns"},
        {"[1, -2]", "; col_widths[1] is -2, not greater than 0; too few weights: 2 for 3 columns"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.weights);
        qenc::test::TempDir components;
        const auto tbl = components.write(
            "tbl.json", fmt::format("{{\"params\": [\"cols\"],\n \"objects\": [\n  {{\"type\": \"table\", \"w\": 60, "
                                    "\"h\": 30, \"columns\": \"$cols\",\n   \"rows\": [], \"col_widths\": {}}}]}}",
                                    row.weights));
        const auto path = dir_.write("scene.json", text_of(R"({"screen": "s", "w": 64, "h": 32,
            "objects": [{"use": "tbl", "cols": ["a", "b", "c"]}]})"));
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(linked ? "a linked compile" : "a build");
            const helpers::Diagnostics found =
                linked ? folder_link_errors(path, components.path()) : folder_build_errors(path, components.path());
            ASSERT_EQ(found.size(), 1u) << qenc::test::scene::reported(found).dump();
            EXPECT_EQ(found[0].code, "QENC-RS-TABLE-COL-WIDTHS");
            EXPECT_EQ(found[0].file, files::display_path(tbl));
            EXPECT_EQ(found[0].path, "$.objects[0].col_widths");
            EXPECT_EQ(found[0].range, (diagnostics::Range{{3, 16}, {3, 26}})) << found[0].message;
            EXPECT_TRUE(found[0].message.ends_with(row.faults)) << found[0].message;
        }
    }
}

// A fault in a component, or in the scene that uses it, is said once where
// it was written, on a build and a linked compile alike, the component in
// the scene or in a components folder: what the component wrote in one of
// its events (beside an event that names a parameter) or in its
// declaration, at that key in the component; what an argument made of an
// event, at that argument of that use; an unknown parent name, on an object
// or on a use, at the key that names it; a key an event lacks, at the event;
// a call's callback the headers cannot name, at the key or argument that
// gave it; a top-level action's fault, at the action. A warning comes with
// the built scene.
TEST_F(SceneBuildTest, AComponentsFaultsAreSaidWhereTheyWereWritten) {
    for (const qenc::test::ComponentFault& fault : qenc::test::component_faults()) {
        for (const bool inline_tile : {true, false}) {
            qenc::test::TempDir components;
            const auto tile = inline_tile ? std::filesystem::path() : components.write("tile.json", fault.tile);
            const auto path = dir_.write("scene.json", fault.scene_text(inline_tile));
            const std::vector<Diagnostic> expected = {
                fault.expected(inline_tile, files::display_path(path), files::display_path(tile))};
            for (const bool linked : {false, true}) {
                // An inline component with a folder merged in, and without.
                for (const bool folder : {true, false}) {
                    if (!folder && !inline_tile) continue;
                    SCOPED_TRACE(fmt::format("{}, {}, {}{}", fault.name, inline_tile ? "inline" : "in a file",
                                             linked ? "a linked compile" : "a build", folder ? " with a folder" : ""));
                    // What the road said: its errors, or the warnings of what it built.
                    const std::optional<std::filesystem::path> dir =
                        folder ? std::optional(components.path()) : std::nullopt;
                    helpers::Diagnostics found;
                    // With the check of the headers the commands make.
                    BuildOptions options = options_;
                    options.check_output = codegen::check_scene_headers;
                    if (linked) {
                        const auto built = link_scene_files(std::vector{path}, dir, profile_, options);
                        found = built ? built->warnings : built.error();
                    } else {
                        const auto built = folder ? build_scene_file_with_components_opts(path, *dir, profile_, options)
                                                  : build_scene_file_with_opts(path, profile_, options);
                        found = built ? built->warnings : built.error();
                    }
                    EXPECT_EQ(qenc::test::scene::reported(found), qenc::test::scene::reported(expected));
                }
            }
        }
    }
}

// An inline component whose name begins with a folder component's name
// ("card.large" beside "card") keeps its findings in the scene.
TEST_F(SceneBuildTest, AnInlineComponentBesideAFolderComponentOfAShorterNameStaysInTheScene) {
    qenc::test::TempDir components;
    components.write("card.json", R"({"objects": [{"type": "container", "w": 9, "h": 9}]})");
    const std::string text = R"({"screen": "s", "w": 64, "h": 32,
  "components": {"card.large": {"objects": [{"type": "container", "w": 9, "h": 9, "bg_colr": "#000000"}]}},
  "objects": [{"use": "card.large"}, {"use": "card"}]})";
    const auto path = dir_.write("scene.json", text);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a linked compile" : "a build");
        const helpers::Diagnostics found =
            linked ? folder_link_errors(path, components.path()) : folder_build_errors(path, components.path());
        ASSERT_EQ(found.size(), 1u) << qenc::test::scene::reported(found).dump();
        EXPECT_EQ(found[0].file, files::display_path(path));
        EXPECT_EQ(found[0].path, "$.components.card.large.objects[0].bg_colr");
        EXPECT_EQ(found[0].range, (diagnostics::Range{{1, 83}, {1, 90}}));
    }
}

// A scene that is no JSON keeps its place with a components folder as
// without one.
TEST_F(SceneBuildTest, ASceneSyntaxErrorKeepsItsRangeWithAComponentsFolder) {
    qenc::test::TempDir components;
    const auto path = dir_.write("scene.json", "{\"screen\": \"s\",\n  \"w\": 64,,\n}");
    const auto alone = build_scene_file_with_opts(path, profile_, options_);
    ASSERT_FALSE(alone);
    ASSERT_EQ(alone.error().size(), 1u);
    ASSERT_TRUE(alone.error()[0].range.has_value());
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a linked compile" : "a build");
        const helpers::Diagnostics found =
            linked ? folder_link_errors(path, components.path()) : folder_build_errors(path, components.path());
        ASSERT_EQ(found.size(), 1u) << qenc::test::scene::reported(found).dump();
        EXPECT_EQ(found[0].code, "QENC-RS-JSON-SYNTAX");
        EXPECT_EQ(found[0].file, files::display_path(path));
        EXPECT_EQ(found[0].range, alone.error()[0].range);
    }
}

// The text a dropdown shows is always one of its options: its font holds
// their characters and no others, and no report asks for, or names, a
// charset the dropdown refuses, also where the font lacks an option's
// character.
TEST_F(SceneBuildTest, ADropdownsFontHoldsItsOptionsCharacters) {
    const auto built = build(R"({"screen": "s", "w": 200, "h": 200, "objects": [
        {"type": "dropdown", "w": 120, "h": 24, "options": ["On", "Off", "\u4e2d"]}]})");
    ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
    ASSERT_TRUE(std::ranges::any_of(built->warnings, [](const Diagnostic& d) { return d.code == "QENC-RS-TEXT-MISSING"; }))
        << qenc::test::scene::reported(built->warnings).dump();
    for (const Diagnostic& d : built->warnings) {
        EXPECT_NE(d.code, "QENC-RS-FONT-CHARSET") << d.message;
        EXPECT_FALSE(d.path && d.path->ends_with(".font_charset")) << d.message;
    }
    std::vector<std::uint64_t> glyphs;
    for (const CompiledResource& resource : built->resources) {
        if (resource.meta && resource.meta->kind == ResourceKind::Font) glyphs.push_back(resource.meta->glyph_count);
    }
    // O, f and n, and the "?" every font carries for a character it lacks.
    EXPECT_EQ(glyphs, std::vector<std::uint64_t>{4});
}

// A message box too small for a part it makes says so in the author's
// terms: which part, and which of its own fields to change.
TEST_F(SceneBuildTest, AMessageBoxTooSmallForItsPartsSaysWhatToChange) {
    struct Row {
        const char* box;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {R"("w": 200, "h": 120, "title": "Saved", "text": "All done", "buttons": ["OK"])",
         {"$.objects[0].h: the message box has no room for its text label (152 x -34 px), so its text will not be "
          "rendered; make h at least 155"}},
        {R"("w": 40, "h": 300, "title": "Saved", "buttons": ["OK", "No"])",
         {"$.objects[0].w: the message box has no room for its title label (-8 x 40 px), so its title will not be "
          "rendered; make w at least 49",
          "$.objects[0].w: the message box has no room for its buttons (-12 x 56 px), so its buttons will not be "
          "rendered; make w at least 66"}},
        {R"("w": 200, "h": 200, "title": "Saved", "text": "All done", "buttons": ["OK"])", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.box);
        const auto built = build(fmt::format(R"({{"screen": "s", "w": 320, "h": 320, "objects": [
            {{"type": "msgbox", {}}}]}})",
                                             row.box));
        ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
        std::vector<std::string> messages;
        for (const Diagnostic& d : built->warnings) {
            if (d.code != "QENC-RS-INVALID-SIZE") continue;
            messages.push_back(d.message);
            EXPECT_EQ(d.object_index, 0u) << d.message;
            EXPECT_EQ(d.path, d.message.substr(0, d.message.find(':'))) << d.message;
            EXPECT_TRUE(d.range.has_value()) << d.message;
        }
        EXPECT_EQ(messages, row.messages);
    }
}

// The message box's warning in its own terms stands alone, also when the
// lowering fails on another object and hands its warnings over with its
// errors (a spinner without a colour on a tab view's page).
TEST_F(SceneBuildTest, AMessageBoxTooSmallWarnsOnceWhateverComesBefore) {
    const char* box = R"({"type": "msgbox", "w": 200, "h": 120, "title": "Saved", "text": "All done", "buttons": ["OK"]})";
    const struct {
        const char* name;
        std::string objects;
        bool builds;
    } rows[] = {
        {"alone", box, true},
        {"after a tab view whose page holds a spinner",
         fmt::format(R"({{"type": "tabview", "name": "tv", "w": 300, "h": 200, "tabs": ["A", "B"]}},
                        {{"type": "spinner", "parent_name": "tv_tab0", "w": 40, "h": 40}}, {})",
                     box),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto built = build(fmt::format(R"({{"screen": "s", "w": 320, "h": 320, "objects": [{}]}})", row.objects));
        ASSERT_EQ(built.has_value(), row.builds);
        const helpers::Diagnostics& found = built ? built->warnings : built.error();
        std::vector<std::string> messages;
        for (const Diagnostic& d : found) {
            if (d.code == "QENC-RS-INVALID-SIZE") messages.push_back(d.message);
        }
        ASSERT_EQ(messages.size(), 1u) << qenc::test::scene::reported(found).dump();
        EXPECT_TRUE(messages[0].ends_with("has no room for its text label (152 x -34 px), so its text will not be "
                                          "rendered; make h at least 155"))
            << messages[0];
    }
}

// Two objects bound to one name: the error keeps its text and is placed on
// the second of them, naming the first.
TEST_F(SceneBuildTest, ABindNameTakenTwiceIsPlacedOnTheSecondObject) {
    const std::string text = text_of(R"({"screen": "s", "w": 64, "h": 64, "objects": [
        {"type": "progress", "x": 0, "y": 0, "w": 60, "h": 10, "fg_color": "#00FF00", "bind": "same"},
        {"type": "rect", "x": 0, "y": 20, "w": 60, "h": 10, "bg_color": "#FF0000"},
        {"type": "progress", "x": 0, "y": 40, "w": 60, "h": 10, "fg_color": "#00FF00", "bind": "same"}]})");
    const auto built = build_scene_text_with_opts(text, dir_.scene_file(), profile_, options_);
    ASSERT_FALSE(built);
    const auto found =
        std::ranges::find(built.error(), std::string_view("QENC-RS-BIND-ID-DUPLICATE"), &Diagnostic::code);
    ASSERT_NE(found, built.error().end()) << qenc::test::scene::reported(built.error()).dump();
    EXPECT_TRUE(found->message.starts_with("bind same produced 2 bind_index entries")) << found->message;
    EXPECT_TRUE(found->message.ends_with("the runtime rejects duplicate bind_ids with QEN_ERR_INVALID_FORMAT; "
                                         "$.objects[0] binds it first"))
        << found->message;
    EXPECT_EQ(found->path, "$.objects[2].bind");
    EXPECT_EQ(found->object_index, 2u);
    EXPECT_EQ(found->property, "bind");
    EXPECT_EQ(found->file, files::display_path(dir_.scene_file()));
    ASSERT_TRUE(found->range.has_value());
    // On the third object's "bind" key.
    const std::size_t at = text.rfind("\"bind\"");
    const std::string_view before = std::string_view(text).substr(0, at);
    const auto line = static_cast<std::uint32_t>(std::ranges::count(before, '\n'));
    EXPECT_EQ(found->range->start.line, line);
}

}  // namespace
}  // namespace qenc::scene
