#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/lint/expect.hpp"
#include "lint/lint.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
using namespace lint_test;

// One expected problem: event `event`'s key `key` (or, with an empty
// anchor, the first character of that event, which lacks the key).
struct Problem {
    // Counted from 0 and used only in the expected path. The range comes from `anchor` instead, so
    // the two must be kept pointing at the same event by hand.
    std::size_t event;
    std::string_view key;
    std::string_view anchor;  // text the event starts with
    std::string_view code;
    std::string_view message;
};

struct Case {
    std::string_view events;
    // Left empty, this asserts that the lint reports nothing whatever for the scene, not merely
    // nothing about arguments.
    std::vector<Problem> problems;
};

constexpr std::string_view kU32 = "0..=4294967295";

TEST(LintEventArguments, EachActionArgumentCase) {
    // The rows keep string views into this string and the next, so both are named locals declared
    // before `cases`. A temporary formatted inside a row would be destroyed while its view was
    // still in use.
    const std::string set_value_message = fmt::format("set_value argument must be an integer in {}", kU32);
    // The leading space is what is left of "<name> argument" when the name is empty, so it must
    // not be trimmed.
    const std::string unnamed_message = fmt::format(" argument must be an integer in {}", kU32);
    // Limits are tried from both sides: a colour of 4294967295 passes and 4294967296 fails, and
    // goto takes 65535 but not 65536. For colours a present `arg` hides `value`, as the row with
    // `"value": true` shows, whereas a goto with a bad `value` and a bad `scene` gives two
    // problems for one event.
    const Case cases[] = {
        {R"([{"action": "set_bg_color", "arg": 16711680}])", {}},
        {R"([{"action": "set_bg_color", "arg": 4294967295}])", {}},
        {R"([{"action": "set_bg_color", "arg": 4294967296}])",
         {{0, "arg", "{", "QENC-RS-ACTION-COLOR-RANGE", "set_bg_color numeric arg must fit in an unsigned 32-bit integer"}}},
        {R"([{"action": "set_bg_color", "arg": -1}])",
         {{0, "arg", "{", "QENC-RS-ACTION-COLOR-RANGE", "set_bg_color numeric arg must be non-negative"}}},
        {R"([{"action": "set_bg_color", "arg": 1.0}])",
         {{0, "arg", "{", "QENC-RS-ACTION-COLOR-TYPE",
           "set_bg_color arg must be a profile-native unsigned integer or a color string like #RRGGBB"}}},
        {R"([{"action": "set_bg_color", "arg": "#12abEF"}])", {}},
        {R"([{"action": "set_bg_color", "arg": "12abEF"}])", {}},
        // An explicit FF alpha is refused like any other.
        {R"([{"action": "set_bg_color", "arg": "#112233FF"}])",
         {{0, "arg", "{", "QENC-RS-ACTION-COLOR-ALPHA",
           "set_bg_color does not accept an alpha channel; set opacity separately"}}},
        {R"([{"action": "set_bg_color", "arg": "#11223380"}])",
         {{0, "arg", "{", "QENC-RS-ACTION-COLOR-ALPHA",
           "set_bg_color does not accept an alpha channel; set opacity separately"}}},
        {R"([{"action": "set_bg_color", "arg": "#12"}])",
         {{0, "arg", "{", "QENC-RS-COLOR-FORMAT", "invalid color \"#12\"; expected #RRGGBB or #RRGGBBAA"}}},
        {R"([{"action": "set_bg_color", "arg": "#12345g"}])",
         {{0, "arg", "{", "QENC-RS-COLOR-FORMAT", "color contains a non-hexadecimal channel"}}},
        // set_color is checked as set_bg_color, and its messages say so.
        {R"([{"action": "set_color", "arg": null}])",
         {{0, "arg", "{", "QENC-RS-ACTION-COLOR-TYPE",
           "set_bg_color arg must be a profile-native unsigned integer or a color string like #RRGGBB"}}},
        {R"([{"action": "set_bg_color", "target": "a"}])",
         {{0, "arg", "", "QENC-RS-ACTION-COLOR-MISSING", "set_bg_color requires arg (or the legacy value alias)"}}},
        {R"([{"action": "set_bg_color", "value": "#FFFFFF80"}])",
         {{0, "value", "{", "QENC-RS-ACTION-COLOR-ALPHA",
           "set_bg_color does not accept an alpha channel; set opacity separately"}}},
        {R"([{"action": "set_bg_color", "arg": "#000000", "value": true}])", {}},
        {R"([{"action": "goto", "arg": 65535}])", {}},
        {R"([{"action": "goto", "arg": 1}, {"action": "goto", "arg": 65536}])",
         {{1, "arg", R"({"action": "goto", "arg": 65536)", "QENC-RS-ACTION-ARG",
           "goto argument must be an integer in 0..=65535"}}},
        {R"([{"action": "goto", "scene": -1}])",
         {{0, "scene", "{", "QENC-RS-ACTION-ARG", "goto argument must be an integer in 0..=65535"}}},
        {R"([{"action": "goto", "value": 1.5, "scene": "x"}])",
         {{0, "value", "{", "QENC-RS-ACTION-ARG", "goto argument must be an integer in 0..=65535"},
          {0, "scene", "{", "QENC-RS-ACTION-ARG", "goto argument must be an integer in 0..=65535"}}},
        // Only goto reads a scene.
        {R"([{"action": "set_page", "scene": -1}])", {}},
        {R"([{"action": "stack_push", "arg": 65536}])",
         {{0, "arg", "{", "QENC-RS-ACTION-ARG", "stack_push argument must be an integer in 0..=65535"}}},
        {R"([{"action": "call", "arg": -2147483648}, {"action": "call", "arg": 4294967295}])", {}},
        {R"([{"action": "add_value", "arg": -2147483649}])",
         {{0, "arg", "{", "QENC-RS-ACTION-ARG", "add_value argument must be an integer in -2147483648..=4294967295"}}},
        {R"([{"action": "call", "arg": 4294967296}])",
         {{0, "arg", "{", "QENC-RS-ACTION-ARG", "call argument must be an integer in -2147483648..=4294967295"}}},
        {R"([{"action": "set_value", "arg": -1}])", {{0, "arg", "{", "QENC-RS-ACTION-ARG", set_value_message}}},
        // A missing or non-string action is the empty name.
        {R"([{"action": 5, "arg": "x"}])", {{0, "arg", "{", "QENC-RS-ACTION-ARG", unnamed_message}}},
        {R"([{"arg": 70000}, {"event": "click", "value": -3}])",
         {{1, "value", R"({"event": "click")", "QENC-RS-ACTION-ARG", unnamed_message}}},
        {R"([{"action": "call"}, 5, {}, "x", [1]])", {}},
        {R"({"action": "goto", "arg": -1})", {}},
    };
    for (const Case& c : cases) {
        // Doubled braces are literal ones for fmt. The row's own braces stay single, since they
        // arrive as an argument and are not parsed as a format.
        const std::string text = scene_of(fmt::format(R"({{"use": "card", "events": {}}})", c.events));
        // Searches start here to skip the braces of the scene and the object, which would
        // otherwise match the anchor "{" first.
        const std::size_t events_at = text.find("\"events\"");
        std::vector<Diagnostic> expected;
        for (const Problem& p : c.problems) {
            // In the row without `arg`, `events_at` is 64 and "[{" is found at 74, so skipping one
            // character gives columns 75 to 76, the brace of the event. This form can only reach
            // the first event of the array. With an anchor, the key search begins at that event,
            // so an equal key in an earlier one is not taken. An anchor that matches nothing makes
            // the key search fail too, which `span_of` records as a test failure.
            const auto range = p.anchor.empty() ? span_of(text, "[{", 1, 1, events_at)
                                                : key_range(text, p.key, text.find(p.anchor, events_at));
            expected.push_back(error(p.code, p.message)
                                   .path(fmt::format("$.objects[0].events[{}].{}", p.event, p.key))
                                   .object(0, "events")
                                   .range(range)
                                   .in_file());
        }
        EXPECT_EQ(serialised(diagnose_scene_text(text, std::filesystem::path(kFile))), serialised(expected)) << text;
    }
}

TEST(LintEventArguments, RunOnEveryKindOfObjectAndLocateInsideMultiLineText) {
    // The event pass comes before the type checks, and locates across lines
    // and non-ASCII text.
    const std::string text =
        "{\"screen\": \"s\", \"w\": 10, \"h\": 10, \"objects\": [\n"
        "  {\"type\": \"zzzzzzzz\", \"name\": \"\xC3\xA9t\xC3\xA9\",\n"
        "   \"events\": [{\"action\": \"\xC3\xA9\", \"arg\": -1}]}\n]}";
    // Each é is two bytes but one column: `arg` on the last line is expected at columns 31 to 34,
    // where counting bytes would give 32 to 35. The type's range, 11 to 21, takes in both quotes
    // around its eight letters. Neither entry names a file, as the scene is linted without a path.
    // In the message, the space after the hex escapes also ends them; a hex digit there would be
    // read as part of the escape.
    const std::vector<Diagnostic> expected = {
        error("QENC-RS-ACTION-ARG", "\xC3\xA9 argument must be an integer in 0..=4294967295")
            .path("$.objects[0].events[0].arg")
            .object(0, "events")
            .range(2, 31, 2, 34),
        error("QENC-RS-UNSUPPORTED-TYPE", "$.objects[0].type: unsupported type \"zzzzzzzz\"")
            .field(0, "type")
            .range(1, 11, 1, 21)
            .suggest("Run `qenc cards` for supported widget types"),
    };
    EXPECT_EQ(serialised(diagnose_scene_text(text, std::nullopt)), serialised(expected));
}

}  // namespace
}  // namespace qenc::project
