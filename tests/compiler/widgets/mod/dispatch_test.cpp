#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "widgets/mod/lower.hpp"
#include "compiler/widgets/widget_fixture.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::DrawCommand;
using test::WidgetScene;

TEST(WidgetDispatch, LeavesContainerKindsAndUnknownNamesToTheDriver) {
    WidgetScene scene;
    for (const char* type : {"rect", "container", "drawer", "layer", "page_flow", "stackview", "Label", ""}) {
        const auto out = scene.lower(fmt::format(R"({{"objects": [{{"type": "{}", "x": 0, "y": 0, "w": 10,
            "h": 10, "bg_color": "#FF0000", "border_color": "#00FF00", "border_width": 2, "text": "A",
            "events": [{{"event": "click", "action": "toggle", "target": "x"}}]}}]}})",
                                             type));
        EXPECT_FALSE(out.handled[0]) << type;
        EXPECT_TRUE(out.commands.empty()) << type;
        EXPECT_TRUE(out.diagnostics.empty()) << type;
        EXPECT_TRUE(out.ctx.hits.empty()) << type;
    }
}

TEST(WidgetFrame, DrawsBorderOnlyForTheBorderedKinds) {
    WidgetScene scene;
    struct Row {
        const char* type;
        std::size_t commands;  // border and outline, or outline alone
    };
    for (const Row& row : std::vector<Row>{{"arc", 2}, {"slider", 2}, {"toggle", 2}, {"chart", 2}, {"spinner", 2},
                                           {"progress", 2}, {"needle", 1}, {"shape", 1}, {"radio", 1},
                                           {"clock", 1}, {"checkbox", 1}, {"label", 0}, {"Arc", 0}}) {
        const auto out = scene.lower_with(
            fmt::format(R"({{"objects": [{{"type": "{}", "x": 4, "y": 4, "w": 20, "h": 20,
                "border_color": "#FF0000", "border_width": 2, "outline_color": "#00FF00",
                "outline_width": 1}}]}})",
                        row.type),
            {}, [&](WidgetLowerContext& input) {
                lower_widget_frame(input, input.widget_type);
                return true;
            });
        EXPECT_EQ(out.commands.size(), row.commands) << row.type;
        EXPECT_TRUE(out.diagnostics.empty()) << row.type;
    }
}

TEST(WidgetFrame, SkipsAnUnrepresentableBoxSilently) {
    WidgetScene scene;
    const auto out = scene.lower_with(R"({"objects": [{"type": "arc", "x": 32760, "y": 0, "w": 20, "h": 20,
        "border_color": "#FF0000", "border_width": 2}]})",
                                      {}, [](WidgetLowerContext& input) {
                                          lower_widget_frame(input, input.widget_type);
                                          return true;
                                      });
    EXPECT_TRUE(out.commands.empty());
    EXPECT_TRUE(out.diagnostics.empty());
}

TEST(SetCommandStateSlot, ChangesOnlyTheKindsThatCarryAnOptionalState) {
    using namespace scene::ir;
    std::vector<DrawCommand> commands{
        DrawCommand{FillRect{}},     DrawCommand{FillRoundRect{}}, DrawCommand{FillEllipse{}},
        DrawCommand{DrawLine{}},     DrawCommand{DrawArc{}},       DrawCommand{DrawNeedle{}},
        DrawCommand{DrawProcedural{}}, DrawCommand{DrawGlyphRun{}}, DrawCommand{BlitOpaque{}},
        DrawCommand{BlitAlpha{}},    DrawCommand{BlitImageFit{}},  DrawCommand{DrawStaticTile{}},
    };
    const std::vector<DrawCommand> before = commands;
    for (std::size_t i = 0; i <= commands.size(); ++i) content::set_command_state_slot(commands, i, 9);
    const auto state = [](const DrawCommand& c) -> std::optional<std::uint16_t> {
        return std::visit(
            []<class P>(const P& p) -> std::optional<std::uint16_t> {
                if constexpr (requires { p.state.has_value(); }) return p.state;
                return std::nullopt;
            },
            c.params);
    };
    const std::vector<bool> changed{true, true, true, true, false, false, false, true, true, true, true, false};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (changed[i]) {
            EXPECT_EQ(state(commands[i]), std::optional<std::uint16_t>(9)) << i;
        } else {
            EXPECT_EQ(commands[i], before[i]) << i;
        }
    }
}

}  // namespace
}  // namespace qenc::widgets
