/*
 * Checks how SVG transforms, basic shapes, path data and strokes turn into geometry. Results are
 * written as short strings by describe() and compared with expected text, so one comparison covers
 * a whole matrix, box or segment list. Tables of rows drive the parsing and stroking cases through
 * parameterized tests, while single tests handle composition down the tree, arcs, extrema and
 * refusals. Strokes are checked in two ways: stroke_box() compares the bounding box of the
 * outline, and winding() probes points to show which areas the outline fills. Some cases call the
 * parsers directly, others go through a parsed document to cover the path's absolute boxes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "unicode/text.hpp"
#include "vector/svg/geometry.hpp"
#include "vector/svg/values.hpp"
#include "svg_test_support.hpp"

namespace qenc::vector::svg {
namespace {

using testing::describe;
using testing::parse_ok;
using testing::path_of;
using testing::svg_doc;

// ---- transforms ---------------------------------------------------------------

struct TransformRow {
    const char* text;
    std::optional<const char*> expected;  // as describe() writes it; nothing when refused
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. Without it a failing row would be shown as raw bytes. Quoting keeps the empty
// text and the leading or trailing spaces of some rows visible.
void PrintTo(const TransformRow& row, std::ostream* os) { *os << qenc::text::quoted(row.text); }

// The fixture holds no state; it exists so that each row is run and reported as its own test.
class TransformParse : public ::testing::TestWithParam<TransformRow> {};

TEST_P(TransformParse, ParsesToMatrix) {
    const TransformRow& row = GetParam();
    const auto t = parse_transform(row.text);
    if (!row.expected) {
        // The streamed message is evaluated only when the expectation fails, which is when t holds
        // a value, so dereferencing it here never touches an empty result.
        EXPECT_FALSE(t.has_value()) << describe(*t);
        return;
    }
    // A fatal check, because the next line dereferences the result.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(describe(*t), *row.expected);
}

// The six numbers follow the order of matrix(a b c d e f): a point (x, y) goes to (a x + c y + e,
// b x + d y + f). For rotate(90 10 10) the origin moves to (-10, -10), turns to (10, -10) and
// moves back to (20, 0), which gives the last two numbers. In "scale(2) translate(10,0)" the shift
// is itself scaled, hence 20 and not 10. Empty text is the identity, while a wrong argument count,
// an unknown function or an em unit refuses the whole list.
INSTANTIATE_TEST_SUITE_P(
    Rows, TransformParse,
    ::testing::Values(TransformRow{"translate(10 20)", "[1 0 0 1 10 20]"},
                      TransformRow{"translate(10)", "[1 0 0 1 10 0]"},
                      TransformRow{"scale(2)", "[2 0 0 2 0 0]"},
                      TransformRow{"scale(2,-3)", "[2 0 0 -3 0 0]"},
                      TransformRow{"rotate(90)", "[0 1 -1 0 0 0]"},
                      // About (10, 10): translate(10 10) rotate(90) translate(-10 -10).
                      TransformRow{"rotate(90 10 10)", "[0 1 -1 0 20 0]"},
                      TransformRow{"skewX(45)", "[1 0 1 1 0 0]"},
                      TransformRow{"skewY(45)", "[1 1 0 1 0 0]"},
                      TransformRow{"matrix(1 2 3 4 5 6)", "[1 2 3 4 5 6]"},
                      TransformRow{"matrix(1,2,3,4,5,6)", "[1 2 3 4 5 6]"},
                      // Applied right to left: scale first, then translate.
                      TransformRow{"translate(10,0) scale(2)", "[2 0 0 2 10 0]"},
                      TransformRow{"scale(2) translate(10,0)", "[2 0 0 2 20 0]"},
                      TransformRow{" translate(1 2) , rotate(180) ", "[-1 0 0 -1 1 2]"},
                      // The CSS forms with units.
                      TransformRow{"rotate(0.25turn)", "[0 1 -1 0 0 0]"},
                      TransformRow{"translate(4px, 5px)", "[1 0 0 1 4 5]"},
                      TransformRow{"", "[1 0 0 1 0 0]"},
                      TransformRow{"translate(10", std::nullopt}, TransformRow{"scale()", std::nullopt},
                      TransformRow{"rotate(1 2)", std::nullopt}, TransformRow{"skew(10)", std::nullopt},
                      TransformRow{"matrix(1 2 3)", std::nullopt}, TransformRow{"translate(1em)", std::nullopt}));

TEST(Transform, ComposesAbsoluteTransformsDownTheTree) {
    const Tree tree = parse_ok(svg_doc(R"~(<g transform="translate(10 0)"><g transform="scale(2)">)~"
                                       R"~(<path id="p" transform="rotate(90)" d="M0 0 L1 0" stroke="red"/></g></g>)~"));
    // The three transforms multiply from the outermost group inwards. A point (x, y) is rotated to
    // (-y, x), doubled to (-2y, 2x), then shifted to (10 - 2y, 2x), which is [0 2 -2 0 10 0].
    const Path& p = path_of(tree, "p");
    EXPECT_EQ(describe(p.abs_transform), "[0 2 -2 0 10 0]");
    EXPECT_EQ(describe(*p.data), "M0 0 L1 0");  // geometry stays in the path's own coordinates
    // The end points (0, 0) and (1, 0) land on (10, 0) and (10, 2). The box has no width, yet it
    // must still be present.
    EXPECT_EQ(describe(*p.abs_bounding_box), "[10, 0, 10, 2]");
    const auto inv = p.abs_transform.inverted();
    ASSERT_TRUE(inv.has_value());
    EXPECT_EQ(describe(*inv * p.abs_transform), "[1 0 0 1 0 0]");
    // A zero scale flattens the plane onto a line; the determinant is 0 and there is no inverse to
    // return.
    EXPECT_FALSE(Transform::scale(0.0f, 1.0f).inverted().has_value());
}

// ---- shapes and path data -------------------------------------------------------

struct ShapeRow {
    // The markup must give the shape the id "s", since the test looks the node up by it. A row
    // expecting no output would pass for the wrong reason if the id were misspelled.
    const char* element;
    const char* geometry;  // empty: not rendered
};

void PrintTo(const ShapeRow& row, std::ostream* os) { *os << qenc::text::quoted(row.element); }

class ShapeToPath : public ::testing::TestWithParam<ShapeRow> {};

TEST_P(ShapeToPath, ExactSegments) {
    const ShapeRow& row = GetParam();
    const Tree tree = parse_ok(svg_doc(row.element));
    const Node* node = tree.node_by_id("s");
    // The comparison goes through string_view to test the characters; comparing the pointer would
    // not tell an empty expectation from a filled one.
    if (std::string_view(row.geometry).empty()) {
        EXPECT_EQ(node, nullptr);
        return;
    }
    // Both pointers are checked fatally before the path data is read, so a shape that went missing
    // or became another kind of node ends this row instead of crashing the run.
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->path(), nullptr);
    EXPECT_EQ(describe(*node->path()->data), row.geometry);
}

// Curved corners put their control points about 0.5523 of the radius along the tangent: with rx 2
// the top right corner starts at x 8 and its first control point is 8 + 1.1046 = 9.1046. The odd
// number at the end of the polyline is dropped, and a polygon of one point is not rendered. In the
// last row 10% and 50% become 10 and 50, so the right edge is 60, and 1in becomes 96 units.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShapeToPath,
    ::testing::Values(
        ShapeRow{R"~(<rect id="s" x="1" y="2" width="10" height="5"/>)~", "M1 2 L11 2 L11 7 L1 7 Z"},
        // A quarter of an ellipse per corner; ry follows rx when missing.
        ShapeRow{R"~(<rect id="s" width="10" height="10" rx="2"/>)~",
                 "M2 0 L8 0 C9.1046 0 10 0.8954 10 2 L10 8 C10 9.1046 9.1046 10 8 10 L2 10 "
                 "C0.8954 10 0 9.1046 0 8 L0 2 C0 0.8954 0.8954 0 2 0 Z"},
        // Radii beyond half the side are clamped: the straight parts vanish.
        ShapeRow{R"~(<rect id="s" width="4" height="4" rx="5" ry="2"/>)~",
                 "M2 0 C3.1046 0 4 0.8954 4 2 C4 3.1046 3.1046 4 2 4 C0.8954 4 0 3.1046 0 2 "
                 "C0 0.8954 0.8954 0 2 0 Z"},
        ShapeRow{R"~(<rect id="s" width="0" height="4"/>)~", ""},
        ShapeRow{R"~(<rect id="s" width="-1" height="4"/>)~", ""},
        ShapeRow{R"~(<circle id="s" cx="10" cy="10" r="10"/>)~",
                 "M20 10 C20 15.5228 15.5228 20 10 20 C4.4772 20 0 15.5228 0 10 C0 4.4772 4.4772 0 10 0 "
                 "C15.5228 0 20 4.4772 20 10 Z"},
        ShapeRow{R"~(<circle id="s" cx="10" cy="10" r="0"/>)~", ""},
        ShapeRow{R"~(<ellipse id="s" cx="0" cy="0" rx="4" ry="2"/>)~",
                 "M4 0 C4 1.1046 2.2091 2 0 2 C-2.2091 2 -4 1.1046 -4 0 C-4 -1.1046 -2.2091 -2 0 -2 "
                 "C2.2091 -2 4 -1.1046 4 0 Z"},
        ShapeRow{R"~(<ellipse id="s" rx="3"/>)~",
                 "M3 0 C3 1.6569 1.6569 3 0 3 C-1.6569 3 -3 1.6569 -3 0 C-3 -1.6569 -1.6569 -3 0 -3 "
                 "C1.6569 -3 3 -1.6569 3 0 Z"},
        ShapeRow{R"~(<line id="s" x1="1" y1="2" x2="3" y2="4" stroke="red"/>)~", "M1 2 L3 4"},
        ShapeRow{R"~(<polyline id="s" points="0,0 10,0 10 10 5"/>)~", "M0 0 L10 0 L10 10"},
        ShapeRow{R"~(<polygon id="s" points="0 0,10 0,10 10"/>)~", "M0 0 L10 0 L10 10 Z"},
        ShapeRow{R"~(<polygon id="s" points="0 0"/>)~", ""},
        ShapeRow{R"~(<rect id="s" x="10%" width="50%" height="1in"/>)~", "M10 0 L60 0 L60 96 L10 96 Z"}));

struct PathDataRow {
    const char* d;
    // All commands are expected in absolute form, with H, V, S, T and arcs already rewritten as L,
    // C and Q. An empty string means that no segments survive.
    const char* geometry;
};

void PrintTo(const PathDataRow& row, std::ostream* os) { *os << qenc::text::quoted(row.d); }

class PathDataParse : public ::testing::TestWithParam<PathDataRow> {};

TEST_P(PathDataParse, ExactSegments) { EXPECT_EQ(describe(parse_path_data(GetParam().d)), GetParam().geometry); }

// Reflection happens about the current point: for S the control point (2, 1) about (2, 0) gives
// (2, -1), and for T the point (1, 1) gives (3, -1). With no matching curve before it, the current
// point itself is used. In "0010 10" the first 0 0 after the rotation are the two flags, and the
// rest is the relative end point 10 10. The last row starts a second arc with too few numbers, so
// only the first is kept.
INSTANTIATE_TEST_SUITE_P(
    Rows, PathDataParse,
    ::testing::Values(
        PathDataRow{"M0 0 L10 0 H20 V5 h-5 v-5 Z", "M0 0 L10 0 L20 0 L20 5 L15 5 L15 0 Z"},
        // Extra pairs after a move are lines, relative after m.
        PathDataRow{"m1 1 2 0 0 2", "M1 1 L3 1 L3 3"}, PathDataRow{"M1 1 2 0", "M1 1 L2 0"},
        // S reflects the previous cubic's second control point, T the previous quadratic's.
        PathDataRow{"M0 0 C0 1 2 1 2 0 S4 -1 4 0", "M0 0 C0 1 2 1 2 0 C2 -1 4 -1 4 0"},
        PathDataRow{"M0 0 S1 1 2 0", "M0 0 C0 0 1 1 2 0"},
        PathDataRow{"M0 0 Q1 1 2 0 T4 0", "M0 0 Q1 1 2 0 Q3 -1 4 0"}, PathDataRow{"M0 0 T2 0", "M0 0 Q0 0 2 0"},
        // Numbers packed the way editors write them.
        PathDataRow{"M.5.5L-1-1e1", "M0.5 0.5 L-1 -10"}, PathDataRow{"M0,0l1.5.5", "M0 0 L1.5 0.5"},
        // A drawing command after a close starts a new sub-path at the closed one's start.
        PathDataRow{"M1 1 L5 1 Z L5 5", "M1 1 L5 1 Z M1 1 L5 5"}, PathDataRow{"M1 1 L5 1 z m1 1 l1 0", "M1 1 L5 1 Z M2 2 L3 2"},
        // Reading stops at the first error and keeps what came before.
        PathDataRow{"M0 0 L10 0 L10 x L0 0", "M0 0 L10 0"}, PathDataRow{"L10 10", ""}, PathDataRow{"M0 0 10", ""},
        PathDataRow{"M0 0 Z 5 5", "M0 0 Z"},
        // A move that moves again replaces itself; a trailing move is dropped.
        PathDataRow{"M0 0 M5 5 L6 6 M9 9", "M5 5 L6 6"},
        // Arcs: compact flags, a zero radius as a line, equal end points as nothing.
        PathDataRow{"M10 0 A10 10 0 0 1 0 10", "M10 0 C10 5.5228 5.5228 10 0 10"},
        PathDataRow{"M10 0a10 10 0 0010 10", "M10 0 C10 5.5228 14.4772 10 20 10"},
        PathDataRow{"M0 0 A0 5 0 0 1 10 0", "M0 0 L10 0"}, PathDataRow{"M3 3 A5 5 0 0 1 3 3 L4 4", "M3 3 L4 4"},
        PathDataRow{"M0 0 A5 5 0 0 1 10 0 1 1", "M0 0 C0 -2.7614 2.2386 -5 5 -5 C7.7614 -5 10 -2.7614 10 0"}));

TEST(ArcConversion, RadiiTooSmallAreScaledUpToReach) {
    // Radius 1 cannot span 10 units: it becomes 5, a half circle below the chord.
    EXPECT_EQ(describe(parse_path_data("M0 0 A1 1 0 0 0 10 0")),
              "M0 0 C0 2.7614 2.2386 5 5 5 C7.7614 5 10 2.7614 10 0");
}

TEST(ArcConversion, LargeArcFlagPicksTheLongWayRound) {
    // Two circles of radius 10 pass through both end points, centred on (0, 10) and (10, 0). With
    // the same sweep flag, the small arc follows the first and the large arc the second, which
    // explains the box from -10 to 20.
    const PathData small = parse_path_data("M0 0 A10 10 0 0 1 10 10");
    const PathData large = parse_path_data("M0 0 A10 10 0 1 1 10 10");
    // The sizes include the leading move, so 2 means one cubic and 4 means three.
    EXPECT_EQ(small.size(), 2u);  // a quarter: one cubic
    EXPECT_EQ(large.size(), 4u);  // three quarters: three cubics
    EXPECT_EQ(describe(tight_bounds(large).value()), "[0, -10, 20, 10]");
    EXPECT_EQ(describe(tight_bounds(small).value()), "[0, 0, 10, 10]");
}

TEST(ArcConversion, RotatedEllipseEndsExactlyAtTheTarget) {
    const PathData arc = parse_path_data("M0 0 A20 10 30 0 1 17 9");
    ASSERT_FALSE(arc.empty());
    EXPECT_EQ(arc.back().kind, SegmentKind::Cubic);
    // Exact float equality is intended: points[2] is the end point of a cubic, and it must be the
    // target as written, not a value rounded by the trigonometry of the rotated ellipse. A drift
    // here would leave small gaps before the next segment.
    EXPECT_EQ(arc.back().points[2].x, 17.0f);
    EXPECT_EQ(arc.back().points[2].y, 9.0f);
}

// ---- bounds ----------------------------------------------------------------------

TEST(Bounds, CurvesCountByTheirExtremaNotTheirControlPoints) {
    // At t = 0.5 the two inner control points weigh 3/8 each, so the cubic peaks at 0.75 * 10 =
    // 7.5. The quadratic's single control point weighs 1/2, giving 5.
    EXPECT_EQ(describe(tight_bounds(parse_path_data("M0 0 C0 10 10 10 10 0")).value()), "[0, 0, 10, 7.5]");
    EXPECT_EQ(describe(tight_bounds(parse_path_data("M0 0 Q5 10 10 0")).value()), "[0, 0, 10, 5]");
    // Here the curve also swings sideways past its end points, so extrema have to be found on each
    // axis separately: x reaches 0.8095 beyond both ends, far less than the control points at -5
    // and 15.
    EXPECT_EQ(describe(tight_bounds(parse_path_data("M0 0 C-5 5 15 5 10 0")).value()),
              "[-0.8095, 0, 10.8095, 3.75]");
    // Through the tree, after a rotation: the box of the rotated curve, not the rotated box.
    const Tree tree = parse_ok(svg_doc(R"~(<path id="p" transform="rotate(90)" d="M0 0 C0 10 10 10 10 0"/>)~"));
    // The rotation sends (x, y) to (-y, x), so the height of 7.5 becomes the x range -7.5 to 0.
    EXPECT_EQ(describe(*path_of(tree, "p").abs_bounding_box), "[-7.5, 0, 0, 10]");
}

// ---- strokes ------------------------------------------------------------------------

Stroke stroke_of(float width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter, float miter = 4.0f) {
    Stroke s;
    s.paint = Paint{Color{}};
    s.width = width;
    s.cap = cap;
    s.join = join;
    s.miter_limit = miter;
    return s;
}

// Folds the three outcomes into one comparable string: "failed" when stroke_path() returns
// nothing, "empty" when the outline has no bounds, and otherwise its box. The difference matters
// for the dot rows, where a stroke that paints nothing is a success.
std::string stroke_box(const char* d, const Stroke& s) {
    const auto outline = stroke_path(parse_path_data(d), s, 1.0f);
    if (!outline) return "failed";
    const auto box = tight_bounds(*outline);
    return box ? describe(*box) : "empty";
}

struct StrokeBoxRow {
    // Used both to print the row and to name the test, so it must be unique within the table.
    const char* name;
    const char* d;
    Stroke stroke;
    const char* box;
};

void PrintTo(const StrokeBoxRow& row, std::ostream* os) { *os << row.name; }

class StrokeBounds : public ::testing::TestWithParam<StrokeBoxRow> {};

TEST_P(StrokeBounds, OutlineBox) { EXPECT_EQ(stroke_box(GetParam().d, GetParam().stroke), GetParam().box); }

// Keeps the butt caps of stroke_of(), so a dash ends exactly where its length says and the
// expected boxes need no allowance for caps.
Stroke dashed(float width, std::vector<float> dashes, float offset = 0.0f) {
    Stroke s = stroke_of(width);
    s.dasharray = std::move(dashes);
    s.dashoffset = offset;
    return s;
}

// A width of 2 reaches 1 to each side. On the spike the offset is perpendicular to the direction
// (10, 1), which is (0.0995, -0.995) at unit length; this gives the odd decimals. The miter ratio
// there is the square root of 101, about 10.05: over limit 4 it falls back to a bevel at 10.0995,
// under limit 20 the tip is at 10 + 10.0499, and the clipped form stops at 10 + 4 = 14.
INSTANTIATE_TEST_SUITE_P(
    Rows, StrokeBounds,
    ::testing::Values(
        // Butt caps end at the end points; square and round caps reach half the width beyond.
        StrokeBoxRow{"butt", "M0 5 L10 5", stroke_of(2), "[0, 4, 10, 6]"},
        StrokeBoxRow{"square", "M0 5 L10 5", stroke_of(2, LineCap::Square), "[-1, 4, 11, 6]"},
        StrokeBoxRow{"round", "M0 5 L10 5", stroke_of(2, LineCap::Round), "[-1, 4, 11, 6]"},
        // A right angle: the miter reaches the corner of the offset lines.
        StrokeBoxRow{"miter", "M0 0 L10 0 L10 10", stroke_of(2), "[0, -1, 11, 10]"},
        StrokeBoxRow{"bevel", "M0 0 L10 0 L10 10", stroke_of(2, LineCap::Butt, LineJoin::Bevel), "[0, -1, 11, 10]"},
        StrokeBoxRow{"round join", "M0 0 L10 0 L10 10", stroke_of(2, LineCap::Butt, LineJoin::Round),
                     "[0, -1, 11, 10]"},
        // A sharp spike: the miter (about 10 half-widths) passes limit 4 and becomes a bevel;
        // with limit 20 it reaches the tip; miter-clip cuts it at 4 half-widths.
        StrokeBoxRow{"spike bevel", "M0 0 L10 1 L0 2", stroke_of(2), "[-0.0995, -0.995, 10.0995, 2.995]"},
        StrokeBoxRow{"spike miter", "M0 0 L10 1 L0 2", stroke_of(2, LineCap::Butt, LineJoin::Miter, 20.0f),
                     "[-0.0995, -0.995, 20.0499, 2.995]"},
        StrokeBoxRow{"spike clip", "M0 0 L10 1 L0 2", stroke_of(2, LineCap::Butt, LineJoin::MiterClip),
                     "[-0.0995, -0.995, 14, 2.995]"},
        // A closed square: outer contour at half the width outside, with miters.
        StrokeBoxRow{"closed", "M0 0 H10 V10 H0 Z", stroke_of(2), "[-1, -1, 11, 11]"},
        // A stroked circle keeps its extreme points exact.
        StrokeBoxRow{"circle", "M15 10 A5 5 0 0 1 5 10 A5 5 0 0 1 15 10 Z", stroke_of(2), "[4, 4, 16, 16]"},
        // Dashes: the last dash ends at 6 on a line of 7 (gap 6..7), and 0..9 ends with 8..9.
        StrokeBoxRow{"dash gap at end", "M0 0 L7 0", dashed(2, {2, 2}), "[0, -1, 6, 1]"},
        StrokeBoxRow{"dash at end", "M0 0 L9 0", dashed(2, {2, 2}), "[0, -1, 9, 1]"},
        // An offset of 3 starts inside the first gap: dashes 1..3 and 5..7 (of 0..8).
        StrokeBoxRow{"dash offset", "M0 0 L8 0", dashed(2, {2, 2}, 3), "[1, -1, 7, 1]"},
        // Zero-length pieces paint with round or square caps only.
        StrokeBoxRow{"dot round", "M5 5 Z", stroke_of(2, LineCap::Round), "[4, 4, 6, 6]"},
        StrokeBoxRow{"dot butt", "M5 5 L5 5", stroke_of(2), "empty"}),
    [](const auto& info) {
        std::string n = info.param.name;
        // GoogleTest does not accept spaces in test names, so "dash at end" is registered as
        // dash_at_end. Names that differ only in space and underscore would collide.
        for (char& c : n) {
            if (c == ' ') c = '_';
        }
        return n;
    });

TEST(Strokes, NoOutlineForWidthsThatAreNotPositive) {
    EXPECT_FALSE(stroke_path(parse_path_data("M0 0 L1 0"), stroke_of(0.0f), 1.0f).has_value());
    EXPECT_FALSE(stroke_path(parse_path_data("M0 0 L1 0"), stroke_of(-1.0f), 1.0f).has_value());
}

TEST(Strokes, DashesFarFinerThanThePathGiveUp) {
    // The pattern repeats every 0.002 units, so this line would need about 50 million dashes. The
    // expected answer is no outline at all, not a partly dashed one.
    EXPECT_FALSE(stroke_path(parse_path_data("M0 0 L100000 0"), dashed(1, {0.001f, 0.001f}), 1.0f).has_value());
}

// Nonzero winding number of an outline at a point (curves flattened finely).
int winding(const PathData& outline, double px, double py) {
    int w = 0;
    // cx, cy is the current point and sx, sy the start of the current sub-path, needed to close
    // it.
    double cx = 0, cy = 0, sx = 0, sy = 0;
    // Counts crossings of a ray running from the point towards larger x: +1 for an edge with
    // growing y, -1 for the other way. An end point lying exactly on the ray belongs to one side
    // only, so with py = 10 the edge from y 0 to 10 is skipped and the next, from 10 to 20, is
    // counted; a shared corner is not counted twice. Horizontal edges never pass the test, which
    // also keeps the division below from having a zero divisor.
    const auto edge = [&](double x0, double y0, double x1, double y1) {
        if ((y0 <= py) != (y1 <= py)) {
            const double x = x0 + (py - y0) / (y1 - y0) * (x1 - x0);
            if (x > px) w += y1 > y0 ? 1 : -1;
        }
    };
    for (const OutlineSegment& s : outline) {
        const auto& p = s.points;
        switch (s.kind) {
            case SegmentKind::Move:
                // Filling treats an open sub-path as closed, so the edge back to its start must be
                // added before the start is overwritten. For the first move this is an edge of no
                // length and adds nothing.
                edge(cx, cy, sx, sy);
                cx = sx = p[0].x;
                cy = sy = p[0].y;
                break;
            case SegmentKind::Line:
                edge(cx, cy, p[0].x, p[0].y);
                cx = p[0].x;
                cy = p[0].y;
                break;
            case SegmentKind::Quadratic:
            case SegmentKind::Cubic: {
                const bool cubic = s.kind == SegmentKind::Cubic;
                // The curve's start is saved because cx and cy advance with each chord, while the
                // formulas need the original start for all 64 steps.
                const double x0 = cx, y0 = cy;
                for (int i = 1; i <= 64; ++i) {
                    const double t = i / 64.0, u = 1 - t;
                    double x, y;
                    if (cubic) {
                        x = u * u * u * x0 + 3 * u * u * t * p[0].x + 3 * u * t * t * p[1].x + t * t * t * p[2].x;
                        y = u * u * u * y0 + 3 * u * u * t * p[0].y + 3 * u * t * t * p[1].y + t * t * t * p[2].y;
                    } else {
                        x = u * u * x0 + 2 * u * t * p[0].x + t * t * p[1].x;
                        y = u * u * y0 + 2 * u * t * p[0].y + t * t * p[1].y;
                    }
                    edge(cx, cy, x, y);
                    cx = x;
                    cy = y;
                }
                break;
            }
            case SegmentKind::Close:
                edge(cx, cy, sx, sy);
                // After a close the current point is the start of the sub-path, so a segment that
                // follows without a move continues from there.
                cx = sx;
                cy = sy;
                break;
        }
    }
    // Closes the last sub-path if it was left open; after a Close the edge has no length and
    // changes nothing.
    edge(cx, cy, sx, sy);
    return w;
}

struct CoverageRow {
    // Becomes the test name unchanged, unlike in the box table, so it must not contain spaces.
    const char* name;
    const char* d;
    Stroke stroke;
    std::vector<std::pair<double, double>> inside;
    // Points that must have winding number 0, both beyond the band and in the hole of a closed
    // path.
    std::vector<std::pair<double, double>> outside;
};

void PrintTo(const CoverageRow& row, std::ostream* os) { *os << row.name; }

class StrokeCoverage : public ::testing::TestWithParam<CoverageRow> {};

// The outline, filled with the nonzero rule, covers the band around the
// path and nothing else: holes of closed paths stay empty.
TEST_P(StrokeCoverage, FillsTheBandOnly) {
    const CoverageRow& row = GetParam();
    const auto outline = stroke_path(parse_path_data(row.d), row.stroke, 1.0f);
    ASSERT_TRUE(outline.has_value());
    for (const auto& [x, y] : row.inside) EXPECT_NE(winding(*outline, x, y), 0) << x << "," << y;
    for (const auto& [x, y] : row.outside) EXPECT_EQ(winding(*outline, x, y), 0) << x << "," << y;
}

// Probes sit close to both edges of the band. The circle of radius 5 covers distances 4 to 6:
// (13.2, 13.2) is about 4.53 from the centre and filled, (12, 10) is 2 away and empty. The curve
// peaks at 7.5, so at x 5 the band runs from 6.5 to 8.5, between the probes 6.2 and 8.7. The
// reversed ring shows that the hole does not depend on the drawing direction. The dashes cover 0
// to 2, 4 to 6 and 8 to 10, leaving 3 and 7 empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, StrokeCoverage,
    ::testing::Values(
        CoverageRow{"square_ring", "M0 0 H10 V10 H0 Z", stroke_of(2),
                    {{0, 5}, {10.9, 5}, {5, -0.9}, {5, 10.9}, {-0.9, -0.9}},
                    {{5, 5}, {2, 2}, {8, 8}, {-1.5, 5}, {11.5, 5}}},
        CoverageRow{"reversed_ring", "M0 0 V10 H10 V0 Z", stroke_of(2), {{0, 5}, {10.5, 5}}, {{5, 5}, {12, 5}}},
        CoverageRow{"circle_ring", "M15 10 A5 5 0 0 1 5 10 A5 5 0 0 1 15 10 Z", stroke_of(2),
                    {{15.9, 10}, {4.1, 10}, {10, 15.9}, {13.2, 13.2}}, {{10, 10}, {12, 10}, {16.2, 10}}},
        CoverageRow{"zigzag_round", "M0 0 L10 10 L20 0", stroke_of(2, LineCap::Round, LineJoin::Round),
                    {{10, 10.9}, {10, 9.5}, {-0.6, -0.6}, {20.6, -0.6}}, {{10, 5}, {10, 11.2}, {-1, -1}}},
        CoverageRow{"curve", "M0 0 C0 10 10 10 10 0", stroke_of(2), {{5, 7.5}, {5, 8.4}, {5, 6.6}, {0, 1}},
                    {{5, 5}, {5, 8.7}, {5, 6.2}}},
        CoverageRow{"dashes", "M0 0 L10 0", dashed(2, {2, 2}), {{1, 0}, {5, 0.5}, {9, -0.5}}, {{3, 0}, {7, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Strokes, NonUniformScaleDistortsTheStrokeLikeTheDrawing) {
    const Tree tree = parse_ok(svg_doc(R"~(<path id="p" transform="scale(1 3)" d="M0 10 L10 10" stroke="red" )~"
                                       R"~(stroke-width="2" fill="none"/>)~"));
    const Path& p = path_of(tree, "p");
    // The stroke is widened in the path's own coordinates and then transformed: y 10 plus or minus
    // 1 becomes 30 plus or minus 3. Adding the width after the transform would give 29 to 31
    // instead.
    EXPECT_EQ(describe(*p.abs_stroke_bounding_box), "[0, 27, 10, 33]");
}

TEST(Strokes, StrokeInclusiveBoxOfATreePath) {
    const Tree tree = parse_ok(svg_doc(R"~(<rect id="r" x="2" y="2" width="6" height="6" stroke="red" stroke-width="2"/>)~"
                                       R"~(<rect id="f" x="2" y="2" width="6" height="6"/>)~"));
    EXPECT_EQ(describe(*path_of(tree, "r").abs_bounding_box), "[2, 2, 8, 8]");
    EXPECT_EQ(describe(*path_of(tree, "r").abs_stroke_bounding_box), "[1, 1, 9, 9]");
    // Without a stroke the stroke-inclusive box is still present and equals the plain one.
    EXPECT_EQ(describe(*path_of(tree, "f").abs_stroke_bounding_box), "[2, 2, 8, 8]");
}

}  // namespace
}  // namespace qenc::vector::svg
