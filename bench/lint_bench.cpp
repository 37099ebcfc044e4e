// The scene lint over a generated scene of 5,000 objects (about 1 MiB,
// pretty-printed with multi-byte text) in which every fifth object carries
// one fault, so that about 1,000 diagnostics are located in the text: the
// range scans of the objects' keys and events are the cost to watch.
// Reported as bytes of scene text per second.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "lint/lint.hpp"

namespace {

constexpr std::size_t kObjects = 5000;

// Object `i`, about 200 bytes; its kind cycles every five objects, and the
// first of each five carries a fault of that kind.
void append_object(std::string& text, std::size_t i) {
    const std::size_t x = (i * 7) % 400;
    const std::size_t y = (i * 13) % 300;
    const bool faulty = i % 5 == 0;
    switch ((i / 5) % 5) {
    case 0:
        text += fmt::format(
            "    {{\"type\": \"label\", \"name\": \"l{}\", \"parent\": -1, \"hidden\": false, \"opacity\": 250,\n     \"x\": {}, \"y\": {}, \"w\": 120, \"h\": 24,\n"
            "     \"text\": \"Gr\xC3\xBC\xC3\x9F\xC3\xA9 \xE2\x9C\x93 {}\", \"fg_color\": \"#ffffff\", {}}}",
            i, x, y, i, faulty ? "\"txt\": 1" : "\"padding\": 1");
        break;
    case 1:
        text += fmt::format(
            "    {{\"type\": \"button\", \"name\": \"b{}\", \"parent\": -1, \"hidden\": false, \"opacity\": 250,\n     \"x\": {}, \"y\": {}, \"w\": 120, \"h\": 40,\n"
            "     \"text\": \"Ok \xE2\x86\x92\", \"bg_color\": \"#223344\",\n"
            "     \"events\": [{{\"event\": \"click\", \"action\": \"goto\", \"arg\": {}}}]}}",
            i, x, y, faulty ? 70000 : 1);
        break;
    case 2:
        text += fmt::format(
            "    {{\"type\": \"slider\", \"name\": \"s{}\", \"parent\": -1, \"hidden\": false, \"opacity\": 250,\n     \"x\": {}, \"y\": {}, \"w\": {}, \"h\": 30,\n"
            "     \"min\": 0, \"max\": 100, \"value\": 50, \"bg_color\": \"#101010\", \"fg_color\": \"#e0e0e0\"}}",
            i, x, y, faulty ? 20 : 200);
        break;
    case 3:
        text += fmt::format(
            "    {{\"type\": \"shape\", \"name\": \"r{}\", \"parent\": -1, \"hidden\": false, \"opacity\": 250,\n     \"x\": {}, \"y\": {}, \"w\": 40, \"h\": 40,\n"
            "     \"shape\": \"round_rect\", \"radius\": 6, \"bg_color\": {}}}",
            i, x, y, faulty ? "\"#12345\"" : "\"#123456\"");
        break;
    default:
        text += fmt::format(
            "    {{\"type\": \"list\", \"name\": \"n{}\", \"parent\": -1, \"hidden\": false, \"opacity\": 250,\n     \"x\": {}, \"y\": {}, \"w\": 160, \"h\": 120,\n"
            "     \"items\": [\"\xC3\xA9t\xC3\xA9\", \"hiver\", \"printemps\"], \"selected\": {}}}",
            i, x, y, faulty ? 3 : 1);
        break;
    }
}

std::string make_scene() {
    std::string text = "{\n  \"screen\": \"m\xC3\xA9nu\",\n  \"w\": 480,\n  \"h\": 320,\n  \"objects\": [\n";
    for (std::size_t i = 0; i < kObjects; ++i) {
        if (i > 0) text += ",\n";
        append_object(text, i);
    }
    text += "\n  ]\n}\n";
    return text;
}

void BM_DiagnoseSceneText(benchmark::State& state) {
    const std::string text = make_scene();
    std::size_t reported = 0;
    bool located = true;
    for (auto _ : state) {
        const auto list = qenc::project::diagnose_scene_text(text, std::nullopt);
        reported = list.size();
        located = !list.empty() && list.front().range && list.back().range;
        benchmark::DoNotOptimize(list.data());
    }
    if (!located) state.SkipWithError("the diagnostics were not located");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["diagnostics"] = static_cast<double>(reported);
    state.counters["text_MiB"] = static_cast<double>(text.size()) / static_cast<double>(std::size_t{1} << 20);
}
BENCHMARK(BM_DiagnoseSceneText)->Unit(benchmark::kMillisecond);

}  // namespace
