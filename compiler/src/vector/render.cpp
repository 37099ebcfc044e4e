#include "vector/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "vector/drawing_functions.hpp"
#include "vector/svg/parser.hpp"

namespace qenc::vector {

std::optional<RenderCanvas> RenderCanvas::create(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > kMaxRenderSide || height > kMaxRenderSide) return std::nullopt;
    const std::uint64_t count = std::uint64_t{width} * height;
    if (count > kMaxRenderPixels) return std::nullopt;
    RenderCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    try {
        canvas.pixels.assign(static_cast<std::size_t>(count * 4), 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return canvas;
}

namespace {

using svg::BlendMode;
using svg::ClipPath;
using svg::Group;
using svg::Node;
using svg::Paint;
using svg::Path;
using svg::PathData;

struct ContextFree {
    const DrawingLibrary* lib;
    void operator()(cairo_t* cr) const { lib->cairo_destroy(cr); }
};
struct SurfaceFree {
    const DrawingLibrary* lib;
    void operator()(cairo_surface_t* s) const { lib->cairo_surface_destroy(s); }
};
struct PatternFree {
    const DrawingLibrary* lib;
    void operator()(cairo_pattern_t* p) const { lib->cairo_pattern_destroy(p); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextFree>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternFree>;

// Curves are flattened to within this many pixels.
constexpr double kTolerance = 0.1;
// Groups and clip paths nest at most this deep; parsed trees stay far below,
// only a hand-built tree (or one whose clip paths refer back into
// themselves) can reach it.
constexpr std::size_t kMaxNesting = 2 * svg::kMaxRenderDepth;

image::ImageError render_error(std::string_view what) {
    return image::ImageError::vector(fmt::format("SVG rendering failed: {}", what));
}

cairo_matrix_t to_cairo(const DrawingLibrary& lib, const svg::Transform& t) {
    cairo_matrix_t m;
    lib.cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
    return m;
}

// `outer * inner`: applies `inner` first. Composed in double precision so
// the canvas transform and a node's own do not lose precision together.
cairo_matrix_t compose(const DrawingLibrary& lib, const cairo_matrix_t& outer, const cairo_matrix_t& inner) {
    cairo_matrix_t r;
    lib.cairo_matrix_multiply(&r, &inner, &outer);
    return r;
}

// Whether the rasteriser accepts the matrix: a singular or non-finite one
// would put the whole context into an error state, so such geometry is
// skipped (it covers no area anyway).
bool usable(const DrawingLibrary& lib, const cairo_matrix_t& m) {
    for (const double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) {
        if (!std::isfinite(v)) return false;
    }
    cairo_matrix_t copy = m;
    return lib.cairo_matrix_invert(&copy) == CAIRO_STATUS_SUCCESS;
}

// The length of the circle of radius `r` mapped by `m` along its major axis.
double major_axis(const cairo_matrix_t& m, double r) {
    const double i = m.xx * m.xx + m.yx * m.yx;
    const double j = m.xy * m.xy + m.yy * m.yy;
    const double f = 0.5 * (i + j);
    const double g = 0.5 * (i - j);
    const double h = m.xx * m.xy + m.yx * m.yy;
    return r * std::sqrt(f + std::hypot(g, h));
}

// How many dash elements the rasteriser steps through when it strokes `data`
// under `m` with a pattern of `elements` lengths summing to `period`: it
// restarts the pattern at every sub-path and walks each one whole. Curves
// count their control polygon, which is never shorter than the curve. A
// pattern finer than the tolerance is replaced by the rasteriser with two
// elements whose period is the tolerance, as here.
double dash_steps(const PathData& data, std::size_t elements, double period, const cairo_matrix_t& m,
                  double tolerance) {
    double steps_per_unit = static_cast<double>(elements) / period;
    if (const double device_period = major_axis(m, period); device_period < tolerance) {
        steps_per_unit = 2.0 * device_period / (tolerance * period);
    }
    const auto dist = [](double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); };
    double length = 0.0;
    double sub_paths = 1.0;
    double cx = 0.0, cy = 0.0, sx = 0.0, sy = 0.0;
    bool current = false;
    for (const OutlineSegment& s : data) {
        const auto& p = s.points;
        // As in emit: a drawing segment without a current point starts there.
        if (!current && s.kind != SegmentKind::Close) {
            cx = sx = p[0].x;
            cy = sy = p[0].y;
            current = true;
        }
        switch (s.kind) {
            case SegmentKind::Move:
                cx = sx = p[0].x;
                cy = sy = p[0].y;
                sub_paths += 1.0;
                break;
            case SegmentKind::Line:
                length += dist(cx, cy, p[0].x, p[0].y);
                cx = p[0].x;
                cy = p[0].y;
                break;
            case SegmentKind::Quadratic:
                length += dist(cx, cy, p[0].x, p[0].y) + dist(p[0].x, p[0].y, p[1].x, p[1].y);
                cx = p[1].x;
                cy = p[1].y;
                break;
            case SegmentKind::Cubic:
                length += dist(cx, cy, p[0].x, p[0].y) + dist(p[0].x, p[0].y, p[1].x, p[1].y) +
                          dist(p[1].x, p[1].y, p[2].x, p[2].y);
                cx = p[2].x;
                cy = p[2].y;
                break;
            case SegmentKind::Close:
                length += dist(cx, cy, sx, sy);
                cx = sx;
                cy = sy;
                sub_paths += 1.0;
                break;
        }
    }
    return length * steps_per_unit + sub_paths * static_cast<double>(elements);
}

bool finite_points(const PathData& data) {
    for (const OutlineSegment& s : data) {
        for (const svg::Point& p : s.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        }
    }
    return true;
}

// 0..1; NaN counts as 0.
double unit(float v) {
    return v > 0.0f ? std::min(static_cast<double>(v), 1.0) : 0.0;
}

cairo_operator_t blend_operator(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
        case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
        case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
        case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
        case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
        case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
        case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
        case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
        case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
        case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
        case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
        case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
        case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
        case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
        case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    }
    return CAIRO_OPERATOR_OVER;
}

cairo_extend_t extend_of(svg::SpreadMethod spread) {
    switch (spread) {
        case svg::SpreadMethod::Pad: return CAIRO_EXTEND_PAD;
        case svg::SpreadMethod::Reflect: return CAIRO_EXTEND_REFLECT;
        case svg::SpreadMethod::Repeat: return CAIRO_EXTEND_REPEAT;
    }
    return CAIRO_EXTEND_PAD;
}

cairo_line_cap_t cap_of(svg::LineCap cap) {
    switch (cap) {
        case svg::LineCap::Butt: return CAIRO_LINE_CAP_BUTT;
        case svg::LineCap::Round: return CAIRO_LINE_CAP_ROUND;
        case svg::LineCap::Square: return CAIRO_LINE_CAP_SQUARE;
    }
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t join_of(svg::LineJoin join) {
    switch (join) {
        // The rasteriser has no clipped miter; a plain miter (beveled past
        // the limit) is the nearest.
        case svg::LineJoin::Miter:
        case svg::LineJoin::MiterClip: return CAIRO_LINE_JOIN_MITER;
        case svg::LineJoin::Round: return CAIRO_LINE_JOIN_ROUND;
        case svg::LineJoin::Bevel: return CAIRO_LINE_JOIN_BEVEL;
    }
    return CAIRO_LINE_JOIN_MITER;
}

// Walks the tree and draws it through one context. The context's matrix is
// identity between drawing operations (group patterns are taken and set
// under it) and its operator is OVER.
class Renderer {
public:
    Renderer(const DrawingLibrary& lib, cairo_t* cr) : lib_(lib), cr_(cr) {}

    bool too_deep() const { return too_deep_; }
    bool too_many_dashes() const { return too_many_dashes_; }

    void draw_group(const Group& g, const cairo_matrix_t& view) {
        if (!enter()) return;
        draw_group_body(g, view);
        --depth_;
    }

private:
    bool enter() {
        if (depth_ >= kMaxNesting) {
            too_deep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }

    bool stopped() const { return too_deep_ || too_many_dashes_ || lib_.cairo_status(cr_) != CAIRO_STATUS_SUCCESS; }

    void draw_group_body(const Group& g, const cairo_matrix_t& view) {
        if (!(g.opacity > 0.0f)) return;
        const double opacity = unit(g.opacity);
        // Masks and filters never survive the pre-scan; a hand-built tree
        // that still carries them gets its content drawn without them.
        const bool isolated = opacity < 1.0 || g.blend_mode != BlendMode::Normal || g.clip_path || g.isolate;
        if (!isolated) {
            draw_children(g, view);
            return;
        }
        lib_.cairo_push_group(cr_);
        draw_children(g, view);
        if (g.clip_path) intersect(*g.clip_path, compose(lib_, view, to_cairo(lib_, g.abs_transform)));
        lib_.cairo_pop_group_to_source(cr_);
        lib_.cairo_set_operator(cr_, blend_operator(g.blend_mode));
        if (opacity < 1.0) {
            lib_.cairo_paint_with_alpha(cr_, opacity);
        } else {
            lib_.cairo_paint(cr_);
        }
        lib_.cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    }

    void draw_children(const Group& g, const cairo_matrix_t& view) {
        for (const Node& node : g.children) {
            if (stopped()) return;
            if (const Group* child = node.group()) {
                draw_group(*child, view);
            } else if (const Path* path = node.path()) {
                draw_path(*path, view);
            }
            // Images and text are never produced by the parser (the
            // pre-scan refuses them); there is nothing to draw them from.
        }
    }

    // Emits the geometry in its own coordinates; quadratic curves become the
    // equal cubic curves.
    void emit(const PathData& data) {
        lib_.cairo_new_path(cr_);
        double cx = 0.0, cy = 0.0, sx = 0.0, sy = 0.0;
        bool current = false;
        const auto start_at = [&](double x, double y) {
            lib_.cairo_move_to(cr_, x, y);
            cx = sx = x;
            cy = sy = y;
            current = true;
        };
        for (const OutlineSegment& s : data) {
            const auto& p = s.points;
            switch (s.kind) {
                case SegmentKind::Move: start_at(p[0].x, p[0].y); break;
                case SegmentKind::Line:
                    if (!current) {
                        start_at(p[0].x, p[0].y);
                        break;
                    }
                    lib_.cairo_line_to(cr_, p[0].x, p[0].y);
                    cx = p[0].x;
                    cy = p[0].y;
                    break;
                case SegmentKind::Quadratic: {
                    if (!current) start_at(p[0].x, p[0].y);
                    const double qx = p[0].x, qy = p[0].y, ex = p[1].x, ey = p[1].y;
                    lib_.cairo_curve_to(cr_, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy),
                                   ex + 2.0 / 3.0 * (qx - ex), ey + 2.0 / 3.0 * (qy - ey), ex, ey);
                    cx = ex;
                    cy = ey;
                    break;
                }
                case SegmentKind::Cubic:
                    if (!current) start_at(p[0].x, p[0].y);
                    lib_.cairo_curve_to(cr_, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                    cx = p[2].x;
                    cy = p[2].y;
                    break;
                case SegmentKind::Close:
                    if (!current) break;
                    lib_.cairo_close_path(cr_);
                    cx = sx;
                    cy = sy;
                    break;
            }
        }
    }

    void draw_path(const Path& p, const cairo_matrix_t& view) {
        if (!p.visible || !p.data) return;
        const cairo_matrix_t m = compose(lib_, view, to_cairo(lib_, p.abs_transform));
        if (!usable(lib_, m) || !finite_points(*p.data)) return;
        lib_.cairo_set_matrix(cr_, &m);
        emit(*p.data);
        if (p.paint_order == svg::PaintOrder::StrokeAndFill) {
            stroke(p);
            fill(p);
        } else {
            fill(p);
            stroke(p);
        }
        lib_.cairo_new_path(cr_);
        lib_.cairo_identity_matrix(cr_);
    }

    // Both run under the path's matrix with its geometry current, and keep it.
    void fill(const Path& p) {
        if (!p.fill || !set_paint(p.fill->paint, p.fill->opacity, *p.data)) return;
        lib_.cairo_set_fill_rule(cr_, p.fill->rule == svg::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                          : CAIRO_FILL_RULE_WINDING);
        lib_.cairo_fill_preserve(cr_);
    }

    void stroke(const Path& p) {
        if (!p.stroke) return;
        const svg::Stroke& s = *p.stroke;
        if (!(s.width > 0.0f) || !std::isfinite(s.width)) return;
        if (!set_paint(s.paint, s.opacity, *p.data)) return;
        lib_.cairo_set_line_width(cr_, s.width);
        lib_.cairo_set_line_cap(cr_, cap_of(s.cap));
        lib_.cairo_set_line_join(cr_, join_of(s.join));
        lib_.cairo_set_miter_limit(cr_, s.miter_limit >= 1.0f && std::isfinite(s.miter_limit) ? s.miter_limit : 4.0);
        // A dash list the rasteriser would refuse (negative, non-finite or
        // summing to nothing) makes the stroke solid.
        std::vector<double> dashes;
        double sum = 0.0;
        bool valid = true;
        for (const float d : s.dasharray) {
            if (!(d >= 0.0f) || !std::isfinite(d)) valid = false;
            dashes.push_back(d);
            sum += d;
        }
        if (valid && sum > 0.0 && std::isfinite(sum)) {
            cairo_matrix_t m;
            lib_.cairo_get_matrix(cr_, &m);
            const double steps = dash_steps(*p.data, dashes.size(), sum, m, kTolerance);
            if (!(steps <= static_cast<double>(kMaxDashSteps - dash_steps_))) {
                too_many_dashes_ = true;
                return;
            }
            dash_steps_ += static_cast<std::uint64_t>(steps);
            const double offset = std::isfinite(s.dashoffset) ? s.dashoffset : 0.0;
            lib_.cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), offset);
        } else {
            lib_.cairo_set_dash(cr_, nullptr, 0, 0.0);
        }
        lib_.cairo_stroke_preserve(cr_);
    }

    // Makes the paint the source (under the path's matrix, so gradient
    // coordinates are in the path's own space); false when it paints nothing.
    bool set_paint(const Paint& paint, float opacity, const PathData& data) {
        const double alpha = unit(opacity);
        if (alpha <= 0.0) return false;
        if (const svg::Color* c = paint.color()) {
            lib_.cairo_set_source_rgba(cr_, c->red / 255.0, c->green / 255.0, c->blue / 255.0, alpha);
            return true;
        }
        if (const auto* linear = std::get_if<std::shared_ptr<const svg::LinearGradient>>(&paint.value)) {
            const svg::LinearGradient* g = linear->get();
            if (g == nullptr) return false;
            PatternPtr pattern(lib_.cairo_pattern_create_linear(g->x1, g->y1, g->x2, g->y2), PatternFree{&lib_});
            return set_gradient(pattern.get(), g->units, g->transform, g->spread, g->stops, alpha, data);
        }
        if (const auto* radial = std::get_if<std::shared_ptr<const svg::RadialGradient>>(&paint.value)) {
            const svg::RadialGradient* g = radial->get();
            if (g == nullptr || !(g->r > 0.0f) || !(g->fr >= 0.0f)) return false;
            PatternPtr pattern(lib_.cairo_pattern_create_radial(g->fx, g->fy, g->fr, g->cx, g->cy, g->r), PatternFree{&lib_});
            return set_gradient(pattern.get(), g->units, g->transform, g->spread, g->stops, alpha, data);
        }
        // Patterns never pass the pre-scan: nothing to paint with.
        return false;
    }

    bool set_gradient(cairo_pattern_t* pattern, svg::Units units, const svg::Transform& transform,
                      svg::SpreadMethod spread, const std::vector<svg::GradientStop>& stops, double alpha,
                      const PathData& data) {
        if (stops.empty()) return false;
        // Gradient space to the path's own space: the gradient transform,
        // then for bounding-box units the map of the unit square onto the
        // geometry's box (a box without area paints nothing).
        cairo_matrix_t to_user = to_cairo(lib_, transform);
        if (units == svg::Units::ObjectBoundingBox) {
            const std::optional<svg::Rect> box = tight_bounds(data);
            if (!box || !(box->right > box->left) || !(box->bottom > box->top)) return false;
            cairo_matrix_t bbox;
            lib_.cairo_matrix_init(&bbox, static_cast<double>(box->right) - box->left, 0.0, 0.0,
                              static_cast<double>(box->bottom) - box->top, box->left, box->top);
            to_user = compose(lib_, bbox, to_user);
        }
        if (!usable(lib_, to_user)) return false;
        lib_.cairo_matrix_invert(&to_user);
        for (const svg::GradientStop& s : stops) {
            const double offset = s.offset > 0.0f ? std::min(static_cast<double>(s.offset), 1.0) : 0.0;
            lib_.cairo_pattern_add_color_stop_rgba(pattern, offset, s.color.red / 255.0, s.color.green / 255.0,
                                              s.color.blue / 255.0, unit(s.opacity) * alpha);
        }
        lib_.cairo_pattern_set_extend(pattern, extend_of(spread));
        lib_.cairo_pattern_set_matrix(pattern, &to_user);
        lib_.cairo_set_source(cr_, pattern);
        return true;
    }

    // Reduces the current group's content to where the clip path covers it.
    // `base` maps the clip path's reference space (the clipped group's own
    // coordinates) onto the canvas.
    void intersect(const ClipPath& clip, const cairo_matrix_t& base) {
        PatternPtr mask = clip_mask(clip, base);
        if (!mask) return;
        lib_.cairo_set_source(cr_, mask.get());
        lib_.cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_IN);
        lib_.cairo_paint(cr_);
        lib_.cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    }

    // The coverage of a clip path as an alpha-only pattern: the union of its
    // shapes, intersected with the clip paths that clip it in turn (those
    // share the clipped group's reference space). Nothing when too deep.
    PatternPtr clip_mask(const ClipPath& clip, const cairo_matrix_t& base) {
        if (!enter()) return PatternPtr(nullptr, PatternFree{&lib_});
        lib_.cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
        draw_clip_shapes(clip, base);
        // Walked as a chain, so only two masks exist at a time however long
        // it is; a chain that loops back (only a hand-built tree can) ends.
        std::unordered_set<const ClipPath*> seen{&clip};
        for (const ClipPath* next = clip.clip_path.get(); next != nullptr && seen.insert(next).second;
             next = next->clip_path.get()) {
            if (stopped()) break;
            lib_.cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
            draw_clip_shapes(*next, base);
            PatternPtr mask(lib_.cairo_pop_group(cr_), PatternFree{&lib_});
            lib_.cairo_set_source(cr_, mask.get());
            lib_.cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_IN);
            lib_.cairo_paint(cr_);
            lib_.cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        }
        PatternPtr out(lib_.cairo_pop_group(cr_), PatternFree{&lib_});
        --depth_;
        return out;
    }

    void draw_clip_shapes(const ClipPath& clip, const cairo_matrix_t& base) {
        // A clip path without content clips everything away.
        if (!clip.root) return;
        draw_clip_children(*clip.root, compose(lib_, base, to_cairo(lib_, clip.transform)));
    }

    // Clip contents paint opaque coverage with their own fill rule; paint,
    // opacity and strokes do not take part. `space` maps the clip path's
    // own coordinates onto the canvas.
    void draw_clip_children(const Group& g, const cairo_matrix_t& space) {
        for (const Node& node : g.children) {
            if (stopped()) return;
            if (const Group* child = node.group()) {
                if (!enter()) return;
                if (child->clip_path) {
                    lib_.cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
                    draw_clip_children(*child, space);
                    intersect(*child->clip_path, compose(lib_, space, to_cairo(lib_, child->abs_transform)));
                    lib_.cairo_pop_group_to_source(cr_);
                    lib_.cairo_paint(cr_);
                } else {
                    draw_clip_children(*child, space);
                }
                --depth_;
            } else if (const Path* p = node.path()) {
                if (!p->visible || !p->data) continue;
                const cairo_matrix_t m = compose(lib_, space, to_cairo(lib_, p->abs_transform));
                if (!usable(lib_, m) || !finite_points(*p->data)) continue;
                lib_.cairo_set_matrix(cr_, &m);
                emit(*p->data);
                const bool even_odd = p->fill && p->fill->rule == svg::FillRule::EvenOdd;
                lib_.cairo_set_fill_rule(cr_, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                lib_.cairo_set_source_rgba(cr_, 0.0, 0.0, 0.0, 1.0);
                lib_.cairo_fill(cr_);
                lib_.cairo_identity_matrix(cr_);
            }
        }
    }

    const DrawingLibrary& lib_;
    cairo_t* cr_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::uint64_t dash_steps_ = 0;  // spent so far, at most kMaxDashSteps
    bool too_many_dashes_ = false;
};

}  // namespace

std::expected<void, image::ImageError> render_tree(const svg::Tree& tree, const svg::Transform& transform,
                                                   RenderCanvas& canvas) {
    const std::uint32_t width = canvas.width, height = canvas.height;
    const std::uint64_t count = std::uint64_t{width} * height;
    if (width == 0 || height == 0 || width > kMaxRenderSide || height > kMaxRenderSide || count > kMaxRenderPixels) {
        return std::unexpected(render_error(fmt::format("a {}x{} canvas cannot be drawn", width, height)));
    }
    if (canvas.pixels.size() != count * 4) {
        return std::unexpected(render_error(fmt::format("a {}x{} canvas needs {} bytes of pixels, not {}", width,
                                                        height, count * 4, canvas.pixels.size())));
    }
    const auto library = drawing_library();
    if (!library) return std::unexpected(library.error());
    const DrawingLibrary& lib = **library;
    SurfacePtr surface(lib.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                      static_cast<int>(height)),
                       SurfaceFree{&lib});
    if (const cairo_status_t status = lib.cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(render_error(lib.cairo_status_to_string(status)));
    }
    // The surface holds native-endian 32-bit words 0xAARRGGBB, premultiplied
    // like the canvas.
    const std::size_t stride = static_cast<std::size_t>(lib.cairo_image_surface_get_stride(surface.get()));
    lib.cairo_surface_flush(surface.get());
    unsigned char* data = lib.cairo_image_surface_get_data(surface.get());
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = canvas.pixels.data() + std::size_t{y} * width * 4;
        unsigned char* row = data + y * stride;
        for (std::uint32_t x = 0; x < width; ++x, src += 4) {
            const std::uint32_t word = std::uint32_t{src[3]} << 24 | std::uint32_t{src[0]} << 16 |
                                       std::uint32_t{src[1]} << 8 | std::uint32_t{src[2]};
            std::memcpy(row + std::size_t{x} * 4, &word, 4);
        }
    }
    lib.cairo_surface_mark_dirty(surface.get());

    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    bool too_deep = false;
    bool too_many_dashes = false;
    {
        ContextPtr cr(lib.cairo_create(surface.get()), ContextFree{&lib});
        lib.cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
        lib.cairo_set_tolerance(cr.get(), kTolerance);
        lib.cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
        Renderer renderer(lib, cr.get());
        renderer.draw_group(tree.root(), to_cairo(lib, transform));
        status = lib.cairo_status(cr.get());
        too_deep = renderer.too_deep();
        too_many_dashes = renderer.too_many_dashes();
    }
    lib.cairo_surface_flush(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) status = lib.cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(render_error(lib.cairo_status_to_string(status)));
    if (too_deep) {
        return std::unexpected(render_error(fmt::format("groups and clip paths nest deeper than {} levels",
                                                        kMaxNesting)));
    }
    if (too_many_dashes) {
        return std::unexpected(
            render_error(fmt::format("dashed strokes need more than {} dash steps", kMaxDashSteps)));
    }

    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* dst = canvas.pixels.data() + std::size_t{y} * width * 4;
        const unsigned char* row = data + y * stride;
        for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
            std::uint32_t word;
            std::memcpy(&word, row + std::size_t{x} * 4, 4);
            dst[0] = static_cast<std::uint8_t>(word >> 16);
            dst[1] = static_cast<std::uint8_t>(word >> 8);
            dst[2] = static_cast<std::uint8_t>(word);
            dst[3] = static_cast<std::uint8_t>(word >> 24);
        }
    }
    return {};
}

}  // namespace qenc::vector
