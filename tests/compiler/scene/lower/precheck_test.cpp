// The checks that run before anything is built: what each reports, where,
// in which order, and that an error stops the pass before the fonts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "driver_fixture.hpp"
#include "lowering/helpers/visibility.hpp"
#include "scene/lower/state.hpp"
#include "support/scene.hpp"

namespace qenc::lower::test {
namespace {

using diagnostics::Diagnostic;

// A declaration under "__qen_dynamic" for one field.
std::string dynamic(std::string_view fields) {
    // Gives a key with its value but no enclosing braces, so that callers can paste it among an
    // object's other keys.
    std::string out = R"("__qen_dynamic": {)";
    bool first = true;
    for (std::size_t at = 0; at < fields.size();) {
        // After the last comma find returns npos, which min turns into the end of the text. For
        // "x,w" the fields are [0, 1) and [2, 3); at then becomes 4 and the loop ends. Spaces are
        // not trimmed, so lists are written without them.
        const std::size_t end = std::min(fields.find(',', at), fields.size());
        if (!first) out += ", ";
        out += fmt::format(R"("{}": {{"min": 0, "max": 200, "default": 100}})", fields.substr(at, end - at));
        first = false;
        at = end + 1;
    }
    return out + "}";
}

// A scene whose object 1 is `member`, a member of object 0's row template
// when `in_template`, else a plain child of it.
std::string scene_with(std::string_view member, bool in_template) {
    // The template string goes on object 0, the parent; the member belongs to the template through
    // its parent link alone. The member text is pasted in as raw keys.
    return fmt::format(R"({{"w": 320, "h": 240, "objects": [
        {{"type": "container", "x": 0, "y": 0, "w": 100, "h": 100{}}},
        {{"parent": 0, "x": 0, "y": 0, {}}}]}})",
                       in_template ? R"(, "template": "row")" : "", member);
}

struct Expected {
    std::string code;
    std::string message;
    std::string path;
    bool located_on_object = false;  // object index 1 and the path's last key as property
};

struct Row {
    std::string name;
    std::string member;
    bool in_template;
    std::vector<Expected> expected;
};

// The last true asks for object index and property to be checked as well as the path.
Expected control(std::string_view key) {
    return {"QENC-RS-TEMPLATE-CONTROL",
            fmt::format("{} requires a scene control outside a recycled row template", key),
            fmt::format("$.objects[1].{}", key), true};
}
Expected border_side(std::string_view field) {
    return {"QENC-RS-BORDER-SIDE",
            fmt::format("partial borders require literal {}; move the scene group or whole template instance instead",
                        field),
            fmt::format("$.objects[1].{}", field), true};
}
// Leaves located_on_object false: these diagnostics carry the path alone, unlike the border ones
// with the same kind of path.
Expected decoration(std::string_view field) {
    return {"QENC-RS-DECORATION-GEOMETRY",
            fmt::format("static outline/shadow requires literal {}; move a scene parent or the whole template "
                        "instance instead",
                        field),
            fmt::format("$.objects[1].{}", field)};
}
const Expected kBackgroundOpacity{
    "QENC-RS-BACKGROUND-OPACITY",
    "bg_opacity below 255 requires literal opacity; animate a separate background instead",
    "$.objects[1].bg_opacity"};
// Located at radius, not border_side, even though both keys make the conflict.
const Expected kRoundedPartialBorder{"QENC-RS-BORDER-SIDE",
                                     "partial borders require radius: 0; use border_side: all for rounded borders",
                                     "$.objects[1].radius", true};
// Any field but border_color gets the decoration wording.
Expected template_theme(std::string_view field) {
    return {"QENC-RS-TEMPLATE-THEME",
            field == "border_color" ? "template partial borders require a literal color or static theme token"
                                    : "template decorations require a static color or static theme token",
            fmt::format("$.objects[1].{}", field)};
}

TEST(LowerPrecheckTest, ReportsEachCheckWhereItsPartLocatesIt) {
    // Valid by itself, so whatever a row reports comes from the keys it adds.
    const std::string rect = R"("type": "rect", "w": 10, "h": 10, "color": "#102030")";
    // Expected lists are in reporting order. A background counts as translucent at 128 or 7, but
    // not at 255, at 256, which clamps, at 12.5 or at -1. Bound geometry comes out in a fixed
    // field order, so "y,x,h" gives h, x, y; for partial borders and decorations x and y matter
    // only inside a template. A partial border with no radius key is not taken for a rounded one.
    const std::vector<Row> rows = {
        {"template controls in list order, not in key order",
         rect + R"(, "series": [], "pressed_color": "#FF0000", "clip_children": true, "pressed_image": "a.png")", true,
         {control("clip_children"), control("pressed_image"), control("pressed_color"), control("series")}},
        {"clip_children false is no control", rect + R"(, "clip_children": false)", true, {}},
        {"clip_children of another kind is", rect + R"(, "clip_children": "yes")", true, {control("clip_children")}},
        {"controls outside templates are fine", rect + R"(, "pressed_color": "#FF0000")", false, {}},

        {"translucent background under a bound opacity", rect + R"(, "bg_opacity": 128, )" + dynamic("opacity"),
         false, {kBackgroundOpacity}},
        {"opaque background", rect + R"(, "bg_opacity": 255, )" + dynamic("opacity"), false, {}},
        {"above 255 clamps to opaque", rect + R"(, "bg_opacity": 256, )" + dynamic("opacity"), false, {}},
        {"a float is not checked", rect + R"(, "bg_opacity": 12.5, )" + dynamic("opacity"), false, {}},
        {"a negative value is not an opacity", rect + R"(, "bg_opacity": -1, )" + dynamic("opacity"), false, {}},
        {"literal opacity", rect + R"(, "bg_opacity": 0, "opacity": 100)", false, {}},

        {"rounded partial border", rect + R"(, "border_side": "left", "radius": 8)", false, {kRoundedPartialBorder}},
        {"radius 0.0 is not the integer 0", rect + R"(, "border_side": "top", "radius": 0.0)", false,
         {kRoundedPartialBorder}},
        {"square partial border", rect + R"(, "border_side": "top", "radius": 0)", false, {}},
        {"all sides skip the check", rect + R"(, "border_side": "all", "radius": 8)", false, {}},
        {"no sides skip the check", rect + R"(, "border_side": "none", "radius": 8)", false, {}},
        {"bound geometry, position exempt outside templates",
         rect + R"(, "border_side": "left", )" + dynamic("x,w,y,h"), false, {border_side("w"), border_side("h")}},
        {"bound geometry of a template member, in field order",
         rect + R"(, "border_side": "left", "radius": 0, )" + dynamic("y,x,h"), true,
         {border_side("h"), border_side("x"), border_side("y")}},
        {"theme border colour of a template member",
         rect + R"(, "border_side": "bottom", "border_color": "#FF0000", "__qen_theme_border_color": "accent")", true,
         {template_theme("border_color")}},
        {"theme border colour outside templates",
         rect + R"(, "border_side": "bottom", "border_color": "#FF0000", "__qen_theme_border_color": "accent")", false,
         {}},

        {"shadow with bound size", rect + R"(, "shadow_color": "#000000", )" + dynamic("h,x"), false,
         {decoration("h")}},
        {"outline of a template member", rect + R"(, "outline_color": "#000000", "outline_width": 2, )" + dynamic("x"),
         true, {decoration("x")}},
        {"an outline of width 0 is none", rect + R"(, "outline_color": "#000000", "outline_width": 0, )" + dynamic("w"),
         false, {}},

        {"theme decoration colours of a template member without decorations",
         rect + R"(, "__qen_theme_shadow_color": "ink", "__qen_theme_outline_color": "ink")", true,
         {template_theme("outline_color"), template_theme("shadow_color")}},
        {"theme decoration colours outside templates", rect + R"(, "__qen_theme_shadow_color": "ink")", false, {}},

        {"the checks run in their order on one object",
         rect + R"(, "__qen_theme_shadow_color": "ink", "shadow_color": "#000000", "border_side": "left",
                   "radius": 4, "bg_opacity": 7, "press_feedback": true, )" +
             dynamic("opacity,w"),
         true,
         {control("press_feedback"), kBackgroundOpacity, kRoundedPartialBorder, border_side("w"), decoration("w"),
          template_theme("shadow_color")}},
    };

    // One scene fixture serves all rows; each run gets its own document.
    DriverScene scene;
    for (const Row& row : rows) {
        // Prepare is enough, since every check in the table reports in that phase.
        auto run = scene.run(scene_with(row.member, row.in_template), Phase::prepare);
        std::vector<Diagnostic> expected;
        for (const Expected& e : row.expected) {
            if (e.located_on_object) {
                // The property is what follows the last dot: "$.objects[1].radius" gives "radius".
                expected.push_back(scene.located("error", e.code, e.message, e.path, 1, e.path.substr(e.path.rfind('.') + 1)));
            } else {
                expected.push_back(scene.located("error", e.code, e.message, e.path));
            }
        }
        // Compares complete lists, so a missing, extra or misplaced diagnostic fails the row.
        EXPECT_EQ(run->reported(), qenc::test::scene::reported(expected)) << row.name;
        // All expected entries are errors, and a single one must stop the pass.
        EXPECT_EQ(run->went_on, expected.empty()) << row.name;
    }
}

TEST(LowerPrecheckTest, ObjectsThatCannotBeLoweredAreNotChecked) {
    // On a visible object of a known kind these keys would give two errors, one for the background
    // under a bound opacity and one for the rounded partial border; silence therefore shows that
    // the object was skipped.
    const std::string problem = R"("bg_opacity": 1, "border_side": "left", "radius": 3, )" + dynamic("opacity");
    const std::vector<std::string> members = {
        R"("w": 10, "h": 10, )" + problem,                          // no type
        R"("type": 7, "w": 10, "h": 10, )" + problem,               // type not a string
        R"("type": "rectangel", "w": 10, "h": 10, )" + problem,     // no such kind
        R"("type": "rect", "hidden": true, "w": 10, "h": 10, )" + problem,  // hidden for good
    };
    DriverScene scene;
    for (const std::string& member : members) {
        auto run = scene.run(scene_with(member, false), Phase::prepare);
        // Not even the missing or unknown type is reported in this phase.
        EXPECT_EQ(run->reported(), json::Value::array()) << member;
    }
    // Entries that are no object, or an empty one, are skipped as well.
    const auto objects = qenc::test::scene::objects(R"([3, {}, "rect", null])");
    // Calls the checks directly, with the visibility flags they need, as the list is no full
    // scene; entry 1 is the empty object, the others are no objects at all.
    const helpers::StaticVisibility keys = helpers::static_visibility_flags(objects, {});
    EXPECT_TRUE(pre_lowering_checks(objects, keys, std::nullopt).empty());
}

TEST(LowerPrecheckTest, RuntimeUpdateChecksGetTheSceneFile) {
    DriverScene scene;
    // A label cannot take a bounded radius at run time, in or out of a template.
    for (const bool in_template : {false, true}) {
        auto run = scene.run(scene_with(R"("type": "label", "w": 10, "h": 10, "text": "a", )" + dynamic("radius"),
                                        in_template),
                             Phase::prepare);
        // Without this the loop below could pass with nothing to look at.
        ASSERT_FALSE(run->state->diagnostics.empty()) << in_template;
        // Checks only where the diagnostics point: the scene file and the label at index 1. Their
        // codes appear in the failure output but are left open.
        for (const Diagnostic& d : run->state->diagnostics) {
            EXPECT_EQ(d.file, scene.scene_file().string()) << d.code;
            EXPECT_EQ(d.object_index, std::optional<std::uint32_t>(1)) << d.code;
        }
        EXPECT_FALSE(run->went_on);
    }
}

TEST(LowerPrecheckTest, AnErrorStopsThePassBeforeAnyFontIsBuilt) {
    DriverScene scene;
    // A background of 9 under a bound opacity is the one mistake here; the run asks for a later
    // phase, so stopping in prepare is the pass's own doing.
    auto stopped = scene.run(scene_with(R"("type": "label", "text": "Hi", "w": 40, "h": 12, "bg_opacity": 9, )" +
                                            dynamic("opacity"),
                                        false),
                             Phase::objects);
    EXPECT_FALSE(stopped->went_on);
    EXPECT_EQ(stopped->reached, Phase::prepare);
    // Neither resources nor context exist yet, which shows that the stop came before the font
    // work. Code that looks at a stopped run must not count on either.
    EXPECT_EQ(stopped->state->resources, nullptr);
    EXPECT_FALSE(stopped->state->ctx.has_value());

    // The same object with a literal opacity goes on to the fonts.
    auto passed = scene.run(scene_with(R"("type": "label", "text": "Hi", "w": 40, "h": 12, "bg_opacity": 9)", false),
                            Phase::fonts);
    // Guards against the first half passing for another reason: the same label without the binding
    // has to reach the fonts and get its resources.
    EXPECT_TRUE(passed->went_on) << passed->reported().dump();
    EXPECT_NE(passed->state->resources, nullptr);
}

}  // namespace
}  // namespace qenc::lower::test
