/*
 * Checks SVG canvas placement and path morphing at three levels: pure arithmetic, merging of
 * already encoded payloads, and full runs that start from SVG files on disk. The arithmetic and
 * merge-error checks are tables that pair inputs with a result or an error text. The merge tests
 * build encoded images in memory, pass them to encode_morph_paths and mostly decode the outcome
 * with read_payload. The file tests write small drawings into a temporary directory, then compare
 * the bounds, image size and first points that come out. Payload coordinates are 16.16 fixed
 * point, so pixel values are multiplied by 65536 before they are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "compiler/image/encode_test_support.hpp"
#include "core/crc32.hpp"
#include "svg_test_support.hpp"
#include "vector/canvas.hpp"
#include "vector/encode.hpp"
#include "vector/qsv.hpp"

namespace qenc::vector {

// Found by argument lookup, so it lives beside the type, outside the unnamed namespace.
void PrintTo(const CanvasPlacement& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ", " << p.width << " x " << p.height << "; source " << p.source.x << ", "
        << p.source.y << ", " << p.source.width << " x " << p.source.height << ")";
}

namespace {

using image::testing::TempDir;
using svg::testing::svg_doc;

// Copies the text into a byte vector for TempDir::write and hands back the resulting path, which
// the tests pass on to the loaders.
std::filesystem::path write_svg(const TempDir& dir, const std::string& name, std::string_view text) {
    return dir.write(name, image::testing::Bytes(text.begin(), text.end()));
}

// ---------------------------------------------------------------------------
// Placement arithmetic.


struct PlacementCase {
    // Becomes part of the generated test name, so it must be unique in the table and made of
    // letters, digits or underscores.
    std::string name;
    // Measured in viewport units, like the source rectangle of the expected placement; x, y, width
    // and height of the placement itself are target pixels.
    SelectionRect selection;
    // The size that the whole viewport is stretched to, not the size of the selection. It is 64
    // bits wide so that a row can pass the largest uint64 value and show that it is refused, not
    // cut down to a small number.
    std::uint64_t target_width, target_height;
    // Together with the target size this sets a separate scale for each axis: a 100 x 50 viewport
    // on a 200 x 25 target doubles x and halves y.
    float viewport_width, viewport_height;
    // The placement, or the message of the refusal.
    std::variant<CanvasPlacement, std::string> expected;
};

// Makes GoogleTest print the row's name in a failure; without it the struct would be dumped as raw
// bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class CanvasPlacementRows : public ::testing::TestWithParam<PlacementCase> {};

// Compares the whole placement or the whole error text, so a row that fails for another reason
// than the intended one does not pass.
TEST_P(CanvasPlacementRows, Result) {
    const PlacementCase& c = GetParam();
    auto got = canvas_placement(c.selection, c.target_width, c.target_height, c.viewport_width, c.viewport_height);
    // get_if gives null when the row holds a message, so the type stored in the variant picks the
    // branch and rows need no separate flag.
    if (const auto* placement = std::get_if<CanvasPlacement>(&c.expected)) {
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(*got, *placement);
    } else {
        // A success here must end the test, because reading error() from an expected that holds a
        // value is undefined.
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, "vector image: " + std::get<std::string>(c.expected));
    }
}

// Kept without the "vector image: " prefix, which the comparison adds. The canvas encode test
// further down uses this text too, so both entry points must report the same wording.
const std::string kDimensions = "SVG canvas dimensions must be within 1..16384";
const std::string kLimits = "SVG canvas placement exceeds QEN coordinate limits";
const std::string kBounds = "selected SVG canvas bounds exceed 1..16384";
// Comparisons with NaN are false, so a range check written as "too small or too large" lets it
// through; the NotANumber row demands a refusal anyway.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, CanvasPlacementRows,
    ::testing::Values(
        // The selection grows outward to whole target pixels.
        PlacementCase{"GrownToWholePixels", {10, 10, 20.2f, 5}, 200, 100, 100, 50,
                      CanvasPlacement{20, 20, 41, 10, {10, 10, 20.5f, 5}}},
        PlacementCase{"WholeViewportStretched", {0, 0, 100, 50}, 200, 25, 100, 50,
                      CanvasPlacement{0, 0, 200, 25, {0, 0, 100, 50}}},
        PlacementCase{"SmallestBox", {0, 0, 100, 50}, 1, 1, 100, 50, CanvasPlacement{0, 0, 1, 1, {0, 0, 100, 50}}},
        PlacementCase{"LargestBox", {0, 0, 1, 1}, 16384, 16384, 1, 1,
                      CanvasPlacement{0, 0, 16384, 16384, {0, 0, 1, 1}}},
        PlacementCase{"NegativeOrigin", {-1.5f, -0.5f, 2, 1}, 10, 10, 10, 10,
                      CanvasPlacement{-2, -1, 3, 2, {-2, -1, 3, 2}}},
        // The box is checked before any geometry, even a broken one.
        PlacementCase{"ZeroWidthBox", {kNaN, 0, 1, 1}, 0, 10, 10, 10, kDimensions},
        PlacementCase{"ZeroHeightBox", {0, 0, 1, 1}, 10, 0, 10, 10, kDimensions},
        PlacementCase{"WideBox", {0, 0, 1, 1}, 16385, 10, 10, 10, kDimensions},
        PlacementCase{"TallBox", {0, 0, 1, 1}, 10, 16385, 10, 10, kDimensions},
        PlacementCase{"HugeBox", {0, 0, 1, 1}, std::numeric_limits<std::uint64_t>::max(), 10, 10, 10, kDimensions},
        PlacementCase{"RightEdgeTooFar", {0, 0, 3, 1}, 16384, 16384, 1, 1, kLimits},
        PlacementCase{"LeftEdgeTooFar", {-3, 0, 1, 1}, 16384, 16384, 1, 1, kLimits},
        PlacementCase{"ZeroViewport", {0, 0, 1, 1}, 10, 10, 0, 10, kLimits},
        PlacementCase{"NotANumber", {kNaN, 0, 1, 1}, 10, 10, 10, 10, kLimits},
        PlacementCase{"EmptySelection", {10, 10, 0, 5}, 100, 100, 100, 100, kBounds},
        PlacementCase{"PlacedTooWide", {-1, 0, 2, 1}, 16384, 16384, 1, 1, kBounds}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Merging payloads.

image::EncodedImage image_of(const std::vector<VectorPath>& paths) {
    // Wraps the paths as an encoded image whose hash and size agree with its data. Width, height
    // and codec are fixed numbers that the merge test looks for again in its result.
    image::EncodedImage out;
    out.source = "start.svg";
    // value() throws if the encoder refuses the paths, so the states passed in must be encodable
    // on their own; a mismatch between two states then shows up in the merge alone.
    out.data = ByteBuffer(encode_payload(paths).value());
    out.raw_size = static_cast<std::uint32_t>(out.data.size());
    out.content_hash = crc32::of(std::span<const std::uint8_t>(out.data));
    out.width = 12;
    out.height = 7;
    out.codec = 8;
    return out;
}

// Whole pixels to 16.16 fixed point: q(4) is 262144. The argument must lie within -32768..32767,
// or the multiplication overflows.
constexpr std::int32_t q(std::int32_t v) { return v * 65536; }

// Two contours: a triangle and a quadratic-curved triangle.
VectorPath shape(std::int32_t shift = 0) {
    // The shift is already in 16.16 units, so callers pass q(1) and not 1. It moves x and leaves y
    // as it is.
    VectorPath p;
    p.color_argb = 0xFF336699u;
    // Holds the index of the last point of each contour, inclusive: points 0 to 2 form the first
    // and 3 to 5 the second. The last entry must stay equal to the point count minus one.
    p.contour_ends = {2, 5};
    p.points = {{q(0) + shift, q(0), kTagOnCurve},  {q(4) + shift, q(0), kTagOnCurve},
                {q(4) + shift, q(3), kTagOnCurve},  {q(5) + shift, q(5), kTagOnCurve},
                {q(6) + shift, q(6), kTagQuadraticControl}, {q(7) + shift, q(5), kTagOnCurve}};
    // The tag order is on-curve for the first four points, then a quadratic control between two
    // on-curve points, so the merge meets both straight and curved segments.
    return p;
}

// Merging a state with itself must give end points equal to the start points, which tests decoding
// and pairing without any movement.
TEST(MorphMerge, WithItselfEndEqualsStart) {
    // Two paths with different offsets, so that pairing a start path with the wrong end path would
    // show up as unequal x values.
    const image::EncodedImage start = image_of({shape(), shape(q(1))});
    auto merged = encode_morph_paths(start, start);
    ASSERT_TRUE(merged.has_value()) << merged.error().message;
    auto payload = read_payload(merged->data);
    ASSERT_TRUE(payload.has_value()) << payload.error().message;
    // The merged data is a different payload kind from its two inputs, and the reader fills
    // morph_paths for it.
    EXPECT_EQ(payload->version, kMorphVersion);
    ASSERT_EQ(payload->morph_paths.size(), 2u);
    for (const VectorMorphPath& path : payload->morph_paths) {
        EXPECT_EQ(path.contour_ends, (std::vector<std::uint16_t>{2, 5}));
        for (const VectorMorphPoint& point : path.points) {
            EXPECT_EQ(point.end_x_q16, point.x_q16);
            EXPECT_EQ(point.end_y_q16, point.y_q16);
        }
    }
    // Only the payload changes; its hash and size follow it.
    EXPECT_EQ(merged->content_hash, crc32::of(std::span<const std::uint8_t>(merged->data)));
    // The morph payload carries extra end coordinates, so a size copied from the start image would
    // no longer match the data.
    EXPECT_EQ(merged->raw_size, merged->data.size());
    // These values come from image_of and must pass through the merge untouched.
    EXPECT_EQ(merged->width, 12);
    EXPECT_EQ(merged->height, 7);
    EXPECT_EQ(merged->codec, 8);
    EXPECT_EQ(merged->source, "start.svg");
}

// Both states differ by two pixels in x, so swapping start and end, or taking both from one state,
// changes the bytes.
TEST(MorphMerge, EndPointsComeFromTheEndState) {
    auto merged = encode_morph_paths(image_of({shape()}), image_of({shape(q(2))}));
    ASSERT_TRUE(merged.has_value()) << merged.error().message;
    VectorMorphPath expected;
    expected.color_argb = 0xFF336699u;
    expected.contour_ends = {2, 5};
    for (const VectorPoint& p : shape().points) {
        // Field order is start x, start y, tag, end x, end y. The tag is stored once because both
        // states must agree on it, and the end y repeats the start y since shape shifts x alone.
        expected.points.push_back({p.x_q16, p.y_q16, p.tag, p.x_q16 + q(2), p.y_q16});
    }
    // Comparing encoded bytes covers colour, fill rule and contour ends together with the points.
    EXPECT_EQ(merged->data, encode_morph_payload(std::vector{expected}).value());
}

struct MergeErrorCase {
    std::string name;
    // Both lists must be valid drawings by themselves; what is refused is the combination.
    std::vector<VectorPath> start, end;
    std::string message;
};

void PrintTo(const MergeErrorCase& c, std::ostream* os) { *os << c.name; }

class MorphMergeErrors : public ::testing::TestWithParam<MergeErrorCase> {};

// Path and point numbers in the messages count from zero, which is why rows that change the second
// path expect "morph path 1".
TEST_P(MorphMergeErrors, Message) {
    const MergeErrorCase& c = GetParam();
    auto merged = encode_morph_paths(image_of(c.start), image_of(c.end));
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().message, "vector image: " + c.message);
}

// Takes the path by value, so the change lands in a private copy and a row can alter one property
// inside its initializer.
VectorPath with(VectorPath p, auto change) {
    change(p);
    return p;
}

// Rows break one property at a time. ContourEnds keeps six points and two contours, so it passes
// the count comparison and reaches the boundary check; the SegmentTypes row leaves counts and
// boundaries equal and reaches the tag check.
INSTANTIATE_TEST_SUITE_P(
    Cases, MorphMergeErrors,
    ::testing::Values(
        MergeErrorCase{"PathCounts", {shape()}, {shape(), shape()},
                       "morph SVGs must have matching painted path counts; export both states from the same "
                       "original paths"},
        MergeErrorCase{"Colour", {shape(), shape()},
                       {shape(), with(shape(), [](VectorPath& p) { p.color_argb = 0xFF000000u; })},
                       "morph path 1: paints, fill rules and point/contour counts must match; keep topology and "
                       "paints unchanged in both states, and animate color separately"},
        MergeErrorCase{"FillRule", {shape()}, {with(shape(), [](VectorPath& p) { p.even_odd = 1; })},
                       "morph path 0: paints, fill rules and point/contour counts must match; keep topology and "
                       "paints unchanged in both states, and animate color separately"},
        MergeErrorCase{"PointCount", {shape()}, {with(shape(), [](VectorPath& p) {
                           // Repeats the last point and moves the last contour end from 5 to 6, so
                           // the path stays consistent with seven points and two contours and
                           // differs from the start in point count alone.
                           p.points.push_back(p.points.back());
                           p.contour_ends.back() = 6;
                       })},
                       "morph path 0: paints, fill rules and point/contour counts must match; keep topology and "
                       "paints unchanged in both states, and animate color separately"},
        MergeErrorCase{"ContourEnds", {shape()}, {with(shape(), [](VectorPath& p) { p.contour_ends = {3, 5}; })},
                       "morph path 0: contour boundaries must match; edit the same original paths without adding "
                       "or removing subpaths"},
        // A line in one state is a curve in the other: the first differing tag is named.
        MergeErrorCase{"SegmentTypes", {shape(), shape()},
                       {shape(), with(shape(), [](VectorPath& p) { p.points[1].tag = kTagQuadraticControl; })},
                       "morph path 1, point 1: segment types must match; preserve the original line/curve "
                       "structure in both states"}),
    [](const auto& info) { return info.param.name; });

// Covers payloads that are well formed but of the wrong kind, and payloads that cannot be read to
// the end.
TEST(MorphMerge, MorphOrBrokenInputIsRefused) {
    const image::EncodedImage plain = image_of({shape()});
    auto morph = encode_morph_paths(plain, plain).value();
    // Tries the morph payload as start and as end, since refusing it on one side says nothing
    // about the other.
    for (const auto& [a, b] : {std::pair{morph, plain}, std::pair{plain, morph}}) {
        auto merged = encode_morph_paths(a, b);
        ASSERT_FALSE(merged.has_value());
        EXPECT_EQ(merged.error().message, "vector image: cannot merge compiled morph payloads");
    }
    // Drops the last byte of the data and leaves raw_size and content_hash as they were; the
    // expected text shows that the shortage is found while reading the path.
    image::EncodedImage truncated = plain;
    truncated.data.pop_back();
    auto merged = encode_morph_paths(plain, truncated);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().message, "vector image: compiled vector path 0 is truncated");
}

// ---------------------------------------------------------------------------
// Morph pairs and canvas encodes from files.

class CanvasFiles : public ::testing::Test {
protected:
    // Viewport defaults to 100 x 50. The size matters to morphs, because both states must share
    // it.
    std::filesystem::path write(const std::string& name, std::string_view content, int w = 100, int h = 50) {
        return write_svg(dir_, name, svg_doc(content, w, h));
    }
    // GoogleTest builds a new fixture object for each test, so the files of one test are not
    // visible through the dir_ of another.
    TempDir dir_;
};

// The states cover x 10..30, y 10..15 and x 15..45.5, y 5..10. Their union is x 10..45.5, y 5..15,
// and the right edge grows to 46, which gives 36 x 10 at (10, 5).
TEST_F(CanvasFiles, MorphPairSelectsTheUnionOfBothStates) {
    const auto a = write("a.svg", R"~(<rect id="e" x="10" y="10" width="20" height="5" fill="#102030"/>)~");
    const auto b = write("b.svg", R"~(<rect id="e" x="15" y="5" width="30.5" height="5" fill="#102030"/>)~");
    auto pair = load_morph_pair(a, b, "e");
    ASSERT_TRUE(pair.has_value()) << pair.error().message;
    EXPECT_EQ(pair->selection, (SelectionRect{10, 5, 36, 10}));
    EXPECT_EQ(dimensions_morph(a, b, "e").value(), (std::pair<std::int64_t, std::int64_t>{36, 10}));
    // Without an element the selection is the full viewport, however little of it is painted.
    auto whole = load_morph_pair(a, b, std::nullopt);
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    EXPECT_EQ(whole->selection, (SelectionRect{0, 0, 100, 50}));

    auto morph = encode_morph(a, b, "e");
    ASSERT_TRUE(morph.has_value()) << morph.error().message;
    EXPECT_EQ(morph->width, 36);
    EXPECT_EQ(morph->height, 10);
    // The merged image names the start file as its source, in line with the merge of in-memory
    // images.
    EXPECT_EQ(morph->source, a);
    auto payload = read_payload(morph->data);
    ASSERT_TRUE(payload.has_value());
    ASSERT_EQ(payload->morph_paths.size(), 1u);
    // The start rectangle's corner sits at (0, 5) of the union, the end's at (5, 0).
    const VectorMorphPoint& corner = payload->morph_paths[0].points[0];
    // The image has the size of the union, so the scale is 1 and moving to the union's corner is
    // the whole mapping: 10 - 10 = 0 here and 15 - 10 = 5 for the end state.
    EXPECT_EQ(corner.x_q16, 0);
    EXPECT_EQ(corner.y_q16, q(5));
    EXPECT_EQ(corner.end_x_q16, q(5));
    EXPECT_EQ(corner.end_y_q16, 0);
}

TEST_F(CanvasFiles, MorphPairFailures) {
    const auto a = write("a.svg", R"~(<rect id="e" x="10" y="10" width="20" height="5"/>)~");
    // Same rectangle in a viewport one unit taller, so the size comparison is the sole reason to
    // refuse.
    const auto taller = write("taller.svg", R"~(<rect id="e" x="10" y="10" width="20" height="5"/>)~", 100, 51);
    const auto other = write("other.svg", R"~(<rect id="f" x="10" y="10" width="20" height="5"/>)~");
    auto sizes = load_morph_pair(a, taller, "e");
    ASSERT_FALSE(sizes.has_value());
    EXPECT_EQ(sizes.error().message, "vector image: morph SVGs must have identical viewport dimensions");
    // Selection errors of the end state pass through unchanged.
    auto missing = load_morph_pair(a, other, "e");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "vector image: SVG element 'e' was not found or has no visible geometry");
    // The absent file takes the end position here and the start position in the next check; the
    // exact text is left open for both.
    EXPECT_FALSE(load_morph_pair(a, dir_.path() / "absent.svg", "e").has_value());
    EXPECT_FALSE(dimensions_morph(dir_.path() / "absent.svg", a, "e").has_value());
}

// The scale is 2 on both axes. Snapping first turns the width 20.2 into 21 and then 42 pixels,
// whereas the placement table, given 20.2 directly, arrives at 41.
TEST_F(CanvasFiles, CanvasEncodeMatchesItsBounds) {
    // The second rectangle lies outside the selected element, so it tells the two encodes apart:
    // one path with the element chosen, two for the whole drawing.
    const auto a = write("a.svg", R"~(<rect id="e" x="10" y="10" width="20.2" height="5" fill="#102030"/>)~"
                                  R"~(<rect x="0" y="0" width="1" height="1"/>)~");
    auto bounds = canvas_bounds(a, std::nullopt, "e", 200, 100);
    ASSERT_TRUE(bounds.has_value()) << bounds.error().message;
    // The element's box snaps outward to whole units (10, 10, 21, 5) before placement.
    EXPECT_EQ(*bounds, (CanvasPlacement{20, 20, 42, 10, {10, 10, 21, 5}}));
    auto encoded = encode_canvas(a, std::nullopt, "e", 200, 100);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
    EXPECT_EQ(encoded->width, 42);
    EXPECT_EQ(encoded->height, 10);
    auto payload = read_payload(encoded->data);
    ASSERT_TRUE(payload.has_value());
    // With no end state the same function writes a plain payload, so the paths are read from paths
    // and not from morph_paths.
    EXPECT_EQ(payload->version, kPlainVersion);
    ASSERT_EQ(payload->paths.size(), 1u);
    // Stretched by 2: the rectangle is 40.4 pixels wide from the image's left edge.
    EXPECT_NEAR(payload->paths[0].points[1].x_q16, 40.4 * 65536, 2.0);

    // Without an element the image takes the full target size, 50 x 25, and the drawing is halved
    // to fit.
    auto whole = encode_canvas(a, std::nullopt, std::nullopt, 50, 25);
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    EXPECT_EQ(whole->width, 50);
    EXPECT_EQ(whole->height, 25);
    EXPECT_EQ(payload_stats(whole->data)->paths, 2);

    // One pixel over the limit, to show that the refusal from the placement arithmetic reaches
    // callers of the file-based encode.
    auto bad = encode_canvas(a, std::nullopt, "e", 16385, 100);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "vector image: " + kDimensions);
}

// The states cover x 10..30 and 20..40, so the union is 30 wide at x 10. The target equals the
// viewport, the scale is 1, and the corner moves from 0 to 10 pixels inside the image.
TEST_F(CanvasFiles, CanvasMorph) {
    const auto a = write("a.svg", R"~(<rect id="e" x="10" y="10" width="20" height="5" fill="#102030"/>)~");
    const auto b = write("b.svg", R"~(<rect id="e" x="20" y="10" width="20" height="5" fill="#102030"/>)~");
    const auto curved = write("c.svg", R"~(<path id="e" d="M10 10 Q 20 20 30 10 V 15 H 10 Z" fill="#102030"/>)~");
    auto bounds = canvas_bounds(a, b, "e", 100, 50);
    ASSERT_TRUE(bounds.has_value()) << bounds.error().message;
    EXPECT_EQ(*bounds, (CanvasPlacement{10, 10, 30, 5, {10, 10, 30, 5}}));
    auto morph = encode_canvas(a, b, "e", 100, 50);
    ASSERT_TRUE(morph.has_value()) << morph.error().message;
    EXPECT_EQ(morph->width, 30);
    EXPECT_EQ(morph->height, 5);
    auto payload = read_payload(morph->data);
    ASSERT_TRUE(payload.has_value());
    ASSERT_EQ(payload->morph_paths.size(), 1u);
    EXPECT_EQ(payload->morph_paths[0].points[0].x_q16, 0);
    EXPECT_EQ(payload->morph_paths[0].points[0].end_x_q16, q(10));
    // A rectangle cannot morph into a curve.
    auto mismatch = encode_canvas(a, curved, "e", 100, 50);
    // Only the start of the text is compared below, so whichever comparison of path 0 finds the
    // difference first is accepted.
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_TRUE(mismatch.error().message.starts_with("vector image: morph path 0")) << mismatch.error().message;
}

}  // namespace
}  // namespace qenc::vector
