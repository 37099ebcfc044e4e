// Phase 5: what needs the whole command list in hand. The last dimming
// overlays, the enabled properties, the visibility groups of containers
// (whose subtree commands are known only now), the opaque hints of fills
// that can change at run time, then the overlay passes and the optimiser.

#include <algorithm>

#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/visibility.hpp"
#include "lowering/props/passes/overlay.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower {

namespace {

using scene::ir::Box;
using scene::ir::VisibilitySpan;

// The box around any run of commands, from a tree of unions over the
// commands: a run takes a logarithmic number of them, however long it is,
// so nested containers whose runs cover one another cost no more than their
// number of runs.
class RunBoxes {
public:
    explicit RunBoxes(std::span<const scene::ir::DrawCommand> commands)
        : size_(commands.size()), unions_(2 * commands.size()) {
        for (std::size_t i = 0; i < size_; ++i) unions_[size_ + i] = helpers::command_box(commands[i]);
        for (std::size_t i = size_; i-- > 1;) unions_[i] = joined(unions_[2 * i], unions_[2 * i + 1]);
    }

    // The box around commands [first, first + count), or `fallback` when
    // they cover no area.
    Box of(std::size_t first, std::size_t count, const Box& fallback) const {
        std::optional<Box> box;
        const auto add = [&](const Box& part) { box = box ? joined(*box, part) : part; };
        for (std::size_t lo = first + size_, hi = first + count + size_; lo < hi; lo /= 2, hi /= 2) {
            if (lo % 2 == 1) add(unions_[lo++]);
            if (hi % 2 == 1) add(unions_[--hi]);
        }
        return box && !box->empty() ? *box : fallback;
    }

private:
    static Box joined(const Box& a, const Box& b) {
        return Box{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
    }

    std::size_t size_;
    std::vector<Box> unions_;  // [1, size_): unions of two halves; [size_, 2 size_): the commands' own boxes
};

// Commands [first, first + count).
struct CommandRun {
    std::size_t first = 0;
    std::size_t count = 0;
};

// For every container with a pending group, the maximal runs of
// consecutive commands whose owner lies in its subtree, in command order.
// The containers above a command form one chain, each container knowing
// the nearest one above it (taken from its parent's answer); from one
// command to the next only the containers where the two chains differ
// close or open a run, so the work follows the number of runs, not the
// number of containers times the commands.
std::vector<std::vector<CommandRun>> subtree_runs(const DriverState& state, std::span<const std::size_t> containers) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t n = state.objects.size();
    std::vector<std::size_t> id(n, kNone);  // per object: its position in `containers`
    for (std::size_t k = 0; k < containers.size(); ++k) id[containers[k]] = k;

    // Per object the nearest container at or above it; per container the
    // nearest one above it and its depth in that chain.
    const std::vector<std::optional<std::size_t>> parents = helpers::parent_indices(state.objects);
    std::vector<std::size_t> nearest(n, kNone);
    std::vector<std::size_t> above(containers.size(), kNone);
    std::vector<std::size_t> depth(containers.size(), 0);
    std::vector<bool> known(n, false);
    for (const std::size_t i : helpers::parent_first_order(parents)) {
        const std::optional<std::size_t> parent = parents[i];
        const std::size_t up = parent && known[*parent] ? nearest[*parent] : kNone;
        nearest[i] = up;
        if (id[i] != kNone) {
            above[id[i]] = up;
            depth[id[i]] = up == kNone ? 1 : depth[up] + 1;
            nearest[i] = id[i];
        }
        known[i] = true;
    }

    const auto chain_of = [&](std::size_t command) {
        if (command >= state.command_owners.size()) return kNone;
        const std::size_t owner = state.command_owners[command];
        return owner < n ? nearest[owner] : kNone;
    };
    const auto depth_of = [&](std::size_t k) { return k == kNone ? std::size_t{0} : depth[k]; };
    std::vector<std::vector<CommandRun>> runs(containers.size());
    std::vector<std::size_t> opened(containers.size(), 0);
    std::size_t previous = kNone;
    const std::size_t count = state.commands.size();
    for (std::size_t c = 0; c <= count; ++c) {
        const std::size_t current = c < count ? chain_of(c) : kNone;
        // Climb both chains to where they meet: the previous chain's part
        // below it ends its runs here, the current chain's part opens runs.
        std::size_t ending = previous;
        std::size_t starting = current;
        while (ending != starting) {
            if (depth_of(ending) >= depth_of(starting)) {
                runs[ending].push_back(CommandRun{opened[ending], c - opened[ending]});
                ending = above[ending];
            } else {
                opened[starting] = c;
                starting = above[starting];
            }
        }
        previous = current;
    }
    return runs;
}

// One span over commands [first, first + count) of the container's subtree.
VisibilitySpan subtree_span(DriverState& state, const RunBoxes& boxes, const CommandRun& run, const Box& fallback) {
    context::DynamicLowerContext& ctx = *state.ctx;
    return VisibilitySpan{
        .cmd_first = ctx.narrow<std::uint32_t>(run.first, "visibility group first command").value_or(0xFFFFFFFFu),
        .cmd_count =
            ctx.narrow<std::uint16_t>(run.count, "visibility group command count").value_or(scene::ir::kNone16),
        .box = boxes.of(run.first, run.count, fallback),
    };
}

// The visibility groups of every container whose visibility is bound: its
// subtree's commands, one group per maximal run when other objects' commands
// are interleaved with them.
void register_container_visibility(DriverState& state) {
    if (state.pending_vis_groups.empty()) return;
    std::vector<std::size_t> containers;
    for (const scene::ir::PendingSubtreeVisGroup& pending : state.pending_vis_groups) {
        if (pending.object < state.objects.size()) containers.push_back(pending.object);
    }
    std::ranges::sort(containers);
    containers.erase(std::unique(containers.begin(), containers.end()), containers.end());
    const std::vector<std::vector<CommandRun>> runs = subtree_runs(state, containers);
    const RunBoxes boxes(state.commands);

    std::vector<VisibilitySpan> spans;
    for (const scene::ir::PendingSubtreeVisGroup& pending : state.pending_vis_groups) {
        spans.clear();
        const auto at = std::ranges::lower_bound(containers, pending.object);
        if (at != containers.end() && *at == pending.object) {
            for (const CommandRun& run : runs[static_cast<std::size_t>(at - containers.begin())]) {
                spans.push_back(subtree_span(state, boxes, run, pending.box));
            }
        }
        if (spans.empty()) spans.push_back(VisibilitySpan{.cmd_first = 0, .cmd_count = 0, .box = pending.box});

        const std::optional<std::string_view> name =
            pending.name ? std::optional<std::string_view>(*pending.name) : std::nullopt;
        state.ctx->object_visible_slots[pending.object] =
            state.ctx->register_visible_property(name, pending.visible, spans, pending.object);
    }
}

}  // namespace

void demote_conditional_opaque_fills(std::vector<scene::ir::DrawCommand>& commands,
                                     const context::DynamicLowerContext& ctx) {
    // A fill whose colour follows a theme still paints opaquely in every
    // theme; any other bound colour or a render effect may let what lies
    // beneath show through, so the occlusion cull must not rely on it.
    std::vector<std::uint16_t> theme_slots;
    theme_slots.reserve(ctx.theme_slots.size());
    for (const auto& [key, slot] : ctx.theme_slots) theme_slots.push_back(slot);
    std::ranges::sort(theme_slots);

    for (std::size_t i = 0; i < commands.size(); ++i) {
        auto* fill = std::get_if<scene::ir::FillRect>(&commands[i].params);
        if (fill == nullptr || !fill->opaque) continue;
        if (fill->state) {
            fill->opaque = std::ranges::binary_search(theme_slots, *fill->state);
        } else if (ctx.render_effects.contains(static_cast<std::uint32_t>(i))) {
            fill->opaque = false;
        }
    }
}

std::uint32_t screen_background(const json::Value& scene, std::uint8_t pixel_format) {
    // The build reports a bad "screen_bg" itself; here it only counts as 0.
    const auto parsed = helpers::parse_color_value(json::member(scene, "screen_bg"), pixel_format);
    return parsed && *parsed ? (*parsed)->color : 0;
}

void finish_object_loop(DriverState& state) {
    flush_deferred_fills(state, state.objects.size());
    state.ctx->describe_enabled_properties();
    register_container_visibility(state);
    demote_conditional_opaque_fills(state.commands, *state.ctx);

    const std::uint32_t color = screen_background(state.scene, state.inputs.pixel_format);
    state.overlay = props::apply_overlay_passes(state.inputs.options, state.commands, state.command_owners, state.spans,
                                                *state.ctx, state.objects, state.container_flags,
                                                props::ScreenBackground{.present = true, .color = color});
}

}  // namespace qenc::lower
