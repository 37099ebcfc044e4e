#pragma once
// Path geometry: transforming outlines, elliptical arcs as cubic curves,
// and stroke expansion (dashes, joins, caps) into a filled outline. Tight
// bounds of an outline are `vector::tight_bounds`.

#include <cstddef>
#include <optional>
#include <span>

#include "vector/svg/tree.hpp"

namespace qenc::vector::svg {

// The outline mapped by `t`; nothing when a coordinate becomes non-finite.
std::optional<PathData> transform_path(std::span<const OutlineSegment> path, const Transform& t);

// Tight bounds of the outline after mapping it by `t` (curve extrema of the
// mapped curves, not their control points); nothing when empty or not finite.
std::optional<Rect> transformed_bounds(std::span<const OutlineSegment> path, const Transform& t);

// Appends an SVG elliptical arc from `from` to `to` as cubic curves of at
// most 90 degrees each. Equal end points add nothing; a zero radius adds a
// line. Radii too small to reach are scaled up as SVG prescribes.
void append_svg_arc(PathData& out, Point from, float rx, float ry, float x_axis_rotation_degrees, bool large_arc,
                    bool sweep, Point to);

// Appends the arc of an axis-aligned ellipse around (cx, cy), from angle
// `start` sweeping `sweep` radians (positive towards +y), as cubic curves;
// pieces never cross a multiple of 90 degrees, so the ellipse's extreme
// points are end points. Adds no move; the arc starts where the ellipse is
// at `start`.
void append_ellipse_arc(PathData& out, double cx, double cy, double rx, double ry, double start, double sweep);

// Upper bounds on what one stroke expansion may produce; beyond them the
// expansion gives up (a dash pattern far finer than the path, for example).
inline constexpr std::size_t kMaxStrokeDashes = 100000;
inline constexpr std::size_t kMaxStrokeSegments = 2000000;

// The outline of a stroke as a filled area (nonzero rule), in the path's own
// coordinates. `resolution_scale` is how many output units one path unit
// becomes; curve offsets are approximated to within 0.01 output units.
// Nothing when the stroke cannot be expanded (non-finite input, a width that
// is not positive, or output beyond the limits above); an empty outline when
// it paints nothing (for example zero-length butt-capped pieces).
std::optional<PathData> stroke_path(std::span<const OutlineSegment> path, const Stroke& stroke,
                                    float resolution_scale);

// A painted path's boxes as the parser computes them: the transformed
// geometry's tight bounds, and those of the transformed stroke outline
// (expanded at resolution scale 1) or, without a stroke, the fill box.
std::optional<Rect> path_fill_bounds(const Path& path);
std::optional<Rect> path_stroke_bounds(const Path& path);

// Smallest rectangle holding both.
Rect union_rect(const Rect& a, const Rect& b);

}  // namespace qenc::vector::svg
