// The objects of a scene's components go through the lint's object checks:
// a fault in the component's own text is reported there once, a fault an
// argument gives at the use's key, an unknown "$name" as a warning.

#include "lint/component_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "compiler/lint/expect.hpp"
#include "frontend/substitution.hpp"

namespace qenc::project {
namespace {

using namespace lint_test;

// A one-line scene with `components` and `objects` (the text of each).
std::string scene_with(std::string_view components, std::string_view objects) {
    // Doubled braces come out as single ones, so `components` is the inside of an object ("name":
    // {...} pairs) and `objects` the inside of an array, both without their outer brackets. An
    // empty `objects` gives "objects": [], a scene that uses no component. The declarations stand
    // before the scene's objects, so a search from the start of the text meets a key in the
    // component first, and a key of a use needs a start offset.
    return fmt::format(R"({{"screen": "s", "w": 100, "h": 100, "components": {{{}}}, "objects": [{}]}})", components,
                       objects);
}

// Three faults are the component's own: "#12345" has five digits, "fg_colr" stands beside a
// correct "fg_color", and "$captoin" names no parameter. "$c" is sound as written and goes wrong
// only through an argument. The misspelt key has its correct twin present, so the advice expected
// for it is to reconcile the two, not to rename.
constexpr std::string_view kTile =
    R"("tile": {"params": ["caption", "c"], "objects": [)"
    R"({"type": "container", "w": 50, "h": 20, "bg_color": "$c", "border_color": "#12345"}, )"
    R"({"type": "label", "parent": 0, "w": 40, "h": 10, "fg_colr": "#FFFFFF", "fg_color": "#FFFFFF", "text": "$captoin"}]})";

// Both kinds of fault meet in one scene: those in the declaration must not double with the second
// use, while the one made by "#12" must not be charged to the declaration.
TEST(LintComponents, OwnFaultsInTheComponentOnceArgumentFaultsAtTheUse) {
    // Used twice: the component's own faults come once; the argument that
    // is no colour is the second use's.
    const std::string text = scene_with(
        kTile, R"({"use": "tile", "caption": "A", "c": "#102030"}, {"use": "tile", "caption": "B", "c": "#12"})");
    // The quoted name "c" also stands in the params list and in the first use, so the search for
    // the bad colour starts at the second use's caption. "B" occurs only there, which makes the
    // offset unambiguous.
    const std::size_t second_use = text.find(R"("caption": "B")");
    // The warning about "$captoin" comes ahead of the errors, and the component's errors ahead of
    // the use's. A fault of the component is addressed by a path under $.components; one from an
    // argument by object index and key, with the component's field named in the message. The first
    // use passes "#102030", a valid colour, so nothing is expected for objects[0].
    const std::vector<diagnostics::Diagnostic> expected = {
        error("QENC-RS-COMPONENT-PARAM",
              R"($.components.tile.objects[1].text: "captoin" names no parameter of component "tile": a value )"
              R"(starting with "$" names one by all of its rest; it stays as written)")
            .warning()
            .path("$.components.tile.objects[1].text")
            .range(value_range(text, "text", R"("$captoin")"))
            .suggest("Use parameter `caption`", R"("$caption")")
            .in_file(),
        error("QENC-RS-SCHEMA-FIELD",
              "$.components.tile.objects[0].border_color: invalid color value; expected #RRGGBB or #RRGGBBAA")
            .path("$.components.tile.objects[0].border_color")
            .property("border_color")
            .range(value_range(text, "border_color", R"("#12345")"))
            .in_file(),
        error("QENC-RS-UNSUPPORTED-FIELD", "$.components.tile.objects[1].fg_colr: field is not supported by label")
            .path("$.components.tile.objects[1].fg_colr")
            .property("fg_colr")
            .range(key_range(text, "fg_colr"))
            .suggest("`fg_color` already exists; reconcile or remove `fg_colr` rather than creating a duplicate field")
            .in_file(),
        error("QENC-RS-SCHEMA-FIELD",
              R"($.objects[1].c: component "tile" objects[0].bg_color: invalid color value; expected #RRGGBB or )"
              R"(#RRGGBBAA)")
            .field(1, "c")
            .range(value_range(text, "c", R"("#12")", second_use))
            .in_file(),
    };
    const auto found = diagnose_scene_text(text, std::filesystem::path(kFile));
    // Comparing the whole serialised list also catches extra diagnostics, such as a component
    // fault repeated for the second use. The scene text is printed on failure because the ranges
    // make sense only against it.
    EXPECT_EQ(serialised(found), serialised(expected)) << text;
}

// A parent index inside a component counts that component's objects, not the scene's, and the
// report has to use the same numbering.
TEST(LintComponents, ParentsAreCheckedWithTheComponentsOwnIndices) {
    // Two plain objects stand before the use, so the pair's objects would be numbers 2 and 3 once
    // placed in the scene. The expected path still says objects[1], the index within the
    // declaration. Parent 7 is out of range by either count: the component has two objects and the
    // filled-in scene four.
    const std::string text = scene_with(
        R"("pair": {"objects": [{"type": "container", "w": 9, "h": 9}, {"type": "container", "parent": 7, "w": 1, "h": 1}]})",
        R"({"type": "label", "w": 9, "h": 9, "text": "x", "fg_color": "#FFFFFF"}, {"type": "container", "w": 9, "h": 9}, {"use": "pair"})");
    const auto found = diagnose_scene_text(text, std::filesystem::path(kFile));
    // The assertion stops the test here if the count is off, because the lines below read
    // found[0].
    ASSERT_EQ(found.size(), 1u) << serialised(found);
    EXPECT_EQ(found[0].code, "QENC-RS-PARENT-RANGE");
    EXPECT_EQ(found[0].message,
              "parent 7 is outside the object array; use -1 for a root or parent_name for a named parent");
    EXPECT_EQ(found[0].path, "$.components.pair.objects[1].parent");
    // No scene object is to blame, so the object index must stay empty; a set index would point
    // the reader at one of the scene's own objects instead of the declaration.
    EXPECT_FALSE(found[0].object_index.has_value());
    // "parent" is a key only once in this text, so no start offset is needed.
    EXPECT_EQ(found[0].range, key_range(text, "parent"));
}

// Each row takes a different way into the object checks: used or unused component, plain field,
// kind rule, event, composite, and an entry that is not an object at all.
TEST(LintComponents, EveryRoadOfAnObjectIsChecked) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> paths;  // of the errors, in order
    };
    // In the slider rows the range 5 to 0 exists only once a use passes lo = 5, so the error lands
    // on $.objects[0].lo; without a use, "$lo" against 0 proves nothing. The row with "labl" and 5
    // expects two paths, so one bad object must not stop the check of the next, and the bare 5 is
    // reported at the object itself because it has no field to name.
    const Row rows[] = {
        {"a component no object uses, as written",
         scene_with(R"("c": {"params": ["x"], "objects": [{"type": "label", "w": 5, "h": 5, "colr": 1, "text": "$x"}]})",
                    ""),
         {"$.components.c.objects[0].colr"}},
        // What an argument decides is not known without a use, nor what the
        // kind's rules make of it: a slider whose range comes from arguments.
        {"an unused component's values from parameters are left alone",
         scene_with(R"("c": {"params": ["lo"], "objects": [{"type": "slider", "w": 50, "h": 9, "min": "$lo", "max": 0}]})",
                    ""),
         {}},
        {"the same slider used with a range that is no range",
         scene_with(R"("c": {"params": ["lo"], "objects": [{"type": "slider", "w": 50, "h": 9, "min": "$lo", "max": 0}]})",
                    R"({"use": "c", "lo": 5})"),
         {"$.objects[0].lo"}},
        {"an unknown type, and an object that is no object",
         scene_with(R"("c": {"objects": [{"type": "labl"}, 5]})", R"({"use": "c"})"),
         {"$.components.c.objects[0].type", "$.components.c.objects[1]"}},
        {"an event's argument",
         scene_with(R"("c": {"objects": [{"type": "button", "w": 5, "h": 5, "events": [{"event": "click", "action": "goto", "arg": 70000}]}]})",
                    R"({"use": "c"})"),
         {"$.components.c.objects[0].events[0].arg"}},
        {"a composite's field",
         scene_with(R"("c": {"objects": [{"type": "dropdown", "w": 80, "h": 20, "options": ["a", "b"], "bordr_color": "#000000"}]})",
                    R"({"use": "c"})"),
         {"$.components.c.objects[0].bordr_color"}},
        {"a sound component says nothing",
         scene_with(R"("c": {"params": ["t"], "objects": [{"type": "label", "w": 5, "h": 5, "text": "$t"}]})",
                    R"({"use": "c", "t": "hi"})"),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> paths;
        for (const diagnostics::Diagnostic& d : diagnose_scene_text(row.text, std::filesystem::path(kFile))) {
            // Warnings are left out, since the rows list errors only. An error without a path
            // becomes "(none)" rather than being dropped, so it still breaks the comparison.
            if (d.severity == diagnostics::Severity::Error) paths.push_back(d.path.value_or("(none)"));
        }
        EXPECT_EQ(paths, row.paths) << row.text;
    }
}

// The lint has to read "$" as substitution does, or it would warn about text that gets replaced,
// or keep quiet about text that stays. Two readings apply: inside a text a parameter name may
// match the start of what follows "$", but a value that begins with "$" is looked up by its entire
// rest.
TEST(LintComponents, AnUnknownNameFollowsThePrefixRuleOfSubstitution) {
    struct Row {
        // JSON source with its quotes, pasted into the scene as it stands.
        const char* value;
        // An empty list means no diagnostic of any severity, as the loop below collects them all.
        std::vector<std::string> messages;
    };
    // With the argument "T", "Hello $titles" becomes "Hello Ts", so there is nothing to warn of.
    // "$titles" alone is looked up as "titles", which is not declared, and stays. The same
    // misspelling is therefore silent in one place and a warning in the other. In the last row the
    // lookup takes in the second "$" as well, and the message quotes "title $titel" whole.
    const Row rows[] = {
        {R"("$title")", {}},
        {R"("Hello $titles")", {}},  // "$title" matches its start
        {R"("$5.00")", {}},          // no name after the "$"
        {R"("x $nmae y")",
         {R"($.components.c.objects[0].text: $nmae matches no parameter of component "c"; it stays as written)"}},
        // Starting with "$", the whole rest names the parameter, and is what
        // the warning names.
        {R"("$titles")",
         {R"($.components.c.objects[0].text: "titles" names no parameter of component "c": a value starting with )"
          R"("$" names one by all of its rest; it stays as written)"}},
        {R"("$title $titel")",
         {R"($.components.c.objects[0].text: "title $titel" names no parameter of component "c": a value starting )"
          R"(with "$" names one by all of its rest; it stays as written)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // The component text passes through fmt::format here and needs doubled braces; the use's
        // text on the last line does not and keeps single ones. The value is inserted as an
        // argument, so its own characters are not read as format syntax.
        const std::string text = scene_with(
            fmt::format(R"("c": {{"params": ["title"], "objects": [{{"type": "label", "w": 5, "h": 5, "text": {}}}]}})",
                        row.value),
            R"({"use": "c", "title": "T"})");
        std::vector<std::string> messages;
        for (const diagnostics::Diagnostic& d : diagnose_scene_text(text, std::filesystem::path(kFile))) {
            // This check does not stop the loop, so a diagnostic of the wrong severity is still
            // added to the messages and shows up in the comparison below as well.
            EXPECT_EQ(d.severity, diagnostics::Severity::Warning) << d.message;
            messages.push_back(d.message);
        }
        EXPECT_EQ(messages, row.messages);
    }
}

// What a value starting with "$" looked up is named, with what would work
// instead; a parameter whose reference a shorter one takes is said too.
TEST(LintComponents, ADollarWarningNamesWhatWasLookedUpAndWhatWorks) {
    // `params` is the JSON array itself, because the last row needs two parameters where one name
    // begins the other.
    struct Row {
        const char* value;
        const char* params;
        std::string message;
        diagnostics::Suggestion suggestion;
    };
    // The advice depends on what was looked up. "title $titel" and "title!" begin with a declared
    // name, so the remedy is to move the whole text into the argument. "titl" is close to "title"
    // and gets a replacement, quotes included, that fits the reported value range. "zz top"
    // resembles nothing, so the "$" itself is taken as the slip.
    const Row rows[] = {
        {R"("$title $titel")", R"(["title"])",
         R"($.components.c.objects[0].text: "title $titel" names no parameter of component "c": a value starting )"
         R"(with "$" names one by all of its rest; it stays as written)",
         diagnostics::Suggestion::plain("`$title` is replaced only as the whole value or inside a text that does not "
                                        "start with `$`: give the whole text as the argument of `title`")},
        {R"("$title!")", R"(["title"])",
         R"($.components.c.objects[0].text: "title!" names no parameter of component "c": a value starting with )"
         R"("$" names one by all of its rest; it stays as written)",
         diagnostics::Suggestion::plain("`$title` is replaced only as the whole value or inside a text that does not "
                                        "start with `$`: give the whole text as the argument of `title`")},
        {R"("$titl")", R"(["title"])",
         R"($.components.c.objects[0].text: "titl" names no parameter of component "c": a value starting with )"
         R"("$" names one by all of its rest; it stays as written)",
         diagnostics::Suggestion::with_replacement("Use parameter `title`", R"("$title")")},
        {R"("$zz top")", R"(["title"])",
         R"($.components.c.objects[0].text: "zz top" names no parameter of component "c": a value starting with )"
         R"("$" names one by all of its rest; it stays as written)",
         diagnostics::Suggestion::plain("Write the text without `$` at its start")},
        // Replaced in key order: "$room" goes first and leaves "_label".
        {R"("n_$room_label")", R"(["room", "room_label"])",
         R"($.components.c.objects[0].text: $room_label is read as parameter "room" followed by "_label": the )"
         R"(shorter name is replaced first; it stays so)",
         diagnostics::Suggestion::plain(
             R"(Rename `room` or `room_label` in the params of "c" so that neither name begins the other)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // The objects are empty, so these warnings must come from the declaration as written, with
        // no argument at hand.
        const std::string text = scene_with(
            fmt::format(R"("c": {{"params": {}, "objects": [{{"type": "label", "w": 5, "h": 5, "text": {}}}]}})",
                        row.params, row.value),
            "");
        // No suggestion is listed here; it is compared on its own below and then removed from the
        // result, so that both sides match.
        const std::vector<diagnostics::Diagnostic> expected = {
            error("QENC-RS-COMPONENT-PARAM", row.message)
                .warning()
                .path("$.components.c.objects[0].text")
                .range(value_range(text, "text", row.value))
                .in_file(),
        };
        auto found = diagnose_scene_text(text, std::filesystem::path(kFile));
        // These assertions guard the [0] accesses that follow. A failure leaves the whole test, so
        // later rows and the substitution check after the loop do not run.
        ASSERT_EQ(found.size(), 1u) << serialised(found);
        ASSERT_EQ(found[0].suggestions.size(), 1u) << serialised(found);
        EXPECT_EQ(found[0].suggestions[0], row.suggestion) << serialised(found);
        found[0].suggestions.clear();
        EXPECT_EQ(serialised(found), serialised(expected));
    }
    // The text is kept as substitution makes it.
    const auto kept = frontend::substitute_params(json::Value("n_$room_label"),
                                                  json::Value{{"room", "kitchen"}, {"room_label", "x"}});
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, json::Value("n_kitchen_label"));
}

// A theme reference is placed where it was written: a component's own
// once, however many uses, at its path in the component with its range; one
// an argument gave at that argument's key in the use.
TEST(LintComponents, ThemeReferencesArePlacedWhereTheyWereWritten) {
    // "ink" is a plain colour and "glow" is marked dynamic, which the gradient case needs. The
    // trailing comma belongs to the text because it is pasted in front of "components".
    constexpr std::string_view kThemes = R"("themes": {"ink": "#101010", "glow": {"default": "#FF0000", "dynamic": true}}, )";
    // Takes the place of scene_with in this test, since that one has no room for a themes table.
    // The order is themes, components, objects, so a plain search for "theme" or "objects" reaches
    // the component before the uses.
    const auto scene = [&](std::string_view components, std::string_view objects) {
        return fmt::format(R"({{"screen": "s", "w": 100, "h": 100, {}"components": {{{}}}, "objects": [{}]}})",
                           kThemes, components, objects);
    };
    {
        SCOPED_TRACE("the component's own reference, used three times");
        const std::string text = scene(
            R"("c": {"objects": [{"type": "container", "w": 5, "h": 5, "bg_color": {"theme": "inc"}}]})",
            R"({"use": "c"}, {"use": "c"}, {"use": "c"})");
        // The value "inc" starts 9 characters after the start of its key "theme", so going back 12
        // puts the search 3 characters before that key, at the colon after "bg_color". The path
        // goes down to .theme while the property stays the outer field, bg_color.
        const std::vector<diagnostics::Diagnostic> expected = {
            error("QENC-RS-THEMES",
                  R"($.components.c.objects[0].bg_color.theme: unknown theme "inc" (defined: ["glow", "ink"]))")
                .path("$.components.c.objects[0].bg_color.theme")
                .property("bg_color")
                .range(key_range(text, "theme", text.find("\"inc\"") - 12))
                .in_file(),
        };
        EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
    }
    {
        SCOPED_TRACE("a reference given as an argument, and a theme name given as one");
        // Each use has at most one bad argument: "nope" for bg in the first and third, "glw" for t
        // in the second. The first and third give the same fault in the same component field, yet
        // both are expected, because each argument was written separately and has to be corrected
        // separately.
        const std::string text = scene(
            R"("c": {"params": ["bg", "t"], "objects": [{"type": "container", "w": 5, "h": 5, "bg_color": "$bg", )"
            R"("border_color": {"theme": "$t"}, "border_width": 1}]})",
            R"({"use": "c", "bg": {"theme": "nope"}, "t": "ink"}, {"use": "c", "bg": {"theme": "ink"}, "t": "glw"}, )"
            R"({"use": "c", "bg": {"theme": "nope"}, "t": "ink"})");
        // The key "t" begins 5 characters before its value, so an offset of 6 back lands on the
        // space in front of it and skips the "t" in the params list and in the first use.
        const std::size_t second = text.find(R"("glw")");
        // The first and third uses hold the same bg text; searching from the end finds the third.
        const std::size_t third = text.rfind(R"("bg": {"theme": "nope"})");
        // For the first use the search begins at the component's own "objects", which is past the
        // params list. The component's objects hold only "$bg" and "bg_color", so the first "bg"
        // in quotes after that point is the use's key.
        const std::vector<diagnostics::Diagnostic> expected = {
            error("QENC-RS-THEMES", R"($.objects[0].bg: component "c" objects[0].bg_color.theme: unknown theme )"
                                    R"("nope" (defined: ["glow", "ink"]))")
                .field(0, "bg")
                .range(key_range(text, "bg", text.find("\"objects\": [")))
                .in_file(),
            error("QENC-RS-THEMES", R"($.objects[1].t: component "c" objects[0].border_color.theme: unknown theme )"
                                    R"("glw" (defined: ["glow", "ink"]))")
                .field(1, "t")
                .range(key_range(text, "t", second - 6))
                .in_file(),
            error("QENC-RS-THEMES", R"($.objects[2].bg: component "c" objects[0].bg_color.theme: unknown theme )"
                                    R"("nope" (defined: ["glow", "ink"]))")
                .field(2, "bg")
                .range(key_range(text, "bg", third))
                .in_file(),
        };
        EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
    }
    {
        SCOPED_TRACE("a dynamic theme in a gradient");
        // "glow" is defined, so this is no unknown name; the objection is to a dynamic theme in
        // this field. The path accordingly ends at bg_gradient and not at the theme key inside it.
        const std::string text = scene(
            R"("c": {"objects": [{"type": "container", "w": 5, "h": 5, "bg_gradient": {"theme": "glow"}}]})",
            R"({"use": "c"})");
        const auto found = diagnose_scene_text(text, std::filesystem::path(kFile));
        ASSERT_EQ(found.size(), 1u) << serialised(found);
        EXPECT_EQ(found[0].path, "$.components.c.objects[0].bg_gradient");
        EXPECT_FALSE(found[0].object_index.has_value());
        EXPECT_EQ(found[0].range, key_range(text, "bg_gradient"));
    }
    {
        SCOPED_TRACE("a component no object uses is left to the scenes that use it");
        // Neither the theme "surface" nor the component "d" is defined here, and the nested use
        // would be an error in a used component. Without a use, all of that is held back, unlike a
        // misspelt field, which is reported even in an unused component.
        const std::string text = scene(
            R"("c": {"objects": [{"type": "container", "w": 5, "h": 5, "bg_color": {"theme": "surface"}}, )"
            R"({"use": "d"}]})",
            "");
        EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised({}));
    }
}

// Components do not nest: said once, in the component, at its "use", or at
// the use's key whose argument made the nested use.
TEST(LintComponents, ANestedUseIsSaidOnceWhereItWasWritten) {
    {
        // The nested use is the second object of "outer", and "outer" is used three times, so a
        // report made per use would come out three times. The first "use" key in the text is the
        // nested one, which lets the range be found without an offset.
        const std::string text = scene_with(
            R"("inner": {"objects": [{"type": "container", "w": 5, "h": 5}]}, )"
            R"("outer": {"objects": [{"type": "container", "w": 5, "h": 5}, {"use": "inner"}]})",
            R"({"use": "outer"}, {"use": "outer"}, {"use": "outer"})");
        const std::vector<diagnostics::Diagnostic> expected = {
            error("QENC-RS-COMPONENTS", "$.components.outer.objects[1].use: a component's object must be a widget "
                                        "object, not a nested component use")
                .path("$.components.outer.objects[1].use")
                .property("use")
                .range(key_range(text, "use"))
                .in_file(),
        };
        EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
    }
    {
        // The parameter stands for a whole object here. The first use fills it with a container,
        // which is allowed; the second with {"use": "x"}, which makes a nested use that the
        // declaration itself does not contain. The fault is thus the second use's, and it is said
        // although no component "x" is declared.
        const std::string text = scene_with(
            R"("outer": {"params": ["o"], "objects": [{"type": "container", "w": 5, "h": 5}, "$o"]})",
            R"({"use": "outer", "o": {"type": "container", "w": 2, "h": 2}}, {"use": "outer", "o": {"use": "x"}})");
        // The key "o" begins 5 characters before this value. Going back 8 starts the search just
        // after the name in "use": "outer", past the params list and the first use's "o".
        const std::size_t second = text.find(R"({"use": "x"})");
        const std::vector<diagnostics::Diagnostic> expected = {
            error("QENC-RS-COMPONENTS", R"($.objects[1].o: component "outer" objects[1].use: a component's object )"
                                        R"(must be a widget object, not a nested component use)")
                .field(1, "o")
                .range(key_range(text, "o", second - 8))
                .in_file(),
        };
        EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
    }
}

// A kind rule's finding that a value an argument gave decides is the use's,
// at that argument's key, naming the component's field.
TEST(LintComponents, AFindingAnArgumentDecidesIsPlacedAtTheUse) {
    // The rule compares two fields of different origin: min 0 is the component's, max comes from
    // the use. 0 < 10 holds for the first use and 0 < -5 does not for the second, so the finding
    // goes to maxv of objects[1] and nothing is said of the component.
    const std::string text = scene_with(
        R"("gauge": {"params": ["maxv"], "objects": [{"type": "container", "w": 60, "h": 20}, )"
        R"({"type": "slider", "parent": 0, "w": 50, "h": 9, "min": 0, "max": "$maxv"}]})",
        R"({"use": "gauge", "maxv": 10}, {"use": "gauge", "maxv": -5})");
    const std::size_t second = text.find(R"("maxv": -5)");
    const std::vector<diagnostics::Diagnostic> expected = {
        error("QENC-RS-RANGE", R"($.objects[1].maxv: component "gauge" objects[1].max: min must be less than max )"
                               R"(for ranged controls)")
            .field(1, "maxv")
            .range(key_range(text, "maxv", second))
            .in_file(),
    };
    EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
}

// A table's weights written in the component are the component's, even
// when a use gave the columns they are counted against: said once, at
// col_widths in the component, in the words of its fault.
TEST(LintComponents, ATablesWeightsArePlacedWhereTheyWereWritten) {
    struct Row {
        const char* weights;
        const char* fault;
    };
    // The first row fails on the count, 2 weights for 3 columns. The second has the right count,
    // so it gets as far as the check of the values and fails on -2 at index 1.
    const Row rows[] = {
        {"[1, 2]", "too few weights: 2 for 3 columns"},
        {"[1, -2, 1]", "col_widths[1] is -2, not greater than 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.weights);
        // Both uses give three columns under different names, so the same fault arises twice and
        // must be merged into one. The columns come from an argument, but the weights are what is
        // wrong, and they stand in the component.
        const std::string text = scene_with(
            fmt::format(R"("tbl": {{"params": ["cols"], "objects": [{{"type": "table", "w": 90, "h": 40, )"
                        R"("columns": "$cols", "rows": [], "col_widths": {}}}]}})",
                        row.weights),
            R"({"use": "tbl", "cols": ["a", "b", "c"]}, {"use": "tbl", "cols": ["d", "e", "f"]})");
        const std::vector<diagnostics::Diagnostic> expected = {
            error("QENC-RS-TABLE-COL-WIDTHS",
                  fmt::format("$.components.tbl.objects[0].col_widths: expected one positive weight per column; {}",
                              row.fault))
                .path("$.components.tbl.objects[0].col_widths")
                .property("col_widths")
                .range(key_range(text, "col_widths"))
                .in_file(),
        };
        EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
    }
    // The weights a use gives are the use's.
    const std::string text = scene_with(
        R"("tbl": {"params": ["cols", "ws"], "objects": [{"type": "table", "w": 90, "h": 40, )"
        R"("columns": "$cols", "rows": [], "col_widths": "$ws"}]})",
        R"({"use": "tbl", "cols": ["a", "b"], "ws": [1]})");
    // Searching backwards for "objects" finds the scene's array, the last in the text, so the "ws"
    // in the params list is passed over.
    const std::vector<diagnostics::Diagnostic> expected = {
        error("QENC-RS-TABLE-COL-WIDTHS", R"($.objects[0].ws: component "tbl" objects[0].col_widths: expected one )"
                                          R"(positive weight per column; too few weights: 1 for 2 columns)")
            .field(0, "ws")
            .range(key_range(text, "ws", text.rfind("\"objects\": [")))
            .in_file(),
    };
    EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
}

// A component's label whose text is bound at run time: its events are said
// to be dropped where they were written, once however many uses repeat
// them, or at the use's argument that gave them.
TEST(LintComponents, TheDroppedEventsOfARuntimeTextLabelAreSaidWhereWritten) {
    // The first label has its events in the declaration and only its binding from a parameter; the
    // second takes its events whole from "$on". Two uses therefore give three warnings: one for
    // the component and one for each use. The action "shw" in the dropped events draws no
    // diagnostic of its own.
    const std::string text = scene_with(
        R"("field": {"params": ["name", "on"], "objects": [)"
        R"({"type": "label", "w": 60, "h": 12, "text": "rider", "bind": "$name", "events": [{"action": "shw"}]}, )"
        R"({"type": "label", "w": 60, "h": 12, "text": "rider", "bind": "b", "events": "$on"}]})",
        R"({"use": "field", "name": "a", "on": [{"action": "show"}]}, )"
        R"({"use": "field", "name": "b", "on": [{"action": "show"}]})");
    constexpr std::string_view words = "the events of a label whose text is bound at run time are not compiled";
    const std::size_t objects = text.rfind("\"objects\": [");
    // The plain search for "events" finds the first label's key. For the "on" keys the search
    // starts at the scene's objects for the first use and at "name": "b" for the second, as the
    // params list also holds "on".
    const std::vector<diagnostics::Diagnostic> expected = {
        error("QENC-RS-LABEL-EVENTS", fmt::format("$.components.field.objects[0].events: {}", words))
            .warning()
            .path("$.components.field.objects[0].events")
            .property("events")
            .range(key_range(text, "events"))
            .in_file(),
        error("QENC-RS-LABEL-EVENTS", fmt::format(R"($.objects[0].on: component "field" objects[1].events: {})", words))
            .warning()
            .field(0, "on")
            .range(key_range(text, "on", objects))
            .in_file(),
        error("QENC-RS-LABEL-EVENTS", fmt::format(R"($.objects[1].on: component "field" objects[1].events: {})", words))
            .warning()
            .field(1, "on")
            .range(key_range(text, "on", text.find("\"name\": \"b\"")))
            .in_file(),
    };
    EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
}

// Events and a callback that only embed a parameter were written in the
// component, and are dropped whatever the argument fills in: said once
// each, in the component, however many uses repeat them.
TEST(LintComponents, TheDroppedEventsOfARuntimeTextLabelEmbeddingAParameterAreTheComponents) {
    // The uses fill in "tile_living" and "tile_hall", so the finished events and callbacks differ
    // from use to use. They must still count as one finding, unlike events passed whole through a
    // parameter, which belong to the use.
    const std::string text = scene_with(
        R"("tile": {"params": ["room"], "objects": [)"
        R"({"type": "container", "name": "tile_$room", "w": 60, "h": 30}, )"
        R"({"type": "label", "parent": 0, "w": 60, "h": 12, "text": "r", "bind": "temp_$room", )"
        R"("events": [{"action": "show", "target_name": "tile_$room"}], "callback": "tapped_$room"}]})",
        R"({"use": "tile", "room": "living"}, {"use": "tile", "room": "hall"})");
    // The events and the callback are separate fields and get a warning each, at their own keys,
    // so removing one still leaves the other reported.
    const std::vector<diagnostics::Diagnostic> expected = {
        error("QENC-RS-LABEL-EVENTS", "$.components.tile.objects[1].events: the events of a label whose text is "
                                      "bound at run time are not compiled")
            .warning()
            .path("$.components.tile.objects[1].events")
            .property("events")
            .range(key_range(text, "events"))
            .in_file(),
        error("QENC-RS-LABEL-EVENTS", "$.components.tile.objects[1].callback: the callback of a label whose text is "
                                      "bound at run time is not compiled")
            .warning()
            .path("$.components.tile.objects[1].callback")
            .property("callback")
            .range(key_range(text, "callback"))
            .in_file(),
    };
    EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
}

// One event's fault is decided by what that event holds, not by a parameter
// another event of the list names: an argument the component wrote is its
// own, said once at that event's key however many uses repeat it; one a
// parameter gives is the use's, at that argument, naming the event's key.
TEST(LintComponents, AnEventsFaultIsPlacedByWhatThatEventHolds) {
    // Only the second event is wrong as written: 70000 is above 65535, and no parameter takes part
    // in it. The first and third events name "$dest", which must not pull that fault over to the
    // uses. The third depends on step: 1 is an integer and passes, "x" is not and fails.
    const std::string text = scene_with(
        R"("tile": {"params": ["dest", "step"], "objects": [{"type": "button", "w": 9, "h": 9, "events": [)"
        R"({"action": "goto", "target_name": "$dest"}, )"
        R"({"action": "set_page", "target_name": "pager", "arg": 70000}, )"
        R"({"action": "add_value", "target_name": "$dest", "arg": "$step"}]}]})",
        R"({"use": "tile", "dest": "a", "step": 1}, {"use": "tile", "dest": "b", "step": "x"})");
    const std::size_t second = text.find(R"("dest": "b")");
    // The value is part of the search text, so the range is tied to the written 70000 and not to
    // the "$step" argument further on.
    const std::size_t written = text.find(R"("arg": 70000)");
    // One entry for the component although both uses repeat it, and one for the second use only.
    // The path of the first goes down to events[1].arg, while its property is the object's field,
    // events.
    const std::vector<diagnostics::Diagnostic> expected = {
        error("QENC-RS-ACTION-ARG", "set_page argument must be an integer in 0..=65535")
            .path("$.components.tile.objects[0].events[1].arg")
            .property("events")
            .range(key_range(text, "arg", written))
            .in_file(),
        error("QENC-RS-ACTION-ARG", R"($.objects[1].step: component "tile" objects[0].events[2].arg: add_value )"
                                    R"(argument must be an integer in -2147483648..=4294967295)")
            .field(1, "step")
            .range(key_range(text, "step", second))
            .in_file(),
    };
    EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
}

// A declaration's key besides "objects" and "params" is said at that key,
// with the key it was likely meant to be. In a scene that uses a component
// every declaration is read and this one refused, so nothing its objects
// make of parameters it does not declare is said; where nothing uses one,
// the key comes before the errors of its objects that it may explain, or,
// as a warning, in place of the warnings of "$" references it explains,
// and only with them.
TEST(LintComponents, ADeclarationsOwnKeyIsSaidWhereItWasWritten) {
    // With "parms" in place of "params" the component declares no parameters, so "$key" and "$c"
    // stay as plain text. Neither is then a valid name or colour, which gives the cases below both
    // warnings and errors to place.
    constexpr std::string_view kMisspelt =
        R"("tile": {"parms": ["key", "c"], "objects": [{"type": "rect", "name": "$key", "w": 9, "h": 9, "bg_color": "$c"}]})";
    constexpr std::string_view kUse = R"({"use": "tile", "key": "a", "c": "#FF0000"})";
    // Gives the part common to all cases; each case adds its own suggestion, and a warning where
    // the severity drops, before closing it with in_file().
    const auto unsupported = [](std::string_view text, std::string_view component, std::string_view key) {
        return error("QENC-RS-COMPONENTS",
                     fmt::format("$.components.{}.{}: key is not supported by a component declaration", component, key))
            .path(fmt::format("$.components.{}.{}", component, key))
            .range(key_range(text, key));
    };
    // What the objects make of "$c" and "$key" without parameters.
    const auto dollar_warning = [](std::string_view text, std::string_view field, std::string_view param) {
        return error("QENC-RS-COMPONENT-PARAM",
                     fmt::format(R"($.components.tile.objects[0].{}: "{}" names no parameter of component "tile": a )"
                                 R"(value starting with "$" names one by all of its rest; it stays as written)",
                                 field, param))
            .warning()
            .path(fmt::format("$.components.tile.objects[0].{}", field))
            .range(value_range(text, field, fmt::format("\"${}\"", param)))
            .suggest(fmt::format(R"(Declare `{}` in the params of "tile", or write the text without `$`)", param))
            .in_file();
    };
    const std::string used = scene_with(kMisspelt, kUse);
    // "param" is close to "params", but that key exists already, so a rename would make a
    // duplicate; the expected advice is to reconcile the two.
    const std::string both = scene_with(
        R"("tile": {"params": ["key"], "param": ["c"], "objects": [{"type": "rect", "w": 9, "h": 9}]})", kUse);
    // "note" is not close to either key, so the suggestion lists the keys a declaration may hold.
    const std::string far = scene_with(
        R"("tile": {"objects": [{"type": "rect", "w": 9, "h": 9}], "note": "x"})", R"({"use": "tile"})");
    // Only "card" is used, yet the fault in "tile" must be reported, because one use anywhere
    // causes every declaration to be read.
    const std::string other = scene_with(
        fmt::format(R"("card": {{"objects": [{{"type": "rect", "w": 9, "h": 9}}]}}, {})", kMisspelt), R"({"use": "card"})");
    const std::string unused = scene_with(kMisspelt, "");
    // The misspelt key is there, but no object refers to "$key", so there is nothing it could
    // explain and the scene is expected to give no diagnostic at all.
    const std::string sound = scene_with(
        R"("tile": {"parms": ["key"], "objects": [{"type": "rect", "w": 9, "h": 9, "bg_color": "#000000"}]})", "");
    // A label's text may be any string, so "$lab" causes a warning and no error. That warning
    // gives way to the one about the key, which is its cause.
    const std::string warned = scene_with(
        R"("tile": {"parms": ["lab"], "objects": [{"type": "label", "text": "$lab", "w": 9, "h": 9}]})", "");
    // Each row holds a name, a scene and the diagnostics expected for it. In the longest one the
    // key's error comes first, then the two "$" warnings, then the two errors they lead to. Within
    // each pair bg_color is ahead of name, although the text writes name first.
    expect_cases({
        {"a scene that uses it",
         used,
         {unsupported(used, "tile", "parms").suggest("Rename key to `params`", "params").in_file()}},
        {"the key it was meant to be is there too",
         both,
         {unsupported(both, "tile", "param")
              .suggest("`params` already exists; reconcile or remove `param` rather than creating a duplicate key")
              .in_file()}},
        {"nothing close", far,
         {unsupported(far, "tile", "note").suggest("A component declaration holds `objects` and `params`").in_file()}},
        {"a scene that uses another component",
         other,
         {unsupported(other, "tile", "parms").suggest("Rename key to `params`", "params").in_file()}},
        {"a scene that uses none, its objects' faults after it",
         unused,
         {unsupported(unused, "tile", "parms").suggest("Rename key to `params`", "params").in_file(),
          dollar_warning(unused, "bg_color", "c"),
          dollar_warning(unused, "name", "key"),
          error("QENC-RS-SCHEMA-FIELD",
                "$.components.tile.objects[0].bg_color: invalid color value; expected #RRGGBB or #RRGGBBAA")
              .path("$.components.tile.objects[0].bg_color")
              .property("bg_color")
              .range(value_range(unused, "bg_color", R"("$c")"))
              .in_file(),
          error("QENC-RS-SCHEMA-FIELD", "$.components.tile.objects[0].name: invalid identifier value")
              .path("$.components.tile.objects[0].name")
              .property("name")
              .range(value_range(unused, "name", R"("$key")"))
              .in_file()}},
        {"a scene that uses none, its objects sound", sound, {}},
        {"a scene that uses none, its objects warned of \"$\" only: a warning in their place",
         warned,
         {unsupported(warned, "tile", "parms").warning().suggest("Rename key to `params`", "params").in_file()}},
    });
}

}  // namespace
}  // namespace qenc::project
