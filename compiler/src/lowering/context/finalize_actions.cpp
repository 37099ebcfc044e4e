// Action passes after the object loop: navigation actions learn the
// transform group of their container, and the actions are laid out in hit
// order with their final ids.

#include <utility>

#include "lowering/context/finalize.hpp"

namespace qenc::context {

namespace {

// The container type a navigation action drives.
std::string_view container_type_of(const WireCodes& codes, std::uint8_t action) {
    if (action == codes.action.set_page) return "page_flow";
    if (action == codes.action.stack_push || action == codes.action.stack_pop) return "stackview";
    return "drawer";
}

}  // namespace

void DynamicLowerContext::resolve_nav_targets() {
    const std::vector<NavRequest> requests = std::exchange(nav_requests, {});
    for (const NavRequest& request : requests) {
        const std::string_view type = container_type_of(codes_, request.action_code);
        const lower::TransformConfig* container = nullptr;
        if (request.target_object) {
            // Addressed by object: only that object's container, when it has the right type.
            const auto found = transform_configs.find(*request.target_object);
            if (found != transform_configs.end() && found->second.kind == type) container = &found->second;
        } else {
            for (const auto& [object, candidate] : transform_configs) {
                if (candidate.kind != type) continue;
                if (!request.target_name.empty() && candidate.name != request.target_name) continue;
                container = &candidate;
                break;
            }
        }
        if (!container || request.action_index >= actions.size()) continue;
        std::uint32_t& arg = actions[request.action_index].arg;
        arg = (arg & 0xFFFFu) | (std::uint32_t{container->group} << 16);
    }
}

std::expected<void, ContextError> DynamicLowerContext::regroup_actions_by_hit() {
    if (hits.empty()) return {};
    std::size_t total = 0;
    for (const scene::ir::HitEntry& hit : hits) total += hit.action_count;
    if (total != actions.size()) return {};
    // The spans must partition the actions: inside the list and disjoint.
    std::vector<bool> covered(total, false);
    for (const scene::ir::HitEntry& hit : hits) {
        if (std::size_t{hit.action_first} + hit.action_count > total) return {};
        for (std::size_t k = 0; k < hit.action_count; ++k) {
            if (covered[hit.action_first + k]) return {};
            covered[hit.action_first + k] = true;
        }
    }
    if (behavior_targets.size() < total) {
        return std::unexpected(ContextError::internal("an action has no behaviour target"));
    }

    std::vector<scene::ir::ActionEntry> new_actions;
    std::vector<scene::ir::BehaviorTarget> new_targets;
    new_actions.reserve(total);
    new_targets.reserve(total);
    // Old action index -> new, for the tables keyed by action index.
    std::vector<std::size_t> moved_to(total, 0);
    std::size_t sharing_base = 0;
    for (scene::ir::HitEntry& hit : hits) {
        const std::size_t first = new_actions.size();
        const std::size_t old_first = hit.action_first;
        hit.action_first = narrow<std::uint16_t>(first, "scene action count").value_or(scene::ir::kNone16);
        for (std::size_t k = 0; k < hit.action_count; ++k) {
            const std::size_t at = new_actions.size();
            // A sharing hit repeats the ids of the hit it shares with, as far as
            // the actions placed before this one reach.
            std::optional<std::uint16_t> shared;
            if (hit.shares_actions && sharing_base + k < at) shared = new_actions[sharing_base + k].action_id;
            moved_to[old_first + k] = at;
            new_actions.push_back(actions[old_first + k]);
            new_targets.push_back(behavior_targets[old_first + k]);
            scene::ir::ActionEntry& action = new_actions.back();
            if (action.action == codes_.action.call) continue;
            action.action_id =
                shared ? *shared : narrow<std::uint16_t>(at, "scene action count").value_or(scene::ir::kNone16);
        }
        if (!hit.shares_actions) sharing_base = first;
    }
    actions = std::move(new_actions);
    behavior_targets = std::move(new_targets);

    std::map<std::size_t, std::string> bind_names;
    for (auto& [index, name] : action_bind_names) {
        if (index < total) bind_names.emplace(moved_to[index], std::move(name));
    }
    action_bind_names = std::move(bind_names);
    return {};
}

}  // namespace qenc::context
