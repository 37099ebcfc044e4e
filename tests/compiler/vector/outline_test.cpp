/*
 * Covers the step that turns path outlines into payload records. A test starts a VectorEncodeState
 * from target, selection and viewport sizes, feeds outlines to append_path, then closes the state
 * with finish_payload and decodes it with read_payload to compare points, tags and contour ends.
 * The state accumulates over calls, so records keep the order of the appends, and the path and
 * point limits apply to the whole payload. Separate tests call to_q16 and tight_bounds directly
 * for rounding, range and curve extents.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "vector/outline.hpp"
#include "vector/qsv.hpp"

namespace qenc::vector {
namespace {

using Bytes = std::vector<std::uint8_t>;
using S = OutlineSegment;

// Whole pixels as 16.16 fixed point. Values from -32768 to 32767 fit; 32768 * 65536 is 2^31 and
// would overflow the int32.
constexpr std::int32_t q(std::int32_t v) { return v * 65536; }

// A state for a drawing whose selection is its whole viewport, at scale 1.
VectorEncodeState identity_state(float width, float height) {
    // The arguments are the target size, the selection's x, y, width and height, then the viewport
    // size. With the three sizes equal and the origin at zero, coordinates pass through unscaled.
    return start_encode_state(width, height, 0.0f, 0.0f, width, height, width, height);
}

// A move and n - 1 lines: n points.
std::vector<S> polyline(int n) {
    std::vector<S> out = {S::move_to(0, 0)};
    // The x values cycle through 0 to 9, so a line of any length stays inside the 10-unit viewport
    // the limit tests use.
    for (int i = 1; i < n; ++i) out.push_back(S::line_to(static_cast<float>(i % 10), 1));
    return out;
}

// Yields four points: the close segment ends the contour without adding one. The far corner is x +
// w, y + h in float arithmetic, which matters for the cases near an edge.
std::vector<S> rectangle(float x, float y, float w, float h) {
    return {S::move_to(x, y), S::line_to(x + w, y), S::line_to(x + w, y + h), S::line_to(x, y + h), S::close()};
}

// Both value() calls throw if the expected holds an error, so a state that cannot be finished or
// read back ends the test right here.
VectorPayload finished(const VectorEncodeState& state) {
    return read_payload(finish_payload(state, false).value()).value();
}

TEST(Outline, RectangleGivesTheExactPayload) {
    VectorEncodeState state = identity_state(10, 4);
    ASSERT_TRUE(append_path(state, rectangle(0, 0, 10, 4), 0xFF336699u, 0).has_value());
    const Bytes expected = {
        'Q',  'S',  'V',  '1',  0x01, 0x00, 0x01, 0x00,                          //
        0x99, 0x66, 0x33, 0xFF, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x03, 0x00,                                                              //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,  //
    };
    EXPECT_EQ(finish_payload(state, true).value(), expected);
    EXPECT_EQ(state.path_count, 1u);
    // Three lines and a move make four points; the close is not counted.
    EXPECT_EQ(state.point_total, 4u);
}

// One outline and the single path record it must become. Contour ends are the indexes of each
// contour's last point, counted over the whole path.
struct ConversionCase {
    std::string name;
    std::vector<S> outline;
    std::vector<std::uint16_t> contour_ends;
    std::vector<VectorPoint> points;
};

// The test framework finds this overload by argument type and prints the row's name in place of
// its raw bytes.
void PrintTo(const ConversionCase& row, std::ostream* os) { *os << row.name; }

class OutlineConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(OutlineConversion, PointsTagsAndContours) {
    const auto& c = GetParam();
    VectorEncodeState state = identity_state(20, 20);
    ASSERT_TRUE(append_path(state, c.outline, 0xFF000000u, 1).has_value());
    const VectorPayload payload = finished(state);
    ASSERT_EQ(payload.paths.size(), 1u);
    EXPECT_EQ(payload.paths[0].contour_ends, c.contour_ends);
    EXPECT_EQ(payload.paths[0].points, c.points);
    EXPECT_EQ(payload.paths[0].even_odd, 1u);
}

// The third number of a point is its tag: 1 on the curve, 0 for a quadratic control, 2 for a cubic
// control. In two_closed_triangles the first contour holds points 0 to 2 and the second 3 to 5, so
// the ends are 2 and 5. In the cubic row one segment yields three points, two controls and the
// end, which puts the contour end at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutlineConversion,
    ::testing::Values(
        ConversionCase{"two_closed_triangles",
                       {S::move_to(0, 0), S::line_to(4, 0), S::line_to(0, 4), S::close(), S::move_to(5, 5),
                        S::line_to(8, 5), S::line_to(5, 8), S::close()},
                       {2, 5},
                       {{0, 0, 1}, {q(4), 0, 1}, {0, q(4), 1}, {q(5), q(5), 1}, {q(8), q(5), 1}, {q(5), q(8), 1}}},
        ConversionCase{"quadratic",
                       {S::move_to(0, 0), S::quad_to(2, 3, 4, 0), S::close()},
                       {2},
                       {{0, 0, 1}, {q(2), q(3), 0}, {q(4), 0, 1}}},
        ConversionCase{"cubic",
                       {S::move_to(0, 0), S::cubic_to(1, 2, 3, 2, 4, 0), S::close()},
                       {3},
                       {{0, 0, 1}, {q(1), q(2), 2}, {q(3), q(2), 2}, {q(4), 0, 1}}},
        // An open contour ends where the next move starts, and at the end.
        ConversionCase{"open_contours",
                       {S::move_to(1, 1), S::line_to(2, 1), S::move_to(3, 3), S::line_to(4, 4)},
                       {1, 3},
                       {{q(1), q(1), 1}, {q(2), q(1), 1}, {q(3), q(3), 1}, {q(4), q(4), 1}}},
        // A second close adds no contour end.
        ConversionCase{"double_close",
                       {S::move_to(1, 1), S::line_to(2, 1), S::close(), S::close()},
                       {1},
                       {{q(1), q(1), 1}, {q(2), q(1), 1}}}),
    [](const auto& info) { return info.param.name; });

TEST(Outline, FixedPointRoundsHalfAwayFromZero) {
    VectorEncodeState state;
    state.scale_x = 1.0f;
    state.scale_y = 1.0f;
    const float half_steps = 2.5f / 65536.0f;  // exactly 2.5 units of 1/65536
    std::vector<VectorPoint> points;
    // 2.5 becomes 3 and -2.5 becomes -3. Rounding half to even would give 2 and -2, so this pair
    // tells the two rules apart.
    ASSERT_TRUE(to_q16(state, half_steps, -half_steps, kTagOnCurve, points).has_value());
    // 0.25 * 65536 is exactly 16384, and a third of 65536 is 21845.33, which rounds down.
    ASSERT_TRUE(to_q16(state, 0.25f, 1.0f / 3.0f, kTagCubicControl, points).has_value());
    const std::vector<VectorPoint> expected = {{3, -3, 1}, {16384, 21845, 2}};
    EXPECT_EQ(points, expected);
}

TEST(Outline, FixedPointRange) {
    // The range check applies to the product of coordinate and scale, so a row gives both: 100 *
    // 400 = 40000 is refused although either factor would fit by itself.
    struct Row {
        float x, scale;
        bool ok;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Row> rows = {
        {32767.0f, 1.0f, true},
        {-32767.0f, 1.0f, true},
        {32768.0f, 1.0f, false},  // 2^31 is one past the i32 range
        {-32768.0f, 1.0f, false},  // the magnitude bound is symmetric
        {100.0f, 400.0f, false},
        {inf, 1.0f, false},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.x << " * " << row.scale);
        VectorEncodeState state;
        state.scale_x = row.scale;
        state.scale_y = row.scale;
        std::vector<VectorPoint> points;
        // Checked on both axes.
        const auto rx = to_q16(state, row.x, 0.0f, kTagOnCurve, points);
        const auto ry = to_q16(state, 0.0f, row.x, kTagOnCurve, points);
        EXPECT_EQ(rx.has_value(), row.ok);
        EXPECT_EQ(ry.has_value(), row.ok);
        // A refused coordinate must not leave a half-converted point in the output, on either
        // axis.
        if (!row.ok) {
            EXPECT_EQ(rx.error().message, "vector image: SVG coordinate exceeds signed 16.16 range");
            EXPECT_EQ(ry.error().message, "vector image: SVG coordinate exceeds signed 16.16 range");
            EXPECT_TRUE(points.empty());
        }
    }
}

TEST(Outline, ScaleAndOriginMapIntoTargetPixels) {
    // Selection (2, 3, 10, 5) of a 20 x 10 viewport drawn at 20 x 15.
    VectorEncodeState state = start_encode_state(20, 15, 2, 3, 10, 5, 20, 10);
    // The scales differ per axis: 20 / 10 = 2 across and 15 / 5 = 3 down. The far corner (12, 8)
    // becomes ((12 - 2) * 2, (8 - 3) * 3) = (20, 15), so the origin is subtracted before scaling.
    ASSERT_TRUE(append_path(state, rectangle(2, 3, 10, 5), 0xFFFFFFFFu, 0).has_value());
    const std::vector<VectorPoint> expected = {{0, 0, 1}, {q(20), 0, 1}, {q(20), q(15), 1}, {0, q(15), 1}};
    EXPECT_EQ(finished(state).paths[0].points, expected);
}

TEST(Outline, TightBoundsFollowCurves) {
    // The control points reach y = 10, the curve only 7.5.
    const std::vector<S> cubic = {S::move_to(0, 0), S::cubic_to(0, 10, 10, 10, 10, 0), S::close()};
    // Bounds are the two extreme corners, not a corner and a size. Halfway along, each control at
    // y = 10 weighs 3/8, giving 3.75 + 3.75 = 7.5.
    EXPECT_EQ(tight_bounds(cubic), (OutlineBounds{0, 0, 10, 7.5f}));
    const std::vector<S> quad = {S::move_to(0, 0), S::quad_to(5, -10, 10, 0)};
    // At the midpoint the control weighs one half, so y = -10 pulls the curve up to -5.
    EXPECT_EQ(tight_bounds(quad), (OutlineBounds{0, -5, 10, 0}));
    // With no point, or with a coordinate that is not finite, there is no box to report; an empty
    // box at zero would look like real geometry.
    EXPECT_EQ(tight_bounds(std::vector<S>{}), std::nullopt);
    EXPECT_EQ(tight_bounds(std::vector<S>{S::close()}), std::nullopt);
    EXPECT_EQ(tight_bounds(std::vector<S>{S::move_to(0, 0), S::line_to(std::numeric_limits<float>::quiet_NaN(), 1)}),
              std::nullopt);

    // So a curve whose controls leave the viewport still fits.
    VectorEncodeState state = identity_state(10, 8);
    EXPECT_TRUE(append_path(state, cubic, 0xFF000000u, 0).has_value());
}

// A starting state, an outline it must refuse, and the message without its common prefix.
struct AppendErrorCase {
    std::string name;
    VectorEncodeState state;
    std::vector<S> outline;
    std::string message;
};

void PrintTo(const AppendErrorCase& row, std::ostream* os) { *os << row.name; }

class OutlineAppendError : public ::testing::TestWithParam<AppendErrorCase> {};

TEST_P(OutlineAppendError, Message) {
    // append_path works on a copy, which leaves the row's own state untouched for the comparison
    // at the end.
    VectorEncodeState state = GetParam().state;
    const auto r = append_path(state, GetParam().outline, 0xFF000000u, 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, image::ImageErrorKind::Vector);
    EXPECT_EQ(r.error().message, "vector image: " + GetParam().message);
    // A refused path adds neither a count nor bytes, so the earlier records stay as they were.
    EXPECT_EQ(state.path_count, GetParam().state.path_count);
    EXPECT_EQ(state.records, GetParam().state.records);
}

const float kFloatMax = std::numeric_limits<float>::max();

// The past_viewport rows stick out by 0.002, more than the tolerance. The past_selection rows lie
// inside the 10 x 10 viewport but leave the selection, which covers 2 to 6 on both axes: one
// starts at x = 1, the other ends at y = 6.01. In origin_overflows, subtracting an origin of
// -kFloatMax from kFloatMax / 2 gives 1.5 times the largest float. In coordinate_range the scale
// is 40000 / 40 = 1000, so x = 40 lands on 40000, past 32767.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutlineAppendError,
    ::testing::Values(
        AppendErrorCase{"no_points", identity_state(10, 10), {S::close()}, "invalid SVG path bounds"},
        AppendErrorCase{"not_finite",
                        identity_state(10, 10),
                        {S::move_to(0, 0), S::line_to(std::numeric_limits<float>::infinity(), 1)},
                        "invalid SVG path bounds"},
        AppendErrorCase{"past_viewport_right",
                        identity_state(10, 10),
                        rectangle(0, 0, 10.002f, 5),
                        "SVG paints outside its viewport; element selection does not bypass viewport clipping"},
        AppendErrorCase{"past_viewport_top",
                        identity_state(10, 10),
                        rectangle(0, -0.002f, 5, 5),
                        "SVG paints outside its viewport; element selection does not bypass viewport clipping"},
        AppendErrorCase{"past_selection",
                        start_encode_state(4, 4, 2, 2, 4, 4, 10, 10),
                        rectangle(1, 2, 3, 3),
                        "SVG paints outside its viewport; inset the path/stroke or expand the viewBox"},
        AppendErrorCase{"past_selection_bottom",
                        start_encode_state(4, 4, 2, 2, 4, 4, 10, 10),
                        rectangle(2, 2, 3, 4.01f),
                        "SVG paints outside its viewport; inset the path/stroke or expand the viewBox"},
        AppendErrorCase{"origin_overflows",
                        start_encode_state(4, 4, -kFloatMax, 0, kFloatMax, 4, kFloatMax, 4),
                        rectangle(kFloatMax / 2, 0, kFloatMax / 4, 4),
                        "invalid SVG element origin"},
        AppendErrorCase{"coordinate_range",
                        start_encode_state(40000, 10, 0, 0, 40, 10, 40, 10),
                        rectangle(0, 0, 40, 10),
                        "SVG coordinate exceeds signed 16.16 range"},
        AppendErrorCase{"129th_path",
                        [] {
                            VectorEncodeState s = identity_state(10, 10);
                            // Small rectangles use 512 points in all, so the path limit is reached
                            // long before the point limit.
                            for (int i = 0; i < 128; ++i) (void)append_path(s, rectangle(0, 0, 1, 1), 0, 0);
                            return s;
                        }(),
                        rectangle(0, 0, 1, 1),
                        "SVG exceeds 128 painted paths"},
        AppendErrorCase{"8193rd_point",
                        [] {
                            VectorEncodeState s = identity_state(10, 10);
                            // 127 paths of 64 points. The path under test is then the 128th, which
                            // is still allowed, so it can fail on points alone.
                            for (int i = 0; i < 127; ++i) (void)append_path(s, polyline(64), 0, 0);
                            return s;
                        }(),
                        // 8128 points so far; the lines reach 8192 and the cubic passes it.
                        [] {
                            std::vector<S> o = polyline(64);
                            // A cubic stores three points, which would bring the total to 8195.
                            o.push_back(S::cubic_to(1, 1, 2, 2, 3, 3));
                            return o;
                        }(),
                        "SVG exceeds 8192 outline points"}),
    [](const auto& info) { return info.param.name; });

TEST(Outline, EdgeToleranceAndLimitsAreInclusive) {
    // 0.0005 beyond the viewport passes.
    VectorEncodeState state = identity_state(10, 10);
    // The right edge is -0.0005 + 10.001 = 10.0005, so three sides overshoot by the same amount at
    // once.
    EXPECT_TRUE(append_path(state, rectangle(-0.0005f, 0, 10.001f, 10.0005f), 0, 0).has_value());

    // Exactly 128 paths and 8192 points over the payload are allowed.
    VectorEncodeState full = identity_state(10, 10);
    const std::vector<S> big = polyline(64);
    // 128 * 64 = 8192, so the last append reaches both limits together.
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(append_path(full, big, 0, 0).has_value()) << i;
    EXPECT_EQ(full.point_total, 8192u);
    EXPECT_EQ(full.path_count, 128u);
    const auto stats = payload_stats(finish_payload(full, false).value()).value();
    EXPECT_EQ(stats, (PayloadStats{8192, 128, false}));
}

TEST(Outline, RecordsAreAppendedInOrder) {
    VectorEncodeState state = identity_state(10, 10);
    ASSERT_TRUE(append_path(state, rectangle(0, 0, 2, 2), 0xFF0000FFu, 1).has_value());
    ASSERT_TRUE(append_path(state, rectangle(1, 1, 2, 2), 0x8000FF00u, 0).has_value());
    const VectorPayload payload = finished(state);
    ASSERT_EQ(payload.paths.size(), 2u);
    EXPECT_EQ(payload.paths[0].color_argb, 0xFF0000FFu);
    EXPECT_EQ(payload.paths[0].even_odd, 1u);
    EXPECT_EQ(payload.paths[1].color_argb, 0x8000FF00u);
    EXPECT_EQ(payload.paths[1].even_odd, 0u);
    // Each record has its own point list, so index 0 is the second rectangle's corner and not a
    // point of the first.
    EXPECT_EQ(payload.paths[1].points[0], (VectorPoint{q(1), q(1), 1}));
}

}  // namespace
}  // namespace qenc::vector
