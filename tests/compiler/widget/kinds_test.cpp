/*
 * Pins the declarations of sixteen widget kinds by calling their builder functions and comparing
 * the returned specs with tables written out by hand. The tests look at a spec in two ways: its
 * own fields, through own_field and own_names, and the full set including the shared groups,
 * through all_fields and field_map. Most tables carry a builder pointer beside the expected
 * values, so a spec is built afresh for each row and no state passes between tests. Counts and
 * general rules come first, then single fields with their exact bounds and defaults, then order,
 * shared declarations and absent names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "widget/kinds/spec_helpers.hpp"
#include "widget/kinds/specs.hpp"
#include "widget/registry.hpp"

namespace qenc::widget {
namespace {

using widget::FieldDefault;
using widget::FieldKind;
using widget::FieldSpec;
using widget::WidgetSpec;
using Builder = WidgetSpec (*)();

// Searches only the fields the kind declares itself, so a field that comes from a shared group
// gives nullptr. The result points into spec.fields and is valid only while that spec lives, which
// is why callers keep the spec in a named local.
const FieldSpec* own_field(const WidgetSpec& spec, std::string_view name) {
    for (const FieldSpec& f : spec.fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// Keeps declaration order, which the tests comparing whole lists or list endings depend on.
std::vector<std::string_view> own_names(const WidgetSpec& spec) {
    std::vector<std::string_view> names;
    for (const FieldSpec& f : spec.fields) names.push_back(f.name);
    return names;
}

// ---- whole kinds --------------------------------------------------------

struct KindRow {
    // Rows are filled by position. composite and events are neighbours of the same type, so
    // swapping them in a row still compiles.
    Builder build;
    std::string_view name;
    std::size_t own_count;
    std::size_t all_count;  // includes the shared groups
    std::size_t group_count;
    bool composite;
    bool events;
    std::string_view schema_kind;
};

TEST(WidgetSpecBuilders, KindsCountsAndFlags) {
    // The difference between the two field counts is what the groups add: button has 105 - 8 = 97
    // fields from 13 groups, and the four effect-like kinds with 3 groups each get 16. The single
    // group of msgbox adds 6 where that of tabview, dropdown, table and keyboard adds 8. A field
    // added to a shared group therefore changes all_count in the row of each kind that takes the
    // group, while own_count stays.
    const KindRow rows[] = {
        {button_widget_spec, "button", 8, 105, 13, false, true, "content"},
        {chart_widget_spec, "chart", 5, 100, 11, false, true, "visual"},
        {clock_widget_spec, "clock", 8, 102, 10, false, true, "visual"},
        {message_list_widget_spec, "message_list", 9, 31, 4, true, true, "composite"},
        {page_flow_widget_spec, "page_flow", 7, 109, 13, false, true, "structural"},
        {stackview_widget_spec, "stackview", 6, 102, 12, false, true, "structural"},
        {tabview_widget_spec, "tabview", 17, 25, 1, true, true, "composite"},
        {dropdown_widget_spec, "dropdown", 18, 26, 1, true, true, "composite"},
        {msgbox_widget_spec, "msgbox", 15, 21, 1, true, true, "composite"},
        {table_widget_spec, "table", 11, 19, 1, true, true, "composite"},
        {keyboard_widget_spec, "keyboard", 28, 36, 1, true, true, "composite"},
        {effect_widget_spec, "effect", 13, 29, 3, false, true, "visual"},
        {charging_orb_widget_spec, "charging_orb", 14, 30, 3, false, true, "visual"},
        {carousel_widget_spec, "carousel", 10, 26, 3, false, true, "data"},
        {flip_card_widget_spec, "flip_card", 9, 25, 3, false, true, "content"},
        {glass_widget_spec, "glass", 6, 15, 2, false, false, "visual"},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        const WidgetSpec spec = row.build();
        EXPECT_EQ(spec.name, row.name);
        EXPECT_FALSE(spec.description.empty());
        EXPECT_EQ(spec.fields.size(), row.own_count);
        EXPECT_EQ(spec.all_fields().size(), row.all_count);
        EXPECT_EQ(spec.groups.size(), row.group_count);
        EXPECT_EQ(spec.composite, row.composite);
        EXPECT_EQ(spec.events, row.events);
        // In the rows above this is "composite" exactly where the composite flag is set.
        // message_list is therefore "composite" here, although its schema_class in the kind facts
        // is "data".
        EXPECT_EQ(spec.schema_kind(), row.schema_kind);
        // No own field repeats a name, and none shadows a group field: every
        // declared field stays reachable through all_fields.
        std::size_t declared = spec.fields.size();
        // For button the sum is 8 + 97 = 105. If an own field took the name of a group field, the
        // full list would have to come out shorter than this sum for the check to catch it, so it
        // relies on all_fields holding one entry per name.
        for (const widget::FieldGroup& g : spec.groups) declared += g.size();
        EXPECT_EQ(spec.all_fields().size(), declared);
    }
}

TEST(WidgetSpecBuilders, DeclarationInvariants) {
    // The same sixteen builders as in the table above. The list is kept by hand, so a new builder
    // is covered by these rules only once it is added here too.
    const Builder builders[] = {
        button_widget_spec, chart_widget_spec, clock_widget_spec,
        message_list_widget_spec,    page_flow_widget_spec,    stackview_widget_spec,
        tabview_widget_spec,         dropdown_widget_spec,     msgbox_widget_spec,
        table_widget_spec,           keyboard_widget_spec,     effect_widget_spec,
        charging_orb_widget_spec,    carousel_widget_spec,     flip_card_widget_spec,
        glass_widget_spec,
    };
    for (Builder build : builders) {
        const WidgetSpec spec = build();
        SCOPED_TRACE(std::string(spec.name));
        // Only own fields are visited; fields that come from the shared groups are not held to
        // these rules here.
        for (const FieldSpec& f : spec.fields) {
            SCOPED_TRACE(std::string(f.name));
            EXPECT_FALSE(f.doc.empty());
            // Choices exactly on enum fields; integer bounds only on ints, as a pair.
            EXPECT_EQ(f.choices.has_value(), f.kind == FieldKind::Enum);
            // A bound on one side alone is an error: a field declares both ends or neither.
            EXPECT_EQ(f.int_min.has_value(), f.int_max.has_value());
            if (f.int_min) {
                EXPECT_EQ(f.kind, FieldKind::Int);
                // Equal bounds are accepted, so a range of a single value would pass.
                EXPECT_LE(*f.int_min, *f.int_max);
            }
            // None of these kinds puts a float range on an own field; the first one that does has
            // to change this rule.
            EXPECT_FALSE(f.float_min.has_value());
            EXPECT_FALSE(f.float_max.has_value());
            // An integer default lies within the declared bounds.
            if (f.default_value.tag == FieldDefault::Tag::Integer && f.int_min) {
                // Both ends are inclusive. The capacity of stackview has the range 1 to 8 and the
                // default 8, which passes at the upper end. An integer default without bounds,
                // such as 100 for the max of chart, is not checked here.
                EXPECT_GE(f.default_value.integer, *f.int_min);
                EXPECT_LE(f.default_value.integer, *f.int_max);
            }
            // A string default of an enum is one of its choices.
            if (f.kind == FieldKind::Enum && f.default_value.tag == FieldDefault::Tag::String) {
                // An enum without a default does not get here: the required field effect has the
                // tag None and is skipped. String defaults of other kinds, such as the color
                // "#808080", are skipped as well, since they have no choice list.
                const auto words = *f.choices;
                EXPECT_NE(std::find(words.begin(), words.end(), f.default_value.string), words.end());
            }
        }
    }
}

// ---- single fields --------------------------------------------------------

struct FieldRow {
    // Rows are filled by position, and required comes directly before dynamic with the same type.
    // In "true, false" the field is required and not dynamic; the reverse order would compile as
    // well.
    Builder build;
    std::string_view field;
    FieldKind kind;
    // An empty optional is itself an expectation: the field must then have neither bound. It does
    // not mean that bounds go unchecked, unlike an empty doc.
    std::optional<std::pair<std::int64_t, std::int64_t>> ints;
    FieldDefault def;
    std::vector<std::string_view> choices;  // empty: the field has no choice list
    bool required;
    bool dynamic;
    std::string_view doc;  // empty: not checked
};

// Short names that keep a table row to one or two lines. Each is a pointer to a factory function
// of FieldDefault, so rows call it: none() for no default, i(56) for the integer 56. Deducing the
// type with auto works only while the factory has no overloads.
constexpr auto none = FieldDefault::none;
constexpr auto b = FieldDefault::of_bool;
constexpr auto i = FieldDefault::of_int;
constexpr auto s = FieldDefault::of_str;
// Gives the expected bounds of a row, lowest value first and both ends included, so r(0, 359)
// allows 0 and 359 but not 360.
constexpr std::pair<std::int64_t, std::int64_t> r(std::int64_t lo, std::int64_t hi) { return {lo, hi}; }

// Compares only the member that belongs to the tag. The fatal check on the tag comes first, so
// that a Boolean is never compared through its integer member, for instance. A fatal failure
// returns from this helper alone, and the caller goes on with its next check.
void expect_default(const FieldDefault& got, const FieldDefault& want) {
    ASSERT_EQ(got.tag, want.tag);
    switch (want.tag) {
        case FieldDefault::Tag::None: break;
        case FieldDefault::Tag::Boolean: EXPECT_EQ(got.boolean, want.boolean); break;
        case FieldDefault::Tag::Integer: EXPECT_EQ(got.integer, want.integer); break;
        case FieldDefault::Tag::Float: EXPECT_EQ(got.number, want.number); break;
        case FieldDefault::Tag::String: EXPECT_EQ(got.string, want.string); break;
    }
}

// Checks each row against a newly built spec, looking up own fields only. A row naming a group
// field would fail the lookup.
void expect_field_rows(std::span<const FieldRow> rows) {
    for (const FieldRow& row : rows) {
        const WidgetSpec spec = row.build();
        // Labels failures with kind and field, as in "button.checkable". The label is needed
        // because all rows fail at the same few source lines.
        SCOPED_TRACE(std::string(spec.name) + "." + std::string(row.field));
        const FieldSpec* f = own_field(spec, row.field);
        // Fatal because f is dereferenced next. It returns from the whole helper, so the rows
        // after a missing field are not checked in that run.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->kind, row.kind);
        if (row.ints) {
            // Both bounds must exist before they are read below.
            ASSERT_TRUE(f->int_min && f->int_max);
            EXPECT_EQ(*f->int_min, row.ints->first);
            EXPECT_EQ(*f->int_max, row.ints->second);
        } else {
            EXPECT_FALSE(f->int_min.has_value());
            EXPECT_FALSE(f->int_max.has_value());
        }
        expect_default(f->default_value, row.def);
        // An empty list in the row demands that the field has no choices at all, not that its list
        // is empty.
        if (row.choices.empty()) {
            EXPECT_FALSE(f->choices.has_value());
        } else {
            ASSERT_TRUE(f->choices.has_value());
            // Compares element by element, so the order of the choices is pinned along with the
            // words: "horizontal" has to come before "vertical".
            EXPECT_TRUE(std::ranges::equal(*f->choices, row.choices));
        }
        EXPECT_EQ(f->required, row.required);
        EXPECT_EQ(f->dynamic, row.dynamic);
        // Rows with an empty doc leave the wording open; DeclarationInvariants still demands that
        // there is some text.
        if (!row.doc.empty()) {
            EXPECT_EQ(f->doc, row.doc);
        }
    }
}

// The absence of bounds in a row.
constexpr std::optional<std::pair<std::int64_t, std::int64_t>> no_bounds{};

// Several names recur with different values, so a row must not be copied from one kind to another.
// cyclic defaults to false in page_flow and true in tabview, hidden to false in tabview and
// keyboard but true in msgbox, and bar_height runs from 0 to 4096 in page_flow but from 1 to 65535
// in tabview.
TEST(WidgetSpecBuilders, FieldSpotChecks) {
    using enum FieldKind;
    // Limits that belong together are stated in separate rows. In stackview page_count goes up to
    // 65535 and initial_page up to 65534, the last index counted from 0 at that many pages. A
    // default of none() differs from b(false) or i(0): the field must then carry no default at
    // all, so that leaving it out can be told apart from setting it.
    const FieldRow rows[] = {
        // button: the press fields have no registry default; absence matters to the lowering.
        {button_widget_spec, "checkable", Bool, no_bounds, b(false), {}, false, false,
         "toggle selected state on click"},
        {button_widget_spec, "press_feedback", Bool, no_bounds, none(), {}, false, false,
         "enable shape-aware press feedback; false disables automatic shading"},
        {button_widget_spec, "pressed_dim", Int, r(0, 255), none(), {}, false, false,
         "pressed background/image darkening, 0 unchanged to 255 black"},
        {button_widget_spec, "pressed_shadow", Bool, no_bounds, none(), {}, false, false,
         "keep the static shadow while pressed (default true)"},
        {button_widget_spec, "selected_image", Path, no_bounds, none(), {}, false, false,
         "selected-state image path"},
        // chart: the value range is unbounded in the declaration.
        {chart_widget_spec, "points", IntList, no_bounds, none(), {}, false, false, ""},
        {chart_widget_spec, "series", ChartSeries, no_bounds, none(), {}, false, false, ""},
        {chart_widget_spec, "min", Int, no_bounds, i(0), {}, false, false, "business value range lower bound"},
        {chart_widget_spec, "max", Int, no_bounds, i(100), {}, false, false, "business value range upper bound"},
        {chart_widget_spec, "grid_lines", Int, r(0, 32), i(0), {}, false, false, "chart grid line count"},
        // clock
        {clock_widget_spec, "second_angle", Int, r(0, 359), i(0), {}, false, false, "second-hand angle"},
        {clock_widget_spec, "tick_color", Color, no_bounds, none(), {}, false, false, "hour tick color"},
        {clock_widget_spec, "hand_thickness", Int, r(0, 65535), i(0), {}, false, false, "base hand thickness"},
        // message_list: its own scroll_snapshot defaults to true and its charset doc is its own.
        {message_list_widget_spec, "scroll_snapshot", Bool, no_bounds, b(true), {}, false, false, ""},
        {message_list_widget_spec, "font_charset", String, no_bounds, none(), {}, false, false,
         "glyphs available to runtime-bound message text"},
        {message_list_widget_spec, "item_height", Int, r(0, 65535), i(0), {}, false, false,
         "minimum message row height; 0 or omitted uses 2 * bubble_padding_y + message_gap + 1"},
        {message_list_widget_spec, "font_size", Int, r(1, 255), none(), {}, false, false, ""},
        {message_list_widget_spec, "disabled_opacity", Int, r(0, 255), i(112), {}, false, false,
         "disabled-state overlay opacity"},
        // page_flow and stackview
        {page_flow_widget_spec, "page_count", Int, r(1, 65535), none(), {}, false, false, "compiled page count"},
        {page_flow_widget_spec, "axis", Enum, no_bounds, s("horizontal"), {"horizontal", "vertical"}, false, false,
         "page motion axis"},
        {page_flow_widget_spec, "bar_height", Int, r(0, 4096), i(56), {}, false, false, "tab bar height"},
        {page_flow_widget_spec, "cyclic", Bool, no_bounds, b(false), {}, false, false, "cyclic page wrap"},
        {page_flow_widget_spec, "pages", StringList, no_bounds, none(), {}, false, false,
         "ordered names of direct page children; overrides legacy <name>_tabN discovery"},
        {stackview_widget_spec, "page_count", Int, r(1, 65535), none(), {}, false, false, "compiled page count"},
        {stackview_widget_spec, "initial_page", Int, r(0, 65534), i(0), {}, false, false, ""},
        {stackview_widget_spec, "capacity", Int, r(1, 8), i(8), {}, false, false, "maximum stack depth"},
        {stackview_widget_spec, "axis", Enum, no_bounds, s("horizontal"), {"horizontal", "vertical"}, false, false,
         "motion axis"},
        {stackview_widget_spec, "transition_easing", Enum, no_bounds, s("linear"),
         {"linear", "ease_out", "ease_in_out"}, false, false, "programmatic push/pop easing curve"},
        // composites
        {tabview_widget_spec, "tabs", StringList, no_bounds, none(), {}, true, false, "tab labels"},
        {tabview_widget_spec, "bar_height", Int, r(1, 65535), i(56), {}, false, false, "tab bar height"},
        {tabview_widget_spec, "cyclic", Bool, no_bounds, b(true), {}, false, false, "cyclic page wrap"},
        {tabview_widget_spec, "hidden", Bool, no_bounds, b(false), {}, false, true, "start hidden"},
        {tabview_widget_spec, "selected", Int, r(0, 65535), i(0), {}, false, true, "initially selected tab"},
        {tabview_widget_spec, "axis", Enum, no_bounds, s("horizontal"), {"horizontal", "vertical"}, false, false,
         "page axis"},
        {dropdown_widget_spec, "options", StringList, no_bounds, none(), {}, true, false, "option labels"},
        {dropdown_widget_spec, "items", StringList, no_bounds, none(), {}, false, false,
         "normalized dropdown option labels"},
        {dropdown_widget_spec, "open_direction", Enum, no_bounds, s("down"), {"down", "up"}, false, false,
         "direction in which the option panel opens"},
        {dropdown_widget_spec, "border_width", Int, r(0, 65535), none(), {}, false, false, "border stroke width"},
        {dropdown_widget_spec, "item_height", Int, r(0, 65535), none(), {}, false, false, "item row height"},
        {dropdown_widget_spec, "bg_color", Color, no_bounds, none(), {}, false, true, "dropdown background"},
        {msgbox_widget_spec, "hidden", Bool, no_bounds, b(true), {}, false, true, "start hidden"},
        {msgbox_widget_spec, "buttons", StringList, no_bounds, none(), {}, true, false, "button labels"},
        {msgbox_widget_spec, "text", String, no_bounds, none(), {}, false, true, "dialog body"},
        {msgbox_widget_spec, "dismissable", Bool, no_bounds, b(false), {}, false, false, "scrim tap closes"},
        {table_widget_spec, "rows", StringMatrix, no_bounds, none(), {}, true, false, "cell rows"},
        {table_widget_spec, "col_widths", NumberList, no_bounds, none(), {}, false, false, "relative column widths"},
        {table_widget_spec, "row_height", Int, r(1, 65535), i(44), {}, false, false, "row height"},
        {table_widget_spec, "radius", Int, r(0, 65535), i(0), {}, false, true, "corner radius"},
        {keyboard_widget_spec, "key_radius", Int, r(0, 65535), none(), {}, false, false,
         "keyboard key corner radius in px"},
        {keyboard_widget_spec, "function_font_size", Int, r(1, 255), none(), {}, false, false,
         "keyboard text modifier-key font size"},
        {keyboard_widget_spec, "hidden", Bool, no_bounds, b(false), {}, false, true, "start hidden"},
        {keyboard_widget_spec, "ok_icon", Path, no_bounds, none(), {}, false, false, "keyboard confirmation-key icon image"},
        {keyboard_widget_spec, "disabled_color", Color, no_bounds, s("#808080"), {}, false, false,
         "disabled-state overlay color"},
    };
    expect_field_rows(rows);
}

// period_ms has the range 100 to 60000 in all four kinds of the family, but its default is 2800
// for effect and charging_orb, 280 for carousel and 560 for flip_card.
TEST(WidgetSpecBuilders, EffectFamilyFieldSpotChecks) {
    using enum FieldKind;
    // The range 0 to 11 for selected in carousel fits its icons row, which documents at most 12
    // images: the last index is 11. The fields that are required in these rows, such as effect,
    // icons, front and backdrop, have no default.
    const FieldRow rows[] = {
        // effect family: same names, per-kind defaults and docs.
        {effect_widget_spec, "effect", Enum, no_bounds, none(), {"pulse", "ring", "liquid", "shimmer"}, true, false,
         "procedural visual"},
        {effect_widget_spec, "ring_style", Enum, no_bounds, s("trail"), {"solid", "glow", "trail"}, false, false,
         "ring appearance"},
        {effect_widget_spec, "fg_color", Color, no_bounds, s("#38BDF8"), {}, false, false, "effect color"},
        {effect_widget_spec, "period_ms", Int, r(100, 60000), i(2800), {}, false, false,
         "one animation cycle in milliseconds"},
        {effect_widget_spec, "opacity", Int, r(0, 255), i(255), {}, false, false, "overall effect opacity"},
        {charging_orb_widget_spec, "period_ms", Int, r(100, 60000), i(2800), {}, false, false,
         "one animation cycle in milliseconds"},
        {charging_orb_widget_spec, "style", Enum, no_bounds, s("halo"), {"liquid", "halo", "plasma"}, false, false,
         "charging orb visual style"},
        {charging_orb_widget_spec, "particles", Int, r(0, 6), i(4), {}, false, false, "maximum soft energy particles"},
        {charging_orb_widget_spec, "ripple", Int, r(0, 100), i(45), {}, false, false,
         "attached membrane ripple strength in percent"},
        {carousel_widget_spec, "icons", StringList, no_bounds, none(), {}, true, false,
         "3..12 image paths, compiled to native thumbnails"},
        {carousel_widget_spec, "projection", Enum, no_bounds, s("perspective"), {"flat", "tilt", "perspective"}, false,
         false, "carousel projection"},
        {carousel_widget_spec, "period_ms", Int, r(100, 60000), i(280), {}, false, false,
         "carousel settling duration with runtime_style"},
        {carousel_widget_spec, "selected", Int, r(0, 11), i(0), {}, false, false, "initial selected icon index"},
        {carousel_widget_spec, "depth", Int, r(0, 100), i(60), {}, false, false,
         "carousel perspective strength in percent"},
        {carousel_widget_spec, "opacity", Int, r(0, 255), i(255), {}, false, false, "overall icon opacity"},
        {flip_card_widget_spec, "image_set", Int, r(0, 3), i(0), {}, false, false, "initial compiled image group index"},
        {flip_card_widget_spec, "front", Path, no_bounds, none(), {}, true, false, "front image path"},
        {flip_card_widget_spec, "flipped", Bool, no_bounds, b(false), {}, false, true, "show the back face"},
        {flip_card_widget_spec, "period_ms", Int, r(100, 60000), i(560), {}, false, false,
         "flip duration in milliseconds"},
        {flip_card_widget_spec, "depth", Int, r(0, 100), i(60), {}, false, false, "perspective strength in percent"},
        {flip_card_widget_spec, "opacity", Int, r(0, 255), i(255), {}, false, false, "overall opacity"},
        // glass
        {glass_widget_spec, "backdrop", String, no_bounds, none(), {}, true, false,
         "name of a preceding static image with the same parent"},
        {glass_widget_spec, "blur", Int, r(0, 32), i(12), {}, false, false,
         "build-time blur radius in display pixels"},
        {glass_widget_spec, "tint_color", Color, no_bounds, s("#D8EAFF"), {}, false, false,
         "frosted material tint"},
        {glass_widget_spec, "tint_opacity", Int, r(0, 255), i(70), {}, false, false, "tint strength"},
        {glass_widget_spec, "radius", Int, r(0, 128), i(16), {}, false, false,
         "rounded corner radius in pixels"},
    };
    expect_field_rows(rows);
}

// ---- field lists and lookups ----------------------------------------------

TEST(WidgetSpecBuilders, ChargingOrbDropsTheEffectSelectors) {
    // The counts fit the table of kinds: effect has 13 own fields, ten of them stay when its
    // selectors are dropped, and ripple, style, charging and particles bring the orb to 14. The
    // comparison covers order too, so moving a declaration fails here.
    const std::vector<std::string_view> expected = {
        "runtime_style", "fg_color", "bg_color",  "value",  "period_ms", "playing",  "phase",
        "softness",      "strength", "opacity",   "ripple", "style",     "charging", "particles",
    };
    const WidgetSpec orb = charging_orb_widget_spec();
    EXPECT_EQ(own_names(orb), expected);
    // In effect the selector of the same name is required. If it came back into the orb, this
    // check would fail as well as the list above.
    EXPECT_TRUE(std::ranges::none_of(orb.fields, [](const FieldSpec& f) { return f.required; }));

    // The shared fields are the effect's, declaration for declaration.
    const WidgetSpec effect = effect_widget_spec();
    // Six of the ten common fields are compared. period_ms is not among them, but the spot checks
    // pin the same range, default and doc for it in both kinds.
    for (std::string_view name : {"fg_color", "value", "phase", "softness", "strength", "opacity"}) {
        SCOPED_TRACE(std::string(name));
        const FieldSpec* a = own_field(orb, name);
        const FieldSpec* e = own_field(effect, name);
        // Fatal, because both pointers are dereferenced below. It ends the whole test, including
        // the comparison of groups.
        ASSERT_TRUE(a && e);
        EXPECT_EQ(a->doc, e->doc);
        // The bounds are optionals, so two absent bounds count as equal. That lets fg_color, which
        // has none, go through the same checks as opacity.
        EXPECT_EQ(a->int_min, e->int_min);
        EXPECT_EQ(a->int_max, e->int_max);
        expect_default(a->default_value, e->default_value);
    }
    EXPECT_EQ(orb.groups.size(), effect.groups.size());
    // The size check above is non-fatal, so the loop stops at the shorter list and never indexes
    // past its end.
    for (std::size_t k = 0; k < orb.groups.size() && k < effect.groups.size(); ++k) {
        // Compares addresses, not contents: both kinds must refer to the same shared group in the
        // same position. A copy of the group with equal fields would fail.
        EXPECT_EQ(orb.groups[k].data(), effect.groups[k].data());
    }
}

TEST(WidgetSpecBuilders, DropEffectStyleFieldsKeepsOrder) {
    // Works on a separate vector, since the call below edits its argument in place.
    std::vector<FieldSpec> fields = effect_widget_spec().fields;
    // A second ring_style at the very end shows that every match goes, not just the first, and
    // that the last element is examined too. The 13 fields become 14, four are removed and ten
    // remain.
    fields.push_back(widget::field(FieldKind::Int, "ring_style", "a second one"));
    drop_effect_style_fields(fields);
    std::vector<std::string_view> names;
    for (const FieldSpec& f : fields) names.push_back(f.name);
    // The remaining names keep their relative order; they are also the first ten names expected of
    // charging_orb.
    const std::vector<std::string_view> expected = {"runtime_style", "fg_color", "bg_color", "value",
                                                    "period_ms",     "playing",  "phase",    "softness",
                                                    "strength",      "opacity"};
    EXPECT_EQ(names, expected);
}

TEST(WidgetSpecBuilders, OnlyFlippedIsDynamicInTheEffectFamily) {
    for (Builder build : {effect_widget_spec, charging_orb_widget_spec, carousel_widget_spec,
                          flip_card_widget_spec}) {
        const WidgetSpec spec = build();
        for (const FieldSpec& f : spec.fields) {
            // Works in both directions: flipped must be dynamic, and each other own field of the
            // four kinds must not be. Even value and playing therefore have to stay non-dynamic in
            // their declarations.
            EXPECT_EQ(f.dynamic, spec.name == "flip_card" && f.name == "flipped") << spec.name << "." << f.name;
        }
    }
}

// table is left out because it has no enabled or disabled_color field, as FieldsAKindDoesNotHave
// checks.
TEST(WidgetSpecBuilders, InteractionCopiesCloseTheCompositeFieldLists) {
    const std::vector<std::string_view> tail = {"enabled", "disabled_color", "disabled_opacity"};
    for (Builder build : {message_list_widget_spec, msgbox_widget_spec, tabview_widget_spec,
                          dropdown_widget_spec, keyboard_widget_spec}) {
        const WidgetSpec spec = build();
        SCOPED_TRACE(std::string(spec.name));
        const std::vector<std::string_view> names = own_names(spec);
        // Stepping back three from the end is valid only if there are at least three names, so
        // this check has to be fatal and come first.
        ASSERT_GE(names.size(), tail.size());
        // The 3 is the length of tail and must change with it, since std::equal reads as many
        // names as tail has entries.
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), names.end() - 3));
        const FieldSpec* enabled = own_field(spec, "enabled");
        ASSERT_NE(enabled, nullptr);
        EXPECT_EQ(enabled->kind, FieldKind::Bool);
        // The default stays absent instead of being true. By its doc, the field exposes a runtime
        // property only when present, so a default would blur whether the author of a widget had
        // set it.
        EXPECT_EQ(enabled->default_value.tag, FieldDefault::Tag::None);
        EXPECT_EQ(enabled->doc,
                  "initial interaction state; when present, exposes a runtime enabled property inherited by "
                  "descendant controls");
        const FieldSpec* color = own_field(spec, "disabled_color");
        ASSERT_NE(color, nullptr);
        // All five kinds must agree on this color. The spot checks name it for keyboard only, so
        // this loop is what covers the other four.
        expect_default(color->default_value, FieldDefault::of_str("#808080"));
    }
}

struct AbsentRow {
    Builder build;
    std::string_view field;
};

// Guards against names slipping in from a kind's own list or from a group it takes. x and y are
// absent from msgbox, whose single group also adds two fields fewer than that of the other
// composites with one group.
TEST(WidgetSpecBuilders, FieldsAKindDoesNotHave) {
    const AbsentRow rows[] = {
        {msgbox_widget_spec, "x"},          {msgbox_widget_spec, "y"},
        {table_widget_spec, "enabled"},     {table_widget_spec, "disabled_color"},
        {table_widget_spec, "hidden"},      {dropdown_widget_spec, "hidden"},
        {tabview_widget_spec, "layout"},    {message_list_widget_spec, "bind"},
        {message_list_widget_spec, "bind_target"}, {message_list_widget_spec, "events"},
        {stackview_widget_spec, "items"},   {stackview_widget_spec, "snap_to_item"},
        {charging_orb_widget_spec, "effect"}, {charging_orb_widget_spec, "shimmer_style"},
        {charging_orb_widget_spec, "ring_style"}, {effect_widget_spec, "layout"},
        {glass_widget_spec, "enabled"},
    };
    for (const AbsentRow& row : rows) {
        const WidgetSpec spec = row.build();
        // The map spans group fields as well as own ones, so a name counts as absent only if
        // neither source has it. own_field would miss a name that comes from a group.
        const auto map = spec.field_map();
        // Non-fatal, with kind and field in the message, so one run reports each unwanted field.
        EXPECT_FALSE(map.contains(row.field)) << spec.name << "." << row.field;
    }
}

TEST(WidgetSpecBuilders, GroupFieldsReachTheKinds) {
    // page_flow takes the items group; its snap_to_item keeps the group's default.
    const WidgetSpec page_flow = page_flow_widget_spec();
    const auto map = page_flow.field_map();
    // Fatal, so that at() below is reached only with a name that exists.
    ASSERT_TRUE(map.contains("snap_to_item"));
    // stackview must not have this field at all, so it tells apart the kinds that take the items
    // group from those that do not.
    expect_default(map.at("snap_to_item")->default_value, FieldDefault::of_bool(false));
    ASSERT_TRUE(map.contains("selected"));
    EXPECT_TRUE(map.at("selected")->dynamic);

    // The button's text fields come before bg_opacity; other kinds keep bg_opacity first.
    const auto position = [](const WidgetSpec& spec, std::string_view name) {
        // Holds pointers to the fields in their full order, with those of the groups ahead of the
        // kind's own.
        const auto all = spec.all_fields();
        // The index of the name within that order. A name that is not found gives the size of the
        // list, one more than the last valid index.
        return std::ranges::find_if(all, [&](const FieldSpec* f) { return f->name == name; }) - all.begin();
    };
    const WidgetSpec button = button_widget_spec();
    EXPECT_LT(position(button, "text"), position(button, "bg_opacity"));
    // page_flow stands for the usual order, the reverse of the check on button, so changing the
    // group order of one kind to match the other fails one of the two lines.
    EXPECT_GT(position(page_flow, "text"), position(page_flow, "bg_opacity"));
    // Own fields come last.
    EXPECT_EQ(button.all_fields().back()->name, "pressed_shadow");
}

}  // namespace
}  // namespace qenc::widget
