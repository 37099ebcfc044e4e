// `qenc diagnose` as a process: one pretty JSON array for all scenes in
// command-line order, the exit status, the components folder, the layout
// advice switches and the report file.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/process.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "core/files.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

using qenc::test::run_qenc;
using qenc::test::TempDir;

// A scene that lints and builds with no diagnostic at all.
constexpr const char* kClean = R"({"screen": "s", "w": 100, "h": 60, "objects": [
    {"type": "rect", "parent": -1, "x": 0, "y": 0, "w": 40, "h": 20, "bg_color": "#2060A0"}]})";

// The (code, file) pairs of a report, in order.
std::vector<std::pair<std::string, std::string>> codes_and_files(const std::string& out) {
    // With exceptions turned off, text that is no JSON parses to a discarded value, which is not
    // an array. The test then fails with the output printed instead of ending in a throw. EXPECT
    // and a plain return are used because ASSERT cannot leave a function that returns a value.
    std::vector<std::pair<std::string, std::string>> result;
    const auto report = nlohmann::json::parse(out, nullptr, false);
    EXPECT_TRUE(report.is_array()) << out;
    if (!report.is_array()) return result;
    for (const auto& d : report) {
        // A null file becomes the empty string, so a diagnostic without a file still takes its
        // place in the list. A record that lacks either key makes at() throw.
        result.emplace_back(d.at("code").get<std::string>(), d.at("file").is_string() ? d.at("file").get<std::string>() : "");
    }
    return result;
}

// The comparison is byte for byte: the empty report stays on one line, brackets together, with the
// closing line feed of a filled one.
TEST(DiagnoseProcess, NoScenesIsAnEmptyArray) {
    const auto r = run_qenc({"diagnose"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_TRUE(r.err.empty());
}

// The arguments run missing, b, a, c, b, which is no sorted order, so a report sorted by path
// would fail here. Five scenes give four entries because the clean one adds none.
TEST(DiagnoseProcess, ScenesInCommandLineOrderWithTheirOwnFiles) {
    TempDir dir;
    const auto clean = dir.write("a.json", kClean);
    const auto broken = dir.write("b.json", R"({"screen": "s", "w": 0, "h": 10, "objects": []})");
    // Given as bytes because 0xFF cannot occur in UTF-8. The file exists and can be opened, yet is
    // expected under the same code as the missing one.
    const auto garbled = dir.write("c.json", std::vector<std::uint8_t>{'{', 0xFF, '}'});
    const auto missing = dir / "missing.json";
    const auto r = run_qenc({"diagnose", missing.string(), broken.string(), clean.string(), garbled.string(),
                             broken.string()});
    // One scene with an error is enough for status 1, even with a clean scene in the list. The
    // diagnostics themselves go to standard output, so standard error stays empty.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::string b = files::display_path(broken);
    EXPECT_EQ(codes_and_files(r.out), (std::vector<std::pair<std::string, std::string>>{
                                          {"QENC-RS-IO", files::display_path(missing)},
                                          {"QENC-RS-SCREEN-SIZE", b},
                                          {"QENC-RS-IO", files::display_path(garbled)},
                                          {"QENC-RS-SCREEN-SIZE", b},  // given twice, reported twice
                                      }));
    // Pretty, with the record's own key order, and one line feed at the end.
    EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"code\": \"QENC-RS-IO\",\n    \"message\": \"cannot read ")) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n]\n")) << r.out;
}

TEST(DiagnoseProcess, WarningsAloneExitZero) {
    TempDir dir;
    // A rectangle without any colour draws nothing: a warning, not an error.
    const auto scene = dir.write("scene.json", R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 40, "h": 20}]})");
    const auto r = run_qenc({"diagnose", scene.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto report = nlohmann::json::parse(r.out);
    // Without this check an empty report would pass the loop below without comparing anything.
    ASSERT_FALSE(report.empty()) << r.out;
    for (const auto& d : report) EXPECT_NE(d.at("severity"), "error") << d.dump();
}

// The scene's JSON is in order, and the fault is an image file that the temporary folder does not
// hold. It shows up when the build is tried, and must come back as a diagnostic of the scene, not
// as a bare failure.
TEST(DiagnoseProcess, ASceneThatLintsButDoesNotBuildReportsTheBuild) {
    TempDir dir;
    const auto scene = dir.write("scene.json", R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "image", "x": 0, "y": 0, "w": 8, "h": 8, "image": "missing.png"}]})");
    const auto r = run_qenc({"diagnose", scene.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto report = nlohmann::json::parse(r.out);
    // This must stop the test on a wrong size: report is const, and indexing a const array past
    // its end is undefined. It also shows that the failed build is reported once.
    ASSERT_EQ(report.size(), 1u) << r.out;
    EXPECT_EQ(report[0].at("code"), "QENC-RS-IMAGE") << r.out;
    EXPECT_EQ(report[0].at("file"), files::display_path(scene));
    EXPECT_EQ(report[0].at("objectIndex"), 0);
}

// The order of the steps matters. Once broken.json lies in the components folder, every later run
// with that folder gets the merge's diagnostic, so the runs that need a working card come first
// and the last case keeps its component in a folder of its own, parts.
TEST(DiagnoseProcess, ComponentsFolder) {
    TempDir dir;
    dir.write("components/card.json", R"({"objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"}]})");
    // Written over several lines: the range must be found in this text, not
    // in the one-line merged text.
    const auto user = dir.write("user.json",
                                "{\"screen\": \"s\", \"w\": 100, \"h\": 60,\n"
                                " \"objects\": [\n"
                                "  {\"use\": \"card\", \"x\": 1, \"y\": 2},\n"
                                "  {\"type\": \"rect\", \"x\": 0, \"y\": 0, \"w\": 10, \"h\": 10,\n"
                                "   \"bg_color\": \"#00FF00\", \"frobnicate\": 1}]}");
    const auto r = run_qenc({"diagnose", user.string(), "--components-dir", (dir / "components").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto report = nlohmann::json::parse(r.out);
    ASSERT_EQ(report.size(), 1u) << r.out;
    // The use of card resolves through the folder, so the unknown property is the one diagnostic
    // left.
    EXPECT_EQ(report[0].at("property"), "frobnicate") << r.out;
    // Lines and characters count from 0 and the end is exclusive. The fifth line has three spaces,
    // then "bg_color": "#00FF00", up to character 25; the quote is at 26, so the ten letters of
    // frobnicate run from 27 to 37. The range covers the name without its quotes.
    EXPECT_EQ(report[0].at("range"), nlohmann::json::parse(R"({"start": {"line": 4, "character": 27},
                                                              "end": {"line": 4, "character": 37}})"))
        << r.out;

    // The component comes from the folder: without it the build knows none.
    const auto clean_user = dir.write("clean_user.json", R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"use": "card", "x": 1, "y": 2}]})");
    // The same scene runs with and without the switch, so the folder is the one difference between
    // status 0 and status 1.
    const auto with = run_qenc({"diagnose", clean_user.string(), "--components-dir", (dir / "components").string()});
    EXPECT_EQ(with.status, 0) << with.out;
    EXPECT_EQ(with.out, "[]\n");
    const auto without = run_qenc({"diagnose", clean_user.string()});
    EXPECT_EQ(without.status, 1) << without.out;

    // A malformed component file: every scene gets the merge's diagnostic
    // only, placed in that file.
    dir.write("components/broken.json", "{");
    const auto clean = dir.write("clean.json", kClean);
    // Both scenes would say something else if they were looked at: user.json still has its unknown
    // property, and --layout-check asks for advice. Two scenes must still give exactly two
    // entries, although clean.json uses no component.
    const auto bad = run_qenc({"diagnose", user.string(), clean.string(), "--components-dir",
                               (dir / "components").string(), "--layout-check"});
    EXPECT_EQ(bad.status, 1);
    const std::string message_start = files::display_path(dir / "components/broken.json") + ": ";
    const auto merged = nlohmann::json::parse(bad.out);
    ASSERT_EQ(merged.size(), 2u) << bad.out;
    for (const auto& d : merged) {
        EXPECT_EQ(d.at("code"), "QENC-RS-COMPONENTS-JSON");
        EXPECT_TRUE(d.at("message").get<std::string>().starts_with(message_start)) << d.dump();
        EXPECT_EQ(d.at("file"), files::display_path(dir / "components/broken.json"));
        // The broken file is the single character {, so the range from 0 to 1 covers all of its
        // text.
        EXPECT_EQ(d.at("range"), nlohmann::json::parse(R"({"start": {"line": 0, "character": 0},
                                                          "end": {"line": 0, "character": 1}})"));
    }

    // A fault in an object of a component file is reported in that file,
    // at the path and the range inside it.
    const auto tile = dir.write("parts/tile.json", "{\"objects\": [\n"
                                                   "  {\"type\": \"rect\", \"w\": 10, \"h\": 10, \"border_color\": \"#12345\"}]}");
    // The scene itself has no fault. It names the component by its file name without the
    // extension, as card did above.
    const auto tiled = dir.write("tiled.json", R"({"screen": "s", "w": 100, "h": 60, "objects": [{"use": "tile"}]})");
    const auto faulty = run_qenc({"diagnose", tiled.string(), "--components-dir", (dir / "parts").string()});
    EXPECT_EQ(faulty.status, 1) << faulty.err;
    const auto placed = nlohmann::json::parse(faulty.out);
    ASSERT_EQ(placed.size(), 1u) << faulty.out;
    EXPECT_EQ(placed[0].at("code"), "QENC-RS-SCHEMA-FIELD");
    EXPECT_EQ(placed[0].at("message"), "$.objects[0].border_color: invalid color value; expected #RRGGBB or #RRGGBBAA");
    EXPECT_EQ(placed[0].at("file"), files::display_path(tile));
    EXPECT_EQ(placed[0].at("path"), "$.objects[0].border_color");
    // The path counts objects inside the component file. Its objects[0] is not the scene's
    // objects[0], so the index stays null instead of pointing at the wrong list.
    EXPECT_TRUE(placed[0].at("objectIndex").is_null());
    // The range covers the value with its quotes: on the second line "border_color" takes
    // characters 37 to 50, the colon and the space follow, and the eight characters of "#12345"
    // run from 53 to 61. Five digits are neither the six nor the eight that a colour needs.
    EXPECT_EQ(placed[0].at("range"), nlohmann::json::parse(R"({"start": {"line": 1, "character": 53},
                                                              "end": {"line": 1, "character": 61}})"));
}

TEST(DiagnoseProcess, LayoutAdviceSwitches) {
    TempDir dir;
    // Object 0 ends at 1 + 240 = 241, one past the screen, and its corners lie outside the round
    // area. Object 1 spans 70 to 170, so its corners are about 71 from the centre, well within the
    // radius of 120, and it draws no advice. Object 2 has a parent and is reported as skipped.
    const auto scene = dir.write("round.json", R"({"screen": "s", "w": 240, "h": 240, "objects": [
        {"type": "rect", "parent": -1, "x": 1, "y": 0, "w": 240, "h": 240, "bg_color": "#102030"},
        {"type": "rect", "parent": -1, "x": 70, "y": 70, "w": 100, "h": 100, "bg_color": "#102030"},
        {"type": "rect", "parent": 0, "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"}]})");
    const std::string file = files::display_path(scene);
    struct Row {
        std::vector<std::string> switches;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // Without a switch there is no advice at all. With both switches the skipped object is still
    // listed once, not once per check, so the last row has three entries and not four.
    const Row rows[] = {
        {{}, {}},
        {{"--layout-check"}, {{"QENC-LAYOUT-BOUNDS", file}, {"QENC-LAYOUT-SKIPPED", file}}},
        {{"--round-safe-area"}, {{"QENC-LAYOUT-ROUND-SAFE", file}, {"QENC-LAYOUT-SKIPPED", file}}},
        {{"--layout-check", "--round-safe-area"},
         {{"QENC-LAYOUT-BOUNDS", file}, {"QENC-LAYOUT-ROUND-SAFE", file}, {"QENC-LAYOUT-SKIPPED", file}}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"diagnose", scene.string()};
        args.insert(args.end(), row.switches.begin(), row.switches.end());
        const auto r = run_qenc(args);
        EXPECT_EQ(r.status, 0) << r.err;  // advice is never an error
        EXPECT_EQ(codes_and_files(r.out), row.expected) << r.out;
    }
    // The table compares codes and files; this run looks at the wording, the severity and the path
    // as well. A warning and an information entry fit the status 0 seen above.
    const auto advised = nlohmann::json::parse(run_qenc({"diagnose", scene.string(), "--layout-check"}).out);
    ASSERT_EQ(advised.size(), 2u);
    EXPECT_EQ(advised[0].at("message"),
              "Authored box (1,0,240,240) extends beyond the 240x240 screen; verify whether clipping is intentional.");
    EXPECT_EQ(advised[0].at("severity"), "warning");
    EXPECT_EQ(advised[0].at("path"), "$.objects[0]");
    EXPECT_EQ(advised[1].at("severity"), "information");
    EXPECT_EQ(advised[1].at("path"), "$.objects[2]");

    // A scene with a lint error gets exactly what it gets without advice.
    const auto broken = dir.write("broken.json", R"({"screen": "s", "w": 0, "h": 240, "objects": [
        {"type": "rect", "parent": -1, "x": 1, "y": 0, "w": 240, "h": 240, "bg_color": "#102030"}]})");
    // The object in broken.json reaches past the screen just as object 0 did, so advice would have
    // something to say. Comparing the two outputs whole shows that the lint error keeps it out.
    const auto plain = run_qenc({"diagnose", broken.string()});
    const auto with_advice = run_qenc({"diagnose", broken.string(), "--layout-check", "--round-safe-area"});
    EXPECT_EQ(with_advice.status, 1);
    EXPECT_EQ(with_advice.out, plain.out);
}

// What the build's headers refuse, diagnose reports: diagnose, build and
// pack fail on two objects of one name alike, and none writes a header.
// Each reports one error, `code` with `message` at `path` of object `index`
// (with `range` when given, else some range): diagnose with status 1, build
// and pack as any scene problem, with status 2; neither writes anything.
void expect_refused_alike(const TempDir& dir, const std::filesystem::path& scene, std::string_view code,
                          const std::string& message, std::string_view path, int index,
                          const std::optional<nlohmann::json>& range = std::nullopt) {
    // Other severities are passed over, so a scene may also draw warnings. A failed ASSERT leaves
    // this lambda and not the caller, so one command's bad report does not keep the next command
    // from being checked.
    const auto only_error = [&](const std::string& reported, std::string_view command) {
        const auto report = nlohmann::json::parse(reported, nullptr, false);
        ASSERT_TRUE(report.is_array()) << command << "\n" << reported;
        std::vector<nlohmann::json> errors;
        for (const auto& d : report) {
            if (d.at("severity") == "error") errors.push_back(d);
        }
        ASSERT_EQ(errors.size(), 1u) << command << "\n" << reported;
        EXPECT_EQ(errors[0].at("code"), code) << command;
        EXPECT_EQ(errors[0].at("message"), message) << command;
        EXPECT_EQ(errors[0].at("file"), files::display_path(scene)) << command;
        EXPECT_EQ(errors[0].at("path"), path) << command;
        EXPECT_EQ(errors[0].at("objectIndex"), index) << command;
        if (range) {
            EXPECT_EQ(errors[0].at("range"), *range) << command;
        } else {
            // A caller that gives no range still requires that one was found, wherever it lies.
            EXPECT_FALSE(errors[0].at("range").is_null()) << command;
        }
    };
    // diagnose writes its report to standard output, while build and pack write theirs to standard
    // error. That is why the text handed to only_error differs between the commands.
    const auto diagnosed = run_qenc({"diagnose", scene.string()});
    EXPECT_EQ(diagnosed.status, 1) << diagnosed.err;
    only_error(diagnosed.out, "diagnose");

    const auto out = dir / "out";
    const auto built = run_qenc({"build", scene.string(), "-o", out.string()});
    EXPECT_EQ(built.status, 2) << built.err;
    only_error(built.err, "build");
    // The check looks for one fixed file name. The scenes passed to this helper all declare the
    // screen "s"; one with another screen name would need this line looked at again.
    EXPECT_FALSE(std::filesystem::exists(out / "s_objects.h"));

    // The package and the generated folder both lie under the same out folder as the build's
    // output. The check below is on the package file.
    const auto packed = run_qenc({"pack", scene.string(), "-o", (out / "app.qenb").string(), "--gen-dir",
                                  (out / "gen").string()});
    EXPECT_EQ(packed.status, 2) << packed.err;
    only_error(packed.err, "pack");
    EXPECT_FALSE(std::filesystem::exists(out / "app.qenb"));
}

// The first object keeps the name and the second is refused, so the index is 1. Both names become
// the same upper-case symbol, dup giving QEN_OBJ_KEY_DUP. No range is passed, so any range will
// do.
TEST(DiagnoseProcess, ObjectsWhoseGeneratedNamesCollideFailDiagnoseAsTheyFailTheBuild) {
    TempDir dir;
    const auto scene = dir.write("scene.json", R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "rect", "name": "dup", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"},
        {"type": "rect", "name": "dup", "x": 30, "y": 0, "w": 20, "h": 20, "bg_color": "#00FF00"}]})");
    expect_refused_alike(dir, scene, "QENC-RS-C-SYMBOL-COLLISION",
                         "generated C symbol QEN_OBJ_KEY_DUP of component \"dup\" at $.objects[1].name is already "
                         "defined for component \"dup\" at $.objects[0].name; rename one of them",
                         "$.objects[1].name", 1);
}

// A name a component use made that is no identifier: refused at the
// argument that made it by diagnose, build and pack alike, as on an object
// written with it.
TEST(DiagnoseProcess, ANameAComponentUseMadeIsRefusedAtTheUseByDiagnoseAndBuild) {
    // The argument a-b turns lbl_$t into lbl_a-b, and the hyphen makes it no identifier. The path
    // and the index 1 belong to the use in the scene, while the message also names objects[0] of
    // the component. On the sixth line the value "a-b" with its quotes takes characters 28 to 33.
    TempDir dir;
    const auto scene = dir.write("scene.json", R"({"screen": "s", "w": 100, "h": 60,
        "components": {"tag": {"params": ["t"], "objects": [
            {"type": "rect", "name": "lbl_$t", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FFFFFF"}]}},
        "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"},
        {"use": "tag", "t": "a-b", "x": 30, "y": 0}]})");
    expect_refused_alike(dir, scene, "QENC-RS-SCHEMA-FIELD",
                         "$.objects[1].t: component \"tag\" objects[0].name: invalid identifier value",
                         "$.objects[1].t", 1,
                         nlohmann::json{{"start", {{"line", 5}, {"character", 28}}},
                                        {"end", {{"line", 5}, {"character", 33}}}});
}

TEST(DiagnoseProcess, ABindAComponentUseMadeIsRefusedAtTheUseByDiagnoseAndBuild) {
    // Here the whole bind is the argument, and the space in "wifi on" spoils it. The use is the
    // scene's first object, hence index 0. On the fifth line the nine characters of the value with
    // its quotes run from 27 to 36.
    TempDir dir;
    const auto scene = dir.write("scene.json", R"({"screen": "s", "w": 100, "h": 60,
        "components": {"sw": {"params": ["b"], "objects": [
            {"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30, "bind": "$b"}]}},
        "objects": [
        {"use": "sw", "b": "wifi on"}]})");
    expect_refused_alike(dir, scene, "QENC-RS-SCHEMA-FIELD",
                         "$.objects[0].b: component \"sw\" objects[0].bind: invalid identifier value",
                         "$.objects[0].b", 0,
                         nlohmann::json{{"start", {{"line", 4}, {"character", 27}}},
                                        {"end", {{"line", 4}, {"character", 36}}}});
}

// Two origins of one C symbol are one scene problem at the later origin,
// naming the earlier one by its path, never one origin twice.
TEST(DiagnoseProcess, TwoTemplatesOfOneNameAreRefusedAtTheSecondByDiagnoseAndBuild) {
    // Unlike the two tests above, the range marks the property's name and not its value: the quote
    // before template is character 25 of the third line, so its eight letters run from 26 to 34.
    TempDir dir;
    const auto scene = dir.write("scene.json", R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "rect", "template": "cell", "x": 0, "y": 0, "w": 40, "h": 20, "bg_color": "#FF0000"},
        {"type": "rect", "template": "cell", "x": 0, "y": 30, "w": 40, "h": 20, "bg_color": "#00FF00"}]})");
    expect_refused_alike(dir, scene, "QENC-RS-TEMPLATE-DUPLICATE",
                         "$.objects[1].template: template \"cell\" is already declared at $.objects[0].template; "
                         "give each template a name of its own",
                         "$.objects[1].template", 1,
                         nlohmann::json{{"start", {{"line", 2}, {"character", 26}}},
                                        {"end", {{"line", 2}, {"character", 34}}}});
}

TEST(DiagnoseProcess, AToggleBoundToItsColourIsRefusedAtItsBindTargetByDiagnoseAndBuild) {
    // The bind name cb is a valid identifier, so the refusal rests on the bind target alone and is
    // placed there, not at the bind.
    TempDir dir;
    const auto scene = dir.write("scene.json", R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30, "bind": "cb", "bind_target": "color"}]})");
    expect_refused_alike(dir, scene, "QENC-RS-BIND-TARGET",
                         "$.objects[0].bind_target: a toggle's track colour follows its state through a runtime "
                         "colour of its own, so bind_target \"color\" would generate its colour setter twice; bind "
                         "the toggle's value instead (no bind_target, or \"value\")",
                         "$.objects[0].bind_target", 0);
}

TEST(DiagnoseProcess, ReportFileAndFormat) {
    TempDir dir;
    const auto broken = dir.write("broken.json", R"({"screen": "s", "w": 0, "h": 10, "objects": []})");
    // This run gives the reference text. The file written below must hold the same bytes, final
    // line feed included.
    const auto to_stdout = run_qenc({"diagnose", broken.string()});
    // The report is written in full before the error status.
    const auto out = dir / "reports/diagnostics.json";
    // The reports folder does not exist yet, so the command has to create it. With -o both streams
    // stay empty, and the status alone tells that the report holds an error.
    const auto r = run_qenc({"diagnose", broken.string(), "-o", out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.empty());
    const auto written = files::read_text_file(out, 1 << 20);
    // The result is dereferenced on the next line, so a file that could not be read must end the
    // test here.
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, to_stdout.out);

    // A refused format shares status 1 with a report that holds errors. What tells them apart is
    // the empty output and the plain line on standard error.
    const auto yaml = run_qenc({"diagnose", broken.string(), "--format", "yaml"});
    EXPECT_EQ(yaml.status, 1);
    EXPECT_TRUE(yaml.out.empty());
    EXPECT_EQ(yaml.err, "Error: only json diagnostics are supported\n");
    // The target is resolved before the format is looked at.
    const auto profile = run_qenc({"diagnose", "--format", "yaml", "--profile", (dir / "none.yaml").string()});
    // Both possible failures end with status 1, so the status cannot show which came first. The
    // missing format message does: the absent profile stopped the command earlier.
    EXPECT_EQ(profile.status, 1);
    EXPECT_EQ(profile.err.find("only json"), std::string::npos) << profile.err;
}

}  // namespace
}  // namespace qenc::cli
