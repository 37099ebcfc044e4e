#pragma once
// Checks on the fields an object declares as runtime-updated under
// "__qen_dynamic": every declared field must be one that the kind can update
// at run time in the object's context (scene or render template), and a
// moving shape must not be nested with another moving object. Findings are
// errors returned to the caller, which attaches the scene file.

#include <cstdint>
#include <span>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "widget/bounded_dynamic.hpp"
#include "widget/registry.hpp"

namespace qenc::dynamic {

// What the caller knows about an image object's source. The lowering driver
// runs before sources are opened and passes Undetermined, which allows a
// size declaration; the image registration passes what it found.
enum class SvgSource : std::uint8_t {
    NotSvg = 0,
    Svg = 1,
    Undetermined = 2,
};

constexpr SvgSource svg_source_of(bool is_svg) noexcept { return is_svg ? SvgSource::Svg : SvgSource::NotSvg; }

// One error per declared field (in ascending key order) that the kind cannot
// update in this context, and one per template member whose declaration names
// a "property" other than the field; empty when nothing is declared.
std::vector<diagnostics::Diagnostic> check_dynamic_object(const widget::WidgetSpec& kind, const json::Value& object,
                                                          std::uint32_t index, bool in_template,
                                                          SvgSource svg_source);

// For a shape that declares a bounded x (or else y) outside templates: an
// error when another non-template object with a bounded x or y is its
// ancestor or descendant. At most one diagnostic. `template_members` holds
// one flag per object; missing flags count as false.
std::vector<diagnostics::Diagnostic> check_shape_moving_level(const widget::WidgetSpec& kind,
                                                              std::span<const json::Value> objects,
                                                              std::uint32_t index,
                                                              const std::vector<bool>& template_members);

}  // namespace qenc::dynamic

namespace qenc::props {

// Advice attached to a failed declaration: the bounded fields the kind does
// offer in this context, how to satisfy a fill requirement, and the shape rule.
std::vector<diagnostics::Suggestion> bounded_dynamic_suggestions(const widget::WidgetSpec& kind, bool in_template,
                                                                 const json::Value& object,
                                                                 widget::DynamicSupport failed);

}  // namespace qenc::props
