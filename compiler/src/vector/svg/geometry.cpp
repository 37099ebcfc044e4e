/*
 * Turns outline paths into other outlines and into bounding boxes: it maps them through
 * transforms, rewrites elliptical arcs as cubics and expands strokes into outlines to be filled.
 * For a stroke, stroke_path checks the input, split_subpaths cuts the path into pieces,
 * dash_subpaths may cut those into dashes, and stroke_sub walks along both sides of each sub-path.
 * The offsets, joins and caps share one Builder, and each of them starts at the current point the
 * previous one left there, so their order matters. The work is done in double precision and
 * narrowed to float on output; a path that cannot be handled gives an empty optional.
 */
#include "vector/svg/geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace qenc::vector::svg {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2.0;

// Serves both as a position and as a vector. Outline points are widened to it on entry and
// narrowed when a segment is emitted, so the steps between do not pile up float rounding.
struct P {
    double x = 0.0, y = 0.0;
};

P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P operator*(P a, double s) { return {a.x * s, a.y * s}; }
P operator-(P a) { return {-a.x, -a.y}; }
// Exact on purpose, with no tolerance: degenerate() and the closing test in split_subpaths drop a
// piece only when its points truly coincide, however small the drawing is.
bool operator==(P a, P b) { return a.x == b.x && a.y == b.y; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }
double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
double length(P a) { return std::hypot(a.x, a.y); }
P lerp(P a, P b, double t) { return a + (b - a) * t; }
// Rotated by +90 degrees: the left-hand normal of a direction.
P perp(P a) { return {-a.y, a.x}; }

// The zero vector stays zero instead of turning into NaN, so callers that may pass one have to
// choose a direction themselves.
P normalized(P a) {
    const double len = length(a);
    return len > 0.0 ? a * (1.0 / len) : P{};
}

P to_p(const Point& p) { return {p.x, p.y}; }
Point to_point(P p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

bool finite(P p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// How many entries of a segment's points carry meaning. Loops that transform or check points must
// stop there, as the entries beyond it are not part of the outline.
std::size_t used_points(SegmentKind kind) {
    switch (kind) {
        case SegmentKind::Move:
        case SegmentKind::Line: return 1;
        case SegmentKind::Quadratic: return 2;
        case SegmentKind::Cubic: return 3;
        case SegmentKind::Close: return 0;
    }
    return 0;
}

// cos and sin that are exact at multiples of 90 degrees, so that arcs meet
// axis-aligned extreme points exactly.
P unit_at(double angle) {
    const double quarters = angle / kHalfPi;
    const double nearest = std::round(quarters);
    // The bound on nearest keeps the cast to long in range. Masking with 3 also wraps negative
    // turns: -90 degrees gives nearest = -1, and -1 & 3 = 3 selects {0, -1}.
    if (std::abs(nearest) < 1e9 && std::abs(quarters - nearest) < 1e-12) {
        const long q = static_cast<long>(nearest) & 3;
        static constexpr std::array<P, 4> kAxes = {P{1, 0}, P{0, 1}, P{-1, 0}, P{0, -1}};
        return kAxes[static_cast<std::size_t>(q)];
    }
    return {std::cos(angle), std::sin(angle)};
}

// One cubic of a unit-circle arc from a0 to a1 (|a1 - a0| <= 90 degrees),
// mapped by `map`.
template <class Map>
void append_unit_arc(PathData& out, double a0, double a1, const Map& map) {
    // Handle length that makes a cubic follow a circular arc, about 0.5523 for 90 degrees. For a
    // clockwise piece it comes out negative, which turns both handles round without a separate
    // case.
    const double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4.0);
    const P u0 = unit_at(a0);
    const P u1 = unit_at(a1);
    const P c1 = u0 + perp(u0) * k;
    const P c2 = u1 - perp(u1) * k;
    const P m1 = map(c1), m2 = map(c2), m3 = map(u1);
    out.push_back(OutlineSegment{SegmentKind::Cubic, {to_point(m1), to_point(m2), to_point(m3)}});
}

// ---- stroke expansion ------------------------------------------------------

struct Piece {
    bool line = true;
    P p0, p1, p2, p3;  // a line uses p0 and p3

    P start() const { return p0; }
    P end() const { return p3; }
};

// Pieces run end to start without gaps, since joins take the start of the next piece as their
// vertex. No pieces but drawable set means a dot that only caps can show; a lone Move leaves
// drawable false and strokes to nothing.
struct Sub {
    P start;
    std::vector<Piece> pieces;
    bool closed = false;
    bool drawable = false;  // had a drawing segment, even a zero-length one
    P dir{1.0, 0.0};        // direction of a zero-length sub-path (for square caps)
};

// Swapping the handles along with the ends traces the same curve backwards, so the left offset of
// the reversed piece is the right side of the original.
Piece reversed(const Piece& p) {
    Piece r = p;
    r.p0 = p.p3;
    r.p3 = p.p0;
    r.p1 = p.p2;
    r.p2 = p.p1;
    return r;
}

// A cubic whose ends meet but whose handles differ is a loop with real length, so it is kept.
bool degenerate(const Piece& p) {
    if (p.line) return p.p0 == p.p3;
    return p.p0 == p.p1 && p.p0 == p.p2 && p.p0 == p.p3;
}

P cubic_at(const Piece& c, double t) {
    const double u = 1.0 - t;
    return c.p0 * (u * u * u) + c.p1 * (3.0 * u * u * t) + c.p2 * (3.0 * u * t * t) + c.p3 * (t * t * t);
}

P cubic_derivative(const Piece& c, double t) {
    const double u = 1.0 - t;
    return (c.p1 - c.p0) * (3.0 * u * u) + (c.p2 - c.p1) * (6.0 * u * t) + (c.p3 - c.p2) * (3.0 * t * t);
}

// Unit tangent at the start or the end of a non-degenerate piece.
P start_tangent(const Piece& p) {
    if (p.line) return normalized(p.p3 - p.p0);
    // When a handle sits on its end point the derivative there is zero; the next distinct control
    // point gives the direction in which the curve really leaves.
    if (!(p.p1 == p.p0)) return normalized(p.p1 - p.p0);
    if (!(p.p2 == p.p0)) return normalized(p.p2 - p.p0);
    return normalized(p.p3 - p.p0);
}

P end_tangent(const Piece& p) {
    if (p.line) return normalized(p.p3 - p.p0);
    if (!(p.p3 == p.p2)) return normalized(p.p3 - p.p2);
    if (!(p.p3 == p.p1)) return normalized(p.p3 - p.p1);
    return normalized(p.p3 - p.p0);
}

// Splits a cubic at t into its two halves.
std::pair<Piece, Piece> split(const Piece& c, double t) {
    // De Casteljau's construction. Both halves store the same point m, so they meet without a gap.
    const P a = lerp(c.p0, c.p1, t), b = lerp(c.p1, c.p2, t), d = lerp(c.p2, c.p3, t);
    const P ab = lerp(a, b, t), bd = lerp(b, d, t);
    const P m = lerp(ab, bd, t);
    Piece left{false, c.p0, a, ab, m};
    Piece right{false, m, bd, d, c.p3};
    return {left, right};
}

// The part of a piece between parameters t0 < t1.
Piece sub_piece(const Piece& p, double t0, double t1) {
    if (p.line) return Piece{true, lerp(p.p0, p.p3, t0), {}, {}, lerp(p.p0, p.p3, t1)};
    Piece head = t1 < 1.0 ? split(p, t1).first : p;
    // The head covers 0..t1 of the original, so t0 has to be rescaled to its own range: for t0 =
    // 0.25 and t1 = 0.5 the head is cut at 0.5.
    if (t0 <= 0.0) return head;
    return split(head, t0 / t1).second;
}

// Arc length table of a piece, for dashing.
struct Measured {
    Piece piece;
    static constexpr int kSamples = 32;
    // Entry i is the summed length of the first i chords, so the table never decreases and starts
    // at 0. It stays all zero for a line, whose length total() computes directly.
    std::array<double, kSamples + 1> cumulative{};  // cubics only

    double total() const {
        return piece.line ? length(piece.p3 - piece.p0) : cumulative[kSamples];
    }

    explicit Measured(const Piece& p) : piece(p) {
        if (p.line) return;
        P prev = p.p0;
        for (int i = 1; i <= kSamples; ++i) {
            const P cur = cubic_at(p, static_cast<double>(i) / kSamples);
            cumulative[static_cast<std::size_t>(i)] = cumulative[static_cast<std::size_t>(i - 1)] + length(cur - prev);
            prev = cur;
        }
    }

    // The parameter at arc length s (0 <= s <= total()).
    double param_at(double s) const {
        const double len = total();
        if (len <= 0.0) return 0.0;
        if (piece.line) return std::clamp(s / len, 0.0, 1.0);
        const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), s);
        if (it == cumulative.begin()) return 0.0;
        if (it == cumulative.end()) return 1.0;
        // Interpolates inside the chord that holds s. With s halfway between samples 7 and 8, i is
        // 8 and frac 0.5, which gives (8 - 1 + 0.5) / 32 = 0.234375.
        const auto i = static_cast<double>(it - cumulative.begin());
        const double hi = *it, lo = *(it - 1);
        const double frac = hi > lo ? (s - lo) / (hi - lo) : 0.0;
        return std::clamp((i - 1.0 + frac) / kSamples, 0.0, 1.0);
    }

    P tangent_at(double t) const {
        if (piece.line) return normalized(piece.p3 - piece.p0);
        const P d = cubic_derivative(piece, t);
        // The derivative vanishes at a cusp or at an end with a collapsed handle; the tangent of
        // the nearer end then stands in, so a dash starting there still has a direction.
        if (length(d) > 1e-12) return normalized(d);
        return t < 0.5 ? start_tangent(piece) : end_tangent(piece);
    }
};

// Sub-paths of an outline, with quadratic curves raised to cubics and
// degenerate pieces dropped.
std::vector<Sub> split_subpaths(std::span<const OutlineSegment> path) {
    std::vector<Sub> subs;
    P current{}, start{};
    bool open = false;  // a sub-path is being collected
    const auto begin_at = [&](P p) {
        subs.push_back(Sub{p, {}, false, false, {1.0, 0.0}});
        open = true;
    };
    const auto add = [&](const Piece& piece) {
        // Drawing that follows a Close without a Move opens a new sub-path at the old start point,
        // which is why start outlives the closed sub-path.
        if (!open) begin_at(start);
        subs.back().drawable = true;
        // A zero-length piece has no tangent and would break joins and offsets, so only its mark
        // in drawable remains; that is enough for a round or square dot.
        if (!degenerate(piece)) subs.back().pieces.push_back(piece);
    };
    for (const OutlineSegment& s : path) {
        const auto& q = s.points;
        switch (s.kind) {
            case SegmentKind::Move:
                current = start = to_p(q[0]);
                begin_at(current);
                break;
            case SegmentKind::Line: {
                const P end = to_p(q[0]);
                add(Piece{true, current, {}, {}, end});
                current = end;
                break;
            }
            case SegmentKind::Quadratic: {
                const P c = to_p(q[0]), end = to_p(q[1]);
                // Raises the degree without changing the curve: each handle lies two thirds of the
                // way from its end to the control point. Along one axis, 0, 3, 6 becomes 0, 2, 4,
                // 6.
                add(Piece{false, current, current + (c - current) * (2.0 / 3.0), end + (c - end) * (2.0 / 3.0), end});
                current = end;
                break;
            }
            case SegmentKind::Cubic: {
                const P end = to_p(q[2]);
                add(Piece{false, current, to_p(q[0]), to_p(q[1]), end});
                current = end;
                break;
            }
            case SegmentKind::Close:
                if (open) {
                    Sub& sub = subs.back();
                    // The closing line is added only when there is a gap to close; otherwise it
                    // would be a piece without length and without a tangent.
                    if (!(current == start)) {
                        const Piece closing{true, current, {}, {}, start};
                        sub.pieces.push_back(closing);
                    }
                    sub.closed = true;
                    // A Move followed directly by Close counts as drawn too, and so can show as a
                    // dot.
                    sub.drawable = true;
                    open = false;
                }
                current = start;
                break;
        }
    }
    return subs;
}

// Cuts the sub-paths into dashes. Nothing when the dashes are too many.
std::optional<std::vector<Sub>> dash_subpaths(const std::vector<Sub>& subs, const std::vector<float>& pattern_in,
                                              float offset_in) {
    // Relies on the checks in stroke_path: an even number of finite, non-negative lengths with a
    // positive sum. Even indices are dashes and odd ones gaps, and a zero sum would make the loops
    // below run forever.
    std::vector<double> pattern(pattern_in.begin(), pattern_in.end());
    double total = 0.0;
    for (const double v : pattern) total += v;
    const std::size_t n = pattern.size();

    std::vector<Sub> out;
    for (const Sub& sub : subs) {
        if (!sub.drawable) continue;
        // Position in the pattern at the start of every sub-path.
        double offset = std::fmod(static_cast<double>(offset_in), total);
        // std::fmod keeps the sign of the offset, so a negative one is wrapped: with a total of
        // 10, -3 becomes 7.
        if (offset < 0.0) offset += total;
        std::size_t index = 0;
        // Walks to the element that holds the offset. For the pattern {4, 2} and offset 5 it
        // subtracts 4 and stops at index 1 with offset 1, so the sub-path begins in the gap with 1
        // left. At offset 0 it does not move, so a zero-length first dash still yields its dot.
        while (offset > 0.0 && offset >= pattern[index]) {
            offset -= pattern[index];
            index = (index + 1) % n;
        }
        double remaining = pattern[index] - offset;
        bool in_dash = false;

        const auto start_dash = [&](P at, P dir) -> bool {
            // The count runs over all sub-paths together, so the limit holds for the whole stroke
            // and not for each sub-path.
            if (out.size() >= kMaxStrokeDashes) return false;
            // A dash is an open sub-path of its own, marked drawable and given a direction from
            // the start, so that a zero-length dash still gets its caps.
            out.push_back(Sub{at, {}, false, true, dir});
            in_dash = true;
            return true;
        };

        if (sub.pieces.empty()) {
            // A zero-length sub-path shows as a dot when the pattern is "on" there.
            if (index % 2 == 0 && !start_dash(sub.start, sub.dir)) return std::nullopt;
            continue;
        }
        // in_dash, index and remaining carry over from piece to piece, so a dash that passes a
        // corner stays one sub-path and gets a join there instead of two caps.
        for (const Piece& piece : sub.pieces) {
            const Measured m(piece);
            const double len = m.total();
            double pos = 0.0;
            // Every pass either consumes a pattern element or ends the piece;
            // the pattern's positive sum keeps zero-length elements from
            // repeating forever, and the dash limit bounds the passes.
            for (;;) {
                const bool on = index % 2 == 0;
                if (on && !in_dash) {
                    const double t = m.param_at(pos);
                    const P at = piece.line ? lerp(piece.p0, piece.p3, t) : cubic_at(piece, t);
                    if (!start_dash(at, m.tangent_at(t))) return std::nullopt;
                }
                // A line of length 10 with the pattern {4, 2} gives a dash over 0 to 4, a gap to 6
                // and a dash to 10. That last dash is used up exactly at the end, so one more pass
                // with step 0 loads the gap and then leaves the piece.
                const double step = std::min(remaining, len - pos);
                if (on && step > 0.0) {
                    const double t0 = m.param_at(pos), t1 = m.param_at(pos + step);
                    if (t1 > t0) {
                        Piece part = sub_piece(piece, t0, t1);
                        // The start computed from arc length may differ from the previous end by
                        // rounding. Taking over the stored point keeps the dash connected, which
                        // the joins depend on.
                        part.p0 = out.back().pieces.empty() ? out.back().start : out.back().pieces.back().p3;
                        if (!degenerate(part)) out.back().pieces.push_back(part);
                    }
                }
                pos += step;
                remaining -= step;
                // When the step used up the element, std::min returned remaining itself, so the
                // subtraction gives exactly zero and this test needs no tolerance.
                if (remaining > 0.0) break;  // the piece ended inside this element
                if (on) in_dash = false;
                index = (index + 1) % n;
                remaining = pattern[index];
            }
        }
    }
    return out;
}

// Collects the stroke outline and remembers where it stands, so that helpers can continue from
// there. Once the segment limit is hit further segments are dropped while the current point keeps
// moving, so the helpers can run on; overflow() has to be checked before the result is used.
class Builder {
public:
    bool overflow() const { return overflow_; }
    PathData take() { return std::move(out_); }
    P current() const { return current_; }

    void move(P p) {
        push(OutlineSegment{SegmentKind::Move, {to_point(p), {}, {}}});
        current_ = p;
    }
    void line(P p) {
        // Joins and offsets both aim at the shared point between them; whichever comes second adds
        // nothing here. The same holds for the first offset after a move.
        if (p == current_) return;
        push(OutlineSegment{SegmentKind::Line, {to_point(p), {}, {}}});
        current_ = p;
    }
    void cubic(P c1, P c2, P p) {
        push(OutlineSegment{SegmentKind::Cubic, {to_point(c1), to_point(c2), to_point(p)}});
        current_ = p;
    }
    // The current point is left as it was, so a further contour has to begin with move().
    void close() { push(OutlineSegment{SegmentKind::Close, {}}); }

    // An arc around `center` from the current point, `sweep` radians,
    // ending exactly at `end`.
    void arc(P center, double radius, double start_angle, double sweep, P end) {
        PathData tmp;
        append_ellipse_arc(tmp, center.x, center.y, radius, radius, start_angle, sweep);
        for (std::size_t i = 0; i < tmp.size(); ++i) {
            P c1 = to_p(tmp[i].points[0]), c2 = to_p(tmp[i].points[1]), p = to_p(tmp[i].points[2]);
            // Trigonometric rounding would leave the last point slightly off, and the next line()
            // would then add a sliver to reach its own point.
            if (i + 1 == tmp.size()) p = end;
            cubic(c1, c2, p);
        }
        // A zero sweep appends no arc segments, yet callers still count on the builder standing at
        // end.
        if (tmp.empty()) line(end);
    }

private:
    void push(const OutlineSegment& s) {
        if (out_.size() >= kMaxStrokeSegments) {
            overflow_ = true;
            return;
        }
        out_.push_back(s);
    }

    PathData out_;
    P current_{};
    bool overflow_ = false;
};

// Lengths are in the units of the untransformed path. The miter limit is a ratio, and tolerance is
// the distance an offset curve may stray from the exact one at the sampled points.
struct StrokeParams {
    double half_width = 0.5;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miter_limit = 4.0;
    double tolerance = 0.01;
};

// Each level halves the curve, so one cubic becomes at most 2^6 = 64 offset cubics, even around a
// cusp where the error test keeps failing.
constexpr int kMaxOffsetDepth = 6;

// Approximates the offset of a cubic by `d` (along the left normal) with
// cubics, from the builder's current point.
void offset_cubic(Builder& b, const Piece& c, double d, double tolerance, int depth) {
    const P t0 = start_tangent(c);
    const P t3 = end_tangent(c);
    // The ends are offset along the true end normals, the same points that join() and cap()
    // compute, so neighbouring parts of the outline meet.
    const P a0 = c.p0 + perp(t0) * d;
    const P a3 = c.p3 + perp(t3) * d;

    // Control points: the offset control polygon legs, intersected.
    const auto offset_leg = [&](P from, P to, P fallback_dir) {
        P dir = normalized(to - from);
        // A leg without length has no direction of its own; the fallback is the end tangent, or
        // the chord for the middle leg.
        if (length(to - from) <= 0.0) dir = fallback_dir;
        return std::pair<P, P>{from + perp(dir) * d, dir};
    };
    const auto [l1, d1] = offset_leg(c.p0, c.p1, t0);
    const auto [l2, d2] = offset_leg(c.p1, c.p2, normalized(c.p3 - c.p0));
    const auto [l3, d3] = offset_leg(c.p2, c.p3, t3);
    const auto intersect = [&](P pa, P da, P pb, P db, P fallback) {
        const double den = cross(da, db);
        if (std::abs(den) < 1e-9) return fallback;
        // Distance along da to the line through pb. For pa = (0, 1), da = (1, 0), pb = (2, 5), db
        // = (0, 1), den is 1 and s is 2, so the lines meet at (2, 1). Nearly parallel legs were
        // sent to the fallback above, as den would be close to zero.
        const double s = cross(pb - pa, db) / den;
        const P hit = pa + da * s;
        // A far intersection means a nearly reversed leg: keep the plain shift.
        const double reach = length(c.p3 - c.p0) + length(c.p1 - c.p0) + length(c.p2 - c.p3) + std::abs(d);
        if (!finite(hit) || length(hit - fallback) > 4.0 * reach) return fallback;
        return hit;
    };
    const bool middle_leg = length(c.p2 - c.p1) > 0.0;
    P a1 = c.p1 + perp(d1) * d;
    P a2 = c.p2 + perp(d3) * d;
    if (middle_leg) {
        // A collapsed handle stays collapsed onto its offset end. Otherwise the handle goes where
        // the shifted legs cross, which keeps it on the end tangent and lets the curve meet its
        // neighbours smoothly.
        a1 = length(c.p1 - c.p0) > 0.0 ? intersect(l1, d1, l2, d2, a1) : a0;
        a2 = length(c.p3 - c.p2) > 0.0 ? intersect(l2, d2, l3 + d3 * 0.0, d3, a2) : a3;
    } else {
        // With both handles on one point there is no middle leg to intersect, so each handle
        // vector is carried over unchanged to its offset end.
        a1 = length(c.p1 - c.p0) > 0.0 ? a0 + (c.p1 - c.p0) : a0;
        a2 = length(c.p3 - c.p2) > 0.0 ? a3 + (c.p2 - c.p3) : a3;
    }
    const Piece approx{false, a0, a1, a2, a3};

    if (depth < kMaxOffsetDepth) {
        double error = 0.0;
        for (const double t : {0.25, 0.5, 0.75}) {
            const P deriv = cubic_derivative(c, t);
            if (length(deriv) <= 1e-12) {
                error = std::max(error, 2.0 * tolerance);  // a cusp: split around it
                continue;
            }
            // Compares both curves at the same parameter, which also counts a shift along the
            // curve as error. This can split more often than the shape needs, but does not hide a
            // sideways deviation at these samples.
            const P expected = cubic_at(c, t) + perp(normalized(deriv)) * d;
            error = std::max(error, length(cubic_at(approx, t) - expected));
        }
        if (!(error <= tolerance)) {
            const auto [left, right] = split(c, 0.5);
            // The halves must be emitted in travel order, because each one continues from the
            // builder's current point.
            offset_cubic(b, left, d, tolerance, depth + 1);
            offset_cubic(b, right, d, tolerance, depth + 1);
            return;
        }
    }
    // Normally the builder already stands here and nothing is added. On either side of a cusp the
    // normals differ, and this line bridges the two offset ends.
    b.line(a0);
    b.cubic(a1, a2, a3);
}

void offset_piece(Builder& b, const Piece& p, double d, double tolerance) {
    if (p.line) {
        const P n = perp(normalized(p.p3 - p.p0));
        b.line(p.p0 + n * d);
        b.line(p.p3 + n * d);
        return;
    }
    offset_cubic(b, p, d, tolerance, 0);
}

// The join at `vertex` on the side at distance d, from the builder's
// current point (vertex + d n1) to vertex + d n2.
void join(Builder& b, P t1, P t2, P vertex, double d, const StrokeParams& s) {
    const P n1 = perp(t1), n2 = perp(t2);
    const P from = vertex + n1 * d;
    const P to = vertex + n2 * d;
    // Positive for a turn towards the left normal. With t1 = (1, 0) and t2 = (0, 1) it is 1, so
    // for a positive d the left side is the inner one. The walk back along the reversed pieces
    // sees the opposite sign and builds the outer join.
    const double cr = cross(t1, t2);
    const double dt = dot(t1, t2);
    if (std::abs(cr) < 1e-9 && dt > 0.0) {
        b.line(to);
        return;
    }
    // Parallel tangents that point the same way have already returned, so this is a path doubling
    // back on itself. Neither side is the inner one then, and both get the full join.
    const bool reversal = std::abs(cr) < 1e-9;
    const bool outer = reversal || (d > 0.0 ? cr < 0.0 : cr > 0.0);
    if (!outer) {
        // Inner side: pivot through the vertex; the nonzero rule fills the overlap.
        b.line(vertex);
        b.line(to);
        return;
    }
    switch (s.join) {
        case LineJoin::Round: {
            const P v1 = from - vertex, v2 = to - vertex;
            // The signed angle takes the shorter way from v1 to v2, which on the outer side is the
            // way round the corner.
            double sweep = std::atan2(cross(v1, v2), dot(v1, v2));
            if (reversal) {
                // Half a turn: bulge forward, along the incoming direction.
                const double a0 = std::atan2(v1.y, v1.x);
                const P mid = unit_at(a0 + kPi / 2.0);
                // At half a turn the sign from atan2 depends on rounding alone, so it is chosen by
                // where the midpoint falls. For t1 = (1, 0) and positive d, v1 points to 90
                // degrees and mid to 180, against t1, so the sweep is -pi and passes through 0
                // degrees.
                sweep = dot(mid, t1) >= 0.0 ? kPi : -kPi;
            }
            b.arc(vertex, std::abs(d), std::atan2(v1.y, v1.x), sweep, to);
            return;
        }
        case LineJoin::Miter:
        case LineJoin::MiterClip: {
            const double denom = 1.0 + dt;
            // 2 / (1 + dt) is the square of the miter length over the stroke width. At a right
            // angle dt is 0 and the ratio is about 1.414, well under a limit of 4. The first test
            // keeps a reversal, where denom goes to zero, from dividing.
            if (denom > 1e-12 && 2.0 / denom <= s.miter_limit * s.miter_limit) {
                // The tip where both offset edges meet. For n1 = (0, 1), n2 = (1, 0) and d = 1,
                // denom is 1 and the tip lies at vertex + (1, 1).
                b.line(vertex + (n1 + n2) * (d / denom));
                b.line(to);
                return;
            }
            if (s.join == LineJoin::MiterClip) {
                // Cut the miter at miter_limit half-widths from the vertex.
                P axis = normalized(n1 + n2) * (d > 0.0 ? 1.0 : -1.0);
                // At a reversal the two normals cancel out and leave no axis, so the miter points
                // along the incoming direction.
                if (length(n1 + n2) < 1e-9) axis = t1;
                const double reach = s.miter_limit * s.half_width;
                const double along1 = dot(t1, axis);
                const double along2 = dot(-t2, axis);
                // Each edge must advance towards the cut, or it would never reach it and the
                // division below would blow up; the corner then falls back to a bevel.
                if (along1 > 1e-12 && along2 > 1e-12) {
                    // How far to follow the edge from its offset point until it meets the cut. At
                    // a reversal the offset point projects to 0 and along1 is 1, so with a limit
                    // of 4 and half width 1 the edge runs 4 beyond the vertex.
                    const double s1 = (reach - dot(from - vertex, axis)) / along1;
                    const double s2 = (reach - dot(to - vertex, axis)) / along2;
                    if (s1 > 0.0 && s2 > 0.0) {
                        b.line(from + t1 * s1);
                        b.line(to - t2 * s2);
                    }
                }
            }
            b.line(to);
            return;
        }
        case LineJoin::Bevel: b.line(to); return;
    }
}

// From the current point (center + hw n) around the end of a sub-path to
// center - hw n, with t the direction of travel there.
void cap(Builder& b, P center, P t, const StrokeParams& s) {
    const P n = perp(t);
    const double hw = s.half_width;
    const P left = center + n * hw, right = center - n * hw;
    switch (s.cap) {
        case LineCap::Butt: b.line(right); return;
        case LineCap::Square:
            b.line(left + t * hw);
            b.line(right + t * hw);
            b.line(right);
            return;
        // The sweep is negative so that the arc passes through t: travelling along (1, 0), it
        // starts at 90 degrees, crosses 0 and ends at -90.
        case LineCap::Round: b.arc(center, hw, std::atan2(n.y, n.x), -kPi, right); return;
    }
}

// One side of a sub-path at distance d: offsets of the pieces with joins
// between them (and around the closing vertex when closed).
void side(Builder& b, const std::vector<Piece>& pieces, double d, bool closed, const StrokeParams& s) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The join comes before the piece, since it leads from the end of the previous offset to
        // the start of this one.
        if (i > 0) join(b, end_tangent(pieces[i - 1]), start_tangent(pieces[i]), pieces[i].p0, d, s);
        offset_piece(b, pieces[i], d, s.tolerance);
    }
    // Leads back to the point where the contour was begun, so closing it adds no visible edge. It
    // needs at least one piece, which stroke_sub makes sure of.
    if (closed) join(b, end_tangent(pieces.back()), start_tangent(pieces.front()), pieces.front().p0, d, s);
}

void stroke_sub(Builder& b, const Sub& sub, const StrokeParams& s) {
    const double hw = s.half_width;
    if (sub.pieces.empty()) {
        if (!sub.drawable) return;
        const P c = sub.start;
        const P t = sub.dir;
        const P n = perp(t);
        switch (s.cap) {
            // Butt caps add nothing beyond the ends, so a dot without length has no area.
            case LineCap::Butt: return;
            case LineCap::Square:
                // A square with sides of one stroke width, turned to the stored direction: for a
                // dash that is the path's tangent there.
                b.move(c - t * hw + n * hw);
                b.line(c + t * hw + n * hw);
                b.line(c + t * hw - n * hw);
                b.line(c - t * hw - n * hw);
                b.close();
                return;
            case LineCap::Round:
                b.move(c + P{hw, 0.0});
                b.arc(c, hw, 0.0, 2.0 * kPi, c + P{hw, 0.0});
                b.close();
                return;
        }
        return;
    }
    std::vector<Piece> back;
    back.reserve(sub.pieces.size());
    // Both the order and each piece are reversed, so the second side can use the same left-hand
    // offset code as the first, with the same positive distance.
    for (auto it = sub.pieces.rbegin(); it != sub.pieces.rend(); ++it) back.push_back(reversed(*it));

    const Piece& first = sub.pieces.front();
    // A closed sub-path becomes two contours running in opposite directions, so under the nonzero
    // rule their windings cancel inside and the middle stays open.
    if (sub.closed) {
        b.move(first.p0 + perp(start_tangent(first)) * hw);
        side(b, sub.pieces, hw, true, s);
        b.close();
        const Piece& rfirst = back.front();
        b.move(rfirst.p0 + perp(start_tangent(rfirst)) * hw);
        side(b, back, hw, true, s);
        b.close();
        return;
    }
    // An open sub-path is one contour: out along the left side, round the end, back along the
    // other side and round the start. The last cap sees the reversed tangent and so lands on the
    // point given to move() here.
    b.move(first.p0 + perp(start_tangent(first)) * hw);
    side(b, sub.pieces, hw, false, s);
    cap(b, sub.pieces.back().p3, end_tangent(sub.pieces.back()), s);
    side(b, back, hw, false, s);
    cap(b, back.back().p3, end_tangent(back.back()), s);
    b.close();
}

}  // namespace

// ---- transforms and bounds --------------------------------------------------

std::optional<PathData> transform_path(std::span<const OutlineSegment> path, const Transform& t) {
    PathData out(path.begin(), path.end());
    for (OutlineSegment& s : out) {
        for (std::size_t k = 0; k < used_points(s.kind); ++k) {
            s.points[k] = t.apply(s.points[k]);
            // Finite input can still overflow when it is mapped, and one such point rejects the
            // whole path.
            if (!std::isfinite(s.points[k].x) || !std::isfinite(s.points[k].y)) return std::nullopt;
        }
    }
    return out;
}

std::optional<Rect> transformed_bounds(std::span<const OutlineSegment> path, const Transform& t) {
    if (t.is_identity()) return tight_bounds(path);
    // The points are mapped before measuring, because the box around a rotated box would be larger
    // than the one around the rotated outline.
    const auto mapped = transform_path(path, t);
    if (!mapped) return std::nullopt;
    return tight_bounds(*mapped);
}

Rect union_rect(const Rect& a, const Rect& b) {
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// ---- arcs -------------------------------------------------------------------

void append_ellipse_arc(PathData& out, double cx, double cy, double rx, double ry, double start, double sweep) {
    // Only cubics are appended, with no Move, so the outline must already stand at the start
    // angle. The negated comparison also turns away NaN.
    if (!(std::abs(sweep) > 0.0) || !std::isfinite(sweep)) return;
    const auto map = [&](P u) { return P{cx + rx * u.x, cy + ry * u.y}; };
    const double end = start + sweep;
    const double dir = sweep > 0.0 ? 1.0 : -1.0;
    double a = start;
    // Never more than a full turn and a bit: four or five pieces.
    for (int guard = 0; guard < 8; ++guard) {
        // The next multiple of 90 degrees strictly beyond a, in the sweep's direction.
        const double q = a / kHalfPi;
        // Cutting at multiples of 90 degrees makes the extreme points of the ellipse segment ends:
        // from 45 degrees with a sweep of 90, the pieces are 45 to 90 and 90 to 135. The small
        // margin treats an angle just short of a multiple as having reached it, which avoids a
        // sliver.
        double next_q = dir > 0.0 ? std::floor(q + 1e-9) + 1.0 : std::ceil(q - 1e-9) - 1.0;
        double next = next_q * kHalfPi;
        const bool last = dir > 0.0 ? next >= end - 1e-9 : next <= end + 1e-9;
        if (last) next = end;
        append_unit_arc(out, a, next, map);
        if (last) return;
        a = next;
    }
}

void append_svg_arc(PathData& out, Point from_f, float rx_f, float ry_f, float x_axis_rotation_degrees,
                    bool large_arc, bool sweep, Point to_f) {
    const P from = to_p(from_f), to = to_p(to_f);
    if (from == to) return;
    double rx = std::abs(static_cast<double>(rx_f));
    double ry = std::abs(static_cast<double>(ry_f));
    // An ellipse without a usable radius is drawn as a straight line to the end point, as SVG
    // prescribes for a zero radius. The signs of the radii were dropped above.
    if (!(rx > 0.0) || !(ry > 0.0) || !std::isfinite(rx) || !std::isfinite(ry)) {
        out.push_back(OutlineSegment::line_to(to_f.x, to_f.y));
        return;
    }
    const double phi = static_cast<double>(x_axis_rotation_degrees) * kPi / 180.0;
    const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
    const double dx2 = (from.x - to.x) / 2.0, dy2 = (from.y - to.y) / 2.0;
    // Half the chord, seen in the frame of the unrotated ellipse and centred on the chord's
    // midpoint.
    const double x1p = cos_phi * dx2 + sin_phi * dy2;
    const double y1p = -sin_phi * dx2 + cos_phi * dy2;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // The radii are too small to span the chord and grow until they just do. With both radii 1 and
    // end points 4 apart, lambda is 4 and the radii become 2, with the centre on the midpoint.
    if (lambda > 1.0) {
        const double s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    const double rx2 = rx * rx, ry2 = ry * ry;
    const double num = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
    const double den = rx2 * y1p * y1p + ry2 * x1p * x1p;
    // After such scaling num should be zero, but rounding may make it slightly negative; the clamp
    // keeps the square root from giving NaN.
    double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    // Two ellipses pass through both points; the flags together decide which centre is used, and
    // the sign of delta below then decides the way round.
    if (large_arc == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cos_phi * cxp - sin_phi * cyp + (from.x + to.x) / 2.0;
    const double cy = sin_phi * cxp + cos_phi * cyp + (from.y + to.y) / 2.0;
    const auto angle = [](P u, P v) { return std::atan2(cross(u, v), dot(u, v)); };
    const P u{(x1p - cxp) / rx, (y1p - cyp) / ry};
    const P v{(-x1p - cxp) / rx, (-y1p - cyp) / ry};
    const double theta1 = angle(P{1.0, 0.0}, u);
    double delta = angle(u, v);
    // angle() answers within half a turn either way, so a result against the wanted direction is
    // replaced by its complement: -90 degrees with sweep set becomes 270.
    if (!sweep && delta > 0.0) delta -= 2.0 * kPi;
    if (sweep && delta < 0.0) delta += 2.0 * kPi;
    if (!std::isfinite(delta) || !std::isfinite(theta1) || !std::isfinite(cx) || !std::isfinite(cy)) {
        // Coordinates too large to place a centre: keep the end point reachable.
        out.push_back(OutlineSegment::line_to(to_f.x, to_f.y));
        return;
    }

    // The margin keeps rounding from adding a piece: half a turn gives exactly 2 pieces, even when
    // the quotient comes out just above 2.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / kHalfPi - 1e-9)));
    const double step = delta / pieces;
    const auto map = [&](P q) {
        const double x = rx * q.x, y = ry * q.y;
        return P{cos_phi * x - sin_phi * y + cx, sin_phi * x + cos_phi * y + cy};
    };
    const std::size_t first = out.size();
    for (int i = 0; i < pieces; ++i) {
        const double a0 = theta1 + step * i;
        // The last piece takes its end from the full angle, so the rounding in step does not add
        // up.
        const double a1 = i + 1 == pieces ? theta1 + delta : a0 + step;
        const double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4.0);
        const P u0{std::cos(a0), std::sin(a0)};
        const P u1{std::cos(a1), std::sin(a1)};
        const P c1 = map(u0 + perp(u0) * k), c2 = map(u1 - perp(u1) * k), p = map(u1);
        out.push_back(OutlineSegment{SegmentKind::Cubic, {to_point(c1), to_point(c2), to_point(p)}});
    }
    // The arc ends exactly where it was asked to.
    if (out.size() > first) out.back().points[2] = to_f;
}

// ---- strokes ------------------------------------------------------------------

std::optional<PathData> stroke_path(std::span<const OutlineSegment> path, const Stroke& stroke,
                                    float resolution_scale) {
    if (!(stroke.width > 0.0f) || !std::isfinite(stroke.width)) return std::nullopt;
    for (const OutlineSegment& s : path) {
        for (std::size_t k = 0; k < used_points(s.kind); ++k) {
            if (!std::isfinite(s.points[k].x) || !std::isfinite(s.points[k].y)) return std::nullopt;
        }
    }
    StrokeParams params;
    params.half_width = static_cast<double>(stroke.width) / 2.0;
    params.cap = stroke.cap;
    params.join = stroke.join;
    // A miter is never shorter than the stroke width, so smaller limits act like 1. NaN becomes 1
    // as well, because std::max keeps its first argument when the comparison fails.
    params.miter_limit = std::max(1.0, static_cast<double>(stroke.miter_limit));
    const double scale = resolution_scale > 0.0f && std::isfinite(resolution_scale) ? resolution_scale : 1.0;
    // At a higher scale the outline is enlarged more, so curves are followed more closely: scale
    // 10 allows an error of 0.001 path units.
    params.tolerance = 0.01 / scale;

    std::vector<Sub> subs = split_subpaths(path);
    bool dashed = !stroke.dasharray.empty();
    if (dashed) {
        double total = 0.0;
        for (const float v : stroke.dasharray) {
            if (!(v >= 0.0f) || !std::isfinite(v)) dashed = false;
            total += v;
        }
        // An unusable dash array leaves the stroke solid instead of failing it. The count must be
        // even because dash_subpaths tells dashes from gaps by the parity of the index.
        if (!(total > 0.0) || !std::isfinite(total) || stroke.dasharray.size() % 2 != 0 ||
            !std::isfinite(stroke.dashoffset)) {
            dashed = false;
        }
    }
    if (dashed) {
        auto cut = dash_subpaths(subs, stroke.dasharray, stroke.dashoffset);
        if (!cut) return std::nullopt;
        subs = std::move(*cut);
    }
    Builder b;
    for (const Sub& sub : subs) {
        stroke_sub(b, sub, params);
        // Checked after each sub-path, so a huge path stops early and a truncated outline is never
        // returned.
        if (b.overflow()) return std::nullopt;
    }
    PathData out = b.take();
    // Finite input is no guarantee here: widening coordinates near the limit of float can push the
    // result out of range.
    for (const OutlineSegment& s : out) {
        for (std::size_t k = 0; k < used_points(s.kind); ++k) {
            if (!std::isfinite(s.points[k].x) || !std::isfinite(s.points[k].y)) return std::nullopt;
        }
    }
    return out;
}

std::optional<Rect> path_fill_bounds(const Path& path) {
    if (!path.data) return std::nullopt;
    return transformed_bounds(*path.data, path.abs_transform);
}

std::optional<Rect> path_stroke_bounds(const Path& path) {
    if (!path.data) return std::nullopt;
    const auto geometry = transformed_bounds(*path.data, path.abs_transform);
    if (!path.stroke) return geometry;
    // The unstroked geometry counts from the start only if it is filled; otherwise the box should
    // come from the stroke alone.
    std::optional<Rect> result = path.fill ? geometry : std::nullopt;
    // The stroke is expanded in the path's own units and transformed afterwards, so a transform
    // with unequal scales stretches the line width as well.
    if (const auto outline = stroke_path(*path.data, *path.stroke, 1.0f)) {
        // An empty outline, such as a dot with butt caps, has no box to add but is not a failure.
        if (!outline->empty()) {
            const auto box = transformed_bounds(*outline, path.abs_transform);
            if (!box) return std::nullopt;
            result = result ? union_rect(*result, *box) : *box;
        }
    } else if (const auto local = tight_bounds(*path.data)) {
        // The stroke could not be expanded: grow the geometry by the widest
        // reach a join or cap can have.
        const Stroke& s = *path.stroke;
        double reach = s.width / 2.0;
        if (s.join == LineJoin::Miter || s.join == LineJoin::MiterClip) reach *= std::max(1.0f, s.miter_limit);
        // The corner of a square cap lies on the diagonal, sqrt2 half widths from the end point,
        // and so can reach further than a short miter.
        if (s.cap == LineCap::Square) reach = std::max(reach, s.width / 2.0 * std::numbers::sqrt2);
        const auto r = static_cast<float>(reach);
        const PathData box = {OutlineSegment::move_to(local->left - r, local->top - r),
                              OutlineSegment::line_to(local->right + r, local->top - r),
                              OutlineSegment::line_to(local->right + r, local->bottom + r),
                              OutlineSegment::line_to(local->left - r, local->bottom + r), OutlineSegment::close()};
        // Growing happens before the transform, so the reach is scaled and rotated with the path.
        // The result may be larger than the real stroke.
        const auto grown = transformed_bounds(box, path.abs_transform);
        if (!grown) return std::nullopt;
        result = result ? union_rect(*result, *grown) : *grown;
    }
    // When neither fill nor stroke produced a box, the bare geometry still gives the path a place.
    return result ? result : geometry;
}

}  // namespace qenc::vector::svg
