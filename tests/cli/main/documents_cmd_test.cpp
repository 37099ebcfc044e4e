// `qenc doctor`, `analyze`, `docs`, `inventory` and `cards` run as processes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "daemon/agent/cards.hpp"
#include "daemon/agent/doctor.hpp"
#include "cli/process.hpp"
#include "codegen/analysis/analysis.hpp"
#include "codegen/docs/docs.hpp"
#include "codegen/docs/inventory.hpp"
#include "json/json.hpp"
#include "main/compatibility.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace qenc::test {
namespace {

namespace fs = std::filesystem;

// The expected report is computed in the test's own process by the library's functions, then
// compared with what the separate process prints. The test therefore checks how arguments reach
// those functions and how the result is printed, not what the report says.
TEST(DoctorCommand, ReportWithCompatibility) {
    const TempDir dir;
    dir.write("app/scenes/main.json", "{}");
    dir.write("app/build/project_description.json", "{\"project_name\": \"app\"}");
    const fs::path root = dir / "app";
    struct Row {
        std::vector<std::string> args;
        std::optional<fs::path> project, build;
    };
    // The second row gives a project but no build folder, and the build stays unset even though
    // app/build exists. The last row names a folder that is not there, which must still end with
    // status 0 and a report.
    const Row rows[] = {
        {{"doctor"}, std::nullopt, std::nullopt},
        {{"doctor", root.string()}, root, std::nullopt},
        {{"doctor", root.string(), "--build", (root / "build").string()}, root, root / "build"},
        {{"doctor", "--build", (dir / "nothing").string()}, std::nullopt, dir / "nothing"},
    };
    for (const Row& row : rows) {
        const auto r = run_qenc(row.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty());
        json::Value expected = agent::doctor_document_with_build(row.project, row.build);
        // The doctor document does not bring this member itself, so the test adds it before the
        // two texts are compared.
        expected["compatibility"] = cli::compatibility_contract().value();
        EXPECT_EQ(r.out, json::to_pretty(expected) + "\n");
    }
}

TEST(AnalyzeCommand, WritesTheAnalysis) {
    const TempDir dir;
    const std::string scene = R"({"objects": [{"name": "a", "style": "s"}], "styles": {"s": {}}})";
    const fs::path path = dir.write("scene.json", scene);
    // The expected text comes from the same string that was written to the file, so a change to
    // the scene needs no second edit here.
    const std::string expected =
        json::to_pretty(codegen::analyze_authoring(json::parse(scene).value())) + "\n";

    auto r = run_qenc({"analyze", path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(r.err.empty());

    // The out folder does not exist beforehand, so the command must create it. With a file named,
    // nothing goes to standard output.
    r = run_qenc({"analyze", path.string(), "-o", (dir / "out" / "analysis.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(read_text(dir / "out" / "analysis.json"), expected);

    // Not an object: the empty analysis.
    r = run_qenc({"analyze", dir.write("array.json", "[1]").string()});
    // An array is valid JSON, so this is no failure: the status is 0 and the text equals the
    // analysis of an empty object.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, json::to_pretty(codegen::analyze_authoring(json::Value::object())) + "\n");
}

TEST(AnalyzeCommand, Failures) {
    const TempDir dir;
    const fs::path scene = dir.write("scene.json", "{}");
    const fs::path broken = dir.write("broken.json", "{\n  \"a\": }");
    const fs::path fifo = dir / "fifo";
    // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
    // here does. The command has to notice the kind of file instead of waiting on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    // The second row has two faults, a wrong format and a missing file, and expects the format
    // message: the format is checked before the file is opened. It also shows that JSON in
    // capitals is not accepted for json.
    const Row rows[] = {
        {{"analyze", scene.string(), "--format", "yaml"}, "Error: only json analysis output is supported\n"},
        {{"analyze", (dir / "missing.json").string(), "--format", "JSON"},
         "Error: only json analysis output is supported\n"},
        {{"analyze", (dir / "missing.json").string()}, "Error: No such file or directory\n"},
        {{"analyze", (dir / "folder").string()}, "Error: Is a directory\n"},
        {{"analyze", fifo.string()}, "Error: not a regular file\n"},
        {{"analyze", broken.string()}, "Error: " + json::parse("{\n  \"a\": }").error().message() + "\n"},
    };
    for (const Row& row : rows) {
        const auto r = run_qenc(row.args);
        EXPECT_EQ(r.status, 1) << row.args[1];
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, row.err);
    }
    EXPECT_NE(json::parse("{\n  \"a\": }").error().message().find("line 2"), std::string::npos);
}

// One way to call a generating command, with the exact text it must produce.
struct Generated {
    std::string subcommand;
    std::vector<std::string> extra;
    std::string text;
    // The verb is part of the phrase because the two differ, "docs are" and "inventory is"; the
    // check message goes on with "out of date".
    std::string what;
};

// Tests pick entries by position as well: the stream test below uses 0, the docs, and 2, the JSON
// inventory. New entries belong at the end, or those numbers must change too.
std::vector<Generated> generated_documents() {
    // Only the exact word json selects JSON for the inventory. JSON in capitals and md both give
    // the Markdown text, where analyze and cards refuse such a format.
    return {
        {"docs", {}, codegen::emit_docs(), "docs are"},
        {"inventory", {}, codegen::emit_inventory_markdown(), "inventory is"},
        {"inventory", {"--format", "json"}, codegen::emit_inventory_json(), "inventory is"},
        {"inventory", {"--format", "JSON"}, codegen::emit_inventory_markdown(), "inventory is"},
        {"inventory", {"--format", "md"}, codegen::emit_inventory_markdown(), "inventory is"},
    };
}

// The first list is taken by value, so it can be extended and returned without touching the
// caller's. The extra arguments come last.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(GeneratedDocuments, WrittenUnchanged) {
    const TempDir dir;
    for (const Generated& g : generated_documents()) {
        auto r = run_qenc(with({g.subcommand}, g.extra));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, g.text);
        EXPECT_TRUE(r.err.empty());

        // The four inventory entries share one file name, so Markdown, JSON and Markdown again are
        // written over each other. Each write must replace the former text completely.
        const fs::path out = dir / "new" / (g.subcommand + ".out");
        r = run_qenc(with({g.subcommand, "-o", out.string()}, g.extra));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(read_text(out), g.text);
    }
}

TEST(GeneratedDocuments, CheckModes) {
    for (const Generated& g : generated_documents()) {
        SCOPED_TRACE(g.subcommand + " " + testing::PrintToString(g.extra));
        // A fresh folder for each entry is needed because mkfifo fails when the path already
        // exists.
        const TempDir dir;
        // Without -o nothing is compared, read or written.
        auto r = run_qenc(with({g.subcommand, "--check"}, g.extra));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(r.err.empty());

        const fs::path current = dir.write("current", g.text);
        r = run_qenc(with({g.subcommand, "--check", "-o", current.string()}, g.extra));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty());

        // The path as typed; nothing is ever written in check mode.
        const std::string typed = dir.path().string() + "//./stale";
        // One line feed too many is enough to be out of date, so the comparison is exact.
        dir.write("stale", g.text + "\n");
        const fs::path fifo = dir / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::create_directories(dir / "folder");
        // A differing file, a missing one, a FIFO and a folder all give the same message and
        // status, with the path repeated as it was typed. A check reports no separate read error.
        for (const std::string& path : {typed, dir.path().string() + "/missing", fifo.string(),
                                        (dir / "folder").string()}) {
            r = run_qenc(with({g.subcommand, "--check", "-o", path}, g.extra));
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.out.empty());
            EXPECT_EQ(r.err, "Error: " + g.what + " out of date; re-run `qenc " + g.subcommand + " -o " + path + "`\n");
        }
        EXPECT_EQ(read_text(dir / "stale"), g.text + "\n");
        EXPECT_FALSE(fs::exists(dir / "missing"));
    }
}

// A check may be given the current text through a pipe or a redirection
// (under any name of standard input, with /proc or without it): the stream's
// text is compared as a file's is.
TEST(GeneratedDocuments, ACheckComparesAStreamsText) {
    const TempDir dir;
    const std::vector<Generated> documents = generated_documents();
    for (const std::size_t d : {std::size_t{0}, std::size_t{2}}) {
        // The position is part of the name, giving current0, stale0, current2 and stale2, which
        // the rows below put together again.
        dir.write("current" + std::to_string(d), documents[d].text);
        dir.write("stale" + std::to_string(d), documents[d].text + "\n");
    }
    const struct {
        std::size_t document;  // in generated_documents()
        const char* name;      // the stream as -o names it
        bool piped;            // else redirected from the file
        bool stale;
    } rows[] = {
        {0, "/dev/stdin", true, false},      {0, "/dev/stdin", true, true},   {0, "/dev/fd/0", false, false},
        {0, "/proc/self/fd/0", false, true}, {2, "/dev/stdin", true, false},  {2, "/dev/stdin", false, false},
        {2, "/dev/fd/0", false, true},
    };
    // The rows are run inside a function that returns one text, so the helper at the end can run
    // the whole table itself. A matching row adds just "0 ", since both of its streams are empty.
    const auto runs = [&] {
        std::string report;
        for (const auto& row : rows) {
            const Generated& g = documents[row.document];
            const fs::path file = dir / ((row.stale ? "stale" : "current") + std::to_string(row.document));
            ProcessOptions options;
            std::vector<std::string> args = with({g.subcommand, "--check", "-o", row.name}, g.extra);
            if (row.piped) {
                options.stdin_text = read_text(file);
            } else {
                // The shell takes the binary as $0 and the remaining arguments as $@, and exec
                // puts the binary in its own place, so the status is the command's. The file's
                // path travels in the environment and needs no quoting inside the script.
                args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$QENC_CHECKED\"", QENC_BINARY_PATH});
                options.env = {{"QENC_CHECKED", file.string()}};
            }
            // A piped row leaves it to run_qenc_with to name the binary, while a redirected row
            // already carries a complete command line that starts with the shell.
            const auto r = row.piped ? run_qenc_with(args, options) : run_program(args, options);
            report += std::to_string(r.status) + " " + r.out + r.err;
        }
        return report;
    };
    const std::string stale_docs = "1 Error: docs are out of date; re-run `qenc docs -o {}`\n";
    const std::string stale_inventory = "1 Error: inventory is out of date; re-run `qenc inventory -o {}`\n";
    // The text must contain {}: without it find returns npos and replace throws.
    const auto naming = [](std::string text, const std::string& name) { return text.replace(text.find("{}"), 2, name); };
    // Read in row order: current, stale, current, stale for the docs, then current, current, stale
    // for the inventory, which gives the statuses 0 1 0 1 0 0 1.
    const std::string expected = "0 " + naming(stale_docs, "/dev/stdin") + "0 " + naming(stale_docs, "/proc/self/fd/0") +
                                 "0 0 " + naming(stale_inventory, "/dev/fd/0");
    expect_same_without_proc(runs, expected);
}

TEST(GeneratedDocuments, FailedWriteKeepsThePreviousFile) {
    const TempDir dir;
    const fs::path old = dir.write("docs.md", "old");
    fs::create_directories(dir / "taken");
    // The target is itself a folder, and the message names it.
    auto r = run_qenc({"docs", "-o", (dir / "taken").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + (dir / "taken").string() + ": Is a directory\n");
    // Here a plain file stands where a folder is needed, and the message names that file, docs.md,
    // not the x.md that was asked for.
    r = run_qenc({"inventory", "-o", (dir / "docs.md" / "x.md").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + (dir / "docs.md").string() + ": Not a directory\n");
    EXPECT_EQ(read_text(old), "old");
    // The listing shows that the failed writes left no half-written or temporary file beside the
    // two entries.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"docs.md", "taken"}));
}

TEST(CardsCommand, WritesTheCardText) {
    const TempDir dir;
    struct Row {
        std::vector<std::string> args;
        std::optional<std::string> widget;
    };
    // The last row puts the option before the widget's name, so the name must be found wherever it
    // stands. Without a name the text is that of an unset widget.
    const Row rows[] = {{{"cards"}, std::nullopt}, {{"cards", "arc"}, "arc"}, {{"cards", "--format", "json", "label"}, "label"}};
    for (const Row& row : rows) {
        const auto r = run_qenc(row.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, agent::emit_cards_json(row.widget).value());
        EXPECT_TRUE(r.err.empty());
    }
    const fs::path out = dir / "cards" / "arc.json";
    const auto r = run_qenc({"cards", "arc", "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(read_text(out), agent::emit_cards_json("arc").value());
}

TEST(CardsCommand, Failures) {
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    // Widget names are matched with their case, so Arc is unknown while arc is not. A quote in the
    // name is escaped in the message. The third row has a bad name and a bad format, and the
    // format is the one reported.
    const Row rows[] = {
        {{"cards", "Arc"}, "Error: unknown widget \"Arc\"; run `qenc cards` for the supported list\n"},
        {{"cards", "no\"pe"}, "Error: unknown widget \"no\\\"pe\"; run `qenc cards` for the supported list\n"},
        {{"cards", "nope", "--format", "yaml"}, "Error: only json card output is supported\n"},
        {{"cards", "--format", "JSON"}, "Error: only json card output is supported\n"},
    };
    for (const Row& row : rows) {
        const auto r = run_qenc(row.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, row.err);
    }
}

}  // namespace
}  // namespace qenc::test
