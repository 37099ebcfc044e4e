// `qenc schema` run as a process.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cli/process.hpp"
#include "json/json.hpp"
#include "schema/authoring_schema.hpp"
#include "schema/widget_schema.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qenc::test {
namespace {

std::string read_file(const std::filesystem::path& p) {
    // Opened in binary mode so the bytes are compared as written. A file that cannot be opened
    // gives an empty text, which fails the comparison with a schema.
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
        // The expected text comes from the same schema functions linked into the test. What is
        // checked is the choice of document, its layout and the single line feed, not the schema's
        // content.
        const auto expected = json::to_pretty(row.authoring ? schema::emit_authoring_schema() : schema::emit_schema()) + "\n";
        EXPECT_EQ(r.out, expected);
    }
}

TEST(SchemaCommand, OutputFileCreatesParentsAndPrintsNothing) {
    const TempDir dir;
    // The "nested" directory does not exist yet; the command has to make it.
    const auto path = dir / "nested" / "schema.json";
    const auto r = run_qenc({"schema", "--authoring", "-o", path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(read_file(path), json::to_pretty(schema::emit_authoring_schema()) + "\n");
}

TEST(SchemaCommand, OutputThroughALinkLandsInTheFileItNames) {
    const TempDir dir;
    const auto real = dir.write("real.json", "precious");
    // An unusual mode, so that a file created anew in place of the old one would show by its
    // permissions.
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // The target is relative and is resolved from the directory of the link, not from where qenc
    // runs.
    std::filesystem::create_symlink("real.json", dir / "schema.json");
    const auto r = run_qenc({"schema", "-o", (dir / "schema.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "schema.json"));
    EXPECT_EQ(read_file(real), json::to_pretty(schema::emit_schema()) + "\n");
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0600));
    // The exact listing also proves that no temporary file is left beside the output.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"real.json", "schema.json"}));
}

// The process's own standard output (here a pipe) reached through a link to
// /proc/self/fd/1, and a FIFO, are written into; neither is replaced.
TEST(SchemaCommand, OutputIntoTheProcessOutputOrAFifo) {
    const TempDir dir;
    const std::string schema = json::to_pretty(schema::emit_schema()) + "\n";
    // "self" means whichever process opens the path, so the link leads to the standard output of
    // qenc, not to that of the test. That is why the schema is expected in r.out.
    std::filesystem::create_symlink("/proc/self/fd/1", dir / "link-to-proc-self-fd-1");
    auto r = run_qenc({"schema", "-o", (dir / "link-to-proc-self-fd-1").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, schema);
    EXPECT_TRUE(r.err.empty());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link-to-proc-self-fd-1"));

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The reader has to exist before qenc runs: opening a FIFO for writing normally blocks until
    // someone has it open for reading.
    FifoReader reader(dir / "fifo");
    r = run_qenc({"schema", "-o", (dir / "fifo").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(reader.finish(), schema);
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"fifo", "link-to-proc-self-fd-1"}));
}

// Private nodes of the null and the full device: the output goes into the
// device, which stays a device, and a device that refuses the write fails.
TEST(SchemaCommand, OutputIntoADevice) {
    const TempDir dir;
    // On Linux, 3 and 7 are the minor numbers of the null and the full device. Where such a node
    // cannot be made, the test is skipped with the reason.
    if (const std::string why = make_memory_device(dir / "null", 3); !why.empty()) GTEST_SKIP() << why;
    if (const std::string why = make_memory_device(dir / "full", 7); !why.empty()) GTEST_SKIP() << why;
    auto r = run_qenc({"schema", "-o", (dir / "null").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(std::filesystem::is_character_file(dir / "null"));

    r = run_qenc({"schema", "-o", (dir / "full").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    // The full device answers each write with ENOSPC. Its message is taken from the system so that
    // the wording matches the C library in use.
    EXPECT_EQ(r.err, "Error: " + (dir / "full").string() + ": " + std::error_code(ENOSPC, std::system_category()).message() + "\n");
    EXPECT_TRUE(std::filesystem::is_character_file(dir / "full"));
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"full", "null"}));
}

TEST(SchemaCommand, FailedWriteNamesThePathAndKeepsThePreviousFile) {
    const TempDir dir;
    const auto old = dir.write("schema.json", "old");
    std::filesystem::create_directories(dir / "taken" / "inner");
    struct Row {
        std::filesystem::path output;
        // The path the message must name, which can be a parent of the requested output.
        std::filesystem::path named;
        std::string problem;
    };
    // In the second row a regular file stands where a directory is needed, so the error names
    // schema.json and not the x.json below it.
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
    // Checked after both failures: the old content is intact, and the listing shows neither
    // leftovers nor a lost directory.
    EXPECT_EQ(read_file(old), "old");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"schema.json", "taken", "taken/inner"}));
}

TEST(SchemaCommand, OnlyJsonIsSupported) {
    // The name is matched by case, so "JSON" is refused too. The refusal comes from the command
    // itself, with status 1 and not the usage status 2.
    for (const std::string format : {"JSON", "yaml", ""}) {
        const auto r = run_qenc({"schema", "--format", format});
        EXPECT_EQ(r.status, 1) << format;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, "Error: only json schema output is supported\n");
    }
}

}  // namespace
}  // namespace qenc::test
