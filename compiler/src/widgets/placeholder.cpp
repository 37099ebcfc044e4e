#include "widgets/placeholder.hpp"

#include <algorithm>
#include <limits>

#include "lowering/helpers/bounds.hpp"
#include "widget/readers.hpp"

namespace qenc::widgets {

namespace {

constexpr Wide kLowest = -32768;
constexpr Wide kPastHighest = 32768;

// The first row whose top y + r * pitch reaches `limit`; 0 when row 0 does.
Wide first_row_reaching(Wide y, Wide pitch, Wide limit) {
    if (limit <= y) return 0;
    return (limit - y + pitch - 1) / pitch;
}

bool fits_i64(Wide v) {
    return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::int64_t read_non_negative_or(const json::Value& object, std::string_view field, std::int64_t fallback) {
    return std::max<std::int64_t>(widget::read_i64_or(object, field, fallback), 0);
}

RowSpan drawable_rows(std::int64_t y, std::int64_t h, std::uint64_t pitch, std::uint64_t rows) {
    const Wide step = std::max<std::uint64_t>(pitch, 1);
    // A top at or past the viewport's bottom ends the rows, and so does one
    // past 32767: tops only grow from there.
    const Wide limit = std::min(Wide{y} + h, kPastHighest);
    const Wide end = std::min<Wide>(first_row_reaching(y, step, limit), rows);
    const Wide first = std::min(first_row_reaching(y, step, kLowest), end);
    return RowSpan{static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(end)};
}

void push_placeholder(std::vector<scene::ir::DrawCommand>& commands, Wide left, Wide top, Wide right, Wide bottom,
                      std::uint32_t color) {
    if (!fits_i64(left) || !fits_i64(top) || !fits_i64(right) || !fits_i64(bottom)) return;
    const auto box = helpers::fitting_box(static_cast<std::int64_t>(left), static_cast<std::int64_t>(top),
                                          static_cast<std::int64_t>(right), static_cast<std::int64_t>(bottom));
    if (!box) return;
    scene::ir::FillRect fill;
    fill.color = color;
    fill.box = *box;
    fill.opacity = 255;
    fill.opaque = true;
    commands.push_back(scene::ir::DrawCommand{fill});
}

}  // namespace qenc::widgets
