// The bind-id duplicate check on hand-made bind tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiler/lowering/context/context_fixture.hpp"
#include "scene/lower/bind_ids.hpp"

namespace qenc::lower {
namespace {

scene::ir::BindEntry entry(std::uint16_t id, std::uint8_t type) {
    scene::ir::BindEntry e;
    e.bind_id = id;
    e.bind_type = type;
    return e;
}

TEST(BindIdDuplicateTest, OneErrorPerRepeatedIdInIdOrder) {
    auto ctx = context::test::fresh_context();
    ctx.binds = {entry(9, 1), entry(4, 3), entry(2, 0), entry(9, 2), entry(4, 3), entry(4, 0)};
    ctx.bind_ids = {{"zeta", 4}, {"alpha", 4}, {"other", 2}};
    const helpers::SceneFile file = std::filesystem::path("dir/scene.json");

    const auto found = check_bind_id_duplicates(ctx, file);
    ASSERT_EQ(found.size(), 2u);
    // The lowest-sorting name labels an id; an id without a name is shown by number.
    EXPECT_EQ(found[0].message,
              "bind alpha produced 3 bind_index entries (bind_types [\"3\", \"3\", \"0\"]); the runtime rejects "
              "duplicate bind_ids with QEN_ERR_INVALID_FORMAT");
    EXPECT_EQ(found[1].message,
              "bind <bind_id=9> produced 2 bind_index entries (bind_types [\"1\", \"2\"]); the runtime rejects "
              "duplicate bind_ids with QEN_ERR_INVALID_FORMAT");
    for (const diagnostics::Diagnostic& d : found) {
        EXPECT_EQ(d.code, "QENC-RS-BIND-ID-DUPLICATE");
        EXPECT_EQ(d.severity, diagnostics::Severity::Error);
        EXPECT_FALSE(d.path.has_value());
        EXPECT_EQ(d.file, std::optional<std::string>(std::filesystem::path("dir/scene.json").string()));
    }
}

TEST(BindIdDuplicateTest, UniqueIdsGiveNothing) {
    auto ctx = context::test::fresh_context();
    ctx.binds = {entry(1, 0), entry(2, 1), entry(3, 2)};
    EXPECT_TRUE(check_bind_id_duplicates(ctx, std::nullopt).empty());
}

}  // namespace
}  // namespace qenc::lower
