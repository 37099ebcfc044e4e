// Visibility and value groups: runs of commands that the runtime draws or
// skips by one state slot, each registered with its state, bind and
// property-table entries. Group ids are the groups' indices until the
// visibility-group finalisation renumbers them.

#include <string>

#include "lowering/context/context.hpp"

namespace qenc::context {

namespace {

using scene::ir::StateDefault;
using scene::ir::StatePhase;
using scene::ir::StateValueKind;
using scene::ir::VisGroup;

// Passed as the last property value where no maximum applies, and also used as the count when the
// number of effects does not fit.
constexpr std::uint32_t kNoMax = 0xFFFFFFFFu;

// Appends `group` under the next index, which becomes its id. The count, not
// only the index, must fit: id 0xFFFF would read as "none".
std::uint16_t push_vis_group(DynamicLowerContext& ctx, VisGroup group) {
    // With 65534 groups present the count becomes 65535 and the id is 65534. With 65535 present
    // the next count does not fit and the id is none.
    const std::uint16_t id =
        ctx.narrow<std::uint16_t>(ctx.vis_groups.size() + 1, "scene visibility group count").has_value()
            ? static_cast<std::uint16_t>(ctx.vis_groups.size())
            : scene::ir::kNone16;
    group.group_id = id;
    // Appended even when the id is none, so the position in `vis_groups` still advances.
    ctx.vis_groups.push_back(group);
    return id;
}

// Builds a group tied to one value of the slot: several such groups can share a slot and differ in
// `match`. The id is left for push_vis_group to fill in.
VisGroup value_group(std::uint32_t match, std::uint16_t slot, std::uint32_t cmd_first, std::uint16_t cmd_count,
                     scene::ir::Box box) {
    VisGroup group;
    group.match_value = match;
    group.cmd_first = cmd_first;
    group.state_slot = slot;
    group.cmd_count = cmd_count;
    group.box = box;
    group.by_value = true;
    return group;
}

StateDefault value_state(std::uint32_t value) {
    StateDefault state;
    state.value = value;
    return state;
}

}  // namespace

// Creates the state, the optional bind, one group with its effect per span, and last the property
// that ties them together. The property refers to its effects by first index and count, so no
// other effect may be pushed in between.
std::uint16_t DynamicLowerContext::register_visible_property(std::optional<std::string_view> name, bool visible,
                                                             std::span<const scene::ir::VisibilitySpan> spans,
                                                             std::size_t object) {
    StateDefault state;
    state.kind = StateValueKind::visible;
    state.visible = visible;
    const std::uint16_t slot = push_state(state, StatePhase::visibility);

    std::uint16_t id = scene::ir::kNone16;
    // Without a name there is no bind entry and the property carries none as its bind id; the slot
    // works all the same.
    if (name) {
        id = bind_id(*name);
        // A repeated name overwrites the mapping, so later lookups find the newest slot.
        state_slots.insert_or_assign(std::string(*name), slot);
        const std::uint32_t off =
            narrow<std::uint32_t>(cmd_ref_pool.size(), "command reference pool size").value_or(0xFFFFFFFFu);
        binds.push_back(scene::ir::BindEntry{{}, off, id, slot, codes_.bind_type.visible, 0});
    }

    // Read before the loop pushes anything, so that it is the index of this property's first
    // effect.
    const std::uint32_t first = effect_count();
    for (const scene::ir::VisibilitySpan& span : spans) {
        VisGroup group;
        group.object = object;
        group.cmd_first = span.cmd_first;
        group.state_slot = slot;
        group.cmd_count = span.cmd_count;
        group.box = span.box;
        // The group must be pushed first, because the effect stores the id that push returns.
        push_effect_descriptor(push_vis_group(*this, group), codes_.effect_kind.vis_group);
    }
    const std::uint32_t count = narrow<std::uint32_t>(spans.size(), "property effect count").value_or(kNoMax);
    push_property_descriptor(slot, id, codes_.state_kind.visible, first, count, kNoMax);
    return slot;
}

// The state is registered as ordinary although it controls visibility: it holds a number compared
// with each span's match, so the wire order places it with the plain values.
std::uint16_t DynamicLowerContext::register_visibility_bind(std::string_view name, std::uint32_t default_value,
                                                            std::span<const scene::ir::VisGroupSpan> spans) {
    const std::uint16_t slot = push_state(value_state(default_value), StatePhase::ordinary);
    const std::uint16_t id = ensure_bind(name, codes_.bind_type.i32, slot);
    add_bind_vis_groups(id, slot, spans);
    return slot;
}

// Gives each span its own group on the shared slot. Spans matching 0 and 1 produce two effects
// under one property, and with no spans the property is still written with a count of 0.
void DynamicLowerContext::add_bind_vis_groups(std::uint16_t bind_id, std::uint16_t slot,
                                              std::span<const scene::ir::VisGroupSpan> spans) {
    const std::uint32_t first = effect_count();
    for (const scene::ir::VisGroupSpan& span : spans) {
        push_effect_descriptor(push_value_group(slot, span), codes_.effect_kind.vis_group);
    }
    const std::uint32_t count = narrow<std::uint32_t>(spans.size(), "property effect count").value_or(kNoMax);
    push_property_descriptor(slot, bind_id, codes_.state_kind.value, first, count, kNoMax);
}

std::uint16_t DynamicLowerContext::push_value_group(std::uint16_t slot, const scene::ir::VisGroupSpan& span) {
    return push_vis_group(*this, value_group(span.match, slot, span.cmd_first, span.cmd_count, span.box));
}

// Each row becomes a group over a single command, matched by the row number, so the list's value
// selects which highlight is drawn.
void DynamicLowerContext::add_list_vis_groups(std::uint16_t slot, std::string_view name,
                                              std::span<const scene::ir::RowHighlight> rows) {
    const std::uint32_t first = effect_count();
    // The groups are consecutive, so the first id and the count name them all.
    const std::size_t group_first = vis_groups.size();
    for (const scene::ir::RowHighlight& row : rows) {
        push_vis_group(*this, value_group(row.row, slot, row.command, 1, row.box));
    }
    // The name may have no bind; the property then gets none as its bind id.
    const auto bound = bind_ids.find(name);
    const std::uint16_t id = bound != bind_ids.end() ? bound->second : scene::ir::kNone16;
    const std::uint32_t count = narrow<std::uint32_t>(rows.size(), "property effect count").value_or(kNoMax);
    push_property_descriptor(slot, id, codes_.state_kind.value, first, count, kNoMax);
    // The property above already names these effects through `first`, read before the groups were
    // made. That holds as long as nothing else pushes an effect before this loop, which adds one
    // per row.
    for (std::size_t at = group_first; at < vis_groups.size(); ++at) {
        push_effect_descriptor(vis_groups[at].group_id, codes_.effect_kind.vis_group);
    }
}

// Needs one group, one property and one effect, and returns the slot of the new state.
std::uint16_t DynamicLowerContext::register_check_box_state(std::string_view name, std::uint32_t default_value,
                                                            std::uint32_t cmd_first, std::uint16_t cmd_count,
                                                            scene::ir::Box box) {
    // A plain value state with its own bind entry (one per call, as for a list's value).
    const std::uint16_t slot = register_value_state(name, default_value);
    // The id is taken from the bind entry that register_value_state has just added, so no other
    // bind may be pushed between the two lines.
    const std::uint16_t id = binds.back().bind_id;
    // The checked visuals show exactly while the state is 1.
    const std::uint16_t g = push_vis_group(*this, value_group(1, slot, cmd_first, cmd_count, box));
    // effect_count() is the index of the effect pushed on the next line; swapping the two would
    // make the property point one past it.
    push_property_descriptor(slot, id, codes_.state_kind.value, effect_count(), 1, kNoMax);
    push_effect_descriptor(g, codes_.effect_kind.vis_group);
    return slot;
}

}  // namespace qenc::context
