// The outputs of build, pack and compile as processes: none may replace a
// file the command read, a command that fails at any output or is stopped
// by a termination signal leaves every file as it was, and commands that
// write the same outputs at once all succeed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cli/process.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "support/child_process.hpp"
#include "support/daemon_session.hpp"
#include "support/member_files.hpp"
#include "support/special_files.hpp"
#include "support/text_file.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

using qenc::test::run_qenc;
using qenc::test::run_qenc_with;
using qenc::test::TempDir;
namespace fs = std::filesystem;

// Every regular file below `dir`, relative name to bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const auto bytes = qenc::test::read_bytes(entry.path());
        out[entry.path().lexically_relative(dir).generic_string()] = std::string(bytes.begin(), bytes.end());
    }
    return out;
}

std::string scene_text(std::string_view screen, std::string_view image) {
    std::string text = R"({"screen": ")" + std::string(screen) + R"(", "w": 100, "h": 60, "objects": [
        {"type": "rect", "name": "box", "x": 0, "y": 0, "w": 60, "h": 12, "bg_color": "#FF0000"})";
    if (!image.empty()) {
        text += R"(, {"type": "image", "name": "pic", "x": 0, "y": 20, "w": 4, "h": 4, "image": ")" +
                std::string(image) + R"("})";
    }
    return text + "]}";
}

// Each command names one of its own inputs as an output: it is refused with
// both files named, and every file in the folder keeps its bytes.
TEST(OutputCommitProcess, AnOutputThatWouldReplaceAnInputIsRefused) {
    struct Row {
        const char* what;
        const char* scene_file;  // below the temporary folder
        const char* image;       // as the scene names it, "" for none
        std::vector<std::string> args;  // "{d}" stands for the temporary folder
        const char* input;              // the input that would be replaced
    };
    const Row rows[] = {
        {"scene named like its API description", "src/home.api.json", "",
         {"build", "{d}/src/home.api.json", "-o", "{d}/src"}, "src/home.api.json"},
        {"picture named like the scene binary", "src/scene.json", "../out/home.qsb",
         {"build", "{d}/src/scene.json", "-o", "{d}/out"}, "out/home.qsb"},
        {"bundle over the scene", "src/scene.json", "", {"build", "{d}/src/scene.json", "-o", "{d}/out", "--bundle",
                                                         "{d}/src/scene.json"}, "src/scene.json"},
        {"profile named like the plan", "src/scene.json", "",
         {"build", "{d}/src/scene.json", "-o", "{d}/out", "--profile", "{d}/out/home.execution.json"},
         "out/home.execution.json"},
        {"pack over a scene", "src/scene.json", "",
         {"pack", "{d}/src/scene.json", "{d}/src/other.json", "-o", "{d}/src/other.json"}, "src/other.json"},
        {"dependency file over a scene", "src/scene.json", "",
         {"compile", "{d}/src/scene.json", "-o", "{d}/out/app.qenb", "--depfile", "{d}/src/scene.json"},
         "src/scene.json"},
        {"API header over a picture", "src/scene.json", "pic.png",
         {"pack", "{d}/src/scene.json", "-o", "{d}/out/app.qenb", "--api-header", "{d}/src/pic.png"},
         "src/pic.png"},
        // Files the run read that no key of a scene names.
        {"profile's capability file named like the API description", "src/scene.json", "",
         {"build", "{d}/src/scene.json", "-o", "{d}/out", "--profile", "{d}/src/board.yaml"}, "out/home.api.json"},
        {"dependency file over the profile's capability file", "src/scene.json", "",
         {"pack", "{d}/src/scene.json", "-o", "{d}/out/app.qenb", "--profile", "{d}/src/board.yaml", "--depfile",
          "{d}/out/home.api.json"},
         "out/home.api.json"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        dir.write(row.scene_file, scene_text("home", row.image));
        dir.write("src/other.json", scene_text("other", ""));
        const auto png = qenc::image::testing::solid_png(4, 4, 200);
        dir.write("src/pic.png", std::string(png.begin(), png.end()));
        dir.write("out/home.qsb", std::string(png.begin(), png.end()));
        dir.write("out/home.execution.json", "pixel_format: rgb565\n");
        dir.write("src/board.yaml", "name: board\npixel_format: rgb565\ncapability: ../out/home.api.json\n");
        dir.write("out/home.api.json",
                  R"({"schema_version": 1, "board": "b", "target": "t", "panel": "p", "pixel_formats": ["rgb565"],)"
                  R"( "codecs": ["store"], "alpha_modes": ["opaque"], "acceleration": {}, "zaf_revision": "r"})");
        const auto before = snapshot(dir.path());

        std::vector<std::string> args;
        for (std::string arg : row.args) {
            if (const auto at = arg.find("{d}"); at != std::string::npos) arg.replace(at, 3, dir.path().string());
            args.push_back(arg);
        }
        const auto r = run_qenc(args);
        EXPECT_EQ(r.status, 1) << row.what << "\n" << r.err;
        EXPECT_NE(r.err.find("would replace the input"), std::string::npos) << row.what << "\n" << r.err;
        EXPECT_NE(r.err.find((dir / row.input).filename().string()), std::string::npos) << row.what << "\n" << r.err;
        EXPECT_EQ(snapshot(dir.path()), before) << row.what;
    }
}

// `compile S -o S` takes S as the output folder: the error names it, and S
// keeps its bytes.
TEST(OutputCommitProcess, AnOutputFolderThatIsAFileIsNamed) {
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("home", ""));
    const auto before = snapshot(dir.path());
    const auto r = run_qenc({"compile", scene.string(), "-o", scene.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Error: " + scene.string() + ": " + std::error_code(ENOTDIR, std::generic_category()).message()),
              std::string::npos)
        << r.err;
    EXPECT_EQ(snapshot(dir.path()), before);
}

// A build whose last output cannot be written, and one under a file-size
// limit, leave an earlier build's files byte for byte.
TEST(OutputCommitProcess, AFailedBuildLeavesTheEarlierBuildsFiles) {
    TempDir dir;
    const auto scene = dir.write("scene.json", scene_text("home", ""));
    const auto out = dir / "out";
    ASSERT_EQ(run_qenc({"build", scene.string(), "-o", out.string()}).status, 0);
    const auto before = snapshot(out);
    ASSERT_EQ(before.size(), 8u);

    dir.write("scene.json", scene_text("home", "pic.png"));
    const auto png = qenc::image::testing::solid_png(4, 4, 90);
    dir.write("pic.png", std::string(png.begin(), png.end()));
    fs::remove(out / "home.api.json");
    fs::create_directories(out / "home.api.json");
    auto r = run_qenc({"build", scene.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("home.api.json"), std::string::npos) << r.err;
    auto expected = before;
    expected.erase("home.api.json");
    EXPECT_EQ(snapshot(out), expected);

    fs::remove(out / "home.api.json");
    r = run_qenc_with({"build", scene.string(), "-o", out.string()},
                      qenc::test::ProcessOptions{.file_size_blocks = 1});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(out), expected);
}

// A bundle compile that cannot write its API description leaves every
// scene's files, the bundle and its header as an earlier compile left them.
TEST(OutputCommitProcess, AFailedCompileLeavesTheEarlierCompilesFiles) {
    TempDir dir;
    const auto a = dir.write("a.json", scene_text("a", ""));
    const auto b = dir.write("b.json", scene_text("b", ""));
    const auto out = dir / "out";
    const std::vector<std::string> args = {"pack", a.string(), b.string(), "-o", (out / "app.qenb").string(),
                                           "--api-header", (out / "app.h").string(), "--depfile",
                                           (out / "app.d").string()};
    ASSERT_EQ(run_qenc(args).status, 0);
    auto before = snapshot(out);
    ASSERT_TRUE(before.contains("scene1/b.qsb"));
    ASSERT_TRUE(before.contains("app.d"));

    dir.write("b.json", scene_text("b", "pic.png"));
    const auto png = qenc::image::testing::solid_png(4, 4, 90);
    dir.write("pic.png", std::string(png.begin(), png.end()));
    fs::remove(out / "app.api.json");
    fs::create_directories(out / "app.api.json");
    const auto r = run_qenc(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("app.api.json"), std::string::npos) << r.err;
    before.erase("app.api.json");
    EXPECT_EQ(snapshot(out), before);
}

// Outputs of a pack that are links (the bundle, a scene's binary, the
// dependency file, a dangling one for the bundle header) land in the files
// the links name, byte for byte what a pack without links writes; the links
// stay links.
TEST(OutputCommitProcess, OutputsThatAreLinksLandWhereTheyPoint) {
    TempDir dir;
    const auto a = dir.write("a.json", scene_text("a", ""));
    const auto b = dir.write("b.json", scene_text("b", ""));
    const auto pack = [&](const fs::path& out) {
        return run_qenc({"pack", a.string(), b.string(), "-o", (out / "app.qenb").string(), "--api-header",
                         (out / "app.h").string(), "--depfile", (out / "app.d").string()});
    };
    ASSERT_EQ(pack(dir / "plain").status, 0);
    const auto expected = snapshot(dir / "plain");
    // The rule's target is the bundle as the command line names it.
    std::string rule = expected.at("app.d");
    const std::string plain = (dir / "plain").string();
    ASSERT_EQ(rule.rfind(plain, 0), 0u) << rule;
    rule.replace(0, plain.size(), (dir / "linked").string());

    const std::map<std::string, std::string> links = {
        {"app.qenb", "../kept/app.qenb"},
        {"scene1/b.qsb", "../../kept/b.qsb"},
        {"app.d", "chain.d"},
        {"chain.d", "../kept/app.d"},
        {"app.h", "../kept/new/app.h"},
    };
    const auto out = dir / "linked";
    for (const auto& [name, to] : links) {
        fs::create_directories((out / name).parent_path());
        fs::create_symlink(to, out / name);
    }
    dir.write("kept/app.qenb", "old bundle");
    dir.write("kept/b.qsb", "old scene");
    dir.write("kept/app.d", "old rule");
    const auto r = pack(out);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [name, to] : links) {
        EXPECT_TRUE(fs::is_symlink(out / name)) << name;
        EXPECT_EQ(fs::read_symlink(out / name), to) << name;
    }
    EXPECT_EQ(snapshot(dir / "kept"), (std::map<std::string, std::string>{
                                          {"app.d", rule},
                                          {"app.qenb", expected.at("app.qenb")},
                                          {"b.qsb", expected.at("scene1/b.qsb")},
                                          {"new/app.h", expected.at("app.h")},
                                      }));
}

// The commands whose output "{m}" may be a single file mounted over its
// name (a container handed it with `-v app.qenb:/out/app.qenb`), each with
// another output of the run in the folder "{o}" (none for a command of one
// output).
struct MountedOutputRow {
    const char* what;
    std::vector<std::string> args;
    const char* beside;
};

std::vector<MountedOutputRow> mounted_output_rows(const fs::path& scene, const fs::path& other) {
    return {
        {"build's bundle", {"build", scene.string(), "-o", "{o}", "--bundle", "{m}"}, "home.qsb"},
        {"pack's bundle", {"pack", scene.string(), other.string(), "-o", "{m}", "--api-header", "{o}/app.h"}, "app.h"},
        {"compile's dependency file",
         {"compile", scene.string(), other.string(), "-o", "{o}/app.qenb", "--depfile", "{m}"}, "app.qenb"},
        {"inventory's document", {"inventory", "-o", "{m}"}, ""},
        {"schema's document", {"schema", "-o", "{m}"}, ""},
    };
}

qenc::test::ProcessResult run_mounted_output_row(const MountedOutputRow& row, const fs::path& m, const fs::path& o,
                                                 const qenc::test::ProcessOptions& options = {}) {
    std::vector<std::string> args;
    for (std::string arg : row.args) {
        if (arg == "{m}") arg = m.string();
        if (arg.starts_with("{o}")) arg.replace(0, 3, o.string());
        args.push_back(arg);
    }
    return run_qenc_with(args, options);
}

// What the row writes at "{m}" when its "{o}" is `o`, from what it wrote
// at `plain_m` with its "{o}" at `plain_o`: a dependency rule names its
// target as the command line does.
std::vector<std::uint8_t> mounted_output_bytes(const fs::path& plain_m, const fs::path& plain_o, const fs::path& o) {
    auto bytes = qenc::test::read_bytes(plain_m);
    std::string text(bytes.begin(), bytes.end());
    if (text.starts_with(plain_o.string())) {
        text.replace(0, plain_o.string().size(), o.string());
        bytes.assign(text.begin(), text.end());
    }
    return bytes;
}

// Binds "host/handed" over "mnt/handed" below `dir` in a mount namespace of
// the test's own and runs `work` there: the mount stays, "true" or "false"
// after what `work` returns.
qenc::test::ChildResult with_handed_file(const TempDir& dir, const std::function<std::string()>& work) {
    dir.write("host/handed", "old");
    dir.write("mnt/handed", "under");
    return qenc::test::in_own_mounts(
        [&]() -> std::string {
            if (::mount((dir / "host/handed").c_str(), (dir / "mnt/handed").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                return std::string("no bind mount: ") + std::strerror(errno);
            }
            return {};
        },
        [&] {
            const std::string done = work();
            struct stat mounted{};
            struct stat handed{};
            const bool stays = ::stat((dir / "mnt/handed").c_str(), &mounted) == 0 &&
                               ::stat((dir / "host/handed").c_str(), &handed) == 0 && mounted.st_ino == handed.st_ino;
            return fmt::format("{}mount stays {}", done, stays);
        });
}

// An output that is a single file mounted over its name is written
// through, whatever the command: the handed file gets the bytes a plain
// file gets, the other outputs of the run land as ever beside it, and the
// mount stays.
TEST(OutputCommitProcess, AnOutputThatIsAMountedFileIsWrittenThrough) {
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("home", ""));
    const auto other = dir.write("t.json", scene_text("other", ""));
    for (const MountedOutputRow& row : mounted_output_rows(scene, other)) {
        SCOPED_TRACE(row.what);
        const auto plain = run_mounted_output_row(row, dir / "plain/handed", dir / "plain/out");
        ASSERT_EQ(plain.status, 0) << plain.err;
        const auto r = with_handed_file(dir, [&] {
            const auto written = run_mounted_output_row(row, dir / "mnt/handed", dir / "mnt/out");
            return fmt::format("{} {}", written.status, written.err);
        });
        if (!r.ready) GTEST_SKIP() << r.text;
        EXPECT_EQ(r.text, "0 mount stays true");
        EXPECT_EQ(qenc::test::read_bytes(dir / "host/handed"),
                  mounted_output_bytes(dir / "plain/handed", dir / "plain/out", dir / "mnt/out"));
        EXPECT_EQ(qenc::test::read_text(dir / "mnt/handed"), "under");
        if (*row.beside != '\0') {
            EXPECT_EQ(qenc::test::read_bytes(dir / "mnt/out" / row.beside),
                      qenc::test::read_bytes(dir / "plain/out" / row.beside));
        }
        fs::remove_all(dir / "plain");
        fs::remove_all(dir / "mnt/out");
    }
}

// An interrupt (SIGINT, as Ctrl-C sends it) that reaches a command just as
// it cuts a mounted output to write it in place: the write finishes, so the
// handed file holds the command's whole output, never a part of it; the
// other outputs go back as after any failure, and the command then ends as
// the signal ends it. A tracer sends the signal as the file is cut.
TEST(OutputCommitProcess, AnInterruptLetsTheWriteIntoAMountedFileFinish) {
    if (!qenc::test::installed("strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("home", ""));
    const auto other = dir.write("t.json", scene_text("other", ""));
    qenc::test::ProcessOptions traced;
    traced.launcher = {"strace", "-f", "-o", (dir / "trace").string(), "-e", "trace=ftruncate",
                       "-e", "inject=ftruncate:signal=SIGINT"};
    for (const MountedOutputRow& row : mounted_output_rows(scene, other)) {
        SCOPED_TRACE(row.what);
        const auto plain = run_mounted_output_row(row, dir / "plain/handed", dir / "plain/out");
        ASSERT_EQ(plain.status, 0) << plain.err;
        const auto r = with_handed_file(dir, [&] {
            const auto written = run_mounted_output_row(row, dir / "mnt/handed", dir / "mnt/out", traced);
            return fmt::format("{} {}", written.status, written.err);
        });
        if (!r.ready) GTEST_SKIP() << r.text;
        EXPECT_EQ(r.text, fmt::format("{} mount stays true", 128 + SIGINT));
        EXPECT_EQ(qenc::test::read_bytes(dir / "host/handed"),
                  mounted_output_bytes(dir / "plain/handed", dir / "plain/out", dir / "mnt/out"));
        EXPECT_FALSE(fs::exists(dir / "mnt/out")) << "the other outputs go back";
        fs::remove_all(dir / "plain");
        fs::remove_all(dir / "mnt/out");
    }
}

// Every entry below `dir`, links and FIFOs included, by relative name.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        out.push_back(entry.path().lexically_relative(dir).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The writing commands, each with its largest output "{m}" (which may be a
// stream, or written in place: mounted over its name, or in a folder that
// refuses new files) and its other outputs in the folder "{o}".
std::vector<MountedOutputRow> largest_output_rows(const fs::path& scene, const fs::path& other) {
    return {
        {"build's bundle", {"build", scene.string(), "-o", "{o}", "--bundle", "{m}"}, "home.qsb"},
        {"pack's bundle",
         {"pack", scene.string(), other.string(), "-o", "{m}", "--gen-dir", "{o}", "--api-header", "{o}/app.h"},
         "app.h"},
        {"compile's bundle",
         {"compile", scene.string(), other.string(), "-o", "{m}", "--gen-dir", "{o}", "--depfile", "{o}/app.d"},
         "app.d"},
        {"inventory's document", {"inventory", "-o", "{m}"}, ""},
        {"schema's document", {"schema", "-o", "{m}"}, ""},
        {"the reference documentation", {"docs", "-o", "{m}"}, ""},
        {"the widget cards", {"cards", "-o", "{m}"}, ""},
        {"the scene analysis", {"analyze", scene.string(), "-o", "{m}"}, ""},
    };
}

// A FIFO at an output's name that the user's shell replaces while the
// command opens it, by another name of a scene the command reads
// (`ln -f s.json out`) or by another file: nothing is written into what
// took the name, the command fails, and the other outputs go back. A
// tracer stops the command as it opens the name (a FIFO without a reader
// yet keeps it there); the name is replaced, and the command goes on.
TEST(OutputCommitProcess, AStreamReplacedAsItIsOpenedIsNotWritten) {
    if (!qenc::test::installed("strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("home", ""));
    const auto other = dir.write("t.json", scene_text("other", ""));
    const fs::path folder = dir / "m";
    // Each command with the FIFO's name in "m": a bundle's API description
    // goes beside it, so build's stream is its scene binary.
    std::vector<std::pair<MountedOutputRow, std::string>> rows = {
        {{"build's scene binary", {"build", scene.string(), "-o", folder.string()}, ""}, "home.qsb"}};
    for (MountedOutputRow row : largest_output_rows(scene, other)) {
        if (row.args[0] != "build") rows.emplace_back(std::move(row), "handed");
    }
    for (const auto& [row, name] : rows) {
        SCOPED_TRACE(row.what);
        const bool reads_scene = row.args[1] == scene.string();
        fs::create_directories(folder);
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
        fs::create_hard_link(scene, folder / "scene-link");
        dir.write("m/spare", "spare");
        fs::remove(dir / "trace");
        qenc::test::ProcessOptions traced;
        // The tracer knows the name as the command opens it: relative to its folder.
        traced.cwd = folder.string();
        traced.launcher = {"strace", "-f", "-o", (dir / "trace").string(), "-P", name,
                           "-e", "trace=openat", "-e", "inject=openat:signal=SIGSTOP:when=1"};
        std::atomic<bool> ended{false};
        std::thread shell([&] {
            // Once the command stands still opening the name, the name is
            // replaced and the command let go; one that stands still
            // elsewhere for a minute is ended.
            for (int waited = 0; !ended; ++waited) {
                const std::string trace = qenc::test::read_text(dir / "trace");
                if (const auto stopped = trace.find("--- stopped by SIGSTOP ---"); stopped != std::string::npos) {
                    const pid_t pid = std::stoi(trace.substr(trace.rfind('\n', stopped) + 1));
                    fs::rename(folder / (reads_scene ? "scene-link" : "spare"), folder / name);
                    ::kill(pid, SIGCONT);
                    return;
                }
                if (waited == 6000 && !trace.empty()) {
                    ADD_FAILURE() << "the command was not seen opening the name";
                    ::kill(std::stoi(trace), SIGKILL);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const auto r = run_mounted_output_row(row, folder / "handed", dir / "out", traced);
        ended = true;
        shell.join();
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string refusal = reads_scene ? fmt::format("would replace the input {}", scene.string())
                                                : "another file took its name after it was checked; nothing was "
                                                  "written into it";
        EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
        EXPECT_EQ(qenc::test::read_text(scene), scene_text("home", ""));
        EXPECT_EQ(qenc::test::read_text(folder / name), reads_scene ? scene_text("home", "") : "spare");
        std::vector<std::string> left{name, reads_scene ? "spare" : "scene-link"};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(entries(folder), left) << "nothing made beside it stays";
        EXPECT_FALSE(fs::exists(dir / "out")) << "the other outputs go back";
        fs::remove_all(folder);
    }
}

// The largest file below `folder`, in bytes; 0 when there is none.
std::uintmax_t largest_file(const fs::path& folder) {
    std::uintmax_t largest = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) largest = std::max(largest, entry.file_size());
    }
    return largest;
}

// Runs `work` with the folder "imm" below `dir` made immutable, as `chattr
// +i` makes it: it takes no new entry, and its files can still be written.
// `fill` runs first and puts the files there. Returns why it could not,
// else what `work` did.
qenc::test::ChildResult with_immutable_folder(const TempDir& dir, const std::function<void()>& fill,
                                              const std::function<std::string()>& work) {
    fs::create_directories(dir / "imm");
    fill();
    if (std::string why = qenc::test::set_immutable(dir / "imm", true); !why.empty()) return {false, why};
    std::string done = work();
    static_cast<void>(qenc::test::set_immutable(dir / "imm", false));
    return {true, std::move(done)};
}

// Writable files in an immutable folder (which refuses new entries with
// EPERM where a folder without write permission refuses them with EACCES)
// are written in place by every writing command, with the bytes the command
// writes anywhere, and the folder holds nothing more.
TEST(OutputCommitProcess, FilesInAnImmutableFolderAreWrittenInPlace) {
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("home", ""));
    const auto other = dir.write("t.json", scene_text("other", ""));
    for (const MountedOutputRow& row : largest_output_rows(scene, other)) {
        SCOPED_TRACE(row.what);
        std::map<std::string, std::string> expected;
        const auto r = with_immutable_folder(
            dir,
            [&] {
                const auto first = run_mounted_output_row(row, dir / "imm/handed", dir / "imm-out");
                ASSERT_EQ(first.status, 0) << first.err;
                expected = snapshot(dir / "imm");
                for (const auto& [name, bytes] : expected) dir.write("imm/" + name, "old");
            },
            [&] {
                const auto written = run_mounted_output_row(row, dir / "imm/handed", dir / "imm-out");
                return fmt::format("{} {}", written.status, written.err);
            });
        if (!r.ready) GTEST_SKIP() << r.text;
        EXPECT_EQ(r.text, "0 ");
        EXPECT_EQ(snapshot(dir / "imm"), expected);
        fs::remove_all(dir / "imm");
        fs::remove_all(dir / "imm-out");
    }
}

// Under a file-size limit below the length of its new bytes (`ulimit -f`,
// as sandboxes and CI runners set it) and above that of the run's other
// outputs, a file written in place keeps its old bytes, mounted over its
// name or in an immutable folder, whatever the command: it fails with
// "File too large", and the other outputs go back.
TEST(OutputCommitProcess, AFileWrittenInPlaceUnderASizeLimitKeepsItsOldBytes) {
    TempDir dir;
    // Scenes whose bundle outweighs each other output: many commands and a picture of noise.
    dir.write("noise.png", qenc::image::testing::noise_png(32));
    const auto weighty = [](std::string_view screen, int rects) {
        std::string text = fmt::format(R"({{"screen": "{}", "w": 100, "h": 60, "objects": [
            {{"type": "image", "x": 0, "y": 0, "w": 32, "h": 32, "image": "noise.png"}})",
                                       screen);
        for (int i = 0; i < rects; ++i) {
            text += fmt::format(R"(, {{"type": "rect", "x": {}, "y": {}, "w": 5, "h": 5, "bg_color": "#{:06X}"}})",
                                i % 100, i % 60, i * 1234);
        }
        return text + "]}";
    };
    const auto scene = dir.write("s.json", weighty("home", 60));
    const auto other = dir.write("t.json", weighty("other", 30));
    const MountedOutputRow* current = nullptr;
    const struct {
        const char* what;
        const char* handed;  // below `dir`
        std::function<qenc::test::ChildResult(const std::function<std::string()>&)> around;
    } roads[] = {
        {"mounted over its name", "mnt/handed", [&](const auto& work) { return with_handed_file(dir, work); }},
        {"in an immutable folder", "imm/handed",
         [&](const auto& work) {
             return with_immutable_folder(
                 dir,
                 [&] {
                     // The run's other files in the folder are there to be written in place too.
                     static_cast<void>(run_mounted_output_row(*current, dir / "imm/handed", dir / "imm-out"));
                     fs::remove_all(dir / "imm-out");
                 },
                 work);
         }},
    };
    for (const auto& road : roads) {
        for (const MountedOutputRow& row : largest_output_rows(scene, other)) {
            SCOPED_TRACE(fmt::format("{}: {}", road.what, row.what));
            current = &row;
            const auto plain = run_mounted_output_row(row, dir / "plain/handed", dir / "plain/out");
            ASSERT_EQ(plain.status, 0) << plain.err;
            const std::uintmax_t size = fs::file_size(dir / "plain/handed");
            const std::uintmax_t others = largest_file(dir / "plain/out");
            const unsigned blocks = others == 0 ? 0 : static_cast<unsigned>(others / 512 + 1);
            ASSERT_LT(blocks * 512u, size) << "the other outputs fit within the limit, the handed file not";
            const auto r = road.around([&] {
                // Old bytes longer than the limit, and shorter than the new ones.
                const std::string old(size - 1, 'o');
                dir.write(road.handed, old);
                const auto written = run_mounted_output_row(row, dir / road.handed, dir / "out",
                                                            qenc::test::ProcessOptions{.file_size_blocks = blocks});
                const bool kept = qenc::test::read_text(dir / road.handed) == old;
                return fmt::format("{} {} kept {} ", written.status,
                                   written.err.find(": File too large") != std::string::npos, kept);
            });
            if (!r.ready) GTEST_SKIP() << r.text;
            EXPECT_TRUE(r.text.starts_with("1 true kept true ")) << r.text;
            EXPECT_FALSE(fs::exists(dir / "out")) << "the other outputs go back";
            fs::remove_all(dir / "plain");
            fs::remove_all(dir / "imm");
        }
    }
}

// A pack stopped by SIGTERM, SIGINT, SIGHUP (its terminal or remote login
// closing) or SIGQUIT while it waits for the reader of its bundle, a FIFO:
// the scene files already in place get their previous content back, the
// later outputs' temporary files and the folder made for the second scene
// go, and the process ends killed by the signal.
TEST(OutputCommitProcess, ATerminationSignalUndoesTheCommit) {
    // SIGQUIT's default action also dumps core: not into the test's folder.
    struct rlimit no_core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &no_core), 0);
    no_core.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        TempDir dir;
        const auto a = dir.write("a.json", scene_text("a", ""));
        const auto b = dir.write("b.json", scene_text("b", ""));
        const auto out = dir / "out";
        const fs::path bundle = out / "app.qenb";
        ASSERT_EQ(run_qenc({"pack", a.string(), "-o", bundle.string(), "--api-header", (out / "app.h").string()}).status,
                  0);
        auto before = snapshot(out);
        ASSERT_TRUE(before.contains("scene0/a.qsb"));
        const auto names = entries(out);

        // Now scene a holds a picture of noise: its files differ from the
        // first pack's, and the bundle outgrows the pipe.
        dir.write("noise.png", qenc::image::testing::noise_png(64));
        dir.write("a.json", R"({"screen": "a", "w": 64, "h": 64, "objects": [
            {"type": "image", "name": "pic", "x": 0, "y": 0, "w": 64, "h": 64, "image": "noise.png"}]})");
        fs::remove(bundle);
        before.erase("app.qenb");
        ASSERT_EQ(::mkfifo(bundle.c_str(), 0600), 0);
        const int reader = ::open(bundle.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
        qenc::test::DaemonSession pack(qenc::test::DaemonSession::Options{
            .args = {"pack", a.string(), b.string(), "-o", bundle.string(), "--gen-dir", out.string(), "--api-header",
                     (out / "app.h").string()}});
        EXPECT_TRUE(qenc::test::wait_until_full(reader, 4096)) << pack.stderr_text();
        ASSERT_EQ(::kill(pack.pid(), sig), 0);
        // Should the signal not end it, the closed pipe does.
        ::close(reader);
        pack.wait();
        EXPECT_TRUE(pack.signalled()) << strsignal(sig) << "\n" << pack.stderr_text();
        EXPECT_EQ(pack.wait(), 128 + sig) << strsignal(sig);
        EXPECT_EQ(entries(out), names) << strsignal(sig);
        if (entries(out) == names) {
            EXPECT_EQ(snapshot(out), before) << strsignal(sig);
        }
    }
}

// Writers of one bundle at the same time, as parallel builds run them: each
// succeeds, and the files are whole, as each of them writes them.
TEST(OutputCommitProcess, WritersOfTheSameOutputsAtOnceAllSucceed) {
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("s", ""));
    const auto alone = dir / "alone";
    ASSERT_EQ(run_qenc({"pack", scene.string(), "-o", (alone / "s.qenb").string()}).status, 0);
    const auto expected = snapshot(alone);
    const auto out = dir / "together";
    constexpr int kWriters = 4;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<qenc::test::DaemonSession>> writers;
        for (int i = 0; i < kWriters; ++i) {
            writers.push_back(std::make_unique<qenc::test::DaemonSession>(qenc::test::DaemonSession::Options{
                .args = {"pack", scene.string(), "-o", (out / "s.qenb").string()}}));
        }
        for (auto& writer : writers) EXPECT_EQ(writer->wait(), 0) << writer->stderr_text();
        EXPECT_EQ(snapshot(out), expected) << "round " << round;
        EXPECT_EQ(entries(out), entries(alone)) << "round " << round;
    }
}

// An output that is the process's own standard output, named through a
// link in the test's folder (to /proc/self/fd/1, which the child reads as
// its own, or to the very FIFO or file standard output is): standard output
// receives exactly the output's bytes, and the resource-usage line goes to
// standard error instead.
TEST(OutputCommitProcess, AnOutputThatIsStandardOutputReceivesExactlyItsBytes) {
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("s", ""));
    const fs::path alone = dir / "alone";
    ASSERT_EQ(run_qenc({"pack", scene.string(), "-o", (alone / "s.qenb").string(), "--depfile",
                        (alone / "s.d").string()})
                  .status,
              0);
    const auto expected = snapshot(alone);
    fs::create_symlink("/proc/self/fd/1", dir / "stdout-link");
    const auto pack = [&](const fs::path& bundle, const fs::path& depfile) {
        return std::vector<std::string>{"pack",      scene.string(), "-o",         bundle.string(),
                                        "--gen-dir", (dir / "gen").string(), "--depfile", depfile.string()};
    };
    const std::string rule_for_link = [&] {
        std::string rule = expected.at("s.d");
        const std::string plain = (alone / "s.qenb").string();
        rule.replace(rule.find(plain), plain.size(), (dir / "b.qenb").string());
        return rule;
    }();
    {
        SCOPED_TRACE("a pipe, the bundle through /proc/self/fd/1");
        const auto r = run_qenc(pack(dir / "stdout-link", dir / "d.d"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected.at("s.qenb"));
        EXPECT_NE(r.err.find("qenc: resource-usage "), std::string::npos) << r.err;
    }
    {
        SCOPED_TRACE("a file, the depfile through /proc/self/fd/1");
        const fs::path file = dir / "captured";
        auto args = pack(dir / "b.qenb", dir / "stdout-link");
        args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" > '" + file.string() + "'",
                                   std::string(QENC_BINARY_PATH)});
        const auto r = qenc::test::run_program(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto captured = qenc::test::read_bytes(file);
        EXPECT_EQ(std::string(captured.begin(), captured.end()), rule_for_link);
        EXPECT_NE(r.err.find("qenc: resource-usage "), std::string::npos) << r.err;
    }
    {
        SCOPED_TRACE("a FIFO, the bundle through a link to that FIFO");
        const fs::path fifo = dir / "pipe";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::create_symlink("pipe", dir / "pipe-link");
        qenc::test::FifoReader reader(fifo);
        auto args = pack(dir / "pipe-link", dir / "d.d");
        args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" > '" + fifo.string() + "'",
                                   std::string(QENC_BINARY_PATH)});
        const auto r = qenc::test::run_program(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(reader.finish(), expected.at("s.qenb"));
        EXPECT_NE(r.err.find("qenc: resource-usage "), std::string::npos) << r.err;
    }
}

// An output that is a stream (a FIFO here) has no folder for the files a
// command places beside it: the command is refused before anything is
// written, naming the stream and, where there is one, the option that
// gives those files a place. With that option the stream is written.
TEST(OutputCommitProcess, NothingIsPlacedBesideAStream) {
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("s", ""));
    const fs::path fifo = dir / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string f = fifo.string();
    const struct {
        std::vector<std::string> args;
        std::string error;
    } rows[] = {
        {{"pack", scene.string(), "-o", f},
         f + ": is a stream, with no folder to place the scene files beside it; give them a place with --gen-dir"},
        {{"compile", scene.string(), "-o", f, "--depfile", (dir / "d.d").string()},
         f + ": is a stream, with no folder to place the scene files beside it; give them a place with --gen-dir"},
        {{"pack", scene.string(), "-o", (dir / "app.qenb").string(), "--api-header", f},
         f + ": is a stream, with no folder to place stream.api.json beside it"},
        {{"build", scene.string(), "-o", (dir / "out").string(), "--bundle", f},
         f + ": is a stream, with no folder to place stream.api.json beside it"},
    };
    const auto before = entries(dir.path());
    for (const auto& row : rows) {
        const auto r = run_qenc(row.args);
        EXPECT_EQ(r.status, 1) << row.args[0];
        EXPECT_EQ(r.err, "Error: " + row.error + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(entries(dir.path()), before) << row.error;
    }
    qenc::test::FifoReader reader(fifo);
    const auto r = run_qenc({"pack", scene.string(), "-o", f, "--gen-dir", (dir / "gen").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(reader.finish().empty());
    EXPECT_TRUE(fs::exists(dir / "gen" / "scene0" / "s.qsb"));
}

// Runs qenc through a shell that first applies `redirections` (run in the
// test's folder `dir`), as a build script would.
qenc::test::ProcessResult run_redirected(const fs::path& dir, const std::string& redirections,
                                         std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/sh", "-c", "cd '" + dir.string() + "' && exec \"$0\" \"$@\" " + redirections,
                               std::string(QENC_BINARY_PATH)});
    return qenc::test::run_program(args);
}

// An output named as standard output is written through the descriptor, as
// a program writes to its standard output: with standard error on the same
// file, the command's own text follows the bundle instead of overwriting
// its start. With standard output closed, the command is refused before
// anything is made, the error saying so.
TEST(OutputCommitProcess, StandardOutputIsWrittenThroughItsDescriptor) {
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("s", ""));
    ASSERT_EQ(run_qenc({"pack", scene.string(), "-o", (dir / "alone" / "s.qenb").string(), "--gen-dir",
                        (dir / "alone").string()})
                  .status,
              0);
    const auto bundle = qenc::test::read_bytes(dir / "alone" / "s.qenb");
    const fs::path link = dir / "stdout-link";
    fs::create_symlink("/proc/self/fd/1", link);

    const auto r = run_redirected(dir.path(), "> app.qenb 2>&1",
                                  {"pack", scene.string(), "-o", link.string(), "--gen-dir", (dir / "gen").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto written = qenc::test::read_bytes(dir / "app.qenb");
    ASSERT_GE(written.size(), bundle.size());
    EXPECT_TRUE(std::equal(bundle.begin(), bundle.end(), written.begin())) << "the bundle comes first";
    const std::string after(written.begin() + static_cast<std::ptrdiff_t>(bundle.size()), written.end());
    EXPECT_TRUE(after.starts_with("qenc: resource-usage ") && after.ends_with("\n")) << after;

    const auto before = entries(dir.path());
    const auto closed = run_redirected(dir.path(), ">&-", {"pack", scene.string(), "-o", link.string()});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "Error: " + link.string() + ": standard output is closed\n");
    EXPECT_EQ(entries(dir.path()), before) << "no scene folder beside the closed stream";
}

// A command that says on standard output what it did looks at standard
// output before it commits anything: closed, or open on something it
// cannot write into (a folder), the command is refused in those words and
// nothing is made, not even inside that folder.
TEST(OutputCommitProcess, StandardOutputIsLookedAtBeforeTheCommit) {
    TempDir dir;
    const auto scene = dir.write("s.json", scene_text("s", ""));
    const fs::path link = dir / "stdout-link";
    fs::create_symlink("/proc/self/fd/1", link);
    fs::create_directories(dir / "shown");
    const std::string out = (dir / "out").string();
    struct Row {
        const char* redirection;
        std::vector<std::string> args;
        const char* error;
    };
    const Row rows[] = {
        {">&-", {"pack", scene.string(), "-o", out + "/s.qenb"}, "standard output is closed"},
        {">&-", {"build", scene.string(), "-o", out}, "standard output is closed"},
        {"1<shown", {"pack", scene.string(), "-o", link.string()}, "standard output is not open for writing"},
        {"1<shown", {"build", scene.string(), "-o", out}, "standard output is not open for writing"},
    };
    const auto before = snapshot(dir.path());
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("{} {}", row.args[0], row.redirection));
        const auto r = run_redirected(dir.path(), row.redirection, row.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, fmt::format("Error: {}\n", row.error));
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_TRUE(fs::is_empty(dir / "shown"));
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// The null device takes every output given it, however it is named: a
// bundle and its dependency list may both go there, through the device's
// own name, through a link to it (in the test's folder, as is the private
// node of the device that stands for the system's) or one of each.
TEST(OutputCommitProcess, TheNullDeviceTakesEveryOutputGivenIt) {
    TempDir dir;
    const fs::path null = dir / "null";
    if (const std::string why = qenc::test::make_memory_device(null, 3); !why.empty()) GTEST_SKIP() << why;
    const fs::path link = dir / "lnull";
    fs::create_symlink(null, link);
    const auto scene = dir.write("s.json", scene_text("s", ""));
    const struct {
        const fs::path& output;
        const fs::path& depfile;
    } rows[] = {{null, null}, {link, link}, {link, null}, {null, link}};
    for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("-o {} --depfile {}", row.output.filename().string(), row.depfile.filename().string()));
        const auto r = run_qenc({"pack", scene.string(), "-o", row.output.string(), "--depfile", row.depfile.string(),
                                 "--gen-dir", (dir / "gen").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::exists(dir / "gen" / "scene0" / "s.qsb"));
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove_all(dir / "gen");
    }
}

// A scene read through a stream name (its standard input here) has no
// folder for the files a build places beside it: without -o, build and
// compile are refused before anything is written, and asked for -o. With
// -o the scene builds.
TEST(OutputCommitProcess, AStreamedSceneNeedsAnOutputFolder) {
    TempDir dir;
    dir.write("s.json", scene_text("s", ""));
    const fs::path link = dir / "stdin-link";
    fs::create_symlink("/proc/self/fd/0", link);
    const auto before = entries(dir.path());
    for (const char* command : {"build", "compile"}) {
        SCOPED_TRACE(command);
        const auto r = run_redirected(dir.path(), "< s.json", {command, link.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: " + link.string() +
                             ": is a stream, with no folder to place the scene files beside it; give them a place "
                             "with -o\n");
        EXPECT_EQ(entries(dir.path()), before);
    }
    const auto built = run_redirected(dir.path(), "< s.json", {"build", link.string(), "-o", (dir / "out").string()});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "s.qsb"));
}

// The null device is nobody's standard output: with the output and
// standard output both there, the resource line stays on standard output
// (and goes with it), never shown on standard error. A private node of the
// null device in the test's folder stands for the system's.
TEST(OutputCommitProcess, TheNullDeviceIsNotStandardOutput) {
    TempDir dir;
    const fs::path null = dir / "null";
    if (const std::string why = qenc::test::make_memory_device(null, 3); !why.empty()) GTEST_SKIP() << why;
    const auto scene = dir.write("s.json", scene_text("s", ""));
    const auto r = run_redirected(dir.path(), "> null",
                                  {"pack", scene.string(), "-o", null.string(), "--gen-dir", (dir / "gen").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace qenc::cli
