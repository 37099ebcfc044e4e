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
