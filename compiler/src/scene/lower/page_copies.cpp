// Cyclic page flows wrap around: a copy of the last page sits one cycle
// before the first page and a copy of the first page one cycle after the
// last. The copies get transform groups of their own, duplicated commands,
// hits and actions, and visibility groups over the duplicated commands;
// then the hit order and the action layout are restored and the group
// tables handed to the context.

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/spans.hpp"
#include "scene/lower/state.hpp"
#include "scene/lower/tree.hpp"
#include "widget/readers.hpp"

namespace qenc::lower {

namespace {

using scene::ir::kNone16;
using CopyGroups = std::map<std::size_t, std::vector<std::uint16_t>>;

struct Seam {
    std::size_t page = 0;
    std::int64_t offset = 0;
};

// A position state of a copy group.
std::uint16_t offset_state(context::DynamicLowerContext& ctx, std::int64_t offset) {
    scene::ir::StateDefault state;
    state.value = static_cast<std::uint32_t>(ctx.narrow<std::int32_t>(offset, "page-flow copy offset").value_or(0));
    return ctx.push_state(state, scene::ir::StatePhase::transform);
}

// One copy of page `seam.page` (and everything inside it) under the page flow's group.
void copy_page(DriverState& state, const ObjectTree& tree, const OwnedItems& commands_of,
               const lower::TransformConfig& config, const Seam& seam, std::vector<context::CommandCopy>& copies,
               CopyGroups& copy_groups, std::vector<std::size_t>& subtree, std::vector<std::uint8_t>& mark) {
    context::DynamicLowerContext& ctx = *state.ctx;
    const bool horizontal = config.axis == "horizontal";
    const std::uint16_t state_x = offset_state(ctx, horizontal ? seam.offset : 0);
    const std::uint16_t state_y = offset_state(ctx, horizontal ? 0 : seam.offset);
    scene::ir::TransformGroup group;
    group.viewport_x1 = -32768;
    group.viewport_y1 = -32768;
    group.viewport_x2 = 32767;
    group.viewport_y2 = 32767;
    group.parent_group = config.group;
    group.state_x = state_x;
    group.state_y = state_y;
    const std::uint16_t c =
        ctx.narrow<std::uint16_t>(ctx.transform_groups.size(), "scene transform group count").value_or(kNone16);
    ctx.transform_groups.push_back(group);

    subtree.clear();
    tree.append_subtree(seam.page, subtree, mark);
    std::sort(subtree.begin(), subtree.end());
    std::optional<scene::ir::Box> bounds;
    for (const std::size_t i : subtree) {
        copy_groups[i].push_back(c);
        const json::Value& object = state.objects[i];
        if (i >= state.positions.size() || !state.positions[i] || !object.is_object()) continue;
        const helpers::Position& at = *state.positions[i];
        grow_bounds(bounds, wrapped_rect(at.x, at.y, widget::read_i64_or(object, "w", 0),
                                         widget::read_i64_or(object, "h", 0)));
        for (const std::size_t source : commands_of.of(i)) {
            const std::size_t copy = state.commands.size();
            copies.emplace_back(static_cast<std::uint32_t>(source),
                                ctx.narrow<std::uint32_t>(copy, "scene command count").value_or(0xFFFFFFFFu));
            state.commands.push_back(state.commands[source]);
            state.command_owners.push_back(i);
            state.command_groups.push_back(c);
        }
    }
    if (bounds && c < ctx.transform_groups.size()) set_bounds(ctx.transform_groups[c], *bounds);
}

// Every hit of a copied object once more per copy group, right behind its
// source, with its own copy of the source's actions; then hits topmost
// first and the actions laid out in hit order again.
void copy_hits(DriverState& state, const CopyGroups& copy_groups) {
    context::DynamicLowerContext& ctx = *state.ctx;
    std::vector<scene::ir::ActionEntry> actions = ctx.actions;
    std::vector<scene::ir::BehaviorTarget> targets = ctx.behavior_targets;
    std::vector<scene::ir::HitEntry> hits;
    std::vector<std::uint16_t> groups;
    for (std::size_t h = 0; h < ctx.hits.size(); ++h) {
        const scene::ir::HitEntry& hit = ctx.hits[h];
        hits.push_back(hit);
        groups.push_back(h < state.hit_groups.size() ? state.hit_groups[h] : kNone16);
        const auto copied = copy_groups.find(hit.object);
        if (copied == copy_groups.end()) continue;
        const std::size_t first = std::min<std::size_t>(hit.action_first, ctx.actions.size());
        const std::size_t end = std::min<std::size_t>(first + hit.action_count, ctx.actions.size());
        for (const std::uint16_t c : copied->second) {
            scene::ir::HitEntry copy = hit;
            copy.action_first = static_cast<std::uint16_t>(actions.size() & 0xFFFFu);
            copy.shares_actions = true;
            for (std::size_t a = first; a < end; ++a) {
                actions.push_back(ctx.actions[a]);
                if (a < ctx.behavior_targets.size()) targets.push_back(ctx.behavior_targets[a]);
            }
            hits.push_back(copy);
            groups.push_back(c);
        }
    }

    std::vector<std::size_t> order(hits.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return hits[a].z > hits[b].z; });
    ctx.hits.clear();
    state.hit_groups.clear();
    for (const std::size_t at : order) {
        ctx.hits.push_back(hits[at]);
        state.hit_groups.push_back(groups[at]);
    }
    // The action table was laid out with one behaviour target per action, so
    // the lists stay parallel and the regrouping has nothing to refuse.
    targets.resize(actions.size());
    ctx.actions = std::move(actions);
    ctx.behavior_targets = std::move(targets);
    (void)ctx.regroup_actions_by_hit();
}

// A visibility group over each run of consecutive copies of a group's
// commands; returns (source group id, new group id) pairs.
std::vector<context::GroupCopy> copy_vis_groups(DriverState& state, std::span<const context::CommandCopy> copies) {
    context::DynamicLowerContext& ctx = *state.ctx;
    std::vector<context::GroupCopy> pairs;
    if (copies.empty() || ctx.vis_groups.empty()) return pairs;
    std::vector<context::CommandCopy> by_source(copies.begin(), copies.end());
    std::stable_sort(by_source.begin(), by_source.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::vector<scene::ir::VisGroup> snapshot = ctx.vis_groups;
    std::uint32_t next = 0;
    for (const scene::ir::VisGroup& group : snapshot) next = std::max<std::uint32_t>(next, group.group_id + 1u);
    std::vector<std::uint32_t> copied;
    for (const scene::ir::VisGroup& source : snapshot) {
        const std::uint64_t end = std::uint64_t{source.cmd_first} + source.cmd_count;
        copied.clear();
        auto it = std::lower_bound(by_source.begin(), by_source.end(), source.cmd_first,
                                   [](const auto& pair, std::uint32_t value) { return pair.first < value; });
        for (; it != by_source.end() && it->first < end; ++it) copied.push_back(it->second);
        std::sort(copied.begin(), copied.end());
        for (const helpers::IndexRun& run : helpers::index_runs(copied)) {
            scene::ir::VisGroup group = source;
            group.object = scene::ir::kNoObject;
            group.cmd_first = run.first;
            group.cmd_count = ctx.narrow<std::uint16_t>(std::size_t{run.last} - run.first + 1, "visibility group command count")
                                  .value_or(kNone16);
            group.group_id = ctx.narrow<std::uint16_t>(next, "visibility group count").value_or(kNone16);
            group.box = helpers::commands_bounds(std::span(state.commands).subspan(run.first, run.last - run.first + 1))
                            .value_or(scene::ir::Box{});
            pairs.emplace_back(source.group_id, group.group_id);
            ctx.vis_groups.push_back(group);
            ++next;
        }
    }
    return pairs;
}

}  // namespace

void copy_cyclic_pages(DriverState& state) {
    context::DynamicLowerContext& ctx = *state.ctx;
    const ObjectTree tree(state.objects);
    std::vector<context::CommandCopy> copies;
    CopyGroups copy_groups;
    {
        const std::size_t owned = std::min(state.commands.size(), state.command_owners.size());
        const OwnedItems commands_of(std::span<const std::size_t>(state.command_owners).first(owned),
                                     state.objects.size());
        std::vector<std::size_t> subtree;
        std::vector<std::uint8_t> mark(state.objects.size(), 0);
        for (const auto& [object, config] : ctx.transform_configs) {
            if (config.kind != "page_flow" || config.cyclic == 0 || config.page_count < 2) continue;
            // A page flow whose pages did not resolve has no list: nothing to copy.
            const auto pages = state.page_lists.find(object);
            if (pages == state.page_lists.end()) continue;
            const std::vector<helpers::PageRoot>& list = pages->second;
            if (list.size() < 2 || list.size() != config.page_count) continue;
            const std::int64_t size = config.axis == "horizontal"
                                          ? std::int64_t{config.viewport_x2} - config.viewport_x1
                                          : std::int64_t{config.viewport_y2} - config.viewport_y1;
            const auto n = static_cast<std::int64_t>(list.size());
            for (const Seam& seam : {Seam{list.back().child, -n * size}, Seam{list.front().child, n * size}}) {
                copy_page(state, tree, commands_of, config, seam, copies, copy_groups, subtree, mark);
            }
        }
    }

    if (!copy_groups.empty()) copy_hits(state, copy_groups);
    const std::vector<context::GroupCopy> group_copies = copy_vis_groups(state, copies);
    ctx.extend_targets_to_copies(copies, group_copies);

    ctx.group_command_map = std::move(copy_groups);
    ctx.command_groups = std::move(state.command_groups);
    ctx.hit_groups = std::move(state.hit_groups);
    ctx.object_transform_groups = std::move(state.object_groups);
    state.command_groups.clear();
    state.hit_groups.clear();
    state.object_groups.clear();
    state.page_lists.clear();
}

}  // namespace qenc::lower
