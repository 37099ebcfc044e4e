// `qenc schema` run as a process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/process.hpp"
#include "json/json.hpp"
#include "schema/authoring_schema.hpp"
#include "schema/widget_schema.hpp"
#include "support/temp_dir.hpp"

namespace qenc::test {
namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SchemaCommand, WritesEitherDocumentAsPrettyJsonWithOneNewline) {
    struct Row {
        std::vector<std::string> args;
        bool authoring;
    };
    const Row rows[] = {{{"schema"}, false}, {{"schema", "--authoring"}, true}};
    for (const auto& row : rows) {
        const auto r = run_qenc(row.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty());
        const auto expected = json::to_pretty(row.authoring ? schema::emit_authoring_schema() : schema::emit_schema()) + "\n";
        EXPECT_EQ(r.out, expected);
    }
}

TEST(SchemaCommand, OutputFileCreatesParentsAndPrintsNothing) {
    const TempDir dir;
    const auto path = dir / "nested" / "schema.json";
    const auto r = run_qenc({"schema", "--authoring", "-o", path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(read_file(path), json::to_pretty(schema::emit_authoring_schema()) + "\n");
}

TEST(SchemaCommand, OutputReplacesALinkAndNeverWritesThroughIt) {
    const TempDir dir;
    const auto real = dir.write("real.json", "precious");
    std::filesystem::create_symlink("real.json", dir / "schema.json");
    const auto r = run_qenc({"schema", "-o", (dir / "schema.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "schema.json"));
    EXPECT_EQ(read_file(dir / "schema.json"), json::to_pretty(schema::emit_schema()) + "\n");
    EXPECT_EQ(read_file(real), "precious");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"real.json", "schema.json"}));
}

TEST(SchemaCommand, FailedWriteNamesThePathAndKeepsThePreviousFile) {
    const TempDir dir;
    const auto old = dir.write("schema.json", "old");
    std::filesystem::create_directories(dir / "taken" / "inner");
    struct Row {
        std::filesystem::path output;
        std::filesystem::path named;
        std::string problem;
    };
    const Row rows[] = {
        {dir / "taken", dir / "taken", "Is a directory"},
        {dir / "schema.json" / "x.json", dir / "schema.json", "Not a directory"},
    };
    for (const Row& row : rows) {
        const auto r = run_qenc({"schema", "-o", row.output.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, "Error: " + row.named.string() + ": " + row.problem + "\n");
    }
    EXPECT_EQ(read_file(old), "old");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"schema.json", "taken", "taken/inner"}));
}

TEST(SchemaCommand, OnlyJsonIsSupported) {
    for (const std::string format : {"JSON", "yaml", ""}) {
        const auto r = run_qenc({"schema", "--format", format});
        EXPECT_EQ(r.status, 1) << format;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, "Error: only json schema output is supported\n");
    }
}

}  // namespace
}  // namespace qenc::test
