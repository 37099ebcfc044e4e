// The Make dependency file: path escaping, the one rule line, and that a
// path Make cannot spell leaves the file alone.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "codegen/depfile.hpp"
#include "support/temp_dir.hpp"

namespace qenc::codegen {
namespace {

namespace fs = std::filesystem;

class DepfileTest : public ::testing::Test {
protected:
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    qenc::test::TempDir dir_;
};

TEST(DepfileEscape, SpecialCharactersAndPlainPaths) {
    struct Row {
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"assets/logo.png", "assets/logo.png"},
        {"a b.png", "a\\ b.png"},
        {"assets/price$.png", "assets/price$$.png"},
        {"fonts/#1.ttf", "fonts/\\#1.ttf"},
        {"dir\\file.png", "dir\\\\file.png"},
        {"tab\there", "tab\\\there"},
        {"c:%*?\x01\xC3\xA9.png", "c:%*?\x01\xC3\xA9.png"},
        {"", ""},
    };
    for (const Row& row : rows) {
        auto escaped = escape_depfile_path(row.in);
        ASSERT_TRUE(escaped.has_value()) << row.in;
        EXPECT_EQ(*escaped, row.out);
    }
}

TEST(DepfileEscape, LineBreaksAndNulAreRefused) {
    struct Row {
        std::string in;
        std::string shown;
    };
    const Row rows[] = {
        {"a\nb.png", "\"a\\nb.png\""},
        {"a\rb.png", "\"a\\rb.png\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"q\"\\\t\n", "\"q\\\"\\\\\\t\\n\""},
    };
    for (const Row& row : rows) {
        auto escaped = escape_depfile_path(row.in);
        ASSERT_FALSE(escaped.has_value());
        EXPECT_EQ(escaped.error().code, std::make_error_code(std::errc::invalid_argument));
        EXPECT_EQ(escaped.error().message,
                  "cannot represent path " + row.shown + " in a depfile: NUL and line breaks are not supported");
    }
}

TEST_F(DepfileTest, ExistingTargetIsCanonicalAndPrerequisitesSortedOnce) {
    fs::create_directories(dir_ / "out");
    std::ofstream(dir_ / "out" / "app.qenb") << "x";
    const fs::path depfile = dir_ / "deps" / "nested" / "app.d";
    const std::vector<std::string> prereqs{"b.json", "a b.png", "a.json", "b.json"};
    ASSERT_TRUE(write_depfile(depfile, dir_ / "out" / "." / "app.qenb", prereqs).has_value());
    // "a\ b.png" sorts after "a.json": the backslash is above the full stop.
    EXPECT_EQ(read(depfile), fs::canonical(dir_.path()).string() + "/out/app.qenb: a.json a\\ b.png b.json\n");

    // The order of the inputs does not change the file.
    const std::vector<std::string> reversed(prereqs.rbegin(), prereqs.rend());
    const fs::path again = dir_ / "again.d";
    ASSERT_TRUE(write_depfile(again, dir_ / "out" / "app.qenb", reversed).has_value());
    EXPECT_EQ(read(again), read(depfile));
}

TEST_F(DepfileTest, MissingTargetAsGivenAndEmptyPrerequisites) {
    const fs::path depfile = dir_ / "app.d";
    ASSERT_TRUE(write_depfile(depfile, "build/app.qenb", {}).has_value());
    EXPECT_EQ(read(depfile), "build/app.qenb: \n");

    // Different spellings of one file stay apart; only equal escaped texts merge.
    const std::vector<std::string> prereqs{"./a.png", "a.png", "a.png"};
    ASSERT_TRUE(write_depfile(depfile, "build/my app.qenb", prereqs).has_value());
    EXPECT_EQ(read(depfile), "build/my\\ app.qenb: ./a.png a.png\n");

    // A target name that is not UTF-8 is written with U+FFFD in its place.
    ASSERT_TRUE(write_depfile(depfile, "build/\xFF" "app.qenb", {}).has_value());
    EXPECT_EQ(read(depfile), "build/\xEF\xBF\xBD" "app.qenb: \n");
}

TEST_F(DepfileTest, RefusedPathLeavesExistingFileUntouched) {
    const fs::path depfile = dir_ / "app.d";
    std::ofstream(depfile) << "old: rule\n";
    const std::vector<std::string> prereqs{"ok.png", "bad\nname.png"};
    auto written = write_depfile(depfile, "app.qenb", prereqs);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, depfile.string() +
                                           ": cannot represent path \"bad\\nname.png\" in a depfile: NUL and line "
                                           "breaks are not supported");
    EXPECT_EQ(read(depfile), "old: rule\n");

    // Nothing is created either, not even the parent folder.
    auto refused = write_depfile(dir_ / "new" / "app.d", "app\r.qenb", {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(DepfileTest, ParentThatIsAFileFailsNamingIt) {
    std::ofstream(dir_ / "file") << "x";
    auto written = write_depfile(dir_ / "file" / "app.d", "app.qenb", {});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message,
              (dir_ / "file").string() + ": " + std::error_code(ENOTDIR, std::system_category()).message());
}

TEST_F(DepfileTest, ReplacesALinkInsteadOfWritingThroughIt) {
    std::ofstream(dir_ / "real.d") << "keep\n";
    std::filesystem::create_symlink("real.d", dir_ / "app.d");
    ASSERT_TRUE(write_depfile(dir_ / "app.d", "app.qenb", {}).has_value());
    EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "app.d"));
    EXPECT_EQ(read(dir_ / "app.d"), "app.qenb: \n");
    EXPECT_EQ(read(dir_ / "real.d"), "keep\n");
}

}  // namespace
}  // namespace qenc::codegen
