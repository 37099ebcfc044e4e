// The four headers of a built scene made together: one symbol table across
// them, every collision noted, and the error a refused scene gives.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "headers/scene_headers.hpp"
#include "profile/profile.hpp"
#include "scene/mod/build.hpp"

namespace qenc::codegen {
namespace {

// Fills just the name, type and index, so two calls that differ in index alone give records whose
// generated symbols must collide. The index is set by hand and need not match the record's place
// in a list.
ObjectProps component(std::string name, std::uint32_t index) {
    ObjectProps record;
    record.name = std::move(name);
    record.widget_type = "rect";
    record.object_index = index;
    return record;
}

TEST(SceneHeaders, TwoObjectsNamedAlikeAreRefusedNamingBothPaths) {
    const std::string text = R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "rect", "name": "dup", "x": 0, "y": 0, "w": 20, "h": 20, "bg_color": "#FF0000"},
        {"type": "rect", "name": "other", "x": 30, "y": 0, "w": 20, "h": 20, "bg_color": "#00FF00"},
        {"type": "rect", "name": "dup", "x": 0, "y": 30, "w": 20, "h": 20, "bg_color": "#0000FF"},
        {"type": "rect", "name": "dup", "x": 30, "y": 30, "w": 20, "h": 20, "bg_color": "#FFFFFF"}]})";
    const auto built = scene::build_scene_core(text, "scene.json",
                                               profile::Profile::default_host(profile::PixelFormat::Rgb565), {}, 1);
    ASSERT_TRUE(built.has_value());
    const auto headers = build_scene_headers(*built, built->stem);
    ASSERT_FALSE(headers.has_value());
    EXPECT_EQ(headers.error().kind, HeaderErrorKind::Collision);
    // The path counts the object's place in the whole array: "other" at index 1 is counted, so the
    // second "dup" is $.objects[2].
    EXPECT_EQ(headers.error().message,
              "generated C symbol QEN_OBJ_KEY_DUP of component \"dup\" at $.objects[2].name is already defined for "
              "component \"dup\" at $.objects[0].name; rename one of them");
    // Each later "dup" against the first, once, however many symbols they share.
    const auto& collisions = headers.error().collisions;
    // Three objects share the name, at 0, 2 and 3, which gives the pairs (2, 0) and (3, 0) and no
    // pair (3, 2).
    ASSERT_EQ(collisions.size(), 2u);
    EXPECT_EQ(collisions[0].message, headers.error().message);
    EXPECT_EQ(collisions[0].object, 2u);
    EXPECT_EQ(collisions[0].first_object, 0u);
    EXPECT_EQ(collisions[1].object, 3u);
    EXPECT_EQ(collisions[1].first_object, 0u);
}

TEST(SceneHeaders, TheFirstProblemMetIsTheError) {
    struct Row {
        const char* what;
        std::map<std::string, std::uint16_t> binds;
        std::map<std::string, std::uint16_t> actions;
        std::vector<ObjectProps> objects;
        HeaderErrorKind kind;
        const char* message;
        std::optional<std::uint32_t> last_object;  // of the last collision listed
    };
    // Both names become A_B. The map sorts "-" before "_", so "a-b" takes the symbol first and
    // "a_b" is the one refused. The string must outlive the rows, which keep pointers into it.
    const std::string bind_collision =
        "generated C symbol QEN_BIND_A_B of bind \"a_b\" is already defined for bind \"a-b\"; rename one of them";
    const Row rows[] = {
        {"a refused callback name alone", {}, {{"bad-name", 1}}, {}, HeaderErrorKind::InvalidName,
         "callback name \"bad-name\" cannot be used in generated C: it must be non-empty and hold only ASCII letters, "
         "digits and \"_\"", std::nullopt},
        {"a collision in the binds header comes before a refusal in the actions header",
         {{"a-b", 1}, {"a_b", 2}}, {{"bad-name", 1}}, {}, HeaderErrorKind::Collision, bind_collision.c_str(),
         std::nullopt},
        {"collisions of later headers are listed after the first",
         {{"a-b", 1}, {"a_b", 2}}, {}, {component("x", 0), component("x", 5)}, HeaderErrorKind::Collision,
         bind_collision.c_str(), 5u},
    };
    for (const Row& row : rows) {
        // Filled by hand rather than by build_scene_core, so names reach the headers just as the
        // row gives them and whatever the row leaves empty stays out of play.
        scene::BuildOutput build;
        build.binds = row.binds;
        build.actions = row.actions;
        build.objects = row.objects;
        const auto headers = build_scene_headers(build, "main");
        ASSERT_FALSE(headers.has_value()) << row.what;
        EXPECT_EQ(headers.error().kind, row.kind) << row.what;
        EXPECT_EQ(headers.error().message, row.message) << row.what;
        // A refused name is no collision, so the list of collisions is checked for the other kind
        // alone.
        if (row.kind != HeaderErrorKind::Collision) continue;
        ASSERT_FALSE(headers.error().collisions.empty()) << row.what;
        EXPECT_EQ(headers.error().collisions.front().message, row.message) << row.what;
        // Empty for a collision between binds, which belongs to no object. In the last row it is
        // 5, the record's own object_index, though that record stands at position 1 of the vector.
        EXPECT_EQ(headers.error().collisions.back().object, row.last_object) << row.what;
    }
}

}  // namespace
}  // namespace qenc::codegen
