#include "codegen/object_props.hpp"

#include "core/num.hpp"

namespace qenc::codegen {

std::uint64_t required_dynamic_image_slots(std::span<const ObjectProps> objects, std::uint64_t base) noexcept {
    constexpr std::uint16_t kNoResourceSlot = 65535;
    // Rows kept ready beyond the visible ones, so scrolling never waits for a slot.
    constexpr std::uint64_t kExtraRows = 3;

    std::uint64_t total = 0;
    for (const ObjectProps& object : objects) {
        if (!object.grid_config) continue;
        const GridConfig& grid = *object.grid_config;
        if (grid.resource_slot == kNoResourceSlot) continue;
        if (grid.cell_height == 0) continue;  // also keeps the division below defined
        const std::uint64_t pitch = std::uint64_t{grid.cell_height} + std::uint64_t{grid.row_gap};
        const std::uint64_t rows = num::div_ceil(std::uint64_t{grid.list.height}, pitch);
        // Unsigned 64-bit wrap-around is the defined behaviour here.
        total += std::uint64_t{grid.columns} * (rows + kExtraRows);
    }
    return total + base;
}

}  // namespace qenc::codegen
