// Registry declaration of the button kind.

#include "widget/groups.hpp"
#include "widget/kinds/specs.hpp"
#include "widget/registry.hpp"

#include <array>

namespace qenc::widget {

namespace {

using widget::field;
using widget::FieldKind;

// press_feedback and pressed_shadow carry no default on purpose: the lowering
// tells "absent" apart from an explicit value.
constexpr std::array kButtonFields{
    field(FieldKind::Path, "pressed_image", "pressed-state image path"),
    field(FieldKind::Path, "selected_image", "selected-state image path"),
    field(FieldKind::Path, "disabled_image", "disabled-state image path"),
    field(FieldKind::Bool, "checkable", "toggle selected state on click").def_bool(false),
    field(FieldKind::Bool, "press_feedback", "enable shape-aware press feedback; false disables automatic shading"),
    field(FieldKind::Int, "pressed_dim", "pressed background/image darkening, 0 unchanged to 255 black").ints(0, 255),
    field(FieldKind::Color, "pressed_color", "pressed background color, overriding automatic background darkening"),
    field(FieldKind::Bool, "pressed_shadow", "keep the static shadow while pressed (default true)"),
};

}  // namespace

widget::WidgetSpec button_widget_spec() {
    return widget::WidgetSpec{
        .fields = {kButtonFields.begin(), kButtonFields.end()},
        .name = "button",
        .description = "Clickable content surface that triggers declarative actions or application callbacks.",
        // TEXT sits before BG_OPACITY for this kind; exports follow this order.
        .groups = {widget::COMMON_FIELDS, widget::LAYOUT_FIELDS, widget::VISIBILITY_FIELDS,
                   widget::FOREGROUND_FIELDS, widget::BACKGROUND_FIELDS, widget::TEXT_FIELDS,
                   widget::BG_OPACITY_FIELDS, widget::BORDER_FIELDS, widget::BORDER_SIDE_FIELDS,
                   widget::IMAGE_FIELDS, widget::CHECKED_FIELDS, widget::INTERACTION_FIELDS,
                   widget::TEMPLATE_FIELDS},
        .composite = false,
        .events = true,
    };
}

}  // namespace qenc::widget
