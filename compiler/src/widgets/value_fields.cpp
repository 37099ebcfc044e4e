/*
 * Turns the JSON of a value widget into what its lowering needs: an initial percent, a foreground
 * colour, a command index, a bind name and a touch box. The functions keep no state of their own,
 * and problems go to the widget's reports or its context.
 */
#include "widgets/value_fields.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/spans.hpp"
#include "widget/readers.hpp"

namespace qenc::widgets {

std::uint32_t ranged_percent(const json::Value& object, std::string_view type) {
    const std::int64_t min = widget::read_i64(object, type, "min");
    const std::int64_t max = widget::read_i64(object, type, "max");
    const json::Value* value = json::member(object, "value");
    const std::optional<std::int64_t> given = value != nullptr ? json::as_i64(*value) : std::nullopt;
    return helpers::value_percent(given.value_or(min), min, max);
}

std::optional<helpers::ParsedColor> read_foreground(const ValueWidget& widget, std::string_view type) {
    const auto color = helpers::read_color_field(widget.object, "fg_color", widget.pixel_format, widget.reports());
    // A key that is present but unreadable has already been reported by read_color_field, so the
    // member check keeps it from also being reported as missing.
    if (!color && json::member(widget.object, "fg_color") == nullptr) {
        helpers::push_missing_visual(type, "fg_color", widget.reports());
    }
    return color;
}

std::uint32_t next_command(const ValueWidget& widget) {
    return widget.ctx.narrow<std::uint32_t>(widget.commands.size(), "scene command count").value_or(0xFFFFFFFFu);
}

std::string value_bind_name(const json::Value& object, std::size_t index) {
    if (const std::string* bind = json::string_member(object, "bind")) return *bind;
    return fmt::format("__obj{}_value", index);
}

// The 41 rounds the half up: a side of 31 gets 5 and grows to 41, a side of 30 gets 5 and grows to
// 40. With 40 in its place, 31 would get 4 and stop at 39.
std::int64_t touch_pad(std::int64_t side) { return side < 40 ? (41 - side) / 2 : 0; }

scene::ir::Box widened_box(const scene::ir::Box& box, std::int64_t pad_x, std::int64_t pad_y) {
    // The edges are 16-bit and the pads small (touch_pad), so nothing overflows.
    return scene::ir::Box{num::saturating_cast<std::int16_t>(box.x1 - pad_x), num::saturating_cast<std::int16_t>(box.y1 - pad_y), num::saturating_cast<std::int16_t>(box.x2 + pad_x),
                          num::saturating_cast<std::int16_t>(box.y2 + pad_y)};
}

}  // namespace qenc::widgets
