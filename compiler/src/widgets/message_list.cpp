/*
 * Lowers a message list object into either one repeater record or a fixed preview of coloured
 * bubbles. The object's box is lowered first, then its position is resolved, and the presence of a
 * row template name picks the branch. Both branches read many of the same style fields from the
 * object, but some defaults differ: a missing item height is 1 in the record and 48 in the
 * preview, and a missing item count is 0 against 4. Results leave through the shared context, as a
 * pushed repeater template or as appended draw commands.
 */
#include "widgets/message_list.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/positions.hpp"
#include "widget/readers.hpp"
#include "widgets/content/rect.hpp"
#include "widgets/placeholder.hpp"

namespace qenc::widgets {

namespace {

// Default colours are held as 0xRRGGBB and only become words of the target pixel format inside
// read_color_or.
constexpr std::uint32_t kIncoming = 0xE9EDF3;
constexpr std::uint32_t kOutgoing = 0x246BFD;
constexpr std::uint32_t kIncomingText = 0x111827;
constexpr std::uint32_t kOutgoingText = 0xFFFFFF;

// 76 % of the width, truncated toward zero; never larger in magnitude than
// `w`, so it fits again.
std::int64_t default_bubble_width(std::int64_t w) { return static_cast<std::int64_t>(Wide{w} * 76 / 100); }

void record_template(WidgetLowerContext& input, const std::string& row_template, const helpers::Position& at,
                     std::int64_t w, std::int64_t h) {
    const json::Value& object = input.object;
    const std::string* bind = json::string_member(object, "bind");
    // An unbound list still needs a property name, so one is built from the object index: object 7
    // registers "__obj7_value". Indices differ between objects, which keeps these generated names
    // apart.
    const std::string name = bind != nullptr ? *bind : fmt::format("__obj{}_value", input.index);
    const auto& codes = input.ctx.codes();
    input.ctx.register_property(name, 0, scene::ir::StateValueKind::value, codes.bind_type.i32,
                                codes.state_kind.value, 0xFFFFFFFFu, {});

    scene::ir::RepeaterTemplate record;
    record.template_name = row_template;
    record.object = input.index;
    record.x = at.x;
    record.y = at.y;
    record.w = w;
    record.h = h;
    record.row_height = std::max<std::int64_t>(widget::read_i64_or(object, "item_height", 1), 1);
    record.item_count = static_cast<std::uint32_t>(read_non_negative_or(object, "item_count", 0));
    if (const std::string* callback = json::string_member(object, "callback")) record.callback = *callback;
    record.scroll_snapshot = widget::read_bool_or(object, "scroll_snapshot", true);

    // The six row-template slots stay unset: the driver assigns them. The
    // metrics keep their low 16 bits.
    scene::ir::RepeaterBubbles bubbles;
    // Negative values are raised to 0 before the narrowing cast, so an authored -1 is stored as 0
    // and not as 65535.
    const auto low16 = [&object](std::string_view field, std::int64_t fallback) {
        return static_cast<std::uint16_t>(read_non_negative_or(object, field, fallback));
    };
    bubbles.padding_x = low16("bubble_padding_x", 14);
    bubbles.padding_y = low16("bubble_padding_y", 10);
    bubbles.gap = low16("message_gap", 8);
    bubbles.side_margin = low16("side_margin", 12);
    // An authored 0 stays 0; only absence (or a non-integer) takes the default.
    bubbles.max_bubble_width = static_cast<std::uint16_t>(
        std::max<std::int64_t>(widget::read_i64_or(object, "max_bubble_width", default_bubble_width(w)), 0));
    bubbles.max_message_height = low16("max_message_height", 320);
    const std::uint8_t format = input.pixel_format;
    bubbles.incoming_color = read_color_or(object, format, "incoming_color", kIncoming);
    bubbles.outgoing_color = read_color_or(object, format, "outgoing_color", kOutgoing);
    bubbles.incoming_text_color = read_color_or(object, format, "message_text_color", kIncomingText);
    bubbles.outgoing_text_color = read_color_or(object, format, "outgoing_text_color", kOutgoingText);
    record.bubbles = bubbles;

    record.text_color = 0;
    record.cyclic = false;
    record.text_opacity = 255;
    input.ctx.repeater_templates.push_back(std::move(record));
}

void draw_placeholders(WidgetLowerContext& input, const helpers::Position& at, std::int64_t w, std::int64_t h) {
    const json::Value& object = input.object;
    const std::int64_t margin = read_non_negative_or(object, "side_margin", 12);
    const std::int64_t gap = read_non_negative_or(object, "message_gap", 8);
    // The floor of 1 also keeps the pitch below from being zero when the gap is 0.
    const std::int64_t row_height = std::max<std::int64_t>(widget::read_i64_or(object, "item_height", 48), 1);
    const std::int64_t count = widget::read_i64_or(object, "item_count", 4);
    const std::int64_t authored_width = widget::read_i64_or(object, "max_bubble_width", 0);
    // Here an authored width of 0 or less means the default, unlike in the record, where an
    // authored 0 is kept.
    const std::int64_t max_width =
        authored_width > 0 ? authored_width : std::max<std::int64_t>(default_bubble_width(w), 1);
    const std::uint32_t incoming = read_color_or(object, input.pixel_format, "incoming_color", kIncoming);
    const std::uint32_t outgoing = read_color_or(object, input.pixel_format, "outgoing_color", kOutgoing);
    if (count <= 0) return;

    // With w = 320 and a margin of 12, the default bubble is 243 wide and 296 is available, so
    // width is 243. Incoming bubbles then start at x + 12 and outgoing ones at x + 65, ending 12
    // short of the right edge. The sums are done in 128 bits because authored values can be near
    // the 64-bit limits.
    const Wide width = std::max<Wide>(std::min<Wide>(Wide{w} - 2 * Wide{margin}, max_width), 1);
    const Wide incoming_left = Wide{at.x} + margin;
    const Wide outgoing_left = Wide{at.x} + w - margin - width;
    // Both terms are non-negative 64-bit signed values, so their unsigned sum cannot wrap.
    const auto pitch = static_cast<std::uint64_t>(row_height) + static_cast<std::uint64_t>(gap);
    const Wide viewport_bottom = Wide{at.y} + h;
    // The cast of count relies on the early return above. For y = 0, h = 200 and a pitch of 56,
    // the tops 0, 56, 112 and 168 qualify, giving at most four rows; the last one would end at 216
    // and is cut to 200 below.
    const RowSpan rows = drawable_rows(at.y, h, pitch, static_cast<std::uint64_t>(count));
    for (std::uint64_t k = rows.first; k < rows.end; ++k) {
        const Wide top = Wide{at.y} + Wide{k} * pitch;
        const Wide bottom = std::min(top + row_height, viewport_bottom);
        // Parity follows the absolute row index, so a bubble keeps its side even when rows.first
        // is not 0.
        const bool outgoing_row = k % 2 == 1;
        const Wide left = outgoing_row ? outgoing_left : incoming_left;
        push_placeholder(input.commands, left, top, left + width, bottom, outgoing_row ? outgoing : incoming);
    }
}

}  // namespace

std::uint32_t read_color_or(const json::Value& object, std::uint8_t pixel_format, std::string_view field,
                            std::uint32_t rgb) {
    if (const json::Value* value = json::member(object, field)) {
        if (const auto parsed = helpers::parse_color(*value, pixel_format)) return parsed->color;
    }
    return helpers::color_word(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                               static_cast<std::uint8_t>(rgb), pixel_format);
}

// The box goes first so that the bubbles lie over it. If the position cannot be resolved, nothing
// more is added, but commands already appended for the box stay. A missing height reads as 0, for
// which the preview finds no drawable row.
void lower_message_list(WidgetLowerContext& input) {
    content::lower_rect(input);
    const auto at = widgets::place_object(input);
    if (!at) return;
    const std::int64_t w = widget::read_i64_or(input.object, "w", 0);
    const std::int64_t h = widget::read_i64_or(input.object, "h", 0);
    if (const std::string* row_template = json::string_member(input.object, "row_template")) {
        return record_template(input, *row_template, *at, w, h);
    }
    draw_placeholders(input, *at, w, h);
}

}  // namespace qenc::widgets
