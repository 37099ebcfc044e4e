// Registry declaration of the message list kind.

#include "widget/groups.hpp"
#include "widget/kinds/spec_helpers.hpp"
#include "widget/kinds/specs.hpp"
#include "widget/registry.hpp"

#include <array>

namespace qenc::widget {

namespace {

using widget::field;
using widget::FieldKind;

// The bubble colours and metrics come from the message style group; these are
// the viewport's own settings. The interaction state copies follow them.
constexpr std::array kMessageListFields{
    field(FieldKind::Identifier, "callback", "app callback name"),
    field(FieldKind::Path, "font", "per-object TTF/OTF override"),
    field(FieldKind::Int, "font_size", "per-object font pixel size").ints(1, 255),
    field(FieldKind::String, "font_charset", "glyphs available to runtime-bound message text"),
    field(FieldKind::Bool, "scroll_snapshot",
          "cache two viewport frames while scrolling; falls back to live rendering when memory is unavailable")
        .def_bool(true),
    field(FieldKind::Int, "item_height",
          "minimum message row height; 0 or omitted uses 2 * bubble_padding_y + message_gap + 1")
        .ints(0, 65535)
        .def_int(0),
};

}  // namespace

widget::WidgetSpec message_list_widget_spec() {
    return widget::WidgetSpec{
        .fields = with_interaction_state(kMessageListFields),
        .name = "message_list",
        .description = "Virtualized conversation viewport with incoming and outgoing bubbles.",
        .groups = {widget::COMMON_FIELDS, widget::VISIBILITY_FIELDS, widget::MESSAGE_ROW_TEMPLATE_FIELDS,
                   widget::MESSAGE_STYLE_FIELDS},
        // Expanded by the frontend, yet the remaining object is still lowered.
        .composite = true,
        .events = true,
    };
}

}  // namespace qenc::widget
