/*
 * Checks the diagnostics the widget rules give for the fields of a scene object: undeclared keys,
 * missing or badly typed fields, colours, and `bind_target` without `bind`. The table-driven tests
 * wrap an object's JSON with `scene_of`, chain the expected diagnostics onto `error`, and hand
 * both to `expect_cases`. Expected ranges are computed from the scene text being linted, so both
 * must use the same string. Two tests leave that path: one calls `check_widget_rules` directly,
 * the other walks the widget registry and searches for a diagnostic by path.
 */
#include "lint/widget_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/lint/expect.hpp"
#include "lint/lint.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
using namespace lint_test;

// Builds the common part of an undeclared-key expectation for object 0; the caller adds the
// suggestion, which depends on the case, and then the file. The key must have a range in `text`. A
// key written twice has none, so that case builds its error by hand.
Expect unsupported(std::string_view text, std::string_view key, std::string_view kind) {
    return error("QENC-RS-UNSUPPORTED-FIELD",
                 fmt::format("$.objects[0].{}: field is not supported by {}", key, kind))
        .field(0, key)
        .range(key_range(text, key));
}

TEST(LintWidgetRules, UndeclaredKeysGetOneSuggestionEach) {
    // `txt` is one insertion away from `text`, so a rename is suggested, with `text` as its
    // replacement. Once the object also holds `text`, the advice changes and no replacement is
    // given, because the rename would produce a duplicate key.
    const std::string rename = scene_of(R"({"type": "label", "txt": "a"})");
    const std::string exists = scene_of(R"({"type": "label", "text": "a", "txt": "b"})");
    const std::string far = scene_of(R"({"type": "label", "qqqqqqqqq": 1})");
    const std::string twice = scene_of(R"({"type": "label", "txt": 1, "txt": 2})");
    const std::string internal =
        scene_of(R"({"type": "label", "__qen_dynamic": 1, "style": "s", "dynamic_text": true, "dynamic_items": 1})");
    expect_cases({
        {"one edit from a declared field",
         rename,
         {unsupported(rename, "txt", "label").suggest("Rename field to `text`", "text").in_file()}},
        {"the declared field is there too",
         exists,
         {unsupported(exists, "txt", "label")
              .suggest("`text` already exists; reconcile or remove `txt` rather than creating a duplicate field")
              .in_file()}},
        {"nothing close", far,
         {unsupported(far, "qqqqqqqqq", "label").suggest("See `qenc cards label` for supported fields").in_file()}},
        // A key given twice has no range, so the rename loses its replacement.
        {"no range",
         twice,
         {error("QENC-RS-UNSUPPORTED-FIELD", "$.objects[0].txt: field is not supported by label")
              .field(0, "txt")
              .suggest("Rename field to `text`")
              .in_file()}},
        {"internal keys", internal, {}},
    });
}

TEST(LintWidgetRules, DeclaredFieldsByPresenceAndValue) {
    // `default`, `min` and `max` together make a bounded expression, which a composite such as
    // `tabview` refuses with the range on the key. `partial` below lacks `max`, so it is read as a
    // plain value, fails as an int, and has its range on the value instead.
    const std::string bounded_composite = scene_of(R"({"type": "tabview", "tabs": ["a"], "x": {"default": 1, "min": 0, "max": 9}})");
    const std::string partial = scene_of(R"({"type": "label", "x": {"default": 1, "min": 0}})");
    // The same numeric theme member sits on two colour fields, and the expected list names just
    // `bg_color`. One scene thus shows both sides of the rule, as `outline_color` takes a theme
    // member of another type.
    const std::string theme_number = scene_of(R"({"type": "label", "outline_color": {"theme": 3}, "bg_color": {"theme": 3}})");
    const std::string bind_target = scene_of(R"({"type": "tabview", "tabs": ["a"], "bind_target": "value"})");
    expect_cases({
        {"required fields in name order, without range",
         scene_of(R"({"type": "table"})"),
         {error("QENC-RS-MISSING-OBJECT-FIELD", "$.objects[0].columns: required").field(0, "columns").in_file(),
          error("QENC-RS-MISSING-OBJECT-FIELD", "$.objects[0].rows: required").field(0, "rows").in_file()}},
        {"geometry and parent are not required here", scene_of(R"({"type": "label", "text": "a"})"), {}},
        {"a bounded expression on a composite",
         bounded_composite,
         {error("QENC-RS-DYNAMIC-UNSUPPORTED",
                "tabview.x: bounded expressions are not supported by this compile-time composite")
              .field(0, "x")
              .range(key_range(bounded_composite, "x"))
              .in_file()}},
        {"bounded expressions on a plain widget",
         scene_of(R"({"type": "arc", "opacity": {"default": 1, "min": 0, "max": 9}, "start_angle": {"max": 9, "min": 0, "default": 1}})"),
         {}},
        {"half a bounded expression is an ordinary value",
         partial,
         {error("QENC-RS-SCHEMA-FIELD", "$.objects[0].x: invalid int value")
              .field(0, "x")
              .range(value_range(partial, "x", R"({"default": 1, "min": 0})"))
              .in_file()}},
        {"theme members: any on shadows and outlines, a string on other colours",
         theme_number,
         {error("QENC-RS-SCHEMA-FIELD", "$.objects[0].bg_color: invalid color value; expected #RRGGBB or #RRGGBBAA")
              .field(0, "bg_color")
              .range(value_range(theme_number, "bg_color", R"({"theme": 3})"))
              .in_file()}},
        {"a theme name", scene_of(R"({"type": "label", "bg_color": {"theme": "accent"}})"), {}},
        // A composite that does not declare bind_target gets both reports.
        {"bind_target without bind, also on a composite",
         bind_target,
         {unsupported(bind_target, "bind_target", "tabview")
              .suggest("See `qenc cards tabview` for supported fields")
              .in_file(),
          error("QENC-RS-BIND-TARGET", "$.objects[0].bind_target: bind_target requires bind")
              .field(0, "bind_target")
              .range(key_range(bind_target, "bind_target"))
              .in_file()}},
    });
}

// Colour fields outside the themed ones are read as colour text alone: a
// theme reference, a number or an object there is reported, never dropped.
TEST(LintWidgetRules, UnthemedColourFieldsTakeColourTextOnly) {
    // Two adjacent raw strings join into one bracketed list that becomes message text, so order,
    // spacing and quotes count. The first part ends in a comma and a space to make the join read
    // like the other separators.
    const std::string themed_list =
        R"(["bg_color", "fg_color", "border_color", "outline_color", "shadow_color", "pressed_color", )"
        R"("bg_gradient", "knob_color"])";
    // One refused colour. `value` is the JSON source of the value rather than its content, because
    // it is located in the scene text: the string #12 is given as five characters, quotes
    // included. `theme` picks the ending of the expected message.
    struct Rejected {
        std::string name;
        std::string object;
        std::string field;
        std::string value;
        bool theme;
    };
    // The presence of a `theme` member decides the message, not its validity: `{"theme": 3}` gets
    // the theme ending, while `{"color": "#FFFFFF"}`, also an object, gets the ordinary one.
    const std::vector<Rejected> rejected = {
        {"theme reference on a message box", R"({"type": "msgbox", "buttons": ["OK"], "button_color": {"theme": "accent"}})",
         "button_color", R"({"theme": "accent"})", true},
        {"unknown theme on a message box", R"({"type": "msgbox", "buttons": ["OK"], "button_color": {"theme": "nope"}})",
         "button_color", R"({"theme": "nope"})", true},
        {"theme member of another type", R"({"type": "tabview", "tabs": ["a"], "active_color": {"theme": 3}})",
         "active_color", R"({"theme": 3})", true},
        {"number on a message box", R"({"type": "msgbox", "buttons": ["OK"], "button_color": 5})", "button_color", "5",
         false},
        {"number on a tab view", R"({"type": "tabview", "tabs": ["a"], "active_color": 16777215})", "active_color",
         "16777215", false},
        {"number on a clock hand", R"({"type": "clock", "hour_color": 255})", "hour_color", "255", false},
        {"object without theme", R"({"type": "tabview", "tabs": ["a"], "active_color": {"color": "#FFFFFF"}})",
         "active_color", R"({"color": "#FFFFFF"})", false},
        {"bad text keeps its report", R"({"type": "msgbox", "buttons": ["OK"], "button_color": "#12"})",
         "button_color", R"("#12")", false},
    };
    std::vector<SceneCase> cases;
    for (const Rejected& r : rejected) {
        const std::string text = scene_of(r.object);
        const std::string message =
            fmt::format("$.objects[0].{}: invalid color value{}", r.field,
                        r.theme ? "; theme references are accepted only in " + themed_list
                                : std::string("; expected #RRGGBB or #RRGGBBAA"));
        cases.push_back({r.name, text,
                         {error("QENC-RS-SCHEMA-FIELD", message)
                              .field(0, r.field)
                              .range(value_range(text, r.field, r.value))
                              .in_file()}});
    }
    // Counterparts that must stay silent, so the rule cannot pass by refusing everything. The
    // slider is 100 by 20 because a small one would add a size report of its own, as 10 by 10 does
    // in the direct call below.
    for (const auto& [name, object] : std::vector<std::pair<std::string, std::string>>{
             {"colour texts", R"({"type": "msgbox", "buttons": ["OK"], "button_color": "#3A4A70", "fg_color": "#FFFFFFFF"})"},
             {"prefixed and padded", R"({"type": "tabview", "tabs": ["a"], "active_color": " 0x40A0FF "})"},
             {"themed fields keep their references",
              R"({"type": "slider", "w": 100, "h": 20, "knob_color": {"theme": "a"}, "fg_color": {"theme": "b"}, "bg_color": {"theme": "c"}})"},
             {"a number in a themed field is left to the lowering", R"({"type": "label", "fg_color": 5})"},
         }) {
        cases.push_back({name, scene_of(object), {}});
    }
    expect_cases(cases);
}

// The text gives zz_key, text_align, bind_target, opacity, aa_key; the expected list has aa_key,
// zz_key, opacity, text_align, bind_target. The reports have to share one scene, since separate
// scenes could not show their order.
TEST(LintWidgetRules, AnObjectsDiagnosticsComeInPassOrder) {
    // Undeclared keys in key order, declared fields in name order, then
    // bind_target, then the kind's rules, whatever the order in the text.
    const std::string text = scene_of(
        R"({"type": "button", "zz_key": 1, "text_align": "middle", "bind_target": "text", "opacity": 300, "aa_key": 2, "text": "a\nb"})");
    expect_cases({{
        "button",
        text,
        {unsupported(text, "aa_key", "button").suggest("See `qenc cards button` for supported fields").in_file(),
         unsupported(text, "zz_key", "button").suggest("See `qenc cards button` for supported fields").in_file(),
         error("QENC-RS-SCHEMA-FIELD", "$.objects[0].opacity: invalid int value")
             .field(0, "opacity")
             .range(value_range(text, "opacity", "300"))
             .in_file(),
         error("QENC-RS-SCHEMA-FIELD", "$.objects[0].text_align: invalid enum value")
             .field(0, "text_align")
             .range(value_range(text, "text_align", "\"middle\""))
             .in_file(),
         error("QENC-RS-BIND-TARGET", "$.objects[0].bind_target: bind_target requires bind")
             .field(0, "bind_target")
             .range(key_range(text, "bind_target"))
             .in_file()},
    }});
}

TEST(LintWidgetRules, CalledDirectlyWithoutFileOrText) {
    // Without text nothing is located beyond path, object and property.
    const json::Value object = test::scene::value(R"({"type": "slider", "w": 10, "h": 10, "bogus": 1})");
    Diagnostics list;
    // The index 4 comes from the caller and reappears in the path and object number of both
    // reports. `kind_for` is dereferenced at once, so the name must be a registered kind.
    check_widget_rules(std::nullopt, "", object, 4, *widget::kind_for("slider"), list);
    // Written out in full because `unsupported` is tied to object 0 and adds a range, and here
    // there is neither range nor file to expect.
    const std::vector<Diagnostic> expected = {
        error("QENC-RS-UNSUPPORTED-FIELD", "$.objects[4].bogus: field is not supported by slider")
            .field(4, "bogus")
            .suggest("See `qenc cards slider` for supported fields"),
        error("QENC-RS-SLIDER-SIZE", "$.objects[4].type: slider track is shorter than its knob").field(4, "type"),
    };
    EXPECT_EQ(serialised(list), serialised(expected));
}

// Whatever kind and colour field, a colour written in another form is
// refused with the forms a colour takes.
TEST(LintWidgetRules, AColourInAnotherFormIsToldTheAcceptedForms) {
    // Walking the registry covers a new kind or colour field without a change to this test.
    for (const widget::WidgetSpec& kind : widget::registry()) {
        for (const auto& [name, field] : kind.field_map()) {
            if (field->kind != widget::FieldKind::Color) continue;
            for (const std::string_view value : {"FF0000", "#F00", "rgb(255,0,0)"}) {
                // Doubled braces come out as single ones, giving for instance `{"type": "label",
                // "bg_color": "#F00"}`. Fields a kind requires are left out, so other reports may
                // come along; the colour report is therefore searched by path, not compared as a
                // whole list.
                const std::string text =
                    scene_of(fmt::format(R"({{"type": "{}", "{}": "{}"}})", kind.name, name, value));
                const auto found = diagnose_scene_text(text, std::filesystem::path(kFile));
                const std::string path = fmt::format("$.objects[0].{}", name);
                const auto at = std::ranges::find_if(found, [&](const Diagnostic& d) { return d.path == path; });
                ASSERT_NE(at, found.end()) << text << "\n" << serialised(found);
                EXPECT_EQ(at->message, path + ": invalid color value; expected #RRGGBB or #RRGGBBAA") << text;
                EXPECT_EQ(at->code, "QENC-RS-SCHEMA-FIELD") << text;
            }
        }
    }
}

}  // namespace
}  // namespace qenc::project
