// The Make dependency file: path escaping and the one rule line, refused
// when Make cannot spell a path.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

TEST_F(DepfileTest, ExistingTargetAsWrittenAndPrerequisitesSortedOnce) {
    // Make matches a rule's target by its text: an output that exists, even
    // through a linked folder and a "." component, keeps the spelling the
    // caller gave, so a Makefile rule of that name picks the prerequisites up.
    fs::create_directories(dir_ / "real");
    std::ofstream(dir_ / "real" / "app.qenb") << "x";
    fs::create_directory_symlink(dir_ / "real", dir_ / "out");
    const fs::path target = dir_ / "out" / "." / "app.qenb";
    const std::vector<std::string> prereqs{"b.json", "a b.png", "a.json", "b.json"};
    const auto line = depfile_line(target, prereqs);
    ASSERT_TRUE(line.has_value());
    // "a\ b.png" sorts after "a.json": the backslash is above the full stop.
    EXPECT_EQ(*line, target.string() + ": a.json a\\ b.png b.json\n");

    // The order of the inputs does not change the line.
    const std::vector<std::string> reversed(prereqs.rbegin(), prereqs.rend());
    EXPECT_EQ(depfile_line(target, reversed).value(), *line);
}

TEST_F(DepfileTest, MissingTargetAsGivenAndEmptyPrerequisites) {
    EXPECT_EQ(depfile_line("build/app.qenb", {}), "build/app.qenb: \n");

    // Different spellings of one file stay apart; only equal escaped texts merge.
    const std::vector<std::string> prereqs{"./a.png", "a.png", "a.png"};
    EXPECT_EQ(depfile_line("build/my app.qenb", prereqs), "build/my\\ app.qenb: ./a.png a.png\n");

    // A target name that is not UTF-8 is written with U+FFFD in its place.
    EXPECT_EQ(depfile_line("build/\xFF" "app.qenb", {}), "build/\xEF\xBF\xBD" "app.qenb: \n");
}

TEST_F(DepfileTest, APathThatCannotBeWrittenRefusesTheLine) {
    const std::vector<std::string> prereqs{"ok.png", "bad\nname.png"};
    const auto line = depfile_line("app.qenb", prereqs);
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().message,
              "cannot represent path \"bad\\nname.png\" in a depfile: NUL and line breaks are not supported");
    EXPECT_FALSE(depfile_line("app\r.qenb", {}).has_value());
}

// The rule of a run lists what the run read, each file as the resolver
// finds it (canonical when it exists, else as read), and leaves out every
// name of the process's own descriptors, known by its text: a stream is no
// file Make could look at, and a redirected file reads under that name only
// where /proc is there.
TEST_F(DepfileTest, TheRuleOfARunListsWhatItReadButNoStream) {
    std::ofstream(dir_ / "a.png") << "x";
    files::ReadRecord read;
    {
        const files::RecordingReads recording(read);
        for (const char* file : {"/dev/stdin", "/dev/fd/0", "//dev/./stdin", "/proc/self/fd/3"}) files::note_read(file);
        files::note_read(dir_ / "." / "a.png");
        files::note_read("gone/b.png");
    }
    const files::PathResolver paths;
    EXPECT_EQ(depfile_rule("out/app.qenb", read, paths).value(),
              "out/app.qenb: " + fs::canonical(dir_ / "a.png").string() + " gone/b.png\n");
    // Nothing read but a stream: a rule without prerequisites.
    files::ReadRecord streamed;
    {
        const files::RecordingReads recording(streamed);
        files::note_read("/dev/stdin");
    }
    EXPECT_EQ(depfile_rule("out/app.qenb", streamed, paths).value(), "out/app.qenb: \n");
}

}  // namespace
}  // namespace qenc::codegen
