/*
 * Tests the YAML parser through parse(), which gives either a tree of Nodes or an error whose
 * message() includes the position. Two parameterised suites are driven by tables: Typing places
 * one scalar in a one-key mapping and checks how it resolves, and Rejects compares complete error
 * messages. The remaining tests cover integer bounds, tree structure, key equality, anchors and
 * the nesting limit.
 */
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "profile/yaml.hpp"

namespace qenc::profile::yaml {
namespace {

struct TypingRow {
    std::string value;  // written after "v: "
    Kind kind;
    // Left empty, it requires as_u64() to return nothing, which covers other kinds as well as
    // integers that are negative or too large.
    std::optional<std::uint64_t> u64 = std::nullopt;
    std::string text = {};  // strings: the value
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TypingRow. PrintToString quotes and escapes the value, which keeps rows containing newlines
// readable in test output.
void PrintTo(const TypingRow& row, std::ostream* os) { *os << testing::PrintToString(row.value); }

class Typing : public testing::TestWithParam<TypingRow> {};

// The row value lands directly after the key, so an empty value leaves the key with nothing and
// resolves to Null, and the block scalar row supplies its own extra lines.
TEST_P(Typing, PlainScalarsFollowTheCoreSchema) {
    const TypingRow& row = GetParam();
    const auto doc = parse("v: " + row.value + "\n");
    ASSERT_TRUE(doc) << doc.error().message();
    const Node* v = doc->find("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, row.kind);
    // Checked for every kind, so the Float 64.0 must not be readable as the integer 64.
    EXPECT_EQ(v->as_u64(), row.u64);
    if (row.kind == Kind::String) {
        EXPECT_EQ(v->as_string(), row.text);
    }
}

// Leading zeros stay decimal, so 007 is 7, while octal needs its prefix: 0o17 is 8 + 7 = 15. A
// sign is taken only before decimal digits, which makes -0x10 a string. Size does not change the
// kind: 1e999 is still a Float. Quoting forces a String, and tags are not applied, so !!str 1
// remains an Int. The row with an escaped NUL gives its length, 4, because the literal would
// otherwise end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Scalars, Typing,
    testing::Values(
        TypingRow{"64", Kind::Int, 64}, TypingRow{"0x10", Kind::Int, 16}, TypingRow{"0xfF", Kind::Int, 255},
        TypingRow{"0o17", Kind::Int, 15}, TypingRow{"007", Kind::Int, 7}, TypingRow{"+5", Kind::Int, 5},
        TypingRow{"-0", Kind::Int, 0}, TypingRow{"-8", Kind::Int}, TypingRow{"4294967296", Kind::Int, 4294967296u},
        TypingRow{"18446744073709551615", Kind::Int, 18446744073709551615u},
        TypingRow{"18446744073709551616", Kind::Int},  // an integer, too large for any reader
        TypingRow{"1_000", Kind::String, std::nullopt, "1_000"},
        TypingRow{"0x", Kind::String, std::nullopt, "0x"}, TypingRow{"-0x10", Kind::String, std::nullopt, "-0x10"},
        TypingRow{"0b101", Kind::String, std::nullopt, "0b101"}, TypingRow{"64.0", Kind::Float},
        TypingRow{"1e3", Kind::Float}, TypingRow{"1.", Kind::Float}, TypingRow{".5", Kind::Float},
        TypingRow{"-1.5E-3", Kind::Float}, TypingRow{"1e999", Kind::Float}, TypingRow{".inf", Kind::Float},
        TypingRow{"-.Inf", Kind::Float}, TypingRow{".NaN", Kind::Float},
        TypingRow{"1e", Kind::String, std::nullopt, "1e"}, TypingRow{".", Kind::String, std::nullopt, "."},
        TypingRow{"~", Kind::Null}, TypingRow{"null", Kind::Null}, TypingRow{"NULL", Kind::Null},
        TypingRow{"", Kind::Null}, TypingRow{"nUll", Kind::String, std::nullopt, "nUll"},
        TypingRow{"true", Kind::Bool}, TypingRow{"True", Kind::Bool}, TypingRow{"FALSE", Kind::Bool},
        TypingRow{"tRue", Kind::String, std::nullopt, "tRue"}, TypingRow{"yes", Kind::String, std::nullopt, "yes"},
        TypingRow{"off", Kind::String, std::nullopt, "off"}, TypingRow{"\"1\"", Kind::String, std::nullopt, "1"},
        TypingRow{"'1'", Kind::String, std::nullopt, "1"}, TypingRow{"\"true\"", Kind::String, std::nullopt, "true"},
        TypingRow{"''", Kind::String, std::nullopt, ""}, TypingRow{"!!int \"1\"", Kind::String, std::nullopt, "1"},
        TypingRow{"!!str 1", Kind::Int, 1}, TypingRow{"!!bool yes", Kind::String, std::nullopt, "yes"},
        TypingRow{"|\n  12\n", Kind::String, std::nullopt, "12\n"},
        TypingRow{"\"a\\tb\\0\"", Kind::String, std::nullopt, std::string("a\tb\0", 4)},
        TypingRow{"auto", Kind::String, std::nullopt, "auto"}));

// Both large values sit at the edge of the signed range. The negative one is INT64_MIN and fits
// only as_i64(); 9223372036854775808 is one above INT64_MAX and fits only as_u64(). Each reader
// returns nothing instead of wrapping. Comparing 1.5 with equality works because it is exact in
// binary.
TEST(YamlTyping, BooleanAndSignedValues) {
    const auto doc = parse("t: True\nf: false\nmin: -9223372036854775808\nbig: 9223372036854775808\nx: 1.5\n");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->find("t")->as_bool(), true);
    EXPECT_EQ(doc->find("f")->as_bool(), false);
    EXPECT_EQ(doc->find("min")->as_i64(), INT64_MIN);
    EXPECT_EQ(doc->find("min")->as_u64(), std::nullopt);
    EXPECT_EQ(doc->find("big")->as_i64(), std::nullopt);
    EXPECT_EQ(doc->find("big")->as_u64(), 9223372036854775808u);
    EXPECT_EQ(doc->find("x")->as_float(), 1.5);
    EXPECT_EQ(doc->find("x")->as_u64(), std::nullopt);
}

// Five entries must come back in source order, with keys of four kinds: strings, an integer, a
// sequence written in the explicit question mark form, and a boolean. The tag on the document
// start line belongs to the root node.
TEST(YamlTree, KeepsOrderKeysTagsAndMarks) {
    const auto doc = parse("--- !profile\nz: 1\n1: x\n\"a\": [p, {q: r}]\n? [k]\n: v\ntrue: ~\n");
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_TRUE(doc->is_mapping());
    EXPECT_EQ(doc->tag, "!profile");
    ASSERT_EQ(doc->entries.size(), 5u);
    EXPECT_EQ(doc->entries[0].key.text, "z");
    EXPECT_EQ(doc->entries[1].key.kind, Kind::Int);
    EXPECT_EQ(doc->entries[2].key.style, ScalarStyle::DoubleQuoted);
    EXPECT_EQ(doc->entries[3].key.kind, Kind::Sequence);
    EXPECT_EQ(doc->entries[4].key.kind, Kind::Bool);
    const Node* a = doc->find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->is_sequence());
    ASSERT_EQ(a->items.size(), 2u);
    EXPECT_EQ(a->items[1].find("q")->as_string(), "r");
    EXPECT_EQ(a->mark.line, 4u);
    EXPECT_EQ(a->mark.column, 6u);
    // find() matches string keys only: the integer key 1 is not "1".
    EXPECT_EQ(doc->find("1"), nullptr);
}

// Keys are equal only if their kinds match too, and this holds inside sequence keys, as the last
// text shows. Null and the empty string are likewise distinct.
TEST(YamlTree, DistinctKeysOfDifferentTypesAreNotDuplicates) {
    for (const char* text : {"1: a\n\"1\": b\n", "true: a\n'true': b\n", "~: a\n'': b\n", "[1]: a\n[\"1\"]: b\n"}) {
        EXPECT_TRUE(parse(text)) << text;
    }
}

// An anchor alone is accepted and leaves its value unchanged; it is the alias that the table below
// refuses.
TEST(YamlTree, AnchorsWithoutAliasesAreAccepted) {
    const auto doc = parse("a: &x 1\nb: &y {c: 2}\n");
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->find("a")->as_u64(), 1u);
}

// The message is the whole text, position included, so rewording an error or moving its mark fails
// the row.
struct RejectRow {
    std::string text;
    std::string message;
};

void PrintTo(const RejectRow& row, std::ostream* os) { *os << testing::PrintToString(row.text); }

class Rejects : public testing::TestWithParam<RejectRow> {};

TEST_P(Rejects, WithProblemAndPosition) {
    const auto doc = parse(GetParam().text);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), GetParam().message);
}

// Builds sequences inside each other, the innermost empty: a depth of 2 gives [[]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Duplicates are judged on resolved keys: quotes and the tag make no difference, 1 equals 0x1, and
// sequences compare by content. String keys are named in the message, others are not. The position
// is that of the second key, column 9 in the flow mapping row. An unclosed sequence is reported
// where the text ends, together with where it began. In the last row the 65th bracket is the first
// one over the limit of 64.
INSTANTIATE_TEST_SUITE_P(
    Strictness, Rejects,
    testing::Values(
        RejectRow{"", "no YAML document in the text at line 1 column 1"},
        RejectRow{"# only a comment\n", "no YAML document in the text at line 2 column 1"},
        RejectRow{"a: 1\na: 2\n", "duplicate key \"a\" in mapping at line 2 column 1"},
        RejectRow{"a: 1\n'a': 2\n", "duplicate key \"a\" in mapping at line 2 column 1"},
        RejectRow{"a: 1\n!t a: 2\n", "duplicate key \"a\" in mapping at line 2 column 1"},
        RejectRow{"m:\n  x: 1\n  y: 2\n  x: 3\n", "duplicate key \"x\" in mapping at line 4 column 3"},
        RejectRow{"[{a: 1, a: 2}]", "duplicate key \"a\" in mapping at line 1 column 9"},
        RejectRow{"1: a\n0x1: b\n", "duplicate key in mapping at line 2 column 1"},
        RejectRow{"[a, b]: 1\n[a, b]: 2\n", "duplicate key in mapping at line 2 column 1"},
        RejectRow{"a: 1\n---\nb: 2\n", "more than one YAML document (a second one begins here) at line 2 column 1"},
        RejectRow{"--- 1\n--- 2\n", "more than one YAML document (a second one begins here) at line 2 column 1"},
        RejectRow{"a: &x 1\nb: *x\n", "aliases are not supported (*x) at line 2 column 4"},
        RejectRow{"a: [1, 2\n",
                  "did not find expected ',' or ']' (while parsing a flow sequence at line 1 column 4) at line 2 "
                  "column 1"},
        RejectRow{"a: 1\n b: 2\n", "mapping values are not allowed in this context at line 2 column 3"},
        RejectRow{"a: \"x\x01\"\n", "control characters are not allowed (#x1) at line 1 column 6"},
        RejectRow{"a: 1\n\tb: 2\n",
                  "found a tab character that violates indentation (while scanning a plain scalar at line 1 "
                  "column 4) at line 2 column 1"},
        RejectRow{nested(max_depth + 1),
                  "sequences and mappings nest deeper than 64 levels at line 1 column 65"}));

TEST(YamlTree, NestingUpToTheLimitIsRead) {
    // Together with the last Rejects row this fixes the limit from both sides: 64 levels parse, 65
    // do not.
    EXPECT_TRUE(parse(nested(max_depth)));
    // Far beyond the limit: refused without exhausting anything.
    EXPECT_FALSE(parse(nested(100000)));
}

}  // namespace
}  // namespace qenc::profile::yaml
