// A linked compile of 20 scenes from cold caches: the scenes share four PNG
// images (each drawn at one size) and labels in one font at two sizes, so
// the whole run should encode each image once and build each font pack
// once. Besides the time per scene it reports the misses of the image
// encode cache and of the font-pack cache per run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "font/manager.hpp"
#include "image/encode_cache.hpp"
#include "png_file.hpp"
#include "profile/profile.hpp"
#include "scene/link/link.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kScenes = 20;

// The project folder, written once and removed when the process ends.
struct Project {
    fs::path dir;
    std::vector<fs::path> scenes;
    // Gathers the result of every write. The constructor does not throw on a failed write, so a
    // user must test this before relying on the files.
    bool ok = true;

    Project() {
        // The process id keeps two runs at the same time from writing into, or removing, each
        // other's folder.
        dir = fs::temp_directory_path() / ("qenc-link-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::vector<std::uint8_t> pixels(32 * 32 * 4);
        for (int k = 0; k < 4; ++k) {
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                const std::size_t p = i / 4;
                // The cast keeps the low eight bits: for k = 0 and p = 100 the product 300 becomes
                // 44. As k enters both this factor and the third channel, the four pictures differ
                // in content and cannot pass for one image.
                pixels[i] = static_cast<std::uint8_t>(p * (k + 3));
                pixels[i + 1] = static_cast<std::uint8_t>(p / 32 * 8);
                pixels[i + 2] = static_cast<std::uint8_t>(60 * k);
                pixels[i + 3] = 255;
            }
            ok = ok && qenc::bench::write_png(dir / fmt::format("pic{}.png", k), 32, 32, pixels);
        }
        for (int s = 0; s < kScenes; ++s) {
            std::string objects;
            for (int i = 0; i < 4; ++i) {
                // Scene 1 takes pic1, pic2, pic3 and pic0: every scene uses all four pictures,
                // only in a different order. The trailing comma is valid because the button
                // appended last always follows.
                objects += fmt::format(R"({{"type": "image", "x": {}, "y": 10, "w": 32, "h": 32, "image": "pic{}.png"}},)",
                                       10 + i * 40, (s + i) % 4);
            }
            for (int i = 0; i < 6; ++i) {
                // Even rows use size 14 and odd rows size 20, so each scene needs both sizes,
                // while the text differs in every row of every scene.
                objects += fmt::format(R"({{"type": "label", "x": 10, "y": {}, "w": 200, "h": 24, "text": "Scene {} row {}",
                    "font_size": {}, "fg_color": "#FFFFFF"}},)",
                                       60 + i * 30, s, i, i % 2 == 0 ? 14 : 20);
            }
            objects += fmt::format(R"({{"type": "button", "name": "next", "x": 300, "y": 200, "w": 80, "h": 30,
                "bg_color": "#2060A0", "events": [{{"event": "click", "action": "goto", "scene": {}}}]}})",
                                   (s + 1) % kScenes);
            const fs::path path = dir / fmt::format("scene{}.json", s);
            const std::string text =
                fmt::format(R"({{"screen": "scene{}", "w": 480, "h": 320, "font": "{}", "default_font_size": 14,
                    "objects": [{}]}})",
                            s, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", objects);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            // Once ok is false the write is skipped through short-circuiting, though the file has
            // already been opened and is still closed below.
            ok = ok && f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
            // fclose stands before ok so that it runs even after a failure. Its result counts too,
            // since buffered data may only reach the disk here.
            if (f != nullptr) ok = std::fclose(f) == 0 && ok;
            scenes.push_back(path);
        }
    }
    ~Project() {
        // The error_code overload reports failure without throwing a filesystem error; an
        // exception leaving a destructor would end the process.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_LinkedCompileCold(benchmark::State& state) {
    // Static because the library may call this function several times, for each argument and while
    // it settles the iteration count; the files are written on the first call only.
    static const Project project;
    if (!project.ok) {
        state.SkipWithError("could not write the project");
        return;
    }
    const auto count = static_cast<std::size_t>(state.range(0));
    // Takes the first count scenes, so an argument must not exceed kScenes or the end iterator
    // would lie outside the vector.
    const std::vector<fs::path> paths(project.scenes.begin(), project.scenes.begin() + static_cast<long>(count));
    const qenc::profile::Profile profile = qenc::profile::Profile::default_host(qenc::profile::PixelFormat::Rgb565);
    // Both totals are read before the loop and subtracted afterwards, so misses from earlier calls
    // of this benchmark do not count.
    const std::uint64_t encodes_before = qenc::image::ENCODE_CACHE.misses();
    const std::uint64_t packs_before = qenc::font::font_pack_cache_misses();
    for (auto _ : state) {
        // Both caches are emptied in every pass, inside the timed part; otherwise all passes after
        // the first could find their images and fonts ready.
        qenc::image::ENCODE_CACHE.clear();
        qenc::font::clear_font_pack_cache();
        auto compiled = qenc::scene::compile_scene_files_with_components_deployable_opts(
            paths, std::nullopt, profile, qenc::scene::PackOptions{});
        if (!compiled) {
            state.SkipWithError("the scenes did not compile");
            return;
        }
        benchmark::DoNotOptimize(compiled->bundle.data());
    }
    // The rate is scenes per second, and kInvert turns it into seconds per scene: 20 scenes in 40
    // ms give 0.002.
    state.counters["scene"] = benchmark::Counter(static_cast<double>(count),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Averaged over the passes. With one encode per picture this stays at 4 for 5 scenes as for
    // 20; a value that grows with the scene count means encodes are no longer shared.
    state.counters["encodes_per_run"] = benchmark::Counter(
        static_cast<double>(qenc::image::ENCODE_CACHE.misses() - encodes_before), benchmark::Counter::kAvgIterations);
    state.counters["pack_builds_per_run"] = benchmark::Counter(
        static_cast<double>(qenc::font::font_pack_cache_misses() - packs_before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LinkedCompileCold)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
