#pragma once
// Readings and geometry that the ranged and switch widgets (slider,
// progress, arc, toggle) share: the initial percent of a ranged value, the
// name of the value's bind and the widened touch area of a small widget.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/helpers/fields.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::widgets {

// "value" of a kind with "min" and "max" (registry defaults 0 and 100) as a
// percent of the range: a JSON integer in the signed 64-bit range counts,
// anything else (a float too) stands for "min". An inverted range gives 0.
std::uint32_t ranged_percent(const json::Value& object, std::string_view type);

// The "fg_color" a ranged widget or gauge of kind `type` cannot do without.
// None when it is absent (reported as a missing visual) or invalid (reported
// by the colour reader).
std::optional<helpers::ParsedColor> read_foreground(const ValueWidget& widget, std::string_view type);

// The index the next command of `widget` gets. A list beyond 32-bit indices
// keeps the context's capacity error and gives 0xFFFFFFFF.
std::uint32_t next_command(const ValueWidget& widget);

// The object's "bind" when it is a string, else "__obj{index}_value".
std::string value_bind_name(const json::Value& object, std::size_t index);

// How far a touch area grows on each side of an axis `side` pixels long, so
// that it is at least 40 pixels across: (41 - side) / 2 below 40, else 0.
std::int64_t touch_pad(std::int64_t side);

// `box` grown by `pad_x` left and right and by `pad_y` above and below, each
// edge saturating at the i16 range.
scene::ir::Box widened_box(const scene::ir::Box& box, std::int64_t pad_x, std::int64_t pad_y);

}  // namespace qenc::widgets
