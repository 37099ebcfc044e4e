// Output writing and the pretty JSON text form of the driver.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "main/output.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

namespace fs = std::filesystem;

class CliOutput : public testing::Test {
  protected:
    // Binary mode keeps the bytes as stored, so comparisons are exact. A file that cannot be
    // opened reads as an empty string, not as an error.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // GoogleTest builds a new fixture object for each test, so no test sees files left by another.
    qenc::test::TempDir dir_;
};

TEST_F(CliOutput, WithoutPathWritesStandardOutputUnchanged) {
    testing::internal::CaptureStdout();
    // The explicit length 3 carries the NUL through; built from the literal alone, the view would
    // end after "a".
    const auto r = write_output(std::nullopt, std::string_view("a\0b", 3));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(out, std::string("a\0b", 3));
}

TEST_F(CliOutput, BareFileNameWritesInTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_.path());
    const auto r = write_output(fs::path("out.bin"), "xyz");
    // The working directory belongs to the whole process, so it is restored before the assertions:
    // a failing ASSERT_TRUE returns at once and would leave later tests in dir_.
    fs::current_path(before);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(read(dir_ / "out.bin"), "xyz");
    // Exactly one entry means that the write leaves no helper file beside out.bin.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(CliOutput, CreatesMissingParentsAndReplacesContents) {
    const fs::path target = dir_ / "a" / "b" / "c" / "out.txt";
    // The longer text goes first so that missing truncation would show: "second" written over it
    // in place would read back as "second longer".
    ASSERT_TRUE(write_output(target, "first, longer").has_value());
    ASSERT_TRUE(write_output(target, "second").has_value());
    EXPECT_EQ(read(target), "second");
}

TEST_F(CliOutput, FailuresNameThePath) {
    std::ofstream(dir_ / "file") << "x";
    // "file" is a regular file, so no directory can be made below it. The expected message names
    // the parent that failed, not out.txt.
    const auto r = write_output(dir_ / "file" / "sub" / "out.txt", "y");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message,
              (dir_ / "file" / "sub").string() + ": " + std::error_code(ENOTDIR, std::generic_category()).message());
    EXPECT_EQ(r.error().cause, nullptr);

    const auto d = write_output(dir_.path(), "y");  // a directory cannot be written as a file
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().message,
              dir_.path().string() + ": " + std::error_code(EISDIR, std::generic_category()).message());
}

TEST_F(CliOutput, AnInputIsNeverReplaced) {
    std::ofstream(dir_ / "scene.json") << "{}";
    const fs::path inputs[] = {dir_ / "other.json", dir_ / "scene.json"};
    // The extra "." makes the output path differ from the input as a path value, though both reach
    // the same file. The match is the second input, after one that does not exist.
    const auto r = write_output(dir_ / "." / "scene.json", "report", inputs);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "output " + (dir_ / "." / "scene.json").string() + " would replace the input " +
                                     (dir_ / "scene.json").string());
    EXPECT_EQ(read(dir_ / "scene.json"), "{}");
}

TEST(CliJson, PrettyTextForms) {
    EXPECT_EQ(pretty_json_bytes(std::vector<std::string>{}), "[]");
    EXPECT_EQ(pretty_json_bytes(std::vector<std::string>{"x", "y"}), "[\n  \"x\",\n  \"y\"\n]");
    nlohmann::json object = nlohmann::json::object();
    // nlohmann::json sorts object keys by default, so "b" goes in before "a" but is expected after
    // it.
    object["b"] = 1;
    object["a"] = true;
    object["c"] = nlohmann::json::object();
    object["d"] = nlohmann::json::array({nlohmann::json::array(), -3, 0.5});
    EXPECT_EQ(pretty_json_bytes(object),
              "{\n  \"a\": true,\n  \"b\": 1,\n  \"c\": {},\n  \"d\": [\n    [],\n    -3,\n    0.5\n  ]\n}");
    EXPECT_EQ(pretty_json_bytes(nlohmann::json("\t\x1b\xc3\xa9/\x7f\"\\")), "\"\\t\\u001b\xc3\xa9/\x7f\\\"\\\\\"");
}

TEST(CliJson, DiagnosticsKeepDeclaredOrder) {
    const std::vector<diagnostics::Diagnostic> list = {diagnostics::Diagnostic::warning("QENC-W", "w")};
    const std::string text = pretty_json_bytes(list);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that leaves the later fields open.
    EXPECT_EQ(text.rfind("[\n  {\n    \"code\": \"QENC-W\",\n    \"message\": \"w\",", 0), 0u) << text;
    EXPECT_EQ(pretty_json_bytes(std::span<const diagnostics::Diagnostic>{}), "[]");
}

TEST(CliJson, PrintJsonPrettyWritesNoLineBreak) {
    testing::internal::CaptureStdout();
    const auto r = print_json_pretty(nlohmann::json::array({1}));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(out, "[\n  1\n]");
}

TEST(CliJsonDeathTest, FailWithDiagnosticsPrintsAllAndExitsWith2) {
    const std::vector<diagnostics::Diagnostic> list = {diagnostics::Diagnostic::warning("QENC-FIRST", "a warning"),
                                                       diagnostics::Diagnostic::error("QENC-SECOND", "an error")};
    // The call ends the process, so it runs in a child whose standard error is matched against the
    // pattern. Unlike print_json_pretty, a line break must follow the closing bracket.
    EXPECT_EXIT(fail_with_diagnostics(list), testing::ExitedWithCode(2),
                "^\\[\n  \\{\n    \"code\": \"QENC-FIRST\"(.|\n)*\"QENC-SECOND\"(.|\n)*\n\\]\n$");
}

}  // namespace
}  // namespace qenc::cli
