/*
 * Measures how fast the JSON reader and writer handle one generated document, and how long
 * formatting a single double takes. The tree is built on first use and kept for the whole process,
 * and its compact and pretty texts are each derived from it once, so both parse benchmarks read
 * the same content and differ only in layout. The write benchmarks run the other way, from the
 * shared tree into a string they reuse. Building these inputs happens before the timed loops, and
 * all but the double benchmark report bytes per second.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace {

using qenc::json::Value;

// A scene-like document of about 1 MB: a screen and a few thousand widgets
// with texts, integers, floats, nested point lists and style blocks.
Value make_scene() {
    Value scene = Value::object();
    scene["screen"] = {{"w", 480}, {"h", 320}, {"name", "main"}, {"background", "#101820"}};
    Value objects = Value::array();
    for (int i = 0; i < 3000; ++i) {
        Value w = Value::object();
        w["id"] = fmt::format("widget_{}", i);
        w["type"] = i % 3 == 0 ? "label" : (i % 3 == 1 ? "button" : "image");
        w["x"] = (i * 37) % 480;
        w["y"] = (i * 53) % 320;
        w["w"] = 40 + i % 100;
        w["h"] = 20 + i % 50;
        // Steps by hundredths from 0.5 to 0.99, so many of these doubles have no exact binary
        // form, whereas the angles below are exact multiples of 1.5.
        w["opacity"] = 0.5 + (i % 50) / 100.0;
        w["angle"] = (i % 360) * 1.5;
        // The quotes and the newline force escapes in the output, and the two- and three-byte
        // UTF-8 sequences take the text beyond plain ASCII.
        w["text"] = fmt::format("Hello \"world\" {} \xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n", i);
        w["visible"] = i % 7 != 0;
        Value points = Value::array();
        // Each point mixes signs and number kinds: i = 2, k = 1 gives [3, -6, 0.25].
        for (int k = 0; k < 4; ++k) points.push_back(Value::array({i + k, -(i + k) * 2, k * 0.25}));
        w["points"] = std::move(points);
        w["style"] = {{"color", "#ff8800"},
                      {"border", {{"width", 2}, {"radius", 4.5}, {"color", "#000000"}}},
                      {"font", {{"family", "Inter"}, {"size", 14}, {"weight", 600}}},
                      {"padding", Value::array({4, 8, 4, 8})}};
        w["events"] = Value::array({{{"on", "click"}, {"action", "navigate"}, {"target", fmt::format("s{}", i % 9)}}});
        objects.push_back(std::move(w));
    }
    scene["objects"] = std::move(objects);
    return scene;
}

const Value& scene() {
    static const Value s = make_scene();
    return s;
}

const std::string& scene_compact() {
    static const std::string s = qenc::json::to_compact(scene());
    return s;
}

const std::string& scene_pretty() {
    static const std::string s = qenc::json::to_pretty(scene());
    return s;
}

void BM_JsonParseCompact(benchmark::State& state) {
    const std::string& text = scene_compact();
    for (auto _ : state) {
        auto v = qenc::json::parse(text);
        if (!v) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
        // Freeing the tree is the value type's cost, not the reader's.
        state.PauseTiming();
        // The tree must go while the clock is stopped; left to the end of the scope, it would be
        // destroyed after ResumeTiming and be counted.
        v = Value();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseCompact)->Unit(benchmark::kMillisecond);

void BM_JsonParsePretty(benchmark::State& state) {
    const std::string& text = scene_pretty();
    for (auto _ : state) {
        auto v = qenc::json::parse(text);
        if (!v) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
        // Freeing the tree is the value type's cost, not the reader's.
        state.PauseTiming();
        v = Value();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParsePretty)->Unit(benchmark::kMillisecond);

void BM_JsonWriteCompact(benchmark::State& state) {
    const Value& v = scene();
    std::size_t bytes = 0;
    std::string out;  // reused, as a caller writing many documents would
    for (auto _ : state) {
        out.clear();
        qenc::json::write_compact(out, v);
        // Every pass writes the same tree, so the size from the last pass stands for all of them
        // in the total below.
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsonWriteCompact)->Unit(benchmark::kMillisecond);

void BM_JsonWritePretty(benchmark::State& state) {
    const Value& v = scene();
    std::size_t bytes = 0;
    std::string out;  // reused, as a caller writing many documents would
    for (auto _ : state) {
        out.clear();
        qenc::json::write_pretty(out, v);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsonWritePretty)->Unit(benchmark::kMillisecond);

void BM_JsonFormatDouble(benchmark::State& state) {
    double d = 0.1;
    std::string out;
    for (auto _ : state) {
        out.clear();
        qenc::json::write_double(out, d);
        // Changes the value on each pass, so that one easy number is not formatted over and over:
        // 0.1, 0.138, 0.19006 and so on. The reset below 1e20 comes after roughly 150 steps and
        // keeps d from growing to infinity.
        d = d * 1.37 + 1e-3;
        if (d > 1e20) d = 0.1;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_JsonFormatDouble);

}  // namespace
