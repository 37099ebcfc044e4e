#pragma once
// Scenes run through the lowering driver's phases, for tests of one phase
// with the phases before it:
//
//     DriverScene scene;
//     auto run = scene.run(R"({"w": 320, "h": 240, "objects": [...]})", Phase::objects);
//     EXPECT_EQ(run->state->commands.size(), 2u);
//
// Scenes are written in preprocessed form ("__qen_dynamic", "__qen_overlay",
// "__qen_theme_*" directly). A scene without "font" gets the box-glyph test
// font (support/text_font.hpp) at 10 px. The scene file is "scene.json" in
// the fixture's temporary folder, so relative image paths name files
// written with `write`.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "json/json.hpp"
#include "scene/lower/lower.hpp"
#include "scene/lower/state.hpp"
#include "support/font_scene.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {

// The driver's phases, in the order it runs them.
enum class Phase {
    prepare,
    fonts,
    positions,
    objects,
    after_loop,
    bake,
    actions,
    transform_groups,
    page_copies,
};

// One scene's run: the document, the inputs and the state the phases left.
struct Driven {
    json::Value scene;
    LowerInputs inputs{scene};
    std::unique_ptr<DriverState> state;
    bool went_on = false;  // no phase stopped the pass
    Phase reached = Phase::prepare;  // the last phase that ran

    context::DynamicLowerContext& ctx() { return *state->ctx; }
    json::Value reported() const { return qenc::test::scene::reported(state->diagnostics); }
};

class DriverScene : public qenc::test::FontSceneDir {
public:
    json::Value document(std::string_view scene_text) const { return with_test_font(scene_text); }

    // Runs the phases from the first up to `last`, stopping early where a
    // phase stops the pass. `configure` may change the inputs first
    // (pixel format, options, limits...).
    std::unique_ptr<Driven> run(std::string_view scene_text, Phase last,
                                const std::function<void(LowerInputs&)>& configure = {}) const {
        auto out = std::make_unique<Driven>(document(scene_text));
        out->inputs.file = scene_file();
        if (configure) configure(out->inputs);
        out->state = std::make_unique<DriverState>(out->inputs);
        DriverState& s = *out->state;

        using Step = std::function<bool(DriverState&)>;
        const std::array<Step, 9> steps{
            [](DriverState& d) { return prepare_scene(d); },
            [](DriverState& d) { return build_fonts_and_state(d); },
            [](DriverState& d) { return resolve_positions(d), true; },
            [](DriverState& d) { return lower_objects(d), !d.capacity_stops(); },
            [](DriverState& d) { return finish_object_loop(d), true; },
            [](DriverState& d) { return check_and_bake(d); },
            [](DriverState& d) { return build_action_table(d), true; },
            [](DriverState& d) { return assign_transform_groups(d), true; },
            [](DriverState& d) { return copy_cyclic_pages(d), true; },
        };
        for (std::size_t i = 0; i <= static_cast<std::size_t>(last); ++i) {
            out->reached = static_cast<Phase>(i);
            if (!steps[i](s)) return out;
        }
        out->went_on = true;
        return out;
    }

    // A diagnostic located on an object of this fixture's scene file.
    diagnostics::Diagnostic located(std::string_view severity, std::string_view code, std::string_view message,
                                    std::string_view path, std::optional<std::uint32_t> object = std::nullopt,
                                    std::string_view property = {}) const {
        auto d = severity == "warning" ? diagnostics::Diagnostic::warning(code, message)
                                       : diagnostics::Diagnostic::error(code, message);
        if (!path.empty()) d = std::move(d).at_path(path);
        if (object) d = std::move(d).at_object(*object, property);
        d.file = scene_file().string();
        return d;
    }

};

}  // namespace qenc::lower::test
