// Registry declaration of the glass kind.

#include "widget/groups.hpp"
#include "widget/kinds/specs.hpp"
#include "widget/registry.hpp"

#include <array>

namespace qenc::widget {

namespace {

using widget::field;
using widget::FieldKind;

// backdrop is the one required row; with the rest omitted a pane gets blur 12, radius 16 and a
// tint of 70 out of 255, roughly 27 percent. The row checks a plain string, so whether that name
// is an earlier static image under the same parent can't be decided here. No row is dyn(), in
// keeping with a pane baked at build time.
constexpr std::array kGlassFields{
    field(FieldKind::String, "backdrop", "name of a preceding static image with the same parent").req(),
    field(FieldKind::Int, "blur", "build-time blur radius in display pixels").ints(0, 32).def_int(12),
    field(FieldKind::Color, "tint_color", "frosted material tint").def_str("#D8EAFF"),
    field(FieldKind::Int, "tint_opacity", "tint strength").ints(0, 255).def_int(70),
    field(FieldKind::Int, "radius", "rounded corner radius in pixels").ints(0, 128).def_int(16),
    field(FieldKind::Int, "opacity", "overall opacity").ints(0, 255).def_int(255),
};

}  // namespace

widget::WidgetSpec glass_widget_spec() {
    return widget::WidgetSpec{
        .fields = {kGlassFields.begin(), kGlassFields.end()},
        .name = "glass",
        .description = "Build-time frosted crop of a named static image backdrop.",
        .groups = {widget::COMMON_FIELDS, widget::VISIBILITY_FIELDS},
        .composite = false,
        // The pane is baked at build time and takes no input.
        .events = false,
    };
}

}  // namespace qenc::widget
