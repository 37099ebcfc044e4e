// How often the real executable asks the system to resolve a path, counted
// by strace: a build, or an editor-service pull at compile level, resolves
// each file the scene names once, not once per object naming it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/process.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::cli {
namespace {

using qenc::test::TempDir;

// The system calls behind resolving a path: one readlink per component,
// getcwd for a relative one.
constexpr std::string_view kResolutionCalls = "readlink,readlinkat,getcwd";


// A scene of `count` objects of a typical screen with its font and pictures.
std::filesystem::path write_scene(const TempDir& dir, int count) {
    dir.write("font.ttf", qenc::test::text_font_bytes());
    for (int i = 0; i < 8; ++i) {
        dir.write(fmt::format("pic{}.png", i), image::testing::solid_png(32, 32, static_cast<std::uint8_t>(i * 30)));
    }
    return dir.write("scene.json", fmt::format(R"({{"screen": "Main", "w": 480, "h": 320, "font": "font.ttf",
        "default_font_size": {}, "objects": {}}})",
                                               qenc::test::kTextFontSize, qenc::test::scene::screen_mix(count)));
}

// The resolution calls of one run of qenc with `args`, from strace's
// summary ("calls" is the fourth column of its "total" line); none after
// skipping when strace cannot trace here.
std::optional<std::uint64_t> resolution_calls(const TempDir& dir, const std::vector<std::string>& args,
                                              const std::string& stdin_text = "") {
    const std::filesystem::path summary = dir / "strace.txt";
    qenc::test::ProcessOptions options;
    options.stdin_text = stdin_text;
    options.launcher = {"strace", "-f", "-c", "-o", summary.string(), "-e", "trace=" + std::string(kResolutionCalls)};
    const auto r = qenc::test::run_qenc_with(args, options);
    if (r.err.find("PTRACE") != std::string::npos || r.err.find("ptrace") != std::string::npos) return std::nullopt;
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(summary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        if (words.size() >= 5 && words.back() == "total") return std::stoull(words[3]);
    }
    ADD_FAILURE() << "no total in strace's summary";
    return std::nullopt;
}

TEST(PathResolutionProcess, AFiveHundredObjectBuildResolvesAFewHundredTimesAtMost) {
    if (!qenc::test::installed("strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const auto scene = write_scene(dir, 500);
    const auto calls = resolution_calls(dir, {"build", scene.string(), "-o", (dir / "out").string()});
    if (!calls) GTEST_SKIP() << "strace cannot trace processes here";
    // One font and eight pictures, a handful of components each, resolved
    // for the build and for the list of files outputs must not replace.
    EXPECT_LE(*calls, 300u);
}

TEST(PathResolutionProcess, ACompileLevelPullOfFiftyObjectsResolvesAboutSixtyTimesAtMost) {
    if (!qenc::test::installed("strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const auto scene = write_scene(dir, 50);
    const std::string pull = fmt::format(
        R"({{"id":1,"method":"diagnostics/pull","params":{{"path":"{}","level":"compile"}}}})", scene.string());
    const auto calls = resolution_calls(dir, {"daemon"}, pull + "\n{\"id\":2,\"method\":\"lifecycle/shutdown\"}\n");
    if (!calls) GTEST_SKIP() << "strace cannot trace processes here";
    EXPECT_LE(*calls, 60u);
}

}  // namespace
}  // namespace qenc::cli
