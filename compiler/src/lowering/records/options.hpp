#pragma once
// The switches and runtime limits a scene is lowered with, and the counts
// the optimiser passes report back.

#include <cstdint>

namespace qenc::lower {

// The optimiser and bake switches; each turns one pass off.
struct LowerOptions {
    bool occlusion_cull = true;
    bool background_fill_cull = true;
    bool rect_merge = true;  // same-colour rectangle merge
    bool static_bake = true;

    bool operator==(const LowerOptions&) const = default;
};

// Runtime capacities of the target.
struct SlotLimits {
    std::uint32_t list_max_slots = 32;
    std::uint32_t list_text_slots = 4;
    std::uint32_t instance_states_per_slot = 8;
    std::uint32_t max_dynamic_image_targets = 32;
    std::uint32_t max_font_packs = 32;

    bool operator==(const SlotLimits&) const = default;
};

// The three counts of the overlay passes.
struct OverlayCounts {
    std::uint64_t occluded = 0;
    std::uint64_t background_fills_removed = 0;
    std::uint64_t rects_merged = 0;

    bool operator==(const OverlayCounts&) const = default;
};

}  // namespace qenc::lower
