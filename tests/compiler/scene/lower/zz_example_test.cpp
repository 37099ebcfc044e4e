/*
 * Takes the demo scene through reading, linting, parsing, preprocessing and lowering, and prints
 * what each stage reports, ending with the counts and the bind table. Preprocessing and lowering
 * are handed the same root, in that order. The one assertion is that the file can be read; lint
 * findings and lowering errors are printed for a person to look at.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>
#include "core/files.hpp"
#include "frontend/preprocess.hpp"
#include "project/lint/lint.hpp"
#include "scene/lower/lower.hpp"
#include "support/scene.hpp"
namespace qenc::lower::test {
TEST(ZzExample, Lower) {
    const std::filesystem::path path = std::filesystem::path(QENC_TEST_FIXTURES) / "../../examples/demo/scene.json";
    auto text = files::read_text_file(path, 1 << 20);
    ASSERT_TRUE(text);
    auto lint = project::diagnose_scene_text(*text, path);
    fmt::print("lint: {}\n", qenc::test::scene::reported(lint).dump(1));
    auto root = json::parse(*text);
    helpers::Diagnostics d;
    frontend::preprocess_scene(*root, d);
    fmt::print("frontend: {}\n", qenc::test::scene::reported(d).dump(1));
    LowerInputs in{*root};
    in.file = path; in.animation_max_players = 4; in.animation_frame_budget_bytes = 2097152;
    auto lowered = lower_scene_commands(in);
    // A failed lowering prints its errors and returns before the result is used; the test still
    // passes.
    if (!lowered) { fmt::print("lower failed: {}\n", qenc::test::scene::reported(lowered.error()).dump(1)); return; }
    fmt::print("commands {} states {} binds {} hits {} resources {} warnings {}\n", lowered->commands.size(), lowered->state_defaults.size(), lowered->binds.size(), lowered->hit_entries.size(), lowered->resources.size(), qenc::test::scene::reported(lowered->warnings).dump(1));
    for (auto& [k, v] : lowered->binds) fmt::print("bind {} {}\n", k, v);
}
}
