/*
 * Runs tables of small JSON texts through the functions that read one integer, string or boolean
 * field from a JSON object. Each row carries the text, the field and the expected results; the
 * test body parses the text and calls both forms of the reader on it, one that is given a widget
 * type and takes its default from the registry, and one that is given its default directly. A
 * value of the wrong JSON type is expected to act like a missing field, with no conversion. Two
 * plain tests add what a table cannot show: that explicit defaults win, and that string results
 * are views.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "widget/readers.hpp"

namespace qenc::widget {
namespace {

// EXPECT_TRUE does not stop the test, so a bad text is recorded as a failure and a null value is
// returned in place of the missing result.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(json::Value());
}

// ---- registry-default integer readers ------------------------------------------

struct IntRow {
    // Goes to the registry lookup as it stands, so rows can also name a type that has no entry.
    std::string_view object;
    std::string_view type;
    std::string_view field;
    std::int64_t i64;   // read_i64
    std::uint64_t u64;  // read_u64
};

// GoogleTest finds this through the namespace of IntRow when it prints the parameter of a failed
// row. Without it the row would be shown as raw bytes.
void PrintTo(const IntRow& r, std::ostream* os) {
    *os << r.type << "." << r.field << " in " << r.object;
}

class RegistryIntReaders : public testing::TestWithParam<IntRow> {};

TEST_P(RegistryIntReaders, ValueOrRegistryDefault) {
    const IntRow& r = GetParam();
    const json::Value obj = parse(r.object);
    EXPECT_EQ(read_i64(obj, r.type, r.field), r.i64);
    EXPECT_EQ(read_u64(obj, r.type, r.field), r.u64);
}

// 2^64 - 1, the bits of a signed -1 read as unsigned, and also the largest number an unsigned
// reader can return.
constexpr std::uint64_t kAllOnes = 18446744073709551615ULL;

// Both readers accept the same range here, that of a signed 64-bit integer. A stored -5 comes out
// of read_u64 as 2^64 - 5 = 18446744073709551611, while 9223372036854775808, one above INT64_MAX,
// gives the default 255 even from read_u64. 7.0 and 1e2 are floats in JSON terms and count as
// absent. With an unknown type or field the default is 0, but a stored 17 is still returned.
INSTANTIATE_TEST_SUITE_P(
    Readers, RegistryIntReaders,
    testing::Values(
        IntRow{R"({})", "label", "opacity", 255, 255},
        IntRow{R"({})", "no_such_kind", "opacity", 0, 0},
        IntRow{R"({})", "Label", "opacity", 0, 0},
        IntRow{R"({})", "label", "no_such_field", 0, 0},
        IntRow{R"({})", "image", "scale", 0, 0},           // float default is not converted
        IntRow{R"({})", "label", "gradient_dir", 0, 0},    // string default is not converted
        IntRow{R"({})", "label", "parent", -1, kAllOnes},  // negative default keeps its bits
        IntRow{R"({"opacity": 17})", "label", "opacity", 17, 17},
        IntRow{R"({"opacity": 17})", "no_such_kind", "opacity", 17, 17},
        IntRow{R"({"opacity": -5})", "label", "opacity", -5, 18446744073709551611ULL},
        IntRow{R"({"opacity": -1})", "label", "opacity", -1, kAllOnes},
        IntRow{R"({"opacity": 9223372036854775807})", "label", "opacity", INT64_MAX,
               9223372036854775807ULL},
        IntRow{R"({"opacity": 9223372036854775808})", "label", "opacity", 255, 255},
        IntRow{R"({"opacity": 18446744073709551615})", "label", "opacity", 255, 255},
        IntRow{R"({"opacity": 7.0})", "label", "opacity", 255, 255},
        IntRow{R"({"opacity": 1e2})", "label", "opacity", 255, 255},
        IntRow{R"({"opacity": "7"})", "label", "opacity", 255, 255},
        IntRow{R"({"opacity": null})", "label", "opacity", 255, 255},
        IntRow{R"({"opacity": true})", "label", "opacity", 255, 255},
        IntRow{R"({"opacity": [7]})", "label", "opacity", 255, 255},
        IntRow{R"({"Opacity": 7})", "label", "opacity", 255, 255},
        IntRow{R"([{"opacity": 7}])", "label", "opacity", 255, 255},
        IntRow{R"("opacity")", "label", "opacity", 255, 255}));

// ---- explicit-default integer readers -----------------------------------------

struct IntOrRow {
    std::string_view object;
    // Neither -42 nor 42 appears as a stored value in the rows, so a fallback cannot be mistaken
    // for a value that was read.
    std::int64_t i64;   // read_i64_or(..., -42)
    std::uint64_t u64;  // read_u64_or(..., 42)
};

void PrintTo(const IntOrRow& r, std::ostream* os) { *os << r.object; }

class ExplicitIntReaders : public testing::TestWithParam<IntOrRow> {};

TEST_P(ExplicitIntReaders, ValueOrGivenDefault) {
    const IntOrRow& r = GetParam();
    const json::Value obj = parse(r.object);
    EXPECT_EQ(read_i64_or(obj, "v", -42), r.i64);
    EXPECT_EQ(read_u64_or(obj, "v", 42), r.u64);
}

// Unlike the registry forms, these two readers each keep to their own range. -5 is fine for
// read_i64_or but gives 42 from read_u64_or, with no wrapping; 18446744073709551615 is fine for
// read_u64_or but gives -42 from read_i64_or.
INSTANTIATE_TEST_SUITE_P(
    Readers, ExplicitIntReaders,
    testing::Values(IntOrRow{R"({})", -42, 42},
                    IntOrRow{R"({"v": 0})", 0, 0},
                    IntOrRow{R"({"v": 300})", 300, 300},
                    IntOrRow{R"({"v": -5})", -5, 42},
                    IntOrRow{R"({"v": -9223372036854775808})", INT64_MIN, 42},
                    IntOrRow{R"({"v": 18446744073709551615})", -42, kAllOnes},
                    IntOrRow{R"({"v": 7.0})", -42, 42},
                    IntOrRow{R"({"v": "7"})", -42, 42},
                    IntOrRow{R"({"v": null})", -42, 42},
                    IntOrRow{R"({"v": false})", -42, 42},
                    IntOrRow{R"({"w": 7})", -42, 42}));

// Explicit-default readers never consult the registry.
TEST(ExplicitReaders, IgnoreRegistryDefaults) {
    // The names have registry defaults on some types, such as 255 for the opacity of a label, and
    // the defaults passed here differ from those.
    const json::Value empty = json::Value::object();
    EXPECT_EQ(read_i64_or(empty, "opacity", 3), 3);
    EXPECT_EQ(read_u64_or(empty, "opacity", 3), 3u);
    EXPECT_EQ(read_str_or(empty, "fg_color", "x"), "x");
    EXPECT_FALSE(read_bool_or(empty, "snap_to_item", false));
}

// ---- strings ----------------------------------------------------------------

struct StrRow {
    std::string_view object;
    std::string_view type;
    std::string_view field;
    // Empty when neither the object nor the registry has a string. That is not the same as an
    // empty string, which is a real value.
    std::optional<std::string_view> str;  // read_str
    std::string_view str_or;              // read_str_or(..., "fallback")
};

void PrintTo(const StrRow& r, std::ostream* os) {
    *os << r.type << "." << r.field << " in " << r.object;
}

class StringReaders : public testing::TestWithParam<StrRow> {};

TEST_P(StringReaders, ValueOrDefault) {
    const StrRow& r = GetParam();
    const json::Value obj = parse(r.object);
    EXPECT_EQ(read_str(obj, r.type, r.field), r.str);
    EXPECT_EQ(read_str_or(obj, r.field, "fallback"), r.str_or);
}

// A stored "" is returned as it is and does not trigger the default. A number, null or array does.
// The button rows show that a type without a string default gives nullopt for a missing field, yet
// still returns a stored one.
INSTANTIATE_TEST_SUITE_P(
    Readers, StringReaders,
    testing::Values(
        StrRow{R"({})", "label", "fg_color", "#FFFFFF", "fallback"},
        StrRow{R"({})", "button", "fg_color", std::nullopt, "fallback"},
        StrRow{R"({})", "toggle", "bg_color", "#3f3f46", "fallback"},
        StrRow{R"({})", "image", "fit", "stretch", "fallback"},
        StrRow{R"({})", "label", "opacity", std::nullopt, "fallback"},  // int default not converted
        StrRow{R"({})", "nope", "fg_color", std::nullopt, "fallback"},
        StrRow{R"({"fg_color": "#123456"})", "button", "fg_color", "#123456", "#123456"},
        StrRow{R"({"fg_color": ""})", "label", "fg_color", "", ""},
        StrRow{R"({"fg_color": 5})", "label", "fg_color", "#FFFFFF", "fallback"},
        StrRow{R"({"fg_color": null})", "label", "fg_color", "#FFFFFF", "fallback"},
        StrRow{R"({"fg_color": ["#000000"]})", "label", "fg_color", "#FFFFFF", "fallback"}));

TEST(StringReaders, ReturnViewIntoTheObject) {
    const json::Value obj = parse(R"({"text": "hello"})");
    // get_ref yields the string held inside obj, not a copy, so its buffer address can be compared
    // below.
    const std::string& stored = obj.at("text").get_ref<const std::string&>();
    const auto a = read_str(obj, "label", "text");
    ASSERT_TRUE(a.has_value());
    // Equal addresses prove more than equal text: the result points into obj and is valid only
    // while obj lives unchanged.
    EXPECT_EQ(a->data(), stored.data());
    EXPECT_EQ(read_str_or(obj, "text", "").data(), stored.data());
}

// ---- booleans ---------------------------------------------------------------

struct BoolRow {
    std::string_view object;
    std::string_view type;
    std::string_view field;
    bool value;    // read_bool
    // With true as the given default, a fallback stands apart from the false that read_bool
    // returns when no default is declared.
    bool or_true;  // read_bool_or(..., true)
};

void PrintTo(const BoolRow& r, std::ostream* os) {
    *os << r.type << "." << r.field << " in " << r.object;
}

class BoolReaders : public testing::TestWithParam<BoolRow> {};

TEST_P(BoolReaders, ValueOrDefault) {
    const BoolRow& r = GetParam();
    const json::Value obj = parse(r.object);
    EXPECT_EQ(read_bool(obj, r.type, r.field), r.value);
    EXPECT_EQ(read_bool_or(obj, r.field, true), r.or_true);
}

// Neither "false" nor 0 is taken as a boolean, so wheel keeps its default true in both rows. A
// null on list gives false from the registry and true from the explicit default.
INSTANTIATE_TEST_SUITE_P(
    Readers, BoolReaders,
    testing::Values(BoolRow{R"({})", "wheel", "snap_to_item", true, true},
                    BoolRow{R"({})", "list", "snap_to_item", false, true},
                    BoolRow{R"({})", "arc", "interactive", true, true},
                    BoolRow{R"({})", "slider", "knob", true, true},
                    BoolRow{R"({})", "nope", "knob", false, true},
                    BoolRow{R"({})", "label", "enabled", false, true},  // no default declared
                    BoolRow{R"({"snap_to_item": false})", "wheel", "snap_to_item", false, false},
                    BoolRow{R"({"snap_to_item": true})", "list", "snap_to_item", true, true},
                    BoolRow{R"({"snap_to_item": "false"})", "wheel", "snap_to_item", true, true},
                    BoolRow{R"({"snap_to_item": 0})", "wheel", "snap_to_item", true, true},
                    BoolRow{R"({"snap_to_item": null})", "list", "snap_to_item", false, true}));

}  // namespace
}  // namespace qenc::widget
