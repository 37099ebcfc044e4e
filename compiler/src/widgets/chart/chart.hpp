#pragma once
// The chart widget: a bounded line chart of one series ("points") or of
// several named or unnamed series ("series") over a fixed integer value
// range, drawn as one polyline per series with optional horizontal grid
// lines. Charts whose points change at run time get one value property per
// point and render effects that move the ends of the line segments.
//
// The data check is shared: the lowering, the lint and the C code generator
// all validate a chart through parse_chart, so its messages are one set; the
// folder is a module of its own below the lint for that reason.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/ir.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::chart {

// Points a runtime-updated chart may hold per series.
inline constexpr std::size_t kDynamicCapacity = 64;

struct ChartSeries {
    std::vector<std::int64_t> points;  // each within the chart's min..max
    std::optional<std::string> name;   // an identifier, unique within the chart
    std::optional<std::string> color;  // colour text, parsed only when lowering

    bool operator==(const ChartSeries&) const = default;
};

struct ChartData {
    std::vector<ChartSeries> series;  // at least one; all of the same length, at least 2
    std::int64_t min = 0;             // within the signed 32-bit range, below max
    std::int64_t max = 100;

    bool operator==(const ChartData&) const = default;
};

// The validated data of a chart object, or the text of the first problem
// found. Pure: reports nothing and changes nothing.
std::expected<ChartData, std::string> parse_chart(const json::Value& object);

// The prefix of a chart's point binds: its "bind", else its "name", else
// "__chart_{index}".
std::string point_bind_base(const json::Value& object, std::size_t index);
// The bind of point `point` of series `series`: "{base}.{point}" for a chart
// of one series whatever that series is called, else "{base}.{name}.{point}"
// for a named series and "{base}.{series}.{point}" for an unnamed one.
std::string point_bind_name(std::string_view base, const ChartData& data, std::size_t series, std::size_t point);

// Appends the chart's grid lines and segments to `commands` and, for a chart
// whose points change at run time, registers one value property per point
// with the render effects that move the segment ends. (x, y, w, h) is the
// object's resolved box. Problems are appended to `diagnostics`; a problem
// stops the chart and keeps what was appended before it.
void lower_chart(const json::Value& object, std::size_t index, std::int64_t x, std::int64_t y, std::int64_t w,
                 std::int64_t h, std::vector<scene::ir::DrawCommand>& commands, context::DynamicLowerContext& ctx,
                 helpers::Diagnostics& diagnostics, const helpers::SceneFile& file, std::uint8_t pixel_format);

}  // namespace qenc::chart
