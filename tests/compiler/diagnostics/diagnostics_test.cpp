/*
 * Checks how diagnostic records are built and how they turn into JSON, comparing exact text so
 * that key order, indentation and the treatment of unset fields are pinned. Two output routes are
 * covered: writers that append pretty text to a caller's string in a fixed key order, and value
 * trees whose compact text has sorted keys. A fully populated record and its expected text serve
 * several tests, and the nested and list forms are derived from single records by re-indenting
 * their text. The last test parses the streamed text back and compares it with the tree, which
 * ties the two routes together.
 */
#include "diagnostics/diagnostics.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace qenc::diagnostics {
namespace {

// A diagnostic with every field set, a range and two suggestions.
Diagnostic full_diagnostic() {
    // One suggestion has a replacement and one has none, so the expected text shows both a quoted
    // string and null under "replacement".
    Diagnostic d = Diagnostic::warning("QENC-RS-UNSUPPORTED-TYPE", "$.objects[3].type: unsupported type \"lable\"")
                       .at_object(3, "type")
                       .at_path("$.objects[3].type")
                       .with_suggestion(Suggestion::with_replacement("Use widget type `label`", "\"label\""))
                       .with_suggestion(Suggestion::plain("Run `qenc cards` for supported widget types"));
    d.file = "scenes/main.json";
    d.screen = "main";
    // Each pair is line, then character, so this appears as start 4/12 and end 4/19 in the
    // expected text.
    d.range = Range{{4, 12}, {4, 19}};
    return d;
}

// Has to match the streamed text of full_diagnostic byte for byte: two spaces per level and no
// newline after the closing brace.
constexpr std::string_view full_pretty = R"json({
  "code": "QENC-RS-UNSUPPORTED-TYPE",
  "message": "$.objects[3].type: unsupported type \"lable\"",
  "severity": "warning",
  "file": "scenes/main.json",
  "screen": "main",
  "path": "$.objects[3].type",
  "objectIndex": 3,
  "property": "type",
  "range": {
    "start": {
      "line": 4,
      "character": 12
    },
    "end": {
      "line": 4,
      "character": 19
    }
  },
  "suggestions": [
    {
      "title": "Use widget type `label`",
      "replacement": "\"label\""
    },
    {
      "title": "Run `qenc cards` for supported widget types",
      "replacement": null
    }
  ]
})json";

// Shifts every line after the first by `levels` indentation levels.
std::string indented(std::string_view text, int levels) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        // The first line gets no padding because the caller's text already stands in front of it.
        // With `levels` 2, each newline is followed by four spaces. Escaped newlines inside JSON
        // strings are a backslash and an n, so they are not touched.
        if (c == '\n') out.append(static_cast<std::size_t>(levels) * 2, ' ');
    }
    return out;
}

TEST(Diagnostic, ConstructorsSetOnlyCodeMessageAndSeverity) {
    struct Row {
        Diagnostic made;
        Severity severity;
    };
    std::string owned = "owned message";
    const Row rows[] = {
        {Diagnostic::error("QENC-A", "m1"), Severity::Error},
        {Diagnostic::error_with("QENC-A", std::string("m1")), Severity::Error},
        {Diagnostic::warning("QENC-A", "m1"), Severity::Warning},
        {Diagnostic::warning_with("QENC-A", std::string("m1")), Severity::Warning},
    };
    for (const auto& row : rows) {
        // Starts from a default record with just three fields assigned, so the whole-record
        // comparison also covers what the constructors must leave at its default.
        Diagnostic expected;
        expected.code = "QENC-A";
        expected.message = "m1";
        expected.severity = row.severity;
        EXPECT_EQ(row.made, expected) << severity_name(row.severity);
    }
    EXPECT_EQ(Diagnostic::error_with("QENC-B", std::move(owned)).message, "owned message");
}

TEST(Diagnostic, BuildersReplaceEarlierValuesAndAppendSuggestions) {
    const Diagnostic d = Diagnostic::error("QENC-A", "m")
                             .at_object(1, "x")
                             .at_object(7, "font")
                             .at_path("$.objects[1].x")
                             .at_path("$.objects[7].font")
                             .with_suggestion(Suggestion::plain("first"))
                             .with_suggestion(Suggestion::with_replacement("second", "\"v\""));
    // Single values keep the last call's argument, so 1 then 7 leaves 7, while suggestions pile up
    // in call order.
    EXPECT_EQ(d.object_index, 7u);
    EXPECT_EQ(d.property, "font");
    EXPECT_EQ(d.path, "$.objects[7].font");
    ASSERT_EQ(d.suggestions.size(), 2u);
    EXPECT_EQ(d.suggestions[0], (Suggestion{"first", std::nullopt}));
    EXPECT_EQ(d.suggestions[1], (Suggestion{"second", "\"v\""}));
    // This tests presence, not content: none of the builders used above may set the file, screen
    // or range.
    EXPECT_FALSE(d.file || d.screen || d.range);
}

TEST(Diagnostic, BuildersOnNamedRecordLeaveItUnchanged) {
    const Diagnostic original = Diagnostic::error("QENC-A", "m").at_path("$.a");
    // The chain starts from a named const record, so it has to work on a copy. The next check
    // rebuilds the starting record from scratch to compare against it.
    const Diagnostic changed = original.at_object(2, "p").at_path("$.b").with_suggestion(Suggestion::plain("t"));
    EXPECT_EQ(original, Diagnostic::error("QENC-A", "m").at_path("$.a"));
    EXPECT_EQ(changed.path, "$.b");
    EXPECT_EQ(changed.object_index, 2u);
    EXPECT_EQ(changed.suggestions.size(), 1u);
}

TEST(DiagnosticJson, FreshErrorHasAllKeysNull) {
    std::string out;
    // Unset fields are written as explicit nulls and the empty list as [], so the same ten keys
    // appear whether or not they were filled.
    serialize_diagnostic(out, Diagnostic::error("QENC-RS-X", "bad"));
    EXPECT_EQ(out, R"json({
  "code": "QENC-RS-X",
  "message": "bad",
  "severity": "error",
  "file": null,
  "screen": null,
  "path": null,
  "objectIndex": null,
  "property": null,
  "range": null,
  "suggestions": []
})json");
}

TEST(DiagnosticJson, FullDiagnosticPrettyLayout) {
    std::string out;
    serialize_diagnostic(out, full_diagnostic());
    EXPECT_EQ(out, full_pretty);
}

TEST(DiagnosticJson, AppendsToExistingBufferAtGivenDepth) {
    // The buffer starts with text to show that the writer appends instead of clearing. The depth
    // affects later lines only: the opening brace follows the prefix directly.
    std::string out = "prefix ";
    serialize_diagnostic(out, full_diagnostic(), 2);
    EXPECT_EQ(out, "prefix " + indented(full_pretty, 2));
}

TEST(DiagnosticJson, ListWriters) {
    // Index 0 must print as 0 and not as null, which is reserved for an index that was never set.
    Diagnostic zero = Diagnostic::error("QENC-A", "m").at_object(0, "x");
    // The largest 32-bit unsigned value must come out in full, with no wrap to -1.
    Diagnostic max = Diagnostic::warning("QENC-B", "n").at_object(4294967295u, "y");
    const std::vector<Diagnostic> list = {zero, full_diagnostic(), max};

    std::string one;
    write_diagnostics_pretty(one, std::vector<Diagnostic>{zero});
    EXPECT_EQ(one, R"json([
  {
    "code": "QENC-A",
    "message": "m",
    "severity": "error",
    "file": null,
    "screen": null,
    "path": null,
    "objectIndex": 0,
    "property": "x",
    "range": null,
    "suggestions": []
  }
])json");

    // The expected list is assembled from single records, each serialized at depth 0, shifted one
    // level and joined by a comma and newline.
    std::string expected = "[\n  ";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) expected += ",\n  ";
        std::string item;
        serialize_diagnostic(item, list[i]);
        expected += indented(item, 1);
    }
    expected += "\n]";
    std::string all;
    write_diagnostics_pretty(all, list);
    EXPECT_EQ(all, expected);
    EXPECT_NE(all.find("\"objectIndex\": 4294967295,"), std::string::npos);

    // These point into `list`, which stays alive and unchanged, so both writers see the same
    // records and must give identical text.
    const std::vector<const Diagnostic*> refs = {&list[0], &list[1], &list[2]};
    std::string by_ref;
    write_diagnostic_refs_pretty(by_ref, refs);
    EXPECT_EQ(by_ref, all);

    std::string nested;
    write_diagnostics_pretty(nested, list, 1);
    EXPECT_EQ(nested, indented(all, 1));
}

TEST(DiagnosticJson, EmptyListsAreBareBrackets) {
    std::string out;
    write_diagnostics_pretty(out, std::vector<Diagnostic>{});
    EXPECT_EQ(out, "[]");
    std::string refs;
    // Depth 3 must leave no trace here: without elements there is no line break to indent after.
    write_diagnostic_refs_pretty(refs, std::vector<const Diagnostic*>{}, 3);
    EXPECT_EQ(refs, "[]");
}

TEST(DiagnosticJson, StringsAreEscapedAndKeepUtf8) {
    struct Row {
        std::string message;
        std::string_view literal;
    };
    // The row with an embedded zero passes its length, 6, because a plain C string would end at
    // that zero and lose the two characters behind it.
    const Row rows[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
        {std::string("nul\0x\x1f", 6), R"("nul\u0000x\u001f")"},
        {"grün ✓ 😀", R"("grün ✓ 😀")"},
    };
    for (const auto& row : rows) {
        std::string out;
        serialize_diagnostic(out, Diagnostic::error("QENC-A", row.message));
        // The trailing comma and newline pin the end of the value, so extra characters after the
        // expected literal would not match.
        EXPECT_NE(out.find("\"message\": " + std::string(row.literal) + ",\n"), std::string::npos) << out;
    }
}

TEST(DiagnosticJson, SeverityNames) {
    struct Row {
        Severity severity;
        int value;
        std::string_view name;
    };
    const Row rows[] = {
        {Severity::Error, 0, "error"},
        {Severity::Warning, 1, "warning"},
        {Severity::Information, 2, "information"},
        {Severity::Hint, 3, "hint"},
    };
    for (const auto& row : rows) {
        // Pins the numeric values too, so reordering the enumerators fails even when the names
        // still map correctly.
        EXPECT_EQ(static_cast<int>(row.severity), row.value);
        Diagnostic d = Diagnostic::error("QENC-A", "m");
        d.severity = row.severity;
        std::string out;
        serialize_diagnostic(out, d);
        EXPECT_NE(out.find("\"severity\": \"" + std::string(row.name) + "\",\n"), std::string::npos) << out;
        EXPECT_EQ(json::to_compact(d.to_value()["severity"]), "\"" + std::string(row.name) + "\"");
    }
    static_assert(sizeof(Severity) == 1);
}

TEST(DiagnosticValue, KeysComeOutSorted) {
    // Objects in the tree keep their keys sorted, so "file" comes second here but fourth in the
    // streamed text, and "end" precedes "start" inside the range.
    EXPECT_EQ(json::to_compact(full_diagnostic().to_value()),
              R"json({"code":"QENC-RS-UNSUPPORTED-TYPE","file":"scenes/main.json",)json"
              R"json("message":"$.objects[3].type: unsupported type \"lable\"","objectIndex":3,)json"
              R"json("path":"$.objects[3].type","property":"type",)json"
              R"json("range":{"end":{"character":19,"line":4},"start":{"character":12,"line":4}},)json"
              R"json("screen":"main","severity":"warning","suggestions":[)json"
              R"json({"replacement":"\"label\"","title":"Use widget type `label`"},)json"
              R"json({"replacement":null,"title":"Run `qenc cards` for supported widget types"}]})json");

    EXPECT_EQ(json::to_compact(Diagnostic::error("QENC-A", "m").to_value()),
              R"json({"code":"QENC-A","file":null,"message":"m","objectIndex":null,"path":null,)json"
              R"json("property":null,"range":null,"screen":null,"severity":"error","suggestions":[]})json");

    const std::vector<Diagnostic> list = {Diagnostic::error("QENC-A", "m").at_object(0, "x"), full_diagnostic()};
    const nlohmann::json array = to_value(list);
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(json::to_compact(array[0]["objectIndex"]), "0");
    EXPECT_EQ(array[1], full_diagnostic().to_value());
}

TEST(DiagnosticValue, NestedValuesMatchStreamingForm) {
    // The value tree reads back the same as the streaming text: only the key
    // order differs.
    const Diagnostic d = full_diagnostic();
    std::string text;
    serialize_diagnostic(text, d);
    auto parsed = json::parse(text);
    // The result is dereferenced next, so a parse failure has to stop the test here.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, d.to_value());
    EXPECT_EQ(json::to_compact(Position{1, 2}.to_value()), R"({"character":2,"line":1})");
    EXPECT_EQ(json::to_compact(Suggestion::plain("t").to_value()), R"({"replacement":null,"title":"t"})");
}

}  // namespace
}  // namespace qenc::diagnostics
