// Rasterising a real desktop icon (a scalable symbolic drawing) at 256 x 256,
// as build-time picture assets do. The tree is parsed once; each iteration
// draws onto a fresh canvas. Rates are RGBA8 megabytes of canvas per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "vector/prescan.hpp"
#include "vector/render.hpp"

namespace {

constexpr std::uint32_t kSide = 256;

const std::filesystem::path kIcon = "/usr/share/icons/Adwaita/scalable/places/folder-symbolic.svg";

void BM_RenderIcon(benchmark::State& state) {
    auto tree = qenc::vector::parse_svg_tree(kIcon);
    if (!tree) return state.SkipWithError(tree.error().message.c_str());
    // Fitted and centred like a "contain" picture.
    const float scale = std::min(kSide / tree->width(), kSide / tree->height());
    const qenc::vector::svg::Transform fit{scale, 0.0f, 0.0f, scale, (kSide - tree->width() * scale) * 0.5f,
                                           (kSide - tree->height() * scale) * 0.5f};
    for (auto _ : state) {
        auto canvas = qenc::vector::RenderCanvas::create(kSide, kSide);
        if (!canvas) return state.SkipWithError("cannot create the canvas");
        auto done = qenc::vector::render_tree(*tree, fit, *canvas);
        if (!done) return state.SkipWithError(done.error().message.c_str());
        benchmark::DoNotOptimize(canvas->pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_RenderIcon)->Unit(benchmark::kMicrosecond);

}  // namespace
