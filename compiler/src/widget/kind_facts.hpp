#pragma once
// What the compiler's passes need to know about a widget kind beyond its
// fields: how it is framed, which properties and binds it carries, whether
// it asks for fonts, how the runtime drives it and which component it is.
// One table row per registered kind answers all of them; adding a kind means
// adding its row. Every answer is for the exact type name: the rectangle
// aliases and names that are no kind get the facts of no kind.

#include <cstdint>
#include <span>
#include <string_view>

namespace qenc::widget {

// The frame the lowering draws around a kind's own commands.
enum class Frame : std::uint8_t {
    None = 0,
    Outline = 1,           // the outline only
    BorderAndOutline = 2,  // the border, then the outline
};

// The runtime component a kind is: the kind of its component descriptor
// record and of its entry in the generated component directory.
enum class ComponentKind : std::uint8_t {
    Generic,
    Toggle,
    List,
    Wheel,
    Range,
    PageFlow,
    StackView,
    Drawer,
    MessageList,
    Grid,
    Dropdown,
};

// The code of a component kind in the component descriptor.
std::uint8_t component_descriptor_code(ComponentKind kind) noexcept;

// A component that shows items filled in at runtime (list, wheel, grid,
// message list): its selection bind stays for application code.
bool is_collection(ComponentKind kind) noexcept;

// A component that moves its children by a transform (page flow, stack view,
// drawer): its pages slide over whatever lies behind them.
bool moves_children(ComponentKind kind) noexcept;

// The generated header's constant of a component kind: "QEN_COMPONENT_KIND_RANGE", ...
std::string_view component_kind_macro(ComponentKind kind) noexcept;

struct KindFacts {
    // "value", "data", "boolean", "structural", "content", "visual" or
    // "widget": the schema's class of a kind that is not a composite.
    std::string_view schema_class = "widget";
    ComponentKind component = ComponentKind::Generic;
    Frame frame = Frame::None;
    // Its "value" is a ranged number: bounded by "min" and "max" and stored
    // in the directory as a percentage of that range.
    bool ranged = false;
    // The property directory gives it a "value" row.
    bool value_row = false;
    // An action's value bind addresses it: its main property is a number
    // the runtime can set.
    bool value_target = false;
    // Drawn by one procedural command whose parameters live in the scene:
    // no template member can be one, and no field of it is runtime-updated
    // by redrawing its area.
    bool procedural = false;
    // The effect family: its effect controls are property rows, updated at
    // runtime as its style.
    bool effect_controls = false;
    // Its object asks for the fonts of its text.
    bool requests_fonts = false;
    // A bind (other than to visibility) makes its text runtime-bound, so its
    // fonts cover what the runtime may set.
    bool runtime_bound_text = false;
    // Dragged by the pointer: a bare callback fires on release, not click.
    bool drags = false;
    // Accepts the "value" event besides the pointer events.
    bool value_event = false;
    // Its text labels a control it draws itself: a disabled overlay dims it
    // even when it has no fill of its own.
    bool text_control = false;
    // Its "items" are texts drawn in its font, so they ask for glyphs.
    bool item_fonts = false;
    // Paints its own box, so a moved or resized area is repainted from the
    // object itself.
    bool own_fill = false;
    // A bind targeting "color" sets the colour it draws with.
    bool color_bind = false;
    // Its "image_sets" list image files its pictures are composed of when
    // the scene is compiled.
    bool image_sets = false;
    // Its fields that name one image file each, besides "image".
    std::span<const std::string_view> image_fields{};
};

// The facts of the kind named exactly `type`; all defaults for any other name.
const KindFacts& kind_facts(std::string_view type) noexcept;

}  // namespace qenc::widget
