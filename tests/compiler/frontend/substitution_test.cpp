#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/limits.hpp"
#include "frontend/substitution.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

struct KindRow {
    const char* value;
    const char* params;
    const char* expected;
    std::uint64_t passed_through = 0;  // bytes of texts made on the way that the result does not keep
};

const KindRow kKindRows[] = {
    // whole-value references copy the parameter's value, of any kind
    {R"("$title")", R"({"title": 24})", "24"},
    {R"("$title")", R"({"title": {"a": [1, "b"]}})", R"({"a": [1, "b"]})"},
    {R"("$title")", R"({"title": "Hi"})", R"("Hi")"},
    {R"("$title")", R"({"title": null})", "null"},
    {R"("$title")", R"({"other": 1})", R"("$title")"},
    {R"("$")", R"({"": 7})", "7"},
    {R"("$")", R"({"a": 7})", R"("$")"},
    {R"("$title-$x")", R"({"x": 1})", R"("$title-$x")"},
    {R"("$$x")", R"({"x": 1})", R"("$$x")"},
    // embedded references: strings as they are, other kinds as compact JSON
    {R"("Hello $name!")", R"({"name": "Ann"})", R"("Hello Ann!")"},
    {R"("Hello $name!")", R"({"name": 5})", R"("Hello 5!")"},
    {R"("Hello $name!")", R"({"name": true})", R"("Hello true!")"},
    {R"("Hello $name!")", R"({"name": [1, "b"]})", R"("Hello [1,\"b\"]!")"},
    {R"("Hello $name!")", R"({"name": {"k": 1.5, "j": null}})", R"("Hello {\"j\":null,\"k\":1.5}!")"},
    {R"("$a and $a, $a")", R"({"a": "x"})", R"("$a and $a, $a")"},
    {R"("- $a and $a, $a")", R"({"a": "x"})", R"("- x and x, x")"},
    // the empty name comes first and takes every "$"
    {R"("n$a$a$")", R"({"a": "", "": "!"})", R"("n!a!a!")"},
    // key order decides: "a" is replaced before "ab" and takes its start
    {R"("x$ab")", R"({"a": "X", "ab": "Y"})", R"("xXb")"},
    // later parameters replace what earlier ones introduced, not the reverse
    {R"("k$a")", R"({"a": "$b", "b": "Z"})", R"("kZ")", 3},  // through "k$b"
    {R"("k$b")", R"({"b": "$a", "a": "Z"})", R"("k$a")"},
    // non-overlapping, left to right
    {R"("p$aa$aaa")", R"({"aa": "-"})", R"("p--a")"},
    {R"("x$a$a$a")", R"({"a$a": "-"})", R"("x-$a")"},
    {R"("plain")", R"({"plain": 1})", R"("plain")"},
    {R"("")", R"({"": 1})", R"("")"},
    // containers: values substituted, keys never
    {R"({"$label": "$label", "text": "is $label", "n": [1, "$label", {"$label": false}]})",
     R"({"label": "L"})",
     R"({"$label": "L", "text": "is L", "n": [1, "L", {"$label": false}]})"},
    {"[]", R"({"a": 1})", "[]"},
    {"3.25", R"({"a": 1})", "3.25"},
    {"false", R"({"a": 1})", "false"},
    {"null", R"({"a": 1})", "null"},
    // a non-object parameter value declares no parameters
    {R"("$a and x$a")", R"([1])", R"("$a and x$a")"},
};

TEST(SubstituteParams, ReplacesReferencesByKind) {
    for (const KindRow& row : kKindRows) {
        const auto result = substitute_params(scene::value(row.value), scene::value(row.params));
        ASSERT_TRUE(result.has_value()) << row.value << " with " << row.params;
        EXPECT_EQ(*result, scene::value(row.expected)) << row.value << " with " << row.params;
    }
}

TEST(SubstituteParams, RefusesTextsOverTheLimit) {
    // p00 = "$p01$p01", p01 = "$p02$p02", ...: each parameter doubles the text.
    json::Value doubling = json::Value::object();
    for (int k = 0; k < 24; ++k) doubling[fmt::format("p{:02}", k)] = fmt::format("$p{:02}$p{:02}", k + 1, k + 1);
    const std::string limit_minus_one(kSubstitutedTextLimit - 1, 'x');

    const json::Value none;  // the substitution is refused
    struct Row {
        const char* name;
        json::Value value;
        json::Value params;
        json::Value expected;
    } rows[] = {
        {"doubling chain", "<$p00>", doubling, none},
        {"doubling chain deep in a container", scene::value(R"({"a": [1, {"b": "x$p00"}]})"), doubling, none},
        {"exactly the limit", "x$p", json::Value{{"p", limit_minus_one}}, "x" + limit_minus_one},
        {"one byte over the limit", "xy$p", json::Value{{"p", limit_minus_one}}, none},
        {"non-string replacement over the limit", "x$p",
         json::Value{{"p", json::Value::array({limit_minus_one})}}, none},
        // the limit holds for every step, even when a later one would shrink the text
        {"over the limit before shrinking", "x$a$b",
         json::Value{{"a", std::string(kSubstitutedTextLimit, 'y')}, {"b", ""}}, none},
        // whole values and texts without a replacement are copies, not growth
        {"whole-value copy of a long text", "$p", json::Value{{"p", limit_minus_one + "xx"}},
         limit_minus_one + "xx"},
        {"long authored text without a reference", json::Value(limit_minus_one + "$q$q"),
         json::Value{{"p", "long"}}, limit_minus_one + "$q$q"},
    };
    for (const Row& row : rows) {
        const auto result = substitute_params(row.value, row.params);
        ASSERT_EQ(result.has_value(), !row.expected.is_null()) << row.name;
        if (result) {
            EXPECT_TRUE(*result == row.expected) << row.name;
        }
    }
}

// The sizer gives the measured size of what substitution gives, with the
// texts it passes through, without making it.
TEST(SubstitutionSizer, MeasuresWhatSubstitutionGives) {
    constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
    for (const KindRow& row : kKindRows) {
        const json::Value params = scene::value(row.params);
        SubstitutionSizer sizer(params);
        const auto size = sizer.size_of(scene::value(row.value), kNoLimit);
        ASSERT_TRUE(size.has_value()) << row.value << " with " << row.params;
        EXPECT_EQ(*size, measured_size(scene::value(row.expected)) + row.passed_through)
            << row.value << " with " << row.params;
    }
}

TEST(SubstitutionSizer, StopsPastTheLimitAndFailsWhereSubstitutionFails) {
    // 1000 references to a 1000-byte text measure 1002 bytes each.
    const json::Value params = {{"v", std::string(1000, 'v')}};
    const json::Value texts(std::vector<json::Value>(1000, "$v"));
    SubstitutionSizer sizer(params);
    const auto whole = sizer.size_of(texts, std::numeric_limits<std::uint64_t>::max());
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, std::uint64_t{2 + 999 + 1000 * 1002});
    // Counting stops with the element that passes the limit.
    const auto stopped = sizer.size_of(texts, 5000);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_GT(*stopped, 5000u);
    EXPECT_LE(*stopped, 5000u + 1003);

    json::Value doubling = json::Value::object();
    for (int k = 0; k < 24; ++k) doubling[fmt::format("p{:02}", k)] = fmt::format("$p{:02}$p{:02}", k + 1, k + 1);
    SubstitutionSizer doubled(doubling);
    EXPECT_FALSE(doubled.size_of(scene::value(R"({"a": [1, {"b": "x$p00"}]})"),
                                 std::numeric_limits<std::uint64_t>::max())
                     .has_value());
}

TEST(SubstitutionSizer, CountsEveryTextAReplacementWrites) {
    // "x$a" becomes 2001 bytes of "x" and "$b", then "x": 2002 bytes written,
    // and the two quotes of the result.
    std::string through;
    for (int k = 0; k < 1000; ++k) through += "$b";
    const json::Value params = {{"a", through}, {"b", ""}};
    SubstitutionSizer sizer(params);
    const auto size = sizer.size_of("x$a", std::numeric_limits<std::uint64_t>::max());
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, 2001u + 1u + 2u);
    // A limit below the first text stops before it is made, past the limit.
    const auto stopped = sizer.size_of("x$a", 1000);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_GT(*stopped, 1000u);
}

TEST(SubstituteParams, ReplacedTextsKeepNoSpareMemory) {
    const std::string long_text(1000, 'v');
    const auto result = substitute_params("x$a y$a z$a", json::Value{{"a", long_text}});
    ASSERT_TRUE(result.has_value());
    const std::string& text = result->get_ref<const std::string&>();
    EXPECT_EQ(text, "x" + long_text + " y" + long_text + " z" + long_text);
    EXPECT_EQ(text.capacity(), text.size());
}

}  // namespace
}  // namespace qenc::frontend
