#pragma once
// The optimiser's entry for one lowered draw command: its rectangle, whether
// it hides what lies under it, whether something changes it at run time and
// whether it is a solid fill (of the scene's background colour).

#include <cstdint>
#include <optional>

#include "opt/pass_item.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::helpers {

// The entry of `command`, found at `index` in the lowered list. A fill_rect
// of colour `background` at opacity 255 is a background fill; without a
// background colour none is.
opt::PassItem pass_command(const scene::ir::DrawCommand& command, std::uint64_t index,
                           std::optional<std::uint32_t> background);

}  // namespace qenc::helpers
