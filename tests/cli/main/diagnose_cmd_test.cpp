// The diagnose loop through its library API: scenes share the process-wide
// image cache, and each scene's list is what its entry point returns.

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/files.hpp"

#include "compiler/image/image_fixtures.hpp"
#include "image/encode_cache.hpp"
#include "main/diagnose_cmd.hpp"
#include "diagnose/build.hpp"
#include "support/bytes_read.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

using qenc::test::TempDir;

// Runs the diagnose functions directly in the test process and checks both their results and the
// work they save. Lists from diagnose_scenes are compared, through reported(), with lists gathered
// scene by scene, in order. Savings are seen from outside: the miss counter of the shared image
// cache shows whether a picture was encoded again, and the count of bytes read by the process
// shows whether the components file was read again. Both counters cover the whole process, so the
// tests compare values taken before and after a call.
void write_picture(const TempDir& dir, std::string_view name, std::uint8_t shade) {
    dir.write(name, image::testing::solid_png(16, 16, shade));
}

// Draws the same picture twice in one scene. The doubled braces are how fmt writes a literal
// brace; only the two single pairs are filled with the picture's name.
std::string scene_drawing(std::string_view picture) {
    return fmt::format(R"({{"screen": "s", "w": 64, "h": 64, "objects": [
        {{"type": "image", "x": 0, "y": 0, "w": 16, "h": 16, "image": "{}"}},
        {{"type": "image", "x": 20, "y": 0, "w": 16, "h": 16, "image": "{}"}}]}})",
                       picture, picture);
}

TEST(DiagnoseScenes, TheSecondSceneDrawingAnImageDoesNotEncodeItAgain) {
    TempDir dir;
    write_picture(dir, "shared.png", 0x40);
    write_picture(dir, "other.png", 0xC0);
    const Path first = dir.write("first.json", scene_drawing("shared.png"));
    const Path second = dir.write("second.json", scene_drawing("shared.png"));
    const Path third = dir.write("third.json", scene_drawing("other.png"));
    const auto profile = profile::Profile::default_host(profile::PixelFormat::Rgb565);
    // The scene list is empty because this test passes each scene to diagnose_one_scene itself;
    // the context only supplies the shared settings.
    const DiagnoseContext context{{}, profile, lower::SlotLimits{}, std::nullopt, {}};

    // Clearing comes before the first count, because an entry left by an earlier test in the same
    // process could spare the first scene its miss.
    image::ENCODE_CACHE.clear();
    const std::uint64_t before = image::ENCODE_CACHE.misses();
    EXPECT_TRUE(diagnose_one_scene(first, context).empty());
    const std::uint64_t after_first = image::ENCODE_CACHE.misses();
    // At least one miss is required, not an exact number. What matters is that the second scene
    // adds none to it.
    EXPECT_GE(after_first, before + 1);
    EXPECT_TRUE(diagnose_one_scene(second, context).empty());
    EXPECT_EQ(image::ENCODE_CACHE.misses(), after_first);
    // Another picture is encoded: the count above would have seen a second encode.
    EXPECT_TRUE(diagnose_one_scene(third, context).empty());
    EXPECT_GT(image::ENCODE_CACHE.misses(), after_first);
}

TEST(DiagnoseScenes, EachSceneIsItsEntryPointsListInOrder) {
    TempDir dir;
    const Path warned = dir.write("warned.json", R"({"screen": "s", "w": 64, "h": 64, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 16, "h": 16}]})");
    const Path broken = dir.write("broken.json", R"({"screen": "s", "w": 0, "h": 64, "objects": []})");
    // Never written, so the list includes a scene whose file cannot be read.
    const Path missing = dir / "missing.json";
    const auto profile = profile::Profile::default_host(profile::PixelFormat::Rgb565);
    const lower::SlotLimits limits{};
    // The broken scene stands first and last, so the result has to repeat its findings and follow
    // the order given; merging duplicates or sorting would show.
    const std::vector<Path> scenes = {broken, missing, warned, broken};
    const DiagnoseContext context{scenes, profile, limits, std::nullopt, {}};

    helpers::Diagnostics expected;
    for (const Path& scene : scenes) {
        const auto one = project::diagnose_scene_file_with_profile(scene, profile, limits);
        // A scene without findings would add nothing to the expected list, and its place in the
        // order would go unchecked.
        ASSERT_FALSE(one.empty()) << scene;
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(qenc::test::scene::reported(diagnose_scenes(context)), qenc::test::scene::reported(expected));
}

TEST(DiagnoseScenes, TheComponentsFolderIsReadOnceForAllScenes) {
    // Whitespace makes the component file large enough that a read per
    // scene shows in the bytes the process reads.
    constexpr std::size_t kComponentBytes = 4u << 20;
    constexpr int kScenes = 4;
    TempDir dir;
    std::filesystem::create_directory(dir / "components");
    // JSON allows whitespace before the value, so the padding changes the size of the file and not
    // its meaning.
    dir.write("components/box.json", std::string(kComponentBytes, ' ') +
                                         R"({"objects": [{"type": "rect", "x": 0, "y": 0, "w": 8, "h": 8,
                                             "bg_color": "#FF0000"}]})");
    std::vector<Path> scenes;
    for (int k = 0; k < kScenes; ++k) {
        scenes.push_back(dir.write(fmt::format("s{}.json", k),
                                   R"({"screen": "s", "w": 64, "h": 64, "objects": [{"use": "box", "x": 0, "y": 0}]})"));
    }
    const auto profile = profile::Profile::default_host(profile::PixelFormat::Rgb565);
    const DiagnoseContext context{scenes, profile, lower::SlotLimits{}, dir / "components", {}};
    const auto before = qenc::test::bytes_read_so_far();
    // Without a first count there is nothing to compare, so the test is skipped, not failed.
    if (!before) GTEST_SKIP() << "this kernel does not count the bytes a process reads";
    const helpers::Diagnostics found = diagnose_scenes(context);
    const auto after = qenc::test::bytes_read_so_far();
    EXPECT_FALSE(diagnostics::has_error(found)) << qenc::test::scene::reported(found).dump();
    ASSERT_TRUE(after);
    // One read of the component file is 4 MiB, and 1 MiB is left for everything else, a limit of
    // 5242880 bytes. Two reads would already make 8388608, and one for each scene 16 MiB.
    EXPECT_LT(*after - *before, kComponentBytes + (1u << 20));
    // Each scene still gets what diagnosing it alone gives.
    helpers::Diagnostics alone;
    // Runs after the second count was taken, because these calls may read the component file again
    // and would spoil the measurement.
    for (const Path& scene : scenes) {
        const helpers::Diagnostics one = diagnose_one_scene(scene, context);
        alone.insert(alone.end(), one.begin(), one.end());
    }
    EXPECT_EQ(qenc::test::scene::reported(found), qenc::test::scene::reported(alone));
}

// The scene itself is well formed and only uses the component, so the finding has to name the
// component's file and a place inside it.
TEST(DiagnoseScenes, AFaultyComponentFileIsReportedInThatFile) {
    TempDir dir;
    // The definition wrapped in the component's name, as in a scene's "components".
    const Path tile = dir.write("components/tile.json", R"({"tile": {"objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 8, "h": 8, "bg_color": "#FF0000"}]}})");
    const Path scene = dir.write("s.json", R"({"screen": "s", "w": 64, "h": 64, "objects": [{"use": "tile"}]})");
    const auto profile = profile::Profile::default_host(profile::PixelFormat::Rgb565);
    const std::vector<Path> scenes = {scene};
    const DiagnoseContext context{scenes, profile, lower::SlotLimits{}, dir / "components", {}};
    const helpers::Diagnostics found = diagnose_one_scene(scene, context);
    // Looks the finding up by its code, so other findings may come before or after it without
    // breaking the test.
    const auto at = std::ranges::find(found, std::string_view("QENC-RS-COMPONENTS"), &diagnostics::Diagnostic::code);
    ASSERT_NE(at, found.end()) << qenc::test::scene::reported(found).dump();
    EXPECT_EQ(at->message, "$.tile: key is not supported by a component declaration");
    EXPECT_EQ(at->path, "$.tile");
    EXPECT_EQ(at->file, files::display_path(tile));
    // Lines and columns count from zero and the end is exclusive. In {"tile" the brace is column 0
    // and the quote column 1, so 2 to 6 covers the four letters without their quotes.
    EXPECT_EQ(at->range, (diagnostics::Range{{0, 2}, {0, 6}}));
    // The likely cause, said in the author's terms, rather than a key it
    // might have been meant as.
    ASSERT_EQ(at->suggestions.size(), 1u);
    EXPECT_EQ(at->suggestions[0].title,
              "The file holds the definition itself ({\"params\": ..., \"objects\": ...}), not wrapped in \"tile\"");
}

}  // namespace
}  // namespace qenc::cli
