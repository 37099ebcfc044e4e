#pragma once
// Scenes lowered object by object through the widget dispatch, the way the
// lowering driver does it, for tests of the widget lowerers:
//
//     WidgetScene scene;
//     const Lowered out = scene.lower(R"({"objects": [{"type": "label", "x": 0, "y": 0,
//                                         "w": 40, "h": 12, "text": "Hi"}]})");
//     EXPECT_EQ(out.commands.size(), 1u);
//
// Scenes are written in preprocessed form ("__qen_dynamic", "__qen_theme_*"
// directly). A scene without "font" gets the box-glyph test font (ascent 8,
// descent -2, letters 5 x 7 with advance 6, see support/text_font.hpp) at
// 10 px. The scene file is "scene.json" in the fixture's temporary folder,
// so relative image paths name files written with `write`.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "format/spec.hpp"
#include "image/encode_auto.hpp"
#include "json/json.hpp"
#include "lowering/context/context.hpp"
#include "lowering/context/resources.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/helpers/positions.hpp"
#include "scene/resources/fonts.hpp"
#include "support/scene.hpp"
#include "support/font_scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::widgets::test {

inline const format::FormatSpec& format_spec() {
    static const format::FormatSpec spec = format::FormatSpec::load_builtin();
    return spec;
}

inline const format::FormatFamily& qsb() { return format_spec().family(format::kFamilyQsb); }

// "#FF0000", "#00FF00", "#0000FF" and "#336699" in each pixel format,
// written out so that tests do not restate the colour encoder.
struct Palette {
    std::uint8_t pixel_format;
    std::uint32_t red;      // "#FF0000"
    std::uint32_t green;    // "#00FF00"
    std::uint32_t blue;     // "#0000FF"
    std::uint32_t slate;    // "#336699"
    std::uint32_t white;    // "#FFFFFF"
    std::uint32_t zinc;     // "#3f3f46"
    std::uint32_t emerald;  // "#22c55e"
};
inline constexpr std::array<Palette, 3> kPalettes{{
    {0, 0xF800, 0x07E0, 0x001F, 0x3333, 0xFFFF, 0x4209, 0x262B},
    {1, 0xFF0000, 0x00FF00, 0x0000FF, 0x336699, 0xFFFFFF, 0x3F3F46, 0x22C55E},
    {2, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF336699, 0xFFFFFFFF, 0xFF3F3F46, 0xFF22C55E},
}};

struct LowerOptions {
    std::uint8_t pixel_format = 0;  // 0 rgb565, 1 rgb888, 2 argb8888
    image::AutoCodecConfig codec{};
};

// What lowering a scene left behind.
struct Lowered {
    json::Value scene;
    std::vector<json::Value> objects;
    context::DynamicLowerContext ctx;
    std::unique_ptr<context::ResourceContext> resources;
    std::vector<scene::ir::DrawCommand> commands;
    helpers::Diagnostics diagnostics;       // from the widget lowering
    helpers::Diagnostics font_diagnostics;  // from requesting the fonts
    helpers::PositionMemo positions;
    std::vector<bool> handled;      // lower_widget's answer, per object
    std::vector<std::size_t> first;  // index of each object's first command; one more entry ends the last

    // The commands of one object.
    std::span<const scene::ir::DrawCommand> of(std::size_t object) const {
        return std::span(commands).subspan(first[object], first[object + 1] - first[object]);
    }
    // The parameters of command `index`, which must be of kind T.
    template <class T>
    const T& command(std::size_t index) const {
        const T* params = std::get_if<T>(&commands.at(index).params);
        if (params == nullptr) {
            ADD_FAILURE() << "command " << index << " is of kind " << static_cast<int>(commands[index].kind());
            std::abort();
        }
        return *params;
    }
    // The diagnostics in their value form, for whole-list comparisons.
    json::Value reported() const { return qenc::test::scene::reported(diagnostics); }
};

class WidgetScene : public qenc::test::FontSceneDir {
public:
    // The scene document with the test font filled in where none is named,
    // and an empty "objects" where none is given.
    json::Value document(std::string_view scene_text) const {
        json::Value scene = with_test_font(scene_text);
        if (!scene.contains("objects")) scene["objects"] = json::Value::array();
        return scene;
    }

    // Requests and builds the fonts of every object, then lowers each object
    // in order through widgets::lower_widget.
    Lowered lower(std::string_view scene_text, const LowerOptions& options = {}) const {
        return lower_with(scene_text, options, [](WidgetLowerContext& input) {
            return lower_widget(input.widget_type, input);
        });
    }

    // The same with another step per object (a lowerer called directly);
    // `step` returns what goes into `handled`.
    template <class Step>
    Lowered lower_with(std::string_view scene_text, const LowerOptions& options, Step&& step) const {
        json::Value scene = document(scene_text);
        std::vector<json::Value> objects;
        for (const json::Value& entry : scene["objects"]) objects.push_back(entry);

        auto ctx = context::DynamicLowerContext::create(qsb(), options.pixel_format);
        if (!ctx) {
            ADD_FAILURE() << ctx.error().message;
            std::abort();
        }
        Lowered out{std::move(scene), std::move(objects), std::move(*ctx), nullptr, {}, {}, {}, {}, {}, {}};

        const helpers::SceneFile file = scene_file();
        font::FontManager fonts;
        const std::unique_ptr<bool[]> hidden(new bool[out.objects.size() + 1]());
        if (auto requested = context::request_object_fonts(out.scene, out.objects,
                                                           std::span<const bool>(hidden.get(), out.objects.size()),
                                                           file, files::PathResolver(), fonts,
                                                           out.font_diagnostics);
            !requested) {
            ADD_FAILURE() << requested.error().message;
        }
        if (auto built = fonts.build(32); !built) ADD_FAILURE() << built.error().message;
        out.resources = std::make_unique<context::ResourceContext>(
            std::move(fonts), static_cast<std::uint8_t>(*qsb().enum_value("resource_kind", "font")),
            static_cast<std::uint8_t>(*qsb().enum_value("resource_kind", "image")), 4, options.codec, 1);

        out.positions.resize(out.objects.size());
        for (std::size_t index = 0; index < out.objects.size(); ++index) {
            out.first.push_back(out.commands.size());
            const json::Value& object = out.objects[index];
            const std::string* type = json::string_member(object, "type");
            WidgetLowerContext input{out.scene,        object,          type ? *type : std::string_view(),
                                     format_spec(),    out.commands,    out.ctx,
                                     *out.resources,   out.objects,     out.positions,
                                     out.diagnostics,  index,           file,
                                     options.pixel_format};
            out.handled.push_back(step(input));
        }
        out.first.push_back(out.commands.size());
        return out;
    }

    // A diagnostic located on an object of this fixture's scene file, as the
    // lowerers build them: severity "error" or "warning".
    diagnostics::Diagnostic located(std::string_view severity, std::string_view code, std::string_view message,
                                    std::string_view path, std::uint32_t object, std::string_view property) const {
        auto d = severity == "warning" ? diagnostics::Diagnostic::warning(code, message)
                                       : diagnostics::Diagnostic::error(code, message);
        d = std::move(d).at_path(path).at_object(object, property);
        d.file = scene_file().string();
        return d;
    }

};

// `d` as a lowerer reports it on the fixture's scene file, with no object
// index or property.
inline diagnostics::Diagnostic in_scene_file(const WidgetScene& scene, diagnostics::Diagnostic d) {
    d.file = scene.scene_file().string();
    return d;
}

}  // namespace qenc::widgets::test
