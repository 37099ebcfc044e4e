#pragma once
// Text of the content widgets: a label's text (static lines, or a runtime
// text its bind rewrites), the object-text pass that draws any object's
// "text" as a label, and the check that a static multi-line text fits.

#include <cstddef>
#include <string>

#include "json/json.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::content {

// The text of `input.object` (a label, or a copy standing in for one).
void lower_label(widgets::WidgetLowerContext& input);

// The object-text pass: the object's "text", if any, drawn as a label.
void lower_object_text(widgets::WidgetLowerContext& input);

// A font pack that was requested but never built: the driver's fault,
// reported as an error "QENC-RS-LABEL-FONT" on the object's font so that
// the build stops instead of showing the object without its text.
void push_unbuilt_font(widgets::WidgetLowerContext& input, std::string message);

// False after appending an error when a static text cannot be laid out.
bool check_static_text_layout(const json::Value& object, std::size_t index, const helpers::SceneFile& file,
                              bool text_bound, helpers::Diagnostics& out);

}  // namespace qenc::content
