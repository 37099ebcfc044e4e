/*
 * Checks expand_msgbox, which turns a message box description into a zero-sized placeholder
 * container and a flat list of overlays: a backdrop, a panel, up to two labels and the buttons.
 * The overlays refer to each other by name: the panel names the backdrop as its parent, labels and
 * buttons name the panel, and events name the backdrop they show or hide. One table compares whole
 * results with their warnings. The other tests cover sizes at the ends of the 64-bit range and
 * descriptions without a usable button, which give an error and no result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/composite.hpp"
#include "support/composite_expansion.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// The expected coordinates follow from a few sums. The panel is centred, so a height of 260 on a
// 320 px screen gives y = (320 - 260) / 2 = 30. Inside it 24 px stay free at each side and the
// buttons share the rest with gaps of 16 px: two in 480 get (480 - 48 - 16) / 2 = 208 each, the
// second starting at 24 + 208 + 16 = 248. The button row starts 76 px above the panel's lower
// edge: 184 for a height of 260, 124 for 200.
TEST(MsgboxExpansion, WholeResults) {
    struct Case {
        const char* name;
        // Feeds the generated name when no text name is authored: index 3 gives __mb3, and the
        // panel adds two underscores in front and _panel behind. An empty text still counts as a
        // name, which makes the panel ___panel, while the number 7 does not. Warnings must carry
        // the same index.
        std::size_t index;
        // With both at zero the panel is centred on the origin: a width of 301 gives (0 - 301) / 2
        // = -150, because the division drops the fraction toward zero, where rounding down would
        // give -151.
        std::int64_t screen_w, screen_h;
        // A key counts only with the right JSON type. An h of 1.5 is no integer and leaves the
        // default of 260, and a dismissable of 1 is no boolean, so a click on the backdrop shows
        // it again and does not hide it. Button entries that are not strings are dropped before
        // the width is shared: [1, "Only", true] is one button of 301 - 48 = 253 px.
        const char* msgbox;
        // Overlay order is part of the result: backdrop, panel, title, text, then the buttons from
        // left to right. An empty title or text gives no label, and an empty or non-string
        // callback leaves a button with just its hide event. With a callback the call stands
        // before the hide and passes the button's position as arg, 0 for Cancel and 1 for OK.
        const char* expected;
        // Parts without room, said at the box's field that gives it.
        std::vector<std::string> warnings = {};
    } cases[] = {
        {"two buttons with title, body and callback", 3, 480, 320,
         R"({"type": "msgbox", "buttons": ["Cancel", "OK"], "title": "Sure?", "text": "Really.",
             "callback": "on_confirm", "x": 9, "events": [], "font": "f.ttf"})",
         R"({"container": {"type": "container", "x": 0, "y": 0, "w": 0, "h": 0, "__qen_placeholder": true,
                           "parent": -1},
             "children": [],
             "overlays": [
               {"type": "container", "x": 0, "y": 0, "w": 480, "h": 320, "bg_color": "#000000", "opacity": 150,
                "hidden": true, "name": "__mb3", "parent": -1,
                "events": [{"event": "click", "action": "show", "target_name": "__mb3"}]},
               {"type": "container", "parent_name": "__mb3", "name": "____mb3_panel", "x": 0, "y": 30, "w": 480,
                "h": 260, "bg_color": "#243048", "radius": 14},
               {"type": "label", "parent_name": "____mb3_panel", "x": 24, "y": 18, "w": 432, "h": 40,
                "text": "Sure?", "fg_color": "#FFFFFF", "text_align": "center"},
               {"type": "label", "parent_name": "____mb3_panel", "x": 24, "y": 66, "w": 432, "h": 106,
                "text": "Really.", "fg_color": "#FFFFFF"},
               {"type": "button", "parent_name": "____mb3_panel", "x": 24, "y": 184, "w": 208, "h": 56,
                "text": "Cancel", "fg_color": "#FFFFFF", "bg_color": "#3A4A70", "radius": 10,
                "events": [{"event": "click", "action": "call", "target_name": "on_confirm", "arg": 0},
                           {"event": "click", "action": "hide", "target_name": "__mb3"}]},
               {"type": "button", "parent_name": "____mb3_panel", "x": 248, "y": 184, "w": 208, "h": 56,
                "text": "OK", "fg_color": "#FFFFFF", "bg_color": "#3A4A70", "radius": 10,
                "events": [{"event": "click", "action": "call", "target_name": "on_confirm", "arg": 1},
                           {"event": "click", "action": "hide", "target_name": "__mb3"}]}]})"},
        {"named, parent name, dismissable, visible, interaction fields, no screen size", 0, 0, 0,
         R"({"buttons": [1, "Only", true], "name": "confirm", "parent_name": "p", "parent": 4, "dismissable": true,
             "hidden": false, "enabled": false, "disabled_color": "#111111", "title": "", "text": "",
             "callback": "", "w": 301, "h": 200, "radius": 3, "bg_color": "#000001", "fg_color": "#000002",
             "button_color": "#000003"})",
         R"({"container": {"type": "container", "x": 0, "y": 0, "w": 0, "h": 0, "__qen_placeholder": true,
                           "parent_name": "p"},
             "children": [],
             "overlays": [
               {"type": "container", "x": 0, "y": 0, "w": 0, "h": 0, "bg_color": "#000000", "opacity": 150,
                "hidden": false, "name": "confirm", "parent_name": "p", "enabled": false,
                "disabled_color": "#111111",
                "events": [{"event": "click", "action": "hide", "target_name": "confirm"}]},
               {"type": "container", "parent_name": "confirm", "name": "__confirm_panel", "x": -150, "y": -100,
                "w": 301, "h": 200, "bg_color": "#000001", "radius": 3},
               {"type": "button", "parent_name": "__confirm_panel", "x": 24, "y": 124, "w": 253, "h": 56,
                "text": "Only", "fg_color": "#000002", "bg_color": "#000003", "radius": 10,
                "events": [{"event": "click", "action": "hide", "target_name": "confirm"}]}]})"},
        {"three buttons, a numeric callback, wrong-typed keys take their defaults", 5, 480, 320,
         R"({"buttons": ["a", "b", "c"], "w": 300, "h": 1.5, "callback": 5, "parent": 2, "name": 7,
             "title": 3, "radius": "round", "hidden": "no", "dismissable": 1, "fg_color": null})",
         R"({"container": {"type": "container", "x": 0, "y": 0, "w": 0, "h": 0, "__qen_placeholder": true,
                           "parent": 2},
             "children": [],
             "overlays": [
               {"type": "container", "x": 0, "y": 0, "w": 480, "h": 320, "bg_color": "#000000", "opacity": 150,
                "hidden": true, "name": "__mb5", "parent": 2,
                "events": [{"event": "click", "action": "show", "target_name": "__mb5"}]},
               {"type": "container", "parent_name": "__mb5", "name": "____mb5_panel", "x": 90, "y": 30, "w": 300,
                "h": 260, "bg_color": "#243048", "radius": 14},
               {"type": "button", "parent_name": "____mb5_panel", "x": 24, "y": 184, "w": 73, "h": 56,
                "text": "a", "fg_color": "#FFFFFF", "bg_color": "#3A4A70", "radius": 10,
                "events": [{"event": "click", "action": "hide", "target_name": "__mb5"}]},
               {"type": "button", "parent_name": "____mb5_panel", "x": 113, "y": 184, "w": 73, "h": 56,
                "text": "b", "fg_color": "#FFFFFF", "bg_color": "#3A4A70", "radius": 10,
                "events": [{"event": "click", "action": "hide", "target_name": "__mb5"}]},
               {"type": "button", "parent_name": "____mb5_panel", "x": 202, "y": 184, "w": 73, "h": 56,
                "text": "c", "fg_color": "#FFFFFF", "bg_color": "#3A4A70", "radius": 10,
                "events": [{"event": "click", "action": "hide", "target_name": "__mb5"}]}]})"},
        {"a narrow dialog: negative sizes pass through, divisions truncate toward zero", 1, 480, 320,
         R"({"buttons": ["a", "b", "c"], "w": 40, "name": "", "text": "t", "callback": "cb"})",
         R"({"container": {"type": "container", "x": 0, "y": 0, "w": 0, "h": 0, "__qen_placeholder": true,
                           "parent": -1},
             "children": [],
             "overlays": [
               {"type": "container", "x": 0, "y": 0, "w": 480, "h": 320, "bg_color": "#000000", "opacity": 150,
                "hidden": true, "name": "", "parent": -1,
                "events": [{"event": "click", "action": "show", "target_name": ""}]},
               {"type": "container", "parent_name": "", "name": "___panel", "x": 220, "y": 30, "w": 40,
                "h": 260, "bg_color": "#243048", "radius": 14},
               {"type": "label", "parent_name": "___panel", "x": 24, "y": 66, "w": -8, "h": 106,
                "text": "t", "fg_color": "#FFFFFF"},
               {"type": "button", "parent_name": "___panel", "x": 24, "y": 184, "w": -13, "h": 56,
                "text": "a", "fg_color": "#FFFFFF", "bg_color": "#3A4A70", "radius": 10,
                "events": [{"event": "click", "action": "call", "target_name": "cb", "arg": 0},
                           {"event": "click", "action": "hide", "target_name": ""}]},
               {"type": "button", "parent_name": "___panel", "x": 27, "y": 184, "w": -13, "h": 56,
                "text": "b", "fg_color": "#FFFFFF", "bg_color": "#3A4A70", "radius": 10,
                "events": [{"event": "click", "action": "call", "target_name": "cb", "arg": 1},
                           {"event": "click", "action": "hide", "target_name": ""}]},
               {"type": "button", "parent_name": "___panel", "x": 30, "y": 184, "w": -13, "h": 56,
                "text": "c", "fg_color": "#FFFFFF", "bg_color": "#3A4A70", "radius": 10,
                "events": [{"event": "click", "action": "call", "target_name": "cb", "arg": 2},
                           {"event": "click", "action": "hide", "target_name": ""}]}]})",
         {"$.objects[1].w: the message box has no room for its text label (-8 x 106 px), so its text will not be "
          "rendered; make w at least 49",
          "$.objects[1].w: the message box has no room for its buttons (-13 x 56 px), so its buttons will not be "
          "rendered; make w at least 83"}},
    };
    // In the narrow row the text label gets 40 - 48 = -8 px and each button (40 - 48 - 32) / 3 =
    // -13 px. The box is expanded all the same, and its three buttons share one warning. The
    // suggested w is the smallest that leaves one pixel: 49 - 48 = 1 for the label, (83 - 48 - 32)
    // / 3 = 1 for the buttons.
    for (const Case& c : cases) {
        Diagnostics out;
        const auto result = expand_msgbox(scene::value(c.msgbox), c.index, c.screen_w, c.screen_h, out);
        // A failed ASSERT leaves the test function, so later rows do not run; the diagnostics are
        // printed because they tell why there was no result.
        ASSERT_TRUE(result.has_value()) << c.name << "\n" << scene::reported(out).dump();
        EXPECT_EQ(scene::expansion(result), scene::value(c.expected)) << c.name;
        std::vector<std::string> warnings;
        for (const diagnostics::Diagnostic& d : out) {
            // Severity, code and object index are the same for both kinds of warning, so the rows
            // list just the messages.
            EXPECT_EQ(d.severity, diagnostics::Severity::Warning) << d.message;
            EXPECT_EQ(d.code, "QENC-RS-INVALID-SIZE") << d.message;
            EXPECT_EQ(d.object_index, c.index) << d.message;
            warnings.push_back(d.message);
        }
        // Order and number count as well: a row without a warnings list demands that nothing was
        // reported.
        EXPECT_EQ(warnings, c.warnings) << c.name;
    }
}

// Signed overflow is undefined in C++, so the sums have to stop at the ends of the range. Each
// difference is clamped before it is halved, which is why half of a limit is expected below and
// not the limit itself.
TEST(MsgboxExpansion, ExtremeSizesSaturate) {
    Diagnostics out;
    const auto result = expand_msgbox(
        scene::value(R"({"buttons": ["a", "b"], "w": -9223372036854775808, "h": 9223372036854775807, "text": "t"})"),
        0, 480, -320, out);
    ASSERT_TRUE(result.has_value());
    // Backdrop, panel, text label and two buttons. There is no title, so the text label is at 2
    // and the second button at 4; a shorter vector must end the test before it is indexed.
    ASSERT_EQ(result->overlays.size(), 5u);
    const json::Value& panel = result->overlays[1];
    // 480 minus the smallest value is beyond the range and stops at INT64_MAX before the division.
    EXPECT_EQ(panel["x"], INT64_MAX / 2);
    // -320 - INT64_MAX lies 319 below INT64_MIN. A screen height of zero would not reach this
    // clamp, since 0 - INT64_MAX still fits.
    EXPECT_EQ(panel["y"], INT64_MIN / 2);
    const json::Value& body = result->overlays[2];
    EXPECT_EQ(body["w"], INT64_MIN);
    // The text label is 154 px lower than the panel, the same sum that turns 260 into 106 in the
    // table; here it fits without clamping.
    EXPECT_EQ(body["h"], INT64_MAX - 154);
    const json::Value& second = result->overlays[4];
    // Margins and gap come off first, which stops at INT64_MIN, and the two buttons then halve
    // that.
    EXPECT_EQ(second["w"], INT64_MIN / 2);
    // The left margin plus one step of button width and gap. The width is already halved, so this
    // sum stays within the range.
    EXPECT_EQ(second["x"], 24 + INT64_MIN / 2 + 16);
}

// Each input leaves no text button. A lone string is not taken as a list of one, and an object is
// not read through its values. One string among other entries would be enough, as the second row
// of the table above shows.
TEST(MsgboxExpansion, RejectsWithoutStringButtons) {
    for (const char* msgbox : {R"({"title": "t"})", R"({"buttons": "OK"})", R"({"buttons": []})",
                               R"({"buttons": [1, 2]})", R"({"buttons": null})", R"({"buttons": {"a": "OK"}})"}) {
        Diagnostics out;
        EXPECT_EQ(expand_msgbox(scene::value(msgbox), 6, 480, 320, out), std::nullopt) << msgbox;
        // The six inputs share one message, in which 6 is the index passed to the call.
        const Diagnostics expected = {diagnostics::Diagnostic::error_with(
            "QENC-RS-MSGBOX", "$.objects[6].buttons: expected a non-empty string array")};
        EXPECT_EQ(scene::reported(out), scene::reported(expected)) << msgbox;
    }
}

}  // namespace
}  // namespace qenc::frontend
