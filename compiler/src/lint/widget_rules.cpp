/*
 * Checks one scene object against the schema of its widget kind, first for keys the kind does not
 * declare, then for missing or ill-formed declared fields, and last for rules that tie several
 * fields together. The passes share one RuleObject, which carries the object, the locator and the
 * diagnostics list, and a finding in one pass does not stop the next. Its readers also note which
 * keys a rule looked at, so that report can move a finding onto a field that a component's use
 * gave. That record exists only after start_rule, which therefore has to run before a rule reads
 * anything.
 */
#include "lint/widget_rules.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/themes.hpp"
#include "project/field_checks.hpp"
#include "lint/unknown_keys.hpp"
#include "project/source_ranges.hpp"
#include "unicode/text.hpp"
#include "widget/readers.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;
using diagnostics::Suggestion;
using widget::FieldKind;

namespace {

// Accepted on an object of any kind without being in its field map, as are keys with the `__qen_`
// prefix.
constexpr std::array<std::string_view, 6> kInternalKeys = {
    "style", "dynamic_expression", "dynamic_color", "dynamic_image", "dynamic_items", "dynamic_text",
};

// Geometry and look that a plain widget may declare as bounded runtime
// expressions; the required ones among them are set by the frontend.
constexpr std::array<std::string_view, 8> kBoundedFields = {
    "x", "y", "w", "h", "opacity", "radius", "rotation", "start_angle",
};
// Fields whose absence is not reported here even when the schema marks them as required.
constexpr std::array<std::string_view, 5> kDefaultedRequired = {"x", "y", "w", "h", "parent"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_internal_key(std::string_view key) { return key.starts_with("__qen_") || is_one_of(kInternalKeys, key); }

// Only a string counts: {"theme": "accent"} is a reference, while {"theme": 3} is not and goes on
// to the ordinary schema check.
bool is_theme_reference(const json::Value& value) {
    const json::Value* theme = json::member(value, "theme");
    return theme != nullptr && theme->is_string();
}

bool is_themed_field(std::string_view name) {
    return std::ranges::find(frontend::THEMED_COLOR_FIELDS, name) != frontend::THEMED_COLOR_FIELDS.end();
}

// A colour field outside the themed ones is read as colour text alone, so
// a theme reference or a number there would be dropped without a word.
void check_unthemed_color(const RuleObject& o, const widget::FieldSpec& field, const json::Value& value) {
    // The type of `theme` is not looked at, so {"theme": 3} gets this message too, with the list
    // of fields that do accept a reference.
    if (value.is_object() && value.contains("theme")) {
        const std::vector<std::string> themed(frontend::THEMED_COLOR_FIELDS.begin(),
                                              frontend::THEMED_COLOR_FIELDS.end());
        push_schema_field_error(o.file, o.at.located_text(), o.index, field,
                                fmt::format("; theme references are accepted only in {}", text::quoted_list(themed)),
                                o.diagnostics);
    } else if (value.is_number()) {
        // Reported outright, without asking check_schema_field whether the number would do as a
        // colour.
        push_schema_field_error(o.file, o.at.located_text(), o.index, field, {}, o.diagnostics);
    } else {
        check_schema_field(o.file, o.at.located_text(), o.index, field, value, o.diagnostics);
    }
}

void check_undeclared_keys(const RuleObject& o, const widget::WidgetSpec& kind) {
    const auto& fields = kind.field_map();
    std::vector<std::string_view> names;  // built for the first undeclared key
    // The typed access throws when the value is not a JSON object, so callers must pass an object.
    for (const auto& [key, value] : o.object.get_ref<const json::Value::object_t&>()) {
        if (is_internal_key(key) || fields.contains(key)) continue;
        if (names.empty()) {
            names.reserve(fields.size());
            for (const auto& entry : fields) names.push_back(entry.first);
        }
        // The predicate asks the object itself, so a close name that is already in use leads to
        // advice to reconcile the two fields instead of a rename.
        Diagnostic d = with_key_suggestion(
            Diagnostic::error_with("QENC-RS-UNSUPPORTED-FIELD",
                                   fmt::format("$.objects[{}].{}: field is not supported by {}", o.index, key,
                                               kind.name)),
            UnknownKey{key, names, [&o](std::string_view name) { return o.present(name); }, "field",
                       fmt::format("See `qenc cards {}` for supported fields", kind.name)});
        d = o.at.at_field(std::move(d), o.index, key);
        // A deferred locator leaves the range unset even for a key that is in the text, so an
        // empty range proves nothing here. The text is asked directly, and the replacement is
        // dropped only when the key is not found there.
        if (!o.at.has_member(o.index, key)) {
            for (Suggestion& suggestion : d.suggestions) suggestion.replacement.reset();
        }
        o.diagnostics.push_back(helpers::attach_file(std::move(d), o.file));
    }
}

// Walks the kind's fields rather than the object's keys, which is how missing fields come to
// light; findings follow the order of the field map. The branches are ordered from special forms
// to the plain schema check, and each special form ends the work on its field.
void check_declared_fields(const RuleObject& o, const widget::WidgetSpec& kind) {
    for (const auto& [name, field] : kind.field_map()) {
        const json::Value* value = o.value(name);
        if (value == nullptr) {
            if (field->required && !is_one_of(kDefaultedRequired, name)) {
                // There is no key in the text to locate, so the path, object index and property
                // are set directly instead of through the locator.
                Diagnostic d = Diagnostic::error_with("QENC-RS-MISSING-OBJECT-FIELD",
                                                      fmt::format("$.objects[{}].{}: required", o.index, name))
                                   .at_path(fmt::format("$.objects[{}].{}", o.index, name))
                                   .at_object(static_cast<std::uint32_t>(o.index), name);
                o.diagnostics.push_back(helpers::attach_file(std::move(d), o.file));
            }
            continue;
        }
        // Has to come before the colour branches: a field outside the themed list would otherwise
        // have its theme object reported by check_unthemed_color.
        if ((name == "shadow_color" || name == "outline_color") && value->is_object() && value->contains("theme")) {
            continue;
        }
        // With "x" given as {"default": 10, "min": 0, "max": 100}, a plain widget gets no finding
        // and a composite gets one error. Either way the schema check is skipped, so the object is
        // not also measured against the field's plain type. A bounded object on a field outside
        // the list, such as "parent", falls through to the checks below.
        if (is_one_of(kBoundedFields, name) && is_bounded_expression(*value)) {
            if (kind.composite) {
                Diagnostic d = Diagnostic::error_with(
                    "QENC-RS-DYNAMIC-UNSUPPORTED",
                    fmt::format("{}.{}: bounded expressions are not supported by this compile-time composite",
                                kind.name, name));
                d = o.at.at_field(std::move(d), o.index, name);
                o.diagnostics.push_back(helpers::attach_file(std::move(d), o.file));
            }
            continue;
        }
        if (field->kind == FieldKind::Color && !is_themed_field(name)) {
            check_unthemed_color(o, *field, *value);
            continue;
        }
        // The reference is accepted by its form alone; whether a theme of that name exists is not
        // checked here.
        if (field->kind == FieldKind::Color && is_theme_reference(*value)) continue;
        check_schema_field(o.file, o.at.located_text(), o.index, *field, *value, o.diagnostics);
    }
}

// Opens a fresh record and then runs the rules of the one matching kind. A kind that is not listed
// has no rules beyond the declared fields.
void check_kind_rules(const RuleObject& o, std::string_view kind) {
    o.start_rule();
    if (kind == "arc" || kind == "progress") {
        check_range_rule(o);
    } else if (kind == "slider") {
        check_range_rule(o);
        // The slider runs two separate rules. Without a new record, a key read by the range rule
        // could draw a finding of the size rule onto itself.
        o.start_rule();
        check_slider_size_rule(o);
    } else if (kind == "needle") {
        check_needle_tail_rule(o);
    } else if (kind == "list" || kind == "wheel") {
        check_selection_rule(o, kind == "wheel");
    } else if (kind == "tabview") {
        check_tabview_rules(o);
    } else if (kind == "dropdown") {
        check_dropdown_rules(o);
    } else if (kind == "page_flow") {
        check_page_flow_bar_rule(o);
    } else if (kind == "table") {
        check_table_rules(o);
    } else if (kind == "chart") {
        check_chart_data_rule(o);
    } else if (kind == "label" || kind == "button") {
        check_multiline_bind_rules(o, kind == "button");
        if (kind == "label") check_runtime_text_input_rule(o);
    } else if (kind == "image") {
        check_image_rules(o);
    } else if (kind == "shape") {
        check_shape_rules(o);
    }
}

}  // namespace

bool is_bounded_expression(const json::Value& value) {
    return value.is_object() && value.contains("default") && value.contains("min") && value.contains("max");
}

// The widget reader goes to the object directly and bypasses value(), so the read has to be noted
// here. It is noted even when the key is absent and the fallback is returned.
std::int64_t RuleObject::integer(std::string_view key, std::int64_t fallback) const {
    note_read(key);
    return widget::read_i64_or(object, key, fallback);
}

// An empty result means either that the key is absent or that its value is not usable as a signed
// 64-bit integer; a rule that must tell these apart has to ask for the value itself.
std::optional<std::int64_t> RuleObject::integer_if(std::string_view key) const {
    const json::Value* v = value(key);
    return v == nullptr ? std::nullopt : json::as_i64(*v);
}

// Integers and floating-point values both count. Any other type, such as the string "3", yields
// the fallback without a finding.
double RuleObject::number(std::string_view key, double fallback) const {
    const json::Value* v = value(key);
    return v != nullptr && v->is_number() ? v->get<double>() : fallback;
}

bool RuleObject::flag(std::string_view key, bool fallback) const {
    note_read(key);
    return widget::read_bool_or(object, key, fallback);
}

// The result is a view, so the object and the fallback text must both outlive its use.
std::string_view RuleObject::string(std::string_view key, std::string_view fallback) const {
    note_read(key);
    return widget::read_str_or(object, key, fallback);
}

const json::Value* RuleObject::value(std::string_view key) const {
    note_read(key);
    return json::member(object, key);
}

// Does nothing until start_rule has opened a record. Keys are kept in the order read, and report
// depends on that order.
void RuleObject::note_read(std::string_view key) const {
    if (read) read->push_back(key);
}

// Replaces an earlier record with an empty one. When no field was given by a component's use, no
// record is opened and report leaves findings where the rule put them.
void RuleObject::start_rule() const {
    if (!given.empty()) read.emplace();
}

// Places a finding on the given field that decided it. With `max` given, a rule that reads `min`,
// then `max`, and reports at `min` has its finding placed at `max`. A field that is itself given
// stays, and so does one when no given key was read; among several given keys the one read first
// wins.
void RuleObject::report(std::string_view field, std::string_view code, std::string_view detail) const {
    std::string_view placed = field;
    if (read) {
        const auto is_given = [this](std::string_view key) { return std::ranges::find(given, key) != given.end(); };
        if (!is_given(field)) {
            if (const auto decided = std::ranges::find_if(*read, is_given); decided != read->end()) placed = *decided;
        }
        // The next finding of the same rule is judged by the reads made after this one. A rule
        // that reads everything up front and reports twice can therefore have only its first
        // finding moved.
        read->clear();
    }
    push_object_field_error(file, at, index, placed, code, detail, diagnostics);
}

// Keeps the field the caller names, even when another given field was read, but still empties the
// record so that these reads do not affect a later report.
void RuleObject::report_at(std::string_view field, Diagnostic finding) const {
    if (read) read->clear();
    diagnostics.push_back(helpers::attach_file(at.at_field(std::move(finding), index, field), file));
}

void check_widget_rules(const SceneFile& file, const FieldLocator& at, const json::Value& object, std::size_t index,
                        const widget::WidgetSpec& kind, Diagnostics& diagnostics, bool kind_rules,
                        std::span<const std::string_view> given) {
    // Holds references to the caller's data, so it must not outlive this call; findings go
    // straight into the caller's list.
    const RuleObject o{file, at, object, index, diagnostics, given};
    check_undeclared_keys(o, kind);
    check_declared_fields(o, kind);
    // Runs for every kind, even when the kind's own rules are left out, and before
    // check_kind_rules opens a record for them.
    if (o.present("bind_target") && !o.present("bind")) {
        o.report("bind_target", "QENC-RS-BIND-TARGET", "bind_target requires bind");
    }
    if (kind_rules) check_kind_rules(o, kind.name);
}

// Locates each finding at once from the text, and runs the kind's rules with no given fields.
void check_widget_rules(const SceneFile& file, std::string_view text, const json::Value& object, std::size_t index,
                        const widget::WidgetSpec& kind, Diagnostics& diagnostics) {
    check_widget_rules(file, FieldLocator::immediate(text), object, index, kind, diagnostics);
}

}  // namespace qenc::project
