// The facts of every kind, pinned as sets of names: an edit to the table
// that moves a kind in or out of a set changes what the compiler emits for
// it and must show up here.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "widget/kind_facts.hpp"
#include "widget/registry.hpp"

namespace qenc::widget {
namespace {

using Names = std::vector<std::string_view>;

// The comparison is exact and case-sensitive, so "Arc" and "arc " are in no set even though "arc"
// is in several.
bool among(const Names& names, std::string_view name) { return std::ranges::find(names, name) != names.end(); }

// The two frame sets must stay disjoint. The test looks here first, so a name listed in both would
// be expected as BorderAndOutline and its entry in the outline set would have no effect.
const Names kBorderFrame{"arc", "slider", "toggle", "chart", "spinner", "progress"};
const Names kOutlineFrame{"needle", "shape", "radio", "clock", "checkbox"};
const Names kRanged{"arc", "slider", "progress"};
// Holds the twelve names of kValueTarget plus flip_card and message_list, which have a value row
// but are no value target.
const Names kValueRow{"arc",      "list",     "radio",    "wheel",     "slider",       "effect",      "toggle",
                          "carousel", "progress", "checkbox", "dropdown", "flip_card", "charging_orb", "message_list"};
const Names kValueTarget{"arc",    "list",     "radio",    "wheel",    "effect",   "slider",
                             "toggle", "progress", "carousel", "checkbox", "dropdown", "charging_orb"};
// glass is the one procedural kind without effect controls; the other four stand in both sets.
const Names kProcedural{"glass", "effect", "carousel", "flip_card", "charging_orb"};
const Names kEffectControls{"effect", "carousel", "flip_card", "charging_orb"};
const Names kRequestsFonts{"arc",    "list",      "label",    "image",     "layer",  "wheel",  "shape",
                               "radio",  "chart",     "clock",    "button",    "drawer", "slider", "toggle",
                               "needle", "spinner",   "progress", "checkbox",  "container", "page_flow",
                               "stackview", "rect"};
// Each name here is also in kRequestsFonts. The reverse does not hold: eight kinds, among them
// list, layer and rect, request fonts but have runtime_bound_text clear.
const Names kRuntimeBoundText{"arc",   "label", "image",  "shape",  "radio",  "chart",    "clock",
                                  "button", "slider", "toggle", "needle", "spinner", "progress", "checkbox"};
const Names kDrags{"arc", "slider"};
const Names kValueEvent{"arc", "slider", "carousel", "flip_card"};
const Names kTextControl{"radio", "checkbox", "toggle"};
const Names kItemFonts{"wheel", "list"};
// These are rect and the five kinds of the structural class in kClasses.
const Names kOwnFill{"rect", "layer", "drawer", "container", "page_flow", "stackview"};
const Names kColorBind{"shape", "chart"};
const Names kImageSets{"carousel", "flip_card"};
const Names kCollection{"list", "grid", "wheel", "message_list"};
const Names kMovesChildren{"drawer", "page_flow", "stackview"};

struct ImageFieldsRow {
    std::string_view name;
    Names fields;
};
// A kind without a row is expected to have an empty list. That includes carousel, although it is
// in kImageSets together with flip_card.
const ImageFieldsRow kImageFields[] = {
    {"flip_card", {"front", "back"}},
};

struct ClassRow {
    std::string_view schema_class;
    Names names;
};
// A name belongs in one row at most, because the lookup keeps the last match. A name in no row,
// such as dropdown, is expected to have the class "widget".
const ClassRow kClasses[] = {
    {"value", {"arc", "slider"}},
    {"data", {"list", "grid", "wheel", "carousel", "message_list"}},
    {"boolean", {"radio", "toggle", "checkbox"}},
    {"structural", {"layer", "drawer", "container", "page_flow", "stackview"}},
    {"content", {"label", "image", "button", "flip_card"}},
    {"visual",
     {"rect", "shape", "clock", "chart", "glass", "needle", "effect", "spinner", "progress", "charging_orb"}},
};

struct ComponentRow {
    std::string_view name;
    std::uint8_t code;
    std::string_view macro;
};
// A code does not identify a kind: progress, slider and arc share code 4 and its macro. The
// container row repeats the pair the test starts from, code 0 with the GENERIC macro, which is
// also what a name without a row must give.
constexpr ComponentRow kComponents[] = {
    {"container", 0, "QEN_COMPONENT_KIND_GENERIC"},
    {"toggle", 1, "QEN_COMPONENT_KIND_TOGGLE"},
    {"list", 2, "QEN_COMPONENT_KIND_LIST"},
    {"wheel", 3, "QEN_COMPONENT_KIND_WHEEL"},
    {"progress", 4, "QEN_COMPONENT_KIND_RANGE"},
    {"slider", 4, "QEN_COMPONENT_KIND_RANGE"},
    {"arc", 4, "QEN_COMPONENT_KIND_RANGE"},
    {"page_flow", 5, "QEN_COMPONENT_KIND_PAGE_FLOW"},
    {"stackview", 6, "QEN_COMPONENT_KIND_STACK_VIEW"},
    {"drawer", 7, "QEN_COMPONENT_KIND_DRAWER"},
    {"message_list", 8, "QEN_COMPONENT_KIND_MESSAGE_LIST"},
    {"grid", 9, "QEN_COMPONENT_KIND_GRID"},
    {"dropdown", 10, "QEN_COMPONENT_KIND_DROPDOWN"},
};

// Every registered kind, and names that are none: the rectangle aliases
// (facts go by the exact name), other spellings, the empty name.
std::vector<std::string_view> names_to_check() {
    std::vector<std::string_view> names;
    // Reading the names from the registry brings a newly registered kind under test at once. Until
    // it is entered in the tables above, it is expected to have no fact set, the class "widget"
    // and component code 0.
    for (const WidgetSpec& kind : registry()) names.push_back(kind.name);
    for (std::string_view other : {"rectangle", "fill_rect", "round_rect", "Arc", "arc ", "", "made_up", "text"}) {
        names.push_back(other);
    }
    return names;
}

TEST(KindFacts, EveryFactOfEveryNameMatchesItsSet) {
    // The expectations in this loop are non-fatal, so one wrong fact hides neither the other facts
    // of the name nor the names after it.
    for (const std::string_view name : names_to_check()) {
        SCOPED_TRACE(std::string(name));
        const KindFacts& facts = kind_facts(name);
        const Frame frame = among(kBorderFrame, name)    ? Frame::BorderAndOutline
                            : among(kOutlineFrame, name) ? Frame::Outline
                                                         : Frame::None;
        EXPECT_EQ(facts.frame, frame);
        EXPECT_EQ(facts.ranged, among(kRanged, name));
        EXPECT_EQ(facts.value_row, among(kValueRow, name));
        EXPECT_EQ(facts.value_target, among(kValueTarget, name));
        EXPECT_EQ(facts.procedural, among(kProcedural, name));
        EXPECT_EQ(facts.effect_controls, among(kEffectControls, name));
        EXPECT_EQ(facts.requests_fonts, among(kRequestsFonts, name));
        EXPECT_EQ(facts.runtime_bound_text, among(kRuntimeBoundText, name));
        EXPECT_EQ(facts.drags, among(kDrags, name));
        EXPECT_EQ(facts.value_event, among(kValueEvent, name));
        EXPECT_EQ(facts.text_control, among(kTextControl, name));
        EXPECT_EQ(facts.item_fonts, among(kItemFonts, name));
        EXPECT_EQ(facts.own_fill, among(kOwnFill, name));
        EXPECT_EQ(facts.color_bind, among(kColorBind, name));
        EXPECT_EQ(facts.image_sets, among(kImageSets, name));
        // This and the next check go through predicates on facts.component instead of a stored
        // flag, so a kind given another component can fail here as well as in the code and macro
        // checks below.
        EXPECT_EQ(is_collection(facts.component), among(kCollection, name));
        EXPECT_EQ(moves_children(facts.component), among(kMovesChildren, name));

        Names image_fields;
        for (const ImageFieldsRow& row : kImageFields) {
            if (row.name == name) image_fields = row.fields;
        }
        // Copying into a vector compares the elements and their order: flip_card must list front
        // before back.
        EXPECT_EQ(Names(facts.image_fields.begin(), facts.image_fields.end()), image_fields);

        std::string_view schema_class = "widget";
        for (const ClassRow& row : kClasses) {
            if (among(row.names, name)) schema_class = row.schema_class;
        }
        EXPECT_EQ(facts.schema_class, schema_class);

        // For "made_up" no row matches, so these starting values are themselves the expectation
        // for names that are no kind.
        std::uint8_t code = 0;
        std::string_view macro = "QEN_COMPONENT_KIND_GENERIC";
        for (const ComponentRow& row : kComponents) {
            if (row.name == name) {
                code = row.code;
                macro = row.macro;
            }
        }
        EXPECT_EQ(component_descriptor_code(facts.component), code);
        EXPECT_EQ(component_kind_macro(facts.component), macro);
    }
}

}  // namespace
}  // namespace qenc::widget
