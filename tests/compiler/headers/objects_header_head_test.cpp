/*
 * Checks the sections that define names and tables for a scene: key macros, includes, image slot
 * counts, bind macros, property key guards and property tables, together with the name_key hash
 * behind the keys. Key macros, guards and tables come out in byte order of the names, whatever the
 * input order. Records whose names begin with two underscores are internal: they get no key or
 * bind macros, but their property names still get guards. The theme record is an exception with
 * its own key macro.
 */
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "codegen/name_key.hpp"
#include "headers/objects_header_sections.hpp"
#include "objects_header_fixture.hpp"

namespace qenc::codegen::test {
namespace {


// Eight upper-case digits padded with zeros, the same form the generated macros use after 0x.
std::string fmt_key(std::string_view name) { return fmt::format("{:08X}", name_key(name)); }

// These keys end up in generated headers, so the hash must not drift. The empty name gives the
// FNV-1a starting value 0x811C9DC5, and non-ASCII names are hashed over their UTF-8 bytes. The
// leading underscores of __qen_theme are part of the hash.
TEST(ObjectsHeaderKeys, ObjectKeysAreFnv1aOfTheFullName) {
    const struct {
        const char* name;
        std::uint32_t key;
    } rows[] = {
        {"", 0x811C9DC5u},         {"a", 0xE40C292Cu},           {"value", 0x425ED3CAu},
        {"volume", 0x2EE0698Fu},   {"__qen_theme", 0xDA265BB7u}, {"Gr\xC3\xB6\xC3\x9F" "e", 0x48B3427Au},
        {"power", 0xF54F2346u},    {"__tmp1", 0x4730B65Bu},
    };
    for (const auto& r : rows) EXPECT_EQ(name_key(r.name), r.key) << r.name;
}

// In byte order the underscore (0x5F) sorts before lower-case letters, so _ and the theme come
// first. A single underscore does not make a name internal: _ gets QEN_OBJ_KEY__, while __x gets
// nothing. Macro names are upper-cased, but the key is the hash of the name as written.
TEST(ObjectsHeaderKeys, DefinitionsInNameOrderWithThemeAndInternalRecords) {
    const std::vector<ObjectProps> records = {
        record("b", "label"),  record("volume", "slider", {row("value")}),
        record("__x", "label", {row("value")}), record("ab", "label"),
        theme({row("primary", "color")}),      record("a", "label"),
        record("_", "label"),
    };
    EXPECT_EQ(section_lines(objects::write_key_definitions, records),
              (Lines{"#define QEN_OBJ_KEY__ 0xDA0C196Eu", "#define QEN_THEME_KEY_MAIN 0xDA265BB7u",
                     "#define QEN_OBJ_KEY_A 0xE40C292Cu", "#define QEN_OBJ_KEY_AB 0x4D2505CAu",
                     "#define QEN_OBJ_KEY_B 0xE70C2DE5u", "#define QEN_OBJ_KEY_VOLUME 0x2EE0698Fu", ""}));
}

// The macro is built from the label and not from the scene name: Main-2 is upper-cased and its
// hyphen becomes an underscore. The value is still the hash of __qen_theme, so it is the same for
// every scene.
TEST(ObjectsHeaderKeys, ThemeKeyMacroTakesTheSceneLabel) {
    const std::vector<ObjectProps> records = {theme({row("primary", "color")})};
    const objects::PublicBinds binds;
    const objects::SceneRecords scene("main_scene", "Main-2", binds, records);
    HeaderLines lines;
    objects::write_key_definitions(scene, lines);
    EXPECT_EQ(split_lines(lines), (Lines{"#define QEN_THEME_KEY_MAIN_2 0xDA265BB7u", ""}));
}

// The extension header is needed when an image record has a resource row whose bind is among the
// public binds. The assets header is needed when an image record has an image row, or when a
// public bind has the same name as an image record. Each header is written at most once, followed
// by a blank line.
TEST(ObjectsHeaderIncludes, ExtensionAndAssetsDecidedOverAllImageRecords) {
    // The last three cases each miss by one condition: the bind is 7 but the public one is 8, the
    // kind is Image with a capital, or the record is a label. They expect no lines at all, not
    // even a blank one.
    const struct {
        const char* what;
        std::vector<ObjectProps> records;
        objects::PublicBinds binds;
        Lines expected;
    } cases[] = {
        {"image row, no public bind", {record("pic", "image", {row("image", "u32", 3)})}, {},
         {"#include \"nox_qen_assets.h\"", ""}},
        {"public resource bind", {record("pic", "image", {row("resource", "resource", 7)})}, {{"frame", 7}},
         {"#include \"nox_qen_extension.h\"", ""}},
        {"both, extension first",
         {record("pic", "image", {row("resource", "resource", 7)}), record("icon", "image", {row("image", "u32", 2)})},
         {{"frame", 7}},
         {"#include \"nox_qen_extension.h\"", "", "#include \"nox_qen_assets.h\"", ""}},
        {"public bind named like the image", {record("pic", "image")}, {{"pic", 1}}, {"#include \"nox_qen_assets.h\"", ""}},
        {"resource bind not public", {record("pic", "image", {row("resource", "resource", 7)})}, {{"frame", 8}}, {}},
        {"kind compared exactly", {record("pic", "Image", {row("image", "u32", 3), row("resource", "resource", 7)})},
         {{"pic", 7}}, {}},
        {"other kinds never", {record("lbl", "label", {row("image", "u32", 3)})}, {{"lbl", 3}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(section_lines(objects::write_includes, c.records, c.binds), c.expected) << c.what;
}

// Sets just the fields that enter into the slot count and leaves the rest at their defaults.
GridConfig grid(std::uint16_t height, std::uint16_t columns, std::uint16_t cell_height, std::uint16_t row_gap,
                std::uint16_t resource_slot) {
    GridConfig g;
    g.list.height = height;
    g.columns = columns;
    g.cell_height = cell_height;
    g.row_gap = row_gap;
    g.resource_slot = resource_slot;
    return g;
}

// The expected numbers follow columns * (height / pitch rounded up + 3), where pitch is cell
// height plus row gap. For the first grid that is 3 * (3 + 3) = 18 with a pitch of 35. The dynamic
// macro adds the separate target count to the grid total, so the last case gives 18 + 4 = 22 and
// then 24. Both macros are written even when there are no grids.
TEST(ObjectsHeaderImageSlots, GridSlotsAndDynamicTargets) {
    // A resource slot of 0xFFFF means the cells hold no image, so the grid counts 0. A zero cell
    // height counts 0 as well, although the row gap of 5 would still give a non-zero pitch.
    const struct {
        const char* what;
        std::vector<GridConfig> grids;
        std::uint64_t dynamic;
        Lines expected;
    } cases[] = {
        {"one grid", {grid(100, 3, 30, 5, 0)}, 0,
         {"#define QEN_MAIN_GRID_IMAGE_SLOTS 18", "#define QEN_MAIN_DYNAMIC_IMAGE_SLOTS 18", ""}},
        {"no image cells", {grid(100, 3, 30, 5, 0xFFFF)}, 0,
         {"#define QEN_MAIN_GRID_IMAGE_SLOTS 0", "#define QEN_MAIN_DYNAMIC_IMAGE_SLOTS 0", ""}},
        {"zero cell height", {grid(100, 3, 0, 5, 0)}, 0,
         {"#define QEN_MAIN_GRID_IMAGE_SLOTS 0", "#define QEN_MAIN_DYNAMIC_IMAGE_SLOTS 0", ""}},
        {"dynamic targets only", {}, 4,
         {"#define QEN_MAIN_GRID_IMAGE_SLOTS 0", "#define QEN_MAIN_DYNAMIC_IMAGE_SLOTS 4", ""}},
        // A 16-bit pitch would wrap to 0 here and divide by zero.
        {"pitch beyond 16 bits", {grid(100, 2, 65535, 1, 0)}, 1,
         {"#define QEN_MAIN_GRID_IMAGE_SLOTS 8", "#define QEN_MAIN_DYNAMIC_IMAGE_SLOTS 9", ""}},
        {"two grids summed", {grid(100, 3, 30, 5, 0), grid(10, 1, 10, 0, 2)}, 2,
         {"#define QEN_MAIN_GRID_IMAGE_SLOTS 22", "#define QEN_MAIN_DYNAMIC_IMAGE_SLOTS 24", ""}},
    };
    for (const auto& c : cases) {
        std::vector<ObjectProps> records;
        for (const GridConfig& g : c.grids) {
            // Records are named g0, g1 and so on by position, so that two grids in one case stay
            // distinct.
            records.push_back(record("g" + std::to_string(records.size()), "grid"));
            records.back().grid_config = g;
        }
        // write_image_slots takes the dynamic count as an extra argument, so the lambda binds it
        // to fit the Section signature.
        const auto lines = section_lines(
            [&](const objects::SceneRecords& s, HeaderLines& out) { objects::write_image_slots(s, c.dynamic, out); }, records);
        EXPECT_EQ(lines, c.expected) << c.what;
    }
}

// Within a record the macros follow a fixed property order and not the row order: enabled is the
// first row of volume but its last macro. The second value row, with bind 6, is dropped in favour
// of bind 4. The row x is not a standard property, and neither the theme nor __obj1 gets any
// macros.
TEST(ObjectsHeaderStandardBinds, FirstRowOfEachStandardPropertyInFixedOrder) {
    std::vector<ObjectProps> records = {
        record("volume", "slider",
               {row("enabled", "bool", 9), row("value", "i32", 4), row("x", "i32", 5), row("value", "i32", 6),
                row("color", "color", 300), row("visible", "bool", 8)}),
        theme({row("value", "color", 2)}),
        record("__obj1", "label", {row("text", "text", 3)}),
        record("lbl", "label", {row("text", "text", 11), row("checked", "bool", 12), row("resource", "resource", 13)}),
    };
    EXPECT_EQ(section_lines(objects::write_standard_binds, records),
              (Lines{"#define QEN_OBJ_LBL_TEXT 11", "#define QEN_OBJ_LBL_RESOURCE 13", "#define QEN_OBJ_LBL_CHECKED 12",
                     "#define QEN_OBJ_VOLUME_VALUE 4", "#define QEN_OBJ_VOLUME_COLOR 300",
                     "#define QEN_OBJ_VOLUME_VISIBLE 8", "#define QEN_OBJ_VOLUME_ENABLED 9", ""}));
}

// Names are collected over all records, including the theme and the internal __x, and value occurs
// twice but gets one guard. Zed sorts first because upper-case letters have lower byte values than
// lower-case ones. The #ifndef lets several generated headers define the same property key in one
// translation unit.
TEST(ObjectsHeaderGuards, OneGuardPerDistinctPropertyNameInByteOrder) {
    std::vector<ObjectProps> records = {
        record("volume", "slider", {row("value"), row("color", "color")}),
        theme({row("primary", "color")}),
        record("__x", "label", {row("Zed"), row("value")}),
    };
    Lines expected;
    for (const char* name : {"Zed", "color", "primary", "value"}) {
        std::string upper = name;
        // The cast to unsigned char is required, because std::toupper is undefined for negative
        // values other than EOF.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        expected.push_back("#ifndef QEN_PROP_KEY_" + upper);
        // The macro name is upper-cased, but the key is hashed from the original spelling, so the
        // hash must be given name and not upper.
        expected.push_back("#define QEN_PROP_KEY_" + upper + " 0x" + fmt_key(name) + "u");
        expected.push_back("#endif");
    }
    expected.emplace_back();
    EXPECT_EQ(section_lines(objects::write_property_guards, records), expected);
    // The expectations above use name_key itself, so this line ties one of them to a literal. With
    // three lines per guard, index 10 is the #define of the fourth name.
    EXPECT_EQ(expected[10], "#define QEN_PROP_KEY_VALUE 0x425ED3CAu");
}

// The color row is passed second but comes first by name. Each .property_ref is the slot plus one,
// so slots 0 and 1 appear as 1 and 2. Limits print as 32-bit hex, so 100 becomes 0x00000064u.
TEST(ObjectsHeaderPropertyTables, RowsSortedByNameWithMappedConstants) {
    ObjProp value = row("value", "i32", 3, 0);
    value.codec = "range_0_100";
    value.max_value = 100;
    ObjProp color = row("color", "color", 4, 1);
    color.max_value = 4294967295;
    const std::vector<ObjectProps> records = {record("dial", "arc", {value, color})};
    EXPECT_EQ(
        section_lines(objects::write_property_tables, records),
        (Lines{"static const qen_component_prop_t qen_obj_props_main_dial[] = {",
               "    { .prop = QEN_COMPONENT_PROP_COLOR, .reserved = 0, .bind = 4, .property_ref = 2, .value_type = "
               "QEN_VALUE_COLOR, .storage = QEN_PROPERTY_STORAGE_COLOR, .codec = QEN_PROPERTY_CODEC_DIRECT, .flags = 0, "
               ".reserved2 = 0, .key = QEN_PROP_KEY_COLOR, .min_value = 0x00000000u, .max_value = 0xFFFFFFFFu },",
               "    { .prop = QEN_COMPONENT_PROP_VALUE, .reserved = 0, .bind = 3, .property_ref = 1, .value_type = "
               "QEN_VALUE_I32, .storage = QEN_PROPERTY_STORAGE_I32, .codec = QEN_PROPERTY_CODEC_RANGE_0_100, .flags = 0, "
               ".reserved2 = 0, .key = QEN_PROP_KEY_VALUE, .min_value = 0x00000000u, .max_value = 0x00000064u },",
               "};"}));
}

// The part of a table row after ".prop = " up to ".key", per field mapping.
TEST(ObjectsHeaderPropertyTables, FieldMappings) {
    // Limits keep their low 32 bits: -100 becomes 0xFFFFFF9C, and 4294967296, which is 2 to the
    // power 32, becomes 0. Slot 65535 means no property and gives reference 0. Colour properties
    // are color itself and names such as fg_color, matched by case, and a theme row is a colour
    // whatever its name. Unknown texts have defaults: property VALUE, value type U32, storage I32
    // and codec DIRECT.
    const struct {
        const char* what;
        bool theme;
        std::string name, codec, value_type, storage;
        std::int64_t min, max;
        std::uint16_t slot;
        std::string expected_fragment;
    } cases[] = {
        {"negative min", false, "level", "direct", "i32", "i32", -100, 4294967296, 0,
         ".min_value = 0xFFFFFF9Cu, .max_value = 0x00000000u"},
        {"no property", false, "level", "direct", "i32", "i32", 0, 0, 65535, ".property_ref = 0,"},
        {"Color is a value", false, "Color", "direct", "color", "color", 0, 0, 0, ".prop = QEN_COMPONENT_PROP_VALUE,"},
        {"colour is a value", false, "colour", "direct", "color", "color", 0, 0, 0, ".prop = QEN_COMPONENT_PROP_VALUE,"},
        {"fg_color", false, "fg_color", "direct", "color", "color", 0, 0, 0, ".prop = QEN_COMPONENT_PROP_COLOR,"},
        {"track_color", false, "track_color", "direct", "color", "color", 0, 0, 0, ".prop = QEN_COMPONENT_PROP_COLOR,"},
        {"theme row", true, "text", "direct", "color", "color", 0, 0, 0, ".prop = QEN_COMPONENT_PROP_COLOR,"},
        {"text", false, "text", "direct", "text", "text", 0, 0, 0,
         ".prop = QEN_COMPONENT_PROP_TEXT, .reserved = 0, .bind = 1, .property_ref = 1, .value_type = QEN_VALUE_U32, "
         ".storage = QEN_PROPERTY_STORAGE_TEXT, .codec = QEN_PROPERTY_CODEC_DIRECT,"},
        {"resource", false, "resource", "bool_0_1", "resource", "resource", 0, 0, 0,
         ".prop = QEN_COMPONENT_PROP_RESOURCE, .reserved = 0, .bind = 1, .property_ref = 1, .value_type = "
         "QEN_VALUE_U32, .storage = QEN_PROPERTY_STORAGE_RESOURCE, .codec = QEN_PROPERTY_CODEC_BOOL_0_1,"},
        {"visible", false, "visible", "bool_0_100", "bool", "visible", 0, 0, 0,
         ".prop = QEN_COMPONENT_PROP_VISIBLE, .reserved = 0, .bind = 1, .property_ref = 1, .value_type = "
         "QEN_VALUE_BOOL, .storage = QEN_PROPERTY_STORAGE_VISIBLE, .codec = QEN_PROPERTY_CODEC_BOOL_0_100,"},
        {"checked toggle", false, "checked", "toggle", "u32", "u32", 0, 0, 0,
         ".prop = QEN_COMPONENT_PROP_CHECKED, .reserved = 0, .bind = 1, .property_ref = 1, .value_type = "
         "QEN_VALUE_U32, .storage = QEN_PROPERTY_STORAGE_U32, .codec = QEN_PROPERTY_CODEC_DIRECT,"},
        {"enabled, unknown texts", false, "enabled", "other", "i16", "bool", 0, 0, 0,
         ".prop = QEN_COMPONENT_PROP_ENABLED, .reserved = 0, .bind = 1, .property_ref = 1, .value_type = "
         "QEN_VALUE_U32, .storage = QEN_PROPERTY_STORAGE_I32, .codec = QEN_PROPERTY_CODEC_DIRECT,"},
    };
    for (const auto& c : cases) {
        // row derives the storage from the value type and sets the codec to direct, so both are
        // overwritten afterwards with what the case asks for.
        ObjProp p = row(c.name, c.value_type, 1, c.slot);
        p.codec = c.codec;
        p.storage = c.storage;
        p.min_value = c.min;
        p.max_value = c.max;
        const std::vector<ObjectProps> records = {c.theme ? theme({p}) : record("w", "label", {p})};
        const Lines lines = section_lines(objects::write_property_tables, records);
        // One row gives exactly three lines: the opening line, the row and the closing brace. The
        // assertion protects the access to lines[1].
        ASSERT_EQ(lines.size(), 3u) << c.what;
        EXPECT_NE(lines[1].find(c.expected_fragment), std::string::npos) << c.what << "\n" << lines[1];
    }
}

// A record without rows gets no array, which matches the NULL that the directory writes for its
// .props. Rows with the same name are all kept here, whereas the bind macros use only the first.
TEST(ObjectsHeaderPropertyTables, ArraysInNameOrderAllRowsKeptNoneForRowlessRecords) {
    const std::vector<ObjectProps> records = {
        record("b", "label", {row("value", "i32", 2), row("value", "i32", 1)}),
        record("empty", "container"),
        theme({row("primary", "color", 5)}),
        record("a", "label", {row("text", "text", 3)}),
    };
    const Lines lines = section_lines(objects::write_property_tables, records);
    std::vector<std::string> heads;
    for (const std::string& line : lines)
        if (line.starts_with("static")) heads.push_back(line);
    EXPECT_EQ(heads, (std::vector<std::string>{"static const qen_component_prop_t qen_obj_props_main___qen_theme[] = {",
                                               "static const qen_component_prop_t qen_obj_props_main_a[] = {",
                                               "static const qen_component_prop_t qen_obj_props_main_b[] = {"}));
    // Three lines each for the theme and a, and four for b, with no blank lines in between. The
    // rows of b are therefore at 7 and 8.
    ASSERT_EQ(lines.size(), 10u);
    // Equal names keep their stored order.
    EXPECT_NE(lines[7].find(".bind = 2,"), std::string::npos);
    // Bind 1 comes after bind 2 as in the input, so the sort by name has to be stable and must not
    // fall back on the bind.
    EXPECT_NE(lines[8].find(".bind = 1,"), std::string::npos);
    EXPECT_EQ(lines.back(), "};");
}

}  // namespace
}  // namespace qenc::codegen::test
