#pragma once
// Registry declarations of the kinds with fields of their own beyond the
// shared groups. Each builder returns a complete WidgetSpec (own fields,
// name, description, groups, flags); widget::build_registry calls each once.

#include "widget/registry.hpp"

namespace qenc::widget {

WidgetSpec button_widget_spec();
WidgetSpec chart_widget_spec();
WidgetSpec clock_widget_spec();
WidgetSpec message_list_widget_spec();
WidgetSpec page_flow_widget_spec();
WidgetSpec stackview_widget_spec();
WidgetSpec tabview_widget_spec();
WidgetSpec dropdown_widget_spec();
WidgetSpec msgbox_widget_spec();
WidgetSpec table_widget_spec();
WidgetSpec keyboard_widget_spec();
WidgetSpec effect_widget_spec();
WidgetSpec charging_orb_widget_spec();
WidgetSpec carousel_widget_spec();
WidgetSpec flip_card_widget_spec();
WidgetSpec glass_widget_spec();

}  // namespace qenc::widget
