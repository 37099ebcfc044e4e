// `qenc build` through its command driver, in process, from cold caches:
// the scene read from disk, every output file written into a temporary
// folder, the image encode and font-pack caches emptied before each run.
// Object counts 50, 500 and 5000; each also reports the peak resident growth
// of one cold run, measured before the timed runs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "font/manager.hpp"
#include "image/encode_cache.hpp"
#include "main/build_cmd.hpp"
#include "main/target.hpp"
#include "scene_folder.hpp"
#include "support/peak_memory_probe.hpp"

namespace {

// Standard output goes to /dev/null while the driver prints its usage line.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

bool build_cold(const qenc::cli::Commands::Build& args, const qenc::profile::Profile& profile) {
    qenc::image::ENCODE_CACHE.clear();
    qenc::font::clear_font_pack_cache();
    const QuietStdout quiet;
    return qenc::cli::build_scene_command(args, profile).has_value();
}

void BM_BuildCommandCold(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const qenc::bench::SceneFolder folder("build-command-bench", count);
    const auto scene = folder.dir / "scene.json";
    std::ofstream(scene, std::ios::binary) << folder.text;
    auto profile = qenc::cli::resolve_target_profile({});
    if (!folder.ok || !profile) {
        state.SkipWithError("could not prepare the scene folder");
        return;
    }
    qenc::cli::Commands::Build args;
    args.scene = scene;
    args.output = folder.dir / "out";

    bool built = true;
    const auto peak = qenc::test::peak_growth_kib([&] { built = build_cold(args, *profile); });
    if (!built) {
        state.SkipWithError("the scene did not build");
        return;
    }
    for (auto _ : state) {
        if (!build_cold(args, *profile)) {
            state.SkipWithError("the scene did not build");
            return;
        }
    }
    if (peak && !qenc::test::kPeakMemoryUnreliable) state.counters["peak_growth_MiB"] = static_cast<double>(*peak) / 1024;
}
BENCHMARK(BM_BuildCommandCold)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
