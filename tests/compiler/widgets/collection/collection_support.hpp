/*
 * Formats lowered records as text and builds the fill a placeholder cell is expected to become.
 * The describe overloads turn a repeater template, one fill or a list of fills into a string,
 * which a failed assertion can stream next to the expected value. Nothing here compares or changes
 * a record, so a field left out of the text can differ without showing in the message.
 */
#pragma once
// Readable forms of the records the grid and message list lowerings leave,
// for comparisons that print what differs.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lowering/context/ir.hpp"

namespace qenc::widgets::test {

inline std::string describe(const scene::ir::RepeaterTemplate& t) {
    std::string out = fmt::format("items={} name={} callback={} object={} x={} y={} w={} h={} row_height={}",
                                  t.items, t.template_name.value_or("<none>"), t.callback.value_or("<none>"),
                                  t.object, t.x, t.y, t.w, t.h, t.row_height);
    // The grid, text run and bubbles parts are printed only when set, so a missing part reads
    // differently from one that holds zeros.
    if (t.grid) {
        out += fmt::format(" grid(columns={} cell={}x{} gaps={},{} slot={:#x})", t.grid->columns, t.grid->cell_width,
                           t.grid->cell_height, t.grid->column_gap, t.grid->row_gap, t.grid->resource_slot);
    }
    if (t.text_run) out += fmt::format(" text_run({}, {})", t.text_run->run_off, t.text_run->text_index);
    if (t.bubbles) {
        const auto& b = *t.bubbles;
        out += fmt::format(
            " bubbles(colors={:#x},{:#x},{:#x},{:#x} slots={:#x},{:#x},{:#x},{:#x},{:#x},{:#x} "
            "padding={},{} gap={} margin={} max={}x{})",
            b.incoming_color, b.outgoing_color, b.incoming_text_color, b.outgoing_text_color, b.bubble_x_slot,
            b.bubble_w_slot, b.bubble_h_slot, b.bubble_color_slot, b.text_slot, b.text_color_slot, b.padding_x,
            b.padding_y, b.gap, b.side_margin, b.max_bubble_width, b.max_message_height);
    }
    out += fmt::format(" template_id={} text_color={:#x} item_count={} snapshot={} cyclic={} text_opacity={}",
                       t.template_id ? fmt::format("{}", *t.template_id) : std::string("<none>"), t.text_color,
                       t.item_count, t.scroll_snapshot, t.cyclic, t.text_opacity);
    return out;
}

// A filled placeholder rectangle as the previews draw it: opaque, no state,
// no gradient.
inline scene::ir::FillRect placeholder(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                                       std::uint32_t color) {
    // Members not assigned here keep what FillRect initialises them to, so state and gradient stay
    // unset.
    scene::ir::FillRect fill;
    fill.color = color;
    fill.box = scene::ir::Box{x1, y1, x2, y2};
    fill.opacity = 255;
    fill.opaque = true;
    return fill;
}

// The state is printed only as present or absent: two fills that differ inside it give the same
// text.
inline std::string describe(const scene::ir::FillRect& f) {
    return fmt::format("fill({},{},{},{} color={:#x} opacity={} opaque={} state={} grad={:#x}/{} mode={})", f.box.x1,
                       f.box.y1, f.box.x2, f.box.y2, f.color, f.opacity, f.opaque, f.state.has_value(), f.grad_color,
                       f.grad_dir, f.value_mode);
}

// One fill per line; an empty list gives an empty string. The overload for a single fill has to be
// declared above this one.
inline std::string describe(const std::vector<scene::ir::FillRect>& fills) {
    std::string out;
    for (const auto& fill : fills) out += describe(fill) + "\n";
    return out;
}

}  // namespace qenc::widgets::test
