// Actions with their hit regions: the span bookkeeping shared with the event
// lowering, and the input behaviours that interactive widgets register
// without authored events.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes.hpp"
#include "lowering/context/context.hpp"

namespace qenc::context {

using scene::ir::ActionEntry;
using scene::ir::BehaviorTarget;
using scene::ir::Box;
using scene::ir::HitEntry;
using scene::ir::kNone16;

std::uint16_t DynamicLowerContext::action_field(std::size_t value) {
    // A count that narrow rejects is stored as kNone16, so callers get a field value in either
    // case and carry on.
    return narrow<std::uint16_t>(value, "scene action count").value_or(kNone16);
}

// Keeps the two lists parallel: entry i of behavior_targets belongs to action i, and the late bind
// pass pairs them by that index. Appending to one list alone would shift every later pair.
void DynamicLowerContext::push_action(ActionEntry action, BehaviorTarget behavior) {
    actions.push_back(std::move(action));
    behavior_targets.push_back(behavior);
}

std::optional<std::size_t> DynamicLowerContext::hit_ending_at(std::size_t object, std::size_t end) const {
    // The owner set is a cache that is rebuilt when the length of hits differs from the length
    // last seen. Length is the only sign of change, so an edit that swaps an owner without
    // changing the length must also reset hits_listed_.
    if (hits_listed_ != hits.size()) {
        hit_owners_.clear();
        for (const HitEntry& hit : hits) hit_owners_.insert(hit.object);
        hits_listed_ = hits.size();
    }
    if (!hit_owners_.contains(object)) return std::nullopt;
    // Searches from the back, so the newest matching hit wins. A hit with action_first 3 and
    // action_count 2 covers actions 3 and 4 and matches end 5.
    for (std::size_t i = hits.size(); i-- > 0;) {
        const HitEntry& hit = hits[i];
        if (hit.object == object && std::size_t{hit.action_first} + hit.action_count == end) return i;
    }
    return std::nullopt;
}

void DynamicLowerContext::push_hit(std::size_t object, const Box& rect, std::size_t first) {
    HitEntry hit;
    hit.object = object;
    hit.box = rect;
    hit.action_first = action_field(first);
    // The span runs from first to the current end of actions, so its actions must be pushed before
    // this call and first must not exceed the size. With first 4 and six actions the count is 2.
    hit.action_count = narrow<std::uint16_t>(actions.size() - first, "hit action count").value_or(kNone16);
    // Taken before the push, which changes the length. A stale cache is left stale here and
    // rebuilt by the next lookup.
    const bool listed = hits_listed_ == hits.size();
    hits.push_back(hit);
    if (listed) {
        hit_owners_.insert(object);
        hits_listed_ = hits.size();
    }
}

// Recounts from the hit's first action to the end of the list, so everything pushed after the hit
// falls into its span. Call it before another object adds actions.
void DynamicLowerContext::extend_hit_to_end(std::size_t hit) {
    hits[hit].action_count =
        narrow<std::uint16_t>(actions.size() - hits[hit].action_first, "hit action count").value_or(kNone16);
}

void DynamicLowerContext::add_hit_action(std::size_t object, const Box& rect) {
    const std::size_t n = actions.size();
    ActionEntry action;
    action.action_id = action_field(n);
    action.event = codes_.event.click;
    action.action = codes_.action.none;
    push_action(std::move(action), BehaviorTarget{});
    push_hit(object, rect, n);
}

void DynamicLowerContext::register_input_behavior(std::size_t object, std::string_view bind_name,
                                                  std::uint32_t property, const Box& rect, std::uint8_t event,
                                                  std::uint8_t action, std::uint32_t arg, std::uint16_t flags,
                                                  std::vector<std::uint8_t> params) {
    // The bind must be registered already: for an unknown name the call returns before it adds an
    // action or a hit, which leaves nothing for the late bind pass to report.
    const auto bind = bind_ids.find(bind_name);
    if (bind == bind_ids.end()) return;
    const std::size_t n = actions.size();
    ActionEntry entry;
    entry.params = std::move(params);
    entry.target_name.emplace(bind_name);
    entry.arg = arg;
    entry.action_id = action_field(n + 1);
    entry.target_bind = bind->second;
    entry.event = event;
    entry.action = action;
    const std::uint16_t slot = narrow<std::uint16_t>(property, "behavior target state slot").value_or(kNone16);
    push_action(std::move(entry), BehaviorTarget{slot, flags});

    // By default the hit covers just the action pushed above, at index n.
    std::size_t first = n;
    if (flags == codes_.behavior_route.range) {
        // A drag joins the object's span that ends here; the joined hit goes last.
        if (auto open = hit_ending_at(object, n)) {
            // Read before the erase, which invalidates the entry. If the open hit starts at 4 with
            // count 2 and n is 6, the new hit starts at 4 with count 3.
            first = hits[*open].action_first;
            hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(*open));
            // The object gets its hit back right below; the owners stay listed.
            hits_listed_ = hits.size();
        }
    }
    push_hit(object, rect, first);
}

void DynamicLowerContext::register_input_behavior_flags(std::size_t object, std::string_view bind_name,
                                                        std::uint32_t property, const Box& rect,
                                                        std::uint32_t start_angle, std::uint16_t sweep) {
    // Low two bits 2 mark an arc drag; start angle in bits 2..10, sweep in 11..19.
    const std::uint32_t arg = 2u | (start_angle & 511u) << 2 | (std::uint32_t{sweep} & 511u) << 11;
    // Start 90 and sweep 270 give 2 + 360 + 552960 = 553322. Both are masked to nine bits, so 512
    // would turn into 0.
    register_input_behavior(object, bind_name, property, rect, codes_.event.value, codes_.action.set_value, arg,
                            codes_.behavior_route.range, {});
}

void DynamicLowerContext::register_toggle_input(std::size_t object, std::string_view bind_name,
                                                std::uint32_t property, const Box& rect,
                                                std::string_view second_bind, std::uint32_t first_color,
                                                std::uint32_t second_color, std::uint16_t second_slot) {
    // Both binds must exist. This one is checked here and bind_name in register_input_behavior, so
    // a missing name on either side registers nothing.
    const auto second = bind_ids.find(second_bind);
    if (second == bind_ids.end()) return;
    // The bind id and the slot at both ends are rewritten when binds and
    // slots are renumbered.
    std::vector<std::uint8_t> params;
    // Twelve bytes, little-endian: bind id in 0 to 1, the two colours in 2 to 5 and 6 to 9, slot
    // in 10 to 11. Reordering these appends moves the ids that renumbering rewrites.
    params.reserve(12);
    bytes::append_le(params, second->second);
    bytes::append_le(params, first_color);
    bytes::append_le(params, second_color);
    bytes::append_le(params, second_slot);
    register_input_behavior(object, bind_name, property, rect, codes_.event.click, codes_.action.animate_toggle, 0,
                            codes_.behavior_route.hit, std::move(params));
}

void DynamicLowerContext::register_button_actions(std::size_t object, const std::optional<BoundProperty>& pressed,
                                                  const std::optional<BoundProperty>& checked) {
    // The object's hit must end exactly at the end of actions, so this has to run before another
    // object pushes any; otherwise nothing is added. The index stays valid below because only
    // actions grow, not hits.
    const auto hit = hit_ending_at(object, actions.size());
    if (!hit) return;
    const auto push = [&](const BoundProperty& bound, std::uint16_t id, std::uint32_t arg, std::uint8_t event,
                          std::uint8_t action, std::uint16_t flags) {
        ActionEntry entry;
        entry.target_name = bound.name;
        entry.arg = arg;
        entry.action_id = action_field(actions.size() + 1);
        entry.target_bind = id;
        entry.event = event;
        entry.action = action;
        push_action(std::move(entry), BehaviorTarget{bound.slot, flags});
    };
    if (pressed) {
        if (auto id = bind_ids.find(pressed->name); id != bind_ids.end()) {
            // Press and release share one target, with arg 1 on press and 0 on release.
            push(*pressed, id->second, 1, codes_.event.press, codes_.action.set_value, 0);
            push(*pressed, id->second, 0, codes_.event.release, codes_.action.set_value,
                 codes_.behavior_flag.cancel_reset);
        }
    }
    if (checked) {
        // Looked up apart from pressed, so a missing bind drops only its own actions.
        if (auto id = bind_ids.find(checked->name); id != bind_ids.end()) {
            push(*checked, id->second, 0, codes_.event.click, codes_.action.toggle_value, 0);
        }
    }
    // One call takes in all the actions added above: a hit with count 1 grows to 4 when both
    // properties resolve, and keeps its count when neither does.
    extend_hit_to_end(*hit);
}

}  // namespace qenc::context
