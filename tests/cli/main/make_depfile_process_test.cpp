// The dependency file as Make reads it: a Makefile that names its output as
// the user wrote it on the command line, runs the real qenc with --depfile
// and includes the rule, rebuilds when a picture (one the scene names, or
// one a component use passes) or the profile changes and is up to date when
// nothing did, whatever its own input; the rule lists exactly the files the
// run opened to read, as strace sees them, for every command that writes
// one, and never a stream.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/process.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "support/member_files.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::cli {
namespace {

namespace fs = std::filesystem;
using qenc::test::ProcessOptions;
using qenc::test::ProcessResult;
using qenc::test::TempDir;

// Make in `dir`, quietly, untouched by a make that may be running the tests.
ProcessResult make_in(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"make", "-s", "-C", dir.string()});
    ProcessOptions options;
    options.env = {{"MAKEFLAGS", ""}, {"MFLAGS", ""}, {"MAKELEVEL", ""}};
    return qenc::test::run_program(args, options);
}

// Make compares modification times that some file systems keep to the
// second, so the test sets them instead of waiting for the clock.
void set_mtime(const fs::path& file, fs::file_time_type when) { fs::last_write_time(file, when); }

// A capability file a profile names, which the targets of these tests share.
constexpr std::string_view kCapability =
    R"({"schema_version": 1, "board": "b", "target": "t", "panel": "p", "pixel_formats": ["rgb565"],)"
    R"( "codecs": ["store", "qoi", "rle16", "rle16_a8", "rle32", "png", "anim_qoi", "vector"],)"
    R"( "alpha_modes": ["opaque", "a8_plane"], "acceleration": {}, "zaf_revision": "r"})";
constexpr std::string_view kProfile = "name: board\npixel_format: rgb565\ncapability: board.capability.json\n";

TEST(MakeDepfile, TheIncludedRuleRebuildsTheOutputWhenAnInputChanges) {
    // Recipes, "{q}" standing for the qenc executable; each writes
    // out/app.qenb, one as a folder joined with the symbol. A scene or a
    // manifest piped in is no prerequisite: Make, its own input a pipe as
    // here, would find such a name newer than anything it built.
    const std::string recipes[] = {
        "{q} pack scene.json -o out/app.qenb --profile board.yaml --depfile out/app.d",
        "{q} compile scene.json -o out/app.qenb --profile board.yaml --depfile out/app.d",
        "{q} assets manifest.json -o out/app.qenb --profile board.yaml --depfile out/app.d",
        "mkdir -p out && {q} pack scene.json -o out --symbol app --profile board.yaml --depfile out/app.d",
        "cat scene.json | {q} pack /dev/stdin -o out/app.qenb --profile board.yaml --depfile out/app.d",
        "cat scene.json | {q} compile /dev/stdin -o out/app.qenb --profile board.yaml --depfile out/app.d",
        "cat manifest.json | {q} assets /dev/stdin -o out/app.qenb --profile board.yaml --depfile out/app.d",
    };
    const std::string target = "out/app.qenb";
    for (const std::string& recipe : recipes) {
        SCOPED_TRACE(recipe);
        const TempDir dir;
        dir.write("pic.png", image::testing::solid_png(4, 4, 200));
        dir.write("scene.json", std::string_view(R"({"screen": "main", "w": 32, "h": 16, "objects": [
            {"type": "image", "name": "logo", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"}]})"));
        dir.write("manifest.json", std::string_view(R"({"assets": [{"name": "logo", "src": "pic.png"}]})"));
        dir.write("board.capability.json", kCapability);
        dir.write("board.yaml", kProfile);
        dir.write("Makefile", fmt::format("{}: scene.json manifest.json\n\t{}\n\n-include out/app.d\n", target,
                                          fmt::format(fmt::runtime(recipe), fmt::arg("q", "'" QENC_BINARY_PATH "'"))));
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
        const char* inputs[] = {"pic.png", "board.yaml", "board.capability.json"};
        for (const char* input : inputs) set_mtime(dir / input, past);
        for (const char* input : {"scene.json", "manifest.json", "Makefile"}) set_mtime(dir / input, past);

        const ProcessResult built = make_in(dir.path(), {});
        ASSERT_EQ(built.status, 0) << built.out << built.err;
        // The rule names the output as the Makefile does.
        const auto rule_bytes = qenc::test::read_bytes(dir / "out/app.d");
        const std::string rule(rule_bytes.begin(), rule_bytes.end());
        EXPECT_TRUE(rule.starts_with(target + ": ")) << rule;
        EXPECT_EQ(rule.find("/dev/stdin"), std::string::npos) << rule;

        // Nothing touched: up to date.
        set_mtime(dir / "out/app.qenb", past + std::chrono::minutes(10));
        set_mtime(dir / "out/app.d", past + std::chrono::minutes(10));
        const ProcessResult untouched = make_in(dir.path(), {"-q", target});
        EXPECT_EQ(untouched.status, 0) << untouched.out << untouched.err;

        // The picture the output shows, the profile or its capability file
        // changed after it was built: out of date.
        for (const char* input : inputs) {
            set_mtime(dir / input, past + std::chrono::minutes(20));
            const ProcessResult touched = make_in(dir.path(), {"-q", target});
            EXPECT_EQ(touched.status, 1) << input << "\n" << touched.out << touched.err;
            set_mtime(dir / input, past);
        }
    }
}

TEST(MakeDepfile, APictureAComponentUseNamesIsTheFileTheRuleLists) {
    // The component shows the picture its use passes ("$icon") and one it
    // names itself; the build finds both from the scene's folder, so the rule
    // must list those files, whether the component sits in a components
    // folder or in the scene.
    constexpr std::string_view kComponent = R"({"params": ["icon"], "objects": [
        {"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "$icon"},
        {"type": "image", "x": 8, "y": 0, "w": 4, "h": 4, "image": "icons/frame.png"}]})";
    struct Case {
        const char* recipe;
        bool folder;  // the component in components/tile.json, else in the scene
    };
    const Case cases[] = {
        {"{q} pack scene.json --components-dir components -o out/app.qenb --depfile out/app.d", true},
        {"{q} compile scene.json --components-dir components -o out/app.qenb --depfile out/app.d", true},
        {"{q} pack scene.json -o out/app.qenb --depfile out/app.d", false},
    };
    const std::string target = "out/app.qenb";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipe);
        const TempDir dir;
        dir.write("icons/a.png", image::testing::solid_png(4, 4, 200));
        dir.write("icons/frame.png", image::testing::solid_png(4, 4, 90));
        std::vector<std::string> inputs = {"icons/a.png", "icons/frame.png", "scene.json", "Makefile"};
        std::string components;
        if (c.folder) {
            dir.write("components/tile.json", kComponent);
            // The folder is listed too: a component added or removed changes it.
            inputs.insert(inputs.end(), {"components/tile.json", "components"});
        } else {
            components = fmt::format(R"("components": {{"tile": {}}},)", kComponent);
        }
        dir.write("scene.json", fmt::format(R"({{"screen": "main", "w": 32, "h": 16, {}
            "objects": [{{"use": "tile", "icon": "icons/a.png"}}]}})",
                                            components));
        const std::string recipe = fmt::format(fmt::runtime(c.recipe), fmt::arg("q", "'" QENC_BINARY_PATH "'"));
        dir.write("Makefile", fmt::format("{}: scene.json\n\t{}\n\n-include out/app.d\n", target, recipe));
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const std::string& input : inputs) set_mtime(dir / input, past);

        const ProcessResult built = make_in(dir.path(), {});
        ASSERT_EQ(built.status, 0) << built.out << built.err;
        const auto rule_bytes = qenc::test::read_bytes(dir / "out/app.d");
        const std::string rule(rule_bytes.begin(), rule_bytes.end());
        EXPECT_EQ(rule.find('$'), std::string::npos) << rule;
        for (const char* picture : {"icons/a.png", "icons/frame.png"}) {
            EXPECT_NE(rule.find(fs::canonical(dir / picture).string()), std::string::npos) << picture << "\n" << rule;
        }

        set_mtime(dir / "out/app.qenb", past + std::chrono::minutes(10));
        set_mtime(dir / "out/app.d", past + std::chrono::minutes(10));
        const ProcessResult untouched = make_in(dir.path(), {"-q", target});
        EXPECT_EQ(untouched.status, 0) << untouched.out << untouched.err;

        // Either picture changed after the build: out of date.
        for (const char* picture : {"icons/a.png", "icons/frame.png"}) {
            set_mtime(dir / picture, past + std::chrono::minutes(20));
            const ProcessResult touched = make_in(dir.path(), {"-q", target});
            EXPECT_EQ(touched.status, 1) << picture << "\n" << touched.out << touched.err;
            set_mtime(dir / picture, past);
        }
    }
}

// Two screens as a new user writes them: a keyboard whose icons are named
// in the scene, in a component file and by a use's argument, a picture, a
// drawing, a corpus of characters, a font, a components folder and a
// profile with a capability file.
struct Project {
    TempDir dir;
    std::vector<std::string> inputs;  // every file the compile must read, relative to `dir`

    Project() {
        dir.write("fonts/text.ttf", qenc::test::text_font_bytes());
        dir.write("fonts/chars.txt", std::string_view("ABC"));
        for (const char* icon : {"icons/shift.svg", "icons/ok.svg", "icons/globe.svg", "pics/gauge.svg"}) {
            dir.write(icon, std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                                             R"(<rect width="16" height="16" fill="#FF8000"/></svg>)"));
        }
        dir.write("icons/del.png", image::testing::solid_png(16, 16, 90));
        dir.write("pics/logo.png", image::testing::solid_png(8, 8, 200));
        dir.write("components/kb.json", std::string_view(R"({"params": ["ok"], "objects": [
            {"type": "keyboard", "x": 0, "y": 100, "w": 320, "h": 140, "shift_icon": "icons/shift.svg",
             "ok_icon": "$ok", "delete_icon": "icons/del.png"}]})"));
        dir.write("a.json", std::string_view(R"({"screen": "a", "w": 320, "h": 240, "font": "fonts/text.ttf",
            "default_font_size": 10, "objects": [
            {"use": "kb", "ok": "icons/ok.svg"},
            {"type": "label", "x": 0, "y": 0, "w": 100, "h": 12, "text": "Set", "fg_color": "#FFFFFF",
             "font_charset_file": "fonts/chars.txt", "bind": "setpoint"}]})"));
        dir.write("b.json", std::string_view(R"({"screen": "b", "w": 320, "h": 240, "font": "fonts/text.ttf",
            "default_font_size": 10, "objects": [
            {"type": "keyboard", "x": 0, "y": 100, "w": 320, "h": 140, "shift_icon": "icons/globe.svg"},
            {"type": "image", "name": "logo", "x": 0, "y": 0, "w": 8, "h": 8, "image": "pics/logo.png"},
            {"type": "image", "x": 20, "y": 0, "w": 16, "h": 16, "image": "pics/gauge.svg"}]})"));
        dir.write("board.capability.json", kCapability);
        dir.write("board.yaml", kProfile);
        inputs = {"a.json",        "b.json",         "board.yaml",     "board.capability.json", "components",
                  "components/kb.json", "fonts/text.ttf", "fonts/chars.txt", "icons/shift.svg", "icons/ok.svg",
                  "icons/del.png", "icons/globe.svg", "pics/logo.png",  "pics/gauge.svg"};
        // An asset package whose picture replaces the second screen's logo,
        // whose own picture gives the pixel format to match.
        dir.write("pics/photo.png", image::testing::solid_png(16, 16, 120));
        dir.write("assets.json", std::string_view(R"({"assets": [{"name": "photo", "src": "pics/photo.png",
            "target": {"scene": "b.json", "image": "logo"}}]})"));
        asset_inputs = {"assets.json", "pics/photo.png", "b.json", "pics/logo.png", "board.yaml",
                        "board.capability.json"};
    }

    std::vector<std::string> asset_inputs;  // every file the asset export must read
};

// The prerequisites of the one rule of a dependency file, unescaped as Make
// reads them (the test's paths need no more than spaces and backslashes).
std::set<std::string> prerequisites(const fs::path& depfile) {
    const auto bytes = qenc::test::read_bytes(depfile);
    const std::string rule(bytes.begin(), bytes.end());
    std::set<std::string> out;
    std::string word;
    bool escaped = false;
    for (std::size_t i = rule.find(": ") + 2; i < rule.size(); ++i) {
        const char c = rule[i];
        if (escaped) {
            word += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == ' ' || c == '\n') {
            if (!word.empty()) out.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// The files of `dir` (outside `out`) that the traced run opened to read,
// canonical: what strace saw of open and openat, opens for a path only
// (O_PATH) left out; a relative path is the run's folder `cwd` joined with it.
std::set<std::string> opened_for_reading(const fs::path& trace, const fs::path& dir, const fs::path& out,
                                         const fs::path& cwd) {
    const std::regex call(R"re(open(?:at)?\((?:[^,]*, )?"((?:[^"\\]|\\.)*)", ([A-Z_|]+)[^)]*\) = \d+)re");
    const std::string root = fs::canonical(dir).string() + "/";
    const std::string skipped = fs::weakly_canonical(out).string() + "/";
    std::set<std::string> found;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call)) continue;
        const std::string flags = m[2];
        if (flags.find("O_PATH") != std::string::npos || flags.find("O_WRONLY") != std::string::npos ||
            flags.find("O_RDWR") != std::string::npos) {
            continue;
        }
        std::error_code ec;
        const std::string path = fs::canonical(cwd / m[1].str(), ec).string();
        if (ec || !path.starts_with(root) || path.starts_with(skipped)) continue;
        found.insert(path);
    }
    return found;
}

// The dependency file lists exactly the files the run opened to read, as
// strace sees them, for every command that writes one: every picture a
// keyboard's icon keys name (in the scene, in a component file, through a
// use's argument), drawings, the corpus, the font, the components and the
// profile with its capability file; an asset package's manifest, pictures,
// target scene and placeholder. So no key can name a file the rule leaves
// out. A scene or manifest piped in is read through standard input, which
// is no file: the rule leaves it out and keeps the files it names.
TEST(MakeDepfile, TheRuleListsEveryFileTheRunRead) {
    if (!qenc::test::installed("strace")) GTEST_SKIP() << "strace is not installed";
    struct Row {
        const char* command;
        bool piped;  // the first scene, or the manifest, through standard input
    };
    const Row rows[] = {{"pack", false}, {"compile", false}, {"assets", false},
                        {"pack", true},  {"compile", true},  {"assets", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("{}{}", row.command, row.piped ? " piped" : ""));
        Project project;
        const fs::path& dir = project.dir.path();
        const bool assets = std::string_view(row.command) == "assets";
        const std::string first = assets ? "assets.json" : "a.json";
        std::vector<std::string> inputs = assets ? project.asset_inputs : project.inputs;
        const fs::path trace = dir / "trace.txt";
        qenc::test::ProcessOptions options;
        options.launcher = {"strace", "-f", "-s", "4096", "-o", trace.string(), "-e", "trace=open,openat"};
        std::string read_first = (dir / first).string();
        if (row.piped) {
            const auto text = qenc::test::read_bytes(dir / first);
            options.stdin_text.assign(text.begin(), text.end());
            options.cwd = dir.string();
            read_first = "/dev/stdin";
            std::erase(inputs, first);
        }
        std::vector<std::string> args = {row.command, read_first};
        if (!assets) {
            args.insert(args.end(), {(dir / "b.json").string(), "--components-dir", (dir / "components").string()});
        }
        args.insert(args.end(), {"--profile", (dir / "board.yaml").string(), "-o", (dir / "out/app.qenb").string(),
                                 "--depfile", (dir / "out/app.d").string()});
        const auto r = qenc::test::run_qenc_with(args, options);
        if (r.err.find("PTRACE") != std::string::npos || r.err.find("ptrace") != std::string::npos) {
            GTEST_SKIP() << "strace cannot trace processes here";
        }
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected;
        for (const std::string& input : inputs) expected.insert(fs::canonical(dir / input).string());
        const std::set<std::string> opened =
            opened_for_reading(trace, dir, dir / "out", options.cwd ? fs::path(*options.cwd) : fs::current_path());
        EXPECT_EQ(opened, expected);
        EXPECT_EQ(prerequisites(dir / "out/app.d"), opened);
    }
}

// Editing a keyboard's icon makes the bundle out of date, wherever the icon
// is named: in the scene, in a component file, or by a use's argument.
TEST(MakeDepfile, AKeyboardsIconIsAPrerequisite) {
    Project project;
    const fs::path& dir = project.dir.path();
    const std::string target = "out/app.qenb";
    project.dir.write("Makefile", fmt::format("{}: a.json b.json\n\t'{}' pack a.json b.json --components-dir components -o {} "
                                      "--depfile out/app.d\n\n-include out/app.d\n",
                                      target, QENC_BINARY_PATH, target));
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& input : project.inputs) set_mtime(dir / input, past);
    set_mtime(dir / "Makefile", past);
    const ProcessResult built = make_in(dir, {});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    set_mtime(dir / "out/app.qenb", past + std::chrono::minutes(10));
    set_mtime(dir / "out/app.d", past + std::chrono::minutes(10));
    ASSERT_EQ(make_in(dir, {"-q", target}).status, 0);
    for (const char* icon : {"icons/globe.svg", "icons/shift.svg", "icons/ok.svg", "icons/del.png"}) {
        SCOPED_TRACE(icon);
        set_mtime(dir / icon, past + std::chrono::minutes(20));
        const ProcessResult touched = make_in(dir, {"-q", target});
        EXPECT_EQ(touched.status, 1) << touched.out << touched.err;
        set_mtime(dir / icon, past);
    }
}

}  // namespace
}  // namespace qenc::cli
