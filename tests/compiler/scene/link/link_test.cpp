// The linked compile of scene files written in the tests: phases, goto
// checks, the registry in front of every scene, resource id ranges and the
// mapping of diagnostics back to authored objects.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/anim_fixtures.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "core/files.hpp"
#include "core/path_resolver.hpp"
#include "font/manager.hpp"
#include "image/encode_cache.hpp"
#include "diagnose/build.hpp"
#include "scene/link/link.hpp"
#include "scene/mod/build.hpp"
#include "support/bytes_read.hpp"
#include "support/closed_folder.hpp"
#include "support/font_scene.hpp"
#include "support/scene.hpp"

namespace qenc::scene {
namespace {

using diagnostics::Diagnostic;

// A scene of the event tables: its objects, and its "components" and
// "actions" when not empty.
struct EventRow {
    std::string_view label;
    std::string_view objects;
    std::string_view components;
    std::string_view actions;
};

// The errors of `list`, in order.
helpers::Diagnostics errors_in(const helpers::Diagnostics& list) {
    helpers::Diagnostics out;
    std::ranges::copy_if(list, std::back_inserter(out),
                         [](const Diagnostic& d) { return d.severity == diagnostics::Severity::Error; });
    return out;
}

class LinkTest : public ::testing::Test {
protected:
    LinkTest() : profile_(profile::Profile::default_host(profile::PixelFormat::Rgb565)) {
        dir_.write("pic.png", image::testing::solid_png(4, 4, 0xC0));
    }

    // Writes `name` holding a 64 x 32 scene with the test font and `objects`.
    std::filesystem::path scene_file(std::string_view name, std::string_view objects,
                                     std::string_view screen = "main") const {
        const std::string text =
            fmt::format(R"({{"screen": "{}", "w": 64, "h": 32, "objects": {}}})", screen, objects);
        return dir_.write(name, json::to_pretty(dir_.with_test_font(text)));
    }
    // "other.json", whose image and font give a linked compile registry
    // objects in front of the other scene's own.
    std::filesystem::path carriers_scene() const {
        return scene_file("other.json",
                          R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"},
                              {"type": "label", "x": 0, "y": 8, "w": 40, "h": 12, "text": "hi",
                               "fg_color": "#FFFFFF"}])",
                          "other");
    }
    // Writes `row` as "shown.json", with the test font.
    std::filesystem::path event_scene(const EventRow& row) const {
        json::Value scene = dir_.with_test_font(
            fmt::format(R"({{"screen": "shown", "w": 64, "h": 32, "objects": {}}})", row.objects));
        if (!row.components.empty()) scene["components"] = qenc::test::scene::value(row.components);
        if (!row.actions.empty()) scene["actions"] = qenc::test::scene::value(row.actions);
        return dir_.write("shown.json", json::to_pretty(scene));
    }
    std::expected<LinkedScenes, helpers::Diagnostics> link(const std::vector<std::filesystem::path>& paths,
                                                           const std::optional<std::filesystem::path>& components = {}) {
        return link_scene_files(paths, components, profile_, BuildOptions{.limits = limits_});
    }

    qenc::test::FontSceneDir dir_;
    profile::Profile profile_;
    lower::SlotLimits limits_;
};

TEST_F(LinkTest, NoSceneGivesNothingAndNoDiagnostics) {
    const auto linked = link({});
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->outputs.empty());
    EXPECT_TRUE(linked->warnings.empty());
}

TEST_F(LinkTest, ASingleSceneIsBuiltAsItIsWithoutRegistry) {
    const auto path = scene_file("one.json", R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"}])");
    const auto linked = link({path});
    ASSERT_TRUE(linked) << qenc::test::scene::reported(linked.error()).dump();
    ASSERT_EQ(linked->outputs.size(), 1u);
    const BuildOutput& out = linked->outputs[0];
    EXPECT_EQ(out.scene_id, 0);
    EXPECT_EQ(out.objects.size(), 0u);
    EXPECT_EQ(out.report_counts.commands, 1u);  // no registry object was lowered in front
    ASSERT_FALSE(out.resources.empty());
    for (const auto& [id, meta] : out.resources[0].entries) EXPECT_EQ(id, 1u);
}

TEST_F(LinkTest, ScenesShareTheRegistryAndNumberTheirResourcesApart) {
    const auto a = scene_file("a.json", R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"}])", "a");
    const auto b = scene_file("b.json", R"([{"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "hi"}])", "b");
    const auto linked = link({a, b});
    ASSERT_TRUE(linked) << qenc::test::scene::reported(linked.error()).dump();
    ASSERT_EQ(linked->outputs.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const BuildOutput& out = linked->outputs[k];
        EXPECT_EQ(out.scene_id, k);
        // Both scenes carry the image and the one font pack.
        std::size_t fonts = 0;
        bool image = false;
        for (const CompiledResource& resource : out.resources) {
            if (resource.name.ends_with(".qfb")) ++fonts;
            for (const auto& [id, meta] : resource.entries) {
                image = true;
                EXPECT_GE(id, k * 65536 + 1) << resource.name;
                EXPECT_LT(id, (k + 1) * 65536) << resource.name;
            }
        }
        EXPECT_EQ(fonts, 1u) << k;
        EXPECT_TRUE(image) << k;
    }
    // Both scenes request the same characters of the one font, so their packs are the same bytes.
    const auto font_of = [](const BuildOutput& out) {
        for (const CompiledResource& resource : out.resources) {
            if (resource.name.ends_with(".qfb")) return resource.bytes;
        }
        return std::vector<std::uint8_t>{};
    };
    EXPECT_EQ(font_of(linked->outputs[0]), font_of(linked->outputs[1]));
}

TEST_F(LinkTest, GotoTargetsMustBeScenesOfThisCompile) {
    // The lint refuses what is no scene id at all; the link checks the ids
    // against the scenes of this compile.
    const auto a = scene_file("a.json", R"([{"type": "button", "x": 0, "y": 0, "w": 20, "h": 10, "events": [
        {"event": "click", "action": "goto", "scene": 1},
        {"event": "click", "action": "goto", "scene": 2}]},
        {"type": "button", "x": 0, "y": 20, "w": 20, "h": 10, "events": [
        {"event": "click", "action": "goto", "scene": 65535}]}])", "a");
    const auto b = scene_file("b.json", "[]", "b");
    const auto linked = link({a, b});
    ASSERT_TRUE(linked) << qenc::test::scene::reported(linked.error()).dump();
    std::vector<std::tuple<std::string, std::uint32_t, std::string>> gotos;
    for (const Diagnostic& d : linked->warnings) {
        if (d.code != "QENC-RS-GOTO-SCENE-UNKNOWN") continue;
        ASSERT_TRUE(d.path && d.object_index);
        gotos.emplace_back(*d.path, *d.object_index, d.message);
        EXPECT_EQ(d.severity, diagnostics::Severity::Warning);
        EXPECT_EQ(d.file, files::display_path(a));
        EXPECT_EQ(d.property, "events");
    }
    const std::vector<std::tuple<std::string, std::uint32_t, std::string>> expected = {
        {"$.objects[0].events[1].scene", 0,
         "goto target Number(2) does not exist in this compile (valid scene ids: 0..1)"},
        {"$.objects[1].events[0].scene", 1,
         "goto target Number(65535) does not exist in this compile (valid scene ids: 0..1)"},
    };
    EXPECT_EQ(gotos, expected);
}

TEST_F(LinkTest, EveryFailingFileIsReportedUnderItsName) {
    const auto good = scene_file("good.json", "[]");
    const auto lint = dir_.write("lint.json", R"({"screen": "x", "w": 64, "h": 32, "objects": [{"type": "rectangel"}]})");
    const auto missing = dir_.dir() / "missing.json";
    const auto folder = dir_.dir() / "folder.json";
    std::filesystem::create_directories(folder);
    // More runtime image targets than the target takes: a build error of
    // this scene alone.
    const auto build = scene_file("build.json", R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4,
        "image": "pic.png", "bind": "photo"}])");
    limits_.max_dynamic_image_targets = 0;

    const auto linked = link({missing, good, lint, folder, build});
    ASSERT_FALSE(linked);
    std::set<std::string> failed;
    for (const Diagnostic& d : linked.error()) {
        if (d.severity != diagnostics::Severity::Error) continue;
        ASSERT_TRUE(d.file) << d.code << " " << d.message;
        failed.insert(*d.file);
    }
    // The build of the last file runs only once every file read, merged and
    // linted; a read failure ends the run at the first gate.
    EXPECT_EQ(failed, (std::set<std::string>{files::display_path(missing), files::display_path(lint),
                                             files::display_path(folder)}));

    const auto built = link({good, build});
    ASSERT_FALSE(built);
    for (const Diagnostic& d : built.error()) {
        if (d.severity == diagnostics::Severity::Error) {
            EXPECT_EQ(d.file, files::display_path(build)) << d.message;
        }
    }

    // The components merge names the scene it could not merge into.
    const auto components = dir_.dir() / "components";
    dir_.write("components/bad.json", "{");
    const auto merged = link({good}, components);
    ASSERT_FALSE(merged);
    ASSERT_FALSE(merged.error().empty());
    for (const Diagnostic& d : merged.error()) EXPECT_TRUE(d.file) << d.code << " " << d.message;
}

TEST_F(LinkTest, BuildDiagnosticsPointAtTheAuthoredObjectsAndFile) {
    const auto a = scene_file("a.json", R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"}])", "a");
    // Object 1 names an action target bind nobody registers: a lowering error.
    const auto b = scene_file("b.json", R"([
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"},
        {"type": "button", "x": 0, "y": 0, "w": 20, "h": 10,
         "events": [{"event": "click", "action": "set_value", "target": "nobody", "value": 1}]}])", "b");
    const auto linked = link({a, b});
    ASSERT_FALSE(linked);
    bool seen = false;
    for (const Diagnostic& d : linked.error()) {
        if (d.severity != diagnostics::Severity::Error) continue;
        seen = true;
        EXPECT_EQ(d.file, files::display_path(b)) << d.message;
        if (d.object_index) {
            EXPECT_EQ(*d.object_index, 1u) << d.message;
        }
        if (d.path) {
            EXPECT_TRUE(d.path->starts_with("$.objects[1]")) << *d.path;
        }
        EXPECT_EQ(d.message.find("$.objects[2]"), std::string::npos) << d.message;
    }
    EXPECT_TRUE(seen) << qenc::test::scene::reported(linked.error()).dump();
}

// A picture only a.json names, missing: said once, in a.json at the object
// that names it; the copies the compile shares with every scene say nothing
// more.
TEST_F(LinkTest, AMissingImageIsReportedOnceAtTheObjectThatNamesIt) {
    const auto a = scene_file("a.json", R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "gone.png"}])", "a");
    const auto b = scene_file("b.json", R"([{"type": "rect", "x": 0, "y": 0, "w": 4, "h": 4, "bg_color": "#FF0000"}])", "b");
    const auto linked = link({a, b});
    ASSERT_FALSE(linked);
    std::vector<Diagnostic> errors;
    for (const Diagnostic& d : linked.error()) {
        if (d.severity == diagnostics::Severity::Error) errors.push_back(d);
    }
    ASSERT_EQ(errors.size(), 1u) << qenc::test::scene::reported(linked.error()).dump();
    EXPECT_EQ(errors[0].file, files::display_path(a));
    EXPECT_EQ(errors[0].object_index, 0u);
    EXPECT_TRUE(errors[0].path && errors[0].path->starts_with("$.objects[0]")) << errors[0].message;
    EXPECT_TRUE(errors[0].range.has_value()) << errors[0].message;
}

// A font one screen names for one of its labels, missing or cut short: said
// once, in that screen at the object's "font", its path as it resolves from
// that screen's folder. The other screens, which carry the font only for
// the compile's shared resources, do not repeat it, nor join their folder
// to the path again.
TEST_F(LinkTest, AFontFaultIsSaidOnceAtTheObjectThatNamesIt) {
    std::vector<std::uint8_t> font = qenc::test::text_font_bytes();
    font.resize(12);
    dir_.write("fonts/cut.ttf", font);
    struct Case {
        const char* name;
        const char* font;  // as screens/a.json names it
    };
    const Case cases[] = {{"missing", "../fonts/digit.ttf"}, {"cut short", "../fonts/cut.ttf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string label = R"({"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "21")";
        const auto a = scene_file("screens/a.json",
                                  fmt::format(R"([{}, "font": "{}", "font_size": 12}}, {}}}])", label, c.font, label),
                                  "a");
        const auto b = scene_file("screens/b.json", fmt::format("[{}}}]", label), "b");
        const auto cc = scene_file("screens/c.json", fmt::format("[{}}}]", label), "c");
        const auto linked = link({a, b, cc});
        ASSERT_FALSE(linked);
        std::vector<Diagnostic> errors;
        for (const Diagnostic& d : linked.error()) {
            if (d.severity == diagnostics::Severity::Error) errors.push_back(d);
        }
        ASSERT_EQ(errors.size(), 1u) << qenc::test::scene::reported(linked.error()).dump();
        const Diagnostic& d = errors[0];
        EXPECT_EQ(d.code, "QENC-RS-FONT");
        EXPECT_EQ(d.file, files::display_path(a));
        EXPECT_EQ(d.path, "$.objects[0].font");
        EXPECT_EQ(d.object_index, 0u);
        EXPECT_TRUE(d.range.has_value()) << d.message;
        const std::filesystem::path as_resolved = files::PathResolver().resolve(dir_.dir() / "screens" / c.font);
        EXPECT_NE(d.message.find(files::display_path(as_resolved)), std::string::npos) << d.message;
        EXPECT_EQ(d.message.find("screens/screens"), std::string::npos) << d.message;
    }
}

// Every scene carries every scene's pictures, hidden, so that all request
// the same resources; a scene plays only the animations of its own objects.
// Five screens of one animation each pass a limit of four players, and each
// reports the players and frame bytes it has alone; so does the screen
// without any.
TEST_F(LinkTest, EachSceneCountsOnlyTheAnimationsOfItsOwnObjects) {
    std::vector<std::filesystem::path> paths;
    for (int k = 0; k < 5; ++k) {
        const auto level = static_cast<std::uint8_t>(0x20 + k * 0x30);
        dir_.write(fmt::format("anim{}.gif", k),
                   image::testing::write_gif_anim(16, 16, {{level, 0, 0}, {0, level, 0}},
                                                  {image::testing::gif_fill(16, 16, 0), image::testing::gif_fill(16, 16, 1)}));
        paths.push_back(scene_file(fmt::format("s{}.json", k),
                                   fmt::format(R"([{{"type": "image", "x": 0, "y": 0, "w": 16, "h": 16, "image": "anim{}.gif"}}])", k),
                                   fmt::format("s{}", k)));
    }
    paths.push_back(scene_file("still.json", R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"}])",
                               "still"));
    ASSERT_EQ(profile_.animation_max_players, 4u);
    const auto linked = link(paths);
    ASSERT_TRUE(linked) << qenc::test::scene::reported(linked.error()).dump();
    ASSERT_EQ(linked->outputs.size(), paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        SCOPED_TRACE(paths[k].filename().string());
        const auto alone = build_scene_file_with_opts(paths[k], profile_, BuildOptions{.limits = limits_});
        ASSERT_TRUE(alone) << qenc::test::scene::reported(alone.error()).dump();
        const ReportCounts& counts = linked->outputs[k].report_counts;
        EXPECT_EQ(counts.animation_players, alone->report_counts.animation_players);
        EXPECT_EQ(counts.animation_frame_bytes, alone->report_counts.animation_frame_bytes);
        EXPECT_EQ(counts.animation_players, k < 5 ? 1u : 0u);
    }
    // A limit of one player still holds each screen: one animation each.
    profile_.animation_max_players = 1;
    profile_.animation_frame_budget_bytes = linked->outputs[0].report_counts.animation_frame_bytes;
    const auto tight = link(paths);
    EXPECT_TRUE(tight) << qenc::test::scene::reported(tight.error()).dump();
}

TEST_F(LinkTest, TwentyScenesEncodeEachImageAndBuildEachFontPackOnce) {
    for (int k = 0; k < 4; ++k) {
        dir_.write(fmt::format("pic{}.png", k), image::testing::solid_png(8, 8, static_cast<std::uint8_t>(0x30 + k * 0x20)));
    }
    std::vector<std::filesystem::path> paths;
    for (int s = 0; s < 20; ++s) {
        std::string objects = "[";
        for (int i = 0; i < 4; ++i) {
            objects += fmt::format(R"({{"type": "image", "x": {}, "y": 0, "w": 8, "h": 8, "image": "pic{}.png"}},)",
                                   i * 10, (s + i) % 4);
        }
        objects += fmt::format(R"({{"type": "label", "x": 0, "y": 10, "w": 60, "h": 12, "text": "s{}"}},
            {{"type": "label", "x": 0, "y": 20, "w": 60, "h": 16, "text": "t{}", "font_size": 12}}])",
                               s, s);
        paths.push_back(scene_file(fmt::format("scene{}.json", s), objects, fmt::format("scene{}", s)));
    }
    image::ENCODE_CACHE.clear();
    font::clear_font_pack_cache();
    const std::uint64_t encodes = image::ENCODE_CACHE.misses();
    const std::uint64_t packs = font::font_pack_cache_misses();
    const auto linked = link(paths);
    ASSERT_TRUE(linked) << qenc::test::scene::reported(linked.error()).dump();
    EXPECT_EQ(linked->outputs.size(), 20u);
    EXPECT_EQ(image::ENCODE_CACHE.misses() - encodes, 4u);
    EXPECT_EQ(font::font_pack_cache_misses() - packs, 2u);
}

// Every scene names the same picture and the test font: the linked compile
// (registry and builds) and the packing of the files each resolve those two
// files once for the whole run, not once per scene. (The same text in every
// scene: packed without a registry, scenes share a font only so.)
TEST_F(LinkTest, ScenesSharingFilesResolveEachOncePerRun) {
    std::vector<std::filesystem::path> paths;
    for (int s = 0; s < 6; ++s) {
        paths.push_back(scene_file(fmt::format("scene{}.json", s),
                                   fmt::format(R"([{{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"}},
                                       {{"type": "label", "x": 0, "y": 10, "w": 60, "h": 12, "text": "ab"}}])"),
                                   fmt::format("scene{}", s)));
    }
    const struct {
        const char* road;
        std::function<bool()> run;
    } roads[] = {
        {"linked compile", [&] { return compile_scene_files_with_components_deployable_opts(paths, std::nullopt, profile_, {}).has_value(); }},
        {"packing", [&] {
             const auto packed = pack_scene_files_with_deployable_opts(paths, profile_, {});
             if (!packed) ADD_FAILURE() << qenc::test::scene::reported(packed.error()).dump();
             return packed.has_value();
         }},
    };
    for (const auto& road : roads) {
        const std::uint64_t before = files::path_resolutions();
        EXPECT_TRUE(road.run()) << road.road;
        EXPECT_LE(files::path_resolutions() - before, 2u) << road.road;
    }
}

TEST_F(LinkTest, PackingSceneFilesBuildsEachOnItsOwn) {
    // Without a registry, the scenes share fonts only by asking for the same characters.
    const auto a = scene_file("a.json", R"([{"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "ab"}])", "a");
    const auto b = scene_file("b.json", R"([{"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "ba"}])", "b");
    const std::vector<std::filesystem::path> both = {a, b};
    const auto packed = pack_scene_files_with_deployable_opts(both, profile_, {.build = {.limits = limits_}, .deployable = true});
    ASSERT_TRUE(packed) << qenc::test::scene::reported(packed.error()).dump();
    EXPECT_EQ(packed->scene_count, 2u);
    EXPECT_EQ(packed->outputs[1].scene_id, 1);
    EXPECT_EQ(packed->descriptors.size(), 2u);

    // Every file is built; the errors come in scene order.
    const auto lint = dir_.write("lint.json", R"({"screen": "x", "w": 64, "h": 32, "objects": [{"type": "rectangel"}]})");
    const auto missing = dir_.dir() / "missing.json";
    const std::vector<std::filesystem::path> failing = {lint, a, missing};
    const auto refused =
        pack_scene_files_with_deployable_opts(failing, profile_, {.build = {.limits = limits_}});
    ASSERT_FALSE(refused);
    std::vector<std::string> files;
    for (const Diagnostic& d : refused.error()) {
        if (d.severity == diagnostics::Severity::Error && d.file && (files.empty() || files.back() != *d.file)) {
            files.push_back(*d.file);
        }
    }
    EXPECT_EQ(files, (std::vector<std::string>{files::display_path(lint), files::display_path(missing)}));
}

// The "$.objects[N]" indices a diagnostic names: in its path, its object
// index and its message.
std::vector<std::uint64_t> named_object_indices(const Diagnostic& d) {
    std::vector<std::uint64_t> out;
    if (d.object_index) out.push_back(*d.object_index);
    static const std::regex reference(R"(\$\.objects\[\+?(\d+)\])");
    for (const std::string* text : {&d.message, d.path ? &*d.path : nullptr}) {
        if (text == nullptr) continue;
        for (std::sregex_iterator it(text->begin(), text->end(), reference), end; it != end; ++it) {
            out.push_back(std::stoull((*it)[1].str()));
        }
    }
    return out;
}

// Objects the frontend makes (composite parts, list rows, component members)
// are reported on the authored object behind them, and a scene reports the
// same whether it is built alone or linked behind the shared registry.
TEST_F(LinkTest, MadeObjectsAreReportedOnTheAuthoredObjectAlikeInBuildDiagnoseAndLink) {
    struct Row {
        std::string_view label;
        std::string_view objects;
        std::string_view components;  // the scene's "components", or empty
        std::size_t authored;
        std::string_view code;        // a diagnostic the scene must report
    };
    const Row rows[] = {
        // Its shown label and its rows show a character the font lacks.
        {"dropdown parts", R"([{"type": "dropdown", "x": 0, "y": 0, "w": 60, "h": 16, "options": ["\u4e2d", "B"]}])",
         "", 1, "QENC-RS-TEXT-MISSING"},
        {"table cells", R"([{"type": "label", "x": 0, "y": 20, "w": 20, "h": 10, "text": "t", "fg_color": "#FFFFFF"},
            {"type": "table", "x": 0, "y": 0, "w": 30, "h": 20, "columns": ["Alphabet", "B"],
             "rows": [["1111111111", "2"]]}])",
         "", 2, "QENC-RS-INVALID-SIZE"},
        {"list rows", R"([{"type": "label", "x": 0, "y": 0, "w": 20, "h": 10, "text": "t", "fg_color": "#FFFFFF"},
            {"type": "list", "x": 0, "y": 0, "w": 60, "h": 30, "item_height": 10,
             "items": ["a", "b", "c", "d", "e", "f"]}])",
         "", 2, "QENC-RS-ROW-TEMPLATE"},
        {"component members", R"([{"type": "label", "x": 0, "y": 0, "w": 20, "h": 10, "text": "t", "fg_color": "#FFFFFF"},
            {"use": "pair", "x": 0, "y": 12}])",
         R"({"pair": {"objects": [
            {"type": "label", "x": 0, "y": 0, "w": 20, "h": 10, "text": "a", "fg_color": "#FFFFFF"},
            {"type": "label", "x": 0, "y": 10, "w": 20, "h": 10, "text": "b", "fg_color": "#FFFFFF", "bind": "b"}]}})",
         2, "QENC-RS-FONT-CHARSET"},
        // The shared font pack lacks this scene's character and the other's;
        // each scene hears only of its own.
        {"characters the font lacks", R"([{"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "a\u4e2d",
            "fg_color": "#FFFFFF"}])",
         "", 1, "QENC-RS-FONT-MISSING"},
    };
    // A second scene whose image and font give the linked compile registry
    // objects in front of the scene's own; its text holds a character the
    // font lacks too.
    const auto other = scene_file("other.json",
                                  R"([{"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"},
                                      {"type": "label", "x": 0, "y": 8, "w": 40, "h": 12, "text": "hi \u65e5",
                                       "fg_color": "#FFFFFF"}])",
                                  "other");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        json::Value scene = dir_.with_test_font(
            fmt::format(R"({{"screen": "made", "w": 64, "h": 32, "objects": {}}})", row.objects));
        if (!row.components.empty()) scene["components"] = qenc::test::scene::value(row.components);
        const auto path = dir_.write("made.json", json::to_pretty(scene));

        BuildOptions options;
        options.limits = limits_;
        const auto built = build_scene_file_with_opts(path, profile_, options);
        ASSERT_TRUE(built) << qenc::test::scene::reported(built.error()).dump();
        const auto linked = link({other, path});
        ASSERT_TRUE(linked) << qenc::test::scene::reported(linked.error()).dump();
        // Everything reported of this scene, whatever the other scene shares with it.
        const auto about_objects = [&](const helpers::Diagnostics& list) {
            helpers::Diagnostics out;
            for (const Diagnostic& d : list) {
                if (d.file == files::display_path(path)) out.push_back(d);
            }
            return out;
        };
        const helpers::Diagnostics from_link = about_objects(linked->warnings);
        // The header checks name the same authored objects too.
        const auto header_objects = [](const BuildOutput& output) {
            std::vector<std::optional<std::uint32_t>> out;
            for (const codegen::ObjectProps& entry : output.objects) out.push_back(entry.object_index);
            return out;
        };
        ASSERT_EQ(linked->outputs.size(), 2u);
        EXPECT_EQ(header_objects(linked->outputs[1]), header_objects(*built));

        EXPECT_EQ(qenc::test::scene::reported(from_link), qenc::test::scene::reported(about_objects(built->warnings)));
        // diagnose, and the editor service's compile-level pull that runs it, report the same.
        const helpers::Diagnostics diagnosed = project::diagnose_scene_file_with_profile(path, profile_, limits_);
        EXPECT_EQ(qenc::test::scene::reported(about_objects(diagnosed)),
                  qenc::test::scene::reported(about_objects(built->warnings)));
        EXPECT_TRUE(std::ranges::any_of(built->warnings, [&](const Diagnostic& d) { return d.code == row.code; }))
            << qenc::test::scene::reported(built->warnings).dump();
        for (const helpers::Diagnostics* list : std::initializer_list<const helpers::Diagnostics*>{&built->warnings, &from_link}) {
            for (const Diagnostic& d : *list) {
                for (const std::uint64_t index : named_object_indices(d)) {
                    EXPECT_LT(index, row.authored) << d.code << ": " << d.message;
                }
            }
        }
    }
}

// An event the lowering accepts finds the bind of the object it shows,
// whether its scene is built alone or linked behind the shared registry,
// and diagnose says the same: an entry without "action" (a toggle), an
// index a component wrote or one of a top-level action.
TEST_F(LinkTest, AnEventThatBuildsAloneLinksBesideAnotherScene) {
    const std::string_view panel = R"({"type": "container", "name": "panel", "x": 0, "y": 0, "w": 20, "h": 10,
                                       "bg_color": "#102030", "hidden": true})";
    const std::string button = R"({"type": "button", "name": "btn", "x": 30, "y": 0, "w": 20, "h": 10,
                                   "text": "go", "fg_color": "#FFFFFF"})";
    const std::string toggle = fmt::format(R"([{}, {{"type": "button", "x": 30, "y": 0, "w": 20, "h": 10,
        "bg_color": "#000000", "events": [{{"target_name": "panel"}}]}}])", panel);
    const std::string acted = fmt::format("[{}, {}]", panel, button);
    const EventRow rows[] = {
        {"an entry without action", toggle, "", ""},
        {"a component's button showing its label by index", R"([{"use": "card", "x": 0, "y": 0}])",
         R"({"card": {"objects": [
            {"type": "button", "x": 0, "y": 0, "w": 20, "h": 10, "text": "go", "fg_color": "#FFFFFF",
             "events": [{"event": "long", "action": "show", "target": 1}]},
            {"type": "label", "x": 0, "y": 12, "w": 20, "h": 10, "text": "hi", "fg_color": "#FFFFFF",
             "hidden": true}]}})",
         ""},
        {"a top-level action by index", acted, "", R"([{"src_name": "btn", "action": "show", "target": 0}])"},
    };
    const auto other = carriers_scene();
    const auto errors = [](const helpers::Diagnostics& list) {
        return qenc::test::scene::reported(errors_in(list)).dump();
    };
    for (const EventRow& row : rows) {
        SCOPED_TRACE(row.label);
        const auto path = event_scene(row);

        BuildOptions options;
        options.limits = limits_;
        const auto built = build_scene_file_with_opts(path, profile_, options);
        ASSERT_TRUE(built) << errors(built.error());
        for (const auto& paths : {std::vector{other, path}, std::vector{path, other}}) {
            const auto linked = link(paths);
            EXPECT_TRUE(linked) << errors(linked.error());
        }
        const helpers::Diagnostics diagnosed = project::diagnose_scene_file_with_profile(path, profile_, limits_);
        EXPECT_EQ(errors(diagnosed), "[]");
    }
}

// An event the lowering refuses for the object it addresses is said as it
// is said alone when its scene is linked behind the shared registry: the
// object by the index the author wrote, not its place behind the carriers;
// in the scene's own object, by name, in a component, in a top-level action.
TEST_F(LinkTest, ARefusedEventNamesTheObjectItsAuthorWroteBesideAnotherScene) {
    // A label without a colour bind, and a button.
    const std::string_view label = R"({"type": "label", "name": "lbl", "x": 0, "y": 0, "w": 20, "h": 10, "text": "hi",
                                       "fg_color": "#FFFFFF"})";
    const std::string_view button = R"({"type": "button", "name": "btn", "x": 30, "y": 0, "w": 20, "h": 10,
                                        "text": "go", "fg_color": "#FFFFFF"})";
    const std::string own = fmt::format(R"([{}, {{"type": "button", "x": 30, "y": 0, "w": 20, "h": 10,
        "bg_color": "#000000", "events": [{{"action": "set_color", "target": 0, "arg": "#FF0000"}}]}}])", label);
    const std::string named = fmt::format(R"([{}, {{"type": "button", "x": 30, "y": 0, "w": 20, "h": 10,
        "bg_color": "#000000", "events": [{{"action": "set_color", "target_name": "lbl", "arg": "#FF0000"}}]}}])",
                                          label);
    const std::string used = fmt::format(R"([{}, {{"use": "swatch", "x": 30, "y": 0}}])", label);
    const std::string acted = fmt::format("[{}, {}]", label, button);
    const EventRow rows[] = {
        {"the scene's own entry by index", own, "", ""},
        {"the scene's own entry by name", named, "", ""},
        {"a component's entry by index", used,
         R"({"swatch": {"objects": [{"type": "button", "w": 20, "h": 10, "bg_color": "#000000",
             "events": [{"action": "set_color", "target": 0, "arg": "#FF0000"}]}]}})",
         ""},
        {"a top-level action by index", acted, "", R"([{"src_name": "btn", "action": "set_color", "target": 0,
             "arg": "#FF0000"}])"},
    };
    const auto other = carriers_scene();
    for (const EventRow& row : rows) {
        SCOPED_TRACE(row.label);
        const auto path = event_scene(row);

        BuildOptions options;
        options.limits = limits_;
        const auto built = build_scene_file_with_opts(path, profile_, options);
        ASSERT_FALSE(built);
        const helpers::Diagnostics alone = errors_in(built.error());
        ASSERT_EQ(alone.size(), 1u) << qenc::test::scene::reported(alone).dump();
        EXPECT_TRUE(alone[0].message.ends_with(": target object 0 has no color bind for \"set_color\""))
            << alone[0].message;
        for (const auto& paths : {std::vector{other, path}, std::vector{path, other}}) {
            const auto linked = link(paths);
            ASSERT_FALSE(linked);
            EXPECT_EQ(qenc::test::scene::reported(errors_in(linked.error())), qenc::test::scene::reported(alone));
        }
        const helpers::Diagnostics diagnosed = project::diagnose_scene_file_with_profile(path, profile_, limits_);
        EXPECT_EQ(qenc::test::scene::reported(errors_in(diagnosed)), qenc::test::scene::reported(alone));
    }
}

TEST_F(LinkTest, ReadsTheComponentsFolderAndEachSceneOnce) {
    // Whitespace makes each file large enough that reading it again shows
    // in the bytes the process reads, far above the font's and picture's.
    constexpr std::size_t kComponentBytes = 4u << 20;
    constexpr std::size_t kSceneBytes = 1u << 20;
    constexpr int kScenes = 4;
    const std::filesystem::path folder = dir_.dir() / "components";
    std::filesystem::create_directory(folder);
    dir_.write("components/pair.json",
               std::string(kComponentBytes, ' ') +
                   R"({"objects": [{"type": "label", "x": 0, "y": 0, "w": 20, "h": 10, "text": "a",
                        "fg_color": "#FFFFFF"}]})");
    std::vector<std::filesystem::path> paths;
    for (int k = 0; k < kScenes; ++k) {
        const std::string text = json::to_pretty(dir_.with_test_font(fmt::format(
            R"({{"screen": "s{}", "w": 64, "h": 32, "objects": [{{"use": "pair", "x": 0, "y": {}}}]}})", k, k)));
        paths.push_back(dir_.write(fmt::format("s{}.json", k), std::string(kSceneBytes, ' ') + text));
    }
    const auto before = qenc::test::bytes_read_so_far();
    if (!before) GTEST_SKIP() << "this kernel does not count the bytes a process reads";
    const auto linked = link(paths, folder);
    const auto after = qenc::test::bytes_read_so_far();
    ASSERT_TRUE(linked) << qenc::test::scene::reported(linked.error()).dump();
    ASSERT_TRUE(after);
    // Once each, with 1 MiB to spare for the font, the picture and whatever
    // else is read on the way; a second read of anything would cross it.
    EXPECT_LT(*after - *before, kComponentBytes + kScenes * kSceneBytes + (1u << 20));
}

// Run by the user nobody in a project below a folder that user may not
// search, a linked compile gives what it gives with that folder searchable:
// the same bundle, and the same picture and font files named for the
// reports.
TEST(LinkBelowAClosedFolder, GivesTheBytesItGivesWhereTheFolderCanBeSearched) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can build as another user here";
    const qenc::test::ClosedFolder project;
    const std::vector<std::filesystem::path> scenes = qenc::test::write_linked_scenes(project);
    // The files the reports name, then the bundle.
    const auto compile = [&] {
        const auto packed = compile_scene_files_with_components_deployable_opts(
            scenes, std::nullopt, profile::Profile::default_host(profile::PixelFormat::Rgb565), {});
        if (!packed) return "failed: " + qenc::test::scene::reported(packed.error()).dump();
        std::string out = "built\n";
        for (const BuildOutput& scene : packed->outputs) {
            for (const CompiledResource& member : scene.resources) {
                if (member.meta) out += member.meta->source_path + "\n";
                for (const auto& [id, meta] : member.entries) out += meta.source_path + "\n";
            }
        }
        return out + std::string(packed->bundle.begin(), packed->bundle.end());
    };
    const std::string searchable = project.as_nobody(true, compile);
    const std::string closed = project.as_nobody(false, compile);
    ASSERT_TRUE(searchable.starts_with("built\n")) << searchable;
    ASSERT_TRUE(closed.starts_with("built\n")) << closed;
    // The reports name a picture by its canonical name in both.
    const std::string logo = std::filesystem::canonical(project.project() / "assets/logo.png").string();
    EXPECT_NE(searchable.find("\n" + logo + "\n"), std::string::npos);
    EXPECT_TRUE(closed == searchable) << "the outputs differ";
}

TEST(RemapRegistryDiagnostics, MovesAuthoredReportsAndDropsRegistryLocations) {
    struct Row {
        std::optional<std::string> path;
        std::optional<std::uint32_t> index;
        std::string message;
        std::optional<std::string> want_path;
        std::optional<std::uint32_t> want_index;
        std::string want_message;
        bool keeps_property;
    };
    const Row rows[] = {
        {"$.objects[5].x", 5, "at $.objects[5] and $.objects[5].y, near $.objects[15]", "$.objects[2].x", 2,
         "at $.objects[2] and $.objects[2].y, near $.objects[12]", true},
        {"$.objects[1].x", 1, "at $.objects[1]", std::nullopt, std::nullopt, "at $.objects[1]", false},
        {"$.objects[+3]", 3, "$.objects[3]!", "$.objects[0]", 0, "$.objects[0]!", true},
        {"$.objects[18446744073709551616]", 7, "m", "$.objects[18446744073709551616]", 4, "m", true},
        {"$.objects[]", std::nullopt, "m", "$.objects[]", std::nullopt, "m", true},
        {"$.objects[4", 2, "m", "$.objects[4", std::nullopt, "m", true},
        {"$.screen_bg", std::nullopt, "$.objects[9]", "$.screen_bg", std::nullopt, "$.objects[6]", true},
        {std::nullopt, 9, "$.objects[9]", std::nullopt, 6, "$.objects[6]", true},
        {std::nullopt, std::nullopt, "$.objects[10]: at $.objects[2], $.objects[x] and $.objects[3", std::nullopt,
         std::nullopt, "$.objects[7]: at $.objects[2], $.objects[x] and $.objects[3", true},
    };
    for (const Row& row : rows) {
        Diagnostic d = Diagnostic::error("X", row.message);
        d.path = row.path;
        d.object_index = row.index;
        d.property = "x";
        std::vector<Diagnostic> list{d};
        remap_registry_diagnostics(list, 3);
        const std::string label = row.path.value_or("(none)");
        EXPECT_EQ(list[0].path, row.want_path) << label;
        EXPECT_EQ(list[0].object_index, row.want_index) << label;
        EXPECT_EQ(list[0].message, row.want_message) << label;
        EXPECT_EQ(list[0].property.has_value(), row.keeps_property) << label;
    }
}

}  // namespace
}  // namespace qenc::scene
