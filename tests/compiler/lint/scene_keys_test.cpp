// Keys of the scene root and of a theme declaration that no step reads: a
// warning placed on the key with the suggestion an object's unknown field
// gets; never an error, so stored scenes keep building.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "codegen/docs/docs.hpp"
#include "compiler/lint/expect.hpp"
#include "lint/lint.hpp"
#include "lowering/helpers/event_entry.hpp"
#include "schema/authoring_schema.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
using namespace lint_test;

// Shared by the builders below and by the count over the published keys, which looks for this code
// alone and lets other diagnostics pass.
constexpr std::string_view kCode = "QENC-RS-UNSUPPORTED-FIELD";

// Starts from the error builder and lowers it to a warning. The suggestion and the file are left
// to the caller, because the suggestion depends on what other keys the text holds.
Expect unread_root(std::string_view text, std::string_view key) {
    return error(kCode, fmt::format("$.{}: key is not supported by the scene; it is ignored", key))
        .warning()
        .path(fmt::format("$.{}", key))
        .range(key_range(text, key));
}

// The theme goes into the message and path, but the range lookup gets only the key, so a test text
// should hold that key in one place.
Expect unread_theme_key(std::string_view text, std::string_view theme, std::string_view key) {
    return error(kCode,
                 fmt::format("$.themes.{}.{}: key is not supported by a theme declaration; it is ignored", theme, key))
        .warning()
        .path(fmt::format("$.themes.{}.{}", theme, key))
        .range(key_range(text, key));
}

// Width and height are valid here, so the key under test is the only thing to report. Braces
// inside the members survive, as fmt reads placeholders from the format string and not from its
// arguments.
std::string root_of(std::string_view members) {
    return fmt::format(R"({{"screen": "s", "w": 100, "h": 100, {}, "objects": []}})", members);
}

TEST(LintSceneKeys, AKeyNoStepReadsIsAWarningWithASuggestion) {
    const std::string typo = root_of(R"("defualt_font_size": 12)");
    // screen_bgg is one letter away from screen_bg, which is also present. A rename would create a
    // duplicate, so the expected suggestion carries no replacement.
    const std::string both = root_of(R"("screen_bg": "#000000", "screen_bgg": "#000000")");
    // Five letters longer than screen_bg, too far for a rename, so the suggestion falls back to
    // the general hint.
    const std::string far = root_of(R"("screen_bgcolor": "#000000")");
    const std::string twice = root_of(R"("defualt_font_size": 1, "defualt_font_size": 2)");
    const std::string theme = root_of(R"("themes": {"dark": {"default": "#000000", "dynamc": true}})");
    const std::string theme_both =
        root_of(R"("themes": {"dark": {"default": "#000000", "dynamic": true, "dynamc": false}})");
    const std::string theme_far = root_of(R"("themes": {"dark": {"default": "#000000", "palette": 2}})");
    // The suggestion takes one of three forms: a rename when a close key is free, a request to
    // reconcile when that key is already there, and a general hint when nothing is close. The
    // replacement is written without quotes, unlike that of a widget type, because a key's range
    // lies inside its quotes.
    expect_cases({
        {"one edit from a scene key",
         typo,
         {unread_root(typo, "defualt_font_size")
              .suggest("Rename key to `default_font_size`", "default_font_size")
              .in_file()}},
        {"the scene key is there too",
         both,
         {unread_root(both, "screen_bgg")
              .suggest("`screen_bg` already exists; reconcile or remove `screen_bgg` rather than creating a "
                       "duplicate key")
              .in_file()}},
        {"nothing close", far,
         {unread_root(far, "screen_bgcolor").suggest("See `qenc docs` for the scene keys").in_file()}},
        // A key given twice has no range, so the rename loses its replacement.
        {"no range",
         twice,
         {error(kCode, "$.defualt_font_size: key is not supported by the scene; it is ignored")
              .warning()
              .path("$.defualt_font_size")
              .suggest("Rename key to `default_font_size`")
              .in_file()}},
        {"one edit from a theme key",
         theme,
         {unread_theme_key(theme, "dark", "dynamc").suggest("Rename key to `dynamic`", "dynamic").in_file()}},
        {"the theme key is there too",
         theme_both,
         {unread_theme_key(theme_both, "dark", "dynamc")
              .suggest("`dynamic` already exists; reconcile or remove `dynamc` rather than creating a duplicate key")
              .in_file()}},
        {"nothing close to a theme key",
         theme_far,
         {unread_theme_key(theme_far, "dark", "palette")
              .suggest("A theme declaration reads `default`, `dynamic` and `type`")
              .in_file()}},
        {"internal keys", root_of(R"("__qen_registry": 1)"), {}},
        {"a theme declared by its colour alone", root_of(R"("themes": {"dark": "#000000"})"), {}},
        {"every key of a theme declaration",
         root_of(R"("themes": {"dark": {"type": "color", "default": "#000000", "dynamic": true}})"), {}},
    });
}

// The scene keys the reference documents and the authoring schema lists,
// and the font keys the text lowering falls back to, are all read.
TEST(LintSceneKeys, TheKeysAScenePublishesAreRead) {
    // font_link is seeded by hand; the keys listed by the reference and by the schema are added to
    // it below.
    std::vector<std::string> keys = {"font_link"};
    const std::string docs = codegen::emit_docs();
    const std::size_t table = docs.find("## Scene keys");
    ASSERT_NE(table, std::string::npos);
    // Walks the table rows whose first cell opens with a backquote and stops at the next
    // second-level heading. If no heading follows, find returns npos, the largest size, and the
    // scan runs to the end of the text.
    for (std::size_t at = docs.find("\n| `", table); at != std::string::npos && at < docs.find("\n## ", table + 1);
         at = docs.find("\n| `", at + 1)) {
        // Skips the four characters of the match: line feed, bar, space and backquote. A row that
        // starts with `w` therefore yields the key w.
        const std::size_t start = at + 4;
        keys.push_back(docs.substr(start, docs.find('`', start) - start));
    }
    // Guards against a change in the table's layout: if the scan found no rows, the check at the
    // end would pass without testing the documented keys.
    EXPECT_GE(keys.size(), 14u);
    const json::Value authoring = schema::emit_authoring_schema();
    for (const json::Value& key : authoring.at("authoring").at("scene_keys")) keys.push_back(key.get<std::string>());

    json::Value root = {{"screen", "s"}, {"w", 100}, {"h", 100}, {"objects", json::Value::array()}};
    for (const std::string& key : keys) {
        // Keys already in the base scene keep their valid values, and a key listed by both sources
        // is added once. The rest are null, as the test asks only whether a key is known.
        if (!root.contains(key)) root[key] = nullptr;
    }
    const std::string text = json::to_compact(root);
    const auto found = diagnose_scene_text(text, std::filesystem::path(kFile));
    // Null values may well draw diagnostics about their type, so only the unsupported-key code has
    // to be absent.
    EXPECT_EQ(std::ranges::count(found, kCode, &Diagnostic::code), 0) << serialised(found);
}

// A key of an event entry that the event lowering's reading does not read:
// a warning on that key with the closest key an entry reads, in a scene's
// object and in a component's, where the component wrote it.
TEST(LintSceneKeys, AKeyNoStepOfAnEventReadsIsAWarningAtIt) {
    // The place is the path of the owning object, so $.objects[1] and animted give
    // $.objects[1].events[0].animted. The object index is left unset, which is what the component
    // case expects.
    const auto unread_event_key = [](std::string_view text, std::string_view place, std::string_view key) {
        const std::string path = fmt::format("{}.events[0].{}", place, key);
        return error(kCode, fmt::format("{}: key is not supported by an event entry; it is ignored", path))
            .warning()
            .path(path)
            .property("events")
            .range(key_range(text, key))
            .in_file();
    };
    // Produces a button with exactly one event entry, which is why the expected paths can use
    // events[0] throughout.
    const auto button = [](std::string_view event) {
        return fmt::format(R"({{"type": "button", "x": 0, "y": 0, "w": 20, "h": 10, "bg_color": "#000000", )"
                           R"("events": [{}]}})",
                           event);
    };
    // Gives the events a real target named lbl. It is put before the button in the scenes, so the
    // button is object 1.
    const std::string label = R"({"type": "label", "name": "lbl", "x": 0, "y": 20, "w": 20, "h": 10, "text": "a", )"
                              R"("fg_color": "#FFFFFF"})";
    const std::string misspelt =
        scene_of(label + ", " + button(R"({"action": "set_page", "target_name": "lbl", "animted": false})"));
    const std::string beside =
        scene_of(label + ", " + button(R"({"action": "show", "target_name": "lbl", "target_nam": "lbl"})"));
    const std::string far = scene_of(label + ", " + button(R"({"action": "show", "target_name": "lbl", "when": 1})"));
    // The faulty event sits in the component and the scene only uses it, as its second object. The
    // expected path still leads to the component's own object, where the author has to correct the
    // key.
    const std::string component = fmt::format(
        R"({{"screen": "s", "w": 100, "h": 100, "components": {{"tile": {{"objects": [{}]}}}}, )"
        R"("objects": [{}, {{"use": "tile"}}]}})",
        button(R"({"action": "show", "targt_name": "lbl"})"), label);
    // Copies the expectation into a plain Diagnostic to set its index. The result no longer has
    // the builder's methods, so suggest has to be called before this.
    const auto with_index = [](Expect e, std::uint32_t index) {
        diagnostics::Diagnostic d = e;
        d.object_index = index;
        return d;
    };
    expect_cases({
        {"one edit from a key an entry reads",
         misspelt,
         {with_index(unread_event_key(misspelt, "$.objects[1]", "animted").suggest("Rename key to `animated`",
                                                                                    "animated"),
                     1)}},
        {"the key an entry reads is there too",
         beside,
         {with_index(unread_event_key(beside, "$.objects[1]", "target_nam")
                         .suggest("`target_name` already exists; reconcile or remove `target_nam` rather than "
                                  "creating a duplicate key"),
                     1)}},
        {"nothing close",
         far,
         {with_index(unread_event_key(far, "$.objects[1]", "when")
                         .suggest("An event entry reads `action`, `animated`, `arg`, `callback`, `event`, `param`, "
                                  "`scene`, `target`, `target_idx`, `target_name`, `value`"),
                     1)}},
        {"in a component, where it wrote the key",
         component,
         {unread_event_key(component, "$.components.tile.objects[0]", "targt_name")
              .suggest("Rename key to `target_name`", "target_name")}},
        {"every key an entry reads",
         scene_of(label + ", " + button(R"({"event": "click", "action": "show", "target_name": "lbl", "arg": 0})")),
         {}},
    });
}

// The keys of an event entry that the reference documents are all read.
TEST(LintSceneKeys, TheEventEntryKeysTheReferenceListsAreRead) {
    const std::string docs = codegen::emit_docs();
    const std::size_t table = docs.find("## Event entry keys");
    ASSERT_NE(table, std::string::npos);
    // Counts the rows found, so that a table the scan cannot read fails the test at the end
    // instead of passing with no key checked.
    std::size_t listed = 0;
    for (std::size_t at = docs.find("\n| `", table); at != std::string::npos && at < docs.find("\n## ", table + 1);
         at = docs.find("\n| `", at + 1)) {
        const std::size_t start = at + 4;
        const std::string key = docs.substr(start, docs.find('`', start) - start);
        // Asks the predicate of the event lowering directly and lints no scene. Being an
        // expectation, it goes on after a failure and names each documented key that is not read.
        EXPECT_TRUE(context::is_event_entry_key(key)) << key;
        ++listed;
    }
    EXPECT_GE(listed, 10u);
}

}  // namespace
}  // namespace qenc::project
