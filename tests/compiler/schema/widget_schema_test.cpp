/*
 * Checks the widget schema from single entries up to the whole text. The emitted document is
 * compared with literal JSON for chosen fields, and with the registry it is built from for kinds,
 * events and field counts. Compact text is compared where key order and number spelling matter,
 * because equal trees could hide a difference there. The last test covers the rule that decides
 * which fields of which kinds are runtime style fields.
 */
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "schema/widget_schema.hpp"
#include "widget/registry.hpp"

namespace qenc::schema {
namespace {

// Emitted once and shared as const. Tests that need a second emission call emit_schema()
// themselves and compare it with this one.
const json::Value& schema() {
    static const json::Value doc = emit_schema();
    return doc;
}

// Keeps the iteration order of the object, which the order tests below depend on.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

// ---- per-field entries, as the whole schema carries them --------------------

struct FieldRow {
    // `kind` and `field` locate the entry in the schema, and `compact` is its exact serialised
    // form. The views point at string literals, which live as long as the program.
    std::string_view kind;
    std::string_view field;
    std::string_view compact;
};

// Names a failing row as kind.field, such as label.x, in place of a dump of its bytes.
void PrintTo(const FieldRow& r, std::ostream* os) { *os << r.kind << "." << r.field; }

class SchemaFieldEntry : public testing::TestWithParam<FieldRow> {};

// Comparing text and not trees makes key order, escaping and spellings such as 1.0 against 1 part
// of the check. A kind or field that no longer exists makes at() throw, which fails the row.
TEST_P(SchemaFieldEntry, CompactForm) {
    const FieldRow& r = GetParam();
    const json::Value& kind = schema().at(std::string(r.kind));
    EXPECT_EQ(json::to_compact(kind.at("fields").at(std::string(r.field))), r.compact);
}

// The j delimiter is needed because docs contain a closing parenthesis followed by a quote, which
// would end a plain raw string. Two ranges can differ in one entry: rect.w accepts 0 to 65535 as a
// static value but 1 to 32767 from an expression. "dynamic" can be an explicit false, as for
// label.opacity, when the field has a dynamic_expression, and is absent from plain fields such as
// label.parent. The same field may differ by kind: snap_to_item defaults to true for wheel and
// false for list.
INSTANTIATE_TEST_SUITE_P(
    Registry, SchemaFieldEntry,
    testing::Values(
        // Variant group default versus the plain group.
        FieldRow{"label", "fg_color",
                 R"j({"default":"#FFFFFF","doc":"foreground color (text/knob/line/mark per type)","type":"color"})j"},
        FieldRow{"button", "fg_color", R"j({"doc":"foreground color (text/knob/line/mark per type)","type":"color"})j"},
        // Runtime-update candidates: "dynamic" follows the classification.
        FieldRow{"label", "x",
                 R"j({"default":0,"doc":"x relative to parent","dynamic":true,"dynamic_expression":{"max":32767,"min":-32768,"scene":"supported","template":"unsupported","template_property":"field_name"},"maximum":32767,"minimum":-32768,"required":true,"type":"int"})j"},
        FieldRow{"label", "opacity",
                 R"j({"default":255,"doc":"0-255 blend opacity","dynamic":false,"dynamic_expression":{"max":255,"min":0,"scene":"unsupported","template":"unsupported","template_property":"field_name"},"maximum":255,"minimum":0,"type":"int"})j"},
        FieldRow{"rect", "w",
                 R"j({"doc":"width in px","dynamic":true,"dynamic_expression":{"max":32767,"min":1,"scene":"own_fill","template":"own_fill","template_property":"field_name"},"maximum":65535,"minimum":0,"required":true,"type":"int"})j"},
        FieldRow{"image", "w",
                 R"j({"doc":"width in px","dynamic":true,"dynamic_expression":{"max":32767,"min":1,"scene":"svg","template":"unsupported","template_property":"field_name"},"maximum":65535,"minimum":0,"required":true,"type":"int"})j"},
        FieldRow{"button", "rotation",
                 R"j({"default":0,"doc":"clockwise image rotation around the bounding-box center; source alpha is supported; clipped to the box","dynamic":true,"dynamic_expression":{"max":32767,"min":-32768,"scene":"image","template":"unsupported","template_property":"field_name"},"maximum":32767,"minimum":-32768,"type":"int"})j"},
        FieldRow{"arc", "start_angle",
                 R"j({"default":135,"doc":"arc start angle clockwise from top (0 top, 90 right)","dynamic":true,"dynamic_expression":{"max":359,"min":0,"scene":"supported","template":"unsupported","template_property":"field_name"},"maximum":359,"minimum":0,"type":"int"})j"},
        FieldRow{"layer", "radius",
                 R"j({"default":0,"doc":"corner radius in px","dynamic":true,"dynamic_expression":{"max":32767,"min":0,"scene":"own_fill","template":"own_fill","template_property":"field_name"},"maximum":65535,"minimum":0,"type":"int"})j"},
        FieldRow{"tabview", "x",
                 R"j({"default":0,"doc":"x relative to parent","dynamic":false,"dynamic_expression":{"max":32767,"min":-32768,"scene":"unsupported","template":"unsupported","template_property":"field_name"},"maximum":32767,"minimum":-32768,"required":true,"type":"int"})j"},
        // Runtime style fields of the effect family.
        FieldRow{"effect", "opacity",
                 R"j({"default":255,"doc":"overall effect opacity","dynamic":true,"dynamic_expression":{"max":255,"min":0,"scene":"unsupported","template":"unsupported","template_property":"field_name"},"maximum":255,"minimum":0,"runtime_update":"runtime_style","type":"int"})j"},
        FieldRow{"effect", "fg_color",
                 R"j({"default":"#38BDF8","doc":"effect color","dynamic":true,"runtime_update":"runtime_style","type":"color"})j"},
        FieldRow{"carousel", "image_set",
                 R"j({"default":0,"doc":"initial compiled image group index","dynamic":true,"maximum":3,"minimum":0,"runtime_update":"runtime_style","type":"int"})j"},
        // Neither candidate nor runtime style: the declared flag as it is.
        FieldRow{"rect", "bg_color",
                 R"j({"doc":"background/fill color (#RRGGBB or #RRGGBBAA)","dynamic":true,"type":"color"})j"},
        FieldRow{"flip_card", "flipped", R"j({"default":false,"doc":"show the back face","dynamic":true,"type":"bool"})j"},
        FieldRow{"wheel", "snap_to_item", R"j({"default":true,"doc":"scrolling snaps to row boundaries","type":"bool"})j"},
        FieldRow{"list", "snap_to_item", R"j({"default":false,"doc":"scrolling snaps to row boundaries","type":"bool"})j"},
        // Bounds and defaults of every representation.
        FieldRow{"label", "parent",
                 R"j({"default":-1,"doc":"parent object index (-1 = screen root)","maximum":65534,"minimum":-1,"required":true,"type":"int"})j"},
        FieldRow{"slider", "min",
                 R"j({"default":0,"doc":"value range lower bound","maximum":2147483647,"minimum":-2147483648,"type":"int"})j"},
        FieldRow{"grid", "item_count",
                 R"j({"default":0,"doc":"initial grid item count","maximum":4294967295,"minimum":0,"type":"int"})j"},
        FieldRow{"image", "scale",
                 R"j({"default":1.0,"doc":"initial runtime image scale","maximum":16.0,"minimum":0.0625,"type":"number"})j"},
        FieldRow{"image", "store_scale",
                 R"j({"doc":"pre-scale factor applied when encoding","maximum":1.0,"minimum":0.05,"type":"number"})j"},
        FieldRow{"image", "position_x",
                 R"j({"default":0.5,"doc":"image fit horizontal alignment","maximum":1.0,"minimum":0.0,"type":"number"})j"},
        FieldRow{"image", "max_scale",
                 R"j({"default":4.0,"doc":"maximum runtime image scale","maximum":16.0,"minimum":0.0625,"type":"number"})j"},
        FieldRow{"shape", "shape",
                 R"j({"choices":["rect","round_rect","circle","ellipse","line"],"default":"rect","doc":"shape geometry","type":"enum"})j"},
        FieldRow{"label", "name",
                 R"j({"doc":"stable component name; generates QEN_OBJ_KEY_<NAME>","type":"identifier"})j"}));

// ---- FieldSpec::to_json keeps the declared flags --------------------------------

TEST(FieldSpecToJson, DeclaredFlagsOnly) {
    // The entry for label.x in the whole schema also carries dynamic_expression.
    // FieldSpec::to_json does not add it, since a field alone does not know which kind it belongs
    // to.
    const widget::FieldSpec* x = widget::field_for("label", "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(json::to_compact(x->to_json()),
              R"j({"default":0,"doc":"x relative to parent","dynamic":true,"maximum":32767,"minimum":-32768,"required":true,"type":"int"})j");

    // False flags are left out, never written as false.
    const widget::FieldSpec* gap = widget::field_for("container", "gap");
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(json::to_compact(gap->to_json()),
              R"j({"default":0,"doc":"auto-layout gap in px","maximum":4096,"minimum":0,"type":"int"})j");

    using widget::FieldKind;
    // One value has a quote that must be escaped, the other has angle brackets that must stay as
    // they are.
    constexpr std::string_view kWords[] = {"a\"b", "<c>"};
    // Sets choices, bounds and a default on a made-up field to check spellings that the chosen
    // registry rows do not show: -2.0 keeps its fraction, 1e16 becomes 1e+16 and the tab in the
    // doc is written as an escape.
    const widget::FieldSpec made =
        widget::field(FieldKind::Number, "n", "tab\there").floats(-0.5, 1e16).def_float(-2.0).one_of(kWords);
    EXPECT_EQ(json::to_compact(made.to_json()),
              R"j({"choices":["a\"b","<c>"],"default":-2.0,"doc":"tab\there","maximum":1e+16,"minimum":-0.5,"type":"number"})j");
}

// ---- kind entries ---------------------------------------------------------------

TEST(KindEntry, EventsAndCategory) {
    // Arrays compare in order, so this is also the order in which events must be listed. "value"
    // is appended for kinds that report one and so comes after "cancel".
    const json::Value five = json::Value::array({"click", "press", "release", "long", "cancel"});
    json::Value six = five;
    six.push_back("value");
    for (const widget::WidgetSpec& spec : widget::registry()) {
        // Adds the widget's name to failures inside the loop, which would otherwise not tell which
        // kind was wrong.
        SCOPED_TRACE(std::string(spec.name));
        const json::Value& entry = schema().at(std::string(spec.name));
        EXPECT_EQ(entry.at("kind").get<std::string>(), spec.schema_kind());
        // Equal counts show that no field was dropped and that no two fields of a widget share a
        // name, since the second would replace the first in the object.
        EXPECT_EQ(entry.at("fields").size(), spec.all_fields().size());
        // A kind without events has no "events" key at all, not an empty array. The loop moves on
        // because the checks below would read that key.
        if (spec.name == "glass") {
            EXPECT_FALSE(entry.contains("events"));
            EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"fields", "kind"}));
            continue;
        }
        // These four kinds are listed by hand, so a new widget that reports a value fails here
        // until it is added.
        const bool with_value =
            spec.name == "arc" || spec.name == "slider" || spec.name == "carousel" || spec.name == "flip_card";
        EXPECT_EQ(entry.at("events"), with_value ? six : five);
        EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"events", "fields", "kind"}));
    }
}

// A widget serialised alone must give the same bytes as its entry in the whole schema. Details
// that depend on the kind, such as dynamic_expression, therefore have to be added by
// WidgetSpec::to_json too.
TEST(KindEntry, MatchesWidgetSpecToJson) {
    for (const widget::WidgetSpec& spec : widget::registry()) {
        EXPECT_EQ(json::to_compact(spec.to_json()), json::to_compact(schema().at(std::string(spec.name))))
            << spec.name;
    }
}

TEST(KindEntry, FieldKeyOrder) {
    // Every key an entry may carry, in the order they must serialise.
    const std::vector<std::string> order = {"choices", "default", "doc", "dynamic", "dynamic_expression",
                                            "maximum", "minimum", "required", "runtime_update", "type"};
    // Collects the keys met in any field, for the final check that the order list has no unused
    // entry.
    std::set<std::string> seen;
    // Plain iterators are used because the failure messages need key(), which a range-based loop
    // over values does not offer.
    for (auto kind = schema().begin(); kind != schema().end(); ++kind) {
        for (auto field = kind->at("fields").begin(); field != kind->at("fields").end(); ++field) {
            const auto keys = keys_of(*field);
            // Positions are counted from 1, so that 0 can mean that no key has been seen yet. For
            // label.x the keys give 2, 3, 4, 5, 6, 7, 8 and 10, which rises at each step even
            // though "choices" and "runtime_update" are absent.
            std::size_t last = 0;
            for (const std::string& key : keys) {
                const auto pos = std::find(order.begin(), order.end(), key);
                // Stops the test on an unknown key, because the position of end() would count as a
                // valid place behind the last one.
                ASSERT_NE(pos, order.end()) << kind.key() << "." << field.key() << " has " << key;
                const auto at = static_cast<std::size_t>(pos - order.begin()) + 1;
                EXPECT_GT(at, last) << kind.key() << "." << field.key();
                last = at;
                seen.insert(key);
            }
            // Dynamic expressions carry their own five keys in order.
            if (field->contains("dynamic_expression")) {
                // All five keys are required whenever the object is present, unlike the keys of
                // the field around it, which may be left out.
                EXPECT_EQ(keys_of(field->at("dynamic_expression")),
                          (std::vector<std::string>{"max", "min", "scene", "template", "template_property"}));
            }
        }
    }
    // Unknown keys were refused above, so equal sizes mean that each key in the list occurs in at
    // least one field.
    EXPECT_EQ(seen.size(), order.size());
}

// ---- whole document ---------------------------------------------------------------

TEST(WidgetSchema, KindsAlphabetical) {
    // The registry may list its widgets in another order, so the names are sorted before they are
    // compared with the document's keys.
    std::vector<std::string> names;
    for (const widget::WidgetSpec& spec : widget::registry()) names.emplace_back(spec.name);
    std::sort(names.begin(), names.end());
    const auto keys = keys_of(schema());
    EXPECT_EQ(keys, names);
    // Asserted and not just expected, because the next check takes the first 8 keys and needs them
    // to exist.
    ASSERT_EQ(keys.size(), 34u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 8),
              (std::vector<std::string>{"arc", "button", "carousel", "charging_orb", "chart", "checkbox", "clock",
                                        "container"}));
    EXPECT_EQ(keys.back(), "wheel");
}

// Every float in the document, as written.
void collect_floats(const json::Value& v, std::set<std::string>& out) {
    // Integers are skipped, since they are stored as another number type. The text form goes into
    // a set, so a value used by many fields is kept once.
    if (v.is_number_float()) out.insert(json::to_compact(v));
    // Covers both arrays and objects. Scalars end the recursion, and iterating over an object
    // visits its values without the keys.
    if (v.is_structured()) {
        for (const json::Value& item : v) collect_floats(item, out);
    }
}

TEST(WidgetSchema, FloatSpellings) {
    std::set<std::string> floats;
    collect_floats(schema(), floats);
    // The complete set of spellings. A default written as 1 and not 1.0 would be stored as an
    // integer and not be collected, while rounding noise, as in 0.05000000000000001, would show up
    // as an extra element.
    EXPECT_EQ(floats, (std::set<std::string>{"0.0", "0.05", "0.0625", "0.5", "1.0", "4.0", "16.0"}));
}

TEST(WidgetSchema, ByteStableAndReadsBack) {
    // A second emission must give the same bytes in both layouts as the shared one, so the output
    // cannot depend on earlier calls.
    const json::Value again = emit_schema();
    EXPECT_EQ(json::to_compact(again), json::to_compact(schema()));
    EXPECT_EQ(json::to_pretty(again), json::to_pretty(schema()));
    // The text reads back into the same tree, number representations included.
    const auto parsed = json::parse(json::to_compact(schema()));
    // The parse result is dereferenced below, so the test has to stop here if the text was
    // refused.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, schema());
}

TEST(WidgetSchema, PrettyShape) {
    const std::string pretty = json::to_pretty(schema());
    // Shows the two-space indent and "arc" as the first kind. Its events end with "cancel" and
    // then "value", because arc is one of the kinds that report a value.
    constexpr std::string_view kHead =
        "{\n"
        "  \"arc\": {\n"
        "    \"events\": [\n"
        "      \"click\",\n"
        "      \"press\",\n"
        "      \"release\",\n"
        "      \"long\",\n"
        "      \"cancel\",\n"
        "      \"value\"\n"
        "    ],\n"
        "    \"fields\": {\n"
        "      \"align_cross\": {\n"
        "        \"choices\": [\n"
        "          \"start\",\n";
    EXPECT_TRUE(pretty.starts_with(kHead)) << pretty.substr(0, 400);
    // With a default of true this block matches wheel's entry and not list's, whose default is
    // false. The search does not care where in the text it stands.
    EXPECT_NE(pretty.find("      \"snap_to_item\": {\n"
                          "        \"default\": true,\n"
                          "        \"doc\": \"scrolling snaps to row boundaries\",\n"
                          "        \"type\": \"bool\"\n"
                          "      },\n"),
              std::string::npos);
    // "fields" follows directly after the opening brace, so glass has no "events" in the text
    // either.
    EXPECT_NE(pretty.find("  \"glass\": {\n    \"fields\": {\n"), std::string::npos);
    // The document ends with wheel, the last kind by name, and without a final newline.
    EXPECT_TRUE(pretty.ends_with("    \"kind\": \"data\"\n  }\n}")) << pretty.substr(pretty.size() - 200);
}

// ---- helpers ------------------------------------------------------------------------

TEST(RuntimeStyleField, EffectFamilyOnly) {
    // Tries the 4 kinds with each of the 10 fields, 40 pairs in all. The rule looks at the two
    // names, and "phase" and "x" show that belonging to one of these kinds is not enough.
    for (std::string_view kind : {"effect", "carousel", "flip_card", "charging_orb"}) {
        for (std::string_view field : {"depth", "ripple", "spacing", "opacity", "strength", "softness", "fg_color",
                                       "particles", "period_ms", "image_set"}) {
            EXPECT_TRUE(widget::is_runtime_style_field(kind, field)) << kind << "." << field;
        }
        EXPECT_FALSE(widget::is_runtime_style_field(kind, "phase")) << kind;
        EXPECT_FALSE(widget::is_runtime_style_field(kind, "x")) << kind;
    }
    // label has an opacity field too, but the field name counts only together with one of the four
    // kinds. The last line shows that kind names are matched with their case, so "Effect" is not
    // "effect".
    EXPECT_FALSE(widget::is_runtime_style_field("label", "opacity"));
    EXPECT_FALSE(widget::is_runtime_style_field("glass", "opacity"));
    EXPECT_FALSE(widget::is_runtime_style_field("Effect", "opacity"));
}

}  // namespace
}  // namespace qenc::schema
