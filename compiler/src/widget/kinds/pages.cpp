// Registry declarations of the page flow and stack view kinds.

#include "widget/groups.hpp"
#include "widget/kinds/specs.hpp"
#include "widget/registry.hpp"

#include <array>
#include <string_view>

namespace qenc::widget {

namespace {

using widget::field;
using widget::FieldKind;

// Shared by both kinds below, so a word added here becomes valid for page_flow and stackview
// alike.
constexpr std::array<std::string_view, 2> kAxisChoices{"horizontal", "vertical"};
// Used for the stack view's transition_easing, whose default "linear" is repeated by name and must
// stay in this list.
constexpr std::array<std::string_view, 3> kEasingChoices{"linear", "ease_out", "ease_in_out"};

// pages and page_count are both optional in this table, and page_count has no default, so a
// missing count is not mistaken for a single page. bar_height accepts 0, but an omitted one
// becomes 56, so a flow without a bar has to say 0 explicitly. cyclic defaults to false, the
// opposite of the tab view, so moving a scene between the two kinds changes its wrapping unless
// the field is written out.
constexpr std::array kPageFlowFields{
    field(FieldKind::StringList, "pages",
          "ordered names of direct page children; overrides legacy <name>_tabN discovery"),
    field(FieldKind::Int, "page_count", "compiled page count").ints(1, 65535),
    field(FieldKind::Enum, "axis", "page motion axis").def_str("horizontal").one_of(kAxisChoices),
    field(FieldKind::Int, "bar_height", "tab bar height").ints(0, 4096).def_int(56),
    field(FieldKind::Bool, "cyclic", "cyclic page wrap").def_bool(false),
    field(FieldKind::Bool, "stop_anywhere", "allow PageFlow to settle between pages").def_bool(false),
    field(FieldKind::Int, "page_extent", "PageFlow drag extent").ints(0, 65535).def_int(0),
};

// initial_page stops one below the page_count maximum: it is an index.
constexpr std::array kStackViewFields{
    field(FieldKind::Int, "page_count", "compiled page count").ints(1, 65535),
    field(FieldKind::Int, "initial_page", "initial stack root page").ints(0, 65534).def_int(0),
    field(FieldKind::Int, "capacity", "maximum stack depth").ints(1, 8).def_int(8),
    field(FieldKind::Enum, "axis", "motion axis").def_str("horizontal").one_of(kAxisChoices),
    field(FieldKind::Int, "transition_ms", "programmatic push/pop duration; 0 keeps runtime default")
        .ints(0, 65535)
        .def_int(0),
    field(FieldKind::Enum, "transition_easing", "programmatic push/pop easing curve")
        .def_str("linear")
        .one_of(kEasingChoices),
};

}  // namespace

// Its group list matches the stack view's except for ITEMS_FIELDS, which stands between the image
// and interaction groups. Exports follow this order, so a new group's position matters.
widget::WidgetSpec page_flow_widget_spec() {
    return widget::WidgetSpec{
        .fields = {kPageFlowFields.begin(), kPageFlowFields.end()},
        .name = "page_flow",
        .description = "Swipeable multi-page viewport with horizontal or vertical motion.",
        .groups = {widget::COMMON_FIELDS, widget::LAYOUT_FIELDS, widget::VISIBILITY_FIELDS,
                   widget::FOREGROUND_FIELDS, widget::BACKGROUND_FIELDS, widget::BG_OPACITY_FIELDS,
                   widget::BORDER_FIELDS, widget::BORDER_SIDE_FIELDS, widget::TEXT_FIELDS,
                   widget::IMAGE_FIELDS, widget::ITEMS_FIELDS, widget::INTERACTION_FIELDS,
                   widget::TEMPLATE_FIELDS},
        .composite = false,
        .events = true,
    };
}

// The range of initial_page is fixed and does not depend on page_count: with four pages the last
// index is 3, a limit this spec can't express.
widget::WidgetSpec stackview_widget_spec() {
    return widget::WidgetSpec{
        .fields = {kStackViewFields.begin(), kStackViewFields.end()},
        .name = "stackview",
        .description = "Push and pop page stack with animated navigation transitions.",
        .groups = {widget::COMMON_FIELDS, widget::LAYOUT_FIELDS, widget::VISIBILITY_FIELDS,
                   widget::FOREGROUND_FIELDS, widget::BACKGROUND_FIELDS, widget::BG_OPACITY_FIELDS,
                   widget::BORDER_FIELDS, widget::BORDER_SIDE_FIELDS, widget::TEXT_FIELDS,
                   widget::IMAGE_FIELDS, widget::INTERACTION_FIELDS, widget::TEMPLATE_FIELDS},
        .composite = false,
        .events = true,
    };
}

}  // namespace qenc::widget
