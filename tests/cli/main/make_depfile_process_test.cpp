// The dependency file as Make reads it: a Makefile that names its output as
// the user wrote it on the command line, runs the real qenc with --depfile
// and includes the rule, rebuilds when a picture changes (one the scene
// names, or one a component use passes) and is up to date when nothing did.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/process.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "support/member_files.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

namespace fs = std::filesystem;
using qenc::test::ProcessOptions;
using qenc::test::ProcessResult;
using qenc::test::TempDir;

// Make in `dir`, quietly, untouched by a make that may be running the tests.
ProcessResult make_in(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"make", "-s", "-C", dir.string()});
    ProcessOptions options;
    options.env = {{"MAKEFLAGS", ""}, {"MFLAGS", ""}, {"MAKELEVEL", ""}};
    return qenc::test::run_program(args, options);
}

// Make compares modification times that some file systems keep to the
// second, so the test sets them instead of waiting for the clock.
void set_mtime(const fs::path& file, fs::file_time_type when) { fs::last_write_time(file, when); }

TEST(MakeDepfile, TheIncludedRuleRebuildsTheOutputWhenAPictureChanges) {
    // Recipes, "{q}" standing for the qenc executable; each writes
    // out/app.qenb, the last one as a folder joined with the symbol.
    const std::string recipes[] = {
        "{q} pack scene.json -o out/app.qenb --depfile out/app.d",
        "{q} compile scene.json -o out/app.qenb --depfile out/app.d",
        "{q} assets manifest.json -o out/app.qenb --depfile out/app.d",
        "mkdir -p out && {q} pack scene.json -o out --symbol app --depfile out/app.d",
    };
    const std::string target = "out/app.qenb";
    for (const std::string& recipe : recipes) {
        SCOPED_TRACE(recipe);
        const TempDir dir;
        dir.write("pic.png", image::testing::solid_png(4, 4, 200));
        dir.write("scene.json", std::string_view(R"({"screen": "main", "w": 32, "h": 16, "objects": [
            {"type": "image", "name": "logo", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"}]})"));
        dir.write("manifest.json", std::string_view(R"({"assets": [{"name": "logo", "src": "pic.png"}]})"));
        dir.write("Makefile", fmt::format("{}: scene.json manifest.json\n\t{}\n\n-include out/app.d\n", target,
                                          fmt::format(fmt::runtime(recipe), fmt::arg("q", "'" QENC_BINARY_PATH "'"))));
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const char* input : {"pic.png", "scene.json", "manifest.json", "Makefile"}) set_mtime(dir / input, past);

        const ProcessResult built = make_in(dir.path(), {});
        ASSERT_EQ(built.status, 0) << built.out << built.err;
        // The rule names the output as the Makefile does.
        const auto rule = qenc::test::read_bytes(dir / "out/app.d");
        EXPECT_TRUE(std::string(rule.begin(), rule.end()).starts_with(target + ": "))
            << std::string(rule.begin(), rule.end());

        // Nothing touched: up to date.
        set_mtime(dir / "out/app.qenb", past + std::chrono::minutes(10));
        set_mtime(dir / "out/app.d", past + std::chrono::minutes(10));
        const ProcessResult untouched = make_in(dir.path(), {"-q", target});
        EXPECT_EQ(untouched.status, 0) << untouched.out << untouched.err;

        // The picture the output shows changed after it was built: out of date.
        set_mtime(dir / "pic.png", past + std::chrono::minutes(20));
        const ProcessResult touched = make_in(dir.path(), {"-q", target});
        EXPECT_EQ(touched.status, 1) << touched.out << touched.err;
    }
}

TEST(MakeDepfile, APictureAComponentUseNamesIsTheFileTheRuleLists) {
    // The component shows the picture its use passes ("$icon") and one it
    // names itself; the build finds both from the scene's folder, so the rule
    // must list those files, whether the component sits in a components
    // folder or in the scene.
    constexpr std::string_view kComponent = R"({"params": ["icon"], "objects": [
        {"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "$icon"},
        {"type": "image", "x": 8, "y": 0, "w": 4, "h": 4, "image": "icons/frame.png"}]})";
    struct Case {
        const char* recipe;
        bool folder;  // the component in components/tile.json, else in the scene
    };
    const Case cases[] = {
        {"{q} pack scene.json --components-dir components -o out/app.qenb --depfile out/app.d", true},
        {"{q} compile scene.json --components-dir components -o out/app.qenb --depfile out/app.d", true},
        {"{q} pack scene.json -o out/app.qenb --depfile out/app.d", false},
    };
    const std::string target = "out/app.qenb";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipe);
        const TempDir dir;
        dir.write("icons/a.png", image::testing::solid_png(4, 4, 200));
        dir.write("icons/frame.png", image::testing::solid_png(4, 4, 90));
        std::vector<std::string> inputs = {"icons/a.png", "icons/frame.png", "scene.json", "Makefile"};
        std::string components;
        if (c.folder) {
            dir.write("components/tile.json", kComponent);
            // The folder is listed too: a component added or removed changes it.
            inputs.insert(inputs.end(), {"components/tile.json", "components"});
        } else {
            components = fmt::format(R"("components": {{"tile": {}}},)", kComponent);
        }
        dir.write("scene.json", fmt::format(R"({{"screen": "main", "w": 32, "h": 16, {}
            "objects": [{{"use": "tile", "icon": "icons/a.png"}}]}})",
                                            components));
        const std::string recipe = fmt::format(fmt::runtime(c.recipe), fmt::arg("q", "'" QENC_BINARY_PATH "'"));
        dir.write("Makefile", fmt::format("{}: scene.json\n\t{}\n\n-include out/app.d\n", target, recipe));
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const std::string& input : inputs) set_mtime(dir / input, past);

        const ProcessResult built = make_in(dir.path(), {});
        ASSERT_EQ(built.status, 0) << built.out << built.err;
        const auto rule_bytes = qenc::test::read_bytes(dir / "out/app.d");
        const std::string rule(rule_bytes.begin(), rule_bytes.end());
        EXPECT_EQ(rule.find('$'), std::string::npos) << rule;
        for (const char* picture : {"icons/a.png", "icons/frame.png"}) {
            EXPECT_NE(rule.find(fs::canonical(dir / picture).string()), std::string::npos) << picture << "\n" << rule;
        }

        set_mtime(dir / "out/app.qenb", past + std::chrono::minutes(10));
        set_mtime(dir / "out/app.d", past + std::chrono::minutes(10));
        const ProcessResult untouched = make_in(dir.path(), {"-q", target});
        EXPECT_EQ(untouched.status, 0) << untouched.out << untouched.err;

        // Either picture changed after the build: out of date.
        for (const char* picture : {"icons/a.png", "icons/frame.png"}) {
            set_mtime(dir / picture, past + std::chrono::minutes(20));
            const ProcessResult touched = make_in(dir.path(), {"-q", target});
            EXPECT_EQ(touched.status, 1) << picture << "\n" << touched.out << touched.err;
            set_mtime(dir / picture, past);
        }
    }
}

}  // namespace
}  // namespace qenc::cli
