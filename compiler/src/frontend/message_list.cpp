/*
 * Turns one authored message list into a container object and, unless the author names a row
 * template, three children that form the default row. Sizes and spacing are read and defaulted
 * first, then the geometry is checked, and only then are objects built, so a refused list yields
 * one diagnostic and no objects. The children link by position: the bubble and the text give
 * base_index as their parent, which is where the row has to land. The size function repeats the
 * row template test without building anything, so its 3 must stay equal to the number of children
 * pushed.
 */
#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/composite.hpp"

namespace qenc::frontend {

namespace {

using num::sat_add;
using num::sat_mul;
using num::sat_sub;

// Copies the keys of `source` that it has onto `target`, unchanged.
void copy_present(const json::Value& source, json::Value& target, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        // A key the source lacks leaves the target untouched, so no default is written for it; a
        // key the target already has is overwritten.
        if (const auto it = source.find(key); it != source.end()) target[std::string(key)] = *it;
    }
}

// A dynamic property declaration: the runtime moves the value within [min, max].
json::Value bounded(std::int64_t value, std::int64_t min, std::int64_t max) {
    json::Value d = json::Value::object();
    d["default"] = value;
    d["min"] = min;
    d["max"] = max;
    return d;
}

// A copy of the object's value for `key` (any JSON type), else `fallback`.
json::Value copy_or(const json::Value& object, std::string_view key, json::Value fallback) {
    const auto it = object.find(key);
    return it != object.end() ? *it : std::move(fallback);
}

}  // namespace

std::optional<CompositeExpansion> expand_message_list(const json::Value& object, std::size_t index,
                                                      std::size_t base_index, Diagnostics& diagnostics) {
    // Reports the error and yields the empty optional, so a caller can refuse the list in a single
    // return statement.
    const auto fail = [&](std::string_view what) {
        diagnostics.push_back(
            diagnostics::Diagnostic::error_with("QENC-RS-MESSAGE-LIST", fmt::format("$.objects[{}]: {}", index, what)));
        return std::nullopt;
    };

    // A missing size becomes 0 and is refused together with zero and negative ones.
    const std::int64_t w = read_int(object, "w").value_or(0);
    const std::int64_t h = read_int(object, "h").value_or(0);
    if (w <= 0 || h <= 0) return fail("message_list requires w and h > 0");

    const auto authored_name = read_string(object, "name");
    const std::string_view name = authored_name && !authored_name->empty() ? *authored_name : "message_list";
    const std::int64_t side_margin = read_int(object, "side_margin").value_or(12);
    const std::int64_t padding_x = read_int(object, "bubble_padding_x").value_or(14);
    const std::int64_t padding_y = read_int(object, "bubble_padding_y").value_or(10);
    const std::int64_t gap = read_int(object, "message_gap").value_or(8);
    std::int64_t max_bubble_width = read_int(object, "max_bubble_width").value_or(0);
    // Missing, zero or negative means 76 percent of the list width, rounded down: w = 320 gives
    // 24320 / 100 = 243.
    if (max_bubble_width <= 0) max_bubble_width = sat_mul<std::int64_t>(w, 76) / 100;
    const std::int64_t max_message_height = read_int(object, "max_message_height").value_or(320);
    // The narrowest bubble is its padding on both sides plus one pixel of text: 2 * 14 + 1 = 29 by
    // default. The outer max keeps it at 1 or more when the padding is negative.
    const std::int64_t min_bubble_w = std::max<std::int64_t>(sat_add<std::int64_t>(sat_mul<std::int64_t>(2, padding_x), 1), 1);
    const std::int64_t min_bubble_h = std::max<std::int64_t>(sat_add<std::int64_t>(sat_mul<std::int64_t>(2, padding_y), 1), 1);
    std::int64_t item_height = read_int(object, "item_height").value_or(0);
    // Zero or missing means the smallest bubble plus the gap, 8 + 21 = 29 by default. A negative
    // height is kept and refused by the check below.
    if (item_height == 0) item_height = sat_add(gap, min_bubble_h);
    const std::int64_t bubble_radius = read_int(object, "bubble_radius").value_or(14);

    const std::int64_t twice_margin = sat_mul<std::int64_t>(2, side_margin);
    // Ensures that the ranges built below are not inverted and that item_height can be a divisor.
    // With default margins, w = 90 gives a bubble width of 68 but only 90 - 24 = 66 between the
    // margins, so it is refused; w = 320 passes with 243 against 296.
    if (max_bubble_width > sat_sub(w, twice_margin) || min_bubble_w >= max_bubble_width ||
        sat_add(min_bubble_w, twice_margin) > w || sat_add(gap, min_bubble_h) >= max_message_height ||
        item_height <= 0)
        return fail("message_list geometry leaves no valid bubble area");

    // Tests presence, not type: a row_template that is empty or not a string still suppresses the
    // default row, while the list itself then refers to the generated name.
    const bool has_row_template = object.contains("row_template");
    const auto authored_template = read_string(object, "row_template");
    const std::string row_template = authored_template && !authored_template->empty()
                                         ? std::string(*authored_template)
                                         : fmt::format("__{}_message_row", name);

    CompositeExpansion e;
    json::Value& list = e.container;
    list = json::Value::object();
    list["type"] = "message_list";
    set_parent_reference(list, object);
    list["name"] = name;
    list["x"] = copy_or(object, "x", 0);
    list["y"] = copy_or(object, "y", 0);
    list["w"] = w;
    list["h"] = h;
    list["row_template"] = row_template;
    list["item_height"] = item_height;
    list["item_count"] = 0;
    list["scroll_snapshot"] = read_bool(object, "scroll_snapshot").value_or(true);
    // The authored key is background_color, but the container carries it as bg_color, so it cannot
    // go through copy_present.
    if (const auto it = object.find("background_color"); it != object.end()) list["bg_color"] = *it;
    copy_present(object, list,
                 {"incoming_color", "outgoing_color", "message_text_color", "outgoing_text_color", "font", "font_size",
                  "font_charset", "font_charset_file", "hidden"});
    list["bubble_radius"] = bubble_radius;
    list["bubble_padding_x"] = padding_x;
    list["bubble_padding_y"] = padding_y;
    list["message_gap"] = gap;
    list["side_margin"] = side_margin;
    list["max_bubble_width"] = max_bubble_width;
    list["max_message_height"] = max_message_height;
    copy_enabled_fields(object, list);
    copy_present(object, list, {"callback"});

    // An author who names a row template (even a bad name) brings their own.
    if (has_row_template) return e;

    // The runtime creates at most the rows that fit the list, plus three for scrolling.
    const std::int64_t visible_rows = sat_sub(sat_add(h, item_height), std::int64_t{1}) / item_height;
    // The division above rounds up: h = 400 with item_height = 29 gives 428 / 29 = 14, which
    // covers 406 pixels, and the three extra make 17. The total is capped at 65535.
    const std::int64_t capacity = std::min<std::int64_t>(sat_add<std::int64_t>(visible_rows, 3), 65535);

    json::Value row = json::Value::object();
    row["type"] = "container";
    row["parent"] = -1;
    row["x"] = 0;
    row["y"] = 0;
    row["w"] = w;
    // The row is as tall as the tallest message allowed, not item_height, so that a bubble at its
    // largest still fits inside it.
    row["h"] = max_message_height;
    row["template"] = row_template;
    row["max_instances"] = capacity;
    row["item_height"] = item_height;
    row["item_count"] = 0;
    copy_present(object, row, {"callback"});

    json::Value bubble = json::Value::object();
    bubble["type"] = "container";
    bubble["parent"] = base_index;
    bubble["name"] = "bubble";
    // The upper end is where the narrowest bubble touches the right margin: for w = 320 with
    // defaults, 320 - 12 - 29 = 279.
    bubble["x"] = bounded(side_margin, side_margin, sat_sub(sat_sub(w, side_margin), min_bubble_w));
    bubble["y"] = 0;
    bubble["w"] = bounded(min_bubble_w, min_bubble_w, max_bubble_width);
    // The gap is taken off the maximum, so the tallest bubble leaves it free within the row: 320 -
    // 8 = 312 by default.
    bubble["h"] = bounded(min_bubble_h, min_bubble_h, sat_sub(max_message_height, gap));
    bubble["radius"] = bubble_radius;
    bubble["bg_color"] = copy_or(object, "incoming_color", "#E9EDF3");
    bubble["dynamic_color"] = true;

    // The text is a sibling of the bubble, not its child, so its position has to include the side
    // margin as well as the padding: 12 + 14 = 26.
    const std::int64_t inset = sat_add(side_margin, padding_x);
    json::Value text = json::Value::object();
    text["type"] = "label";
    text["parent"] = base_index;
    text["name"] = "message_text";
    text["x"] = inset;
    text["y"] = padding_y;
    // Sized for the widest area between the margins, not for the bubble's current width: w = 320
    // gives 320 - 52 = 268.
    text["w"] = sat_sub(w, sat_mul<std::int64_t>(2, inset));
    text["h"] = sat_sub(sat_sub(max_message_height, gap), sat_mul<std::int64_t>(2, padding_y));
    text["text"] = " ";
    text["fg_color"] = copy_or(object, "message_text_color", "#111827");
    text["dynamic_color"] = true;
    copy_present(object, text, {"font", "font_size", "font_charset", "font_charset_file"});

    e.children.reserve(3);
    // The row goes first because the other two refer to it by base_index.
    e.children.push_back(std::move(row));
    e.children.push_back(std::move(bubble));
    e.children.push_back(std::move(text));
    return e;
}

// Geometry is not examined here, so a list that expansion would refuse is still counted with its
// three children.
CompositeSize message_list_size(const json::Value& object) {
    // The default row template (a row, its bubble and the message text),
    // unless the author names a row template of their own.
    return composite_size(object, object.contains("row_template") ? 0 : 3, {}, 0);
}

}  // namespace qenc::frontend
