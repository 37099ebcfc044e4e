/*
 * Builds QMD members from small hand-made scenes and checks the bytes, the decoded records and the
 * error messages that come out. Scenes are put together with prop() and component() and held in a
 * Build, whose run() hands them to build_qmd. Successful builds mostly go through read_member into
 * a MemberView, from which manifest() and record_field() fetch values by section, structure and
 * field name; failing builds are compared by message through error(). The later tests call
 * run_with() instead, passing a format table they have altered, to show which error a damaged
 * table leads to.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/qmd/member_reader.hpp"
#include "core/crc32.hpp"
#include "qmd/qmd.hpp"
#include "support/le.hpp"

namespace qenc::qmd {
namespace {

using codegen::DropdownConfig;
using codegen::GridConfig;
using codegen::ListConfig;
using codegen::MessageListConfig;
using codegen::ObjectProps;
using codegen::ObjProp;
using codegen::PageFlowConfig;
using testing::field_of;
using testing::MemberView;
using testing::read_member;

// Gives a row that passes all the checks of the builder, so that a test can spoil or vary one
// field at a time. Passing another storage leaves value_type at i32: prop("text", "text") stores
// text but still encodes value type 1.
ObjProp prop(std::string name, std::string storage = "i32", std::uint16_t slot = 0) {
    ObjProp p;
    p.name = std::move(name);
    p.codec = "direct";
    p.value_type = "i32";
    p.storage = std::move(storage);
    p.slot = slot;
    return p;
}

// The name matters beyond labelling: its key decides where the record lands and must be unique in
// a build, so tests with several components need distinct names.
ObjectProps component(std::string name, std::string widget = "container", std::vector<ObjProp> rows = {}) {
    ObjectProps c;
    c.name = std::move(name);
    c.widget_type = std::move(widget);
    c.property_rows = std::move(rows);
    return c;
}

// Holds the arguments of one build with defaults that succeed. Nothing is cached: run(), member()
// and error() build again from the current fields, so fields may be changed between calls.
struct Build {
    std::uint16_t scene_id = 3;
    std::vector<ObjectProps> components;
    ActionTable actions;
    std::uint64_t base = 0;
    bool debug = false;

    // The two 32-bit constants are chosen with eight different bytes, so a swapped argument or a
    // wrong byte order would show in the header bytes that the empty scene test spells out.
    std::expected<std::vector<std::uint8_t>, QmdError> run() const {
        return build_qmd(scene_id, components, actions, 0x11223344u, 0x55667788u, debug, base);
    }
    // A function returning a value cannot use ASSERT, so a failed build is recorded here and an
    // empty byte vector goes on to the reader in place of the result.
    MemberView member() const {
        auto bytes = run();
        EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().message);
        return read_member(bytes.value_or(std::vector<std::uint8_t>{}));
    }
    // An unexpected success is recorded as a failure and yields an empty string, which then also
    // fails the comparison with the expected message at the caller.
    std::string error() const {
        auto bytes = run();
        EXPECT_FALSE(bytes.has_value());
        return bytes ? std::string() : bytes.error().message;
    }
};

// Needs no record index because the manifest section is a single record, so its data is decoded
// from the start. An absent section records a failure and returns -1 instead of dereferencing
// null.
std::int64_t manifest(const MemberView& m, std::string_view field) {
    const testing::SectionView* s = m.section("manifest");
    EXPECT_NE(s, nullptr);
    return s ? field_of(s->data, m.structure("manifest"), field) : -1;
}

// Record boundaries come from the named structure, so section and structure must belong together:
// "components" goes with "component_descriptor", "properties" with "component_property". The index
// counts records in file order, which is the sorted order and not the order of the input.
std::int64_t record_field(const MemberView& m, std::string_view section, std::string_view structure,
                          std::size_t index, std::string_view field) {
    const testing::SectionView* s = m.section(section);
    EXPECT_NE(s, nullptr) << section;
    if (s == nullptr) return -1;
    return field_of(s->record(m.structure(structure), index), m.structure(structure), field);
}

// Pins the smallest member byte for byte. Total size is 32 + 16 + 24 = 72, and the manifest starts
// at 32 + 16 = 48, right after the one directory entry. Component, property and action sections
// are left out when they would be empty.
TEST(BuildQmd, EmptySceneIsHeaderDirectoryAndManifest) {
    Build b;
    b.scene_id = 0x0102;
    b.base = 9;
    auto bytes = b.run();
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;

    // Written out by hand: 32-byte header, one 16-byte directory entry, 24-byte manifest.
    std::vector<std::uint8_t> expected = {
        'Q', 'M', 'D', '1', 1, 0, 2, 0,            // magic, version 1.2
        72, 0, 0, 0, 0, 0, 0, 0,                   // total_size, crc32 (filled below)
        1, 0, 0, 0,                                // section_count, header_flags
        0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0, 0, 0, 0,
        1, 0, 1, 0, 48, 0, 0, 0, 24, 0, 0, 0, 1, 0, 0, 0,  // manifest entry, required
        0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 1, 0, 0, 0,  // scene 0x102, counts 0, 9 image slots, ABI 1.0
        0, 0, 0, 0, 0, 0, 0, 0,
    };
    // The checksum covers the whole member with its own field still zero, so it has to be computed
    // before it is stored. Offset 12 follows 8 bytes of magic and version and 4 bytes of total
    // size.
    const std::uint32_t crc = crc32::of(expected);
    qenc::test::set_u32(expected, 12, crc);
    EXPECT_EQ(*bytes, expected);

    // Reading the same bytes back ties the reader to the hand-written layout, which the other
    // tests rely on when they look at fields by name alone.
    const MemberView m = read_member(*bytes);
    ASSERT_EQ(m.sections.size(), 1u);
    EXPECT_EQ(m.sections[0].type, m.type_of("manifest"));
    EXPECT_EQ(m.sections[0].flags, 1);
    EXPECT_EQ(m.sections[0].count, 1u);
    EXPECT_EQ(manifest(m, "dynamic_image_slots"), 9);
    EXPECT_EQ(manifest(m, "runtime_abi_major"), 1);
    EXPECT_EQ(manifest(m, "runtime_abi_minor"), 0);
}

// This flag is the sole difference from a default Build, whose header_flags field is 0 in the
// bytes of the empty scene.
TEST(BuildQmd, DebugFlagReachesTheHeader) {
    Build b;
    b.debug = true;
    EXPECT_EQ(b.member().header("header_flags"), 1);
}

// Component records are sorted by the 32-bit key of the name, and property_first is a running sum
// in that order. Here a owns row 0, c owns none, and b owns rows 1 and 2. A component without rows
// still gets the current position, so c has first 1 and count 0.
TEST(BuildQmd, ComponentsInKeyOrder) {
    Build b;
    b.components = {
        component("b", "toggle", {prop("value"), prop("text", "text")}),
        component("a", "list", {prop("value")}),
        component("c", "slider", {}),
    };
    const MemberView m = b.member();
    EXPECT_EQ(manifest(m, "component_count"), 3);
    EXPECT_EQ(manifest(m, "property_count"), 3);
    EXPECT_EQ(m.section("components")->count, 3u);
    EXPECT_EQ(m.section("properties")->count, 3u);

    // a (0xe40c292c), c (0xe60c2c52), b (0xe70c2de5): neither input nor name order.
    const struct {
        // Signed 64-bit columns match what record_field returns, so keys with the top bit set,
        // such as 0xe40c292c, compare as positive numbers.
        std::int64_t key, first, count, kind;
    } expected[] = {
        {0xe40c292c, 0, 1, 2},
        {0xe60c2c52, 1, 0, 4},
        {0xe70c2de5, 1, 2, 1},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record_field(m, "components", "component_descriptor", i, "key"), expected[i].key) << i;
        EXPECT_EQ(record_field(m, "components", "component_descriptor", i, "property_first"), expected[i].first);
        EXPECT_EQ(record_field(m, "components", "component_descriptor", i, "property_count"), expected[i].count);
        EXPECT_EQ(record_field(m, "components", "component_descriptor", i, "kind"), expected[i].kind);
        // Zero in config_ref means that the component has no configuration record; real references
        // start at 1, as the section order test shows.
        EXPECT_EQ(record_field(m, "components", "component_descriptor", i, "config_ref"), 0);
        EXPECT_EQ(record_field(m, "components", "component_descriptor", i, "flags"), 0);
        EXPECT_EQ(record_field(m, "components", "component_descriptor", i, "reserved"), 0);
    }
}

// Keys identify components in the file, so two equal keys end the build whether they come from a
// repeated name, two empty names or different names that hash alike. The message carries both
// names, which is why the empty pair leaves nothing around "vs".
TEST(BuildQmd, ComponentKeyCollisions) {
    const struct {
        std::vector<std::string> names;
        std::string error;
    } rows[] = {
        {{"x", "dup", "dup"}, "component key collision: dup vs dup"},
        {{"", ""}, "component key collision:  vs "},
        // Different names, same 32-bit key: the earlier one is named first.
        {{"liquid", "costarring"}, "component key collision: liquid vs costarring"},
    };
    for (const auto& row : rows) {
        Build b;
        for (const std::string& name : row.names) b.components.push_back(component(name));
        EXPECT_EQ(b.error(), row.error);
    }
}

// A component may own at most 255 rows. Repeated property names are accepted, so the same row can
// be copied to reach the limit.
TEST(BuildQmd, PropertyRowLimit) {
    Build ok;
    ok.components = {component("full", "container", std::vector<ObjProp>(255, prop("value")))};
    EXPECT_EQ(record_field(ok.member(), "components", "component_descriptor", 0, "property_count"), 255);

    Build over;
    over.components = {component("over", "container", std::vector<ObjProp>(256, prop("value")))};
    EXPECT_EQ(over.error(), "component over has too many properties");
}

// Rows are ordered by name, unlike components, which are ordered by key. Sorting has to be stable
// so that rows sharing a name keep their relative order.
TEST(BuildQmd, PropertyRowsSortedByNameStably) {
    std::vector<ObjProp> rows = {prop("value"), prop("text", "text"), prop("color", "color"), prop("text", "text"),
                                 prop("tex", "text")};
    // The bind number marks the input position, as 10 plus the index. The two "text" rows stood at
    // 1 and 3, so they must come out as 11 and then 13.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].bind = static_cast<std::uint16_t>(10 + i);
    Build b;
    b.components = {component("c", "label", rows)};
    const MemberView m = b.member();

    // Byte order, a prefix first, equal names adjacent in input order.
    const struct {
        std::uint32_t key;
        std::int64_t bind;
    } expected[] = {
        {name_key("color"), 12}, {name_key("tex"), 14}, {name_key("text"), 11}, {name_key("text"), 13},
        {name_key("value"), 10},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(record_field(m, "properties", "component_property", i, "key"), expected[i].key) << i;
        EXPECT_EQ(record_field(m, "properties", "component_property", i, "bind"), expected[i].bind) << i;
    }
    // The input record is left as it was.
    EXPECT_EQ(b.components[0].property_rows[0].name, "value");
}

// Values are picked near the edges of their fields. Slot 65534 is the largest accepted, because
// the stored reference is slot + 1 and must fit 16 bits; a max_value of 0xfffffffe shows that the
// upper bit survives.
TEST(BuildQmd, PropertyRecordFieldByField) {
    ObjProp p = prop("volume", "u32", 65534);
    p.value_type = "u32";
    p.codec = "range_0_100";
    p.min_value = 5;
    p.max_value = 0xfffffffeu;
    p.bind = 77;
    Build b;
    b.components = {component("knob", "slider", {p})};
    const MemberView m = b.member();
    auto f = [&](std::string_view field) { return record_field(m, "properties", "component_property", 0, field); };
    EXPECT_EQ(f("key"), name_key("volume"));
    EXPECT_EQ(f("min_value"), 5);
    EXPECT_EQ(f("max_value"), 0xfffffffe);
    EXPECT_EQ(f("bind"), 77);
    EXPECT_EQ(f("property_ref"), 65535);  // slot + 1
    EXPECT_EQ(f("compat_kind"), 0);
    EXPECT_EQ(f("value_type"), 2);
    EXPECT_EQ(f("storage"), 1);
    EXPECT_EQ(f("codec"), 3);
    EXPECT_EQ(f("flags"), 0);
    EXPECT_EQ(f("reserved"), 0);
}

// Runs a one-property build per row and checks four codes that are derived separately. The compat
// kind looks at the property name first, with a widget condition for "selected", and falls back to
// the storage. For "tint" on a label the name is unknown, so color storage gives compat 1, while
// its u32 value type gives 2.
TEST(BuildQmd, PropertyCodeTables) {
    const struct {
        const char* name;
        const char* widget;
        const char* value_type;
        const char* storage;
        const char* codec;
        // Different names may share a code: text, resource and u32 all have value code 2, and i32
        // and bool both have storage code 0. A code alone therefore does not tell which name was
        // given.
        std::int64_t compat, value_code, storage_code, codec_code;
    } rows[] = {
        {"value", "slider", "i32", "i32", "direct", 0, 1, 0, 0},
        {"color", "label", "color", "color", "direct", 1, 3, 2, 0},
        {"text", "label", "text", "text", "direct", 2, 2, 3, 0},
        {"resource", "image", "resource", "resource", "direct", 3, 2, 4, 0},
        {"visible", "image", "visible", "visible", "bool_0_1", 4, 0, 5, 1},
        {"checked", "toggle", "bool", "bool", "bool_0_100", 5, 0, 0, 2},
        {"selected", "dropdown", "u32", "u32", "direct", 7, 2, 1, 0},
        // Only a dropdown's "selected" is special; elsewhere the storage decides.
        {"selected", "list", "i32", "i32", "direct", 0, 1, 0, 0},
        {"selected", "list", "text", "text", "direct", 2, 2, 3, 0},
        // The name table wins over the storage.
        {"text", "label", "i32", "i32", "direct", 2, 1, 0, 0},
        // Names outside the table fall back to the storage.
        {"level", "arc", "bool", "bool", "direct", 0, 0, 0, 0},
        {"tint", "label", "u32", "color", "direct", 1, 2, 2, 0},
        {"caption", "label", "text", "text", "direct", 2, 2, 3, 0},
        {"icon", "label", "resource", "resource", "direct", 3, 2, 4, 0},
        {"shown", "label", "visible", "visible", "direct", 4, 0, 5, 0},
        {"count", "label", "u32", "u32", "direct", 0, 2, 1, 0},
    };
    for (const auto& row : rows) {
        ObjProp p = prop(row.name, row.storage);
        p.value_type = row.value_type;
        p.codec = row.codec;
        Build b;
        b.components = {component("c", row.widget, {p})};
        const MemberView m = b.member();
        auto f = [&](std::string_view field) {
            return record_field(m, "properties", "component_property", 0, field);
        };
        EXPECT_EQ(f("compat_kind"), row.compat) << row.name << "/" << row.widget << "/" << row.storage;
        EXPECT_EQ(f("value_type"), row.value_code) << row.value_type;
        EXPECT_EQ(f("storage"), row.storage_code) << row.storage;
        EXPECT_EQ(f("codec"), row.codec_code) << row.codec;
    }
}

// Code names are matched exactly, including case, so "I32" and "Direct" are refused. Rows with two
// or more bad fields pin which check runs first, since the build reports a single error.
TEST(BuildQmd, PropertyRowErrors) {
    const struct {
        // Lambdas called on the spot let a row change one field of a valid property within the
        // table. The name matters too: with storage "float" and value type "f32", "level" fails on
        // storage during the compat lookup, while "value" is found by name and gets as far as the
        // value type.
        ObjProp row;
        std::string error;
    } rows[] = {
        {prop("value", "i32", 65535), "property slot overflow"},
        {prop("level", "float"), "unknown property storage float for level"},
        // A named property still needs a known storage code.
        {prop("value", "I32"), "unknown property storage I32 for value"},
        {[] { auto p = prop("value"); p.value_type = "f32"; return p; }(),
         "unknown property value type f32 for value"},
        {[] { auto p = prop("value"); p.codec = "Direct"; return p; }(), "unknown property codec Direct"},
        // The slot is checked first, then compat kind, value type, storage and codec.
        {[] { auto p = prop("level", "float", 65535); return p; }(), "property slot overflow"},
        {[] { auto p = prop("level", "float"); p.value_type = "f32"; return p; }(),
         "unknown property storage float for level"},
        {[] { auto p = prop("value", "float"); p.value_type = "f32"; return p; }(),
         "unknown property value type f32 for value"},
        {[] { auto p = prop("value", "float"); p.codec = "x"; return p; }(),
         "unknown property storage float for value"},
    };
    for (const auto& row : rows) {
        Build b;
        b.components = {component("c", "label", {row.row})};
        EXPECT_EQ(b.error(), row.error);
    }
}

// Records are ordered by id, and equal ids by name: close (1), then back and open (both 3),
// although open was written first. Sharing an id is allowed; the keys are what must differ.
TEST(BuildQmd, ActionsById) {
    Build b;
    b.actions = {{"open", 3}, {"close", 1}, {"back", 3}};
    const MemberView m = b.member();
    EXPECT_EQ(manifest(m, "action_count"), 3);
    EXPECT_EQ(m.section("actions")->count, 3u);
    const struct {
        const char* name;
        std::int64_t id;
    } expected[] = {{"close", 1}, {"back", 3}, {"open", 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record_field(m, "actions", "action_descriptor", i, "action_id"), expected[i].id);
        EXPECT_EQ(record_field(m, "actions", "action_descriptor", i, "key"), name_key(expected[i].name));
        EXPECT_EQ(record_field(m, "actions", "action_descriptor", i, "reserved"), 0);
    }
    // Actions alone: manifest and actions, nothing else.
    EXPECT_EQ(m.section_types(), (std::vector<std::uint16_t>{m.type_of("manifest"), m.type_of("actions")}));
}

// The pair is named in record order, not in the order given. With id 1, liquid comes before
// costarring with id 2, so the message reads the other way round from the table above.
TEST(BuildQmd, ActionKeyCollision) {
    Build b;
    // Same key; by id the later name in byte order comes first.
    b.actions = {{"costarring", 2}, {"liquid", 1}};
    EXPECT_EQ(b.error(), "action key collision: liquid vs costarring");
}

// The manifest count is the caller's base plus the images that grids need, and the sum must fit 16
// bits. With a grid adding 21, base 5 gives 26, while 65515 gives 65536, one more than allowed.
TEST(BuildQmd, DynamicImageTargets) {
    const struct {
        // Wider than the stored field, so a base beyond 65535 reaches the builder whole and can be
        // reported instead of wrapping.
        std::uint64_t base;
        bool with_grid;
        std::string error;
        std::int64_t slots;
    } rows[] = {
        {65535, false, "", 65535},
        {65536, false, "dynamic image target count does not fit the QMD format: required=65536 max=65535", 0},
        // pitch 64, 4 rows, 3 x 7 = 21 on top of the base.
        {5, true, "", 26},
        {65515, true, "dynamic image target count does not fit the QMD format: required=65536 max=65535", 0},
    };
    for (const auto& row : rows) {
        Build b;
        b.base = row.base;
        if (row.with_grid) {
            ObjectProps g = component("g", "grid");
            g.grid_config = GridConfig{};
            // Height 240 over a pitch of 60 + 4 = 64 is 3.75, which counts as 4 rows.
            g.grid_config->list.height = 240;
            g.grid_config->cell_height = 60;
            g.grid_config->row_gap = 4;
            g.grid_config->columns = 3;
            g.grid_config->resource_slot = 2;
            b.components = {g};
        }
        // Rows that expect an error do not use their slots value, so it is just filled with 0
        // there.
        if (row.error.empty()) {
            EXPECT_EQ(manifest(b.member(), "dynamic_image_slots"), row.slots);
        } else {
            EXPECT_EQ(b.error(), row.error);
        }
    }
}

// The minor version rises from 2 to 3 when a component's own list_config is cyclic, so members
// that do not use the feature keep the lower version.
TEST(BuildQmd, MemberVersion) {
    // Builds a scene with one list component after the given callable has adjusted it, and returns
    // the version pair from the header.
    auto with = [](auto&& configure) {
        Build b;
        ObjectProps c = component("c", "list");
        configure(c);
        b.components = {c};
        const MemberView m = b.member();
        return std::pair{m.header("version_major"), m.header("version_minor")};
    };
    using V = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(with([](ObjectProps&) {}), (V{1, 2}));
    // A list configuration by itself is not enough to raise the version; the cyclic flag has to be
    // set in it.
    EXPECT_EQ(with([](ObjectProps& c) { c.list_config = ListConfig{}; }), (V{1, 2}));
    EXPECT_EQ(with([](ObjectProps& c) {
                  c.list_config = ListConfig{};
                  c.list_config->cyclic = true;
              }),
              (V{1, 3}));
    // The own list part counts even when a dropdown takes precedence over it.
    EXPECT_EQ(with([](ObjectProps& c) {
                  c.list_config = ListConfig{};
                  c.list_config->cyclic = true;
                  c.dropdown_config = DropdownConfig{};
              }),
              (V{1, 3}));
    // Embedded lists and page flows do not.
    EXPECT_EQ(with([](ObjectProps& c) {
                  c.grid_config = GridConfig{};
                  c.grid_config->list.cyclic = true;
              }),
              (V{1, 2}));
    EXPECT_EQ(with([](ObjectProps& c) {
                  c.message_list_config = MessageListConfig{};
                  c.message_list_config->list.cyclic = true;
              }),
              (V{1, 2}));
    EXPECT_EQ(with([](ObjectProps& c) {
                  c.page_flow_config = PageFlowConfig{};
                  // The axis is checked during the build and an unknown one is an error, so an
                  // accepted value is set here to let the build reach its header.
                  c.page_flow_config->axis = "vertical";
                  c.page_flow_config->cyclic = true;
              }),
              (V{1, 2}));
}

// Uses two lists, a dropdown and a plain label at once, to fix the order of sections and the link
// between components and their configurations. Sections for configuration types that the scene
// does not use are absent.
TEST(BuildQmd, SectionOrderWithPoolsAndConfigRefs) {
    Build b;
    ObjectProps menu = component("menu", "dropdown", {prop("selected", "u32")});
    menu.dropdown_config = DropdownConfig{{"Red", "Blue"}, 4};
    ObjectProps a = component("a", "list");
    a.list_config = ListConfig{};
    a.list_config->items = {"x"};
    ObjectProps c = component("c", "wheel");
    c.list_config = ListConfig{};
    ObjectProps plain = component("plain", "label");
    b.components = {menu, a, c, plain};
    b.actions = {{"go", 1}};
    const MemberView m = b.member();

    EXPECT_EQ(m.section_types(),
              (std::vector<std::uint16_t>{m.type_of("manifest"), m.type_of("components"), m.type_of("properties"),
                                          m.type_of("list_configs"), m.type_of("dropdown_configs"),
                                          m.type_of("item_offsets"), m.type_of("string_data"),
                                          m.type_of("actions")}));
    // Flag 1 marks a section as required. The manifest carries it and the other sections here do
    // not.
    for (std::size_t i = 0; i < m.sections.size(); ++i) EXPECT_EQ(m.sections[i].flags, i == 0 ? 1 : 0) << i;

    // Records and config_ref follow the key order of the components.
    std::vector<std::pair<std::uint32_t, std::string>> order;
    // Pairs sort by their first member, so this rebuilds the key order of the records without
    // hard-coding hashes.
    for (const ObjectProps& o : b.components) order.emplace_back(name_key(o.name), o.name);
    std::ranges::sort(order);
    std::vector<std::int64_t> expected_ref;
    int lists = 0;
    // References are one-based and counted separately for each configuration section. The lists a
    // and c get 1 and 2 in key order, menu gets 1 because it is the first dropdown, and plain gets
    // 0.
    for (const auto& [key, name] : order) {
        if (name == "a" || name == "c") expected_ref.push_back(++lists);
        else if (name == "menu") expected_ref.push_back(1);
        else expected_ref.push_back(0);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(record_field(m, "components", "component_descriptor", i, "key"), order[i].first);
        EXPECT_EQ(record_field(m, "components", "component_descriptor", i, "config_ref"), expected_ref[i])
            << order[i].second;
    }
    // Menu owns the one property in the scene, so index 0 is its "selected" row. Code 7 comes from
    // the dropdown widget; on another widget the storage would decide.
    EXPECT_EQ(record_field(m, "properties", "component_property", 0, "compat_kind"), 7);

    // Pool order follows the key order of the components that own the texts.
    const testing::SectionView* offsets = m.section("item_offsets");
    const testing::SectionView* strings = m.section("string_data");
    ASSERT_NE(offsets, nullptr);
    ASSERT_NE(strings, nullptr);
    // Three texts give three offsets. The string section keeps count 0 although it holds data,
    // since it is a run of bytes and not a table of records.
    EXPECT_EQ(offsets->count, 3u);
    EXPECT_EQ(strings->count, 0u);
    const bool a_first = name_key("a") < name_key("menu");
    // The explicit length 11 is needed because the pool has zero bytes inside, where a plain C
    // string would stop. It adds up as 2 for x, 4 for Red and 5 for Blue, terminators included.
    const std::string pool = a_first ? std::string("x\0Red\0Blue\0", 11) : std::string("Red\0Blue\0x\0", 11);
    EXPECT_EQ(std::string(strings->data.begin(), strings->data.end()), pool);
    const std::vector<std::uint8_t> offset_bytes(offsets->data.begin(), offsets->data.end());
    // Offsets are little-endian 32-bit positions in the pool. With x first, Red starts at 2 and
    // Blue at 2 + 4 = 6; with the dropdown first, Blue starts at 4 and x at 4 + 5 = 9.
    EXPECT_EQ(offset_bytes, a_first ? (std::vector<std::uint8_t>{0, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0})
                                    : (std::vector<std::uint8_t>{0, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0}));
}

// A list embedded in a grid is stored as part of the grid, so no list_configs section appears. Its
// item text still goes through the shared pool and takes one offset.
TEST(BuildQmd, ListInsideGridOnlyHasNoListSection) {
    Build b;
    ObjectProps g = component("g", "grid");
    g.grid_config = GridConfig{};
    g.grid_config->list.items = {"cell"};
    g.grid_config->resource_slot = 65535;
    b.components = {g};
    const MemberView m = b.member();
    EXPECT_EQ(m.section("list_configs"), nullptr);
    ASSERT_NE(m.section("grid_configs"), nullptr);
    EXPECT_EQ(m.section("grid_configs")->count, 1u);
    EXPECT_EQ(m.section("item_offsets")->count, 1u);
}

// Two limits are reached one component apart, and the reported number shows which check stopped
// the build.
TEST(BuildQmd, CountsBeyondSixteenBits) {
    // 257 components of 255 rows put the 258th component's rows at 65535:
    // its property_first fits but the property total does not.
    auto many = [](int count) {
        Build b;
        // The index in the name keeps the component keys apart; a collision would end the build
        // before the counts matter.
        for (int i = 0; i < count; ++i) {
            b.components.push_back(
                component("c" + std::to_string(i), "container", std::vector<ObjProp>(255, prop("value"))));
        }
        return b;
    };
    // Here 258 x 255 = 65790 rows. The last component starts at 257 x 255 = 65535, which still
    // fits, so the total in the manifest is what fails.
    EXPECT_EQ(many(258).error(), "property_count must be in [0, 65535]: 65790");
    // The 259th component would start at 258 x 255 = 65790, and this is refused before the total
    // of 66045 is looked at.
    EXPECT_EQ(many(259).error(), "property_first must fit u16: 65790");
}

// An error found while encoding a component's configuration becomes the result of the whole build,
// with its message unchanged.
TEST(BuildQmd, ConfigurationErrorsEndTheBuild) {
    Build b;
    ObjectProps p = component("pages", "page_flow");
    p.page_flow_config = PageFlowConfig{};
    p.page_flow_config->axis = "sideways";
    b.components = {p};
    EXPECT_EQ(b.error(), "unknown axis sideways");
}

// A copy of the format table with one thing taken out.
Build simple_build() {
    // Has a property, a list configuration and the cyclic flag, so the build needs the table
    // entries that the tests below take away. Dropping the cyclic flag would mean that the cyclic
    // variant is no longer looked up.
    Build b;
    b.components = {component("c", "list", {prop("value")})};
    b.components[0].list_config = ListConfig{};
    b.components[0].list_config->cyclic = true;
    return b;
}

// Calls the overload that takes a format table. The two 32-bit arguments and the debug flag are
// fixed here, so setting debug on the Build has no effect on this path.
std::expected<std::vector<std::uint8_t>, QmdError> run_with(const format::FormatSpec& spec, const Build& b) {
    return build_qmd(spec, b.scene_id, b.components, b.actions, 1, 2, false, b.base);
}

// A damaged table must give an error, not a member with defaults filled in. An absent structure
// has kind Format, while absent variants or enum entries and an ABI number out of range have kind
// Invalid.
TEST(BuildQmd, TableWithoutAnEntry) {
    const struct {
        const char* what;
        void (*edit)(format::FormatFamily&);
        QmdErrorKind kind;
        std::string error;
    } rows[] = {
        {"cyclic variant", [](format::FormatFamily& f) { f.variants.erase("cyclic"); }, QmdErrorKind::Invalid,
         "QMD cyclic version is missing"},
        {"runtime_abi", [](format::FormatFamily& f) { f.enums.erase("runtime_abi"); }, QmdErrorKind::Invalid,
         "QMD runtime_abi enum is missing"},
        {"major", [](format::FormatFamily& f) { f.enums.at("runtime_abi").erase("major"); }, QmdErrorKind::Invalid,
         "QMD runtime ABI major is missing"},
        {"minor", [](format::FormatFamily& f) { f.enums.at("runtime_abi").erase("minor"); }, QmdErrorKind::Invalid,
         "QMD runtime ABI minor is missing"},
        {"structure", [](format::FormatFamily& f) { f.structures.erase("list_config"); }, QmdErrorKind::Format,
         "unknown structure: list_config"},
        {"abi out of range", [](format::FormatFamily& f) { f.enums.at("runtime_abi").at("major") = 65536; },
         QmdErrorKind::Invalid, "runtime_abi_major must be in [0, 65535]: 65536"},
    };
    for (const auto& row : rows) {
        // The table is loaded anew for each row; edits made to a shared one would pile up and an
        // earlier removal would hide the later ones.
        format::FormatSpec spec = format::FormatSpec::load_builtin();
        row.edit(spec.families[format::kFamilyQmd]);
        auto result = run_with(spec, simple_build());
        // Stops the test here if the build succeeded, because calling error() on a result that
        // holds a value is undefined.
        ASSERT_FALSE(result.has_value()) << row.what;
        EXPECT_EQ(result.error().kind, row.kind) << row.what;
        EXPECT_EQ(result.error().message, row.error) << row.what;
    }
}

TEST(BuildQmd, ContainerErrorPassesThrough) {
    // Two sections sharing a type id make the container writer refuse them.
    format::FormatSpec spec = format::FormatSpec::load_builtin();
    auto& family = spec.families[format::kFamilyQmd];
    // The properties section takes over the id of components, which is the 0x0002 quoted in the
    // message. Both sections must be present for the clash to occur, and simple_build() provides
    // them.
    family.sections.at("properties").type_id = family.sections.at("components").type_id;
    auto result = run_with(spec, simple_build());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, QmdErrorKind::Binary);
    EXPECT_EQ(result.error().message, "section data must be uniquely typed; duplicate section 0x0002");
    // The original container error travels inside the QmdError, so a caller can still tell the
    // exact kind. The check for a value has to stop the test, since the lines below dereference
    // it.
    ASSERT_TRUE(result.error().binary.has_value());
    EXPECT_EQ(result.error().binary->kind, binary::BinaryErrorKind::DuplicateSection);
    EXPECT_EQ(result.error().cause, result.error().binary->cause);
    EXPECT_EQ(result.error().debug(), "Binary(" + result.error().binary->debug() + ")");
}

// Output must depend on the input alone, so two separate builds of one scene have to agree in all
// bytes.
TEST(BuildQmd, SameInputSameBytes) {
    const Build b = simple_build();
    EXPECT_EQ(b.run().value(), b.run().value());
}

}  // namespace
}  // namespace qenc::qmd
