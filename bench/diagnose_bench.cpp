// `qenc diagnose` over 20 scenes of 50 objects each (rectangles, labels in
// one font, buttons, images drawn from eight shared PNG files), from empty
// process caches: the first scene encodes the images and packs the font,
// the other nineteen find them in the caches.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "font/manager.hpp"
#include "image/encode_cache.hpp"
#include "main/diagnose_cmd.hpp"
#include "png_file.hpp"
#include "profile/profile.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kScenes = 20;
constexpr int kImages = 8;

// The scene files and their images, written once and removed when the process ends.
struct ScenesFolder {
    fs::path dir;
    std::vector<fs::path> scenes;
    bool ok = true;

    ScenesFolder() {
        // The process id keeps two runs at once out of each other's folder.
        dir = fs::temp_directory_path() / ("qenc-diagnose-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // A failure is only noted here; BM_Diagnose20Scenes looks at `ok` before its loop.
        ok = qenc::bench::write_pattern_pngs(dir, kImages, 64);
        for (int s = 0; s < kScenes; ++s) {
            std::string objects;
            // Puts the comma before each object but the first, since JSON allows none after the
            // last.
            const auto add = [&](const std::string& object) {
                if (!objects.empty()) objects += ",\n";
                objects += object;
            };
            // Ten rectangles to a row: number 13 sits at x = 138, y = 26. The colour bytes fit two
            // hex digits, i * 12 reaching 228 and s * 10 reaching 190; number 13 of scene 2 is
            // #9C4014.
            for (int i = 0; i < 20; ++i) {
                add(fmt::format(
                    R"({{"type": "rect", "parent": -1, "x": {}, "y": {}, "w": 40, "h": 20, "bg_color": "#{:02X}40{:02X}"}})",
                    (i % 10) * 46, (i / 10) * 26, i * 12, s * 10));
            }
            // Four labels to a row, number 13 at x = 110, y = 126. The scene number is in the
            // text, so labels differ from scene to scene.
            for (int i = 0; i < 14; ++i) {
                add(fmt::format(R"({{"type": "label", "name": "label{}", "x": {}, "y": {}, "w": 100, "h": 18,
                     "text": "Scene {} label {}", "fg_color": "#FFFFFF"}})",
                                i, (i % 4) * 110, 60 + (i / 4) * 22, s, i));
            }
            for (int i = 0; i < 8; ++i) {
                add(fmt::format(R"({{"type": "button", "name": "button{}", "x": {}, "y": 160, "w": 50, "h": 24,
                     "bg_color": "#2060A0", "callback": "pressed{}"}})",
                                i, i * 56, i));
            }
            // Each scene shows all eight images, starting one further on: scene 3 runs from pic3
            // to pic7, then pic0 to pic2. The first scene therefore already needs every file.
            for (int i = 0; i < 8; ++i) {
                add(fmt::format(R"({{"type": "image", "parent": -1, "x": {}, "y": 200, "w": 32, "h": 32,
                     "image": "pic{}.png", "fit": "contain"}})",
                                i * 40, (i + s) % kImages));
            }
            const fs::path scene = dir / fmt::format("scene{:02}.json", s);
            // The temporary stream closes at the end of this statement, so the file is written out
            // before the benchmark reads it.
            std::ofstream(scene) << fmt::format(
                R"({{"screen": "bench{}", "w": 480, "h": 320, "font": "{}", "default_font_size": 14,
                "objects": [{}]}})",
                s, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", objects);
            scenes.push_back(scene);
        }
    }
    ~ScenesFolder() {
        // The error_code overload keeps a filesystem error from being thrown out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Argument 0: lint and build; 1: with the layout advice of both switches.
void BM_Diagnose20Scenes(benchmark::State& state) {
    // Static, so both arguments use one set of files.
    static const ScenesFolder folder;
    if (!folder.ok) {
        state.SkipWithError("could not write the images");
        return;
    }
    const qenc::profile::Profile profile = qenc::profile::Profile::default_host(qenc::profile::PixelFormat::Rgb565);
    const bool advice = state.range(0) != 0;
    const qenc::cli::DiagnoseContext context{folder.scenes, profile, qenc::lower::SlotLimits{}, std::nullopt,
                                             qenc::project::LayoutChecks{advice, advice}};
    for (auto _ : state) {
        // Emptied in every round, inside the timing; otherwise later rounds would find the images
        // and the font already cached.
        qenc::image::ENCODE_CACHE.clear();
        qenc::font::clear_font_pack_cache();
        // Read after the clear, so the difference counts this round's misses whether or not
        // clearing resets the counter.
        const std::uint64_t encodes_before = qenc::image::ENCODE_CACHE.misses();
        const auto found = qenc::cli::diagnose_scenes(context);
        // The projection compares severities alone: the first error ends the benchmark, while
        // milder findings are accepted.
        const auto error = std::ranges::find(found, qenc::diagnostics::Severity::Error,
                                             &qenc::diagnostics::Diagnostic::severity);
        if (error != found.end()) {
            state.SkipWithError(error->message.c_str());
            return;
        }
        // Each image is encoded once for all twenty scenes.
        if (qenc::image::ENCODE_CACHE.misses() - encodes_before != kImages) {
            state.SkipWithError("an image was encoded again for a later scene");
            return;
        }
        benchmark::DoNotOptimize(found.data());
    }
    // Twenty scenes a round, divided by the measured time.
    state.counters["scenes"] = benchmark::Counter(kScenes * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Diagnose20Scenes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
