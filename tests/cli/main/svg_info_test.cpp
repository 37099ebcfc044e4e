// `qenc svg-info` run as a process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/process.hpp"
#include "json/json.hpp"
#include "support/temp_dir.hpp"

namespace qenc::test {
namespace {

namespace fs = std::filesystem;

class SvgInfoCommand : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
    // another.
    TempDir dir_;
};

TEST_F(SvgInfoCommand, PrintsTheReportAsPrettyJsonWithOneNewline) {
    const fs::path source = dir_.write("icon.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
                                                   R"(<rect id="a" width="24" height="24" fill="#ff0000"/></svg>)");

    struct Row {
        std::vector<std::string> extra;
        std::size_t elements;
    };
    // An element id that the drawing lacks is not a failure: "zz" still gives status 0 and one
    // entry, which carries the requested id and has supported set to false.
    for (const Row& row : {Row{{}, 1}, Row{{"--element", "a"}, 1}, Row{{"--element", "zz"}, 1}}) {
        std::vector<std::string> args = {"svg-info", source.string()};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const auto r = run_qenc(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        auto parsed = json::parse(r.out);
        ASSERT_TRUE(parsed.has_value()) << r.out;
        // Serialising the parsed report again and comparing it with the raw output pins the
        // layout, the key order and the single closing newline at once.
        EXPECT_EQ(r.out, json::to_pretty(*parsed) + "\n");
        EXPECT_EQ((*parsed)["source"], source.string());
        EXPECT_EQ((*parsed)["image"]["supported"], true);
        ASSERT_EQ((*parsed)["elements"].size(), row.elements);
        // With no extra arguments the report lists the drawing's own element "a"; otherwise
        // extra[1] is the value that follows --element.
        const std::string id = row.extra.empty() ? "a" : row.extra[1];
        EXPECT_EQ((*parsed)["elements"][0]["id"], id);
        EXPECT_EQ((*parsed)["elements"][0]["supported"], id == "a");
    }
}

TEST_F(SvgInfoCommand, UnreadableSourceFailsWithNothingOnStandardOutput) {
    const fs::path text_svg =
        dir_.write("text.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><text>hi</text></svg>)");
    // One path does not exist, while the other is a well-formed SVG whose text element is refused;
    // both must end the same way.
    for (const fs::path& source : {dir_ / "absent.svg", text_svg}) {
        const auto r = run_qenc({"svg-info", source.string()});
        EXPECT_EQ(r.status, 1) << source;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    }
}

TEST_F(SvgInfoCommand, ParseFailuresNameTheFileAndSayItIsNoSvg) {
    struct Row {
        const char* name;
        const char* text;
        std::string problem;
    };
    // Columns count from 1. In cut.svg the opening svg tag fills columns 1 to 40 and the g tag 41
    // to 43, so column 46 is the "s" of the closing svg tag, where the names stop matching.
    const Row rows[] = {
        {"garbage.svg", "garbage", "not a valid SVG file: syntax error at line 1 column 1"},
        {"cut.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><g></svg>)",
         "not a valid SVG file: mismatched tag at line 1 column 46"},
        {"page.svg", "<html/>", "expected an SVG document root"},
    };
    for (const Row& row : rows) {
        const fs::path source = dir_.write(row.name, row.text);
        const auto r = run_qenc({"svg-info", source.string()});
        EXPECT_EQ(r.status, 1) << row.name;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err, "Error: vector image: " + source.string() + ": " + row.problem + "\n");
    }
}

}  // namespace
}  // namespace qenc::test
