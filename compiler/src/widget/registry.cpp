// The registry of widget kinds: the inline kinds are declared here, the
// larger kinds come from their builders in widget/kinds/.

#include "widget/registry.hpp"

#include <array>
#include <memory>
#include <unordered_map>
#include <utility>

#include "widget/groups.hpp"
#include "widget/kinds/specs.hpp"

namespace qenc::widget {
namespace {

using enum FieldKind;

// ---- own fields of the inline kinds -------------------------------------

constexpr std::array kContainerOwn{
    field(Bool, "clip_children", "clip descendants and their hit areas to the container bounds")
        .def_bool(false),
};

constexpr std::array kImageOwn{
    field(Int, "image_opacity",
          "image-only opacity; fixed raster transforms may bake alpha at compile time")
        .ints(0, 255)
        .def_int(255),
};

// The thickness row has no default because the fallback depends on the box, and lower_arc computes
// it. lower_arc also tests "interactive" in the object itself without asking the registry, so a
// changed default here has to be matched there.
constexpr std::array kArcOwn{
    field(Int, "thickness", "stroke thickness; omitted = max(min(w,h)/8, 2); 0 clamps to 1")
        .ints(0, 65535),
    field(Bool, "interactive", "allow pointer interaction").def_bool(true),
};

// FieldSpec::choices is a span over this array, not a copy, so the array needs static storage to
// outlive every spec that refers to it.
constexpr std::string_view kDrawerEdgeChoices[] = {"top", "bottom", "left", "right"};

// Nothing checks that a default is one of the choices; "top" has to stay in kDrawerEdgeChoices.
constexpr std::array kDrawerOwn{
    field(Enum, "edge", "drawer attachment edge").def_str("top").one_of(kDrawerEdgeChoices),
    field(Bool, "open", "initial drawer state").def_bool(false),
};

constexpr std::array kLayerOwn{
    field(Bool, "clip_children", "clip descendants and their hit areas to the layer bounds")
        .def_bool(false),
    field(Bool, "block_scene_swipe", "while visible, block horizontal scene swipes").def_bool(false),
};

// The upper bound is the largest unsigned 32-bit value, beyond a signed 32-bit integer; bounds are
// stored as 64-bit signed.
constexpr std::array kGridOwn{
    field(Int, "item_count", "initial grid item count").ints(0, 4294967295LL).def_int(0),
};

// An aggregate, so that build_registry can write a kind as one braced row; the order of these
// members is the order of the values in each row.
struct InlineKind {
    std::string_view name;
    std::string_view description;
    std::vector<FieldGroup> groups;
    // Empty for kinds such as label and rect, which take all their fields from groups.
    FieldGroup own = {};
};

// Inline kinds are never composite and all accept input events.
WidgetSpec inline_kind(InlineKind k) {
    WidgetSpec spec;
    // The own rows are copied into the kind, while the groups stay spans over shared tables. A
    // FieldSpec pointer from all_fields may thus point into this vector and is valid only as long
    // as the spec keeps it unchanged.
    spec.fields.assign(k.own.begin(), k.own.end());
    spec.name = k.name;
    spec.description = k.description;
    spec.groups = std::move(k.groups);
    spec.composite = false;
    spec.events = true;
    return spec;
}

}  // namespace

// The switch has no default case, so a compiler can warn when a new enumerator lacks its word.
std::string_view field_kind_name(FieldKind kind) noexcept {
    switch (kind) {
        case Bool: return "bool";
        case Color: return "color";
        case Enum: return "enum";
        case Identifier: return "identifier";
        case Int: return "int";
        case IntList: return "int_list";
        case Number: return "number";
        case NumberList: return "number_list";
        case Path: return "path";
        case String: return "string";
        case StringList: return "string_list";
        case StringMatrix: return "string_matrix";
        case ActionList: return "action_list";
        case ChartSeries: return "chart_series";
    }
    // Reached only by a value that is none of the enumerators.
    return "string";
}

// Merges groups and own fields into pointers to the stored rows, without copying a row. The search
// for taken names makes this quadratic in the number of fields; FieldIndex calls it when it
// builds, so lookups by name don't pay for it.
std::vector<const FieldSpec*> WidgetSpec::all_fields() const {
    std::vector<const FieldSpec*> out;
    // Searches everything collected so far, so a name repeated within one group is dropped as well
    // as one repeated across groups.
    auto taken = [&out](std::string_view name) {
        for (const FieldSpec* f : out) {
            if (f->name == name) return true;
        }
        return false;
    };
    auto add = [&](std::span<const FieldSpec> list) {
        for (const FieldSpec& f : list) {
            if (!taken(f.name)) out.push_back(&f);
        }
    };
    // Groups go in before the own fields, so an own field can't override a group's field of the
    // same name. A kind that needs another default puts a different group in its place, as label
    // does for the foreground, or an earlier one, as wheel does.
    for (const FieldGroup& group : groups) add(group);
    add(fields);
    return out;
}

// Two indexes over the same FieldSpec pointers: the map serves walks in name order, the hash table
// single lookups. Neither changes once the object is published in built_, which is why readers
// need no lock.
struct FieldIndex::Built {
    std::map<std::string_view, const FieldSpec*> ordered;
    std::unordered_map<std::string_view, const FieldSpec*> by_name;
};

// Assignment discards the target's index and takes nothing from the source, because the target's
// fields are being replaced. References handed out by field_map die here, so a kind must not be
// assigned while another thread looks fields up in it.
FieldIndex& FieldIndex::operator=(const FieldIndex&) noexcept {
    delete built_.exchange(nullptr, std::memory_order_acq_rel);
    return *this;
}

// The pointer is null for a kind that was never looked up, and deleting null does nothing.
FieldIndex::~FieldIndex() { delete built_.load(std::memory_order_acquire); }

// Builds the index without a lock: load the published pointer, else build a private copy and try
// to publish it. If two threads build at once, both finish the work, but one copy is published and
// both return that one.
const FieldIndex::Built& FieldIndex::get(const WidgetSpec& kind) const {
    // The acquire load pairs with the release in the exchange below, so a thread that sees the
    // pointer also sees the filled maps.
    if (const Built* built = built_.load(std::memory_order_acquire)) return *built;
    auto fresh = std::make_unique<Built>();
    const std::vector<const FieldSpec*> fields = kind.all_fields();
    fresh->by_name.reserve(fields.size());
    for (const FieldSpec* f : fields) {
        // all_fields has already removed duplicate names, so both maps end up with the same
        // entries.
        fresh->ordered.emplace(f->name, f);
        fresh->by_name.emplace(f->name, f);
    }
    const Built* expected = nullptr;
    // Ownership passes to built_ only on success. On failure the call stores the winner's pointer
    // in expected, and the unique_ptr frees the losing copy on return. The strong form matters: a
    // weak exchange may fail spuriously and leave expected null, which the next line would
    // dereference.
    if (built_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *expected;  // another thread indexed the kind first
}

// The map belongs to this spec's index, so the reference lasts until the spec is assigned or
// destroyed.
const std::map<std::string_view, const FieldSpec*>& WidgetSpec::field_map() const {
    return field_index.get(*this).ordered;
}

const FieldSpec* WidgetSpec::field(std::string_view name) const {
    const auto& by_name = field_index.get(*this).by_name;
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

std::string_view WidgetSpec::schema_kind() const {
    // Tested first, so a composite kind never reports the schema class of its facts.
    if (composite) return "composite";
    return facts().schema_class;
}

// Makes a new, independent list on each call; registry() is the shared one. The order of the
// pushes is the registry order, and within a row the order of the groups decides which of two
// fields with the same name survives.
std::vector<WidgetSpec> build_registry() {
    // These are spans, so a kind that lists a group refers to its table and copies no rows.
    const FieldGroup COMMON = COMMON_FIELDS;
    const FieldGroup LAYOUT = LAYOUT_FIELDS;
    const FieldGroup VISIBILITY = VISIBILITY_FIELDS;
    const FieldGroup FOREGROUND = FOREGROUND_FIELDS;
    const FieldGroup BACKGROUND = BACKGROUND_FIELDS;
    const FieldGroup BG_OPACITY = BG_OPACITY_FIELDS;
    const FieldGroup BORDER = BORDER_FIELDS;
    const FieldGroup BORDER_SIDE = BORDER_SIDE_FIELDS;
    const FieldGroup TEXT = TEXT_FIELDS;
    const FieldGroup IMAGE = IMAGE_FIELDS;
    const FieldGroup INTERACTION = INTERACTION_FIELDS;
    const FieldGroup TEMPLATE = TEMPLATE_FIELDS;

    std::vector<WidgetSpec> kinds;
    // One slot for each push below. This only saves reallocations: the pointers into the kinds are
    // taken later, in Registry, once the list is complete.
    kinds.reserve(34);

    kinds.push_back(inline_kind(
        {"container", "Styled parent with optional rectangular child clipping and automatic layout.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BG_OPACITY, BORDER, BORDER_SIDE, TEXT,
          IMAGE, INTERACTION, TEMPLATE},
         kContainerOwn}));
    kinds.push_back(inline_kind(
        {"label", "Static or runtime-bound UTF-8 text with alignment and overflow control.",
         {COMMON, LAYOUT, VISIBILITY, LABEL_FOREGROUND_FIELDS, BACKGROUND, BG_OPACITY, BORDER,
          BORDER_SIDE, TEXT, IMAGE, INTERACTION, TEMPLATE}}));
    kinds.push_back(button_widget_spec());
    // IMAGE stands before TEXT here, unlike in the other inline kinds, so for a name in both
    // groups the image kind keeps IMAGE's row.
    kinds.push_back(inline_kind(
        {"image", "Static or animated raster asset with contain, cover and stretch fitting.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BG_OPACITY, BORDER, BORDER_SIDE, IMAGE,
          TEXT, INTERACTION, TEMPLATE},
         kImageOwn}));
    kinds.push_back(inline_kind(
        {"rect", "Lightweight rectangular visual with fill, border, radius and opacity.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BG_OPACITY, BORDER, BORDER_SIDE, TEXT,
          IMAGE, INTERACTION, TEMPLATE}}));
    kinds.push_back(inline_kind(
        {"shape", "Rectangle, rounded geometry, circle or line rendered without an image asset.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BORDER, TEXT, IMAGE, SHAPE_FIELDS,
          INTERACTION, TEMPLATE}}));
    kinds.push_back(inline_kind(
        {"progress", "Read-only horizontal or vertical representation of a ranged value.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BORDER, TEXT, IMAGE, VALUE_FIELDS,
          INTERACTION, TEMPLATE}}));
    kinds.push_back(chart_widget_spec());
    kinds.push_back(inline_kind(
        {"slider", "Draggable horizontal or vertical ranged-value control.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BORDER, TEXT, IMAGE, VALUE_FIELDS,
          KNOB_FIELDS, INTERACTION, TEMPLATE}}));
    kinds.push_back(inline_kind(
        {"arc", "Circular value indicator with an optional draggable range.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BORDER, TEXT, IMAGE, VALUE_FIELDS,
          ARC_FIELDS, INTERACTION, TEMPLATE},
         kArcOwn}));
    kinds.push_back(inline_kind(
        {"needle", "Rotating gauge hand with configurable pivot, angle and tail.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BORDER, TEXT, IMAGE, NEEDLE_FIELDS,
          THICKNESS_FIELDS, INTERACTION, TEMPLATE}}));
    kinds.push_back(inline_kind(
        {"spinner", "Indeterminate animated activity indicator.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BORDER, TEXT, IMAGE, SPINNER_FIELDS,
          THICKNESS_FIELDS, INTERACTION, TEMPLATE}}));
    kinds.push_back(effect_widget_spec());
    kinds.push_back(charging_orb_widget_spec());
    kinds.push_back(carousel_widget_spec());
    kinds.push_back(flip_card_widget_spec());
    kinds.push_back(glass_widget_spec());
    // Takes toggle-specific groups for both foreground and background, so the shared rows of those
    // two groups are not part of this kind.
    kinds.push_back(inline_kind(
        {"toggle", "Switch-style checked state with a draggable knob.",
         {COMMON, LAYOUT, VISIBILITY, TOGGLE_FOREGROUND_FIELDS, TOGGLE_BACKGROUND_FIELDS, BORDER,
          TEXT, IMAGE, CHECKED_FIELDS, KNOB_FIELDS, INTERACTION, TEMPLATE}}));
    kinds.push_back(inline_kind(
        {"checkbox", "Independent checked state with a square visual affordance.",
         {COMMON, LAYOUT, VISIBILITY, CHECKBOX_FOREGROUND_FIELDS, BACKGROUND, BORDER, TEXT, IMAGE,
          CHECKED_FIELDS, INTERACTION, TEMPLATE}}));
    kinds.push_back(inline_kind(
        {"radio", "Circular boolean choice visual commonly coordinated by application state.",
         {COMMON, LAYOUT, VISIBILITY, RADIO_FOREGROUND_FIELDS, BACKGROUND, BORDER, TEXT, IMAGE,
          CHECKED_FIELDS, INTERACTION, TEMPLATE}}));
    kinds.push_back(clock_widget_spec());
    kinds.push_back(page_flow_widget_spec());
    kinds.push_back(stackview_widget_spec());
    kinds.push_back(inline_kind(
        {"drawer", "Edge-attached overlay that opens and closes with pointer gestures.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BG_OPACITY, BORDER, BORDER_SIDE, TEXT,
          IMAGE, INTERACTION, TEMPLATE},
         kDrawerOwn}));
    kinds.push_back(inline_kind(
        {"layer", "Full or partial visual layer used for overlays and visibility groups.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BG_OPACITY, BORDER, BORDER_SIDE, TEXT,
          IMAGE, INTERACTION, TEMPLATE},
         kLayerOwn}));
    kinds.push_back(tabview_widget_spec());
    kinds.push_back(dropdown_widget_spec());
    kinds.push_back(msgbox_widget_spec());
    kinds.push_back(table_widget_spec());
    kinds.push_back(keyboard_widget_spec());
    kinds.push_back(inline_kind(
        {"list", "Scrollable fixed or application-backed vertical collection.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BORDER, TEXT, IMAGE, ITEMS_FIELDS,
          ROW_TEMPLATE_FIELDS, SCROLL_SNAPSHOT_FIELDS, INTERACTION, TEMPLATE}}));
    // WHEEL comes before ITEMS so that the wheel's snap_to_item (default
    // true) wins over the shared one.
    kinds.push_back(inline_kind(
        {"wheel", "Single-column collection with row snapping and optional cyclic selection.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BORDER, TEXT, IMAGE, WHEEL_FIELDS,
          ITEMS_FIELDS, ROW_TEMPLATE_FIELDS, INTERACTION, TEMPLATE}}));
    kinds.push_back(inline_kind(
        {"grid", "Virtualized multi-column collection backed by a reusable cell template.",
         {COMMON, LAYOUT, VISIBILITY, FOREGROUND, BACKGROUND, BORDER, TEXT, IMAGE, GRID_CELL_FIELDS,
          SCROLL_SNAPSHOT_FIELDS, INTERACTION, TEMPLATE},
         kGridOwn}));
    kinds.push_back(message_list_widget_spec());
    return kinds;
}

namespace {

// The kinds with their name index, every kind's fields indexed up front.
struct Registry {
    // by_name points into this vector, so it must not grow, shrink or be reordered after
    // construction.
    std::vector<WidgetSpec> kinds;
    std::unordered_map<std::string_view, const WidgetSpec*> by_name;  // the first kind of each name

    // Moving the vector hands over its buffer, so the specs keep their addresses. The indexes are
    // built after that, in their final place.
    explicit Registry(std::vector<WidgetSpec> built) : kinds(std::move(built)) {
        by_name.reserve(kinds.size());
        for (const WidgetSpec& kind : kinds) {
            // emplace leaves an existing entry alone, which is what makes the first kind of a name
            // win.
            by_name.emplace(kind.name, &kind);
            // Called for its side effect: it builds the kind's index now, so later lookups through
            // the registry only take the quick path in FieldIndex::get.
            static_cast<void>(kind.field_map());
        }
    }
};

const Registry& the_registry() {
    // Built on first use; the guard of a function-local static makes
    // concurrent first calls build it once.
    static const Registry registry(build_registry());
    return registry;
}

}  // namespace

const std::vector<WidgetSpec>& registry() { return the_registry().kinds; }

// kind_for and field_for don't apply this mapping, so a caller holding an authored type maps it
// first. An unmapped type is returned as the caller's own view, with the caller's lifetime.
std::string_view registered_kind_name(std::string_view type) {
    if (type == "rectangle" || type == "fill_rect" || type == "round_rect") return "rect";
    return type;
}

const WidgetSpec* kind_for(std::string_view type) {
    const auto& by_name = the_registry().by_name;
    const auto it = by_name.find(type);
    return it == by_name.end() ? nullptr : it->second;
}

// An unknown type and an unknown field both give nullptr; a caller that must tell them apart asks
// kind_for first.
const FieldSpec* field_for(std::string_view type, std::string_view field_name) {
    const WidgetSpec* kind = kind_for(type);
    return kind == nullptr ? nullptr : kind->field(field_name);
}

}  // namespace qenc::widget
