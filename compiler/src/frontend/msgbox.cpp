/*
 * Turns one authored message box into a placeholder container and a list of overlays: a backdrop
 * over the whole screen, a centred panel, optional title and text labels, and a row of buttons.
 * The overlays link by name: the panel's parent is the backdrop, which carries the box's own name,
 * and the labels and buttons sit on the panel. Click events show or hide the box through that same
 * name. Parts left without room are still created, with a warning. The size function counts the
 * same parts from the authored object alone, so its conditions must follow those of the expansion.
 */
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/composite.hpp"

namespace qenc::frontend {

namespace {

// Coordinates are relative to the panel, which is named instead of numbered because its final
// index is not known here.
json::Value on_panel(std::string_view type, std::string_view panel, std::int64_t x, std::int64_t y, std::int64_t w,
                     std::int64_t h) {
    json::Value o = placed_object(type, x, y, w, h);
    o["parent_name"] = panel;
    return o;
}

// A part of the box with no room is not drawn. The author never wrote the
// part, so it is said here, at the field of the box that gives the room,
// with the value that gives it some.
struct PartRoom {
    std::string_view part;   // "text label"
    std::string_view shown;  // what goes unseen: "text"
    std::int64_t width;
    std::int64_t height;
    std::int64_t min_w;  // the box's w that gives the part a width of 1
    std::int64_t min_h;  // the box's h that gives it a height of 1
};

void warn_without_room(const PartRoom& room, std::size_t index, Diagnostics& diagnostics) {
    // A part with at least one pixel each way is accepted silently, however cramped it is.
    if (room.width >= 1 && room.height >= 1) return;
    std::string change;
    if (room.width < 1) change = fmt::format("w at least {}", room.min_w);
    if (room.height < 1) change += fmt::format("{}h at least {}", change.empty() ? "" : " and ", room.min_h);
    // When both sizes are short, the diagnostic points at w but the advice names both: a box of 40
    // x 150 gives its text -8 x -4, so it asks for w at least 49 and h at least 155.
    const std::string_view field = room.width < 1 ? "w" : "h";
    diagnostics.push_back(
        diagnostics::Diagnostic::warning_with(
            "QENC-RS-INVALID-SIZE",
            fmt::format("$.objects[{}].{}: the message box has no room for its {} ({} x {} px), so its {} will not be "
                        "rendered; make {}",
                        index, field, room.part, room.width, room.height, room.shown, change))
            .at_path(fmt::format("$.objects[{}].{}", index, field))
            .at_object(diagnostic_object_index(index), field));
}

}  // namespace

std::optional<CompositeExpansion> expand_msgbox(const json::Value& object, std::size_t index, std::int64_t screen_w,
                                                std::int64_t screen_h, Diagnostics& diagnostics) {
    // The views point into the strings of the authored object, which must therefore outlive this
    // list.
    std::vector<std::string_view> labels;
    if (const auto buttons = object.find("buttons"); buttons != object.end() && buttons->is_array()) {
        for (const json::Value& entry : *buttons) {
            // Entries that are not strings are skipped and take no number: "OK", 5, "Cancel" makes
            // two buttons numbered 0 and 1.
            if (entry.is_string()) labels.push_back(entry.get_ref<const std::string&>());
        }
    }
    if (labels.empty()) {
        diagnostics.push_back(diagnostics::Diagnostic::error_with(
            "QENC-RS-MSGBOX", fmt::format("$.objects[{}].buttons: expected a non-empty string array", index)));
        return std::nullopt;
    }

    const std::int64_t w = read_int(object, "w").value_or(480);
    const std::int64_t h = read_int(object, "h").value_or(260);
    const auto authored_name = read_string(object, "name");
    // An unnamed box still needs a name for its events and its panel, so one is built from its
    // index, such as __mb3.
    const std::string name = authored_name ? std::string(*authored_name) : fmt::format("__mb{}", index);
    const PartColor fg_color = part_color(object, "fg_color", "#FFFFFF");
    const PartColor bg_color = part_color(object, "bg_color", "#243048");
    const std::string_view button_color = read_string(object, "button_color").value_or("#3A4A70");
    const std::int64_t radius = read_int(object, "radius").value_or(14);
    const bool hidden = read_bool(object, "hidden").value_or(true);
    const bool dismissable = read_bool(object, "dismissable").value_or(false);
    const std::string_view callback = read_string(object, "callback").value_or("");

    CompositeExpansion e;
    // The box's own object becomes a zero-sized container marked with kPlaceholderKey; everything
    // visible goes into the overlays.
    e.container = json::Value::object();
    e.container["type"] = "container";
    e.container["x"] = 0;
    e.container["y"] = 0;
    e.container["w"] = 0;
    e.container["h"] = 0;
    e.container[std::string(kPlaceholderKey)] = true;
    set_parent_reference(e.container, object);

    // Four covers the backdrop, the panel and both optional labels.
    e.overlays.reserve(4 + labels.size());
    json::Value backdrop = placed_object("container", 0, 0, screen_w, screen_h);
    backdrop["bg_color"] = "#000000";
    backdrop["opacity"] = 150;
    // The hidden state is set on the backdrop alone, the object that the show and hide events
    // name; the panel and its contents hang below it.
    backdrop["hidden"] = hidden;
    backdrop["name"] = name;
    // Without dismissal a click on the scrim "shows" the dialog: it stays open.
    backdrop["events"] = json::Value::array({click_event(dismissable ? "hide" : "show", name)});
    set_parent_reference(backdrop, object);
    copy_enabled_fields(object, backdrop);
    e.overlays.push_back(std::move(backdrop));

    const std::string panel_name = fmt::format("__{}_panel", name);
    json::Value panel = json::Value::object();
    panel["type"] = "container";
    panel["parent_name"] = name;
    panel["name"] = panel_name;
    // Centres the panel. A box wider than the screen gets a negative x and overhangs both sides:
    // (320 - 480) / 2 = -80.
    panel["x"] = num::sat_sub(screen_w, w) / 2;
    panel["y"] = num::sat_sub(screen_h, h) / 2;
    panel["w"] = w;
    panel["h"] = h;
    set_part_color(panel, "bg_color", bg_color);
    panel["radius"] = radius;
    e.overlays.push_back(std::move(panel));

    // Leaves 24 pixels on each side, so 480 gives 432 and a box needs w = 49 for a width of 1.
    const std::int64_t text_w = num::sat_sub<std::int64_t>(w, 48);
    if (const auto title = read_string(object, "title"); title && !title->empty()) {
        // The title's height is fixed at 40 and cannot fall short, so its minimum h is never
        // printed and 0 will do.
        warn_without_room({"title label", "title", text_w, 40, 49, 0}, index, diagnostics);
        json::Value label = on_panel("label", panel_name, 24, 18, text_w, 40);
        label["text"] = *title;
        set_part_color(label, "fg_color", fg_color);
        label["text_align"] = "center";
        e.overlays.push_back(std::move(label));
    }
    if (const auto text = read_string(object, "text"); text && !text->empty()) {
        // The 154 is 66 above the text and 88 below it. With h = 260 the text is 106 high and ends
        // at 172, 12 pixels above the buttons at 184.
        const std::int64_t text_h = num::sat_sub<std::int64_t>(h, 154);
        warn_without_room({"text label", "text", text_w, text_h, 49, 155}, index, diagnostics);
        json::Value label = on_panel("label", panel_name, 24, 66, text_w, text_h);
        label["text"] = *text;
        set_part_color(label, "fg_color", fg_color);
        e.overlays.push_back(std::move(label));
    }

    const auto n = static_cast<std::int64_t>(labels.size());  // at least 1
    // Equal widths with 16 between buttons and 24 at both ends: w = 480 and two buttons give (480
    // - 32 - 32) / 2 = 208, and 24 + 208 + 16 + 208 = 456. A remainder from the division stays as
    // extra space on the right.
    const std::int64_t bw = num::sat_sub(num::sat_sub(w, num::sat_mul<std::int64_t>(16, n)), std::int64_t{32}) / n;
    const std::int64_t button_y = num::sat_sub<std::int64_t>(h, 76);
    // (w - 16 n - 32) / n >= 1 exactly when w >= 17 n + 32.
    const std::int64_t buttons_w = num::sat_add(num::sat_mul<std::int64_t>(17, n), std::int64_t{32});
    warn_without_room({"buttons", "buttons", bw, 56, buttons_w, 0}, index, diagnostics);
    std::int64_t x = 24;
    for (std::int64_t i = 0; i < n; ++i) {
        json::Value events = json::Value::array();
        // The callback's event comes before the hide event. With no callback a button only closes
        // the box.
        if (!callback.empty()) {
            json::Value call = click_event("call", callback);
            // The argument tells the callback which button was clicked, counted from 0 at the
            // left.
            call["arg"] = i;
            events.push_back(std::move(call));
        }
        events.push_back(click_event("hide", name));
        json::Value button = on_panel("button", panel_name, x, button_y, bw, 56);
        button["text"] = labels[static_cast<std::size_t>(i)];
        set_part_color(button, "fg_color", fg_color);
        button["bg_color"] = button_color;
        button["radius"] = 10;
        button["events"] = std::move(events);
        e.overlays.push_back(std::move(button));
        x = num::sat_add(x, num::sat_add<std::int64_t>(bw, 16));
    }
    return e;
}

CompositeSize msgbox_size(const json::Value& object) {
    const std::uint64_t buttons = count_strings(json::member(object, "buttons"));
    // Expansion refuses a box without string labels, so there is nothing to count.
    if (buttons == 0) return {};
    // The backdrop, the panel, a label for a non-empty title and one for a
    // non-empty text, and a button per label.
    const auto shown = [&](std::string_view key) {
        // The same non-empty test as in the expansion; a label counted here but not made there
        // would put the total out.
        const auto text = read_string(object, key);
        return text && !text->empty() ? std::uint64_t{1} : std::uint64_t{0};
    };
    // A box with a title, no text and two buttons passes 2 + 1 + 0 + 2 = 5.
    return composite_size(object, num::sat_add(2 + shown("title") + shown("text"), buttons), {"buttons"}, 1);
}

}  // namespace qenc::frontend
