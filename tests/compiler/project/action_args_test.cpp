/*
 * Feeds action arguments, written as JSON text, to check_background_color_action and
 * check_action_int_arg and compares each result with a table row. A row states either the value
 * that must come back or the refusal. The colour check takes a pointer, so an absent argument can
 * be told from a JSON null, while the integer check takes the action's name, which selects the
 * accepted range. Refusals are compared as whole diagnostics, so a changed word in a message fails
 * the row.
 */
#include "project/action_args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/scene.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
namespace scene = test::scene;

struct ColorCase {
    const char* arg;  // JSON text; nullptr: no argument
    // The alternative held selects the check: a Diagnostic means refusal, a number means a native
    // colour word, and a string means text handed back as written. "102030" therefore stays
    // without a '#'.
    std::variant<std::uint32_t, std::string, Diagnostic> expected;
};

Diagnostic error(std::string_view code, std::string_view message) { return Diagnostic::error(code, message); }

const Diagnostic kAlpha =
    error("QENC-RS-ACTION-COLOR-ALPHA", "set_bg_color does not accept an alpha channel; set opacity separately");
const Diagnostic kType = error("QENC-RS-ACTION-COLOR-TYPE",
                               "set_bg_color arg must be a profile-native unsigned integer or a color string like "
                               "#RRGGBB");

// The native word may use all 32 bits: 4294967295 passes and 4294967296 is out of range. Number
// form matters as well as value, so 1.0 and 1e3 get the type error although both are whole.
TEST(CheckBackgroundColorAction, AcceptsNativeWordsAndOpaqueTextsOnly) {
    const std::vector<ColorCase> cases{
        {nullptr, error("QENC-RS-ACTION-COLOR-MISSING", "set_bg_color requires arg (or the legacy value alias)")},
        {"0", std::uint32_t{0}},
        {"4294967295", std::uint32_t{0xFFFFFFFFu}},
        {"4294967296",
         error("QENC-RS-ACTION-COLOR-RANGE", "set_bg_color numeric arg must fit in an unsigned 32-bit integer")},
        {"-1", error("QENC-RS-ACTION-COLOR-RANGE", "set_bg_color numeric arg must be non-negative")},
        {"\"#102030\"", std::string("#102030")},
        {"\"102030\"", std::string("102030")},
        // Alpha below 255, and an explicit alpha of FF with or without '#'.
        {"\"#10203080\"", kAlpha},
        {"\"#102030FF\"", kAlpha},
        {"\"102030ff\"", kAlpha},
        // The colour parser's own refusals come back unchanged.
        {"\"#1020\"", error("QENC-RS-COLOR-FORMAT", "invalid color \"#1020\"; expected #RRGGBB or #RRGGBBAA")},
        {"\"#10203G\"", error("QENC-RS-COLOR-FORMAT", "color contains a non-hexadecimal channel")},
        {"1.0", kType},
        {"1e3", kType},
        {"true", kType},
        {"null", kType},
        {"[1]", kType},
        {"{}", kType},
    };
    for (const ColorCase& c : cases) {
        const std::string label = c.arg ? c.arg : "(absent)";
        // The parsed value is a named local because the check receives its address. The "null" row
        // passes a pointer to a JSON null and expects kType, while the absent row passes nullptr
        // and expects the MISSING code.
        const json::Value value = c.arg ? scene::value(c.arg) : json::Value();
        const auto result = check_background_color_action(c.arg ? &value : nullptr);
        if (const auto* diagnostic = std::get_if<Diagnostic>(&c.expected)) {
            // ASSERT ends the test here, since reading error() from a successful result would be
            // invalid. The comparisons use EXPECT, so later rows still run.
            ASSERT_FALSE(result) << label;
            EXPECT_EQ(result.error(), *diagnostic) << label;
        } else if (const auto* word = std::get_if<std::uint32_t>(&c.expected)) {
            ASSERT_TRUE(result) << label;
            EXPECT_EQ(*result, BgColorArg{*word}) << label;
        } else {
            ASSERT_TRUE(result) << label;
            EXPECT_EQ(*result, BgColorArg{std::get<std::string>(c.expected)}) << label;
        }
    }
}

struct IntCase {
    std::string_view action;
    const char* arg;
    // Accepted negatives are expected as their 32-bit two's complement word: -5 becomes 4294967296
    // - 5 = 4294967291, which is 0xFFFFFFFB.
    std::optional<std::uint32_t> expected;  // none: refused with `range`
    std::string_view range;
};

// Three ranges appear: 16-bit unsigned for actions such as goto and drawer_open, signed minimum to
// unsigned maximum for call and add_value, and plain unsigned 32-bit for the rest, including an
// empty action name. A value of the wrong type gets the same message as one out of range.
TEST(CheckActionIntArg, RangeDependsOnTheAction) {
    const std::vector<IntCase> cases{
        {"goto", "0", 0u, ""},
        {"goto", "65535", 65535u, ""},
        {"goto", "65536", std::nullopt, "0..=65535"},
        {"set_page", "70000", std::nullopt, "0..=65535"},
        {"stack_push", "-1", std::nullopt, "0..=65535"},
        {"stack_pop", "7", 7u, ""},
        {"drawer_open", "65535", 65535u, ""},
        {"drawer_close", "65536", std::nullopt, "0..=65535"},
        {"show", "4294967295", 0xFFFFFFFFu, ""},
        {"show", "4294967296", std::nullopt, "0..=4294967295"},
        {"set_value", "-1", std::nullopt, "0..=4294967295"},
        {"", "3", 3u, ""},
        {"", "-3", std::nullopt, "0..=4294967295"},
        {"call", "-1", 0xFFFFFFFFu, ""},
        {"call", "-2147483648", 0x80000000u, ""},
        {"call", "-2147483649", std::nullopt, "-2147483648..=4294967295"},
        {"add_value", "-5", 0xFFFFFFFBu, ""},
        {"add_value", "4294967295", 0xFFFFFFFFu, ""},
        {"add_value", "4294967296", std::nullopt, "-2147483648..=4294967295"},
        {"set_value", "1.0", std::nullopt, "0..=4294967295"},
        {"call", "\"7\"", std::nullopt, "-2147483648..=4294967295"},
        {"goto", "null", std::nullopt, "0..=65535"},
        {"toggle", "true", std::nullopt, "0..=4294967295"},
        {"toggle", "[]", std::nullopt, "0..=4294967295"},
    };
    for (const IntCase& c : cases) {
        const std::string label = std::string(c.action) + " " + c.arg;
        const auto result = check_action_int_arg(c.action, scene::value(c.arg));
        if (c.expected) {
            ASSERT_TRUE(result) << label;
            EXPECT_EQ(*result, *c.expected) << label;
        } else {
            ASSERT_FALSE(result) << label;
            // The action name is put in front unchanged, so the row with an empty name and -3
            // expects a message that starts with a space.
            EXPECT_EQ(result.error(), Diagnostic::error_with("QENC-RS-ACTION-ARG",
                                                             std::string(c.action) + " argument must be an integer in " +
                                                                 std::string(c.range)))
                << label;
        }
    }
}

}  // namespace
}  // namespace qenc::project
