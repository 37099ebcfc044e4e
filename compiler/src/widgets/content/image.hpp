#pragma once
// Images of the content widgets: the image entry (an "image" object) and
// the image pass that draws an object's "image" field over its widget.

#include "widgets/mod/lower.hpp"

namespace qenc::content {

// An "image" object: its box decoration, then its image.
void lower_image_object(widgets::WidgetLowerContext& input);

// The object's image: `image_mode` for an image object, false for the plain
// image pass over another widget.
void lower_image(widgets::WidgetLowerContext& input, bool image_mode);

}  // namespace qenc::content
