#pragma once
// Composite widgets: the six object kinds ("table", "tabview", "keyboard",
// "dropdown", "msgbox", "message_list") that neither the lowering nor the
// runtime knows. expand_macros replaces each by a plain object in place and
// appends the plain widgets that draw and operate it; this header holds what
// the driver and every expander share: the result record and the small
// builders several expanders use.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "frontend/flow_layout/object_keys.hpp"
#include "json/json.hpp"

namespace qenc::frontend {

using Diagnostics = std::vector<diagnostics::Diagnostic>;

// What an expander returns for an object it expands. An expander that
// rejects its object returns nothing and the object stays as authored.
struct CompositeExpansion {
    json::Value container;                // replaces the composite at its index
    std::vector<json::Value> children;    // appended at the end of the kind's pass
    std::vector<json::Value> overlays;    // appended after every pass
};

// What the expansion of one composite adds to the scene, counted from the
// composite object before anything is made, for the expansion limits
// (frontend/limits.hpp).
struct CompositeSize {
    // The children and overlays; the container takes the composite's place.
    // Exact for an object that the expander accepts.
    std::uint64_t objects = 0;
    // The copies of the composite's values that they hold, estimated: every
    // generated object is counted as holding one copy of each value of the
    // composite but its item lists, whose entries are counted as often as
    // the expander copies them.
    std::uint64_t bytes = 0;
};

// The marker keys and reading conventions (frontend/flow_layout/object_keys.hpp).
using flow_layout::kComponentSourceKey;
using flow_layout::kFieldSourceKey;
using flow_layout::kSceneActionKey;
using flow_layout::scene_action_of;
using flow_layout::kCompositeGeometryKey;
using flow_layout::kCompositeIdKey;
using flow_layout::kCompositeOwnerKey;
using flow_layout::kOverlayKey;
using flow_layout::kPlaceholderKey;
using flow_layout::kUseKeysKey;
using flow_layout::read_bool;
using flow_layout::read_int;
using flow_layout::read_string;

// ---- shared builders

// The parent reference of an object that takes a composite's place in the
// tree: `explicit_value` when given, else a copy of the object's "parent"
// when it has one, else nothing (callers then write -1).
std::optional<json::Value> parent_value(const std::optional<json::Value>& explicit_value, const json::Value& object);

// The parent key and value of a generated object that takes the composite's
// place: "parent_name" with a copy of the composite's when it has one, else
// "parent" with parent_value's result or -1.
void set_parent_reference(json::Value& target, const json::Value& composite);

// {"event": "click", "action": action, "target_name": target_name}: one
// event object; callers add "arg" or "param" where the action takes one.
json::Value click_event(std::string_view action, std::string_view target_name);

// {"type": type, "x": x, "y": y, "w": w, "h": h}: a generated object at its
// place; callers add its parent reference and the rest.
json::Value placed_object(std::string_view type, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);

// The object index a diagnostic carries for the object at `index`: object
// lists never come near 2^32 entries, and the path keeps the exact index.
std::uint32_t diagnostic_object_index(std::size_t index);

// Appends the error of a rejected composite and gives the expander's "no
// expansion" result.
std::optional<CompositeExpansion> reject_composite(Diagnostics& diagnostics, std::string_view code,
                                                   std::string message);

// [{"event": "click", "action": "call", "target_name": "{name}_key", "arg": arg}]
json::Value composite_click_event(std::string_view name, std::int64_t arg);

// The click event of a keyboard key: composite_click_event with the code
// point of `character`.
json::Value key_click_events(std::string_view keyboard_name, char32_t character);

// [{"event": "click", "action": "hide", "target_name": hide_target},
//  {"event": "click", "action": "show", "target_name": show_target}]
json::Value layer_switch_events(std::string_view hide_target, std::string_view show_target);

// The position of the first entry that is not an object or that has a "use"
// key; nothing when there is none.
std::optional<std::size_t> first_component_use(const std::vector<json::Value>& objects);

// Copies each of `keys`, in order, from `source` onto `target` where the
// source has it (any JSON type, replacing the target's value).
void copy_present_keys(const json::Value& source, json::Value& target, std::initializer_list<std::string_view> keys);

// A colour of a composite as its parts take it: the text of the composite's
// `field` (a theme reference there is resolved before expansion), else
// `fallback`; and the dynamic theme that field follows, if any.
struct PartColor {
    std::string_view text;
    std::optional<std::string_view> theme;
};
PartColor part_color(const json::Value& composite, std::string_view field, std::string_view fallback);

// Sets `field` of a generated object to the colour's text and, when the
// colour follows a dynamic theme, marks that field with the theme so that
// the part follows it too.
void set_part_color(json::Value& part, std::string_view field, const PartColor& color);

// Copies "enabled", "disabled_color" and "disabled_opacity", in this order,
// from `source` onto `target` where the source has them (any JSON type,
// replacing the target's value).
void copy_enabled_fields(const json::Value& source, json::Value& target);

// The string entries of `list`, none when it is absent or not an array;
// with `non_empty`, only those that are not empty.
std::uint64_t count_strings(const json::Value* list, bool non_empty = false);

// The size of an expansion that adds `objects` objects, with the lists under
// `lists` copied `list_copies` times each (see CompositeSize::bytes).
CompositeSize composite_size(const json::Value& composite, std::uint64_t objects,
                             std::initializer_list<std::string_view> lists, std::uint64_t list_copies);

// ---- the expanders, one per kind, in pass order. Each reads only its own
// object (a JSON object), appends only to `diagnostics`, and knows the final
// index of each child: the k-th child lands at `base_index` + k.

std::optional<CompositeExpansion> expand_table(const json::Value& object, std::size_t index, Diagnostics& diagnostics);
std::optional<CompositeExpansion> expand_tabview(const json::Value& object, std::size_t index, std::size_t base_index,
                                                 Diagnostics& diagnostics);
std::optional<CompositeExpansion> expand_keyboard(const json::Value& object, std::size_t index,
                                                  Diagnostics& diagnostics);
std::optional<CompositeExpansion> expand_dropdown(const json::Value& object, std::size_t index,
                                                  Diagnostics& diagnostics);
std::optional<CompositeExpansion> expand_msgbox(const json::Value& object, std::size_t index, std::int64_t screen_w,
                                                std::int64_t screen_h, Diagnostics& diagnostics);
std::optional<CompositeExpansion> expand_message_list(const json::Value& object, std::size_t index,
                                                      std::size_t base_index, Diagnostics& diagnostics);

// ---- what each expander adds for an object (CompositeSize), in pass order.

CompositeSize table_size(const json::Value& object);
CompositeSize tabview_size(const json::Value& object);
CompositeSize keyboard_size(const json::Value& object);
CompositeSize dropdown_size(const json::Value& object);
CompositeSize msgbox_size(const json::Value& object);
CompositeSize message_list_size(const json::Value& object);

}  // namespace qenc::frontend
