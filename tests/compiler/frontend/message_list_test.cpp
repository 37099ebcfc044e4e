/*
 * Checks how a message_list object is expanded into a replacement list plus the three objects of
 * its row template: a row container, a bubble and a text label. Whole results are compared first,
 * then single resolved settings, then values at the i64 limits, and last the inputs that are
 * refused. Each test passes the list's own index, which appears in error messages, and the index
 * the row container will get, which the bubble and label carry as their parent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/composite.hpp"
#include "support/composite_expansion.hpp"
#include "support/scene.hpp"

namespace qenc::frontend {
namespace {

namespace scene = qenc::test::scene;

// With the defaults the smallest bubble is 2 * 14 + 1 = 29 by 2 * 10 + 1 = 21, and item_height is
// 21 + 8 = 29. The width limit of 243 is 76 percent of 320 rounded down. max_instances is 480 / 29
// rounded up plus 3, so 17 + 3 = 20.
TEST(MessageListExpansion, WholeResults) {
    struct Case {
        const char* name;
        const char* list;
        // In the defaults, the label's x is 12 + 14 = 26, its w is 320 - 2 * 26 = 268, and its h
        // is 320 - 8 - 2 * 10 = 292. The bubble's x goes up to 320 - 12 - 29 = 279, where the
        // narrowest bubble touches the right margin.
        const char* expected;
    } cases[] = {
        {"defaults", R"({"type": "message_list", "w": 320, "h": 480})",
         R"({"container": {"type": "message_list", "parent": -1, "name": "message_list", "x": 0, "y": 0,
                           "w": 320, "h": 480, "row_template": "__message_list_message_row", "item_height": 29,
                           "item_count": 0, "scroll_snapshot": true, "bubble_radius": 14, "bubble_padding_x": 14,
                           "bubble_padding_y": 10, "message_gap": 8, "side_margin": 12, "max_bubble_width": 243,
                           "max_message_height": 320},
             "children": [
               {"type": "container", "parent": -1, "x": 0, "y": 0, "w": 320, "h": 320,
                "template": "__message_list_message_row", "max_instances": 20, "item_height": 29, "item_count": 0},
               {"type": "container", "parent": 10, "name": "bubble",
                "x": {"default": 12, "min": 12, "max": 279}, "y": 0,
                "w": {"default": 29, "min": 29, "max": 243}, "h": {"default": 21, "min": 21, "max": 312},
                "radius": 14, "bg_color": "#E9EDF3", "dynamic_color": true},
               {"type": "label", "parent": 10, "name": "message_text", "x": 26, "y": 10, "w": 268, "h": 292,
                "text": " ", "fg_color": "#111827", "dynamic_color": true}],
             "overlays": []})"},
        {"every key authored; only the listed ones reach the results", R"({
             "type": "message_list", "name": "chat", "parent_name": "p", "parent": 3, "x": "10", "y": 5,
             "w": 400, "h": 100, "side_margin": 10, "bubble_padding_x": 5, "bubble_padding_y": 4, "message_gap": 2,
             "max_bubble_width": 300, "max_message_height": 200, "item_height": 1, "bubble_radius": 6,
             "scroll_snapshot": false, "background_color": "#101010", "incoming_color": 7, "outgoing_color": "#2",
             "message_text_color": "#3", "outgoing_text_color": "#4", "font": "f.ttf", "font_size": 12,
             "font_charset": "abc", "font_charset_file": "c.txt", "hidden": true, "enabled": false,
             "disabled_opacity": 5, "callback": "on_msg", "style": "s", "events": [], "bg_color": "#BAD"})",
         R"({"container": {"type": "message_list", "parent_name": "p", "name": "chat", "x": "10", "y": 5,
                           "w": 400, "h": 100, "row_template": "__chat_message_row", "item_height": 1,
                           "item_count": 0, "scroll_snapshot": false, "bg_color": "#101010", "incoming_color": 7,
                           "outgoing_color": "#2", "message_text_color": "#3", "outgoing_text_color": "#4",
                           "font": "f.ttf", "font_size": 12, "font_charset": "abc", "font_charset_file": "c.txt",
                           "hidden": true, "bubble_radius": 6, "bubble_padding_x": 5, "bubble_padding_y": 4,
                           "message_gap": 2, "side_margin": 10, "max_bubble_width": 300, "max_message_height": 200,
                           "enabled": false, "disabled_opacity": 5, "callback": "on_msg"},
             "children": [
               {"type": "container", "parent": -1, "x": 0, "y": 0, "w": 400, "h": 200,
                "template": "__chat_message_row", "max_instances": 103, "item_height": 1, "item_count": 0,
                "callback": "on_msg"},
               {"type": "container", "parent": 10, "name": "bubble",
                "x": {"default": 10, "min": 10, "max": 379}, "y": 0,
                "w": {"default": 11, "min": 11, "max": 300}, "h": {"default": 9, "min": 9, "max": 198},
                "radius": 6, "bg_color": 7, "dynamic_color": true},
               {"type": "label", "parent": 10, "name": "message_text", "x": 15, "y": 4, "w": 370, "h": 190,
                "text": " ", "fg_color": "#3", "dynamic_color": true, "font": "f.ttf", "font_size": 12,
                "font_charset": "abc", "font_charset_file": "c.txt"}],
             "overlays": []})"},
        {"an authored row template: the replacement alone", R"({"w": 320, "h": 480, "row_template": "mine",
                                                                "scroll_snapshot": "yes", "name": ""})",
         R"({"container": {"type": "message_list", "parent": -1, "name": "message_list", "x": 0, "y": 0,
                           "w": 320, "h": 480, "row_template": "mine", "item_height": 29,
                           "item_count": 0, "scroll_snapshot": true, "bubble_radius": 14, "bubble_padding_x": 14,
                           "bubble_padding_y": 10, "message_gap": 8, "side_margin": 12, "max_bubble_width": 243,
                           "max_message_height": 320},
             "children": [], "overlays": []})"},
    };
    for (const Case& c : cases) {
        Diagnostics out;
        // Index 10 becomes the parent of bubble and label, so the row container has to be the
        // first child and take that index in the scene.
        const auto result = expand_message_list(scene::value(c.list), 2, 10, out);
        ASSERT_TRUE(result.has_value()) << c.name << "\n" << scene::reported(out).dump();
        EXPECT_EQ(scene::expansion(result), scene::value(c.expected)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

// An authored row_template, even the number 5, means no extra objects, though the number does not
// replace the generated name. An item_height or max_bubble_width of 0 counts as not set. Negative
// padding makes the smallest bubble height 1, not -1, so item_height is 1 + 8 = 9.
TEST(MessageListExpansion, ResolvedSettings) {
    // Each row: the authored list, then expected values of the replacement
    // ("list"), the row container ("row"), or "children": the number of extra objects.
    struct Row {
        const char* list;
        // A width at the i64 limit gives INT64_MAX / 100, because the product in the percentage
        // saturates before the division. max_instances stops at 65535, where 100000 rows of height
        // 1 would need 100003.
        const char* expected;
    } rows[] = {
        {R"({"w": 320, "h": 480, "row_template": ""})",
         R"({"list": {"row_template": "__message_list_message_row"}, "children": 0})"},
        {R"({"w": 320, "h": 480, "row_template": 5, "name": "n"})",
         R"({"list": {"row_template": "__n_message_row"}, "children": 0})"},
        {R"({"w": 320, "h": 100000, "item_height": 1})", R"({"row": {"max_instances": 65535}, "children": 3})"},
        {R"({"w": 320, "h": 480, "item_height": 0, "max_bubble_width": 0})",
         R"({"list": {"item_height": 29, "max_bubble_width": 243}, "children": 3})"},
        {R"({"w": 320, "h": 480, "max_bubble_width": -4, "item_height": 30})",
         R"({"list": {"item_height": 30, "max_bubble_width": 243}, "row": {"max_instances": 19}, "children": 3})"},
        {R"({"w": 320, "h": 480, "bubble_padding_x": -9, "bubble_padding_y": -1})",
         R"({"list": {"item_height": 9}, "children": 3})"},
        {R"({"w": 320, "h": 480, "parent": "up"})", R"({"list": {"parent": "up"}, "children": 3})"},
        {R"({"w": 320, "h": 480, "scroll_snapshot": false})", R"({"list": {"scroll_snapshot": false}, "children": 3})"},
        // Authored extremes saturate instead of overflowing.
        {R"({"w": 9223372036854775807, "h": 9223372036854775807, "side_margin": -9223372036854775808})",
         R"({"list": {"max_bubble_width": 92233720368547758, "item_height": 29},
             "row": {"max_instances": 65535}, "children": 3})"},
    };
    for (const Row& row : rows) {
        Diagnostics out;
        const auto result = expand_message_list(scene::value(row.list), 0, 1, out);
        // Stops the test here, since the result is dereferenced below.
        ASSERT_TRUE(result.has_value()) << row.list << "\n" << scene::reported(out).dump();
        EXPECT_TRUE(out.empty()) << row.list;
        const json::Value expected = scene::value(row.expected);
        // A row without a list section falls back to an empty object and checks nothing there;
        // at() throws for a key the result lacks, so a missing setting cannot pass.
        const json::Value list = expected.value("list", json::Value::object());
        for (auto it = list.begin(); it != list.end(); ++it)
            EXPECT_EQ(result->container.at(it.key()), it.value()) << row.list << " list." << it.key();
        // Must hold before children[0] is read below; the rows that expect 0 children have no row
        // section.
        ASSERT_EQ(result->children.size(), expected["children"].get<std::size_t>()) << row.list;
        const json::Value row_container = expected.value("row", json::Value::object());
        for (auto it = row_container.begin(); it != row_container.end(); ++it)
            EXPECT_EQ(result->children[0].at(it.key()), it.value()) << row.list << " row." << it.key();
    }
}

TEST(MessageListExpansion, ExtremeMetricsStayInRange) {
    Diagnostics out;
    const auto result = expand_message_list(
        scene::value(R"({"w": 9223372036854775807, "h": 1, "side_margin": -9223372036854775808})"), 0, 1, out);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->children.size(), 3u);
    EXPECT_EQ(result->children[1]["x"]["max"], INT64_MAX - 29);  // (w - side_margin) saturates, then - 29
    // side_margin plus the bubble padding of 14, which stays in range without saturating.
    EXPECT_EQ(result->children[2]["x"], INT64_MIN + 14);
    // The label's width subtracts twice its very negative x from w, which would pass the upper
    // limit and so stops there.
    EXPECT_EQ(result->children[2]["w"], INT64_MAX);
}

TEST(MessageListExpansion, Rejections) {
    // Given for a w or h that is missing, zero, negative, not an integer, an object or beyond i64.
    // This check comes first: a list with both w -1 and item_height -5 reports only the size.
    constexpr const char* kSize = "$.objects[8]: message_list requires w and h > 0";
    // A valid size is not enough: the default bubble width for w 90 is 68, but the margins leave
    // 66. An authored maximum must exceed the smallest bubble width, so 29 fails. A negative
    // item_height is refused, unlike 0, and huge padding must end here without overflowing.
    constexpr const char* kArea = "$.objects[8]: message_list geometry leaves no valid bubble area";
    struct Row {
        const char* list;
        const char* message;
    } rows[] = {
        {R"({"w": 320})", kSize},
        {R"({"w": 320, "h": 0})", kSize},
        {R"({"w": 320, "h": 1.5})", kSize},
        {R"({"w": 320, "h": 480.0})", kSize},
        {R"({"w": -1, "h": 480, "item_height": -5})", kSize},
        {R"({"w": {"default": 320, "min": 0, "max": 400}, "h": 480})", kSize},
        {R"({"w": 320, "h": 18446744073709551615})", kSize},
        {R"({"w": 90, "h": 480})", kArea},                                // 68 is wider than 90 - 24
        {R"({"w": 320, "h": 480, "max_bubble_width": 29})", kArea},       // no room above the minimum
        {R"({"w": 320, "h": 480, "message_gap": 299})", kArea},           // 299 + 21 reaches the tallest row
        {R"({"w": 320, "h": 480, "item_height": -5})", kArea},
        {R"({"w": 320, "h": 480, "bubble_padding_x": 9223372036854775807})", kArea},
    };
    for (const Row& row : rows) {
        Diagnostics out;
        // A refused list gives no result at all and exactly one error, with index 8 in its text.
        EXPECT_EQ(expand_message_list(scene::value(row.list), 8, 20, out), std::nullopt) << row.list;
        const Diagnostics expected = {diagnostics::Diagnostic::error_with("QENC-RS-MESSAGE-LIST", row.message)};
        EXPECT_EQ(scene::reported(out), scene::reported(expected)) << row.list;
    }
}

}  // namespace
}  // namespace qenc::frontend
