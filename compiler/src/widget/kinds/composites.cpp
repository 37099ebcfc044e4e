// Registry declarations of the composite kinds that the frontend expands
// into plain widgets: table, message box, tab view, dropdown and keyboard.
// Only the table lacks the interaction state copies.

#include "widget/groups.hpp"
#include "widget/kinds/spec_helpers.hpp"
#include "widget/kinds/specs.hpp"
#include "widget/registry.hpp"

#include <array>
#include <string_view>

namespace qenc::widget {

namespace {

using widget::field;
using widget::FieldKind;

// Backs the tab view's axis. The kinds in pages.cpp use a list of their own with the same two
// words, so a new axis has to be added in both places.
constexpr std::array<std::string_view, 2> kAxisChoices{"horizontal", "vertical"};
// The dropdown's default "down" is spelled again in def_str, so renaming a choice here means
// changing that string too.
constexpr std::array<std::string_view, 2> kOpenDirectionChoices{"down", "up"};

// The table kind takes just the common group, so its styling rows, such as bg_color, radius and
// font, are declared here instead of coming from the shared style groups. Both columns and rows
// are required, while col_widths may be left out. A row_height of 0 is rejected by the range, and
// an omitted one becomes 44. Only bg_color and radius are marked dyn(), so the cell text and
// labels are fixed as far as this table goes.
constexpr std::array kTableFields{
    field(FieldKind::Color, "bg_color", "table background").dyn(),
    field(FieldKind::Color, "fg_color", "table text color"),
    field(FieldKind::Int, "radius", "corner radius").ints(0, 65535).def_int(0).dyn(),
    field(FieldKind::Path, "font", "per-object TTF/OTF override"),
    field(FieldKind::Int, "font_size", "per-object font pixel size").ints(1, 255),
    field(FieldKind::StringList, "columns", "column labels").req(),
    field(FieldKind::StringMatrix, "rows", "cell rows").req(),
    field(FieldKind::NumberList, "col_widths", "relative column widths"),
    field(FieldKind::Int, "row_height", "row height").ints(1, 65535).def_int(44),
    field(FieldKind::Color, "header_color", "header fill color"),
    field(FieldKind::Color, "grid_color", "grid line color"),
};

// A message box starts hidden: it is shown by an action.
constexpr std::array kMsgboxFields{
    field(FieldKind::String, "title", "dialog title"),
    field(FieldKind::String, "text", "dialog body").dyn(),
    field(FieldKind::StringList, "buttons", "button labels").req(),
    field(FieldKind::Identifier, "callback", "button press callback"),
    field(FieldKind::Color, "bg_color", "dialog background").dyn(),
    field(FieldKind::Color, "fg_color", "dialog text color"),
    field(FieldKind::Color, "button_color", "button fill color"),
    field(FieldKind::Int, "radius", "corner radius").ints(0, 65535).def_int(0).dyn(),
    field(FieldKind::Path, "font", "per-object TTF/OTF override"),
    field(FieldKind::Int, "font_size", "per-object font pixel size").ints(1, 255),
    field(FieldKind::Bool, "hidden", "start hidden").def_bool(true).dyn(),
    field(FieldKind::Bool, "dismissable", "scrim tap closes").def_bool(false),
};

// Some rows share names with the page_flow kind but not their settings: cyclic defaults to true
// here and false there, and bar_height starts at 1 here but at 0 there. The range of selected is a
// fixed 0 to 65535 that knows nothing of the tab count: with three tabs the indexes are 0 to 2,
// and that limit can't be expressed in this row.
constexpr std::array kTabviewFields{
    field(FieldKind::Color, "bg_color", "tabview background").dyn(),
    field(FieldKind::Color, "fg_color", "tab label color"),
    field(FieldKind::Int, "radius", "corner radius").ints(0, 65535).def_int(0).dyn(),
    field(FieldKind::Bool, "hidden", "start hidden").def_bool(false).dyn(),
    field(FieldKind::StringList, "tabs", "tab labels").req(),
    field(FieldKind::Int, "bar_height", "tab bar height").ints(1, 65535).def_int(56),
    field(FieldKind::Color, "active_color", "active indicator color"),
    field(FieldKind::Enum, "axis", "page axis").def_str("horizontal").one_of(kAxisChoices),
    field(FieldKind::Bool, "cyclic", "cyclic page wrap").def_bool(true),
    field(FieldKind::Bool, "stop_anywhere", "allow PageFlow to settle between pages").def_bool(false),
    field(FieldKind::Int, "page_extent", "PageFlow drag extent").ints(0, 65535).def_int(0),
    field(FieldKind::Path, "font", "per-object TTF/OTF override"),
    field(FieldKind::Int, "font_size", "per-object font pixel size").ints(1, 255),
    field(FieldKind::Int, "selected", "initially selected tab").ints(0, 65535).def_int(0).dyn(),
};

// options is the required list; items is a second, optional list for labels already normalized.
// border_width and item_height have ranges that admit 0 but no default, so an omitted value stays
// distinct from an explicit 0. In contrast, grow, radius and selected fall back to 0. As with the
// tab view, the range of selected is independent of the number of labels.
constexpr std::array kDropdownFields{
    field(FieldKind::Color, "bg_color", "dropdown background").dyn(),
    field(FieldKind::Color, "fg_color", "dropdown text color"),
    field(FieldKind::Color, "border_color", "border stroke color"),
    field(FieldKind::Int, "border_width", "border stroke width").ints(0, 65535),
    field(FieldKind::Int, "grow", "auto-layout grow weight").ints(0, 100).def_int(0),
    field(FieldKind::Int, "radius", "corner radius").ints(0, 65535).def_int(0).dyn(),
    field(FieldKind::Path, "font", "per-object TTF/OTF override"),
    field(FieldKind::Int, "font_size", "per-object font pixel size").ints(1, 255),
    field(FieldKind::StringList, "options", "option labels").req(),
    field(FieldKind::StringList, "items", "normalized dropdown option labels"),
    field(FieldKind::Int, "item_height", "item row height").ints(0, 65535),
    field(FieldKind::Enum, "open_direction", "direction in which the option panel opens")
        .def_str("down")
        .one_of(kOpenDirectionChoices),
    field(FieldKind::Int, "selected", "initially selected index").ints(0, 65535).def_int(0).dyn(),
    field(FieldKind::Identifier, "callback", "selection callback"),
    field(FieldKind::Color, "panel_color", "panel fill color"),
};

// hidden is the one row with a default; an omitted colour, label, icon or size stays absent, so
// its fallback has to be chosen by the code that reads the field. The shift, delete and ok keys
// take both a label and an icon, while the symbols, letters and space keys take a label only.
// function_font_size is separate from font_size and has the same 1 to 255 range. Of the keyboard's
// own rows, bg_color and hidden are the dynamic ones.
constexpr std::array kKeyboardFields{
    field(FieldKind::Color, "bg_color", "keyboard background").dyn(),
    field(FieldKind::Color, "fg_color", "keyboard text color"),
    field(FieldKind::Path, "font", "per-object TTF/OTF override"),
    field(FieldKind::Int, "font_size", "per-object font pixel size").ints(1, 255),
    field(FieldKind::Bool, "hidden", "start hidden").def_bool(false).dyn(),
    field(FieldKind::Color, "key_color", "keyboard character-key fill color"),
    field(FieldKind::Color, "function_color", "keyboard modifier-key fill color"),
    field(FieldKind::Color, "function_text_color", "keyboard modifier-key text color"),
    field(FieldKind::Color, "delete_color", "keyboard delete-key fill color"),
    field(FieldKind::Color, "delete_text_color", "keyboard delete-key text color"),
    field(FieldKind::Color, "ok_color", "keyboard confirmation-key fill color"),
    field(FieldKind::Color, "ok_text_color", "keyboard confirmation-key text color"),
    field(FieldKind::Color, "space_color", "keyboard space-key fill color"),
    field(FieldKind::Color, "space_text_color", "keyboard space-key text color"),
    field(FieldKind::Int, "key_radius", "keyboard key corner radius in px").ints(0, 65535),
    field(FieldKind::String, "shift_label", "keyboard shift-key label"),
    field(FieldKind::String, "delete_label", "keyboard delete-key label"),
    field(FieldKind::String, "ok_label", "keyboard confirmation-key label"),
    field(FieldKind::String, "symbols_label", "keyboard symbols-page key label"),
    field(FieldKind::String, "letters_label", "keyboard letters-page key label"),
    field(FieldKind::String, "space_label", "keyboard space-key label"),
    field(FieldKind::Int, "function_font_size", "keyboard text modifier-key font size").ints(1, 255),
    field(FieldKind::Path, "shift_icon", "keyboard shift-key icon image"),
    field(FieldKind::Path, "delete_icon", "keyboard delete-key icon image"),
    field(FieldKind::Path, "ok_icon", "keyboard confirmation-key icon image"),
};

}  // namespace

// The rows are copied straight from the array, so the 11 declared above are the 11 in the spec; a
// row added to the table array needs no change here.
widget::WidgetSpec table_widget_spec() {
    return widget::WidgetSpec{
        .fields = {kTableFields.begin(), kTableFields.end()},
        .name = "table",
        .description = "Compile-time table assembled from labels, cells and grid lines.",
        .groups = {widget::COMMON_FIELDS},
        .composite = true,
        .events = true,
    };
}

// The 12 dialog rows come first and the three state copies after them, 15 in total. Adding the
// whole interaction group to the groups as well would declare those three names twice.
widget::WidgetSpec msgbox_widget_spec() {
    return widget::WidgetSpec{
        .fields = with_interaction_state(kMsgboxFields),
        .name = "msgbox",
        .description = "Compile-time modal dialog with title, message and action buttons.",
        // A dialog is placed by the frontend, so it has no x or y of its own.
        .groups = {widget::MSGBOX_COMMON_FIELDS},
        .composite = true,
        .events = true,
    };
}

// Yields the 14 tab view rows plus the three state copies, 17 in total. The helper deduces the
// array length, so adding a row above needs no count updated here.
widget::WidgetSpec tabview_widget_spec() {
    return widget::WidgetSpec{
        .fields = with_interaction_state(kTabviewFields),
        .name = "tabview",
        .description = "Compile-time tab bar and swipeable page content.",
        .groups = {widget::COMMON_FIELDS},
        .composite = true,
        .events = true,
    };
}

// Holds 15 own rows and three state copies, 18 in total. The copies are placed last, so the own
// rows keep their declared positions.
widget::WidgetSpec dropdown_widget_spec() {
    return widget::WidgetSpec{
        .fields = with_interaction_state(kDropdownFields),
        .name = "dropdown",
        .description = "Compact single-choice control that opens an option panel.",
        .groups = {widget::COMMON_FIELDS},
        .composite = true,
        .events = true,
    };
}

// Holds 25 own rows and three state copies, 28 in total. The copies give the keyboard a single set
// of disabled settings, since no row here disables an individual key.
widget::WidgetSpec keyboard_widget_spec() {
    return widget::WidgetSpec{
        .fields = with_interaction_state(kKeyboardFields),
        .name = "keyboard",
        .description = "Compile-time on-screen keyboard assembled from native controls.",
        .groups = {widget::COMMON_FIELDS},
        .composite = true,
        .events = true,
    };
}

}  // namespace qenc::widget
