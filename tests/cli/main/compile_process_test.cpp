// `qenc pack` and `qenc compile` as processes: the checks before anything is
// compiled, the routing of compile, the files a bundle compile writes, and
// the scene symbol naming every per-scene file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "binary/verify.hpp"
#include "json/json.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "cli/process.hpp"
#include "support/closed_folder.hpp"
#include "support/member_files.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::cli {
namespace {

using qenc::test::run_qenc;
using qenc::test::run_qenc_with;
using qenc::test::TempDir;

// Lists everything below a folder, subfolders included, as paths relative to it with forward
// slashes. A missing folder gives an empty set, so the checks that nothing was written pass
// whether the output folder was never made or was left empty, but fail on a leftover subfolder.
std::set<std::string> tree(const std::filesystem::path& dir) {
    std::set<std::string> out;
    // The iterator's constructor throws on a path that does not exist, and the failing compiles
    // here may leave no folder behind.
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        out.insert(entry.path().lexically_relative(dir).generic_string());
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder holding nothing but the font.
class CompileProcess : public ::testing::Test {
protected:
    // Scenes name the font by the relative path font.ttf, so it has to lie in the folder that
    // scene() writes to.
    CompileProcess() { dir_.write("font.ttf", qenc::test::text_font_bytes()); }

    // Writes a 100 by 60 scene and returns its path for the command line. The file name and the
    // screen name are separate on purpose, since the outputs are named after the screen: a.json
    // with screen "Main" gives main.qsb. Both screen and objects go into the JSON unescaped, so
    // objects must be a complete array.
    std::string scene(std::string_view file, std::string_view screen, std::string_view objects = "[]") {
        return dir_
            .write(file, fmt::format(R"({{"screen": "{}", "w": 100, "h": 60, "font": "font.ttf",
                "default_font_size": 10, "objects": {}}})",
                                     screen, objects))
            .string();
    }
    // Returns a whole objects array with one label, ready to be passed to scene(). The text is not
    // escaped, so it must not hold a quote or a backslash.
    std::string label(std::string_view text) {
        return fmt::format(R"([{{"type": "label", "name": "title", "x": 0, "y": 0, "w": 60, "h": 12,
            "text": "{}", "fg_color": "#FFFFFF"}}])",
                           text);
    }

    TempDir dir_;
};

TEST_F(CompileProcess, ChecksComeBeforeCompilingInTheirOrder) {
    const std::string a = scene("a.json", "a");
    const std::string bundle = (dir_ / "out/app.qenb").string();
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    // Several rows carry more than one fault, and the message that wins proves the order. The
    // third has a cache conflict, a bad symbol and no output, and the conflict is reported; the
    // fourth drops the conflict, and the symbol is reported before the missing output. In the last
    // two, "_x9" and a cache size of 0 are accepted, so the missing output is all that is left to
    // report.
    const Row rows[] = {
        {{"pack", "-o", bundle}, "bundle compilation requires at least one scene"},
        {{"compile", "-o", bundle}, "bundle compilation requires at least one scene"},
        {{"pack", a, "--image-cache-bytes", "4096", "--default-disable-image-cache", "--symbol", "9lives"},
         "disabled image cache conflicts with a positive --image-cache-bytes; select cached or region decoding"},
        {{"pack", a, "--symbol", "9lives"}, "--symbol must be a C identifier"},
        {{"pack", a, "--dynamic-font-symbol", "my-font", "-o", bundle}, "--dynamic-font-symbol must be a C identifier"},
        {{"pack", a, "--symbol", "_x9"}, "bundle compilation requires -o/--output"},
        {{"pack", a, "--image-cache-bytes", "0", "--default-disable-image-cache"},
         "bundle compilation requires -o/--output"},
    };
    // Errors found before compiling end with status 1 and a plain "Error:" line, while a scene
    // that fails to compile ends with status 2.
    for (const Row& row : rows) {
        const auto r = run_qenc(row.args);
        EXPECT_EQ(r.status, 1) << row.message;
        EXPECT_EQ(r.err, "Error: " + row.message + "\n") << row.args[0];
    }
    EXPECT_TRUE(tree(dir_ / "out").empty());
}

TEST_F(CompileProcess, CompileOfOneSceneWithoutBundleOptionsBuildsIt) {
    const std::string a = scene("a.json", "Main", label("Hi"));
    // The output has no .qenb extension and no bundle option is given, so the scene's files land
    // directly in the folder, with no scene0 level.
    const auto built = run_qenc({"compile", a, "-o", (dir_ / "single").string()});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_TRUE(built.out.starts_with("qenc: resource-usage scene=")) << built.out;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "single/main.qsb"));

    // The .qenb extension alone turns the same command into a bundle compile, which puts the
    // scene's files in scene0 beside the bundle.
    const auto bundled = run_qenc({"compile", a, "-o", (dir_ / "b/one.qenb").string()});
    ASSERT_EQ(bundled.status, 0) << bundled.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "b/one.qenb"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "b/scene0/main.qsb"));

    // An existing folder as output takes the bundle named after the symbol.
    std::filesystem::create_directories(dir_ / "d");
    // Here --depfile is what asks for a bundle, as the output is a plain folder. No --symbol is
    // given, so the bundle takes the default name, bundle.qenb.
    const auto depfile = run_qenc({"compile", a, "--depfile", (dir_ / "d/x.d").string(), "-o", (dir_ / "d").string()});
    ASSERT_EQ(depfile.status, 0) << depfile.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "d/bundle.qenb"));
    // The rule's target is the folder as given joined with the bundle name.
    const auto rule = qenc::test::read_bytes(dir_ / "d/x.d");
    EXPECT_TRUE(std::string(rule.begin(), rule.end()).starts_with((dir_ / "d" / "bundle.qenb").string() + ": "));
}

// Three of the four screen names would be paths if used as they stand. Each is reduced to a
// lowercase C identifier first: "Main Screen" gives main_screen, "../x" gives x, "/abs" gives abs
// and "a/b" gives a_b.
TEST_F(CompileProcess, PackWritesEveryScenesFilesTheBundleAndItsHeader) {
    const std::string a = scene("a.json", "Main Screen", label("Hi"));
    const std::string b = scene("b.json", "../x", label("Ho"));
    const std::string c = scene("c.json", "/abs", "[]");
    const std::string d = scene("d.json", "a/b", "[]");
    const auto out = dir_ / "build";
    // The folder must exist before the run, so that -o names a folder and the bundle goes into it
    // as app.qenb, after --symbol.
    std::filesystem::create_directories(out);
    const auto r = run_qenc({"pack", a, b, c, d, "-o", out.string(), "--symbol", "app", "--deployable", "--api-header",
                             (dir_ / "inc/app.h").string(), "--depfile", (dir_ / "app.d").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("qenc: resource-usage")) << r.out;

    const auto verified = binary::verify_bundle(out / "app.qenb");
    ASSERT_TRUE(verified) << verified.error().message;
    const std::set<std::string> files = tree(out);
    // The index is the scene's position on the command line. Four scenes with nine suffixes make
    // 36 files to look for.
    for (const auto& [index, symbol] : std::vector<std::pair<int, std::string>>{{0, "main_screen"}, {1, "x"}, {2, "abs"},
                                                                                {3, "a_b"}}) {
        for (const char* suffix : {".qsb", ".qmd", "_binds.h", "_actions.h", "_objects.h", "_templates.h",
                                   ".manifest.md", ".execution.json", ".api.json"}) {
            const std::string name = fmt::format("scene{}/{}{}", index, symbol, suffix);
            EXPECT_TRUE(files.contains(name)) << name;
        }
    }
    EXPECT_TRUE(files.contains("scene0/main_screen_font0.qfb"));
    // Nothing escaped the output folder.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.qsb"));
    // Joining an absolute path with std::filesystem drops the left side, so a raw "/abs" would
    // have ended up in the root folder.
    EXPECT_FALSE(std::filesystem::exists("/abs.qsb"));

    const auto header_bytes = qenc::test::read_bytes(dir_ / "inc/app.h");
    const std::string header(header_bytes.begin(), header_bytes.end());
    // The header lies in inc while the scene folders lie in build, so the include is relative to
    // the bundle's folder, which code using the header needs on its include path.
    EXPECT_NE(header.find("#include \"scene0/main_screen_binds.h\""), std::string::npos) << header;
    // Each constant is built from the bundle symbol and the scene symbol in upper case, and its
    // value is the scene's index: app and a_b, the fourth scene, give QEN_APP_SCENE_A_B = 3.
    EXPECT_NE(header.find("QEN_APP_SCENE_MAIN_SCREEN = 0,"), std::string::npos) << header;
    EXPECT_NE(header.find("QEN_APP_SCENE_A_B = 3,"), std::string::npos) << header;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "inc/app.api.json"));
    // The descriptors written beside the scenes are the ones in the bundle.
    const auto qmd = qenc::test::read_bytes(out / "scene1/x.qmd");
    // Compares whole contents and accepts a match at any position, so the test does not depend on
    // the order of the bundle's members.
    EXPECT_TRUE(std::ranges::any_of(verified->members, [&](const binary::VerifiedMember& m) { return m.data == qmd; }));

    const auto depfile = qenc::test::read_bytes(dir_ / "app.d");
    const std::string rule(depfile.begin(), depfile.end());
    // The font is named only inside the scenes, never on the command line, yet it must be listed
    // as a dependency. The rule holds resolved paths, hence canonical() in case the temporary
    // folder is reached through a link.
    EXPECT_NE(rule.find(std::filesystem::canonical(dir_ / "font.ttf").string()), std::string::npos) << rule;
}

// "Main Screen" and "main-screen" both become main_screen, which would give two scenes the same
// constant in the bundle's header. The error names the shared identifier, not the screen names.
TEST_F(CompileProcess, ScenesWhoseSymbolsCollideWriteNothing) {
    const std::string a = scene("a.json", "Main Screen");
    const std::string b = scene("b.json", "main-screen");
    const auto r = run_qenc({"pack", a, b, "-o", (dir_ / "out/app.qenb").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: scene names must produce unique C identifiers: main_screen\n");
    EXPECT_TRUE(tree(dir_ / "out").empty());
}

// The two scenes fail in different ways: the first is JSON cut off inside its objects array, the
// second parses but has an unknown object type. Finding both paths in the output shows that the
// first failure does not hide the second.
TEST_F(CompileProcess, AFailedSceneReportsEveryScenesDiagnostics) {
    const std::string a = dir_.write("a.json", R"({"screen": "a", "w": 10, "h": 10, "objects": [)").string();
    const std::string b = dir_.write("b.json", R"({"screen": "b", "w": 10, "h": 10, "objects": [{"type": "nope"}]})").string();
    const auto r = run_qenc({"pack", a, b, "-o", (dir_ / "out/app.qenb").string()});
    EXPECT_EQ(r.status, 2);
    // The resource summary that a successful pack prints on standard output must not appear.
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(a), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(b), std::string::npos) << r.err;
    EXPECT_TRUE(tree(dir_ / "out").empty());
}

TEST_F(CompileProcess, TooManyImageTargetsWriteNothing) {
    dir_.write("pic.png", image::testing::solid_png(4, 4, 0x80));
    // Both images show the same file but have different binds, and they count as two targets, one
    // more than the limit of 1 set below.
    const std::string objects = R"([
        {"type": "image", "name": "a", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png", "bind": "photo_a"},
        {"type": "image", "name": "b", "x": 10, "y": 0, "w": 4, "h": 4, "image": "pic.png", "bind": "photo_b"}])";
    const std::string a = scene("a.json", "a", objects);
    // Without the limit the same compile succeeds; with the cache off it
    // warns that runtime image replacements will be refused.
    const auto plain = run_qenc({"pack", a, "-o", (dir_ / "plain/app.qenb").string(), "--default-disable-image-cache"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("\"QENC-RS-RUNTIME-IMAGE-CACHE\""), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("2 runtime image target(s) but the decoded image cache is disabled"), std::string::npos);
    // The header goes into the same folder as the bundle, so one look at that folder covers both.
    const auto r = run_qenc({"pack", a, "-o", (dir_ / "out/app.qenb").string(), "--api-header",
                             (dir_ / "out/app.h").string(), "--max-dynamic-image-targets", "1"});
    // Each scene's build holds its targets against the same limit, so the
    // compile stops there, before any output.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("QENC-RS-DYNAMIC-IMAGE-CAPACITY"), std::string::npos) << r.err;
    EXPECT_TRUE(tree(dir_ / "out").empty());
}

// The value is compared with case: "Pretty" is no error, it just gives the default summary line.
TEST_F(CompileProcess, PrettySummaryOnlyForTheExactValue) {
    const std::string a = scene("a.json", "a");
    const auto pretty = run_qenc_with({"pack", a, "-o", (dir_ / "p/app.qenb").string()},
                                      {.env = {{"QENC_RESOURCE_SUMMARY", "pretty"}}});
    ASSERT_EQ(pretty.status, 0) << pretty.err;
    EXPECT_TRUE(pretty.out.starts_with("qenc: Derived scene needs: 1 scenes,")) << pretty.out;
    const auto other = run_qenc_with({"pack", a, "-o", (dir_ / "q/app.qenb").string()},
                                     {.env = {{"QENC_RESOURCE_SUMMARY", "Pretty"}}});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_TRUE(other.out.starts_with("qenc: resource-usage")) << other.out;
}

// A scene packed behind another reports what its own build reports: the
// shared objects in front of it never show, and the parts its dropdown and
// list were expanded into are reported on the dropdown and the list.
TEST_F(CompileProcess, PackReportsAScenesDiagnosticsAsItsBuildDoes) {
    const std::string other = scene("other.json", "other", label("hi"));
    const std::string made = scene("made.json", "made", R"([
        {"type": "dropdown", "x": 0, "y": 0, "w": 60, "h": 16, "options": ["\u4e2d", "B"]},
        {"type": "list", "x": 0, "y": 20, "w": 60, "h": 30, "item_height": 10,
         "items": ["a", "b", "c", "d", "e", "f"]}])");
    // Takes the diagnostics array from standard error and keeps, in order, the entries that belong
    // to the second scene and name an object. Output that is not an array fails the test and gives
    // an empty array.
    const auto reported_for = [&](const std::string& err) {
        json::Value mine = json::Value::array();
        const auto all = json::parse(err);
        if (!all || !all->is_array()) {
            // ASSERT macros return without a value, which a lambda returning json::Value cannot
            // do, so the failure is recorded and the return is written out.
            ADD_FAILURE() << err;
            return mine;
        }
        for (const json::Value& d : *all) {
            // What names an object; the font coverage reports of the shared
            // font pack are another matter.
            const bool names_object = d.value("objectIndex", json::Value()).is_number() ||
                                      d.dump().find("$.objects[") != std::string::npos;
            if (d.value("file", std::string()) == made && names_object) mine.push_back(d);
        }
        return mine;
    };
    const auto built = run_qenc({"build", made, "-o", (dir_ / "built").string()});
    ASSERT_EQ(built.status, 0) << built.err;
    const auto packed = run_qenc({"pack", other, made, "-o", (dir_ / "packed/app.qenb").string()});
    ASSERT_EQ(packed.status, 0) << packed.err;

    const json::Value from_build = reported_for(built.err);
    // JSON arrays compare element by element, so the order of the diagnostics must agree as well
    // as their contents.
    EXPECT_EQ(reported_for(packed.err), from_build);
    std::set<std::string> codes;
    for (const json::Value& d : from_build) {
        codes.insert(d["code"].get<std::string>());
        // Only the two authored objects may be named, in the path or the message.
        static const std::regex past_authored(R"(\$\.objects\[([2-9]|\d\d+)\])");
        // The authored objects have indices 0 and 1. The pattern matches 2 to 9 and any number of
        // two or more digits, so $.objects[1] passes and $.objects[12] fails.
        EXPECT_FALSE(std::regex_search(d.dump(), past_authored)) << d.dump();
        if (d["objectIndex"].is_number()) {
            EXPECT_LT(d["objectIndex"].get<int>(), 2) << d.dump();
        }
    }
    // Without these two checks the comparison above would also pass if neither command reported
    // anything.
    EXPECT_TRUE(codes.contains("QENC-RS-TEXT-MISSING")) << built.err;
    EXPECT_TRUE(codes.contains("QENC-RS-ROW-TEMPLATE")) << built.err;
}

// Run by the user nobody in a project below a folder that user may not
// search, `pack` and `compile` of two scenes write what they write with that
// folder searchable, byte for byte, but the dependency file: it names each
// file as the user reaches it, from the working folder, and each once.
TEST(CompileBelowAClosedFolder, WritesWhatItWritesWhereTheFolderCanBeSearched) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can build as another user here";
    const qenc::test::ClosedFolder project;
    const std::vector<std::filesystem::path> scenes = qenc::test::write_linked_scenes(project);
    // as_nobody() hands back the callback's string, and empty means success. The probe runs with
    // the folder searchable, so a failure here is about reaching the binary and skips the test.
    const std::string runs = project.as_nobody(true, [] {
        return ::access(QENC_BINARY_PATH, X_OK) == 0 ? std::string() : qenc::test::os_error_text(errno);
    });
    if (!runs.empty()) GTEST_SKIP() << "nobody cannot run qenc here: " << runs;
    const std::filesystem::path out = project.project() / "out";
    const std::string root = std::filesystem::canonical(project.project()).string() + "/";
    for (const std::string command : {"pack", "compile"}) {
        SCOPED_TRACE(command);
        // Every file written, by its name in the output folder.
        const auto written = [&](bool searchable) {
            // Both runs write to the same place, so leftovers of the first would pass for output
            // of the second.
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            // Root creates the folder, but the command runs as nobody and must be able to write
            // into it.
            std::filesystem::permissions(out, std::filesystem::perms::all);
            const std::string failed = project.as_nobody(searchable, [&] {
                std::vector<std::string> args = {command};
                for (const std::filesystem::path& scene : scenes) args.push_back(scene.string());
                args.insert(args.end(), {"-o", "out/app.qenb", "--gen-dir", "out/gen", "--depfile", "out/app.d",
                                         "--api-header", "out/app.h"});
                const auto r = run_qenc(args);
                return r.status == 0 ? std::string() : fmt::format("status {}: {}", r.status, r.err);
            });
            EXPECT_EQ(failed, "") << (searchable ? "searchable" : "closed");
            std::map<std::string, std::string> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
                if (!entry.is_regular_file()) continue;
                const auto bytes = qenc::test::read_bytes(entry.path());
                files[entry.path().lexically_relative(out).string()] = std::string(bytes.begin(), bytes.end());
            }
            return files;
        };
        auto searchable = written(true);
        auto closed = written(false);
        // With the folder searchable, dependencies are absolute, while the target before the colon
        // stays as given to -o. Indexing a map adds an empty string for a missing file, so an
        // absent app.d shows up as a mismatch.
        EXPECT_EQ(searchable["app.d"],
                  fmt::format("out/app.qenb: {0}assets/logo.png {0}fonts/text.ttf {0}menus/b.json {0}screens/a.json "
                              "{0}screens/icon.png\n",
                              root));
        EXPECT_EQ(closed["app.d"],
                  "out/app.qenb: assets/logo.png fonts/text.ttf menus/b.json screens/a.json screens/icon.png\n");
        // The dependency file is the one expected difference and must be gone before the byte
        // comparison.
        searchable.erase("app.d");
        closed.erase("app.d");
        // Guards against two runs that wrote nothing, which would agree with each other.
        EXPECT_TRUE(searchable.contains("app.qenb") && searchable.contains("gen/scene1/b.execution.json"));
        // Names are collected instead of comparing the maps, so a failure prints a short list and
        // not binary contents.
        std::vector<std::string> differing;
        for (const auto& [name, bytes] : searchable) {
            if (const auto other = closed.find(name); other == closed.end() || other->second != bytes) {
                differing.push_back(name);
            }
        }
        EXPECT_EQ(differing, std::vector<std::string>());
        // The loop finds files that are missing or different in the closed run; only the equal
        // count rules out extra ones there.
        EXPECT_EQ(closed.size(), searchable.size());
    }
}

}  // namespace
}  // namespace qenc::cli
