// `qenc font-link` run as a process: both modes end to end, what it prints,
// and that a failure prints only the error and changes no file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "binary/verify.hpp"
#include "cli/main/font_link_fixture.hpp"
#include "cli/process.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::cli::test {
namespace {

namespace fs = std::filesystem;
using qenc::test::read_bytes;
using qenc::test::TempDir;

// The three applications separate the linking rules. 0x10 is automatic in a and b, so both copies
// move to the catalog. 0x20 is automatic in a but has flag 0 in c, and an automatic mark does not
// override that, so both copies stay. The second run changes just c's flag, and the third undoes
// the first.
TEST(FontLinkProcess, CatalogThenMaterialize) {
    TempDir dir;
    const fs::path a = dir.write("a/app.qenb", simple_app({{0x10, kAuto}, {0x20, kAuto}}));
    const fs::path b = dir.write("b/tool.qenb", simple_app({{0x10, kAuto}}));
    const fs::path c = dir.write("c/extra.qenb", simple_app({{0x20, 0}}));
    const fs::path catalog = dir / "fonts.qenb";
    // Outputs take the file names of their inputs, so a/app.qenb becomes linked/app.qenb. The
    // inputs sit in different folders but need different names, because two of one name would land
    // on the same output and be refused.
    auto linked = qenc::test::run_qenc({"font-link", a.string(), b.string(), c.string(), "--output-dir",
                                        (dir / "linked").string(), "--catalog", catalog.string(), "--report",
                                        (dir / "report.md").string()});
    ASSERT_EQ(linked.status, 0) << linked.err;
    // One distinct font, 0x10, is in the catalog, and two copies were taken out, one from a and
    // one from b. The second number counts removals per application, not fonts.
    EXPECT_EQ(linked.out, "font-link: catalog_fonts=1 externalized=2\n");
    EXPECT_TRUE(linked.err.empty()) << linked.err;
    EXPECT_TRUE(binary::verify_bundle(catalog).has_value());
    EXPECT_TRUE(read_bytes(dir / "report.md").size() > 0);
    EXPECT_EQ(read_bytes(dir / "linked" / "extra.qenb"), read_bytes(c)) << "nothing of c moved";

    // With c declaring 0x20 external it leaves a too; a declared it automatic,
    // so no warning.
    const fs::path c_external = dir.write("c2/extra.qenb", simple_app({{0x20, kExternal}}));
    // b is left out here, so 0x10 has one automatic user and stays in a. 0x20 now has an automatic
    // user and an external one, so it leaves both: again one catalog font and two removals, but a
    // different font from the first run.
    auto second = qenc::test::run_qenc({"font-link", a.string(), c_external.string(), "--output-dir",
                                        (dir / "linked2").string(), "--catalog", (dir / "fonts2.qenb").string()});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "font-link: catalog_fonts=1 externalized=2\n");
    EXPECT_TRUE(second.err.empty()) << "a declared 0x20 automatic: " << second.err;

    // Materializing takes the linked bundles as its applications and the catalog of the first run
    // as its source. c is not passed, as it lost nothing. The report option is accepted in this
    // mode, but the check below expects no file from it.
    auto restored = qenc::test::run_qenc({"font-link", (dir / "linked" / "app.qenb").string(),
                                          (dir / "linked" / "tool.qenb").string(), "--output-dir",
                                          (dir / "restored").string(), "--materialize", catalog.string(), "--report",
                                          (dir / "unused.md").string()});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "font-link: restored=2\n");
    EXPECT_FALSE(fs::exists(dir / "unused.md"));
    // Every member back with its bytes; a restored font carries the catalog's name hash.
    for (const auto& [restored_app, original] : {std::pair(dir / "restored" / "app.qenb", a),
                                                 std::pair(dir / "restored" / "tool.qenb", b)}) {
        // Both bundles go through verify_bundle, so the restored one has to be well formed before
        // its members are compared with those of the untouched original.
        auto back = binary::verify_bundle(restored_app);
        auto first = binary::verify_bundle(original);
        ASSERT_TRUE(back.has_value() && first.has_value());
        // The counts must match before the loop, which indexes both lists with one counter and
        // would run past the shorter one. A font that was not put back would show here.
        ASSERT_EQ(back->members.size(), first->members.size());
        for (std::size_t i = 0; i < back->members.size(); ++i) {
            // The packed font was named font0.qfb and the catalog's copy font-00000010.qfb, so
            // their name hashes differ by design. Taking over the original's hash lets the next
            // line compare the rest of the member with a single equality.
            back->members[i].name_hash = first->members[i].name_hash;
            EXPECT_EQ(back->members[i], first->members[i]) << restored_app << " member " << i;
        }
    }
}

// Applications built by `qenc pack` from scenes whose labels share one font
// at one size: two marked automatic give one catalog font, and back again.
TEST(FontLinkProcess, PackedApplicationsShareTheirFont) {
    // Unlike the tests that use app_bundle, this one gets its bundles from the real pack command,
    // so it covers the font_link property from the scene's JSON through to the linked bundle.
    TempDir dir;
    dir.write("font.ttf", qenc::test::text_font_bytes());
    // Writes a scene that differs from the others in its screen name and link mode alone, packs it
    // and returns the bundle's path. The exit status is checked with EXPECT because the ASSERT
    // macros return without a value, which a lambda returning a path cannot do.
    const auto pack = [&](const std::string& name, const std::string& link) {
        const fs::path scene = dir.write(name + ".json", R"({"screen": ")" + name + R"(", "w": 60, "h": 20,
            "font": "font.ttf", "default_font_size": 10, "objects": [{"type": "label", "name": "t", "x": 0,
            "y": 0, "w": 60, "h": 12, "text": "Hi", "fg_color": "#FFFFFF", "font_link": ")" + link + R"("}]})");
        const fs::path bundle = dir / (name + ".qenb");
        const auto r = qenc::test::run_qenc({"pack", scene.string(), "-o", bundle.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return bundle;
    };
    // With the same font file, size and text, the first two applications should hold one and the
    // same font, which is what lets an automatic font be shared. The third is kept for the last
    // run, where it is linked alone.
    const fs::path a = pack("first", "auto"), b = pack("second", "auto"), c = pack("third", "external");

    const auto linked = qenc::test::run_qenc({"font-link", a.string(), b.string(), "--output-dir",
                                              (dir / "linked").string(), "--catalog", (dir / "fonts.qenb").string()});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.out, "font-link: catalog_fonts=1 externalized=2\n");
    ASSERT_TRUE(binary::verify_bundle(dir / "fonts.qenb").has_value());
    for (const char* app : {"first.qenb", "second.qenb"}) {
        ASSERT_TRUE(binary::verify_bundle(dir / "linked" / app).has_value()) << app;
        // Flipping a reference's flag alone would leave the size as it was, so a strictly smaller
        // file shows that the font's bytes really left the bundle.
        EXPECT_LT(fs::file_size(dir / "linked" / app), fs::file_size(dir / app)) << app << " keeps its font";
    }

    const auto restored = qenc::test::run_qenc({"font-link", (dir / "linked/first.qenb").string(),
                                                (dir / "linked/second.qenb").string(), "--output-dir",
                                                (dir / "restored").string(), "--materialize",
                                                (dir / "fonts.qenb").string()});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "font-link: restored=2\n");
    for (const fs::path& original : {a, b}) {
        auto back = binary::verify_bundle(dir / "restored" / original.filename());
        auto first = binary::verify_bundle(original);
        ASSERT_TRUE(back.has_value() && first.has_value());
        // As above, equal counts come first so that the shared index stays in range, and the name
        // hash is then set aside because the restored font brings the catalog's.
        ASSERT_EQ(back->members.size(), first->members.size());
        for (std::size_t i = 0; i < back->members.size(); ++i) {
            back->members[i].name_hash = first->members[i].name_hash;
            EXPECT_EQ(back->members[i], first->members[i]) << original << " member " << i;
        }
    }

    // A font declared external leaves even when only one application uses it.
    const auto external = qenc::test::run_qenc({"font-link", c.string(), "--output-dir", (dir / "linked3").string(),
                                                "--catalog", (dir / "fonts3.qenb").string()});
    ASSERT_EQ(external.status, 0) << external.err;
    // The same single application with an automatic mark would have kept its font, as 0x10 does in
    // the second run of the first test. External needs no second user: one font and one removal.
    EXPECT_EQ(external.out, "font-link: catalog_fonts=1 externalized=1\n");
}

// Two applications sharing one font, linked in `dir` into "linked/" with
// the catalog "fonts.qenb"; the options run qenc in `dir`.
qenc::test::ProcessOptions linked_in(const TempDir& dir) {
    // Both fonts are automatic and have the same id, so each application loses its copy and the
    // catalog holds one font. Later tests can therefore restore linked/app.qenb from fonts.qenb.
    dir.write("a/app.qenb", simple_app({{0x10, kAuto}}));
    dir.write("b/tool.qenb", simple_app({{0x10, kAuto}}));
    qenc::test::ProcessOptions in_dir;
    // Running in the temporary folder allows relative paths on the command line and in shell text,
    // so nothing has to be quoted and the expected messages do not depend on the folder's name.
    in_dir.cwd = dir.path().string();
    const auto linked = qenc::test::run_qenc_with(
        {"font-link", "a/app.qenb", "b/tool.qenb", "--output-dir", "linked", "--catalog", "fonts.qenb"}, in_dir);
    EXPECT_EQ(linked.status, 0) << linked.err;
    return in_dir;
}

// The catalog to materialize from may come through a pipe or a
// redirection, under any name of standard input, with or without /proc;
// an application, whose rewritten form is named after its file, may not,
// and is refused before anything is read or written.
TEST(FontLinkProcess, ACatalogIsReadFromAStreamAndAnApplicationIsNot) {
    TempDir dir;
    const qenc::test::ProcessOptions in_dir = linked_in(dir);
    // This run reads the catalog as an ordinary file. Its output becomes the reference: a catalog
    // that arrives through a stream has to give exactly these bytes.
    const auto restored = qenc::test::run_qenc_with(
        {"font-link", "linked/app.qenb", "--output-dir", "restored", "--materialize", "fonts.qenb"}, in_dir);
    ASSERT_EQ(restored.status, 0) << restored.err;
    const Bytes expected_app = read_bytes(dir / "restored" / "app.qenb");
    const Bytes catalog = read_bytes(dir / "fonts.qenb");
    const Bytes app = read_bytes(dir / "linked" / "app.qenb");

    // The first four rows feed the catalog and should succeed; the last two feed the application
    // and should be refused. Both groups have a piped and a redirected row, since a redirected
    // regular file could otherwise be mistaken for an acceptable application.
    const struct {
        const char* stream;
        bool piped;    // else redirected
        bool as_app;   // the stream is the application, else the catalog
    } rows[] = {
        {"/dev/stdin", true, false},  {"/dev/stdin", false, false}, {"/dev/fd/0", false, false},
        {"/proc/self/fd/0", false, false}, {"/dev/stdin", true, true}, {"/dev/fd/0", false, true},
    };
    // Folds the outcome of the six rows into one string, because expect_same_without_proc takes a
    // callable and a single expected text. The callable has to give the same text however often it
    // runs, so it removes what it made.
    const auto runs = [&] {
        std::string report;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const std::string out = "out" + std::to_string(i);
            std::vector<std::string> args =
                rows[i].as_app
                    ? std::vector<std::string>{"font-link", rows[i].stream, "--output-dir", out, "--materialize",
                                               "fonts.qenb"}
                    : std::vector<std::string>{"font-link", "linked/app.qenb", "--output-dir", out, "--materialize",
                                               rows[i].stream};
            const Bytes& given = rows[i].as_app ? app : catalog;
            qenc::test::ProcessOptions options = in_dir;
            qenc::test::ProcessResult r;
            if (rows[i].piped) {
                // The bundle is binary, so it is copied by iterator range. Going through a C
                // string would cut it at the first zero byte.
                options.stdin_text.assign(given.begin(), given.end());
                r = qenc::test::run_qenc_with(args, options);
            } else {
                // The words after the script become $0 and $@, so $0 is the qenc binary and $@ its
                // own arguments. The file to redirect from travels in an environment variable and
                // needs no quoting, and exec makes qenc's exit status the one the shell returns.
                args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$QENC_GIVEN\"", QENC_BINARY_PATH});
                options.env = {{"QENC_GIVEN", rows[i].as_app ? "linked/app.qenb" : "fonts.qenb"}};
                r = qenc::test::run_program(args, options);
            }
            const fs::path written = dir / out / "app.qenb";
            report += std::to_string(r.status) + " " + r.out + r.err;
            // A refused row writes no app.qenb and so adds neither word. Its part of the report is
            // then just the status and the error line.
            if (fs::exists(written)) report += read_bytes(written) == expected_app ? "same\n" : "differs\n";
            // Without this, a second call of the lambda would find the outputs of the first and
            // could report "same" for a file it had not written.
            if (fs::exists(dir / out)) fs::remove_all(dir / out);
        }
        return report;
    };
    // Four successes in row order, then two refusals. The errors repeat the stream's name as it
    // was given on the command line, not a resolved path.
    const std::string restored_line = "0 font-link: restored=1\nsame\n";
    qenc::test::expect_same_without_proc(runs, restored_line + restored_line + restored_line + restored_line +
                                                   "1 Error: /dev/stdin: not a regular file\n"
                                                   "1 Error: /dev/fd/0: not a regular file\n");
}

// A catalog stream is read as far as its header says: what is no bundle
// (an endless stream of text, on standard input or another descriptor) is
// refused at its first bytes, and a bundle followed by more is refused
// without reading the rest, which never ends here.
TEST(FontLinkProcess, ACatalogStreamIsReadNoFurtherThanItsHeaderSays) {
    TempDir dir;
    const qenc::test::ProcessOptions in_dir = linked_in(dir);
    // The third message quotes the catalog's recorded length, so the expected number is taken from
    // the file that linked_in just produced and follows any change in the bundle's size.
    const std::string catalog_size = std::to_string(fs::file_size(dir / "fonts.qenb"));
    // The second row copies the pipe to descriptor 3 with 3<&0 and names that one, so the check is
    // not tied to standard input. The third begins with a complete catalog, which gets past the
    // header and fails on the bytes after it.
    const struct {
        const char* feed;  // a shell pipeline ahead of qenc
        const char* catalog;
        const char* redirect;  // after qenc's arguments
    } rows[] = {
        {"yes", "/dev/stdin", ""},
        {"yes", "/dev/fd/3", "3<&0"},
        {"{ cat fonts.qenb; yes; }", "/dev/stdin", ""},
    };
    const auto runs = [&] {
        std::string report;
        for (const auto& row : rows) {
            // A pipeline's status is that of its last command, here qenc. The feeding yes ends
            // when qenc exits and the pipe closes; if qenc tried to read to the end of the input,
            // this call would not return.
            const auto r = qenc::test::run_program(
                {"/bin/sh", "-c", std::string(row.feed) + " | exec \"$0\" \"$@\" " + row.redirect, QENC_BINARY_PATH,
                 "font-link", "linked/app.qenb", "--output-dir", "out", "--materialize", row.catalog},
                in_dir);
            report += std::to_string(r.status) + " " + r.out + r.err;
            // The expected text has no such line, so a refused catalog must not even leave an
            // empty output folder behind.
            if (fs::exists(dir / "out")) report += "out made\n";
        }
        return report;
    };
    qenc::test::expect_same_without_proc(runs, "1 Error: /dev/stdin: not a QENB bundle\n"
                                               "1 Error: /dev/fd/3: not a QENB bundle\n"
                                               "1 Error: /dev/stdin: holds more than the " +
                                                   catalog_size + " bytes its header records\n");
}

// An external mark in one application takes the font out of the others too, even where the flag is
// 0, which an automatic mark does not do. The run still succeeds, and the application that did not
// ask for it is named in a warning.
TEST(FontLinkProcess, WarningsFollowTheCommit) {
    TempDir dir;
    const fs::path a = dir.write("a.qenb", simple_app({{0x30, kExternal}}));
    const fs::path b = dir.write("b.qenb", simple_app({{0x30, 0}}));
    auto r = qenc::test::run_qenc({"font-link", a.string(), b.string(), "--output-dir", (dir / "out").string(),
                                   "--catalog", (dir / "fonts.qenb").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The warning goes to standard error and the summary to standard output, so a script reading
    // the summary is not disturbed. It names b, which has flag 0, and not a, which declared the
    // font external.
    EXPECT_EQ(r.err, "warning: " + b.string() +
                         ": font 0x00000030 externalized by another App's policy; this App did not declare font_link "
                         "external/auto\n");
    EXPECT_EQ(r.out, "font-link: catalog_fonts=1 externalized=2\n");
}

// The inputs are the pair that gives a warning when linking succeeds. The first row fails in the
// commit, so its empty output and lone error line also show that the warning is held back until
// the files are in place.
TEST(FontLinkProcess, FailuresPrintOnlyTheErrorAndChangeNothing) {
    TempDir dir;
    const fs::path a = dir.write("a.qenb", simple_app({{0x30, kExternal}}));
    const fs::path b = dir.write("b.qenb", simple_app({{0x30, 0}}));
    // This file does two jobs. It is an earlier output that must survive the failures, and in the
    // fourth row it is an input whose nine bytes are too few for a bundle header.
    dir.write("out/a.qenb", "earlier a");
    const fs::path fifo = dir / "pipe.qenb";
    // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait for a
    // writer, so the two rows that pass it also show that the refusal comes without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The catalog path is a folder: the commit fails after the applications'
    // files were staged, and rolls them back.
    fs::create_directories(dir / "fonts.qenb" / "inside");
    // Taken after the whole setup, so it includes the pipe and the blocking folder. A staged file,
    // a backup or c.qenb left by some row would make the later listing differ.
    const auto before = dir.listing();
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Row> rows = {
        {{"font-link", a.string(), b.string(), "--output-dir", (dir / "out").string(), "--catalog",
          (dir / "fonts.qenb").string()},
         "Error: " + (dir / "fonts.qenb").string() + ": is a directory\n"},
        {{"font-link", "--output-dir", (dir / "out").string(), "--catalog", (dir / "c.qenb").string()},
         "Error: font-link requires one or more apps and exactly one of --catalog/--materialize\n"},
        {{"font-link", a.string(), "--output-dir", (dir / "out").string()},
         "Error: font-link requires one or more apps and exactly one of --catalog/--materialize\n"},
        {{"font-link", a.string(), (dir / "out" / "a.qenb").string(), "--output-dir", (dir / "out").string(),
          "--catalog", (dir / "c.qenb").string()},
         "Error: " + (dir / "out" / "a.qenb").string() + ": too small for a QENB header\n"},
        // Said as the read says it, not as the system's "Invalid argument".
        {{"font-link", fifo.string(), "--output-dir", (dir / "out").string(), "--materialize", a.string()},
         "Error: " + fifo.string() + ": not a regular file\n"},
        {{"font-link", a.string(), "--output-dir", (dir / "out").string(), "--materialize", fifo.string()},
         "Error: " + fifo.string() + ": not a regular file\n"},
        // Two applications of one name land on one output.
        {{"font-link", a.string(), a.string(), "--output-dir", (dir / "out").string(), "--catalog",
          (dir / "c.qenb").string()},
         "Error: " + (dir / "out" / "a.qenb").string() + ": font-link output path given more than once\n"},
    };
    // The rows share one folder and run in order, so anything a row left behind would also show in
    // the rows after it.
    for (const Row& row : rows) {
        auto r = qenc::test::run_qenc(row.args);
        EXPECT_EQ(r.status, 1) << row.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(dir.listing(), before) << row.err;
    }
    // The listing compares names, not contents, so the earlier output is read once more to show
    // that it was not overwritten or replaced by a new file of the same name.
    const Bytes out_a = read_bytes(dir / "out" / "a.qenb");
    EXPECT_EQ(std::string(out_a.begin(), out_a.end()), "earlier a");
}

}  // namespace
}  // namespace qenc::cli::test
