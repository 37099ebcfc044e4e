#pragma once
// The wire finalisation of a lowered scene: the lowering context's tables
// hold provisional numbers in registration order until these passes renumber,
// reorder and merge them into what the scene binary holds. The passes are
// members of DynamicLowerContext (context.hpp); here are the helpers they
// share with their callers and the one routine that runs them, with the
// lowering driver's own work in between, in the only order that works.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "scene/context/context.hpp"
#include "scene/context/error.hpp"
#include "scene/context/ir.hpp"

namespace qenc::context {

// ---- names of generated binds

// Whether the object's "type" is "list", "grid", "wheel" or "message_list".
bool is_list_like(const json::Value& object);
// "__obj{index}_value" of every list-like object, in object order.
std::vector<std::string> list_value_bind_names(std::span<const json::Value> objects);
// Ascending indices of the objects with a string "name" or with a hit entry.
std::vector<std::size_t> named_or_hit_objects(std::span<const json::Value> objects,
                                              std::span<const scene::ir::HitEntry> hits);
// The index the leading ASCII digits of `text` give; nothing when there are
// none or they do not fit in a size_t.
std::optional<std::size_t> parse_obj_index(std::string_view text);
// Whether a generated bind name ("__obj{n}..." or "__track{n}...") may go,
// given the kept object indices (ascending), value-bind names and action
// target names (both sorted).
bool is_prunable_generated_bind(std::string_view name, std::span<const std::size_t> kept_objects,
                                std::span<const std::string> kept_names);
// The names of ctx.bind_ids, in key order, that may go.
std::vector<std::string> prunable_generated_binds(const DynamicLowerContext& ctx,
                                                  std::span<const json::Value> objects);

// ---- command references

// Writes the command indices of every bind entry, in bind order, into a new
// command-reference pool and points each entry's offset at its list.
void write_command_refs(DynamicLowerContext& ctx);

// ---- effect descriptors and groups

// The (target, kind) pairs of the whole effect descriptors in `bytes`.
std::vector<EffectPair> decode_effect_descriptors(std::span<const std::uint8_t> bytes);

// Where a transform group stands in the placement walk.
enum class GroupMark : std::uint8_t { unplaced, on_chain, placed };
// Placement of the transform group `group` after its parent chain: appends
// to `order` the unplaced groups of the chain, parents first, stopping at a
// placed group, a root or a group met twice (a parent cycle).
void visit_group_parents_first(std::span<const scene::ir::TransformGroup> groups, std::uint16_t group,
                               std::vector<GroupMark>& marks, std::vector<std::uint16_t>& order);
// A copy of `group` whose parent index goes through `new_index` (old index
// -> new; an index outside it becomes none).
scene::ir::TransformGroup reordered_transform_group(const scene::ir::TransformGroup& group,
                                                    std::span<const std::uint16_t> new_index);

// Appends one command_effect_span record.
void encode_command_effect_span(std::vector<std::uint8_t>& spans, std::uint32_t first, std::uint16_t count);

// ---- draw command slots

// A slot through `remap` (old slot -> new) when below its size; none and
// every other value stay.
inline std::uint16_t remap_slot(std::span<const std::uint16_t> remap, std::uint16_t slot) {
    return slot < remap.size() ? remap[slot] : slot;
}
// The state slot of a command; nothing for kinds without one.
std::optional<std::uint16_t> command_state(const scene::ir::DrawCommand& command);
// Rewrites every slot field of the first `count` commands through `remap`
// (old slot -> new); a slot at or beyond its size stays.
void remap_command_slots(std::span<scene::ir::DrawCommand> commands, std::size_t count,
                         std::span<const std::uint16_t> remap);

// ---- the finalisation order

// The lowering driver's share of the finalisation: the lists it owns and its
// own work between the passes.
struct WireDriver {
    std::span<const json::Value> objects;
    // Where the late target-bind resolution reports, and the scene file it names.
    std::vector<diagnostics::Diagnostic>* diagnostics = nullptr;
    std::optional<std::filesystem::path> file;
    // The command list the object loop fills; template-local commands at its end.
    std::vector<scene::ir::DrawCommand>* commands = nullptr;
    // The total command count of the row templates.
    std::size_t template_command_total = 0;
    // The driver's transform-group index per command, hit and object; the
    // group order rewrites them before the driver installs them.
    std::vector<std::uint16_t> command_groups;
    std::vector<std::uint16_t> hit_groups;
    std::vector<std::uint16_t> object_groups;

    // The object loop, the overlay and optimiser passes and the static bake;
    // false when the driver's first error gate stopped lowering.
    std::function<bool()> lower_objects;
    // The enabled-gate work, after the navigation targets are known.
    std::function<void()> gate_enabled;
    // May reorder the hits, carrying hit_groups along.
    std::function<void()> reorder_hits;
    // The command and group copies the driver makes.
    std::function<void(std::vector<CommandCopy>&, std::vector<GroupCopy>&)> copy_targets;
    // Installs the group lists and the group command map in the context, and the rest of its work.
    std::function<void()> install_groups;
    // Whether a diagnostic of severity error has been recorded.
    std::function<bool()> has_errors;
    // Rewrites the slots the driver holds besides the commands.
    std::function<void(std::span<const std::uint16_t>)> remap_slots;
};

// What the scene binary writer needs besides the final context.
struct WireTables {
    bool stopped = false;  // an error gate ended lowering; the context stays provisional
    std::vector<std::uint16_t> slot_remap;
    RenderEffectTables render_effects;
    BindRemap bind_remap;
};

// The number of commands before the template-local ones.
std::size_t scene_command_count(std::size_t command_count, std::size_t template_command_total);

// Runs the whole finalisation on `ctx`, from the callback ids to the bind
// ids, with the driver's work in between; after an error gate nothing that
// renumbers runs. The property table is encoded by the writer
// (DynamicLowerContext::encode_property_table with the bind remap).
std::expected<WireTables, ContextError> finalize_for_wire(DynamicLowerContext& ctx, WireDriver& driver);

}  // namespace qenc::context
