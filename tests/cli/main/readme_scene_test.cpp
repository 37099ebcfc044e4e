// The complete scene that the README's "Writing a scene" section shows,
// taken from the README itself and built by the real binary beside the
// example's font: it builds without a warning and gives the bind and the
// action the section names.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "cli/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace qenc::cli {
namespace {

namespace fs = std::filesystem;

const fs::path kRepository = fs::path(QENC_TEST_FIXTURES) / "../..";

// The first block indented by four spaces that opens with "{" after the
// section heading, without its indent; empty when there is none.
std::string scene_of_section(const std::string& readme, std::string_view heading) {
    const std::size_t section = readme.find(heading);
    if (section == std::string::npos) return {};
    std::size_t line = readme.find("\n    {\n", section);
    if (line == std::string::npos) return {};
    std::string scene;
    for (++line; line < readme.size() && readme.compare(line, 4, "    ") == 0;) {
        const std::size_t end = readme.find('\n', line);
        scene.append(readme, line + 4, end - line - 3);  // the line with its line feed
        line = end + 1;
    }
    return scene;
}

TEST(ReadmeScene, BuildsWithoutWarnings) {
    const std::string scene = scene_of_section(test::read_text(kRepository / "README.md"), "\n## Writing a scene\n");
    ASSERT_TRUE(scene.starts_with("{\n") && scene.ends_with("}\n")) << scene;

    test::TempDir dir;
    dir.write("fonts/DejaVuSans.ttf", test::read_text(kRepository / "examples/demo/fonts/DejaVuSans.ttf"));
    const fs::path path = dir.write("hello.json", scene);
    const auto r = test::run_qenc({"build", path.string(), "-o", (dir / "out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(test::read_text(dir / "out/hello_binds.h").find("#define QEN_BIND_VOLUME 0\n"), std::string::npos);
    EXPECT_NE(test::read_text(dir / "out/hello_actions.h").find("#define QEN_ACT_ID_OK_PRESSED 0\n"),
              std::string::npos);
}

}  // namespace
}  // namespace qenc::cli
