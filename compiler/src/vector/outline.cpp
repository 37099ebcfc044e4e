/*
 * Checks filled outlines against the drawing's limits and converts them into path records of
 * signed 16.16 fixed-point points. append_path measures an outline with tight_bounds, first in
 * canvas coordinates and then relative to the selection, and sends its points through to_q16 into
 * a local path. Only a finished path is written to the shared encode state, whose path and point
 * counts then grow, so the limits apply to the drawing as a whole. Curves keep their control
 * points, marked by tags, and are not flattened.
 */
#include "vector/outline.hpp"

#include <algorithm>
#include <cmath>

#include "core/num.hpp"
#include "vector/qsv.hpp"

namespace qenc::vector {

namespace {

using image::ImageError;

// How far a painted outline may stray past an edge before it counts as
// painting outside: absorbs the rounding of transforms and stroking.
constexpr float kEdgeTolerance = 0.001f;

// Largest magnitude of a 16.16 value that an i32 holds.
constexpr double kMaxQ16 = 2147483647.0;

// Running box over the points added. One point that is not finite spoils the result for good, even
// if later points are fine.
struct BoundsAccumulator {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    bool any = false;
    bool finite = true;

    void add(double x, double y) {
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        // Tested after the narrowing, since a finite double can still become infinite as a float.
        if (!std::isfinite(fx) || !std::isfinite(fy)) {
            finite = false;
            return;
        }
        // The first point seeds the box; starting from the zero defaults would stretch it to the
        // origin.
        if (!any) {
            left = right = fx;
            top = bottom = fy;
            any = true;
            return;
        }
        left = std::min(left, fx);
        right = std::max(right, fx);
        top = std::min(top, fy);
        bottom = std::max(bottom, fy);
    }
};

// Parameters in (0, 1) where a*t^2 + b*t + c = 0.
int unit_roots(double a, double b, double c, double out[2]) {
    int n = 0;
    const auto keep = [&](double t) {
        // The ends 0 and 1 are left out because the caller adds the curve's end point itself and
        // already has its start. At most two roots are kept, which fits `out`.
        if (t > 0.0 && t < 1.0) out[n++] = t;
    };
    // With a vanishing quadratic term the formula below would divide by almost zero, so the
    // equation is solved as b*t + c = 0. If b vanishes too, no root is reported.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) keep(-c / b);
        return n;
    }
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) return n;
    const double root = std::sqrt(disc);
    keep((-b + root) / (2.0 * a));
    keep((-b - root) / (2.0 * a));
    return n;
}

// Adds the extrema of one axis of a quadratic curve to `ts`.
void quad_extrema(double p0, double p1, double p2, std::vector<double>& ts) {
    // The derivative is zero at t = (p0 - p1) / denom. For 0, 10, 0 that is -10 / -20 = 0.5, where
    // the curve reaches 5, half of the control point's 10. A denom near zero means the axis moves
    // at constant speed and has no turning point.
    const double denom = p0 - 2.0 * p1 + p2;
    if (std::abs(denom) < 1e-12) return;
    const double t = (p0 - p1) / denom;
    if (t > 0.0 && t < 1.0) ts.push_back(t);
}

// Adds the extrema of one axis of a cubic curve to `ts`.
void cubic_extrema(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
    // Derivative / 3: a t^2 + b t + c.
    const double a = -p0 + 3.0 * p1 - 3.0 * p2 + p3;
    // For 0, 10, 10, 0 the terms are a = 0, b = -20 and c = 10, so the linear case of unit_roots
    // gives t = 0.5, where the curve reaches 7.5.
    const double b = 2.0 * (p0 - 2.0 * p1 + p2);
    const double c = p1 - p0;
    double roots[2];
    const int n = unit_roots(a, b, c, roots);
    ts.insert(ts.end(), roots, roots + n);
}

double quad_at(double p0, double p1, double p2, double t) {
    const double u = 1.0 - t;
    return u * u * p0 + 2.0 * u * t * p1 + t * t * p2;
}

double cubic_at(double p0, double p1, double p2, double p3, double t) {
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
}

ImageError outside_viewport() {
    return ImageError::vector("SVG paints outside its viewport; element selection does not bypass viewport clipping");
}

ImageError outside_selection() {
    return ImageError::vector("SVG paints outside its viewport; inset the path/stroke or expand the viewBox");
}

// Touching an edge is allowed, as is straying past it by less than the tolerance: for a width of
// 24, a right edge of 24.0005 passes and 24.01 does not.
bool outside(const OutlineBounds& b, float width, float height) {
    return b.left < -kEdgeTolerance || b.top < -kEdgeTolerance || b.right > width + kEdgeTolerance ||
           b.bottom > height + kEdgeTolerance;
}

}  // namespace

// The kind decides how many points count, from the front: one for a move or line, two for a
// quadratic, three for a cubic, none for a close. The end point is the last of them and the
// remaining slots hold defaults.
OutlineSegment OutlineSegment::move_to(float x, float y) {
    return OutlineSegment{SegmentKind::Move, {OutlinePoint{x, y}, OutlinePoint{}, OutlinePoint{}}};
}

OutlineSegment OutlineSegment::line_to(float x, float y) {
    return OutlineSegment{SegmentKind::Line, {OutlinePoint{x, y}, OutlinePoint{}, OutlinePoint{}}};
}

OutlineSegment OutlineSegment::quad_to(float cx, float cy, float x, float y) {
    return OutlineSegment{SegmentKind::Quadratic, {OutlinePoint{cx, cy}, OutlinePoint{x, y}, OutlinePoint{}}};
}

OutlineSegment OutlineSegment::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    return OutlineSegment{SegmentKind::Cubic, {OutlinePoint{c1x, c1y}, OutlinePoint{c2x, c2y}, OutlinePoint{x, y}}};
}

OutlineSegment OutlineSegment::close() { return OutlineSegment{SegmentKind::Close, {}}; }

// Box of the curve itself, not of its control points, which may lie outside the canvas while the
// drawn curve stays inside. Nothing is returned for an outline without points or with a coordinate
// that is not finite.
std::optional<OutlineBounds> tight_bounds(std::span<const OutlineSegment> outline) {
    BoundsAccumulator acc;
    std::optional<OutlinePoint> current;
    std::optional<OutlinePoint> contour_start;
    std::vector<double> ts;
    for (const OutlineSegment& s : outline) {
        const auto& p = s.points;
        switch (s.kind) {
            case SegmentKind::Move:
                acc.add(p[0].x, p[0].y);
                current = contour_start = p[0];
                break;
            case SegmentKind::Line:
                acc.add(p[0].x, p[0].y);
                current = p[0];
                break;
            case SegmentKind::Quadratic:
                // Control points lie off the curve: only the extrema count.
                if (current) {
                    ts.clear();
                    quad_extrema(current->x, p[0].x, p[1].x, ts);
                    quad_extrema(current->y, p[0].y, p[1].y, ts);
                    // A parameter found for one axis is evaluated on both. The extra coordinate is
                    // still a point on the curve, so it cannot enlarge the box wrongly.
                    for (const double t : ts) {
                        acc.add(quad_at(current->x, p[0].x, p[1].x, t), quad_at(current->y, p[0].y, p[1].y, t));
                    }
                }
                acc.add(p[1].x, p[1].y);
                current = p[1];
                break;
            case SegmentKind::Cubic:
                if (current) {
                    ts.clear();
                    cubic_extrema(current->x, p[0].x, p[1].x, p[2].x, ts);
                    cubic_extrema(current->y, p[0].y, p[1].y, p[2].y, ts);
                    for (const double t : ts) {
                        acc.add(cubic_at(current->x, p[0].x, p[1].x, p[2].x, t),
                                cubic_at(current->y, p[0].y, p[1].y, p[2].y, t));
                    }
                }
                acc.add(p[2].x, p[2].y);
                current = p[2];
                break;
            case SegmentKind::Close:
                // Closing returns the pen to the contour's start, which is where a curve directly
                // after it would begin.
                current = contour_start;
                break;
        }
    }
    if (!acc.any || !acc.finite) return std::nullopt;
    return OutlineBounds{acc.left, acc.top, acc.right, acc.bottom};
}

ImageError path_bounds_error() { return ImageError::vector("invalid SVG path bounds"); }

// Scales a selection coordinate to the intrinsic size and appends it in 16.16 form: 12.5 at scale
// 2 is 25, stored as 25 * 65536 = 1638400. Both axes are checked before the append, so a failure
// adds no point.
std::expected<void, ImageError> to_q16(const VectorEncodeState& state, float x, float y, std::uint8_t tag,
                                       std::vector<VectorPoint>& points) {
    const float sx = x * state.scale_x;
    const float sy = y * state.scale_y;
    const double qx = static_cast<double>(sx) * 65536.0;
    const double qy = static_cast<double>(sy) * 65536.0;
    // NaN and infinity are refused along with values too large for 32 bits, which puts the limit
    // just below 32768 units after scaling. This must come before the conversion to integers.
    const auto in_range = [](double v) { return std::isfinite(v) && std::abs(v) <= kMaxQ16; };
    if (!in_range(qx) || !in_range(qy)) return std::unexpected(ImageError::vector("SVG coordinate exceeds signed 16.16 range"));
    const auto rx = num::checked_narrow<std::int32_t>(num::saturating_cast<std::int64_t>(std::round(qx)), "x_q16");
    const auto ry = num::checked_narrow<std::int32_t>(num::saturating_cast<std::int64_t>(std::round(qy)), "y_q16");
    if (!rx) return std::unexpected(ImageError::vector(rx.error().message()));
    if (!ry) return std::unexpected(ImageError::vector(ry.error().message()));
    points.push_back(VectorPoint{*rx, *ry, tag});
    return {};
}

// Adds one filled outline in canvas coordinates as a record of a single colour. The counts in
// `state` change only after the record has been written, so a refused outline does not use up the
// limits.
std::expected<void, ImageError> append_path(VectorEncodeState& state, std::span<const OutlineSegment> outline,
                                            std::uint32_t colour, std::uint8_t even_odd) {
    const auto absolute = tight_bounds(outline);
    if (!absolute) return std::unexpected(path_bounds_error());
    // Checked before the origin is subtracted, because an element's own box may reach beyond the
    // canvas and must not hide that.
    if (outside(*absolute, state.viewport_width, state.viewport_height)) return std::unexpected(outside_viewport());

    // Into the selection's coordinates.
    std::vector<OutlineSegment> moved(outline.begin(), outline.end());
    for (OutlineSegment& s : moved) {
        if (s.kind == SegmentKind::Close) continue;
        // Only the points the kind uses are shifted; a close has none and was skipped above.
        const std::size_t used = s.kind == SegmentKind::Cubic ? 3 : s.kind == SegmentKind::Quadratic ? 2 : 1;
        for (std::size_t k = 0; k < used; ++k) {
            s.points[k].x -= state.origin_x;
            s.points[k].y -= state.origin_y;
            if (!std::isfinite(s.points[k].x) || !std::isfinite(s.points[k].y)) {
                return std::unexpected(ImageError::vector("invalid SVG element origin"));
            }
        }
    }
    // Measured again after the shift, now against the selection's size: with an origin of 10 and a
    // width of 20, a canvas x of 35 becomes 25 and is refused.
    const auto relative = tight_bounds(moved);
    if (!relative) return std::unexpected(path_bounds_error());
    if (outside(*relative, state.selection_width, state.selection_height)) return std::unexpected(outside_selection());

    VectorPath path;
    path.color_argb = colour;
    path.even_odd = even_odd;
    bool open = false;
    // Records the index of the contour's last point, inclusive. A square of four points ends at 3,
    // and a triangle after it at 6. It runs only while a contour is open, which means a move has
    // already added a point, so the subtraction cannot wrap. An index above 65535 is an error.
    const auto end_contour = [&]() -> std::expected<void, ImageError> {
        auto end = num::checked_narrow<std::uint16_t>(path.points.size() - 1, "contour_end");
        if (!end) return std::unexpected(ImageError::vector(end.error().message()));
        path.contour_ends.push_back(*end);
        open = false;
        return {};
    };
    for (const OutlineSegment& s : moved) {
        const auto& p = s.points;
        // Starts out as success; the chained tests below keep the first error and skip the rest of
        // the segment.
        std::expected<void, ImageError> step;
        switch (s.kind) {
            case SegmentKind::Move:
                // A move also ends a contour that was not closed explicitly; for the record it
                // makes no difference which of the two ended it.
                if (open) step = end_contour();
                if (step) step = to_q16(state, p[0].x, p[0].y, kTagOnCurve, path.points);
                if (step) open = true;
                break;
            case SegmentKind::Line:
                step = to_q16(state, p[0].x, p[0].y, kTagOnCurve, path.points);
                break;
            case SegmentKind::Quadratic:
                step = to_q16(state, p[0].x, p[0].y, kTagQuadraticControl, path.points);
                if (step) step = to_q16(state, p[1].x, p[1].y, kTagOnCurve, path.points);
                break;
            case SegmentKind::Cubic:
                step = to_q16(state, p[0].x, p[0].y, kTagCubicControl, path.points);
                if (step) step = to_q16(state, p[1].x, p[1].y, kTagCubicControl, path.points);
                if (step) step = to_q16(state, p[2].x, p[2].y, kTagOnCurve, path.points);
                break;
            case SegmentKind::Close:
                // A repeated close has no open contour to end and adds nothing.
                if (open) step = end_contour();
                break;
        }
        if (!step) return std::unexpected(std::move(step.error()));
        // Tested after each segment, so an oversized path stops early. Points of earlier paths
        // count too: after 8000 of them, a path may add 192.
        if (state.point_total + path.points.size() > kMaxPoints) {
            return std::unexpected(ImageError::vector("SVG exceeds 8192 outline points"));
        }
    }
    // The last contour may end with the outline itself, without a close or another move.
    if (open) {
        if (auto ended = end_contour(); !ended) return std::unexpected(std::move(ended.error()));
    }
    if (path.points.empty()) return {};
    // Refused before writing, so that no record beyond the limit reaches the payload.
    if (state.path_count + 1 > kMaxPaths) return std::unexpected(ImageError::vector("SVG exceeds 128 painted paths"));
    if (auto written = append_path_record(state.records, path); !written) {
        return std::unexpected(std::move(written.error()));
    }
    state.path_count += 1;
    state.point_total += path.points.size();
    return {};
}

}  // namespace qenc::vector
