/*
 * Exercises the helpers that append diagnostics about a scene object to a list, and the one that
 * puts a file path on a finished diagnostic. The pushers run from one table: each row pairs a call
 * with the diagnostic it must produce, and the loop replays that call once without a file into an
 * empty list and once with a file into a list that already holds an entry. Expected values are
 * built field by field and compared as whole diagnostics, so the literal codes, messages and paths
 * here have to change together with the helpers.
 */
#include "lowering/helpers/diagnostics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qenc::helpers {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Severity;

TEST(AttachFile, SetsOrReplacesTheFileOnlyWhenAPathIsGiven) {
    const Diagnostic plain = Diagnostic::error("C", "m").at_path("$.objects[0].x").at_object(0, "x");
    // Differs from plain in its file alone, so the rows can tell keeping an old file apart from
    // leaving none.
    Diagnostic named = plain;
    named.file = "old.json";

    struct Case {
        Diagnostic diagnostic;
        // The argument given to attach_file, while expected below is the file text the result must
        // carry.
        std::optional<std::filesystem::path> file;
        std::optional<std::string> expected;
    };
    // An absent path changes nothing: plain stays without a file and named keeps "old.json". The
    // byte FF cannot occur in UTF-8, so the last row expects the three bytes EF BF BD, which
    // encode U+FFFD, in its place.
    const Case cases[] = {
        {plain, std::nullopt, std::nullopt},
        {named, std::nullopt, "old.json"},
        {plain, std::filesystem::path("scenes/main.json"), "scenes/main.json"},
        {named, std::filesystem::path("new.json"), "new.json"},
        {plain, std::filesystem::path(std::string("bad\xFF.json")), "bad\xEF\xBF\xBD.json"},  // display text
    };
    for (const Case& c : cases) {
        // Copying the input and changing one field makes the comparison also check that the other
        // fields pass through attach_file untouched.
        Diagnostic expected = c.diagnostic;
        expected.file = c.expected;
        EXPECT_EQ(attach_file(c.diagnostic, c.file), expected) << c.expected.value_or("(none)");
    }
}

// Leaves the file unset, so one row serves both runs of the loop below, which adds the file itself
// for the second.
Diagnostic expected_diagnostic(Severity severity, std::string code, std::string message, std::string path,
                               std::uint32_t index, std::string property) {
    Diagnostic d = severity == Severity::Error ? Diagnostic::error_with(code, std::move(message))
                                               : Diagnostic::warning_with(code, std::move(message));
    d.path = std::move(path);
    // The index is stored besides being part of the path text, so a row must give the same number
    // twice, as with 3 and "$.objects[3].font_size".
    d.object_index = index;
    d.property = std::move(property);
    return d;
}

TEST(ObjectPushers, EachBuildsItsRowAndAttachesTheFile) {
    using Push = std::function<void(Diagnostics&, const SceneFile&)>;
    struct Case {
        // Hides the differing parameters of the pushers behind one signature. The braces in each
        // lambda pass the object index, the list to append to and the file.
        Push push;
        Diagnostic expected;
    };
    // The path and the property are separate facts. A field error names the field in both, but an
    // error about the whole object stops at "$.objects[7]" and still sets a property such as "x",
    // "type" or "w".
    const Case cases[] = {
        {[](Diagnostics& d, const SceneFile& f) {
             push_out_of_range("font_size", {3, d, f});
         },
         expected_diagnostic(Severity::Error, "QENC-RS-OBJECT-FONT_SIZE-RANGE",
                             "$.objects[3].font_size is out of range", "$.objects[3].font_size", 3, "font_size")},
        // Only ASCII letters are upper-cased: digits, underscores and other bytes stay.
        {[](Diagnostics& d, const SceneFile& f) {
             push_out_of_range("x2_scale\xC3\xA9", {0, d, f});
         },
         expected_diagnostic(Severity::Error, "QENC-RS-OBJECT-X2_SCALE\xC3\xA9-RANGE",
                             "$.objects[0].x2_scale\xC3\xA9 is out of range", "$.objects[0].x2_scale\xC3\xA9", 0,
                             "x2_scale\xC3\xA9")},
        {[](Diagnostics& d, const SceneFile& f) {
             push_coordinate_overflow({7, d, f});
         },
         expected_diagnostic(Severity::Error, "QENC-RS-OBJECT-BOUNDS",
                             "$.objects[7] rectangle exceeds QSB i16 coordinate range", "$.objects[7]", 7, "x")},
        {[](Diagnostics& d, const SceneFile& f) {
             push_unsupported_dynamic({12, d, f});
         },
         expected_diagnostic(Severity::Error, "QENC-RS-UNSUPPORTED-DYNAMIC",
                             "$.objects[12] has no matching dynamic property; check this widget's supported "
                             "bindings and properties",
                             "$.objects[12]", 12, "type")},
        {[](Diagnostics& d, const SceneFile& f) {
             push_invisible_object("shape", {2, d, f});
         },
         expected_diagnostic(Severity::Warning, "QENC-RS-EMPTY-VISUAL",
                             "shape has no visual style and no children; it will not be rendered", "$.objects[2]", 2,
                             "type")},
        {[](Diagnostics& d, const SceneFile& f) {
             push_missing_visual("arc", "color", {4, d, f});
         },
         expected_diagnostic(Severity::Warning, "QENC-RS-MISSING-VISUAL-COLOR",
                             "arc has no color; its visual will not be rendered", "$.objects[4].color", 4, "color")},
        {[](Diagnostics& d, const SceneFile& f) {
             // This helper also returns a verdict, which must be false whenever it pushes; the
             // check sits inside the lambda and so holds for both runs.
             EXPECT_FALSE(check_positive_size("button", 0, 10, {5, d, f}));
         },
         expected_diagnostic(Severity::Warning, "QENC-RS-INVALID-SIZE",
                             "button has non-positive width or height; it will not be rendered", "$.objects[5]", 5,
                             "w")},
        {[](Diagnostics& d, const SceneFile& f) {
             // Only the height is bad here, yet the property is still "w": the diagnostic does not
             // tell which side failed.
             EXPECT_FALSE(check_positive_size("panel", 3, -1, {6, d, f}));
         },
         expected_diagnostic(Severity::Warning, "QENC-RS-INVALID-SIZE",
                             "panel has non-positive width or height; it will not be rendered", "$.objects[6]", 6,
                             "w")},
        {[](Diagnostics& d, const SceneFile& f) {
             push_zero_border_width("shape", {1, d, f});
         },
         expected_diagnostic(Severity::Warning, "QENC-RS-BORDER-WIDTH",
                             "shape has border_color but border_width is zero; the border will not be rendered",
                             "$.objects[1].border_width", 1, "border_width")},
        {[](Diagnostics& d, const SceneFile& f) {
             push_shape_visual_warning({9, d, f});
         },
         expected_diagnostic(Severity::Warning, "QENC-RS-SHAPE-VISUAL",
                             "shape requires bg_color or border_color with border_width greater than zero",
                             "$.objects[9]", 9, "type")},
    };
    const std::filesystem::path scene_file("scenes/main.json");
    for (const Case& c : cases) {
        // Reading the path without a test is valid because expected_diagnostic sets it for every
        // row.
        SCOPED_TRACE(c.expected.code + " " + *c.expected.path);
        Diagnostics without_file;
        c.push(without_file, std::nullopt);
        EXPECT_EQ(without_file, Diagnostics{c.expected});

        // Pushers only append, and the file is the path's display text.
        Diagnostics with_file{Diagnostic::error("EARLIER", "kept")};
        c.push(with_file, scene_file);
        Diagnostic located = c.expected;
        located.file = "scenes/main.json";
        // The earlier entry must stay first and without a file, so the path goes on the new
        // diagnostic alone.
        EXPECT_EQ(with_file, (Diagnostics{Diagnostic::error("EARLIER", "kept"), located}));
    }
}

TEST(ObjectPushers, APositiveSizePushesNothing) {
    struct Case {
        std::int64_t width;
        std::int64_t height;
        bool valid;
    };
    // Both sides must be at least 1. The INT64_MAX square has to pass, which rules out multiplying
    // the sides or narrowing them: the product does not fit in 64 bits, and the low 32 bits of
    // INT64_MAX read as -1.
    const Case cases[] = {
        {1, 1, true}, {640, 480, true}, {0, 10, false}, {10, 0, false}, {-5, 10, false},
        {INT64_MIN, INT64_MAX, false}, {INT64_MAX, INT64_MAX, true},
    };
    for (const Case& c : cases) {
        // A fresh list for each case keeps the size check below a count of this one call.
        Diagnostics out;
        EXPECT_EQ(check_positive_size("label", c.width, c.height, {0, out, std::nullopt}), c.valid)
            << c.width << " x " << c.height;
        EXPECT_EQ(out.size(), c.valid ? 0u : 1u) << c.width << " x " << c.height;
    }
}

}  // namespace
}  // namespace qenc::helpers
