// Transform-group membership: which objects, commands and hits each moving
// container and movable object carries, the bounds and parent of every
// group, the check that each page of a page flow can be seen when selected,
// and finally the parent-first group order.

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/fields.hpp"
#include "scene/lower/state.hpp"
#include "scene/lower/tree.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/readers.hpp"

namespace qenc::lower {

namespace {

using scene::ir::kNone16;

// One claim on a subtree: the object it starts from, the group its members go to, and whether it
// came from transform_configs (container) or static_transform_roots. The flag matters later, as
// only containers have a config or page list to look up, and only movable objects take a parent
// group from the object they start at.
struct Mover {
    std::size_t object = 0;
    std::uint16_t group = kNone16;
    bool container = false;
};

// A size that may change at run time counts with its largest value.
std::int64_t extent(const json::Value& object, std::string_view field) {
    // The run-time maximum wins over the authored number, so bounds cover the object at its
    // largest. With neither, the size counts as 0.
    if (auto spec = props::dynamic_field_spec(object, field)) return spec->max;
    return widget::read_i64_or(object, field, 0);
}

// Containers deepest first (a nested container claims its content before
// the one around it), then movable objects shallowest first.
std::vector<Mover> movers(const DriverState& state, const ObjectTree& tree) {
    const context::DynamicLowerContext& ctx = *state.ctx;
    std::vector<Mover> containers;
    std::vector<Mover> movables;
    for (const auto& [object, config] : ctx.transform_configs) containers.push_back({object, config.group, true});
    for (const scene::ir::StaticTransformRoot& root : ctx.static_transform_roots) {
        movables.push_back({root.object, root.group, false});
    }
    // An object index outside the tree counts as depth 0 instead of being read past the depth
    // table.
    auto depth = [&](const Mover& m) { return m.object < tree.size() ? tree.depth(m.object) : 0; };
    std::stable_sort(containers.begin(), containers.end(),
                     [&](const Mover& a, const Mover& b) { return depth(a) > depth(b); });
    std::stable_sort(movables.begin(), movables.end(),
                     [&](const Mover& a, const Mover& b) { return depth(a) < depth(b); });
    // Movable objects must follow all containers: each reads its parent from object_groups, which
    // the containers have to have filled by then. Shallowest first serves the same end among
    // themselves, since an outer movable object claims an inner one before the inner one asks for
    // its parent.
    containers.insert(containers.end(), movables.begin(), movables.end());
    return containers;
}

// The resolved page lists of the page flows. A list is kept only when its
// resolution reported nothing: the later phases trust every page of it.
void resolve_page_lists(DriverState& state) {
    // emplace leaves an existing entry alone, so a list kept from before would win over the newly
    // resolved one.
    state.page_lists.clear();
    for (const auto& [object, config] : state.ctx->transform_configs) {
        if (config.kind != "page_flow") continue;
        const std::size_t reported = state.diagnostics.size();
        std::vector<helpers::PageRoot> pages =
            helpers::static_transform_roots(state.objects, object, config, state.diagnostics, state.inputs.file);
        // A page flow left without a list still gets its group: assign_transform_groups then takes
        // its whole subtree, the container itself included.
        if (!pages.empty() && state.diagnostics.size() == reported) state.page_lists.emplace(object, std::move(pages));
    }
}

// Null when the index is out of range or the object has no position. The pointer aims into
// state.positions and lasts only while that vector is unchanged.
const helpers::Position* position_of(const DriverState& state, std::size_t object) {
    if (object >= state.positions.size() || !state.positions[object]) return nullptr;
    return &*state.positions[object];
}

// Every page must meet the viewport once its page is selected.
void check_page_placement(DriverState& state, const lower::TransformConfig& config,
                          std::span<const helpers::PageRoot> pages) {
    const bool horizontal = config.axis == "horizontal";
    const bool vertical = config.axis == "vertical";
    // Selecting page k moves the content back by k viewport lengths, so the step is negative. With
    // a viewport from 0 to 320, page 2 laid out at x = 640 shifts by -640 and lands at 0.
    const std::int64_t step = horizontal ? std::int64_t{config.viewport_x1} - config.viewport_x2
                                         : std::int64_t{config.viewport_y1} - config.viewport_y2;
    for (const helpers::PageRoot& page : pages) {
        const std::size_t p = page.child;
        const helpers::Position* at = position_of(state, p);
        if (at == nullptr || p >= state.objects.size() || !state.objects[p].is_object()) continue;
        const json::Value& object = state.objects[p];
        const std::int64_t shift = static_cast<std::int64_t>(page.page) * step;
        const std::int64_t x = at->x + (horizontal ? shift : 0);
        const std::int64_t y = at->y + (vertical ? shift : 0);
        const std::int64_t w = extent(object, "w");
        const std::int64_t h = extent(object, "h");
        // Touching edges do not count as meeting. With the same viewport, page 1 left at x = 0
        // with w = 320 shifts to -320, its right edge is 0, and 0 > 0 fails, so it is reported.
        if (x < config.viewport_x2 && x + w > config.viewport_x1 && y < config.viewport_y2 &&
            y + h > config.viewport_y1) {
            continue;
        }
        helpers::push_object_diagnostic(
            diagnostics::Diagnostic::error_with(
                "QENC-RS-PAGE-FLOW-PLACEMENT",
                fmt::format("$.objects[{}]: PageFlow page {} ({}) cannot intersect its viewport when selected; "
                            "lay page roots out along the {} axis",
                            p, page.page, widget::read_str_or(object, "name", ""), config.axis)),
            fmt::format("$.objects[{}]", p), "x", state.reports(p));
    }
}

// Whether `g` is `group` or one of its ancestors.
bool nested_in(std::span<const scene::ir::TransformGroup> groups, std::uint16_t group, std::uint16_t g) {
    std::uint16_t at = group;
    // The step limit ends the climb should the parent links form a loop; a chain without one is
    // shorter than the limit.
    for (std::size_t steps = 0; at != kNone16 && steps <= groups.size(); ++steps) {
        if (at == g) return true;
        if (at >= groups.size()) return false;
        at = groups[at].parent_group;
    }
    return false;
}

}  // namespace

// Takes the entries of movers in order. Each one collects its members, derives bounds from their
// rectangles and decorations, sets its group's parent, then claims the members or hangs the groups
// that already hold them. Later entries rely on the claims of earlier ones, so the loop cannot be
// reordered. Positions, commands with their owners, and hits must be in place before the call.
void assign_transform_groups(DriverState& state) {
    context::DynamicLowerContext& ctx = *state.ctx;
    const std::size_t n = state.objects.size();
    const ObjectTree tree(state.objects);

    state.command_groups = ctx.command_groups;
    // Padded to one entry per command, as the claims below write by command index. The hit table
    // is padded for the same reason.
    if (state.command_groups.size() < state.commands.size()) state.command_groups.resize(state.commands.size(), kNone16);
    state.hit_groups = ctx.hit_groups;
    if (state.hit_groups.size() < ctx.hits.size()) state.hit_groups.resize(ctx.hits.size(), kNone16);
    state.object_groups.assign(n, kNone16);

    const std::vector<Mover> entries = movers(state, tree);
    resolve_page_lists(state);

    // Only the stretch that both lists cover is grouped. It starts at the front, so an item number
    // in commands_of is also the command's index.
    const std::size_t owned = std::min(state.commands.size(), state.command_owners.size());
    const OwnedItems commands_of(std::span<const std::size_t>(state.command_owners).first(owned), n);
    std::vector<std::size_t> hit_owners;
    hit_owners.reserve(ctx.hits.size());
    for (const scene::ir::HitEntry& hit : ctx.hits) hit_owners.push_back(hit.object);
    const OwnedItems hits_of(hit_owners, n);

    std::vector<std::size_t> members;
    // Shared by all entries: append_subtree hands it back zeroed, which spares a refill of n bytes
    // per entry.
    std::vector<std::uint8_t> mark(n, 0);
    for (const Mover& entry : entries) {
        const std::uint16_t g = entry.group;
        const auto config = entry.container ? ctx.transform_configs.find(entry.object) : ctx.transform_configs.end();
        const auto pages = entry.container ? state.page_lists.find(entry.object) : state.page_lists.end();

        members.clear();
        // Keys of page_lists come from transform_configs, so config is a real entry whenever a
        // page list is found. The members are then the pages' subtrees, not the page flow itself.
        if (pages != state.page_lists.end()) {
            check_page_placement(state, config->second, pages->second);
            for (const helpers::PageRoot& page : pages->second) tree.append_subtree(page.child, members, mark);
        } else {
            tree.append_subtree(entry.object, members, mark);
            if (config != ctx.transform_configs.end() && config->second.kind == "clip") {
                // A clipping container moves its children, not itself.
                std::erase(members, entry.object);
            }
        }
        // Pages nested in one another would list their common members twice.
        std::sort(members.begin(), members.end());
        // append_subtree forgets its marks after each call, so with page 6 inside page 4 the list
        // holds 6 twice. unique drops only neighbours, hence the sort before it.
        members.erase(std::unique(members.begin(), members.end()), members.end());

        std::optional<scene::ir::Box> bounds;
        for (const std::size_t m : members) {
            const helpers::Position* at = position_of(state, m);
            if (at == nullptr || !state.objects[m].is_object()) continue;
            const json::Value& object = state.objects[m];
            grow_bounds(bounds, wrapped_rect(at->x, at->y, extent(object, "w"), extent(object, "h")));
        }
        // Shadows and outlines can reach past the object's own rectangle, so the boxes of their
        // commands are added, one command at a time.
        for (const std::size_t m : members) {
            const json::Value& object = state.objects[m];
            if (position_of(state, m) == nullptr || !object.is_object() ||
                !(helpers::has_shadow_keys(object) || helpers::has_outline(object))) {
                continue;
            }
            for (const std::size_t c : commands_of.of(m)) {
                if (auto box = helpers::decoration_bounds(std::span(state.commands).subspan(c, 1))) {
                    grow_bounds(bounds, *box);
                }
            }
        }

        // A container starts without a parent, because the entries around it come later and hang
        // it in the claim loop. A movable object belongs under whichever group holds it now.
        const std::uint16_t parent =
            entry.container || entry.object >= n ? kNone16 : state.object_groups[entry.object];
        if (g < ctx.transform_groups.size()) {
            scene::ir::TransformGroup& group = ctx.transform_groups[g];
            // When no member has a position, the group keeps the bounds it had.
            if (bounds) set_bounds(group, *bounds);
            group.parent_group = parent;
        }

        // Shallowest first, so a member's own group is hung before its content is looked at.
        std::stable_sort(members.begin(), members.end(),
                         [&](std::size_t a, std::size_t b) { return tree.depth(a) < tree.depth(b); });
        for (const std::size_t m : members) {
            const std::uint16_t cur = state.object_groups[m];
            // Free members are claimed, and so are those held by the group this one sits in. With
            // movable object A (group 1) around B (group 2), A claims both, then B finds its own
            // object in group 1, its parent, and moves it to 2.
            if (cur == kNone16 || cur == parent) {
                state.object_groups[m] = g;
                for (const std::size_t c : commands_of.of(m)) state.command_groups[c] = g;
                for (const std::size_t h : hits_of.of(m)) state.hit_groups[h] = g;
                continue;
            }
            // The group is already under g, often through a shallower member. If group 2 encloses
            // 1 and 1 encloses 0, hanging 1 first makes 0 nested in 2; meeting 0 first would look
            // like a conflict, as its parent is 1.
            if (nested_in(ctx.transform_groups, cur, g) || cur >= ctx.transform_groups.size()) continue;
            std::uint16_t& hung = ctx.transform_groups[cur].parent_group;
            // A group hung under this entry's parent is moved in between. If container group 0
            // hangs under 1, and a movable object of group 2 inside 1 encloses it, the chain
            // becomes 0, 2, 1.
            if (hung == kNone16 || hung == parent) {
                hung = g;
            } else if (hung != g) {
                // The group keeps its earlier parent and the loop goes on, so further conflicts
                // are reported too.
                state.diagnostics.push_back(helpers::attach_file(
                    diagnostics::Diagnostic::error_with(
                        "QENC-RS-TRANSFORM-PARENT",
                        fmt::format("$.objects[{}]: transform subtree has conflicting parents", m))
                        .at_path(fmt::format("$.objects[{}]", m)),
                    state.inputs.file));
            }
        }
    }

    // Ordering waits until every parent link is settled. The three tables hold group indices, so
    // they are passed along with it.
    const std::vector<std::uint16_t> priority = ctx.transform_group_priority();
    ctx.order_transform_groups(state.command_groups, state.hit_groups, state.object_groups, priority);
}

}  // namespace qenc::lower
