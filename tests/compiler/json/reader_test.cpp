/*
 * Pins down what the JSON reader accepts, what it refuses and how it words the refusal. Tables of
 * bad input run through one parameterised test that compares the whole message, line and column
 * included, so a change in where the reader stops shows up as a failure. The remaining tests parse
 * good input and check the type and value of the result, the nesting limit, the options for
 * duplicate keys and the conversions to sized integers. Several of them turn the value back into
 * text with to_compact, so they rely on the writer too.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace qenc::json {
namespace {

using namespace std::string_literals;

// The text is a std::string so that it can hold a zero byte. Such a row needs the s suffix on its
// literal: built from a plain literal, the string would end at the zero byte and test an unclosed
// string instead.
struct RejectRow {
    std::string text;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RejectRow. It names a failing row by its input, with control characters escaped.
void PrintTo(const RejectRow& row, std::ostream* os) { *os << testing::PrintToString(row.text); }

class RejectTest : public testing::TestWithParam<RejectRow> {};

// Runs once for each row of the suites instantiated below.
TEST_P(RejectTest, ReportsProblemLineAndColumn) {
    const RejectRow& row = GetParam();
    const auto result = parse(row.text);
    // The streamed part is evaluated only when the assertion fails, which is when result does hold
    // a value to print.
    ASSERT_FALSE(result.has_value()) << to_compact(*result);
    EXPECT_EQ(result.error().message(), row.message);
}

// Columns count the bytes of the current line read up to and including the
// offending byte; at the end of input, every byte of the last line.
INSTANTIATE_TEST_SUITE_P(
    Structure, RejectTest,
    testing::Values(
        RejectRow{"", "EOF while parsing a value at line 1 column 0"},
        RejectRow{"   ", "EOF while parsing a value at line 1 column 3"},
        RejectRow{"\n\n", "EOF while parsing a value at line 3 column 0"},
        RejectRow{"[1,]", "trailing comma at line 1 column 4"},
        RejectRow{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        RejectRow{"{\"a\":\n  [1,\n   ]}", "trailing comma at line 3 column 4"},
        RejectRow{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        RejectRow{"1 2", "trailing characters at line 1 column 3"},
        RejectRow{"{\"a\":1}}", "trailing characters at line 1 column 8"},
        RejectRow{"[1]\n  x", "trailing characters at line 2 column 3"},
        RejectRow{"\r\n1 x", "trailing characters at line 2 column 3"},
        RejectRow{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        RejectRow{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        RejectRow{"{1:2}", "key must be a string at line 1 column 2"},
        RejectRow{"{,}", "key must be a string at line 1 column 2"},
        RejectRow{"{\"a\":1,2}", "key must be a string at line 1 column 8"},
        RejectRow{"[", "EOF while parsing a list at line 1 column 1"},
        RejectRow{"[1", "EOF while parsing a list at line 1 column 2"},
        RejectRow{"[1,", "EOF while parsing a value at line 1 column 3"},
        RejectRow{"{", "EOF while parsing an object at line 1 column 1"},
        RejectRow{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        RejectRow{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        RejectRow{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        RejectRow{"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        RejectRow{"[,1]", "expected value at line 1 column 2"},
        RejectRow{"[1,,2]", "expected value at line 1 column 4"},
        RejectRow{"x", "expected value at line 1 column 1"},
        RejectRow{"\f1", "expected value at line 1 column 1"},
        RejectRow{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        RejectRow{"[\"\xC3\xA9\", x]", "expected value at line 1 column 8"},  // é is two bytes
        RejectRow{"tru", "EOF while parsing a value at line 1 column 3"},
        RejectRow{"trux", "expected ident at line 1 column 4"},
        RejectRow{"nul", "EOF while parsing a value at line 1 column 3"},
        RejectRow{"nulL", "expected ident at line 1 column 4"},
        RejectRow{"fals", "EOF while parsing a value at line 1 column 4"},
        RejectRow{"True", "expected value at line 1 column 1"},
        RejectRow{"truex", "trailing characters at line 1 column 5"},
        RejectRow{"[truex]", "expected `,` or `]` at line 1 column 6"}));

// A malformed number is reported at the byte that breaks it, an out-of-range one at its last byte.
// In "[1.8e308]" the number fills columns 2 to 8, so the error is at 8 and not at the bracket. In
// "0x10" the number ends after the 0, and the x at column 2 is a trailing character. Input that
// stops where a digit is still needed, such as "1e+", is an end-of-file error rather than an
// invalid number.
INSTANTIATE_TEST_SUITE_P(
    Numbers, RejectTest,
    testing::Values(RejectRow{"+1", "expected value at line 1 column 1"},
                    RejectRow{".5", "expected value at line 1 column 1"},
                    RejectRow{"NaN", "expected value at line 1 column 1"},
                    RejectRow{"Infinity", "expected value at line 1 column 1"},
                    RejectRow{"-Infinity", "invalid number at line 1 column 2"},
                    RejectRow{"-", "EOF while parsing a value at line 1 column 1"},
                    RejectRow{"01", "invalid number at line 1 column 2"},
                    RejectRow{"-01", "invalid number at line 1 column 3"},
                    RejectRow{"1.", "EOF while parsing a value at line 1 column 2"},
                    RejectRow{"1.x", "invalid number at line 1 column 3"},
                    RejectRow{"1.e5", "invalid number at line 1 column 3"},
                    RejectRow{"1e", "EOF while parsing a value at line 1 column 2"},
                    RejectRow{"1e+", "EOF while parsing a value at line 1 column 3"},
                    RejectRow{"1e+x", "invalid number at line 1 column 4"},
                    RejectRow{"0x10", "trailing characters at line 1 column 2"},
                    RejectRow{"1e400", "number out of range at line 1 column 5"},
                    RejectRow{"-1e400", "number out of range at line 1 column 6"},
                    RejectRow{"[1.8e308]", "number out of range at line 1 column 8"},
                    RejectRow{"0.000001e99999999999999999999", "number out of range at line 1 column 29"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, RejectTest,
    testing::Values(
        RejectRow{"\"abc", "EOF while parsing a string at line 1 column 4"},
        RejectRow{"\"a\\", "EOF while parsing a string at line 1 column 3"},
        RejectRow{"\"\\x\"", "invalid escape at line 1 column 3"},
        RejectRow{"\"\\U0041\"", "invalid escape at line 1 column 3"},
        RejectRow{"\"\\u12\"", "invalid escape at line 1 column 6"},
        RejectRow{"\"\\u12", "unexpected end of hex escape at line 1 column 5"},
        RejectRow{"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
        RejectRow{"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        RejectRow{"\"\\uD800\\n\"", "lone leading surrogate in hex escape at line 1 column 9"},
        RejectRow{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        RejectRow{"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
        RejectRow{"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        RejectRow{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        RejectRow{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        RejectRow{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        RejectRow{"\"a\0\""s, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        // Ill-formed UTF-8: the column takes in the first byte that cannot belong to the sequence.
        RejectRow{"\"\xC3\x28\"", "invalid unicode code point at line 1 column 3"},
        RejectRow{"\"\x80\"", "invalid unicode code point at line 1 column 2"},
        RejectRow{"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        RejectRow{"\"\xE0\x80\x80\"", "invalid unicode code point at line 1 column 3"},
        RejectRow{"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
        RejectRow{"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
        RejectRow{"\"\xF5\x80\x80\x80\"", "invalid unicode code point at line 1 column 2"},
        RejectRow{"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
        RejectRow{"\"\xE2\x82", "EOF while parsing a string at line 1 column 3"}));

// The limit counts open arrays and objects together. 127 levels are accepted, and the bracket that
// would open the 128th is the offending byte.
TEST(JsonReader, NestingStopsAtTheHundredTwentyEighthLevel) {
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(ok).has_value());

    const std::string arrays = std::string(128, '[') + std::string(128, ']');
    const auto a = parse(arrays);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().message(), "recursion limit exceeded at line 1 column 128");

    std::string objects;
    // Each opening is 5 bytes long, so the 128th brace is byte 127 * 5 + 1 = 636. The text is
    // never closed, yet the error is the limit and not the end of input, because the reader stops
    // at that brace.
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    const auto o = parse(objects);
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error().message(), "recursion limit exceeded at line 1 column 636");

    std::string mixed_ok;
    // 126 alternating levels and the empty array inside them make 127, the deepest nesting
    // allowed.
    for (int i = 0; i < 126; ++i) mixed_ok += i % 2 == 0 ? "[" : "{\"k\":";
    mixed_ok += "[]";
    // Closes in reverse order; the parity of i picks the bracket that matches the one opened at
    // that step.
    for (int i = 125; i >= 0; --i) mixed_ok += i % 2 == 0 ? "]" : "}";
    EXPECT_TRUE(parse(mixed_ok).has_value());

    // Far deeper input fails at the limit instead of exhausting the stack.
    const auto deep = parse(std::string(1'000'000, '['));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 128");
}

// A number without fraction or exponent becomes unsigned when it is not negative and signed when
// it is, as long as 64 bits hold it. One step past either end, 18446744073709551616 or
// -9223372036854775809, it becomes a double. A fraction or exponent makes a double even of a whole
// value such as 1e2. "-0" is a double as well, since an integer zero has no sign.
TEST(JsonReader, NumberTyping) {
    using T = Value::value_t;
    struct Row {
        std::string text;
        T type;
    };
    const Row rows[] = {
        {"0", T::number_unsigned},
        {"18446744073709551615", T::number_unsigned},
        {"-1", T::number_integer},
        {"-9223372036854775808", T::number_integer},
        {"18446744073709551616", T::number_float},
        {"-9223372036854775809", T::number_float},
        {"1.0", T::number_float},
        {"1e2", T::number_float},
        {"1E+2", T::number_float},
        {"-0", T::number_float},
        {"-0.0", T::number_float},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto v = parse(row.text);
        ASSERT_TRUE(v.has_value()) << v.error().message();
        EXPECT_EQ(v->type(), row.type);
    }

    // The type alone would not show a wrong value, so the ends of both integer ranges are read
    // back exactly.
    EXPECT_EQ(parse("18446744073709551615")->get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse("-9223372036854775808")->get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse("-42")->get<std::int64_t>(), -42);
    const double minus_zero = parse("-0")->get<double>();
    EXPECT_EQ(minus_zero, 0.0);
    // Minus zero compares equal to 0.0, so only the sign bit tells them apart.
    EXPECT_TRUE(std::signbit(minus_zero));
}

TEST(JsonReader, DoublesAreCorrectlyRounded) {
    struct Row {
        std::string text;
        double value;
    };
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one,
    // 9007199254740992. 2.4703282292062328e-324 is just over half the smallest subnormal and
    // rounds up to it. Values too small become zero without an error, whereas values too large are
    // rejected; a zero with a huge exponent is still zero.
    const Row rows[] = {
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775809", -9223372036854775808.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.1", 0.1},
        {"0.30000000000000004", 0.30000000000000004},
        {"1E-2", 0.01},
        {"2.5e-7", 2.5e-7},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
        // Below half the smallest subnormal: rounds to zero, keeping the sign.
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"1e-99999999999999999999", 0.0},
        {"0e99999999999999999999", 0.0},
        {"0.0000000000000000000000000000001e-300", 0.0},
        {"9007199254740993.0", 9007199254740992.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto v = parse(row.text);
        ASSERT_TRUE(v.has_value()) << v.error().message();
        // Without this, an integer result would pass unseen, because get<double> converts it.
        ASSERT_TRUE(v->is_number_float());
        const double got = v->get<double>();
        EXPECT_EQ(got, row.value);
        // The comparison above takes 0.0 and -0.0 as equal, so the sign is checked apart.
        EXPECT_EQ(std::signbit(got), std::signbit(row.value));
    }
}

TEST(JsonReader, Strings) {
    struct Row {
        std::string text;
        std::string value;
    };
    // A surrogate pair joins into one code point: D83D and DE00 give 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600, which is F0 9F 98 80 in UTF-8. Hex digits may be of either case. An escaped
    // zero becomes a real zero byte inside the string, and the raw byte 7F is accepted. F4 8F BF
    // BF is U+10FFFF, the last code point.
    const Row rows[] = {
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
        {R"("\u20AC")", "\xE2\x82\xAC"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\u0000")", "\0"s},
        {"\"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \x7F\"", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \x7F"},
        {"\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto v = parse(row.text);
        ASSERT_TRUE(v.has_value()) << v.error().message();
        ASSERT_TRUE(v->is_string());
        EXPECT_EQ(v->get_ref<const std::string&>(), row.value);
    }
}

TEST(JsonReader, WhitespaceAndStructure) {
    // Uses all four whitespace characters JSON allows, before, inside and after the document. The
    // keys come in the order b, a, c and are expected back sorted.
    const auto v = parse(" \t\r\n{ \"b\" : [1 , -2.5 ,true,false, null ,\"x\"] , \"a\":{ } ,\"c\":[ ]}\r\n ");
    ASSERT_TRUE(v.has_value()) << v.error().message();
    EXPECT_EQ(to_compact(*v), R"({"a":{},"b":[1,-2.5,true,false,null,"x"],"c":[]})");
}

TEST(JsonReader, DuplicateKeys) {
    const auto last_wins = parse(R"({"a":1,"b":[1],"a":{"x":2}})");
    ASSERT_TRUE(last_wins.has_value());
    // The later value replaces the earlier one whole; the two are not merged.
    EXPECT_EQ(to_compact(*last_wins), R"({"a":{"x":2},"b":[1]})");

    const ReadOptions strict{.reject_duplicate_keys = true};
    // The same key at another depth belongs to another object and is no duplicate.
    EXPECT_TRUE(parse(R"({"a":1,"b":{"a":2}})", strict).has_value());
    const auto top = parse(R"({"a":1,"a":2})", strict);
    ASSERT_FALSE(top.has_value());
    // The error is raised once the second key has been read, before its value: its closing quote
    // is byte 10.
    EXPECT_EQ(top.error().message(), "duplicate field `a` at line 1 column 10");
    const auto nested = parse("[{\"k\":1,\n\"k\":2}]", strict);
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error().message(), "duplicate field `k` at line 2 column 3");
}

TEST(JsonReader, UniqueTopLevelKeys) {
    static constexpr std::string_view keys[] = {"id", "method"};
    const ReadOptions options{.unique_top_level_keys = keys};
    // Other keys repeat freely, and nested objects are not affected.
    const auto ok = parse(R"({"x":1,"x":2,"method":{"id":1,"id":2},"id":3})", options);
    ASSERT_TRUE(ok.has_value()) << ok.error().message();
    // The nested id is repeated too, and there the last value, 2, wins as usual.
    EXPECT_EQ(to_compact(*ok), R"({"id":3,"method":{"id":2},"x":2})");

    const auto dup = parse(R"({"id":1,"x":1,"id":2})", options);
    ASSERT_FALSE(dup.has_value());
    // Column 18 is the closing quote of the second id; the check does not need the two to be
    // neighbours.
    EXPECT_EQ(dup.error().message(), "duplicate field `id` at line 1 column 18");
}

TEST(JsonReader, ErrorAtCountsLinesAndBytes) {
    EXPECT_EQ(error_at("ab\ncd", 4, "x").message(), "x at line 2 column 1");
    EXPECT_EQ(error_at("ab\n", 3, "x").message(), "x at line 2 column 0");
    EXPECT_EQ(error_at("ab", 99, "x").message(), "x at line 1 column 2");
}

TEST(JsonReader, IntegerReaders) {
    // One expected result for each reader, from the same parsed value; an empty optional means
    // that the reader refuses it.
    struct Row {
        std::string text;
        std::optional<std::uint64_t> u64;
        std::optional<std::int64_t> i64;
        std::optional<std::uint32_t> u32;
        std::optional<std::int32_t> i32;
        std::optional<std::uint16_t> u16;
        std::optional<std::int16_t> i16;
        std::optional<std::uint8_t> u8;
    };
    const auto none = std::nullopt;
    // The rows sit at the edges of the types: 32768 fits 16 bits unsigned but not signed, and
    // -2147483649 is one below the 32-bit minimum. "10.0", "1e2" and "-0" are refused by every
    // reader here although their values are whole, because they parse as doubles.
    const Row rows[] = {
        {"0", 0, 0, 0, 0, 0, 0, 0},
        {"255", 255, 255, 255, 255, 255, 255, 255},
        {"256", 256, 256, 256, 256, 256, 256, none},
        {"32768", 32768, 32768, 32768, 32768, 32768, none, none},
        {"65536", 65536, 65536, 65536, 65536, none, none, none},
        {"-1", none, -1, none, -1, none, -1, none},
        {"-32768", none, -32768, none, -32768, none, -32768, none},
        {"-2147483649", none, -2147483649LL, none, none, none, none, none},
        {"4294967295", 4294967295ULL, 4294967295LL, 4294967295U, none, none, none, none},
        {"18446744073709551615", 18446744073709551615ULL, none, none, none, none, none, none},
        {"-9223372036854775808", none, std::numeric_limits<std::int64_t>::min(), none, none, none, none, none},
        {"18446744073709551616", none, none, none, none, none, none, none},
        {"10.0", none, none, none, none, none, none, none},
        {"1e2", none, none, none, none, none, none, none},
        {"-0", none, none, none, none, none, none, none},
        {"\"5\"", none, none, none, none, none, none, none},
        {"true", none, none, none, none, none, none, none},
        {"null", none, none, none, none, none, none, none},
        {"[1]", none, none, none, none, none, none, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto v = parse(row.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(as_u64(*v), row.u64);
        EXPECT_EQ(as_i64(*v), row.i64);
        EXPECT_EQ(as_u32(*v), row.u32);
        EXPECT_EQ(as_i32(*v), row.i32);
        EXPECT_EQ(as_u16(*v), row.u16);
        EXPECT_EQ(as_i16(*v), row.i16);
        EXPECT_EQ(as_u8(*v), row.u8);
    }
    // Values built in code as signed integers read the same way.
    EXPECT_EQ(as_u8(Value(7)), std::optional<std::uint8_t>(7));
    // A negative value gives nothing instead of wrapping round to 4294967289.
    EXPECT_EQ(as_u32(Value(-7)), std::nullopt);
}

}  // namespace
}  // namespace qenc::json
