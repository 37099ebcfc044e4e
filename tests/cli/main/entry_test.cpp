// The error report of the process entry.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "main/entry.hpp"

namespace qenc::cli {
namespace {

// Builds the list from its innermost cause outwards, since a node is const once made and needs its
// successor first. For {"one", "two"} the loop makes "two" with a null next, then "one" pointing
// at it. With no causes, next stays null.
DriverError chain(std::string message, const std::vector<std::string>& causes) {
    std::shared_ptr<const ErrorCause> next;
    for (auto it = causes.rbegin(); it != causes.rend(); ++it)
        next = std::make_shared<const ErrorCause>(ErrorCause{*it, next});
    return DriverError{std::move(message), next};
}

TEST(CliErrorReport, Layouts) {
    struct Case {
        DriverError error;
        std::string report;
    };
    // A lone cause is printed without a number, while two or more are numbered from 0. Further
    // lines of a cause are indented to where its text starts: 4 spaces when alone, 7 after "    0:
    // ".
    const std::vector<Case> cases = {
        {chain("boom", {}), "Error: boom\n"},
        {chain("outer", {"inner"}), "Error: outer\n\nCaused by:\n    inner\n"},
        {chain("outer", {"one", "two"}), "Error: outer\n\nCaused by:\n    0: one\n    1: two\n"},
        {chain("outer", {"a\nb", "c"}), "Error: outer\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
        {chain("outer", {"a\nb"}), "Error: outer\n\nCaused by:\n    a\n    b\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_error_report(c.error), c.report);
}

TEST(CliErrorReport, ElevenCausesKeepTheColumn) {
    std::vector<std::string> causes;
    for (int i = 0; i < 11; ++i) causes.push_back("c" + std::to_string(i));
    const std::string report = format_error_report(chain("e", causes));
    // The number is right-aligned in five columns, so 9 follows four spaces and 10 follows three,
    // and both texts start in the same column.
    EXPECT_NE(report.find("\n    9: c9\n   10: c10\n"), std::string::npos) << report;
}

TEST(CliErrorReport, ConversionsKeepTextsOnly) {
    struct Inner {
        std::string message;
        std::shared_ptr<const ErrorCause> cause;
    };
    const Inner inner{"inner", std::make_shared<const ErrorCause>(ErrorCause{"root", nullptr})};
    EXPECT_EQ(boxed_error_message(inner).cause, nullptr);
    EXPECT_EQ(boxed_error_message(inner).message, "inner");
    EXPECT_EQ(format_error_report(DriverError::from_error(inner)), "Error: inner\n\nCaused by:\n    root\n");
    // The wrapped error's own message becomes cause 0 and its causes follow, whereas from_error
    // keeps that message as the headline.
    EXPECT_EQ(format_error_report(DriverError::with_cause("reading x", inner)),
              "Error: reading x\n\nCaused by:\n    0: inner\n    1: root\n");
    EXPECT_EQ(error_from_message("plain").message, "plain");
}

}  // namespace
}  // namespace qenc::cli
