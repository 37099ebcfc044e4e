// Phase 1 checks: object combinations the runtime cannot honour, rejected
// before any font is built. Every object is checked in full; the caller
// gates on the whole list.

#include <array>
#include <string>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/helpers/fields.hpp"
#include "scene/lower/state.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/dynamic/check.hpp"
#include "widget/registry.hpp"

namespace qenc::lower {

namespace {

using diagnostics::Diagnostic;
using helpers::Diagnostics;

// The fields whose runtime binding would move or resize a decoration, in
// the order they are reported.
constexpr std::array<std::string_view, 5> kGeometryFields{"w", "h", "radius", "x", "y"};

// Scene controls that a recycled row template cannot carry, in report order.
constexpr std::array<std::string_view, 9> kTemplateControls{
    "clip_children", "pressed_image", "selected_image", "disabled_image", "press_feedback",
    "pressed_dim",   "pressed_color", "pressed_shadow", "series",
};

// Tests only whether the lookup finds a binding spec for the field; the spec itself is dropped,
// since the checks below reject on presence alone.
bool runtime_bound(const json::Value& object, std::string_view field) {
    return props::dynamic_field_spec(object, field).has_value();
}

bool theme_bound(const json::Value& object, std::string_view field) {
    return props::theme_reference(object, field).has_value();
}

// Gives the JSON path a diagnostic points at: index 3 and field "radius" become
// "$.objects[3].radius".
std::string field_path(std::size_t index, std::string_view field) {
    return fmt::format("$.objects[{}].{}", index, field);
}

// An error located by its path alone, as the checks that concern a value
// rather than a property report.
void push_at_path(Diagnostics& out, std::string_view code, std::string message, std::string path,
                  const helpers::SceneFile& file) {
    // Unlike push_object_diagnostic, this takes no object index or property name, so the path is
    // the only position inside the scene that the entry receives.
    out.push_back(helpers::attach_file(Diagnostic::error_with(code, std::move(message)).at_path(path), file));
}

// Moving a position is harmless outside templates: the scene moves its
// groups as a whole. Inside a recycled row every field counts.
bool geometry_counts(std::string_view field, bool in_template) {
    // For a scene object, bound x or y passes while bound w, h or radius counts; with in_template
    // true, all five fields count.
    return in_template || (field != "x" && field != "y");
}

void check_template_controls(const json::Value& object, std::size_t index, Diagnostics& out,
                             const helpers::SceneFile& file) {
    // The loop does not stop at the first hit: an object with both pressed_dim and series gets two
    // errors, in the order of the table.
    for (const std::string_view key : kTemplateControls) {
        const json::Value* value = json::member(object, key);
        if (value == nullptr) continue;
        // A literal false asks for no clipping, so it is let through. True, or a value that is not
        // a boolean, is still reported, as is the mere presence of each other key.
        if (key == "clip_children" && value->is_boolean() && !value->get<bool>()) continue;
        helpers::push_object_diagnostic(
            Diagnostic::error_with("QENC-RS-TEMPLATE-CONTROL",
                                   fmt::format("{} requires a scene control outside a recycled row template", key)),
            field_path(index, key), key, {index, out, file});
    }
}

void check_background_opacity(const json::Value& object, std::size_t index, Diagnostics& out,
                              const helpers::SceneFile& file) {
    // A value above 255 clamps to opaque, as everywhere else it is read.
    const json::Value* bg = json::member(object, "bg_opacity");
    // A value that does not read as an unsigned integer is passed over here without a report. With
    // bg_opacity 128 the check goes on to look at opacity; with 255 or 300 it ends here.
    if (bg == nullptr || !json::as_u64(*bg) || helpers::read_bg_opacity(object) == 255) return;
    if (!runtime_bound(object, "opacity")) return;
    push_at_path(out, "QENC-RS-BACKGROUND-OPACITY",
                 "bg_opacity below 255 requires literal opacity; animate a separate background instead",
                 field_path(index, "bg_opacity"), file);
}

// For a scene object with border_side "top", a literal radius of 8 and runtime-bound w and x, this
// adds two errors, one for radius and one for w. Inside a template the bound x adds a third.
void check_partial_border(const json::Value& object, std::size_t index, bool in_template, Diagnostics& out,
                          const helpers::SceneFile& file) {
    const std::string* side = json::string_member(object, "border_side");
    // A missing or non-string border_side leaves through the same exit as "all" and "none", so
    // what follows sees only a string naming something else.
    if (side == nullptr || *side == "all" || *side == "none") return;

    const json::Value* radius = json::member(object, "radius");
    // The comparison is between optionals: a radius that does not read as an integer gives an
    // empty one, which differs from 0 and is rejected as well. Leaving radius out is accepted.
    if (radius != nullptr && json::as_i64(*radius) != std::optional<std::int64_t>(0)) {
        helpers::push_object_diagnostic(
            Diagnostic::error("QENC-RS-BORDER-SIDE",
                              "partial borders require radius: 0; use border_side: all for rounded borders"),
            field_path(index, "radius"), "radius", {index, out, file});
    }
    // Radius is in this list too, so a radius that is both nonzero and runtime-bound is reported
    // twice, with different messages.
    for (const std::string_view field : kGeometryFields) {
        if (!geometry_counts(field, in_template) || !runtime_bound(object, field)) continue;
        helpers::push_object_diagnostic(
            Diagnostic::error_with("QENC-RS-BORDER-SIDE",
                                   fmt::format("partial borders require literal {}; move the scene group or whole "
                                               "template instance instead",
                                               field)),
            field_path(index, field), field, {index, out, file});
    }
    // Applies to template members only; a scene object may keep a theme-bound border_color on a
    // partial border.
    if (in_template && theme_bound(object, "border_color")) {
        push_at_path(out, "QENC-RS-TEMPLATE-THEME",
                     "template partial borders require a literal color or static theme token",
                     field_path(index, "border_color"), file);
    }
}

void check_decoration_geometry(const json::Value& object, std::size_t index, bool in_template, Diagnostics& out,
                               const helpers::SceneFile& file) {
    // Either decoration is enough to require literal geometry; an object with neither may bind all
    // five fields as far as this check goes.
    if (!helpers::has_shadow_keys(object) && !helpers::has_outline(object)) return;
    for (const std::string_view field : kGeometryFields) {
        if (!geometry_counts(field, in_template) || !runtime_bound(object, field)) continue;
        push_at_path(out, "QENC-RS-DECORATION-GEOMETRY",
                     fmt::format("static outline/shadow requires literal {}; move a scene parent or the whole "
                                 "template instance instead",
                                 field),
                     field_path(index, field), file);
    }
}

// Looks at the colour keys alone, without asking whether the object has an outline or shadow; the
// caller runs it for template members only.
void check_template_decoration_colors(const json::Value& object, std::size_t index, Diagnostics& out,
                                      const helpers::SceneFile& file) {
    for (const std::string_view field : {std::string_view("outline_color"), std::string_view("shadow_color")}) {
        if (!theme_bound(object, field)) continue;
        push_at_path(out, "QENC-RS-TEMPLATE-THEME", "template decorations require a static color or static theme token",
                     field_path(index, field), file);
    }
}

// Takes the list by value so that each diagnostic can be moved out of it; the order in which the
// checks found them is kept.
void append_with_file(Diagnostics& out, std::vector<Diagnostic> found, const helpers::SceneFile& file) {
    for (Diagnostic& d : found) out.push_back(helpers::attach_file(std::move(d), file));
}

}  // namespace

// Errors come out grouped by object in index order, and within one object in the order of the
// calls below. An empty result means nothing was found.
helpers::Diagnostics pre_lowering_checks(std::span<const json::Value> objects, const helpers::StaticVisibility& keys,
                                         const helpers::SceneFile& file) {
    helpers::Diagnostics out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        // The key tables may be shorter than the object list: an object past their end counts as
        // neither hidden nor in a template, and the size test keeps the lookup in range.
        if (i < keys.statically_hidden.size() && keys.statically_hidden[i]) continue;
        if (!object.is_object() || object.empty()) continue;
        const std::string* type = json::string_member(object, "type");
        if (type == nullptr) continue;
        const widget::WidgetSpec* kind = widget::kind_for(*type);
        // An unknown type is passed over without a diagnostic here; lower_object reports a type
        // that neither the widget dispatch nor the container path accepts.
        if (kind == nullptr) continue;
        const bool in_template = i < keys.in_template.size() && keys.in_template[i];

        if (in_template) check_template_controls(object, i, out, file);
        check_background_opacity(object, i, out, file);
        check_partial_border(object, i, in_template, out, file);
        check_decoration_geometry(object, i, in_template, out, file);
        if (in_template) check_template_decoration_colors(object, i, out, file);
        // An index too large for 32 bits becomes the largest 32-bit value instead of wrapping
        // round to a low index that belongs to another object.
        const auto index = num::saturating_cast<std::uint32_t>(i);
        append_with_file(out, dynamic::check_dynamic_object(*kind, object, index, in_template,
                                                            dynamic::SvgSource::Undetermined),
                         file);
        // This check gets the whole object list and the template flags besides the index, where
        // the ones above get a single object.
        append_with_file(out, dynamic::check_shape_moving_level(*kind, objects, index, keys.in_template), file);
    }
    return out;
}

}  // namespace qenc::lower
