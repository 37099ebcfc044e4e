#include "project/source_ranges.hpp"

#include <gtest/gtest.h>

#include <charconv>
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
        // A key the event does not hold: the event's first character.
        {at("QENC-RS-ACTION-TARGET", "$.objects[0].events[1].target", 0, "events"), range(3, 4, 3, 5)},
        {at("QENC-RS-ACTION-ARG", "$.objects[0].events[0].font", 0, "events"), range(2, 4, 2, 5)},
        // No event to narrow to: the property's key range stays.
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

// The final pass as the lookups one at a time place a diagnostic, each
// starting again from the root brace: the reference for the shared scans.
std::optional<Range> located_one_by_one(std::string_view text, const Diagnostic& d) {
    const std::size_t i = *d.object_index;
    const std::string& key = *d.property;
    const bool value = d.code == "QENC-RS-UNSUPPORTED-TYPE" || d.code == "QENC-RS-SCHEMA-FIELD";
    std::optional<Range> range = value ? json_path_value_span(text, i, key) : json_path_span(text, i, key);
    const std::string_view path = d.path ? std::string_view(*d.path) : std::string_view();
    const std::size_t marker = path.find(".events[");
    if (marker == std::string_view::npos) return range;
    std::string_view rest = path.substr(marker + 8);
    const std::size_t close = rest.find("].");
    if (close == std::string_view::npos) return range;
    std::string_view number = rest.substr(0, close);
    const std::string_view event_key = rest.substr(close + 2);
    if (number.starts_with('+')) number.remove_prefix(1);
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return range;

    const std::size_t root = text.find('{');
    if (root == std::string_view::npos) return range;
    const auto objects = find_object_member(text, "objects", root, text.size());
    if (!objects) return range;
    const auto element = array_element_extent(text, objects->value.start, i);
    if (!element) return range;
    const auto events = find_quoted_key(text, "events", element->start, element->end);
    if (!events) return range;
    const std::size_t open = text.find('[', *events);
    if (open == std::string_view::npos || open >= element->end) return range;
    const auto event = array_element_extent(text, open, n);
    if (!event) return range;
    if (const auto member = find_object_member(text, event_key, event->start, event->end)) {
        return Range{line_character_at(text, member->key.start + 1), line_character_at(text, member->key.end - 1)};
    }
    if (const auto at = find_quoted_key(text, event_key, event->start, event->end)) {
        return Range{line_character_at(text, *at), line_character_at(text, *at + event_key.size())};
    }
    return Range{line_character_at(text, event->start), line_character_at(text, event->start + 1)};
}

TEST(LocateDiagnosticRange, SharedScansPlaceWhatTheLookupsOneByOnePlace) {
    const std::string_view texts[] = {
        // Brackets, quotes and backslashes inside strings and keys.
        R"({"objects": [{"type": "a[{\"]}", "n\"]": "x\\", "events": [{"action": "]", "arg": 1},)"
        R"( {"arg": "[\"", "value": 2}, {"action": "}{", "scene": "]]"}]}, {"type": "[", "events": []}]})",
        // Nested arrays as elements and as events; scalars in between.
        R"({"objects": [[{"type": 1}], 7, {"events": [[], {"arg": 1}, [[{"arg": 2}]], "s", {"value": 3}]},)"
        R"( "x", [], {"type": "t", "events": [{"events": [{"arg": 9}]}, {"arg": 4}]}]})",
        // Whitespace of every kind, CR LF line ends, multi-byte characters.
        "{\t\"w\" :\r\n 1 ,\r\n\"objects\"\t:\n[\r\n\t{ \"type\" : \"\xC3\xA9\xF0\x9F\x98\x80\" ,\n\r\n"
        "\"events\":[ {\"arg\"\t:\t-1 }\r\n,\n{ \"action\" : \"goto\" , \"scene\" :\r\n 300 } ] }\n ,\t{}\r\n]\r\n}",
        // "events" first as a value, an escaped key, keys given twice.
        R"({"objects": [{"name": "events", "xs": [{"arg": 0}], "events": [{"arg": 1}]},)"
        R"( {"\u0065vents": [{"arg": 1}], "type": "a", "type": "b"}, {"events": [{"arg": 1, "arg": 2}]}]})",
        // Objects not an array, a root that is not an object, nothing at all.
        R"({"objects": {"0": {"type": "t"}}})",
        R"([{"objects": [{"type": "t"}]}])",
        "",
    };
    const std::string_view properties[] = {"type", "events", "arg", "n\"]", "missing"};
    const std::string_view event_paths[] = {"", "events[0].arg", "events[1].arg", "events[+1].value",
                                            "events[2].scene", "events[2].action", "events[3].arg",
                                            "events[4].value", "events[99].arg", "events[x].arg",
                                            "events[99999999999999999999].arg", "events[1]", "events[0].events"};
    for (const std::string_view text : texts) {
        std::vector<Diagnostic> list;
        for (std::uint32_t i = 8; i-- > 0;) {  // the last ones past every element
            for (const std::string_view property : properties) {
                for (const std::string_view tail : event_paths) {
                    const std::string path = fmt::format("$.objects[{}].{}", i, tail.empty() ? property : tail);
                    list.push_back(at("QENC-RS-SCHEMA-FIELD", path, i, property));
                    list.push_back(at("QENC-RS-ACTION-ARG", path, i, property));
                }
            }
        }
        std::vector<std::optional<Range>> expected;
        for (const Diagnostic& d : list) expected.push_back(located_one_by_one(text, d));
        locate_diagnostic_range(text, list);
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list[k].range, expected[k]) << text << "\n" << *list[k].path << " " << list[k].code;
        }
    }
}

// The work of the final pass over one text: the scan lengths its index adds up.
struct Work {
    std::uint64_t scanned = 0;
    std::size_t text_bytes = 0;
};

// One object with `n` events whose argument is wrong, one diagnostic each
// (as the event-argument pass reports them), the text on one line or pretty.
Work events_of_one_object(std::size_t n, bool pretty) {
    const std::string_view separator = pretty ? "\r\n    " : "";
    std::string text =
        fmt::format(R"({{"screen": "s", "w": 10, "h": 10, "objects": [{}{{"type": "button", "events": [)", separator);
    std::vector<Diagnostic> list;
    for (std::size_t j = 0; j < n; ++j) {
        text += fmt::format(R"({}{}{{"event": "click", "action": "set_bg_color", "arg": -1}})", j == 0 ? "" : ",",
                            separator);
        list.push_back(at("QENC-RS-ACTION-COLOR-RANGE", fmt::format("$.objects[0].events[{}].arg", j), 0, "events"));
    }
    text += "]}]}";
    SourceIndex index(text);
    locate_diagnostic_range(index, list);
    EXPECT_TRUE(list.back().range.has_value());
    return Work{index.scanned_bytes(), text.size()};
}

// `n` objects with one diagnostic each, asked last object first.
Work one_per_object(std::size_t n, bool pretty) {
    std::string text = R"({"objects": [)";
    for (std::size_t i = 0; i < n; ++i) {
        text += fmt::format(R"({}{}{{"type": "label", "x": "{}"}})", i == 0 ? "" : ",", pretty ? "\n  " : "", i);
    }
    text += "]}";
    std::vector<Diagnostic> list;
    for (std::size_t i = n; i-- > 0;) {
        const auto index = static_cast<std::uint32_t>(i);
        list.push_back(at("QENC-RS-SCHEMA-FIELD", fmt::format("$.objects[{}].x", i), index, "x"));
    }
    SourceIndex index(text);
    locate_diagnostic_range(index, list);
    EXPECT_TRUE(list.front().range.has_value());
    return Work{index.scanned_bytes(), text.size()};
}

// `n` elements that are not objects, each given the range of its first
// character, as the lint places them.
Work element_starts(std::size_t n, bool pretty) {
    std::string text = R"({"objects": [)";
    for (std::size_t i = 0; i < n; ++i) text += fmt::format("{}{}[{}]", i == 0 ? "" : ",", pretty ? "\n" : "", i);
    text += "]}";
    SourceIndex index(text);
    for (std::size_t i = 0; i < n; ++i) {
        const auto element = index.object_element(i);
        EXPECT_TRUE(element.has_value());
        if (element) element_start_range(index, *element);
    }
    return Work{index.scanned_bytes(), text.size()};
}

TEST(LocateDiagnosticRange, WorkGrowsLinearlyWithTheDiagnostics) {
    const struct {
        const char* name;
        Work (*run)(std::size_t, bool);
    } rows[] = {
        {"events of one object", events_of_one_object},
        {"one diagnostic per object", one_per_object},
        {"element starts", element_starts},
    };
    for (const auto& row : rows) {
        for (const bool pretty : {false, true}) {
            const Work small = row.run(2000, pretty);
            const Work large = row.run(8000, pretty);
            // Rescanning per diagnostic would grow sixteenfold for four times the
            // diagnostics; each shared scan (root, array, members, events,
            // positions) walks the text about once.
            EXPECT_LT(large.scanned, 5 * small.scanned) << row.name << " pretty " << pretty;
            EXPECT_LT(large.scanned, 8 * large.text_bytes) << row.name << " pretty " << pretty;
            EXPECT_GT(small.scanned, small.text_bytes / 2) << row.name << " pretty " << pretty;
        }
    }
}

// The index answers the single lookups' questions, whatever the order.
TEST(SourceIndex, AnswersAsTheSingleLookups) {
    const std::string_view text =
        R"({"objects": [5, {"a": "],[,\"", "b": [1, {"c": 2}], "\u0061": 3},)"
        R"( {"b": 1, "b": 2, "c": [{}, [], {"x": "y"}]}], "w": 1})";
    SourceIndex index(text);
    const auto open = find_object_member(text, "objects", 0, text.size())->value.start;
    for (std::size_t i = 4; i-- > 0;) {
        EXPECT_EQ(index.object_element(i), array_element_extent(text, open, i)) << i;
        const auto element = array_element_extent(text, open, i);
        if (!element) continue;
        for (const std::string_view key : {"c", "b", "a", "x", "\"b\""}) {
            EXPECT_EQ(index.member(*element, key), find_object_member(text, key, element->start, element->end))
                << i << " " << key;
            EXPECT_EQ(index.quoted_key(*element, key), find_quoted_key(text, key, element->start, element->end))
                << i << " " << key;
            if (const auto c = find_object_member(text, "c", element->start, element->end)) {
                for (std::size_t j = 4; j-- > 0;) {
                    EXPECT_EQ(index.array_element(c->value.start, j), array_element_extent(text, c->value.start, j));
                }
            }
        }
    }
    EXPECT_EQ(index.member(Extent{0, text.size()}, "w"), find_object_member(text, "w", 0, text.size()));
    // Positions asked in any order are those of the text's start.
    for (const std::size_t offset : {40, 3, 999, 0, 41}) {
        EXPECT_EQ(index.position(offset), line_character_at(text, offset)) << offset;
    }
}

TEST(SourceIndex, PositionsInAnyOrderMatchTheSingleLookup) {
    const std::string text = "ab\r\n\xC3\xA9\xC3\xA9\n\n\xF0\x9F\x98\x80x\ny";
    SourceIndex index(text);
    // Character boundaries forward, back within a line, back across lines,
    // beyond the end.
    for (const std::size_t offset : {4, 8, 6, 9, 2, 10, 15, 14, 16, 0, 99, 17, 3}) {
        EXPECT_EQ(index.position(offset), line_character_at(text, offset)) << offset;
    }
}

// A place in a component is found by its path; a key an event lacks, as the
// path's last step, is the event as a whole (its first character), as the
// final pass places it in a scene's own objects.
TEST(PathRange, AKeyAnEventLacksIsTheEvent) {
    const std::string text =
        R"({"components": {"tile": {"objects": [{"type": "button", "events": [{"event": "long"},)"
        "\n"
        R"(  {"action": "show", "target": 1}]}]}}})";
    // `length` characters from `skip` into the first `needle`.
    const auto place = [&](std::string_view needle, std::size_t skip, std::size_t length) {
        const Position start = line_character_at(text, text.find(needle) + skip);
        return Range{start, Position{start.line, start.character + static_cast<std::uint32_t>(length)}};
    };
    struct Case {
        std::string_view path;
        std::optional<Range> expected;
    };
    const Case cases[] = {
        {"$.components.tile.objects[0].events[1].target", place("\"target\"", 1, 6)},
        {"$.components.tile.objects[0].events[0].target", place("{\"event\"", 0, 1)},
        {"$.components.tile.objects[0].events[1].arg", place("{\"action\"", 0, 1)},
        // Not the last step, or not in an event: nothing.
        {"$.components.tile.objects[0].events[0].target.x", std::nullopt},
        {"$.components.tile.objects[0].fg_colr", std::nullopt},
        {"$.components.tile.objects[0].events[2].target", std::nullopt},
        {"$.components.tile.objects[0]", place("{\"type\"", 0, 1)},
    };
    for (const Case& c : cases) {
        SourceIndex index(text);
        EXPECT_EQ(path_range(index, c.path, false), c.expected) << c.path;
    }
}

// A top-level action is an event entry too: a key it lacks, as the path's
// last step, is the action as a whole. Only the root's "actions" hold them.
TEST(PathRange, AKeyATopLevelActionLacksIsTheAction) {
    const std::string text = "{\"actions\": [{\"src_name\": \"b\"},\n"
                             "  {\"src_name\": \"c\", \"arg\": 1}],\n"
                             " \"objects\": [{\"actions\": [{\"src_name\": \"d\"}]}]}";
    struct Case {
        std::string_view path;
        std::optional<Range> expected;
    };
    const Case cases[] = {
        {"$.actions[1].arg", Range{{1, 21}, {1, 24}}},
        {"$.actions[0].target", Range{{0, 13}, {0, 14}}},
        {"$.actions[1].target.x", std::nullopt},
        {"$.objects[0].actions[0].target", std::nullopt},
    };
    for (const Case& c : cases) {
        SourceIndex index(text);
        EXPECT_EQ(path_range(index, c.path, false), c.expected) << c.path;
    }
}

}  // namespace
}  // namespace qenc::project
