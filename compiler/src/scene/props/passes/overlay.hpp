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
#include "scene/context/context.hpp"
#include "scene/context/ir.hpp"
#include "scene/helpers/spans.hpp"
#include "scene/lower/records/options.hpp"

namespace qenc::props {

// The scene's background colour, as the driver hands it over.
struct ScreenBackground {
    bool present = true;
    std::uint32_t color = 0;
};

lower::OverlayCounts apply_overlay_passes(const lower::LowerOptions& options,
                                          std::vector<scene::ir::DrawCommand>& commands,
                                          std::vector<std::size_t>& command_owners,
                                          std::vector<std::optional<helpers::CommandSpan>>& spans,
                                          context::DynamicLowerContext& ctx, std::span<const json::Value> objects,
                                          std::span<const std::uint8_t> container_flags, ScreenBackground background);

}  // namespace qenc::props
