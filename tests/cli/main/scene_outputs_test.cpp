// The files beside a built scene's binary, the warnings on standard error,
// and the asset references a scene names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.hpp"
#include "main/scene_outputs.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

using qenc::test::TempDir;

std::string read(const std::filesystem::path& path) {
    auto bytes = files::read_file_bytes(path, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

TEST(SceneResourcesTest, MembersAreNamedAfterTheStem) {
    scene::BuildOutput build;
    build.stem = "other";
    build.screen = "../Home";  // never part of a file name
    for (const char* name : {"images.qrb", "font0.qfb", "font7.qfb", "extra.bin", "qrb"}) {
        scene::CompiledResource member;
        member.name = name;
        member.bytes.assign(name, name + std::char_traits<char>::length(name));
        build.resources.push_back(member);
    }
    TempDir dir;
    ASSERT_TRUE(write_scene_resources(build, dir.path(), "home"));
    EXPECT_EQ(read(dir / "home.qrb"), "images.qrb");
    EXPECT_EQ(read(dir / "home_font0.qfb"), "font0.qfb");
    EXPECT_EQ(read(dir / "home_font1.qfb"), "font7.qfb");
    EXPECT_EQ(read(dir / "extra.bin"), "extra.bin");
    EXPECT_EQ(read(dir / "qrb"), "qrb");
}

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
    const std::string base = files::display_path(dir.path());
    const auto at = [&](std::string_view name) { return files::display_path(dir.path() / name); };
    const std::string logo_canonical = files::display_path(std::filesystem::canonical(logo));
    const std::vector<std::string> expected = {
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
    EXPECT_EQ(scene_asset_inputs(scene), expected);
    EXPECT_TRUE(scene_asset_inputs(dir / "none.json").empty());
    EXPECT_TRUE(scene_asset_inputs(dir.write("bad.json", "{")).empty());
}

}  // namespace
}  // namespace qenc::cli
