/*
 * Checks the layout fields of a scene in two steps per object and reports problems without
 * changing the scene. check_field_values tests each layout field that is present against the
 * object's kind and the field's declared values; only an object that passes goes on to
 * check_requirements, which judges combinations of fields and the relation to the parent. That
 * second step can rely on the object's own fields, but not on those of the parent, which may have
 * failed its own check. check_layout_fields runs both and derives its result from the length of
 * the diagnostics list.
 */
#include "frontend/flow_layout/field_checks.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/flow_layout/object_keys.hpp"
#include "widget/groups.hpp"
#include "widget/registry.hpp"

namespace qenc::flow_layout {

namespace {

using widget::FieldKind;
using widget::FieldSpec;
using widget::WidgetSpec;

constexpr std::string_view kInvalidValue = "invalid compile-time layout value; check its declared type and range";
constexpr std::string_view kGeometryKeys[] = {"x", "y", "w", "h"};

// Whether `value` is of the field's declared kind, range and choices.
bool value_fits(const FieldSpec& spec, const json::Value& value) {
    switch (spec.kind) {
    case FieldKind::Bool:
        return value.is_boolean();
    case FieldKind::Int: {
        const std::optional<std::int64_t> v = json::as_i64(value);
        // Both bounds are inclusive, and a missing one leaves that side open.
        return v && (!spec.int_min || *v >= *spec.int_min) && (!spec.int_max || *v <= *spec.int_max);
    }
    case FieldKind::Enum:
        return value.is_string() && spec.choices &&
               std::ranges::find(*spec.choices, value.get_ref<const std::string&>()) != spec.choices->end();
    // A layout field declared with any other kind is refused whatever its value, so a new field
    // kind needs its own case here.
    default:
        return false;
    }
}

const FieldSpec& layout_field(std::string_view name) {
    const auto it = std::ranges::find(widget::LAYOUT_FIELDS, name, &FieldSpec::name);
    return *it;  // callers name fields of the group
}

// The field pass of one object; true when it reported a field.
bool check_field_values(const json::Value& object, std::size_t index, Diagnostics& diagnostics) {
    const json::Value* type_value = member(object, "type");
    // Without a textual "type" this stays empty; the support test below is then skipped and the
    // values alone are judged.
    std::optional<std::string_view> type;
    if (type_value != nullptr && type_value->is_string()) {
        type = widget::registered_kind_name(type_value->get_ref<const std::string&>());
    }
    const WidgetSpec* kind = type ? widget::kind_for(*type) : nullptr;

    bool reported = false;
    for (const FieldSpec& field : widget::LAYOUT_FIELDS) {
        const json::Value* value = member(object, field.name);
        if (value == nullptr) continue;
        // A type that has no spec counts as supporting no layout field. An unsupported field gets
        // this one report, and its value is not judged as well.
        if (type && (kind == nullptr || !widget_has_field(*kind, field))) {
            diagnostics.push_back(object_error("QENC-RS-UNSUPPORTED-FIELD", index, field.name,
                                               fmt::format("{} does not support layout field {}", *type, field.name)));
            reported = true;
        } else if (!value_fits(field, *value)) {
            layout_error(diagnostics, index, field.name, kInvalidValue);
            reported = true;
        }
    }
    return reported;
}

// The layout requirements of one object whose fields passed.
void check_requirements(const std::vector<json::Value>& objects, std::size_t index, Diagnostics& diagnostics) {
    const json::Value& object = objects[index];
    // An exempt object skips everything below, its checks as a container as well as those as a
    // child.
    if (is_layout_exempt(object)) return;

    if (is_flow_container(object) && member(object, kCompositeGeometryKey) != nullptr) {
        layout_error(diagnostics, index, "layout",
                     "an expanded composite owns its generated children; apply layout to an enclosing container");
    }
    // Only a wrap of true is tested, so an explicit false may stand beside any layout.
    if (is_true(object, "layout_wrap") && !string_is(object, "layout", "row") &&
        !string_is(object, "layout", "column")) {
        layout_error(diagnostics, index, "layout_wrap", "requires layout row or column");
    }
    const json::Value* columns = member(object, "grid_columns");
    if (string_is(object, "layout", "grid")) {
        const FieldSpec& spec = layout_field("grid_columns");
        // A value that is present has already passed the field step, so what this catches in
        // practice is a grid without a column count.
        if (columns == nullptr || !value_fits(spec, *columns)) {
            layout_error(diagnostics, index, "grid_columns",
                         fmt::format("grid layout requires an integer column count in {}..{}", spec.int_min.value_or(0),
                                     spec.int_max.value_or(0)));
        }
        // A grid aligns each child alone within its cell, where there is no second box to share
        // the free space with.
        if (parse_alignment(object, "align_main") == LayoutAlign::SpaceBetween) {
            layout_error(diagnostics, index, "align_main", "grid cells use start, center or end alignment");
        }
    } else if (columns != nullptr) {
        layout_error(diagnostics, index, "grid_columns", "requires layout grid");
    }

    const std::optional<std::int64_t> parent_index = read_int(object, "parent");
    const json::Value* parent = nullptr;
    // A parent of -1 or one past the end leaves `parent` null, and the object is then treated as
    // having no parent.
    if (parent_index && *parent_index >= 0 && static_cast<std::uint64_t>(*parent_index) < objects.size()) {
        parent = &objects[static_cast<std::size_t>(*parent_index)];
    }
    const bool grid_parent = parent != nullptr && string_is(*parent, "layout", "grid");

    if (member(object, "grid_column_span") != nullptr) {
        const std::optional<std::int64_t> span = read_int(object, "grid_column_span");
        const std::optional<std::int64_t> parent_columns =
            grid_parent ? read_int(*parent, "grid_columns") : std::nullopt;
        // The parent's count is read without its range check, so a grid parent that lacks a column
        // count makes any span on its children fail too. Under a parent with 3 columns, spans 1 to
        // 3 pass and 4 is reported.
        if (!parent_columns || !span || *span < 1 || *span > *parent_columns) {
            layout_error(diagnostics, index, "grid_column_span",
                         "requires a grid parent and a span within its column count");
        }
    }
    // An explicit grow of 0 is allowed in a grid, as it asks for nothing.
    if (grid_parent && read_int(object, "grow").value_or(0) >= 1) {
        layout_error(diagnostics, index, "grow",
                     "grid width comes from its column tracks; use a column span or width bounds");
    }
    if (parent != nullptr && is_flow_container(*parent)) {
        // The layout has to write fixed numbers into all four keys, which a key bound at run time
        // cannot take. Each dynamic key gets its own report, so one child can add up to four.
        for (const std::string_view key : kGeometryKeys) check_layout_alignment(object, index, key, diagnostics);
    }
}

}  // namespace

bool widget_has_field(const WidgetSpec& kind, const FieldSpec& field) { return kind.field(field.name) != nullptr; }

bool is_dynamic_key(const json::Value& object, std::string_view key) {
    const json::Value* declared = member(object, kDynamicKey);
    if (declared != nullptr && declared->is_object() && declared->contains(key)) return true;
    const json::Value* own = member(object, key);
    return own != nullptr && own->is_object();
}

bool check_layout_alignment(const json::Value& object, std::size_t index, std::string_view key,
                            Diagnostics& diagnostics) {
    if (!is_dynamic_key(object, key)) return false;
    diagnostics.push_back(object_error(
        "QENC-RS-LAYOUT-DYNAMIC", index, key,
        fmt::format("$.objects[{}].{}: explicit layout alignment conflicts with bounded dynamic geometry",
                    diagnostic_index(index), key)));
    return true;
}

bool check_layout_fields(const std::vector<json::Value>& objects, Diagnostics& diagnostics) {
    // Both steps only append to the list, so an unchanged length means no problem was found.
    // Problems that were there before the call do not affect the result.
    const std::size_t reported_before = diagnostics.size();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        if (!object.is_object() || object.contains("use")) continue;
        // One bad field ends the checks of this object, so that the same mistake is not reported
        // twice: a text in "grid_columns" of a grid would otherwise also fail the column
        // requirement.
        if (check_field_values(object, i, diagnostics)) continue;
        check_requirements(objects, i, diagnostics);
    }
    return diagnostics.size() == reported_before;
}

}  // namespace qenc::flow_layout
