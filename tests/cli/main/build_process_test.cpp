// `qenc build` as a process: the files it writes, what it prints, and a
// failed build that writes nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <string>

#include "binary/verify.hpp"
#include "cli/process.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "format/layout.hpp"
#include "json/json.hpp"
#include "requirements/requirements.hpp"
#include "support/member_files.hpp"
#include "support/child_process.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"
#include "support/text_font.hpp"

namespace qenc::cli {
namespace {

namespace fs = std::filesystem;
using qenc::test::run_qenc;
using qenc::test::TempDir;

// The scene "ui/s.json", a rectangle and the picture "pics/logo.png" it
// names from its folder.
std::filesystem::path write_ui_scene(const TempDir& dir) {
    dir.write("ui/pics/logo.png", image::testing::solid_png(8, 8, 200));
    return dir.write("ui/s.json", std::string_view(R"({"screen": "s", "w": 64, "h": 32, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 40, "h": 12, "bg_color": "#203040"},
        {"type": "image", "x": 48, "y": 0, "w": 8, "h": 8, "image": "pics/logo.png"}]})"));
}

std::set<std::string> files_in(const std::filesystem::path& dir) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) out.insert(entry.path().filename().string());
    return out;
}

TEST(BuildProcess, WritesTheSceneWithItsCompanions) {
    TempDir dir;
    dir.write("font.ttf", qenc::test::text_font_bytes());
    const auto scene = dir.write("scene.json", R"({"screen": "Main Menu", "w": 100, "h": 60, "font": "font.ttf",
        "default_font_size": 10, "objects": [
        {"type": "label", "name": "title", "x": 0, "y": 0, "w": 60, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"},
        {"type": "button", "name": "go", "x": 0, "y": 20, "w": 40, "h": 20, "bg_color": "#2060A0",
         "callback": "pressed"}]})");
    const auto out = dir / "out/deeper";
    const auto r = run_qenc({"build", scene.string(), "-o", out.string(), "--bundle", (dir / "app.qenb").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("qenc: resource-usage scene=")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(files_in(out), (std::set<std::string>{"main_menu.qsb", "main_menu_font0.qfb", "main_menu_binds.h",
                                                    "main_menu_actions.h", "main_menu_objects.h",
                                                    "main_menu_templates.h", "main_menu.manifest.md",
                                                    "main_menu.execution.json", "main_menu.api.json"}));
    EXPECT_TRUE(std::filesystem::exists(dir / "app.api.json"));
    // The bundle reads back: scene binary, font binary, requirements record.
    const auto verified = binary::verify_bundle(dir / "app.qenb");
    ASSERT_TRUE(verified.has_value()) << verified.error().message;
    EXPECT_EQ(verified->members.size(), 3u);

    // With --deployable the component descriptor is written beside the binary.
    const auto again = run_qenc({"build", scene.string(), "-o", out.string(), "--deployable"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(std::filesystem::exists(out / "main_menu.qmd"));
}

TEST(BuildProcess, AFailedBuildPrintsItsDiagnosticsAndWritesNothing) {
    TempDir dir;
    const auto scene = dir.write("scene.json", R"({"screen": "s", "w": 10, "h": 10, "objects": [)");
    const auto out = dir / "out";
    const auto r = run_qenc({"build", scene.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("QENC-RS-JSON-SYNTAX"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A 2 MB scene whose one component of 30,000 rectangles is used ten times
// would expand to 300,000 objects: the build refuses it at the use that
// crosses the limit, quickly and with its usual failure status, instead of
// exhausting memory.
TEST(BuildProcess, RefusesAComponentExpansionOverTheObjectLimit) {
    TempDir dir;
    const auto scene = dir.write("scene.json", qenc::test::scene::component_scene(30000, 10));
    const auto out = dir / "out";
    const auto r = run_qenc({"build", scene.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 2) << r.err.substr(0, 2000);
    EXPECT_TRUE(r.out.empty());
    // 10 + 8 x 29,999 objects fit, the use at index 8 crosses.
    EXPECT_NE(r.err.find(R"($.objects[8]: component \"c\" expansion exceeds the limit of 262144 objects in a scene)"),
              std::string::npos)
        << r.err.substr(0, 2000);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The execution plan carries the scene's requirements for a later `qenc
// bundle`: bundling the built files by hand must give the same requirements
// record as the bundle the build linked itself.
TEST(BuildProcess, BundleReadsTheRequirementsBackFromThePlan) {
    TempDir dir;
    const std::filesystem::path scene = std::filesystem::path(QENC_TEST_FIXTURES) / "../../examples/demo/scene.json";
    const auto out = dir / "out";
    const auto built = run_qenc({"build", scene.string(), "-o", out.string(), "--bundle", (dir / "linked.qenb").string()});
    ASSERT_EQ(built.status, 0) << built.err;

    const auto plan_bytes = qenc::test::read_bytes(out / "demo_home.execution.json");
    const auto plan = json::parse(std::string(plan_bytes.begin(), plan_bytes.end()));
    ASSERT_TRUE(plan.has_value());
    const auto planned = requirements::BundleRequirements::from_json_value(plan->at("requirements"));
    ASSERT_TRUE(planned.has_value());
    EXPECT_EQ(planned->scene_count, 1u);
    EXPECT_GT(planned->list_count, 0u) << "the example has a list, so the record is not all zeros";

    std::vector<std::string> args{"bundle"};
    for (const char* member : {"demo_home.qsb", "demo_home.qrb", "demo_home_font0.qfb", "demo_home_font1.qfb"})
        args.push_back((out / member).string());
    args.insert(args.end(), {"-o", (dir / "by_hand.qenb").string()});
    const auto bundled = run_qenc(args);
    ASSERT_EQ(bundled.status, 0) << bundled.err;

    const auto requirements_member = [](const std::filesystem::path& path) {
        const auto verified = binary::verify_bundle(path);
        EXPECT_TRUE(verified.has_value()) << path;
        const auto kind = format::layouts().bundle.member_kind.requirements;
        for (const auto& member : verified->members)
            if (member.kind == kind) return member.data;
        ADD_FAILURE() << "no requirements member in " << path;
        return std::vector<std::uint8_t>{};
    };
    const auto by_hand = requirements_member(dir / "by_hand.qenb");
    EXPECT_FALSE(by_hand.empty());
    EXPECT_EQ(by_hand, requirements_member(dir / "linked.qenb"));
}

// A scene piped into qenc is read as a redirected one is, and the files it
// names are found from the working folder, a stream having no folder of its
// own: build, compile, pack and diagnose alike, the scene's binary the bytes
// the same command makes of the scene as a file there.
TEST(BuildProcess, APipedSceneIsReadAndFindsItsFilesFromTheWorkingFolder) {
    TempDir dir;
    dir.write("ui/fonts/text.ttf", qenc::test::text_font_bytes());
    dir.write("ui/pics/logo.png", image::testing::solid_png(8, 8, 200));
    const std::string scene = R"({"screen": "s", "w": 64, "h": 32, "font": "fonts/text.ttf",
        "default_font_size": 10, "objects": [
        {"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"},
        {"type": "image", "x": 48, "y": 0, "w": 8, "h": 8, "image": "pics/logo.png"}]})";
    dir.write("ui/s.json", scene);
    qenc::test::ProcessOptions piped;
    piped.stdin_text = scene;
    piped.cwd = (dir / "ui").string();
    qenc::test::ProcessOptions in_ui;
    in_ui.cwd = piped.cwd;
    const struct {
        const char* command;
        const char* stream;
        const char* output;  // "{}" stands for the folder of the run
        const char* qsb;     // where the scene's binary lands in that folder
    } rows[] = {
        {"build", "/dev/stdin", "../{}", "s.qsb"},
        {"build", "/dev/fd/0", "../{}", "s.qsb"},
        {"compile", "/dev/stdin", "../{}", "s.qsb"},
        {"pack", "/dev/stdin", "../{}/app.qenb", "scene0/s.qsb"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("{} {}", row.command, row.stream));
        const auto output = [&](const char* name) { return fmt::format(fmt::runtime(row.output), name); };
        const auto from_file = qenc::test::run_qenc_with({row.command, "s.json", "-o", output("file")}, in_ui);
        ASSERT_EQ(from_file.status, 0) << from_file.err;
        const auto r = qenc::test::run_qenc_with({row.command, row.stream, "-o", output("stream")}, piped);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(qenc::test::read_bytes(dir / "stream" / row.qsb), qenc::test::read_bytes(dir / "file" / row.qsb));
        std::filesystem::remove_all(dir / "file");
        std::filesystem::remove_all(dir / "stream");
    }
    const auto diagnosed = qenc::test::run_qenc_with({"diagnose", "/dev/stdin"}, piped);
    EXPECT_EQ(diagnosed.status, 0) << diagnosed.err;
    EXPECT_EQ(diagnosed.out, "[]\n");

    // Without -o the files would go beside the stream: refused before
    // anything is read, whatever the scene would find wrong.
    qenc::test::ProcessOptions broken = piped;
    broken.stdin_text = R"({"screen": "s", "w": 64, "h": 32, "font": "fonts/gone.ttf", "objects": [
        {"type": "label", "x": 0, "y": 0, "w": 40, "h": 12, "text": "Hi", "fg_color": "#FFFFFF"}]})";
    for (const char* command : {"build", "compile"}) {
        SCOPED_TRACE(command);
        const auto r = qenc::test::run_qenc_with({command, "/dev/stdin"}, broken);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: /dev/stdin: is a stream, with no folder to place the scene files beside it; give "
                         "them a place with -o\n");
    }
    // With -o, the missing font is said as the working folder finds it.
    const auto missing = qenc::test::run_qenc_with({"build", "/dev/stdin", "-o", "../missing"}, broken);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read font fonts/gone.ttf"), std::string::npos) << missing.err;
}

// The commands that read a scene, a drawing or a manifest named on their
// command line read a stream there as build reads a scene, within the
// file's own cap: what analyze, svg-info and assets make of a pipe is what
// they make of the file, and the pictures a piped manifest names are found
// from the working folder.
TEST(BuildProcess, EveryCommandReadsAStreamNamedOnItsCommandLine) {
    TempDir dir;
    dir.write("ui/pics/logo.png", image::testing::solid_png(8, 8, 200));
    const std::string scene = R"({"screen": "s", "w": 64, "h": 32, "objects": [
        {"type": "rect", "name": "panel", "x": 0, "y": 0, "w": 40, "h": 12, "bg_color": "#203040"},
        {"type": "image", "x": 48, "y": 0, "w": 8, "h": 8, "image": "pics/logo.png"}]})";
    const std::string drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
                                R"(<rect id="a" width="24" height="12" fill="#ff0000"/></svg>)";
    const std::string manifest = R"({"assets": [{"name": "logo", "src": "pics/logo.png"}]})";
    dir.write("ui/s.json", scene);
    dir.write("ui/d.svg", drawing);
    dir.write("ui/m.json", manifest);
    qenc::test::ProcessOptions in_ui;
    in_ui.cwd = (dir / "ui").string();
    const auto piped = [&](const std::string& text) {
        qenc::test::ProcessOptions options = in_ui;
        options.stdin_text = text;
        return options;
    };

    const auto analysed = qenc::test::run_qenc_with({"analyze", "s.json"}, in_ui);
    ASSERT_EQ(analysed.status, 0) << analysed.err;
    const auto analysed_stream = qenc::test::run_qenc_with({"analyze", "/dev/stdin"}, piped(scene));
    EXPECT_EQ(analysed_stream.status, 0) << analysed_stream.err;
    EXPECT_EQ(analysed_stream.out, analysed.out);

    // The report names its source as given.
    const auto inspected = qenc::test::run_qenc_with({"svg-info", "d.svg"}, in_ui);
    ASSERT_EQ(inspected.status, 0) << inspected.err;
    auto inspected_stream = qenc::test::run_qenc_with({"svg-info", "/dev/stdin"}, piped(drawing));
    EXPECT_EQ(inspected_stream.status, 0) << inspected_stream.err;
    const std::string streamed_source = R"("source": "/dev/stdin")";
    const std::size_t at = inspected_stream.out.find(streamed_source);
    ASSERT_NE(at, std::string::npos) << inspected_stream.out;
    EXPECT_EQ(inspected_stream.out.replace(at, streamed_source.size(), R"("source": "d.svg")"), inspected.out);
    // A drawing longer than a drawing may be is refused from a stream too.
    const auto too_long = qenc::test::run_qenc_with(
        {"svg-info", "/dev/stdin"}, piped(drawing + std::string(std::size_t{2} << 20, ' ')));
    EXPECT_EQ(too_long.status, 1);
    EXPECT_EQ(too_long.err, "Error: vector image: /dev/stdin: SVG exceeds 2 MiB source limit\n");

    const auto exported = qenc::test::run_qenc_with({"assets", "m.json", "-o", "../file/a.qenb"}, in_ui);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const auto exported_stream =
        qenc::test::run_qenc_with({"assets", "/dev/stdin", "-o", "../stream/a.qenb"}, piped(manifest));
    ASSERT_EQ(exported_stream.status, 0) << exported_stream.err;
    for (const char* name : {"a.qenb", "a.h", "a.deps.json"}) {
        EXPECT_EQ(qenc::test::read_bytes(dir / "stream" / name), qenc::test::read_bytes(dir / "file" / name)) << name;
    }
}

// A scene redirected into qenc is read through the descriptor it is on,
// under every name of standard input, whether /proc is there or not (a
// minimal container has none): build, compile and diagnose read it as
// they read the file, and the pictures it names are found from the working
// folder. /proc is hidden in a mount namespace of the test's own.
TEST(BuildProcess, ARedirectedSceneIsReadWithoutProc) {
    TempDir dir;
    write_ui_scene(dir);
    qenc::test::ProcessOptions in_ui;
    in_ui.cwd = (dir / "ui").string();
    ASSERT_EQ(qenc::test::run_qenc_with({"build", "s.json", "-o", "../file"}, in_ui).status, 0);
    const auto built = qenc::test::read_bytes(dir / "file" / "s.qsb");
    const struct {
        const char* command;
        const char* stream;
    } rows[] = {
        {"build", "/dev/stdin"},   {"build", "/dev/fd/0"}, {"build", "/proc/self/fd/0"},
        {"compile", "/dev/stdin"}, {"diagnose", "/dev/stdin"},
    };
    const auto runs = [&] {
        std::string report;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const std::string out = fmt::format("../out{}", i);
            std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < s.json", QENC_BINARY_PATH,
                                             rows[i].command, rows[i].stream};
            if (std::string_view(rows[i].command) != "diagnose") args.insert(args.end(), {"-o", out});
            const auto r = qenc::test::run_program(args, in_ui);
            const bool same = std::filesystem::exists(dir / "ui" / out / "s.qsb") &&
                              qenc::test::read_bytes(dir / "ui" / out / "s.qsb") == built;
            // A build says whether it made the file's bytes, diagnose what it found.
            const bool diagnosed = std::string_view(rows[i].command) == "diagnose";
            report += fmt::format("{} {}: {} {}{}\n", rows[i].command, rows[i].stream, r.status, r.err,
                                  diagnosed ? r.out : same ? "same" : "differs");
            std::filesystem::remove_all(dir / "ui" / out);
        }
        return report;
    };
    const std::string expected =
        "build /dev/stdin: 0 same\nbuild /dev/fd/0: 0 same\nbuild /proc/self/fd/0: 0 same\n"
        "compile /dev/stdin: 0 same\ndiagnose /dev/stdin: 0 []\n\n";
    qenc::test::expect_same_without_proc(runs, expected);
}

// A file handed on a descriptor opened for direct I/O (a program doing
// direct I/O starts qenc with its file as descriptor 3) is read through it
// by every command that reads a named descriptor, as the file itself is
// read, with /proc and without: a scene built, compiled and diagnosed, a
// drawing inspected, a manifest exported.
TEST(BuildProcess, AFileOnADirectIoDescriptorIsRead) {
    TempDir dir;
    const auto scene = write_ui_scene(dir);
    dir.write("ui/d.svg", std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
                                           R"(<rect width="24" height="12" fill="#ff0000"/></svg>)"));
    dir.write("ui/m.json", std::string_view(R"({"assets": [{"name": "logo", "src": "pics/logo.png"}]})"));
    {
        const int probe = ::open(scene.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (probe < 0) GTEST_SKIP() << "the test folder's file system opens nothing for direct I/O: " << std::strerror(errno);
        ::close(probe);
    }
    qenc::test::ProcessOptions in_ui;
    in_ui.cwd = (dir / "ui").string();
    ASSERT_EQ(qenc::test::run_qenc_with({"build", "s.json", "-o", "../file"}, in_ui).status, 0);
    ASSERT_EQ(qenc::test::run_qenc_with({"assets", "m.json", "-o", "../file/a.qenb"}, in_ui).status, 0);
    const struct {
        const char* file;
        std::vector<std::string> args;  // after the command; "{o}": an output folder of the row's own
        const char* made;               // the output compared with the file's, "" for none
    } rows[] = {
        {"s.json", {"build", "/dev/fd/3", "-o", "{o}"}, "s.qsb"},
        {"s.json", {"compile", "/dev/fd/3", "-o", "{o}"}, "s.qsb"},
        {"s.json", {"diagnose", "/dev/fd/3"}, ""},
        {"d.svg", {"svg-info", "/dev/fd/3"}, ""},
        {"m.json", {"assets", "/dev/fd/3", "-o", "{o}/a.qenb"}, "a.qenb"},
    };
    const auto runs = [&] {
        std::string report;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const std::string out = fmt::format("../out{}", i);
            std::vector<std::string> args;
            for (std::string arg : rows[i].args) {
                if (arg.starts_with("{o}")) arg.replace(0, 3, out);
                args.push_back(arg);
            }
            // Inherited by qenc as its descriptor 3, with the flag on the open file.
            const int fd = ::open((dir / "ui" / rows[i].file).c_str(), O_RDONLY | O_DIRECT);
            if (fd < 0 || ::dup2(fd, 3) != 3) return std::string("not opened");
            if (fd != 3) ::close(fd);
            const auto r = qenc::test::run_qenc_with(args, in_ui);
            ::close(3);
            const std::string made = rows[i].made;
            const bool same = made.empty() || (std::filesystem::exists(dir / "ui" / out / made) &&
                                               qenc::test::read_bytes(dir / "ui" / out / made) ==
                                                   qenc::test::read_bytes(dir / "file" / made));
            // assets closes with a notice on standard error; only a failure's text is compared.
            report += fmt::format("{}: {} {}{}\n", args[0], r.status, r.status == 0 ? "" : r.err,
                                  same ? "same" : "differs");
            std::filesystem::remove_all(dir / "ui" / out);
        }
        return report;
    };
    qenc::test::expect_same_without_proc(
        runs, "build: 0 same\ncompile: 0 same\ndiagnose: 0 same\nsvg-info: 0 same\nassets: 0 same\n");
}

// A profile named as a stream is read through its descriptor, piped or
// redirected, with /proc or without it, by every command that takes one, and
// the capability file it names is found from the working folder: each makes
// what it makes with the profile's file. A stream is no prerequisite of a
// dependency file; the capability file is.
TEST(BuildProcess, EveryCommandReadsItsProfileFromAStream) {
    TempDir dir;
    write_ui_scene(dir);
    dir.write("ui/m.json", std::string_view(R"({"assets": [{"name": "logo", "src": "pics/logo.png"}]})"));
    const std::string profile = "name: board\npixel_format: rgb565\ncapability: caps/cap.json\n";
    dir.write("ui/board.yaml", profile);
    dir.write("ui/caps/cap.json",
              std::string_view(R"({"schema_version": 1, "board": "b", "target": "t", "panel": "p",)"
                               R"( "pixel_formats": ["rgb565"], "codecs": ["store", "qoi", "png"],)"
                               R"( "alpha_modes": ["opaque", "a8_plane"], "acceleration": {}, "zaf_revision": "r"})"));
    qenc::test::ProcessOptions in_ui;
    in_ui.cwd = (dir / "ui").string();
    // Each command with the folder or file it writes there, and the one file compared.
    const auto command = [](std::string_view name, const std::string& out) -> std::vector<std::string> {
        if (name == "build") return {"build", "s.json", "-o", out};
        if (name == "compile") return {"compile", "s.json", "-o", out};
        if (name == "pack") return {"pack", "s.json", "-o", out + "/a.qenb", "--depfile", out + "/a.d"};
        if (name == "assets") return {"assets", "m.json", "-o", out + "/a.qenb", "--symbol", "ui"};
        return {"diagnose", "s.json"};
    };
    const auto made = [&](std::string_view name, const std::string& out, const std::string& printed) {
        if (name == "diagnose") return printed;
        const fs::path file = dir / "ui" / out / (name == "build" || name == "compile" ? "s.qsb" : "a.qenb");
        if (!fs::exists(file)) return std::string();
        const auto bytes = qenc::test::read_bytes(file);
        return std::string(bytes.begin(), bytes.end());
    };
    const char* const commands[] = {"build", "compile", "pack", "assets", "diagnose"};
    std::map<std::string, std::string> from_file;
    for (const char* name : commands) {
        auto args = command(name, "../file");
        args.insert(args.end(), {"--profile", "board.yaml"});
        const auto r = qenc::test::run_qenc_with(args, in_ui);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        from_file[name] = made(name, "../file", r.out);
        ASSERT_FALSE(from_file[name].empty()) << name;
    }

    const struct {
        const char* command;
        const char* stream;
        bool piped;  // else redirected
    } rows[] = {
        {"build", "/dev/stdin", true},   {"build", "/dev/fd/0", false}, {"build", "/proc/self/fd/0", false},
        {"compile", "/dev/stdin", false}, {"pack", "/dev/stdin", true},  {"assets", "/dev/stdin", true},
        {"assets", "/dev/fd/0", false},  {"diagnose", "/dev/stdin", true},
    };
    const auto runs = [&] {
        std::string report;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const std::string out = fmt::format("../out{}", i);
            std::vector<std::string> args = command(rows[i].command, out);
            args.insert(args.end(), {"--profile", rows[i].stream});
            qenc::test::ProcessOptions options = in_ui;
            qenc::test::ProcessResult r;
            if (rows[i].piped) {
                options.stdin_text = profile;
                r = qenc::test::run_qenc_with(args, options);
            } else {
                args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" < board.yaml", QENC_BINARY_PATH});
                r = qenc::test::run_program(args, options);
            }
            const bool same = made(rows[i].command, out, r.out) == from_file[rows[i].command];
            // What a run that failed said; a run that succeeded, whether it made the file's bytes.
            report += fmt::format("{} {}: {} {}\n", rows[i].command, rows[i].stream, r.status,
                                  r.status != 0 ? r.err : same ? "same" : "differs");
            if (std::string_view(rows[i].command) == "pack") {
                const std::string rule = qenc::test::read_text(dir / "ui" / out / "a.d");
                report += fmt::format("rule names the capability: {}, the stream: {}\n",
                                      rule.find("caps/cap.json") != std::string::npos,
                                      rule.find(rows[i].stream) != std::string::npos);
            }
            fs::remove_all(dir / "ui" / out);
        }
        return report;
    };
    const std::string expected =
        "build /dev/stdin: 0 same\nbuild /dev/fd/0: 0 same\nbuild /proc/self/fd/0: 0 same\n"
        "compile /dev/stdin: 0 same\npack /dev/stdin: 0 same\n"
        "rule names the capability: true, the stream: false\n"
        "assets /dev/stdin: 0 same\nassets /dev/fd/0: 0 same\ndiagnose /dev/stdin: 0 same\n";
    qenc::test::expect_same_without_proc(runs, expected);
}

}  // namespace
}  // namespace qenc::cli
