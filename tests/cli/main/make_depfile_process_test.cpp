// The dependency file as Make reads it: a Makefile that names its output as
// the user wrote it on the command line, runs the real qenc with --depfile
// and includes the rule, rebuilds when a picture changes and is up to date
// when nothing did.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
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

}  // namespace
}  // namespace qenc::cli
