// Value and collection widgets: a generated screen of mixed kinds (sliders,
// progress bars, arcs, needles, toggles, check boxes, radios, shapes,
// clocks, charts of 64 points, lists of 100 items, grids) lowered through
// the widget dispatch. Three sizes show that the time grows linearly with
// the object count; the counter reports objects per second.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "json/json.hpp"
#include "widget_lowering.hpp"

namespace {

using namespace qenc;

json::Value widget(std::size_t i) {
    json::Value o = json::Value::object();
    o["x"] = static_cast<std::int64_t>((i % 8) * 60);
    o["y"] = static_cast<std::int64_t>((i / 8) % 500 * 60);
    o["w"] = 56;
    o["h"] = 56;
    o["fg_color"] = "#38BDF8";
    o["bg_color"] = "#1E293B";
    switch (i % 12) {
    case 0: o["type"] = "slider"; o["value"] = static_cast<std::int64_t>(i % 100); o["h"] = 16; break;
    case 1: o["type"] = "progress"; o["value"] = static_cast<std::int64_t>(i % 100); o["h"] = 8; break;
    case 2: o["type"] = "arc"; o["value"] = static_cast<std::int64_t>(i % 100); break;
    case 3: o["type"] = "needle"; o["value"] = static_cast<std::int64_t>(i % 100); break;
    case 4: o["type"] = "toggle"; o["value"] = static_cast<std::int64_t>(i % 2); o["h"] = 24; break;
    case 5: o["type"] = "checkbox"; o["value"] = static_cast<std::int64_t>(i % 2); o["w"] = 20; o["h"] = 20; break;
    case 6: o["type"] = "radio"; o["w"] = 20; o["h"] = 20; break;
    case 7: o["type"] = "shape"; o["shape"] = i % 24 == 7 ? "circle" : "round_rect"; o["radius"] = 6; break;
    case 8: o["type"] = "clock"; break;
    case 9: {
        o["type"] = "chart";
        json::Value points = json::Value::array();
        for (std::int64_t p = 0; p < 64; ++p) points.push_back((p * 37 + static_cast<std::int64_t>(i)) % 100);
        o["points"] = std::move(points);
        o["grid_lines"] = 4;
        o["w"] = 240;
        o["h"] = 80;
        break;
    }
    case 10: {
        o["type"] = i % 24 == 10 ? "list" : "wheel";
        json::Value items = json::Value::array();
        for (std::size_t k = 0; k < 100; ++k) items.push_back(fmt::format("Row {}", k));
        o["items"] = std::move(items);
        o["item_height"] = 14;
        o["name"] = fmt::format("rows{}", i);
        break;
    }
    default: o["type"] = "grid"; o["item_count"] = 16; o["columns"] = 4; o["item_height"] = 12; break;
    }
    return o;
}

void BM_LowerValueWidgets(benchmark::State& state) {
    json::Value objects = json::Value::array();
    for (std::size_t i = 0; i < static_cast<std::size_t>(state.range(0)); ++i) objects.push_back(widget(i));
    bench::WidgetLowering lowering(bench::scene_with(std::move(objects), 12));
    for (auto _ : state) lowering.run(state);
    // What one round leaves, so that a scene which stopped drawing shows.
    state.counters["commands"] = static_cast<double>(lowering.commands().size());
    state.counters["diagnostics"] = static_cast<double>(lowering.diagnostics().size());
    state.counters["objects_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LowerValueWidgets)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
