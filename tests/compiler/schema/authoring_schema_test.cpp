/*
 * Pins the authoring schema document down to its text: top-level members, version values, the
 * fixed catalogue, the registry hash and the pretty layout. One emitted document is kept and
 * shared by the read-only tests, while tests that edit something emit their own copy. The hash is
 * recomputed here from the compact text of the widgets member, so a change in the widget schema or
 * in compact serialisation changes it, and edits elsewhere in the document do not.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/crc32.hpp"
#include "json/json.hpp"
#include "schema/authoring_schema.hpp"
#include "schema/widget_schema.hpp"

namespace qenc::schema {
namespace {

// Emitted on first use and shared afterwards. The reference is const so that no test can alter
// what a later one sees.
const json::Value& document() {
    static const json::Value doc = emit_authoring_schema();
    return doc;
}

// Returns the keys in iteration order, so comparing with a vector checks the order as well as the
// set of members.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

TEST(AuthoringSchema, TopLevelMembers) {
    const json::Value& doc = document();
    // The lists are complete, so a member added to the document fails here until it is added to
    // the test as well.
    EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"authoring", "capabilities", "compiler_version",
                                                      "protocol_version", "registry_hash", "schema_version",
                                                      "widgets"}));
    EXPECT_EQ(keys_of(doc.at("authoring")),
              (std::vector<std::string>{"component", "interaction", "scene_keys", "style", "template", "theme"}));
    // get() would convert a signed or floating number without complaint, so the stored number type
    // is asserted first.
    ASSERT_TRUE(doc.at("protocol_version").is_number_unsigned());
    EXPECT_EQ(doc.at("protocol_version").get<std::uint64_t>(), 1u);
    ASSERT_TRUE(doc.at("schema_version").is_number_unsigned());
    EXPECT_EQ(doc.at("schema_version").get<std::uint64_t>(), 2u);
    ASSERT_TRUE(doc.at("compiler_version").is_string());
    EXPECT_EQ(doc.at("compiler_version").get<std::string>(), "0.7.0");
    // Arrays keep their order, they are not sorted.
    EXPECT_EQ(json::to_compact(doc.at("capabilities")), R"(["widget_registry","authoring"])");
    // The widgets member must be the same tree that emit_schema() gives on its own, with nothing
    // added or left out.
    EXPECT_EQ(doc.at("widgets"), emit_schema());
}

// Adjacent raw strings are joined with nothing between them, so the breaks between pieces are not
// part of the expected text. A reordered array or a renamed key fails as surely as a changed
// value.
TEST(AuthoringSchema, CatalogueExactly) {
    // The whole fixed catalogue, compact: members in key order, arrays as
    // given, the six flags as booleans and the placeholders with raw angle
    // brackets.
    EXPECT_EQ(
        json::to_compact(document().at("authoring")),
        R"({"component":{"allows_nested_instances":false,"definition_keys":["params","objects"],"instance_key":"use",)"
        R"("requires_nonempty_objects":true,"root_overrides":["x","y","parent","parent_name","name"]},)"
        R"("interaction":{"actions":["show","hide","toggle","set_text","set_bg_color","call","goto","back",)"
        R"("set_value","toggle_value","add_value","set_page","stack_push","stack_pop","drawer_open","drawer_close",)"
        R"("play_glow"],"animated":{"actions":["set_page","stack_push","stack_pop","drawer_open","drawer_close"],)"
        R"("default":true,"key":"animated"},"events":["click","press","release","long","value","cancel"],)"
        R"("needs_arg":["set_value","add_value","set_bg_color","set_page","stack_push","call"],)"
        R"("needs_param":["set_text"],"needs_target":["show","hide","toggle","set_value","add_value",)"
        R"("toggle_value","set_text","set_bg_color","set_page","stack_push","stack_pop","drawer_open",)"
        R"("drawer_close","play_glow"],"top_level_source_key":"src_name"},)"
        R"("scene_keys":["styles","themes","components","actions","swipe"],)"
        R"("style":{"allows_nested":false,"merge":"defaults","reference_key":"style"},)"
        R"("template":{"dynamic_expression":"widgets.<type>.fields.<field>.dynamic_expression.template",)"
        R"("forbidden_member_features":["bind","bind_target","events","dynamic_theme"],"hidden":"static_pruning",)"
        R"("max_instances_key":"max_instances","member_fields":["dynamic_color","dynamic_image"],)"
        R"("root_key":"template"},"theme":{"color_fields":["bg_color","fg_color","border_color","outline_color",)"
        R"("shadow_color","pressed_color","bg_gradient","knob_color"],"dynamic":true,"dynamic_gradient":false,)"
        R"("reference":{"theme":"<name>"},"value_type":"color"}})");
}

TEST(AuthoringSchema, RegistryHashCoversCompactWidgets) {
    const json::Value& doc = document();
    const std::string hash = doc.at("registry_hash").get<std::string>();
    // 6 characters for "crc32:" and 8 hexadecimal digits make 14.
    ASSERT_EQ(hash.size(), 14u);
    EXPECT_TRUE(hash.starts_with("crc32:"));
    // The search starts behind the prefix and accepts lower-case digits only, since consumers may
    // compare the hash as plain text.
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef", 6), std::string::npos) << hash;
    // The checksum is taken over the compact form. The pretty form of the same tree has other
    // bytes and would give another value.
    const std::uint32_t crc = crc32::of(json::to_compact(doc.at("widgets")));
    EXPECT_EQ(hash, fmt::format("crc32:{:08x}", crc));
    EXPECT_EQ(hash, registry_hash(doc.at("widgets")));
}

TEST(AuthoringSchema, HashFollowsWidgetChangesOnly) {
    json::Value widgets = emit_schema();
    // Reference value for the unedited widgets; the three comparisons below are made against it.
    const std::string original = registry_hash(widgets);
    widgets["label"]["fields"]["text"]["doc"] = "static text content (UTF-8)!";
    EXPECT_NE(registry_hash(widgets), original);
    // Starts from a fresh copy, so that the second difference comes from the number alone and not
    // from the text edited before.
    widgets = emit_schema();
    widgets["image"]["fields"]["scale"]["default"] = 2.0;
    EXPECT_NE(registry_hash(widgets), original);
    // The catalogue and the version numbers are not hashed.
    json::Value doc = emit_authoring_schema();
    // Both edits lie outside "widgets", the only part handed to registry_hash, so the hash must
    // stay as it was.
    doc["schema_version"] = 3u;
    doc["authoring"]["style"]["merge"] = "replace";
    EXPECT_EQ(registry_hash(doc.at("widgets")), original);
}

TEST(AuthoringSchema, HashKeepsLeadingZeros) {
    // Search deterministically for a value whose CRC-32 is below 2^28.
    for (std::uint64_t n = 0; n < 10000; ++n) {
        // Gives the compact texts [0], [1], [2] and so on, which makes the search the same on each
        // run.
        const json::Value v = json::Value::array({n});
        const std::uint32_t crc = crc32::of(json::to_compact(v));
        // Below 2^28 the top four bits are zero, so the first of the eight digits is 0. Without
        // padding such a value would have at most 7 digits and the hash would be too short. About
        // one value in 16 qualifies, so 10000 tries are ample.
        if (crc >= (1u << 28)) continue;
        const std::string hash = registry_hash(v);
        EXPECT_EQ(hash.size(), 14u);
        EXPECT_EQ(hash[6], '0') << hash;
        EXPECT_EQ(hash, fmt::format("crc32:{:08x}", crc));
        return;
    }
    // Reached only when the loop ends without a match, so the test cannot pass without having
    // checked a padded hash.
    FAIL() << "no small CRC found";
}

// Equal trees alone would not prove equal output, since numbers of different types can compare
// equal. Both text forms are therefore compared too.
TEST(AuthoringSchema, StableAcrossCalls) {
    const json::Value again = emit_authoring_schema();
    EXPECT_EQ(again, document());
    EXPECT_EQ(json::to_compact(again), json::to_compact(document()));
    EXPECT_EQ(json::to_pretty(again), json::to_pretty(document()));
}

TEST(AuthoringSchema, PrettyShape) {
    const std::string pretty = json::to_pretty(document());
    // The hash depends on the widgets, so it is taken from the document and spliced into the
    // expected text below.
    const std::string hash = document().at("registry_hash").get<std::string>();
    EXPECT_TRUE(pretty.starts_with("{\n  \"authoring\": {\n    \"component\": {\n"
                                   "      \"allows_nested_instances\": false,\n"
                                   "      \"definition_keys\": [\n        \"params\",\n        \"objects\"\n      ],\n"))
        << pretty.substr(0, 300);
    EXPECT_NE(pretty.find("      \"reference\": {\n        \"theme\": \"<name>\"\n      },\n"), std::string::npos);
    // One search string spans several members, so it also proves that they follow each other
    // directly and that "arc" is the first widget.
    EXPECT_NE(pretty.find("  \"capabilities\": [\n    \"widget_registry\",\n    \"authoring\"\n  ],\n"
                          "  \"compiler_version\": \"0.7.0\",\n  \"protocol_version\": 1,\n"
                          "  \"registry_hash\": \"" +
                          hash + "\",\n  \"schema_version\": 2,\n  \"widgets\": {\n    \"arc\": {\n"),
              std::string::npos);
    EXPECT_NE(pretty.find("\"widgets.<type>.fields.<field>.dynamic_expression.template\""), std::string::npos);
    // The serialiser itself adds no final newline; schema_document_text does that.
    EXPECT_TRUE(pretty.ends_with("\n  }\n}"));
}

// The flag chooses the document: true gives the whole authoring schema, false the widget schema
// alone. Both end in exactly one newline.
TEST(SchemaDocumentText, PrettyWithOneNewline) {
    EXPECT_EQ(schema_document_text(true), json::to_pretty(emit_authoring_schema()) + "\n");
    EXPECT_EQ(schema_document_text(false), json::to_pretty(emit_schema()) + "\n");
}

}  // namespace
}  // namespace qenc::schema
