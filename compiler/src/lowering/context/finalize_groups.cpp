// Transform-group order: every group after its parent chain, the caller's
// priority groups as early as the tree allows, and every group index in the
// context and in the driver's lists rewritten to match.

#include <algorithm>

#include "binary/record.hpp"
#include "lowering/context/finalize.hpp"

namespace qenc::context {

namespace {

using scene::ir::kNone16;

// An index below the group count through the table, anything else none.
std::uint16_t renumbered(std::span<const std::uint16_t> new_index, std::uint16_t group) {
    // The bound check also catches 0xFFFF: a list that gets renumbered has at most 65535 groups,
    // so none stays none.
    return group < new_index.size() ? new_index[group] : kNone16;
}

// Works in place and keeps the length: an entry that named no group stays in the list as none.
void renumber_all(std::span<const std::uint16_t> new_index, std::vector<std::uint16_t>& list) {
    for (std::uint16_t& group : list) group = renumbered(new_index, group);
}

}  // namespace

// Appends the not yet placed part of the chain above `group` to `order`, root first and `group`
// last. If 0 has parent 2, 2 has parent 1 and 1 is a root, visiting 0 pushes 0, 2, 1 and reverses
// them to 1, 2, 0. `marks` needs one entry per group and must be kept between calls that share
// `order`, since it is what stops a group from being placed twice.
void visit_group_parents_first(std::span<const scene::ir::TransformGroup> groups, std::uint16_t group,
                               std::vector<GroupMark>& marks, std::vector<std::uint16_t>& order) {
    // The chain from `group` up to the first placed group, root or repeat;
    // walked without recursion, since chains can be as long as the list.
    const std::size_t chain_start = order.size();
    std::uint16_t at = group;
    // A parent of none or past the list fails the bound check and ends the chain. The on_chain
    // mark ends a cycle: with 0 and 1 as each other's parent, the walk pushes both, meets 0 again
    // and stops.
    while (at < groups.size() && marks[at] == GroupMark::unplaced) {
        marks[at] = GroupMark::on_chain;
        order.push_back(at);
        at = groups[at].parent_group;
    }
    // Just the tail pushed by this call is reversed; groups placed by earlier calls keep their
    // positions.
    std::reverse(order.begin() + static_cast<std::ptrdiff_t>(chain_start), order.end());
    for (std::size_t i = chain_start; i < order.size(); ++i) marks[order[i]] = GroupMark::placed;
}

// The parent is the one group index rewritten here; the copy's state slots are left to the state
// reordering.
scene::ir::TransformGroup reordered_transform_group(const scene::ir::TransformGroup& group,
                                                    std::span<const std::uint16_t> new_index) {
    scene::ir::TransformGroup copy = group;
    copy.parent_group = renumbered(new_index, group.parent_group);
    return copy;
}

// Lists groups by type in the order given, then the static roots. A group may appear twice or be
// none, because order_transform_groups skips placed and out-of-range entries.
std::vector<std::uint16_t> DynamicLowerContext::transform_group_priority() const {
    std::vector<std::uint16_t> priority;
    for (const std::string_view type : {"page_flow", "stackview", "drawer", "clip"}) {
        for (const auto& [object, config] : transform_configs) {
            if (config.kind == type) priority.push_back(config.group);
        }
    }
    for (const scene::ir::StaticTransformRoot& root : static_transform_roots) priority.push_back(root.group);
    return priority;
}

// Builds the order, inverts it into an old-to-new table, then rewrites each holder of a group
// index exactly once. A second pass over the same holder would read new indices as old ones and
// scramble them.
void DynamicLowerContext::order_transform_groups(std::vector<std::uint16_t>& command_list,
                                                 std::vector<std::uint16_t>& hit_list,
                                                 std::vector<std::uint16_t>& object_list,
                                                 std::span<const std::uint16_t> priority) {
    const std::size_t n = transform_groups.size();
    if (n < 2) return;
    // Group indices are u16 and 0xFFFF means none: a longer list cannot be renumbered.
    if (!narrow<std::uint16_t>(n, "scene transform group count")) return;

    std::vector<GroupMark> marks(n, GroupMark::unplaced);
    std::vector<std::uint16_t> order;
    order.reserve(n);
    for (const std::uint16_t group : priority) {
        if (group < n) visit_group_parents_first(transform_groups, group, marks, order);
    }
    // The groups not reached through the priority list follow in index order, which makes `order`
    // a permutation of 0 to n - 1.
    for (std::size_t group = 0; group < n; ++group) {
        visit_group_parents_first(transform_groups, static_cast<std::uint16_t>(group), marks, order);
    }
    bool identity = true;
    for (std::size_t p = 0; p < n && identity; ++p) identity = order[p] == p;
    if (identity) return;

    std::vector<std::uint16_t> new_index(n);
    // Inverts the order: {1, 2, 0} gives new_index {2, 0, 1}, so old group 0 is now at position 2.
    for (std::size_t p = 0; p < n; ++p) new_index[order[p]] = static_cast<std::uint16_t>(p);
    std::vector<scene::ir::TransformGroup> reordered;
    reordered.reserve(n);
    for (const std::uint16_t old : order) {
        reordered.push_back(reordered_transform_group(transform_groups[old], new_index));
    }
    transform_groups = std::move(reordered);

    renumber_all(new_index, command_list);
    renumber_all(new_index, hit_list);
    renumber_all(new_index, object_list);
    for (auto& [object, config] : transform_configs) config.group = renumbered(new_index, config.group);
    for (scene::ir::StaticTransformRoot& root : static_transform_roots) root.group = renumbered(new_index, root.group);
    for (auto& [object, groups] : group_command_map) renumber_all(new_index, groups);
    const auto& a = codes_.action;
    for (scene::ir::ActionEntry& action : actions) {
        // These actions keep a group index in the high half of arg. With new_index[2] equal to 1,
        // 0x00020005 becomes 0x00010005; the low half is preserved.
        if (action.action != a.set_page && action.action != a.stack_push && action.action != a.stack_pop &&
            action.action != a.drawer_open && action.action != a.drawer_close) {
            continue;
        }
        const auto group = renumbered(new_index, static_cast<std::uint16_t>(action.arg >> 16));
        action.arg = (action.arg & 0xFFFFu) | (std::uint32_t{group} << 16);
    }
    const auto& record = layout_->effect_descriptor;
    // The table is walked in whole records, so a shorter tail is not read.
    for (std::size_t base = 0; base + record.size_bytes <= effect_table.size(); base += record.size_bytes) {
        if (*binary::get_field<std::uint32_t>(effect_table, base, record.kind) != codes_.effect_kind.transform_group) {
            continue;
        }
        const std::uint32_t target = *binary::get_field<std::uint32_t>(effect_table, base, record.target);
        // Checked before the cast, which would otherwise cut a wide target down to some unrelated
        // group's index.
        if (target > 0xFFFFu) continue;
        const std::uint16_t group = renumbered(new_index, static_cast<std::uint16_t>(target));
        (void)binary::put_field(effect_table, base, record.target, std::uint32_t{group});
    }
}

}  // namespace qenc::context
