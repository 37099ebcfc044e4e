// Contents of the format table: family headers, counts, the shape of
// every structure and spot checks of layouts and codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "format/spec.hpp"

namespace qenc::format {
namespace {

// The table is loaded on the first call and kept for the rest of the process. The tests and
// helpers below hold references and raw pointers into it, so it has to be this one long-lived
// object; calling load_builtin() afresh in a helper would leave those pointers dangling.
const FormatSpec& table() {
    static const FormatSpec spec = FormatSpec::load_builtin();
    return spec;
}

const FormatFamily& fam(FamilyPosition p) { return table().family(p); }

// Looks a structure up by name and still returns something usable when the name is absent. ASSERT
// macros need a void function, so a miss is recorded with EXPECT and the caller goes on with an
// empty structure, whose lack of fields then fails the caller's own checks as well.
const Structure& structure_of(FamilyPosition p, const char* name) {
    auto s = fam(p).structure(name);
    EXPECT_TRUE(s.has_value()) << name;
    // Static because a reference to it is returned; a plain local would be gone by the time the
    // caller reads it.
    static const Structure empty;
    // The first star unwraps the lookup result, the second follows the pointer it holds into the
    // table.
    return s ? **s : empty;
}

// Pairs a readable label with a borrowed pointer. The structure stays owned by table(), so copies
// of this type are cheap and remain valid as long as the table does.
struct NamedStructure {
    std::string label;
    const Structure* structure;
};

// Every structure of the table, common ones first, labelled family/name.
std::vector<NamedStructure> all_structures() {
    std::vector<NamedStructure> out;
    // The binding has to be a reference: &s is then the address of the structure inside the table.
    // Binding by value would store the address of a loop copy that dies with the iteration.
    for (const auto& [name, s] : table().common_structures) out.push_back({"common/" + name, &s});
    for (std::size_t i = 0; i < table().families.size(); ++i) {
        for (const auto& [name, s] : table().families[i].structures) {
            // The label starts with the magic, not the family position, giving text such as
            // "QSB1/command". The opaque run test looks entries up by exactly this spelling, and
            // the naming test cuts the label at the slash.
            out.push_back({table().families[i].magic + "/" + name, &s});
        }
    }
    return out;
}

// Gives the shared enumerations and those of the families as one list, so a check over
// enumerations needs a single loop. The pointers are borrowed from table(), and the label tells a
// failing entry's origin.
std::vector<std::pair<std::string, const EnumTable*>> all_enum_tables() {
    std::vector<std::pair<std::string, const EnumTable*>> out{{"common", &table().common_enums}};
    for (const FormatFamily& f : table().families) out.emplace_back(f.magic, &f.enums);
    return out;
}

// Accepts 1 to 24 characters out of a-z, 0-9 and underscore, with no digit in front: "rgb565_a8"
// passes, while "8bit" and "Codec" do not. The explicit character ranges keep the answer
// independent of the locale.
bool is_table_name(const std::string& name) {
    // The empty case must be turned away first, since front() on an empty string is undefined.
    if (name.empty() || name.size() > 24) return false;
    if (name.front() >= '0' && name.front() <= '9') return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

TEST(FormatTable, FamilyHeaders) {
    struct Row {
        FamilyPosition position;
        const char* magic;
        // Both halves of the version in one number: the minor sits in the upper 16 bits and the
        // major in the lower 16. 0x70002 is therefore major 2, minor 7, and 0x130002 is major 2,
        // minor 19.
        std::uint32_t packed;
        std::uint16_t major;
        std::uint16_t minor;
        std::map<std::string, std::uint32_t> variants;
    };
    // The packed number and its two halves are written out separately, so the rows also test
    // version_major and version_minor. For a family at 1.0, such as the requirements, the packed
    // form is simply 1.
    const std::vector<Row> rows = {
        {kFamilyQsb, "QSB1", 0x70002, 2, 7,
         {{"vector", 0x80002},
          {"procedural", 0xa0002},
          {"procedural_extended", 0xb0002},
          {"procedural_controls", 0xc0002},
          {"opacity_u8", 0xd0002},
          {"line_endpoints", 0xe0002},
          {"cancel_reset", 0xf0002},
          {"template_text_overflow", 0x100002},
          {"glyph_opacity", 0x110002},
          {"background_alpha", 0x120002},
          {"input_cancel", 0x130002}}},
        {kFamilyQrb, "QRB1", 0x40001, 1, 4, {{"vector", 0x50001}}},
        {kFamilyQfb, "QFB1", 0x20001, 1, 2, {}},
        {kFamilyBundle, "QENB", 0x20001, 1, 2, {{"external_animation", 0x30001}, {"deployable", 0x40001}}},
        {kFamilyRequirements, "QSR1", 1, 1, 0, {}},
        {kFamilyQmd, "QMD1", 0x20001, 1, 2, {{"cyclic", 0x30001}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.magic);
        const FormatFamily& f = fam(row.position);
        EXPECT_EQ(f.magic, row.magic);
        EXPECT_EQ(f.version, row.packed);
        EXPECT_EQ(version_major(f.version), row.major);
        EXPECT_EQ(version_minor(f.version), row.minor);
        // Copied into a sorted map so that the comparison doesn't depend on the order in which the
        // table keeps its variants. Comparing whole maps also catches an extra or a missing
        // variant, not just a wrong number.
        const std::map<std::string, std::uint32_t> variants(f.variants.begin(), f.variants.end());
        EXPECT_EQ(variants, row.variants);
        // A variant keeps the family's major and raises its minor.
        for (const auto& [name, packed] : f.variants) {
            EXPECT_EQ(version_major(packed), row.major) << name;
            // Strictly greater, so a variant can't share the plain family version. For QRB1 the
            // family is at minor 4 and its vector variant at minor 5.
            EXPECT_GT(version_minor(packed), row.minor) << name;
        }
    }
}

TEST(FormatTable, SceneVariantsRiseInStampingOrderAndSkipNine) {
    // The scene writer tests features from newest to oldest; the first one in use gives the stamp.
    const std::vector<const char*> newest_first = {
        "input_cancel",   "background_alpha", "glyph_opacity",       "template_text_overflow",
        "cancel_reset",   "line_endpoints",   "opacity_u8",          "procedural_controls",
        "procedural_extended", "procedural",  "vector"};
    const FormatFamily& qsb = fam(kFamilyQsb);
    // With equal sizes, and each of these distinct names found below, the list and the table hold
    // the same variants. A variant added to the table therefore fails here until it is given its
    // place in the order.
    ASSERT_EQ(qsb.variants.size(), newest_first.size());
    // Starts at the largest 16-bit value so that the first comparison passes for the newest
    // variant, whose minor is 19.
    std::uint32_t previous_minor = 0xFFFF;
    for (const char* name : newest_first) {
        const std::uint32_t* v = qsb.variant_version(name);
        // The lookup yields a null pointer for an unknown name, so the test must stop here before
        // the pointer is followed.
        ASSERT_NE(v, nullptr) << name;
        // Strictly falling minors also rule out two variants sharing one. From the end of the list
        // upwards they run 8, then 10 to 19, which leaves the gap checked next.
        EXPECT_LT(version_minor(*v), previous_minor) << name;
        EXPECT_NE(version_minor(*v), 9) << name;
        previous_minor = version_minor(*v);
    }
}

TEST(FormatTable, CountsPerFamily) {
    struct Row {
        FamilyPosition position;
        std::size_t sections, structures, enums, variants;
    };
    // The columns are sections, structures, enums and variants, in the order the struct declares
    // them. Adding an entry to a family means updating its row here and also the totals in the
    // next test.
    const std::vector<Row> rows = {
        {kFamilyQsb, 24, 34, 28, 11}, {kFamilyQrb, 2, 8, 2, 1},          {kFamilyQfb, 5, 4, 2, 0},
        {kFamilyBundle, 0, 1, 2, 2},  {kFamilyRequirements, 0, 1, 1, 0}, {kFamilyQmd, 14, 12, 1, 1},
    };
    for (const Row& row : rows) {
        const FormatFamily& f = fam(row.position);
        SCOPED_TRACE(f.magic);
        EXPECT_EQ(f.sections.size(), row.sections);
        EXPECT_EQ(f.structures.size(), row.structures);
        EXPECT_EQ(f.enums.size(), row.enums);
        EXPECT_EQ(f.variants.size(), row.variants);
    }
    EXPECT_EQ(table().common_structures.size(), 2u);
    EXPECT_EQ(table().common_enums.size(), 5u);
}

// Adds up the whole table through the same helpers the other tests use. The field and enum value
// totals notice a field or value that was added or dropped inside an existing entry, which the
// counts per family can't see.
TEST(FormatTable, WholeTableTotals) {
    std::size_t structures = 0, fields = 0, enums = 0, values = 0, sections = 0, variants = 0;
    for (const NamedStructure& s : all_structures()) {
        ++structures;
        fields += s.structure->fields.size();
    }
    for (const auto& [label, enum_table] : all_enum_tables()) {
        enums += enum_table->size();
        for (const auto& [name, vals] : *enum_table) values += vals.size();
    }
    for (const FormatFamily& f : table().families) {
        sections += f.sections.size();
        variants += f.variants.size();
    }
    // These totals have to agree with the counts per family. Structures are 34 + 8 + 4 + 1 + 1 +
    // 12 = 60, plus 2 common ones. Enums are 28 + 2 + 2 + 2 + 1 + 1 = 36, plus 5 common ones.
    EXPECT_EQ(structures, 62u);
    EXPECT_EQ(fields, 425u);
    EXPECT_EQ(enums, 41u);
    EXPECT_EQ(values, 187u);
    EXPECT_EQ(sections, 45u);
    EXPECT_EQ(variants, 15u);
}

// Walks the fields in declaration order while tracking where the next one must begin. The
// declarations must therefore be sorted by offset, and padding has to be declared as a field of
// its own.
TEST(FormatTable, EveryStructureIsTiledByUniquelyNamedFields) {
    const std::set<std::string> scalar_types = {"u8", "i8", "u16", "i16", "u32", "i32"};
    std::size_t largest = 0;
    for (const NamedStructure& s : all_structures()) {
        SCOPED_TRACE(s.label);
        const Structure& st = *s.structure;
        // Without this an empty structure of size 0 would pass, as the loop below would have
        // nothing to check.
        ASSERT_FALSE(st.fields.empty());
        largest = std::max(largest, st.fields.size());
        std::set<std::string> names;
        // The first byte not yet covered by a field. Starting at 0 forces the first field to sit
        // at the very beginning of the structure.
        std::uint32_t next = 0;
        for (const Field& f : st.fields) {
            SCOPED_TRACE(f.name);
            EXPECT_TRUE(names.insert(f.name).second) << "repeated field name";
            EXPECT_TRUE(is_table_name(f.name));
            // Comparing the two flags for inequality acts as an exclusive or: a field with both a
            // type and a size fails, and so does one with neither.
            EXPECT_NE(f.ty.has_value(), f.size.has_value()) << "needs exactly one of type and explicit size";
            if (f.ty) {
                EXPECT_TRUE(scalar_types.contains(*f.ty)) << *f.ty;
            }
            // A field of width 0 would leave the running offset unchanged and slip through the
            // tiling check, so it is ruled out separately.
            EXPECT_GT(f.byte_size(), 0u);
            if (f.byte_size() > 4) {
                EXPECT_FALSE(f.ty.has_value()) << "only opaque runs are wider than 4 bytes";
            }
            // One equality covers both faults: an offset above the expected one leaves a gap, one
            // below it overlaps the field before.
            EXPECT_EQ(f.offset, next) << "gap or overlap";
            next = f.offset + f.byte_size();
            // The field lookup finds this very field.
            auto found = st.field(f.name);
            ASSERT_TRUE(found.has_value());
            // Compares addresses rather than contents, so the lookup must return the element
            // stored in the table and not a copy or an equal field elsewhere.
            EXPECT_EQ(*found, &f);
        }
        // For example, the last field of glyph_entry starts at 11 and is 5 bytes wide, so it ends
        // at 16, the declared size. Bytes left over at the end would show up here and not in the
        // loop.
        EXPECT_EQ(next, st.size) << "fields do not end at the structure size";
    }
    EXPECT_EQ(largest, 17u);
}

TEST(FormatTable, OpaqueRunsAreTheTwelveKnownOnes) {
    std::map<std::string, std::uint32_t> opaque;  // label.field -> size
    std::size_t reserved_runs = 0;
    for (const NamedStructure& s : all_structures()) {
        for (const Field& f : s.structure->fields) {
            // A field with a type is a scalar and is skipped. That includes typed padding, such as
            // the u32 named reserved in file_header, so the counts below cover untyped runs alone.
            if (f.ty) continue;
            opaque[s.label + "." + f.name] = f.byte_size();
            if (f.name == "reserved") ++reserved_runs;
        }
    }
    // The size has to be checked before the lookups below, because operator[] on a map inserts an
    // entry for a missing key. Such an entry holds 0, so a misspelt or removed run still fails its
    // own comparison.
    EXPECT_EQ(opaque.size(), 12u);
    // Nine of the twelve are padding. The other three carry data: the params of command and the
    // two embedded lists, which are 32 bytes wide like the list_config structure itself.
    EXPECT_EQ(reserved_runs, 9u);
    EXPECT_EQ(opaque["QSB1/command.params"], 12u);
    EXPECT_EQ(opaque["QMD1/grid_config.list"], 32u);
    EXPECT_EQ(opaque["QMD1/message_list_config.list"], 32u);
    EXPECT_EQ(opaque["QRB1/vector_point.reserved"], 3u);
    EXPECT_EQ(opaque["QRB1/vector_morph_point.reserved"], 3u);
    EXPECT_EQ(opaque["QFB1/glyph_entry.reserved"], 5u);
}

// Gathers structure, enumeration, enum value, section and variant names into one list before
// checking them. Field names are left out because the tiling test already applies the same rule to
// them.
TEST(FormatTable, AllNamesAreShortLowerCaseIdentifiers) {
    std::vector<std::string> names;
    for (const NamedStructure& s : all_structures()) {
        // Drops the label up to and including the slash, so "QSB1/command" gives "command". The
        // prefix must go, as the capitals of a magic and the slash would break the naming rule.
        names.push_back(s.label.substr(s.label.find('/') + 1));
    }
    for (const auto& [label, enum_table] : all_enum_tables()) {
        for (const auto& [name, vals] : *enum_table) {
            names.push_back(name);
            for (const auto& [value_name, v] : vals) names.push_back(value_name);
        }
    }
    for (const FormatFamily& f : table().families) {
        for (const auto& [name, s] : f.sections) names.push_back(name);
        for (const auto& [name, v] : f.variants) names.push_back(name);
    }
    for (const std::string& name : names) EXPECT_TRUE(is_table_name(name)) << '"' << name << '"';
}

TEST(FormatTable, SectionTypeIdsAreUniqueWithinAFamily) {
    for (const FormatFamily& f : table().families) {
        // Declared inside the loop so that it starts empty for each family. Ids have to differ
        // within one family, while two families may use the same number.
        std::set<std::uint16_t> ids;
        for (const auto& [name, s] : f.sections) EXPECT_TRUE(ids.insert(s.type_id).second) << f.magic << " " << name;
    }
}

TEST(FormatTable, SectionTables) {
    using Sections = std::map<std::string, std::pair<std::uint16_t, bool>>;
    // Turns a family's sections into a sorted map from name to type id and required flag. The
    // comparisons below then cover complete sets, so an unexpected section fails as surely as a
    // wrong id or flag.
    auto sections_of = [](FamilyPosition p) {
        Sections out;
        for (const auto& [name, s] : fam(p).sections) out[name] = {s.type_id, s.required};
        return out;
    };
    EXPECT_EQ(sections_of(kFamilyQrb), (Sections{{"res_table", {257, true}}, {"res_data", {258, true}}}));
    EXPECT_EQ(sections_of(kFamilyQfb), (Sections{{"font_meta", {513, true}},
                                                 {"glyph_table", {514, true}},
                                                 {"cmap", {515, false}},
                                                 {"atlas_pages", {516, true}},
                                                 {"kern", {517, false}}}));
    EXPECT_TRUE(fam(kFamilyBundle).sections.empty());
    EXPECT_TRUE(fam(kFamilyRequirements).sections.empty());
    EXPECT_FALSE(fam(kFamilyBundle).sections.contains("manifest"));

    const Sections qmd = sections_of(kFamilyQmd);
    // The manifest is the one required section of this family. Making another one required is a
    // change of the table's contents that has to be repeated here.
    const Sections expected_qmd = {
        {"manifest", {1, true}},          {"components", {2, false}},
        {"properties", {3, false}},       {"range_configs", {16, false}},
        {"list_configs", {17, false}},    {"grid_configs", {18, false}},
        {"message_list_configs", {19, false}}, {"page_flow_configs", {20, false}},
        {"stack_view_configs", {21, false}},   {"drawer_configs", {22, false}},
        {"dropdown_configs", {23, false}},     {"item_offsets", {32, false}},
        {"string_data", {33, false}},     {"actions", {48, false}},
    };
    EXPECT_EQ(qmd, expected_qmd);
}

// Pins the sizes as plain numbers. The tiling test compares a structure only with itself, so
// widening a field and raising the size together would pass there and fail here.
TEST(FormatTable, StructureSizes) {
    struct Row {
        FamilyPosition position;
        const char* name;
        std::uint32_t size;
    };
    const std::vector<Row> rows = {
        {kFamilyQrb, "resource_entry", 40},      {kFamilyQrb, "anim_header", 12},
        {kFamilyQrb, "anim_frame", 20},          {kFamilyQrb, "anim_patch", 16},
        {kFamilyQrb, "vector_header", 8},        {kFamilyQrb, "vector_path", 12},
        {kFamilyQrb, "vector_point", 12},        {kFamilyQrb, "vector_morph_point", 20},
        {kFamilyQfb, "font_meta", 24},           {kFamilyQfb, "glyph_entry", 16},
        {kFamilyQfb, "cmap_entry", 6},           {kFamilyQfb, "atlas_page", 10},
        {kFamilyBundle, "bundle_entry", 24},     {kFamilyRequirements, "requirements", 48},
        {kFamilyQmd, "manifest", 24},            {kFamilyQmd, "component_descriptor", 16},
        {kFamilyQmd, "component_property", 24},  {kFamilyQmd, "action_descriptor", 8},
        {kFamilyQmd, "range_config", 8},         {kFamilyQmd, "list_config", 32},
        {kFamilyQmd, "grid_config", 48},         {kFamilyQmd, "message_list_config", 72},
        {kFamilyQmd, "page_flow_config", 20},    {kFamilyQmd, "stack_view_config", 20},
        {kFamilyQmd, "drawer_config", 16},       {kFamilyQmd, "dropdown_config", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(structure_of(row.position, row.name).size, row.size);
    }
    // value() throws when the lookup found nothing, so a missing common structure ends the test
    // instead of being read through an empty result.
    EXPECT_EQ(table().common_structure("file_header").value()->size, 32u);
    EXPECT_EQ(table().common_structure("section_directory_entry").value()->size, 16u);
}

TEST(FormatTable, FieldSpotChecks) {
    struct Row {
        const Structure* structure;
        const char* label;
        const char* field;
        std::uint32_t offset;
        std::uint32_t width;
        const char* ty;  // nullptr for an opaque run
    };
    // The common structures belong to no family, so they are fetched once here and the rows point
    // at them. The remaining rows take the address of what structure_of returns, which is either a
    // table entry or its static empty structure.
    const Structure& header = *table().common_structure("file_header").value();
    const Structure& dir = *table().common_structure("section_directory_entry").value();
    const std::vector<Row> rows = {
        {&header, "file_header", "magic", 0, 4, "u32"},
        {&header, "file_header", "version_minor", 6, 2, "u16"},
        {&header, "file_header", "total_size", 8, 4, "u32"},
        {&header, "file_header", "section_count", 16, 2, "u16"},
        {&header, "file_header", "target_profile_id", 20, 4, "u32"},
        {&header, "file_header", "reserved", 28, 4, "u32"},
        {&dir, "section_directory_entry", "flags", 2, 2, "u16"},
        {&dir, "section_directory_entry", "count", 12, 4, "u32"},
        {&structure_of(kFamilyQsb, "command"), "command", "params", 16, 12, nullptr},
        {&structure_of(kFamilyQrb, "resource_entry"), "resource_entry", "cache_policy", 7, 1, "u8"},
        {&structure_of(kFamilyQrb, "resource_entry"), "resource_entry", "aux", 32, 4, "u32"},
        {&structure_of(kFamilyQrb, "anim_header"), "anim_header", "max_patch_raw", 8, 4, "u32"},
        {&structure_of(kFamilyQrb, "anim_frame"), "anim_frame", "qoi_off", 12, 4, "u32"},
        {&structure_of(kFamilyQrb, "vector_point"), "vector_point", "tag", 8, 1, "u8"},
        {&structure_of(kFamilyQrb, "vector_morph_point"), "vector_morph_point", "end_x_q16", 12, 4, "i32"},
        {&structure_of(kFamilyQfb, "font_meta"), "font_meta", "descent", 4, 2, "i16"},
        {&structure_of(kFamilyQfb, "font_meta"), "font_meta", "atlas_format", 10, 1, "u8"},
        {&structure_of(kFamilyQfb, "glyph_entry"), "glyph_entry", "bearing_y", 9, 1, "i8"},
        {&structure_of(kFamilyQfb, "glyph_entry"), "glyph_entry", "reserved", 11, 5, nullptr},
        {&structure_of(kFamilyQfb, "cmap_entry"), "cmap_entry", "glyph_id", 4, 2, "u16"},
        {&structure_of(kFamilyBundle, "bundle_entry"), "bundle_entry", "name_hash", 16, 4, "u32"},
        {&structure_of(kFamilyQmd, "component_descriptor"), "component_descriptor", "property_count", 6, 1, "u8"},
        {&structure_of(kFamilyQmd, "component_property"), "component_property", "codec", 19, 1, "u8"},
        {&structure_of(kFamilyQmd, "list_config"), "list_config", "vis_slot", 12, 2, "u16"},
        {&structure_of(kFamilyQmd, "grid_config"), "grid_config", "columns", 32, 2, "u16"},
        {&structure_of(kFamilyQmd, "message_list_config"), "message_list_config", "incoming_color", 56, 4, "u32"},
        {&structure_of(kFamilyQmd, "page_flow_config"), "page_flow_config", "vis_slot_ref", 16, 2, "u16"},
        {&structure_of(kFamilyQmd, "stack_view_config"), "stack_view_config", "capacity", 15, 1, "u8"},
        {&structure_of(kFamilyQmd, "stack_view_config"), "stack_view_config", "transition_easing", 18, 1, "u8"},
        {&structure_of(kFamilyQmd, "drawer_config"), "drawer_config", "reserved", 12, 4, "u32"},
        {&structure_of(kFamilyQmd, "range_config"), "range_config", "max_value", 4, 4, "i32"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.label) + "." + row.field);
        auto f = row.structure->field(row.field);
        // Fatal because the lines below follow the result. It also catches a misspelt structure
        // name, since the empty structure that stands in for it has no fields.
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ((*f)->offset, row.offset);
        EXPECT_EQ((*f)->byte_size(), row.width);
        if (row.ty) {
            // Wrapping the expected name in an optional makes this a comparison of text, and it
            // fails too when the field has no type at all.
            EXPECT_EQ((*f)->ty, std::optional<std::string>(row.ty));
        } else {
            EXPECT_FALSE((*f)->ty.has_value());
        }
    }
}

TEST(FormatTable, RequirementsCapacityFieldsInOrder) {
    // Eleven capacities: eight 16-bit ones, then three 32-bit ones, back to back from offset 8.
    const std::vector<const char*> capacities = {
        "scene_count",         "list_count",          "list_max_slots",       "list_text_slots",
        "text_slots",          "dynamic_image_slots", "component_instances",  "stack_view_max_depth",
        "glyph_run_slots",     "instance_states_per_slot", "asset_anims"};
    const Structure& req = structure_of(kFamilyRequirements, "requirements");
    // The running offset is the expected position of the next capacity. Eight fields of 2 bytes
    // take it from 8 to 24, and three of 4 bytes from 24 to 36.
    std::uint32_t offset = 8;
    for (std::size_t i = 0; i < capacities.size(); ++i) {
        SCOPED_TRACE(capacities[i]);
        auto f = req.field(capacities[i]);
        ASSERT_TRUE(f.has_value());
        // The width follows from the position in the list, so the order of the names matters:
        // moving a 32-bit capacity among the first eight would expect the wrong width and shift
        // what follows.
        const std::uint32_t width = i < 8 ? 2 : 4;
        EXPECT_EQ((*f)->offset, offset);
        EXPECT_EQ((*f)->byte_size(), width);
        offset += width;
    }
    // Ties the end of the capacities to the field after them, so reserved2 must begin at 36. A
    // capacity inserted between the two would break this even if the eleven listed ones stayed in
    // place.
    EXPECT_EQ(offset, req.field("reserved2").value()->offset);
}

TEST(FormatTable, EnumCodeSpotChecks) {
    struct Row {
        const EnumTable* enums;
        const char* enum_name;
        const char* value;
        std::uint32_t code;
    };
    const EnumTable& common = table().common_enums;
    const std::vector<Row> rows = {
        {&common, "alpha_mode", "opaque", 0},
        {&common, "alpha_mode", "a8_plane", 3},
        {&common, "codec", "rle16", 1},
        {&common, "codec", "anim_qoi", 6},
        {&common, "codec", "rle32", 9},
        {&common, "codec", "vector", 10},
        {&common, "header_flag", "debug", 1},
        {&common, "pixel_format", "rgb565", 0},
        {&common, "pixel_format", "argb8888", 2},
        {&common, "pixel_format", "rgb565_a8", 7},
        {&common, "section_flag", "required", 1},
        {&fam(kFamilyQrb).enums, "cache_policy", "mmap_direct", 0},
        {&fam(kFamilyQrb).enums, "cache_policy", "preload", 2},
        {&fam(kFamilyQrb).enums, "anim_flag", "jpeg_frames", 4},
        {&fam(kFamilyQrb).enums, "anim_flag", "external_delta", 8},
        {&fam(kFamilyQfb).enums, "atlas_format", "a8", 0},
        {&fam(kFamilyQfb).enums, "atlas_format", "a4", 1},
        {&fam(kFamilyBundle).enums, "layout", "member_alignment", 64},
        {&fam(kFamilyRequirements).enums, "requirements_version", "legacy", 1},
        {&fam(kFamilyRequirements).enums, "requirements_version", "extended_capacity", 2},
        {&fam(kFamilyRequirements).enums, "requirements_version", "content_capacity", 3},
        {&fam(kFamilyQmd).enums, "runtime_abi", "minor", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.enum_name) + "." + row.value);
        // Both the enumeration and the value are confirmed before at() is called, so a name
        // missing from the table is reported as a failed check under the row's trace.
        ASSERT_TRUE(row.enums->contains(row.enum_name));
        const EnumValues& values = row.enums->at(row.enum_name);
        ASSERT_TRUE(values.contains(row.value));
        EXPECT_EQ(values.at(row.value), row.code);
    }
    // The rows above sample just some of the values, so the sizes guard the rest against additions
    // and removals in these three enumerations.
    EXPECT_EQ(common.at("codec").size(), 11u);
    EXPECT_EQ(common.at("pixel_format").size(), 8u);
    EXPECT_EQ(common.at("alpha_mode").size(), 4u);
}

TEST(FormatTable, DenseCharacterMapRange) {
    const FormatFamily& qfb = fam(kFamilyQfb);
    const std::uint32_t first = qfb.enum_value("cmap", "ascii_first").value();
    const std::uint32_t count = qfb.enum_value("cmap", "ascii_count").value();
    const std::uint32_t last = qfb.enum_value("cmap", "ascii_last").value();
    EXPECT_EQ(first, 0x20u);
    EXPECT_EQ(last, 0x7Eu);
    // The table stores first, last and count as separate values, so they have to be changed
    // together. Here 0x7E - 0x20 + 1 is 126 - 32 + 1 = 95, and 95 ids of 2 bytes make the 190
    // bytes below.
    EXPECT_EQ(last - first + 1, count);
    // The dense table of u16 glyph ids alone fills a 190-byte section.
    EXPECT_EQ(count * structure_of(kFamilyQfb, "cmap_entry").field("glyph_id").value()->byte_size(), 190u);
}

TEST(FormatTable, MemberKindsNameTheMemberFamilies) {
    const EnumValues& kinds = fam(kFamilyBundle).enums.at("member_kind");
    // Maps the name of a kind to its code and to the position of the family it stands for. The
    // link to the family exists only in this list; the table itself supplies the code.
    const std::map<std::string, std::pair<std::uint32_t, FamilyPosition>> expected = {
        {"qsb", {1, kFamilyQsb}},
        {"qrb", {2, kFamilyQrb}},
        {"qfb", {3, kFamilyQfb}},
        {"qmd", {4, kFamilyQmd}},
        {"requirements", {5, kFamilyRequirements}},
    };
    // Equal sizes, together with the contains check in the loop, mean the table has these five
    // kinds and no others.
    ASSERT_EQ(kinds.size(), expected.size());
    std::set<std::string> magics;
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(kinds.contains(name));
        EXPECT_EQ(kinds.at(name), want.first);
        EXPECT_NE(kinds.at(name), 0u);
        // A set drops repeats, so two kinds leading to the same magic would leave fewer entries
        // than there are kinds.
        magics.insert(fam(want.second).magic);
    }
    // Each kind names a different member family, none of them the bundle itself.
    EXPECT_EQ(magics.size(), expected.size());
    EXPECT_FALSE(magics.contains("QENB"));
}

}  // namespace
}  // namespace qenc::format
