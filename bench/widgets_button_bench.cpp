// Widget lowering of buttons and spinners through the dispatch, with the
// fonts built and the contexts created as the lowering driver does.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "font_fixture.hpp"
#include "format/spec.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/resources.hpp"
#include "scene/resources/fonts.hpp"
#include "widgets/mod/lower.hpp"

namespace {

using qenc::json::Value;

const qenc::format::FormatSpec& format_spec() {
    static const qenc::format::FormatSpec spec = qenc::format::FormatSpec::load_builtin();
    return spec;
}

const qenc::format::FormatFamily& qsb() { return format_spec().family(qenc::format::kFamilyQsb); }

// The process's peak resident set so far, in KiB.
long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One scene, its objects and its fonts, built once; each lowering gets
// fresh contexts, made while the timer is paused.
class Scene {
public:
    explicit Scene(const std::string& text) : scene_(*qenc::json::parse(text)) {
        for (const Value& object : scene_["objects"]) objects_.push_back(object);
        qenc::helpers::Diagnostics diagnostics;
        const std::unique_ptr<bool[]> hidden(new bool[objects_.size() + 1]());
        fonts_ready_ = qenc::context::request_object_fonts(scene_, objects_,
                                                           std::span<const bool>(hidden.get(), objects_.size()),
                                                           std::nullopt, qenc::files::PathResolver(), fonts_,
                                                           diagnostics) &&
                       fonts_.build(32) && diagnostics.empty();
    }

    // Lowers every object through the dispatch; returns the command count,
    // or nothing after reporting the failure to `state`.
    std::size_t lower(benchmark::State& state) const {
        if (!fonts_ready_) {
            state.SkipWithError("fonts could not be built");
            return 0;
        }
        state.PauseTiming();
        auto ctx = qenc::context::DynamicLowerContext::create(qsb(), 1);
        if (!ctx) {
            state.SkipWithError(ctx.error().message.c_str());
            return 0;
        }
        qenc::context::ResourceContext resources(
            fonts_, static_cast<std::uint8_t>(*qsb().enum_value("resource_kind", "font")),
            static_cast<std::uint8_t>(*qsb().enum_value("resource_kind", "image")), 4, qenc::image::AutoCodecConfig{},
            1);
        qenc::helpers::Diagnostics diagnostics;
        const qenc::helpers::SceneFile file;
        std::vector<qenc::scene::ir::DrawCommand> commands;
        qenc::helpers::PositionMemo positions(objects_.size());
        state.ResumeTiming();
        for (std::size_t index = 0; index < objects_.size(); ++index) {
            const Value& object = objects_[index];
            const std::string* type = qenc::json::string_member(object, "type");
            qenc::widgets::WidgetLowerContext input{scene_,    object,     type ? *type : std::string_view(),
                                                    format_spec(), commands, *ctx,
                                                    resources, objects_,   positions,
                                                    diagnostics, index,    file,
                                                    1};
            qenc::widgets::lower_widget(input.widget_type, input);
        }
        if (!diagnostics.empty()) {
            state.SkipWithError(diagnostics.front().message.c_str());
            return 0;
        }
        return commands.size();
    }

    std::size_t object_count() const { return objects_.size(); }

private:
    Value scene_;
    std::vector<Value> objects_;
    qenc::font::FontManager fonts_;
    bool fonts_ready_ = false;
};

std::string button_scene() {
    std::string objects;
    for (int i = 0; i < 50; ++i) {
        if (!objects.empty()) objects += ",";
        // All have white text, a border and a callback; every third one darkens
        // while pressed, every other one is rounded and has a shadow.
        objects += fmt::format(
            R"({{"type": "button", "x": {}, "y": {}, "w": 120, "h": 40, "bg_color": "#3366CC", "radius": {},
                "text": "Button {}", "fg_color": "#FFFFFF", "callback": "on_button_{}", "border_color": "#FFFFFF",
                "border_width": 1{}{}}})",
            (i % 5) * 130, (i / 5) * 48, i % 2 == 0 ? 8 : 0, i, i,
            i % 3 == 0 ? R"(, "pressed_dim": 64)" : "", i % 2 == 0 ? R"(, "shadow_color": "#000000")" : "");
    }
    return fmt::format(R"({{"font": "{}", "default_font_size": 16, "objects": [{}]}})", qenc::bench::kFontPath,
                       objects);
}

void BM_LowerButtons(benchmark::State& state) {
    const Scene scene(button_scene());
    for (auto _ : state) {
        const std::size_t commands = scene.lower(state);
        if (commands == 0) return;
        benchmark::DoNotOptimize(commands);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.object_count()));
}
BENCHMARK(BM_LowerButtons)->Unit(benchmark::kMillisecond);

// One spinner of side `range(0)`; the counter is the growth of the
// process's peak resident set over the runs (0 once an earlier, larger run
// set the peak).
void BM_LowerSpinner(benchmark::State& state) {
    const Scene scene(fmt::format(
        R"({{"objects": [{{"type": "spinner", "x": 0, "y": 0, "w": {0}, "h": {0}, "fg_color": "#3366CC",
            "bg_color": "#202020"}}]}})",
        state.range(0)));
    const long before = max_rss_kib();
    for (auto _ : state) {
        const std::size_t commands = scene.lower(state);
        if (commands == 0) return;
        benchmark::DoNotOptimize(commands);
    }
    state.counters["peak_rss_growth_mib"] = static_cast<double>(max_rss_kib() - before) / 1024.0;
}
BENCHMARK(BM_LowerSpinner)->Arg(48)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
