// Action targets, hit order and the action table: names become bind ids,
// navigation actions learn their container's group, hits are ordered
// topmost first with the visibility state that gates them, and the actions
// are laid out hit by hit behind a guard wherever an enabled state governs.

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "scene/lower/state.hpp"
#include "scene/lower/tree.hpp"

namespace qenc::lower {

namespace {

using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::HitEntry;
using scene::ir::kNone16;

// The slot of the nearest visibility property on the chain from `object` up.
std::optional<std::uint16_t> gating_visibility(const context::DynamicLowerContext& ctx, const ObjectTree& tree,
                                               std::size_t object) {
    if (ctx.object_visible_slots.empty()) return std::nullopt;
    // A walk of more steps than objects has looped; every object of the loop
    // was looked at by then.
    std::size_t at = object;
    for (std::size_t steps = 0; at < tree.size() && steps <= tree.size(); ++steps) {
        if (auto found = ctx.object_visible_slots.find(at); found != ctx.object_visible_slots.end()) {
            return found->second;
        }
        at = tree.parent(at);
    }
    return std::nullopt;
}

// Hits topmost first: z is the position of the object's first command.
void order_hits(DriverState& state, const ObjectTree& tree) {
    context::DynamicLowerContext& ctx = *state.ctx;
    for (HitEntry& hit : ctx.hits) {
        const std::optional<helpers::CommandSpan>* span =
            hit.object < state.spans.size() ? &state.spans[hit.object] : nullptr;
        hit.z = span && *span ? static_cast<std::uint16_t>((*span)->first & 0xFFFFu) : 0;
        if (auto slot = gating_visibility(ctx, tree, hit.object)) hit.enabled_slot = *slot;
    }
    std::vector<std::size_t> order(ctx.hits.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return ctx.hits[a].z > ctx.hits[b].z; });
    std::vector<HitEntry> hits;
    hits.reserve(order.size());
    for (const std::size_t at : order) hits.push_back(std::move(ctx.hits[at]));
    ctx.hits = std::move(hits);
    // A group table filled per hit before now follows its hits.
    if (!ctx.hit_groups.empty()) {
        std::vector<std::uint16_t> groups;
        groups.reserve(order.size());
        for (const std::size_t at : order) groups.push_back(at < ctx.hit_groups.size() ? ctx.hit_groups[at] : kNone16);
        ctx.hit_groups = std::move(groups);
    }
}

// The action table again, one run per hit in hit order, a guard first
// where an enabled state governs the hit's object.
void rebuild_actions(DriverState& state) {
    context::DynamicLowerContext& ctx = *state.ctx;
    const std::uint8_t call = ctx.codes().action.call;
    std::vector<ActionEntry> actions;
    std::vector<BehaviorTarget> targets;
    actions.reserve(ctx.actions.size() + ctx.hits.size());
    targets.reserve(actions.capacity());
    // Old index -> new, for the actions whose bind is known by name only.
    std::map<std::size_t, std::string> bind_names;

    for (HitEntry& hit : ctx.hits) {
        const std::size_t first = actions.size();
        const std::optional<context::EnabledOwner> owner = ctx.inherited_enabled_slot(state.objects, hit.object);
        if (owner) {
            context::GateAction gate = ctx.enabled_gate_action(owner->object, owner->slot, ctx.action_field(first));
            actions.push_back(std::move(gate.action));
            targets.push_back(gate.behavior);
        }
        const std::size_t old_first = std::min<std::size_t>(hit.action_first, ctx.actions.size());
        const std::size_t old_end = std::min<std::size_t>(old_first + hit.action_count, ctx.actions.size());
        for (std::size_t old = old_first; old < old_end; ++old) {
            const std::size_t at = actions.size();
            actions.push_back(ctx.actions[old]);
            targets.push_back(old < ctx.behavior_targets.size() ? ctx.behavior_targets[old] : BehaviorTarget{});
            if (actions.back().action != call) actions.back().action_id = ctx.action_field(at);
            if (auto name = ctx.action_bind_names.find(old); name != ctx.action_bind_names.end()) {
                bind_names.emplace(at, name->second);
            }
        }
        hit.action_first = ctx.action_field(first);
        hit.action_count = ctx.action_field(std::size_t{hit.action_count} + (owner ? 1 : 0));
    }
    ctx.actions = std::move(actions);
    ctx.behavior_targets = std::move(targets);
    ctx.action_bind_names = std::move(bind_names);
}

}  // namespace

void build_action_table(DriverState& state) {
    context::DynamicLowerContext& ctx = *state.ctx;
    ctx.resolve_action_target_binds(state.diagnostics, state.inputs.file);
    ctx.resolve_nav_targets();
    const ObjectTree tree(state.objects);
    order_hits(state, tree);
    rebuild_actions(state);
}

}  // namespace qenc::lower
