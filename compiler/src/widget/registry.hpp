#pragma once
// The widget registry: every widget kind a scene object may name in "type",
// with its fields (value kinds, bounds, defaults, choices, documentation,
// flags). Static data, built once per process and then only read.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "widget/kind_facts.hpp"

namespace qenc::widget {

// Value kind of a field; the numeric order is part of the schema.
enum class FieldKind : std::uint8_t {
    Bool = 0,
    Color = 1,
    Enum = 2,
    Identifier = 3,
    Int = 4,
    IntList = 5,
    Number = 6,
    NumberList = 7,
    Path = 8,
    String = 9,
    StringList = 10,
    StringMatrix = 11,
    ActionList = 12,
    ChartSeries = 13,
};

// The schema's word for a kind: "bool", "color", "enum", ...
std::string_view field_kind_name(FieldKind kind) noexcept;

struct FieldDefault {
    enum class Tag : std::uint8_t { None = 0, Boolean = 1, Integer = 2, Float = 3, String = 4 };
    Tag tag = Tag::None;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0.0;
    std::string_view string;

    static constexpr FieldDefault none() { return {}; }
    static constexpr FieldDefault of_bool(bool v) { return {Tag::Boolean, v, 0, 0.0, {}}; }
    static constexpr FieldDefault of_int(std::int64_t v) { return {Tag::Integer, false, v, 0.0, {}}; }
    static constexpr FieldDefault of_float(double v) { return {Tag::Float, false, 0, v, {}}; }
    static constexpr FieldDefault of_str(std::string_view v) { return {Tag::String, false, 0, 0.0, v}; }
};

struct FieldSpec {
    std::optional<std::int64_t> int_min;
    std::optional<std::int64_t> int_max;
    std::optional<double> float_min;
    std::optional<double> float_max;
    FieldDefault default_value;
    std::string_view name;
    std::string_view doc;
    std::optional<std::span<const std::string_view>> choices;
    bool required = false;
    bool dynamic = false;
    FieldKind kind = FieldKind::String;

    // Declaration helpers, so that a table row reads like the layout:
    //   field(FieldKind::Int, "parent", "doc").ints(-1, 65534).def_int(-1).req()
    constexpr FieldSpec ints(std::int64_t lo, std::int64_t hi) const {
        FieldSpec f = *this;
        f.int_min = lo;
        f.int_max = hi;
        return f;
    }
    constexpr FieldSpec floats(double lo, double hi) const {
        FieldSpec f = *this;
        f.float_min = lo;
        f.float_max = hi;
        return f;
    }
    constexpr FieldSpec def_bool(bool v) const { return with_default(FieldDefault::of_bool(v)); }
    constexpr FieldSpec def_int(std::int64_t v) const { return with_default(FieldDefault::of_int(v)); }
    constexpr FieldSpec def_float(double v) const { return with_default(FieldDefault::of_float(v)); }
    constexpr FieldSpec def_str(std::string_view v) const { return with_default(FieldDefault::of_str(v)); }
    constexpr FieldSpec one_of(std::span<const std::string_view> words) const {
        FieldSpec f = *this;
        f.choices = words;
        return f;
    }
    constexpr FieldSpec req() const {
        FieldSpec f = *this;
        f.required = true;
        return f;
    }
    constexpr FieldSpec dyn() const {
        FieldSpec f = *this;
        f.dynamic = true;
        return f;
    }

    // The field's schema entry as declared: "type", "doc" and, when set,
    // "choices", "default", "dynamic", "maximum", "minimum", "required".
    // Defined with the schema export (schema/widget_schema.cpp).
    nlohmann::json to_json() const;

private:
    constexpr FieldSpec with_default(FieldDefault d) const {
        FieldSpec f = *this;
        f.default_value = d;
        return f;
    }
};

constexpr FieldSpec field(FieldKind kind, std::string_view name, std::string_view doc) {
    FieldSpec f;
    f.kind = kind;
    f.name = name;
    f.doc = doc;
    return f;
}

// A shared, static list of fields that several kinds reference.
using FieldGroup = std::span<const FieldSpec>;

struct WidgetSpec;

// A kind's fields by name, built on the kind's first lookup and kept with
// it: the frontend and the lint look up every field of every object. The
// first lookup may come from several threads at once; one build wins and
// the others are dropped. A copy starts unbuilt, since the index points
// into the fields of the kind it was built for.
class FieldIndex {
public:
    FieldIndex() = default;
    FieldIndex(const FieldIndex&) noexcept {}
    FieldIndex& operator=(const FieldIndex&) noexcept;
    ~FieldIndex();

private:
    friend struct WidgetSpec;
    struct Built;
    const Built& get(const WidgetSpec& kind) const;

    mutable std::atomic<const Built*> built_{nullptr};
};

// Kinds are filled in before their first lookup and not changed after it.
struct WidgetSpec {
    std::vector<FieldSpec> fields;  // the kind's own fields, in declared order
    std::string_view name;
    std::string_view description;
    std::vector<FieldGroup> groups;  // shared groups, in order
    bool composite = false;
    bool events = false;

    // Groups in order, each group's fields in order, then the own fields; a
    // name already taken by an earlier field is skipped.
    std::vector<const FieldSpec*> all_fields() const;
    // all_fields keyed by name, in ascending byte order.
    const std::map<std::string_view, const FieldSpec*>& field_map() const;
    // The field of all_fields named `name`, or nullptr; constant time.
    const FieldSpec* field(std::string_view name) const;
    // The facts of the kind this spec is named after (kind_facts(name)).
    const KindFacts& facts() const noexcept { return kind_facts(name); }
    // "composite", or else the schema class of its facts: "value", "data",
    // "boolean", "structural", "content", "visual" or "widget".
    std::string_view schema_kind() const;
    // The kind's entry of the widget schema ("events", "fields", "kind").
    // Defined with the schema export (schema/widget_schema.cpp).
    nlohmann::json to_json() const;

    // Filled by the first lookup; not part of the declaration.
    FieldIndex field_index;
};

// The 34 kinds in registry order, built on first use.
const std::vector<WidgetSpec>& registry();
std::vector<WidgetSpec> build_registry();

// The first kind named exactly `type`, or nullptr; constant time.
const WidgetSpec* kind_for(std::string_view type);

// The registered kind that an object type is looked up and named as: the
// rectangle aliases "rectangle", "fill_rect" and "round_rect" are "rect";
// any other type is itself.
std::string_view registered_kind_name(std::string_view type);

// The field of the first kind named exactly `type`, or nullptr; constant time.
const FieldSpec* field_for(std::string_view type, std::string_view field_name);

}  // namespace qenc::widget
