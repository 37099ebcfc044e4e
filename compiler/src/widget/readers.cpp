/*
 * Each reader looks at the object first and turns to a second source only when that gives no
 * usable value. The plain readers get that source from registry_default, which searches the
 * process-wide registry; the *_or readers never touch it. Strings are returned as views, so the
 * object must outlive the result.
 */
#include "widget/readers.hpp"

#include <nlohmann/json.hpp>

#include "widget/registry.hpp"

namespace qenc::widget {
namespace {

using json::member;

// The registry default of (type, field) when it carries `tag`.
const FieldDefault* registry_default(std::string_view type, std::string_view field,
                                     FieldDefault::Tag tag) {
    // The type is matched exactly here: no alias is resolved, so callers pass a name the registry
    // knows.
    const FieldSpec* spec = field_for(type, field);
    // The tag check keeps defaults from crossing types: a Float default of 0.5 asked for as
    // Integer counts as none, so read_i64 ends in 0.
    if (spec == nullptr || spec->default_value.tag != tag) return nullptr;
    return &spec->default_value;
}

std::optional<std::int64_t> signed_member(const json::Value& object, std::string_view field) {
    const json::Value* v = member(object, field);
    return v == nullptr ? std::nullopt : json::as_i64(*v);
}

}  // namespace

std::int64_t read_i64(const json::Value& object, std::string_view type, std::string_view field) {
    if (const auto v = signed_member(object, field)) return *v;
    const FieldDefault* d = registry_default(type, field, FieldDefault::Tag::Integer);
    return d == nullptr ? 0 : d->integer;
}

// Reads through the signed conversion, so an authored 9223372036854775808 (2^63) counts as
// unusable and the default applies.
std::uint64_t read_u64(const json::Value& object, std::string_view type, std::string_view field) {
    // Negative values and defaults keep their bit pattern (-1 -> all ones).
    if (const auto v = signed_member(object, field)) return static_cast<std::uint64_t>(*v);
    const FieldDefault* d = registry_default(type, field, FieldDefault::Tag::Integer);
    return d == nullptr ? 0 : static_cast<std::uint64_t>(d->integer);
}

std::optional<std::string_view> read_str(const json::Value& object, std::string_view type,
                                         std::string_view field) {
    const json::Value* v = member(object, field);
    if (v != nullptr && v->is_string()) return std::string_view(v->get_ref<const std::string&>());
    const FieldDefault* d = registry_default(type, field, FieldDefault::Tag::String);
    if (d == nullptr) return std::nullopt;
    return d->string;
}

bool read_bool(const json::Value& object, std::string_view type, std::string_view field) {
    const json::Value* v = member(object, field);
    if (v != nullptr && v->is_boolean()) return v->get<bool>();
    const FieldDefault* d = registry_default(type, field, FieldDefault::Tag::Boolean);
    // A missing default and a declared default of false give the same result.
    return d != nullptr && d->boolean;
}

std::int64_t read_i64_or(const json::Value& object, std::string_view field, std::int64_t fallback) {
    return signed_member(object, field).value_or(fallback);
}

std::uint64_t read_u64_or(const json::Value& object, std::string_view field, std::uint64_t fallback) {
    const json::Value* v = member(object, field);
    if (v == nullptr) return fallback;
    // Here -1 yields the fallback, whereas read_u64 keeps its bit pattern.
    return json::as_u64(*v).value_or(fallback);
}

std::string_view read_str_or(const json::Value& object, std::string_view field,
                             std::string_view fallback) {
    const json::Value* v = member(object, field);
    if (v != nullptr && v->is_string()) return v->get_ref<const std::string&>();
    // The caller's view is handed back as is, so its text must outlive the result too.
    return fallback;
}

bool read_bool_or(const json::Value& object, std::string_view field, bool fallback) {
    const json::Value* v = member(object, field);
    if (v != nullptr && v->is_boolean()) return v->get<bool>();
    return fallback;
}

}  // namespace qenc::widget
