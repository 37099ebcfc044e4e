/*
 * Runs attach_file over a small table of diagnostics, with and without a file already set, and
 * compares each whole result with the expected diagnostic.
 */
#include "scene/helpers/diagnostics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qenc::helpers {
namespace {

using diagnostics::Diagnostic;

TEST(AttachFile, SetsOrReplacesTheFileOnlyWhenAPathIsGiven) {
    const Diagnostic plain = Diagnostic::error("C", "m").at_path("$.objects[0].x").at_object(0, "x");
    Diagnostic named = plain;
    named.file = "old.json";

    struct Case {
        Diagnostic diagnostic;
        std::optional<std::filesystem::path> file;
        // nullopt means the result must have no file at all, which differs from an empty name.
        std::optional<std::string> expected;
    };
    // In the last row the byte 0xFF is not valid UTF-8, so the expected name holds U+FFFD, the
    // three bytes EF BF BD, in its place.
    const Case cases[] = {
        {plain, std::nullopt, std::nullopt},
        {named, std::nullopt, "old.json"},
        {plain, std::filesystem::path("scenes/main.json"), "scenes/main.json"},
        {named, std::filesystem::path("new.json"), "new.json"},
        {plain, std::filesystem::path(std::string("bad\xFF.json")), "bad\xEF\xBF\xBD.json"},  // display text
    };
    // Only the file is overwritten in the copied input, so the path and object details set on
    // `plain` must come through unchanged.
    for (const Case& c : cases) {
        Diagnostic expected = c.diagnostic;
        expected.file = c.expected;
        EXPECT_EQ(attach_file(c.diagnostic, c.file), expected) << c.expected.value_or("(none)");
    }
}

}  // namespace
}  // namespace qenc::helpers
