// The qenc executable run as a process: exit statuses, which stream gets
// what, the help of every subcommand and the subcommands not available yet.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/process.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_dir.hpp"
#include "main/arg_table.hpp"

namespace qenc::test {
namespace {

using cli::ArgSpec;
using cli::SubcommandSpec;

// Blank lines stay as empty entries, so an index plus one really is the next line of the help; a
// final line feed adds no entry. "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The index of the help line that lists `left` (an argument as help shows
// it), or -1.
int line_of(const std::vector<std::string>& lines, const std::string& left) {
    // The first match wins. For "  -o, --output <OUTPUT>" the indent is skipped, then the four
    // characters "-o, " are dropped, and the comparison starts at "--output".
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        const auto start = l.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        std::string_view rest = std::string_view(l).substr(start);
        // The size test comes first because the next ones read characters 2 and 3. After the short
        // form is dropped, an argument with both forms is found by its long one only: "--help",
        // not "-h".
        if (rest.size() > 4 && rest[0] == '-' && rest[2] == ',' && rest[3] == ' ') rest.remove_prefix(4);
        // The match must end at a space or at the end of the line, so that looking for "--scene"
        // would not stop at "--scene-id".
        if (rest.starts_with(left) && (rest.size() == left.size() || rest[left.size()] == ' '))
            return static_cast<int>(i);
    }
    // Callers compare the result with the index found before, which is at least -1, so a missing
    // entry fails their order check without a test of its own.
    return -1;
}

// The order matters: it is the order in which the root help must list the subcommands. A new
// subcommand goes here at the place where the help shows it.
const std::vector<std::string> kNames = {"assets", "compatibility", "doctor",   "diagnose", "bundle",   "font-link",
                                         "pack",   "compile",       "build",    "svg-info", "schema",   "analyze",
                                         "docs",   "inventory",     "cards",    "daemon"};

TEST(CliProcess, NoArgumentsShowsHelpAsUsageError) {
    const auto r = run_qenc({});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("Usage: qenc"), std::string::npos) << r.err;
    // The two spaces before and the one after the name tie the match to a row of the list, so the
    // same word inside a sentence of the help does not count.
    for (const auto& name : kNames) EXPECT_NE(r.err.find("  " + name + " "), std::string::npos) << name;
}

TEST(CliProcess, RootHelpListsSubcommandsInOrder) {
    for (const std::string flag : {"--help", "-h"}) {
        const auto r = run_qenc({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.err.empty());
        const auto lines = lines_of(r.out);
        int last = -1;
        for (const auto& name : kNames) {
            const int at = line_of(lines, name);
            EXPECT_GT(at, last) << name;
            last = at;
        }
        EXPECT_NE(r.out.find("-V, --version"), std::string::npos);
    }
}

TEST(CliProcess, Version) {
    for (const std::string flag : {"--version", "-V"}) {
        const auto r = run_qenc({flag});
        EXPECT_EQ(r.status, 0);
        // The whole output is compared, so this literal has to change together with the program's
        // version.
        EXPECT_EQ(r.out, "qenc 0.7.0\n");
        EXPECT_TRUE(r.err.empty());
    }
}

// One literal line per subcommand: its about text and one argument's help.
struct HelpCase {
    // The subcommand as typed; it is also the word that must follow "Usage: qenc " in the help.
    std::string name;
    std::string about;
    // The argument without its short form, since line_of drops that before comparing.
    std::string left;
    // A piece of the argument's help text; when it is empty, the line must end right after the
    // argument.
    std::string right;
};

TEST(CliProcess, SubcommandHelpTexts) {
    const std::vector<HelpCase> cases = {
        {"assets", "Export preprocessed external images/animation frames and a typed header", "--disable-jpeg",
         "Exclude jpeg/jpeg_a8 from the resolved profile's capability, regardless of source"},
        {"compatibility", "Report the compiler/runtime compatibility contract as JSON", "--help", "Print help"},
        {"doctor", "Print compiler contract, sidecar commands, and optional scene inventory", "[PROJECT]",
         "Application or component root to scan for scenes/*.json"},
        {"diagnose", "Emit structured diagnostics for scene files", "--pixel-format <PIXEL_FORMAT>",
         "[default: rgb565] [possible values: rgb565, rgb888]"},
        {"bundle", "Package existing QSB/QRB/QFB members into a QENB bundle", "--output <OUTPUT>", ""},
        {"font-link", "Externalize and materialize shared font catalog members", "--output-dir <OUTPUT_DIR>", ""},
        {"pack", "Compile multiple scenes into a single QENB bundle", "--symbol <SYMBOL>",
         "C symbol prefix for --api-header [default: bundle]"},
        {"compile", "Compile one scene, or link multiple scenes through a shared resource registry",
         "--dynamic-font-symbol <DYNAMIC_FONT_SYMBOL>", "Embedded dynamic TTF/OTF symbol prefix"},
        {"build", "Compile a single scene to QSB + resources", "--scene-id <SCENE_ID>",
         "Scene id stored in SCENE_META [default: 0]"},
        {"svg-info", "Inspect SVG compatibility, named parts, bounds and cache estimates", "--element <ELEMENT>",
         "Inspect one named SVG element instead of listing all IDs"},
        {"schema", "Export widget schema", "--authoring", "Include Tovik authoring constructs and constraints"},
        {"analyze", "Analyze scene authoring constructs and their references", "<SCENE>", ""},
        {"docs", "Generate authoring reference documentation", "--check",
         "Check mode: exit non-zero if output would change"},
        {"inventory", "Component/composite/tech-debt inventory report", "--format <FORMAT>",
         "Output format: markdown or json [default: markdown]"},
        {"cards", "Compact widget cards for agent authoring", "[WIDGET]", ""},
        {"daemon", "Start stdio JSON-lines daemon for editor integration", "--help", "Print help"},
    };
    for (const auto& c : cases) {
        const auto r = run_qenc({c.name, "--help"});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(r.err.empty()) << c.name;
        // With position 0, rfind can match only at the very start, which makes this a prefix test:
        // the about text, a blank line, then the usage line.
        EXPECT_EQ(r.out.rfind(c.about + "\n\nUsage: qenc " + c.name, 0), 0u) << r.out;
        const auto lines = lines_of(r.out);
        const int at = line_of(lines, c.left);
        // An ASSERT rather than an EXPECT, because the index is used on the lines just below and
        // -1 would read outside the vector.
        ASSERT_GE(at, 0) << c.name << " lacks " << c.left << "\n" << r.out;
        const std::string& line = lines[static_cast<std::size_t>(at)];
        if (c.right.empty()) {
            EXPECT_TRUE(line.ends_with(c.left)) << line;
        } else {
            // Help may stand beside the argument or on the line under it, so both are searched.
            // The bound check covers an argument listed on the last line. The text must be whole
            // on one of the two lines, as a line feed joins them.
            const std::string both = line + "\n" + (at + 1 < static_cast<int>(lines.size()) ? lines[at + 1] : "");
            EXPECT_NE(both.find(c.right), std::string::npos) << c.name << ": " << line;
        }
    }
}

// Every declared argument appears in its subcommand's help, in declaration
// order and with its help text.
TEST(CliProcess, SubcommandHelpFollowsDeclarations) {
    // The cases come from the program's own table, so a newly declared subcommand or argument is
    // checked here without an edit, unlike in the literal table above.
    for (const SubcommandSpec& spec : cli::subcommand_specs()) {
        const auto r = run_qenc({std::string(spec.name), "--help"});
        ASSERT_EQ(r.status, 0) << spec.name;
        const auto lines = lines_of(r.out);
        int last = -1;
        cli::for_each_arg(spec, [&](const ArgSpec& a) {
            const int at = line_of(lines, cli::display_name(a));
            EXPECT_GT(at, last) << spec.name << " " << a.id;
            // This leaves only the lambda and goes on with the next argument. It keeps -1 from
            // being used as an index and leaves the last good position in place for the arguments
            // that follow.
            if (at < 0) return;
            last = at;
            if (!a.help.empty()) {
                const std::string both = lines[static_cast<std::size_t>(at)] + " " +
                                         (at + 1 < static_cast<int>(lines.size()) ? lines[at + 1] : "");
                EXPECT_NE(both.find(a.help), std::string::npos) << spec.name << " " << a.id;
            }
        });
    }
}

TEST(CliProcess, UsageErrorsGoToStandardErrorWithStatus2) {
    // Each row breaks one rule of the command line: a required argument left out, a number out of
    // range (65536 is one more than 16 bits hold), a switch repeated or given a value, an empty
    // path, a byte that is not UTF-8, options that exclude each other, an unknown value, a surplus
    // argument and an unknown subcommand.
    const std::vector<std::vector<std::string>> cases = {
        {"build"},
        {"build", "s.json", "--list-max-slots", "0"},
        {"build", "s.json", "--scene-id", "65536"},
        {"build", "s.json", "--psram", "--psram"},
        {"build", "s.json", "--psram=1"},
        {"build", "s.json", "-o", ""},
        {"pack", "--symbol", "\xff"},
        {"font-link", "--output-dir", "d", "--catalog", "a", "--materialize", "b"},
        {"diagnose", "--pixel-format", "argb8888"},
        {"compatibility", "extra"},
        {"nonsense"},
    };
    for (const auto& args : cases) {
        const auto r = run_qenc(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_TRUE(r.out.empty());
        // Usage errors start with a lower-case "error: " and end with status 2; failures of the
        // work itself, as in the tests below, start with "Error: " and end with status 1.
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    }
}

TEST(CliProcess, ClosedStandardOutputIsNoSignal) {
    // The help meets a closed pipe; the write fails quietly instead of the
    // process dying of the broken-pipe signal.
    const auto r = run_qenc_with({"pack", "--help"}, ProcessOptions{.close_stdout = true});
    // Losing the help text is not counted as a failure, so the status stays that of a normal help
    // run.
    EXPECT_EQ(r.status, 0);
}

TEST(CliProcess, AFileSizeLimitIsAnErrorNotASignal) {
    // Outputs beyond the limit fail like any other write, with the files
    // already there kept and a message, instead of the process dying.
    TempDir dir;
    const std::filesystem::path scene = std::filesystem::path(QENC_TEST_FIXTURES) / "../../examples/demo/scene.json";
    const auto r = run_qenc_with({"build", scene.string(), "-o", (dir / "out").string()},
                                 ProcessOptions{.file_size_blocks = 1});
    // On POSIX systems, writing past the limit raises a signal that ends the process by default.
    // Only when that signal is ignored or handled does the write return the error whose message is
    // looked for here.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
}

TEST(CliProcess, MemoryRunningOutIsAnErrorNamingTheWork) {
    // A scene of 20,000 rectangles built under limits on the address space
    // from too small to enough: wherever an allocation fails (reading,
    // checking, lowering), the build ends with an error that says what it was
    // making, never with an abort.
    QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS();
    TempDir dir;
    std::string text = R"({"screen": "big", "w": 320, "h": 240, "objects": [)";
    for (int i = 0; i < 20000; ++i) {
        if (i != 0) text += ",";
        // The index makes each name unique. The x position wraps at 300, so the rightmost
        // rectangle ends at 299 + 5 = 304, inside the screen's width of 320.
        text += R"({"type": "rect", "name": "r)" + std::to_string(i) + R"(", "x": )" + std::to_string(i % 300) +
                R"(, "y": 5, "w": 5, "h": 5, "bg_color": "#FF0000"})";
    }
    text += "]}";
    const auto scene = dir.write("big.json", text);
    int out_of_memory = 0;
    // The steps are spread out because the point where memory runs out depends on the machine and
    // its libraries; no single limit is expected to hit a given stage.
    for (const unsigned kib : {60000u, 70000u, 80000u, 100000u, 130000u}) {
        const auto r = run_qenc_with({"build", scene.string(), "-o", (dir / "out").string()},
                                     ProcessOptions{.address_space_kib = kib});
        // Both a finished build and a reported error are accepted at each limit; what must not
        // appear is any other status, such as that of an abort.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << kib << " KiB: status " << r.status << "\n" << r.err;
        if (r.status == 1 && r.err.find("out of memory") != std::string::npos) {
            // Too little to take the reserve that unwinding needs: nothing starts.
            if (r.err == "Error: out of memory while starting\n") continue;
            // The whole of standard error is compared, so the message must name the scene and
            // nothing else may be printed with it.
            EXPECT_EQ(r.err, "Error: out of memory while building " + scene.string() + "\n") << kib;
            ++out_of_memory;
        }
    }
    // Without this count the test could pass with nothing proven, when each limit either suffices
    // or already stops the program while it is starting.
    EXPECT_GT(out_of_memory, 0) << "no limit was low enough to run out";
}

}  // namespace
}  // namespace qenc::test
