/*
 * Drives the emitters that turn an object's border, shadow and outline properties into draw
 * commands, and the round-rect push. A table row holds the object as JSON text with the commands,
 * decoration indices, reports and theme slots it should lead to. run() parses the text, calls the
 * emitter the row names on a list that already holds one fill, and compares what was added.
 * Commands and reports go to the lists handed in, while decoration indices and theme slots collect
 * in the context, so each row gets a fresh one. A separate test keeps one context across two
 * emitters to show a shared theme slot.
 */
#include "lowering/helpers/decorations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "compiler/lowering/context/context_fixture.hpp"
#include "format/layout.hpp"
#include "support/scene.hpp"

namespace qenc::helpers {
namespace {

namespace scene = test::scene;
using diagnostics::Diagnostic;
using diagnostics::Severity;
using qenc::scene::ir::Box;
using qenc::scene::ir::DrawCommand;
using qenc::scene::ir::FillRect;
using qenc::scene::ir::FillRoundRect;

// The commands in readable form, for failure messages.
std::string listing(const std::vector<DrawCommand>& commands) {
    // Slot 0 is a real slot, so a missing state is spelled out instead of printed as a number.
    const auto state = [](const std::optional<std::uint16_t>& s) { return s ? std::to_string(*s) : "none"; };
    const auto box = [](const Box& b) { return fmt::format("({}, {}, {}, {})", b.x1, b.y1, b.x2, b.y2); };
    std::string out;
    for (const DrawCommand& command : commands) {
        // Both fill kinds are written out field by field, since a pushed command may differ from
        // the expected one in a single opacity or mode.
        if (const auto* r = std::get_if<FillRect>(&command.params)) {
            out += fmt::format("fill_rect{{state {}, color {:#x}, grad {}, {}, opaque {}, opacity {}, value_mode {}, "
                               "grad_dir {}}}\n",
                               state(r->state), r->color, r->grad_color, box(r->box), r->opaque, r->opacity,
                               r->value_mode, r->grad_dir);
        } else if (const auto* r = std::get_if<FillRoundRect>(&command.params)) {
            out += fmt::format("fill_round_rect{{state {}, color {:#x}, {}, radius {}, stroke {}, opacity {}, "
                               "value_mode {}, stroke_mode {}}}\n",
                               state(r->state), r->color, box(r->box), r->radius, r->stroke_width, r->opacity,
                               r->value_mode, r->stroke_mode);
        } else {
            // No table here expects another kind, so its number is enough to show that something
            // else was pushed.
            out += fmt::format("kind {}\n", static_cast<int>(command.kind()));
        }
    }
    return out;
}

// Given both to the fresh context and as the last field of the emitter arguments; keep the two the
// same.
constexpr std::uint8_t rgb888 = 1;
// located() puts the same name on the expected reports, so the two have to change together.
const SceneFile kFile = std::filesystem::path("scene.json");

// The mode codes are looked up in the layout tables when a test runs, so the expected commands
// follow a renumbering there.
std::uint8_t inside() { return static_cast<std::uint8_t>(format::layouts().qsb.stroke_mode.inside); }
std::uint8_t outside() { return static_cast<std::uint8_t>(format::layouts().qsb.stroke_mode.outside); }
std::uint8_t no_value_mode() { return static_cast<std::uint8_t>(format::layouts().qsb.value_mode.none); }
std::uint8_t no_gradient() { return static_cast<std::uint8_t>(format::layouts().qsb.grad_dir.none); }

// Opaque is derived from the opacity: 255 sets it, 200 does not. The initializer is positional and
// depends on the field order of FillRect, with 0 as the gradient colour.
DrawCommand strip(Box box, std::uint32_t color, std::uint8_t opacity, std::optional<std::uint16_t> state = {}) {
    return DrawCommand{FillRect{state, color, 0, box, opacity == 255, opacity, no_value_mode(), no_gradient()}};
}

// Radius comes before stroke and both are 16-bit numbers, so swapped arguments would still
// compile. The expected shadows are round rects with stroke 0 and the inside mode.
DrawCommand round_rect(Box box, std::uint32_t color, std::uint16_t radius, std::uint16_t stroke, std::uint8_t opacity,
                       std::uint8_t stroke_mode, std::optional<std::uint16_t> state = {}) {
    return DrawCommand{FillRoundRect{state, color, box, radius, stroke, opacity, no_value_mode(), stroke_mode}};
}

// The severity selects which factory builds the report; the location is then filled in by hand.
// The object index has to agree with the number inside the path, which is 0 throughout the tables.
Diagnostic located(Severity severity, std::string code, std::string message, std::string path, std::uint32_t index,
                   std::string property) {
    Diagnostic d = severity == Severity::Error ? Diagnostic::error_with(std::move(code), std::move(message))
                                               : Diagnostic::warning_with(std::move(code), std::move(message));
    d.path = std::move(path);
    d.object_index = index;
    d.property = std::move(property);
    d.file = "scene.json";
    return d;
}

// The "out of range" report of a field of object 0.
Diagnostic out_of_range(std::string code_field, std::string field) {
    // The code uses the upper-case field name and the path the property name, so "SHADOW_RADIUS"
    // and "shadow_radius" give QENC-RS-OBJECT-SHADOW_RADIUS-RANGE at $.objects[0].shadow_radius.
    return located(Severity::Error, "QENC-RS-OBJECT-" + code_field + "-RANGE",
                   "$.objects[0]." + field + " is out of range", "$.objects[0]." + field, 0, field);
}

// The path names the whole object and the property is "x", even when a spread, a pad or a vertical
// offset pushed the box out of range.
Diagnostic bounds() {
    return located(Severity::Error, "QENC-RS-OBJECT-BOUNDS", "$.objects[0] rectangle exceeds QSB i16 coordinate range",
                   "$.objects[0]", 0, "x");
}

enum class Emitter { border, shadow, outline };

struct Case {
    std::string_view name;
    Emitter emitter;
    std::string_view object;
    Box box;
    // Radius and opacity of the object itself, which an emitter combines with the values from the
    // JSON text.
    std::uint16_t radius = 0;
    std::uint8_t opacity = 255;
    std::vector<DrawCommand> commands;  // after the one the caller pushed before
    // Indices into the whole command list. The fill holds index 0, so the first command an emitter
    // adds is 1. An all-sides border adds a command but no index.
    std::set<std::uint32_t> decorations;
    std::vector<Diagnostic> diagnostics;
    // Slot by theme name; rows without a theme leave it empty and so also check that no slot was
    // taken.
    std::map<std::string, std::uint16_t, std::less<>> themes;
};

// An ASSERT failure leaves only this function, so the calling loop still goes on to its next row.
void run(const Case& c) {
    SCOPED_TRACE(c.name);
    auto ctx = context::test::fresh_context(rgb888);
    // The object's own fill was pushed first, so new indices start at 1.
    const DrawCommand fill = strip(c.box, 0x123456, 255);
    // The fill placed here makes index 0 differ from the emitter's first command. An emitter that
    // recorded the position in its own output, not in the whole list, would be noticed.
    Commands commands{fill};
    Diagnostics diagnostics;
    const json::Value object = scene::value(c.object);
    // The three calls take the same arguments. The 0 is the object index, which shows up in the
    // reports as $.objects[0].
    switch (c.emitter) {
    case Emitter::border:
        emit_border({object, c.box, c.radius, c.opacity, "rect", rgb888}, ctx, commands, {0, diagnostics, kFile});
        break;
    case Emitter::shadow:
        emit_shadow({object, c.box, c.radius, c.opacity, "rect", rgb888}, ctx, commands, {0, diagnostics, kFile});
        break;
    case Emitter::outline:
        emit_outline({object, c.box, c.radius, c.opacity, "rect", rgb888}, ctx, commands, {0, diagnostics, kFile});
        break;
    }
    // front() and begin() + 1 below need at least one element, so an emptied list has to stop the
    // row here.
    ASSERT_FALSE(commands.empty());
    // Emitters may only append; the command pushed before them has to stay as it was.
    EXPECT_EQ(commands.front(), fill);
    const std::vector<DrawCommand> pushed(commands.begin() + 1, commands.end());
    EXPECT_EQ(pushed, c.commands) << "pushed:\n" << listing(pushed) << "expected:\n" << listing(c.commands);
    // Compared as a whole set, so an index recorded for a command that was dropped fails as well.
    EXPECT_EQ(ctx.decoration_commands, c.decorations);
    EXPECT_EQ(scene::reported(diagnostics), scene::reported(c.diagnostics));
    EXPECT_EQ(ctx.theme_slots, c.themes);
    // A row that binds a theme also takes a state, and even then the context must report no
    // overflow.
    EXPECT_FALSE(ctx.capacity_error().has_value());
}

// Starting at the origin, this box lets strip coordinates be read directly: a right strip of width
// 4 begins at 100 - 4 = 96.
constexpr Box kWide{0, 0, 100, 50};
// 40 wide and 20 high, away from the origin, so growing and moving both show in the coordinates.
constexpr Box kSmall{10, 10, 50, 30};
// Holds no alpha. An alpha in the colour text, as in #FF000080, goes into the command's opacity
// instead, here 128.
constexpr std::uint32_t kRed = 0xFF0000;

// Opacities multiply and round: 128 of 255 applied to 128 gives 64. For a single side, 127 with
// colour alpha 1 is 0.498 and rounds to 0, so the strip is dropped, while alpha 2 gives 0.996 and
// leaves opacity 1. An all-sides border is pushed even at opacity 0.
TEST(EmitBorder, SidesOpacitiesThemesAndReports) {
    // Shared by a missing width, the non-integer 2.0 and -1, since the three of them count as
    // zero. A border side of "none" is decided earlier and keeps the warning away.
    const Diagnostic zero_width =
        located(Severity::Warning, "QENC-RS-BORDER-WIDTH",
                "rect has border_color but border_width is zero; the border will not be rendered",
                "$.objects[0].border_width", 0, "border_width");
    // Strips are cut to the box, and the second of a pair starts no earlier than the first ends.
    // With a height of 50 and width 30, the bottom strip would begin at 20 but is moved to 30.
    // With width 60 the top strip takes the whole box, nothing is left for the second, and just
    // one command and one index remain. A colour that does not parse gives neither a command nor a
    // report, unlike in the shadow and outline tables.
    const Case cases[] = {
        {"colour without width", Emitter::border, R"({"border_color": "#FF0000"})", kWide, 0, 255, {}, {},
         {zero_width}},
        {"width 2.0 is not an integer", Emitter::border, R"({"border_color": "#FF0000", "border_width": 2.0})", kWide,
         0, 255, {}, {}, {zero_width}},
        {"negative width", Emitter::border, R"({"border_color": "#FF0000", "border_width": -1})", kWide, 0, 255, {},
         {}, {zero_width}},
        {"side none wins over the missing width", Emitter::border,
         R"({"border_color": "#FF0000", "border_side": "none"})", kWide, 0, 255, {}, {}, {}},
        {"no colour", Emitter::border, R"({"border_width": 3})", kWide, 0, 255, {}, {}, {}},
        {"unparsable colour is left out unreported", Emitter::border,
         R"({"border_color": "red", "border_width": 3})", kWide, 0, 255, {}, {}, {}},
        {"width above 16 bits is left out", Emitter::border, R"({"border_color": "#FF0000", "border_width": 65536})",
         kWide, 0, 255, {}, {}, {}},
        {"all sides: one inside stroke, not a decoration", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 3})", kWide, 8, 255,
         {round_rect(kWide, kRed, 8, 3, 255, inside())}, {}, {}},
        {"all sides drawn even fully transparent", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 3, "border_opacity": 0, "border_side": "all"})", kWide, 8,
         255, {round_rect(kWide, kRed, 8, 3, 0, inside())}, {}, {}},
        {"colour alpha 0x80 gives opacity 128", Emitter::border,
         R"({"border_color": "#FF000080", "border_width": 1, "border_opacity": 255})", kWide, 0, 255,
         {round_rect(kWide, kRed, 0, 1, 128, inside())}, {}, {}},
        {"the largest width", Emitter::border, R"({"border_color": "#FF0000", "border_width": 65535})", kWide, 0, 255,
         {round_rect(kWide, kRed, 0, 65535, 255, inside())}, {}, {}},
        {"top", Emitter::border, R"({"border_color": "#FF0000", "border_width": 4, "border_side": "top"})", kWide, 0,
         255, {strip({0, 0, 100, 4}, kRed, 255)}, {1}, {}},
        {"top wider than the box", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 80, "border_side": "top"})", kWide, 0, 255,
         {strip(kWide, kRed, 255)}, {1}, {}},
        {"bottom", Emitter::border, R"({"border_color": "#FF0000", "border_width": 4, "border_side": "bottom"})",
         kWide, 0, 255, {strip({0, 46, 100, 50}, kRed, 255)}, {1}, {}},
        {"left", Emitter::border, R"({"border_color": "#FF0000", "border_width": 4, "border_side": "left"})", kWide, 0,
         255, {strip({0, 0, 4, 50}, kRed, 255)}, {1}, {}},
        {"right", Emitter::border, R"({"border_color": "#FF0000", "border_width": 4, "border_side": "right"})", kWide,
         0, 255, {strip({96, 0, 100, 50}, kRed, 255)}, {1}, {}},
        {"right wider than the box stays inside it", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 65535, "border_side": "right"})", Box{-32768, 0, 32767, 5},
         0, 255, {strip({-32768, 0, 32767, 5}, kRed, 255)}, {1}, {}},
        {"horizontal strips meet", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 30, "border_side": "horizontal"})", kWide, 0, 255,
         {strip({0, 0, 100, 30}, kRed, 255), strip({0, 30, 100, 50}, kRed, 255)}, {1, 2}, {}},
        {"horizontal strips that would overlap end where the first ends", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 60, "border_side": "horizontal"})", kWide, 0, 255,
         {strip(kWide, kRed, 255)}, {1}, {}},
        {"vertical strips", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 10, "border_side": "vertical"})", kWide, 0, 255,
         {strip({0, 0, 10, 50}, kRed, 255), strip({90, 0, 100, 50}, kRed, 255)}, {1, 2}, {}},
        {"vertical strips meet", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 60, "border_side": "vertical"})", kWide, 0, 255,
         {strip({0, 0, 60, 50}, kRed, 255), strip({60, 0, 100, 50}, kRed, 255)}, {1, 2}, {}},
        {"an empty box pushes no strip", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 4, "border_side": "vertical"})", Box{5, 5, 5, 20}, 0, 255,
         {}, {}, {}},
        {"a translucent strip is not opaque", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 4, "border_side": "top"})", kWide, 0, 200,
         {strip({0, 0, 100, 4}, kRed, 200)}, {1}, {}},
        {"partial border of opacity 0 is dropped", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 4, "border_side": "top", "border_opacity": 0})", kWide, 0,
         255, {}, {}, {}},
        {"a1 127 with colour alpha 1 rounds to nothing", Emitter::border,
         R"({"border_color": "#FF000001", "border_width": 4, "border_side": "left", "border_opacity": 127})", kWide,
         0, 255, {}, {}, {}},
        {"a1 127 with colour alpha 2 still shows", Emitter::border,
         R"({"border_color": "#FF000002", "border_width": 4, "border_side": "left", "border_opacity": 127})", kWide,
         0, 255, {strip({0, 0, 4, 50}, kRed, 1)}, {1}, {}},
        {"object opacity combines", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 2, "border_opacity": 128})", kWide, 0, 128,
         {round_rect(kWide, kRed, 0, 2, 64, inside())}, {}, {}},
        {"theme colour binds the strips to the theme slot", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 4, "border_side": "top", "__qen_theme_border_color": "accent"})",
         kWide, 0, 255, {strip({0, 0, 100, 4}, kRed, 255, 0)}, {1}, {}, {{"accent", 0}}},
        {"theme colour binds the full border", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 4, "__qen_theme_border_color": "accent"})", kWide, 2, 255,
         {round_rect(kWide, kRed, 2, 4, 255, inside(), 0)}, {}, {}, {{"accent", 0}}},
        {"a theme of another field does not bind", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 4, "__qen_theme_bg_color": "accent"})", kWide, 2, 255,
         {round_rect(kWide, kRed, 2, 4, 255, inside())}, {}, {}},
        {"an unknown side is reported", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 4, "border_side": "diagonal"})", kWide, 0, 255, {}, {},
         {out_of_range("BORDER_SIDE", "border_side")}},
        {"a non-string side means all", Emitter::border,
         R"({"border_color": "#FF0000", "border_width": 4, "border_side": 3})", kWide, 0, 255,
         {round_rect(kWide, kRed, 0, 4, 255, inside())}, {}, {}},
    };
    // run() puts the row's name in the trace, so a failure can be found without counting rows.
    for (const Case& c : cases) run(c);
}

// The default shadow opacity is 96, and the object's opacity scales it: 96 x 200 / 255 is 75.3,
// stored as 75. A shadow opacity of 500 is clamped to 255 before the colour alpha applies. A
// result of 0 pushes nothing, while 1 still does.
TEST(EmitShadow, GeometryOpacityThemesAndReports) {
    // The box grows by the spread and then moves by the offset: spread 4 and vertical offset 2
    // turn (10, 10, 50, 30) into (6, 8, 54, 36), with radius 5 + 4 = 9. Rows with two bad values
    // fix the order of the checks, as only the first is reported: colour before radius, spread
    // before radius. Offsets near the 64-bit limits must saturate and end in the bounds report;
    // wrapping could bring the box back into range.
    const Case cases[] = {
        {"no shadow keys", Emitter::shadow, R"({"bg_color": "#FFFFFF"})", kWide, 4, 255, {}, {}, {}},
        {"colour only: the object's box and radius", Emitter::shadow, R"({"shadow_color": "#102030"})", kWide, 6, 200,
         {round_rect(kWide, 0x102030, 6, 0, 75, inside())}, {1}, {}},
        {"a null radius alone draws the default black shadow", Emitter::shadow, R"({"shadow_radius": null})", kWide,
         6, 255, {round_rect(kWide, 0x000000, 6, 0, 96, inside())}, {1}, {}},
        {"spread and offset", Emitter::shadow, R"({"shadow_spread": 4, "shadow_offset_y": 2})", kSmall, 5, 255,
         {round_rect({6, 8, 54, 36}, 0, 9, 0, 96, inside())}, {1}, {}},
        {"negative offsets and own radius", Emitter::shadow,
         R"({"shadow_offset_x": -3, "shadow_offset_y": -4, "shadow_radius": 7, "shadow_opacity": 255})", kSmall, 5,
         255, {round_rect({7, 6, 47, 26}, 0, 7, 0, 255, inside())}, {1}, {}},
        {"fractional offsets count as 0", Emitter::shadow, R"({"shadow_offset_x": 1.5, "shadow_spread": -2})", kSmall,
         0, 255, {round_rect(kSmall, 0, 0, 0, 96, inside())}, {1}, {}},
        {"radius plus spread saturates at 16 bits", Emitter::shadow,
         R"({"shadow_radius": 65535, "shadow_spread": 100})", kSmall, 0, 255,
         {round_rect({-90, -90, 150, 130}, 0, 65535, 0, 96, inside())}, {1}, {}},
        {"opacity clamps to 255 and keeps the colour alpha", Emitter::shadow,
         R"({"shadow_opacity": 500, "shadow_color": "#FF000080"})", kWide, 0, 255,
         {round_rect(kWide, kRed, 0, 0, 128, inside())}, {1}, {}},
        {"opacity 1 still shows", Emitter::shadow, R"({"shadow_opacity": 1})", kWide, 0, 255,
         {round_rect(kWide, 0, 0, 0, 1, inside())}, {1}, {}},
        {"opacity 0 is dropped", Emitter::shadow, R"({"shadow_opacity": 0})", kWide, 0, 255, {}, {}, {}},
        {"a transparent colour is dropped", Emitter::shadow, R"({"shadow_color": "#00000000"})", kWide, 0, 255, {}, {},
         {}},
        {"a bad colour is reported", Emitter::shadow, R"({"shadow_color": "nope", "shadow_radius": 70000})", kWide, 0,
         255, {}, {},
         {located(Severity::Error, "QENC-RS-SHADOW-COLOR", "rect shadow_color is invalid", "$.objects[0].shadow_color",
                  0, "shadow_color")}},
        {"radius out of range", Emitter::shadow, R"({"shadow_radius": 70000})", kWide, 0, 255, {}, {},
         {out_of_range("SHADOW_RADIUS", "shadow_radius")}},
        {"spread beyond 64 bits signed", Emitter::shadow,
         R"({"shadow_spread": 9223372036854775808, "shadow_radius": 70000})", kWide, 0, 255, {}, {},
         {out_of_range("SHADOW_SPREAD", "shadow_spread")}},
        {"box beyond i16", Emitter::shadow, R"({"shadow_offset_x": 40000})", kWide, 0, 255, {}, {}, {bounds()}},
        {"offset at the 64-bit minimum saturates", Emitter::shadow,
         R"({"shadow_offset_x": -9223372036854775808, "shadow_spread": 1})", Box{-10, 0, 10, 10}, 0, 255, {}, {},
         {bounds()}},
        {"the largest spread saturates", Emitter::shadow,
         R"({"shadow_spread": 9223372036854775807, "shadow_offset_x": 9223372036854775807})", kWide, 0, 255, {}, {},
         {bounds()}},
        {"an offset beyond 64 bits signed counts as 0", Emitter::shadow, R"({"shadow_offset_y": 9223372036854775808})",
         kWide, 0, 255, {round_rect(kWide, 0, 0, 0, 96, inside())}, {1}, {}},
        {"theme colour", Emitter::shadow, R"({"shadow_color": "#102030", "__qen_theme_shadow_color": "dark"})", kWide,
         3, 255, {round_rect(kWide, 0x102030, 3, 0, 96, inside(), 0)}, {1}, {}, {{"dark", 0}}},
    };
    // Rows that end in an error also expect no command and no decoration index, so a report never
    // comes with a half-finished shadow.
    for (const Case& c : cases) run(c);
}

// A width without a colour warns here and a colour without a width stays silent, the reverse of
// the border. An outline opacity of 300 is clamped to 255; colour alpha 128 and object opacity 128
// then give 64.
TEST(EmitOutline, GeometryOpacityThemesAndReports) {
    // The box grows on each side by width plus pad, 2 + 3 = 5 in the first row. The corner is the
    // object's radius, limited to half the shorter side, plus the pad: radius 20 on a box 20 high
    // becomes 10, and 10 + 3 = 13. The width does not enter the radius. An inverted box has no
    // side to halve, so just the pad of 2 is left. Width is checked before pad, hence one report
    // when both are out of range.
    const Case cases[] = {
        {"width and pad around the box", Emitter::outline,
         R"({"outline_color": "#FF0000", "outline_width": 2, "outline_pad": 3})", kSmall, 20, 255,
         {round_rect({5, 5, 55, 35}, kRed, 13, 2, 255, outside())}, {1}, {}},
        {"the corner follows a smaller radius", Emitter::outline, R"({"outline_color": "#FF0000", "outline_width": 1})",
         kSmall, 4, 255, {round_rect({9, 9, 51, 31}, kRed, 4, 1, 255, outside())}, {1}, {}},
        {"an inverted box has no corner", Emitter::outline,
         R"({"outline_color": "#FF0000", "outline_width": 1, "outline_pad": 2})", Box{10, 10, 5, 30}, 9, 255,
         {round_rect({7, 7, 8, 33}, kRed, 2, 1, 255, outside())}, {1}, {}},
        {"width without colour warns", Emitter::outline, R"({"outline_width": 2})", kWide, 0, 255, {}, {},
         {located(Severity::Warning, "QENC-RS-OUTLINE-COLOR",
                  "rect has outline_width but no outline_color; the outline will not be rendered",
                  "$.objects[0].outline_color", 0, "outline_color")}},
        {"colour without width", Emitter::outline, R"({"outline_color": "#FF0000"})", kWide, 0, 255, {}, {}, {}},
        {"nothing at all", Emitter::outline, R"({})", kWide, 0, 255, {}, {}, {}},
        {"width out of range", Emitter::outline,
         R"({"outline_color": "#FF0000", "outline_width": 65536, "outline_pad": 9223372036854775808})", kWide, 0, 255,
         {}, {}, {out_of_range("OUTLINE_WIDTH", "outline_width")}},
        {"pad out of range", Emitter::outline,
         R"({"outline_color": "#FF0000", "outline_width": 1, "outline_pad": 9223372036854775808})", kWide, 0, 255, {},
         {}, {out_of_range("OUTLINE_PAD", "outline_pad")}},
        {"the largest pad leaves the i16 range", Emitter::outline,
         R"({"outline_color": "#FF0000", "outline_width": 65535, "outline_pad": 9223372036854775807})", kWide, 0, 255,
         {}, {}, {bounds()}},
        {"a pad past the i16 range", Emitter::outline,
         R"({"outline_color": "#FF0000", "outline_width": 1, "outline_pad": 40000})", kWide, 0, 255, {}, {},
         {bounds()}},
        {"a bad colour gets the parser's report", Emitter::outline, R"({"outline_color": "#12", "outline_width": 1})",
         kWide, 0, 255, {}, {},
         {located(Severity::Error, "QENC-RS-COLOR-FORMAT", R"(invalid color "#12"; expected #RRGGBB or #RRGGBBAA)",
                  "$.objects[0].outline_color", 0, "outline_color")}},
        {"opacity 0 is dropped", Emitter::outline,
         R"({"outline_color": "#FF0000", "outline_width": 1, "outline_opacity": 0})", kWide, 0, 255, {}, {}, {}},
        {"opacities combine", Emitter::outline,
         R"({"outline_color": "#FF000080", "outline_width": 1, "outline_opacity": 300})", kWide, 0, 128,
         {round_rect({-1, -1, 101, 51}, kRed, 0, 1, 64, outside())}, {1}, {}},
        {"theme colour", Emitter::outline,
         R"({"outline_color": "#FF0000", "outline_width": 1, "__qen_theme_outline_color": "focus"})", kWide, 0, 255,
         {round_rect({-1, -1, 101, 51}, kRed, 0, 1, 255, outside(), 0)}, {1}, {}, {{"focus", 0}}},
    };
    // Outlines count as decorations in each row that draws one, unlike the all-sides border.
    for (const Case& c : cases) run(c);
}

// Both objects use the theme name "accent" with different colours. The second emitter has to reuse
// the slot of the first and must not overwrite its value.
TEST(EmitDecorations, ThemeSlotIsSharedAndKeepsItsFirstColour) {
    auto ctx = context::test::fresh_context(rgb888);
    // Starts empty, unlike the list in run(), so the decoration indices below begin at 0.
    Commands commands;
    Diagnostics diagnostics;
    const json::Value first = scene::value(
        R"({"border_color": "#FF0000", "border_width": 1, "border_side": "top", "__qen_theme_border_color": "accent"})");
    const json::Value second = scene::value(
        R"({"outline_color": "#00FF00", "outline_width": 1, "__qen_theme_outline_color": "accent"})");
    emit_border({first, kWide, 0, 255, "rect", rgb888}, ctx, commands, {0, diagnostics, kFile});
    // Takes the same context and lists as the border call. The order matters: the colour emitted
    // first becomes the slot's value.
    emit_outline({second, kWide, 0, 255, "rect", rgb888}, ctx, commands, {1, diagnostics, kFile});
    // Both elements are read by index next, so a wrong count has to end the test here.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], strip({0, 0, 100, 1}, kRed, 255, 0));
    // The command keeps its own green, although it is bound to slot 0, whose state holds red.
    EXPECT_EQ(commands[1], round_rect({-1, -1, 101, 51}, 0x00FF00, 0, 1, 255, outside(), 0));
    EXPECT_EQ(ctx.decoration_commands, (std::set<std::uint32_t>{0, 1}));
    // One state for two commands shows that the slot was shared; two would mean that the second
    // emitter had made its own.
    ASSERT_EQ(ctx.states.size(), 1u);
    EXPECT_EQ(ctx.states[0].value, kRed);
    // The theme maps to the bind id registered under its name with the prefix "__theme_". at()
    // throws on a missing key, so an absent entry fails the test instead of being created.
    EXPECT_EQ(ctx.theme_binds.at("accent"), ctx.bind_ids.at("__theme_accent"));
    EXPECT_TRUE(ctx.render_effects.empty());
    EXPECT_TRUE(diagnostics.empty());
}

// Covers the choice between the two fill kinds: radius 0 gives a plain rectangle, while a larger
// radius up to 65535 gives a round rect without a stroke.
TEST(PushRoundRect, KindsOpacityAndRadiusRange) {
    const std::uint8_t width_mode = static_cast<std::uint8_t>(format::layouts().qsb.value_mode.width);
    struct Row {
        std::string_view name;
        // Wider than the 16-bit field in the command, so that 70000 arrives unchanged and can be
        // rejected rather than cut down to 4464.
        std::uint64_t radius;
        std::uint8_t a;
        std::uint8_t b;
        // The state and the value mode are expected unchanged in the pushed command, whichever
        // kind is chosen.
        std::optional<std::uint16_t> state;
        std::uint8_t value_mode;
        std::vector<DrawCommand> commands;
        std::vector<Diagnostic> diagnostics;
    };
    // Expected commands are built directly because strip() would set opaque at opacity 255, and a
    // rectangle pushed this way is never marked so. The opacities 128 and 128 give 64, and 255
    // with 100 gives 100. The row with radius 70000 expects a report and no command.
    const Row rows[] = {
        {"radius 0: a fill_rect never marked opaque", 0, 255, 255, std::nullopt, no_value_mode(),
         {DrawCommand{FillRect{std::nullopt, kRed, 0, kWide, false, 255, no_value_mode(), no_gradient()}}}, {}},
        {"opacities combine rounded", 0, 128, 128, 4, width_mode,
         {DrawCommand{FillRect{4, kRed, 0, kWide, false, 64, width_mode, no_gradient()}}}, {}},
        {"a radius fills a round rect", 8, 255, 100, 2, width_mode,
         {DrawCommand{FillRoundRect{2, kRed, kWide, 8, 0, 100, width_mode, inside()}}}, {}},
        {"the largest radius", 65535, 255, 255, std::nullopt, no_value_mode(),
         {DrawCommand{FillRoundRect{std::nullopt, kRed, kWide, 65535, 0, 255, no_value_mode(), inside()}}}, {}},
        {"radius out of range", 70000, 255, 255, std::nullopt, no_value_mode(), {},
         {out_of_range("RADIUS", "radius")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Commands commands;
        Diagnostics diagnostics;
        // No context is passed: the state slot comes from the row, and this function records
        // neither decorations nor themes.
        push_round_rect({kWide, kRed, row.radius, row.a, row.b}, {commands, row.state, row.value_mode},
                        {0, diagnostics, kFile});
        EXPECT_EQ(commands, row.commands) << "pushed:\n" << listing(commands) << "expected:\n" << listing(row.commands);
        // Also compared for the rows that succeed, where the list of reports has to stay empty.
        EXPECT_EQ(scene::reported(diagnostics), scene::reported(row.diagnostics));
    }
}

}  // namespace
}  // namespace qenc::helpers
