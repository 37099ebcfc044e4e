#pragma once
// The overlay passes: the optimiser's view of every lowered command (what
// changes at run time, what sits in visibility groups, moving subtrees,
// overlay layers, container owners), the optimiser run, and the rewrite of
// every record that names a command by its index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "json/json.hpp"
#include "opt/pass_item.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/helpers/spans.hpp"
#include "lowering/records/options.hpp"

namespace qenc::props {

// The scene's background colour, as the driver hands it over.
struct ScreenBackground {
    bool present = true;
    std::uint32_t color = 0;
};

// Runs the optimiser over the scene's commands under `options` and, when it
// removed any, rewrites the commands, their owners, the objects' spans and
// every context record that names a command by index. Background fills
// are never culled in a scene with a transform root or a drawer, page flow
// or stack view. With all passes off nothing is touched.
lower::OverlayCounts apply_overlay_passes(const lower::LowerOptions& options,
                                          std::vector<scene::ir::DrawCommand>& commands,
                                          std::vector<std::size_t>& command_owners,
                                          std::vector<std::optional<helpers::CommandSpan>>& spans,
                                          context::DynamicLowerContext& ctx, std::span<const json::Value> objects,
                                          std::span<const std::uint8_t> container_flags, ScreenBackground background);

// The optimiser's items, one per command in order, with what only the
// lowering knows: commands that change at run time (first commands of
// value-matched visibility groups, targets of command effects) are dynamic,
// those and every command of a visibility group hide nothing; a command of
// an object that carries "__qen_overlay" is on layer 1, one under a moving
// object is global, and `owner` is the innermost flagged container among
// its object and ancestors.
std::vector<opt::PassItem> overlay_items(std::span<const scene::ir::DrawCommand> commands,
                                         std::span<const std::size_t> command_owners,
                                         const context::DynamicLowerContext& ctx,
                                         std::span<const json::Value> objects,
                                         std::span<const std::uint8_t> container_flags, ScreenBackground background);

// Rewrites everything indexed by command after the optimiser left
// `survivors` (in their new order) and `remap` (old index -> new, none when
// removed). Merged fills take their grown box from their item; an object
// span whose first command went becomes absent; bind references are
// written into a new pool.
void apply_command_remap(std::span<const opt::PassItem> survivors,
                         std::span<const std::optional<std::size_t>> remap,
                         std::vector<scene::ir::DrawCommand>& commands, std::vector<std::size_t>& command_owners,
                         std::vector<std::optional<helpers::CommandSpan>>& spans,
                         context::DynamicLowerContext& ctx);

}  // namespace qenc::props
