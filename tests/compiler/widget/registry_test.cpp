/*
 * Checks the widget registry against expected tables, against WidgetSpec objects put together by
 * hand, and against rules that hold across the whole registry. The tables are compared by position
 * or by name, so adding, removing or reordering a kind or a field means editing them here. Several
 * tests compare FieldSpec addresses instead of contents, because all_fields(), field_map(),
 * field() and field_for() must hand out the same objects. The registry is shared by the tests and
 * only read; tests that need to change a kind build their own WidgetSpec.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "widget/groups.hpp"
#include "widget/registry.hpp"

namespace qenc::widget {
namespace {

// ---- the kinds, in registry order ----------------------------------------

struct KindRow {
    std::string_view name;
    // Counts distinct names: a field shadowed by an earlier group adds nothing, because
    // all_fields() keeps one entry per name.
    std::size_t all_fields;
    bool composite;
    bool events;
    // Reads "composite" exactly in the rows whose composite flag is true, since that flag
    // overrides the category looked up by name.
    std::string_view schema_kind;
};

// The row index is the registry index, so a new kind needs its row at the same position, not at
// the end by default. Only glass has events off, which agrees with the field_for row below that
// finds no "events" field on it.
constexpr KindRow kKinds[] = {
    {"container", 97, false, true, "structural"},
    {"label", 96, false, true, "content"},
    {"button", 105, false, true, "content"},
    {"image", 97, false, true, "content"},
    {"rect", 96, false, true, "visual"},
    {"shape", 96, false, true, "visual"},
    {"progress", 98, false, true, "visual"},
    {"chart", 100, false, true, "visual"},
    {"slider", 101, false, true, "value"},
    {"arc", 102, false, true, "value"},
    {"needle", 97, false, true, "visual"},
    {"spinner", 96, false, true, "visual"},
    {"effect", 29, false, true, "visual"},
    {"charging_orb", 30, false, true, "visual"},
    {"carousel", 26, false, true, "data"},
    {"flip_card", 25, false, true, "content"},
    {"glass", 15, false, false, "visual"},
    {"toggle", 98, false, true, "boolean"},
    {"checkbox", 95, false, true, "boolean"},
    {"radio", 95, false, true, "boolean"},
    {"clock", 102, false, true, "visual"},
    {"page_flow", 109, false, true, "structural"},
    {"stackview", 102, false, true, "structural"},
    {"drawer", 98, false, true, "structural"},
    {"layer", 98, false, true, "structural"},
    {"tabview", 25, true, true, "composite"},
    {"dropdown", 26, true, true, "composite"},
    {"msgbox", 21, true, true, "composite"},
    {"table", 19, true, true, "composite"},
    {"keyboard", 36, true, true, "composite"},
    {"list", 103, false, true, "data"},
    {"wheel", 104, false, true, "data"},
    {"grid", 100, false, true, "data"},
    {"message_list", 31, true, true, "composite"},
};

TEST(RegistryKinds, OrderCountsFlagsAndCategories) {
    const auto& kinds = registry();
    // Fatal on purpose: the loop indexes kKinds by registry position, and a longer registry would
    // read past the end of the table.
    ASSERT_EQ(kinds.size(), std::size(kKinds));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const KindRow& row = kKinds[i];
        const WidgetSpec& spec = kinds[i];
        // The trace shows the expected name, so after a shift in order the message still says
        // which table row failed.
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(spec.name, row.name);
        EXPECT_EQ(spec.all_fields().size(), row.all_fields);
        EXPECT_EQ(spec.composite, row.composite);
        EXPECT_EQ(spec.events, row.events);
        EXPECT_EQ(spec.schema_kind(), row.schema_kind);
        EXPECT_FALSE(spec.description.empty());
    }
}

TEST(RegistryKinds, BuiltOnceAndSharedByReference) {
    // Compares addresses, not contents. Other tests keep pointers to specs and fields taken from
    // separate registry() calls, which works only if each call returns the same object.
    EXPECT_EQ(&registry(), &registry());
    // A fresh build yields the same kinds in the same order.
    const auto fresh = build_registry();
    // Must stop the test on a mismatch, because the loop uses one index for both registries.
    ASSERT_EQ(fresh.size(), registry().size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(fresh[i].name, registry()[i].name);
        EXPECT_EQ(fresh[i].all_fields().size(), registry()[i].all_fields().size());
    }
}

TEST(RegistryKinds, AllFieldsFollowGroupOrderThenOwnFields) {
    const WidgetSpec* button = nullptr;
    const WidgetSpec* image = nullptr;
    const WidgetSpec* arc = nullptr;
    for (const WidgetSpec& s : registry()) {
        if (s.name == "button") button = &s;
        if (s.name == "image") image = &s;
        if (s.name == "arc") arc = &s;
    }
    // The pointers stay null when a kind is not found by its exact name, and each is dereferenced
    // below, so the test ends here in that case.
    ASSERT_TRUE(button && image && arc);
    auto index_of = [](const WidgetSpec& s, std::string_view name) {
        const auto all = s.all_fields();
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The cast gives both return statements the type std::ptrdiff_t; a lambda without a
            // declared return type does not compile when its returns deduce different types.
            if (all[i]->name == name) return static_cast<std::ptrdiff_t>(i);
        }
        return std::ptrdiff_t{-1};
    };
    // button: TEXT before BG_OPACITY; image: IMAGE before TEXT.
    EXPECT_LT(index_of(*button, "input"), index_of(*button, "bg_opacity"));
    // The two kinds list the same sort of groups in opposite orders, so this pair of checks would
    // catch a registry that sorted groups instead of keeping each kind's own order.
    EXPECT_LT(index_of(*image, "max_scale"), index_of(*image, "text_line_space"));
    // The first fields are COMMON in declared order; own fields come last.
    const auto arc_fields = arc->all_fields();
    EXPECT_EQ(arc_fields.front()->name, "type");
    EXPECT_EQ(arc_fields[1]->name, "parent");
    EXPECT_EQ(arc_fields.back()->name, "interactive");
    // Together with the check on back() this fixes the tail of the arc: thickness, then
    // interactive. A group appended after the kind's own fields would push both of them forward.
    EXPECT_EQ(arc_fields[arc_fields.size() - 2]->name, "thickness");
}

// ---- field_for ------------------------------------------------------------

struct LookupRow {
    std::string_view type;
    std::string_view field;
    bool found;
    // Selects which one of the three values below is compared. The others keep their initial
    // values and are ignored, and a row with found set to false ignores the tag as well.
    FieldDefault::Tag tag = FieldDefault::Tag::None;
    std::string_view str = {};
    std::int64_t integer = 0;
    bool boolean = false;
};

// GoogleTest finds this overload through the namespace of LookupRow and uses it to describe the
// parameter, so a failing row appears as "label"."fg_color" and not as a dump of bytes. It has to
// stay in the same namespace as the struct.
void PrintTo(const LookupRow& row, std::ostream* os) { *os << '"' << row.type << "\".\"" << row.field << '"'; }

using Tag = FieldDefault::Tag;

class FieldForTest : public testing::TestWithParam<LookupRow> {};

// Runs once per table row. A missing field is reported by a null pointer; a found one is checked
// for its name, then the tag of its default, then the single value that belongs to that tag.
TEST_P(FieldForTest, FindsFieldWithKindSpecificDefault) {
    const LookupRow& row = GetParam();
    const FieldSpec* f = field_for(row.type, row.field);
    if (!row.found) {
        EXPECT_EQ(f, nullptr);
        // Leaves before the checks below, which dereference the pointer.
        return;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, row.field);
    EXPECT_EQ(f->default_value.tag, row.tag);
    // Switches on the expected tag, not the actual one, so the value compared is the one the row
    // supplies. Tag::None has no value to compare and falls to the default branch.
    switch (row.tag) {
        case Tag::String: EXPECT_EQ(f->default_value.string, row.str); break;
        case Tag::Integer: EXPECT_EQ(f->default_value.integer, row.integer); break;
        case Tag::Boolean: EXPECT_EQ(f->default_value.boolean, row.boolean); break;
        default: break;
    }
}

// The same field name may carry a different default in each kind: fg_color is "#FFFFFF" on label,
// "#22c55e" on toggle and absent on button. Values are positional, so a Boolean row passes {} and
// 0 to step over the string and the integer. The rows with changed case or added spaces show that
// both names are matched exactly, without trimming or folding.
INSTANTIATE_TEST_SUITE_P(
    Registry, FieldForTest,
    testing::Values(
        LookupRow{"label", "fg_color", true, Tag::String, "#FFFFFF"},
        LookupRow{"button", "fg_color", true, Tag::None},
        LookupRow{"toggle", "fg_color", true, Tag::String, "#22c55e"},
        LookupRow{"toggle", "bg_color", true, Tag::String, "#3f3f46"},
        LookupRow{"shape", "bg_color", true, Tag::None},
        LookupRow{"checkbox", "fg_color", true, Tag::String, "#50B878"},
        LookupRow{"radio", "fg_color", true, Tag::String, "#55A0E8"},
        LookupRow{"wheel", "snap_to_item", true, Tag::Boolean, {}, 0, true},
        LookupRow{"list", "snap_to_item", true, Tag::Boolean, {}, 0, false},
        LookupRow{"page_flow", "snap_to_item", true, Tag::Boolean, {}, 0, false},
        LookupRow{"grid", "item_count", true, Tag::Integer, {}, 0},
        LookupRow{"list", "item_count", true, Tag::None},
        LookupRow{"label", "parent", true, Tag::Integer, {}, -1},
        LookupRow{"msgbox", "parent", true, Tag::Integer, {}, -1},
        LookupRow{"arc", "interactive", true, Tag::Boolean, {}, 0, true},
        LookupRow{"arc", "start_angle", true, Tag::Integer, {}, 135},
        LookupRow{"drawer", "edge", true, Tag::String, "top"},
        LookupRow{"Label", "fg_color", false},
        LookupRow{" label", "fg_color", false},
        LookupRow{"label ", "fg_color", false},
        LookupRow{"", "type", false},
        LookupRow{"label", "no_such_field", false},
        LookupRow{"label", "FG_COLOR", false},
        LookupRow{"tabview", "layout", false},
        LookupRow{"msgbox", "x", false},
        LookupRow{"msgbox", "y", false},
        LookupRow{"glass", "events", false},
        LookupRow{"container", "image_opacity", false}));

// ---- all_fields / field_map / schema_kind on hand-made kinds -----------------

constexpr std::array kGroupA{
    field(FieldKind::Int, "b", "first b").def_int(1),
    field(FieldKind::Int, "a", "a"),
};
// Declares "b" again with another doc text and another default, so a test can tell which of the
// two declarations was kept.
constexpr std::array kGroupB{
    field(FieldKind::Int, "b", "second b").def_int(2),
    field(FieldKind::Bool, "c", "c"),
};

// Groups are read in order, then the kind's own fields. kGroupA gives b and a; from kGroupB the
// second b is dropped and c is added; of the own fields a is dropped and d is added. The result is
// b, a, c, d.
TEST(WidgetSpecModel, FirstDeclarationOfANameWins) {
    WidgetSpec spec;
    spec.name = "made_up";
    spec.groups = {kGroupA, kGroupB};
    spec.fields = {field(FieldKind::Int, "a", "own a"), field(FieldKind::Int, "d", "own d")};
    const auto all = spec.all_fields();
    std::vector<std::string_view> names;
    for (const FieldSpec* f : all) names.push_back(f->name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"b", "a", "c", "d"}));
    EXPECT_EQ(all[0]->doc, "first b");
    EXPECT_EQ(all[1]->doc, "a");

    // The map holds the same winners as all_fields(), but iterates by name, so a now comes before
    // b.
    const auto map = spec.field_map();
    std::vector<std::string_view> keys;
    for (const auto& [k, v] : map) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"a", "b", "c", "d"}));
    // The value 1 comes from kGroupA; a map that let later entries overwrite earlier ones would
    // give 2.
    EXPECT_EQ(map.at("b")->default_value.integer, 1);
}

// One spec is changed between the calls, so schema_kind() has to work from the current flag and
// name and may not remember an earlier answer. "arc" gives "value" until composite is set, and
// "Arc" falls through to "widget" because the name is matched with its case.
TEST(WidgetSpecModel, SchemaKindPrefersCompositeThenNameThenFallback) {
    WidgetSpec spec;
    spec.name = "arc";
    EXPECT_EQ(spec.schema_kind(), "value");
    spec.composite = true;
    EXPECT_EQ(spec.schema_kind(), "composite");
    spec.composite = false;
    spec.name = "Arc";
    EXPECT_EQ(spec.schema_kind(), "widget");
    spec.name = "";
    EXPECT_EQ(spec.schema_kind(), "widget");
}

TEST(WidgetSpecModel, FieldMapOfEveryKindIsSortedAndMatchesAllFields) {
    for (const WidgetSpec& spec : registry()) {
        SCOPED_TRACE(std::string(spec.name));
        const auto all = spec.all_fields();
        const auto map = spec.field_map();
        // With the lookup of every field below, equal sizes mean that all_fields() holds no name
        // twice and that the map has no extra entries.
        ASSERT_EQ(map.size(), all.size());
        EXPECT_TRUE(std::is_sorted(map.begin(), map.end(),
                                   [](const auto& l, const auto& r) { return l.first < r.first; }));
        // Compares pointers: the map must refer to the very FieldSpec that all_fields() lists, not
        // to an equal copy or to a shadowed declaration of the same name.
        for (const FieldSpec* f : all) EXPECT_EQ(map.at(f->name), f);
    }
}

// The indexes behind the lookups: built once per kind, and a copied kind
// finds its own fields, not the ones of the kind it was copied from.
TEST(WidgetSpecModel, LookupsOfACopyFindTheCopysFields) {
    WidgetSpec spec;
    spec.name = "made_up";
    spec.groups = {kGroupA};
    spec.fields = {field(FieldKind::Int, "own", "own")};
    ASSERT_EQ(spec.field("own"), &spec.fields[0]);  // indexes the original
    // The copy is taken after a lookup on the original has run. If the copy kept using an index
    // built for the original, the next checks would get pointers into spec.fields instead of
    // copy.fields.
    const WidgetSpec copy = spec;
    EXPECT_EQ(copy.field("own"), &copy.fields[0]);
    EXPECT_EQ(copy.field_map().at("own"), &copy.fields[0]);
    // Own fields are copied with the kind, but groups are only referred to, so a group field keeps
    // its address in kGroupA whichever spec is asked.
    EXPECT_EQ(copy.field("a"), &kGroupA[1]);
    EXPECT_EQ(copy.field("missing"), nullptr);
    // Repeated calls return the same map object, so references and iterators taken from one call
    // can be used with the next.
    EXPECT_EQ(&copy.field_map(), &copy.field_map());
}

TEST(WidgetSpecModel, EveryKindAndFieldIsFoundByExactName) {
    for (const WidgetSpec& spec : registry()) {
        SCOPED_TRACE(std::string(spec.name));
        // Checks the address, so kind_for() has to return the registry's own entry; an equal spec
        // from a fresh build would fail.
        EXPECT_EQ(kind_for(spec.name), &spec);
        for (const FieldSpec* f : spec.all_fields()) {
            EXPECT_EQ(spec.field(f->name), f);
            EXPECT_EQ(field_for(spec.name, f->name), f);
        }
    }
    // "widget" is the fallback category of schema_kind(), not a kind, and must not be found as
    // one.
    for (std::string_view unknown : {"Label", "label ", "", "widget"}) EXPECT_EQ(kind_for(unknown), nullptr);
}

// ---- declaration invariants over every declared field ------------------------

// Every FieldSpec a kind declares, shadowed ones included.
std::vector<const FieldSpec*> declared_fields(const WidgetSpec& spec) {
    std::vector<const FieldSpec*> out;
    for (const FieldGroup& g : spec.groups) {
        // The pointers lead into the group's array and, below, into spec.fields. They are valid
        // only while the spec lives and its field list is unchanged, so a temporary spec must not
        // be passed.
        for (const FieldSpec& f : g) out.push_back(&f);
    }
    for (const FieldSpec& f : spec.fields) out.push_back(&f);
    return out;
}

// Goes over the declarations themselves and not all_fields(), so a field hidden by an earlier
// group has to follow the same rules as a visible one.
TEST(FieldDeclarations, BoundsChoicesAndDefaultsMatchTheKind) {
    for (const WidgetSpec& spec : registry()) {
        for (const FieldSpec* f : declared_fields(spec)) {
            SCOPED_TRACE(std::string(spec.name) + "." + std::string(f->name));
            EXPECT_FALSE(f->name.empty());
            EXPECT_FALSE(f->doc.empty());
            // Bounds come in pairs, integer ones only on int fields, float
            // ones only on number fields, never both.
            EXPECT_EQ(f->int_min.has_value(), f->int_max.has_value());
            EXPECT_EQ(f->float_min.has_value(), f->float_max.has_value());
            if (f->int_min) {
                EXPECT_EQ(f->kind, FieldKind::Int);
                EXPECT_LE(*f->int_min, *f->int_max);
            }
            if (f->float_min) {
                EXPECT_EQ(f->kind, FieldKind::Number);
                EXPECT_LE(*f->float_min, *f->float_max);
            }
            // The unbounded ints: a ranged widget's `value` (bounded by the
            // object's own min..max) and the chart's business range.
            const bool unbounded_int =
                f->name == "value" || (spec.name == "chart" && (f->name == "min" || f->name == "max"));
            // An int field needs bounds unless it is one of the exceptions named above, so a new
            // unbounded int field fails here until it is added to that condition.
            if (f->kind == FieldKind::Int && !unbounded_int) {
                EXPECT_TRUE(f->int_min.has_value());
            }
            if (f->kind == FieldKind::Number) {
                EXPECT_TRUE(f->float_min.has_value());
            }
            // Exactly the enum fields carry a non-empty choice list.
            EXPECT_EQ(f->choices.has_value(), f->kind == FieldKind::Enum);
            if (f->choices) {
                EXPECT_FALSE(f->choices->empty());
            }

            const FieldDefault& d = f->default_value;
            // Each kind of default is allowed only on the field kinds that can hold it, and a
            // numeric default also has to lie within the bounds.
            switch (d.tag) {
                case Tag::None: break;
                case Tag::Boolean: EXPECT_EQ(f->kind, FieldKind::Bool); break;
                case Tag::Integer:
                    EXPECT_EQ(f->kind, FieldKind::Int);
                    // The unbounded ints have no range to test against. Bounds are inclusive:
                    // parent defaults to -1, which is also its lower bound.
                    if (f->int_min) {
                        EXPECT_GE(d.integer, *f->int_min);
                        EXPECT_LE(d.integer, *f->int_max);
                    }
                    break;
                case Tag::Float:
                    EXPECT_EQ(f->kind, FieldKind::Number);
                    if (f->float_min) {
                        EXPECT_GE(d.number, *f->float_min);
                        EXPECT_LE(d.number, *f->float_max);
                    }
                    break;
                case Tag::String:
                    if (f->kind == FieldKind::Enum) {
                        // The default of an enum has to be one of its own choices, spelled in the
                        // same way.
                        EXPECT_NE(std::find(f->choices->begin(), f->choices->end(), d.string),
                                  f->choices->end());
                    } else {
                        EXPECT_TRUE(f->kind == FieldKind::Color || f->kind == FieldKind::String ||
                                    f->kind == FieldKind::Identifier || f->kind == FieldKind::Path);
                    }
                    break;
            }
            // Only parent, x and y are both required and defaulted.
            if (f->required && d.tag != Tag::None) {
                EXPECT_TRUE(f->name == "parent" || f->name == "x" || f->name == "y");
            }
        }
    }
}

TEST(FieldDeclarations, ParentXAndYAreRequiredWithDefaultsWhereverDeclared) {
    for (const WidgetSpec& spec : registry()) {
        const auto map = spec.field_map();
        for (std::string_view name : {"parent", "x", "y"}) {
            const auto it = map.find(name);
            // Not each kind declares all three names; msgbox, for example, has parent but neither
            // x nor y.
            if (it == map.end()) continue;
            SCOPED_TRACE(std::string(spec.name) + "." + std::string(name));
            EXPECT_TRUE(it->second->required);
            EXPECT_EQ(it->second->default_value.tag, Tag::Integer);
        }
    }
}

// ---- variants and spot values of the groups -----------------------------------

struct VariantRow {
    const FieldGroup* variant;
    const FieldGroup* base;
    // The one field whose default may differ from the base; the value below is the default
    // expected in the variant.
    std::string_view changed;
    std::string_view value;
};

TEST(FieldGroups, VariantsDifferFromTheirBaseInOneDefaultOnly) {
    const VariantRow rows[] = {
        {&LABEL_FOREGROUND_FIELDS, &FOREGROUND_FIELDS, "fg_color", "#FFFFFF"},
        {&TOGGLE_FOREGROUND_FIELDS, &FOREGROUND_FIELDS, "fg_color", "#22c55e"},
        {&TOGGLE_BACKGROUND_FIELDS, &BACKGROUND_FIELDS, "bg_color", "#3f3f46"},
        {&CHECKBOX_FOREGROUND_FIELDS, &FOREGROUND_FIELDS, "fg_color", "#50B878"},
        {&RADIO_FOREGROUND_FIELDS, &FOREGROUND_FIELDS, "fg_color", "#55A0E8"},
    };
    for (const VariantRow& row : rows) {
        // Traces the value because "fg_color" alone would not tell the rows apart.
        SCOPED_TRACE(std::string(row.value));
        // The groups are compared index by index, so equal length is needed before the loop, and
        // equal names inside it prove equal order.
        ASSERT_EQ(row.variant->size(), row.base->size());
        for (std::size_t i = 0; i < row.base->size(); ++i) {
            const FieldSpec& v = (*row.variant)[i];
            const FieldSpec& b = (*row.base)[i];
            EXPECT_EQ(v.name, b.name);
            EXPECT_EQ(v.doc, b.doc);
            EXPECT_EQ(v.kind, b.kind);
            EXPECT_EQ(v.int_min, b.int_min);
            EXPECT_EQ(v.int_max, b.int_max);
            EXPECT_EQ(v.required, b.required);
            EXPECT_EQ(v.dynamic, b.dynamic);
            // Compares only whether a choice list is present, not what it contains.
            EXPECT_EQ(v.choices.has_value(), b.choices.has_value());
            if (v.name == row.changed) {
                EXPECT_EQ(v.default_value.tag, Tag::String);
                EXPECT_EQ(v.default_value.string, row.value);
            } else {
                EXPECT_EQ(v.default_value.tag, b.default_value.tag);
                EXPECT_EQ(v.default_value.string, b.default_value.string);
                EXPECT_EQ(v.default_value.integer, b.default_value.integer);
            }
        }
    }
}

TEST(FieldGroups, MsgboxCommonIsCommonWithoutXAndY) {
    std::vector<std::string_view> names;
    for (const FieldSpec& f : MSGBOX_COMMON_FIELDS) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"type", "parent", "parent_name", "w", "h", "name"}));
    // Looks up each counterpart by name, since leaving out x and y shifts the positions of the
    // fields after them.
    for (const FieldSpec& f : MSGBOX_COMMON_FIELDS) {
        const auto it = std::find_if(COMMON_FIELDS.begin(), COMMON_FIELDS.end(),
                                     [&](const FieldSpec& c) { return c.name == f.name; });
        ASSERT_NE(it, COMMON_FIELDS.end());
        EXPECT_EQ(f.doc, it->doc);
        EXPECT_EQ(f.int_min, it->int_min);
        EXPECT_EQ(f.required, it->required);
        EXPECT_EQ(f.dynamic, it->dynamic);
    }
}

// Returns a reference to the element in the group's array. Passing the group by value is fine
// because a FieldGroup only refers to its fields.
const FieldSpec& in_group(FieldGroup group, std::string_view name) {
    for (const FieldSpec& f : group) {
        if (f.name == name) return f;
    }
    ADD_FAILURE() << "no field " << name;
    // A function that returns a reference needs an object even when the name is missing. The
    // failure is already recorded, and the static object outlives the call, so the caller can go
    // on reading it.
    static const FieldSpec none{};
    return none;
}

TEST(FieldGroups, WideIntegerBoundsAreKept) {
    struct Row {
        FieldGroup group;
        std::string_view name;
        // 64 bits are needed here: the upper bound 4294967295 of item_count does not fit a signed
        // 32-bit integer.
        std::int64_t lo, hi;
    };
    const Row rows[] = {
        {VALUE_FIELDS, "min", -2147483648LL, 2147483647LL},
        {VALUE_FIELDS, "max", -2147483648LL, 2147483647LL},
        {ROW_TEMPLATE_FIELDS, "item_count", 0, 4294967295LL},
        {COMMON_FIELDS, "parent", -1, 65534},
    };
    for (const Row& r : rows) {
        const FieldSpec& f = in_group(r.group, r.name);
        // The field's bound is an optional compared with a plain value, so a missing bound fails
        // as well as a wrong one.
        EXPECT_EQ(f.int_min, r.lo) << r.name;
        EXPECT_EQ(f.int_max, r.hi) << r.name;
    }
    // Reads the bound through the grid kind, whose item_count has a default of 0 where list has
    // none; that difference must not cost it the wide bound.
    EXPECT_EQ(field_for("grid", "item_count")->int_max, 4294967295LL);
    EXPECT_FALSE(in_group(VALUE_FIELDS, "value").int_min.has_value());
}

TEST(FieldGroups, ImageNumberFieldsHaveFloatBoundsAndDefaults) {
    struct Row {
        std::string_view name;
        double lo, hi;
        // Empty means that the field must have no default at all, which is not the same as a
        // default of 0.
        std::optional<double> def;
    };
    const Row rows[] = {
        {"store_scale", 0.05, 1.0, std::nullopt}, {"position_x", 0.0, 1.0, 0.5},
        {"position_y", 0.0, 1.0, 0.5},             {"scale", 0.0625, 16.0, 1.0},
        {"min_scale", 0.0625, 16.0, 0.5},          {"max_scale", 0.0625, 16.0, 4.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name));
        const FieldSpec& f = in_group(IMAGE_FIELDS, r.name);
        EXPECT_EQ(f.kind, FieldKind::Number);
        // Compared without tolerance. 0.05 has no exact binary form, so a bound that had passed
        // through a float on its way would no longer be equal.
        EXPECT_EQ(f.float_min, r.lo);
        EXPECT_EQ(f.float_max, r.hi);
        if (r.def) {
            EXPECT_EQ(f.default_value.tag, Tag::Float);
            EXPECT_EQ(f.default_value.number, *r.def);
        } else {
            EXPECT_EQ(f.default_value.tag, Tag::None);
        }
    }
}

TEST(FieldGroups, CodecAndCachePolicyChoiceLists) {
    const FieldSpec& codec = in_group(IMAGE_FIELDS, "codec");
    ASSERT_TRUE(codec.choices.has_value());
    // Comparing whole vectors fixes the order of the choices as well as their spelling.
    EXPECT_EQ(std::vector<std::string_view>(codec.choices->begin(), codec.choices->end()),
              (std::vector<std::string_view>{"raw", "lossless", "jpeg", "auto", "speed", "size",
                                             "store", "qoi", "rle16", "rle16_a8", "rle32", "default",
                                             "hardware_jpeg"}));
    const FieldSpec& cache = in_group(IMAGE_FIELDS, "cache_policy");
    ASSERT_TRUE(cache.choices.has_value());
    EXPECT_EQ(std::vector<std::string_view>(cache.choices->begin(), cache.choices->end()),
              (std::vector<std::string_view>{"mmap_direct", "mmap", "decode_lru", "lru", "preload"}));
}

TEST(FieldKinds, NamesInCodeOrder) {
    const std::string_view names[] = {"bool",   "color",      "enum",          "identifier", "int",
                                      "int_list", "number",   "number_list",   "path",       "string",
                                      "string_list", "string_matrix", "action_list", "chart_series"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        // The index is cast straight to the enum, so the names above have to follow the numeric
        // order of FieldKind, from "bool" at 0 to "chart_series" at 13. An enumerator inserted in
        // the middle shifts every later name.
        EXPECT_EQ(field_kind_name(static_cast<FieldKind>(i)), names[i]);
    }
}

// Three aliases map to "rect" and the other names tried come back unchanged, including "Rectangle"
// with a capital and the empty string. A returned name is therefore no proof that such a kind
// exists.
TEST(RegisteredKindName, MapsTheRectangleAliases) {
    EXPECT_EQ(registered_kind_name("rectangle"), "rect");
    EXPECT_EQ(registered_kind_name("fill_rect"), "rect");
    EXPECT_EQ(registered_kind_name("round_rect"), "rect");
    EXPECT_EQ(registered_kind_name("rect"), "rect");
    EXPECT_EQ(registered_kind_name("Rectangle"), "Rectangle");
    EXPECT_EQ(registered_kind_name(""), "");
}

}  // namespace
}  // namespace qenc::widget
