/*
 * Checks how a message_list object becomes either placeholder bubbles or a repeater template
 * record. Each test splices JSON fields into an object list, lowers it against a WidgetScene and
 * compares commands, context tables and diagnostics with expected rows. Without row_template the
 * list draws alternating FillRect bubbles and adds no template, state or bind; with row_template
 * it draws no bubbles, records one RepeaterTemplate with its bubble style and registers a value
 * state. Expected colours hold one word per pixel format, so one row can be checked in all three.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/widgets/collection/collection_support.hpp"
#include "compiler/widgets/widget_fixture.hpp"
#include "lowering/helpers/fields.hpp"
#include "widgets/message_list.hpp"

namespace qenc::widgets {
namespace {

using scene::ir::FillRect;
using scene::ir::RepeaterBubbles;
using scene::ir::RepeaterTemplate;
using test::describe;
using test::Lowered;
using test::placeholder;
using test::WidgetScene;

// Wraps the JSON array in a scene object and runs only the message list lowering on it. The
// doubled braces are fmt escapes for literal ones. The default pixel format 1 lets expected
// colours be plain 0xRRGGBB words.
Lowered lower_lists(const WidgetScene& scene, const std::string& objects, std::uint8_t pixel_format = 1) {
    return scene.lower_with(fmt::format(R"({{"objects": {}}})", objects), {.pixel_format = pixel_format},
                            [](WidgetLowerContext& input) {
                                // Returning false leaves other widget types unhandled, which lets
                                // the bind test place a label at index 0 just to move the list to
                                // index 1.
                                if (input.widget_type != "message_list") return false;
                                lower_message_list(input);
                                return true;
                            });
}

// Reads every command as a FillRect, so it suits only results made of fills, such as the
// placeholder path's. The order is kept because the tests compare it.
std::vector<FillRect> fills(const Lowered& out) {
    std::vector<FillRect> list;
    for (std::size_t i = 0; i < out.commands.size(); ++i) list.push_back(out.command<FillRect>(i));
    return list;
}

// The colour words of the five built-in colours, per pixel format.
struct Encoded {
    std::uint32_t rgb565, rgb888, argb8888;
    // Format 0 selects rgb565, 1 selects rgb888 and any other value argb8888; the tests pass only
    // 0, 1 and 2.
    std::uint32_t in(std::uint8_t format) const { return format == 0 ? rgb565 : format == 1 ? rgb888 : argb8888; }
};
// The rgb565 words scale each channel and round to nearest. For 0xE9EDF3 red is 233 * 31 / 255 =
// 28.4 at most, so 28, where a shift by 3 would give 29; green 237 * 63 / 255 gives 59 and blue
// 243 * 31 / 255 gives 30. Packed as 28 << 11 | 59 << 5 | 30 this is 0xE77E.
constexpr Encoded kIncoming{0xE77E, 0xE9EDF3, 0xFFE9EDF3};
constexpr Encoded kOutgoing{0x235F, 0x246BFD, 0xFF246BFD};
constexpr Encoded kIncomingText{0x10C5, 0x111827, 0xFF111827};
constexpr Encoded kOutgoingText{0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

// The rows accept six hex digits with or without the leading #, and eight with it. A wrong length,
// a non-hex digit, a number, null or an absent key all give the default.
TEST(ReadColorOr, TakesAParsedColourElseEncodesTheDefaultLikeAText) {
    struct Row {
        const char* object;
        Encoded want;  // with the default 0x246BFD
    };
    const std::vector<Row> rows{
        {R"({})", kOutgoing},
        {R"({"c": "#102030"})", {0x1106, 0x102030, 0xFF102030}},
        {R"({"c": "FFFFFF"})", kOutgoingText},
        // The alpha never reaches the word.
        {R"({"c": "#10203000"})", {0x1106, 0x102030, 0xFF102030}},
        {R"({"c": "#1020"})", kOutgoing},
        {R"({"c": "#10203G"})", kOutgoing},
        {R"({"c": 1056816})", kOutgoing},
        {R"({"c": null})", kOutgoing},
        {R"({"other": "#102030"})", kOutgoing},
    };
    for (const Row& row : rows) {
        const json::Value object = qenc::test::scene::value(row.object);
        for (const std::uint8_t format : {0, 1, 2}) {
            EXPECT_EQ(read_color_or(object, format, "c", 0x246BFD), row.want.in(format))
                << row.object << " format " << int(format);
        }
    }
    // Every built-in default agrees with the parser reading its text.
    for (const std::uint32_t rgb : {0x2A4160u, 0xE9EDF3u, 0x246BFDu, 0x111827u, 0xFFFFFFu, 0x000000u}) {
        for (const std::uint8_t format : {0, 1, 2}) {
            // Zero padding keeps six digits for small values, so 0x000000 is parsed as #000000.
            // The empty object below forces the default branch, and both routes must give the same
            // word.
            const auto parsed = helpers::parse_color(json::Value(fmt::format("#{:06X}", rgb)), format);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(read_color_or(json::Value::object(), format, "c", rgb), parsed->color)
                << fmt::format("{:06X}", rgb) << " format " << int(format);
        }
    }
}

// Bubbles with an even index are incoming and start at x + side_margin; odd ones are outgoing and
// end at x + w - side_margin. In the first row that gives a left of 10 + 12 = 22 and a right of 10
// + 200 - 12 = 198, hence an outgoing left of 198 - 152 = 46. Tops advance by item_height +
// message_gap, by default 48 + 8 = 56.
TEST(LowerMessageList, PlaceholderAlternatesIncomingAndOutgoingBubbles) {
    const std::uint32_t in = kIncoming.rgb888;
    const std::uint32_t out = kOutgoing.rgb888;
    struct Row {
        const char* fields;  // at x 10, y 20
        std::vector<FillRect> bubbles;
    };
    // Negative margins and gaps count as 0, and an item_height of 0 as 1. So the row with
    // side_margin -4 and item_height 30 has tops 20, 50 and 80, and its outgoing bubble runs from
    // 110 - 76 = 34 to 110.
    const std::vector<Row> rows{
        // Four 48-high bubbles 8 apart, 152 = min(200 - 24, 200 * 76 / 100) wide.
        {R"("w": 200, "h": 400)",
         {placeholder(22, 20, 174, 68, in), placeholder(46, 76, 198, 124, out), placeholder(22, 132, 174, 180, in),
          placeholder(46, 188, 198, 236, out)}},
        // Tops y, y + 56, y + 112: the second is clipped at y + 100, the third ends the loop.
        {R"("w": 200, "h": 100)", {placeholder(22, 20, 174, 68, in), placeholder(46, 76, 198, 120, out)}},
        {R"("w": 200, "h": 400, "max_bubble_width": 50)",
         {placeholder(22, 20, 72, 68, in), placeholder(148, 76, 198, 124, out), placeholder(22, 132, 72, 180, in),
          placeholder(148, 188, 198, 236, out)}},
        // Zero, negative or non-integer widths take the 76 % rule on this path.
        {R"("w": 200, "h": 50, "max_bubble_width": 0)", {placeholder(22, 20, 174, 68, in)}},
        {R"("w": 200, "h": 50, "max_bubble_width": -5)", {placeholder(22, 20, 174, 68, in)}},
        {R"("w": 200, "h": 50, "max_bubble_width": 50.0)", {placeholder(22, 20, 174, 68, in)}},
        // The margins bound the width: min(30 - 24, 22) = 6.
        {R"("w": 30, "h": 50)", {placeholder(22, 20, 28, 68, in)}},
        // Wider margins than the viewport leave a bubble of width 1.
        {R"("w": 10, "h": 110)", {placeholder(22, 20, 23, 68, in), placeholder(7, 76, 8, 124, out)}},
        {R"("w": 100, "h": 100, "side_margin": -4, "message_gap": -1, "item_height": 30, "item_count": 3)",
         {placeholder(10, 20, 86, 50, in), placeholder(34, 50, 110, 80, out), placeholder(10, 80, 86, 110, in)}},
        {R"("w": 100, "h": 100, "side_margin": 0, "message_gap": 2, "item_height": 0, "item_count": 2)",
         {placeholder(10, 20, 86, 21, in), placeholder(34, 23, 110, 24, out)}},
        {R"("w": 100, "h": 100, "item_count": 0)", {}},
        {R"("w": 100, "h": 100, "item_count": -3)", {}},
        // A float count is no count: the default 4.
        {R"("w": 100, "h": 1000, "item_count": 1.0, "item_height": 1, "message_gap": 0)",
         {placeholder(22, 20, 98, 21, in), placeholder(22, 21, 98, 22, out), placeholder(22, 22, 98, 23, in),
          placeholder(22, 23, 98, 24, out)}},
        // The template path's fields change nothing here.
        {R"("w": 200, "h": 50, "bubble_padding_x": 90, "max_message_height": 1, "bind": "b", "callback": "c")",
         {placeholder(22, 20, 174, 68, in)}},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto lowered =
            lower_lists(scene, fmt::format(R"([{{"type": "message_list", "x": 10, "y": 20, {}}}])", row.fields));
        EXPECT_EQ(fills(lowered), row.bubbles) << row.fields << "\n  got\n" << describe(fills(lowered));
        // The placeholder path must add no template, state or bind even when bind and callback are
        // authored, as in the last row.
        EXPECT_TRUE(lowered.ctx.repeater_templates.empty()) << row.fields;
        EXPECT_TRUE(lowered.ctx.states.empty()) << row.fields;
        EXPECT_TRUE(lowered.ctx.binds.empty()) << row.fields;
        EXPECT_TRUE(lowered.diagnostics.empty()) << row.fields;
    }
}

// A bubble that leaves -32768..32767 is dropped whole rather than clipped, and the others keep the
// colour of their own index. In the first row incoming bubbles would start at -32790 + 12 =
// -32778, while outgoing ones end at -32790 + 100 - 12 = -32702. In the second the outgoing right
// edge would be 32700 + 88 = 32788.
TEST(LowerMessageList, PlaceholderBubblesOutsideTheCoordinateRangeAreSkipped) {
    const std::uint32_t in = kIncoming.rgb888;
    const std::uint32_t out = kOutgoing.rgb888;
    struct Row {
        const char* object;
        std::vector<FillRect> bubbles;
    };
    // The pitch is 10 + 8 = 18 in the first two rows, so incoming tops are 0 and 36 and outgoing
    // ones 18 and 54. In the third the tops are -32770, -32765 and -32760, and only the first lies
    // outside the range.
    const std::vector<Row> rows{
        // Incoming bubbles start left of -32768, outgoing ones fit.
        {R"("x": -32790, "y": 0, "w": 100, "h": 200, "item_height": 10, "max_bubble_width": 40, "item_count": 4)",
         {placeholder(-32742, 18, -32702, 28, out), placeholder(-32742, 54, -32702, 64, out)}},
        // Outgoing bubbles end past 32767.
        {R"("x": 32700, "y": 0, "w": 100, "h": 200, "item_height": 10, "max_bubble_width": 40, "item_count": 3)",
         {placeholder(32712, 0, 32752, 10, in), placeholder(32712, 36, 32752, 46, in)}},
        // The first bubble straddles the top edge; the bubble index keeps counting.
        {R"("x": 0, "y": -32770, "w": 100, "h": 200, "item_height": 5, "message_gap": 0, "item_count": 3)",
         {placeholder(12, -32765, 88, -32760, out), placeholder(12, -32760, 88, -32755, in)}},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto lowered = lower_lists(scene, fmt::format(R"([{{"type": "message_list", {}}}])", row.object));
        EXPECT_EQ(fills(lowered), row.bubbles) << row.object << "\n  got\n" << describe(fills(lowered));
    }
}

// Values near the 64-bit limits must neither overflow nor make the lowering walk every item: with
// an item_count of 2^63 - 1 it can finish only if it works out the drawable indexes instead of
// testing each one.
TEST(LowerMessageList, HugeSizesAndCountsDrawOnlyWhatFitsWithoutOverflowing) {
    const std::uint32_t in = kIncoming.rgb888;
    const std::uint32_t out = kOutgoing.rgb888;
    struct Row {
        const char* object;
        // Up to 32768 commands come out, so only the count and the two ends are compared.
        std::size_t count;
        FillRect first;
        FillRect last;
    };
    // The first row stops at top 32766, since a bubble at 32767 would end at 32768. In the second
    // the first drawn index is -32768 + (2^63 - 1) = 2^63 - 32769, which is odd and so outgoing;
    // the last top, -1, has the even index 2^63 - 2 and is incoming.
    const std::vector<Row> rows{
        {R"("x": 0, "y": 0, "w": 100, "h": 9223372036854775807, "item_height": 1, "message_gap": 0,
            "item_count": 9223372036854775807)",
         32767, placeholder(12, 0, 88, 1, in), placeholder(12, 32766, 88, 32767, in)},
        // Far above the screen; the parity of the first drawn bubble follows its index.
        {R"("x": 0, "y": -9223372036854775807, "w": 100, "h": 9223372036854775807, "item_height": 1,
            "message_gap": 0, "item_count": 9223372036854775807)",
         32768, placeholder(12, -32768, 88, -32767, out), placeholder(12, -1, 88, 0, in)},
        // A pitch beyond 64 bits signed.
        {R"("x": 0, "y": 0, "w": 100, "h": 9223372036854775807, "item_height": 30,
            "message_gap": 9223372036854775807, "item_count": 9223372036854775807)",
         1, placeholder(12, 0, 88, 30, in), placeholder(12, 0, 88, 30, in)},
        // Margins and widths at the edge of 64 bits: the incoming bubbles start far
        // off screen, the outgoing ones, 1 wide, end where the viewport begins.
        {R"("x": 0, "y": 0, "w": 9223372036854775807, "h": 100, "side_margin": 9223372036854775807,
            "max_bubble_width": 9223372036854775807, "item_count": 4)",
         1, placeholder(-1, 56, 0, 100, out), placeholder(-1, 56, 0, 100, out)},
        {R"("x": 0, "y": 0, "w": -9223372036854775807, "h": 100, "side_margin": 9223372036854775807,
            "item_count": 4)",
         0, {}, {}},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto lowered = lower_lists(scene, fmt::format(R"([{{"type": "message_list", {}}}])", row.object));
        // Has to end the test on a mismatch, because the reads below index the commands by the
        // expected count.
        ASSERT_EQ(lowered.commands.size(), row.count) << row.object;
        // A row that draws nothing has no first command to read, and count - 1 would wrap around.
        if (row.count == 0) continue;
        EXPECT_EQ(lowered.command<FillRect>(0), row.first)
            << row.object << "\n" << describe(lowered.command<FillRect>(0));
        EXPECT_EQ(lowered.command<FillRect>(row.count - 1), row.last)
            << row.object << "\n" << describe(lowered.command<FillRect>(row.count - 1));
    }
}

// With a height of 100 the second bubble starts at 56 and is cut from 104 to 100. The eight-digit
// outgoing colour loses its alpha of 80, so format 2 still expects 0xFFFFFFFF.
TEST(LowerMessageList, PlaceholderColoursInEveryPixelFormat) {
    struct Row {
        // Non-empty fields carry their own trailing comma, since they are placed directly before
        // item_count.
        const char* fields;
        Encoded incoming, outgoing;
    };
    const std::vector<Row> rows{
        {"", kIncoming, kOutgoing},
        {R"("incoming_color": "#102030", "outgoing_color": "#FFFFFF80",)", {0x1106, 0x102030, 0xFF102030},
         kOutgoingText},
        {R"("incoming_color": "#1020", "outgoing_color": 5,)", kIncoming, kOutgoing},
        // The text colours belong to the template path only.
        {R"("message_text_color": "#102030", "outgoing_text_color": "#102030",)", kIncoming, kOutgoing},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        for (const std::uint8_t format : {0, 1, 2}) {
            const auto lowered = lower_lists(
                scene,
                fmt::format(R"([{{"type": "message_list", "x": 0, "y": 0, "w": 100, "h": 100, {} "item_count": 2}}])",
                            row.fields),
                format);
            EXPECT_EQ(fills(lowered), (std::vector<FillRect>{placeholder(12, 0, 88, 48, row.incoming.in(format)),
                                                             placeholder(12, 56, 88, 100, row.outgoing.in(format))}))
                << row.fields << " format " << int(format) << "\n" << describe(fills(lowered));
            EXPECT_TRUE(lowered.diagnostics.empty()) << row.fields;
        }
    }
}

// The record of a template message list with its defaults for a viewport
// (x 5, y 7, w 200, h 300) and the bubble slots left for the driver.
RepeaterTemplate message_record(std::uint8_t format) {
    RepeaterTemplate t;
    t.template_name = "bubble";
    t.x = 5;
    t.y = 7;
    t.w = 200;
    t.h = 300;
    // The placeholder's 48 does not apply here: an absent, zero or negative item_height records 1.
    t.row_height = 1;
    RepeaterBubbles b;
    b.incoming_color = kIncoming.in(format);
    b.outgoing_color = kOutgoing.in(format);
    b.incoming_text_color = kIncomingText.in(format);
    b.outgoing_text_color = kOutgoingText.in(format);
    b.padding_x = 14;
    b.padding_y = 10;
    b.gap = 8;
    b.side_margin = 12;
    b.max_bubble_width = 152;
    b.max_message_height = 320;
    t.bubbles = b;
    t.text_color = 0;
    // An absent count is 0 on this path, whereas the placeholder path draws 4 bubbles.
    t.item_count = 0;
    t.scroll_snapshot = true;
    t.text_opacity = 255;
    return t;
}

// Each row starts from the default record and applies only its own changes, so a field that
// disturbs another shows up in the whole-record comparison. Wrongly typed values keep the
// defaults; negative counts, paddings and widths become 0.
TEST(LowerMessageList, TemplatePathRecordsTheBubbleStyle) {
    struct Row {
        const char* fields;
        // A captureless lambda that turns the default record into the expected one; an empty body
        // means the fields change nothing.
        void (*change)(RepeaterTemplate&, std::uint8_t format);
    };
    const std::vector<Row> rows{
        {"", [](RepeaterTemplate&, std::uint8_t) {}},
        {R"("item_height": 0)", [](RepeaterTemplate&, std::uint8_t) {}},
        {R"("item_height": -9)", [](RepeaterTemplate&, std::uint8_t) {}},
        {R"("item_height": 64, "item_count": 12, "callback": "on_message", "scroll_snapshot": false)",
         [](RepeaterTemplate& t, std::uint8_t) {
             t.row_height = 64;
             t.item_count = 12;
             t.callback = "on_message";
             t.scroll_snapshot = false;
         }},
        {R"("scroll_snapshot": "no", "callback": 3, "item_count": -3)", [](RepeaterTemplate&, std::uint8_t) {}},
        {R"("item_count": 4294967297)", [](RepeaterTemplate& t, std::uint8_t) { t.item_count = 1; }},
        // An authored 0 stays 0; a negative width is 0 too.
        {R"("max_bubble_width": 0)", [](RepeaterTemplate& t, std::uint8_t) { t.bubbles->max_bubble_width = 0; }},
        {R"("max_bubble_width": -40)", [](RepeaterTemplate& t, std::uint8_t) { t.bubbles->max_bubble_width = 0; }},
        {R"("max_bubble_width": 90)", [](RepeaterTemplate& t, std::uint8_t) { t.bubbles->max_bubble_width = 90; }},
        {R"("max_bubble_width": 70000)",
         [](RepeaterTemplate& t, std::uint8_t) { t.bubbles->max_bubble_width = 70000 - 65536; }},
        {R"("max_bubble_width": 90.5)", [](RepeaterTemplate&, std::uint8_t) {}},
        {R"("bubble_padding_x": 3, "bubble_padding_y": -1, "message_gap": 65536, "side_margin": 0,
            "max_message_height": 1000)",
         [](RepeaterTemplate& t, std::uint8_t) {
             // The gap of 65536 is recorded as 0 because only the low 16 bits are kept, just as
             // 70000 becomes 4464 above. The authored side_margin of 0 replaces the default 12.
             t.bubbles->padding_x = 3;
             t.bubbles->padding_y = 0;
             t.bubbles->gap = 0;
             t.bubbles->side_margin = 0;
             t.bubbles->max_message_height = 1000;
         }},
        {R"("incoming_color": "#102030", "outgoing_color": "#10203080", "message_text_color": "#FFFFFF",
            "outgoing_text_color": "#000000")",
         [](RepeaterTemplate& t, std::uint8_t format) {
             const Encoded color{0x1106, 0x102030, 0xFF102030};
             t.bubbles->incoming_color = color.in(format);
             t.bubbles->outgoing_color = color.in(format);
             t.bubbles->incoming_text_color = kOutgoingText.in(format);
             // Black in format 2 still carries the opaque alpha byte, while both other formats
             // encode it as 0.
             t.bubbles->outgoing_text_color = format == 2 ? 0xFF000000u : 0u;
         }},
        // Colours that do not parse fall back silently.
        {R"("incoming_color": 7, "outgoing_color": "#12", "message_text_color": "#GG0000",
            "outgoing_text_color": "#FFFFFFFFFF")",
         [](RepeaterTemplate&, std::uint8_t) {}},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        for (const std::uint8_t format : {0, 1, 2}) {
            // The row_template field selects the template path. The comma before the extra fields
            // is added only when there are some, so an empty row stays valid JSON.
            const auto out = lower_lists(
                scene,
                fmt::format(
                    R"([{{"type": "message_list", "x": 5, "y": 7, "w": 200, "h": 300, "row_template": "bubble"{}{}}}])",
                    *row.fields ? ", " : "", row.fields),
                format);
            RepeaterTemplate want = message_record(format);
            row.change(want, format);
            ASSERT_EQ(out.ctx.repeater_templates.size(), 1u) << row.fields;
            EXPECT_EQ(out.ctx.repeater_templates[0], want)
                << row.fields << " format " << int(format) << "\n  got " << describe(out.ctx.repeater_templates[0])
                << "\n want " << describe(want);
            EXPECT_TRUE(out.commands.empty()) << row.fields;
            EXPECT_TRUE(out.diagnostics.empty()) << row.fields;
        }
    }
}

// The default is w * 76 / 100 in whole numbers, with negative results raised to 0 and the rest
// kept to 16 bits: 99 gives 75, 1 gives 0, 86231 gives 65535 and 86237 gives 65540 - 65536 = 4.
TEST(LowerMessageList, TemplateWidthDefaultFollowsTheViewport) {
    struct Row {
        std::int64_t w;
        std::uint16_t max_bubble_width;
    };
    for (const Row& row : std::vector<Row>{{200, 152}, {99, 75}, {1, 0}, {0, 0}, {-10, 0}, {86231, 0xFFFF}, {86237, 4}}) {
        WidgetScene scene;
        const auto out = lower_lists(
            scene, fmt::format(R"([{{"type": "message_list", "x": 0, "y": 0, "w": {}, "h": 10, "row_template": "r"}}])",
                               row.w));
        ASSERT_EQ(out.ctx.repeater_templates.size(), 1u) << row.w;
        EXPECT_EQ(out.ctx.repeater_templates[0].bubbles->max_bubble_width, row.max_bubble_width) << row.w;
        // The viewport width itself is recorded as authored, even when it is 0 or negative.
        EXPECT_EQ(out.ctx.repeater_templates[0].w, row.w);
    }
}

// The state takes its name from a string bind and otherwise from the object index, here 1 because
// a label precedes the list.
TEST(LowerMessageList, TemplatePathRegistersTheValueStateUnderItsBind) {
    struct Row {
        const char* fields;
        const char* name;
    };
    const std::vector<Row> rows{
        {"", "__obj1_value"},
        {R"("bind": "chat.messages")", "chat.messages"},
        // The kind declares no bind field, yet an authored one names the state.
        {R"("bind": 12)", "__obj1_value"},
    };
    WidgetScene scene;
    for (const Row& row : rows) {
        const auto out = lower_lists(
            scene, fmt::format(R"([{{"type": "label", "x": 0, "y": 0, "w": 1, "h": 1}},
                {{"type": "message_list", "x": 0, "y": 0, "w": 100, "h": 100, "row_template": "r"{}{}}}])",
                               *row.fields ? ", " : "", row.fields));
        // The same registration made directly.
        auto want = context::DynamicLowerContext::create(test::qsb(), 1);
        ASSERT_TRUE(want.has_value());
        // Registering the same property in a fresh context must give slot 0 and identical tables,
        // so an extra or different registration by the lowering shows up as a difference below.
        const std::uint16_t slot =
            want->register_property(row.name, 0, scene::ir::StateValueKind::value, want->codes().bind_type.i32,
                                    want->codes().state_kind.value, 0xFFFFFFFFu, {});
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(out.ctx.states, want->states) << row.fields;
        EXPECT_EQ(out.ctx.phases, want->phases) << row.fields;
        EXPECT_EQ(out.ctx.binds, want->binds) << row.fields;
        EXPECT_EQ(out.ctx.bind_ids, want->bind_ids) << row.fields;
        EXPECT_EQ(out.ctx.property_table, want->property_table) << row.fields;
        EXPECT_EQ(out.ctx.effect_table, want->effect_table) << row.fields;
        ASSERT_EQ(out.ctx.repeater_templates.size(), 1u);
        EXPECT_EQ(out.ctx.repeater_templates[0].object, 1u);
    }
}

// The last two objects name each other as parent, so neither gets a position: both count as
// handled, yet no bubble, template or state comes from them. The first object draws its bg_color
// box before its bubble, and the word 0xE77E shows that rgb565 is used when no format is passed.
TEST(LowerMessageList, DrawsItsBoxFirstAndStopsWithoutAPosition) {
    WidgetScene scene;
    const auto out = scene.lower(R"({"objects": [
        {"type": "message_list", "x": 0, "y": 0, "w": 100, "h": 60, "bg_color": "#000000", "item_count": 1},
        {"type": "message_list", "parent": 1, "x": 0, "y": 0, "w": 100, "h": 60, "row_template": "r"},
        {"type": "message_list", "parent": 2, "x": 0, "y": 0, "w": 100, "h": 60}]})");
    EXPECT_EQ(out.handled, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(fills(out), (std::vector<FillRect>{placeholder(0, 0, 100, 60, 0), placeholder(12, 0, 88, 48, 0xE77E)}))
        << describe(fills(out));
    EXPECT_TRUE(out.ctx.repeater_templates.empty());
    EXPECT_TRUE(out.ctx.states.empty());
    // This loop passes on an empty list, hence the check below that something was reported.
    for (const auto& d : out.diagnostics) EXPECT_EQ(d.code, "QENC-RS-PARENT-CYCLE");
    EXPECT_FALSE(out.diagnostics.empty());
}

}  // namespace
}  // namespace qenc::widgets
