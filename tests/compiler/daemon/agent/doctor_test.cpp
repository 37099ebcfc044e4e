// The doctor report and its listing of a project's scene files.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "daemon/agent/build_facts.hpp"
#include "daemon/agent/doctor.hpp"
#include "support/temp_dir.hpp"

namespace qenc::agent {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Pins the doctor report and the scene listing it carries. The report tests pass a project root
// and a build folder, either of which may be absent, to doctor_document_with_build and compare the
// JSON; the listing tests call project_scenes directly on small trees. Paths come back spelled as
// the caller gave them, so expected values are built from the same root expression as the call.
// Tests that touch the disk make their own TempDir and need no order among themselves.
TEST(DoctorReport, FixedMembersWithoutProjectOrBuild) {
    const json::Value document = doctor_document_with_build(std::nullopt, std::nullopt);
    const json::Value expected = json::parse(R"({
      "build_contract": {
        "message": "NOX-ZAF project_description.json was not found; target-specific facts remain unknown",
        "requested": null,
        "status": "unavailable"
      },
      "commands": ["cards", "diagnose", "compile", "pack", "schema", "compatibility", "doctor"],
      "daemon_methods": ["format/get", "project/open", "project/updateScreen", "project/dirtyScreens",
        "diagnostics/pull", "diagnostics/watch", "diagnostics/unwatch", "compile/pack", "compile/preview",
        "compile/previewProject", "compile/build", "cards/get", "doctor/get", "schema/get", "lifecycle/ping",
        "lifecycle/shutdown"],
      "diagnostic_levels": ["schema", "compile"],
      "project": null,
      "qenc": "0.7.0",
      "scenes": [],
      "sidecars": ["*.api.json"]
    })").value();
    // The whole document is compared, so a new command, a new daemon method or a new version text
    // has to be entered above as well. The order inside the arrays counts too.
    EXPECT_EQ(document, expected);
}

TEST(DoctorReport, BuildPathWithoutProject) {
    const TempDir dir;
    // Valid JSON of the wrong shape, an array, which gives the status invalid; with no build path
    // at all the status is unavailable.
    dir.write("b/project_description.json", "[]");
    const json::Value document = doctor_document_with_build(std::nullopt, dir / "b");
    EXPECT_EQ(document["project"], nullptr);
    EXPECT_EQ(document["scenes"], json::Value::array());
    // Shows that the report embeds the collected facts unchanged. The next check pins one value by
    // itself, since this one would also hold if both sides were wrong alike.
    EXPECT_EQ(document["build_contract"], collect_build_facts(std::nullopt, dir / "b"));
    EXPECT_EQ(document["build_contract"]["status"], "invalid");
}

TEST(DoctorReport, ProjectShownAsGiven) {
    const TempDir dir;
    dir.write("app/main.json", "{}");
    const fs::path root = dir / "app";
    const json::Value document = doctor_document_with_build(root, std::nullopt);
    EXPECT_EQ(document["project"], root.string());
    EXPECT_EQ(document["scenes"], json::Value::array({(root / "main.json").string()}));
    EXPECT_EQ(document["build_contract"]["requested"], nullptr);
}

TEST(ProjectScenes, ListsJsonFilesOfTheScenesFolderOrTheRoot) {
    const TempDir dir;
    // A root with a scenes folder: only the files directly inside it.
    dir.write("with/top.json", "{}");
    dir.write("with/scenes/b.json", "{}");
    // Listed all the same: the name decides and the text is not parsed.
    dir.write("with/scenes/a.json", "not json at all");
    // Sorting is by character code, so B (0x42) comes before a (0x61).
    dir.write("with/scenes/B.json", "{}");
    dir.write("with/scenes/deep/c.json", "{}");
    dir.write("with/scenes/upper.JSON", "{}");
    dir.write("with/scenes/notes.txt", "");
    // To std::filesystem a name that is just .json has a stem and no extension, so it stays out of
    // the list.
    dir.write("with/scenes/.json", "");
    dir.write("with/scenes/x.json.bak", "");
    dir.write("with/scenes/two.dots.json", "");
    // A folder whose name ends in .json is expected in the list, as entries are not told apart by
    // type.
    fs::create_directories(dir / "with" / "scenes" / "folder.json");
    // A root without one: its own files, whatever they hold.
    dir.write("without/project_description.json", "{}");
    dir.write("without/main.json", "{}");
    dir.write("without/build/x.json", "{}");
    // A file named scenes is not the scenes folder.
    dir.write("file/scenes", "");
    dir.write("file/s.json", "");
    fs::create_directories(dir / "empty");

    const fs::path with = dir / "with" / "scenes";
    const fs::path without = dir / "without";
    struct Row {
        std::optional<fs::path> root;
        std::vector<std::string> scenes;
    };
    // A missing root, a root that is a regular file and no root each give an empty list, not an
    // error.
    const Row rows[] = {
        {dir / "with",
         {(with / "B.json").string(), (with / "a.json").string(), (with / "b.json").string(),
          (with / "folder.json").string(), (with / "two.dots.json").string()}},
        {without, {(without / "main.json").string(), (without / "project_description.json").string()}},
        {dir / "file", {(dir / "file" / "s.json").string()}},
        {dir / "empty", {}},
        {dir / "missing", {}},
        {dir / "file" / "s.json", {}},
        {std::nullopt, {}},
    };
    for (const Row& row : rows) EXPECT_EQ(project_scenes(row.root), row.scenes) << (row.root ? row.root->string() : "");
}

TEST(ProjectScenes, ShownWithTheRootAsWritten) {
    const TempDir dir;
    dir.write("p/scenes/s.json", "{}");
    // Joined as text to keep the trailing slash; the result must not double it.
    const fs::path root = dir.path().string() + "/p/";
    EXPECT_EQ(project_scenes(root), (std::vector<std::string>{dir.path().string() + "/p/scenes/s.json"}));
    // The dot stays in the result, so the root is not normalised.
    const fs::path dotted = dir.path().string() + "/./p";
    EXPECT_EQ(project_scenes(dotted), (std::vector<std::string>{dir.path().string() + "/./p/scenes/s.json"}));
}

}  // namespace
}  // namespace qenc::agent
