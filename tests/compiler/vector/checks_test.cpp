/*
 * Checks what the SVG vector encoder accepts, what it refuses and which exact bytes, colours and
 * sizes it produces. Most tests parse a small 10 x 10 drawing, run it through encode_vector_image
 * and read the payload back, so a failure can come from either step and is reported as a string.
 * Cases the parser cannot supply are built as nodes by hand and given to encode_fill or
 * encode_stroke with an explicit encode state. The last tests work on files: a fixture with a
 * temporary directory, and a sweep over an installed icon theme.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/crc32.hpp"
#include "format/spec.hpp"
#include "svg_test_support.hpp"
#include "vector/checks.hpp"
#include "vector/encode.hpp"
#include "vector/qsv.hpp"

namespace qenc::vector {
namespace {

using svg::testing::parse_ok;
using svg::testing::svg_doc;

// Loads the built-in format description on first use and keeps it for the rest of the run, so
// expected enum values come from the specification and not from numbers in the tests.
const format::FormatSpec& spec() {
    static const format::FormatSpec s = format::FormatSpec::load_builtin();
    return s;
}

// The selection that covers the viewport from its origin, used when a test does not narrow it.
SelectionRect whole(const svg::Tree& tree) { return {0.0f, 0.0f, tree.width(), tree.height()}; }

// The payload's records, or the error message.
std::expected<VectorPayload, std::string> encode(const svg::Tree& tree, std::optional<std::string_view> element,
                                                 std::optional<SelectionRect> selection = std::nullopt,
                                                 std::optional<std::pair<std::int64_t, std::int64_t>> size = {}) {
    // The path is just a label here, since the tree is already parsed. An absent selection becomes
    // the whole viewport, and an absent size leaves the encoder to derive it from the selection.
    auto image = encode_vector_image("art/d.svg", tree, element, selection.value_or(whole(tree)), size);
    if (!image) return std::unexpected(image.error().message);
    auto payload = read_payload(image->data);
    // The added words keep a failure of the reader from being mistaken for a refusal by the
    // encoder, whose texts are compared exactly.
    if (!payload) return std::unexpected("unreadable payload: " + payload.error().message);
    // Moves the payload out of the expected, which saves copying its path vectors.
    return std::move(*payload);
}

// Builds the full text for a refused group. An unnamed group is reported as "(root or unnamed)",
// which the caller passes as the id.
std::string group_message(std::string_view id, std::string_view kind) {
    return fmt::format(
        "vector image: SVG group '{}': {} requires unsupported compositing; flatten this group into a PNG or "
        "simplify it to opaque plain paths",
        id, kind);
}

// The "vector image: " prefix occurs twice in the expected text, once in front of the path's name
// and once in the quoted reason, so both must stay for the exact comparison.
std::string paint_message(std::string_view id, std::string_view kind) {
    return fmt::format(
        "vector image: SVG path '{}': vector image: only solid SVG fills and strokes are supported ({}); replace "
        "this paint with a solid color or export the decoration as a PNG",
        id, kind);
}

// Covers 2..6 on both axes, which is inside the 1..9 clip used below; rows that use it with that
// clip are refused for another reason than being cut.
constexpr std::string_view kRect = R"~(<rect x="2" y="2" width="4" height="4"/>)~";

struct Refusal {
    // Shown by SCOPED_TRACE. The views in this struct point to string literals, so they outlive
    // the table; the built strings are stored by value.
    std::string_view name;
    std::string body;
    // Left empty to encode the whole drawing; one row names an element to reach the check on the
    // selection.
    std::optional<std::string_view> element;
    std::string message;
};

// Group opacity cannot be folded into the colours when several paints may overlap, because the
// overlap would be blended twice; fill plus stroke of one shape already counts as two.
TEST(VectorChecks, RefusalsOfDrawings) {
    const std::string clip_rect = R"~(<clipPath id="c"><rect x="1" y="1" width="8" height="8"/></clipPath>)~";
    // Several clip rows would not cut anything: the curved and transformed clips are refused for
    // their form, not for their effect. The mask row refers to an id that the drawing does not
    // define and is refused too. Where a group has both a mask and a blend mode, the blend mode is
    // the one reported, so the order of those checks is part of the result.
    const std::vector<Refusal> rows = {
        {"opacity over fill and stroke",
         R"~(<g id="g" opacity="0.5"><rect x="2" y="2" width="4" height="4" stroke="red"/></g>)~", {},
         group_message("g", "multi-paint group opacity")},
        {"opacity over two paths", fmt::format(R"~(<g id="g" opacity="0.5">{}{}</g>)~", kRect, kRect), {},
         group_message("g", "multi-paint group opacity")},
        {"blend mode", fmt::format(R"~(<g id="b" style="mix-blend-mode:multiply">{}</g>)~", kRect), {},
         group_message("b", "blend mode")},
        {"unnamed group", fmt::format(R"~(<g style="mix-blend-mode:screen">{}</g>)~", kRect), {},
         group_message("(root or unnamed)", "blend mode")},
        {"clip crossed by a child",
         clip_rect + R"~(<g id="k" clip-path="url(#c)"><rect x="0" y="2" width="4" height="4"/></g>)~", {},
         group_message("k", "clipping")},
        {"clip drawn with a curve",
         R"~(<clipPath id="c"><circle cx="5" cy="5" r="5"/></clipPath><g id="k" clip-path="url(#c)">)~" +
             std::string(R"~(<rect x="4" y="4" width="1" height="1"/></g>)~"),
         {}, group_message("k", "clipping")},
        {"clip on a transformed group",
         clip_rect + fmt::format(R"~(<g id="k" transform="translate(1 0)" clip-path="url(#c)">{}</g>)~", kRect), {},
         group_message("k", "clipping")},
        {"clip path with a transform",
         R"~(<clipPath id="c" transform="translate(1 0)"><rect x="1" y="1" width="8" height="8"/></clipPath>)~"
         R"~(<g id="k" clip-path="url(#c)"><rect x="4" y="4" width="1" height="1"/></g>)~",
         {}, group_message("k", "clipping")},
        {"clip shape with a transform",
         R"~(<clipPath id="c" transform="scale(1)"><rect x="1" y="1" width="8" height="8" transform="rotate(1)"/>)~"
         R"~(</clipPath><g id="k" clip-path="url(#c)"><rect x="4" y="4" width="1" height="1"/></g>)~",
         {}, group_message("k", "clipping")},
        {"mask", fmt::format(R"~(<g id="m" mask="url(#x)">{}</g>)~", kRect), {}, group_message("m", "mask")},
        {"filter", fmt::format(R"~(<g id="f" filter="blur(2px)">{}</g>)~", kRect), {},
         group_message("f", "filter")},
        {"blend mode found before the mask",
         fmt::format(R"~(<g id="x" mask="url(#m)" style="mix-blend-mode:multiply">{}</g>)~", kRect), {},
         group_message("x", "blend mode")},
        {"linear gradient on an unnamed path",
         R"~(<linearGradient id="lg"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/>)~"
         R"~(</linearGradient><rect x="1" y="1" width="4" height="4" fill="url(#lg)"/>)~",
         {}, paint_message("(unnamed; assign an id in the editor)", "linear gradient")},
        {"radial gradient stroke",
         R"~(<radialGradient id="rg"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/>)~"
         R"~(</radialGradient><rect id="p" x="2" y="2" width="4" height="4" fill="none" stroke="url(#rg)"/>)~",
         {}, paint_message("p", "radial gradient")},
        {"outside the viewport", R"~(<rect x="-1" y="2" width="4" height="4"/>)~", {},
         "vector image: SVG paints outside its viewport; element selection does not bypass viewport clipping"},
        {"selected element without paint", R"~(<g id="e"/><rect x="1" y="1" width="2" height="2"/>)~", "e",
         "vector image: selected SVG element has no supported painted paths"},
    };
    // An ASSERT failure leaves the test function, so the rows after a failing one are not run; the
    // trace tells which row it was.
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        const svg::Tree tree = parse_ok(svg_doc(row.body, 10, 10));
        auto result = encode(tree, row.element);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), row.message);
    }
}

// Puts a pattern into the fill by hand and calls encode_fill directly, to reach the wording for
// paints that are neither a solid colour nor a named gradient type.
TEST(VectorChecks, PatternPaintIsRefusedAsNonSolid) {
    svg::Path path;
    path.id = "bg";
    path.fill = svg::Fill{svg::Paint{std::make_shared<const svg::Pattern>(svg::Pattern{"pat"})}};
    path.data = std::make_shared<const svg::PathData>(svg::PathData{
        OutlineSegment::move_to(1, 1), OutlineSegment::line_to(2, 1), OutlineSegment::line_to(2, 2),
        OutlineSegment::close()});
    // encode_vector_image is bypassed, so the state it would otherwise supply has to be created
    // here.
    VectorEncodeState state = start_encode_state(10, 10, 0, 0, 10, 10, 10, 10);
    auto r = encode_fill(state, path, 1.0f);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, paint_message("bg", "non-solid paint"));
    // The kind is checked once next to the text, because the string-based helper above drops it.
    EXPECT_EQ(r.error().kind, image::ImageErrorKind::Vector);
}

// Maps success to "ok", so an unexpected success shows up as a text mismatch and error() is not
// read from a result that has none.
std::string message_of(const std::expected<void, image::ImageError>& r) { return r ? "ok" : r.error().message; }

// Failures that parsed drawings cannot produce, on hand-made nodes.
TEST(VectorChecks, RefusalsOfHandMadeNodes) {
    // A closed outline through (1, 1), (2, 1) and (2, 2), shared by the nodes below; the failures
    // come from transforms, stroke widths and node types, not from the geometry.
    const auto square = std::make_shared<const svg::PathData>(svg::PathData{
        OutlineSegment::move_to(1, 1), OutlineSegment::line_to(2, 1), OutlineSegment::line_to(2, 2),
        OutlineSegment::close()});
    // The fill and stroke calls below share this one state.
    VectorEncodeState state = start_encode_state(10, 10, 0, 0, 10, 10, 10, 10);

    svg::Path huge;
    huge.data = square;
    huge.fill = svg::Fill{};
    // 3e38 is still a finite float, but the largest is about 3.4e38, so a coordinate of 2 scales
    // to infinity.
    huge.abs_transform = svg::Transform::scale(3e38f, 3e38f);
    EXPECT_EQ(message_of(encode_fill(state, huge, 1.0f)), "vector image: invalid SVG transform");

    svg::Path thin;
    thin.data = square;
    thin.stroke = svg::Stroke{};
    // A stroke without width has no outline to fill, so it is an error and not an empty result.
    thin.stroke->width = 0.0f;
    EXPECT_EQ(message_of(encode_stroke(state, thin, 1.0f)), "vector image: cannot expand SVG stroke");
    // Restores a usable width so that the next refusal can come from the huge scale alone.
    thin.stroke->width = 1.0f;
    thin.abs_transform = svg::Transform::scale(3e38f, 3e38f);
    EXPECT_EQ(message_of(encode_stroke(state, thin, 1.0f)), "vector image: cannot expand SVG stroke");

    // Images and text are refused wherever they sit, selected or not.
    for (const bool image : {true, false}) {
        // Builds root, group, then the image or text followed by a paintable path, once for each
        // unsupported node type.
        auto root = std::make_unique<svg::Group>();
        svg::Group inner;
        inner.id = "inner";
        if (image) inner.children.push_back(svg::Node{svg::Image{}});
        else inner.children.push_back(svg::Node{svg::Text{}});
        svg::Path target;
        // Gives the paintable sibling an id, so that the second pass below can select it and leave
        // the image or text outside the selection.
        target.id = "t";
        target.data = square;
        target.fill = svg::Fill{};
        inner.children.push_back(svg::Node{std::move(target)});
        root->children.push_back(svg::Node{std::move(inner)});
        const svg::Tree tree(10.0f, 10.0f, std::move(root));
        using Element = std::optional<std::string_view>;
        // The first pass encodes the whole drawing and the second just "t"; both must give the
        // same refusal.
        for (const Element element : {Element{}, Element{"t"}}) {
            auto r = encode(tree, element);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), "vector image: embedded images and text are unsupported; convert text to paths");
        }
    }
}

// Both limits are tested at the last accepted value and at one more, which catches a comparison
// that is off by one.
TEST(VectorChecks, LimitsOfPathsAndPoints) {
    // 8192 points over the payload are allowed, 8193 are not.
    const auto polyline = [](int points) {
        // The move supplies the first point and the loop adds the remaining points - 1; the
        // closing Z adds none. Coordinates stay at or below 8.5 and 6.5, inside the 10 x 10
        // viewport, and neighbouring points differ.
        std::string d = "M0 0";
        for (int i = 1; i < points; ++i) d += fmt::format(" L{} {}", (i % 9) + 0.5, (i % 7) + 0.5);
        return fmt::format(R"~(<path d="{} Z"/>)~", d);
    };
    // 8000 + 192 = 8192 points, split over two paths so that the count is shown to run over the
    // whole payload and not per path.
    auto ok = encode(parse_ok(svg_doc(polyline(8000) + polyline(192), 10, 10)), std::nullopt);
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(ok->paths.size(), 2u);
    EXPECT_EQ(encode(parse_ok(svg_doc(polyline(8000) + polyline(193), 10, 10)), std::nullopt).error(),
              "vector image: SVG exceeds 8192 outline points");

    const auto rects = [](int count) {
        std::string body;
        // Identical rectangles on top of one another still count as separate painted paths.
        for (int i = 0; i < count; ++i) body += R"~(<rect x="1" y="1" width="1" height="1"/>)~";
        return body;
    };
    // 128 rectangles have 512 points, far below the point limit, so the path limit is what the
    // next check meets.
    auto full = encode(parse_ok(svg_doc(rects(128), 10, 10)), std::nullopt);
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->paths.size(), 128u);
    EXPECT_EQ(encode(parse_ok(svg_doc(rects(129), 10, 10)), std::nullopt).error(),
              "vector image: SVG exceeds 128 painted paths");
}

TEST(VectorChecks, SelectionAndCoordinateRange) {
    // Covers 1..5, well inside the 10 x 10 viewport, so the first refusal below is due to the 3 x
    // 3 selection. Its text differs from the one for paint outside the drawing's own viewport.
    const svg::Tree tree = parse_ok(svg_doc(R"~(<rect x="1" y="1" width="4" height="4"/>)~", 10, 10));
    EXPECT_EQ(encode(tree, std::nullopt, SelectionRect{0, 0, 3, 3}).error(),
              "vector image: SVG paints outside its viewport; inset the path/stroke or expand the viewBox");
    // A selection without width gives an image of width zero, below the smallest allowed size of
    // 1.
    EXPECT_EQ(encode(tree, std::nullopt, SelectionRect{0, 0, 0, 3}).error(),
              "vector image: SVG intrinsic size must be within 1..16384");
    // A tiny selection drawn at the largest size maps the slack allowed at
    // its edge beyond the 16.16 range.
    const svg::Tree dot = parse_ok(svg_doc(R"~(<path d="M0 0 H0.001 V0.001 Z"/>)~", 10, 10));
    EXPECT_EQ(encode(dot, std::nullopt, SelectionRect{0, 0, 0.0001f, 0.0001f}, std::pair{16384, 16384}).error(),
              "vector image: SVG coordinate exceeds signed 16.16 range");
}

// Opacities of groups and paints multiply into the alpha byte of the path colour, since the
// payload's paths carry no separate opacity.
TEST(VectorChecks, OpacityFoldsIntoAlpha) {
    const auto single = encode(
        parse_ok(svg_doc(R"~(<g opacity="0.5"><rect x="1" y="1" width="2" height="2" fill="#123456"/></g>)~", 10, 10)),
        std::nullopt);
    ASSERT_TRUE(single.has_value()) << single.error();
    // A group with a single paint is accepted, unlike the two-paint groups in the refusal table,
    // because nothing inside it can overlap.
    ASSERT_EQ(single->paths.size(), 1u);
    EXPECT_EQ(single->paths[0].color_argb, 0x80123456u);  // 127.5 rounds up

    const auto nested = encode(parse_ok(svg_doc(R"~(<g opacity="0.5"><g opacity="0.5">)~"
                                                R"~(<rect x="1" y="1" width="2" height="2" fill-opacity="0.5"/>)~"
                                                R"~(</g></g>)~",
                                                10, 10)),
                               std::nullopt);
    // Two groups and the fill contribute 0.5 each, so the product is 0.125. The fill has no colour
    // of its own and takes the SVG default, black.
    ASSERT_TRUE(nested.has_value()) << nested.error();
    EXPECT_EQ(nested->paths[0].color_argb, 0x20000000u);  // 0.125 * 255 = 31.875

    const auto stroke = encode(
        parse_ok(svg_doc(R"~(<path d="M2 2 H8" stroke="#00ff00" stroke-opacity="0.5" fill="none"/>)~", 10, 10)),
        std::nullopt);
    ASSERT_TRUE(stroke.has_value()) << stroke.error();
    // With fill="none" the stroke outline is the one path left.
    ASSERT_EQ(stroke->paths.size(), 1u);
    EXPECT_EQ(stroke->paths[0].color_argb, 0x8000FF00u);
    // The stroke is stored as a filled outline that uses the nonzero rule.
    EXPECT_EQ(stroke->paths[0].even_odd, 0u);
}

// A clip that cannot cut anything is dropped, so a clipped group must encode exactly like the same
// group without a clip.
TEST(VectorChecks, RedundantClipIsIgnored) {
    // The fill covers 2..6 and the short stroke lies inside it, so a clip that contains 2..6
    // contains the entire content.
    const std::string content = R"~(<rect x="2" y="2" width="4" height="4" fill="red"/>)~"
                                R"~(<path d="M3 3 H5" stroke="blue"/>)~";
    const auto plain = encode(parse_ok(svg_doc("<g>" + content + "</g>", 10, 10)), std::nullopt);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    // Clips that count as plain rectangles: a rect element, an outline that returns to its start
    // before closing, one that starts at another corner and runs the other way, and one that
    // merely touches the content.
    for (const std::string_view clip : {R"~(<rect x="1" y="1" width="8" height="8"/>)~",
                                        R"~(<path d="M1 1 H9 V9 H1 V1 Z"/>)~", R"~(<path d="M9 9 V1 H1 V9 Z"/>)~",
                                        // the clip box touching the stroke box
                                        R"~(<rect x="2" y="2" width="4" height="4"/>)~"}) {
        SCOPED_TRACE(clip);
        const auto clipped = encode(
            parse_ok(svg_doc(fmt::format(R"~(<clipPath id="c">{}</clipPath><g clip-path="url(#c)">{}</g>)~", clip,
                                         content),
                             10, 10)),
            std::nullopt);
        ASSERT_TRUE(clipped.has_value()) << clipped.error();
        // Compares complete payloads, so even a reordered path or a shifted point would be
        // noticed.
        EXPECT_EQ(*clipped, *plain);
    }
    // Not a plain rectangle: a diagonal edge, a second contour.
    for (const std::string_view clip : {R"~(<path d="M1 1 H9 L8 9 H1 Z"/>)~",
                                        R"~(<path d="M1 1 H9 V9 H1 Z M1 1 H2 V2 Z"/>)~",
                                        R"~(<path d="M1 1 H9 V9 H1 V1 H9 Z"/>)~"}) {
        SCOPED_TRACE(clip);
        const auto clipped = encode(
            parse_ok(svg_doc(fmt::format(R"~(<clipPath id="c">{}</clipPath><g id="k" clip-path="url(#c)">{}</g>)~",
                                         clip, content),
                             10, 10)),
            std::nullopt);
        ASSERT_FALSE(clipped.has_value());
        EXPECT_EQ(clipped.error(), group_message("k", "clipping"));
    }
}

// Paths are drawn in payload order, so the stroke's place in the list decides whether it covers
// the fill or lies under it.
TEST(VectorChecks, PaintOrder) {
    for (const bool stroke_first : {false, true}) {
        const auto r = encode(
            parse_ok(svg_doc(fmt::format(R"~(<rect x="2" y="2" width="4" height="4" fill="#ff0000" )~"
                                         R"~(fill-rule="evenodd" stroke="#0000ff" {}/>)~",
                                         stroke_first ? R"~(paint-order="stroke")~" : ""),
                             10, 10)),
            std::nullopt);
        ASSERT_TRUE(r.has_value()) << r.error();
        // One shape with fill and stroke becomes two paths.
        ASSERT_EQ(r->paths.size(), 2u);
        // By default the fill comes first; paint-order="stroke" swaps the two, and so the indexes.
        const VectorPath& fill = r->paths[stroke_first ? 1 : 0];
        const VectorPath& stroke = r->paths[stroke_first ? 0 : 1];
        EXPECT_EQ(fill.color_argb, 0xFFFF0000u);
        // fill-rule applies to the fill; the stroke keeps the nonzero rule although it belongs to
        // the same shape.
        EXPECT_EQ(fill.even_odd, 1u);
        EXPECT_EQ(stroke.color_argb, 0xFF0000FFu);
        EXPECT_EQ(stroke.even_odd, 0u);
    }
}

TEST(VectorChecks, ElementSelection) {
    // The shapes mostly coincide, so their colours 1 to 4 serve as labels. The filtered group at
    // the end would make an encode of the whole drawing fail.
    const svg::Tree tree = parse_ok(svg_doc(R"~(<rect id="a" x="1" y="1" width="2" height="2" fill="#000001"/>)~"
                                            R"~(<rect id="b" x="1" y="1" width="2" height="2" fill="#000002"/>)~"
                                            R"~(<g id="g"><rect x="1" y="1" width="2" height="2" fill="#000003"/>)~"
                                            R"~(<g><rect x="1" y="1" width="1" height="1" fill="#000004"/></g></g>)~"
                                            R"~(<g id="fx" filter="blur(1px)">)~"
                                            R"~(<rect x="1" y="1" width="2" height="2"/></g>)~",
                                            10, 10));
    const auto colors = [&](std::optional<std::string_view> element) {
        std::vector<std::uint32_t> out;
        auto r = encode(tree, element, SelectionRect{0, 0, 10, 10});
        if (!r) {
            // ASSERT macros need a function that returns void, so the lambda records the failure
            // itself and returns an empty list, which then fails the comparison as well.
            ADD_FAILURE() << r.error();
            return out;
        }
        // Removes the alpha byte, leaving the label: 0xFF000003 becomes 3.
        for (const VectorPath& p : r->paths) out.push_back(p.color_argb & 0xFFFFFF);
        return out;
    };
    // Success here shows that a filter outside the selected element does no harm, unlike an image
    // or text, which is refused wherever it sits.
    EXPECT_EQ(colors("b"), (std::vector<std::uint32_t>{2}));
    // Paths from the nested unnamed group belong to the selection too and follow in document
    // order.
    EXPECT_EQ(colors("g"), (std::vector<std::uint32_t>{3, 4}));
    // The whole drawing meets the filter.
    EXPECT_EQ(encode(tree, std::nullopt).error(), group_message("fx", "filter"));
}

// A quadratic segment adds one control and an end point, a cubic two controls and an end point.
TEST(VectorChecks, PointTagsAndContours) {
    const auto r = encode(parse_ok(svg_doc(R"~(<path d="M1 1 Q2 1 2 2 C3 3 4 3 4 4 Z"/>)~"
                                           R"~(<path d="M1 1 L3 1 L2 2 Z M5 5 L7 5 L6 6 Z"/>)~",
                                           10, 10)),
                          std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->paths.size(), 2u);
    std::vector<std::uint8_t> tags;
    for (const VectorPoint& p : r->paths[0].points) tags.push_back(p.tag);
    // 1 marks points on the curve, 0 the quadratic control and 2 the two cubic controls. Closing
    // from (4, 4) back to (1, 1) adds no point.
    EXPECT_EQ(tags, (std::vector<std::uint8_t>{1, 0, 1, 2, 2, 1}));
    EXPECT_EQ(r->paths[0].contour_ends, (std::vector<std::uint16_t>{5}));
    EXPECT_EQ(r->paths[1].points.size(), 6u);
    // Indexes run on across the subpaths of one path, so the second contour ends at 5 and not at
    // 2.
    EXPECT_EQ(r->paths[1].contour_ends, (std::vector<std::uint16_t>{2, 5}));
}

// An on-curve point in 16.16 units. The cast cuts off any remainder, so the values used should be
// exact multiples of 1/65536, as 6.5 is: 425984.
VectorPoint q(double x, double y) {
    return {static_cast<std::int32_t>(x * 65536), static_cast<std::int32_t>(y * 65536), kTagOnCurve};
}

// Compares the encoder's data with encode_payload run on hand-written paths, then checks the image
// fields that accompany it.
TEST(VectorEncode, RectangleAndTriangleBytes) {
    struct Row {
        std::string_view name;
        std::string body;
        VectorPath expected;
    };
    // Each path lists colour, even-odd flag, contour ends and points. The rectangle starts at (1,
    // 2) and goes along its top edge first; the triangle's half opacity appears as alpha 0x80.
    const std::vector<Row> rows = {
        {"rectangle", R"~(<rect x="1" y="2" width="3" height="4" fill="#102030"/>)~",
         VectorPath{0xFF102030u, 0, {3}, {q(1, 2), q(4, 2), q(4, 6), q(1, 6)}}},
        {"triangle", R"~(<path d="M0 0 L8 0 L4 6.5 Z" fill="red" fill-opacity="0.5" fill-rule="evenodd"/>)~",
         VectorPath{0x80FF0000u, 1, {2}, {q(0, 0), q(8, 0), q(4, 6.5)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const svg::Tree tree = parse_ok(svg_doc(row.body, 10, 10));
        auto image = encode_vector_image("art/shape.svg", tree, std::nullopt, whole(tree), std::nullopt);
        ASSERT_TRUE(image.has_value()) << image.error().message;
        const std::vector<VectorPath> paths = {row.expected};
        auto expected = encode_payload(paths);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(image->data, *expected);
        EXPECT_EQ(image->source, std::filesystem::path("art/shape.svg"));
        EXPECT_EQ(image->content_hash, crc32::of(std::span<const std::uint8_t>(*expected)));
        EXPECT_EQ(image->raw_size, expected->size());
        EXPECT_EQ(image->width, 10);
        EXPECT_EQ(image->height, 10);
        // Looked up by name in the format description, so the test follows it if the numbers there
        // change; the cache policy belongs to one format family and is looked up through it.
        EXPECT_EQ(image->codec, *spec().common_enum_value("codec", "vector"));
        EXPECT_EQ(image->pixel_format, *spec().common_enum_value("pixel_format", "argb8888"));
        EXPECT_EQ(image->alpha_mode, *spec().common_enum_value("alpha_mode", "straight"));
        EXPECT_EQ(image->cache_policy, *spec().family(format::kFamilyQrb).enum_value("cache_policy", "decode_lru"));
        // Adds up the fields that a still vector image leaves at zero; a failure here does not
        // tell which of them was set.
        EXPECT_EQ(image->patch_pixels + image->full_frame_pixels + image->stride + image->aux + image->frame_count,
                  0u);
    }
}

// Separates the two sources of the image size: rounding up the selection, or an explicit width and
// height.
TEST(VectorEncode, SizeAndScale) {
    // A fractional viewport stretches to whole pixels.
    const svg::Tree tree = parse_ok(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10.5" height="4">)~"
                                    R"~(<path d="M0 0 H10.5 V4 Z"/></svg>)~");
    auto image = encode_vector_image("a.svg", tree, std::nullopt, whole(tree), std::nullopt);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    // 10.5 becomes 11 pixels and the drawing is stretched by 11 / 10.5, so the point at x = 10.5
    // must land exactly on the right edge at 11.
    EXPECT_EQ(image->width, 11);
    EXPECT_EQ(image->height, 4);
    auto payload = read_payload(image->data);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->paths[0].points[1].x_q16, 11 * 65536);
    // An explicit size scales the drawing.
    auto sized = encode(tree, std::nullopt, std::nullopt, std::pair{21, 8});
    // 21 / 10.5 and 8 / 4 are both 2, so the corner (10.5, 4) lands on (21, 8), the far corner of
    // the image.
    ASSERT_TRUE(sized.has_value()) << sized.error();
    EXPECT_EQ(sized->paths[0].points[2].x_q16, 21 * 65536);
    EXPECT_EQ(sized->paths[0].points[2].y_q16, 8 * 65536);
    // An empty canvas is the header alone.
    auto empty = encode_vector_image("a.svg", parse_ok(svg_doc("", 3, 3)), std::nullopt,
                                     SelectionRect{0, 0, 3, 3}, std::nullopt);
    // A drawing without paint is accepted when it is encoded as a whole; it is a selected element
    // without paint that gets refused.
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->data, (std::vector<std::uint8_t>{'Q', 'S', 'V', '1', 1, 0, 0, 0}));
}

class VectorEncodeFiles : public ::testing::Test {
protected:
    // Runs before each test of the fixture. create_directories does not fail if the directory is
    // already there.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               fmt::format("qenc-vector-encode-{}", ::testing::UnitTest::GetInstance()->random_seed());
        std::filesystem::create_directories(dir_);
    }
    // Deletes the directory together with the files that write has put into it.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path write(std::string_view name, std::string_view text) {
        const auto p = dir_ / name;
        // Binary mode keeps the bytes as given, with no line-end conversion on platforms that do
        // one.
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return p;
    }
    std::filesystem::path dir_;
};

// The element spans x 2.5..10.1 and y 3.2..6. Growing outward gives 2..11 and 3..6, so the
// selection is 9 x 3 at (2, 3).
TEST_F(VectorEncodeFiles, ElementAndDimensions) {
    const auto file = write("icon.svg", svg_doc(R"~(<path id="e" d="M2.5 3.2 H10.1 V6 H2.5 Z" fill="#010203"/>)~"
                                                R"~(<rect x="0" y="0" width="1" height="1"/>)~",
                                                24, 16));
    // dimensions_element must agree with the size that encode_element gives the image later, both
    // for the whole file and for the element.
    EXPECT_EQ(dimensions_element(file, std::nullopt).value(), (std::pair<std::int64_t, std::int64_t>{24, 16}));
    EXPECT_EQ(dimensions_element(file, "e").value(), (std::pair<std::int64_t, std::int64_t>{9, 3}));
    auto whole_image = encode_element(file, std::nullopt);
    ASSERT_TRUE(whole_image.has_value()) << whole_image.error().message;
    EXPECT_EQ(whole_image->width, 24);
    // The small rectangle without an id counts for the whole file and has to be absent from the
    // element's image, which holds one path.
    EXPECT_EQ(payload_stats(whole_image->data)->paths, 2);
    auto element = encode_element(file, "e");
    ASSERT_TRUE(element.has_value()) << element.error().message;
    EXPECT_EQ(element->width, 9);
    EXPECT_EQ(element->height, 3);
    auto payload = read_payload(element->data);
    ASSERT_TRUE(payload.has_value());
    ASSERT_EQ(payload->paths.size(), 1u);
    // Moved to the snapped selection's corner (2, 3).
    EXPECT_EQ(payload->paths[0].points[0].x_q16, 32768);
    // Files that do not exist are reported through the result by both functions; the text is left
    // open.
    EXPECT_FALSE(encode_element(dir_ / "missing.svg", std::nullopt).has_value());
    EXPECT_FALSE(dimensions_element(dir_ / "missing.svg", std::nullopt).has_value());
}

// Runs the encoder over real drawings, where either outcome is fine as long as it is a readable
// payload or a properly worded refusal.
TEST(VectorEncodeIcons, EncodeOrAreRefusedCleanly) {
    const std::filesystem::path icons = "/usr/share/icons/Adwaita/scalable";
    // Depends on an icon theme installed on the system; the test fails, and is not skipped, where
    // that directory is missing.
    ASSERT_TRUE(std::filesystem::is_directory(icons)) << icons << " is missing";
    std::size_t encoded = 0, refused = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(icons)) {
        // Passes over directories and files of other types met during the recursive walk.
        if (!entry.is_regular_file() || entry.path().extension() != ".svg") continue;
        auto image = encode_element(entry.path(), std::nullopt);
        if (image) {
            ++encoded;
            // Reads the payload back, so an encode that reports success but writes unreadable data
            // is caught.
            auto stats = payload_stats(image->data);
            EXPECT_TRUE(stats.has_value()) << entry.path();
            EXPECT_GE(image->width, 1);
        } else {
            ++refused;
            // The common prefix shows that the refusal was worded by the vector code.
            EXPECT_TRUE(image.error().message.starts_with("vector image: ")) << image.error().message;
        }
    }
    // Without this the test would also pass if every icon were refused or none were found.
    EXPECT_GT(encoded, 0u);
    // Both counts go into the test report, where a shift from encoded to refused can be seen even
    // though the test passes.
    RecordProperty("encoded", static_cast<int>(encoded));
    RecordProperty("refused", static_cast<int>(refused));
}

}  // namespace
}  // namespace qenc::vector
