// The bind-id duplicate check on hand-made bind tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compiler/lowering/context/context_fixture.hpp"
#include "scene/lower/bind_ids.hpp"
#include "support/scene.hpp"

namespace qenc::lower {
namespace {

// Feeds hand-made bind tables to check_bind_id_duplicates and compares the diagnostics it returns.
// The check groups the entries of ctx.binds by id, takes a label for the id from ctx.bind_ids and,
// where entries carry an object index, uses the scene objects to place the error. This helper
// leaves the object at its default, so the tables built from it alone give errors without a path.
scene::ir::BindEntry entry(std::uint16_t id, std::uint8_t type) {
    scene::ir::BindEntry e;
    e.bind_id = id;
    e.bind_type = type;
    return e;
}

TEST(BindIdDuplicateTest, OneErrorPerRepeatedIdInIdOrder) {
    auto ctx = context::test::fresh_context();
    // Id 9 comes first in the table but is reported after 4, while the types of one id keep their
    // table order and repeats: 4 gives 3, 3, 0. Id 2 occurs once and stays out, although it has a
    // name.
    ctx.binds = {entry(9, 1), entry(4, 3), entry(2, 0), entry(9, 2), entry(4, 3), entry(4, 0)};
    ctx.bind_ids = {{"zeta", 4}, {"alpha", 4}, {"other", 2}};
    const helpers::SceneFile file = std::filesystem::path("dir/scene.json");

    const auto found = check_bind_id_duplicates(ctx, {}, file);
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
    EXPECT_TRUE(check_bind_id_duplicates(ctx, {}, std::nullopt).empty());
}

// Where the objects that made the entries are known, the error is placed on
// the second of them (its "bind" when it has one) and names the first.
TEST(BindIdDuplicateTest, PlacedOnTheSecondObjectThatMadeAnEntry) {
    // The type is 0 throughout, so the rows differ only in ids and owners.
    const auto owned = [](std::uint16_t id, std::size_t object) {
        scene::ir::BindEntry e = entry(id, 0);
        e.object = object;
        return e;
    };
    const auto objects = qenc::test::scene::objects(R"([{"bind": "level"}, {}, {"bind": "level"}, {"type": "arc"}])");
    auto ctx = context::test::fresh_context();
    ctx.bind_ids = {{"level", 3}, {"dial", 5}};
    struct Row {
        const char* name;
        std::vector<scene::ir::BindEntry> binds;
        std::optional<std::string> path;
        std::optional<std::string> property;
        std::string suffix;  // after the kept text
    };
    // The second object is the first owner that differs from the earliest one. With owners 0, 0, 2
    // that is object 2, not the repeated 0. Fewer than two known owners leave the error without a
    // place.
    const Row rows[] = {
        {"two objects, the second bound by its key",
         {owned(3, 0), owned(3, 0), owned(3, 2)},
         "$.objects[2].bind",
         "bind",
         "; $.objects[0] binds it first"},
        {"the second without a bind key is placed on the object",
         {owned(5, 0), owned(5, 3)},
         "$.objects[3]",
         "type",
         "; $.objects[0] binds it first"},
        {"one object twice names nobody", {owned(3, 2), owned(3, 2)}, std::nullopt, std::nullopt, ""},
        {"entries made after the objects name nobody",
         {owned(3, scene::ir::kNoObject), owned(3, 2)},
         std::nullopt,
         std::nullopt,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the entries change from row to row; the names in bind_ids stay, so ids 3 and 5 keep
        // their labels.
        ctx.binds = row.binds;
        const auto found = check_bind_id_duplicates(ctx, objects, std::filesystem::path("scene.json"));
        ASSERT_EQ(found.size(), 1u);
        // Compares only the end of the message, where the suffix naming the first object is added
        // or left out.
        EXPECT_TRUE(found[0].message.ends_with("duplicate bind_ids with QEN_ERR_INVALID_FORMAT" + row.suffix))
            << found[0].message;
        EXPECT_EQ(found[0].path, row.path);
        EXPECT_EQ(found[0].property, row.property);
        // The object index and the path go together: an error has both or neither.
        EXPECT_EQ(found[0].object_index.has_value(), row.path.has_value());
        EXPECT_EQ(found[0].file, std::optional<std::string>("scene.json"));
    }
}

}  // namespace
}  // namespace qenc::lower
