/*
 * Checks how component uses in a scene are replaced by copies of the component's objects. The
 * first copy takes the place of the use and the others are appended, so the indices of authored
 * objects stay valid; parameters are substituted on the way, and parent indices move from
 * component numbering to scene numbering. A use that fails its own checks stays in place with a
 * diagnostic while other uses still expand, but crossing a scene-wide limit leaves the whole list
 * as it was. Behaviour cases are table rows fed to run(); the limit tests call the expansion
 * themselves, some under a peak-memory check.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/components.hpp"
#include "frontend/report.hpp"
#include "support/peak_memory.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;
using diagnostics::Diagnostic;

// Placed where the message's leading path says (checked by the report tests).
Diagnostic error(std::string message) { return placed_error("QENC-RS-COMPONENTS", std::move(message)); }

// The nested-use error also points at the use key of the use object.
Diagnostic nested_use_error(std::uint32_t index, std::string message) {
    // The message starts with the path of the use object, while the position has to be its "use"
    // key, so the path is set explicitly here instead of being left to the message.
    return error(std::move(message)).at_path(fmt::format("$.objects[{}].use", index)).at_object(index, "use");
}

// One expansion, written as JSON text. The expected list includes the bookkeeping keys:
// "__qen_component_source" holds the index of the use, the component name and the index of the
// object inside the component, and "__qen_use_keys" lists the keys of the first copy that the use
// decided.
struct Case {
    const char* name;
    const char* objects;
    const char* components;  // nullptr: the scene has none
    const char* expected;
    Diagnostics reported;
};

// Expands in place and compares the full list and the diagnostics in order of report. The checks
// do not end the test, so the other cases of a table still run after a failure.
void run(const Case& c) {
    std::vector<json::Value> objects = scene::objects(c.objects);
    // A scene without components is passed as a null pointer, which is not the same as a value of
    // the wrong type: the former is accepted when nothing is used, the latter is an error even
    // then.
    const json::Value components = c.components == nullptr ? json::Value() : scene::value(c.components);
    Diagnostics out;
    expand_user_components(objects, c.components == nullptr ? nullptr : &components, out);
    EXPECT_EQ(scene::array(objects), scene::value(c.expected)) << c.name;
    EXPECT_EQ(scene::reported(out), scene::reported(c.reported)) << c.name;
}

// The parent of "B" is an index inside the component and points forward to "C", so it can only be
// rewritten once the place of a later copy is known. "C" names no parent and therefore falls back
// to the first copy.
constexpr const char* kCard = R"({"card": {"params": ["title"], "objects": [
    {"type": "panel", "name": "A", "x": 1, "y": 2, "text": "$title"},
    {"type": "label", "name": "B", "text": "Card $title", "parent": 2},
    {"type": "label", "name": "C"}]}})";

// With five authored objects and a use at 3, copy 0 goes to 3 and copies 1 and 2 to 5 and 6, so
// parent 2 of "B" becomes 6 and "C" gets parent 3. When uses at 3 and 4 both expand, the second
// appends from 7 on, and its "B" points to 8. A use that fails must not reserve places, or the
// parents of later uses would point past their targets.
TEST(ExpandUserComponents, PlacesCopiesAndRewritesParents) {
    // In the row on parents of later copies the use sits at 1 and copies are appended from 2 on,
    // so a positive parent p becomes 2 + p - 1: 9 turns into 10, even where the rule is applied to
    // a large index, which is held at the signed 64-bit maximum. Zero, negative numbers, floats
    // such as 1.0, texts, null and values beyond the signed range all mean the first copy, at 1. A
    // "parent_name" on a later copy keeps both parent keys as written.
    const Case cases[] = {
        {"one use among five objects",
         R"([{"n": 0}, {"n": 1}, {"n": 2}, {"use": "card", "title": "Hi", "x": 10, "y": 20}, {"n": 4}])", kCard,
         R"([{"n": 0}, {"n": 1}, {"n": 2},
             {"type": "panel", "name": "A", "x": 10, "y": 20, "text": "Hi", "__qen_component_source": [3, "card", 0],
              "__qen_use_keys": ["x", "y"]},
             {"n": 4},
             {"type": "label", "name": "B", "text": "Card Hi", "parent": 6, "__qen_component_source": [3, "card", 1]},
             {"type": "label", "name": "C", "parent": 3, "__qen_component_source": [3, "card", 2]}])",
         {}},
        {"two uses: the second lands after the first's copies",
         R"([{"n": 0}, {"n": 1}, {"n": 2}, {"use": "card", "title": 1}, {"use": "card", "title": [2], "name": "u"}])",
         kCard,
         R"([{"n": 0}, {"n": 1}, {"n": 2},
             {"type": "panel", "name": "A", "x": 1, "y": 2, "text": 1, "__qen_component_source": [3, "card", 0]},
             {"type": "panel", "name": "u", "x": 1, "y": 2, "text": [2], "__qen_component_source": [4, "card", 0],
              "__qen_use_keys": ["name"]},
             {"type": "label", "name": "B", "text": "Card 1", "parent": 6, "__qen_component_source": [3, "card", 1]},
             {"type": "label", "name": "C", "parent": 3, "__qen_component_source": [3, "card", 2]},
             {"type": "label", "name": "B", "text": "Card [2]", "parent": 8, "__qen_component_source": [4, "card", 1]},
             {"type": "label", "name": "C", "parent": 4, "__qen_component_source": [4, "card", 2]}])",
         {}},
        {"a failing use takes no appended places",
         R"([{"use": "card"}, {"use": "card", "title": "T"}])", kCard,
         R"([{"use": "card"},
             {"type": "panel", "name": "A", "x": 1, "y": 2, "text": "T", "__qen_component_source": [1, "card", 0]},
             {"type": "label", "name": "B", "text": "Card T", "parent": 3, "__qen_component_source": [1, "card", 1]},
             {"type": "label", "name": "C", "parent": 1, "__qen_component_source": [1, "card", 2]}])",
         {error(R"($.objects[0]: missing arguments: ["title"])")}},
        {"parents of later copies",
         R"([{"n": 0}, {"use": "c"}])",
         R"({"c": {"objects": [{"k": 0}, {"k": 1, "parent_name": "row", "parent": 5}, {"k": 2, "parent": 0},
             {"k": 3, "parent": -4}, {"k": 4, "parent": 1.0}, {"k": 5, "parent": "2"}, {"k": 6},
             {"k": 7, "parent": 18446744073709551615}, {"k": 8, "parent": 9223372036854775807},
             {"k": 9, "parent": 1e2}, {"k": 10, "parent": 9}, {"k": 11, "parent": null}]}})",
         R"([{"n": 0}, {"k": 0, "__qen_component_source": [1, "c", 0]},
             {"k": 1, "parent_name": "row", "parent": 5, "__qen_component_source": [1, "c", 1]},
             {"k": 2, "parent": 1, "__qen_component_source": [1, "c", 2]},
             {"k": 3, "parent": 1, "__qen_component_source": [1, "c", 3]},
             {"k": 4, "parent": 1, "__qen_component_source": [1, "c", 4]},
             {"k": 5, "parent": 1, "__qen_component_source": [1, "c", 5]},
             {"k": 6, "parent": 1, "__qen_component_source": [1, "c", 6]},
             {"k": 7, "parent": 1, "__qen_component_source": [1, "c", 7]},
             {"k": 8, "parent": 9223372036854775807, "__qen_component_source": [1, "c", 8]},
             {"k": 9, "parent": 1, "__qen_component_source": [1, "c", 9]},
             {"k": 10, "parent": 10, "__qen_component_source": [1, "c", 10]},
             {"k": 11, "parent": 1, "__qen_component_source": [1, "c", 11]}])",
         {}},
        {"the use's parent name replaces both parent keys of the first copy",
         R"([{"use": "c", "parent_name": "row"}])",
         R"({"c": {"objects": [{"k": 0, "parent": 4, "parent_name": "old", "name": "own"}]}})",
         R"([{"k": 0, "parent_name": "row", "name": "own", "__qen_component_source": [0, "c", 0],
             "__qen_use_keys": ["parent", "parent_name"]}])",
         {}},
        {"the use's parent replaces both parent keys of the first copy",
         R"([{"use": "c", "parent": 7, "name": "n"}])",
         R"({"c": {"objects": [{"k": 0, "parent_name": "old", "name": "own"}]}})",
         R"([{"k": 0, "parent": 7, "name": "n", "__qen_component_source": [0, "c", 0],
             "__qen_use_keys": ["name", "parent", "parent_name"]}])",
         {}},
        {"without parent keys on the use the first copy keeps its own",
         R"([{"use": "c", "x": -3}])",
         R"({"c": {"objects": [{"k": 0, "parent": 4, "parent_name": "old", "x": 9, "y": 9}]}})",
         R"([{"k": 0, "parent": 4, "parent_name": "old", "x": -3, "y": 9, "__qen_component_source": [0, "c", 0],
             "__qen_use_keys": ["x"]}])",
         {}},
        {"a parameter named x is an argument and the position",
         R"([{"use": "c", "x": 40}])",
         R"({"c": {"params": ["x"], "objects": [{"k": 0, "w": "$x", "text": "at $x"}, {"k": 1, "x": "$x"}]}})",
         R"([{"k": 0, "w": 40, "text": "at 40", "x": 40, "__qen_component_source": [0, "c", 0], "__qen_use_keys": ["x"]},
             {"k": 1, "x": 40, "parent": 0, "__qen_component_source": [0, "c", 1]}])",
         {}},
        {"only string entries of params declare parameters",
         R"([{"use": "c", "a": "A"}, {"use": "c", "a": "A", "3": 1}])",
         R"({"c": {"params": ["a", 3, null], "objects": [{"k": "$a"}]}})",
         R"([{"k": "A", "__qen_component_source": [0, "c", 0]}, {"use": "c", "a": "A", "3": 1}])",
         {error(R"($.objects[1]: unknown keys: ["3"])")}},
        {"params that is not an array declares none",
         R"([{"use": "c", "a": 1}, {"use": "c"}])",
         R"({"c": {"params": {"a": 1}, "objects": [{"k": "$a"}]}})",
         R"([{"use": "c", "a": 1}, {"k": "$a", "__qen_component_source": [1, "c", 0]}])",
         {error(R"($.objects[0]: unknown keys: ["a"])")}},
        {"the empty name matches only a component declared under it",
         R"([{"use": ""}, {"use": "", "x": 1}])",
         R"({"": {"objects": [{"k": 0}]}})",
         R"([{"k": 0, "__qen_component_source": [0, "", 0]},
             {"k": 0, "x": 1, "__qen_component_source": [1, "", 0], "__qen_use_keys": ["x"]}])",
         {}},
        {"entries that are not objects stay in place",
         R"([1, "use", [{"use": "c"}], {"use": "c"}, null])",
         R"({"c": {"objects": [{"k": 0}, {"k": 1}]}})",
         R"([1, "use", [{"use": "c"}], {"k": 0, "__qen_component_source": [3, "c", 0]}, null,
             {"k": 1, "parent": 3, "__qen_component_source": [3, "c", 1]}])",
         {}},
    };
    for (const Case& c : cases) run(c);
}

// Entries of "components" are examined only when the scene has a use, but a "components" value
// that is not an object is reported in either case. Once a declaration is found invalid, nothing
// expands, not even a use of the valid component "ok".
TEST(ExpandUserComponents, ChecksDeclarationsOnlyWhenUsed) {
    // Of the two invalid declarations "a" and "b" only "a" is reported. Unknown keys of one
    // declaration share a single message in byte order, which puts "Objects" before "size"
    // although it is written after it.
    const Case cases[] = {
        {"invalid declaration without a use", R"([{"type": "label"}, 3])", R"({"bad": 1})",
         R"([{"type": "label"}, 3])", {}},
        {"no components and no use", R"([{"type": "label"}])", nullptr, R"([{"type": "label"}])", {}},
        {"components not an object, without a use", R"([{"type": "label"}])", "[]", R"([{"type": "label"}])",
         {error("$.components: expected object")}},
        {"components not an object, with a use", R"([{"use": "a"}])", "5", R"([{"use": "a"}])",
         {error("$.components: expected object")}},
        {"only the first of two invalid declarations", R"([{"use": "ok"}])",
         R"({"a": 1, "b": "x", "ok": {"objects": [{"k": 0}]}})", R"([{"use": "ok"}])",
         {error("$.components.a: expected object")}},
        {"unknown declaration keys", R"([{"use": "ok"}])",
         R"({"a\"q": {"objects": [{}], "params": [], "size": 1, "Objects": 2}, "ok": {"objects": [{"k": 0}]}})",
         R"([{"use": "ok"}])", {error(R"($.components.a"q: unknown keys: ["Objects", "size"])")}},
        {"objects missing", R"([{"use": "ok"}])", R"({"ok": {"params": ["a"]}})", R"([{"use": "ok"}])",
         {error("$.components.ok.objects: must be a non-empty array")}},
        {"objects not an array", R"([{"use": "ok"}])", R"({"ok": {"objects": {"k": 0}}})", R"([{"use": "ok"}])",
         {error("$.components.ok.objects: must be a non-empty array")}},
        {"objects empty", R"([{"use": "ok"}])", R"({"ok": {"objects": []}})", R"([{"use": "ok"}])",
         {error("$.components.ok.objects: must be a non-empty array")}},
    };
    for (const Case& c : cases) run(c);
}

// The checks of a use run in a fixed order and stop at the first that fails: the type of "use",
// the component name, unknown keys, then missing arguments. The use with "colour" also lacks
// "title", yet only the unknown keys are reported.
TEST(ExpandUserComponents, ReportsEachFailingUseOnce) {
    // Unknown keys are listed in byte order, but missing arguments follow the declaration: params
    // z, b, a with only b given yields "z", "a". Copies are judged after substitution, which is
    // how "$t" becomes a plain text where an object is needed, and only the first bad copy is
    // named: objects[2], not objects[3].
    const Case cases[] = {
        {"use not a string", R"([{"use": 5}, {"use": null, "zz": 1}])", kCard,
         R"([{"use": 5}, {"use": null, "zz": 1}])",
         {error("$.objects[0].use: expected string"), error("$.objects[1].use: expected string")}},
        {"unknown component", R"([{"n": 0}, {"n": 1}, {"n": 2}, {"use": "crad", "title": "Hi"}])", kCard,
         R"([{"n": 0}, {"n": 1}, {"n": 2}, {"use": "crad", "title": "Hi"}])",
         {error(R"($.objects[3].use: unknown component "crad" (defined: ["card"]))")}},
        {"unknown component without components", R"([{"use": "card\n"}])", nullptr, R"([{"use": "card\n"}])",
         {error(R"($.objects[0].use: unknown component "card\n" (defined: []))")}},
        {"unknown keys before missing arguments",
         R"([{"n": 0}, {"n": 1}, {"n": 2}, {"use": "card", "colour": 1, "Colour": 2}])", kCard,
         R"([{"n": 0}, {"n": 1}, {"n": 2}, {"use": "card", "colour": 1, "Colour": 2}])",
         {error(R"($.objects[3]: unknown keys: ["Colour", "colour"])")}},
        {"missing arguments in declaration order", R"([{"use": "c", "b": 1}])",
         R"({"c": {"params": ["z", "b", "a"], "objects": [{}]}})", R"([{"use": "c", "b": 1}])",
         {error(R"($.objects[0]: missing arguments: ["z", "a"])")}},
        {"a copy that is a string", R"([{"n": 0}, {"n": 1}, {"n": 2}, {"use": "c", "t": "text"}])",
         R"({"c": {"params": ["t"], "objects": [{"k": 0}, "$t"]}})",
         R"([{"n": 0}, {"n": 1}, {"n": 2}, {"use": "c", "t": "text"}])",
         {nested_use_error(
             3, R"($.objects[3]: component "c" objects[1] must be a widget object, not a nested component use)")}},
        {"a copy that uses a component", R"([{"use": "c"}])",
         R"({"c": {"objects": [{"k": 0}, {"k": 1}, {"use": "c"}, {"use": "d"}]}})", R"([{"use": "c"}])",
         {nested_use_error(
             0, R"($.objects[0]: component "c" objects[2] must be a widget object, not a nested component use)")}},
    };
    for (const Case& c : cases) run(c);
}

// A name a use makes is refused as a written one would be, at the use: the
// use stays as it was.
Diagnostic made_name_error(std::string message) { return placed_error("QENC-RS-SCHEMA-FIELD", std::move(message)); }

// The check has to run on the substituted value, since "$b" in a component says nothing about the
// name it will produce. A whole-value reference keeps the argument's type, so 5 arrives as a
// number and is refused, while "${b}" is not a reference and is refused as the text it is. Unlike
// the nested-use check, this one reports each bad field: one argument that feeds "template" and
// "row_template" gives two errors.
TEST(ExpandUserComponents, RefusesNamesAUseMakesThatAreNoIdentifiers) {
    const Case cases[] = {
        {"a bind through a parameter", R"([{"n": 0}, {"use": "c", "b": "wifi on"}])",
         R"({"c": {"params": ["b"], "objects": [{"type": "toggle", "w": 60, "h": 30, "bind": "$b"}]}})",
         R"([{"n": 0}, {"use": "c", "b": "wifi on"}])",
         {made_name_error(R"($.objects[1]: component "c" objects[0].bind: invalid identifier value String("wifi on"))")}},
        {"a reference left as written", R"([{"use": "c", "b": "on"}])",
         R"({"c": {"params": ["b"], "objects": [{"type": "label", "bind": "${b}"}]}})",
         R"([{"use": "c", "b": "on"}])",
         {made_name_error(R"($.objects[0]: component "c" objects[0].bind: invalid identifier value String("${b}"))")}},
        {"a whole value that is no text", R"([{"use": "c", "b": 5}])",
         R"({"c": {"params": ["b"], "objects": [{"type": "slider", "bind": "$b"}]}})", R"([{"use": "c", "b": 5}])",
         {made_name_error(R"($.objects[0]: component "c" objects[0].bind: invalid identifier value Number(5))")}},
        {"a callback of a later copy", R"([{"use": "c", "cb": "on-press"}])",
         R"({"c": {"params": ["cb"], "objects": [{"type": "rect"}, {"type": "button", "callback": "$cb"}]}})",
         R"([{"use": "c", "cb": "on-press"}])",
         {made_name_error(
             R"($.objects[0]: component "c" objects[1].callback: invalid identifier value String("on-press"))")}},
        {"a template and a row template, each reported", R"([{"use": "c", "t": "my cell"}])",
         R"({"c": {"params": ["t"], "objects": [{"type": "rect", "template": "$t"},
             {"type": "list", "row_template": "$t"}]}})",
         R"([{"use": "c", "t": "my cell"}])",
         {made_name_error(
              R"($.objects[0]: component "c" objects[0].template: invalid identifier value String("my cell"))"),
          made_name_error(
              R"($.objects[0]: component "c" objects[1].row_template: invalid identifier value String("my cell"))")}},
        {"a cell template", R"([{"use": "c", "t": "1cell"}])",
         R"({"c": {"params": ["t"], "objects": [{"type": "grid", "cell_template": "$t"}]}})",
         R"([{"use": "c", "t": "1cell"}])",
         {made_name_error(
             R"($.objects[0]: component "c" objects[0].cell_template: invalid identifier value String("1cell"))")}},
        {"the use's own name", R"([{"use": "c", "name": "a b"}])", R"({"c": {"objects": [{"type": "rect"}]}})",
         R"([{"use": "c", "name": "a b"}])",
         {made_name_error(R"($.objects[0]: component "c" objects[0].name: invalid identifier value String("a b"))")}},
        {"identifiers pass", R"([{"use": "c", "b": "wifi_on"}])",
         R"({"c": {"params": ["b"], "objects": [{"type": "toggle", "bind": "$b", "name": "t_$b"}]}})",
         R"([{"type": "toggle", "bind": "wifi_on", "name": "t_wifi_on", "__qen_component_source": [0, "c", 0]}])",
         {}},
    };
    for (const Case& c : cases) run(c);
}

TEST(ExpandUserComponents, RefusesSubstitutionsOverTheTextLimit) {
    // Each argument doubles the text of the one before, so "x$p00" would grow
    // to millions of references.
    json::Value use = {{"use", "grow"}};
    json::Value params = json::Value::array();
    // Parameter p00 holds "$p01$p01", and so on up to p21, which holds "$p22$p22"; p22 is not
    // declared, so the chain ends there. Those 8 bytes double 21 times on the way back to p00,
    // which would make 16 MiB, far above the limit of 1 MiB, from arguments of 8 bytes apiece.
    for (int k = 0; k < 22; ++k) {
        const std::string param = fmt::format("p{:02}", k);
        params.push_back(param);
        use[param] = fmt::format("$p{:02}$p{:02}", k + 1, k + 1);
    }
    const json::Value components = {
        {"grow", {{"params", params}, {"objects", scene::value(R"([{"k": 0}, {"k": 1, "text": "x$p00"}])")}}},
        {"small", {{"objects", scene::value(R"([{"k": 0}, {"k": 1}])")}}},
    };
    // The uses of "small" on both sides show that this limit belongs to a single use: both still
    // expand, their second copies land at 3 and 4 directly after the three authored entries, and
    // the refused use remains at 1 between them.
    std::vector<json::Value> objects = {json::Value{{"use", "small"}}, use, json::Value{{"use", "small"}}};
    Diagnostics out;
    expand_user_components(objects, &components, out);

    const json::Value expected = json::Value::array({
        scene::value(R"({"k": 0, "__qen_component_source": [0, "small", 0]})"),
        use,
        scene::value(R"({"k": 0, "__qen_component_source": [2, "small", 0]})"),
        scene::value(R"({"k": 1, "parent": 0, "__qen_component_source": [0, "small", 1]})"),
        scene::value(R"({"k": 1, "parent": 2, "__qen_component_source": [2, "small", 1]})"),
    });
    EXPECT_EQ(scene::array(objects), expected);
    EXPECT_EQ(scene::reported(out),
              scene::reported({error(
                  R"($.objects[1]: component "grow" substitution exceeds the 1 MiB limit on a substituted text)")}));
}

// The error of a use whose expansion crosses a limit, on its "use" key.
Diagnostic limit_error(std::uint32_t index, std::string_view component, std::string_view limit) {
    // A crossed limit is placed exactly like a nested use, so the same helper sets the path and
    // the object key.
    return nested_use_error(index, fmt::format(R"($.objects[{}]: component "{}" expansion exceeds the limit of {} in )"
                                               "a scene",
                                               index, component, limit));
}

TEST(ExpandUserComponents, CountsWhatTheUsesMakeBeforeMakingIt) {
    // "three" adds two objects per use (the first copy takes the use's place)
    // and copies 21 bytes ({"k":0} measures 7); "one" adds none and copies 7;
    // "text" copies its argument: {"t":"abcdefgh"} measures 16.
    constexpr const char* kComponents = R"({"three": {"objects": [{"k": 0}, {"k": 1}, {"k": 2}]},
        "one": {"objects": [{"k": 0}]}, "text": {"params": ["v"], "objects": [{"t": "$v"}]}})";
    // Authored objects count towards the object limit. Three uses of "three" and one of "one" make
    // 4 + 3 x 2 = 10 objects, exactly the first limit; in the second row 5 + 3 x 2 = 11 still
    // fits, and the use at index 4 would make 13. For bytes, 21 + 16 + 7 = 44 fits a limit of 44,
    // while with 43 the use at index 2 goes from 28 to 44. In the last row the second use crosses
    // both limits, and the object limit is the one reported.
    struct Row {
        const char* name;
        const char* objects;
        ExpansionLimits limits;
        std::size_t expanded;  // objects after the expansion; 0: nothing expanded
        Diagnostics reported;
    } rows[] = {
        {"exactly the object limit", R"([{"use": "three"}, {"use": "three"}, {"use": "three"}, {"use": "one"}])",
         {.objects = 10, .bytes = 1000}, 10, {}},
        {"one object over: refused at the use that crosses, nothing expanded",
         R"([{"use": "one"}, {"use": "three"}, {"use": "three"}, {"use": "three"}, {"use": "three"}])",
         {.objects = 12, .bytes = 1000}, 0, {limit_error(4, "three", "12 objects")}},
        {"uses that fail their checks make nothing",
         R"([{"use": "nope"}, {"use": "three", "extra": 1}, {"use": "three"}])", {.objects = 5, .bytes = 1000}, 5,
         {error(R"($.objects[0].use: unknown component "nope" (defined: ["one", "text", "three"]))"),
          error(R"($.objects[1]: unknown keys: ["extra"])")}},
        {"exactly the byte limit", R"([{"use": "three"}, {"use": "text", "v": "abcdefgh"}, {"use": "one"}])",
         {.objects = 100, .bytes = 44}, 5, {}},
        {"one byte over: a whole value counts its own size",
         R"([{"use": "three"}, {"use": "one"}, {"use": "text", "v": "abcdefgh"}])", {.objects = 100, .bytes = 43}, 0,
         {limit_error(2, "text", "43 bytes of copies")}},
        {"the object limit is checked first",
         R"([{"use": "three"}, {"use": "three"}])", {.objects = 4, .bytes = 21}, 0,
         {limit_error(1, "three", "4 objects")}},
    };
    const json::Value components = scene::value(kComponents);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<json::Value> objects = scene::objects(row.objects);
        const std::vector<json::Value> authored = objects;
        // The budget starts from the number of authored objects; it is made anew for each row so
        // that no count carries over.
        ExpansionBudget budget(objects.size(), row.limits);
        Diagnostics out;
        expand_user_components(objects, &components, budget, out);
        // Zero is a marker rather than a size: the list must then equal the authored one,
        // including uses that came before the one that crossed the limit and would have fit by
        // themselves.
        if (row.expanded == 0) {
            EXPECT_EQ(scene::array(objects), scene::array(authored));
        } else {
            EXPECT_EQ(objects.size(), row.expanded);
        }
        EXPECT_EQ(scene::reported(out), scene::reported(row.reported));
    }
}

TEST(ExpandUserComponents, RefusesAnAmplifyingSceneBeforeCopying) {
    // 1000 rectangles used 263 times would be 263,000 objects, just over the
    // limit; made, they would take hundreds of MB.
    json::Value rectangles = json::Value::array();
    for (int k = 0; k < 1000; ++k) {
        rectangles.push_back(json::Value{{"type", "rect"}, {"x", k}, {"y", 2}, {"w", 30}, {"h", 4},
                                         {"bg_color", "#FF0000"}, {"parent", 0}});
    }
    // The component is declared once and is small; only the number of uses makes the scene large,
    // so the refusal has to come from counting, not from the size of the input.
    const json::Value components = {{"c", {{"objects", rectangles}}}};
    std::vector<json::Value> objects(263, json::Value{{"use", "c"}});
    // This copy is made outside the measured call, so the lambda below allocates only what the
    // expansion itself needs.
    const std::vector<json::Value> authored = objects;
    Diagnostics out;

    test::expect_peak_below(32 * 1024, [&] { expand_user_components(objects, &components, out); });
    EXPECT_TRUE(objects == authored) << "expanded";  // too large to print
    // 263 + 262 x 999 objects fit, the use at index 262 crosses.
    EXPECT_EQ(scene::reported(out), scene::reported({limit_error(262, "c", "262144 objects")}));
}

// The limit of 67108864 bytes is 64 MiB, half of what the copies would take. The argument alone is
// larger than the 1 MiB limit on a substituted text, but "$v" stands for the whole value, so the
// byte limit on copies is the one that must stop it.
TEST(ExpandUserComponents, RefusesAWholeValueCopiedIntoManyTextsBeforeCopying) {
    // A 2 MiB argument named by 64 label texts would copy 128 MiB.
    json::Value labels = json::Value::array();
    for (int k = 0; k < 64; ++k) labels.push_back(json::Value{{"type", "label"}, {"text", "$v"}});
    const json::Value components = {{"big", {{"params", {"v"}}, {"objects", labels}}}};
    // The label in front puts the use at index 1, so the expected error also shows that the index
    // reported is that of the use and not a fixed 0.
    std::vector<json::Value> objects = {json::Value{{"type", "label"}},
                                        json::Value{{"use", "big"}, {"v", std::string(std::size_t{2} << 20, 'v')}}};
    const std::vector<json::Value> authored = objects;
    Diagnostics out;

    test::expect_peak_below(16 * 1024, [&] { expand_user_components(objects, &components, out); });
    EXPECT_TRUE(objects == authored) << "expanded";  // too large to print
    EXPECT_EQ(scene::reported(out), scene::reported({limit_error(1, "big", "67108864 bytes of copies")}));
}

TEST(ExpandUserComponents, CountsTheTextsASubstitutionPassesThrough) {
    // Every label text ends as "x", but is made through 512 KiB of text
    // first: references to a parameter "b" that then empties them all, or a
    // chain of parameters that each double the text before the last one
    // empties it. Two hundred labels pass through 100 MiB. (Long parameter
    // names keep the references few, so the test is quick.)
    const std::string b(1023, 'b');
    // A reference is one '$' and 1023 letters, 1024 bytes in all, so 512 of them make 512 KiB.
    // That stays below the 1 MiB limit on a single text, which leaves only the sum over the labels
    // to be refused.
    std::string long_text;
    for (int k = 0; k < 512; ++k) long_text += "$" + b;
    const json::Value through_one = {{"a", long_text}, {b, ""}};
    // Two digits and the same padding give the names one length and a sort order equal to their
    // number, so the parameters are declared in the order of the chain.
    const auto link = [](int k) { return fmt::format("p{:02}", k) + std::string(1021, 'p'); };
    json::Value through_chain = json::Value::object();
    // After the parameters 0 to 8 a text holds 2^9 = 512 references of 1025 bytes, slightly more
    // than 512 KiB. The empty last parameter then removes them, so counting only the finished text
    // would miss all of this work.
    for (int k = 0; k < 9; ++k) through_chain[link(k)] = "$" + link(k + 1) + "$" + link(k + 1);
    through_chain[link(9)] = "";
    struct Row {
        const char* name;
        json::Value arguments;
        std::string text;
    } rows[] = {
        {"one long intermediate", through_one, "x$a"},
        {"a doubling chain", through_chain, "x$" + link(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json::Value params = json::Value::array();
        json::Value use = {{"use", "c"}};
        // The arguments object supplies both the declaration and the use, so no argument is
        // unknown or missing and the byte limit is the only error that can be expected.
        for (const auto& [name, value] : row.arguments.items()) {
            params.push_back(name);
            use[name] = value;
        }
        json::Value labels = json::Value::array();
        // Two hundred is chosen by the sum: at 512 KiB a label, 128 labels already reach 64 MiB,
        // while the finished labels together would stay tiny.
        for (int k = 0; k < 200; ++k) labels.push_back(json::Value{{"type", "label"}, {"text", row.text}});
        const json::Value components = {{"c", {{"params", params}, {"objects", labels}}}};
        std::vector<json::Value> objects = {json::Value{{"type", "label"}}, use};
        const std::vector<json::Value> authored = objects;
        Diagnostics out;

        // One intermediate at a time, and none once the limit is passed.
        test::expect_peak_below(8 * 1024, [&] { expand_user_components(objects, &components, out); });
        EXPECT_TRUE(objects == authored) << "expanded";
        EXPECT_EQ(scene::reported(out), scene::reported({limit_error(1, "c", "67108864 bytes of copies")}));
    }
}

// The counterpart of the test above: passing through a long text is not an error in itself, only
// the total counts. Two labels at about 512 KiB apiece make roughly 1 MiB, well below 64 MiB.
TEST(ExpandUserComponents, ExpandsTextsThatPassThroughLongOnesWithinTheLimit) {
    // The same texts in a few labels fit, and come out as written.
    std::string long_text;
    // 2^18 references of two bytes make 512 KiB, so the text between the two substitutions also
    // stays under the 1 MiB limit for one text.
    for (int k = 0; k < (1 << 18); ++k) long_text += "$b";
    const json::Value components = {
        {"c", {{"params", {"a", "b"}}, {"objects", json::Value::array({json::Value{{"text", "x$a"}},
                                                                        json::Value{{"text", "y$a!"}}})}}}};
    std::vector<json::Value> objects = {json::Value{{"use", "c"}, {"a", long_text}, {"b", ""}}};
    Diagnostics out;
    expand_user_components(objects, &components, out);
    EXPECT_TRUE(out.empty()) << scene::reported(out).dump();
    // Fatal, because the next lines index both copies: the first took the place of the use and the
    // second was appended.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["text"], "x");
    // The text after the reference must survive: "y$a!" becomes "y", then the long run of "$b"
    // that empties, then "!".
    EXPECT_EQ(objects[1]["text"], "y!");
}

}  // namespace
}  // namespace qenc::frontend
