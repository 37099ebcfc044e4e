#pragma once
// The mutable state of the lowering of one scene: every runtime table the
// scene binary needs besides the draw commands themselves (state slots,
// binds, actions and hits, visibility and transform groups, render effects,
// the property and effect tables) and the name maps through which the
// widget lowerers share slots. The lowering driver creates one per scene;
// lowerers and helpers register into it; the finalisation renumbers it; the
// scene binary writer reads it.
//
// Slots, ids and counts live in fixed-width fields. A registration that
// outgrows one does not wrap: the first such overflow is kept as the
// context's capacity error (capacity_error()), which the driver reports
// before its error gate, and the field gets the "none" value instead.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/num.hpp"
#include "diagnostics/diagnostics.hpp"
#include "format/layout.hpp"
#include "format/spec.hpp"
#include "json/json.hpp"
#include "lowering/context/capacity.hpp"
#include "lowering/context/codes.hpp"
#include "lowering/context/error.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/context/object_lookup.hpp"
#include "lowering/records/transform_config.hpp"

namespace qenc::context {

template <class T>
using NameMap = std::map<std::string, T, std::less<>>;

// A navigation action (set_page, stack_push, stack_pop, drawer_open,
// drawer_close) waiting for its container: named, or addressed by the index
// of the container's object.
struct NavRequest {
    std::string target_name;
    std::size_t action_index = 0;
    std::uint8_t action_code = 0;
    std::optional<std::size_t> target_object;
    bool operator==(const NavRequest&) const = default;
};

// A bind named by a pressed or checked state of a button, with the slot it drives.
struct BoundProperty {
    std::string name;
    std::uint16_t slot = scene::ir::kNone16;
};

// Where an action came from, for the diagnostics of its late target resolution.
struct ActionSource {
    std::size_t object = 0;
    std::string path;  // JSON path of the action's target
    bool operator==(const ActionSource&) const = default;
};

// Where a callback name was first written: object `object`'s own "callback",
// or the key (`key`: "callback" or "target_name") of its call entry `event`.
struct CallbackSource {
    std::size_t object = 0;
    std::optional<std::size_t> event;
    std::string_view key;
    bool operator==(const CallbackSource&) const = default;
};

// Every callback name of `objects` (an object's own non-empty "callback",
// else each call entry's "callback" string, else its "target_name", when
// not empty) with the first place that writes it.
std::map<std::string, CallbackSource, std::less<>> callback_sources(std::span<const json::Value> objects);

// The enabled slot that governs an object: its own or its nearest ancestor's.
struct EnabledOwner {
    std::size_t object = 0;
    std::uint16_t slot = 0;
    bool operator==(const EnabledOwner&) const = default;
};

// The require_enabled action that guards a hit, with its behaviour target.
struct GateAction {
    scene::ir::ActionEntry action;
    scene::ir::BehaviorTarget behavior;
};

// ---- records of the wire finalisation

// One effect descriptor, decoded.
struct EffectPair {
    std::uint32_t target = 0;
    std::uint8_t kind = 0;  // effect_kind code
    bool operator==(const EffectPair&) const = default;
};

// A command the driver copied (source, copy), and a visibility group it
// added over the copies of a source group's commands (source, copy).
using CommandCopy = std::pair<std::uint32_t, std::uint32_t>;
using GroupCopy = std::pair<std::uint16_t, std::uint16_t>;

// The command_effect_spans and render_effects sections, encoded.
struct RenderEffectTables {
    std::vector<std::uint8_t> spans;
    std::vector<std::uint8_t> effects;
    bool operator==(const RenderEffectTables&) const = default;
};

// Old bind id -> wire bind id.
using BindRemap = std::map<std::uint16_t, std::uint16_t>;

// What a shared image scalar holds.
enum class ImageScalarKind : std::uint8_t { value, color };

class DynamicLowerContext : public CapacityLimit {
public:
    // A new, empty context for a scene of `pixel_format` (0 rgb565, 1 rgb888,
    // 2 argb8888). `family` is the qsb family of the format table; its wire
    // codes are resolved here once. A code the family lacks, or one wider
    // than the field that stores it, is an error.
    static std::expected<DynamicLowerContext, ContextError> create(const format::FormatFamily& family,
                                                                   std::uint8_t pixel_format);

    // ---- lists (element types in lowering/context/ir.hpp)
    std::vector<scene::ir::StateDefault> states;  // index = state slot
    std::vector<scene::ir::StatePhase> phases;    // one per state
    std::vector<scene::ir::BindEntry> binds;      // registration order; ids may repeat
    std::vector<scene::ir::ActionEntry> actions;
    std::vector<scene::ir::HitEntry> hits;
    std::vector<scene::ir::BehaviorTarget> behavior_targets;  // one per action
    std::vector<scene::ir::VisGroup> vis_groups;
    std::vector<scene::ir::TransformGroup> transform_groups;
    std::vector<std::uint16_t> command_groups;  // per command once sized: its transform group
    std::vector<std::uint16_t> hit_groups;      // per hit once sized: its transform group
    std::vector<NavRequest> nav_requests;
    std::vector<std::uint8_t> cmd_ref_pool;    // command indices of bind entries, u32 little-endian
    std::vector<std::uint8_t> property_table;  // property_descriptor records
    std::vector<std::uint8_t> effect_table;    // effect_descriptor records
    std::vector<scene::ir::StaticTransformRoot> static_transform_roots;
    std::vector<std::uint16_t> object_transform_groups;  // per object once sized
    std::vector<scene::ir::RepeaterTemplate> repeater_templates;

    // ---- maps
    NameMap<std::uint16_t> bind_ids;     // 1-based, in first-seen order
    NameMap<std::uint16_t> state_slots;  // a later registration of a name replaces its slot
    NameMap<std::uint16_t> callback_ids;
    std::map<std::size_t, std::uint16_t> object_visible_slots;
    // The clipping and paging containers (clip, drawer, page_flow, stackview) by object index.
    std::map<std::size_t, lower::TransformConfig> transform_configs;
    std::map<std::size_t, ActionSource> action_sources;
    std::map<std::uint32_t, std::vector<scene::ir::RenderEffect>> render_effects;  // per command
    std::set<std::uint32_t> decoration_commands;
    std::map<std::size_t, std::vector<std::uint16_t>> group_command_map;
    NameMap<std::uint16_t> theme_slots;
    NameMap<std::uint16_t> theme_binds;
    std::set<std::uint16_t> entry_bind_ids;  // ids that got a BindEntry through ensure_bind
    std::map<std::size_t, std::uint16_t> object_enabled_slots;
    // Actions that got a provisional target_bind from a bind name without
    // keeping it as target_name: action index -> that name, so the bind
    // finalisation can renumber them and the pruning keeps their binds.
    std::map<std::size_t, std::string> action_bind_names;

    std::uint8_t pixel_format() const noexcept { return pixel_format_; }
    const WireCodes& codes() const noexcept { return codes_; }

    // The lookups over `objects` by name and by parent, kept for the whole
    // scene (whose object list stays as it is while it is lowered) and made
    // anew only when handed another list.
    ObjectLookup& object_lookup(std::span<const json::Value> objects);

    // ---- slots and ids

    // The id of a bind name: its id when known, else the next one (1-based).
    std::uint16_t bind_id(std::string_view name);
    // Appends a state with its phase; returns its slot.
    std::uint16_t push_state(const scene::ir::StateDefault& state, scene::ir::StatePhase phase);
    // ---- property and bind registration

    // Number of records in effect_table.
    std::uint32_t effect_count();

    // A state with a bind entry driving `targets`, a property descriptor and
    // one command effect per target; returns the new slot. Always pushes its
    // bind entry, also for a name registered before.
    std::uint16_t register_property(std::string_view name, std::uint32_t default_value,
                                    scene::ir::StateValueKind kind, std::uint8_t bind_type,
                                    std::uint16_t property_kind, std::uint32_t max,
                                    std::span<const std::uint32_t> targets);
    // The bind id of `name`, pointing the name at `slot`; one bind entry per
    // id through here (entries of register_property do not count).
    std::uint16_t ensure_bind(std::string_view name, std::uint8_t bind_type, std::uint16_t slot);
    // A value state with a bind entry without references and no descriptor.
    std::uint16_t register_value_state(std::string_view name, std::uint32_t default_value);

    void push_property_descriptor(std::uint16_t slot, std::uint16_t bind_id, std::uint16_t kind,
                                  std::uint32_t effect_first, std::uint32_t effect_count, std::uint32_t max);
    void push_effect_descriptor(std::uint32_t target, std::uint8_t kind);

    std::uint16_t register_color_property(std::string_view name, std::uint32_t color, std::uint32_t command);
    std::uint16_t register_value_property(std::string_view name, std::uint32_t value, std::uint32_t command);
    // `alignment` is the label's text alignment code (0 left, 1 center, 2 right).
    std::uint16_t register_text_property(std::string_view name, std::uint16_t text_index, std::uint32_t command,
                                         std::uint8_t alignment, bool ellipsis, bool input);
    std::uint16_t register_image_property(std::string_view name, std::uint16_t resource_ref, std::uint32_t command);

    // ---- theme colours and enabled flags

    // The one colour slot of a theme key, bound as "__theme_{key}"; the
    // first colour registered for a key is its default.
    std::uint16_t theme_color_slot(std::string_view key, std::uint32_t color);
    // The key's slot, with its colour effect put first among the command's effects.
    std::uint16_t add_theme_color_effect(std::string_view key, std::uint32_t color, std::uint32_t command);
    // The one enabled slot of an object (default 100 or 0), bound as
    // "__obj{object}_enabled"; the first call decides the default.
    std::uint16_t object_enabled_slot(std::size_t object, bool enabled);
    // The enabled slot governing `object`: its own, else its nearest
    // ancestor's; nothing when the parent chain leaves the list, names no
    // valid index or loops first.
    std::optional<EnabledOwner> inherited_enabled_slot(std::span<const json::Value> objects,
                                                       std::size_t object) const;
    // The require_enabled action of an owner's enabled slot; not stored.
    GateAction enabled_gate_action(std::size_t owner, std::uint16_t slot, std::uint16_t action_id) const;
    // One property descriptor per enabled slot, driving its value groups.
    void describe_enabled_properties();

    // ---- visibility and value groups (group ids are provisional: their index)

    // A visible-kind state (phase visibility) shown while true, with one
    // visibility group per span owned by `object`; bound only when named.
    std::uint16_t register_visible_property(std::optional<std::string_view> name, bool visible,
                                            std::span<const scene::ir::VisibilitySpan> spans, std::size_t object);
    // A value state bound through ensure_bind, with one value group per span.
    std::uint16_t register_visibility_bind(std::string_view name, std::uint32_t default_value,
                                           std::span<const scene::ir::VisGroupSpan> spans);
    // Value groups on an existing state, each shown while the state equals
    // its span's match, with a property descriptor of their own.
    void add_bind_vis_groups(std::uint16_t bind_id, std::uint16_t slot,
                             std::span<const scene::ir::VisGroupSpan> spans);
    // One such value group alone, without any descriptor (for a slot whose
    // descriptor is written elsewhere); returns its provisional id.
    std::uint16_t push_value_group(std::uint16_t slot, const scene::ir::VisGroupSpan& span);
    // One one-command value group per list row, shown while `slot` holds the
    // row's value; `name` is looked up, never bound.
    void add_list_vis_groups(std::uint16_t slot, std::string_view name,
                             std::span<const scene::ir::RowHighlight> rows);
    // A value state whose checked visuals (one group) show while it is 1.
    std::uint16_t register_check_box_state(std::string_view name, std::uint32_t default_value,
                                           std::uint32_t cmd_first, std::uint16_t cmd_count, scene::ir::Box box);

    // ---- named values, render effects and image scalar targets

    // A percentage (0-100) that the runtime maps onto [min, max] of a drawing
    // parameter of every target: one slot per "__obj{object}_{field}" (a
    // repeated call adds targets to it and keeps its default), a further
    // property descriptor per call, and an `effect_kind` render effect on
    // each target.
    std::uint16_t register_named_value(std::size_t object, std::string_view field, std::uint32_t default_value,
                                       std::uint8_t effect_kind, std::int16_t min, std::int16_t max,
                                       std::span<const std::uint32_t> targets);
    // The same under the bind name `name`, which an authored bind keeps.
    std::uint16_t register_value_effect(std::string_view name, std::uint32_t default_value, std::uint8_t effect_kind,
                                        std::int16_t min, std::int16_t max, std::span<const std::uint32_t> targets);
    // Always a new value state, bound as "__obj{object}_{field}"; no
    // descriptor (the transform group writes its own).
    std::uint16_t register_named_state(std::size_t object, std::string_view field, std::uint32_t default_value);
    // One value or colour shared by several image commands under `name`:
    // each call adds a one-command property descriptor for the shared slot.
    std::uint16_t attach_image_scalar_target(std::string_view name, std::uint32_t default_value,
                                             ImageScalarKind kind, std::uint32_t command);
    // A value property on the needle command with its needle_angle effect.
    std::uint16_t add_needle_angle_effect(std::string_view name, std::uint32_t default_value, std::uint32_t command);

    // ---- actions and hit regions
    // Shared by the event lowering and the input behaviours. Action indices,
    // ids and hit spans are 16-bit on the wire; beyond that the capacity
    // error is kept and the field holds 0xFFFF.

    // An action index or provisional action id in its 16-bit field.
    std::uint16_t action_field(std::size_t value);
    // Appends an action with its behaviour target (the lists stay parallel).
    void push_action(scene::ir::ActionEntry action, scene::ir::BehaviorTarget behavior);
    // The latest hit of `object` whose action span ends exactly at `end`.
    std::optional<std::size_t> hit_ending_at(std::size_t object, std::size_t end) const;
    // A new hit of `object` over the actions from `first` to the end of the list.
    void push_hit(std::size_t object, const scene::ir::Box& rect, std::size_t first);
    // Hit `hit` stretched over every action after its first.
    void extend_hit_to_end(std::size_t hit);

    // ---- input behaviours of interactive widgets

    // A click action that does nothing, in a hit of its own; its provisional
    // id is the action's index.
    void add_hit_action(std::size_t object, const scene::ir::Box& rect);
    // An action driving bind `bind_name` (nothing when the bind is unknown).
    // With the route "range" as flags it joins the object's hit that ends at
    // it, which moves to the end of the hit list; else it gets a hit of its own.
    void register_input_behavior(std::size_t object, std::string_view bind_name, std::uint32_t property,
                                 const scene::ir::Box& rect, std::uint8_t event, std::uint8_t action,
                                 std::uint32_t arg, std::uint16_t flags, std::vector<std::uint8_t> params);
    // An arc drag: start angle and sweep packed into the argument, route range.
    void register_input_behavior_flags(std::size_t object, std::string_view bind_name, std::uint32_t property,
                                       const scene::ir::Box& rect, std::uint32_t start_angle, std::uint16_t sweep);
    // A toggle's click: animate_toggle with the second bind and both colours
    // in its parameter block; nothing when either bind is unknown.
    void register_toggle_input(std::size_t object, std::string_view bind_name, std::uint32_t property,
                               const scene::ir::Box& rect, std::string_view second_bind, std::uint32_t first_color,
                               std::uint32_t second_color, std::uint16_t second_slot);
    // Press/release of the pressed bind and a click toggling the checked
    // bind, appended to the button's hit that ends at the action list's end;
    // nothing without such a hit.
    void register_button_actions(std::size_t object, const std::optional<BoundProperty>& pressed,
                                 const std::optional<BoundProperty>& checked);

    // ---- late resolution of action target binds

    // Gives every action still waiting for its target_name's bind the bind
    // id and the slot of its behaviour target; a name that never became a
    // bind is reported where the action was authored.
    void resolve_action_target_binds(std::vector<diagnostics::Diagnostic>& out,
                                     const std::optional<std::filesystem::path>& file);

    // ---- wire finalisation (finalize*.cpp; the order the driver runs them
    // in is finalize_for_wire's, finalize.hpp)

    // Numbers every callback name of the objects by its byte-order position, from 0.
    void collect_callback_ids(std::span<const json::Value> objects);
    // Drops the binds generated for anonymous, non-interactive objects that nothing names.
    void prune_generated_binds(std::span<const json::Value> objects);

    // Puts the transform group of its container into each navigation action.
    void resolve_nav_targets();
    // Lays the actions out in hit order and gives non-call actions their positions as ids.
    std::expected<void, ContextError> regroup_actions_by_hit();

    // The driver's priority for the transform-group order: the groups of its
    // page_flow, stackview, drawer and clip containers, then of its static roots.
    std::vector<std::uint16_t> transform_group_priority() const;
    // Puts every transform group after its parents and rewrites every group
    // index, the three driver lists (per command, hit and object) included.
    void order_transform_groups(std::vector<std::uint16_t>& command_list, std::vector<std::uint16_t>& hit_list,
                                std::vector<std::uint16_t>& object_list, std::span<const std::uint16_t> priority);

    // Copies inherit the effects, command references and render effects of their sources.
    void extend_targets_to_copies(std::span<const CommandCopy> command_copies,
                                  std::span<const GroupCopy> group_copies);
    // One colour descriptor per theme key, over the commands its slot colours.
    std::expected<void, ContextError> describe_theme_properties(std::span<const scene::ir::DrawCommand> commands);
    // One descriptor per state slot, in slot order.
    void merge_property_descriptors(std::size_t scene_command_count);

    // Ordinary states before visibility states; returns old slot -> new slot.
    std::vector<std::uint16_t> reorder_states_for_wire(std::size_t scene_command_count);

    // Visibility groups in span order, with the effects aimed at them renumbered.
    void finalize_vis_groups();

    // The command_effect_spans and render_effects sections for `command_count` commands.
    RenderEffectTables encode_render_effects(std::size_t command_count);
    // One property descriptor per state, in slot order, legacy binds mapped
    // through `remap`; a default descriptor for each state without one.
    static std::expected<std::vector<std::uint8_t>, ContextError> encode_property_table(
        const format::FormatFamily& family, std::span<const scene::ir::StateDefault> states,
        std::span<const std::uint8_t> property_table, std::size_t effect_table_bytes, const BindRemap& remap);

    // Each bind's command references, from the scene commands that carry its slot.
    void rebuild_bind_command_refs(std::span<const scene::ir::DrawCommand> commands, std::size_t command_count,
                                   std::size_t template_command_count);
    // Wire bind ids (byte-order positions of the names, from 0); returns old id -> new id.
    std::expected<BindRemap, ContextError> finalize_binds();

private:
    DynamicLowerContext(WireCodes codes, std::uint8_t pixel_format);

    std::uint16_t register_with_state(std::string_view name, const scene::ir::StateDefault& state,
                                      std::uint8_t bind_type, std::uint8_t bind_flags, std::uint16_t property_kind,
                                      std::uint32_t max, std::span<const std::uint32_t> targets);
    WireCodes codes_;
    std::uint8_t pixel_format_ = 0;
    const format::QsbLayout* layout_ = nullptr;
    std::optional<ObjectLookup> object_lookup_;
    // Objects that may own a hit: every owner of `hits` when they numbered
    // `hits_listed_`; push_hit keeps it, a list changed otherwise is listed
    // again. Most objects own none, and hit_ending_at then needs no scan.
    mutable std::set<std::size_t> hit_owners_;
    mutable std::size_t hits_listed_ = 0;
};

}  // namespace qenc::context
