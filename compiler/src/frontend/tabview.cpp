// Tab view: a background container takes the composite's place; a page_flow
// over the same rectangle does the paging, with a bar of tab buttons and
// indicators on top and one empty page container per tab that authored
// objects reach by its name ("{name}_tab{i}").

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

// Validation comes first and building second, so a rejected tab view yields no partial expansion.
// A missing or non-array "tabs" returns nullopt without a diagnostic here, while the other
// failures go through reject_composite. The flow copies the composite's own position and parent
// reference; buttons, indicators and pages instead name `base_index` as parent and are placed from
// 0.
std::optional<CompositeExpansion> expand_tabview(const json::Value& object, std::size_t index, std::size_t base_index,
                                                 Diagnostics& diagnostics) {
    using num::sat_add;
    using num::sat_sub;

    const auto tabs = object.find("tabs");
    if (tabs == object.end() || !tabs->is_array()) return std::nullopt;
    if (tabs->empty()) {
        return reject_composite(diagnostics, "QENC-RS-TABVIEW",
                      fmt::format("$.objects[{}].tabs: expected a non-empty string array", index));
    }
    // Entries that are not strings are skipped and later tabs close the gap: ["A", 3, "B"] gives
    // two tabs, with "B" at index 1. The pointers look into `object`, which must stay unchanged
    // until the buttons have copied their texts.
    std::vector<const json::Value*> labels;
    for (const json::Value& entry : *tabs) {
        if (entry.is_string()) labels.push_back(&entry);
    }

    const std::int64_t w = read_int(object, "w").value_or(0);
    const std::int64_t h = read_int(object, "h").value_or(0);
    if (w <= 0 || h <= 0) {
        return reject_composite(diagnostics, "QENC-RS-TABVIEW", fmt::format("$.objects[{}]: tabview requires w and h > 0", index));
    }
    const std::int64_t bar_height = read_int(object, "bar_height").value_or(56);

    const auto n = static_cast<std::int64_t>(labels.size());
    const std::int64_t selected = read_int(object, "selected").value_or(0);
    // This also stops an array without a single string: n is then 0, so the default selection 0 is
    // already out of range. The division by n further down relies on it.
    if (selected < 0 || selected >= n) {
        return reject_composite(diagnostics, "QENC-RS-TABVIEW-SELECTED",
                      fmt::format("$.objects[{}].selected: selected is out of range", index));
    }

    const auto authored_name = read_string(object, "name");
    // Every generated name derives from this one. Without an authored name, the tab view at index
    // 4 becomes "__tv4", its first button "____tv4_btn0" and its first page "__tv4_tab0".
    const std::string name = authored_name ? std::string(*authored_name) : fmt::format("__tv{}", index);

    const std::string_view axis = read_string(object, "axis").value_or("horizontal");
    const bool cyclic = read_bool(object, "cyclic").value_or(true);
    const bool stop_anywhere = read_bool(object, "stop_anywhere").value_or(false);
    // `cyclic` defaults to true, so an object that sets stop_anywhere must also set cyclic to
    // false to pass.
    if (cyclic && stop_anywhere) {
        return reject_composite(diagnostics, "QENC-RS-TABVIEW-MOTION",
                      fmt::format("$.objects[{}].stop_anywhere: cannot be combined with cyclic", index));
    }

    // Only the exact "vertical" pages down the height below the bar; anything
    // else pages across the width.
    const std::int64_t page_extent = read_int(object, "page_extent").value_or(0);
    // With h = 320 and a bar of 56, vertical paging has a viewport of 264. A bar taller than h
    // makes it negative, and then even the default page_extent of 0 is rejected.
    const std::int64_t viewport = axis == "vertical" ? sat_sub(h, bar_height) : w;
    if (page_extent < 0 || page_extent > viewport) {
        return reject_composite(diagnostics, "QENC-RS-TABVIEW-PAGE-EXTENT",
                      fmt::format("$.objects[{}].page_extent: must not exceed the TabView viewport extent", index));
    }
    // A page_extent of 0 stands for the full viewport. The flow still receives the authored 0, not
    // this resolved step.
    const std::int64_t step = page_extent != 0 ? page_extent : viewport;

    const PartColor fg_color = part_color(object, "fg_color", "#FFFFFF");
    const std::string_view active_color = read_string(object, "active_color").value_or("#40A0FF");
    const std::int64_t x = read_int(object, "x").value_or(0);
    const std::int64_t y = read_int(object, "y").value_or(0);
    const PartColor bg_color = part_color(object, "bg_color", "#1A2434");
    const std::int64_t radius = read_int(object, "radius").value_or(0);
    const bool hidden = read_bool(object, "hidden").value_or(false);

    CompositeExpansion out;
    // One flow plus a button, an indicator and a page per tab. tabview_size must count the same
    // parts, so change both together.
    out.children.reserve(1 + 3 * labels.size());

    json::Value& background = out.container;
    background = placed_object("container", x, y, w, h);
    set_part_color(background, "bg_color", bg_color);
    background["radius"] = radius;
    background["hidden"] = hidden;
    set_parent_reference(background, object);

    json::Value flow = placed_object("page_flow", x, y, w, h);
    // Transparent, because the flow covers the same rectangle as the background and would
    // otherwise hide its colour.
    flow["bg_color"] = "#00000000";
    flow["radius"] = radius;
    flow["name"] = name;
    flow["page_count"] = n;
    flow["selected"] = selected;
    flow["bar_height"] = bar_height;
    flow["axis"] = axis;
    flow["cyclic"] = cyclic;
    flow["stop_anywhere"] = stop_anywhere;
    flow["page_extent"] = page_extent;
    flow["hidden"] = hidden;
    set_parent_reference(flow, object);
    copy_enabled_fields(object, flow);
    out.children.push_back(std::move(flow));

    // w > 0 and n >= 1, so every i * tw stays below w: no overflow.
    const std::int64_t tab_width = w / n;
    for (std::int64_t i = 0; i < n; ++i) {
        json::Value button = json::Value::object();
        button["type"] = "button";
        button["parent"] = base_index;
        // The division drops the remainder, which stays free at the right end: w = 320 with 3 tabs
        // gives widths of 106 at 0, 106 and 212, leaving 2 unused.
        button["x"] = i * tab_width;
        button["y"] = 0;
        button["w"] = tab_width;
        button["h"] = bar_height;
        button["text"] = *labels[static_cast<std::size_t>(i)];
        set_part_color(button, "fg_color", fg_color);
        button["name"] = fmt::format("__{}_btn{}", name, i);
        // The click addresses the flow through the shared `name`, and `arg` carries the zero-based
        // page, so button i and page i must keep the same index.
        json::Value event = click_event("set_page", name);
        event["arg"] = i;
        button["events"] = json::Value::array({std::move(event)});
        copy_present_keys(object, button, {"font", "font_size"});
        out.children.push_back(std::move(button));
    }
    // Separate loops keep the children grouped by kind. With 3 tabs the flow is child 0, buttons
    // are 1 to 3, indicators 4 to 6 and pages 7 to 9.
    for (std::int64_t i = 0; i < n; ++i) {
        json::Value indicator = json::Value::object();
        indicator["type"] = "container";
        indicator["parent"] = base_index;
        // Half a tab wide and centred: a tab of 106 puts the first indicator at 26 with width 53.
        // For a bar of 56 it spans y 51 to 55, just above the bar's lower edge.
        indicator["x"] = i * tab_width + tab_width / 4;
        indicator["y"] = sat_sub<std::int64_t>(bar_height, 5);
        indicator["w"] = tab_width / 2;
        indicator["h"] = 4;
        indicator["bg_color"] = active_color;
        indicator["radius"] = 2;
        indicator["hidden"] = false;
        indicator["name"] = fmt::format("__{}_ind{}", name, i);
        out.children.push_back(std::move(indicator));
    }
    const bool horizontal = axis == "horizontal";
    const std::int64_t page_height = sat_sub(h, bar_height);
    std::int64_t offset = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        json::Value page = json::Value::object();
        page["type"] = "container";
        page["parent"] = base_index;
        page["x"] = horizontal ? offset : 0;
        page["y"] = horizontal ? bar_height : sat_add(bar_height, offset);
        // Pages keep the full viewport size even when page_extent is smaller, so neighbours
        // overlap: with w = 320 and an extent of 280, page 1 starts at 280 while page 0 ends at
        // 320.
        page["w"] = w;
        page["h"] = page_height;
        page["bg_color"] = "#00000000";
        page["name"] = fmt::format("{}_tab{}", name, i);
        out.children.push_back(std::move(page));
        // Horizontal pages of step 320 start at x 0, 320 and 640; vertical ones of step 264 below
        // a bar of 56 start at y 56, 320 and 584. Saturation keeps large extents from overflowing.
        offset = sat_add(offset, step);
    }
    return out;
}

// Works from the unexpanded object and checks nothing but the array, so it can run without
// diagnostics. Three string tabs count as 1 + 3 × 3 = 10 children; the saturating arithmetic keeps
// a huge count from wrapping to a small one.
CompositeSize tabview_size(const json::Value& object) {
    // The page flow, and a button, an indicator and a page per tab.
    const json::Value* tabs = json::member(object, "tabs");
    if (tabs == nullptr || !tabs->is_array()) return {};
    const std::uint64_t n = count_strings(tabs);
    return composite_size(object, num::sat_add<std::uint64_t>(1, num::sat_mul<std::uint64_t>(3, n)), {"tabs"}, 1);
}

}  // namespace qenc::frontend
