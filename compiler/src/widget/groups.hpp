#pragma once
// The shared field groups of the widget registry. Each group is a static,
// read-only list of fields that several kinds reference by span; a kind's
// field order is its groups' order, so the declared order inside a group is
// part of every export.

#include "widget/registry.hpp"

namespace qenc::widget {

// Groups referenced by most kinds.
extern const FieldGroup COMMON_FIELDS;      // type, parent, parent_name, x, y, w, h, name
extern const FieldGroup LAYOUT_FIELDS;      // size limits and auto-layout
extern const FieldGroup VISIBILITY_FIELDS;  // hidden
extern const FieldGroup FOREGROUND_FIELDS;  // fg_color, opacity
extern const FieldGroup BACKGROUND_FIELDS;  // fill, gradient, radius, hard shadow
extern const FieldGroup BG_OPACITY_FIELDS;  // bg_opacity
extern const FieldGroup BORDER_FIELDS;      // border and outline
extern const FieldGroup BORDER_SIDE_FIELDS; // border_side
extern const FieldGroup TEXT_FIELDS;        // text content, placement, fonts
extern const FieldGroup IMAGE_FIELDS;       // image source, encoding, fitting, scaling
extern const FieldGroup INTERACTION_FIELDS; // enabled state, binds, callbacks, events
extern const FieldGroup TEMPLATE_FIELDS;    // render templates

// Copies of FOREGROUND / BACKGROUND that differ in one default.
extern const FieldGroup LABEL_FOREGROUND_FIELDS;     // fg_color "#FFFFFF"
extern const FieldGroup TOGGLE_FOREGROUND_FIELDS;    // fg_color "#22c55e"
extern const FieldGroup TOGGLE_BACKGROUND_FIELDS;    // bg_color "#3f3f46"
extern const FieldGroup CHECKBOX_FOREGROUND_FIELDS;  // fg_color "#50B878"
extern const FieldGroup RADIO_FOREGROUND_FIELDS;     // fg_color "#55A0E8"

// COMMON without x and y (a message box is centred by the frontend).
extern const FieldGroup MSGBOX_COMMON_FIELDS;

// Small groups shared by a few kinds.
extern const FieldGroup CHECKED_FIELDS;
extern const FieldGroup SHAPE_FIELDS;
extern const FieldGroup VALUE_FIELDS;
extern const FieldGroup THICKNESS_FIELDS;
extern const FieldGroup KNOB_FIELDS;
extern const FieldGroup ARC_FIELDS;
extern const FieldGroup NEEDLE_FIELDS;
extern const FieldGroup SPINNER_FIELDS;
extern const FieldGroup ITEMS_FIELDS;
extern const FieldGroup ROW_TEMPLATE_FIELDS;
extern const FieldGroup SCROLL_SNAPSHOT_FIELDS;
extern const FieldGroup WHEEL_FIELDS;
extern const FieldGroup GRID_CELL_FIELDS;
extern const FieldGroup MESSAGE_ROW_TEMPLATE_FIELDS;
extern const FieldGroup MESSAGE_STYLE_FIELDS;

}  // namespace qenc::widget
