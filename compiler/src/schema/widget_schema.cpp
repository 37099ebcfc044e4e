/*
 * Turns the widget registry into the JSON widget schema, one entry per kind with its events and
 * fields. emit_schema calls WidgetSpec::to_json, which sends each field through field_schema_json;
 * that starts from the field's declared facts in FieldSpec::to_json and then lays over them what
 * can be updated at run time. Two fixed tables drive this second step: the numeric fields that may
 * take dynamic expressions, and the style fields that effect kinds can change.
 */
#include "schema/widget_schema.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "widget/bounded_dynamic.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::widget {
namespace {

// Integers keep the reader's representation (non-negative ones unsigned), so
// a document read back from its text compares equal to the one built here.
json::Value integer_value(std::int64_t v) {
    // So 255 is stored as unsigned and -32768 as signed.
    if (v >= 0) return json::Value(static_cast<std::uint64_t>(v));
    return json::Value(v);
}

struct Candidate {
    std::string_view name;
    DynamicLimits limits;
};

// A field named here gets a "dynamic_expression" entry with these bounds, whatever its kind. The
// array size must match the rows: a row too few would leave an entry with an empty name.
constexpr std::array<Candidate, 8> kCandidates{{
    {"x", {-32768, 32767}},
    {"y", {-32768, 32767}},
    {"w", {1, 32767}},
    {"h", {1, 32767}},
    {"opacity", {0, 255}},
    {"radius", {0, 32767}},
    {"start_angle", {0, 359}},
    {"rotation", {-32768, 32767}},
}};

// These count only for kinds with effect controls. "opacity" is in both tables, so on such a kind
// it gets both a "dynamic_expression" and a "runtime_update".
constexpr std::array<std::string_view, 10> kRuntimeStyleFields = {
    "depth", "ripple", "spacing", "opacity", "strength", "softness", "fg_color", "particles", "period_ms", "image_set",
};

template <std::size_t N>
bool among(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::string_view n : names) {
        if (n == name) return true;
    }
    return false;
}

}  // namespace

// A field without a default yields null; FieldSpec::to_json tests the tag first and leaves the key
// out, so that null does not reach the schema.
json::Value default_json(const FieldDefault& d) {
    switch (d.tag) {
        case FieldDefault::Tag::Boolean: return json::Value(d.boolean);
        case FieldDefault::Tag::Integer: return integer_value(d.integer);
        case FieldDefault::Tag::Float: return json::Value(d.number);
        case FieldDefault::Tag::String: return json::Value(std::string(d.string));
        case FieldDefault::Tag::None: break;
    }
    return json::Value();
}

// Keys that do not apply are left out instead of being written as null or false; only "doc" and
// "type" are always present.
json::Value FieldSpec::to_json() const {
    json::Value entry = json::Value::object();
    if (choices) {
        json::Value words = json::Value::array();
        for (std::string_view word : *choices) words.push_back(std::string(word));
        entry["choices"] = std::move(words);
    }
    // The tag is tested, not the value, so a default of 0, false or "" is still written.
    if (default_value.tag != FieldDefault::Tag::None) entry["default"] = default_json(default_value);
    entry["doc"] = std::string(doc);
    if (dynamic) entry["dynamic"] = true;
    // A field carries at most one pair of bounds, integer or float.
    if (int_max) entry["maximum"] = integer_value(*int_max);
    else if (float_max) entry["maximum"] = *float_max;
    if (int_min) entry["minimum"] = integer_value(*int_min);
    else if (float_min) entry["minimum"] = *float_min;
    if (required) entry["required"] = true;
    entry["type"] = std::string(field_kind_name(kind));
    return entry;
}

// "events" appears only for kinds that have events, and "value" joins the five common ones only
// where the kind's facts say so.
json::Value WidgetSpec::to_json() const {
    json::Value entry = json::Value::object();
    if (events) {
        json::Value list = json::Value::array({"click", "press", "release", "long", "cancel"});
        if (facts().value_event) list.push_back("value");
        entry["events"] = std::move(list);
    }
    json::Value fields_entry = json::Value::object();
    // Goes through field_schema_json, not FieldSpec::to_json directly, or the run-time facts would
    // be lost. Fields are stored by name, so a repeated name would keep the last one.
    for (const FieldSpec* f : all_fields()) fields_entry[std::string(f->name)] = field_schema_json(*this, *f);
    entry["fields"] = std::move(fields_entry);
    entry["kind"] = std::string(schema_kind());
    return entry;
}

std::optional<DynamicLimits> dynamic_candidate_limits(std::string_view field) noexcept {
    for (const Candidate& c : kCandidates) {
        if (c.name == field) return c.limits;
    }
    return std::nullopt;
}

bool is_runtime_style_field(std::string_view kind, std::string_view field) noexcept {
    return kind_facts(kind).effect_controls && among(field, kRuntimeStyleFields);
}

// For a kind with effect controls, "depth" is no candidate and gains only "dynamic" and
// "runtime_update". For "x", "dynamic" is always written, and it is false when neither scenes nor
// templates support it, even if the field was declared dynamic.
json::Value field_schema_json(const WidgetSpec& kind, const FieldSpec& field) {
    json::Value entry = field.to_json();
    const bool runtime_style = is_runtime_style_field(kind.name, field.name);

    if (const auto limits = dynamic_candidate_limits(field.name)) {
        // Asked twice because support can differ between a plain scene and a template; one of the
        // two is enough to make the field dynamic.
        const DynamicSupport scene = bounded_dynamic_support(kind, field.name, false);
        const DynamicSupport in_template = bounded_dynamic_support(kind, field.name, true);
        // The declared flag gives way to what the runtime can actually update.
        entry["dynamic"] =
            scene != DynamicSupport::Unsupported || in_template != DynamicSupport::Unsupported || runtime_style;
        // The braces build an object only because each inner pair starts with a string; a row of
        // another shape would turn the whole value into an array.
        entry["dynamic_expression"] = json::Value{
            {"max", integer_value(limits->max)},
            {"min", integer_value(limits->min)},
            {"scene", std::string(requirement_word(scene))},
            {"template", std::string(requirement_word(in_template))},
            {"template_property", "field_name"},
        };
    }
    // Needed for style fields outside the candidate table, whose "dynamic" the block above never
    // sets.
    if (runtime_style) {
        entry["dynamic"] = true;
        entry["runtime_update"] = "runtime_style";
    }
    return entry;
}

}  // namespace qenc::widget

namespace qenc::schema {

// Kinds are keyed by name and the keys are sorted, so the registry's order does not affect the
// document or its hash.
json::Value emit_schema() {
    json::Value document = json::Value::object();
    for (const widget::WidgetSpec& kind : widget::registry()) document[std::string(kind.name)] = kind.to_json();
    return document;
}

}  // namespace qenc::schema
