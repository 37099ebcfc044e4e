#pragma once
// Solid-colour outline records of a compiled vector drawing, and the
// conversion of one painted outline into such a record: coordinates in
// target pixels as signed 16.16 fixed point, contours closed by the device,
// curves kept as curves with their control points.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "image/error.hpp"

namespace qenc::vector {

// Point tags: what a point is within its contour.
inline constexpr std::uint8_t kTagQuadraticControl = 0;
inline constexpr std::uint8_t kTagOnCurve = 1;
inline constexpr std::uint8_t kTagCubicControl = 2;

// Limits of one payload: the device sizes its buffers by them.
inline constexpr std::size_t kMaxPaths = 128;
inline constexpr std::size_t kMaxPoints = 8192;

// One point of a plain drawing.
struct VectorPoint {
    std::int32_t x_q16 = 0;
    std::int32_t y_q16 = 0;
    std::uint8_t tag = kTagOnCurve;

    bool operator==(const VectorPoint&) const = default;
};

// One point of a morph: the same point in the start and in the end state.
struct VectorMorphPoint {
    std::int32_t x_q16 = 0;
    std::int32_t y_q16 = 0;
    std::uint8_t tag = kTagOnCurve;
    std::int32_t end_x_q16 = 0;
    std::int32_t end_y_q16 = 0;

    bool operator==(const VectorMorphPoint&) const = default;
};

// One filled path: colour, fill rule, the index of the last point of each
// contour (ascending), and the points of all contours in order.
template <class Point>
struct BasicVectorPath {
    std::uint32_t color_argb = 0;  // 0xAARRGGBB, straight alpha
    std::uint32_t even_odd = 0;    // 0 nonzero, 1 even-odd
    std::vector<std::uint16_t> contour_ends;
    std::vector<Point> points;

    bool operator==(const BasicVectorPath&) const = default;
};

using VectorPath = BasicVectorPath<VectorPoint>;
using VectorMorphPath = BasicVectorPath<VectorMorphPoint>;

// An outline as the path geometry hands it over: moves, lines, quadratic
// and cubic curves and closes, coordinates in SVG user units (f32).
enum class SegmentKind : std::uint8_t { Move, Line, Quadratic, Cubic, Close };

struct OutlinePoint {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const OutlinePoint&) const = default;
};

struct OutlineSegment {
    SegmentKind kind = SegmentKind::Close;
    // Move and Line use points[0]; Quadratic the control point then the end
    // point; Cubic both control points then the end point.
    std::array<OutlinePoint, 3> points{};

    static OutlineSegment move_to(float x, float y);
    static OutlineSegment line_to(float x, float y);
    static OutlineSegment quad_to(float cx, float cy, float x, float y);
    static OutlineSegment cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    static OutlineSegment close();

    bool operator==(const OutlineSegment&) const = default;
};

struct OutlineBounds {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    bool operator==(const OutlineBounds&) const = default;
};

// Accumulation state of one encode: the record bytes written so far (each a
// plain path record of the payload) and the mapping from SVG units to
// target pixels.
struct VectorEncodeState {
    std::vector<std::uint8_t> records;
    std::size_t path_count = 0;
    std::size_t point_total = 0;
    float scale_x = 1.0f;  // target pixels per SVG unit
    float scale_y = 1.0f;
    float selection_width = 0.0f;  // selected region, SVG units
    float selection_height = 0.0f;
    float origin_x = 0.0f;  // top-left of the selected region, SVG units
    float origin_y = 0.0f;
    float viewport_width = 0.0f;  // the drawing's viewport, SVG units
    float viewport_height = 0.0f;
};

// The smallest box holding the outline, curve extrema included; nothing
// for an outline without points or with a coordinate that is not finite.
std::optional<OutlineBounds> tight_bounds(std::span<const OutlineSegment> outline);

// The error of an outline that has no usable bounds.
image::ImageError path_bounds_error();

// Scales one point into target pixels, converts it to 16.16 fixed point
// (half away from zero) and appends it.
std::expected<void, image::ImageError> to_q16(const VectorEncodeState& state, float x, float y, std::uint8_t tag,
                                              std::vector<VectorPoint>& points);

// Appends the record of one painted outline (absolute SVG coordinates),
// after checking it against the viewport and the selection; enforces the
// payload limits. An outline without points writes nothing.
std::expected<void, image::ImageError> append_path(VectorEncodeState& state, std::span<const OutlineSegment> outline,
                                                   std::uint32_t colour, std::uint8_t even_odd);

}  // namespace qenc::vector
