/*
 * Draws the grid's box through the rectangle lowering, resolves the position, then takes one of
 * two routes that share the same clamped column count. An authored cell_template becomes a record
 * appended to the context's repeater templates, with no cell commands of its own. Otherwise filled
 * cells are computed from the authored size, gaps and count and appended to the command list. The
 * box comes first on both routes, and no cells or record follow it when the position cannot be
 * resolved.
 */
#include "widgets/grid.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/positions.hpp"
#include "widget/readers.hpp"
#include "widgets/content/rect.hpp"
#include "widgets/message_list.hpp"
#include "widgets/placeholder.hpp"

namespace qenc::widgets {

namespace {

constexpr std::int64_t kMaxColumns = 32;
constexpr std::uint32_t kPlaceholderColor = 0x2A4160;

// A missing count gives one column. The clamp keeps the result within 1 to 32, so the cell width
// division never sees zero: 0 becomes 1 and 50 becomes 32.
std::int64_t read_columns(const json::Value& object) {
    return std::clamp<std::int64_t>(widget::read_i64_or(object, "column_count", 1), 1, kMaxColumns);
}

void record_template(WidgetLowerContext& input, const std::string& cell_template, const helpers::Position& at,
                     std::int64_t w, std::int64_t h) {
    const json::Value& object = input.object;
    scene::ir::RepeaterTemplate record;
    record.template_name = cell_template;
    if (const std::string* callback = json::string_member(object, "callback")) record.callback = *callback;
    // The registry bounds keep the geometry in 16 bits; the low bits are
    // what an out-of-bounds value leaves.
    scene::ir::RepeaterGrid grid;
    grid.columns = static_cast<std::uint16_t>(read_columns(object));
    grid.column_gap = static_cast<std::uint16_t>(read_non_negative_or(object, "column_gap", 0));
    grid.row_gap = static_cast<std::uint16_t>(read_non_negative_or(object, "row_gap", 0));
    record.grid = grid;  // cell size and resource slot come from the measured template
    record.object = input.index;
    record.x = at.x;
    record.y = at.y;
    record.w = w;
    record.h = h;
    record.row_height = 0;
    // An absent count gives 0 here, whereas the placeholder route falls back to three full rows.
    record.item_count = static_cast<std::uint32_t>(read_non_negative_or(object, "item_count", 0));
    record.scroll_snapshot = widget::read_bool_or(object, "scroll_snapshot", false);
    record.cyclic = false;
    record.text_opacity = 255;
    input.ctx.repeater_templates.push_back(std::move(record));
}

void draw_placeholders(WidgetLowerContext& input, const helpers::Position& at, std::int64_t w, std::int64_t h) {
    const json::Value& object = input.object;
    const std::int64_t columns = read_columns(object);
    const std::int64_t column_gap = read_non_negative_or(object, "column_gap", 0);
    const std::int64_t row_gap = read_non_negative_or(object, "row_gap", 0);
    // Read as a signed value, so that a zero or negative count can end the function below without
    // drawing a cell.
    const std::int64_t count = widget::read_i64_or(object, "item_count", 3 * columns);

    // Exact in 128 bits; the quotient always fits 64 bits again.
    const auto cell_width = static_cast<std::int64_t>(
        std::max<Wide>((Wide{w} - Wide{columns - 1} * column_gap) / columns, 1));
    // Cells are square unless item_height is given. The width is what the gaps leave: w 320, three
    // columns and a gap of 10 give (320 - 20) / 3 = 100, and gaps wider than the object still
    // leave 1.
    const std::int64_t cell_height = std::max<std::int64_t>(widget::read_i64_or(object, "item_height", cell_width), 1);
    const std::uint32_t color = read_color_or(object, input.pixel_format, "bg_color", kPlaceholderColor);
    if (count <= 0) return;

    const auto n = static_cast<std::uint64_t>(count);
    const auto c = static_cast<std::uint64_t>(columns);
    const auto pitch = static_cast<std::uint64_t>(cell_height) + static_cast<std::uint64_t>(row_gap);
    // The row count is rounded up for a part-filled last row: 7 items in 3 columns make 2 + 1 = 3
    // rows, and the inner loop's index test ends the last row after item 6.
    const RowSpan rows = drawable_rows(at.y, h, pitch, n / c + (n % c != 0 ? 1 : 0));
    const Wide viewport_bottom = Wide{at.y} + h;
    // Taken after the box was pushed, so the theme tie starts at the first placeholder.
    const std::size_t first = input.commands.size();
    for (std::uint64_t row = rows.first; row < rows.end; ++row) {
        const Wide top = Wide{at.y} + Wide{row} * pitch;
        const Wide bottom = std::min(top + cell_height, viewport_bottom);
        for (std::uint64_t column = 0; column < c && row * c + column < n; ++column) {
            const Wide left = Wide{at.x} + Wide{column} * (Wide{cell_width} + column_gap);
            push_placeholder(input.commands, left, top, left + cell_width, bottom, color);
        }
    }
    helpers::tie_to_theme(object, "bg_color", color, first, input.commands, input.ctx);
}

}  // namespace

void lower_grid(WidgetLowerContext& input) {
    content::lower_rect(input);
    const auto at = widgets::place_object(input);
    if (!at) return;
    const std::int64_t w = widget::read_i64_or(input.object, "w", 0);
    const std::int64_t h = widget::read_i64_or(input.object, "h", 0);
    if (const std::string* cell_template = json::string_member(input.object, "cell_template")) {
        return record_template(input, *cell_template, *at, w, h);
    }
    draw_placeholders(input, *at, w, h);
}

}  // namespace qenc::widgets
