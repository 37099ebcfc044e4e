// State-slot wire order: every ordinary state before every visibility state,
// with every slot the context holds rewritten to match.

#include <algorithm>

#include "binary/record.hpp"
#include "core/bytes.hpp"
#include "lowering/context/finalize.hpp"

namespace qenc::context {

namespace {

// Rewrites the slots a map holds as values; the keys are untouched.
template <class Map>
void remap_values(Map& map, std::span<const std::uint16_t> remap) {
    for (auto& [key, slot] : map) slot = remap_slot(remap, slot);
}

}  // namespace

// Returns the old-to-new slot table, which is the identity when nothing moves, so a caller can
// rewrite slots held outside the context. As with groups, each holder must be remapped exactly
// once.
std::vector<std::uint16_t> DynamicLowerContext::reorder_states_for_wire(std::size_t scene_command_count) {
    const std::size_t n = states.size();
    std::vector<std::uint16_t> remap(n);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
        // Slots past the u16 range were refused at registration; they keep "none".
        remap[i] = i < scene::ir::kNone16 ? static_cast<std::uint16_t>(i) : scene::ir::kNone16;
    }
    // Without exactly one phase per state there is nothing to sort by, so the states keep their
    // order.
    if (phases.size() != n || n == 0) return remap;
    // A stable sort keeps registration order within each phase. Phases visibility, ordinary,
    // ordinary give the order {1, 2, 0}.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return static_cast<std::uint8_t>(phases[a]) < static_cast<std::uint8_t>(phases[b]);
    });
    bool identity = true;
    for (std::size_t p = 0; p < n; ++p) {
        // Fills the inverse of `order`: {1, 2, 0} becomes the remap {2, 0, 1}, sending old slot 0
        // to position 2.
        remap[order[p]] = p < scene::ir::kNone16 ? static_cast<std::uint16_t>(p) : scene::ir::kNone16;
        identity = identity && order[p] == p;
    }
    if (identity) return remap;

    std::vector<scene::ir::StateDefault> new_states;
    std::vector<scene::ir::StatePhase> new_phases;
    new_states.reserve(n);
    new_phases.reserve(n);
    // States and phases are rebuilt in step, since they are parallel lists matched by slot.
    for (const std::size_t old : order) {
        new_states.push_back(states[old]);
        new_phases.push_back(phases[old]);
    }
    states = std::move(new_states);
    phases = std::move(new_phases);

    for (scene::ir::BindEntry& entry : binds) entry.state_slot = remap_slot(remap, entry.state_slot);
    for (scene::ir::HitEntry& hit : hits) {
        // An absent slot stays absent instead of being turned into a number.
        if (hit.enabled_slot) hit.enabled_slot = remap_slot(remap, *hit.enabled_slot);
    }
    for (scene::ir::BehaviorTarget& target : behavior_targets) target.property = remap_slot(remap, target.property);
    for (scene::ir::VisGroup& group : vis_groups) group.state_slot = remap_slot(remap, group.state_slot);
    for (scene::ir::TransformGroup& group : transform_groups) {
        group.state_x = remap_slot(remap, group.state_x);
        group.state_y = remap_slot(remap, group.state_y);
    }
    const auto& record = layout_->property_descriptor;
    // The slots already serialised into the table are patched in place, one whole record at a
    // time.
    for (std::size_t base = 0; base + record.size_bytes <= property_table.size(); base += record.size_bytes) {
        const std::uint16_t slot = *binary::get_field<std::uint16_t>(property_table, base, record.state_slot);
        (void)binary::put_field(property_table, base, record.state_slot, remap_slot(remap, slot));
    }
    remap_values(state_slots, remap);
    remap_values(object_visible_slots, remap);
    remap_values(theme_slots, remap);
    remap_values(object_enabled_slots, remap);
    // Template-local commands keep their slots.
    for (auto it = render_effects.begin(); it != render_effects.end() && it->first < scene_command_count; ++it) {
        for (scene::ir::RenderEffect& effect : it->second) effect.property = remap_slot(remap, effect.property);
    }
    for (scene::ir::ActionEntry& action : actions) {
        // The slot is the last two bytes of the params, little-endian: with six bytes it starts at
        // offset 4. Params under two bytes hold no slot, and the test also keeps the subtraction
        // below from wrapping.
        if (action.action != codes_.action.animate_toggle || action.params.size() < 2) continue;
        const std::size_t at = action.params.size() - 2;
        const std::uint16_t slot = *bytes::read_le<std::uint16_t>(action.params, at);
        bytes::store_le(action.params, at, remap_slot(remap, slot));
    }
    return remap;
}

}  // namespace qenc::context
