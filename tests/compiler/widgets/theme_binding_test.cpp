// Colours that a dynamic theme names on widgets: each either follows the
// theme's runtime colour (a command bound to the theme slot, through its
// state or a colour effect) or warns at the field that it keeps its default.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/widget_fixture.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::DrawCommand;
using test::WidgetScene;

// Gives the state slot a command reads, or nothing if its parameters have no state member. The
// test is made at compile time for each alternative of the variant, so a command kind without a
// state still compiles.
std::optional<std::uint16_t> state_of(const DrawCommand& command) {
    return std::visit(
        [](const auto& params) -> std::optional<std::uint16_t> {
            if constexpr (requires { params.state; }) {
                return params.state;
            } else {
                return std::nullopt;
            }
        },
        command.params);
}

// The commands that take the colour of theme slot `slot`.
std::vector<std::size_t> themed_commands(const test::Lowered& out, std::uint16_t slot) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < out.commands.size(); ++i) {
        // An empty optional equals no slot number, so a command without a state is not taken for
        // one bound to slot 0.
        bool bound = state_of(out.commands[i]) == slot;
        // Effects are kept apart from the commands, keyed by command index, and a command may have
        // no entry.
        if (const auto effects = out.ctx.render_effects.find(static_cast<std::uint32_t>(i));
            effects != out.ctx.render_effects.end()) {
            for (const auto& effect : effects->second) {
                // The kind must match as well as the number: an effect of another kind whose
                // property happens to equal the slot does not count.
                bound = bound || (effect.kind == out.ctx.codes().render_effect_kind.color && effect.property == slot);
            }
        }
        // A command is pushed once even if both its state and an effect match, so the indexes
        // ascend without duplicates and compare directly with a row's list.
        if (bound) found.push_back(i);
    }
    return found;
}

// The result points into out.diagnostics, so it may be used only while out lives and that list is
// unchanged.
std::vector<const diagnostics::Diagnostic*> fixed_theme_warnings(const test::Lowered& out) {
    std::vector<const diagnostics::Diagnostic*> found;
    for (const auto& d : out.diagnostics) {
        if (d.code == "QENC-RS-THEME-FIXED") found.push_back(&d);
    }
    return found;
}

// Each row lowers one object whose marker ties one field to the theme colour accent. Listed
// commands must be exactly those that take the theme's slot, with no warning; an empty list
// demands no slot and exactly one warning.
TEST(DynamicThemeColours, EveryThemedColourFollowsTheThemeOrSaysItCannot) {
    // The object text has no outer braces, because the format string below adds them with x, y and
    // the marker. The scene holds one object, so the indexes in bound count from its first
    // command.
    struct Row {
        const char* name;
        const char* object;  // without the theme marker
        const char* field;   // the field the marker names
        std::vector<std::size_t> bound;  // commands tied to the theme; empty: the warning
    };
    // An object may serve several rows, since a marker names one field: the slider's track is
    // command 0 and its fill command 1. The two list rows differ in room: two items of height 20
    // fit in 60 and give two commands each, 0 to 3, while three items need 60 where the widget has
    // 40, and that row expects the warning.
    const std::vector<Row> rows = {
        {"button background", R"("type": "button", "w": 60, "h": 30, "bg_color": "#FF0000", "callback": "go")",
         "bg_color", {0}},
        {"button background with a pressed colour",
         R"("type": "button", "w": 60, "h": 30, "bg_color": "#FF0000", "pressed_color": "#00FF00", "callback": "go")",
         "bg_color", {0}},
        {"slider track", R"("type": "slider", "w": 100, "h": 20, "bg_color": "#FF0000", "fg_color": "#00FF00")",
         "bg_color", {0}},
        {"slider fill", R"("type": "slider", "w": 100, "h": 20, "bg_color": "#FF0000", "fg_color": "#00FF00")",
         "fg_color", {1}},
        {"slider knob",
         R"("type": "slider", "w": 100, "h": 20, "knob": true, "bg_color": "#FF0000", "fg_color": "#00FF00", "knob_color": "#0000FF")",
         "knob_color", {2}},
        {"progress track", R"("type": "progress", "w": 100, "h": 20, "bg_color": "#FF0000", "fg_color": "#00FF00")",
         "bg_color", {0}},
        {"arc track", R"("type": "arc", "w": 60, "h": 60, "bg_color": "#FF0000", "fg_color": "#00FF00")", "bg_color",
         {0}},
        {"check box fill", R"("type": "checkbox", "w": 20, "h": 20, "bg_color": "#FF0000", "fg_color": "#00FF00")",
         "bg_color", {0}},
        {"check box border",
         R"("type": "checkbox", "w": 20, "h": 20, "border_color": "#FF0000", "border_width": 2, "fg_color": "#00FF00")",
         "border_color", {0}},
        {"check box mark", R"("type": "checkbox", "w": 20, "h": 20, "bg_color": "#FF0000", "fg_color": "#00FF00")",
         "fg_color", {1}},
        {"radio outline and mark", R"("type": "radio", "w": 20, "h": 20, "fg_color": "#00FF00")", "fg_color", {0, 1}},
        {"toggle knob", R"("type": "toggle", "w": 60, "h": 30, "knob_color": "#0000FF")", "knob_color", {1}},
        {"toggle off track", R"("type": "toggle", "w": 60, "h": 30, "bg_color": "#FF0000")", "bg_color", {}},
        {"toggle on track", R"("type": "toggle", "w": 60, "h": 30, "fg_color": "#00FF00")", "fg_color", {}},
        {"label background", R"("type": "label", "w": 60, "h": 20, "text": "Hi", "bg_color": "#FF0000")",
         "bg_color", {0}},
        {"label text bound at run time",
         R"("type": "label", "w": 60, "h": 20, "text": "Hi", "bind": "message", "fg_color": "#00FF00")",
         "fg_color", {0}},
        {"needle", R"("type": "needle", "w": 60, "h": 60, "fg_color": "#00FF00")", "fg_color", {0}},
        {"clock face", R"("type": "clock", "w": 64, "h": 64, "bg_color": "#FF0000", "fg_color": "#00FF00")",
         "bg_color", {0}},
        // Twelve dots, three hands and the cap take the foreground.
        {"clock dots, hands and cap",
         R"("type": "clock", "w": 64, "h": 64, "bg_color": "#FF0000", "fg_color": "#00FF00")", "fg_color",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"clock ring, and what falls back on it",
         R"("type": "clock", "w": 64, "h": 64, "border_color": "#FF0000", "border_width": 2)", "border_color",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        // Each row's highlight, then its text.
        {"list rows", R"("type": "list", "w": 100, "h": 60, "item_height": 20, "items": ["A", "B"],
                         "fg_color": "#00FF00")",
         "fg_color", {0, 1, 2, 3}},
        {"wheel background and bands", R"("type": "wheel", "w": 100, "h": 60, "item_height": 20,
                                          "items": ["A", "B", "C"], "bg_color": "#FF0000", "fg_color": "#00FF00")",
         "bg_color", {0, 7, 8}},
        {"list rows from a template", R"("type": "list", "w": 100, "h": 40, "item_height": 20,
                                         "items": ["A", "B", "C"], "fg_color": "#00FF00")",
         "fg_color", {}},
        {"grid background and cells", R"("type": "grid", "w": 100, "h": 100, "column_count": 2, "item_count": 2,
                                         "bg_color": "#FF0000")",
         "bg_color", {0, 1, 2}},
        {"chart grid lines", R"("type": "chart", "w": 100, "h": 60, "points": [1, 5, 3], "grid_lines": 2,
                                "bg_color": "#FF0000", "fg_color": "#00FF00")",
         "bg_color", {0, 1}},
        {"effect backing", R"("type": "effect", "effect": "pulse", "w": 64, "h": 64, "bg_color": "#FF0000")",
         "bg_color", {0}},
        {"effect visual", R"("type": "effect", "effect": "pulse", "w": 64, "h": 64, "fg_color": "#00FF00")",
         "fg_color", {}},
        {"spinner arc", R"("type": "spinner", "w": 32, "h": 32, "fg_color": "#00FF00")", "fg_color", {}},
        {"spinner track", R"("type": "spinner", "w": 32, "h": 32, "fg_color": "#00FF00", "bg_color": "#FF0000")",
         "bg_color", {}},
    };
    // One fixture serves all rows; lower builds a new context and command list per call, so no
    // slot or index carries over.
    WidgetScene scene;
    for (const Row& row : rows) {
        // Doubled braces come out single, and inserted text is not scanned for braces again. The
        // slider fill row gets the marker "__qen_theme_fg_color": "accent".
        const test::Lowered out = scene.lower(fmt::format(
            R"({{"objects": [{{"x": 0, "y": 0, {}, "__qen_theme_{}": "accent"}}]}})", row.object, row.field));
        const auto warnings = fixed_theme_warnings(out);
        if (row.bound.empty()) {
            // Nothing follows the theme, so it gets no slot and no setter.
            EXPECT_FALSE(out.ctx.theme_slots.contains("accent")) << row.name;
            // A wrong count must end the test here, because warnings[0] is read below.
            ASSERT_EQ(warnings.size(), 1u) << row.name << "\n" << out.reported().dump();
            const std::string path = fmt::format("$.objects[0].{}", row.field);
            const std::string type = out.objects[0].value("type", std::string());
            // The expected value also fixes severity, file, path, object index and property. For
            // the toggle's off track the path is $.objects[0].bg_color and the type is toggle.
            EXPECT_EQ(*warnings[0],
                      scene.located("warning", "QENC-RS-THEME-FIXED",
                                    fmt::format("{}: this color keeps its default at run time; a {} cannot "
                                                "follow dynamic theme \"accent\" in {}",
                                                path, type, row.field),
                                    path, 0, row.field))
                << row.name;
            continue;
        }
        EXPECT_TRUE(warnings.empty()) << row.name << "\n" << out.reported().dump();
        // The lookup with at would throw for a name without a slot, so its presence is settled
        // first.
        ASSERT_TRUE(out.ctx.theme_slots.contains("accent")) << row.name;
        // Equality also rejects a command that follows the theme when it should not, such as the
        // slider's track at 0 when the marker names the fill at 1.
        EXPECT_EQ(themed_commands(out, out.ctx.theme_slots.at("accent")), row.bound) << row.name;
    }
}

}  // namespace
}  // namespace qenc::widgets
