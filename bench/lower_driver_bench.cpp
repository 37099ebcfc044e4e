// The lowering driver's phases over generated scenes of 500 and 2000
// objects: blocks of a container with rectangles, labels in one font,
// buttons and a nested container, behind a drawer and a two-page page flow.
// Reported as objects per second; the time should grow about linearly with
// the object count.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "font_fixture.hpp"
#include "json/json.hpp"
#include "scene/lower/state.hpp"

namespace {

using namespace qenc;

// Ten objects per block; block b's objects start at index `first`.
void append_block(std::string& out, std::size_t first, std::size_t block) {
    // Parents are given as positions in the objects array, so the order of the appends below
    // matters. With first = 5 the outer container is object 5, its rectangle, label and button are
    // 6 to 8, and the nested container is 9, which is first + 4. Adding or moving an object before
    // it must change this offset.
    const auto root = first;
    const auto nested = first + 4;
    // Blocks fill a grid of eight columns and five rows: block 9 lands at (56, 56). Block 40
    // returns to (0, 0), so larger scenes stack blocks on the same spots and stay inside the 480
    // by 320 screen.
    const int x = static_cast<int>(block % 8) * 56;
    const int y = static_cast<int>((block / 8) % 5) * 56;
    out += fmt::format(R"(,{{"type": "container", "x": {}, "y": {}, "w": 56, "h": 56, "bg_color": "#202020"}})", x, y);
    out += fmt::format(R"(,{{"type": "rect", "parent": {}, "x": 2, "y": 2, "w": 20, "h": 8, "bg_color": "#FF0000"}})",
                       root);
    out += fmt::format(
        R"(,{{"type": "label", "parent": {}, "x": 2, "y": 12, "w": 50, "h": 12, "text": "Item {}", "color": "#FFFFFF"}})",
        root, block);
    // Callback names repeat after 16 blocks, so block 17 uses tap_1 again and the number of
    // distinct names stays bounded as the scene grows.
    out += fmt::format(R"(,{{"type": "button", "parent": {}, "x": 2, "y": 26, "w": 24, "h": 12, "bg_color": "#0000FF",
                           "callback": "tap_{}"}})",
                       root, block % 16);
    out += fmt::format(R"(,{{"type": "container", "parent": {}, "x": 28, "y": 26, "w": 26, "h": 28}})", root);
    out += fmt::format(R"(,{{"type": "rect", "parent": {}, "x": 1, "y": 1, "w": 10, "h": 10, "bg_color": "#00FF00",
                           "radius": 3}})",
                       nested);
    // These texts repeat after 100 blocks, unlike the "Item" labels above, which differ in every
    // block.
    out += fmt::format(
        R"(,{{"type": "label", "parent": {}, "x": 1, "y": 12, "w": 24, "h": 12, "text": "{}", "color": "#FFFF00"}})",
        nested, block % 100);
    out += fmt::format(R"(,{{"type": "rect", "parent": {}, "x": 12, "y": 1, "w": 10, "h": 10, "border_color": "#FFFFFF",
                           "border_width": 1}})",
                       nested);
    out += fmt::format(R"(,{{"type": "label", "parent": {}, "x": 30, "y": 2, "w": 24, "h": 12, "text": "ok"}})", root);
    out += fmt::format(R"(,{{"type": "button", "parent": {}, "x": 30, "y": 40, "w": 24, "h": 12, "bg_color": "#00FFFF",
                           "enabled": false}})",
                       root);
}

// A scene of about `count` objects (a multiple of ten plus five).
std::string scene_text(std::size_t count) {
    std::string out = fmt::format(R"({{"w": 480, "h": 320, "font": "{}", "default_font_size": 14, "objects": [)",
                                  bench::kFontPath);
    // The five fixed objects take indices 0 to 4: drawer 0, page flow 1, its two pages 2 and 3,
    // and the drawer's label 4. The parent values below and the starting index of the first block
    // depend on this order. These pieces do not pass through fmt, so their braces are single.
    out += R"({"type": "drawer", "name": "menu", "x": 0, "y": 0, "w": 120, "h": 320, "edge": "left",
               "bg_color": "#101010"})";
    out += R"(,{"type": "page_flow", "name": "pages", "x": 0, "y": 0, "w": 480, "h": 320, "page_count": 2,
               "pages": ["p0", "p1"]})";
    out += R"(,{"type": "container", "name": "p0", "parent": 1, "x": 0, "y": 0, "w": 480, "h": 320})";
    out += R"(,{"type": "container", "name": "p1", "parent": 1, "x": 480, "y": 0, "w": 480, "h": 320})";
    out += R"(,{"type": "label", "parent": 0, "x": 4, "y": 4, "w": 100, "h": 16, "text": "Menu"})";
    // Adds only whole blocks that fit: a count of 500 gives 49 blocks and 495 objects, and 2000
    // gives 199 blocks and 1995 objects. A count below 15 leaves just the fixed five.
    for (std::size_t first = 5, block = 0; first + 10 <= count; first += 10, ++block) append_block(out, first, block);
    out += "]}";
    return out;
}

void BM_LowerDriverPhases(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    // Generating and parsing the text happen once, ahead of the loop, so neither is part of the
    // measured time.
    auto parsed = json::parse(scene_text(count));
    if (!parsed) std::abort();
    const json::Value scene = std::move(*parsed);
    std::size_t objects = 0;
    for (auto _ : state) {
        lower::LowerInputs inputs{scene};
        // A fresh driver for every pass, so no pass starts from the results of the one before; its
        // construction and destruction are part of the time.
        lower::DriverState driver(inputs);
        if (!lower::run_lowering_phases(driver)) {
            state.SkipWithError("the generated scene did not lower");
            return;
        }
        // Taken from the driver and not from the argument, because the generator makes slightly
        // fewer objects than requested.
        objects = driver.objects.size();
        benchmark::DoNotOptimize(driver.commands.data());
    }
    // kIsRate divides by the elapsed time, so the value has to be the total over all passes, hence
    // the multiplication by the iterations.
    state.counters["objects_per_second"] = benchmark::Counter(
        static_cast<double>(objects) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LowerDriverPhases)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
