// Registry declaration of the chart kind.

#include "widget/groups.hpp"
#include "widget/kinds/specs.hpp"
#include "widget/registry.hpp"

#include <array>

namespace qenc::widget {

namespace {

using widget::field;
using widget::FieldKind;

// min and max are unbounded here; the chart data check enforces the 32-bit range.
constexpr std::array kChartFields{
    field(FieldKind::IntList, "points", "single-series chart data points"),
    field(FieldKind::ChartSeries, "series", "fixed-capacity chart series objects"),
    field(FieldKind::Int, "min", "business value range lower bound").def_int(0),
    field(FieldKind::Int, "max", "business value range upper bound").def_int(100),
    field(FieldKind::Int, "grid_lines", "chart grid line count").ints(0, 32).def_int(0),
};

}  // namespace

// The range check in this table covers grid_lines alone: 32 passes and 33 does not. Neither points
// nor series is marked req(), so the table itself accepts a chart with no data. The group list
// holds THICKNESS_FIELDS but, unlike the button's, neither BG_OPACITY_FIELDS nor
// BORDER_SIDE_FIELDS.
widget::WidgetSpec chart_widget_spec() {
    // Designated initializers must follow the order in which WidgetSpec declares its members, so
    // entries can't be reordered here on their own.
    return widget::WidgetSpec{
        .fields = {kChartFields.begin(), kChartFields.end()},
        .name = "chart",
        .description = "Bounded single- or multi-series line chart.",
        .groups = {widget::COMMON_FIELDS, widget::LAYOUT_FIELDS, widget::VISIBILITY_FIELDS,
                   widget::FOREGROUND_FIELDS, widget::BACKGROUND_FIELDS, widget::BORDER_FIELDS,
                   widget::TEXT_FIELDS, widget::IMAGE_FIELDS, widget::THICKNESS_FIELDS,
                   widget::INTERACTION_FIELDS, widget::TEMPLATE_FIELDS},
        .composite = false,
        .events = true,
    };
}

}  // namespace qenc::widget
