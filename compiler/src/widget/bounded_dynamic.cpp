#include "widget/bounded_dynamic.hpp"

#include <initializer_list>

namespace qenc::widget {
namespace {

bool named(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (n == name) return true;
    }
    return false;
}

// Kinds that paint their own box, so a moved or resized area is repainted
// from the object itself. "round_rect" is not a registry kind but is accepted
// as one should a kind of that name be handed in.
bool is_fill_kind(std::string_view name) {
    return named(name, {"rect", "layer", "drawer", "container", "page_flow", "stackview", "round_rect"});
}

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
        return !in_template && name == "image" ? Svg : Unsupported;
    }
    if (field == "radius" || field == "opacity") {
        return fill ? OwnFill : Unsupported;
    }
    if (field == "rotation") {
        return !in_template || name == "image" ? Image : Unsupported;
    }
    if (field == "start_angle") {
        return !in_template && name == "arc" ? Supported : Unsupported;
    }
    return Unsupported;
}

}  // namespace qenc::widget
