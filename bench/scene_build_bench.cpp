// A whole scene build from cold caches: 50 or 5,000 objects (rectangles,
// labels in one font, buttons, images cycling through eight small PNG images
// written by the benchmark), the image encode cache and the font-pack cache
// emptied before each build. The counter is the paths one build asks the
// file system to resolve.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/path_resolver.hpp"
#include "font/manager.hpp"
#include "image/encode_cache.hpp"
#include "profile/profile.hpp"
#include "scene/mod/build.hpp"
#include "scene_folder.hpp"

namespace {

void cold_builds(benchmark::State& state, const qenc::bench::SceneFolder& folder) {
    if (!folder.ok) {
        state.SkipWithError("could not write the images");
        return;
    }
    const qenc::profile::Profile profile = qenc::profile::Profile::default_host(qenc::profile::PixelFormat::Rgb565);
    const qenc::scene::BuildOptions options;
    std::uint64_t resolutions = 0;
    for (auto _ : state) {
        qenc::image::ENCODE_CACHE.clear();
        qenc::font::clear_font_pack_cache();
        const std::uint64_t before = qenc::files::path_resolutions();
        auto built = qenc::scene::build_scene_text_with_opts(folder.text, folder.dir / "scene.json", profile, options);
        resolutions = qenc::files::path_resolutions() - before;
        if (!built) {
            state.SkipWithError("the scene did not build");
            return;
        }
        benchmark::DoNotOptimize(built->qsb.data());
    }
    state.counters["path_resolutions"] = static_cast<double>(resolutions);
}

void BM_SceneBuildCold50(benchmark::State& state) {
    static const qenc::bench::SceneFolder folder("scene-build-bench", 50);
    cold_builds(state, folder);
}
BENCHMARK(BM_SceneBuildCold50)->Unit(benchmark::kMillisecond);

void BM_SceneBuildCold5000(benchmark::State& state) {
    static const qenc::bench::SceneFolder folder("scene-build-bench", 5000);
    cold_builds(state, folder);
}
BENCHMARK(BM_SceneBuildCold5000)->Unit(benchmark::kMillisecond);

}  // namespace
