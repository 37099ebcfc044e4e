// A build-time glass pane: a 512 x 512 glass over a 2048 x 2048 PNG
// backdrop at blur 32 (decode, fit, blur of the part under the glass, tint,
// corners, bands stored). Besides the time it reports the process's peak
// resident set (getrusage maxrss) and its growth over the figure before the
// first run, in multiples of the backdrop's RGBA size; run it alone
// (--benchmark_filter=Glass) for a growth figure not hidden by earlier
// benchmarks' peaks.

#include <benchmark/benchmark.h>

#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/spec.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/resources.hpp"
#include "widgets/glass/glass.hpp"

namespace {

namespace fs = std::filesystem;
using qenc::json::Value;

constexpr std::uint32_t kBackdrop = 2048;
constexpr std::int64_t kGlass = 512;

// A smooth two-axis gradient, written a row at a time so that the whole
// picture never sits in memory before the measured runs.
bool write_backdrop(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kBackdrop, kBackdrop, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(std::size_t{kBackdrop} * 3);
    for (std::uint32_t y = 0; y < kBackdrop; ++y) {
        for (std::uint32_t x = 0; x < kBackdrop; ++x) {
            row[x * 3] = static_cast<std::uint8_t>(x / 8);
            row[x * 3 + 1] = static_cast<std::uint8_t>(y / 8);
            row[x * 3 + 2] = static_cast<std::uint8_t>((x + y) / 16);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// The backdrop file and the scene naming it; the folder goes when the process ends.
struct GlassScene {
    fs::path dir;
    Value scene = Value::object();
    std::vector<Value> objects;
    bool ok = false;

    GlassScene() {
        dir = fs::temp_directory_path() / ("qenc-glass-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ok = write_backdrop(dir / "backdrop.png");
        objects.push_back(Value{{"type", "image"},
                                {"name", "bg"},
                                {"x", 0},
                                {"y", 0},
                                {"w", kBackdrop},
                                {"h", kBackdrop},
                                {"image", "backdrop.png"}});
        objects.push_back(Value{{"type", "glass"},
                                {"backdrop", "bg"},
                                {"x", 700},
                                {"y", 900},
                                {"w", kGlass},
                                {"h", kGlass},
                                {"blur", 32}});
    }
    ~GlassScene() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_GlassOverLargeBackdrop(benchmark::State& state) {
    static const GlassScene glass;
    if (!glass.ok) return state.SkipWithError("cannot write the backdrop");
    static const qenc::format::FormatSpec spec = qenc::format::FormatSpec::load_builtin();
    const auto& family = spec.family(qenc::format::kFamilyQsb);
    const auto image_kind = static_cast<std::uint8_t>(*family.enum_value("resource_kind", "image"));
    const qenc::helpers::SceneFile file = glass.dir / "scene.json";
    // Taken on the first call: the benchmark library calls this function
    // more than once, and the peak of an earlier call stays.
    static const long before = max_rss_kib();
    for (auto _ : state) {
        auto ctx = qenc::context::DynamicLowerContext::create(family, 0);
        qenc::context::ResourceContext resources({}, 0, image_kind, 4, qenc::image::AutoCodecConfig{}, 1);
        std::vector<qenc::scene::ir::DrawCommand> commands;
        qenc::helpers::PositionMemo positions(glass.objects.size());
        qenc::helpers::Diagnostics diagnostics;
        qenc::widgets::WidgetLowerContext input{
            glass.scene, glass.objects[1], "glass",     spec, commands, *ctx, resources,
            glass.objects, positions,      diagnostics, 1,    file,     0};
        qenc::glass::lower_glass(input);
        if (!diagnostics.empty() || commands.size() != 3) {
            return state.SkipWithError(diagnostics.empty() ? "unexpected bands" : diagnostics[0].message.c_str());
        }
        benchmark::DoNotOptimize(resources.images().data());
    }
    const long peak = max_rss_kib();
    const double backdrop_kib = static_cast<double>(kBackdrop) * kBackdrop * 4 / 1024.0;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["peak_growth_x_backdrop"] = static_cast<double>(peak - before) / backdrop_kib;
}
BENCHMARK(BM_GlassOverLargeBackdrop)->Unit(benchmark::kMillisecond);

}  // namespace
