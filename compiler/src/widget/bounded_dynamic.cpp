/*
 * Classifies whether a widget field can be updated at run time and what the object must then
 * provide. The decision uses only the kind, the field name and the template context; whether an
 * object meets the requirement is left to the caller.
 */
#include "widget/bounded_dynamic.hpp"

namespace qenc::widget {
namespace {

// "round_rect" is not a registry kind but is accepted as one that paints its
// own box should a kind of that name be handed in.
bool is_fill_kind(std::string_view name) { return kind_facts(name).own_fill || name == "round_rect"; }

}  // namespace

std::string_view requirement_word(DynamicSupport support) noexcept {
    switch (support) {
        case DynamicSupport::Unsupported: return "unsupported";
        case DynamicSupport::Supported: return "supported";
        case DynamicSupport::OwnFill: return "own_fill";
        case DynamicSupport::Image: return "image";
        case DynamicSupport::Svg: return "svg";
    }
    return "unsupported";
}

// The order of the tests matters: shape is settled by name before composite and procedural kinds
// are turned away as a group. A field name matched by no branch is unsupported.
DynamicSupport bounded_dynamic_support(const WidgetSpec& kind, std::string_view field, bool in_template) {
    using enum DynamicSupport;
    const std::string_view name = kind.name;

    if (name == "shape") {
        return !in_template && (field == "x" || field == "y") ? Supported : Unsupported;
    }
    if (kind.composite || kind.facts().procedural) {
        return Unsupported;
    }

    const bool fill = is_fill_kind(name);
    if (field == "x" || field == "y") {
        if (!in_template) return Supported;
        return fill ? OwnFill : Unsupported;
    }
    if (field == "w" || field == "h") {
        if (fill) return OwnFill;
        // A kind without its own fill can resize only if it is an image outside a template.
        return !in_template && name == "image" ? Svg : Unsupported;
    }
    if (field == "radius" || field == "opacity") {
        return fill ? OwnFill : Unsupported;
    }
    if (field == "rotation") {
        // Outside templates any kind that gets this far may rotate if it carries an image; inside
        // one, only the image kind may.
        return !in_template || name == "image" ? Image : Unsupported;
    }
    if (field == "start_angle") {
        return !in_template && name == "arc" ? Supported : Unsupported;
    }
    return Unsupported;
}

}  // namespace qenc::widget
