// Absolute positions of every object of a scene through the shared memo,
// and the static visibility flags of every object: one parent chain (the
// first query walks all of it) and a wide tree (every object a child of one
// root), at 10,000 and 100,000 objects. Reported as objects per second,
// which stays flat when the cost is linear; the chain runs on the caller's
// ordinary stack whatever its length.
//
// Spinner frames as the spinner lowering makes them: 24 frames rendered at
// four times a 64-pixel object and each downscaled to 64.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "lowering/helpers/positions.hpp"
#include "lowering/helpers/raster.hpp"
#include "lowering/helpers/visibility.hpp"

namespace {

using qenc::json::Value;
namespace helpers = qenc::helpers;

// Object i's parent is object i + 1, so querying object 0 first resolves the
// whole chain in one walk.
std::vector<Value> make_chain(std::size_t count) {
    std::vector<Value> objects(count);
    for (std::size_t i = 0; i < count; ++i) {
        objects[i] = {{"type", "label"}, {"x", static_cast<std::int64_t>(i % 7)}, {"y", 3}};
        if (i + 1 < count) objects[i]["parent"] = i + 1;
    }
    return objects;
}

std::vector<Value> make_wide_tree(std::size_t count) {
    std::vector<Value> objects(count);
    objects[0] = {{"type", "container"}, {"x", 10}, {"y", 20}};
    for (std::size_t i = 1; i < count; ++i) {
        objects[i] = {{"type", "label"}, {"x", static_cast<std::int64_t>(i % 480)}, {"y", 5}, {"parent", 0}};
    }
    return objects;
}

void resolve_all(benchmark::State& state, const std::vector<Value>& objects) {
    std::int64_t checksum = 0;
    for (auto _ : state) {
        helpers::PositionMemo memo(objects.size());
        std::vector<qenc::diagnostics::Diagnostic> diagnostics;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (const auto position = helpers::absolute_position(objects, i, memo, diagnostics, std::nullopt)) {
                checksum += position->x;
            }
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(objects.size()));
}

void BM_PositionsChain(benchmark::State& state) {
    resolve_all(state, make_chain(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_PositionsChain)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_PositionsWideTree(benchmark::State& state) {
    resolve_all(state, make_wide_tree(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_PositionsWideTree)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SpinnerFramesDownscaled(benchmark::State& state) {
    constexpr std::uint32_t frames = 24, size = 256, target = 64, thickness = 32;
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        const auto rendered = helpers::render_spinner_frames(size, thickness, frames, 0x3366CC, 0x202020, 1);
        if (!rendered) {
            state.SkipWithError(rendered.error().message.c_str());
            return;
        }
        for (const helpers::Rgba8& frame : *rendered) {
            const auto scaled = helpers::downscale_rgba_area(frame, size, size, target, target);
            if (!scaled) {
                state.SkipWithError(scaled.error().message.c_str());
                return;
            }
            checksum += (*scaled)[(target / 2) * 4 + 3];
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_SpinnerFramesDownscaled)->Unit(benchmark::kMillisecond);

// The root is hidden, so every object is computed as hidden through its parent.
void static_flags(benchmark::State& state, std::vector<Value> objects, std::size_t root) {
    objects[root]["hidden"] = true;
    const helpers::VisibilityTargets targets;
    for (auto _ : state) {
        const helpers::StaticVisibility flags = helpers::static_visibility_flags(objects, targets);
        benchmark::DoNotOptimize(flags.statically_hidden.back());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(objects.size()));
}

void BM_StaticVisibilityChain(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    static_flags(state, make_chain(count), count - 1);
}
BENCHMARK(BM_StaticVisibilityChain)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_StaticVisibilityWideTree(benchmark::State& state) {
    static_flags(state, make_wide_tree(static_cast<std::size_t>(state.range(0))), 0);
}
BENCHMARK(BM_StaticVisibilityWideTree)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
