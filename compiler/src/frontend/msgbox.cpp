#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/composite.hpp"

namespace qenc::frontend {

namespace {

json::Value on_panel(std::string_view type, std::string_view panel, std::int64_t x, std::int64_t y, std::int64_t w,
                     std::int64_t h) {
    json::Value o = placed_object(type, x, y, w, h);
    o["parent_name"] = panel;
    return o;
}

}  // namespace

std::optional<CompositeExpansion> expand_msgbox(const json::Value& object, std::size_t index, std::int64_t screen_w,
                                                std::int64_t screen_h, Diagnostics& diagnostics) {
    std::vector<std::string_view> labels;
    if (const auto buttons = object.find("buttons"); buttons != object.end() && buttons->is_array()) {
        for (const json::Value& entry : *buttons) {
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
    const std::string name = authored_name ? std::string(*authored_name) : fmt::format("__mb{}", index);
    const PartColor fg_color = part_color(object, "fg_color", "#FFFFFF");
    const PartColor bg_color = part_color(object, "bg_color", "#243048");
    const std::string_view button_color = read_string(object, "button_color").value_or("#3A4A70");
    const std::int64_t radius = read_int(object, "radius").value_or(14);
    const bool hidden = read_bool(object, "hidden").value_or(true);
    const bool dismissable = read_bool(object, "dismissable").value_or(false);
    const std::string_view callback = read_string(object, "callback").value_or("");

    CompositeExpansion e;
    e.container = json::Value::object();
    e.container["type"] = "container";
    e.container["x"] = 0;
    e.container["y"] = 0;
    e.container["w"] = 0;
    e.container["h"] = 0;
    e.container[std::string(kPlaceholderKey)] = true;
    set_parent_reference(e.container, object);

    e.overlays.reserve(4 + labels.size());
    json::Value backdrop = placed_object("container", 0, 0, screen_w, screen_h);
    backdrop["bg_color"] = "#000000";
    backdrop["opacity"] = 150;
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
    panel["x"] = num::sat_sub(screen_w, w) / 2;
    panel["y"] = num::sat_sub(screen_h, h) / 2;
    panel["w"] = w;
    panel["h"] = h;
    set_part_color(panel, "bg_color", bg_color);
    panel["radius"] = radius;
    e.overlays.push_back(std::move(panel));

    const std::int64_t text_w = num::sat_sub<std::int64_t>(w, 48);
    if (const auto title = read_string(object, "title"); title && !title->empty()) {
        json::Value label = on_panel("label", panel_name, 24, 18, text_w, 40);
        label["text"] = *title;
        set_part_color(label, "fg_color", fg_color);
        label["text_align"] = "center";
        e.overlays.push_back(std::move(label));
    }
    if (const auto text = read_string(object, "text"); text && !text->empty()) {
        json::Value label = on_panel("label", panel_name, 24, 66, text_w, num::sat_sub<std::int64_t>(h, 154));
        label["text"] = *text;
        set_part_color(label, "fg_color", fg_color);
        e.overlays.push_back(std::move(label));
    }

    const auto n = static_cast<std::int64_t>(labels.size());  // at least 1
    const std::int64_t bw = num::sat_sub(num::sat_sub(w, num::sat_mul<std::int64_t>(16, n)), std::int64_t{32}) / n;
    const std::int64_t button_y = num::sat_sub<std::int64_t>(h, 76);
    std::int64_t x = 24;
    for (std::int64_t i = 0; i < n; ++i) {
        json::Value events = json::Value::array();
        if (!callback.empty()) {
            json::Value call = click_event("call", callback);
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
    if (buttons == 0) return {};
    // The backdrop, the panel, a label for a non-empty title and one for a
    // non-empty text, and a button per label.
    const auto shown = [&](std::string_view key) {
        const auto text = read_string(object, key);
        return text && !text->empty() ? std::uint64_t{1} : std::uint64_t{0};
    };
    return composite_size(object, num::sat_add(2 + shown("title") + shown("text"), buttons), {"buttons"}, 1);
}

}  // namespace qenc::frontend
