// The facts of every registered widget kind, one row each.

#include "widget/kind_facts.hpp"

#include <algorithm>
#include <array>

namespace qenc::widget {
namespace {

using enum ComponentKind;
using enum Frame;

// An aggregate, so the rows can name just the facts that differ from the defaults in KindFacts.
// Designated initializers must follow the member order of KindFacts, so reordering its members
// breaks the rows. The table size is written out: a row beyond it fails to build, but too few rows
// would leave entries with an empty name that a lookup of "" would match.
struct KindRow {
    std::string_view name;
    KindFacts facts;
};

// A flip card's two faces.
constexpr std::string_view kFlipCardFaces[] = {"front", "back"};

// In registry order.
constexpr std::array<KindRow, 34> kKinds{{
    {"container", {.schema_class = "structural", .requests_fonts = true, .own_fill = true}},
    {"label", {.schema_class = "content", .requests_fonts = true, .runtime_bound_text = true}},
    {"button", {.schema_class = "content", .requests_fonts = true, .runtime_bound_text = true}},
    {"image", {.schema_class = "content", .requests_fonts = true, .runtime_bound_text = true}},
    {"rect", {.schema_class = "visual", .requests_fonts = true, .own_fill = true}},
    {"shape",
     {.schema_class = "visual",
      .frame = Outline,
      .requests_fonts = true,
      .runtime_bound_text = true,
      .color_bind = true}},
    {"progress",
     {.schema_class = "visual",
      .component = Range,
      .frame = BorderAndOutline,
      .ranged = true,
      .value_row = true,
      .value_target = true,
      .requests_fonts = true,
      .runtime_bound_text = true}},
    {"chart",
     {.schema_class = "visual",
      .frame = BorderAndOutline,
      .requests_fonts = true,
      .runtime_bound_text = true,
      .color_bind = true}},
    {"slider",
     {.schema_class = "value",
      .component = Range,
      .frame = BorderAndOutline,
      .ranged = true,
      .value_row = true,
      .value_target = true,
      .requests_fonts = true,
      .runtime_bound_text = true,
      .drags = true,
      .value_event = true}},
    {"arc",
     {.schema_class = "value",
      .component = Range,
      .frame = BorderAndOutline,
      .ranged = true,
      .value_row = true,
      .value_target = true,
      .requests_fonts = true,
      .runtime_bound_text = true,
      .drags = true,
      .value_event = true}},
    {"needle", {.schema_class = "visual", .frame = Outline, .requests_fonts = true, .runtime_bound_text = true}},
    {"spinner",
     {.schema_class = "visual", .frame = BorderAndOutline, .requests_fonts = true, .runtime_bound_text = true}},
    {"effect",
     {.schema_class = "visual", .value_row = true, .value_target = true, .procedural = true, .effect_controls = true}},
    {"charging_orb",
     {.schema_class = "visual", .value_row = true, .value_target = true, .procedural = true, .effect_controls = true}},
    {"carousel",
     {.schema_class = "data",
      .value_row = true,
      .value_target = true,
      .procedural = true,
      .effect_controls = true,
      .value_event = true,
      .image_sets = true}},
    {"flip_card",
     {.schema_class = "content",
      .value_row = true,
      .procedural = true,
      .effect_controls = true,
      .value_event = true,
      .image_sets = true,
      .image_fields = kFlipCardFaces}},
    {"glass", {.schema_class = "visual", .procedural = true}},
    {"toggle",
     {.schema_class = "boolean",
      .component = Toggle,
      .frame = BorderAndOutline,
      .value_row = true,
      .value_target = true,
      .requests_fonts = true,
      .runtime_bound_text = true,
      .text_control = true}},
    {"checkbox",
     {.schema_class = "boolean",
      .frame = Outline,
      .value_row = true,
      .value_target = true,
      .requests_fonts = true,
      .runtime_bound_text = true,
      .text_control = true}},
    {"radio",
     {.schema_class = "boolean",
      .frame = Outline,
      .value_row = true,
      .value_target = true,
      .requests_fonts = true,
      .runtime_bound_text = true,
      .text_control = true}},
    {"clock", {.schema_class = "visual", .frame = Outline, .requests_fonts = true, .runtime_bound_text = true}},
    {"page_flow", {.schema_class = "structural", .component = PageFlow, .requests_fonts = true, .own_fill = true}},
    {"stackview", {.schema_class = "structural", .component = StackView, .requests_fonts = true, .own_fill = true}},
    {"drawer", {.schema_class = "structural", .component = Drawer, .requests_fonts = true, .own_fill = true}},
    {"layer", {.schema_class = "structural", .requests_fonts = true, .own_fill = true}},
    {"tabview", {}},
    {"dropdown", {.component = Dropdown, .value_row = true, .value_target = true}},
    {"msgbox", {}},
    {"table", {}},
    {"keyboard", {}},
    {"list",
     {.schema_class = "data",
      .component = List,
      .value_row = true,
      .value_target = true,
      .requests_fonts = true,
      .item_fonts = true}},
    {"wheel",
     {.schema_class = "data",
      .component = Wheel,
      .value_row = true,
      .value_target = true,
      .requests_fonts = true,
      .item_fonts = true}},
    {"grid", {.schema_class = "data", .component = Grid}},
    {"message_list", {.schema_class = "data", .component = MessageList, .value_row = true}},
}};

// Shared result for names without a row. It has static storage, so kind_facts can return a
// reference to it.
constexpr KindFacts kNoKind{};

}  // namespace

// The codes are spelled out instead of cast from the enum, so reordering the enumerators does not
// change what the descriptor holds. A new component needs a case here and in component_kind_macro.
std::uint8_t component_descriptor_code(ComponentKind kind) noexcept {
    // There is no default label, which lets compilers that check enum switches report an
    // enumerator without a case.
    switch (kind) {
        case Generic: return 0;
        case Toggle: return 1;
        case List: return 2;
        case Wheel: return 3;
        case Range: return 4;
        case PageFlow: return 5;
        case StackView: return 6;
        case Drawer: return 7;
        case MessageList: return 8;
        case Grid: return 9;
        case Dropdown: return 10;
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer;
    // it is then treated as Generic.
    return 0;
}

// Dropdown is left out although it has a selection too, so its bind is not held back for
// application code. A new component that shows runtime items has to be added by hand.
bool is_collection(ComponentKind kind) noexcept {
    return kind == List || kind == Wheel || kind == Grid || kind == MessageList;
}

// Shares no kind with is_collection, so a component is at most one of the two.
bool moves_children(ComponentKind kind) noexcept { return kind == PageFlow || kind == StackView || kind == Drawer; }

// Mirrors the cases of component_descriptor_code, so the name and the number for a kind must be
// kept in step. The views point at string literals and stay valid for the whole run.
std::string_view component_kind_macro(ComponentKind kind) noexcept {
    switch (kind) {
        case Generic: return "QEN_COMPONENT_KIND_GENERIC";
        case Toggle: return "QEN_COMPONENT_KIND_TOGGLE";
        case List: return "QEN_COMPONENT_KIND_LIST";
        case Wheel: return "QEN_COMPONENT_KIND_WHEEL";
        case Range: return "QEN_COMPONENT_KIND_RANGE";
        case PageFlow: return "QEN_COMPONENT_KIND_PAGE_FLOW";
        case StackView: return "QEN_COMPONENT_KIND_STACK_VIEW";
        case Drawer: return "QEN_COMPONENT_KIND_DRAWER";
        case MessageList: return "QEN_COMPONENT_KIND_MESSAGE_LIST";
        case Grid: return "QEN_COMPONENT_KIND_GRID";
        case Dropdown: return "QEN_COMPONENT_KIND_DROPDOWN";
    }
    // Same fallback as the numeric code, so a value outside the enum gets the Generic name
    // together with 0.
    return "QEN_COMPONENT_KIND_GENERIC";
}

// The result refers to static data, so callers may keep the reference. A registered kind with an
// empty row, such as "tabview", gives the same facts as an unknown name, so this cannot be used to
// test whether a kind exists.
const KindFacts& kind_facts(std::string_view type) noexcept {
    // A linear scan that compares whole names through the projection, case included. The first
    // match wins, so a second row with the same name would never be seen.
    const auto row = std::ranges::find(kKinds, type, &KindRow::name);
    // The end check must come before the row is read, because an unknown name leaves no row to
    // dereference.
    return row == kKinds.end() ? kNoKind : row->facts;
}

}  // namespace qenc::widget
