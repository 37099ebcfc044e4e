#pragma once
// The wire finalisation of a lowered scene: the lowering context's tables
// hold provisional numbers in registration order until these passes renumber,
// reorder and merge them into what the scene binary holds. The passes are
// members of DynamicLowerContext (context.hpp); here are the helpers they
// share with their callers and the two routines that run the last of them
// in the only order that works.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/error.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::context {

// ---- names of generated binds

// Whether the object's "type" is a collection kind: its selection bind is kept.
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

// ---- the wire order

// What the scene binary writer needs besides the final context.
struct WireTables {
    RenderEffectTables render_effects;
    BindRemap bind_remap;
};

// The number of commands before the template-local ones.
std::size_t scene_command_count(std::size_t command_count, std::size_t template_command_total);

// The lowering driver runs the passes up to the group order and the copies
// itself, between its own phases; once its last error gate before the wire
// order has passed, these two finish the context.
//
// Puts the state slots into wire order and rewrites the slots of the first
// `scene_count` commands to match (template-local commands keep theirs);
// returns old slot -> new slot.
std::vector<std::uint16_t> order_states_for_wire(DynamicLowerContext& ctx, std::vector<scene::ir::DrawCommand>& commands,
                                                 std::size_t scene_count);
// The passes that need wire slots, each once, in the order they depend on
// each other: visibility groups, render effects, theme descriptors, pruning
// of generated binds, merged descriptors, command references, bind ids. The
// property table is encoded by the writer
// (DynamicLowerContext::encode_property_table with the bind remap).
std::expected<WireTables, ContextError> complete_wire_tables(DynamicLowerContext& ctx,
                                                             std::span<const scene::ir::DrawCommand> commands,
                                                             std::size_t template_command_total,
                                                             std::span<const json::Value> objects);

}  // namespace qenc::context
