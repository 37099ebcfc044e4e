/*
 * Checks the diagnostics for objects that declare bounded dynamic fields under "__qen_dynamic".
 * The DeclarationCheck rows run check_dynamic_object on a single object and compare each finding
 * in full, suggestions included. A separate test calls bounded_dynamic_suggestions directly to
 * show when each hint appears. The ShapeMovingLevel rows pass a whole object list to
 * check_shape_moving_level, which follows parent indices to find a moving shape nested with
 * another moving object. Both tables take their JSON as text and rebuild the long expected
 * messages from the helpers at the top, so a change of wording belongs there.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "widget/dynamic/check.hpp"
#include "widget/registry.hpp"

namespace qenc::dynamic {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Severity;
using diagnostics::Suggestion;

// Returns the registered kind with this name. If there is none, it records a failure and falls
// back to the first entry, so the caller still has a valid reference.
const widget::WidgetSpec& kind_named(std::string_view name) {
    for (const widget::WidgetSpec& spec : widget::registry()) {
        if (spec.name == name) return spec;
    }
    ADD_FAILURE() << "no kind " << name;
    return widget::registry().front();
}

// Malformed JSON in a row records a failure that shows the text, and the caller goes on with a
// default value instead of stopping here.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(json::Value());
}

// Reduces suggestions to their titles in order. It also checks on the way that no suggestion
// carries a replacement, so each comparison made through it covers that rule too.
std::vector<std::string> titles(const std::vector<Suggestion>& list) {
    std::vector<std::string> out;
    for (const Suggestion& s : list) {
        EXPECT_FALSE(s.replacement.has_value()) << s.title;
        out.push_back(s.title);
    }
    return out;
}

// Expected only when the unmet requirement is an own fill and the object has none of the fill
// keys. It comes after the list of offered fields.
const std::string kFillAdvice =
    "Fill-based dynamics need bg_color, color, or fill on this object. Alternatively move the bounded property to a "
    "filled parent layer/container";
// Expected for refused shape fields. In a scene it follows the offered "x, y"; in a template,
// where a shape has no bounded fields to offer, it stands alone.
const std::string kShapeAdvice =
    "Shape supports bounded x/y in scenes only; keep its geometry literal. Template shapes and other bounded fields "
    "remain unsupported";

// Builds the hint that lists the fields a kind can declare in the current context. The names must
// be given in alphabetical order, joined by ", ". The list ignores unmet requirements, so it can
// contain the very field that was refused: a rect without fill is told that w is offered, and the
// closing words point to the condition.
std::string offered(std::string_view kind, std::string_view names) {
    return "Bounded dynamic fields declared for " + std::string(kind) + " here: " + std::string(names) +
           " (fill, image or SVG requirements still apply)";
}

// ---- declaration check ------------------------------------------------------

struct Finding {
    std::string code;
    std::string key;  // also the property
    std::string requirement;  // empty for the template-property error
    // Titles in the exact order expected; an empty list means the diagnostic offers no suggestion.
    std::vector<std::string> suggestions;
};

struct CheckRow {
    std::string_view label;
    std::string_view kind;
    std::string_view object;
    bool in_template;
    // What the caller knows about the image source. A bounded image width in a scene passes for
    // Svg and for Undetermined, and is refused only for NotSvg.
    SvgSource svg;
    std::vector<Finding> findings;
};

void PrintTo(const CheckRow& r, std::ostream* os) { *os << r.label; }

class DeclarationCheck : public testing::TestWithParam<CheckRow> {};

TEST_P(DeclarationCheck, Findings) {
    const CheckRow& r = GetParam();
    // Has to come back in object_index and in the path. The expected paths below spell out the 7,
    // so the two must change together.
    constexpr std::uint32_t kIndex = 7;
    const auto got = check_dynamic_object(kind_named(r.kind), parse(r.object), kIndex, r.in_template, r.svg);
    // Must end the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(got.size(), r.findings.size());
    const std::string context = r.in_template ? "template" : "scene";
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Diagnostic& d = got[i];
        const Finding& want = r.findings[i];
        SCOPED_TRACE(want.key);
        EXPECT_EQ(d.code, want.code);
        EXPECT_EQ(d.severity, Severity::Error);
        EXPECT_EQ(d.object_index, kIndex);
        EXPECT_EQ(d.property, want.key);
        EXPECT_FALSE(d.file.has_value());
        // An empty requirement marks the template-property error. Its path goes one level deeper,
        // as in "$.objects[7].x.property", while the property of the diagnostic is still the field
        // name x. The other findings point at the field itself.
        if (want.requirement.empty()) {
            EXPECT_EQ(d.message, "template slots use the field name " + want.key + "; omit property or use that name");
            EXPECT_EQ(d.path, "$.objects[7]." + want.key + ".property");
        } else {
            EXPECT_EQ(d.message, std::string(r.kind) + "." + want.key +
                                     ": bounded dynamic declaration is unsupported in this " + context +
                                     " context (requirement: " + want.requirement + "); use a literal value");
            EXPECT_EQ(d.path, "$.objects[7]." + want.key);
        }
        EXPECT_EQ(titles(d.suggestions), want.suggestions);
    }
}

// Used by the rows where the image source plays no part, and by those showing that an undetermined
// source is not reported as an error.
constexpr auto kUnknown = SvgSource::Undetermined;

// An empty findings list means the object is accepted. The first rows show that a missing,
// malformed or empty declaration map is no error here. A fill counts by the presence of its key,
// so "color":null is enough. The property entry matters only in templates and only as a string:
// "left" on x is refused, "x" and 3 pass, and a scene ignores it. In the last row the JSON names w
// before bogus, but the findings come back sorted by key, and x passes without one.
INSTANTIATE_TEST_SUITE_P(
    Objects, DeclarationCheck,
    testing::Values(
        CheckRow{"no declaration map", "label", R"({"type":"label"})", false, kUnknown, {}},
        CheckRow{"declaration map not an object", "label", R"({"__qen_dynamic":["opacity"]})", false, kUnknown, {}},
        CheckRow{"empty declaration map", "label", R"({"__qen_dynamic":{}})", false, kUnknown, {}},
        CheckRow{"object not a map", "label", R"([1,2])", false, kUnknown, {}},
        CheckRow{"rect size without fill",
                 "rect",
                 R"({"__qen_dynamic":{"w":{"min":1,"max":9,"default":2}}})",
                 false,
                 kUnknown,
                 {{"QENC-RS-DYNAMIC-NO-VISUAL",
                   "w",
                   "own_fill",
                   {offered("rect", "h, opacity, radius, rotation, w, x, y"), kFillAdvice}}}},
        CheckRow{"rect size with fill", "rect", R"({"bg_color":"#000000","__qen_dynamic":{"w":{}}})", false,
                 kUnknown, {}},
        CheckRow{"fill by color key, presence only", "container", R"({"color":null,"__qen_dynamic":{"h":{}}})",
                 true, kUnknown, {}},
        CheckRow{"fill by fill key", "layer", R"({"fill":1,"__qen_dynamic":{"opacity":{}}})", false, kUnknown, {}},
        CheckRow{"label opacity",
                 "label",
                 R"({"__qen_dynamic":{"opacity":{}}})",
                 false,
                 kUnknown,
                 {{"QENC-RS-DYNAMIC-UNSUPPORTED", "opacity", "unsupported", {offered("label", "rotation, x, y")}}}},
        CheckRow{"image size, source unknown", "image", R"({"__qen_dynamic":{"w":{}}})", false, kUnknown, {}},
        CheckRow{"image size, SVG source", "image", R"({"__qen_dynamic":{"h":{}}})", false, SvgSource::Svg, {}},
        CheckRow{"image size, raster source",
                 "image",
                 R"({"__qen_dynamic":{"w":{}}})",
                 false,
                 SvgSource::NotSvg,
                 {{"QENC-RS-IMAGE-DYNAMIC", "w", "svg", {offered("image", "h, rotation, w, x, y")}}}},
        CheckRow{"image size in a template",
                 "image",
                 R"({"image":"a.svg","__qen_dynamic":{"w":{}}})",
                 true,
                 kUnknown,
                 {{"QENC-RS-IMAGE-DYNAMIC", "w", "unsupported", {offered("image", "rotation")}}}},
        CheckRow{"button rotation without image",
                 "button",
                 R"({"__qen_dynamic":{"rotation":{}}})",
                 false,
                 kUnknown,
                 {{"QENC-RS-DYNAMIC-UNSUPPORTED", "rotation", "image", {offered("button", "rotation, x, y")}}}},
        CheckRow{"button rotation with image", "button", R"({"image":"i.png","__qen_dynamic":{"rotation":{}}})",
                 false, kUnknown, {}},
        CheckRow{"shape x in a template",
                 "shape",
                 R"({"__qen_dynamic":{"x":{}}})",
                 true,
                 kUnknown,
                 {{"QENC-RS-SHAPE-DYNAMIC", "x", "unsupported", {kShapeAdvice}}}},
        CheckRow{"shape x in the scene", "shape", R"({"__qen_dynamic":{"x":{}}})", false, kUnknown, {}},
        CheckRow{"shape w in the scene",
                 "shape",
                 R"({"__qen_dynamic":{"w":{}}})",
                 false,
                 kUnknown,
                 {{"QENC-RS-SHAPE-DYNAMIC", "w", "unsupported", {offered("shape", "x, y"), kShapeAdvice}}}},
        CheckRow{"arc start angle in the scene", "arc", R"({"__qen_dynamic":{"start_angle":{}}})", false, kUnknown,
                 {}},
        CheckRow{"arc start angle in a template",
                 "arc",
                 R"({"__qen_dynamic":{"start_angle":{}}})",
                 true,
                 kUnknown,
                 {{"QENC-RS-DYNAMIC-UNSUPPORTED", "start_angle", "unsupported", {}}}},
        CheckRow{"template property differs",
                 "rect",
                 R"({"bg_color":"#000000","__qen_dynamic":{"x":{"property":"left"}}})",
                 true,
                 kUnknown,
                 {{"QENC-RS-TEMPLATE-PROPERTY", "x", "", {}}}},
        CheckRow{"template property equal", "rect", R"({"bg_color":"#000000","__qen_dynamic":{"x":{"property":"x"}}})",
                 true, kUnknown, {}},
        CheckRow{"template property not a string", "rect",
                 R"({"bg_color":"#000000","__qen_dynamic":{"x":{"property":3}}})", true, kUnknown, {}},
        CheckRow{"property ignored in the scene", "label", R"({"__qen_dynamic":{"x":{"property":"left"}}})", false,
                 kUnknown, {}},
        CheckRow{"composite kind",
                 "tabview",
                 R"({"__qen_dynamic":{"x":{}}})",
                 false,
                 kUnknown,
                 {{"QENC-RS-DYNAMIC-UNSUPPORTED", "x", "unsupported", {}}}},
        CheckRow{"two failures ordered by key",
                 "label",
                 R"({"__qen_dynamic":{"w":{},"bogus":{},"x":{}}})",
                 false,
                 kUnknown,
                 {{"QENC-RS-DYNAMIC-UNSUPPORTED", "bogus", "unsupported", {offered("label", "rotation, x, y")}},
                  {"QENC-RS-DYNAMIC-UNSUPPORTED", "w", "unsupported", {offered("label", "rotation, x, y")}}}}));

// ---- suggestions --------------------------------------------------------------

TEST(BoundedDynamicSuggestions, FillAdviceOnlyForFailedFillWithoutFill) {
    const auto& rect = kind_named("rect");
    const json::Value bare = parse(R"({})");
    const json::Value filled = parse(R"({"bg_color":"#111111"})");
    // The first three calls change one input at a time. The fill advice needs both a failed
    // own-fill requirement and an object without fill, so it vanishes when bg_color is added.
    EXPECT_EQ(titles(props::bounded_dynamic_suggestions(rect, false, bare, widget::DynamicSupport::OwnFill)),
              (std::vector<std::string>{offered("rect", "h, opacity, radius, rotation, w, x, y"), kFillAdvice}));
    EXPECT_EQ(titles(props::bounded_dynamic_suggestions(rect, false, filled, widget::DynamicSupport::OwnFill)),
              (std::vector<std::string>{offered("rect", "h, opacity, radius, rotation, w, x, y")}));
    // The object has no fill here either, but the requirement that failed is not about fill, so
    // the advice stays away.
    EXPECT_EQ(titles(props::bounded_dynamic_suggestions(rect, false, bare, widget::DynamicSupport::Unsupported)),
              (std::vector<std::string>{offered("rect", "h, opacity, radius, rotation, w, x, y")}));
    // Template context offers what templates allow; the arc's start angle
    // appears only where the kind declares it.
    EXPECT_EQ(titles(props::bounded_dynamic_suggestions(rect, true, bare, widget::DynamicSupport::Unsupported)),
              (std::vector<std::string>{offered("rect", "h, opacity, radius, w, x, y")}));
    EXPECT_EQ(titles(props::bounded_dynamic_suggestions(kind_named("arc"), false, bare,
                                                        widget::DynamicSupport::Unsupported)),
              (std::vector<std::string>{offered("arc", "rotation, start_angle, x, y")}));
    // Kinds without the fields (a message box has no x and y) offer nothing.
    EXPECT_TRUE(props::bounded_dynamic_suggestions(kind_named("msgbox"), false, bare,
                                                   widget::DynamicSupport::Unsupported)
                    .empty());
}

// ---- nested moving shapes ---------------------------------------------------

struct NestRow {
    std::string_view label;
    std::string_view objects;  // JSON array
    // Position in the objects array of the object to check. The "parent" values in the JSON are
    // positions in the same array.
    std::uint32_t index;
    // One flag per object, true for a member of a template. Most rows leave it empty, which the
    // check treats as no members.
    std::vector<bool> template_members;
    std::string expected_message;  // empty: no diagnostic
    std::string expected_property;
};

void PrintTo(const NestRow& r, std::ostream* os) { *os << r.label; }

class ShapeMovingLevel : public testing::TestWithParam<NestRow> {};

// The name is the shape's own moving field, while the place is the path of the other object,
// followed by its name in brackets if that is a string. An object with "name":5 is therefore shown
// by path alone.
std::string nested_message(std::string_view name, std::string_view at) {
    return "shape." + std::string(name) + ": bounded position cannot be nested with another bounded x/y object at " +
           std::string(at) + "; nested damage bounds cannot preserve all moved pixels";
}

TEST_P(ShapeMovingLevel, Findings) {
    const NestRow& r = GetParam();
    const json::Value objects = parse(r.objects);
    // This is a reference into the parsed value and not a copy, so objects has to stay alive until
    // the end of the test.
    const auto& list = objects.get_ref<const json::Value::array_t&>();
    // The spec comes from the type of the checked object, so a row for a label really runs the
    // check with the label kind.
    const auto& spec = kind_named(list[r.index].value("type", std::string("rect")));
    const auto got = check_shape_moving_level(spec, list, r.index, r.template_members);
    if (r.expected_message.empty()) {
        EXPECT_TRUE(got.empty()) << (got.empty() ? "" : got.front().message);
        return;
    }
    // One diagnostic is expected even if several ancestors move, and the front element is read
    // only after this check has passed.
    ASSERT_EQ(got.size(), 1u);
    const Diagnostic& d = got.front();
    EXPECT_EQ(d.code, "QENC-RS-SHAPE-NESTED-POSITION");
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.message, r.expected_message);
    // The path points at the shape's own field; the other object of the pair appears only in the
    // message.
    EXPECT_EQ(d.path, "$.objects[" + std::to_string(r.index) + "]." + r.expected_property);
    EXPECT_EQ(d.object_index, r.index);
    EXPECT_EQ(d.property, r.expected_property);
    EXPECT_EQ(titles(d.suggestions),
              (std::vector<std::string>{"Keep one moving level: use literal Shape coordinates under a moving parent, "
                                        "or keep bounded Shape x/y and use literal x/y on its ancestors and "
                                        "descendants"}));
}

// The two moving fields need not match: a shape moving in x under a panel moving in y is refused.
// If a shape moves in both, x is reported. With two moving ancestors the one with the lower index
// is named, so object 0 (a) wins over the nearer object 1 (b). Changes of size do not count as
// movement, and a pair with a template member is skipped. A parent that is out of range or not an
// integer ends the walk. So does a cycle: 3 leads to 1, 2 and back to 1, without ever reaching the
// moving object 0.
INSTANTIATE_TEST_SUITE_P(
    Scenes, ShapeMovingLevel,
    testing::Values(
        NestRow{"moving ancestor, named",
                R"([{"type":"container","name":"panel","__qen_dynamic":{"y":{}}},
                    {"type":"rect","parent":0},
                    {"type":"shape","parent":1,"__qen_dynamic":{"x":{}}}])",
                2,
                {},
                nested_message("x", "$.objects[0] (panel)"),
                "x"},
        NestRow{"moving descendant, unnamed, shape reports y",
                R"([{"type":"shape","__qen_dynamic":{"y":{}}},
                    {"type":"label","parent":0,"name":5,"__qen_dynamic":{"x":{}}}])",
                0,
                {},
                nested_message("y", "$.objects[1]"),
                "y"},
        NestRow{"x wins over y", R"([{"type":"layer","__qen_dynamic":{"x":{}}},
                    {"type":"shape","parent":0,"__qen_dynamic":{"y":{},"x":{}}}])",
                1, {}, nested_message("x", "$.objects[0]"), "x"},
        NestRow{"first pair in index order",
                R"([{"type":"rect","name":"a","__qen_dynamic":{"x":{}}},
                    {"type":"rect","parent":0,"name":"b","__qen_dynamic":{"x":{}}},
                    {"type":"shape","parent":1,"__qen_dynamic":{"x":{}}}])",
                2,
                {},
                nested_message("x", "$.objects[0] (a)"),
                "x"},
        NestRow{"sibling is not nested", R"([{"type":"rect"},
                    {"type":"rect","parent":0,"__qen_dynamic":{"x":{}}},
                    {"type":"shape","parent":0,"__qen_dynamic":{"x":{}}}])",
                2, {}, "", ""},
        NestRow{"ancestor moves only in size", R"([{"type":"rect","__qen_dynamic":{"w":{}}},
                    {"type":"shape","parent":0,"__qen_dynamic":{"x":{}}}])",
                1, {}, "", ""},
        NestRow{"ancestor is a template member", R"([{"type":"rect","__qen_dynamic":{"x":{}}},
                    {"type":"shape","parent":0,"__qen_dynamic":{"x":{}}}])",
                1, {true, false}, "", ""},
        NestRow{"shape is a template member", R"([{"type":"rect","__qen_dynamic":{"x":{}}},
                    {"type":"shape","parent":0,"__qen_dynamic":{"x":{}}}])",
                1, {false, true}, "", ""},
        NestRow{"shape does not move", R"([{"type":"rect","__qen_dynamic":{"x":{}}},
                    {"type":"shape","parent":0,"__qen_dynamic":{"w":{}}}])",
                1, {}, "", ""},
        NestRow{"only shapes are checked", R"([{"type":"rect","__qen_dynamic":{"x":{}}},
                    {"type":"label","parent":0,"__qen_dynamic":{"x":{}}}])",
                1, {}, "", ""},
        NestRow{"parent out of range stops the walk", R"([{"type":"rect","__qen_dynamic":{"x":{}}},
                    {"type":"rect","parent":9},
                    {"type":"shape","parent":1,"__qen_dynamic":{"x":{}}}])",
                2, {}, "", ""},
        NestRow{"negative or non-integer parent stops the walk", R"([{"type":"rect","__qen_dynamic":{"x":{}}},
                    {"type":"rect","parent":-1},
                    {"type":"shape","parent":"0","__qen_dynamic":{"x":{}}},
                    {"type":"shape","parent":1.0,"__qen_dynamic":{"y":{}}}])",
                2, {}, "", ""},
        NestRow{"parent cycle ends", R"([{"type":"rect","__qen_dynamic":{"x":{}}},
                    {"type":"rect","parent":2},
                    {"type":"rect","parent":1},
                    {"type":"shape","parent":1,"__qen_dynamic":{"x":{}}}])",
                3, {}, "", ""},
        NestRow{"self-parented ancestor", R"([{"type":"rect","parent":0,"__qen_dynamic":{"x":{}}},
                    {"type":"shape","parent":0,"__qen_dynamic":{"x":{}}}])",
                1, {}, nested_message("x", "$.objects[0]"), "x"}));

TEST(ShapeMovingLevel, IndexOutOfRangeGivesNothing) {
    const json::Value objects = parse(R"([{"type":"shape","__qen_dynamic":{"x":{}}}])");
    const auto& list = objects.get_ref<const json::Value::array_t&>();
    // Index 3 lies past the end of a list of one, and the result is empty instead of an error. The
    // spec is named directly because there is no object at that index to take a type from.
    EXPECT_TRUE(check_shape_moving_level(kind_named("shape"), list, 3, {}).empty());
}

}  // namespace
}  // namespace qenc::dynamic
