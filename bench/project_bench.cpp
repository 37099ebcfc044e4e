// Source ranges of a lint's diagnostics on a generated scene text of about
// 1 MiB (pretty-printed, CR LF line ends, multi-byte names, events): the
// final pass locating 2,000 diagnostics, against the single lookups that
// rescan the text from its root brace for each. Reported as diagnostics per
// second.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "diagnostics/diagnostics.hpp"
#include "project/source_ranges.hpp"

namespace {

using qenc::diagnostics::Diagnostic;

constexpr std::size_t kTextBytes = std::size_t{1} << 20;
constexpr std::size_t kDiagnostics = 2000;

struct Scene {
    std::string text;
    std::uint32_t objects = 0;
};

Scene make_scene() {
    Scene scene;
    scene.text = "{\r\n  \"screen\": \"m\xC3\xA9nu\",\r\n  \"w\": 480,\r\n  \"h\": 320,\r\n  \"objects\": [\r\n";
    while (scene.text.size() < kTextBytes) {
        const std::uint32_t i = scene.objects++;
        if (i > 0) scene.text += ",\r\n";
        scene.text += fmt::format(
            "    {{\r\n"
            "      \"type\": \"button\",\r\n"
            "      \"name\": \"b\xC3\xBCtton_{}\",\r\n"
            "      \"parent\": {},\r\n"
            "      \"x\": {}, \"y\": {}, \"w\": 120, \"h\": 40,\r\n"
            "      \"text\": \"\xE2\x9C\x93 Grh\xC3\xBC\xC3\x9F {} \\\"ok\\\"\",\r\n"
            "      \"bg_color\": \"#223344\", \"fg_color\": \"#ffffff\", \"margin_left\": 4,\r\n"
            "      \"events\": [\r\n"
            "        {{\"event\": \"click\", \"action\": \"value\", \"value\": {}}},\r\n"
            "        {{\"event\": \"long_press\", \"action\": \"goto\", \"scene\": {}}}\r\n"
            "      ]\r\n"
            "    }}",
            i, i == 0 ? -1 : 0, (i * 7) % 480, (i * 13) % 320, i, i % 100, i % 4);
    }
    scene.text += "\r\n  ]\r\n}\r\n";
    return scene;
}

// Spread over the whole array: value ranges, key ranges, event keys and
// keys the objects lack.
std::vector<Diagnostic> make_diagnostics(std::uint32_t objects) {
    std::vector<Diagnostic> list;
    list.reserve(kDiagnostics);
    for (std::size_t k = 0; k < kDiagnostics; ++k) {
        const auto i = static_cast<std::uint32_t>((k * 7919) % objects);
        switch (k % 4) {
        case 0:
            list.push_back(Diagnostic::error("QENC-RS-SCHEMA-FIELD", "m")
                               .at_path(fmt::format("$.objects[{}].bg_color", i))
                               .at_object(i, "bg_color"));
            break;
        case 1:
            list.push_back(Diagnostic::error("QENC-RS-OBJECT-X-TYPE", "m")
                               .at_path(fmt::format("$.objects[{}].x", i))
                               .at_object(i, "x"));
            break;
        case 2:
            list.push_back(Diagnostic::error("QENC-RS-ACTION-ARG", "m")
                               .at_path(fmt::format("$.objects[{}].events[0].value", i))
                               .at_object(i, "events"));
            break;
        default:
            list.push_back(Diagnostic::error("QENC-RS-MISSING-OBJECT-FONT", "m")
                               .at_path(fmt::format("$.objects[{}].font", i))
                               .at_object(i, "font"));
            break;
        }
    }
    return list;
}

void report(benchmark::State& state, std::size_t per_iteration, std::size_t text_bytes) {
    state.counters["diagnostics"] = benchmark::Counter(
        static_cast<double>(per_iteration) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["text_MiB"] = static_cast<double>(text_bytes) / static_cast<double>(std::size_t{1} << 20);
}

void BM_LocateDiagnosticRange(benchmark::State& state) {
    const Scene scene = make_scene();
    std::vector<Diagnostic> list = make_diagnostics(scene.objects);
    for (auto _ : state) {
        // Every pass recomputes each range from the text, so the list can be reused.
        qenc::project::locate_diagnostic_range(scene.text, list);
        benchmark::DoNotOptimize(list.data());
    }
    if (!list[0].range) state.SkipWithError("the first diagnostic was not located");
    report(state, list.size(), scene.text.size());
}
BENCHMARK(BM_LocateDiagnosticRange)->Unit(benchmark::kMillisecond);

// The same ranges one lookup at a time, each rescanning from the root: what
// the final pass would cost without its element index and position sweep.
void BM_JsonPathSpanPerDiagnostic(benchmark::State& state) {
    const Scene scene = make_scene();
    const std::vector<Diagnostic> list = make_diagnostics(scene.objects);
    for (auto _ : state) {
        for (const Diagnostic& d : list) {
            benchmark::DoNotOptimize(qenc::project::json_path_span(scene.text, *d.object_index, *d.property));
        }
    }
    report(state, list.size(), scene.text.size());
}
BENCHMARK(BM_JsonPathSpanPerDiagnostic)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
