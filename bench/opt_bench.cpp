// The optimiser's three passes at the item limit (8192): a grid of
// same-colour rectangles that all merge into one, and opaque rectangles
// nested inside each other, each smaller than the one before, so that no
// later cover contains an earlier one and every item is checked against
// every later cover. The copy of the input list is part of each run.
//
// The automatic tile size of a 480 x 320 screen over 10,000 commands: three
// grids built, compared, one kept.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/spec.hpp"
#include "opt/passes.hpp"
#include "scene/mod/tiles.hpp"

namespace {

namespace opt = qenc::opt;
namespace ir = qenc::scene::ir;

opt::PassItem item(int x1, int y1, int x2, int y2, std::size_t index) {
    opt::PassItem out;
    out.x1 = static_cast<std::int16_t>(x1);
    out.y1 = static_cast<std::int16_t>(y1);
    out.x2 = static_cast<std::int16_t>(x2);
    out.y2 = static_cast<std::int16_t>(y2);
    out.index = index;
    return out;
}

// 128 x 64 cells of 4 x 4 pixels, one colour, drawn row by row.
std::vector<opt::PassItem> merge_grid() {
    std::vector<opt::PassItem> items;
    for (int row = 0; row < 64; ++row) {
        for (int col = 0; col < 128; ++col) {
            opt::PassItem cell = item(col * 4, row * 4, col * 4 + 4, row * 4 + 4, items.size());
            cell.mergeable = true;
            cell.occluder = true;
            cell.merge_key = std::uint64_t{0xF800} << 32 | 255;
            items.push_back(cell);
        }
    }
    return items;
}

std::vector<opt::PassItem> nested_covers() {
    std::vector<opt::PassItem> items;
    for (int i = 0; i < static_cast<int>(opt::kPassLimit); ++i) {
        opt::PassItem cover = item(-8192 + i, -8192 + i, 8192 - i, 8192 - i, items.size());
        cover.occluder = true;
        items.push_back(cover);
    }
    return items;
}

void run_passes(benchmark::State& state, const std::vector<opt::PassItem>& input) {
    for (auto _ : state) {
        std::vector<opt::PassItem> items = input;
        const opt::RemappedPasses result = opt::run_passes_with_remap(items, opt::PassSwitches{});
        benchmark::DoNotOptimize(result.stats.rects_merged);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_PassesMergeGrid(benchmark::State& state) { run_passes(state, merge_grid()); }
BENCHMARK(BM_PassesMergeGrid)->Unit(benchmark::kMillisecond);

void BM_PassesNestedCovers(benchmark::State& state) { run_passes(state, nested_covers()); }
BENCHMARK(BM_PassesNestedCovers)->Unit(benchmark::kMillisecond);

// Mixed boxes spread over the screen, a tenth of them in moving groups.
void BM_AutoTileSize(benchmark::State& state) {
    constexpr std::size_t kCommands = 10000;
    std::vector<ir::DrawCommand> commands;
    std::vector<std::uint16_t> command_groups;
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % n);
    };
    for (std::size_t i = 0; i < kCommands; ++i) {
        ir::FillRect fill;
        const int x = next(480);
        const int y = next(320);
        fill.box = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    static_cast<std::int16_t>(x + 1 + next(120)), static_cast<std::int16_t>(y + 1 + next(80))};
        fill.opacity = 255;
        commands.push_back({fill});
        command_groups.push_back(i % 10 == 0 ? static_cast<std::uint16_t>(i % 3) : ir::kNone16);
    }
    std::vector<ir::TransformGroup> groups(3);
    groups[0].flags = 1;
    groups[1].viewport_x2 = 200;
    groups[1].viewport_y2 = 100;
    groups[2].parent_group = 1;
    const qenc::format::FormatSpec spec = qenc::format::FormatSpec::load_builtin();
    const qenc::scene::TileSettings settings{480, 320, 0, 0, 0, 16};
    for (auto _ : state) {
        const auto tiles = qenc::scene::prepare_tile_index({commands, 0, command_groups, groups}, settings,
                                                           spec.family(qenc::format::kFamilyQsb));
        benchmark::DoNotOptimize(tiles.summary);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCommands));
}
BENCHMARK(BM_AutoTileSize)->Unit(benchmark::kMillisecond);

}  // namespace
