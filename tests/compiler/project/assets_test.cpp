// The asset files a scene document names.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "project/assets.hpp"
#include "support/temp_dir.hpp"

namespace qenc::project {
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

}  // namespace
}  // namespace qenc::project
