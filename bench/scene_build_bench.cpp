// A whole scene build from cold caches: 50 objects (rectangles, labels in
// one font, buttons, eight small PNG images written by the benchmark), the
// image encode cache and the font-pack cache emptied before each build.

#include <benchmark/benchmark.h>

#include "font/manager.hpp"
#include "image/encode_cache.hpp"
#include "profile/profile.hpp"
#include "scene/mod/build.hpp"
#include "scene_folder.hpp"

namespace {

void BM_SceneBuildCold50(benchmark::State& state) {
    static const qenc::bench::SceneFolder folder("scene-build-bench", 50);
    if (!folder.ok) {
        state.SkipWithError("could not write the images");
        return;
    }
    const qenc::profile::Profile profile = qenc::profile::Profile::default_host(qenc::profile::PixelFormat::Rgb565);
    const qenc::scene::BuildOptions options;
    for (auto _ : state) {
        qenc::image::ENCODE_CACHE.clear();
        qenc::font::clear_font_pack_cache();
        auto built = qenc::scene::build_scene_text_with_opts(folder.text, folder.dir / "scene.json", profile, options);
        if (!built) {
            state.SkipWithError("the scene did not build");
            return;
        }
        benchmark::DoNotOptimize(built->qsb.data());
    }
}
BENCHMARK(BM_SceneBuildCold50)->Unit(benchmark::kMillisecond);

}  // namespace
