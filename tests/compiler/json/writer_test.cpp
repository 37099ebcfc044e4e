/*
 * Pins down the exact text the JSON writer produces: numbers, string escapes, key order, the
 * compact and pretty layouts, and two notations that describe a value to a person. Most
 * expectations are literal strings, so the tables define the format. Where a value has to survive
 * the trip, the text goes back through the parser and the result is compared again. The functions
 * that write into a string are given one that already has content, which shows that they append.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace qenc::json {
namespace {

using namespace std::string_literals;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// parse the test is marked as failed and goes on with a null value.
Value parsed(std::string_view text) {
    auto v = parse(text);
    EXPECT_TRUE(v.has_value()) << v.error().message();
    return v.value_or(Value());
}

TEST(JsonWriter, FormatDouble) {
    struct Row {
        double value;
        std::string text;
    };
    // Sizes from 1e-5 up to but not including 1e16 are written without an exponent, others with
    // one: 1e-5 gives 0.00001, 9.999e-6 keeps its exponent. Whole values keep a ".0", so that they
    // read back as doubles. JSON has no NaN or infinity; they become null.
    const Row rows[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.5, "-1.5"},
        {360.0, "360.0"},
        {0.25, "0.25"},
        {0.05, "0.05"},
        {0.0625, "0.0625"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {1e-5, "0.00001"},
        {1.2345e-5, "0.000012345"},
        {9.999e-6, "9.999e-6"},
        {1e15, "1000000000000000.0"},
        {1.5e15, "1500000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {1.23e20, "1.23e+20"},
        {-1e16, "-1e+16"},
        {2.5e-7, "2.5e-7"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(format_double(row.value), row.text);
        std::string out = "x";
        write_double(out, row.value);
        EXPECT_EQ(out, "x" + row.text);
    }
}

TEST(JsonWriter, DoublesReadBackBitForBit) {
    // The fixed seed gives the same doubles on every run.
    std::mt19937_64 random(12345);
    int checked = 0;
    while (checked < 20000) {
        const double d = std::bit_cast<double>(random());
        // Random bits can form a NaN or an infinity, which has no number to read back. These are
        // skipped without being counted, so 20000 finite values are tested.
        if (!std::isfinite(d)) continue;
        ++checked;
        const std::string text = format_double(d);
        const auto back = parse(text);
        ASSERT_TRUE(back.has_value()) << text;
        ASSERT_TRUE(back->is_number_float()) << text;
        // Compares bits, since == would let a lost sign on zero pass.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back->get<double>()), std::bit_cast<std::uint64_t>(d)) << text;
    }
}

TEST(JsonWriter, DescribeValue) {
    // Scalars show their kind and value, while arrays and objects show only their kind. The value
    // is written anew, not quoted from the input: 1e300 comes out as 1e+300.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"7", "integer `7`"},
        {"-7", "integer `-7`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.5", "floating point `1.5`"},
        {"1e300", "floating point `1e+300`"},
        {R"("a\"b")", R"(string "a\"b")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [text, described] : rows) EXPECT_EQ(describe_value(parsed(text)), described) << text;
}

TEST(JsonWriter, DebugNotationNamesTheKindAndShowsTheValue) {
    // Inside the parentheses stands the compact form, so keys are sorted and 1.50 is shown as 1.5.
    // Null has no parentheses.
    const std::pair<std::string, std::string> rows[] = {
        {"null", "Null"},
        {"true", "Bool(true)"},
        {"false", "Bool(false)"},
        {"7", "Number(7)"},
        {"-1", "Number(-1)"},
        {"1.0", "Number(1.0)"},
        {"1e2", "Number(100.0)"},
        {"18446744073709551615", "Number(18446744073709551615)"},
        {R"("main")", R"(String("main"))"},
        {R"("a\"b\\c\n")", R"(String("a\"b\\c\n"))"},
        {R"([1, "x", {"b": 1, "a": 2}])", R"(Array([1,"x",{"a":2,"b":1}]))"},
        {R"({"s": 1.50})", R"(Object({"s":1.5}))"},
    };
    for (const auto& [text, shown] : rows) EXPECT_EQ(debug_notation(parsed(text)), shown) << text;
}

TEST(JsonWriter, StringEscapes) {
    struct Row {
        std::string text;
        std::string written;
    };
    // E2 82 is the start of a valid sequence and gets one U+FFFD (EF BF BD) for both bytes. In C0
    // AF and ED A0 80 no byte continues a valid start, so each gets its own. Some literals are
    // split because a hex escape would take a following A or b as another digit.
    const Row rows[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"\"\\", R"("\"\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\0\x01\x1f\x0b"s, R"("\u0000\u0001\u001f\u000b")"},
        // Nothing else is escaped.
        {"/<>&'\x7F", "\"/<>&'\x7F\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        // Ill-formed UTF-8: one U+FFFD per maximal ill-formed part.
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\""},
        {"\xE2\x82" "A", "\"\xEF\xBF\xBD" "A\""},
        {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\x80\n", "\"\xEF\xBF\xBD\\n\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        std::string out = "[";
        write_string(out, row.text);
        EXPECT_EQ(out, "[" + row.written);
        EXPECT_EQ(to_compact(Value(row.text)), row.written);
    }
}

TEST(JsonWriter, CompactScalarsAndKeyOrder) {
    Value v = Value::object();
    // Keys are added out of order on purpose of the check below, which expects them by byte value:
    // B (42) before a (61), a before ab, and the two-byte key, starting with C3, last.
    v["\xC3\xA9"] = 1;
    v["b"] = -5;
    v["B"] = std::numeric_limits<std::uint64_t>::max();
    v["a"] = std::numeric_limits<std::int64_t>::min();
    v["ab"] = 2.0;
    v["c"] = Value::array({true, false, nullptr, "s", 0.5});
    v["d"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(to_compact(v),
              "{\"B\":18446744073709551615,\"a\":-9223372036854775808,\"ab\":2.0,\"b\":-5,"
              "\"c\":[true,false,null,\"s\",0.5],\"d\":null,\"\xC3\xA9\":1}");
    std::string out = "prefix ";
    write_compact(out, Value::array());
    EXPECT_EQ(out, "prefix []");
}

TEST(JsonWriter, PrettyLayout) {
    // Each level indents by two spaces. Empty arrays and objects stay on one line at any depth.
    const Value v = parsed(R"({"a":[1,{"b":[]},{}],"c":{"d":"x"},"e":[[2]]})");
    EXPECT_EQ(to_pretty(v),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {\n"
              "      \"b\": []\n"
              "    },\n"
              "    {}\n"
              "  ],\n"
              "  \"c\": {\n"
              "    \"d\": \"x\"\n"
              "  },\n"
              "  \"e\": [\n"
              "    [\n"
              "      2\n"
              "    ]\n"
              "  ]\n"
              "}");
    EXPECT_EQ(to_pretty(Value::object()), "{}");
    EXPECT_EQ(to_pretty(Value::array()), "[]");
    EXPECT_EQ(to_pretty(Value(1.0)), "1.0");
    EXPECT_EQ(to_pretty(Value("a\nb")), R"("a\nb")");
}

TEST(JsonWriter, PrettyAtAnIndentLevel) {
    std::string out = "{\n  \"inner\": ";
    // Level 1 is the depth of the key already written. The opening brace follows that key without
    // indent, the members get two levels, 4 spaces, and the closing brace gets one, 2 spaces.
    write_pretty(out, parsed(R"({"x":[1,2],"y":{}})"), 1);
    out += "\n}";
    EXPECT_EQ(out,
              "{\n"
              "  \"inner\": {\n"
              "    \"x\": [\n"
              "      1,\n"
              "      2\n"
              "    ],\n"
              "    \"y\": {}\n"
              "  }\n"
              "}");
}

TEST(JsonWriter, RoundTrips) {
    // The texts must already be in the writer's own form, with sorted keys, normalised numbers and
    // lower-case escapes, or the first comparison would fail.
    const std::string texts[] = {
        R"({"a":1.5,"b":-0.0,"c":[1e+16,2.5e-7,0.00001,18446744073709551615,-9223372036854775808],"d":"\u0001\"é"})",
        R"([[],{},[[]],{"":{"":null}}])",
        R"("\u0000")",
        R"(0.1)",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const Value v = parsed(text);
        EXPECT_EQ(to_compact(v), text);
        // The pretty form must carry the same value, so writing it compactly gives the first text
        // again.
        const Value again = parsed(to_pretty(v));
        EXPECT_EQ(to_compact(again), text);
    }
    // Number spellings normalise: 1.50 becomes 1.5, 1E2 becomes 100.0.
    EXPECT_EQ(to_compact(parsed("[1.50, 1E2, -0, 1e-400, 0e5]")), "[1.5,100.0,-0.0,0.0,0.0]");
}

}  // namespace
}  // namespace qenc::json
