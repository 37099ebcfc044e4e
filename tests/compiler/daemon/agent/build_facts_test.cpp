// Facts of a device SDK build directory, over folders made in the tests.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "daemon/agent/build_facts.hpp"
#include "support/temp_dir.hpp"

namespace qenc::agent {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Text that does not parse is reported as a failure, and null is returned instead of reading the
// empty result. The test then carries on and its comparison against null shows a second failure.
json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : json::Value();
}

// Two details matter here. CONFIG_SPIRAM is set to n and then to y, and the expected facts say
// true, so the last assignment wins. The "is not set" comment counts as data and gives false for
// the JPEG key. Keys that the facts list but this text lacks, such as CONFIG_SOC_DMA2D_SUPPORTED,
// come out as null.
constexpr std::string_view kZafconfig =
    "# Automatically generated file\n"
    "CONFIG_ZAF_TARGET=\"noxav\"\n"
    "CONFIG_SPIRAM=n\n"
    "CONFIG_SPIRAM=y\n"
    "# CONFIG_NOX_QEN_ENABLE_JPEG is not set\n"
    "CONFIG_SOC_VXA_SUPPORTED=1\n";

// Mixes entries that the facts keep with ones they drop: CMAKE_BUILD_TYPE and qen_lower must not
// show up in the cmake_cache values. ZAF_TARGET has to name the same chip as the zafconfig text
// and description(), or the build is reported stale.
constexpr std::string_view kCache =
    "# This is the CMakeCache file.\n"
    "//Target chip\n"
    "ZAF_TARGET:STRING=noxav\n"
    "CMAKE_BUILD_TYPE:STRING=Debug\n"
    "CMAKE_PROJECT_NAME:STATIC=app\n"
    "QEN_FEATURE:BOOL=y\n"
    "QENC_EXECUTABLE:FILEPATH=/usr/bin/qenc\n"
    "qen_lower:STRING=x\n";

// An SDK build of project `root` in `root/build` whose facts all agree.
struct SdkBuild {
    // Members are initialised in declaration order and each path is built from the one above, so
    // dir has to stay first and root before build.
    TempDir dir;
    fs::path root = dir / "app";
    fs::path build = root / "build";

    // The literal "app/build" paths repeat what root and build spell out; a change to one needs
    // the same change to the other, or the facts are looked for in a folder without these files.
    SdkBuild() {
        fs::create_directories(build / "config");
        dir.write("app/build/config/zafconfig", kZafconfig);
        dir.write("app/build/CMakeCache.txt", kCache);
        write_description(description());
    }

    // Names and paths of the components are parallel arrays: index 1 pairs "espc__nox-qen" with
    // "/p/components/nox-qen". The /p and /sdk paths are plain strings for which the fixture makes
    // no folders, yet the build still counts as observed. The project, build and config paths do
    // point into the temporary folder, so tests edit a copy of this value instead of writing their
    // own.
    json::Value description() const {
        return json::Value{
            {"project_name", "app"},
            {"project_path", root.string()},
            {"project_version", "1.2"},
            {"build_dir", build.string()},
            {"target", "noxav"},
            {"config_file", (build / "config" / "zafconfig").string()},
            {"build_components", json::Value::array({"main", "espc__nox-qen"})},
            {"build_component_paths", json::Value::array({"/p/main", "/p/components/nox-qen"})},
            {"zaf_path", "/sdk"},
            {"git_revision", "v5.1"},
            {"min_rev", 0},
            {"max_rev", 301},
        };
    }

    // Replaces the description on disk, leaving the two other files alone. It is const because
    // only the folder's contents change, which lets tests keep a const SdkBuild and still rewrite
    // its files.
    void write_description(const json::Value& d) const {
        dir.write("app/build/project_description.json", json::to_pretty(d));
    }

    // Passes both paths, so the build folder decides where the description is looked for, and each
    // call reads the files as they are at that moment.
    json::Value facts() const { return collect_build_facts(root, build); }
};

TEST(BuildFacts, ObservedBuild) {
    const SdkBuild sdk;
    const std::string b = sdk.build.string();
    // The five null path entries are filled in below, since the temporary folder is only known at
    // run time. The comparison covers the whole object, so an extra or a missing key fails the
    // test as well as a wrong value.
    json::Value expected = parsed(R"({
      "build_dir": null,
      "cmake_cache": {"path": null, "values": {"CMAKE_PROJECT_NAME": "app", "QENC_EXECUTABLE": "/usr/bin/qenc",
                                               "QEN_FEATURE": true, "ZAF_TARGET": "noxav"}},
      "component": {"name": "nox-qen", "paths": ["/p/components/nox-qen"], "selected": true},
      "missing": [],
      "project_name": "app",
      "project_path": null,
      "project_version": "1.2",
      "source": null,
      "stale_reasons": [],
      "status": "observed",
      "target": {"max_revision": 301, "min_revision": 0, "zaf_target": "noxav"},
      "zaf_path": "/sdk",
      "zaf_revision": "v5.1",
      "zafconfig": {"path": null, "values": {"CONFIG_NOX_QEN_ENABLE_IMAGE_CACHE": null,
        "CONFIG_NOX_QEN_ENABLE_JPEG": false, "CONFIG_SOC_DMA2D_SUPPORTED": null, "CONFIG_SOC_VXA_SUPPORTED": "1",
        "CONFIG_SPIRAM": true, "CONFIG_ZAF_TARGET": "noxav"}}
    })");
    expected["build_dir"] = b;
    expected["cmake_cache"]["path"] = (sdk.build / "CMakeCache.txt").string();
    expected["project_path"] = sdk.root.string();
    expected["source"] = (sdk.build / "project_description.json").string();
    expected["zafconfig"]["path"] = (sdk.build / "config" / "zafconfig").string();
    EXPECT_EQ(sdk.facts(), expected);
    // Nothing is kept between calls: a rebuilt SDK is seen at once.
    sdk.dir.write("app/build/CMakeCache.txt", "ZAF_TARGET:STRING=other\n");
    // Only the cache was rewritten. The zafconfig still says noxav like the description, so
    // exactly one reason appears.
    EXPECT_EQ(sdk.facts()["stale_reasons"], parsed(R"(["CMakeCache target differs from project_description.json"])"));
}

// Each description written here carries little more than a name, because these cases check which
// file is chosen and not what is read from it.
TEST(BuildFacts, LocatingTheDescription) {
    const SdkBuild sdk;
    const fs::path in_build = sdk.build / "project_description.json";
    // This file lies at the project root while the build folder has one too. The rows that pass
    // the root expect the one in the build folder, which shows that it goes first.
    const fs::path in_root = sdk.dir.write("app/project_description.json", R"({"project_name": "root"})");
    // A build path that names a file is taken as the description itself, whatever the file is
    // called.
    const fs::path odd = sdk.dir.write("odd-name.txt", R"({"project_name": "odd"})");
    // An existing folder without a description and, further down, a path that does not exist must
    // give the same "unavailable" answer.
    fs::create_directories(sdk.dir / "empty");
    const std::string unavailable = "NOX-ZAF project_description.json was not found; target-specific facts remain unknown";

    struct Row {
        std::optional<fs::path> project, build;
        std::optional<fs::path> source;  // none: not found
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {sdk.root, std::nullopt, in_build},
        {sdk.root, sdk.build, in_build},
        {std::nullopt, sdk.build, in_build},
        {std::nullopt, in_build, in_build},
        {std::nullopt, odd, odd},
        // The project root plays no part once a build path is given.
        {sdk.root, sdk.dir / "empty", std::nullopt},
        {std::nullopt, sdk.dir / "missing", std::nullopt},
        {sdk.dir / "empty", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        const json::Value facts = collect_build_facts(row.project, row.build);
        if (!row.source) {
            // "requested" repeats the build path only. For the row with just an empty project
            // folder it is null, although a path was given.
            EXPECT_EQ(facts, (json::Value{{"message", unavailable},
                                          {"requested", row.build ? json::Value(row.build->string()) : json::Value()},
                                          {"status", "unavailable"}}));
        } else {
            // Just the source is compared, as the one-key descriptions would leave most other
            // facts unknown.
            EXPECT_EQ(facts["source"], row.source->string());
        }
    }
    // Done after the loop because its rows need this file. With it gone, the lookup from the
    // project root falls back to the description lying directly in the root.
    fs::remove(in_build);
    EXPECT_EQ(collect_build_facts(sdk.root, std::nullopt)["source"], in_root.string());
}

TEST(BuildFacts, UnusableDescriptions) {
    const TempDir dir;
    struct Row {
        std::string text;
        std::string error_start;
    };
    // The first two texts are valid JSON of the wrong type, and the next two, the empty file
    // included, do not parse. The last holds the byte 0xFF, which cannot occur in UTF-8, and is
    // refused as a read error before any parsing. That row has to stay last: its file is still on
    // disk for the check after the loop, which expects the "read" prefix.
    const Row rows[] = {
        {"[1, 2]", "project_description.json must contain an object"},
        {"\"text\"", "project_description.json must contain an object"},
        {"{\"a\": }", "parse project_description.json: "},
        {"", "parse project_description.json: "},
        {"{\"a\": \"\xff\"}", "read project_description.json: "},
    };
    for (const Row& row : rows) {
        const fs::path file = dir.write("project_description.json", row.text);
        const json::Value facts = collect_build_facts(std::nullopt, dir.path());
        // Just status, source and error: an invalid description yields no partial facts beside the
        // error.
        EXPECT_EQ(facts.size(), 3u);
        EXPECT_EQ(facts["status"], "invalid");
        EXPECT_EQ(facts["source"], file.string());
        EXPECT_TRUE(facts["error"].get<std::string>().starts_with(row.error_start)) << facts["error"];
    }
    // The system's own text follows the prefix.
    EXPECT_GT(collect_build_facts(std::nullopt, dir.path())["error"].get<std::string>().size(),
              std::string_view("read project_description.json: ").size());
}

// Changes to a complete description and what they make of the facts.
TEST(BuildFacts, CompletenessAndAgreement) {
    // The missing and stale texts are JSON arrays compared as a whole, so the order of the
    // messages is checked along with their wording.
    struct Row {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*change)(json::Value& d);
        std::string missing;
        std::string stale;
        std::string status;
    };
    // Some changes have more than one effect. Without a readable zafconfig its target is unknown
    // too, so two entries go missing. A blank path at index 1 spoils both the selected path and
    // the alignment of the arrays. A numeric target counts as missing and is not compared, so
    // nothing is stale. The name "nox-qen-extra" does not match, yet no component path is missing,
    // because the path ending in nox-qen still selects it. "/" exists and is another project,
    // while "/nonexistent/app" cannot be resolved and so proves no mismatch.
    const Row rows[] = {
        {"complete", [](json::Value&) {}, "[]", "[]", "observed"},
        {"blank name", [](json::Value& d) { d["project_name"] = " \t"; }, R"(["project_name"])", "[]", "incomplete"},
        {"no path", [](json::Value& d) { d.erase("project_path"); }, R"(["project_path"])", "[]", "incomplete"},
        {"numeric target",
         [](json::Value& d) { d["target"] = 5; },
         R"(["target"])", "[]", "incomplete"},
        {"other target",
         [](json::Value& d) { d["target"] = "noxaw"; },
         "[]",
         R"(["zafconfig target differs from project_description.json",
             "CMakeCache target differs from project_description.json"])",
         "stale"},
        {"no runtime name",
         [](json::Value& d) { d["build_components"] = json::Value::array({"main", "nox-qen-extra"}); },
         R"(["nox-qen component selection"])", "[]", "incomplete"},
        {"unequal arrays",
         [](json::Value& d) { d["build_component_paths"] = json::Value::array({"/p/main", "/p/components/nox-qen", "/p/x"}); },
         R"(["aligned component names and paths"])", "[]", "incomplete"},
        {"blank entry",
         [](json::Value& d) { d["build_components"] = json::Value::array({" ", "nox-qen"}); },
         R"(["aligned component names and paths"])", "[]", "incomplete"},
        {"blank selected path",
         [](json::Value& d) { d["build_component_paths"] = json::Value::array({"/p/main", "  "}); },
         R"(["nox-qen component path", "aligned component names and paths"])", "[]", "incomplete"},
        {"no config file",
         [](json::Value& d) { d.erase("config_file"); },
         R"(["readable zafconfig", "zafconfig CONFIG_ZAF_TARGET"])", "[]", "incomplete"},
        {"missing config file",
         [](json::Value& d) { d["config_file"] = "/nonexistent/zafconfig"; },
         R"(["readable zafconfig", "zafconfig CONFIG_ZAF_TARGET"])", "[]", "incomplete"},
        {"both kinds",
         [](json::Value& d) {
             // Makes the build stale and incomplete at once. Both lists are filled, but the status
             // has room for one word, and "incomplete" wins over "stale".
             d["target"] = "noxaw";
             d.erase("project_name");
         },
         R"(["project_name"])",
         R"(["zafconfig target differs from project_description.json",
             "CMakeCache target differs from project_description.json"])",
         "incomplete"},
        {"other project",
         [](json::Value& d) { d["project_path"] = "/"; },
         "[]", R"(["build description belongs to a different project"])", "stale"},
        {"unresolvable project",
         [](json::Value& d) { d["project_path"] = "/nonexistent/app"; },
         "[]", "[]", "observed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new build for each row keeps one row's change from reaching the next. The description
        // has to come from this instance, because it holds the paths of its temporary folder.
        const SdkBuild sdk;
        json::Value d = sdk.description();
        row.change(d);
        sdk.write_description(d);
        const json::Value facts = sdk.facts();
        EXPECT_EQ(facts["missing"], parsed(row.missing));
        EXPECT_EQ(facts["stale_reasons"], parsed(row.stale));
        EXPECT_EQ(facts["status"], row.status);
    }
}

TEST(BuildFacts, ComponentSelection) {
    struct Row {
        std::string names, paths;
        std::string selected_paths;
        // True only when a component name matched. A path found by its last component alone is
        // listed but leaves this false.
        bool selected;
    };
    // A name matches when it is "nox-qen" or ends in "__nox-qen", case included, and picks the
    // path at its own index. In the second row both names match, but index 1 holds the number 2
    // and is dropped, and "/3" has no name, leaving "/1". In the third row a trailing slash or
    // "/." does not hide the last component, whereas "/e/nox-qen/.." really means /e. Names given
    // as a bare string select nothing, and paths given as an object yield an empty list.
    const Row rows[] = {
        {R"(["a", "x__nox-qen"])", R"(["/a", "/c/nox-qen"])", R"(["/c/nox-qen"])", true},
        {R"(["nox-qen", "nox-qen"])", R"(["/1", 2, "/3"])", R"(["/1"])", true},
        // Without a runtime name the path's last component still selects it.
        {R"(["a", "b"])", R"(["/a", "/c/nox-qen/", "/d/x__nox-qen/.", "/e/nox-qen/..", "/NOX-QEN"])",
         R"(["/c/nox-qen/", "/d/x__nox-qen/."])", false},
        {R"("nox-qen")", R"(["/c/nox-qen"])", R"(["/c/nox-qen"])", false},
        {R"(["Nox-Qen", "__nox-qe"])", R"(["/a", "/b"])", "[]", false},
        {R"(["__nox-qen"])", R"({})", "[]", true},
    };
    for (const Row& row : rows) {
        const SdkBuild sdk;
        json::Value d = sdk.description();
        d["build_components"] = parsed(row.names);
        d["build_component_paths"] = parsed(row.paths);
        sdk.write_description(d);
        const json::Value component = sdk.facts()["component"];
        EXPECT_EQ(component["paths"], parsed(row.selected_paths)) << row.names << " " << row.paths;
        EXPECT_EQ(component["selected"], row.selected) << row.names << " " << row.paths;
    }
}

TEST(BuildFacts, DescriptionValuesAreCopiedUnchanged) {
    const SdkBuild sdk;
    json::Value d = sdk.description();
    // An object, an array and a fraction stand where text or whole numbers are usual. They must
    // come through as they are, neither converted nor rejected.
    d["project_version"] = json::Value{{"major", 1}};
    d["zaf_path"] = json::Value::array({1, "two"});
    d["max_rev"] = 3.5;
    // A key that is absent and a key that is null end up the same: min_revision and zaf_revision
    // are both null.
    d.erase("min_rev");
    d["git_revision"] = nullptr;
    // A config_file that is not a string gives no path at all, so both members are null. A string
    // that names an unreadable file keeps its path instead.
    d["config_file"] = 7;
    sdk.write_description(d);
    const json::Value facts = sdk.facts();
    EXPECT_EQ(facts["project_version"], d["project_version"]);
    EXPECT_EQ(facts["zaf_path"], d["zaf_path"]);
    EXPECT_EQ(facts["target"], parsed(R"({"max_revision": 3.5, "min_revision": null, "zaf_target": "noxav"})"));
    EXPECT_EQ(facts["zaf_revision"], nullptr);
    EXPECT_EQ(facts["zafconfig"], parsed(R"({"path": null, "values": null})"));
}

TEST(BuildFacts, FilesAreFoundFromTheBuildFolderNotTheWorkingFolder) {
    const SdkBuild sdk;
    json::Value d = sdk.description();
    // Relative to the build folder, wherever the process runs.
    d["config_file"] = "config/zafconfig";
    sdk.write_description(d);
    json::Value facts = sdk.facts();
    // The path is reported as the description spells it; only the lookup of the file joins it to
    // the build folder.
    EXPECT_EQ(facts["zafconfig"]["path"], "config/zafconfig");
    EXPECT_EQ(facts["zafconfig"]["values"]["CONFIG_ZAF_TARGET"], "noxav");
    EXPECT_EQ(facts["status"], "observed");

    // A blank build_dir: the cache beside the description, the blank one reported missing.
    for (const json::Value& blank : {json::Value(""), json::Value("  ")}) {
        d["build_dir"] = blank;
        sdk.write_description(d);
        facts = sdk.facts();
        // The blank text is copied into the facts unchanged, although it is also listed as missing
        // and the lookup uses the description's own folder in its place.
        EXPECT_EQ(facts["build_dir"], blank);
        EXPECT_EQ(facts["cmake_cache"]["path"], (sdk.build / "CMakeCache.txt").string());
        EXPECT_EQ(facts["cmake_cache"]["values"]["ZAF_TARGET"], "noxav");
        // config_file is still the relative path set above, so this shows that a blank build_dir
        // does not break its lookup either.
        EXPECT_EQ(facts["zafconfig"]["values"]["CONFIG_ZAF_TARGET"], "noxav");
        EXPECT_EQ(facts["missing"], parsed(R"(["build_dir"])"));
    }

    // A build_dir without a cache: no cache object.
    fs::create_directories(sdk.dir / "elsewhere");
    // This folder exists but holds no cache. The one beside the description must not be used
    // instead, since a build_dir that is not blank settles where to look.
    d["build_dir"] = (sdk.dir / "elsewhere").string();
    // Absolute again, so that the zafconfig does not depend on the changed build_dir.
    d["config_file"] = (sdk.build / "config" / "zafconfig").string();
    sdk.write_description(d);
    EXPECT_EQ(sdk.facts()["cmake_cache"], nullptr);
}

TEST(BuildFacts, OnlyRegularFilesAreRead) {
    const SdkBuild sdk;
    // A FIFO as the zafconfig would block a reader that opens it.
    const fs::path fifo = sdk.dir / "fifo";
    // An assertion that ends the test: without the FIFO the path would merely be missing, which is
    // a different case. Nothing ever opens the other end for writing, so a reader would wait
    // without end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    json::Value d = sdk.description();
    d["config_file"] = fifo.string();
    sdk.write_description(d);
    const json::Value facts = sdk.facts();
    // The path stays in the facts even though nothing could be read from it; null values mark the
    // failure.
    EXPECT_EQ(facts["zafconfig"], (json::Value{{"path", fifo.string()}, {"values", nullptr}}));
    EXPECT_EQ(facts["missing"], parsed(R"(["readable zafconfig", "zafconfig CONFIG_ZAF_TARGET"])"));

    // An unreadable cache file keeps its object with no values.
    sdk.dir.write("app/build/CMakeCache.txt", "ZAF_TARGET:STRING=\xff\n");
    // The byte 0xFF makes the file invalid UTF-8. An empty object says that a cache was there but
    // gave nothing, as opposed to null for no cache.
    EXPECT_EQ(sdk.facts()["cmake_cache"]["values"], json::Value::object());
    // A folder where the cache should be is no cache.
    fs::remove(sdk.build / "CMakeCache.txt");
    // The file is removed first because a folder cannot take a name that a file still holds.
    fs::create_directories(sdk.build / "CMakeCache.txt");
    EXPECT_EQ(sdk.facts()["cmake_cache"], nullptr);
}

TEST(BuildFactsLines, Zafconfig) {
    using Pair = std::optional<std::pair<std::string, std::string>>;
    struct Row {
        std::string line;
        Pair expected;
    };
    // The line is trimmed, a final \r included, and then cut at the first "=", so "x=y" survives
    // as a value. Blanks around the "=" stay, giving "CONFIG_A " and " 1", and quotes are not
    // removed at this step. The unset form needs "# " before the name and " is not set" after it
    // without sharing a blank: "#  is not set" has two blanks and an empty name, while "# is not
    // set" has one and is no entry.
    const Row rows[] = {
        {"CONFIG_A=y", Pair{{"CONFIG_A", "y"}}},
        {"  CONFIG_A=\"x=y\"  \r", Pair{{"CONFIG_A", "\"x=y\""}}},
        {"CONFIG_A = 1", Pair{{"CONFIG_A ", " 1"}}},
        {"=v", Pair{{"", "v"}}},
        {"CONFIG_A=", Pair{{"CONFIG_A", ""}}},
        {"# CONFIG_SPIRAM is not set", Pair{{"CONFIG_SPIRAM", "n"}}},
        {"  # CONFIG_X is not set\t", Pair{{"CONFIG_X", "n"}}},
        {"#  is not set", Pair{{"", "n"}}},
        {"# is not set", std::nullopt},
        {"#CONFIG_X is not set", std::nullopt},
        {"# CONFIG_X=y", std::nullopt},
        {"# CONFIG_X is not set.", std::nullopt},
        {"#", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"CONFIG_A", std::nullopt},
        {"// CONFIG_A=y", Pair{{"// CONFIG_A", "y"}}},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_zafconfig_line(row.line), row.expected) << row.line;
}

TEST(BuildFactsLines, Cache) {
    struct Row {
        std::string line;
        std::optional<std::pair<std::string, json::Value>> expected;
    };
    // The name ends at the first colon and the value starts after the first "=" that follows it.
    // So "QEN_C=x:y=z" has the name "QEN_C=x", the type "y" and the value "z", and "a=b" stays
    // whole. The type may be empty and does not steer the conversion: UINT 42 remains text, while
    // y and n become booleans. A line starting with "//" is parsed like any other; its name is
    // then turned down by is_recorded_cache_key.
    const Row rows[] = {
        {"ZAF_TARGET:STRING=noxav", std::pair{std::string("ZAF_TARGET"), json::Value("noxav")}},
        {"  QEN_A:BOOL=y  ", std::pair{std::string("QEN_A"), json::Value(true)}},
        {"QEN_B:BOOL=n", std::pair{std::string("QEN_B"), json::Value(false)}},
        {"QEN_C=x:y=z", std::pair{std::string("QEN_C=x"), json::Value("z")}},
        {"QEN_D:=\"quoted\"", std::pair{std::string("QEN_D"), json::Value("quoted")}},
        {"QEN_E:STRING=a=b", std::pair{std::string("QEN_E"), json::Value("a=b")}},
        {"QEN_F:UINT=42", std::pair{std::string("QEN_F"), json::Value("42")}},
        {"//QEN_G:STRING=x", std::pair{std::string("//QEN_G"), json::Value("x")}},
        {"# QEN_H:STRING=x", std::nullopt},
        {"QEN_I=x", std::nullopt},
        {"QEN_J:STRING", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_cache_line(row.line), row.expected) << row.line;
}

TEST(BuildFactsLines, RecordedKeys) {
    struct Row {
        std::string name;
        bool recorded;
    };
    // ZAF_TARGET and QENC_EXECUTABLE must match in full, whereas QEN_ and CMAKE_PROJECT_ are
    // prefixes and count even with nothing after them. Case matters. "QENC_EXECUTABLES" fails both
    // ways: it is longer than the exact name, and its fourth character is C, not an underscore.
    const Row rows[] = {
        {"ZAF_TARGET", true},       {"QENC_EXECUTABLE", true},    {"QEN_", true},
        {"QEN_ANY", true},          {"CMAKE_PROJECT_NAME", true}, {"CMAKE_PROJECT_", true},
        {"zaf_target", false},      {"ZAF_TARGET_X", false},      {"QENC_EXECUTABLES", false},
        {"QEN", false},             {"qen_x", false},             {"CMAKE_BUILD_TYPE", false},
        {"CMAKE_PROJECT", false},   {"//QEN_X", false},           {"", false},
    };
    for (const Row& row : rows) EXPECT_EQ(is_recorded_cache_key(row.name), row.recorded) << row.name;
}

TEST(BuildFactsLines, ConfigValues) {
    struct Row {
        std::string text;
        json::Value value;
    };
    // Only a bare lowercase y or n becomes a boolean; a quoted "y" stays text. One surrounding
    // pair of quotes is removed, which takes two characters, so a lone quote is kept. Escapes
    // inside are left as written, and digits are not turned into numbers.
    const Row rows[] = {
        {"y", true},          {"n", false},         {"Y", "Y"},          {"yes", "yes"},
        {"\"\"", ""},         {"\"a\"", "a"},       {"\"a\\\"b\"", "a\\\"b"}, {"\"", "\""},
        {"\"a", "\"a"},       {"a\"", "a\""},       {"42", "42"},        {"", ""},
        {"\"y\"", "y"},
    };
    for (const Row& row : rows) EXPECT_EQ(config_value(row.text), row.value) << row.text;
}

}  // namespace
}  // namespace qenc::agent
