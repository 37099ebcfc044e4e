/*
 * Lowers lists and wheels in one of three ways after drawing the object's box. An authored
 * row_template becomes a repeater record at once; otherwise the items, row height and colours are
 * gathered into a Rows value that decides between the other two. Items that all fit the viewport
 * become fixed highlight and text commands with one click area per row, while overflowing, cyclic
 * or dynamic content becomes a repeater record carrying the item texts. Both of these routes
 * publish the selected index under the same bind name. Fonts must already be built when either of
 * them runs.
 */
#include "widgets/list/list.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/positions.hpp"
#include "lowering/helpers/text.hpp"
#include "widget/readers.hpp"
#include "widgets/content/label.hpp"
#include "widgets/content/rect.hpp"

namespace qenc::list {

namespace {

using diagnostics::Diagnostic;
using scene::ir::Box;
using scene::ir::DrawGlyphRun;
using scene::ir::FillRect;
using scene::ir::RepeaterTemplate;
using scene::ir::RowHighlight;

// Row geometry is computed wide: a row index times a row height, both
// authored, may leave 64 bits.
__extension__ using Wide = __int128;

// Also stands in as the item count of an automatic template when the real one cannot be narrowed
// to 32 bits.
constexpr std::uint32_t kNoMaximum = 0xFFFFFFFFu;
// A row top beyond 32767 cannot be part of a 16-bit box, which lets the row loops stop early.
constexpr std::int64_t kTopLimit = std::numeric_limits<std::int16_t>::max();
// Strengths out of 255 for the row highlight and the wheel bands. Each is combined with the
// authored colour's own alpha, so a translucent colour gives a fainter fill.
constexpr std::uint8_t kHighlightAlpha = 64;
constexpr std::uint8_t kBandAlpha = 150;

// The box when all four sides fit the i16 range.
std::optional<Box> wide_box(Wide left, Wide top, Wide right, Wide bottom) {
    // Saturates before narrowing, because a plain cast could wrap a huge coordinate back into the
    // accepted range. A saturated value still lies far outside 16 bits, so the box is refused.
    const auto clamp = [](Wide v) {
        return static_cast<std::int64_t>(std::clamp<Wide>(v, std::numeric_limits<std::int64_t>::min(),
                                                          std::numeric_limits<std::int64_t>::max()));
    };
    return helpers::fitting_box(clamp(left), clamp(top), clamp(right), clamp(bottom));
}

// Row height: item_height, else the viewport divided by visible_rows.
std::int64_t row_height(const json::Value& object, std::int64_t h) {
    // A non-zero item_height wins even when negative, and visible_rows is then ignored. With h 240
    // and visible_rows 5 the result is 48; with h 4 it is 0. Callers must therefore reject results
    // below 1 before dividing by them.
    const std::int64_t item_height = widget::read_i64_or(object, "item_height", 0);
    if (item_height != 0) return item_height;
    const std::int64_t rows = widget::read_i64_or(object, "visible_rows", 0);
    return rows >= 1 ? h / rows : 0;
}

std::optional<std::string> optional_text(const json::Value& object, std::string_view key) {
    if (const std::string* text = json::string_member(object, key)) return *text;
    return std::nullopt;
}

// The string items in order; other elements are skipped.
std::vector<std::string_view> string_items(const json::Value& object) {
    // The views point into the object's JSON strings, so that JSON must outlive them unchanged.
    // Skipped elements leave no gap in the numbering: in ["a", 3, "b"] the text "b" is row 1, and
    // that is the value its click stores.
    std::vector<std::string_view> items;
    const json::Value* list = json::member(object, "items");
    if (list == nullptr || !list->is_array()) return items;
    items.reserve(list->size());
    for (const json::Value& item : *list) {
        if (item.is_string()) items.push_back(item.get_ref<const std::string&>());
    }
    return items;
}

// The fallback is built from the object's index, so unnamed lists do not share a name: object 4
// gets "__obj4_value". Both item routes call this, which keeps the name the same when a list grows
// past its viewport.
std::string bind_name(const json::Value& object, std::size_t index) {
    if (const std::string* bind = json::string_member(object, "bind")) return *bind;
    return fmt::format("__obj{}_value", index);
}

// Reports an error at one field of this object; field "items" of object 2 is located at
// "$.objects[2].items".
void push_located(widgets::WidgetLowerContext& input, std::string_view code, std::string message,
                  std::string_view field) {
    helpers::push_object_diagnostic(Diagnostic::error_with(code, std::move(message)),
                                    fmt::format("$.objects[{}].{}", input.index, field), field, input.reports());
}

// The fonts of every list were requested and built before lowering; one
// missing all the same is the driver's fault, reported so the build stops.
// What the static rows and the automatic template share.
struct Rows {
    // Borrowed from the object's JSON; the automatic template copies them into owned strings for
    // its record.
    std::vector<std::string_view> items;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    std::int64_t height = 0;  // row height, at least 1
    // Empty when fg_color is absent or cannot be parsed. Text then uses colour value 0 and the
    // static rows get no highlight fills.
    std::optional<helpers::ParsedColor> fg;
    // The object's opacity combined with the alpha of fg, or with 255 when there is no fg.
    std::uint8_t text_opacity = 0;
    std::uint32_t selected = 0;  // the low 32 bits of the authored index
    bool cyclic = false;
};

// Runs before the size and item checks in lower_list, so the row height is the one thing validated
// here. No commands are added: the rows' content comes from the named template.
void lower_explicit_template(widgets::WidgetLowerContext& input, std::string template_name, helpers::Position at,
                             std::int64_t w, std::int64_t h, bool wheel) {
    const json::Value& object = input.object;
    const std::int64_t height = row_height(object, h);
    if (height < 1) {
        push_located(input, "QENC-RS-ROW-TEMPLATE-HEIGHT",
                     fmt::format("$.objects[{}].item_height is required with row_template", input.index),
                     "item_height");
        return;
    }
    std::uint32_t item_count = 0;
    // An absent count, or one that cannot be read as an unsigned number, leaves the record with 0
    // items.
    if (const json::Value* count = json::member(object, "item_count")) {
        item_count = static_cast<std::uint32_t>(json::as_u64(*count).value_or(0));
    }
    // The text colour stays 0 and the opacity 255 because fg_color and the object's opacity are
    // not read on this route. Only a wheel can be cyclic; the key has no effect on a list.
    input.ctx.repeater_templates.push_back(RepeaterTemplate{
        .items = {},
        .template_name = std::move(template_name),
        .callback = optional_text(object, "callback"),
        .object = input.index,
        .x = at.x,
        .y = at.y,
        .w = w,
        .h = h,
        .row_height = height,
        .text_color = 0,
        .item_count = item_count,
        .scroll_snapshot = widget::read_bool_or(object, "scroll_snapshot", false),
        .cyclic = wheel && widget::read_bool_or(object, "cyclic", false),
        .text_opacity = 255,
    });
}

// Turns the items into one repeater record and one bindable property instead of drawing them. The
// warning is issued each time this route is taken, and its hint depends on whether the object has
// a non-empty name to bind through.
void lower_automatic_template(widgets::WidgetLowerContext& input, const Rows& rows) {
    const json::Value& object = input.object;
    const std::string* name = json::string_member(object, "name");
    const std::string_view hint = name != nullptr && !name->empty()
                                      ? "bind it through its generated objects-header API"
                                      : "give it a stable name for the generated bind API, or use the advanced "
                                        "repeater API";
    // About the object as a whole, which its items made a row template.
    helpers::push_object_diagnostic(
        Diagnostic::warning_with("QENC-RS-ROW-TEMPLATE",
                                 fmt::format("$.objects[{}]: {} lowered to a row template ({} items); {} (rows are "
                                             "clipped to the viewport by the runtime).",
                                             input.index, input.widget_type, rows.items.size(), hint)),
        fmt::format("$.objects[{}]", input.index), "items", input.reports());

    // The runtime draws template rows in the record's colour.
    helpers::warn_fixed_theme(object, input.widget_type, "fg_color", input.reports());

    // If no font can be resolved, the record is still appended, without a text run. A font that
    // resolves but yields no resource ends the lowering before the record and the property are
    // added.
    std::optional<scene::ir::RepeaterTextRun> text_run;
    if (auto key = helpers::resolve_object_font(input.scene, object, input.index, input.file,
                                                input.resources.paths(), input.diagnostics)) {
        auto run = empty_text_run(input.resources, std::move(*key));
        if (!run) return content::push_unbuilt_font(input, std::move(run.error().message));
        text_run = *run;
    }

    const auto item_count = input.ctx.narrow<std::uint32_t>(rows.items.size(), "list item count");
    input.ctx.repeater_templates.push_back(RepeaterTemplate{
        .items = std::vector<std::string>(rows.items.begin(), rows.items.end()),
        .template_name = std::nullopt,
        .callback = optional_text(object, "callback"),
        .object = input.index,
        .x = rows.x,
        .y = rows.y,
        .w = rows.w,
        .h = rows.h,
        .row_height = rows.height,
        .text_run = text_run,
        .text_color = rows.fg ? rows.fg->color : 0,
        .item_count = item_count.value_or(kNoMaximum),
        .scroll_snapshot = widget::read_bool_or(object, "scroll_snapshot", false),
        .cyclic = rows.cyclic,
        .text_opacity = rows.text_opacity,
    });

    // The property starts at the authored selection, under the name the static route would use for
    // its value state.
    const auto& codes = input.ctx.codes();
    input.ctx.register_property(bind_name(object, input.index), rows.selected, scene::ir::StateValueKind::value,
                                codes.bind_type.i32, codes.state_kind.value, kNoMaximum, {});
}

// The two translucent bands of a static wheel over the top and bottom of
// its viewport.
void add_wheel_bands(widgets::WidgetLowerContext& input, const Rows& rows) {
    // The outer test covers a colour that cannot be parsed, the inner one an absent colour. Either
    // way the wheel gets no bands.
    const auto background = helpers::parse_color_value(json::member(input.object, "bg_color"), input.pixel_format);
    if (!background || !*background) return;
    const helpers::ParsedColor color = **background;
    // A band covers a third of the viewport but at least one row: h 150 gives 50 with rows of 40,
    // and 60 with rows of 60. Static rows are never taller than the viewport, so a band cannot
    // exceed it, though two tall bands may overlap.
    const Wide band = std::max(rows.h / 3, rows.height);
    const std::uint8_t opacity = num::mul8(color.alpha, kBandAlpha);
    const Wide left = rows.x;
    const Wide right = Wide{rows.x} + rows.w;
    const Wide top = rows.y;
    const Wide bottom = Wide{rows.y} + rows.h;
    const std::size_t first = input.commands.size();
    // Each band is tested by itself, so one that leaves the 16-bit range is dropped without losing
    // the other.
    for (const auto& box : {wide_box(left, top, right, top + band), wide_box(left, bottom - band, right, bottom)}) {
        if (box) input.commands.push_back({FillRect{.color = color.color, .box = *box, .opacity = opacity}});
    }
    helpers::tie_to_theme(input.object, "bg_color", color.color, first, input.commands, input.ctx);
}

// Emits a highlight and a glyph run per row, then the visibility groups, the wheel bands and the
// click areas. lower_list guarantees at least one item, a row height of at least 1 and no more
// items than fit. An early return keeps the commands already pushed but skips all the later
// stages.
void lower_static_rows(widgets::WidgetLowerContext& input, const Rows& rows, bool wheel) {
    const json::Value& object = input.object;
    const auto key = helpers::resolve_object_font(input.scene, object, input.index, input.file,
                                                  input.resources.paths(), input.diagnostics);
    // Without a font nothing is registered either, so the object keeps just its box and has no
    // selectable rows.
    if (!key) return;
    const font::FontPack* pack = input.resources.fonts().find_pack(*key);
    if (pack == nullptr) {
        return content::push_unbuilt_font(input, fmt::format("internal error: font {} @{}px was not built before its list "
                                                    "rows were lowered",
                                                    key->path.string(), key->size_px));
    }

    const std::string name = bind_name(object, input.index);
    // Registered before the rows because both the visibility groups and the click areas refer to
    // this slot.
    const std::uint16_t slot = input.ctx.register_value_state(name, rows.selected);
    const std::uint8_t align = helpers::read_text_align(object);
    const std::uint32_t text_color = rows.fg ? rows.fg->color : 0;
    const std::uint8_t highlight_opacity = rows.fg ? num::mul8(rows.fg->alpha, kHighlightAlpha) : 0;
    std::optional<std::uint16_t> font_ref;  // taken at the first row with text

    const Wide right = Wide{rows.x} + rows.w;
    const Wide end = Wide{rows.y} + rows.h;
    std::vector<RowHighlight> highlights;
    // A row is one glyph run: a text too long for one is refused before it
    // is shaped.
    const auto push_overflow = [&] {
        helpers::push_glyph_run_overflow(fmt::format("$.objects[{}].items", input.index), "items", input.reports());
    };
    for (std::size_t k = 0; k < rows.items.size(); ++k) {
        // With y 20 and a row height of 40, row 2 runs from 100 to 140.
        const Wide top = rows.y + Wide{rows.height} * static_cast<Wide>(k);
        // Rows only go down from here: none can be drawn any more.
        if (top > kTopLimit) break;
        const Wide bottom = std::min(end, top + rows.height);
        if (bottom <= top) continue;
        const auto box = wide_box(rows.x, top, right, bottom);
        if (!box) continue;

        if (rows.fg) {
            // Read before the push, so the number is the index of the highlight fill about to be
            // appended. The highlight record and the theme tie both depend on it.
            const auto command = input.ctx.narrow<std::uint32_t>(input.commands.size(), "scene command count");
            const auto row = input.ctx.narrow<std::uint32_t>(k, "list row index");
            if (!command || !row) return;
            highlights.push_back(RowHighlight{*box, *command, *row});
            // Each drawn row gets its own fill, not just the selected one, and it must precede the
            // glyphs so that the text lies on top.
            input.commands.push_back({FillRect{.color = rows.fg->color, .box = *box, .opacity = highlight_opacity}});
            helpers::tie_to_theme(object, "fg_color", text_color, *command, input.commands, input.ctx);
        }

        if (helpers::exceeds_glyph_run(rows.items[k])) return push_overflow();
        const auto run = helpers::shape_aligned_text(*pack, rows.items[k], {box->x1, box->y1, box->x2, box->y2},
                                                     align);
        // A row that shapes to nothing keeps its highlight and, through the later loop, its click
        // area.
        if (!run) continue;
        // The test before shaping looks at the text alone; shaping decides the real number of
        // glyphs, so the limit is checked again on the result.
        if (run->glyphs.size() > font::kMaxRunGlyphs) return push_overflow();
        // Requested once and reused by later rows. A list whose rows shape to no text never takes
        // a font reference.
        if (!font_ref) {
            auto ref = input.resources.font_resource_ref(*key);
            if (!ref) return content::push_unbuilt_font(input, std::move(ref.error().message));
            font_ref = *ref;
        }
        // A full reference table or glyph pool keeps its capacity error in
        // the resources; the row goes without text.
        if (*font_ref == scene::ir::kNone16) continue;
        const std::uint32_t run_off = input.resources.intern_glyph_run(*font_ref, run->glyphs);
        if (run_off == context::kNoGlyphRun) continue;
        const std::size_t at = input.commands.size();
        input.commands.push_back({DrawGlyphRun{.run_off = run_off,
                                               .color = text_color,
                                               .box = run->box,
                                               .font_ref = *font_ref,
                                               .opacity = rows.text_opacity}});
        helpers::tie_to_theme(object, "fg_color", text_color, at, input.commands, input.ctx);
    }

    // Needs the complete set of highlights, so it follows the loop. It connects each recorded fill
    // and row index with the slot holding the selected value.
    input.ctx.add_list_vis_groups(slot, name, highlights);
    // Pushed after the rows, so the bands are painted over their highlights and text.
    if (wheel) add_wheel_bands(input, rows);

    const auto& codes = input.ctx.codes();
    // Counts only rows that fit whole; 200 / 48 gives 4. The divisor is at least 1 because
    // lower_list has already rejected smaller heights.
    const std::size_t fitting = static_cast<std::size_t>(std::min<std::uint64_t>(
        rows.items.size(), static_cast<std::uint64_t>(rows.h / rows.height)));
    // A separate pass, since the drawing loop skips ahead for rows without text and these must
    // stay clickable. A click on row k stores k in the value state, so row 2 stores 2.
    for (std::size_t k = 0; k < fitting; ++k) {
        const Wide top = rows.y + Wide{rows.height} * static_cast<Wide>(k);
        if (top > kTopLimit) break;
        const auto box = wide_box(rows.x, top, right, std::min(top + rows.height, end));
        if (!box) continue;
        input.ctx.register_input_behavior(input.index, name, slot, *box, codes.event.click, codes.action.set_value,
                                          static_cast<std::uint32_t>(k), codes.behavior_route.hit, {});
    }
}

}  // namespace

// Pairs a glyph run that has no glyphs with a default text entry, both for the given font. A
// failed font reference is returned as the error, while a failed text entry becomes kNone16 and
// the run is still returned.
std::expected<scene::ir::RepeaterTextRun, context::ContextError> empty_text_run(context::ResourceContext& resources,
                                                                                font::FontKey key) {
    const auto font_ref = resources.font_resource_ref(key);
    if (!font_ref) return std::unexpected(font_ref.error());
    const std::uint32_t run_off = resources.intern_glyph_run(*font_ref, {});
    const std::uint16_t text_index = resources.intern_text_default("").value_or(scene::ir::kNone16);
    return scene::ir::RepeaterTextRun{run_off, text_index};
}

// The parse error is dropped and nothing is reported here, so a caller sees a malformed colour as
// no colour at all. The text is wrapped in a JSON value because the shared parser takes one.
std::optional<helpers::ParsedColor> parse_color_literal(std::uint8_t pixel_format, std::string_view text) {
    auto parsed = helpers::parse_color(json::Value(std::string(text)), pixel_format);
    if (!parsed) return std::nullopt;
    return *parsed;
}

// The order of the checks decides which error is reported: size first, then items, then row
// height, each ending the lowering. The box is already drawn by then and stays.
void lower_list(widgets::WidgetLowerContext& input) {
    content::lower_rect(input);

    const auto position = widgets::place_object(input);
    if (!position) return;

    const json::Value& object = input.object;
    const bool wheel = input.widget_type == "wheel";
    const std::int64_t w = widget::read_i64_or(object, "w", 0);
    const std::int64_t h = widget::read_i64_or(object, "h", 0);

    // Tested first because an explicit template needs no items and ignores fg_color and selected.
    if (const std::string* row_template = json::string_member(object, "row_template")) {
        return lower_explicit_template(input, *row_template, *position, w, h, wheel);
    }
    if (!helpers::check_positive_size(input.widget_type, w, h, input.reports())) return;

    Rows rows{.items = string_items(object), .x = position->x, .y = position->y, .w = w, .h = h};
    // Lets a wheel start with no items at all. It also forces the template route, so the static
    // rows never see an empty list.
    const bool dynamic_items = wheel && widget::read_bool_or(object, "dynamic_items", false);
    if (rows.items.empty() && !dynamic_items) {
        return push_located(input, "QENC-RS-LIST-ITEMS",
                            fmt::format("$.objects[{}] {} requires non-empty items", input.index, input.widget_type),
                            "items");
    }
    rows.height = row_height(object, h);
    if (rows.height < 1) {
        return push_located(
            input, "QENC-RS-LIST-ITEM-HEIGHT",
            fmt::format("$.objects[{}] {} requires item_height (or visible_rows)", input.index, input.widget_type),
            "item_height");
    }
    // Whole rows only: h 200 with rows of 48 gives 4, so a fifth item moves the list to the
    // template route.
    const auto fitting = static_cast<std::uint64_t>(h / rows.height);

    if (const std::string* fg = json::string_member(object, "fg_color")) {
        rows.fg = parse_color_literal(input.pixel_format, *fg);
    }
    rows.text_opacity = num::mul8(helpers::opacity_of(object), rows.fg ? rows.fg->alpha : 255);
    // The cast wraps a negative index, so -1 becomes 4294967295 and matches no ordinary row.
    rows.selected = static_cast<std::uint32_t>(widget::read_i64_or(object, "selected", 0));
    rows.cyclic = wheel && widget::read_bool_or(object, "cyclic", false);

    // Any one of the three conditions is enough. A cyclic wheel takes the template route even when
    // all its items fit.
    if (rows.items.size() > fitting || dynamic_items || rows.cyclic) return lower_automatic_template(input, rows);
    lower_static_rows(input, rows, wheel);
}

}  // namespace qenc::list
