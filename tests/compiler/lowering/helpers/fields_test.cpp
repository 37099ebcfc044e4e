/*
 * Checks the readers that turn JSON fields of a scene object into colour words, gradients,
 * alignment codes, opacities, yes-or-no key tests and bind names. Colours come in three steps:
 * parse_color returns a word with its alpha or a diagnostic without a location, parse_color_value
 * also accepts a null pointer as "no colour", and read_color_field looks up a key and appends a
 * located diagnostic on failure. The other readers return no diagnostic and fall back to a
 * default, false or an empty optional. The tests are mostly tables of JSON text, parsed by
 * scene::value and run through several readers at once, so one row also shows which readers must
 * ignore it.
 */
#include "lowering/helpers/fields.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "format/layout.hpp"
#include "support/scene.hpp"

namespace qenc::helpers {
namespace {

namespace scene = test::scene;
using diagnostics::Diagnostic;

// These codes choose the layout of the colour word: white becomes 0xFFFF, 0x00FFFFFF or 0xFFFFFFFF
// for 0, 1 and 2.
constexpr std::uint8_t rgb565 = 0;
constexpr std::uint8_t rgb888 = 1;
// The top byte of this word is FF whatever the colour's alpha: "#00000000" gives the word
// 0xFF000000 with a separate alpha of 0.
constexpr std::uint8_t argb8888 = 2;

// Expected when the length is acceptable but some pair of bytes is not two hex digits.
constexpr std::string_view non_hex = "color contains a non-hexadecimal channel";

TEST(ParseColor, WordsAlphasAndFailures) {
    struct Case {
        std::string_view json;  // the colour value as written in the scene
        std::uint8_t format;
        // Set for a colour that must parse; when empty, code and message describe the failure
        // instead.
        std::optional<ParsedColor> parsed;
        std::string_view code;  // of the failure
        std::string message;
    };
    // One leading number sign is dropped, then six or eight bytes must remain, and only then are
    // the pairs read as hex. For "#FF8000" in the 16-bit format, red 255 becomes 31 of 31 and
    // green 128 becomes 32 of 63, so the word is 31 << 11 | 32 << 5 = 0xFC00. The "#050300" row
    // separates rounding from shifting: it expects 0x0820, where dropping the low bits would give
    // 0. Without an alpha pair the alpha is 255.
    const Case cases[] = {
        {R"("#FF8000")", rgb565, ParsedColor{0xFC00, 255}, "", ""},
        {R"("FF8000")", rgb565, ParsedColor{0xFC00, 255}, "", ""},
        {R"("#FF800080")", rgb565, ParsedColor{0xFC00, 0x80}, "", ""},
        {R"("#FFFFFF")", rgb565, ParsedColor{0xFFFF, 255}, "", ""},
        {R"("#FFFFFF")", rgb888, ParsedColor{0x00FFFFFF, 255}, "", ""},
        {R"("#FFFFFF")", argb8888, ParsedColor{0xFFFFFFFF, 255}, "", ""},
        {R"("#00000000")", argb8888, ParsedColor{0xFF000000, 0}, "", ""},
        // Codes above the known ones take the 32-bit word.
        {R"("#123456")", 7, ParsedColor{0xFF123456, 255}, "", ""},
        {R"("#12345678")", rgb888, ParsedColor{0x00123456, 0x78}, "", ""},
        {R"("#aBcDeF")", rgb888, ParsedColor{0x00ABCDEF, 255}, "", ""},
        // Channels round to the nearest 5- or 6-bit value: 0x04 -> 0 and 0x05 -> 1 of 31; 0x02 -> 0, 0x03 -> 1 of 63.
        {R"("#040200")", rgb565, ParsedColor{0x0000, 255}, "", ""},
        {R"("#050300")", rgb565, ParsedColor{0x0820, 255}, "", ""},
        {R"("#808080")", rgb565, ParsedColor{0x8410, 255}, "", ""},
        {"7", rgb565, std::nullopt, "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA"},
        {"null", rgb565, std::nullopt, "QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA"},
        {R"(["#FFFFFF"])", rgb565, std::nullopt, "QENC-RS-COLOR-TYPE",
         "color must be a string like #RRGGBB or #RRGGBBAA"},
        {R"("#FFF")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT",
         R"(invalid color "#FFF"; expected #RRGGBB or #RRGGBBAA)"},
        {R"("red")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT",
         R"(invalid color "red"; expected #RRGGBB or #RRGGBBAA)"},
        {R"("")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT", R"(invalid color ""; expected #RRGGBB or #RRGGBBAA)"},
        {R"("#FFFFFFF")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT",
         R"(invalid color "#FFFFFFF"; expected #RRGGBB or #RRGGBBAA)"},
        // Only one number sign goes: seven bytes remain.
        {R"("##FFFFFF")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT",
         R"(invalid color "##FFFFFF"; expected #RRGGBB or #RRGGBBAA)"},
        // The quoted form escapes what does not print.
        {R"("a\"b\n")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT",
         R"(invalid color "a\"b\n"; expected #RRGGBB or #RRGGBBAA)"},
        // Lengths count bytes: "é" is two, so this is six bytes with a non-ASCII pair.
        {"\"F\xC3\xA9" "FFF\"", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT", std::string(non_hex)},
        // ... and three two-byte characters are six bytes too.
        {"\"\xC3\xA9\xC3\xA9\xC3\xA9\"", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT", std::string(non_hex)},
        {R"("##FFFFFFF")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT", std::string(non_hex)},
        {R"("#+F0000")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT", std::string(non_hex)},
        {R"("#GG0000")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT", std::string(non_hex)},
        {R"("#F F000")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT", std::string(non_hex)},
        {R"("#FFFFFFGG")", rgb565, std::nullopt, "QENC-RS-COLOR-FORMAT", std::string(non_hex)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json) + " format " + std::to_string(c.format));
        const auto parsed = parse_color(scene::value(c.json), c.format);
        if (c.parsed) {
            // A failed ASSERT ends the whole test, so later rows do not run; going on would read a
            // value or an error that the result does not hold.
            ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
            EXPECT_EQ(*parsed, *c.parsed);
        } else {
            ASSERT_FALSE(parsed.has_value());
            // The expected diagnostic has just a code and a message, so this also checks that the
            // parser leaves path, object and file for its caller to fill in.
            EXPECT_EQ(parsed.error(), Diagnostic::error_with(std::string(c.code), c.message));
        }
    }
}

TEST(ParseColor, AnAbsentValueIsNoColour) {
    const auto absent = parse_color_value(nullptr, rgb565);
    // The result has two layers: the outer one says whether parsing failed, the inner optional
    // whether there was a colour. An absent value is a success that holds nothing.
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(*absent, std::nullopt);

    // Kept in a named variable because parse_color_value takes a pointer, which must stay valid
    // during the call.
    const json::Value red = scene::value(R"("#FF0000")");
    const auto present = parse_color_value(&red, rgb888);
    ASSERT_TRUE(present.has_value());
    EXPECT_EQ(*present, std::optional<ParsedColor>(ParsedColor{0xFF0000, 255}));

    const json::Value number = scene::value("3");
    const auto failed = parse_color_value(&number, rgb888);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, "QENC-RS-COLOR-TYPE");
}

// A missing key and a bad colour both return an empty optional, so only the diagnostics list tells
// them apart.
TEST(ReadColorField, LocatesTheParserDiagnosticOnTheObjectField) {
    // The null "text_color" matters: the key is present, so it counts as a value of the wrong
    // type, while "shadow_color", read below, is not there at all and is no error.
    const json::Value object =
        scene::value(R"({"bg_color": "#00FF00", "border_color": 12, "outline_color": "#XYZ123", "text_color": null})");
    const std::optional<std::filesystem::path> file = std::filesystem::path("scene.json");
    Diagnostics out;

    // Full green is 63 of 63 in the middle six bits: 63 << 5 = 0x07E0.
    EXPECT_EQ(read_color_field(object, "bg_color", rgb565, {4, out, file}), (ParsedColor{0x07E0, 255}));
    EXPECT_EQ(read_color_field(object, "shadow_color", rgb565, {4, out, file}), std::nullopt);
    // Has to come before the failing calls, which fill the same list.
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(read_color_field(object, "border_color", rgb565, {4, out, file}), std::nullopt);
    // Passing no file here, and index 11 in the next call, shows that the location comes from the
    // arguments of each call and not from the object.
    EXPECT_EQ(read_color_field(object, "outline_color", rgb565, {4, out, std::nullopt}), std::nullopt);
    EXPECT_EQ(read_color_field(object, "text_color", rgb565, {11, out, file}), std::nullopt);

    auto located = [](std::string code, std::string message, std::string path, std::uint32_t index,
                      std::string property, std::optional<std::string> file_text) {
        Diagnostic d = Diagnostic::error_with(code, std::move(message));
        d.path = std::move(path);
        d.object_index = index;
        d.property = std::move(property);
        d.file = std::move(file_text);
        return d;
    };
    // The entries stand in call order, one for each failing read.
    EXPECT_EQ(out, (Diagnostics{
                       located("QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                               "$.objects[4].border_color", 4, "border_color", "scene.json"),
                       located("QENC-RS-COLOR-FORMAT", std::string(non_hex), "$.objects[4].outline_color", 4,
                               "outline_color", std::nullopt),
                       located("QENC-RS-COLOR-TYPE", "color must be a string like #RRGGBB or #RRGGBBAA",
                               "$.objects[11].text_color", 11, "text_color", "scene.json"),
                   }));
}

TEST(ReadGradient, ColourAndDirection) {
    // The rows take their direction codes from the format layout, so they check which code is
    // chosen, not its number.
    const auto& dir = format::layouts().qsb.grad_dir;
    struct Case {
        std::string_view object;
        std::optional<Gradient> gradient;
    };
    // A gradient needs a colour key and a "gradient_dir" of exactly "vertical" or "horizontal"; if
    // either is missing or the word differs, even in case, there is none. A bad colour does not
    // cancel it: "nope" still yields a gradient, with word 0.
    const Case cases[] = {
        {R"({"bg_gradient": "#0000FF", "gradient_dir": "vertical"})", Gradient{0x0000FF, dir.vertical}},
        {R"({"gradient": "#00FF00", "gradient_dir": "horizontal"})", Gradient{0x00FF00, dir.horizontal}},
        // "bg_gradient" wins over "gradient"; its alpha is dropped.
        {R"({"bg_gradient": "#11223344", "gradient": "#00FF00", "gradient_dir": "vertical"})",
         Gradient{0x112233, dir.vertical}},
        // A colour that does not parse is word 0, unreported.
        {R"({"bg_gradient": "nope", "gradient_dir": "vertical"})", Gradient{0, dir.vertical}},
        {R"({"bg_gradient": 5, "gradient_dir": "horizontal"})", Gradient{0, dir.horizontal}},
        {R"({"bg_gradient": "#0000FF"})", std::nullopt},
        {R"({"bg_gradient": "#0000FF", "gradient_dir": "Vertical"})", std::nullopt},
        {R"({"bg_gradient": "#0000FF", "gradient_dir": "none"})", std::nullopt},
        {R"({"bg_gradient": "#0000FF", "gradient_dir": 1})", std::nullopt},
        {R"({"gradient_dir": "vertical"})", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_gradient(scene::value(c.object), rgb888), c.gradient) << c.object;
    }
    // Pins the numbers themselves. Without these two lines a changed layout would alter the
    // expected and the actual values alike, and the rows above would still pass.
    EXPECT_EQ(dir.vertical, 1u);
    EXPECT_EQ(dir.horizontal, 2u);
}

TEST(ScalarReaders, AlignmentAndOpacities) {
    struct Case {
        // One value is tried under all four keys, so each row states both its meaning as an
        // alignment and its meaning as an opacity.
        std::string_view value;  // the field's JSON value; empty: the key is absent
        std::uint8_t text_align;
        std::uint8_t opacity;  // the same for all three opacity fields
    };
    // Alignment accepts the numbers 1 to 3, stored one lower, so 2 gives 1, the same as "center".
    // Anything else gives 0, which makes "left" indistinguishable from an unknown word. Opacity
    // takes non-negative integers only: 2.0, 1e2, -5 and "128" all fall back to 255, fully opaque.
    // For 300 the result is 255, whereas its low eight bits would be 44.
    const Case cases[] = {
        {"", 0, 255},
        {R"("center")", 1, 255},
        {R"("right")", 2, 255},
        {R"("Center")", 0, 255},
        {R"("left")", 0, 255},
        {"1", 0, 1},
        {"2", 1, 2},
        {"3", 2, 3},
        {"2.0", 0, 255},
        {"0", 0, 0},
        {"128", 0, 128},
        {"255", 0, 255},
        // Beyond the byte the opacities clamp; none keeps only its low eight bits.
        {"256", 0, 255},
        {"300", 0, 255},
        {"18446744073709551615", 0, 255},
        {"-5", 0, 255},
        {"0.5", 0, 255},
        {"1e2", 0, 255},
        {"null", 0, 255},
        {R"("128")", 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.empty() ? std::string("(absent)") : std::string(c.value));
        auto object_with = [&](std::string_view key) {
            // Doubled braces are fmt's escape for a literal one, so the key "opacity" with 128
            // becomes {"opacity": 128}. Words in the table carry their own quotes and go in
            // unchanged.
            return scene::value(c.value.empty() ? std::string("{}")
                                                : fmt::format(R"({{"{}": {}}})", key, c.value));
        };
        EXPECT_EQ(read_text_align(object_with("text_align")), c.text_align);
        EXPECT_EQ(read_bg_opacity(object_with("bg_opacity")), c.opacity);
        EXPECT_EQ(read_border_opacity(object_with("border_opacity")), c.opacity);
        EXPECT_EQ(opacity_of(object_with("opacity")), c.opacity);
    }
    // Each reader reads only its own key.
    const json::Value mixed = scene::value(R"({"opacity": 10, "bg_opacity": 20, "border_opacity": 30})");
    // Three different values in one object expose a reader that picks up a neighbour's key.
    EXPECT_EQ(opacity_of(mixed), 10);
    EXPECT_EQ(read_bg_opacity(mixed), 20);
    EXPECT_EQ(read_border_opacity(mixed), 30);
}

TEST(KeyTests, PresenceAndStrokeWidths) {
    struct Case {
        std::string_view object;
        // All five answers are checked for each row, so a key that leaks into another group fails
        // the test.
        bool fill, interaction, shadow, border, outline;
    };
    // The fill, interaction and shadow tests ask only whether a key exists, so null and an empty
    // array count. A border or outline needs its colour key, where null again counts, and a width
    // that is an integer above zero: 2 passes, but 0, -2, 2.0 and "1" do not. A width without a
    // colour draws nothing.
    const Case cases[] = {
        {"{}", false, false, false, false, false},
        {R"({"bg_color": "#000000"})", true, false, false, false, false},
        {R"({"color": null})", true, false, false, false, false},
        {R"({"fill": 1})", true, false, false, false, false},
        {R"({"bind": "x"})", false, true, false, false, false},
        {R"({"events": []})", false, true, false, false, false},
        {R"({"callback": "on_tap"})", false, true, false, false, false},
        {R"({"shadow_radius": null})", false, false, true, false, false},
        {R"({"shadow_color": "#000000"})", false, false, true, false, false},
        {R"({"shadow_opacity": 3})", false, false, true, false, false},
        {R"({"shadow_offset_x": 1})", false, false, true, false, false},
        {R"({"shadow_offset_y": 1})", false, false, true, false, false},
        {R"({"shadow_spread": 1})", false, false, true, false, false},
        {R"({"shadow_blur": 1})", false, false, false, false, false},
        {R"({"border_color": "#FFFFFF", "border_width": 2})", false, false, false, true, false},
        {R"({"border_color": "#FFFFFF", "border_width": 0})", false, false, false, false, false},
        {R"({"border_color": "#FFFFFF", "border_width": 2.0})", false, false, false, false, false},
        {R"({"border_color": "#FFFFFF", "border_width": -2})", false, false, false, false, false},
        {R"({"border_color": "#FFFFFF"})", false, false, false, false, false},
        {R"({"border_color": null, "border_width": 1})", false, false, false, true, false},
        {R"({"border_width": 4})", false, false, false, false, false},
        {R"({"outline_color": "#FFFFFF", "outline_width": 1})", false, false, false, false, true},
        {R"({"outline_color": "#FFFFFF", "outline_width": 0})", false, false, false, false, false},
        {R"({"outline_color": "#FFFFFF", "outline_width": "1"})", false, false, false, false, false},
        {R"({"outline_width": 3})", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const json::Value object = scene::value(c.object);
        EXPECT_EQ(has_fill_key(object), c.fill) << c.object;
        EXPECT_EQ(has_interaction_keys(object), c.interaction) << c.object;
        EXPECT_EQ(has_shadow_keys(object), c.shadow) << c.object;
        EXPECT_EQ(has_border(object), c.border) << c.object;
        EXPECT_EQ(has_outline(object), c.outline) << c.object;
    }
}

TEST(BindNames, ChosenByBindTarget) {
    using Name = std::optional<std::string_view>;
    struct Case {
        std::string_view object;
        // In the rows, {} means no name at all, while "" is a name that is present but empty.
        Name color, image, visible, shape, chart, label;  // the last three: shape_color_bind_name by type
    };
    // Without a "bind_target", or with one that is not a string, both the colour and the image
    // reader take the name. A string target narrows it: "color" selects the colour readers,
    // "resource" the image and "visible" the visibility, with case respected. The shape reader is
    // stricter, since it wants "color" spelled out: a bare "bind" gives it nothing. A "bind" that
    // is not a string yields no name for any reader.
    const Case cases[] = {
        {R"({"bind": "x"})", "x", "x", {}, {}, {}, {}},
        {R"({"bind": "x", "bind_target": 3})", "x", "x", {}, {}, {}, {}},
        {R"({"bind": "x", "bind_target": "color"})", "x", {}, {}, "x", "x", {}},
        {R"({"bind": "x", "bind_target": "resource"})", {}, "x", {}, {}, {}, {}},
        {R"({"bind": "x", "bind_target": "visible"})", {}, {}, "x", {}, {}, {}},
        {R"({"bind": "x", "bind_target": "Color"})", {}, {}, {}, {}, {}, {}},
        {R"({"bind": "x", "bind_target": "value"})", {}, {}, {}, {}, {}, {}},
        {R"({"bind": "", "bind_target": "color"})", "", {}, {}, "", "", {}},
        {R"({"bind": 7})", {}, {}, {}, {}, {}, {}},
        {R"({"bind": 7, "bind_target": "visible"})", {}, {}, {}, {}, {}, {}},
        {R"({"bind_target": "color"})", {}, {}, {}, {}, {}, {}},
        {"{}", {}, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const json::Value object = scene::value(c.object);
        EXPECT_EQ(color_bind_name(object), c.color) << c.object;
        EXPECT_EQ(image_bind_name(object), c.image) << c.object;
        EXPECT_EQ(visible_bind_name(object), c.visible) << c.object;
        // The type is an argument, not read from the object, so the same JSON is asked about three
        // types; "shape" and "chart" get the colour name and "label" gets none.
        EXPECT_EQ(shape_color_bind_name(object, "shape"), c.shape) << c.object;
        EXPECT_EQ(shape_color_bind_name(object, "chart"), c.chart) << c.object;
        EXPECT_EQ(shape_color_bind_name(object, "label"), c.label) << c.object;
    }
    // The name is a view into the object, not a copy.
    const json::Value object = scene::value(R"({"bind": "level"})");
    // Equal pointers show that the name shares the string's storage, so whoever holds it must keep
    // the JSON object alive and unchanged.
    EXPECT_EQ(color_bind_name(object)->data(), object["bind"].get_ref<const std::string&>().data());
}

}  // namespace
}  // namespace qenc::helpers
