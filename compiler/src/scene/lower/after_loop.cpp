// Phase 5: what needs the whole command list in hand. The last dimming
// overlays, the enabled properties, the visibility groups of containers
// (whose subtree commands are known only now), the opaque hints of fills
// that can change at run time, then the overlay passes and the optimiser.

#include <algorithm>

#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/props/passes/overlay.hpp"
#include "scene/lower/state.hpp"

namespace qenc::lower {

namespace {

using scene::ir::Box;
using scene::ir::VisibilitySpan;

// The box around commands [first, first + count), or `fallback` when they
// cover no area.
Box run_box(std::span<const scene::ir::DrawCommand> commands, std::size_t first, std::size_t count,
            const Box& fallback) {
    const std::optional<Box> box = helpers::decoration_bounds(commands.subspan(first, count));
    return box && !box->empty() ? *box : fallback;
}

// One span over commands [first, first + count) of the container's subtree.
VisibilitySpan subtree_span(DriverState& state, std::size_t first, std::size_t count, const Box& fallback) {
    context::DynamicLowerContext& ctx = *state.ctx;
    return VisibilitySpan{
        .cmd_first = ctx.narrow<std::uint32_t>(first, "visibility group first command").value_or(0xFFFFFFFFu),
        .cmd_count = ctx.narrow<std::uint16_t>(count, "visibility group command count").value_or(scene::ir::kNone16),
        .box = run_box(state.commands, first, count, fallback),
    };
}

// The visibility groups of every container whose visibility is bound: its
// subtree's commands, one group per maximal run when other objects' commands
// are interleaved with them.
void register_container_visibility(DriverState& state) {
    const std::span<const json::Value> objects = state.objects;
    const std::size_t command_count = state.commands.size();
    // Per object whether it lies in the current container's subtree:
    // 0 not yet known, 1 inside, 2 outside. Reused across containers.
    std::vector<std::uint8_t> inside(objects.size());
    std::vector<VisibilitySpan> spans;

    for (const scene::ir::PendingSubtreeVisGroup& pending : state.pending_vis_groups) {
        std::ranges::fill(inside, std::uint8_t{0});
        const auto belongs = [&](std::size_t command) {
            if (command >= state.command_owners.size()) return false;
            const std::size_t owner = state.command_owners[command];
            if (owner >= inside.size()) return false;
            if (inside[owner] == 0) inside[owner] = helpers::parent_chain_has(objects, owner, pending.object) ? 1 : 2;
            return inside[owner] == 1;
        };

        spans.clear();
        std::size_t first = 0;
        while (first < command_count && !belongs(first)) ++first;
        if (first == command_count) {
            spans.push_back(VisibilitySpan{.cmd_first = 0, .cmd_count = 0, .box = pending.box});
        } else {
            std::size_t last = command_count - 1;
            while (!belongs(last)) --last;
            // Maximal runs of belonging commands between the first and the
            // last; a subtree drawn without interruption is one run.
            for (std::size_t start = first; start <= last;) {
                std::size_t end = start + 1;
                while (end <= last && belongs(end)) ++end;
                spans.push_back(subtree_span(state, start, end - start, pending.box));
                start = end;
                while (start <= last && !belongs(start)) ++start;
            }
        }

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
