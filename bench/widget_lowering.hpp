#pragma once
// Scenes lowered object by object through the widget dispatch, the way the
// lowering driver does it, for the widget benchmarks: the fonts of every
// object are requested and built once, then each round lowers the whole
// object list into a fresh context.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "font_fixture.hpp"
#include "format/spec.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/resources.hpp"
#include "lowering/helpers/positions.hpp"
#include "scene/resources/fonts.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::bench {

inline const format::FormatSpec& format_spec() {
    static const format::FormatSpec spec = format::FormatSpec::load_builtin();
    return spec;
}

// The benchmark font as the text lowerers resolve a scene's font name.
inline const std::filesystem::path& scene_font_path() {
    static const std::filesystem::path path = std::filesystem::canonical(kFontPath);
    return path;
}

// A scene document around `objects`, with the benchmark font at `font_size`.
inline json::Value scene_with(json::Value objects, std::uint16_t font_size = 16) {
    json::Value scene = json::Value::object();
    scene["font"] = scene_font_path().string();
    scene["default_font_size"] = font_size;
    scene["objects"] = std::move(objects);
    return scene;
}

class WidgetLowering {
public:
    // Requests and builds the fonts of every object of `scene`.
    explicit WidgetLowering(json::Value scene, std::uint8_t pixel_format = 0)
        : scene_(std::move(scene)), pixel_format_(pixel_format) {
        for (const json::Value& entry : scene_["objects"]) objects_.push_back(entry);
        font::FontManager fonts;
        helpers::Diagnostics ignored;
        const std::unique_ptr<bool[]> hidden(new bool[objects_.size() + 1]());
        if (!context::request_object_fonts(scene_, objects_, std::span<const bool>(hidden.get(), objects_.size()),
                                           std::nullopt, files::PathResolver(), fonts, ignored) ||
            !fonts.build(32)) {
            std::abort();
        }
        const auto& qsb = format_spec().family(format::kFamilyQsb);
        resources_ = std::make_unique<context::ResourceContext>(
            std::move(fonts), static_cast<std::uint8_t>(*qsb.enum_value("resource_kind", "font")),
            static_cast<std::uint8_t>(*qsb.enum_value("resource_kind", "image")), 4, image::AutoCodecConfig{}, 1);
    }

    std::size_t object_count() const noexcept { return objects_.size(); }
    const std::vector<scene::ir::DrawCommand>& commands() const noexcept { return commands_; }
    const helpers::Diagnostics& diagnostics() const noexcept { return diagnostics_; }

    // One round: every object into a fresh context (made outside the timing).
    void run(benchmark::State& state) {
        state.PauseTiming();
        auto ctx = context::DynamicLowerContext::create(format_spec().family(format::kFamilyQsb), pixel_format_);
        if (!ctx) std::abort();
        helpers::PositionMemo positions(objects_.size());
        commands_.clear();
        diagnostics_.clear();
        const helpers::SceneFile file;
        state.ResumeTiming();
        for (std::size_t index = 0; index < objects_.size(); ++index) {
            const std::string* type = json::string_member(objects_[index], "type");
            widgets::WidgetLowerContext input{scene_,       objects_[index], type ? *type : std::string_view(),
                                              format_spec(), commands_,      *ctx,
                                              *resources_,  objects_,        positions,
                                              diagnostics_, index,           file,
                                              pixel_format_};
            benchmark::DoNotOptimize(widgets::lower_widget(input.widget_type, input));
        }
        benchmark::DoNotOptimize(commands_.data());
    }

private:
    json::Value scene_;
    std::vector<json::Value> objects_;
    std::unique_ptr<context::ResourceContext> resources_;
    std::vector<scene::ir::DrawCommand> commands_;
    helpers::Diagnostics diagnostics_;
    std::uint8_t pixel_format_ = 0;
};

}  // namespace qenc::bench
