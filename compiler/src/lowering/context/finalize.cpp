// The finalisation order: which pass needs which before it, with the
// lowering driver's own work between them, and the slot fields of the draw
// commands the state order rewrites.

#include <algorithm>
#include <type_traits>

#include "lowering/context/finalize.hpp"

namespace qenc::context {

namespace {

using namespace scene::ir;

// Calls `visit` with a reference to every state slot field of `command`
// (present or not, as the command holds it).
template <class Command, class Visit>
void for_each_slot(Command& command, Visit&& visit) {
    std::visit(
        [&](auto& params) {
            using P = std::remove_cvref_t<decltype(params)>;
            if constexpr (std::is_same_v<P, DrawProcedural>) {
                visit(params.state);
                visit(params.phase_slot);
                visit(params.playing_slot);
            } else if constexpr (std::is_same_v<P, BlitImageFit>) {
                visit(params.state);
                visit(params.scale_slot);
            } else if constexpr (!std::is_same_v<P, DrawNeedle> && !std::is_same_v<P, DrawStaticTile>) {
                visit(params.state);
            }
        },
        command.params);
}

}  // namespace

std::optional<std::uint16_t> command_state(const DrawCommand& command) {
    return std::visit(
        [](const auto& params) -> std::optional<std::uint16_t> {
            using P = std::remove_cvref_t<decltype(params)>;
            if constexpr (std::is_same_v<P, DrawNeedle> || std::is_same_v<P, DrawStaticTile>) {
                return std::nullopt;
            } else {
                return params.state;
            }
        },
        command.params);
}

void remap_command_slots(std::span<DrawCommand> commands, std::size_t count, std::span<const std::uint16_t> remap) {
    const std::size_t end = std::min(count, commands.size());
    for (std::size_t index = 0; index < end; ++index) {
        for_each_slot(commands[index], [&](auto& slot) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(slot)>, std::uint16_t>) {
                slot = remap_slot(remap, slot);
            } else if (slot) {
                slot = remap_slot(remap, *slot);
            }
        });
    }
}

std::size_t scene_command_count(std::size_t command_count, std::size_t template_command_total) {
    return template_command_total < command_count ? command_count - template_command_total : 0;
}

std::vector<std::uint16_t> order_states_for_wire(DynamicLowerContext& ctx, std::vector<DrawCommand>& commands,
                                                 std::size_t scene_count) {
    std::vector<std::uint16_t> remap = ctx.reorder_states_for_wire(scene_count);
    remap_command_slots(commands, scene_count, remap);
    return remap;
}

std::expected<WireTables, ContextError> complete_wire_tables(DynamicLowerContext& ctx,
                                                             std::span<const DrawCommand> commands,
                                                             std::size_t template_command_total,
                                                             std::span<const json::Value> objects) {
    WireTables tables;
    const std::size_t scene_count = scene_command_count(commands.size(), template_command_total);
    ctx.finalize_vis_groups();
    tables.render_effects = ctx.encode_render_effects(commands.size());
    if (auto described = ctx.describe_theme_properties(commands); !described) {
        return std::unexpected(described.error());
    }
    // The merge picks legacy binds among the binds that survive the pruning.
    ctx.prune_generated_binds(objects);
    ctx.merge_property_descriptors(scene_count);
    ctx.rebuild_bind_command_refs(commands, commands.size(), template_command_total);
    auto remap = ctx.finalize_binds();
    if (!remap) return std::unexpected(remap.error());
    tables.bind_remap = std::move(*remap);
    // A table that outgrew its field while being renumbered cannot be written.
    if (ctx.capacity_error()) return std::unexpected(*ctx.capacity_error());
    return tables;
}

}  // namespace qenc::context
