/*
 * Returns value-initialised counts and uses none of its arguments, so the command list, the index
 * and span vectors beside it and the lowering context stay as the caller passed them.
 */
#include "scene/props/passes/overlay.hpp"

namespace qenc::props {

// Placeholder until the passes land: nothing removed.
lower::OverlayCounts apply_overlay_passes(const lower::LowerOptions&, std::vector<scene::ir::DrawCommand>&,
                                          std::vector<std::size_t>&, std::vector<std::optional<helpers::CommandSpan>>&,
                                          context::DynamicLowerContext&, std::span<const json::Value>,
                                          std::span<const std::uint8_t>, ScreenBackground) {
    return {};
}

}  // namespace qenc::props
