// The API description of built scenes for tools and agents.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/agent/api.hpp"
#include "support/scene.hpp"
#include "codegen/name_key.hpp"

namespace qenc::agent {
namespace {

// Makes a property row with just the fields these tests vary; anything else keeps its default. A
// row tied to a resource passes the kind "resource" in place of the integer default.
codegen::ObjProp row(std::string name, std::uint16_t bind, std::string kind = "i32", std::int64_t min = 0,
                     std::int64_t max = 100) {
    codegen::ObjProp p;
    p.name = std::move(name);
    p.bind = bind;
    p.value_type = std::move(kind);
    p.min_value = min;
    p.max_value = max;
    return p;
}

// Without rows the object has no properties, which the tests use as the barest case. Bounds are
// not set here; a test that wants them fills in visibility_target itself.
codegen::ObjectProps object(std::string name, std::string type, std::vector<codegen::ObjProp> rows = {}) {
    codegen::ObjectProps o;
    o.name = std::move(name);
    o.widget_type = std::move(type);
    o.property_rows = std::move(rows);
    return o;
}

// Keeps the order of the array, so comparing the result with an expected list checks the sequence
// as well as the content.
std::vector<std::string> names(const json::Value& array, std::string_view key) {
    std::vector<std::string> out;
    for (const json::Value& element : array) out.push_back(element.at(std::string(key)).get<std::string>());
    return out;
}

// Comparing the dumped text fixes the exact form: empty arrays are written out rather than left
// out, and the content id 0xAB is padded to eight hex digits, while the scene id stays a plain
// number.
TEST(SceneApiTest, AnEmptyBuildStillHasEveryMember) {
    scene::BuildOutput build;
    build.stem = "home";
    build.screen = "Home";
    build.content_id = 0xAB;
    EXPECT_EQ(scene_api(build).dump(),
              R"({"binds":[],"callbacks":[],"content_id":"0x000000ab","objects":[],"scene_id":0,"screen":"Home","stem":"home"})");
}

// Two leading underscores hide an object, one does not: "__hidden" is dropped, "_" and "_x" stay.
// By byte value 'B' (0x42) comes before '_' (0x5F), which comes before 'a' (0x61).
TEST(SceneApiTest, PublicObjectsInByteOrder) {
    scene::BuildOutput build;
    build.stem = "s";
    for (const char* name : {"b", "__hidden", "a", "B", "_", "_x"}) build.objects.push_back(object(name, "label"));
    EXPECT_EQ(names(scene_api(build).at("objects"), "name"), (std::vector<std::string>{"B", "_", "_x", "a", "b"}));
}

// Whether an image counts as a canvas depends on its rows and on the public binds passed in, so
// one binds map serves the positive case and both negative ones.
TEST(SceneApiTest, HelpersOperationsAndCanvas) {
    const std::map<std::string, std::uint16_t> binds = {{"photo", 4}};
    // Without rows: one helper, no properties, no canvas even as an image.
    const json::Value bare = object_api("s", object("pic", "image"), binds);
    EXPECT_EQ(bare.at("helpers"), json::Value::array({"qen_s_pic_get_info"}));
    EXPECT_EQ(bare.at("properties"), json::Value::array());
    EXPECT_FALSE(bare.contains("canvas"));
    EXPECT_TRUE(bare.at("bounds").is_null());
    EXPECT_TRUE(bare.at("bounds_source").is_null());
    // With neither rows nor bounds, inspecting is the single operation left; the cases below add
    // set_property through a row and tap_object through bounds.
    EXPECT_EQ(bare.at("operations"), qenc::test::scene::value(R"([{"method": "inspect_object"}])"));

    // An image whose resource row carries a public bind's id is a canvas.
    codegen::ObjectProps canvas = object("pic", "image", {row("resource", 4, "resource")});
    // Four different values, one of them negative, would reveal swapped edges or clipping at zero.
    codegen::VisibilityTarget target;
    target.x1 = -1;
    target.y1 = 2;
    target.x2 = 30;
    target.y2 = 40;
    canvas.visibility_target = target;
    const json::Value entry = object_api("s", canvas, binds);
    ASSERT_TRUE(entry.contains("canvas"));
    // Being a canvas raises the helpers from one to fifteen, each expected name here built from
    // the stem "s" and the object name "pic".
    EXPECT_EQ(entry.at("helpers").size(), 15u);
    EXPECT_EQ(entry.at("helpers").back(), "qen_s_pic_canvas_stop");
    EXPECT_EQ(entry.at("bounds"), qenc::test::scene::value(R"({"x1": -1, "x2": 30, "y1": 2, "y2": 40})"));
    // Known bounds are what make tapping possible, and the operation says where they came from. It
    // comes directly after inspect_object.
    EXPECT_EQ(entry.at("operations")[1], qenc::test::scene::value(R"({"bounds_source": "compiled", "method": "tap_object"})"));
    // The expected key is computed with name_key rather than written as a number, so this checks
    // that the API uses the same key function.
    EXPECT_EQ(entry.at("properties")[0].at("property_key"), codegen::name_key("resource"));
    // The same row with a bind no public bind has: no canvas.
    EXPECT_FALSE(object_api("s", object("pic", "image", {row("resource", 5, "resource")}), binds).contains("canvas"));

    // Operations by type.
    const auto methods = [&](std::string type) {
        // Every type gets the same single row, so set_property appears in each list and the
        // differences come from the type alone. The row is not of kind "resource", and no bounds
        // are set, so neither canvas nor tap operations mix in.
        return names(object_api("s", object("o", std::move(type), {row("value", 1)}), binds).at("operations"), "method");
    };
    // Operations specific to the type follow the common ones, and the order is part of the
    // expectation.
    EXPECT_EQ(methods("drawer"), (std::vector<std::string>{"inspect_object", "set_property", "drawer_open", "drawer_close",
                                                           "drawer_is_open", "component_get_motion", "wait_component"}));
    EXPECT_EQ(methods("grid"), (std::vector<std::string>{"inspect_object", "set_property", "grid_bind_remote"}));
    EXPECT_EQ(methods("wheel"), (std::vector<std::string>{"inspect_object", "set_property", "list_bind_component"}));
    EXPECT_EQ(methods("page_flow"), (std::vector<std::string>{"inspect_object", "set_property", "page_flow_set_page",
                                                              "component_get_motion", "wait_component"}));
    // A type with no operations of its own shows the common part by itself.
    EXPECT_EQ(methods("label"), (std::vector<std::string>{"inspect_object", "set_property"}));
}

// The stem "main_menu" goes into function names as it is and into the macro name in capitals.
TEST(SceneApiTest, CallbacksUseTheStemAndItsMacroForm) {
    scene::BuildOutput build;
    build.stem = "main_menu";
    build.actions = {{"go", 3}};
    build.binds = {{"volume", 1}, {"__obj2_value", 0}};
    const json::Value entry = scene_api(build);
    // The bind named with two leading underscores is left out, as such objects are, so only
    // "volume" is listed.
    EXPECT_EQ(entry.at("binds"), qenc::test::scene::value(R"([{"bind_id": 1, "name": "volume"}])"));
    const json::Value& callback = entry.at("callbacks")[0];
    EXPECT_EQ(callback.at("helper"), "qen_main_menu_event_is_go");
    EXPECT_EQ(callback.at("weak_handler"), "qen_main_menu_on_go");
    EXPECT_EQ(callback.at("weak_dispatcher"), "qen_main_menu_dispatch_call");
    EXPECT_EQ(callback.at("weak_handler_prefix_macro"), "QEN_MAIN_MENU_EVENT_HANDLER_PREFIX");
    EXPECT_EQ(callback.at("action_id"), 3);
}

TEST(SceneApiTest, TheBundleDocumentAddsOnlyTheArtifact) {
    scene::BuildOutput build;
    build.stem = "s";
    const std::vector<scene::BuildOutput> builds = {build};
    // Not const, because the artifact is erased below. The empty second argument gives a size of 0
    // and a checksum of zero.
    json::Value bundle = bundle_api_document(builds, {});
    EXPECT_EQ(bundle.at("artifact"), qenc::test::scene::value(R"({"bytes": 0, "crc32": "0x00000000", "kind": "bundle"})"));
    bundle.erase("artifact");
    // Comparing whole documents after the erase shows that no other member was added, changed or
    // lost, without listing them here.
    EXPECT_EQ(bundle, scene_api_document(builds));
    EXPECT_EQ(bundle.at("schema_version"), 2);
}

TEST(SceneApiTest, DocumentTextEndsWithOneLineFeed) {
    scene::BuildOutput build;
    build.stem = "s";
    const std::string text = json_document_text(scene_api_document(std::span(&build, 1)));
    EXPECT_TRUE(text.ends_with("}\n"));
    EXPECT_FALSE(text.ends_with("\n\n"));
    // Reading the text back must give an equal document, so the closing line feed is no part of
    // the value.
    EXPECT_EQ(json::parse(text).value(), scene_api_document(std::span(&build, 1)));
}

}  // namespace
}  // namespace qenc::agent
