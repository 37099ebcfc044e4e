// A whole scene build from cold caches: 50 objects (rectangles, labels in
// one font, buttons, eight small PNG images written by the benchmark), the
// image encode cache and the font-pack cache emptied before each build.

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
#include "scene/mod/build.hpp"

namespace {

namespace fs = std::filesystem;

// The scene folder, written once and removed when the process ends.
struct SceneFolder {
    fs::path dir;
    std::string text;
    bool ok = true;

    SceneFolder() {
        dir = fs::temp_directory_path() / ("qenc-scene-build-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::vector<std::uint8_t> pixels(32 * 32 * 4);
        for (int k = 0; k < 8; ++k) {
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                const std::size_t p = i / 4;
                pixels[i] = static_cast<std::uint8_t>(p * (k + 1));
                pixels[i + 1] = static_cast<std::uint8_t>(p / 32 * 8);
                pixels[i + 2] = static_cast<std::uint8_t>(40 * k);
                pixels[i + 3] = 255;
            }
            ok = ok && qenc::bench::write_png(dir / fmt::format("pic{}.png", k), 32, 32, pixels);
        }
        std::string objects;
        const auto add = [&](const std::string& object) {
            if (!objects.empty()) objects += ",\n";
            objects += object;
        };
        for (int i = 0; i < 20; ++i) {
            add(fmt::format(R"({{"type": "rect", "x": {}, "y": {}, "w": 40, "h": 20, "bg_color": "#{:02X}4080"}})",
                            (i % 10) * 46, (i / 10) * 26, i * 12));
        }
        for (int i = 0; i < 14; ++i) {
            add(fmt::format(R"({{"type": "label", "name": "label{}", "x": {}, "y": {}, "w": 100, "h": 18,
                 "text": "Label {}", "fg_color": "#FFFFFF"}})",
                            i, (i % 4) * 110, 60 + (i / 4) * 22, i));
        }
        for (int i = 0; i < 8; ++i) {
            add(fmt::format(R"({{"type": "button", "name": "button{}", "x": {}, "y": 160, "w": 50, "h": 24,
                 "bg_color": "#2060A0", "callback": "pressed{}"}})",
                            i, i * 56, i));
        }
        for (int i = 0; i < 8; ++i) {
            add(fmt::format(R"({{"type": "image", "x": {}, "y": 200, "w": 32, "h": 32, "image": "pic{}.png"}})",
                            i * 40, i));
        }
        text = fmt::format(R"({{"screen": "bench", "w": 480, "h": 320, "font": "{}", "default_font_size": 14,
            "objects": [{}]}})",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", objects);
    }
    ~SceneFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_SceneBuildCold50(benchmark::State& state) {
    static const SceneFolder folder;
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
