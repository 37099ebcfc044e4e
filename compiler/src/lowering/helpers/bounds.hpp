#pragma once
// The screen area of a list of draw commands, and whether one command can
// be seen when the scene starts: before any state changes, a command may be
// hidden by its visibility groups, moved off screen by the initial offsets
// of its transform groups, or clipped away by their viewports.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::helpers {

// The rectangle when all four coordinates fit the i16 range.
std::optional<scene::ir::Box> fitting_box(std::int64_t left, std::int64_t top, std::int64_t right,
                                          std::int64_t bottom);

// The rectangle with each edge saturated into the i16 range (touch targets
// grown past the screen's coordinate range keep their reachable part).
scene::ir::Box saturating_box(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

// An object's box (x, y, x + w, y + h), or none when a sum overflows 64 bits
// or a corner leaves the i16 range: x2 = 32767 is drawable, 32768 is not.
std::optional<scene::ir::Box> object_box(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);

// The box every command kind carries.
scene::ir::Box command_box(const scene::ir::DrawCommand& command);

// The box around the painting commands of the list (all but a fill_rect or
// fill_round_rect of opacity 0), or around all of them when none paints;
// none for an empty list.
std::optional<scene::ir::Box> commands_bounds(std::span<const scene::ir::DrawCommand> commands);

// The box around all commands of the list; none for an empty list.
std::optional<scene::ir::Box> decoration_bounds(std::span<const scene::ir::DrawCommand> commands);

// Whether `command`, at position `index` of the lowered list, shows on a
// screen of the given size with the context's initial states. `flag_mask`
// selects the transform-group flags under which a group moves relative to
// its origin and does not clip.
bool visible_in_group(const scene::ir::DrawCommand& command, std::size_t index,
                      const context::DynamicLowerContext& ctx, std::int16_t screen_width,
                      std::int16_t screen_height, std::uint16_t flag_mask);

}  // namespace qenc::helpers
