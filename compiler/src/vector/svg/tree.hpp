#pragma once
// The render tree of a parsed SVG drawing: what remains of the document once
// styles are cascaded, `use` references expanded, shapes turned into path
// geometry and transforms made absolute. Every coordinate of an absolute
// transform or bounding box lives in the drawing's viewport space (after the
// root viewBox mapping); path geometry stays in the path's own coordinates.
//
// Nodes are plain values: a tree can also be built by hand (tests of the
// passes that walk it do so). A parsed `Tree` owns its nodes and an index of
// them by id; it can be moved but not copied, since the index points into
// the nodes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vector/outline.hpp"

namespace qenc::vector::svg {

using Point = OutlinePoint;
using Rect = OutlineBounds;  // left, top, right, bottom
// Path geometry: moves, lines, quadratic and cubic curves, closes.
using PathData = std::vector<OutlineSegment>;

// An affine map: x' = a x + c y + e, y' = b x + d y + f.
struct Transform {
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, e = 0.0f, f = 0.0f;

    static Transform translate(float tx, float ty) { return {1.0f, 0.0f, 0.0f, 1.0f, tx, ty}; }
    static Transform scale(float sx, float sy) { return {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f}; }
    static Transform rotate(float degrees);  // clockwise on screen for positive angles (y down)
    static Transform skew_x(float degrees);
    static Transform skew_y(float degrees);

    bool is_identity() const { return a == 1.0f && b == 0.0f && c == 0.0f && d == 1.0f && e == 0.0f && f == 0.0f; }
    bool is_finite() const;
    // Invertible: finite with a determinant that is not (nearly) zero.
    bool is_invertible() const;
    std::optional<Transform> inverted() const;
    Point apply(Point p) const;

    bool operator==(const Transform&) const = default;
};

// `outer * inner`: the map that applies `inner` first, then `outer`.
Transform operator*(const Transform& outer, const Transform& inner);

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0;

    bool operator==(const Color&) const = default;
};

enum class Units : std::uint8_t { UserSpaceOnUse, ObjectBoundingBox };
enum class SpreadMethod : std::uint8_t { Pad, Reflect, Repeat };

struct GradientStop {
    float offset = 0.0f;   // 0..1, never below the previous stop's
    Color color;
    float opacity = 1.0f;  // stop-opacity times the colour's own alpha

    bool operator==(const GradientStop&) const = default;
};

// Gradients carry what a renderer needs; coordinates are in `units` (for
// ObjectBoundingBox relative to the painted path's own fill box), mapped by
// `transform` (the gradientTransform) first. Attributes and stops inherited
// through href chains are already resolved. A gradient always has at least
// two stops: degenerate ones become solid colours while parsing.
struct LinearGradient {
    std::string id;
    float x1 = 0.0f, y1 = 0.0f, x2 = 1.0f, y2 = 0.0f;
    Units units = Units::ObjectBoundingBox;
    Transform transform;
    SpreadMethod spread = SpreadMethod::Pad;
    std::vector<GradientStop> stops;
};

struct RadialGradient {
    std::string id;
    float cx = 0.5f, cy = 0.5f, r = 0.5f, fx = 0.5f, fy = 0.5f, fr = 0.0f;
    Units units = Units::ObjectBoundingBox;
    Transform transform;
    SpreadMethod spread = SpreadMethod::Pad;
    std::vector<GradientStop> stops;
};

// A pattern paint server, named by id (the parser never produces one: the
// pre-scan refuses pattern elements; it exists so walkers can name the kind).
struct Pattern {
    std::string id;
};

enum class PaintKind : std::uint8_t { Color, LinearGradient, RadialGradient, Pattern };

struct Paint {
    std::variant<Color, std::shared_ptr<const LinearGradient>, std::shared_ptr<const RadialGradient>,
                 std::shared_ptr<const Pattern>>
        value;

    PaintKind kind() const { return static_cast<PaintKind>(value.index()); }
    // The solid colour; nullptr for the other kinds.
    const Color* color() const { return std::get_if<Color>(&value); }
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

struct Fill {
    Paint paint;
    float opacity = 1.0f;  // fill-opacity times the colour's own alpha, 0..1
    FillRule rule = FillRule::NonZero;
};

enum class LineCap : std::uint8_t { Butt, Round, Square };
// Arcs joins are drawn as miters (their fallback).
enum class LineJoin : std::uint8_t { Miter, MiterClip, Round, Bevel };

struct Stroke {
    Paint paint;
    float opacity = 1.0f;  // stroke-opacity times the colour's own alpha, 0..1
    float width = 1.0f;    // > 0, in the path's own units
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float miter_limit = 4.0f;  // >= 1
    // Dash lengths (an even count of non-negative values with a positive
    // sum) and the offset into them; empty for a solid stroke.
    std::vector<float> dasharray;
    float dashoffset = 0.0f;
};

enum class PaintOrder : std::uint8_t { FillAndStroke, StrokeAndFill };

enum class BlendMode : std::uint8_t {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight, Difference,
    Exclusion, Hue, Saturation, Color, Luminosity,
};

// One entry of a `filter` property: a url() reference (resolved or not:
// filter elements never pass the pre-scan, so a reference is recorded even
// when it names nothing) or a filter function such as blur(2px).
struct Filter {
    enum class Kind : std::uint8_t { Reference, Function } kind = Kind::Reference;
    std::string text;  // the referenced id, or the function's name
};

struct Node;
struct ClipPath;

struct Group {
    std::string id;
    Transform transform;      // its own, relative to the parent group
    Transform abs_transform;  // parent's absolute times its own
    float opacity = 1.0f;     // 0..1
    BlendMode blend_mode = BlendMode::Normal;
    bool isolate = false;
    // Clip paths, masks and filters apply in the group's own coordinates
    // (those of its children).
    std::shared_ptr<const ClipPath> clip_path;
    bool has_mask = false;
    std::string mask_id;  // what the mask property named (never resolved: masks are refused)
    std::vector<Filter> filters;
    std::vector<Node> children;  // document order
};

// The geometry that clips a group. Its nodes' absolute transforms are
// relative to the clip path's own coordinates: the clipped group's absolute
// transform, then `transform`, then a node's absolute transform map them
// into the viewport. Paths here have a black fill whose rule is the
// clip-rule, and no stroke.
struct ClipPath {
    std::string id;
    Transform transform;  // its transform attribute, times the bounding-box map for objectBoundingBox units
    std::shared_ptr<const ClipPath> clip_path;  // a clip-path on the clipPath element itself
    std::unique_ptr<Group> root;  // never null in a parsed tree
};

struct Path {
    std::string id;
    bool visible = true;  // the visibility property
    std::optional<Fill> fill;
    std::optional<Stroke> stroke;
    PaintOrder paint_order = PaintOrder::FillAndStroke;
    // Geometry in the path's own coordinates; shared by the instances of a
    // `use`. Never null and never without a drawing segment in a parsed tree.
    std::shared_ptr<const PathData> data;
    Transform abs_transform;
    // Tight box of the transformed geometry (curve extrema, no stroke), and
    // the same including the expanded stroke; none when not finite.
    std::optional<Rect> abs_bounding_box;
    std::optional<Rect> abs_stroke_bounding_box;
};

// An embedded raster image (the pre-scan refuses them; kept for walkers).
struct Image {
    std::string id;
    bool visible = true;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;  // its viewport, own coordinates
    std::string href;
    Transform abs_transform;
    Rect abs_bounding_box;
};

// A text run (the parser never produces one: text needs font layout and the
// pre-scan refuses it; kept for walkers).
struct Text {
    std::string id;
    Transform abs_transform;
    Rect abs_bounding_box;
};

enum class NodeKind : std::uint8_t { Group, Path, Image, Text };

struct Node {
    std::variant<Group, Path, Image, Text> value;

    NodeKind kind() const { return static_cast<NodeKind>(value.index()); }
    const std::string& id() const;
    const Group* group() const { return std::get_if<Group>(&value); }
    const Path* path() const { return std::get_if<Path>(&value); }
    const Image* image() const { return std::get_if<Image>(&value); }
    const Text* text() const { return std::get_if<Text>(&value); }
    Group* group() { return std::get_if<Group>(&value); }
    Path* path() { return std::get_if<Path>(&value); }
};

// preserveAspectRatio.
enum class Align : std::uint8_t {
    None, XMinYMin, XMidYMin, XMaxYMin, XMinYMid, XMidYMid, XMaxYMid, XMinYMax, XMidYMax, XMaxYMax,
};

struct AspectRatio {
    Align align = Align::XMidYMid;
    bool slice = false;  // meet otherwise

    bool operator==(const AspectRatio&) const = default;
};

struct ViewBox {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

    bool operator==(const ViewBox&) const = default;
};

// The map from a viewBox into a viewport of the given size.
Transform view_box_transform(const ViewBox& box, const AspectRatio& aspect, float width, float height);

class Tree {
public:
    // Builds the id index over the nodes (and its clip paths' nodes are not
    // indexed: they are not painted by themselves).
    Tree(float width, float height, std::unique_ptr<Group> root);
    Tree(Tree&&) noexcept = default;
    Tree& operator=(Tree&&) noexcept = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Viewport size in user units after the root viewBox mapping.
    float width() const { return width_; }
    float height() const { return height_; }
    const Group& root() const { return *root_; }
    // The node with this id (never the root group, whose id is empty);
    // nullptr when there is none or the id is empty.
    const Node* node_by_id(std::string_view id) const;
    // Counts over the whole tree (clip path contents excluded).
    std::size_t node_count() const { return node_count_; }

    // What the root element declared, for reports.
    std::optional<ViewBox> view_box;
    AspectRatio aspect;

private:
    float width_ = 0.0f;
    float height_ = 0.0f;
    std::unique_ptr<Group> root_;
    std::unordered_map<std::string, const Node*> ids_;
    std::size_t node_count_ = 0;
};

}  // namespace qenc::vector::svg
