// The build driver in process: the files it leaves and the text it prints,
// when everything works and when one of its files cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "main/build_cmd.hpp"
#include "main/target.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::cli {
namespace {

using qenc::test::TempDir;

// One rect with a colour, one without: the second builds with a warning.
constexpr const char* kWarningScene = R"({"screen": "Warn", "w": 100, "h": 60, "objects": [
    {"type": "rect", "name": "box", "x": 0, "y": 0, "w": 60, "h": 12, "bg_color": "#FF0000"},
    {"type": "rect", "name": "empty", "x": 10, "y": 20, "w": 60, "h": 12}]})";

std::set<std::string> files_in(const std::filesystem::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) out.insert(entry.path().filename().string());
    return out;
}

struct CommandRun {
    std::expected<void, DriverError> result;
    std::string out, err;
};

CommandRun run(const Commands::Build& args) {
    auto profile = resolve_target_profile(args.target);
    EXPECT_TRUE(profile.has_value());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CommandRun r{build_scene_command(args, *profile), {}, {}};
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

Commands::Build args_for(const std::filesystem::path& scene, const std::filesystem::path& out) {
    Commands::Build args;
    args.scene = scene;
    args.output = out;
    return args;
}

TEST(BuildCommand, WarningsOnStderrAndOneUsageLineOnStdout) {
    TempDir dir;
    const auto out = dir / "out";
    const CommandRun r = run(args_for(dir.write("scene.json", kWarningScene), out));
    ASSERT_TRUE(r.result.has_value()) << r.result.error().message;
    EXPECT_NE(r.err.find("\"QENC-RS-EMPTY-VISUAL\""), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.starts_with("qenc: resource-usage scene=warn ")) << r.out;
    EXPECT_TRUE(r.out.ends_with(" reports=" + out.string() + "\n")) << r.out;
    EXPECT_EQ(files_in(out), (std::set<std::string>{"warn.qsb", "warn_binds.h", "warn_actions.h", "warn_objects.h",
                                                    "warn_templates.h", "warn.manifest.md", "warn.execution.json",
                                                    "warn.api.json"}));
}

// Every file of the folder, name to bytes.
std::map<std::string, std::string> contents(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

// A build that cannot write one of its files writes none: the files of an
// earlier build stay byte for byte, in a new folder nothing appears, no
// temporary file is left, and no usage line is printed. The warnings come
// before any file is written. Each blocker is a folder in the way, which
// fails for root as well.
TEST(BuildCommand, AFailedWriteLeavesEveryOutputAsItWas) {
    for (const char* blocked : {"warn.qsb", "warn_objects.h", "warn.manifest.md", "warn.api.json"}) {
        for (const bool earlier : {false, true}) {
            TempDir dir;
            const auto out = dir / "out";
            const auto scene = dir.write("scene.json", kWarningScene);
            std::map<std::string, std::string> before;
            if (earlier) {
                // An earlier build of another version of the scene.
                const auto old = dir.write("old/scene.json", R"({"screen": "Warn", "w": 90, "h": 50, "objects": [
                    {"type": "rect", "name": "box", "x": 0, "y": 0, "w": 50, "h": 10, "bg_color": "#00FF00"}]})");
                ASSERT_TRUE(run(args_for(old, out)).result.has_value());
                std::filesystem::remove(out / blocked);
                before = contents(out);
            }
            std::filesystem::create_directories(out / blocked);
            const CommandRun r = run(args_for(scene, out));
            ASSERT_FALSE(r.result.has_value()) << blocked;
            EXPECT_NE(r.result.error().message.find(blocked), std::string::npos) << r.result.error().message;
            EXPECT_EQ(contents(out), before) << blocked;
            EXPECT_EQ(files_in(out).size(), before.size() + 1) << "only the blocker besides: " << blocked;
            EXPECT_TRUE(std::filesystem::is_empty(out / blocked)) << "nothing written into the blocker";
            EXPECT_NE(r.err.find("QENC-RS-EMPTY-VISUAL"), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }
}

// The project's declared capacities are checked before anything exists,
// not even the output folder.
TEST(BuildCommand, RequirementsOverTheProjectLimitWriteNothing) {
    TempDir dir;
    dir.write("font.ttf", qenc::test::text_font_bytes());
    const auto scene = dir.write("scene.json", R"({"screen": "s", "w": 100, "h": 60, "font": "font.ttf",
        "default_font_size": 10, "objects": [
        {"type": "list", "name": "l", "x": 0, "y": 0, "w": 100, "h": 60, "bg_color": "#102030",
         "fg_color": "#FFFFFF", "item_height": 20, "items": ["a", "b"]}]})");
    auto args = args_for(scene, dir / "out");
    args.project_requirements.project_glyph_run_slots = 2;
    ASSERT_TRUE(run(args).result.has_value()) << "the two items' runs fit a limit of two";
    std::filesystem::remove_all(dir / "out");

    args.project_requirements.project_glyph_run_slots = 1;
    const CommandRun r = run(args);
    ASSERT_FALSE(r.result.has_value());
    EXPECT_TRUE(r.result.error().message.starts_with("Scene capacity check failed:\n")) << r.result.error().message;
    EXPECT_NE(r.result.error().message.find("scene needs 2, build limit is 1"), std::string::npos)
        << r.result.error().message;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_TRUE(r.out.empty());
}

// The bundle and its description are committed with the scene's files: a
// bundle that cannot be written leaves none of them.
TEST(BuildCommand, TheBundleIsCommittedWithTheScenesFiles) {
    TempDir dir;
    const auto out = dir / "out";
    auto args = args_for(dir.write("scene.json", kWarningScene), out);
    args.bundle = dir / "app.qenb";
    std::filesystem::create_directories(*args.bundle);
    const CommandRun r = run(args);
    ASSERT_FALSE(r.result.has_value());
    EXPECT_NE(r.result.error().message.find("app.qenb"), std::string::npos) << r.result.error().message;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(dir / "app.api.json"));
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace qenc::cli
