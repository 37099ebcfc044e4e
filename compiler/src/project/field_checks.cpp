/*
 * Tests authored object fields against their registry declarations and turns each mismatch into a
 * diagnostic. field_value_matches picks a predicate by the field's kind; check_schema_field runs
 * it and passes a failure to push_schema_field_error, which words, places and appends it.
 * check_object_fields sends a whole object array down the same path, limited to the keys
 * is_styling_key accepts, with no file and an empty text. No state is kept between calls: findings
 * go to the caller's vector.
 */
#include "project/field_checks.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "project/source_ranges.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "unicode/unicode.hpp"
#include "widget/registry.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;
using widget::FieldKind;
using widget::FieldSpec;

namespace {

constexpr std::array<std::string_view, 3> kStylingPrefixes = {"outline_", "shadow_", "margin_"};
// Compared whole, unlike the prefixes: "min_width" matches, "min_width_x" does not. The size must
// equal the number of entries: one too small does not compile, one too large adds empty views that
// would make an empty key count as styling.
constexpr std::array<std::string_view, 16> kStylingKeys = {
    "min_width",     "max_width",      "min_height",     "max_height",     "bg_opacity",    "align_main",
    "align_cross",   "pressed_dim",    "pressed_color",  "pressed_shadow", "press_feedback", "border_side",
    "border_opacity", "image_opacity", "text_line_space", "text_vertical_align",
};

// Plain range tests do not depend on the locale, and a byte of a multi-byte UTF-8 character simply
// fails them, even where char is signed.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A number passes when as_u32 can hold it. A text needs a prefix and then exactly 6 or 8 hex
// digits: "#FF0000" leaves "FF0000" and passes, "#F00" leaves three digits and fails, and "FF0000"
// fails for want of a prefix.
bool is_color(const json::Value& value) {
    if (value.is_number()) return json::as_u32(value).has_value();
    if (!value.is_string()) return false;
    // Surrounding whitespace is ignored for the test; the value itself is left untrimmed.
    std::string_view text = unicode::trim(value.get_ref<const std::string&>());
    if (text.starts_with('#')) {
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    } else {
        return false;
    }
    return (text.size() == 6 || text.size() == 8) && std::all_of(text.begin(), text.end(), is_hex_digit);
}

bool is_identifier(const json::Value& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    // The emptiness test must come first: front() and the begin() + 1 below need at least one
    // character.
    if (text.empty() || !(is_ascii_letter(text.front()) || text.front() == '_')) return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

// The match is exact, case included. A field declared without choices admits no value at all.
bool is_choice(const FieldSpec& field, const json::Value& value) {
    if (!value.is_string() || !field.choices) return false;
    const std::string& text = value.get_ref<const std::string&>();
    return std::find(field.choices->begin(), field.choices->end(), text) != field.choices->end();
}

// Both bounds are inclusive, and an absent one leaves its side open: with a minimum of 0 and a
// maximum of 100, 100 passes and 101 fails.
bool is_bounded_int(const FieldSpec& field, const json::Value& value) {
    const auto v = json::as_i64(value);
    if (!v) return false;
    if (field.int_min && *v < *field.int_min) return false;
    if (field.int_max && *v > *field.int_max) return false;
    return true;
}

bool is_bounded_number(const FieldSpec& field, const json::Value& value) {
    if (!value.is_number()) return false;
    // Integers are accepted too and compared as doubles, so one beyond 2^53 may be rounded before
    // it meets the bounds.
    const double v = value.get<double>();
    if (field.float_min && v < *field.float_min) return false;
    if (field.float_max && v > *field.float_max) return false;
    return true;
}

// An empty array passes for each element test, because all_of holds on an empty range.
template <typename Test>
bool is_array_of(const json::Value& value, Test test) {
    return value.is_array() && std::all_of(value.begin(), value.end(), test);
}

bool is_string(const json::Value& value) { return value.is_string(); }

// "points" is required and must be an array, but its elements are not looked at. "name" and
// "color" may be absent; when present they need only be strings, so a colour's notation is not
// judged here.
bool is_series(const json::Value& series) {
    if (!series.is_object()) return false;
    const json::Value* points = json::member(series, "points");
    if (points == nullptr || !points->is_array()) return false;
    const json::Value* name = json::member(series, "name");
    const json::Value* color = json::member(series, "color");
    return (name == nullptr || name->is_string()) && (color == nullptr || color->is_string());
}

}  // namespace

bool is_styling_key(std::string_view key) {
    return std::any_of(kStylingPrefixes.begin(), kStylingPrefixes.end(),
                       [&](std::string_view prefix) { return key.starts_with(prefix); }) ||
           std::find(kStylingKeys.begin(), kStylingKeys.end(), key) != kStylingKeys.end();
}

bool field_value_matches(const FieldSpec& field, const json::Value& value) {
    // There is no default label, so compilers that warn about unhandled enumerators can point here
    // when a kind is added to the registry.
    switch (field.kind) {
    case FieldKind::Bool:
        return value.is_boolean();
    case FieldKind::Color:
        return is_color(value);
    case FieldKind::Enum:
        return is_choice(field, value);
    case FieldKind::Identifier:
        return is_identifier(value);
    case FieldKind::Int:
        return is_bounded_int(field, value);
    case FieldKind::IntList:
        return is_array_of(value, [](const json::Value& v) { return json::as_i64(v).has_value(); });
    case FieldKind::Number:
        return is_bounded_number(field, value);
    case FieldKind::NumberList:
        return is_array_of(value, [](const json::Value& v) { return v.is_number(); });
    // A path is judged as text alone; whether the file exists is not asked.
    case FieldKind::Path:
    case FieldKind::String:
        return value.is_string();
    case FieldKind::StringList:
        return is_array_of(value, is_string);
    case FieldKind::StringMatrix:
        // Rows may differ in length, and both [] and [[]] match.
        return is_array_of(value, [](const json::Value& row) { return is_array_of(row, is_string); });
    // The entries of the list are not examined by this test.
    case FieldKind::ActionList:
        return value.is_array();
    case FieldKind::ChartSeries:
        return is_array_of(value, is_series);
    }
    // Reached only by a kind outside the cases above, which then matches nothing.
    return false;
}

void check_schema_field(const std::optional<std::filesystem::path>& file, std::string_view text,
                        std::size_t object_index, const FieldSpec& field, const json::Value& value,
                        std::vector<Diagnostic>& diagnostics) {
    if (field_value_matches(field, value)) return;
    // The empty detail lets a colour field receive the notation hint.
    push_schema_field_error(file, text, object_index, field, {}, diagnostics);
}

void push_schema_field_error(const std::optional<std::filesystem::path>& file, std::string_view text,
                             std::size_t object_index, const FieldSpec& field, std::string_view detail,
                             std::vector<Diagnostic>& diagnostics) {
    // A colour written in another notation ("FF0000", "#F00", "rgb(...)")
    // is told the one that builds, as the scene's screen_bg is.
    if (detail.empty() && field.kind == FieldKind::Color) detail = "; expected #RRGGBB or #RRGGBBAA";
    Diagnostic diagnostic = locate_object_field(
        Diagnostic::error_with("QENC-RS-SCHEMA-FIELD",
                               fmt::format("$.objects[{}].{}: invalid {} value{}", object_index, field.name,
                                           widget::field_kind_name(field.kind), detail)),
        text, object_index, field.name);
    // Runs after locate_object_field so that the value's span replaces whatever range that call
    // set; when no span is found, the earlier result stands.
    if (auto range = json_path_value_span(text, object_index, field.name)) diagnostic.range = *range;
    diagnostics.push_back(helpers::attach_file(std::move(diagnostic), file));
}

void check_object_fields(std::span<const json::Value> objects, std::vector<Diagnostic>& diagnostics) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        // Entries that are not objects must be skipped, since the get_ref to object_t below throws
        // on another type. They are passed over without a finding.
        if (!object.is_object() || object.contains("use")) continue;
        const json::Value* type_value = json::member(object, "type");
        // A missing or non-string "type" is looked up as an empty name rather than refused here.
        const std::string_view type =
            widget::registered_kind_name(type_value != nullptr && type_value->is_string()
                                  ? std::string_view(type_value->get_ref<const std::string&>())
                                  : std::string_view());
        const widget::WidgetSpec* kind = widget::kind_for(type);
        for (const auto& [key, value] : object.get_ref<const json::Value::object_t&>()) {
            // Other keys are passed over silently, even ones the kind does not declare.
            if (!is_styling_key(key)) continue;
            // With no spec for the kind, field stays null and each styling key on the object is
            // reported as unsupported.
            const FieldSpec* field = kind != nullptr ? kind->field(key) : nullptr;
            if (field == nullptr) {
                diagnostics.push_back(Diagnostic::error_with("QENC-RS-UNSUPPORTED-FIELD",
                                                             fmt::format("{} does not support {}", type, key))
                                          .at_path(fmt::format("$.objects[{}].{}", i, key)));
                // Goes on with the next key, so one object can yield several findings.
                continue;
            }
            // A theme reference is resolved (and checked) by the frontend.
            if (field->kind == FieldKind::Color && value.is_object() && value.contains("theme")) continue;
            check_schema_field(std::nullopt, {}, i, *field, value, diagnostics);
        }
    }
}

}  // namespace qenc::project
