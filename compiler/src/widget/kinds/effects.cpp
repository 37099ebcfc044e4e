// Registry declarations of the effect family: effect, charging orb, carousel
// and flip card. They draw through one procedural command, so they carry no
// layout, style, text or image groups; the colours and opacity they need are
// their own fields.

#include "widget/groups.hpp"
#include "widget/kinds/spec_helpers.hpp"
#include "widget/kinds/specs.hpp"
#include "widget/registry.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace qenc::widget {

namespace {

using widget::field;
using widget::FieldKind;

// The effect field using this list is required and has no default, so a scene has to name one of
// these four words.
constexpr std::array<std::string_view, 4> kEffectChoices{"pulse", "ring", "liquid", "shimmer"};
constexpr std::array<std::string_view, 3> kShimmerStyleChoices{"linear", "soft", "diagonal"};
// The default for ring_style is "trail", the last entry; defaults are given by name in def_str, so
// reordering a list does not change them.
constexpr std::array<std::string_view, 3> kRingStyleChoices{"solid", "glow", "trail"};
constexpr std::array<std::string_view, 3> kOrbStyleChoices{"liquid", "halo", "plasma"};
constexpr std::array<std::string_view, 3> kProjectionChoices{"flat", "tilt", "perspective"};

// The charging orb is built from these rows too, so a changed range or default here also changes
// the orb, except for the three style selectors it drops. phase spreads one cycle over 0 to 65535,
// so 32768 starts about halfway through, whatever period_ms is.
constexpr std::array kEffectFields{
    field(FieldKind::Bool, "runtime_style", "generate runtime appearance setters").def_bool(false),
    field(FieldKind::Enum, "effect", "procedural visual").one_of(kEffectChoices).req(),
    field(FieldKind::Enum, "shimmer_style", "highlight appearance").def_str("linear").one_of(kShimmerStyleChoices),
    field(FieldKind::Color, "fg_color", "effect color").def_str("#38BDF8"),
    field(FieldKind::Color, "bg_color", "optional static backing color"),
    field(FieldKind::Int, "value", "liquid level or visual intensity in percent").ints(0, 100).def_int(100),
    field(FieldKind::Int, "period_ms", "one animation cycle in milliseconds").ints(100, 60000).def_int(2800),
    field(FieldKind::Bool, "playing", "advance automatically while visible").def_bool(true),
    field(FieldKind::Int, "phase", "initial cycle progress, 0..65535").ints(0, 65535).def_int(0),
    field(FieldKind::Enum, "ring_style", "ring appearance").def_str("trail").one_of(kRingStyleChoices),
    field(FieldKind::Int, "softness", "glow feather softness in percent").ints(0, 100).def_int(75),
    field(FieldKind::Int, "strength", "soft glow strength in percent").ints(0, 100).def_int(65),
    field(FieldKind::Int, "opacity", "overall effect opacity").ints(0, 255).def_int(255),
};

// Appended to the effect's fields once its style selectors are dropped.
constexpr std::array kChargingOrbExtraFields{
    field(FieldKind::Int, "ripple", "attached membrane ripple strength in percent").ints(0, 100).def_int(45),
    field(FieldKind::Enum, "style", "charging orb visual style").def_str("halo").one_of(kOrbStyleChoices),
    field(FieldKind::Bool, "charging", "enable charging motion and particles").def_bool(true),
    field(FieldKind::Int, "particles", "maximum soft energy particles").ints(0, 6).def_int(4),
};

// selected stops at 11 because it indexes at most 12 icons. The 3 to 12 count itself appears only
// in the description text; the icons row states no more than that the list is required. period_ms
// is the settling time here, not a repeating cycle, hence a default of 280 against the effect's
// 2800.
constexpr std::array kCarouselFields{
    field(FieldKind::Bool, "runtime_style", "generate runtime appearance setters").def_bool(false),
    field(FieldKind::StringMatrix, "image_sets", "additional image groups for runtime theme selection"),
    field(FieldKind::Int, "image_set", "initial compiled image group index").ints(0, 3).def_int(0),
    field(FieldKind::StringList, "icons", "3..12 image paths, compiled to native thumbnails").req(),
    field(FieldKind::Enum, "projection", "carousel projection").def_str("perspective").one_of(kProjectionChoices),
    field(FieldKind::Int, "depth", "carousel perspective strength in percent").ints(0, 100).def_int(60),
    field(FieldKind::Int, "spacing", "carousel orbit spacing in percent").ints(0, 100).def_int(50),
    field(FieldKind::Int, "period_ms", "carousel settling duration with runtime_style").ints(100, 60000).def_int(280),
    field(FieldKind::Int, "selected", "initial selected icon index").ints(0, 11).def_int(0),
    field(FieldKind::Int, "opacity", "overall icon opacity").ints(0, 255).def_int(255),
};

// `flipped` is the only runtime-updatable field of the family.
constexpr std::array kFlipCardFields{
    field(FieldKind::Bool, "runtime_style", "generate runtime appearance setters").def_bool(false),
    field(FieldKind::StringMatrix, "image_sets", "additional image groups for runtime theme selection"),
    field(FieldKind::Int, "image_set", "initial compiled image group index").ints(0, 3).def_int(0),
    field(FieldKind::Path, "front", "front image path").req(),
    field(FieldKind::Path, "back", "back image path").req(),
    field(FieldKind::Bool, "flipped", "show the back face").def_bool(false).dyn(),
    field(FieldKind::Int, "depth", "perspective strength in percent").ints(0, 100).def_int(60),
    field(FieldKind::Int, "period_ms", "flip duration in milliseconds").ints(100, 60000).def_int(560),
    field(FieldKind::Int, "opacity", "overall opacity").ints(0, 255).def_int(255),
};

// Returns a new vector on each call, so a spec can alter its groups without touching its siblings.
// The orb gets the same list through effect_widget_spec.
std::vector<widget::FieldGroup> effect_family_groups() {
    return {widget::COMMON_FIELDS, widget::VISIBILITY_FIELDS, widget::INTERACTION_FIELDS};
}

}  // namespace

// Declared in spec_helpers.hpp, so it has to stay outside the unnamed namespace to be the function
// that other files link to. It matches by name: renaming one of these rows in kEffectFields
// without renaming it here would leave it in the orb.
void drop_effect_style_fields(std::vector<widget::FieldSpec>& fields) {
    // Names that are not found are simply skipped, so running this twice gives the same list. On
    // the effect's 13 rows it leaves 10.
    std::erase_if(fields, [](const widget::FieldSpec& f) {
        return f.name == "effect" || f.name == "shimmer_style" || f.name == "ring_style";
    });
}

// Also serves as the starting point of the charging orb, so a change to the flags or groups here
// carries over to that kind.
widget::WidgetSpec effect_widget_spec() {
    return widget::WidgetSpec{
        .fields = {kEffectFields.begin(), kEffectFields.end()},
        .name = "effect",
        .description = "Pulse, rotating ring, liquid progress or shimmer with automatic playback.",
        .groups = effect_family_groups(),
        .composite = false,
        .events = true,
    };
}

// The charging orb shares the effect's playback and glow fields, so it is
// derived from the effect declaration instead of repeating them.
widget::WidgetSpec charging_orb_widget_spec() {
    // This is a separate object returned by value, so the edits below leave the effect's own spec
    // as it was.
    widget::WidgetSpec spec = effect_widget_spec();
    // The name and description have to be replaced, or the orb would be declared under the
    // effect's name.
    spec.name = "charging_orb";
    spec.description = "Charging progress with liquid, halo or plasma styles and optional particles.";
    // The "effect" row is required, so keeping it would oblige each orb to name a procedural
    // visual that has no meaning for it.
    drop_effect_style_fields(spec.fields);
    // Four rows join the 10 that remain, making 14. The orb's own "style" row takes the place of
    // the dropped selectors.
    spec.fields.insert(spec.fields.end(), kChargingOrbExtraFields.begin(), kChargingOrbExtraFields.end());
    return spec;
}

// Being non-composite, the carousel takes the interaction group whole instead of the three state
// copies that most composites append.
widget::WidgetSpec carousel_widget_spec() {
    return widget::WidgetSpec{
        .fields = {kCarouselFields.begin(), kCarouselFields.end()},
        .name = "carousel",
        .description = "Orbit icon picker with drag, depth ordering and snap.",
        .groups = effect_family_groups(),
        .composite = false,
        .events = true,
    };
}

// Both faces are required paths, and the shared family groups add no image group beside them.
widget::WidgetSpec flip_card_widget_spec() {
    return widget::WidgetSpec{
        .fields = {kFlipCardFields.begin(), kFlipCardFields.end()},
        .name = "flip_card",
        .description = "Two compiled image faces with an interruptible perspective flip.",
        .groups = effect_family_groups(),
        .composite = false,
        .events = true,
    };
}

}  // namespace qenc::widget
