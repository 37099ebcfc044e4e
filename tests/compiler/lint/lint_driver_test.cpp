/*
 * Pins the diagnostics that linting a scene gives: code, message, path, range, suggestion and
 * whether a file is attached. Most tests fill a table of SceneCase rows, each a name, a scene text
 * and the expected diagnostics, and pass it to expect_cases. The later ones call
 * diagnose_scene_text, diagnose_scene_core or diagnose_scene_file directly and compare serialised
 * lists or single fields. Many expected ranges are looked up in the same string that is linted, so
 * a text is built and named before the row that uses it. Expected diagnostics are written in the
 * order the lint reports them, which is not the order of the text.
 */
#include "lint/lint.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.hpp"
#include "compiler/lint/expect.hpp"
#include "support/temp_dir.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
using namespace lint_test;

// The doubled braces are fmt's escape for literal ones; the single pair takes the members. These
// must be a non-empty list without a trailing comma, as an empty string would leave two commas in
// a row and turn the case into a syntax error.
std::string with_root(std::string_view members) {
    return fmt::format(R"({{"screen": "s", {}, "objects": []}})", members);
}

TEST(LintSyntax, OneDiagnosticWithACharacterRangeOnTheReportedLine) {
    // The message gives a line from one and a column in bytes, while the range counts lines and
    // characters from zero and excludes its end. In the first row the closing brace is byte 9, so
    // the range is 8 to 9. In the accent row the bracket is byte 25 but character 24, which gives
    // 23. The emoji takes four bytes and counts as one character, not as two UTF-16 units, so x is
    // at 5. The two root rows are valid JSON of the wrong kind and expect neither path nor range.
    const std::vector<SceneCase> cases = {
        {"trailing comma", R"({"a": 1,})",
         {error("QENC-RS-JSON-SYNTAX", "JSON syntax error: trailing comma at line 1 column 9")
              .range(0, 8, 0, 9)
              .in_file()}},
        // Column 25 counts bytes; the e with an accent is one character.
        {"accent earlier on the line", "{\"s\": \"h\xC3\xA9llo\", \"x\": [1,]}",
         {error("QENC-RS-JSON-SYNTAX", "JSON syntax error: trailing comma at line 1 column 25")
              .range(0, 23, 0, 24)
              .in_file()}},
        {"three-byte characters on a later line", "{\n \"\xE6\x97\xA5\xE6\x9C\xAC\": [1,]\n}",
         {error("QENC-RS-JSON-SYNTAX", "JSON syntax error: trailing comma at line 2 column 15")
              .range(1, 10, 1, 11)
              .in_file()}},
        {"a character outside the BMP", "[\"\xF0\x9F\x98\x80\" x]",
         {error("QENC-RS-JSON-SYNTAX", "JSON syntax error: expected `,` or `]` at line 1 column 9")
              .range(0, 5, 0, 6)
              .in_file()}},
        {"the problem is a multi-byte character", "[1, \xC3\xA9]",
         {error("QENC-RS-JSON-SYNTAX", "JSON syntax error: expected value at line 1 column 5")
              .range(0, 4, 0, 5)
              .in_file()}},
        // Nothing of the last line read: the range starts the line.
        {"end of text after a line feed", "{\"a\": 1\n",
         {error("QENC-RS-JSON-SYNTAX", "JSON syntax error: EOF while parsing an object at line 2 column 0")
              .range(1, 0, 1, 1)
              .in_file()}},
        {"root array", R"([{"type": "label"}])",
         {error("QENC-RS-SCENE-TYPE", "scene root must be a JSON object").in_file()}},
        {"root string", R"("scene")", {error("QENC-RS-SCENE-TYPE", "scene root must be a JSON object").in_file()}},
    };
    expect_cases(cases);
}

TEST(LintRootKeys, ReportEachKeyInStepOrder) {
    // The texts with a problem are named because key_range has to look up the key in exactly the
    // string that is linted.
    const std::string w0 = R"({"screen": "s", "w": 0, "h": 10, "objects": []})";
    const std::string screen5 = R"({"screen": 5, "w": 10, "h": 10, "objects": []})";
    // In a raw string the escape stays six plain characters, so the text itself holds no NUL byte;
    // it appears only once the JSON string is decoded.
    const std::string screen_nul = R"({"screen": "ma\u0000in", "w": 10, "h": 10, "objects": []})";
    const std::string objects_map = R"({"screen": "s", "w": 10, "h": 10, "objects": {}})";
    // Here h stands before w in the text, yet w is expected first: the order comes from the lint's
    // steps and not from the author's key order.
    const std::string both_zero_late = R"({"objects": [], "h": 0, "screen": "s", "w": 0})";
    // Left non-const because the loops below append rows for the numeric keys. The two clean rows
    // hold the accepted ends: 65535 and 1 for w, 1 for h, and 255 and 1 for the font size.
    std::vector<SceneCase> cases = {
        {"empty root",
         "{}",
         {error("QENC-RS-MISSING-SCREEN", "scene is missing $.screen").path("$.screen").in_file(),
          error("QENC-RS-MISSING-W", "scene is missing $.w").path("$.w").in_file(),
          error("QENC-RS-MISSING-H", "scene is missing $.h").path("$.h").in_file(),
          error("QENC-RS-MISSING-OBJECTS", "scene is missing $.objects").path("$.objects").in_file()}},
        {"zero width",
         w0,
         {error("QENC-RS-SCREEN-SIZE", "$.w must be greater than zero").path("$.w").range(key_range(w0, "w")).in_file()}},
        {"both zero: w before h",
         both_zero_late,
         {error("QENC-RS-SCREEN-SIZE", "$.w must be greater than zero")
              .path("$.w")
              .range(key_range(both_zero_late, "w"))
              .in_file(),
          error("QENC-RS-SCREEN-SIZE", "$.h must be greater than zero")
              .path("$.h")
              .range(key_range(both_zero_late, "h"))
              .in_file()}},
        {"screen not a string",
         screen5,
         {error("QENC-RS-SCREEN-TYPE", "$.screen must be a string")
              .path("$.screen")
              .range(key_range(screen5, "screen"))
              .in_file()}},
        // The name would reach file names, symbols and reports with the NUL.
        {"screen holding a NUL",
         screen_nul,
         {error("QENC-RS-SCREEN-TYPE", "$.screen must not contain a NUL character")
              .path("$.screen")
              .range(key_range(screen_nul, "screen"))
              .in_file()}},
        {"objects not an array",
         objects_map,
         {error("QENC-RS-OBJECTS-TYPE", "$.objects must be an array")
              .path("$.objects")
              .range(key_range(objects_map, "objects"))
              .in_file()}},
        {"clean", with_root(R"("w": 65535, "h": 1, "default_font_size": 255)"), {}},
        {"font size 1", with_root(R"("w": 1, "h": 1, "default_font_size": 1)"), {}},
    };
    // A value of the wrong kind gets the same range error as one too large. A null counts as
    // present, so it is not reported as missing, and 1e2 is refused although it equals 100,
    // because the spelling with an exponent is no integer here.
    for (std::string_view w : {"70000", "-1", "10.5", "\"10\"", "null", "1e2"}) {
        const std::string text = with_root(fmt::format(R"("w": {}, "h": 10)", w));
        cases.push_back({fmt::format("w {}", w), text,
                         {error("QENC-RS-W-RANGE", "$.w must fit in an unsigned 16-bit integer")
                              .path("$.w")
                              .range(key_range(text, "w"))
                              .in_file()}});
    }
    // 65536 is the first value past the 16-bit limit. The spelling -0 is refused as out of range,
    // while a plain 0 gets the "greater than zero" error of the rows above.
    for (std::string_view h : {"65536", "-0"}) {
        const std::string text = with_root(fmt::format(R"("w": 10, "h": {})", h));
        cases.push_back({fmt::format("h {}", h), text,
                         {error("QENC-RS-H-RANGE", "$.h must fit in an unsigned 16-bit integer")
                              .path("$.h")
                              .range(key_range(text, "h"))
                              .in_file()}});
    }
    // 0 and 256 lie just outside 1..255. 12.0 is refused although it is a whole number, so the
    // check goes by how the number is written and not by its value alone.
    for (std::string_view size : {"0", "256", "12.5", "12.0", "\"12\""}) {
        const std::string text = with_root(fmt::format(R"("w": 10, "h": 10, "default_font_size": {})", size));
        cases.push_back({fmt::format("font size {}", size), text,
                         {error("QENC-RS-SCHEMA-FIELD", "$.default_font_size must be an integer in 1..255")
                              .path("$.default_font_size")
                              .range(key_range(text, "default_font_size"))
                              .in_file()}});
    }
    expect_cases(cases);
}

TEST(LintObjects, StructuralChecksOfEachElement) {
    // The bad element is the second one, so the case also shows that the index in the path counts
    // the valid label before it.
    const std::string nested = scene_of(R"({"type": "label", "text": "a"}, [1])");
    const std::string use5 = scene_of(R"({"use": 5})");
    // Having a use spares the object the type check, but its other keys are still checked. Both
    // parent keys are present and both have the wrong kind, which gives the ambiguity error and
    // then one type error for each; 1.5 and null both fail as integers.
    const std::string use_keys = scene_of(R"({"use": "card", "parent_name": 3, "parent": "1", "x": 1.5, "y": null})");
    const std::string type5 = scene_of(R"({"type": 5})");
    // The counterpart of the clean component row: there x declares default, min and max and passes
    // as an integer, while here max is left out and the declaration is refused.
    const std::string partial = scene_of(R"({"use": "c", "x": {"default": 1, "min": 0}})");
    std::vector<SceneCase> cases = {
        {"a number element has no range",
         scene_of("5"),
         {error("QENC-RS-OBJECT-TYPE", "$.objects[0] must be an object").path("$.objects[0]").in_file()}},
        {"an array element: its first bracket",
         nested,
         {error("QENC-RS-OBJECT-TYPE", "$.objects[1] must be an object")
              .path("$.objects[1]")
              .range(span_of(nested, "[1]", 0, 1))
              .in_file()}},
        {"an empty object misses its type",
         scene_of("{}"),
         {error("QENC-RS-MISSING-OBJECT-TYPE", "$.objects[0] is missing .type").field(0, "type").in_file()}},
        {"a component use needs no type", scene_of(R"({"use": "card", "x": {"default": 1, "min": 0, "max": 2}})"), {}},
        {"use not a string",
         use5,
         {error("QENC-RS-OBJECT-USE-TYPE", "$.objects[0].use must be a string")
              .field(0, "use")
              .range(key_range(use5, "use"))
              .in_file()}},
        // The parent graph comes first, from the scene-wide checks.
        {"the keys of a use in order",
         use_keys,
         {error("QENC-RS-PARENT-AMBIGUOUS", "use only one of parent and parent_name")
              .field(0, "parent_name")
              .range(key_range(use_keys, "parent_name"))
              .suggest("keep parent_name and omit parent")
              .in_file(),
          error("QENC-RS-OBJECT-PARENT_NAME-TYPE", "$.objects[0].parent_name must be a string")
              .field(0, "parent_name")
              .range(key_range(use_keys, "parent_name"))
              .in_file(),
          error("QENC-RS-OBJECT-PARENT-TYPE", "$.objects[0].parent must be an integer")
              .field(0, "parent")
              .range(key_range(use_keys, "parent"))
              .in_file(),
          error("QENC-RS-OBJECT-X-TYPE", "$.objects[0].x must be an integer")
              .field(0, "x")
              .range(key_range(use_keys, "x"))
              .in_file(),
          error("QENC-RS-OBJECT-Y-TYPE", "$.objects[0].y must be an integer")
              .field(0, "y")
              .range(key_range(use_keys, "y"))
              .in_file()}},
        {"a declaration with only default and min is no integer",
         partial,
         {error("QENC-RS-OBJECT-X-TYPE", "$.objects[0].x must be an integer")
              .field(0, "x")
              .range(key_range(partial, "x"))
              .in_file()}},
        {"type not a string",
         type5,
         {error("QENC-RS-OBJECT-TYPE-TYPE", "$.objects[0].type must be a string")
              .field(0, "type")
              .range(key_range(type5, "type"))
              .in_file()}},
    };
    expect_cases(cases);
}

TEST(LintObjects, UnsupportedTypeSuggestsTheClosestKindOnItsValue) {
    // One letter short of label, near enough for a suggestion that carries a replacement. The
    // replacement includes the quotes because the range covers the whole quoted value.
    const std::string labl = scene_of(R"({"type": "labl"})");
    const std::string far = scene_of(R"({"type": "zzzzzzzz"})");
    // The decoded type has six characters, among them a quote, a tab and a backslash. The message
    // escapes them again, and the range covers the value as it is spelled in the text, so the
    // expected value is given in its escaped form.
    const std::string quoted = scene_of(R"({"type": "a\"b\tc\\"})");
    // Both entries hold the same value, so the expected message does not depend on which of the
    // two the parser keeps.
    const std::string twice = scene_of(R"({"type": "labl", "type": "labl"})");
    const std::vector<SceneCase> cases = {
        {"close to label",
         labl,
         {error("QENC-RS-UNSUPPORTED-TYPE", "$.objects[0].type: unsupported type \"labl\"")
              .field(0, "type")
              .range(value_range(labl, "type", "\"labl\""))
              .suggest("Use widget type `label`", "\"label\"")
              .in_file()}},
        {"nothing close",
         far,
         {error("QENC-RS-UNSUPPORTED-TYPE", "$.objects[0].type: unsupported type \"zzzzzzzz\"")
              .field(0, "type")
              .range(value_range(far, "type", "\"zzzzzzzz\""))
              .suggest("Run `qenc cards` for supported widget types")
              .in_file()}},
        {"quotes, tabs and backslashes escaped",
         quoted,
         {error("QENC-RS-UNSUPPORTED-TYPE", R"($.objects[0].type: unsupported type "a\"b\tc\\")")
              .field(0, "type")
              .range(value_range(quoted, "type", R"("a\"b\tc\\")"))
              .suggest("Run `qenc cards` for supported widget types")
              .in_file()}},
        // A key given twice has no place, so the suggestion cannot replace it.
        {"no range, no replacement",
         twice,
         {error("QENC-RS-UNSUPPORTED-TYPE", "$.objects[0].type: unsupported type \"labl\"")
              .field(0, "type")
              .suggest("Use widget type `label`")
              .in_file()}},
    };
    expect_cases(cases);
}

TEST(LintObjects, RectangleAliasesAreLintedAsRectWithTheirColourAsBgColor) {
    // Both colours are wrong, but one diagnostic is expected, for bg_color: with that key
    // authored, the bad color value is dropped without a report of its own.
    const std::string keeps = scene_of(R"({"type": "rect", "bg_color": 1.5, "color": "bad"})");
    // Builds the error for a bg_color that the lint derived from an alias. It sets no range, so
    // the last row, where the author wrote the key, spells out its expectation instead.
    const auto bg_error = [](std::uint32_t index) {
        return error("QENC-RS-SCHEMA-FIELD",
                     fmt::format("$.objects[{}].bg_color: invalid color value; expected #RRGGBB or #RRGGBBAA", index))
            .field(index, "bg_color")
            .in_file();
    };
    // The alias is picked by key and not by validity. With both keys given color is taken: a valid
    // color hides the bad fill of 5, and a color of [] is reported even though the fill beside it
    // is a good colour.
    const std::vector<SceneCase> cases = {
        // The text has no bg_color, so the invented key has no range.
        {"rectangle color", scene_of(R"({"type": "rectangle", "color": "#12"})"), {bg_error(0)}},
        {"round_rect fill", scene_of(R"({"type": "round_rect", "fill": true})"), {bg_error(0)}},
        {"color wins over fill", scene_of(R"({"type": "fill_rect", "color": "#123456", "fill": 5})"), {}},
        {"fill when color is bad", scene_of(R"({"type": "rect", "fill": "#123456", "color": []})"), {bg_error(0)}},
        // An authored bg_color stays and keeps its range; the aliases are dropped.
        {"authored bg_color",
         keeps,
         {error("QENC-RS-SCHEMA-FIELD", "$.objects[0].bg_color: invalid color value; expected #RRGGBB or #RRGGBBAA")
              .field(0, "bg_color")
              .range(value_range(keeps, "bg_color", "1.5"))
              .in_file()}},
    };
    expect_cases(cases);
}

TEST(LintOrder, SceneChecksBeforeObjectsAndOnlyTheFieldChecksWithoutAFile) {
    // Field support and layout bounds carry no file; everything else does.
    const std::string text = scene_of(
        R"({"type": "label", "text": "a", "margin_top": "x", "min_width": 9, "max_width": 5, "parent": 0},)"
        R"({"type": "labell", "events": [{"action": "goto", "arg": 70000}]})");
    // Both objects have a type key, so lookups for the second one start at this offset. Without it
    // the search could settle on the first object's key and give the wrong range.
    const std::size_t second = text.find(R"({"type": "labell")");
    // The margin_top error is expected twice, first without a file from the field checks and later
    // with one from the checks of the object. Object 0 names itself as parent, which is the
    // shortest possible cycle. In the second object the event argument, 70000 against a limit of
    // 65535, is reported before the type although the type is written first.
    const std::vector<SceneCase> cases = {{
        "two objects",
        text,
        {error("QENC-RS-SCHEMA-FIELD", "$.objects[0].margin_top: invalid int value")
             .field(0, "margin_top")
             .range(value_range(text, "margin_top", "\"x\"")),
         error("QENC-RS-LAYOUT-BOUNDS", "$.objects[0].min_width: min_width (9) must be <= max_width (5)")
             .field(0, "min_width")
             .range(key_range(text, "min_width")),
         error("QENC-RS-PARENT-CYCLE",
               "parent cycle: object 0 -> object 0; each object's parent chain must end at a root")
             .field(0, "parent")
             .range(key_range(text, "parent"))
             .in_file(),
         error("QENC-RS-SCHEMA-FIELD", "$.objects[0].margin_top: invalid int value")
             .field(0, "margin_top")
             .range(value_range(text, "margin_top", "\"x\""))
             .in_file(),
         error("QENC-RS-ACTION-ARG", "goto argument must be an integer in 0..=65535")
             .path("$.objects[1].events[0].arg")
             .object(1, "events")
             .range(key_range(text, "arg", second))
             .in_file(),
         error("QENC-RS-UNSUPPORTED-TYPE", "$.objects[1].type: unsupported type \"labell\"")
             .field(1, "type")
             .range(value_range(text, "type", "\"labell\"", second))
             .suggest("Use widget type `label`", "\"label\"")
             .in_file()},
    }};
    expect_cases(cases);
}

TEST(LintText, WithoutAPathNothingCarriesAFile) {
    const std::string text = scene_of(R"({"type": 5})");
    // The expectation leaves out in_file, the one difference from the same problem in the table of
    // structural checks.
    const std::vector<Diagnostic> expected = {error("QENC-RS-OBJECT-TYPE-TYPE", "$.objects[0].type must be a string")
                                                  .field(0, "type")
                                                  .range(key_range(text, "type"))};
    EXPECT_EQ(serialised(diagnose_scene_text(text, std::nullopt)), serialised(expected));
    // The core entry point must give the same list as the full one for this text, so a change to
    // either that adds or drops a diagnostic shows up here.
    EXPECT_EQ(serialised(diagnose_scene_core(text, std::nullopt)), serialised(expected));
}

TEST(LintText, RangesCountCharactersOnLaterLines) {
    // The literal is split after the accented letter because a hex escape takes in as many hex
    // digits as follow, and the c of cran would be read as one. The CRLF line ends check that a
    // carriage return does not shift the line count.
    const std::string text =
        "{\r\n  \"screen\": \"\xC3\xA9" "cran\",\r\n  \"w\": 10, \"h\": 10,\r\n  \"objects\": [\r\n"
        "    {\"name\": \"\xF0\x9F\x98\x80\", \"type\": \"labl\"}\r\n  ]\r\n}\r\n";
    const std::vector<Diagnostic> expected = {
        error("QENC-RS-UNSUPPORTED-TYPE", "$.objects[0].type: unsupported type \"labl\"")
            .field(0, "type")
            .range(4, 26, 4, 32)
            .suggest("Use widget type `label`", "\"label\"")};
    EXPECT_EQ(serialised(diagnose_scene_text(text, std::nullopt)), serialised(expected));
}

TEST(LintFile, ReadsRegularFilesAndReportsEveryOtherPathAsOneIoDiagnostic) {
    test::TempDir dir;
    const auto good = dir.write("good.json", R"({"screen": "s", "w": 10, "h": 0, "objects": []})");
    // C3 opens a two-byte UTF-8 sequence, but 28 is a plain parenthesis and no continuation byte,
    // so decoding has to fail.
    const auto bad_utf8 = dir.write("bad.json", std::string_view("{\"screen\": \"\xC3\x28\"}"));
    const auto fifo = dir / "pipe.json";
    // An assertion and not an expectation, because without the pipe the FIFO check below would
    // only see a missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto missing = dir / "missing.json";

    // The file shown in a diagnostic is the display form of the path, so the expectation is made
    // with the same function and does not depend on where the temporary directory lies.
    const std::string shown = files::display_path(good);
    // The caller passes just the path, and the diagnostics come back with the file attached. The
    // range 26 to 27 covers the letter h without its quotes.
    EXPECT_EQ(serialised(diagnose_scene_file(good)),
              serialised({error("QENC-RS-SCREEN-SIZE", "$.h must be greater than zero")
                              .path("$.h")
                              .range(0, 26, 0, 27)
                              .in_file(shown)}));

    // A failed read yields a single diagnostic with no path or range, since there is no text to
    // point into. The shown path appears twice, in the message and as the file.
    const auto io = [](const std::filesystem::path& path, std::string_view problem) {
        const std::string p = files::display_path(path);
        return std::vector<Diagnostic>{error("QENC-RS-IO", fmt::format("cannot read {}: {}", p, problem)).in_file(p)};
    };
    // A FIFO would block a plain read; it is refused without being opened for reading.
    EXPECT_EQ(serialised(diagnose_scene_file(fifo)), serialised(io(fifo, "not a regular file")));
    // A directory gets the system's own wording, unlike the FIFO, which is refused with a message
    // of the lint.
    EXPECT_EQ(serialised(diagnose_scene_file(dir.path())), serialised(io(dir.path(), "Is a directory")));
    EXPECT_EQ(serialised(diagnose_scene_file(missing)), serialised(io(missing, "No such file or directory")));
    // The bytes can be read here but not decoded. That still counts as a read problem under the IO
    // code and not as a JSON syntax error.
    EXPECT_EQ(serialised(diagnose_scene_file(bad_utf8)), serialised(io(bad_utf8, "stream did not contain valid UTF-8")));
}

// The screen name names the output files: its file-name stem must leave room
// for the longest name made from it within the 255 bytes of a file name.
TEST(LintRootKeys, AScreenNameTooLongForAFileNameIsPlacedAtScreen) {
    // One screen name and the length of the file-name stem made from it, which can be far shorter
    // than the name itself.
    struct Row {
        std::string screen;
        std::size_t stem;  // bytes; refused past 240
    };
    // 240 and 241 are the two sides of the limit. The 602-byte name passes because its 600 spaces
    // shrink to one underscore, giving a stem of 3. In the last row the two bytes of the accented
    // letter become one underscore, so 200 + 1 + 40 makes 241 and the name is refused.
    const Row rows[] = {
        {std::string(240, 'a'), 240},
        {std::string(241, 'a'), 241},
        {std::string(250, 'A'), 250},
        // Every run of other characters is one "_" of the stem.
        {"a" + std::string(600, ' ') + "b", 3},
        {std::string(200, 'a') + "\xC3\xA9" + std::string(40, 'b'), 241},
    };
    for (const Row& row : rows) {
        // The byte lengths of the names differ from row to row, so the length is enough to tell
        // which row failed without printing the name.
        SCOPED_TRACE(row.screen.size());
        // The name is pasted into the JSON unescaped, so a row must not hold quotes, backslashes
        // or control characters.
        const std::string text = fmt::format(R"({{"screen": "{}", "w": 10, "h": 10, "objects": []}})", row.screen);
        const auto found = diagnose_scene_text(text, std::filesystem::path(kFile));
        if (row.stem <= 240) {
            EXPECT_TRUE(found.empty()) << serialised(found);
            continue;
        }
        // Stops the test on any other count, since the checks below read the first element and
        // would run past the end of an empty list.
        ASSERT_EQ(found.size(), 1u) << serialised(found);
        EXPECT_EQ(found[0].code, "QENC-RS-SCREEN-NAME");
        EXPECT_EQ(found[0].severity, diagnostics::Severity::Error);
        EXPECT_EQ(found[0].path, "$.screen");
        EXPECT_EQ(found[0].range, key_range(text, "screen"));
        // Only the start of the message is compared, up to the stem's byte count, which ties the
        // reported number to the stem and not to the length of the name.
        EXPECT_TRUE(found[0].message.starts_with(
            fmt::format("$.screen is too long to name the output files: it gives a {}-byte", row.stem)))
            << found[0].message;
        // The name is not repeated.
        EXPECT_EQ(found[0].message.find("aaaa"), std::string::npos) << found[0].message;
    }
}

}  // namespace
}  // namespace qenc::project
