// Finalisation: where each directory entry lies on screen, what must be
// visible for it to show and what resizes it, and for charts the point
// binds and plot rows of every series. Runs once the state slots are in
// wire order and the bind ids and transform groups are final.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/context/object_lookup.hpp"
#include "lowering/helpers/visibility.hpp"
#include "scene/lower/state.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/readers.hpp"
#include "widgets/chart/chart.hpp"

namespace qenc::lower {
namespace {

// "w" or "h" as an integer; 0 when absent or not integral.
std::int64_t size_of(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    return value == nullptr ? 0 : json::as_i64(*value).value_or(0);
}

// The series of a chart whose point binds all exist, in series order.
std::vector<codegen::ChartSeriesApi> chart_series(const json::Value& object, std::size_t index, std::int64_t y,
                                                  const context::DynamicLowerContext& ctx,
                                                  std::uint32_t content_id) {
    std::vector<codegen::ChartSeriesApi> out;
    const auto data = chart::parse_chart(object);
    if (!data) return out;  // reported where the chart is lowered
    const std::string base = chart::point_bind_base(object, index);
    const std::uint64_t thickness = widget::read_u64(object, "chart", "thickness");
    const std::uint64_t half = thickness == 0 ? 2 : thickness / 2 + 1;
    // Only the low 16 bits are kept, so wrapping arithmetic gives them exactly.
    const auto top = static_cast<std::uint16_t>(static_cast<std::uint64_t>(y) + half);
    const auto bottom =
        static_cast<std::uint16_t>(static_cast<std::uint64_t>(y) + static_cast<std::uint64_t>(size_of(object, "h")) - half);
    const bool single = data->series.size() == 1;
    for (std::size_t k = 0; k < data->series.size(); ++k) {
        const chart::ChartSeries& series = data->series[k];
        codegen::ChartSeriesApi api;
        api.point_binds.reserve(series.points.size());
        bool complete = true;
        for (std::size_t i = 0; i < series.points.size() && complete; ++i) {
            const auto bind = ctx.bind_ids.find(chart::point_bind_name(base, *data, k, i));
            complete = bind != ctx.bind_ids.end();
            if (complete) api.point_binds.push_back(bind->second);
        }
        if (!complete) continue;
        if (!single) api.name = series.name ? *series.name : fmt::format("{}", k);
        api.scene_content_id = content_id;
        api.value_min = static_cast<std::int32_t>(data->min);
        api.value_max = static_cast<std::int32_t>(data->max);
        api.plot_top = top;
        api.plot_bottom = bottom;
        out.push_back(std::move(api));
    }
    return out;
}

// Visibility slots of an object and its ancestors, nearest first, each once.
// Each object knows the nearest object at or above it that holds a slot,
// taken from its parent's answer, so a list is made by stepping from slot
// to slot instead of climbing every ancestor of every entry.
class VisibleSlots {
public:
    VisibleSlots(std::span<const json::Value> objects, const std::map<std::size_t, std::uint16_t>& slots)
        : parents_(helpers::parent_indices(objects)),
          slot_(objects.size()),
          next_(objects.size(), kNone),
          visited_(objects.size(), 0),
          emitted_(std::size_t{0xFFFF} + 1, 0) {
        for (const auto& [object, slot] : slots) {
            if (object < slot_.size()) slot_[object] = slot;
        }
        std::vector<bool> known(objects.size(), false);
        for (const std::size_t i : helpers::parent_first_order(parents_)) {
            const std::optional<std::size_t> parent = parents_[i];
            if (slot_[i] || (parent && !known[*parent])) {
                // A slot of its own, or a parent cycle not yet known: the
                // walk stops here and goes on from the parent.
                next_[i] = i;
            } else if (parent) {
                next_[i] = next_[*parent];
            }
            known[i] = true;
        }
    }

    std::vector<std::uint16_t> of(std::size_t object) {
        std::vector<std::uint16_t> out;
        ++stamp_;
        // Each object once, so a parent cycle ends the walk.
        for (std::size_t at = next_[object]; at != kNone && visited_[at] != stamp_;) {
            visited_[at] = stamp_;
            if (const std::optional<std::uint16_t> slot = slot_[at]; slot && emitted_[*slot] != stamp_) {
                emitted_[*slot] = stamp_;
                out.push_back(*slot);
            }
            const std::optional<std::size_t> parent = parents_[at];
            if (!parent) break;
            at = next_[*parent];
        }
        return out;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::vector<std::optional<std::size_t>> parents_;
    std::vector<std::optional<std::uint16_t>> slot_;
    std::vector<std::size_t> next_;  // the nearest object at or above with a slot, or where the walk must look
    std::vector<std::uint32_t> visited_;  // objects, by the walk that passed them
    std::vector<std::uint32_t> emitted_;  // slots, by the walk that listed them
    std::uint32_t stamp_ = 0;
};

// (min, slot + 1, max) of a runtime width or height; zeros without one.
struct SizeBinding {
    std::int64_t min = 0;
    std::uint16_t slot_ref = 0;
    std::int64_t max = 0;
};

SizeBinding size_binding(const json::Value& object, std::size_t index, std::string_view key,
                         const context::DynamicLowerContext& ctx) {
    const auto slot = ctx.state_slots.find(fmt::format("__obj{}_{}", index, key));
    if (slot == ctx.state_slots.end()) return {};
    const std::optional<props::DynamicFieldSpec> spec = props::dynamic_field_spec(object, key);
    if (!spec) return {};
    return SizeBinding{spec->min, static_cast<std::uint16_t>(slot->second + 1), spec->max};
}

}  // namespace

void add_visibility_targets(const DriverState& state, std::vector<codegen::ObjectProps>& directory) {
    const std::span<const json::Value> objects = state.objects;
    const context::DynamicLowerContext& ctx = *state.ctx;
    // The first object of each name, as the event targets find it.
    context::ObjectLookup lookup(objects);
    VisibleSlots visible_slots(objects, ctx.object_visible_slots);

    for (codegen::ObjectProps& entry : directory) {
        if (entry.is_theme) continue;
        const std::optional<std::size_t> named = lookup.first_named(entry.name);
        if (!named) continue;
        const std::size_t i = *named;
        if (i < state.keys.in_template.size() && state.keys.in_template[i]) continue;
        if (i >= state.positions.size() || !state.positions[i]) continue;
        const json::Value& object = objects[i];
        const helpers::Position at = *state.positions[i];

        if (entry.widget_type == "chart") entry.series = chart_series(object, i, at.y, ctx, state.inputs.content_id);

        codegen::VisibilityTarget target;
        target.visible_slots = visible_slots.of(i);
        target.x1 = at.x;
        target.y1 = at.y;
        target.x2 = num::sat_add(at.x, size_of(object, "w"));
        target.y2 = num::sat_add(at.y, size_of(object, "h"));
        const SizeBinding width = size_binding(object, i, "w", ctx);
        const SizeBinding height = size_binding(object, i, "h", ctx);
        target.width_min = width.min;
        target.width_slot_ref = width.slot_ref;
        target.width_max = width.max;
        target.height_min = height.min;
        target.height_slot_ref = height.slot_ref;
        target.height_max = height.max;
        target.scene_content_id = state.inputs.content_id;
        if (i < ctx.object_transform_groups.size()) {
            target.group_ref = static_cast<std::uint16_t>(ctx.object_transform_groups[i] + 1);
        }
        entry.visibility_target = std::move(target);
    }
}

}  // namespace qenc::lower
