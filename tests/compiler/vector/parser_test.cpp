/*
 * Pins down how SVG text becomes a resolved render tree: the style cascade, paint servers,
 * strokes, groups, clip paths, viewports, use instances, and the limits that stop hostile or
 * broken input. Documents that must parse go through parse_ok, while tests about refusals call
 * parse_text and compare the error message. Nodes are then looked up by id, and their fields, or
 * the text describe makes of transforms, boxes and path data, are compared with expected values.
 * Most fragments are wrapped by svg_doc, whose viewport is 100 units on a side, which is what
 * percentages resolve against.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "unicode/text.hpp"
#include "vector/svg/geometry.hpp"
#include "vector/svg/parser.hpp"
#include "support/peak_memory.hpp"
#include "svg_test_support.hpp"

namespace qenc::vector::svg {
namespace {

using testing::describe;
using testing::parse_ok;
using testing::path_of;
using testing::svg_doc;

// The fill of path "p" as "#rrggbb@opacity", "none", or the paint kind.
std::string fill_of(const Tree& tree) {
    const Path& p = path_of(tree, "p");
    // A path can be in the tree without a fill, for instance when it is only stroked.
    if (!p.fill) return "none";
    if (const Color* c = p.fill->paint.color()) {
        // Colour and opacity are kept apart in the tree, so both go into the text; a row can then
        // tell a transparent black from no paint at all.
        return fmt::format("#{:02x}{:02x}{:02x}@{}", c->red, c->green, c->blue, testing::num(p.fill->opacity));
    }
    switch (p.fill->paint.kind()) {
        case PaintKind::LinearGradient: return "linear";
        case PaintKind::RadialGradient: return "radial";
        case PaintKind::Pattern: return "pattern";
        default: return "?";
    }
}

// One drawing holding an element with id p, and the text fill_of must give for it. The name also
// becomes the test name once the generator at the end of the table has cleaned it.
struct CascadeRow {
    const char* name;
    const char* content;
    const char* fill;
};

void PrintTo(const CascadeRow& row, std::ostream* os) { *os << row.name; }

class Cascade : public ::testing::TestWithParam<CascadeRow> {};

TEST_P(Cascade, FillOfP) { EXPECT_EQ(fill_of(parse_ok(svg_doc(GetParam().content))), GetParam().fill); }

// Rows that expect none also carry a stroke, because a path with nothing to paint is left out of
// the tree and there would be no p to inspect. Some values need working out: fill alpha 0.5 times
// fill-opacity 0.5 is 0.25; hex alpha 80 is 128 / 255, about 0.502; 50% of 255 is 127.5, which
// rounds to 128, or 80 in hex. Where two rules share a specificity, their order in the sheets
// decides, not the order of names in the class attribute.
INSTANTIATE_TEST_SUITE_P(
    Rows, Cascade,
    ::testing::Values(
        CascadeRow{"default black", R"~(<path id="p" d="M0 0H1V1Z"/>)~", "#000000@1"},
        CascadeRow{"presentation attribute", R"~(<path id="p" fill="red" d="M0 0H1V1Z"/>)~", "#ff0000@1"},
        CascadeRow{"sheet beats attribute",
                   R"~(<style>path{fill:blue}</style><path id="p" fill="red" d="M0 0H1V1Z"/>)~", "#0000ff@1"},
        CascadeRow{"id beats class beats type, whatever the order",
                   R"~(<style>#p{fill:lime} .c{fill:blue} path{fill:red}</style><path id="p" class="c" d="M0 0H1V1Z"/>)~",
                   "#00ff00@1"},
        CascadeRow{"class beats type", R"~(<style>.c{fill:blue} path{fill:red}</style><path id="p" class="c" d="M0 0H1V1Z"/>)~",
                   "#0000ff@1"},
        CascadeRow{"later rule of equal specificity wins",
                   R"~(<style>.a{fill:blue}</style><style>.b{fill:red}</style><path id="p" class="b a" d="M0 0H1V1Z"/>)~",
                   "#ff0000@1"},
        CascadeRow{"style attribute beats id rule",
                   R"~(<style>#p{fill:blue}</style><path id="p" style="fill:red" d="M0 0H1V1Z"/>)~", "#ff0000@1"},
        CascadeRow{"important sheet beats style attribute",
                   R"~(<style>path{fill:blue !important}</style><path id="p" style="fill:red" d="M0 0H1V1Z"/>)~",
                   "#0000ff@1"},
        CascadeRow{"important style attribute beats important sheet",
                   R"~(<style>#p{fill:blue!important}</style><path id="p" style="fill:red ! IMPORTANT" d="M0 0H1V1Z"/>)~",
                   "#ff0000@1"},
        CascadeRow{"descendant combinator", R"~(<style>g path{fill:blue}</style><g><g><path id="p" d="M0 0H1V1Z"/></g></g>)~",
                   "#0000ff@1"},
        CascadeRow{"child combinator needs the parent",
                   R"~(<style>svg > path{fill:blue}</style><g><path id="p" d="M0 0H1V1Z"/></g>)~", "#000000@1"},
        CascadeRow{"child combinator", R"~(<style>g>path{fill:blue}</style><g><path id="p" d="M0 0H1V1Z"/></g>)~",
                   "#0000ff@1"},
        CascadeRow{"adjacent sibling", R"~(<style>rect + path{fill:blue}</style><rect/><path id="p" d="M0 0H1V1Z"/>)~",
                   "#0000ff@1"},
        CascadeRow{"general sibling", R"~(<style>circle ~ path{fill:blue}</style><circle/><rect/><path id="p" d="M0 0H1V1Z"/>)~",
                   "#0000ff@1"},
        CascadeRow{"group", R"~(<style>rect, path{fill:blue}</style><path id="p" d="M0 0H1V1Z"/>)~", "#0000ff@1"},
        CascadeRow{"universal", R"~(<style>*{fill:blue}</style><path id="p" d="M0 0H1V1Z"/>)~", "#0000ff@1"},
        CascadeRow{"attribute presence", R"~(<style>[data-x]{fill:blue}</style><path id="p" data-x="" d="M0 0H1V1Z"/>)~",
                   "#0000ff@1"},
        CascadeRow{"attribute value", R"~(<style>[data-x="a b"]{fill:blue}</style><path id="p" data-x="a b" d="M0 0H1V1Z"/>)~",
                   "#0000ff@1"},
        CascadeRow{"two classes", R"~(<style>.a.b{fill:blue}</style><path id="p" class="a  b" d="M0 0H1V1Z"/>)~",
                   "#0000ff@1"},
        CascadeRow{"missing class", R"~(<style>.a.c{fill:blue}</style><path id="p" class="a b" d="M0 0H1V1Z"/>)~",
                   "#000000@1"},
        CascadeRow{"hover never holds", R"~(<style>path:hover{fill:blue}</style><path id="p" d="M0 0H1V1Z"/>)~", "#000000@1"},
        CascadeRow{"first-child", R"~(<style>path:first-child{fill:blue}</style><g><path id="p" d="M0 0H1V1Z"/></g>)~",
                   "#0000ff@1"},
        CascadeRow{"a bad selector drops the group",
                   R"~(<style>path, ..x{fill:blue}</style><path id="p" d="M0 0H1V1Z"/>)~", "#000000@1"},
        CascadeRow{"at-rule blocks are skipped",
                   R"~(<style>@media (prefers-color-scheme: dark) { path{fill:blue} } path{fill:lime}</style><path id="p" d="M0 0H1V1Z"/>)~",
                   "#00ff00@1"},
        CascadeRow{"comments and cdata",
                   R"~(<style><![CDATA[ /* path{fill:red} */ path{fill:blue} ]]></style><path id="p" d="M0 0H1V1Z"/>)~",
                   "#0000ff@1"},
        CascadeRow{"other style type is ignored",
                   R"~(<style type="text/x-other">path{fill:blue}</style><path id="p" d="M0 0H1V1Z"/>)~", "#000000@1"},
        CascadeRow{"invalid winner falls back", R"~(<style>path{fill:nonsense}</style><path id="p" fill="red" d="M0 0H1V1Z"/>)~",
                   "#ff0000@1"},
        CascadeRow{"inherited from group", R"~(<g fill="red"><g><path id="p" d="M0 0H1V1Z"/></g></g>)~", "#ff0000@1"},
        CascadeRow{"inherit keyword", R"~(<g fill="red"><path id="p" fill="blue" style="fill:inherit" d="M0 0H1V1Z"/></g>)~",
                   "#ff0000@1"},
        CascadeRow{"initial keyword", R"~(<g fill="red"><path id="p" style="fill:initial" d="M0 0H1V1Z"/></g>)~",
                   "#000000@1"},
        CascadeRow{"currentColor", R"~(<g color="#123456"><path id="p" fill="currentColor" d="M0 0H1V1Z"/></g>)~",
                   "#123456@1"},
        CascadeRow{"currentColor uses the element's own color",
                   R"~(<g color="red"><path id="p" fill="currentColor" style="color:blue" d="M0 0H1V1Z"/></g>)~",
                   "#0000ff@1"},
        CascadeRow{"colour alpha folds into the opacity",
                   R"~(<path id="p" fill="rgba(255,0,0,0.5)" fill-opacity="0.5" d="M0 0H1V1Z"/>)~", "#ff0000@0.25"},
        CascadeRow{"hex with alpha", R"~(<path id="p" fill="#00FF0080" d="M0 0H1V1Z"/>)~", "#00ff00@0.502"},
        CascadeRow{"percent opacity", R"~(<path id="p" fill="#abc" fill-opacity="50%" d="M0 0H1V1Z"/>)~", "#aabbcc@0.5"},
        CascadeRow{"opacity is clamped", R"~(<path id="p" fill-opacity="3" d="M0 0H1V1Z"/>)~", "#000000@1"},
        CascadeRow{"named colour in any case", R"~(<path id="p" fill="CornflowerBlue" d="M0 0H1V1Z"/>)~", "#6495ed@1"},
        CascadeRow{"hsl", R"~(<path id="p" fill="hsl(120, 100%, 25%)" d="M0 0H1V1Z"/>)~", "#008000@1"},
        CascadeRow{"rgb percentages", R"~(<path id="p" fill="rgb(100%, 50%, 0%)" d="M0 0H1V1Z"/>)~", "#ff8000@1"},
        CascadeRow{"space syntax", R"~(<path id="p" fill="rgb(255 0 0 / 25%)" d="M0 0H1V1Z"/>)~", "#ff0000@0.25"},
        CascadeRow{"transparent", R"~(<path id="p" fill="transparent" d="M0 0H1V1Z"/>)~", "#000000@0"},
        CascadeRow{"none", R"~(<path id="p" fill="none" stroke="red" d="M0 0H1V1Z"/>)~", "none"},
        // Paint servers.
        CascadeRow{"linear gradient",
                   R"~(<linearGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><path id="p" fill="url(#g)" d="M0 0H1V1Z"/>)~",
                   "linear"},
        CascadeRow{"radial gradient through an href template",
                   R"~(<linearGradient id="t"><stop offset="0"/><stop offset="1"/></linearGradient><radialGradient id="g" xlink:href="#t"/><path id="p" fill="url('#g')" d="M0 0H1V1Z"/>)~",
                   "radial"},
        CascadeRow{"one stop is a solid colour",
                   R"~(<linearGradient id="g"><stop style="stop-color:#ff0000;stop-opacity:0.5"/></linearGradient><path id="p" fill="url(#g)" d="M0 0H1V1Z"/>)~",
                   "#ff0000@0.5"},
        CascadeRow{"no stops paints nothing",
                   R"~(<linearGradient id="g"/><path id="p" fill="url(#g)" stroke="red" d="M0 0H1V1Z"/>)~", "none"},
        CascadeRow{"no direction takes the last stop",
                   R"~(<linearGradient id="g" x2="0"><stop stop-color="red"/><stop stop-color="blue"/></linearGradient><path id="p" fill="url(#g)" d="M0 0H1V1Z"/>)~",
                   "#0000ff@1"},
        CascadeRow{"missing server uses the fallback", R"~(<path id="p" fill="url(#nothing) red" d="M0 0H1V1Z"/>)~",
                   "#ff0000@1"},
        CascadeRow{"missing server without fallback", R"~(<path id="p" fill="url(#nothing)" stroke="red" d="M0 0H1V1Z"/>)~",
                   "none"},
        CascadeRow{"pattern", R"~(<pattern id="g"/><path id="p" fill="url(#g)" d="M0 0H1V1Z"/>)~", "pattern"},
        CascadeRow{"a line is never filled", R"~(<line id="p" x2="5" stroke="red"/>)~", "none"}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Test names may hold only letters, digits and underscores, so spaces and signs are
        // replaced. Two rows must not become equal by this, since parameterised test names have to
        // be unique.
        for (char& c : n) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return n;
    });

TEST(Gradients, CarryWhatARendererNeeds) {
    // The gradient g declares neither units, spread nor stops and must take them from base through
    // its href, while its own x1, x2 and transform stay in force.
    const Tree tree = parse_ok(svg_doc(
        R"~(<defs><linearGradient id="base" gradientUnits="userSpaceOnUse" spreadMethod="reflect">)~"
        R"~(<stop offset="20%" stop-color="red"/><stop offset="0.1" stop-color="lime" stop-opacity="0.5"/></linearGradient>)~"
        R"~(<linearGradient id="g" href="#base" x1="10" x2="50%" gradientTransform="scale(2)"/></defs>)~"
        R"~(<rect id="p" width="10" height="10" fill="url(#g)"/>)~"));
    const Path& p = path_of(tree, "p");
    ASSERT_TRUE(p.fill.has_value());
    ASSERT_EQ(p.fill->paint.kind(), PaintKind::LinearGradient);
    // The paint value is a variant, and std::get throws on the wrong alternative, so the kind is
    // asserted first.
    const auto& g = *std::get<std::shared_ptr<const LinearGradient>>(p.fill->paint.value);
    EXPECT_EQ(g.id, "g");
    EXPECT_EQ(g.units, Units::UserSpaceOnUse);
    EXPECT_EQ(g.spread, SpreadMethod::Reflect);
    EXPECT_EQ(g.x1, 10.0f);
    EXPECT_EQ(g.x2, 50.0f);  // half of the 100-unit viewport
    EXPECT_EQ(describe(g.transform), "[2 0 0 2 0 0]");
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0].offset, 0.2f);
    EXPECT_EQ(g.stops[1].offset, 0.2f);  // never below the previous stop
    EXPECT_EQ(g.stops[1].color, (Color{0, 255, 0}));
    EXPECT_EQ(g.stops[1].opacity, 0.5f);
}

// Gradients default to bounding-box units, where coordinates are fractions of the shape's box. The
// line has a box of zero height, which gives no usable mapping, so its stroke is dropped; the path
// with a 10 x 10 box keeps the same paint.
TEST(Gradients, BoundingBoxUnitsOnAFlatShapePaintNothing) {
    const Tree tree = parse_ok(svg_doc(
        R"~(<linearGradient id="g"><stop stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>)~"
        R"~(<line id="l" x2="10" stroke="url(#g)"/><path id="p" d="M0 0H10V10Z" stroke="url(#g)"/>)~"));
    EXPECT_EQ(tree.node_by_id("l"), nullptr);  // nothing left to paint
    EXPECT_TRUE(path_of(tree, "p").stroke.has_value());
}

TEST(StrokeSettings, AreResolved) {
    const Tree tree = parse_ok(svg_doc(
        R"~(<g style="font-size:10px"><path id="p" d="M0 0H1" fill="none" stroke="red" stroke-width="0.5em" )~"
        R"~(stroke-linecap="round" stroke-linejoin="bevel" stroke-miterlimit="7" stroke-dasharray="1 2 3" )~"
        R"~(stroke-dashoffset="1%" stroke-opacity="0.5" paint-order="stroke markers"/></g>)~"
        R"~(<path id="q" d="M0 0H1" stroke="red" stroke-dasharray="1 -2" stroke-miterlimit="0.5" paint-order="markers"/>)~"));
    const Path& p = path_of(tree, "p");
    ASSERT_TRUE(p.stroke.has_value());
    const Stroke& s = *p.stroke;
    // 0.5em of the 10px font size inherited from the group.
    EXPECT_EQ(s.width, 5.0f);
    EXPECT_EQ(s.cap, LineCap::Round);
    EXPECT_EQ(s.join, LineJoin::Bevel);
    EXPECT_EQ(s.miter_limit, 7.0f);
    EXPECT_EQ(s.dasharray, (std::vector<float>{1, 2, 3, 1, 2, 3}));  // odd lists repeat
    EXPECT_EQ(s.dashoffset, 1.0f);                                    // of the viewport's diagonal, 100
    EXPECT_EQ(s.opacity, 0.5f);
    // Only the relative order of fill and stroke survives in the tree, so naming stroke first is
    // enough to flip it.
    EXPECT_EQ(p.paint_order, PaintOrder::StrokeAndFill);
    EXPECT_FALSE(p.fill.has_value());
    const Path& q = path_of(tree, "q");
    ASSERT_TRUE(q.stroke.has_value());
    EXPECT_TRUE(q.stroke->dasharray.empty());      // a negative length makes it solid
    // The result is the default limit: an invalid value acts as if the attribute were absent and
    // is not clamped to 1.
    EXPECT_EQ(q.stroke->miter_limit, 4.0f);        // below 1 is refused
    // Naming markers alone leaves fill and stroke in their usual order.
    EXPECT_EQ(q.paint_order, PaintOrder::FillAndStroke);
    EXPECT_EQ(q.fill->rule, FillRule::NonZero);
}

TEST(StrokeSettings, WidthZeroOrNoPaintMeansNoStroke) {
    const Tree tree = parse_ok(svg_doc(R"~(<path id="p" d="M0 0H1V1" stroke="red" stroke-width="0"/>)~"
                                       R"~(<path id="q" d="M0 0H1V1" stroke-width="3" fill-rule="evenodd"/>)~"));
    // The path is still found because its default black fill keeps it in the tree.
    EXPECT_FALSE(path_of(tree, "p").stroke.has_value());
    // A width by itself paints nothing, since the default stroke paint is none.
    EXPECT_FALSE(path_of(tree, "q").stroke.has_value());
    EXPECT_EQ(path_of(tree, "q").fill->rule, FillRule::EvenOdd);
}

TEST(Visibility, HiddenPathsStayAndDisplayNoneGoes) {
    const Tree tree = parse_ok(svg_doc(R"~(<g visibility="hidden"><path id="h" d="M0 0H1V1Z"/>)~"
                                       R"~(<path id="v" visibility="visible" d="M0 0H1V1Z"/></g>)~"
                                       R"~(<g style="display:none"><path id="gone" d="M0 0H1V1Z"/></g>)~"
                                       R"~(<path id="unpainted" fill="none" d="M0 0H1V1Z"/>)~"));
    // Visibility is inherited but a descendant can turn it back on, as v does, so hidden paths are
    // kept and marked. With display set to none the whole subtree is gone, and no child can
    // return.
    EXPECT_FALSE(path_of(tree, "h").visible);
    EXPECT_TRUE(path_of(tree, "v").visible);
    EXPECT_EQ(tree.node_by_id("gone"), nullptr);
    // Nothing to fill and nothing to stroke, so no node is made, although the path has geometry.
    EXPECT_EQ(tree.node_by_id("unpainted"), nullptr);
}

TEST(Groups, CarryCompositingProperties) {
    const Tree tree = parse_ok(svg_doc(
        R"~(<g id="a" opacity="0.5" style="mix-blend-mode:multiply" filter="blur(2px) url(#f)" mask="url(#m)">)~"
        R"~(<path d="M0 0H1V1Z"/></g><path id="b" opacity="0.25" d="M0 0H1V1Z"/><g id="c" filter="none"/>)~"));
    const Group* a = tree.node_by_id("a")->group();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->opacity, 0.5f);
    EXPECT_EQ(a->blend_mode, BlendMode::Multiply);
    // The filter list keeps its written order. A function is stored by its name without the
    // argument, and a reference by its id without the hash sign.
    ASSERT_EQ(a->filters.size(), 2u);
    EXPECT_EQ(a->filters[0].kind, Filter::Kind::Function);
    EXPECT_EQ(a->filters[0].text, "blur");
    EXPECT_EQ(a->filters[1].kind, Filter::Kind::Reference);
    EXPECT_EQ(a->filters[1].text, "f");
    EXPECT_TRUE(a->has_mask);
    EXPECT_EQ(a->mask_id, "m");
    // A shape with opacity gets a group of its own, which takes its id.
    const Node* b = tree.node_by_id("b");
    ASSERT_NE(b->group(), nullptr);
    // The opacity sits on the new group and not on the path inside, whose id is empty so that a
    // lookup of b has a single answer.
    EXPECT_EQ(b->group()->opacity, 0.25f);
    ASSERT_EQ(b->group()->children.size(), 1u);
    EXPECT_EQ(b->group()->children[0].id(), "");
    // Empty groups stay, so their ids can be named.
    const Group* c = tree.node_by_id("c")->group();
    ASSERT_NE(c, nullptr);
    // The keyword none must give an empty list, not one entry named none.
    EXPECT_TRUE(c->filters.empty());
    EXPECT_TRUE(c->children.empty());
}

TEST(ClipPaths, RecordGeometryAndTransforms) {
    const Tree tree = parse_ok(svg_doc(
        R"~(<clipPath id="c" transform="translate(1 1)" clip-rule="evenodd"><rect width="8" height="8"/>)~"
        R"~(<circle r="2" visibility="hidden"/><g><rect width="1" height="1"/></g></clipPath>)~"
        R"~(<g id="g" clip-path="url(#c)"><path d="M0 0H5V5Z"/></g>)~"
        R"~(<clipPath id="box" clipPathUnits="objectBoundingBox"><rect width="0.5" height="1"/></clipPath>)~"
        R"~(<path id="p" clip-path="url(#box)" d="M10 20H30V60Z"/><g id="n" clip-path="url(#none)"/>)~"));
    const Group* g = tree.node_by_id("g")->group();
    ASSERT_NE(g->clip_path, nullptr);
    const ClipPath& c = *g->clip_path;
    EXPECT_EQ(c.id, "c");
    // Matrices print as a, b, c, d, e, f, so the translation is the last pair. The clip keeps its
    // own transform separately, and the rectangle inside it has an identity one.
    EXPECT_EQ(describe(c.transform), "[1 0 0 1 1 1]");
    EXPECT_EQ(c.clip_path, nullptr);
    // Groups are not clip content; the hidden circle stays as an invisible path.
    ASSERT_EQ(c.root->children.size(), 2u);
    const Path* rect = c.root->children[0].path();
    ASSERT_NE(rect, nullptr);
    EXPECT_TRUE(rect->abs_transform.is_identity());
    // A clip child has no clip-rule of its own here, so it inherits the one on the clipPath, and
    // the result is stored as the fill rule of the recorded path.
    EXPECT_EQ(rect->fill->rule, FillRule::EvenOdd);
    EXPECT_FALSE(rect->stroke.has_value());
    EXPECT_EQ(describe(*rect->data), "M0 0 L8 0 L8 8 L0 8 Z");
    EXPECT_FALSE(c.root->children[1].path()->visible);
    // Bounding-box units map onto the clipped element's box.
    const Group* p = tree.node_by_id("p")->group();
    // A clip path on a plain shape needs a group to carry it, just as opacity does, so the id p
    // now names that group.
    ASSERT_NE(p, nullptr);
    // The path's box runs from (10, 20) to (30, 60), so the unit square is scaled by 20 and 40 and
    // moved to the box's corner.
    EXPECT_EQ(describe(p->clip_path->transform), "[20 0 0 40 10 20]");
    // A reference to nothing is ignored.
    EXPECT_EQ(tree.node_by_id("n")->group()->clip_path, nullptr);
}

// Two ways a clip can go wrong without making the document an error.
TEST(ClipPaths, SelfReferenceIsCutAndEmptyBoxesClipEverything) {
    const Tree tree = parse_ok(svg_doc(
        R"~(<clipPath id="c" clip-path="url(#c)"><rect width="8" height="8"/></clipPath>)~"
        R"~(<g id="g" clip-path="url(#c)"><path d="M0 0H5V5Z"/></g>)~"
        R"~(<clipPath id="b" clipPathUnits="objectBoundingBox"><rect width="1" height="1"/></clipPath>)~"
        R"~(<g id="empty" clip-path="url(#b)"/>)~"));
    const Group* g = tree.node_by_id("g")->group();
    ASSERT_NE(g->clip_path, nullptr);
    // The clip itself still applies; only its reference back to itself is cut, which would
    // otherwise recurse without end.
    EXPECT_EQ(g->clip_path->clip_path, nullptr);
    // An empty group has no bounding box to map the clip onto, so the clip lets nothing through
    // and the group is removed, id and all.
    EXPECT_EQ(tree.node_by_id("empty"), nullptr);
}

TEST(Viewport, ViewBoxMapsIntoTheSize) {
    // The scale is the smaller of 48 / 24 and 24 / 24, so it is 1. The drawing fills 24 of 48
    // units across, and half of the spare 24 is the shift of 12.
    const Tree tree = parse_ok(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="24" viewBox="0 0 24 24">)~"
                               R"~(<rect id="p" x="2" y="2" width="20" height="20"/></svg>)~");
    EXPECT_EQ(tree.width(), 48.0f);
    EXPECT_EQ(tree.height(), 24.0f);
    // Meet, centred: scale 1, shifted right by 12.
    EXPECT_EQ(describe(path_of(tree, "p").abs_transform), "[1 0 0 1 12 0]");
    // Boxes are printed as left, top, right, bottom: 2 + 12 = 14 and 14 + 20 = 34, with y
    // unchanged.
    EXPECT_EQ(describe(*path_of(tree, "p").abs_bounding_box), "[14, 2, 34, 22]");
    ASSERT_TRUE(tree.view_box.has_value());
    EXPECT_EQ(tree.view_box->width, 24.0f);
}

// Attributes for a bare root element and the size the tree must report.
struct SizeRow {
    const char* attributes;
    float width, height;
};

void PrintTo(const SizeRow& row, std::ostream* os) { *os << qenc::text::quoted(row.attributes); }

class ViewportSize : public ::testing::TestWithParam<SizeRow> {};

TEST_P(ViewportSize, FromAttributes) {
    const Tree tree = parse_ok(fmt::format(R"~(<svg xmlns="http://www.w3.org/2000/svg" {}/>)~", GetParam().attributes));
    EXPECT_EQ(tree.width(), GetParam().width);
    EXPECT_EQ(tree.height(), GetParam().height);
}

// Absolute units use 96 pixels to the inch: 2in is 192, 12pt is 16, 3pc is 48, and 25.4mm and
// 2.54cm are both 96. Percentages and missing sizes resolve against the viewBox, so 50% of a width
// of 24 is 12. An em is the default font size of 16 and an ex half of it, so 2em is 32 and 1ex is
// 8. With neither a size nor a viewBox the result is 100 x 100.
INSTANTIATE_TEST_SUITE_P(Rows, ViewportSize,
                         ::testing::Values(SizeRow{R"~(width="16" height="8")~", 16, 8},
                                           SizeRow{R"~(width="16px" height="8px")~", 16, 8},
                                           SizeRow{R"~(viewBox="0 0 24 12")~", 24, 12},
                                           SizeRow{R"~(width="100%" viewBox="0 0 24 12")~", 24, 12},
                                           SizeRow{R"~(width="50%" height="2in" viewBox="1 1 24 12")~", 12, 192},
                                           SizeRow{R"~(width="12pt" height="3pc")~", 16, 48},
                                           SizeRow{R"~(width="25.4mm" height="2.54cm")~", 96, 96},
                                           SizeRow{R"~(width="2em" height="1ex")~", 32, 8}, SizeRow{"", 100, 100}));

// A preserveAspectRatio value and the matrix it must give for the fixed viewBox and viewport of
// the test.
struct AspectRow {
    const char* aspect;
    const char* transform;
};

void PrintTo(const AspectRow& row, std::ostream* os) { *os << qenc::text::quoted(row.aspect); }

class AspectRatioMapping : public ::testing::TestWithParam<AspectRow> {};

// A 10 x 20 viewBox shown in a 40 x 20 viewport.
TEST_P(AspectRatioMapping, MapsTheViewBox) {
    const Tree tree = parse_ok(fmt::format(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" )~"
                                           R"~(viewBox="5 0 10 20" preserveAspectRatio="{}"><path id="p" d="M0 0H1V1Z"/></svg>)~",
                                           GetParam().aspect));
    EXPECT_EQ(describe(path_of(tree, "p").abs_transform), GetParam().transform);
}

// The axis ratios are 40 / 10 = 4 and 20 / 20 = 1, and the viewBox starts at x = 5. Meet takes the
// scale 1, leaving 30 units spare across: a middle shift is 15 - 5 = 10, a minimum one -5 and a
// maximum one 30 - 5 = 25. Slice takes 4, so x moves by -5 * 4 = -20, and the drawing is 80 tall
// in 20, which centres at -30. An unreadable value behaves like the default, xMidYMid.
INSTANTIATE_TEST_SUITE_P(Rows, AspectRatioMapping,
                         ::testing::Values(AspectRow{"xMidYMid", "[1 0 0 1 10 0]"},
                                           AspectRow{"xMinYMin meet", "[1 0 0 1 -5 0]"},
                                           AspectRow{"xMaxYMax", "[1 0 0 1 25 0]"},
                                           AspectRow{"none", "[4 0 0 1 -20 0]"},
                                           AspectRow{"xMidYMid slice", "[4 0 0 4 -20 -30]"},
                                           AspectRow{"xMinYMin slice", "[4 0 0 4 -20 0]"},
                                           AspectRow{"defer xMaxYMid", "[1 0 0 1 25 0]"},
                                           AspectRow{"bogus", "[1 0 0 1 10 0]"}));

TEST(Viewport, ZeroSizeIsAnError) {
    // A zero size is a number the parser can read, so it gets a message about the range and not
    // the one for values that are not finite.
    auto tree = parse_text(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="10"/>)~");
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().message, "SVG width and height must be positive");
}

// A whole document, since several rows break the root element itself, and the error it must give.
struct BadNumberRow {
    const char* name;
    const char* document;
    const char* message;  // nothing: the document parses
};

void PrintTo(const BadNumberRow& row, std::ostream* os) { *os << row.name; }

class BadNumbers : public ::testing::TestWithParam<BadNumberRow> {};

// A size, coordinate or transform that is no finite number is refused naming
// the element and the attribute, where it used to take a default.
TEST_P(BadNumbers, AreRefusedNamingTheAttribute) {
    const BadNumberRow& row = GetParam();
    auto tree = parse_text(row.document);
    // A null message marks the rows that must still parse; returning here keeps the checks below
    // from reading an error that does not exist.
    if (row.message == nullptr) {
        EXPECT_TRUE(tree.has_value()) << tree.error().message;
        return;
    }
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().message, row.message);
}

// The shared start of each root tag, joined to the rest by literal concatenation. It takes 40
// characters, and the width and height that follow in most rows take 21, so a first child begins
// at column 62. Changing this text shifts the columns in the expected messages.
#define QENC_SVG R"~(<svg xmlns="http://www.w3.org/2000/svg" )~"
// Values must be finite in single precision after units are resolved, and the largest float is
// about 3.4e38. So 1e39 fails as written, while 1e38in fails once multiplied by 96. In use_offset
// the path ahead of the use is 28 characters long, which moves the reported column from 62 to 90.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadNumbers,
    ::testing::Values(
        BadNumberRow{"root_width_nan", QENC_SVG R"~(width="nan" height="10"/>)~",
                     R"~(SVG <svg> at line 1 column 1: width "nan" is not a finite length)~"},
        BadNumberRow{"root_height_overflow", QENC_SVG R"~(width="10" height="1e999"/>)~",
                     R"~(SVG <svg> at line 1 column 1: height "1e999" is not a finite length)~"},
        // Finite in double precision, not in single.
        BadNumberRow{"root_width_beyond_float", QENC_SVG R"~(width="1e39" height="10"/>)~",
                     R"~(SVG <svg> at line 1 column 1: width "1e39" is not a finite length)~"},
        BadNumberRow{"root_width_resolves_beyond", QENC_SVG R"~(width="1e38in" height="10"/>)~",
                     R"~(SVG <svg> at line 1 column 1: width "1e38in" is not a finite length)~"},
        BadNumberRow{"view_box", QENC_SVG R"~(viewBox="0 0 1e999 10"/>)~",
                     R"~(SVG <svg> at line 1 column 1: viewBox "0 0 1e999 10" is not four finite numbers)~"},
        BadNumberRow{"view_box_words", QENC_SVG R"~(viewBox="0 0 ten 10"/>)~",
                     R"~(SVG <svg> at line 1 column 1: viewBox "0 0 ten 10" is not four finite numbers)~"},
        BadNumberRow{"rect_width", QENC_SVG "width=\"9\" height=\"9\">\n  <rect width=\"inf\" height=\"2\"/></svg>",
                     R"~(SVG <rect> at line 2 column 3: width "inf" is not a finite length)~"},
        BadNumberRow{"rect_radius", QENC_SVG R"~(width="9" height="9"><rect width="4" height="2" rx="NaN"/></svg>)~",
                     R"~(SVG <rect> at line 1 column 62: rx "NaN" is not a finite length)~"},
        BadNumberRow{"circle_centre", QENC_SVG R"~(width="9" height="9"><circle cx="1e999" r="2"/></svg>)~",
                     R"~(SVG <circle> at line 1 column 62: cx "1e999" is not a finite length)~"},
        BadNumberRow{"use_offset", QENC_SVG R"~(width="9" height="9"><path id="p" d="M0 0H1V1Z"/><use href="#p" x="-1e40"/></svg>)~",
                     R"~(SVG <use> at line 1 column 90: x "-1e40" is not a finite length)~"},
        BadNumberRow{"use_width", QENC_SVG R"~(width="9" height="9"><svg id="s"/><use href="#s" width="nan"/></svg>)~",
                     R"~(SVG <use> at line 1 column 75: width "nan" is not a finite length)~"},
        BadNumberRow{"nested_svg_height", QENC_SVG R"~(width="9" height="9"><svg height="1e40"/></svg>)~",
                     R"~(SVG <svg> at line 1 column 62: height "1e40" is not a finite length)~"},
        BadNumberRow{"image_x", QENC_SVG R"~(width="9" height="9"><image x="x" href="data:x"/></svg>)~",
                     R"~(SVG <image> at line 1 column 62: x "x" is not a finite length)~"},
        BadNumberRow{"path_data", QENC_SVG R"~(width="9" height="9"><path d="M0 0L1e999 0L0 5Z"/></svg>)~",
                     "SVG <path> at line 1 column 62: d holds a coordinate that is not finite"},
        BadNumberRow{"points", QENC_SVG R"~(width="9" height="9"><polygon points="0 0 4e38 0 0 5"/></svg>)~",
                     "SVG <polygon> at line 1 column 62: points holds a coordinate that is not finite"},
        BadNumberRow{"transform", QENC_SVG R"~(width="9" height="9"><g transform="scale(1e999)"/></svg>)~",
                     R"~(SVG <g> at line 1 column 62: transform "scale(1e999)" is not finite)~"},
        BadNumberRow{"transform_in_style", QENC_SVG R"~(width="9" height="9"><g style="transform: translate(1e39px)"/></svg>)~",
                     R"~(SVG <g> at line 1 column 62: transform "translate(1e39px)" is not finite)~"},
        // Still read as before: auto, empty values and a transform that does not parse.
        BadNumberRow{"auto_and_empty", QENC_SVG R"~(width="auto" height="" viewBox="0 0 9 9"><rect x="" width="auto" height="2"/></svg>)~",
                     nullptr},
        BadNumberRow{"unreadable_transform", QENC_SVG R"~(width="9" height="9"><g transform="spin(3)"/></svg>)~",
                     nullptr}),
    [](const ::testing::TestParamInfo<BadNumberRow>& info) { return std::string(info.param.name); });
#undef QENC_SVG

TEST(Viewport, RootPropertiesGetAGroupOfTheirOwn) {
    // The root carries an id and an opacity, and its viewBox needs a scale of 20 / 10 = 2. The
    // expected tree keeps these in two nested groups, the properties outside and the mapping
    // inside.
    const Tree tree = parse_ok(R"~(<svg xmlns="http://www.w3.org/2000/svg" id="root" opacity="0.5" width="20" height="20" )~"
                               R"~(viewBox="0 0 10 10"><path id="p" d="M0 0H1V1Z"/></svg>)~");
    ASSERT_EQ(tree.root().children.size(), 1u);
    const Group* outer = tree.root().children[0].group();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->id, "root");
    EXPECT_EQ(outer->opacity, 0.5f);
    // Addresses are compared, which shows that the lookup returns the node stored in the tree and
    // not a copy.
    EXPECT_EQ(tree.node_by_id("root"), &tree.root().children[0]);
    ASSERT_EQ(outer->children.size(), 1u);
    EXPECT_EQ(describe(outer->children[0].group()->transform), "[2 0 0 2 0 0]");
    EXPECT_EQ(describe(path_of(tree, "p").abs_transform), "[2 0 0 2 0 0]");
}

TEST(NestedSvg, BecomesAClippedViewport) {
    const Tree tree = parse_ok(svg_doc(R"~(<svg id="n" x="10" y="20" width="40" height="20" viewBox="0 0 4 2">)~"
                                       R"~(<rect id="p" width="4" height="2"/></svg>)~"
                                       R"~(<svg id="o" width="5" height="5" style="overflow:visible"><rect id="q" width="9" height="9"/></svg>)~"));
    // The viewBox of 4 x 2 fills 40 x 20, a scale of 10 on both axes, and the x and y attributes
    // move it to (10, 20).
    EXPECT_EQ(describe(*path_of(tree, "p").abs_bounding_box), "[10, 20, 50, 40]");
    const Group* n = tree.node_by_id("n")->group();
    ASSERT_EQ(n->children.size(), 1u);
    const Group* clipper = n->children[0].group();
    // The clip sits on a group between the element's own group and its scaled content. That is why
    // the clip outline below is in the parent's units, from (10, 20) to (50, 40), and not in
    // viewBox units.
    ASSERT_NE(clipper->clip_path, nullptr);
    EXPECT_EQ(describe(*clipper->clip_path->root->children[0].path()->data), "M10 20 L50 20 L50 40 L10 40 Z");
    const Group* o = tree.node_by_id("o")->group();
    ASSERT_EQ(o->children.size(), 1u);
    // With overflow set to visible the group stays but carries no clip, although q is larger than
    // its 5 x 5 viewport.
    EXPECT_EQ(o->children[0].group()->clip_path, nullptr);
}

TEST(Use, InstancesAreGroupsWithTheirOffset) {
    const Tree tree = parse_ok(svg_doc(R"~(<defs><path id="shape" d="M0 0H2V2Z" fill="red"/></defs>)~"
                                       R"~(<use id="u1" href="#shape" x="10" y="5" fill="blue"/>)~"
                                       R"~(<use id="u2" xlink:href="#shape" transform="scale(2)"/>)~"));
    EXPECT_EQ(tree.node_by_id("shape"), nullptr);  // defs content is not drawn by itself
    const Group* u1 = tree.node_by_id("u1")->group();
    ASSERT_NE(u1, nullptr);
    ASSERT_EQ(u1->children.size(), 1u);
    const Group* shift = u1->children[0].group();
    ASSERT_NE(shift, nullptr);
    // The x and y of the use become a translation in a group of their own, inside the group that
    // carries the id.
    EXPECT_EQ(describe(shift->transform), "[1 0 0 1 10 5]");
    ASSERT_EQ(shift->children.size(), 1u);
    const Path* p = shift->children[0].path();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, "");  // instance content carries no ids: they belong to the original
    // The fill on the use is only inherited, so the shape's own red wins over it.
    EXPECT_EQ(*p->fill->paint.color(), (Color{255, 0, 0}));
    EXPECT_EQ(describe(*p->abs_bounding_box), "[10, 5, 12, 7]");
    const Group* u2 = tree.node_by_id("u2")->group();
    // Without x and y there is no offset group, so the path is a direct child.
    ASSERT_EQ(u2->children.size(), 1u);
    // The 2 x 2 shape under a scale of 2. Boxes called abs are in the coordinates of the whole
    // drawing.
    EXPECT_EQ(describe(*u2->children[0].path()->abs_bounding_box), "[0, 0, 4, 4]");
    // Both instances share the geometry of the one path element.
    EXPECT_EQ(p->data, u2->children[0].path()->data);
}

TEST(Use, InheritsFromTheUseElement) {
    const Tree tree = parse_ok(svg_doc(R"~(<defs><path id="shape" d="M0 0H2V2Z"/></defs>)~"
                                       R"~(<g fill="lime"><use id="u" href="#shape"/></g>)~"));
    // The shape has no fill, so the colour comes from the group around the use. Had styles been
    // resolved where the shape is written, inside defs, it would be black.
    const Path* p = tree.node_by_id("u")->group()->children[0].path();
    EXPECT_EQ(*p->fill->paint.color(), (Color{0, 255, 0}));
}

TEST(Use, CyclesAreCutSilently) {
    const Tree tree = parse_ok(svg_doc(R"~(<use id="self" href="#self"/>)~"
                                       R"~(<g id="a"><path d="M0 0H1V1Z"/><use href="#a"/></g>)~"
                                       R"~(<use id="x" href="#y"/><use id="y" href="#x"/>)~"
                                       R"~(<use id="missing" href="#nothing"/>)~"));
    // A use that points at itself or at nothing leaves no node, and neither is an error.
    EXPECT_EQ(tree.node_by_id("self"), nullptr);
    EXPECT_EQ(tree.node_by_id("missing"), nullptr);
    const Group* a = tree.node_by_id("a")->group();
    ASSERT_EQ(a->children.size(), 1u);  // the use of its own ancestor is dropped
    // x shows y, whose reference back to x is cut.
    const Group* x = tree.node_by_id("x")->group();
    // The reference from x to y is valid, so x does get its group; the cut happens one step
    // further down and leaves that group empty.
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->children.size(), 0u);
}

// Describes a chain of groups in which each level uses the one below it fan times, so the leaf is
// reached fan to the power of levels times.
struct FanOutRow {
    const char* name;
    const char* leaf;       // the element at the bottom, id l0
    int fan;                // uses of the level below per level
    int levels;
};

void PrintTo(const FanOutRow& row, std::ostream* os) { *os << row.name; }

class UseFanOut : public ::testing::TestWithParam<FanOutRow> {};

// A few hundred bytes that would expand to millions of nodes are refused
// before any node is built: the text element ahead of the fan-out would fail
// the conversion if anything were converted, and nothing of the expansion
// takes memory. (Building the 200000 nodes up to the cap takes over 64 MiB.)
TEST_P(UseFanOut, IsCountedBeforeAnythingIsBuilt) {
    const FanOutRow& row = GetParam();
    std::string content = fmt::format(R"~(<text>first</text><defs>{})~", row.leaf);
    for (int i = 1; i <= row.levels; ++i) {
        content += fmt::format(R"~(<g id="l{}">)~", i);
        // Level i points at level i - 1, so the text grows with fan * levels while the expansion
        // grows as a power.
        for (int k = 0; k < row.fan; ++k) content += fmt::format(R"~(<use href="#l{}"/>)~", i - 1);
        content += "</g>";
    }
    content += fmt::format(R"~(</defs><use href="#l{}"/>)~", row.levels);
    const std::string doc = svg_doc(content);
    // The optional starts empty, which lets the result be stored from inside the measured call.
    // The document string is built beforehand, so that call contains the parse alone.
    std::optional<std::expected<Tree, ParseError>> tree;
    qenc::test::expect_peak_below(8 * 1024, [&] { tree = parse_text(doc); });
    // The arrow reaches through the optional to the expected inside; with a dot this would ask
    // whether the parse had run, not whether it succeeded.
    ASSERT_FALSE(tree->has_value());
    EXPECT_EQ(tree->error().message, "SVG expands to more than 200000 nodes");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UseFanOut,
    ::testing::Values(
        // 2^24 paths.
        FanOutRow{"binary_paths", R"~(<path id="l0" d="M0 0H1V1Z"/>)~", 2, 24},
        // 10^6 instances of a path that paints nothing and so makes no node.
        FanOutRow{"unpainted_paths", R"~(<path id="l0" fill="none" d="M0 0H1V1Z"/>)~", 10, 6},
        // 10^6 nested viewports.
        FanOutRow{"viewports", R"~(<svg id="l0" width="1" height="1"/>)~", 10, 6}),
    [](const ::testing::TestParamInfo<FanOutRow>& info) { return std::string(info.param.name); });

// Every element instance counts: the text, the top use, the groups and uses
// it expands to, and the empty groups after it. Within the cap the
// conversion starts, and stops at the text.
TEST(UseFanOut, TheCountIsExact) {
    // l1: 1 + 499 * 2 = 999; l2: 1 + 199 * (1 + 999) = 199001; with the text
    // and the top use 199003, and `groups` more.
    for (const auto& [groups, message] :
         {std::pair{997, "SVG text at line 1 column 109 cannot be turned into paths; convert text to paths"},
          std::pair{998, "SVG expands to more than 200000 nodes"}}) {
        std::string content = R"~(<text>first</text><defs><g id="l0"/><g id="l1">)~";
        // Each of these uses counts twice, once for itself and once for the empty group it shows,
        // which gives the 998 in l1.
        for (int k = 0; k < 499; ++k) content += R"~(<use href="#l0"/>)~";
        content += R"~(</g><g id="l2">)~";
        // Each use of l1 brings 1 + 999 = 1000 nodes, and 199 of them plus the group make 199001.
        for (int k = 0; k < 199; ++k) content += R"~(<use href="#l1"/>)~";
        content += R"~(</g></defs><use href="#l2"/>)~";
        // With 997 groups the total is 199003 + 997 = 200000, exactly the cap, and one more group
        // passes it.
        for (int k = 0; k < groups; ++k) content += "<g/>";
        auto tree = parse_text(svg_doc(content));
        // The text makes both documents fail, so the message is what tells whether the count or
        // the conversion stopped the parse.
        ASSERT_FALSE(tree.has_value());
        EXPECT_EQ(tree.error().message, message) << groups;
    }
}

TEST(Nesting, DeepDocumentsAreRefusedCleanly) {
    std::string deep;
    // The root is level 1, so 255 groups fit and the 256th is refused. The first starts at column
    // 109 and each opening tag is three characters long, which gives 109 + 255 * 3 = 874.
    for (int i = 0; i < 300; ++i) deep += "<g>";
    for (int i = 0; i < 300; ++i) deep += "</g>";
    auto xml_deep = parse_text(svg_doc(deep));
    ASSERT_FALSE(xml_deep.has_value());
    EXPECT_EQ(xml_deep.error().message, "elements nest deeper than 256 levels at line 1 column 874");

    // Within the XML limit, but use chains nest the render tree further.
    std::string chain = R"~(<defs><g id="c0"><path d="M0 0H1V1Z"/></g>)~";
    // In the text each group lies just below defs, so the XML depth stays small. Every link adds
    // at least one level to the expanded tree, so 600 links pass the limit of 512, while the node
    // total stays far below 200000.
    for (int i = 1; i <= 600; ++i) chain += fmt::format(R"~(<g id="c{}"><use href="#c{}"/></g>)~", i, i - 1);
    chain += R"~(</defs><use href="#c600"/>)~";
    auto use_deep = parse_text(svg_doc(chain));
    ASSERT_FALSE(use_deep.has_value());
    EXPECT_EQ(use_deep.error().message, "SVG nesting exceeds 512 levels");

    // Just inside both limits it parses.
    std::string ok;
    // 250 groups and the root are 251 levels of XML, and the path is level 252, under the limit of
    // 256.
    for (int i = 0; i < 250; ++i) ok += "<g>";
    ok += R"~(<path id="p" d="M0 0H1V1Z"/>)~";
    for (int i = 0; i < 250; ++i) ok += "</g>";
    const Tree tree = parse_ok(svg_doc(ok));
    EXPECT_NE(tree.node_by_id("p"), nullptr);
    // 250 groups and one path: the tree's own root group is not counted.
    EXPECT_EQ(tree.node_count(), 251u);
}

TEST(Text, IsRefusedByTheParser) {
    auto tree = parse_text(svg_doc("\n<text>hi</text>"));
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().message, "SVG text at line 2 column 1 cannot be turned into paths; convert text to paths");
}

TEST(Images, KeepTheirBox) {
    const Tree tree = parse_ok(svg_doc(R"~(<image id="i" x="1" y="2" width="3" height="4" href="data:x" transform="scale(2)"/>)~"
                                       R"~(<image id="nosize" href="data:x"/>)~"));
    const Image* img = tree.node_by_id("i")->image();
    ASSERT_NE(img, nullptr);
    // The corners (1, 2) and (4, 6) doubled by the transform.
    EXPECT_EQ(describe(img->abs_bounding_box), "[2, 4, 8, 12]");
    // The reference is stored as written and its content is not checked, so data that holds no
    // picture still gives an image node.
    EXPECT_EQ(img->href, "data:x");
    // Without a width and height the image has no box, and no node is made for it.
    EXPECT_EQ(tree.node_by_id("nosize"), nullptr);
}

TEST(ForeignContent, IsNotDrawn) {
    // Each skipped container holds a path that would be drawn elsewhere, so the test shows that
    // the whole subtree is passed over, not just the unknown element itself.
    const Tree tree = parse_ok(svg_doc(R"~(<metadata><path id="m" d="M0 0H1V1Z"/></metadata>)~"
                                       R"~(<x:layer xmlns:x="urn:x"><path id="f" d="M0 0H1V1Z"/></x:layer>)~"
                                       R"~(<title>t</title><desc>d</desc><path id="p" d="M0 0H1V1Z"/>)~"));
    EXPECT_EQ(tree.node_by_id("m"), nullptr);
    EXPECT_EQ(tree.node_by_id("f"), nullptr);
    EXPECT_NE(tree.node_by_id("p"), nullptr);
    // The title and desc leave no empty nodes behind either.
    EXPECT_EQ(tree.node_count(), 1u);
}

TEST(Ids, LookupFindsEveryNamedNodeOnce) {
    const Tree tree = parse_ok(svg_doc(R"~(<g id="g"><path id="a" d="M0 0H1V1Z"/><g id="inner"><rect id="b" width="1" height="1"/></g></g>)~"));
    EXPECT_EQ(tree.node_by_id("a")->kind(), NodeKind::Path);
    EXPECT_EQ(tree.node_by_id("inner")->kind(), NodeKind::Group);
    EXPECT_EQ(tree.node_by_id("b")->kind(), NodeKind::Path);
    // Unnamed nodes have an empty id, so a lookup of the empty string must find nothing instead of
    // one of them.
    EXPECT_EQ(tree.node_by_id(""), nullptr);
    EXPECT_EQ(tree.node_by_id("x"), nullptr);
    // Moving the tree keeps the index valid.
    Tree moved = parse_ok(svg_doc(R"~(<path id="a" d="M0 0H1V1Z"/>)~"));
    Tree target = std::move(moved);
    ASSERT_NE(target.node_by_id("a"), nullptr);
    // The pointer must lead to a child of the new tree; an index still tied to the moved-from
    // object would fail here.
    EXPECT_EQ(target.node_by_id("a"), &target.root().children[0]);
}

TEST(StyleSheets, MatchingIsBounded) {
    // A descendant chain that almost matches every deep element: trying all
    // the ways to place twelve ancestors among two hundred never ends in time.
    std::string content = "<style>x g g g g g g g g g g g g {fill:red}</style>";
    // No element is called x, so a match that has placed the twelve groups still fails at its last
    // step and the search backtracks to another placement.
    for (int i = 0; i < 200; ++i) content += "<g>";
    content += R"~(<path d="M0 0H1V1Z"/>)~";
    for (int i = 0; i < 200; ++i) content += "</g>";
    auto tree = parse_text(svg_doc(content));
    ASSERT_FALSE(tree.has_value());
    // The bound is reported as an error and not treated as a failed match, which would quietly
    // draw the picture with the wrong colours.
    EXPECT_EQ(tree.error().message, "SVG style sheets are too complex to apply");
}

}  // namespace
}  // namespace qenc::vector::svg
