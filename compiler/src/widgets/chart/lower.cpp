// Chart lowering: grid lines under one polyline per series. A chart whose
// points the application changes gets a value property per point; the
// segments then span the chart's full height, so that moving an end never
// leaves the command's box, and two render effects per segment set its ends
// from the properties of its two points.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/num.hpp"
#include "lowering/helpers/bounds.hpp"
#include "lowering/helpers/decorations.hpp"
#include "lowering/helpers/fields.hpp"
#include "lowering/props/lookups.hpp"
#include "widget/readers.hpp"
#include "widgets/chart/chart.hpp"

namespace qenc::chart {

namespace {

using diagnostics::Diagnostic;
using scene::ir::DrawLine;
using scene::ir::FillRect;
using scene::ir::RenderEffect;

// DrawLine stores its thickness in 16 bits, so larger values are clamped here before the cast:
// 70000 becomes 65535 instead of wrapping to 4464.
constexpr std::uint64_t kMaxThickness = 0xFFFF;
constexpr std::int64_t kMaxGridLines = 32;
constexpr std::uint32_t kNoMaximum = 0xFFFFFFFFu;

// The y mapping multiplies two signed 64-bit numbers; their product fits in 128 bits.
__extension__ using Wide = __int128;

std::string object_path(std::size_t index) { return fmt::format("$.objects[{}]", index); }

// A diagnostic with a path and the scene file but no object location.
void push_unlocated(Diagnostic diagnostic, std::string path, helpers::Diagnostics& out,
                    const helpers::SceneFile& file) {
    diagnostic.path = std::move(path);
    out.push_back(helpers::attach_file(std::move(diagnostic), file));
}

// A colour text read as the object's fg_color would be, so that a bad one is
// reported on that field.
std::optional<helpers::ParsedColor> read_as_fg_color(const std::string& text, std::uint8_t pixel_format,
                                                     const helpers::ObjectReports& reports) {
    // The text is wrapped in a temporary object under the key fg_color, so that a series colour
    // goes through the same reader as the field itself.
    json::Value stand_in = json::Value::object();
    stand_in["fg_color"] = text;
    return helpers::read_color_field(stand_in, "fg_color", pixel_format, reports);
}

// The chart colour: fg_color, or the first series' colour when every series
// brings its own.
std::optional<helpers::ParsedColor> chart_color(const json::Value& object, const ChartData& data,
                                                std::uint8_t pixel_format, const helpers::ObjectReports& reports) {
    // fg_color takes precedence even when every series has a colour of its own.
    if (json::member(object, "fg_color") != nullptr) {
        return helpers::read_color_field(object, "fg_color", pixel_format, reports);
    }
    // An empty list would pass this test and make front() below invalid; parse_chart guarantees at
    // least one series.
    const bool all_colored =
        std::ranges::all_of(data.series, [](const ChartSeries& series) { return series.color.has_value(); });
    if (!all_colored) return std::nullopt;
    return read_as_fg_color(*data.series.front().color, pixel_format, reports);
}

// Whether the application changes the points at run time: always for
// "series"; for "points" when a bind names the chart itself rather than its
// colour or visibility.
bool is_dynamic(const json::Value& object) {
    // Only the exact targets "color" and "visible" make a bound "points" chart static. A missing
    // bind_target, one that is not a string or any other text leaves it dynamic.
    if (json::member(object, "series") != nullptr) return true;
    if (json::member(object, "bind") == nullptr) return false;
    const std::string* target = json::string_member(object, "bind_target");
    return target == nullptr || (*target != "color" && *target != "visible");
}

}  // namespace

// A bind or name that is not a string is passed over like a missing one. The fallback uses the
// object's index, so two anonymous charts of a scene get different prefixes.
std::string point_bind_base(const json::Value& object, std::size_t index) {
    if (const std::string* bind = json::string_member(object, "bind")) return *bind;
    if (const std::string* name = json::string_member(object, "name")) return *name;
    return fmt::format("__chart_{}", index);
}

// With base "temp", point 3 is "temp.3" in a single-series chart; among several it is
// "temp.indoor.3" for a series named indoor and "temp.1.3" for an unnamed second one.
// check_generated_names spells these forms out itself, so both places must change together.
std::string point_bind_name(std::string_view base, const ChartData& data, std::size_t series, std::size_t point) {
    if (data.series.size() == 1) return fmt::format("{}.{}", base, point);
    if (const auto& name = data.series[series].name) return fmt::format("{}.{}.{}", base, *name, point);
    return fmt::format("{}.{}.{}", base, series, point);
}

// Data, colour, box and size are checked before the first command is appended. The capacity check
// comes after the grid, and a series can still fail after earlier ones were drawn, so a chart
// stopped there leaves commands behind.
void lower_chart(const json::Value& object, std::size_t index, std::int64_t x, std::int64_t y, std::int64_t w,
                 std::int64_t h, std::vector<scene::ir::DrawCommand>& commands, context::DynamicLowerContext& ctx,
                 helpers::Diagnostics& diagnostics, const helpers::SceneFile& file, std::uint8_t pixel_format) {
    const helpers::ObjectReports reports{index, diagnostics, file};
    const auto parsed = parse_chart(object);
    if (!parsed) {
        helpers::push_object_diagnostic(Diagnostic::error("QENC-RS-CHART-DATA", parsed.error()), object_path(index),
                                        "points", reports);
        return;
    }
    const ChartData& data = *parsed;

    // The colour found here is dropped: the call only tests that one can be had. Each series reads
    // its own again in the loop below.
    if (!chart_color(object, data, pixel_format, reports)) {
        push_unlocated(Diagnostic::error("QENC-RS-CHART-COLOR", "set chart fg_color or provide color for every series"),
                       fmt::format("$.objects[{}].fg_color", index), diagnostics, file);
        return;
    }

    if (!helpers::object_box(x, y, w, h)) {
        helpers::push_coordinate_overflow(reports);
        return;
    }

    const std::uint64_t thickness = std::min(widget::read_u64(object, "chart", "thickness"), kMaxThickness);
    // A thickness of 0 draws as 2. The pad is half the stroke plus one, which keeps the stroke
    // around an end point inside its box: stroke 2 gives pad 2, stroke 5 gives pad 3.
    const std::int64_t stroke = thickness == 0 ? 2 : static_cast<std::int64_t>(thickness);
    const std::int64_t pad = stroke / 2 + 1;
    const std::int64_t n = static_cast<std::int64_t>(data.series.front().points.size());
    // Five points need a width of at least 8. The height rule leaves at least 2 * pad between top
    // and bottom once both pads are taken off, so the plot height is positive.
    if (w < 2 * n - 2 || h < 4 * pad) {
        push_unlocated(Diagnostic::error("QENC-RS-CHART-SIZE", "chart is too small for its points"),
                       object_path(index), diagnostics, file);
        return;
    }
    const std::uint8_t opacity = helpers::opacity_of(object);

    const auto background = helpers::read_color_field(object, "bg_color", pixel_format, reports);
    // The grid needs a usable bg_color and a positive count. It is appended before the series, so
    // the polylines lie over it.
    if (const std::int64_t grid_lines = widget::read_i64(object, "chart", "grid_lines"); background && grid_lines > 0) {
        const std::size_t first = commands.size();
        const std::int64_t lines = std::min(grid_lines, kMaxGridLines);
        for (std::int64_t k = 1; k <= lines; ++k) {
            // The lines split the height into lines + 1 bands and never fall on the chart's own
            // edges: h = 100 with 4 lines gives offsets 20, 40, 60 and 80.
            const std::int64_t gy = y + k * h / (lines + 1);
            const auto box = helpers::fitting_box(x, gy, x + w, gy + 1);
            // A line whose box does not fit is left out without a diagnostic; the others are still
            // drawn.
            if (!box) continue;
            commands.push_back({FillRect{.color = background->color,
                                         .box = *box,
                                         .opacity = num::mul8(background->alpha, opacity)}});
        }
        helpers::tie_to_theme(object, "bg_color", background->color, first, commands, ctx);
    }

    const bool dynamic = is_dynamic(object);
    // The first series' length stands for all, since parse_chart accepts only series of equal
    // length. 64 points pass, 65 are refused.
    if (dynamic && static_cast<std::size_t>(n) > kDynamicCapacity) {
        helpers::push_object_diagnostic(
            Diagnostic::error_with(
                "QENC-RS-CHART-CAPACITY",
                fmt::format("dynamic chart capacity {} exceeds the bounded runtime limit {}", n, kDynamicCapacity)),
            object_path(index), json::member(object, "series") != nullptr ? "series" : "points", reports);
        return;
    }

    std::vector<std::int64_t> xs(static_cast<std::size_t>(n));
    // Multiplying before dividing keeps rounding from adding up, and the last point lands exactly
    // on x + w - pad. For x = 0, w = 104, pad = 2 and five points the columns are 2, 27, 52, 77
    // and 102. There are at least two points, so the divisor is not zero.
    for (std::int64_t i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = x + pad + (w - 2 * pad) * i / (n - 1);

    const std::int64_t top = y + pad;
    const std::int64_t bottom = y + h - pad;
    const std::optional<std::string> theme = props::theme_reference(object, "fg_color");
    const std::string base = dynamic ? point_bind_base(object, index) : std::string();
    const auto& codes = ctx.codes();
    // Both buffers are refilled for each series; the columns in xs are shared by all of them.
    std::vector<std::int64_t> ys(static_cast<std::size_t>(n));
    std::vector<std::uint16_t> slots(static_cast<std::size_t>(n));

    for (std::size_t s = 0; s < data.series.size(); ++s) {
        const ChartSeries& series = data.series[s];
        const auto color = series.color ? read_as_fg_color(*series.color, pixel_format, reports)
                                        : helpers::read_color_field(object, "fg_color", pixel_format, reports);
        // An unreadable colour ends the whole chart, not just this series; the series before it
        // stay.
        if (!color) return;

        const Wide span = bottom - top;
        const Wide range = data.max - data.min;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            // The minimum maps to bottom and the maximum to top, as y grows downwards. With top 2,
            // bottom 98 and a range of 0..100, the value 25 lands on 98 - 96 * 25 / 100 = 74. The
            // range is positive because min lies below max.
            ys[i] = static_cast<std::int64_t>(bottom - span * (series.points[i] - data.min) / range);
        }

        const std::uint8_t alpha = num::mul8(color->alpha, opacity);
        // Command index of this series' first segment. Everything below addresses segment i as
        // *first + i, which holds only while the segments are appended back to back with no other
        // command between them.
        const auto first = ctx.narrow<std::uint32_t>(commands.size(), "scene command count");
        if (!first) return;
        for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
            // A static segment's box just encloses its two ends: ends at 74 and 50 with pad 2 give
            // 48..76. A dynamic one takes the full height from the start.
            const std::int64_t upper = dynamic ? y : std::min(ys[i], ys[i + 1]) - pad;
            const std::int64_t lower = dynamic ? y + h : std::max(ys[i], ys[i + 1]) + pad;
            const auto box = helpers::fitting_box(xs[i] - pad, upper, xs[i + 1] + pad, lower);
            if (!box) {
                helpers::push_coordinate_overflow(reports);
                return;
            }
            // The diagonal is 1 when the right end is higher than the left, so the line rises;
            // falling and level segments get 0.
            commands.push_back({DrawLine{.color = color->color,
                                         .box = *box,
                                         .thickness = static_cast<std::uint16_t>(stroke),
                                         .diagonal = static_cast<std::uint8_t>(ys[i + 1] < ys[i] ? 1 : 0),
                                         .opacity = alpha}});
        }
        const auto segments = static_cast<std::uint32_t>(ys.size() - 1);

        // Only a series without its own colour follows the theme, because its colour came from
        // fg_color.
        if (!series.color && theme) {
            for (std::uint32_t i = 0; i < segments; ++i) ctx.add_theme_color_effect(*theme, color->color, *first + i);
        }
        if (!dynamic) continue;

        for (std::size_t i = 0; i < ys.size(); ++i) {
            // A point ends the segment before it and starts the one after it, so inner points
            // touch two commands and the outer two just one. With first = 10 and five points,
            // point 0 targets 10, point 2 targets 11 and 12, and point 4 targets 13.
            std::array<std::uint32_t, 2> targets{};
            std::size_t count = 0;
            if (i > 0) targets[count++] = *first + static_cast<std::uint32_t>(i) - 1;
            if (i + 1 < ys.size()) targets[count++] = *first + static_cast<std::uint32_t>(i);
            // The property starts with the point's pixel row, not its data value. A negative row
            // keeps its 32-bit pattern in the unsigned argument, -3 becoming 0xFFFFFFFD, and is
            // typed as i32.
            slots[i] = ctx.register_property(point_bind_name(base, data, s, i), static_cast<std::uint32_t>(ys[i]),
                                             scene::ir::StateValueKind::value, codes.bind_type.i32,
                                             codes.state_kind.value, kNoMaximum,
                                             std::span<const std::uint32_t>(targets.data(), count));
        }
        // The chart's top edge lies in the i16 range: the box was checked.
        const auto edge = static_cast<std::int16_t>(y);
        // This needs a second loop: segment i uses the slot of point i + 1, which exists only once
        // all points are registered. Both effects carry the chart's top edge, which is also the
        // top of every dynamic segment's box.
        for (std::uint32_t i = 0; i < segments; ++i) {
            auto& effects = ctx.render_effects[*first + i];
            effects.push_back(RenderEffect{slots[i], codes.render_effect_kind.position_y1, 0, edge, 0});
            effects.push_back(RenderEffect{slots[i + 1], codes.render_effect_kind.position_y2, 0, edge, 0});
        }
    }
}

}  // namespace qenc::chart
