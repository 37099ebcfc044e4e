// Text lowering: the two text fitters over a 2 KB paragraph at 16 px
// (static lines and runtime glyph placement), and 200 labels lowered through
// the widget dispatch the way the lowering driver does it (three in four
// static multi-line text, one in four runtime-bound).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "font/pack.hpp"
#include "font_fixture.hpp"
#include "format/spec.hpp"
#include "json/json.hpp"
#include "scene/context/context.hpp"
#include "scene/context/resources.hpp"
#include "scene/helpers/positions.hpp"
#include "widgets/content/text_lines.hpp"
#include "widgets/mod/lower.hpp"

namespace {

using namespace qenc;

// Times text layout alone and then whole label lowering. The two layout benchmarks share one
// generated paragraph and one font pack, kept in a function-local static. The label benchmark goes
// through a fixed order: generate the scene, request a font for each label's text, build the
// fonts, move them into the resource context, then lower all labels once per iteration. That
// resource context lives across the iterations, while the lowering context and the position memo
// are made anew for each.
constexpr std::uint16_t kFontSize = 16;

// About 2 KB of words of varied length.
std::string paragraph() {
    static const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                         "elit", "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore"};
    std::string text;
    // Steps of 7 through 15 words visit every word before repeating, as 7 and 15 share no factor:
    // lorem, elit, labore, adipiscing and so on. Whole words are added until the size reaches
    // 2048, so the result has 2048 to 2059 bytes.
    for (std::size_t i = 0; text.size() < 2048; ++i) {
        if (!text.empty()) text.push_back(' ');
        text += kWords[(i * 7) % std::size(kWords)];
    }
    return text;
}

const font::FontPack& pack() {
    static const font::FontPack built = [] {
        auto pack = font::build_font_pack_uncached(font::FontKey{bench::kFontPath, kFontSize}, bench::ascii_set(),
                                                   bench::font_bytes());
        // Callers get a plain reference and have no error path, so a failed build ends the
        // process.
        if (!pack) std::abort();
        return std::move(*pack);
    }();
    return built;
}

void BM_LayoutStaticLines(benchmark::State& state) {
    const std::string text = paragraph();
    for (auto _ : state) {
        // The paragraph, 240 and 4000 are the same in BM_FitTextLines; keep them equal if the two
        // rates are to be compared.
        benchmark::DoNotOptimize(content::layout_static_lines(pack(), text, 240, 4000, "clip", 2));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LayoutStaticLines)->Unit(benchmark::kMicrosecond);

void BM_FitTextLines(benchmark::State& state) {
    const std::string text = paragraph();
    for (auto _ : state) benchmark::DoNotOptimize(content::fit_text_lines(pack(), text, 240, 4000, 0, false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FitTextLines)->Unit(benchmark::kMicrosecond);

// The font as the label lowering resolves a scene's font name.
const std::filesystem::path& font_path() {
    // canonical throws if the file does not exist. The scene and the font requests both take the
    // path from here, so they name the font identically.
    static const std::filesystem::path path = std::filesystem::canonical(bench::kFontPath);
    return path;
}

json::Value label_scene(std::size_t count) {
    json::Value objects = json::Value::array();
    for (std::size_t i = 0; i < count; ++i) {
        json::Value label = json::Value::object();
        label["type"] = "label";
        // Four columns, 120 apart, and rows 40 apart; the 116 x 38 labels leave gaps of 4 and 2.
        // Label 7 lands at x 360, y 40.
        label["x"] = static_cast<std::int64_t>((i % 4) * 120);
        label["y"] = static_cast<std::int64_t>((i / 4) * 40);
        label["w"] = 116;
        label["h"] = 38;
        label["fg_color"] = "#E0E0E0";
        label["bg_color"] = "#202020";
        label["text"] = fmt::format("Item {} reads two lines", i);
        // Binds the last column only: 50 of 200 labels, starting with item3.
        if (i % 4 == 3) label["bind"] = fmt::format("item{}", i);
        objects.push_back(std::move(label));
    }
    json::Value scene = json::Value::object();
    scene["font"] = font_path().string();
    scene["default_font_size"] = kFontSize;
    scene["objects"] = std::move(objects);
    return scene;
}

void BM_LowerLabels(benchmark::State& state) {
    static const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& qsb = spec.family(format::kFamilyQsb);
    const json::Value scene = label_scene(static_cast<std::size_t>(state.range(0)));
    // A copy of the scene's array, since the lowering input takes the scene and a vector of its
    // objects separately.
    const std::vector<json::Value> objects(scene["objects"].begin(), scene["objects"].end());

    font::FontManager fonts;
    for (const json::Value& object : objects) {
        // Every label's text has to be requested before build. Font path and size must agree with
        // the scene's font and default_font_size. get_ref reads the string without copying and
        // throws if text is not a string.
        auto key = fonts.request_with_options(font_path(), kFontSize,
                                              object["text"].get_ref<const std::string&>(), std::nullopt,
                                              std::nullopt, false);
        if (!key) std::abort();
    }
    if (!fonts.build(32)) std::abort();
    // Takes over the built fonts, so the local manager must not be used after this line.
    context::ResourceContext resources(std::move(fonts), static_cast<std::uint8_t>(*qsb.enum_value("resource_kind", "font")),
                                       static_cast<std::uint8_t>(*qsb.enum_value("resource_kind", "image")), 4, {}, 1);
    const helpers::SceneFile file;
    std::vector<scene::ir::DrawCommand> commands;
    helpers::Diagnostics diagnostics;
    for (auto _ : state) {
        // Context creation and clearing stay out of the timing. clear keeps the vector's capacity,
        // so later rounds can append commands without growing it again.
        state.PauseTiming();
        auto ctx = context::DynamicLowerContext::create(qsb, 0);
        if (!ctx) std::abort();
        helpers::PositionMemo positions(objects.size());
        commands.clear();
        diagnostics.clear();
        state.ResumeTiming();
        for (std::size_t index = 0; index < objects.size(); ++index) {
            // index must be the position of the object passed beside it, and the closing 0 repeats
            // the pixel format given to create above.
            widgets::WidgetLowerContext input{scene,     objects[index], "label",      spec,  commands,
                                              *ctx,      resources,      objects,      positions, diagnostics,
                                              index,     file,           std::uint8_t{0}};
            benchmark::DoNotOptimize(widgets::lower_widget("label", input));
        }
        benchmark::DoNotOptimize(commands.data());
    }
    // Diagnostics are cleared at the start of each round, so this looks at those of the last one.
    if (!diagnostics.empty()) state.SkipWithError(diagnostics.front().message.c_str());
    // Items are labels: range(0) is the Arg value, 200, which also sets the scene's size.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LowerLabels)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
