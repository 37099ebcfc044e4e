#pragma once
// Registry declarations of the kinds whose own fields live with their
// lowerers. Each builder returns a complete WidgetSpec (own fields, name,
// description, groups, flags); widget::build_registry calls each once.

#include "widget/registry.hpp"

namespace qenc::content {
widget::WidgetSpec button_widget_spec();
}  // namespace qenc::content

namespace qenc::chart {
widget::WidgetSpec chart_widget_spec();
}  // namespace qenc::chart

namespace qenc::widgets {
widget::WidgetSpec clock_widget_spec();
widget::WidgetSpec message_list_widget_spec();
widget::WidgetSpec page_flow_widget_spec();
widget::WidgetSpec stackview_widget_spec();
widget::WidgetSpec tabview_widget_spec();
widget::WidgetSpec dropdown_widget_spec();
widget::WidgetSpec msgbox_widget_spec();
widget::WidgetSpec table_widget_spec();
widget::WidgetSpec keyboard_widget_spec();
widget::WidgetSpec effect_widget_spec();
widget::WidgetSpec charging_orb_widget_spec();
widget::WidgetSpec carousel_widget_spec();
widget::WidgetSpec flip_card_widget_spec();
}  // namespace qenc::widgets

namespace qenc::glass {
widget::WidgetSpec glass_widget_spec();
}  // namespace qenc::glass
