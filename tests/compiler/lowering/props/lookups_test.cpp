/*
 * Feeds small JSON texts to two lookups and compares each result with a table of expected
 * optionals. scene::value turns the text into a value, dynamic_field_spec or theme_reference reads
 * one field from it, and a wrong shape, type or key must give nullopt. The rows share no state, so
 * they can be added or reordered freely.
 */
#include "lowering/props/lookups.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/scene.hpp"

namespace qenc::props {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DynamicFieldSpec and outside the unnamed one below. With it a failed row prints as (0, 100, 10).
void PrintTo(const DynamicFieldSpec& spec, std::ostream* out) {
    *out << "(" << spec.min << ", " << spec.max << ", " << spec.default_value << ")";
}

namespace {

namespace scene = test::scene;

TEST(DynamicFieldSpec, ReadsIntegerDeclarationsOnly) {
    struct Case {
        std::string_view object;
        std::string_view field;
        std::optional<DynamicFieldSpec> spec;
    };
    // The number must be written as an integer that fits in int64: 1e1 is refused although it
    // equals 10, and 9223372036854775808 is refused because it is one more than INT64_MAX, while
    // both limits themselves are accepted.
    const Case cases[] = {
        {R"({"__qen_dynamic": {"x": {"min": 0, "max": 100, "default": 10}}})", "x", DynamicFieldSpec{0, 100, 10}},
        {R"({"__qen_dynamic": {"x": {"min": 0, "max": 100, "default": 10}}})", "y", std::nullopt},
        {R"({"__qen_dynamic": {"x": {"min": 0, "max": 2.5, "default": 10}}})", "x", std::nullopt},
        {R"({"__qen_dynamic": {"x": {"min": 0, "max": 100}}})", "x", std::nullopt},
        {R"({"__qen_dynamic": {"x": {"min": -5, "max": 5, "default": 0}}})", "x", DynamicFieldSpec{-5, 5, 0}},
        {R"({"__qen_dynamic": {"x": {"min": 9223372036854775808, "max": 5, "default": 0}}})", "x", std::nullopt},
        {R"({"__qen_dynamic": {"x": {"min": -9223372036854775808, "max": 9223372036854775807, "default": 0}}})", "x",
         DynamicFieldSpec{INT64_MIN, INT64_MAX, 0}},
        // Order is not checked here; "property" and other entries are ignored.
        {R"({"__qen_dynamic": {"w": {"min": 50, "max": 10, "default": 99, "property": "width", "step": 2}}})", "w",
         DynamicFieldSpec{50, 10, 99}},
        {R"({"__qen_dynamic": {"x": {"min": 1e1, "max": 100, "default": 10}}})", "x", std::nullopt},
        {R"({"__qen_dynamic": {"x": {"min": "0", "max": 100, "default": 10}}})", "x", std::nullopt},
        {R"({"__qen_dynamic": {"x": {"min": null, "max": 100, "default": 10}}})", "x", std::nullopt},
        {R"({"__qen_dynamic": [{"x": {"min": 0, "max": 100, "default": 10}}]})", "x", std::nullopt},
        {R"({"__qen_dynamic": {"x": 3}})", "x", std::nullopt},
        {R"({"__qen_dynamic": {"x": [0, 100, 10]}})", "x", std::nullopt},
        {R"({"x": {"min": 0, "max": 100, "default": 10}})", "x", std::nullopt},
        {R"([])", "x", std::nullopt},
    };
    for (const Case& c : cases) {
        // The JSON text and field are streamed because the rows have no names, and a failure would
        // otherwise not tell which one broke.
        EXPECT_EQ(dynamic_field_spec(scene::value(c.object), c.field), c.spec) << c.object << " " << c.field;
    }
}

TEST(ThemeReference, ReadsTheFieldsOwnThemeKey) {
    struct Case {
        std::string_view object;
        std::string_view field;
        std::optional<std::string> theme;
    };
    // The key is the whole field name after the prefix, not a suffix match: "color" must not find
    // __qen_theme_bg_color even though that key ends in the same word.
    const Case cases[] = {
        {R"({"__qen_theme_color": "accent"})", "color", "accent"},
        {R"({"__qen_theme_color": ""})", "color", ""},
        {R"({"__qen_theme_color": 3})", "color", std::nullopt},
        {R"({"__qen_theme_color": null})", "color", std::nullopt},
        {R"({"__qen_theme_bg_color": "surface"})", "bg_color", "surface"},
        // Another field's key is not consulted.
        {R"({"__qen_theme_bg_color": "surface"})", "color", std::nullopt},
        {R"({"__qen_theme_color": "accent"})", "bg_color", std::nullopt},
        {R"({"color": "#FFFFFF"})", "color", std::nullopt},
        {R"("__qen_theme_color")", "color", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(theme_reference(scene::value(c.object), c.field), c.theme) << c.object << " " << c.field;
    }
}

}  // namespace
}  // namespace qenc::props
