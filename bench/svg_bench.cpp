// SVG compile throughput on 200 real icons (the scalable Adwaita set, in
// path order, skipping the ones the vector compiler refuses): parsing the
// text into a render tree, selecting the canvas and encoding the compiled
// vector payload. The sources are read once up front, so the rate is the
// compiler's, not the disk's; items per second are icons per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/files.hpp"
#include "vector/encode.hpp"
#include "vector/prescan.hpp"
#include "vector/selection.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kIconCount = 200;
const fs::path kIconRoot = "/usr/share/icons/Adwaita/scalable";

struct Icon {
    fs::path path;
    std::string text;
};

// Parses, selects the whole canvas and encodes; false when any step refuses.
bool compile(const Icon& icon) {
    auto tree = qenc::vector::parse_svg_source(icon.path, icon.text);
    if (!tree) return false;
    auto selection = qenc::vector::find_element(icon.path, *tree, std::nullopt);
    if (!selection) return false;
    auto image = qenc::vector::encode_vector_image(icon.path, *tree, std::nullopt, *selection, std::nullopt);
    if (!image) return false;
    benchmark::DoNotOptimize(image->data.data());
    return true;
}

const std::vector<Icon>& icons() {
    static const std::vector<Icon> list = [] {
        std::vector<fs::path> paths;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(kIconRoot, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file() && it->path().extension() == ".svg") paths.push_back(it->path());
        }
        std::sort(paths.begin(), paths.end());
        std::vector<Icon> out;
        for (const fs::path& p : paths) {
            if (out.size() == kIconCount) break;
            auto text = qenc::files::read_text_file(p, qenc::vector::kSvgSourceLimit);
            if (!text) continue;
            Icon icon{p, std::move(*text)};
            if (compile(icon)) out.push_back(std::move(icon));
        }
        return out;
    }();
    return list;
}

void BM_SvgCompileIcons(benchmark::State& state) {
    const auto& set = icons();
    if (set.size() < kIconCount) {
        state.SkipWithError("fewer than 200 compilable icons under /usr/share/icons/Adwaita/scalable");
        return;
    }
    for (auto _ : state) {
        for (const Icon& icon : set) benchmark::DoNotOptimize(compile(icon));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
    state.SetLabel("items/s = icons/s");
}
BENCHMARK(BM_SvgCompileIcons)->Unit(benchmark::kMillisecond);

}  // namespace
