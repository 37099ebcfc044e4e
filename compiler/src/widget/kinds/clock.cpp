// Registry declaration of the clock kind.

#include "widget/groups.hpp"
#include "widget/kinds/specs.hpp"
#include "widget/registry.hpp"

#include <array>

namespace qenc::widget {

namespace {

using widget::field;
using widget::FieldKind;

// Each angle runs from 0 to 359, so a full turn has to be written as 0; 360 is out of range. The
// hands are separate rows, so setting minute_angle does not move the hour hand through this table.
// The four colours carry no default, which leaves an omitted one absent instead of giving it a
// value here.
constexpr std::array kClockFields{
    field(FieldKind::Int, "hour_angle", "hour-hand angle").ints(0, 359).def_int(0),
    field(FieldKind::Int, "minute_angle", "minute-hand angle").ints(0, 359).def_int(0),
    field(FieldKind::Int, "second_angle", "second-hand angle").ints(0, 359).def_int(0),
    field(FieldKind::Color, "hour_color", "hour-hand color"),
    field(FieldKind::Color, "minute_color", "minute-hand color"),
    field(FieldKind::Color, "second_color", "second-hand color"),
    field(FieldKind::Color, "tick_color", "hour tick color"),
    field(FieldKind::Int, "hand_thickness", "base hand thickness").ints(0, 65535).def_int(0),
};

}  // namespace

// No row of the clock is marked dyn(), and the group order matters because exports follow it.
widget::WidgetSpec clock_widget_spec() {
    return widget::WidgetSpec{
        .fields = {kClockFields.begin(), kClockFields.end()},
        .name = "clock",
        .description = "Analog clock face with independently configurable hands and ticks.",
        .groups = {widget::COMMON_FIELDS, widget::LAYOUT_FIELDS, widget::VISIBILITY_FIELDS,
                   widget::FOREGROUND_FIELDS, widget::BACKGROUND_FIELDS, widget::BORDER_FIELDS,
                   widget::TEXT_FIELDS, widget::IMAGE_FIELDS, widget::INTERACTION_FIELDS,
                   widget::TEMPLATE_FIELDS},
        .composite = false,
        .events = true,
    };
}

}  // namespace qenc::widget
