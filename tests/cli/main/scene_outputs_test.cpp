// The files beside a built scene's binary and the warnings on standard
// error.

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

// Reads at most 1 MiB. A failed read gives a marker instead of an error, so the comparison reports
// it as a wrong content.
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
        // Each member holds its own name as content, so the text read back shows which member went
        // into which file.
        member.bytes.assign(name, name + std::char_traits<char>::length(name));
        build.resources.push_back(member);
    }
    TempDir dir;
    OutputFiles outputs;
    ASSERT_TRUE(add_scene_outputs(outputs, build, nullptr, dir.path(), profile::Profile::default_host(profile::PixelFormat::Rgb565), "scene.json", "home"));
    // The files are read only after the commit.
    ASSERT_TRUE(outputs.commit({}));
    EXPECT_EQ(read(dir / "home.qrb"), "images.qrb");
    EXPECT_EQ(read(dir / "home_font0.qfb"), "font0.qfb");
    // Fonts are numbered anew in their order: font7.qfb is the second one and becomes home_font1.
    // Members of no known kind keep their names.
    EXPECT_EQ(read(dir / "home_font1.qfb"), "font7.qfb");
    EXPECT_EQ(read(dir / "extra.bin"), "extra.bin");
    EXPECT_EQ(read(dir / "qrb"), "qrb");
}

}  // namespace
}  // namespace qenc::cli
