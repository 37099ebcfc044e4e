// Build-time pictures of the effect widgets: a 12-icon carousel compiled
// from SVG sources (each icon rendered at the 128-pixel thumbnail size of a
// 320 x 320 carousel and stored uncompressed), and the RGB565 ordered
// dither of one megapixel of smooth gradient.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "format/spec.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/resources.hpp"
#include "widgets/carousel.hpp"
#include "widgets/effect_assets/effect_assets.hpp"

namespace {

namespace fs = std::filesystem;
using qenc::json::Value;

// Measures two build-time image steps through Google Benchmark. The first benchmark takes its
// input from a static object that writes the SVG files when it is constructed, then lowers one
// carousel object per iteration into contexts created for that iteration. The second builds a
// gradient once and dithers a new copy of it each round. Setup failures are reported through
// SkipWithError, which ends the run without a result.
constexpr int kIcons = 12;

// Twelve drawings with a gradient, a stroke and a few shapes each, and the
// carousel object naming them; the folder goes when the process ends.
struct CarouselSources {
    fs::path dir;
    Value scene;
    std::vector<Value> objects;
    bool ok = true;

    CarouselSources() {
        // The process id in the name keeps two runs at the same time from writing to, or deleting,
        // each other's folder.
        dir = fs::temp_directory_path() / ("qenc-effect-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        Value icons = Value::array();
        for (int i = 0; i < kIcons; ++i) {
            const std::string name = fmt::format("icon{}.svg", i);
            std::ofstream out(dir / name);
            // The ~ delimiter is needed because the text contains )" (after url(#g), for
            // instance), which would end a plain raw string. The stop colours move with i, so no
            // two sources are equal: icon 0 runs from 203040 to F0C020, icon 11 from 8EA9C4 to
            // AE88F4 with radius 6 + 11 % 5 = 7.
            out << fmt::format(
                R"~(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)~"
                R"~(<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">)~"
                R"~(<stop offset="0" stop-color="#{:06X}"/><stop offset="1" stop-color="#{:06X}"/></linearGradient></defs>)~"
                R"~(<rect x="2" y="2" width="44" height="44" rx="10" fill="url(#g)"/>)~"
                R"~(<circle cx="24" cy="20" r="{}" fill="#FFFFFF" fill-opacity="0.8"/>)~"
                R"~(<path d="M10 38 C18 28 30 28 38 38" stroke="#202020" stroke-width="3" fill="none"/></svg>)~",
                0x203040 + i * 0x0A0B0C, 0xF0C020 - i * 0x060504, 6 + i % 5);
            ok = ok && static_cast<bool>(out);
            // Bare file names go into the object, so they only make sense together with a scene
            // path in the same folder.
            icons.push_back(name);
        }
        scene = Value::object();
        objects.push_back(Value{{"type", "carousel"}, {"x", 0}, {"y", 0}, {"w", 320}, {"h", 320}, {"icons", icons}});
    }
    ~CarouselSources() {
        std::error_code ec;
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the process.
        fs::remove_all(dir, ec);
    }
};

void BM_CarouselFromSvg(benchmark::State& state) {
    static const CarouselSources sources;
    static const qenc::format::FormatSpec spec = qenc::format::FormatSpec::load_builtin();
    const auto& family = spec.family(qenc::format::kFamilyQsb);
    const auto image_kind = static_cast<std::uint8_t>(*family.enum_value("resource_kind", "image"));
    // Nothing here writes scene.json; the path only places the scene in the folder that holds the
    // icons.
    const qenc::helpers::SceneFile file = sources.dir / "scene.json";
    if (!sources.ok) {
        state.SkipWithError("cannot write the icon sources");
        return;
    }
    for (auto _ : state) {
        auto ctx = qenc::context::DynamicLowerContext::create(family, 0);
        // The font manager is empty and the font kind is 0, as this benchmark requests no fonts.
        // Being local to the iteration, the context starts each round with no stored images.
        qenc::context::ResourceContext resources({}, 0, image_kind, 4, qenc::image::AutoCodecConfig{}, 1);
        std::vector<qenc::scene::ir::DrawCommand> commands;
        qenc::helpers::PositionMemo positions(1);
        qenc::helpers::Diagnostics diagnostics;
        qenc::widgets::WidgetLowerContext input{
            sources.scene,   sources.objects[0], "carousel",  spec, commands, *ctx, resources,
            sources.objects, positions,          diagnostics, 0,    file,     0};
        // Called directly, not through lower_widget; 320 x 320 repeats the object's w and h, so
        // change both together.
        const auto word = qenc::widgets::lower_carousel(input, 320, 320, false);
        if (!word) {
            state.SkipWithError(word.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(resources.images().data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kIcons);
}
BENCHMARK(BM_CarouselFromSvg)->Unit(benchmark::kMillisecond);

void BM_DitherRgb565Megapixel(benchmark::State& state) {
    constexpr std::uint32_t side = 1024;
    qenc::image::RgbaImage gradient{side, side, {}};
    // Four bytes per pixel, 1024 * 1024 * 4 = 4194304, reserved so that the inserts below never
    // reallocate.
    gradient.pixels.reserve(std::size_t{side} * side * 4);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            // The divisors keep each channel within a byte: 1023 / 4 = 255 and (1023 + 1023) / 8 =
            // 255.
            gradient.pixels.insert(gradient.pixels.end(),
                                   {static_cast<std::uint8_t>(x / 4), static_cast<std::uint8_t>(y / 4),
                                    static_cast<std::uint8_t>((x + y) / 8), 255});
        }
    }
    qenc::image::RgbaImage work;
    for (auto _ : state) {
        state.PauseTiming();
        // The dither works in place, so without this copy later rounds would process already
        // dithered pixels. The timer is paused to leave the copy out of the result.
        work = gradient;
        state.ResumeTiming();
        qenc::effect_assets::dither_rgb565(work);
        benchmark::DoNotOptimize(work.pixels.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_DitherRgb565Megapixel)->Unit(benchmark::kMillisecond);

}  // namespace
