// Components kept in a folder and merged into a scene's text.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/files.hpp"
#include "diagnostics/diagnostics.hpp"
#include "project/components.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"

namespace qenc::project {
namespace {

using qenc::test::TempDir;

std::string merged(std::string_view scene, const std::filesystem::path& dir) {
    auto result = merge_components_into_scene(scene, std::filesystem::path("scene.json"), dir);
    EXPECT_TRUE(result) << qenc::test::scene::reported(result.error()).dump();
    return result ? *result : std::string();
}

TEST(ComponentsDirTest, OnlyJsonFilesDirectlyInsideAreComponents) {
    TempDir dir;
    dir.write("a.json", R"({"objects": []})");
    dir.write("b.txt", "{}");
    dir.write("c.json/inner.json", "{}");  // a folder named like a component
    dir.write("Card.JSON", "{}");          // the extension is case-sensitive
    dir.write("x.y.json", "42");           // any JSON value, named by the last extension
    dir.write(".json", "{}");              // no extension at all
    std::filesystem::create_symlink(dir / "a.json", dir / "link.json");
    const auto loaded = load_components_dir(dir.path());
    ASSERT_TRUE(loaded);
    std::vector<std::string> names;
    for (const auto& [name, definition] : *loaded) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "x.y"}));
    EXPECT_EQ(loaded->at("x.y"), json::Value(42));
}

TEST(ComponentsDirTest, TheFolderWinsANameBothHold) {
    TempDir dir;
    dir.write("b.json", R"({"from": "dir"})");
    dir.write("c.json", R"({"from": "dir"})");
    EXPECT_EQ(merged(R"({"w": 1, "components": {"b": {"from": "scene"}, "a": {"from": "scene"}}, "h": 2})", dir.path()),
              R"({"components":{"a":{"from":"scene"},"b":{"from":"dir"},"c":{"from":"dir"}},"h":2,"w":1})");
    // An empty folder keeps the scene's own; a non-object "components" is dropped.
    TempDir empty;
    EXPECT_EQ(merged(R"( {"w": 1} )", empty.path()), R"({"components":{},"w":1})");
    EXPECT_EQ(merged(R"({"components": [1], "w": 1})", empty.path()), R"({"components":{},"w":1})");
}

TEST(ComponentsDirTest, EachFailureIsOneDiagnostic) {
    TempDir dir;
    const std::filesystem::path missing = dir / "nowhere";
    TempDir bad_json;
    bad_json.write("card.json", "{\"objects\": [\n  {\"type\": \"label\",}]}");
    TempDir fine;
    struct Row {
        const char* name;
        std::string scene;
        std::filesystem::path dir;
        std::string code;
        std::string message_start;
        std::string file;
        std::optional<diagnostics::Range> range;
    };
    const Row rows[] = {
        // Placed where the reader stopped, as without a folder.
        {"scene text is no JSON, the folder is not read", "{", missing, "QENC-RS-JSON-SYNTAX", "JSON syntax error: ",
         "scene.json", diagnostics::Range{{0, 0}, {0, 1}}},
        {"the folder is read before the root's kind is tested", "[]", missing, "QENC-RS-COMPONENTS-IO",
         "cannot read components directory " + files::display_path(missing) + ": ", ""},
        {"root not an object", "[]", fine.path(), "QENC-RS-SCENE-TYPE", "scene root must be a JSON object", ""},
        {"component file no JSON", "{}", bad_json.path(), "QENC-RS-COMPONENTS-JSON",
         files::display_path(bad_json / "card.json") + ": ", files::display_path(bad_json / "card.json"),
         // Where the reader stopped in that file: the "}" after the comma.
         diagnostics::Range{{1, 19}, {1, 20}}},
    };
    for (const Row& row : rows) {
        const auto result = merge_components_into_scene(row.scene, std::filesystem::path("scene.json"), row.dir);
        ASSERT_FALSE(result) << row.name;
        ASSERT_EQ(result.error().size(), 1u) << row.name;
        const auto& d = result.error()[0];
        EXPECT_EQ(d.code, row.code) << row.name;
        EXPECT_TRUE(d.message.starts_with(row.message_start)) << row.name << ": " << d.message;
        EXPECT_EQ(d.file.value_or(""), row.file) << row.name;
        EXPECT_EQ(d.range, row.range) << row.name;
        EXPECT_FALSE(d.path) << row.name;
    }
}

TEST(ComponentsDirTest, FilesAreReadInByteOrderOfTheirNames) {
    // Upper-case letters sort before lower-case ones in byte order, whatever
    // a locale or the file system's listing says; the first failure in that
    // order is the one reported.
    TempDir dir;
    for (const char* name : {"b.json", "a.json", "Z.json", "_.json"}) dir.write(name, "{");
    const auto loaded = load_components_dir(dir.path());
    ASSERT_FALSE(loaded);
    ASSERT_EQ(loaded.error().size(), 1u);
    EXPECT_EQ(loaded.error()[0].message.substr(0, loaded.error()[0].message.find(": ")),
              files::display_path(dir / "Z.json"));

    // A name with further dots keeps them; "..json" names the component ".".
    TempDir dots;
    dots.write("card.large.json", "1");
    dots.write("..json", "2");
    dots.write("card.json.bak", "3");
    const auto names = load_components_dir(dots.path());
    ASSERT_TRUE(names);
    const std::map<std::string, json::Value>& definitions = *names;
    EXPECT_EQ(definitions, (std::map<std::string, json::Value>{{".", json::Value(2)}, {"card.large", json::Value(1)}}));
}

}  // namespace
}  // namespace qenc::project
