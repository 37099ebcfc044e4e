#pragma once
// The lowering driver's state for one scene and its phases, one function
// per phase, run in this order by `run_lowering_phases`:
//
//   1. prepare_scene            objects, screen, key flags, pre-lowering checks; gate
//   2. build_fonts_and_state    font requests and packs, wire codes, resource state, context; gate
//   3. resolve_positions        absolute positions, movable transform groups, subtree ends,
//                               objects with children
//   4. lower_objects            the object loop (widgets, containers, disabled overlays);
//                               a field that outgrew its width stops the pass at that object
//   5. finish_object_loop       last overlays, enabled targets, container visibility,
//                               conditional opaque fills, overlay passes and optimiser
//   6. check_and_bake           unused dynamic declarations; gate; static bake
//      build_action_table       action targets, hit order, action table
//      assign_transform_groups  group membership, bounds, parent-first order
//      copy_cyclic_pages        seam copies of cyclic page flows, final hit order
//
// Every phase reads what the ones before it left in the state, so a test
// can run the phases up to the one it looks at.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/spec.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/finalize.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/context/resources.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/positions.hpp"
#include "lowering/helpers/spans.hpp"
#include "lowering/helpers/transforms.hpp"
#include "lowering/helpers/visibility.hpp"
#include "scene/lower/lower.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::lower {

// A dimming overlay of an interactive object, drawn while the enabled state
// of its owner is 0; deferred until the object's whole subtree is drawn.
struct DisabledVisual {
    std::size_t object = 0;
    std::size_t owner = 0;  // the object whose enabled state governs
    scene::ir::Box box;
    std::uint32_t color = 0;  // in the target pixel format
    std::uint16_t slot = 0;   // the owner's enabled state slot
    std::uint16_t radius = 0;
    std::uint8_t alpha = 0;

    bool operator==(const DisabledVisual&) const = default;
};

struct DriverState {
    explicit DriverState(const LowerInputs& in) : inputs(in), scene(in.scene) {}
    DriverState(const DriverState&) = delete;
    DriverState& operator=(const DriverState&) = delete;

    const LowerInputs& inputs;
    const json::Value& scene;

    // ---- phase 1
    std::vector<json::Value> objects;  // "objects"; index = object index
    std::int32_t screen_w = 0;         // "w" and "h", 0..32767
    std::int32_t screen_h = 0;
    helpers::Diagnostics diagnostics;   // everything reported, in order
    helpers::VisibilityTargets event_targets;
    helpers::StaticVisibility keys;     // statically hidden, template member
    std::vector<std::size_t> template_owners;  // objects whose "template" is a string

    // ---- phase 2
    std::optional<format::FormatSpec> spec;  // this pass's own copy
    std::uint8_t font_kind = 0;               // resource_kind codes
    std::uint8_t image_kind = 0;
    std::unique_ptr<context::ResourceContext> resources;
    // What the scene's own objects request of each font, when registry
    // carriers of a linked compile request more.
    std::optional<std::map<font::FontKey, font::CodepointSet>> own_characters;
    std::optional<context::DynamicLowerContext> ctx;
    std::vector<scene::ir::DrawCommand> commands;
    std::vector<std::size_t> command_owners;  // one object index per command
    helpers::PositionMemo positions;          // per object
    std::vector<std::optional<helpers::CommandSpan>> spans;  // per object
    std::vector<std::uint8_t> container_flags;               // per object, 1 = container

    // ---- phase 3
    std::vector<std::size_t> subtree_last;  // per object: last index of its subtree
    std::vector<bool> has_children;         // per object: some object names it as parent

    // ---- phase 4
    std::uint64_t hidden_count = 0;  // statically hidden objects skipped
    std::map<std::size_t, std::vector<DisabledVisual>> deferred_fills;  // by subtree end
    std::vector<scene::ir::PendingSubtreeVisGroup> pending_vis_groups;

    // ---- phases 5 and 6
    OverlayCounts overlay;
    std::vector<std::uint8_t> runtime_varying;  // per object, 1 = changes at run time (the bake keeps it)
    std::optional<std::string> bake_summary;
    // Transform group per command, hit and object (0xFFFF none), and the page
    // lists of the page flows, between group membership and the page copies.
    std::vector<std::uint16_t> command_groups;
    std::vector<std::uint16_t> hit_groups;
    std::vector<std::uint16_t> object_groups;
    std::map<std::size_t, std::vector<helpers::PageRoot>> page_lists;

    bool capacity_reported = false;

    // ---- phase 7: templates
    std::vector<TemplateDef> templates;  // named templates in root order, then implicit rows

    // Whether a diagnostic of severity error has been recorded.
    bool has_error() const;
    // Reports, once, the first field of the context or the resource state
    // that outgrew its width (it was stored as "none"); whether one did.
    bool capacity_stops();
    // An error gate: capacity_stops, then whether any error has been recorded.
    bool gate_stops();
    // The per-object lowering record for object `index`, whose JSON (possibly
    // a modified copy) is `object` and type `type`.
    widgets::WidgetLowerContext object_lowering(std::size_t index, const json::Value& object, std::string_view type);
    // Where the reports about object `index` go.
    helpers::ObjectReports reports(std::size_t index) { return {index, diagnostics, inputs.file}; }
};

// ---- phase 1: preparation and pre-lowering checks (prepare.cpp)

// "w" or "h" of the scene: an integer clamped to 0..32767; anything else 0.
std::int32_t screen_extent(const json::Value& scene, std::string_view key);
// Objects whose "template" is a string, ascending.
std::vector<std::size_t> template_string_objects(std::span<const json::Value> objects);
// The static checks of every lowerable object, in object order.
helpers::Diagnostics pre_lowering_checks(std::span<const json::Value> objects, const helpers::StaticVisibility& keys,
                                         const helpers::SceneFile& file);
// Reads the scene, runs the checks; false when an error stops the pass.
bool prepare_scene(DriverState& state);

// ---- phase 2: fonts, wire codes and lowering state (fonts.cpp)
bool build_fonts_and_state(DriverState& state);

// ---- phase 3: positions, transform groups, subtree ends (positions.cpp)

// Per object the last index of its subtree, in one descending pass.
std::vector<std::size_t> subtree_last_index(std::span<const json::Value> objects);
void resolve_positions(DriverState& state);

// ---- phase 4: the object loop (object_loop.cpp), containers
// (container.cpp, configure.cpp), disabled overlays (interaction.cpp)
void lower_objects(DriverState& state);
// A resource carrier that a linked compile placed in front of the scene's
// own objects ("__qen_registry": true).
bool is_registry_carrier(const json::Value& object);
void lower_object(DriverState& state, std::size_t index);
// The driver's own path for the ten container-like types.
void lower_container(DriverState& state, std::size_t index, const json::Value& object, std::string_view type);
// The container path's configuration step for object `index` with box `box`:
// the clip of a "layer" or "container", the transform of a "drawer",
// "page_flow" or "stackview", the selection property of a "dropdown".
// False when an error stops the object.
bool configure_container(DriverState& state, std::size_t index, const json::Value& object, std::string_view type,
                         const scene::ir::Box& box);
// Records the commands object `index` appended from command `first` on: its
// span and one owner entry per command; none when it appended nothing.
std::optional<helpers::CommandSpan> record_object_commands(DriverState& state, std::size_t index, std::size_t first);
// The commands of object `index` that a colour bind of it drives: those of
// its span that are no decoration (shadow, border, outline, pressed visuals)
// and, for a "chart", no line.
std::vector<std::uint32_t> object_command_targets(const DriverState& state, std::size_t index, std::string_view type);
// The colour a command draws with, for the kinds that carry one.
std::optional<std::uint32_t> command_color(const scene::ir::DrawCommand& command);
// Whether object `index` takes input; `hits_before` is the hit count before its lowering.
bool has_interaction(const DriverState& state, std::size_t index, std::size_t hits_before);
// Defers the dimming overlay of an interactive object, when it has one.
void disabled_visual(DriverState& state, std::size_t index);
// Emits the deferred overlays whose key is below `bound`.
void flush_deferred_fills(DriverState& state, std::size_t bound);

// ---- phase 5: after the loop (after_loop.cpp)
// The scene's "screen_bg" in the target pixel format; 0 when absent or invalid.
std::uint32_t screen_background(const json::Value& scene, std::uint8_t pixel_format);
void demote_conditional_opaque_fills(std::vector<scene::ir::DrawCommand>& commands,
                                     const context::DynamicLowerContext& ctx);
void finish_object_loop(DriverState& state);

// ---- phase 6 (bake_handover.cpp, actions.cpp, transform_groups.cpp, page_copies.cpp)
// False when an error stops the pass.
bool check_and_bake(DriverState& state);
void build_action_table(DriverState& state);
void assign_transform_groups(DriverState& state);
void copy_cyclic_pages(DriverState& state);

// ---- phase 7: templates (template_members.cpp, templates.cpp)

// What lowering one template root left behind.
struct LoweredTemplate {
    std::vector<TemplateSlot> slots;
    std::size_t first_command = 0;    // command count before it
    std::uint16_t command_count = 0;  // commands it added (as u16)
    std::uint16_t first_hit = 0;      // hit count before it (as u16)
    std::uint16_t hit_count = 0;      // hits it added (as u16)
    bool decorated = false;           // a member drew a shadow or an outline
};

// Lowers the members of the template rooted at object `root` into
// template-local commands (relative to the root, carrying template slot
// indices) and its slots; the hits its members' events add are marked
// template-local.
LoweredTemplate lower_template_members(DriverState& state, std::size_t root);
// Every template root in order: its members, then its definition when it
// drew anything. The root's position in the list is its id, kept also when
// it is dropped.
void build_template_definitions(DriverState& state);
// The slot index of the first slot whose name equals `name` ignoring ASCII
// case; 0xFFFF when none does.
std::uint16_t find_slot_by_name(std::span<const TemplateSlot> slots, std::string_view name);
// "row" when no definition has that name, else "row_{object}", else
// "row_{object}_{n}" for the first free n from 2.
std::string unique_row_template_name(std::span<const TemplateDef> templates, std::size_t object);
// Recycled instances of a repeater: ceil(viewport height / pitch) + 3
// (times the columns of a grid), computed in 64 bits, saturated, then capped
// at 65535; 0 for a pitch of 0 or below. `viewport_h` outside 1..2^32-1
// counts as 0.
std::uint32_t recycled_rows(std::int64_t viewport_h, std::int64_t pitch, std::uint32_t columns);
// Binds every repeater to its template (named ones by exact name, the
// others to a new one-line text row template) and checks sizes, semantic
// slots and the runtime's slot limits.
void bind_template_repeaters(DriverState& state);
// Gives every template whose users share one enabled owner a guard action
// in front of each of its hits; users that disagree are an error.
void check_template_enabled_owner(DriverState& state);
// The template phase: definitions, repeaters, enabled owners, in that
// order; false when an error stops the pass.
bool lower_templates(DriverState& state);

// ---- phase 7: resources and budgets (resources.cpp; pure pieces in resources.hpp)

// What the resource step hands to the finalisation.
struct SettledResources {
    std::vector<scene::CompiledResource> resources;  // with their referenced and visible flags
    std::uint32_t animation_players = 0;
    std::uint32_t animation_frame_bytes = 0;
};

// Compacts the resource references (commands, resource states, template
// slots), builds the resource members and checks the font and animation
// budgets. None when the pass stops: a failed resource build or font budget
// leaves its one diagnostic as the only one; otherwise the budget findings
// are appended and an error among the diagnostics stops it.
std::optional<SettledResources> settle_resources(DriverState& state, std::span<TemplateDef> templates);

// ---- phase 7: finalisation into wire order and the result (finalize.cpp)

// One error per template command whose own state slot is not below its
// template's slot count; `scene_count` commands come before the first
// template's.
helpers::Diagnostics check_template_state_slots(std::span<const scene::ir::DrawCommand> commands,
                                                std::size_t scene_count, std::span<const TemplateDef> templates,
                                                const helpers::SceneFile& file);
// Image objects whose bind target is a name application code uses (not "__...").
std::uint64_t count_dynamic_image_targets(std::span<const json::Value> objects);
// Bind entries of the text bind type.
std::uint64_t count_text_slots(const context::DynamicLowerContext& ctx);
// `table` cut or padded with 0xFFFF to `count` entries.
std::vector<std::uint16_t> resized_groups(std::vector<std::uint16_t> table, std::size_t count);
// State slots into wire order, template slot bounds (gate), the context's
// wire passes, the bind-id duplicates (gate). None when a gate stops.
std::optional<context::WireTables> finalize_wire_order(DriverState& state, std::span<const TemplateDef> templates);
// Moves everything into the result: name maps, counts, the runtime property
// directory with its visibility targets and chart series (gate on the
// generated chart names), the group tables at their exact lengths. None
// when the gate stops.
std::optional<LoweredScene> assemble_lowered_scene(DriverState& state, std::vector<TemplateDef> templates,
                                                   SettledResources settled, context::WireTables tables);
// ---- phase 7: finalisation steps (visibility_targets.cpp)

// Completes every entry of the property directory with its visibility
// target and, for a chart, its series (those whose point binds all exist).
// The theme entry, entries no object is named after, template members and
// objects without an absolute position keep neither.
void add_visibility_targets(const DriverState& state, std::vector<codegen::ObjectProps>& directory);

// Phases 1 to 6 in order; false when a gate stopped the pass (the
// diagnostics say why).
bool run_lowering_phases(DriverState& state);

}  // namespace qenc::lower
