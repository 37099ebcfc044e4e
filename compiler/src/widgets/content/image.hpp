#pragma once
// Images of the content widgets: the image entry (an "image" object) and
// the image pass that draws an object's "image" field over its widget.
//
// One image becomes exactly one blit command: blit_image_fit when the source
// is an SVG drawing or is fitted, scaled or rotated at run time, else
// blit_opaque or blit_alpha. Its runtime properties (scale, rotation, SVG
// morph and tint, a bound resource) are registered in the context.

#include <cstddef>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "scene/helpers/diagnostics.hpp"
#include "widget/dynamic/check.hpp"
#include "widgets/content/image_options.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::content {

// An "image" object: a radius warning when the radius styles nothing, its
// box decoration, its image, its text and its input events, in that order.
void lower_image_object(widgets::WidgetLowerContext& input);

// The object's image: `image_mode` for an image object (the image is
// required and a bind is checked), false for the plain image pass over
// another widget (nothing without an "image" key).
void lower_image(widgets::WidgetLowerContext& input, bool image_mode);

// The runtime-update checks of an image object: every finding is appended
// with the scene file attached; true when there was none.
bool register_image_object(const json::Value& object, std::size_t index, const helpers::SceneFile& file,
                           bool in_template, dynamic::SvgSource svg_source, helpers::Diagnostics& out);

// Appends the batch, in order, with the scene file attached to each.
void attach_path_to_diagnostics(std::vector<diagnostics::Diagnostic> batch, const helpers::SceneFile& file,
                                helpers::Diagnostics& out);

}  // namespace qenc::content
