// The property rows of one object, by its kind. Each step lists candidate
// rows under bind names; the context decides which exist (a bind name
// without a state slot gives no row).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/helpers/visibility.hpp"
#include "lowering/props/directory/directory.hpp"
#include "widget/kind_facts.hpp"
#include "widget/readers.hpp"

namespace qenc::props {
namespace {

using codegen::ObjProp;

// Held as signed 64-bit, like the two bounds below, so one bound type covers both the unsigned
// maximum and negative minima.
constexpr std::int64_t kU32Max = 4294967295;
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

// Codec, value type and storage of a row.
struct RowTypes {
    std::string_view codec;
    std::string_view value_type;
    std::string_view storage;
};
constexpr RowTypes kDirectI32{"direct", "i32", "i32"};
constexpr RowTypes kDirectU32{"direct", "u32", "u32"};
constexpr RowTypes kDirectColor{"direct", "color", "color"};
// The two bool types differ only in codec; rows of either kind below are given the bounds 0 and 1.
constexpr RowTypes kBool01{"bool_0_1", "bool", "i32"};
constexpr RowTypes kBool0100{"bool_0_100", "bool", "i32"};
constexpr RowTypes kText{"direct", "text", "text"};
constexpr RowTypes kResource{"direct", "resource", "resource"};
constexpr RowTypes kVisible{"direct", "bool", "visible"};

// Targets that take an authored bind away from the value: resolve_binds gives a value kind a
// generated value name when its target is one of these.
constexpr std::array<std::string_view, 4> kAuthoredTargets{"text", "color", "visible", "resource"};
// Each entry serves as a row name and, on a bound clock, as the bind name too.
constexpr std::array<std::string_view, 3> kClockHands{"hour_angle", "minute_angle", "second_angle"};

// Effect controls in row order with their maxima; the image set's maximum
// is the object's own count.
struct EffectControl {
    std::string_view name;
    // The -1 of image_set is a marker, not a bound: object_property_rows puts the size of
    // "image_sets" in its place.
    std::int64_t max;
};
constexpr std::array<EffectControl, 10> kEffectControls{{{"strength", 100},
                                                         {"softness", 100},
                                                         {"ripple", 100},
                                                         {"particles", 6},
                                                         {"depth", 100},
                                                         {"spacing", 100},
                                                         {"period_ms", 60000},
                                                         {"opacity", 255},
                                                         {"fg_color", kU32Max},
                                                         {"image_set", -1}}};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::ranges::find(set, value) != set.end();
}

// Generated bind names of one object, formatted into one reused buffer:
// a returned view lasts until the next call.
class GeneratedNames {
public:
    explicit GeneratedNames(std::size_t index) : index_(index) {}
    std::string_view object_field(std::string_view field) {
        buffer_.clear();
        fmt::format_to(std::back_inserter(buffer_), "__obj{}_{}", index_, field);
        // For index 3 and field "angle" this is "__obj3_angle". A caller that needs the name after
        // another call must copy it, as declared_field_rows does for the position bind.
        return buffer_;
    }
    std::string_view track() {
        buffer_.clear();
        fmt::format_to(std::back_inserter(buffer_), "__track{}", index_);
        return buffer_;
    }

private:
    std::size_t index_;
    std::string buffer_;
};

// Entries of an array member; 0 when absent or not an array.
std::int64_t array_size(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    return value != nullptr && value->is_array() ? static_cast<std::int64_t>(value->size()) : 0;
}

// The highest index of an array member, 0 when it has no entries.
std::int64_t last_index(const json::Value& object, std::string_view key) {
    // Three entries give 2. An empty or absent array would give -1, which the max lifts to 0, so
    // the upper bound never drops below the lower bound of 0.
    return std::max<std::int64_t>(array_size(object, key) - 1, 0);
}

bool has_key(const json::Value& object, std::string_view key) { return json::member(object, key) != nullptr; }

// A missing key and a value as_i64 can't read both come back as none, so callers need one fallback
// for the two.
std::optional<std::int64_t> integer_member(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    return value == nullptr ? std::nullopt : json::as_i64(*value);
}

// A scale factor in 16.16 fixed point, rounded half away from zero; `fallback`
// when the key is absent or not a number.
std::int64_t fixed_scale(const json::Value& object, std::string_view key, std::int64_t fallback) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr || !value->is_number()) return fallback;
    // Multiplying by 65536 moves the fraction into the low 16 bits: 0.5 becomes 32768 and 4.0
    // becomes 262144.
    return num::round_half_away<std::int64_t>(value->get<double>() * 65536.0);
}

// Either a true "scalable" or a numeric "scale" other than 1 is enough. A false "scalable" doesn't
// veto: with a scale of 1.5 the row is still offered, while a scale of 1.0 alone gives none.
bool has_scale_row(const json::Value& object) {
    if (const json::Value* scalable = json::member(object, "scalable");
        scalable != nullptr && scalable->is_boolean() && scalable->get<bool>()) {
        return true;
    }
    const json::Value* scale = json::member(object, "scale");
    return scale != nullptr && scale->is_number() &&
           std::fabs(scale->get<double>() - 1.0) > std::numeric_limits<double>::epsilon();
}

// Holds references only, so the context and the vector must outlive it. The vector is the one
// declared_field_rows appends to, which lets has() see those rows as well.
struct Rows {
    const context::DynamicLowerContext& ctx;
    std::vector<ObjProp>& out;

    void add(std::string_view property, std::string_view bind_name, const RowTypes& types, std::int64_t min,
             std::int64_t max) {
        push_property_row(ctx, out, property, bind_name, types.codec, types.value_type, types.storage, min, max);
    }
    // Asks what was really added, since a candidate offered through add() may have given no row.
    bool has(std::string_view property) const {
        return std::ranges::any_of(out, [&](const ObjProp& row) { return row.name == property; });
    }
};

// The bind's id and state slot, when it has both.
std::optional<std::pair<std::uint16_t, std::uint16_t>> bound(const context::DynamicLowerContext& ctx,
                                                             std::string_view name) {
    const auto slot = ctx.state_slots.find(name);
    if (slot == ctx.state_slots.end()) return std::nullopt;
    const auto id = ctx.bind_ids.find(name);
    if (id == ctx.bind_ids.end()) return std::nullopt;
    // The id comes first and the slot second; declared_field_rows relies on that order when it
    // fills bind and slot.
    return std::pair{id->second, slot->second};
}

// Rows of the object's bounded dynamic fields, added without the duplicate
// check; a movable object without a value row gets one for its position.
void declared_field_rows(const context::DynamicLowerContext& ctx, const json::Value& object,
                         GeneratedNames& names, std::vector<ObjProp>& rows) {
    const json::Value* declared = json::member(object, "__qen_dynamic");
    if (declared == nullptr || !declared->is_object() || declared->empty()) return;
    std::optional<std::string> position_bind;
    for (const auto& [field, declaration] : declared->items()) {
        // The view points into the shared buffer, so it holds for this pass of the loop only.
        const std::string_view bind_name = names.object_field(field);
        const auto ids = bound(ctx, bind_name);
        if (!ids) continue;
        const bool position = field == "x" || field == "y";
        ObjProp row;
        row.name = field;
        // The declaration may rename the row, but the bind name is still built from the field's
        // key, so a rename never changes which state is looked up.
        if (const std::string* property = json::string_member(declaration, "property")) row.name = *property;
        row.codec = position ? "direct" : "range_0_100";
        row.value_type = "i32";
        row.storage = "i32";
        // A missing or unreadable bound counts as 0 here; the field is kept rather than skipped.
        row.min_value = integer_member(declaration, "min").value_or(0);
        row.max_value = integer_member(declaration, "max").value_or(0);
        row.bind = ids->first;
        row.slot = ids->second;
        rows.push_back(std::move(row));
        // Copied because the next object_field call overwrites the buffer. The first of "x" and
        // "y" that has an id and a slot wins, in the map's iteration order.
        if (position && !position_bind) position_bind = std::string(bind_name);
    }
    if (!position_bind) return;
    // Matches on the row name, so a declared field renamed to "value" also stops the extra row.
    if (std::ranges::any_of(rows, [](const ObjProp& row) { return row.name == "value"; })) return;
    if (const auto ids = bound(ctx, *position_bind)) {
        // Shares id and slot with the position row, so both rows reach the same state, but it
        // spans the full signed 32-bit range instead of the declared min and max.
        rows.push_back(ObjProp{"value", "direct", "i32", "i32", kI32Min, kI32Max, ids->first, ids->second});
    }
}

// The authored bind names and what they drive.
struct BindNames {
    // Views of the authored bind point into the object's own strings, so the object must outlive
    // this struct. The value name is owned because it may be freshly formatted.
    std::optional<std::string_view> text;
    std::optional<std::string_view> color;
    std::optional<std::string_view> resource;
    std::optional<std::string_view> visibility;
    std::string value;
};

// Without a target, the object's kind and fields decide what the bind drives; with one, only the
// named property is set. An unlisted target such as "value" sets none of the four optional names
// and leaves the bind to the value.
BindNames resolve_binds(const json::Value& object, std::size_t index, std::string_view type, bool value_kind,
                        std::optional<std::string_view> bind, std::optional<std::string_view> target) {
    BindNames names;
    if (!target) {
        if (bind && !value_kind) {
            // Text wins over colour: an object with both "text" and "color" has only its text
            // bound. Value kinds skip this choice because their bind drives the value.
            if (json::string_member(object, "text") != nullptr) {
                names.text = bind;
            } else if (has_key(object, "bg_color") || has_key(object, "color") || has_key(object, "fill")) {
                names.color = bind;
            }
        }
        // An image whose bind already went to a colour keeps its resource unbound.
        if (bind && type == "image" && !names.color) names.resource = bind;
        names.visibility = helpers::container_visibility_bind(object, type);
    } else if (*target == "text") {
        names.text = bind;
    } else if (*target == "color") {
        names.color = bind;
    } else if (*target == "visible") {
        names.visibility = bind;
    } else if (*target == "resource") {
        names.resource = bind;
    }
    // The "__" prefix marks generated names, so such a bind is not taken as the value's own. For
    // object 3, bind "level" with no target gives "level"; with target "color" the value falls
    // back to "__obj3_value".
    const bool own_value = value_kind && bind && !bind->starts_with("__") && (!target || !one_of(kAuthoredTargets, *target));
    names.value = own_value ? std::string(*bind) : fmt::format("__obj{}_value", index);
    return names;
}

}  // namespace

// Candidates are offered in a fixed order: declared fields, kind-specific rows, the value,
// selection and checked states, authored binds, image extras, then visibility and enabled. The
// range comes last because it depends on which rows remain.
ObjectRows object_property_rows(const context::DynamicLowerContext& ctx, const json::Value& object,
                                std::size_t index, std::string_view type) {
    ObjectRows result;
    GeneratedNames names(index);
    Rows rows{ctx, result.rows};

    // Must come before the steps that inspect the rows, since the dropdown's erase and the final
    // range check also cover rows added here.
    declared_field_rows(ctx, object, names, result.rows);

    const widget::KindFacts& facts = widget::kind_facts(type);
    const bool value_kind = facts.value_row;
    const std::string* bind_text = json::string_member(object, "bind");
    const std::string* target_text = json::string_member(object, "bind_target");
    const std::optional<std::string_view> bind =
        bind_text != nullptr ? std::optional<std::string_view>(*bind_text) : std::nullopt;
    const std::optional<std::string_view> target =
        target_text != nullptr ? std::optional<std::string_view>(*target_text) : std::nullopt;
    const BindNames binds = resolve_binds(object, index, type, value_kind, bind, target);

    if (type == "clock") {
        // An empty target compares unequal to both literals, so a bound clock without a target
        // counts as authored. Only the bind's presence matters: the hands then use their fixed
        // names, not the bind's text.
        const bool authored = bind && target != "color" && target != "visible";
        for (const std::string_view hand : kClockHands) {
            rows.add(hand, authored ? hand : names.object_field(hand), kDirectI32, 0, 359);
        }
    }
    if (type == "needle") {
        // Unlike the clock, a bound needle uses the bind's own name for its angle.
        const bool authored = bind && (!target || *target == "value");
        rows.add("angle", authored ? *bind : names.object_field("angle"), kDirectI32, 0, 359);
    }
    if (facts.effect_controls) {
        for (const EffectControl& control : kEffectControls) {
            const bool color = control.name == "fg_color";
            const RowTypes types{"direct", color ? "color" : "u32", color ? "color" : "u32"};
            // This maximum is the count, not the last index: three image sets give 3.
            const std::int64_t max = control.name == "image_set" ? array_size(object, "image_sets") : control.max;
            rows.add(control.name, names.object_field(control.name), types, control.name == "period_ms" ? 100 : 0,
                     max);
        }
        // These rows use the same bind name as the value row below, so for a value kind both names
        // refer to one state.
        if (type == "carousel") rows.add("selected", binds.value, kDirectU32, 0, last_index(object, "icons"));
        if (type == "flip_card") rows.add("flipped", binds.value, kBool01, 0, 1);
    }

    if (value_kind) {
        RowTypes types{"direct", "i32", "i32"};
        std::int64_t min = kI32Min;
        std::int64_t max = kI32Max;
        // The fixed ranges are tested before facts.ranged, so for these kinds the object's "min"
        // and "max" don't shape the value row. A carousel with five icons gets 0 to 4.
        if (type == "effect" || type == "charging_orb") {
            min = 0;
            max = 100;
        } else if (type == "flip_card") {
            min = 0;
            max = 1;
        } else if (type == "carousel") {
            min = 0;
            max = last_index(object, "icons");
        } else if (facts.ranged) {
            // Only this branch changes the codec; the others keep "direct".
            types.codec = "range_0_100";
            min = widget::read_i64(object, type, "min");
            max = widget::read_i64(object, type, "max");
        }
        rows.add("value", binds.value, types, min, max);
    }

    // These kinds get no bound from their entries, whereas a dropdown with four items is limited
    // to 0 to 3.
    if (type == "list" || type == "wheel" || type == "message_list") {
        rows.add("selected", binds.value, kDirectU32, 0, kU32Max);
    } else if (type == "dropdown") {
        rows.add("selected", binds.value, kDirectU32, 0, last_index(object, "items"));
        // Has to follow the value step above. It removes declared value rows too, and so also
        // keeps a dropdown from getting a range at the end.
        std::erase_if(result.rows, [](const ObjProp& row) { return row.name == "value"; });
    } else if (type == "radio" || type == "checkbox") {
        rows.add("checked", binds.value, kBool01, 0, 1);
    } else if (type == "toggle") {
        rows.add("checked", binds.value, kBool0100, 0, 1);
        // Both colour rows name the same track bind, so they share one state.
        rows.add("color", names.track(), kDirectColor, 0, kU32Max);
        rows.add("track_color", names.track(), kDirectColor, 0, kU32Max);
    } else if (type == "button" && has_key(object, "selected_image")) {
        // The checked state has its own generated name here, leaving binds.value out of it.
        rows.add("checked", names.object_field("checked"), kBool01, 0, 1);
    }
    if (type == "effect" || type == "charging_orb") {
        rows.add("phase", names.object_field("phase"), kDirectU32, 0, 65535);
        rows.add("playing", names.object_field("playing"), kBool01, 0, 1);
    }
    // Reuses the bind name of "playing", so the two rows follow one state.
    if (type == "charging_orb") rows.add("charging", names.object_field("playing"), kBool01, 0, 1);

    if (binds.text) rows.add("text", *binds.text, kText, 0, kU32Max);
    if (binds.color) rows.add("color", *binds.color, kDirectColor, 0, kU32Max);
    if (binds.resource) rows.add("resource", *binds.resource, kResource, 0, kU32Max);

    if (type == "image") {
        if (has_key(object, "morph_to")) rows.add("morph", names.object_field("morph"), kDirectI32, 0, 100);
        if (has_key(object, "tint")) rows.add("tint", names.object_field("tint"), kDirectColor, 0, kU32Max);
        if (has_scale_row(object)) {
            // The fallbacks are 0.5 and 4.0 in 16.16 fixed point.
            rows.add("scale", names.object_field("scale"), kDirectU32, fixed_scale(object, "min_scale", 32768),
                     fixed_scale(object, "max_scale", 262144));
        }
        const json::Value* declared = json::member(object, "__qen_dynamic");
        // A declared rotation was already handled by declared_field_rows under this same bind
        // name, with its declared bounds, so it isn't offered again.
        const bool dynamic_rotation = declared != nullptr && declared->is_object() && has_key(*declared, "rotation");
        if (has_key(object, "rotation") && !dynamic_rotation) {
            rows.add("rotation", names.object_field("rotation"), kDirectI32, -32768, 32767);
        }
    }

    // The authored bind is offered ahead of the generated one, under the same row name.
    if (binds.visibility) rows.add("visible", *binds.visibility, kVisible, 0, 1);
    rows.add("visible", names.object_field("visible"), kVisible, 0, 1);
    rows.add("enabled", names.object_field("enabled"), kBool0100, 0, 1);

    if ((has_key(object, "min") || has_key(object, "max")) && rows.has("value")) {
        const std::int64_t min = widget::read_i64(object, type, "min");
        const std::int64_t max = widget::read_i64(object, type, "max");
        // 0 to 100 is the default and stays unset: "max" 50 with a minimum of 0 gives the range 0
        // to 50, while writing out 0 and 100 gives none.
        if (min != 0 || max != 100) result.range = codegen::RangeConfig{min, max};
    }
    return result;
}

}  // namespace qenc::props
