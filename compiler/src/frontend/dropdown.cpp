// Dropdown: the closed box stays in place as a plain "dropdown" carrying its
// labels as "items"; the shown text and the chevron follow as children; the
// option panel, its click catcher and the option rows go to the overlays so
// that the open panel paints above everything else.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/num.hpp"
#include "frontend/composite.hpp"

namespace qenc::frontend {

namespace {

// The runtime addresses options with a 16-bit index.
constexpr std::size_t kMaxOptions = 65535;
// Pixels between the box and the open panel.
constexpr std::int64_t kPanelGap = 4;


// What the authored dropdown asks for, checked, with the names of its parts.
struct DropdownSpec {
    json::Value labels;  // the string options
    std::int64_t w = 0, h = 0, item_height = 0, selected = 0, radius = 0;
    bool opens_up = false;
    std::string name, panel_name, label_name;
    PartColor fg_color, bg_color;
    std::optional<std::string_view> callback;  // a non-empty "callback"
};

std::optional<DropdownSpec> read_dropdown(const json::Value& object, std::size_t index, Diagnostics& diagnostics) {
    const auto reject = [&](std::string_view code, std::string message) {
        static_cast<void>(reject_composite(diagnostics, code, std::move(message)));
        return std::optional<DropdownSpec>();
    };
    const auto options = object.find("options");
    if (options == object.end() || !options->is_array() || options->empty()) {
        return reject("QENC-RS-DROPDOWN",
                      fmt::format("$.objects[{}].options: expected a non-empty string array", index));
    }
    DropdownSpec spec;
    spec.labels = json::Value::array();
    for (const json::Value& entry : *options) {
        if (entry.is_string()) spec.labels.push_back(entry);
    }
    if (spec.labels.size() > kMaxOptions) {
        return reject("QENC-RS-DROPDOWN-OPTIONS",
                      fmt::format("$.objects[{}].options: exceeds the 65535-option runtime limit", index));
    }

    spec.w = read_int(object, "w").value_or(0);
    spec.h = read_int(object, "h").value_or(0);
    if (spec.w <= 0 || spec.h <= 0) {
        return reject("QENC-RS-DROPDOWN", fmt::format("$.objects[{}]: dropdown requires w and h > 0", index));
    }
    spec.item_height = read_int(object, "item_height").value_or(spec.h);

    if (const auto direction = read_string(object, "open_direction")) {
        if (*direction == "up") spec.opens_up = true;
        else if (*direction != "down") {
            return reject("QENC-RS-DROPDOWN-DIRECTION",
                          fmt::format("$.objects[{}].open_direction: expected 'down' or 'up'", index));
        }
    }

    const auto n = static_cast<std::int64_t>(spec.labels.size());
    spec.selected = read_int(object, "selected").value_or(0);
    if (spec.selected < 0 || spec.selected >= n) {
        return reject("QENC-RS-DROPDOWN-SELECTED",
                      fmt::format("$.objects[{}].selected: selected is out of range", index));
    }

    const auto authored_name = read_string(object, "name");
    spec.name = authored_name ? std::string(*authored_name) : fmt::format("__dd{}", index);
    spec.fg_color = part_color(object, "fg_color", "#FFFFFF");
    spec.bg_color = part_color(object, "bg_color", "#2A3550");
    spec.radius = read_int(object, "radius").value_or(8);
    spec.panel_name = fmt::format("__{}_panel", spec.name);
    spec.label_name = fmt::format("__{}_label", spec.name);
    if (const auto callback = read_string(object, "callback"); callback && !callback->empty()) spec.callback = callback;
    return spec;
}

// The two strokes of the chevron; it needs a few pixels of height to be
// drawn at all.
void push_chevron(CompositeExpansion& out, const DropdownSpec& spec) {
    const std::int64_t w = spec.w, h = spec.h;
    if (h <= 3) return;
    const std::int64_t s = std::max<std::int64_t>(h / 6, 2);
    const std::int64_t t = std::clamp<std::int64_t>(h / 12, 1, 3);
    const std::int64_t cx = w - h / 2;
    for (const auto& [x, direction] : {std::pair{num::sat_sub(cx, s), "tl_br"}, std::pair{cx, "bl_tr"}}) {
        json::Value stroke = json::Value::object();
        stroke["type"] = "shape";
        stroke["shape"] = "line";
        stroke["parent_name"] = spec.name;
        stroke["x"] = x;
        stroke["y"] = (h - s) / 2;
        stroke["w"] = s;
        stroke["h"] = s;
        set_part_color(stroke, "border_color", spec.fg_color);
        stroke["border_width"] = t;
        stroke["line_direction"] = direction;
        out.children.push_back(std::move(stroke));
    }
}

// The hidden panel with the click catcher behind it and one row per option.
void push_panel(CompositeExpansion& out, const json::Value& object, const DropdownSpec& spec) {
    using num::sat_add;
    using num::sat_mul;
    using num::sat_sub;
    const auto n = static_cast<std::int64_t>(spec.labels.size());
    const auto own_panel_color = read_string(object, "panel_color");
    const PartColor panel_color = own_panel_color ? PartColor{*own_panel_color, std::nullopt} : spec.bg_color;
    const std::int64_t list_height = sat_mul(n, spec.item_height);
    json::Value panel = json::Value::object();
    panel["type"] = "container";
    panel["parent_name"] = spec.name;
    panel["x"] = 0;
    panel["y"] = spec.opens_up ? sat_sub(-kPanelGap, list_height) : sat_add(spec.h, kPanelGap);
    panel["w"] = spec.w;
    panel["h"] = list_height;
    set_part_color(panel, "bg_color", panel_color);
    panel["radius"] = spec.radius;
    panel["hidden"] = true;
    panel["name"] = spec.panel_name;
    out.overlays.push_back(std::move(panel));

    // Covers the whole screen behind the rows, so a click outside them closes the panel.
    json::Value catcher = json::Value::object();
    catcher["type"] = "container";
    catcher["parent_name"] = spec.panel_name;
    catcher["x"] = -4096;
    catcher["y"] = -4096;
    catcher["w"] = 12288;
    catcher["h"] = 12288;
    catcher["bg_color"] = "#000000";
    catcher["opacity"] = 0;
    catcher["events"] = json::Value::array({click_event("hide", spec.panel_name)});
    out.overlays.push_back(std::move(catcher));

    for (std::int64_t k = 0; k < n; ++k) {
        const json::Value& text = spec.labels[static_cast<std::size_t>(k)];
        json::Value events = json::Value::array();
        events.push_back(click_event("set_value", spec.name));
        events.back()["arg"] = k;
        if (spec.callback) {
            events.push_back(click_event("call", *spec.callback));
            events.back()["arg"] = k;
        }
        events.push_back(click_event("set_text", spec.label_name));
        events.back()["param"] = text;
        events.push_back(click_event("hide", spec.panel_name));

        json::Value row = json::Value::object();
        row["type"] = "label";
        row["parent_name"] = spec.panel_name;
        row["x"] = 0;
        row["y"] = sat_mul(k, spec.item_height);
        row["w"] = spec.w;
        row["h"] = spec.item_height;
        row["text"] = text;
        set_part_color(row, "fg_color", spec.fg_color);
        row["text_align"] = "center";
        row["events"] = std::move(events);
        copy_present_keys(object, row, {"font", "font_size"});
        out.overlays.push_back(std::move(row));
    }
}

}  // namespace

std::optional<CompositeExpansion> expand_dropdown(const json::Value& object, std::size_t index,
                                                  Diagnostics& diagnostics) {
    if (object.contains("items")) return std::nullopt;
    const auto spec = read_dropdown(object, index, diagnostics);
    if (!spec) return std::nullopt;
    const std::int64_t w = spec->w, h = spec->h;

    CompositeExpansion out;
    json::Value& box = out.container;
    box = placed_object("dropdown", read_int(object, "x").value_or(0), read_int(object, "y").value_or(0), w, h);
    set_part_color(box, "bg_color", spec->bg_color);
    box["radius"] = spec->radius;
    box["name"] = spec->name;
    box["items"] = spec->labels;
    box["selected"] = spec->selected;
    set_parent_reference(box, object);
    copy_present_keys(object, box, {"border_color", "border_width", "grow"});
    // A border colour text takes the theme it follows along.
    if (const auto border = read_string(object, "border_color")) {
        set_part_color(box, "border_color", part_color(object, "border_color", *border));
    }
    copy_enabled_fields(object, box);
    box["events"] = json::Value::array({click_event("toggle", spec->panel_name)});

    json::Value label = json::Value::object();
    label["type"] = "label";
    label["parent_name"] = spec->name;
    label["x"] = 0;
    label["y"] = 0;
    label["w"] = w - h;  // both positive: cannot overflow
    label["h"] = h;
    label["text"] = spec->labels[static_cast<std::size_t>(spec->selected)];
    set_part_color(label, "fg_color", spec->fg_color);
    label["text_align"] = "center";
    label["bind"] = spec->label_name;
    label["name"] = spec->label_name;
    // The runtime only ever writes an option into the label, and the
    // panel's rows, in the label's font, carry every option's characters
    // already: the label declares an empty charset, so its font gets no
    // printable ASCII for it, and no coverage report names a charset the
    // dropdown does not have.
    label["font_charset"] = "";
    copy_present_keys(object, label, {"font", "font_size"});
    out.children.push_back(std::move(label));

    push_chevron(out, *spec);
    push_panel(out, object, *spec);
    return out;
}

CompositeSize dropdown_size(const json::Value& object) {
    // A dropdown that already carries its "items" is a plain one.
    if (object.contains("items")) return {};
    const json::Value* options = json::member(object, "options");
    if (options == nullptr || !options->is_array()) return {};
    // The shown text, the chevron's two strokes when the box is high enough
    // for them, the panel, its click catcher and a row per option; each
    // option is copied into the box's items, its row and its row's event.
    const bool chevron = read_int(object, "h").value_or(0) > 3;
    const std::uint64_t objects = num::sat_add<std::uint64_t>(chevron ? 5 : 3, count_strings(options));
    return composite_size(object, objects, {"options"}, 3);
}

}  // namespace qenc::frontend
