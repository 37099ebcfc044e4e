// The files a compile reads: the asset files a scene document names, with
// every component use expanded as the build expands it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/assets.hpp"
#include "support/temp_dir.hpp"

namespace qenc::frontend {
namespace {

using qenc::test::TempDir;

TEST(SceneAssetsTest, ReferencesInDiscoveryOrder) {
    TempDir dir;
    const auto logo = dir.write("logo.png", "x");
    const auto scene = dir.write("scene.json", R"({
        "font": "missing.ttf",
        "objects": [
            {"type": "carousel", "icons": ["logo.png", 3], "image_sets": [["a.png", "b.png", 7], "bare.png"],
             "image": "logo.png"},
            {"type": "flip_card", "image_sets": [["c.png"]], "front": "f.png", "back": "k.png",
             "child": {"morph_to": "m.svg"}},
            {"type": "label", "font_charset_file": "chars.txt", "front": "ignored.png"}
        ]})");
    const auto at = [&](std::string_view name) { return dir.path() / name; };
    const std::filesystem::path logo_canonical = std::filesystem::canonical(logo);
    const std::vector<std::filesystem::path> expected = {
        // the root: "font", then its members in key order ("objects")
        at("missing.ttf"),
        // object 0: icons (twice the same file), image sets, image; then its members recursed:
        // "icons" again as an array of texts has no keys of its own, so nothing more
        logo_canonical, at("a.png"), at("b.png"), logo_canonical,
        // object 1: image sets, front, back; then "child" recursed
        at("c.png"), at("f.png"), at("k.png"), at("m.svg"),
        // object 2: font_charset_file only; "front" counts for flip cards alone
        at("chars.txt"),
    };
    EXPECT_EQ(scene_asset_inputs(scene, files::PathResolver()), expected);
    EXPECT_TRUE(scene_asset_inputs(dir / "none.json", files::PathResolver()).empty());
    EXPECT_TRUE(scene_asset_inputs(dir.write("bad.json", "{"), files::PathResolver()).empty());
}

// A picture a use passes to its component is listed as the file the use
// names, found from the scene's folder like every file the component names
// itself; the "$name" a component refers to it by is no file, and a
// component nobody uses reads nothing.
TEST(SceneAssetsTest, AComponentUseListsTheFilesItsCopiesName) {
    constexpr std::string_view kTile = R"({"params": ["icon", "shade"], "objects": [
        {"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "$icon"},
        {"type": "image", "x": 4, "y": 0, "w": 4, "h": 4, "image": "icons/$shade.png"},
        {"type": "image", "x": 8, "y": 0, "w": 4, "h": 4, "image": "icons/frame.png"}]})";
    constexpr std::string_view kUnused = R"({"params": ["x"], "objects": [{"type": "image", "image": "$x"}]})";
    constexpr std::string_view kUses = R"("objects": [
        {"use": "tile", "icon": "icons/a.png", "shade": "dark"},
        {"type": "image", "x": 0, "y": 8, "w": 4, "h": 4, "image": "logo.png"}])";
    TempDir dir;
    const auto at = [&](std::string_view name) { return dir.path() / name; };
    // Copy 0 takes the use's place; the others follow the scene's own objects.
    const std::vector<std::filesystem::path> expected = {at("icons/a.png"), at("logo.png"), at("icons/dark.png"),
                                                         at("icons/frame.png")};

    const auto inline_scene = dir.write(
        "inline.json", std::string(R"({"components": {"tile": )") + std::string(kTile) + R"(, "unused": )" +
                           std::string(kUnused) + "}, " + std::string(kUses) + "}");
    EXPECT_EQ(scene_asset_inputs(inline_scene, files::PathResolver()), expected);

    dir.write("components/tile.json", kTile);
    dir.write("components/unused.json", kUnused);
    const auto scene = dir.write("scene.json", "{" + std::string(kUses) + "}");
    const std::vector<std::filesystem::path> scenes = {scene};
    std::vector<std::filesystem::path> inputs = {std::filesystem::canonical(scene)};
    inputs.insert(inputs.end(), expected.begin(), expected.end());
    for (const char* name : {"components", "components/tile.json", "components/unused.json"}) {
        inputs.push_back(std::filesystem::canonical(at(name)));
    }
    EXPECT_EQ(compile_inputs(scenes, at("components"), std::nullopt, files::ReadRecord(), files::PathResolver()),
              inputs);

    // A use that does not expand (an argument missing) fails the build; what
    // the scene names is all that is known.
    const auto failing = dir.write("failing.json", R"({"objects": [{"use": "tile", "icon": "icons/a.png"}]})");
    const std::vector<std::filesystem::path> only_named = {std::filesystem::canonical(failing), inputs[5], inputs[6],
                                                           inputs[7]};
    EXPECT_EQ(compile_inputs(std::vector{failing}, at("components"), std::nullopt, files::ReadRecord(),
                             files::PathResolver()),
              only_named);

    // What the compile read is added after what the scenes name, each file
    // once however it was written: a keyboard's icon that no listed key
    // names, a profile's artefact.
    files::ReadRecord read;
    read.add(scene);
    read.add(dir.write("icons/shift.svg", "<svg/>"));
    read.add(dir.path() / "icons" / "." / "shift.svg");
    read.add(dir.write("board.capability.json", "{}"));
    std::vector<std::filesystem::path> with_read = inputs;
    with_read.push_back(std::filesystem::canonical(at("icons/shift.svg")));
    with_read.push_back(std::filesystem::canonical(at("board.capability.json")));
    EXPECT_EQ(compile_inputs(scenes, at("components"), std::nullopt, read, files::PathResolver()), with_read);
}

}  // namespace
}  // namespace qenc::frontend
