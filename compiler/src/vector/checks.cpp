/*
 * Walks an SVG group tree and turns its visible paths into flat, single-colour outlines, refusing
 * what would need compositing. Each group is checked first, then its children are handled in
 * document order, with opacity multiplied on the way down. Fills and strokes are transformed by
 * the path's absolute transform, given one ARGB colour and appended to the shared encode state.
 * Append order is drawing order, and after an error the state may already hold earlier paths.
 */
#include "vector/checks.hpp"

#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "vector/svg/geometry.hpp"

namespace qenc::vector {

namespace {

using image::ImageError;

ImageError compositing_error(const svg::Group& group, std::string_view kind) {
    const std::string_view name = group.id.empty() ? std::string_view("(root or unnamed)") : group.id;
    return ImageError::vector(fmt::format(
        "SVG group '{}': {} requires unsupported compositing; flatten this group into a PNG or simplify it to "
        "opaque plain paths",
        name, kind));
}

// The paint's colour, or the error naming the path and the paint kind.
std::expected<svg::Color, ImageError> solid_color(const svg::Path& path, const svg::Paint& paint) {
    if (const svg::Color* color = paint.color()) return *color;
    // Patterns keep this general wording; gradients get a more exact name below.
    std::string_view kind = "non-solid paint";
    switch (paint.kind()) {
        case svg::PaintKind::LinearGradient: kind = "linear gradient"; break;
        case svg::PaintKind::RadialGradient: kind = "radial gradient"; break;
        case svg::PaintKind::Color:
        case svg::PaintKind::Pattern: break;
    }
    // Built only for its message, which is wrapped below with the name of the path.
    const ImageError paint_error = ImageError::vector(fmt::format(
        "only solid SVG fills and strokes are supported ({}); replace this paint with a solid color or export the "
        "decoration as a PNG",
        kind));
    const std::string_view name =
        path.id.empty() ? std::string_view("(unnamed; assign an id in the editor)") : path.id;
    return std::unexpected(ImageError::vector(fmt::format("SVG path '{}': {}", name, paint_error.message)));
}

std::uint32_t argb(const svg::Color& color, float opacity, float paint_opacity) {
    // f32 product, halves away from zero; opacities are within 0..1.
    const float alpha = std::round(opacity * paint_opacity * 255.0f);
    // Half opacity gives 127.5, rounded to 128, so pure red becomes 0x80FF0000. The comparisons
    // also bound the cast: values from 255 up give 255, and zero, negative or NaN values give 0.
    const std::uint32_t a = alpha >= 255.0f ? 255u : alpha > 0.0f ? static_cast<std::uint32_t>(alpha) : 0u;
    return a << 24 | std::uint32_t{color.red} << 16 | std::uint32_t{color.green} << 8 | std::uint32_t{color.blue};
}

// The rectangle drawn by a single closed move-lines-close contour, if the
// geometry is exactly that.
std::optional<svg::Rect> axis_aligned_rect(const svg::PathData& data) {
    if (data.empty() || data.front().kind != SegmentKind::Move || data.back().kind != SegmentKind::Close) {
        return std::nullopt;
    }
    // There is room for five points because some contours return to the first corner with a line
    // before closing.
    std::array<svg::Point, 5> corners{};
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        const OutlineSegment& s = data[i];
        // Only the first segment may be a move, so a second contour is refused.
        if ((i == 0) != (s.kind == SegmentKind::Move)) return std::nullopt;
        if (s.kind != SegmentKind::Move && s.kind != SegmentKind::Line) return std::nullopt;
        if (count == corners.size()) return std::nullopt;
        corners[count++] = s.points[0];
    }
    if (count == 5) {
        // A fifth point is accepted only as a repeat of the first, and is then dropped.
        if (corners[4] != corners[0]) return std::nullopt;
        count = 4;
    }
    if (count != 4) return std::nullopt;
    const auto bounds = tight_bounds(data);
    if (!bounds) return std::nullopt;
    // Four different points, each on the bounds in both x and y, with neighbours sharing an x or a
    // y, can only be the rectangle's corners in order. A bow tie such as (0,0), (10,10), (10,0),
    // (0,10) fails on its first edge, where both coordinates change.
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            if (corners[i] == corners[j]) return std::nullopt;
        }
        const svg::Point& p = corners[i];
        const svg::Point& q = corners[(i + 1) % 4];
        if (p.x != q.x && p.y != q.y) return std::nullopt;
        if (p.x != bounds->left && p.x != bounds->right) return std::nullopt;
        if (p.y != bounds->top && p.y != bounds->bottom) return std::nullopt;
    }
    return bounds;
}

}  // namespace

// Tells none, one and several paints apart; it stops early, so a result above 1 is not an exact
// total. Hidden paths add nothing, and a visible path with both fill and stroke counts as 2.
std::size_t paint_count(const svg::Group& group) {
    std::size_t count = 0;
    for (const svg::Node& node : group.children) {
        if (const svg::Group* g = node.group()) {
            count += paint_count(*g);
        } else if (const svg::Path* p = node.path()) {
            if (p->visible) count += (p->fill ? 1 : 0) + (p->stroke ? 1 : 0);
        } else {
            // Nodes other than groups and paths count as several paints, the cautious answer for
            // content not examined here.
            count += 2;
        }
        if (count > 1) break;
    }
    return count;
}

bool subtree_has_id(const svg::Node& node, std::string_view id) {
    if (node.id() == id) return true;
    if (const svg::Group* g = node.group()) {
        for (const svg::Node& child : g->children) {
            if (subtree_has_id(child, id)) return true;
        }
    }
    return false;
}

// Uses the box that includes the stroke, so a wide outline reaching past the rectangle counts as
// outside. Touching an edge is still inside, and an empty group passes. A node that is neither
// group nor path fails, as does a path without a box.
bool inside_clip_rect(const svg::Rect& rect, const svg::Node& node) {
    if (const svg::Group* g = node.group()) {
        for (const svg::Node& child : g->children) {
            if (!inside_clip_rect(rect, child)) return false;
        }
        return true;
    }
    if (const svg::Path* p = node.path()) {
        if (!p->abs_stroke_bounding_box) return false;
        const svg::Rect& b = *p->abs_stroke_bounding_box;
        return b.left >= rect.left && b.top >= rect.top && b.right <= rect.right && b.bottom <= rect.bottom;
    }
    return false;
}

// Finds clips that cut nothing away and can therefore be ignored. With a clip of 0..100, content
// spanning 10..90 qualifies and content spanning 10..101 doesn't. A clip path with its own clip is
// refused.
std::optional<svg::Rect> redundant_clip_rect(const svg::Group& group) {
    const svg::ClipPath* clip = group.clip_path.get();
    if (clip == nullptr || clip->clip_path || !clip->transform.is_identity()) return std::nullopt;
    // With identity transforms, the clip's raw coordinates can be compared directly with the
    // children's absolute boxes.
    if (!group.abs_transform.is_identity() || !clip->root || clip->root->children.size() != 1) return std::nullopt;
    const svg::Path* path = clip->root->children.front().path();
    if (path == nullptr || !path->visible || !path->abs_transform.is_identity() || !path->data) return std::nullopt;
    auto rect = axis_aligned_rect(*path->data);
    if (!rect) return std::nullopt;
    for (const svg::Node& child : group.children) {
        if (!inside_clip_rect(*rect, child)) return std::nullopt;
    }
    return rect;
}

std::expected<void, ImageError> encode_fill(VectorEncodeState& state, const svg::Path& path, float opacity) {
    if (!path.fill) return {};
    auto outline = svg::transform_path(*path.data, path.abs_transform);
    if (!outline) return std::unexpected(ImageError::vector("invalid SVG transform"));
    auto color = solid_color(path, path.fill->paint);
    if (!color) return std::unexpected(std::move(color.error()));
    const std::uint8_t even_odd = path.fill->rule == svg::FillRule::EvenOdd ? 1 : 0;
    return append_path(state, *outline, argb(*color, opacity, path.fill->opacity), even_odd);
}

std::expected<void, ImageError> encode_stroke(VectorEncodeState& state, const svg::Path& path, float opacity) {
    if (!path.stroke) return {};
    // The stroke is widened before the transform, so the transform scales its width too: a
    // vertical line of width 2 under a horizontal scale of 3 is drawn 6 wide.
    auto expanded = svg::stroke_path(*path.data, *path.stroke, 1.0f);
    std::optional<svg::PathData> outline;
    if (expanded) outline = svg::transform_path(*expanded, path.abs_transform);
    if (!outline) return std::unexpected(ImageError::vector("cannot expand SVG stroke"));
    auto color = solid_color(path, path.stroke->paint);
    if (!color) return std::unexpected(std::move(color.error()));
    // The final 0 is the value encode_fill passes for fills that aren't even-odd; even-odd would
    // leave holes where the expanded outline overlaps itself.
    return append_path(state, *outline, argb(*color, opacity, path.stroke->opacity), 0);
}

// Once selected is true it stays true for the whole subtree. Without an element the caller must
// pass selected as true, or every path is skipped.
std::expected<void, ImageError> walk_group(VectorEncodeState& state, const svg::Group& group,
                                           std::optional<std::string_view> element, bool selected, float opacity) {
    if (element && !selected) {
        bool contains = false;
        for (const svg::Node& child : group.children) {
            if (subtree_has_id(child, *element)) {
                contains = true;
                break;
            }
        }
        // Leaving before the checks below keeps unsupported effects in unrelated groups from
        // failing the encode.
        if (!contains) return {};
    }
    // A single paint takes the group's opacity into its alpha; several
    // overlapping paints would need an offscreen layer.
    if (!(group.opacity == 1.0f) && paint_count(group) > 1) {
        return std::unexpected(compositing_error(group, "multi-paint group opacity"));
    }
    if (group.blend_mode != svg::BlendMode::Normal) return std::unexpected(compositing_error(group, "blend mode"));
    // A redundant clip passes and is simply not encoded.
    if (group.clip_path && !redundant_clip_rect(group)) return std::unexpected(compositing_error(group, "clipping"));
    if (group.has_mask) return std::unexpected(compositing_error(group, "mask"));
    if (!group.filters.empty()) return std::unexpected(compositing_error(group, "filter"));

    // Nested groups multiply: 0.5 inside 0.5 gives 0.25, which an opaque paint turns into alpha
    // 64.
    const float child_opacity = opacity * group.opacity;
    for (const svg::Node& node : group.children) {
        if (const svg::Group* g = node.group()) {
            // A group's own id is matched here by its parent, so the id of the group first passed
            // in is not compared.
            const bool child_selected = selected || (element && g->id == *element);
            if (auto r = walk_group(state, *g, element, child_selected, child_opacity); !r) return r;
        } else if (const svg::Path* p = node.path()) {
            if (!p->visible) continue;
            if (!selected && !(element && p->id == *element)) continue;
            // The paint appended later covers the earlier one, so the stroke goes first only when
            // the path asks for it.
            const bool stroke_first = p->paint_order == svg::PaintOrder::StrokeAndFill;
            if (stroke_first) {
                if (auto r = encode_stroke(state, *p, child_opacity); !r) return r;
            }
            if (auto r = encode_fill(state, *p, child_opacity); !r) return r;
            if (!stroke_first) {
                if (auto r = encode_stroke(state, *p, child_opacity); !r) return r;
            }
        } else {
            return std::unexpected(
                ImageError::vector("embedded images and text are unsupported; convert text to paths"));
        }
    }
    return {};
}

}  // namespace qenc::vector
