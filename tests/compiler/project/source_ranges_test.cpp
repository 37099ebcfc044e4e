#include "project/source_ranges.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/scene.hpp"

namespace qenc::project {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Position;
using diagnostics::Range;
namespace scene = test::scene;

Range range(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1) {
    return Range{Position{l0, c0}, Position{l1, c1}};
}

// The offset just after the first occurrence of `marker`.
std::size_t after(std::string_view text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    EXPECT_NE(at, std::string_view::npos) << marker;
    return at + marker.size();
}

TEST(LineCharacterAt, CountsLineFeedsAndScalarValues) {
    struct Case {
        std::string_view text;
        std::string_view marker;  // position is taken right after it
        Position expected;
    };
    const Case cases[] = {
        {"ab\ncd", "ab\n", {1, 0}},
        {"ab\ncd", "ab\nc", {1, 1}},
        {"\xC3\xA9x", "\xC3\xA9", {0, 1}},                // U+00E9: two bytes, one character
        {"a\xF0\x9F\x98\x80|", "\xF0\x9F\x98\x80", {0, 2}},  // outside the BMP: four bytes, one character
        {"ab\r\ncd", "ab\r", {0, 3}},                     // the CR is a character of the first line
        {"ab\r\ncd", "ab\r\nc", {1, 1}},                  // counted as with LF alone
        {"\n\n\xE2\x82\xAC\xE2\x82\xAC!", "\xE2\x82\xAC\xE2\x82\xAC", {2, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_character_at(c.text, after(c.text, c.marker)), c.expected) << c.text;
    }
    EXPECT_EQ(line_character_at("ab\ncd", 0), (Position{0, 0}));
    EXPECT_EQ(line_character_at("ab\ncd", 99), (Position{1, 2}));  // beyond the text: its end
    EXPECT_EQ(line_character_at("", 0), (Position{0, 0}));
}

TEST(FindQuotedKey, IsAPlainSearchInsideTheRange) {
    const std::string_view text = R"({"a": "w", "w": 1, "\u0078": 2})";
    EXPECT_EQ(find_quoted_key(text, "w", 0, text.size()), text.find("w"));  // the string value comes first
    EXPECT_EQ(find_quoted_key(text, "w", 9, text.size()), text.find("\"w\":") + 1);
    EXPECT_EQ(find_quoted_key(text, "w", 0, 8), std::nullopt);  // the closing quote lies outside
    EXPECT_EQ(find_quoted_key(text, "x", 0, text.size()), std::nullopt);  // raw text is not decoded
    EXPECT_EQ(find_quoted_key(text, "w", 20, 10), std::nullopt);
    EXPECT_EQ(find_quoted_key(text, "w", 0, 1000), text.find("w"));  // the range is cut at the text's end
}

TEST(JsonValueExtent, FindsEveryKindOfValue) {
    struct Case {
        std::string_view text;
        std::size_t start;
        std::size_t limit;
        std::optional<Extent> expected;
    };
    const Case cases[] = {
        {R"("a\"b" ,)", 0, 99, Extent{0, 6}},
        {R"("a\\" ,)", 0, 99, Extent{0, 5}},
        {R"("open)", 0, 99, std::nullopt},
        {R"({"a": "}", "b": {"c": [1]}} x)", 0, 99, Extent{0, 27}},
        {R"([1, "]", [2, [3]]] x)", 0, 99, Extent{0, 18}},
        {R"({"a": [}]})", 0, 99, Extent{0, 8}},  // only braces count for an object
        {R"([1, 2)", 0, 99, std::nullopt},
        {R"({"a": 1})", 0, 5, std::nullopt},  // the closer lies beyond the limit
        {"-12.5e3, 1", 0, 99, Extent{0, 7}},
        {"true}", 0, 99, Extent{0, 4}},
        {"null\t", 0, 99, Extent{0, 4}},
        {"1234", 0, 2, Extent{0, 2}},  // a bare word runs to the limit
        {", 1", 0, 99, std::nullopt},
        {"1", 1, 99, std::nullopt},
        {"12", 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_value_extent(c.text, c.start, c.limit), c.expected) << c.text;
    }
}

TEST(FindObjectMember, ComparesDecodedKeysOfTheOuterObjectOnly) {
    struct Case {
        std::string_view text;
        std::string_view key;
        std::optional<MemberExtent> expected;
    };
    const Case cases[] = {
        {R"({"a": 1, "b": "x"})", "b", MemberExtent{{9, 12}, {14, 17}}},
        {"{\r\n  \"a\" :\t[1, {\"b\": 2}] ,\n \"b\":true }", "b", MemberExtent{{28, 31}, {32, 36}}},
        {R"({"a": {"b": 1}})", "b", std::nullopt},       // a nested key is not a member
        {R"({"\u0062": 5})", "b", MemberExtent{{1, 9}, {11, 12}}},  // escaped key, decoded
        {R"({"b\"": 5})", "b\"", MemberExtent{{1, 6}, {8, 9}}},
        {R"({"b": 1, "b": 2})", "b", std::nullopt},      // a duplicated key has no place
        {R"({"a": 1 "b": 2})", "b", std::nullopt},       // missing comma
        {R"({"a" 1, "b": 2})", "b", std::nullopt},       // missing colon
        {R"({"b": 1, "\u00zz": 2})", "b", std::nullopt},  // a later key that does not decode
        {R"({"b": 1)", "b", std::nullopt},               // never closed
        {R"({})", "b", std::nullopt},
        {R"( {"b": 1})", "b", std::nullopt},             // start is not at the brace
        {"{\"\xC3\xA9\": 1}", "\xC3\xA9", MemberExtent{{1, 5}, {7, 8}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_object_member(c.text, c.key, 0, c.text.size()), c.expected) << c.text;
    }
    // The limit cuts the object short.
    EXPECT_EQ(find_object_member(R"({"a": 1, "b": 2})", "a", 0, 10), std::nullopt);
}

TEST(ArrayElementExtent, FindsObjectsAndArraysByTheirIndex) {
    const std::string_view text = R"([5, {"a": "],[,"}, "s", [1, [2]], {}, {"b": {"c": 1}}] , [9])";
    struct Case {
        std::size_t index;
        std::optional<Extent> expected;
    };
    const Case cases[] = {
        {0, std::nullopt},           // a number has no extent
        {1, Extent{4, 17}},
        {2, std::nullopt},           // nor a string
        {3, Extent{24, 32}},
        {4, Extent{34, 36}},
        {5, Extent{38, 53}},
        {6, std::nullopt},           // the array ended
    };
    for (const Case& c : cases) {
        EXPECT_EQ(array_element_extent(text, 0, c.index), c.expected) << c.index;
    }
    EXPECT_EQ(array_element_extent("[{}", 0, 1), std::nullopt);
    EXPECT_EQ(array_element_extent("[{", 0, 0), std::nullopt);
    EXPECT_EQ(array_element_extent("[{}]", 4, 0), std::nullopt);
}

// A scene with a multi-byte name on the first line, CR LF line ends and an
// escaped key: positions count characters, not bytes.
constexpr std::string_view kScene =
    "{\"screen\": \"\xC3\xA9\xF0\x9F\x98\x80\", \"w\": 10,\r\n"
    " \"objects\": [\r\n"
    "  5,\r\n"
    "  {\"type\": \"l\xC3\xA9" "bl\", \"\\u0078\": 3},\r\n"
    "  {\"type\": \"rect\", \"bg_color\": \"#12\", \"type\": \"label\"}\r\n"
    " ]}";

TEST(JsonPathSpan, LocatesKeysAndValuesOfObjects) {
    EXPECT_EQ(json_path_span(kScene, 1, "type"), range(3, 4, 3, 8));
    EXPECT_EQ(json_path_value_span(kScene, 1, "type"), range(3, 11, 3, 17));
    EXPECT_EQ(json_path_span(kScene, 1, "x"), range(3, 20, 3, 26));  // the escaped key as written
    EXPECT_EQ(json_path_value_span(kScene, 1, "x"), range(3, 29, 3, 30));
    EXPECT_EQ(json_path_value_span(kScene, 2, "bg_color"), range(4, 31, 4, 36));
    EXPECT_EQ(json_path_span(kScene, 2, "type"), std::nullopt);  // given twice
    EXPECT_EQ(json_path_span(kScene, 0, "type"), std::nullopt);  // a number has no members
    EXPECT_EQ(json_path_span(kScene, 1, "w"), std::nullopt);
    EXPECT_EQ(json_path_span(kScene, 3, "type"), std::nullopt);
    EXPECT_EQ(json_path_span("[]", 0, "type"), std::nullopt);
    EXPECT_EQ(json_path_span(R"({"objects": 5})", 0, "type"), std::nullopt);
}

TEST(WithRootKeyRange, UsesTheRootMemberBeforeAnyEarlierOccurrence) {
    struct Case {
        std::string_view text;
        std::string_view key;
        std::optional<Range> expected;
    };
    const Case cases[] = {
        // The object's own "w" comes first in the text; the root's is meant.
        {"{\"objects\": [{\"w\": 1}],\n \"w\": 0}", "w", range(1, 2, 1, 3)},
        {"{\"screen\": \"w\", \"w\": 0}", "w", range(0, 17, 0, 18)},
        {"{\"\\u0077\": 0}", "w", range(0, 2, 0, 8)},              // escaped: the key as written
        {"{\"w\": 0, \"objects\": [], \"w\": 1}", "w", range(0, 2, 0, 3)},  // twice: the first occurrence
        {"{\"a\": {\"w\": 0}", "w", range(0, 8, 0, 9)},             // no root member found: the first occurrence
        {"{\"h\": 0}", "w", std::nullopt},
        {"", "w", std::nullopt},
    };
    for (const Case& c : cases) {
        Diagnostic d = with_root_key_range(Diagnostic::error("C", "m"), c.text, c.key);
        EXPECT_EQ(d.range, c.expected) << c.text;
    }
    // Not found: an earlier range stays.
    Diagnostic earlier = Diagnostic::error("C", "m");
    earlier.range = range(9, 9, 9, 9);
    EXPECT_EQ(with_root_key_range(earlier, "{}", "w").range, range(9, 9, 9, 9));
}

TEST(LocateObjectField, SetsThePlaceAndKeepsAnEarlierRangeWhenTheKeyIsAbsent) {
    Diagnostic d = locate_object_field(Diagnostic::error("C", "m"), kScene, 1, "type");
    Diagnostic expected = Diagnostic::error("C", "m").at_path("$.objects[1].type").at_object(1, "type");
    expected.range = range(3, 4, 3, 8);
    EXPECT_EQ(scene::reported({d}), scene::reported({expected}));

    Diagnostic earlier = Diagnostic::error("C", "m").at_path("$.old");
    earlier.range = range(7, 7, 7, 8);
    Diagnostic kept = locate_object_field(earlier, kScene, 1, "font");
    EXPECT_EQ(kept.path, "$.objects[1].font");
    EXPECT_EQ(kept.object_index, 1u);
    EXPECT_EQ(kept.property, "font");
    EXPECT_EQ(kept.range, range(7, 7, 7, 8));
}

Diagnostic at(std::string_view code, std::string_view path, std::uint32_t index, std::string_view property) {
    return Diagnostic::error(code, "m").at_path(path).at_object(index, property);
}

TEST(LocateDiagnosticRange, RangesEveryDiagnosticWithAnObjectAndAProperty) {
    const std::string text =
        "{\"objects\": [\n"
        "  {\"type\": \"bad\", \"w\": \"\xC3\xA9\", \"events\": [\n"
        "    {\"event\": \"click\", \"action\": \"value\", \"value\": 5},\n"
        "    {\"action\": \"goto\", \"scene\": 7, \"\\u0061rg\": 1}]},\n"
        "  12\n"
        "], \"w\": 1}";
    struct Case {
        Diagnostic diagnostic;
        std::optional<Range> expected;
    };
    Diagnostic unlocated = Diagnostic::error("QENC-RS-MISSING-W", "m").at_path("$.w");
    unlocated.range = range(5, 3, 5, 4);
    Diagnostic stale = at("QENC-RS-OBJECT-FONT", "$.objects[0].font", 0, "font");
    stale.range = range(1, 1, 1, 2);
    const Case cases[] = {
        {at("QENC-RS-UNSUPPORTED-TYPE", "$.objects[0].type", 0, "type"), range(1, 11, 1, 16)},
        {at("QENC-RS-SCHEMA-FIELD", "$.objects[0].w", 0, "w"), range(1, 23, 1, 26)},
        {at("QENC-RS-OBJECT-W-RANGE", "$.objects[0].w", 0, "w"), range(1, 19, 1, 20)},
        // The event's "value" key, not the action's value "value" before it.
        {at("QENC-RS-ACTION-ARG", "$.objects[0].events[0].value", 0, "events"), range(2, 43, 2, 48)},
        {at("QENC-RS-ACTION-ARG", "$.objects[0].events[+1].scene", 0, "events"), range(3, 24, 3, 29)},
        {at("QENC-RS-ACTION-ARG", "$.objects[0].events[1].arg", 0, "events"), range(3, 36, 3, 44)},
        // Not a member of the event: its first quoted occurrence there.
        {at("QENC-RS-ACTION-ARG", "$.objects[0].events[1].goto", 0, "events"), range(3, 16, 3, 20)},
        // Nothing to narrow to: the property's key range stays.
        {at("QENC-RS-ACTION-ARG", "$.objects[0].events[1].font", 0, "events"), range(1, 29, 1, 35)},
        {at("QENC-RS-ACTION-ARG", "$.objects[0].events[x].value", 0, "events"), range(1, 29, 1, 35)},
        {at("QENC-RS-ACTION-ARG", "$.objects[0].events[5].value", 0, "events"), range(1, 29, 1, 35)},
        {at("QENC-RS-ACTION-ARG", "$.objects[0].events[0]", 0, "events"), range(1, 29, 1, 35)},
        // A key the object lacks, and an element without extent: no range at all.
        {stale, std::nullopt},
        {at("QENC-RS-OBJECT-TYPE", "$.objects[1].type", 1, "type"), std::nullopt},
        {at("QENC-RS-OBJECT-TYPE", "$.objects[2].type", 2, "type"), std::nullopt},
        // Without an object index the diagnostic is left alone.
        {unlocated, range(5, 3, 5, 4)},
    };
    std::vector<Diagnostic> list;
    for (const Case& c : cases) list.push_back(c.diagnostic);
    locate_diagnostic_range(text, list);
    ASSERT_EQ(list.size(), std::size(cases));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].range, cases[i].expected) << i << " " << *cases[i].diagnostic.path;
        Diagnostic unchanged = cases[i].diagnostic;
        unchanged.range = list[i].range;
        EXPECT_EQ(list[i], unchanged) << "only the range changes";
    }
}

// The final pass finds elements and positions in one scan each; its ranges
// must be those of the single lookups.
TEST(LocateDiagnosticRange, AgreesWithTheSingleLookups) {
    std::string text = "{\"screen\": \"\xE2\x82\xAC\",\r\n\"objects\": [";
    for (int i = 0; i < 40; ++i) {
        if (i % 7 == 3) {
            text += "\"skip\",\r\n";
            continue;
        }
        text += fmt::format(
            "{{\"type\": \"t\xC3\xA9{}\", \"x\": {},\r\n \"name\": \"n\\\"{}\", \"\xF0\x9F\x98\x80\": [1]}},\n", i, i, i);
    }
    text += "{}]}";
    std::vector<Diagnostic> list;
    std::vector<std::optional<Range>> expected;
    for (std::uint32_t i = 41; i-- > 0;) {  // descending, so the pass cannot rely on order
        for (std::string_view key : {"type", "x", "name", "\xF0\x9F\x98\x80", "missing"}) {
            list.push_back(at("QENC-RS-SCHEMA-FIELD", "p", i, key));
            expected.push_back(json_path_value_span(text, i, key));
            list.push_back(at("QENC-RS-OTHER", "p", i, key));
            expected.push_back(json_path_span(text, i, key));
        }
    }
    locate_diagnostic_range(text, list);
    std::size_t located = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(list[k].range, expected[k]) << k;
        located += expected[k].has_value();
    }
    EXPECT_GT(located, 100u);
}

}  // namespace
}  // namespace qenc::project
