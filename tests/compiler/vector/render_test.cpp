/*
 * Draws small SVG documents, and a few hand-built trees, into RGBA canvases and checks the
 * resulting bytes. Tests usually go from markup through `parse_ok` to a tree, then through
 * `render_tree` onto a zeroed canvas, which `pixel`, `coverage_row` and `coverage_column` read
 * back. Colours are premultiplied by alpha, so half-opaque red is expected as (128, 0, 0, 128).
 * Shapes mostly sit on whole pixel edges, which makes exact comparison possible; gradients and
 * blends are compared with a tolerance. Tests that expect a failure call `render_tree` directly,
 * because the `render` helpers treat an error as a test failure.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "vector/prescan.hpp"
#include "vector/render.hpp"
#include "svg_test_support.hpp"

namespace qenc::vector {
namespace {

using svg::testing::parse_ok;
using svg::testing::svg_doc;
using Px = std::array<int, 4>;

// Needed by the icon test alone, which skips itself when this folder is not installed.
const std::filesystem::path kIcons = "/usr/share/icons/Adwaita/scalable";

// A refused size is recorded as a failure but does not stop the test: the caller then gets a
// default-constructed canvas, since dereferencing the empty result would be undefined behaviour.
RenderCanvas canvas_of(std::uint32_t width, std::uint32_t height) {
    auto canvas = RenderCanvas::create(width, height);
    EXPECT_TRUE(canvas.has_value());
    return canvas ? std::move(*canvas) : RenderCanvas{};
}

// Renders the drawing's content (a `width` x `height` drawing) onto a fresh
// canvas of the same size, or of the given canvas size and transform.
RenderCanvas render(const svg::Tree& tree, std::uint32_t width, std::uint32_t height,
                    const svg::Transform& transform = {}) {
    // The canvas size is independent of the tree's own size. Without a transform one drawing unit
    // maps to one pixel; fitting a drawing to another canvas size is up to the caller's transform.
    RenderCanvas canvas = canvas_of(width, height);
    const auto done = render_tree(tree, transform, canvas);
    // GoogleTest evaluates the streamed message only when the check fails, so `error()` is not
    // called on a successful result.
    EXPECT_TRUE(done.has_value()) << done.error().message;
    return canvas;
}

// Shorthand for markup: wraps the content in a document of the given size, then hands the parsed
// tree to the overload above with a canvas of the same size. The transform changes the drawing,
// not the canvas size.
RenderCanvas render(std::string_view content, int width, int height, const svg::Transform& transform = {}) {
    return render(parse_ok(svg_doc(content, width, height)), static_cast<std::uint32_t>(width),
                  static_cast<std::uint32_t>(height), transform);
}

// Widens the four channel bytes to int, so that callers can subtract channels without unsigned
// wrap-around. The position is not checked: x and y must lie inside the canvas.
Px pixel(const RenderCanvas& c, std::uint32_t x, std::uint32_t y) {
    // Rows are stored top to bottom without padding, four bytes a pixel. On a canvas 10 wide,
    // pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92. Starting from `std::size_t` keeps the
    // product out of 32-bit arithmetic.
    const std::uint8_t* p = c.pixels.data() + (std::size_t{y} * c.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Text form of a pixel for the failure messages of `expect_near`.
std::string show(const Px& p) { return fmt::format("({}, {}, {}, {})", p[0], p[1], p[2], p[3]); }

// One canvas row as text: 'X' opaque, '.' transparent, '+' partly covered.
std::string coverage_row(const RenderCanvas& c, std::uint32_t y) {
    // Looks at alpha alone, so the text shows where something was painted but not in which colour.
    // A half-transparent fill reads as '+' even where it covers whole pixels.
    std::string out;
    for (std::uint32_t x = 0; x < c.width; ++x) {
        const int a = pixel(c, x, y)[3];
        out += a == 255 ? 'X' : a == 0 ? '.' : '+';
    }
    return out;
}

// The same three symbols as `coverage_row`, read from top to bottom along column x.
std::string coverage_column(const RenderCanvas& c, std::uint32_t x) {
    std::string out;
    for (std::uint32_t y = 0; y < c.height; ++y) {
        const int a = pixel(c, x, y)[3];
        out += a == 255 ? 'X' : a == 0 ? '.' : '+';
    }
    return out;
}

// Compares channel by channel, alpha included, and allows a difference equal to the tolerance. A
// tolerance of 0 therefore demands equality. `where` names the case in the failure text.
void expect_near(const Px& got, const Px& want, int tolerance, const std::string& where) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(got[i] - want[i]), tolerance) << where << ": " << show(got) << " vs " << show(want);
    }
}

// ---- canvas ---------------------------------------------------------------------

struct SizeRow {
    // A requested canvas size and whether `create` should accept it.
    std::uint32_t width, height;
    bool ok;
};

TEST(RenderCanvas, CreateRefusesEmptyAndOversizedCanvases) {
    // Both limits are probed. 32767 passes as a side while 32768 fails even with a single row or
    // column. 16384 x 16385 has acceptable sides and is refused for its area: 268,451,840 pixels,
    // which at four bytes each is just over 1 GiB.
    const SizeRow rows[] = {
        {0, 10, false},     {10, 0, false},        {0, 0, false},      {32768, 1, false}, {1, 32768, false},
        {16384, 16385, false}, {32767, 32767, false}, {1, 1, true},       {32767, 1, true},  {3, 5, true},
    };
    for (const SizeRow& r : rows) {
        const auto canvas = RenderCanvas::create(r.width, r.height);
        EXPECT_EQ(canvas.has_value(), r.ok) << r.width << "x" << r.height;
        // A refused size has no canvas to inspect.
        if (!canvas) continue;
        EXPECT_EQ(canvas->width, r.width);
        EXPECT_EQ(canvas->height, r.height);
        // Stops the test on a wrong size or at the first non-zero byte; an EXPECT in the byte loop
        // could print a failure for each byte of a large canvas.
        ASSERT_EQ(canvas->pixels.size(), std::size_t{r.width} * r.height * 4);
        for (const std::uint8_t b : canvas->pixels) ASSERT_EQ(b, 0);
    }
}

TEST(RenderTree, MalformedCanvasIsAVectorError) {
    const svg::Tree tree = parse_ok(svg_doc(R"~(<rect width="4" height="4"/>)~", 4, 4));
    // A 4x4 canvas takes 4 * 4 * 4 = 64 bytes, so 60 is one pixel short. The filler value 7 makes
    // any write visible, and the comparison below shows that the buffer is left alone on failure.
    RenderCanvas short_canvas{4, 4, std::vector<std::uint8_t>(60, 7)};
    auto r = render_tree(tree, {}, short_canvas);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, image::ImageErrorKind::Vector);
    EXPECT_EQ(r.error().message, "vector image: SVG rendering failed: a 4x4 canvas needs 64 bytes of pixels, not 60");
    EXPECT_EQ(short_canvas.pixels, std::vector<std::uint8_t>(60, 7));

    // The empty buffer is exactly what 0 * 3 * 4 asks for, so a length check would pass here. The
    // refusal has to come from the zero width.
    RenderCanvas empty{0, 3, {}};
    r = render_tree(tree, {}, empty);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "vector image: SVG rendering failed: a 0x3 canvas cannot be drawn");
}

// ---- fills ----------------------------------------------------------------------

TEST(RenderTree, SolidRectCoversExactlyItsPixelsPremultiplied) {
    const RenderCanvas c =
        render(R"~(<rect x="2" y="3" width="4" height="5" fill="red" fill-opacity="0.5"/>)~", 10, 10);
    for (std::uint32_t y = 0; y < 10; ++y) {
        for (std::uint32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            // Half of 255 is 127.5, which rounds to 128 for alpha; full red multiplied by that
            // alpha gives 128 as well. Checking all 100 pixels also proves that nothing spills
            // past the edges at x = 2 and 6, y = 3 and 8.
            EXPECT_EQ(pixel(c, x, y), inside ? (Px{128, 0, 0, 128}) : (Px{0, 0, 0, 0})) << x << "," << y;
        }
    }
}

TEST(RenderTree, OpaqueColoursKeepTheirBytes) {
    const RenderCanvas c = render(R"~(<rect width="2" height="2" fill="#3c7fd2"/>)~", 2, 2);
    // With alpha 255 premultiplying changes nothing, so the three bytes of the hex colour must
    // come back unaltered.
    EXPECT_EQ(pixel(c, 1, 1), (Px{0x3c, 0x7f, 0xd2, 255}));
}

TEST(RenderTree, TransformScalesAndPlacesTheDrawing) {
    // A 100 x 50 drawing fitted into 40 x 40: scale 0.4, centred vertically.
    const svg::Tree tree = parse_ok(svg_doc(R"~(<rect width="100" height="50" fill="blue"/>)~", 100, 50));
    // The first and fourth numbers scale x and y, and the last two move the result. Height 50
    // becomes 20 rows, shifted down by 10, so rows 10 to 29 are painted and ten stay empty above
    // and below.
    const RenderCanvas fitted = render(tree, 40, 40, svg::Transform{0.4f, 0, 0, 0.4f, 0, 10});
    EXPECT_EQ(coverage_column(fitted, 0), std::string(10, '.') + std::string(20, 'X') + std::string(10, '.'));
    EXPECT_EQ(coverage_column(fitted, 39), coverage_column(fitted, 0));
    EXPECT_EQ(coverage_row(fitted, 20), std::string(40, 'X'));
    EXPECT_EQ(pixel(fitted, 20, 20), (Px{0, 0, 255, 255}));
    // Stretched differently along each axis.
    const RenderCanvas stretched = render(tree, 40, 40, svg::Transform{0.4f, 0, 0, 0.8f, 0, 0});
    // Here 50 * 0.8 = 40, so the drawing fills the canvas from top to bottom.
    EXPECT_EQ(coverage_column(stretched, 5), std::string(40, 'X'));
}

struct RuleRow {
    // `centre` is the symbol expected in the four columns enclosed by the inner square.
    const char* rule;
    char centre;
};

TEST(RenderTree, FillRuleDecidesWhetherAnInnerContourIsAHole) {
    const RuleRow rows[] = {{"nonzero", 'X'}, {"evenodd", '.'}};
    for (const RuleRow& r : rows) {
        // Both squares wind the same way.
        const RenderCanvas c =
            render(fmt::format(R"~(<path d="M0 0H10V10H0Z M3 3H7V7H3Z" fill-rule="{}"/>)~", r.rule), 10, 10);
        // Row 5 crosses both squares. Between columns 3 and 7 the winding number is 2: not zero,
        // so "nonzero" fills it, but even, so "evenodd" leaves a hole.
        EXPECT_EQ(coverage_row(c, 5), fmt::format("XXX{}XXX", std::string(4, r.centre))) << r.rule;
    }
}

TEST(RenderTree, QuadraticCurvesKeepTheirShape) {
    // The arch y = (x - 10)^2 / 10 peaks at (10, 0); its control point lies
    // at (10, -10), so a curve drawn towards the control point would cover
    // the top row at column 5.
    const RenderCanvas c = render(R"~(<path d="M0 10 Q10 -10 20 10 Z"/>)~", 20, 10);
    // Over column 5 the curve runs from y = 2.5 to 1.6, so the top row stays clear while row 3
    // lies wholly beneath it. Column 14 is the mirror image of column 5. Over column 10 the arch
    // stays above y = 0.1, which leaves row 1 fully covered.
    EXPECT_EQ(pixel(c, 5, 0)[3], 0);
    EXPECT_EQ(pixel(c, 14, 0)[3], 0);
    EXPECT_EQ(pixel(c, 5, 3)[3], 255);
    EXPECT_EQ(pixel(c, 10, 1)[3], 255);
}

// ---- strokes --------------------------------------------------------------------

struct StrokeRow {
    const char* name;
    // Spliced into the `<line>` element as written, so an entry may hold several attributes or
    // ones unrelated to strokes, such as visibility.
    const char* attributes;
    const char* row;  // coverage of canvas row 2
};

TEST(RenderTree, StrokeCapsAndDashes) {
    // The line runs from x = 4 to 16. Square caps add half the stroke width, one column at either
    // end. An offset of 2 starts halfway through the first dash, leaving two columns painted
    // before a gap of four. A list with an odd number of entries is repeated, so "2" means 2 on, 2
    // off.
    const StrokeRow rows[] = {
        {"butt", R"~(stroke-linecap="butt")~", "....XXXXXXXXXXXX...."},
        {"square", R"~(stroke-linecap="square")~", "...XXXXXXXXXXXXXX..."},
        {"dashed", R"~(stroke-dasharray="4 4")~", "....XXXX....XXXX...."},
        {"dash offset", R"~(stroke-dasharray="4 4" stroke-dashoffset="2")~", "....XX....XXXX......"},
        {"odd dash list", R"~(stroke-dasharray="2")~", "....XX..XX..XX......"},
        {"invisible", R"~(visibility="hidden")~", "...................."},
    };
    for (const StrokeRow& r : rows) {
        const RenderCanvas c =
            render(fmt::format(R"~(<line x1="4" y1="2" x2="16" y2="2" stroke="black" stroke-width="2" {}/>)~",
                               r.attributes),
                   20, 4);
        // A stroke of width 2 centred on y = 2 spans y = 1 to 3, which is rows 1 and 2 in full.
        // Row 0 must stay empty.
        EXPECT_EQ(coverage_row(c, 2), r.row) << r.name;
        EXPECT_EQ(coverage_row(c, 1), r.row) << r.name;
        EXPECT_EQ(coverage_row(c, 0), std::string(20, '.')) << r.name;
    }
}

TEST(RenderTree, StrokeWidthScalesWithTheTransform) {
    const svg::Tree tree =
        parse_ok(svg_doc(R"~(<line x1="0" y1="10" x2="20" y2="10" stroke="black" stroke-width="2"/>)~", 20, 20));
    const RenderCanvas c = render(tree, 40, 40, svg::Transform::scale(2, 2));
    // Doubling puts the line at y = 20 and makes it 4 wide, so it covers rows 18 to 21.
    EXPECT_EQ(coverage_column(c, 20), std::string(18, '.') + "XXXX" + std::string(18, '.'));
}

TEST(RenderTree, JoinsFollowTheMiterLimit) {
    // A sharp corner at (10, 2): its miter reaches far above when allowed.
    const auto tip = [](const char* attrs) {
        // Half the corner's angle has a sine of 6 / sqrt(136), about 0.51, so the miter is about
        // 1.94 times the stroke width. It extends 1.94 units above the corner and reaches y =
        // 0.06, inside row 0. A limit of 1 is below that ratio and cuts the join to a bevel. A
        // round join reaches only y = 1, and a bevel stays lower still, so both leave row 0 empty.
        const RenderCanvas c = render(
            fmt::format(R"~(<path d="M4 12 L10 2 L16 12" fill="none" stroke="black" stroke-width="2" {}/>)~", attrs),
            20, 14);
        return pixel(c, 10, 0)[3];
    };
    EXPECT_GT(tip(R"~(stroke-linejoin="miter" stroke-miterlimit="10")~"), 0);
    EXPECT_EQ(tip(R"~(stroke-linejoin="miter" stroke-miterlimit="1")~"), 0);
    EXPECT_EQ(tip(R"~(stroke-linejoin="bevel" stroke-miterlimit="10")~"), 0);
    EXPECT_EQ(tip(R"~(stroke-linejoin="round")~"), 0);
}

TEST(RenderTree, PaintOrderPutsTheFillOverTheStroke) {
    const char* shape = R"~(<rect x="4" y="4" width="12" height="12" fill="red" stroke="blue" stroke-width="4" {}/>)~";
    // `fmt::runtime` is needed because the format string is held in a variable, which fmt cannot
    // check at compile time. The stroke around the edge at x = 4 spans x = 2 to 6, so column 5 is
    // shared with the fill and column 3 is stroke alone.
    const RenderCanvas normal = render(fmt::format(fmt::runtime(shape), ""), 20, 20);
    const RenderCanvas stroke_first = render(fmt::format(fmt::runtime(shape), R"~(paint-order="stroke")~"), 20, 20);
    // Just inside the edge the stroke's inner half lies over the fill, or under it.
    EXPECT_EQ(pixel(normal, 5, 10), (Px{0, 0, 255, 255}));
    EXPECT_EQ(pixel(stroke_first, 5, 10), (Px{255, 0, 0, 255}));
    // Outside the edge only the stroke paints.
    EXPECT_EQ(pixel(stroke_first, 3, 10), (Px{0, 0, 255, 255}));
}

// ---- gradients ------------------------------------------------------------------

TEST(RenderTree, BoundingBoxLinearGradientRunsAcrossThePathsBox) {
    const RenderCanvas c = render(R"~(<defs><linearGradient id="g">)~"
                                  R"~(<stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/>)~"
                                  R"~(</linearGradient></defs>)~"
                                  R"~(<rect x="10" y="0" width="100" height="4" fill="url(#g)"/>)~",
                                  120, 4);
    // The gradient is stretched over the rectangle's own box, x = 10 to 110, rather than over the
    // canvas. Pixel centres sit half a unit in, so column 10 is sampled at 0.5 / 100 and column 60
    // at 0.505, close enough to the pure colours for a tolerance of 3.
    expect_near(pixel(c, 10, 1), {255, 0, 0, 255}, 3, "left end");
    expect_near(pixel(c, 109, 1), {0, 0, 255, 255}, 3, "right end");
    expect_near(pixel(c, 60, 1), {127, 0, 127, 255}, 3, "middle");
    EXPECT_EQ(pixel(c, 9, 1)[3], 0);
    EXPECT_EQ(pixel(c, 110, 1)[3], 0);
    // Starts at 11 so that x - 1 is the first painted column. Red may never rise and blue may
    // never fall from left to right, which catches banding or a reversed stretch that the three
    // samples could miss.
    for (std::uint32_t x = 11; x < 110; ++x) {
        EXPECT_LE(pixel(c, x, 1)[0], pixel(c, x - 1, 1)[0]) << x;
        EXPECT_GE(pixel(c, x, 1)[2], pixel(c, x - 1, 1)[2]) << x;
        EXPECT_EQ(pixel(c, x, 1)[3], 255) << x;
    }
}

struct GradientRow {
    // One gradient variant, sampled at a single pixel of row 5.
    const char* name;
    const char* gradient;  // attributes and stops of a gradient with id "g", element name first
    std::uint32_t x;       // sampled column of a 100 x 10 rect at the origin
    Px want;
};

TEST(RenderTree, GradientSpreadUnitsAndKinds) {
    // Red to blue, shared by the rows that do not bring their own stops.
    const char* kStops = R"~(<stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/>)~";
    // With x2 = 0.5 the gradient ends at x = 50. Column 50 is then sampled at 50.5 / 50 = 1.01,
    // which repeats as 0.01, and column 99 at 1.99, which reflects to 0.01; both are nearly red.
    // The radial centre sample is off by 0.005 of the width and 0.05 of the height, about 0.05 in
    // all; over a radius of 0.5 that is a tenth of the way to blue: 255 * 0.9 = 229.
    const GradientRow rows[] = {
        {"pad past the end", R"~(linearGradient x2="0.5")~", 75, {0, 0, 255, 255}},
        {"repeat starts over", R"~(linearGradient x2="0.5" spreadMethod="repeat")~", 50, {255, 0, 0, 255}},
        {"reflect runs back", R"~(linearGradient x2="0.5" spreadMethod="reflect")~", 99, {255, 0, 0, 255}},
        {"user space", R"~(linearGradient gradientUnits="userSpaceOnUse" x1="50" x2="60")~", 45, {255, 0, 0, 255}},
        {"user space end", R"~(linearGradient gradientUnits="userSpaceOnUse" x1="50" x2="60")~", 65, {0, 0, 255, 255}},
        {"gradient transform", R"~(linearGradient gradientTransform="translate(0.5 0)" x2="0.5")~", 30,
         {255, 0, 0, 255}},
        // Sampled half a pixel off the centre of a box ten times wider than high.
        {"radial centre", R"~(radialGradient)~", 50, {229, 0, 26, 255}},
        {"radial outside", R"~(radialGradient r="0.2")~", 95, {0, 0, 255, 255}},
        {"radial focus", R"~(radialGradient fx="0.3" fr="0.1")~", 30, {255, 0, 0, 255}},
        {"stop opacity", R"~(linearGradient><stop offset="0" stop-color="#ff0000" stop-opacity="0.5"/)~"
                         R"~(><stop offset="1" stop-color="#ff0000" stop-opacity="0.5"/)~",
         50, {128, 0, 0, 128}},
    };
    for (const GradientRow& r : rows) {
        const std::string_view g = r.gradient;
        // The name is needed twice, for the opening and the closing tag. A row that is a bare name
        // has no separator, so the search yields `npos`, the whole string becomes the name and the
        // attribute part below is empty.
        const std::string element(g.substr(0, g.find_first_of(" >")));
        // A row with its own stops closes the start tag itself and leaves off the final '>'. The
        // '>' in the template then completes its last stop instead of the start tag, so the shared
        // stops must be left out.
        const bool own_stops = g.find('<') != std::string_view::npos;
        const std::string content =
            fmt::format(R"~(<defs><{} id="g" {}>{}</{}></defs><rect width="100" height="10" fill="url(#g)"/>)~",
                        element, g.substr(element.size()), own_stops ? "" : kStops, element);
        const RenderCanvas c = render(content, 100, 10);
        expect_near(pixel(c, r.x, 5), r.want, 14, r.name);
    }
}

TEST(RenderTree, FillOpacityAppliesToGradients) {
    const RenderCanvas c = render(R"~(<defs><linearGradient id="g">)~"
                                  R"~(<stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#ff0000"/>)~"
                                  R"~(</linearGradient></defs>)~"
                                  R"~(<rect width="10" height="10" fill="url(#g)" fill-opacity="0.5"/>)~",
                                  10, 10);
    // Both stops are the same red, so position has no influence and the result shows the opacity
    // alone: 255 * 0.5, rounded to 128.
    expect_near(pixel(c, 5, 5), {128, 0, 0, 128}, 1, "half");
}

// A hand-built path whose bounding-box gradient falls on a box without
// height: the paint is skipped, as nothing can be mapped onto it.
TEST(RenderTree, BoundingBoxGradientOnAFlatBoxPaintsNothing) {
    auto gradient = std::make_shared<svg::LinearGradient>();
    gradient->stops = {{0.0f, {255, 0, 0}, 1.0f}, {1.0f, {0, 0, 255}, 1.0f}};
    svg::Path line;
    // Both points have y = 5, so the bounding box is 10 wide and 0 high, even though the stroke
    // itself is 4 thick.
    line.data = std::make_shared<const svg::PathData>(
        svg::PathData{OutlineSegment::move_to(0, 5), OutlineSegment::line_to(10, 5)});
    svg::Stroke stroke;
    stroke.width = 4.0f;
    stroke.paint = svg::Paint{std::shared_ptr<const svg::LinearGradient>(gradient)};
    line.stroke = stroke;
    auto root = std::make_unique<svg::Group>();
    // `line` is not moved into the node, because it is given another stroke below and used again.
    root->children.push_back(svg::Node{line});
    const svg::Tree tree(10.0f, 10.0f, std::move(root));
    const RenderCanvas flat = render(tree, 10, 10);
    // 10 * 10 pixels of four bytes, all still zero. The render must also succeed, since the helper
    // checks that: a paint that cannot be mapped is no error.
    EXPECT_EQ(flat.pixels, std::vector<std::uint8_t>(400, 0));

    // The same stroke in solid colour does paint.
    stroke.paint = svg::Paint{svg::Color{0, 255, 0}};
    line.stroke = stroke;
    auto solid_root = std::make_unique<svg::Group>();
    solid_root->children.push_back(svg::Node{line});
    const svg::Tree solid(10.0f, 10.0f, std::move(solid_root));
    // The solid stroke covers y = 3 to 7, so (5, 5) is well inside it. This shows that the empty
    // canvas above comes from the gradient and not from the path.
    EXPECT_EQ(pixel(render(solid, 10, 10), 5, 5), (Px{0, 255, 0, 255}));
}

// ---- groups ---------------------------------------------------------------------

TEST(RenderTree, GroupOpacityAppliesOnceToOverlappingChildren) {
    const RenderCanvas c = render(R"~(<g opacity="0.5">)~"
                                  R"~(<rect x="0" y="0" width="6" height="4" fill="red"/>)~"
                                  R"~(<rect x="4" y="0" width="6" height="4" fill="red"/></g>)~",
                                  10, 4);
    // Columns 4 and 5 lie under both rectangles. The group is composited as one picture before the
    // opacity applies, so the overlap must equal the parts covered once, at columns 1 and 8.
    EXPECT_EQ(pixel(c, 5, 2), pixel(c, 1, 2));
    EXPECT_EQ(pixel(c, 5, 2), pixel(c, 8, 2));
    expect_near(pixel(c, 5, 2), {128, 0, 0, 128}, 1, "overlap");
    // Element opacity on each shape instead stacks where they overlap.
    const RenderCanvas each = render(R"~(<rect x="0" y="0" width="6" height="4" fill="red" opacity="0.5"/>)~"
                                     R"~(<rect x="4" y="0" width="6" height="4" fill="red" opacity="0.5"/>)~",
                                     10, 4);
    // Two half-opaque layers leave a quarter of the backdrop visible, giving an alpha of about
    // 0.75 * 255 = 191 against 128 for a single one.
    EXPECT_GT(pixel(each, 5, 2)[3], pixel(each, 1, 2)[3]);
    // A fully transparent group draws nothing.
    const RenderCanvas hidden = render(R"~(<g opacity="0"><rect width="10" height="4"/></g>)~", 10, 4);
    EXPECT_EQ(hidden.pixels, std::vector<std::uint8_t>(160, 0));
}

struct ClipRow {
    const char* name;
    const char* content;  // on a 20 x 4 drawing; painted columns of row 2 below
    // Coverage expected in row 2, written in the symbols of `coverage_row`.
    const char* row;
};

TEST(RenderTree, ClipPathsRestrictDrawing) {
    // The expected columns show which coordinates a clip uses. A clip on a group moved by 10 moves
    // along, so 0 to 5 lands on 10 to 15. In bounding box units the box runs from 4 to 14, so its
    // right half starts at 9. A clipped clip path keeps the intersection: 0 to 10 with 5 to 15
    // leaves 5 to 10. Opacity turns the last row into '+', as its alpha is neither 0 nor 255.
    const ClipRow rows[] = {
        {"rect", R"~(<clipPath id="c"><rect x="5" width="5" height="4"/></clipPath>)~"
                 R"~(<rect width="20" height="4" clip-path="url(#c)"/>)~",
         ".....XXXXX.........."},
        {"in the clipped group's coordinates",
         R"~(<clipPath id="c"><rect width="5" height="4"/></clipPath>)~"
         R"~(<g transform="translate(10 0)" clip-path="url(#c)"><rect x="-10" width="20" height="4"/></g>)~",
         "..........XXXXX....."},
        {"clip path transform", R"~(<clipPath id="c" transform="translate(2 0)"><rect width="3" height="4"/>)~"
                                R"~(</clipPath><rect width="20" height="4" clip-path="url(#c)"/>)~",
         "..XXX..............."},
        {"clip node transform", R"~(<clipPath id="c"><rect width="3" height="4" transform="translate(7 0)"/>)~"
                                R"~(</clipPath><rect width="20" height="4" clip-path="url(#c)"/>)~",
         ".......XXX.........."},
        {"bounding box units",
         R"~(<clipPath id="c" clipPathUnits="objectBoundingBox"><rect x="0.5" width="0.5" height="1"/></clipPath>)~"
         R"~(<rect x="4" width="10" height="4" clip-path="url(#c)"/>)~",
         ".........XXXXX......"},
        {"clip path clipped in turn",
         R"~(<clipPath id="b"><rect x="5" width="10" height="4"/></clipPath>)~"
         R"~(<clipPath id="c" clip-path="url(#b)"><rect width="10" height="4"/></clipPath>)~"
         R"~(<rect width="20" height="4" clip-path="url(#c)"/>)~",
         ".....XXXXX.........."},
        {"union of shapes",
         R"~(<clipPath id="c"><rect width="2" height="4"/><rect x="6" width="2" height="4"/></clipPath>)~"
         R"~(<rect width="20" height="4" clip-path="url(#c)"/>)~",
         "XX....XX............"},
        {"clip rule", R"~(<clipPath id="c"><path d="M0 0H10V4H0Z M4 0H6V4H4Z" clip-rule="evenodd"/></clipPath>)~"
                      R"~(<rect width="20" height="4" clip-path="url(#c)"/>)~",
         "XXXX..XXXX.........."},
        {"use inside a clip path",
         R"~(<defs><rect id="r" width="3" height="4"/></defs>)~"
         R"~(<clipPath id="c"><use href="#r" x="12"/></clipPath>)~"
         R"~(<rect width="20" height="4" clip-path="url(#c)"/>)~",
         "............XXX....."},
        {"nested viewport", R"~(<svg x="5" width="5" height="4"><rect x="-5" width="20" height="4"/></svg>)~",
         ".....XXXXX.........."},
        {"clip and opacity", R"~(<clipPath id="c"><rect x="5" width="5" height="4"/></clipPath>)~"
                             R"~(<rect width="20" height="4" clip-path="url(#c)" opacity="0.5"/>)~",
         ".....+++++.........."},
    };
    for (const ClipRow& r : rows) {
        const RenderCanvas c = render(r.content, 20, 4);
        EXPECT_EQ(coverage_row(c, 2), r.row) << r.name;
    }
}

// A clip path whose content is clipped by the clip path itself (only a
// hand-built tree can loop so) ends with an error instead of running away.
TEST(RenderTree, ClipPathLoopIsAnError) {
    auto clip = std::make_shared<svg::ClipPath>();
    clip->root = std::make_unique<svg::Group>();
    svg::Group looping;
    // Closes the loop: the clip path's content holds a group that is clipped by the same clip
    // path. Setting it on the root below makes the renderer enter the loop.
    looping.clip_path = clip;
    clip->root->children.push_back(svg::Node{std::move(looping)});
    auto root = std::make_unique<svg::Group>();
    root->clip_path = clip;
    const svg::Tree tree(4.0f, 4.0f, std::move(root));
    RenderCanvas canvas = canvas_of(4, 4);
    const auto r = render_tree(tree, {}, canvas);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, image::ImageErrorKind::Vector);
    EXPECT_EQ(r.error().message,
              "vector image: SVG rendering failed: groups and clip paths nest deeper than 1024 levels");
    // Break the cycle so the test does not leak it.
    clip->root->children.clear();
}

// The rasteriser steps through every dash along the whole path, off the
// canvas too: a long line with a fine pattern is refused before it runs for
// hours, while patterns finer than the tolerance (which the rasteriser
// coarsens) and ordinary dashes still draw.
TEST(RenderTree, DashedStrokeWorkIsBounded) {
    // At 0.25 a dash, 8,000,000 units need 32,000,000 steps, above the limit of 16,777,216,
    // although just 20 units of the line are on the canvas.
    const svg::Tree far = parse_ok(svg_doc(
        R"~(<path d="M0 2 H8000000" stroke="black" stroke-width="2" stroke-dasharray="0.25"/>)~", 20, 4));
    RenderCanvas canvas = canvas_of(20, 4);
    // A marker byte: if it is still 7 afterwards, the refusal came before this pixel was touched.
    canvas.pixels[0] = 7;
    const auto r = render_tree(far, {}, canvas);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, image::ImageErrorKind::Vector);
    EXPECT_EQ(r.error().message,
              "vector image: SVG rendering failed: dashed strokes need more than 16777216 dash steps");
    EXPECT_EQ(canvas.pixels[0], 7);

    // Taken literally, 20 units at 0.000001 would be 20,000,000 steps, also above the limit. That
    // this draws shows the limit is not applied to the pattern as written.
    const RenderCanvas fine = render(
        R"~(<path d="M0 2 H20" stroke="black" stroke-width="2" stroke-dasharray="0.000001 0.000001"/>)~", 20, 4);
    // Asks merely that something was painted, because the exact coverage depends on how the
    // pattern is coarsened.
    EXPECT_NE(coverage_row(fine, 2), std::string(20, '.'));
}

TEST(RenderTree, BlendModesMixWithTheBackdrop) {
    // Paints #80ffff over #ff8000 with the given mode and returns a pixel from the overlap. Both
    // rectangles are opaque, so alpha stays 255 and the colours show the blend formula directly.
    const auto mixed = [](const char* mode) {
        const RenderCanvas c =
            render(fmt::format(R"~(<rect width="4" height="4" fill="#ff8000"/>)~"
                               R"~(<rect width="4" height="4" fill="#80ffff" style="mix-blend-mode:{}"/>)~",
                               mode),
                   4, 4);
        return pixel(c, 2, 2);
    };
    // Channel by channel: multiply gives 255 * 128 / 255 = 128 for red, and 0 for blue because the
    // backdrop has none. Screen reaches 255 wherever one of the two is 255, which holds for all
    // three channels. Darken takes the smaller value. Normal leaves the top colour and has to
    // match exactly.
    expect_near(mixed("multiply"), {128, 128, 0, 255}, 1, "multiply");
    expect_near(mixed("screen"), {255, 255, 255, 255}, 1, "screen");
    expect_near(mixed("darken"), {128, 128, 0, 255}, 1, "darken");
    expect_near(mixed("normal"), {128, 255, 255, 255}, 0, "normal");
}

TEST(RenderTree, DrawsOverTheCanvasContent) {
    const svg::Tree tree = parse_ok(svg_doc(R"~(<rect width="2" height="4" fill="red" fill-opacity="0.5"/>)~", 4, 4));
    RenderCanvas canvas = canvas_of(4, 4);
    // Makes the canvas opaque blue before drawing, by setting the third and fourth byte of each
    // pixel.
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        canvas.pixels[i + 2] = 255;
        canvas.pixels[i + 3] = 255;
    }
    ASSERT_TRUE(render_tree(tree, {}, canvas).has_value());
    // Half-opaque red adds 128 red and lets about 127 of the blue through; the alphas add up to
    // 255 again. Column 3 lies outside the rectangle and must keep its blue, so rendering does not
    // clear the canvas first.
    expect_near(pixel(canvas, 1, 1), {128, 0, 127, 255}, 1, "covered");
    EXPECT_EQ(pixel(canvas, 3, 1), (Px{0, 0, 255, 255}));
}

// ---- real drawings --------------------------------------------------------------

TEST(RenderTree, RealIconsRender) {
    // The icon theme belongs to the system and not to the test data, so its absence skips the test
    // instead of failing it.
    if (!std::filesystem::is_directory(kIcons)) GTEST_SKIP() << kIcons << " is missing";
    const auto folder = parse_svg_tree(kIcons / "places/folder-symbolic.svg");
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    const RenderCanvas c = render(*folder, 64, 64, svg::Transform::scale(4, 4));
    std::size_t opaque = 0;
    // Starts at the first alpha byte and steps a pixel at a time, which makes i - 1 the blue byte
    // of the same pixel. Adding the comparison counts 1 for each opaque pixel.
    for (std::size_t i = 3; i < c.pixels.size(); i += 4) {
        opaque += c.pixels[i] == 255;
        ASSERT_LE(c.pixels[i - 1], c.pixels[i]);  // premultiplied: colour never above alpha
    }
    EXPECT_GT(opaque, 500u);

    // Every icon the parser accepts renders without failing.
    std::size_t rendered = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kIcons)) {
        if (!entry.is_regular_file() || !is_svg(entry.path())) continue;
        const auto tree = parse_svg_tree(entry.path());
        // Icons the parser rejects are passed over, because this loop tests rendering alone.
        if (!tree) continue;
        RenderCanvas canvas = canvas_of(32, 32);
        // Scales each axis separately so that the drawing fills the 32 x 32 canvas whatever its
        // proportions: a drawing of 16 x 64 is scaled by 2 and 0.5.
        const auto done = render_tree(*tree, svg::Transform::scale(32.0f / tree->width(), 32.0f / tree->height()),
                                      canvas);
        EXPECT_TRUE(done.has_value()) << entry.path() << ": " << done.error().message;
        ++rendered;
    }
    // Guards against a loop that passes because nearly everything was skipped.
    EXPECT_GT(rendered, 100u);
}

}  // namespace
}  // namespace qenc::vector
