/*
 * Tests the checks on object fields at three levels: whether one JSON value suits a FieldSpec, how
 * a misfit is reported with its place in the scene text, and which styling keys of whole objects
 * are reported. The table tests build expected diagnostics with small helpers and compare complete
 * lists, so the order of reports counts as much as their content. The checks append to a list
 * owned by the caller. The last test pins down which key names count as styling keys, and so which
 * ones the object check looks at for a kind it doesn't know.
 */
#include "project/field_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/scene.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Position;
using diagnostics::Range;
using widget::FieldKind;
using widget::FieldSpec;
namespace scene = test::scene;

// Choices are matched by exact case: "center" passes, "Center" and the empty string don't.
constexpr std::string_view kAlignChoices[] = {"left", "center", "right"};

// Rows differ in kind, bounds and choices, so the name and the doc text are fixed fillers.
FieldSpec spec(FieldKind kind) { return widget::field(kind, "f", "doc"); }

// Each row holds a field, a JSON text and the verdict. Number kinds are strict about form: an Int
// refuses 12.0 and 1e2 although both are whole, while a Number accepts the integer 1. Lists test
// each element, so one wrong entry refuses the list, and an empty list passes for the list kinds
// tested here. ActionList is the loose one: it needs an array but accepts [1, null].
TEST(FieldValueMatches, TestsEachKindExactly) {
    struct Case {
        FieldSpec field;
        std::string_view value;
        bool expected;
    };
    // Both ends are included: 0 and 255 pass, -1 and 256 fail.
    const FieldSpec byte = spec(FieldKind::Int).ints(0, 255);
    // Both ends are included here too: 0.05 and 1 pass, 0 and 1.01 fail. Bounds act only on their
    // own number type, so a Number field given integer bounds 0 to 1 still accepts 7.5.
    const FieldSpec scale = spec(FieldKind::Number).floats(0.05, 1.0);
    const FieldSpec align = spec(FieldKind::Enum).one_of(kAlignChoices);
    // Colour texts need a '#' or "0x" prefix, in either case of the x, and then exactly six or
    // eight hexadecimal digits once outer blanks are trimmed. "#123" and a bare "123456" are
    // refused. A colour given as a number must be an integer from 0 to 4294967295, so 255.0 is
    // refused. A chart series needs a "points" array, whose elements aren't examined, and its
    // "name" and "color" must be texts if present; the colour's format isn't tested, as "#fff"
    // passes.
    const Case cases[] = {
        {spec(FieldKind::Bool), "true", true},
        {spec(FieldKind::Bool), "false", true},
        {spec(FieldKind::Bool), "1", false},
        {spec(FieldKind::Bool), "null", false},

        {spec(FieldKind::Color), R"(" #A0b1C2 ")", true},
        {spec(FieldKind::Color), R"("#a0b1c2ff")", true},
        {spec(FieldKind::Color), R"("0XAABBCCDD")", true},
        {spec(FieldKind::Color), R"("0x123456")", true},
        {spec(FieldKind::Color), "\"\\u00a0#123456\\u3000\"", true},  // Unicode white space is trimmed
        {spec(FieldKind::Color), R"("#123")", false},
        {spec(FieldKind::Color), R"("#1234567")", false},
        {spec(FieldKind::Color), R"("123456")", false},
        {spec(FieldKind::Color), R"("#12345g")", false},
        {spec(FieldKind::Color), R"("#")", false},
        {spec(FieldKind::Color), R"("   ")", false},
        {spec(FieldKind::Color), R"("##123456")", false},
        {spec(FieldKind::Color), "16777215", true},
        {spec(FieldKind::Color), "0", true},
        {spec(FieldKind::Color), "4294967295", true},
        {spec(FieldKind::Color), "4294967296", false},
        {spec(FieldKind::Color), "-1", false},
        {spec(FieldKind::Color), "1.5", false},
        {spec(FieldKind::Color), "255.0", false},
        {spec(FieldKind::Color), R"({"theme": "accent"})", false},  // only the style-field check skips these
        {spec(FieldKind::Color), "null", false},

        {align, R"("center")", true},
        {align, R"("Center")", false},
        {align, R"("")", false},
        {align, "1", false},
        {spec(FieldKind::Enum), R"("left")", false},  // a field without choices accepts nothing
        {spec(FieldKind::Enum).one_of(std::span<const std::string_view>()), R"("left")", false},

        {spec(FieldKind::Identifier), R"("_a1")", true},
        {spec(FieldKind::Identifier), R"("Ab_9")", true},
        {spec(FieldKind::Identifier), R"("1a")", false},
        {spec(FieldKind::Identifier), R"("")", false},
        {spec(FieldKind::Identifier), "\"\xC3\xA9t\xC3\xA9\"", false},
        {spec(FieldKind::Identifier), R"("a-b")", false},
        {spec(FieldKind::Identifier), "5", false},

        {byte, "0", true},
        {byte, "255", true},
        {byte, "256", false},
        {byte, "-1", false},
        {byte, "12.0", false},
        {byte, "1e2", false},
        {byte, R"("12")", false},
        {spec(FieldKind::Int), "-9223372036854775808", true},
        {spec(FieldKind::Int), "9223372036854775807", true},
        {spec(FieldKind::Int), "9223372036854775808", false},
        {spec(FieldKind::Int).floats(0.0, 1.0), "7", true},  // float bounds are not consulted
        {spec(FieldKind::Int), "null", false},

        {spec(FieldKind::IntList), "[]", true},
        {spec(FieldKind::IntList), "[1, -2, 9223372036854775807]", true},
        {spec(FieldKind::IntList).ints(0, 1), "[5]", true},  // no bounds
        {spec(FieldKind::IntList), "[1, 2.0]", false},
        {spec(FieldKind::IntList), "[9223372036854775808]", false},
        {spec(FieldKind::IntList), "1", false},

        {scale, "1", true},
        {scale, "0.05", true},
        {scale, "0.5", true},
        {scale, "0", false},
        {scale, "1.01", false},
        {spec(FieldKind::Number).ints(0, 1), "7.5", true},  // integer bounds are not consulted
        {spec(FieldKind::Number), "18446744073709551615", true},
        {spec(FieldKind::Number), R"("1")", false},
        {spec(FieldKind::Number), "null", false},

        {spec(FieldKind::NumberList), "[1, 2.5, -3e4]", true},
        {spec(FieldKind::NumberList), "[]", true},
        {spec(FieldKind::NumberList), "[1, null]", false},
        {spec(FieldKind::NumberList), "{}", false},

        {spec(FieldKind::Path), R"("")", true},
        {spec(FieldKind::Path), R"("fonts/a.ttf")", true},
        {spec(FieldKind::Path), "[]", false},

        {spec(FieldKind::String), R"("")", true},
        {spec(FieldKind::String), "0", false},
        {spec(FieldKind::String), "null", false},

        {spec(FieldKind::StringList), R"(["a", ""])", true},
        {spec(FieldKind::StringList), "[]", true},
        {spec(FieldKind::StringList), R"(["a", 1])", false},
        {spec(FieldKind::StringList), R"("a")", false},

        {spec(FieldKind::StringMatrix), "[]", true},
        {spec(FieldKind::StringMatrix), "[[]]", true},
        {spec(FieldKind::StringMatrix), R"([["a", "b"], ["c"]])", true},
        {spec(FieldKind::StringMatrix), R"([["a"], "b"])", false},
        {spec(FieldKind::StringMatrix), R"([[1]])", false},

        {spec(FieldKind::ActionList), "[]", true},
        {spec(FieldKind::ActionList), "[1, null]", true},
        {spec(FieldKind::ActionList), "{}", false},

        {spec(FieldKind::ChartSeries), "[]", true},
        {spec(FieldKind::ChartSeries), R"([{"points": []}])", true},
        {spec(FieldKind::ChartSeries), R"([{"points": [1, "x"], "name": "a", "color": "#fff"}])", true},
        {spec(FieldKind::ChartSeries), R"([{}])", false},
        {spec(FieldKind::ChartSeries), R"([{"points": 5}])", false},
        {spec(FieldKind::ChartSeries), R"([{"points": [], "name": 1}])", false},
        {spec(FieldKind::ChartSeries), R"([{"points": [], "color": 255}])", false},
        {spec(FieldKind::ChartSeries), R"([[]])", false},
        {spec(FieldKind::ChartSeries), "null", false},
    };
    for (const Case& c : cases) {
        // The kind is printed with the value because the same text occurs under several kinds:
        // "null" alone wouldn't identify the row.
        EXPECT_EQ(field_value_matches(c.field, scene::value(c.value)), c.expected)
            << widget::field_kind_name(c.field.kind) << " " << c.value;
    }
}

// The value to judge and the scene text are separate arguments. The calls pass values that differ
// from what the text holds, which shows that the verdict comes from the value and the text serves
// only to find the range.
TEST(CheckSchemaField, LocatesTheValueAndAttachesTheFile) {
    const std::string_view text = "{\"objects\": [{},\n {\"type\": \"label\", \"opacity\": \"\xC3\xA9\"}]}";
    const FieldSpec opacity = widget::field(FieldKind::Int, "opacity", "doc").ints(0, 255);
    const std::optional<std::filesystem::path> file = std::filesystem::path("scenes/main.json");

    std::vector<Diagnostic> list;
    // 7 lies within 0 to 255, so nothing is added, even though the text holds a string at that
    // place.
    check_schema_field(file, text, 1, opacity, scene::value("7"), list);
    EXPECT_TRUE(list.empty());

    check_schema_field(file, text, 1, opacity, scene::value(R"("x")"), list);
    check_schema_field(std::nullopt, text, 1, opacity, scene::value("300"), list);
    // Empty text offers no place to point at. The diagnostic is still expected, with its path and
    // object index but without a range.
    check_schema_field(std::nullopt, "", 3, opacity, scene::value("null"), list);
    // Blanks around the colon; the value's brackets make its extent.
    check_schema_field(std::nullopt, "{\"objects\": [{}, {\"opacity\"  :  []}]}", 1, opacity,
                       scene::value("1.5"), list);

    // Builds the diagnostic without a file; the one call that passes a path gets its file added
    // separately below.
    const auto expected_at = [](std::uint32_t index, std::optional<Range> range) {
        Diagnostic d = Diagnostic::error_with("QENC-RS-SCHEMA-FIELD",
                                              "$.objects[" + std::to_string(index) + "].opacity: invalid int value")
                           .at_path("$.objects[" + std::to_string(index) + "].opacity")
                           .at_object(index, "opacity");
        d.range = range;
        return d;
    };
    // On the second line the opening quote is at column 30, é at 31 and the closing quote at 32,
    // so the exclusive end is 33. Counting bytes would give 34.
    const Range value_range{Position{1, 30}, Position{1, 33}};
    Diagnostic with_file = expected_at(1, value_range);
    with_file.file = "scenes/main.json";
    // The last range covers "[]" on a single line: the bracket opens at column 32, after two
    // blanks on each side of the colon, and the end is 34.
    EXPECT_EQ(scene::reported(list),
              scene::reported({with_file, expected_at(1, value_range), expected_at(3, std::nullopt),
                               expected_at(1, Range{Position{0, 32}, Position{0, 34}})}));
}

// Sets a path but no object index or field, unlike invalid below. The type is the name after
// aliases are resolved: "rectangle" is reported as "rect does not support outline_glow".
Diagnostic unsupported(std::string_view type, std::size_t index, std::string_view key) {
    return Diagnostic::error_with("QENC-RS-UNSUPPORTED-FIELD",
                                  std::string(type) + " does not support " + std::string(key))
        .at_path("$.objects[" + std::to_string(index) + "]." + std::string(key));
}

// The kind is the word printed in the message and also decides the hint. For object 0,
// outline_color and "color" the message is "$.objects[0].outline_color: invalid color value;
// expected #RRGGBB or #RRGGBBAA"; an "int" ends after "value".
Diagnostic invalid(std::size_t index, std::string_view key, std::string_view kind) {
    const std::string path = "$.objects[" + std::to_string(index) + "]." + std::string(key);
    // A colour is told the notation that builds.
    const std::string hint = kind == "color" ? "; expected #RRGGBB or #RRGGBBAA" : "";
    return Diagnostic::error_with("QENC-RS-SCHEMA-FIELD", path + ": invalid " + std::string(kind) + " value" + hint)
        .at_path(path)
        .at_object(static_cast<std::uint32_t>(index), key);
}

// A styling key is first a question of support: a kind that lacks it gets the unsupported
// diagnostic, and a kind that has it gets its value checked. Reports follow the objects in array
// order and, within an object, the sorted keys, so align_main comes before margin_top however the
// text lists them.
TEST(CheckObjectFields, ChecksTheStylingKeysAgainstTheKind) {
    struct Case {
        std::string_view name;
        std::string_view objects;
        std::vector<Diagnostic> expected;
    };
    // A theme reference is skipped only on colour fields. {"theme": 5} passes for outline_color
    // although 5 is no name, but the same form on margin_left is an invalid int. For the unknown
    // kind "blob", "w" and "color" go unreported because they aren't styling keys.
    const std::vector<Case> cases = {
        {"declared and valid", R"([{"type": "rect", "margin_left": 4, "outline_color": "#112233", "bg_opacity": 9}])",
         {}},
        {"component uses are skipped",
         R"([{"use": "card", "margin_left": "x", "nonsense_key": 1, "outline_bogus": 1}])", {}},
        {"other elements are skipped", R"([5, "x", null, []])", {}},
        {"no type: the text is empty", R"([{"margin_left": 1}, {"type": 5, "shadow_x": 1}])",
         {unsupported("", 0, "margin_left"), unsupported("", 1, "shadow_x")}},
        {"aliases are checked as rect",
         R"([{"type": "rectangle", "outline_glow": 1}, {"type": "fill_rect", "margin_top": -1},
            {"type": "round_rect", "margin_top": 1}])",
         {unsupported("rect", 0, "outline_glow"), invalid(1, "margin_top", "int")}},
        {"unknown kinds report every styling key and nothing else",
         R"([{"type": "blob", "w": "x", "min_width": 1, "max_width": 1, "shadow_color": 1, "color": 2}])",
         {unsupported("blob", 0, "max_width"), unsupported("blob", 0, "min_width"),
          unsupported("blob", 0, "shadow_color")}},
        {"a kind without the key", R"([{"type": "shape", "bg_opacity": 10, "press_feedback": true}])",
         {unsupported("shape", 0, "bg_opacity"), unsupported("shape", 0, "press_feedback")}},
        {"key order, not text order",
         R"([{"type": "label", "outline_color": "red", "margin_top": 5000, "align_main": "Center"}])",
         {invalid(0, "align_main", "enum"), invalid(0, "margin_top", "int"), invalid(0, "outline_color", "color")}},
        {"theme references are not checked",
         R"([{"type": "rect", "outline_color": {"theme": 5}, "shadow_color": {"theme": "accent", "x": 1},
             "margin_left": {"theme": "accent"}}])",
         {invalid(0, "margin_left", "int")}},
        {"a colour object without theme is checked", R"([{"type": "rect", "outline_color": {"value": "#fff"}}])",
         {invalid(0, "outline_color", "color")}},
        {"null fails", R"([{"type": "button", "pressed_dim": null, "pressed_color": "0x102030"}])",
         {invalid(0, "pressed_dim", "int")}},
    };
    for (const Case& c : cases) {
        // A fresh list per row keeps one row's diagnostics out of the next comparison.
        std::vector<Diagnostic> list;
        check_object_fields(scene::objects(c.objects), list);
        EXPECT_EQ(scene::reported(list), scene::reported(c.expected)) << c.name;
    }
}

TEST(CheckObjectFields, AppendsToTheCallersList) {
    std::vector<Diagnostic> list = {Diagnostic::error("EARLIER", "kept")};
    // Only margin_x is reported: "margin" lacks the underscore and so is no styling key. The
    // earlier entry must stay in front.
    check_object_fields(scene::objects(R"([{"type": "blob", "margin": 1, "margin_x": 1}])"), list);
    EXPECT_EQ(scene::reported(list), scene::reported({Diagnostic::error("EARLIER", "kept"),
                                                      unsupported("blob", 0, "margin_x")}));
}

// Some families go by prefix, since even the bare "outline_" counts. Others accept particular
// names only: pressed_dim belongs but pressed_image doesn't, and border_side belongs but
// border_width doesn't.
TEST(StylingKeys, AreTheFamilyAndNothingElse) {
    for (std::string_view key :
         {"outline_", "outline_width", "shadow_radius", "margin_left", "min_width", "max_width", "min_height",
          "max_height", "bg_opacity", "align_main", "align_cross", "pressed_dim", "pressed_color", "pressed_shadow",
          "press_feedback", "border_side", "border_opacity", "image_opacity", "text_line_space",
          "text_vertical_align"}) {
        EXPECT_TRUE(is_styling_key(key)) << key;
    }
    // Near misses: a family name without its underscore, a different case as in "Margin_left", and
    // the empty key must all be refused.
    for (std::string_view key : {"margin", "outline", "shadow", "opacity", "border_width", "pressed_image",
                                 "text_align", "Margin_left", "bg_color", ""}) {
        EXPECT_FALSE(is_styling_key(key)) << key;
    }
}

}  // namespace
}  // namespace qenc::project
