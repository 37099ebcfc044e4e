// The objects header of a generated scene of 500 and 5,000 components of
// mixed kinds (sliders with typed and colour rows, lists with items, images
// with canvas binds, clocks, dropdowns), built against a fresh symbol table
// as a scene build does. Reported as components per second, which stays
// flat when the cost is linear, and the header's size in bytes, which is
// what the build holds in memory for it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "headers/objects_header.hpp"
#include "codegen/symbols.hpp"

namespace {

using qenc::codegen::ObjectProps;
using qenc::codegen::ObjProp;

ObjProp bench_row(std::string name, std::string value_type, std::uint16_t bind) {
    ObjProp p;
    p.name = std::move(name);
    p.codec = "direct";
    p.storage = value_type;
    p.value_type = std::move(value_type);
    p.max_value = 100;
    p.bind = bind;
    p.slot = bind;
    return p;
}

std::vector<ObjectProps> make_components(std::size_t count, std::map<std::string, std::uint16_t>& binds) {
    std::vector<ObjectProps> objects(count);
    for (std::size_t i = 0; i < count; ++i) {
        ObjectProps& o = objects[i];
        const auto bind = static_cast<std::uint16_t>(i % 60000 + 1);
        o.name = fmt::format("c{}", i);
        switch (i % 5) {
            case 0:
                o.widget_type = "slider";
                o.property_rows = {bench_row("value", "i32", bind), bench_row("bg_color", "color", bind),
                                   bench_row("x", "i32", bind), bench_row("y", "i32", bind)};
                o.range_config = qenc::codegen::RangeConfig{0, 100};
                break;
            case 1:
                o.widget_type = "list";
                o.property_rows = {bench_row("value", "i32", bind)};
                o.list_config = qenc::codegen::ListConfig{};
                o.list_config->items = {"one", "two", "caf\xC3\xA9"};
                break;
            case 2:
                o.widget_type = "image";
                o.property_rows = {bench_row("resource", "resource", bind), bench_row("scale", "u32", bind)};
                binds.emplace(fmt::format("canvas{}", i), bind);
                break;
            case 3:
                o.widget_type = "clock";
                o.property_rows = {bench_row("hour_angle", "i32", bind), bench_row("minute_angle", "i32", bind),
                                   bench_row("second_angle", "i32", bind)};
                break;
            default:
                o.widget_type = "dropdown";
                o.property_rows = {bench_row("selected", "u32", bind), bench_row("text", "text", bind)};
                o.dropdown_config = qenc::codegen::DropdownConfig{{"Low", "Mid", "High"}, bind};
                break;
        }
    }
    return objects;
}

void BM_ObjectsHeader(benchmark::State& state) {
    std::map<std::string, std::uint16_t> binds;
    const std::vector<ObjectProps> objects = make_components(static_cast<std::size_t>(state.range(0)), binds);
    std::size_t bytes = 0;
    for (auto _ : state) {
        qenc::codegen::SymbolTable symbols;
        auto lines = qenc::codegen::build_objects_header("bench", "bench", binds, objects, 0, symbols);
        if (!lines) {
            state.SkipWithError(lines.error().message.c_str());
            return;
        }
        bytes = lines->text().size();
        benchmark::DoNotOptimize(lines->text().data());
    }
    state.counters["components_per_s"] =
        benchmark::Counter(static_cast<double>(objects.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ObjectsHeader)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
