// The example scene of the repository lowers cleanly: lint and frontend say
// nothing, the driver returns a complete result.

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "frontend/preprocess.hpp"
#include "lint/lint.hpp"
#include "scene/lower/lower.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

// Runs the stages by hand in their working order: lint on the raw text, parse, preprocess, lower.
// Each stage must pass before the next one means anything.
TEST(ExampleSceneTest, LowersWithoutErrors) {
    const std::filesystem::path path = std::filesystem::path(QENC_TEST_FIXTURES) / "../../examples/demo/scene.json";
    auto text = files::read_text_file(path, project::kMaxSceneFileBytes);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(qenc::test::scene::reported(project::diagnose_scene_text(*text, path)), json::Value::array());
    auto root = json::parse(*text);
    ASSERT_TRUE(root);
    helpers::Diagnostics frontend;
    // Rewrites the parsed document in place, so it has to run before the inputs are built from
    // `*root`.
    frontend::preprocess_scene(*root, frontend);
    EXPECT_EQ(qenc::test::scene::reported(frontend), json::Value::array());

    LowerInputs inputs{*root};
    inputs.file = path;
    inputs.animation_max_players = 4;
    inputs.animation_frame_budget_bytes = 2097152;
    const auto lowered = lower_scene_commands(inputs);
    ASSERT_TRUE(lowered) << qenc::test::scene::reported(lowered.error()).dump(1);
    // Warnings are tolerated in a successful result, but an entry of error severity among them is
    // not.
    for (const auto& d : lowered->warnings) EXPECT_NE(d.severity, diagnostics::Severity::Error);
    EXPECT_EQ(lowered->command_groups.size(), lowered->commands.size());
    EXPECT_FALSE(lowered->resources.empty());
    EXPECT_EQ(lowered->templates.size(), 1u);  // the list's implicit row
    for (const char* bind : {"status_text", "volume", "wifi_on"}) EXPECT_TRUE(lowered->binds.contains(bind)) << bind;
    // The action table is compared whole, so a new action in the example breaks this line, while
    // an added bind passes the lookups above.
    EXPECT_EQ(lowered->actions, (std::map<std::string, std::uint16_t>{{"start_pressed", 0}}));
}

}  // namespace
}  // namespace qenc::lower::test
