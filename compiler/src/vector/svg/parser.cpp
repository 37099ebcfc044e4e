/*
 * Turns a parsed XML document into a Tree of groups, paths and images whose styles, units,
 * references and viewports are already resolved. `run` indexes the document first, because ids,
 * style rules and render children must be complete before a style is computed; then it counts what
 * `use` expands to and walks the elements from the root. Each element's style builds on that of
 * its parent on the render path, while a Ctx carries the transform, viewport and depth downwards.
 * Errors are not thrown: the first one is kept in `error_`, and the steps check it before building
 * further. Results that repeated references share are cached per element.
 */
#include "vector/svg/parser.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <deque>
#include <functional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "unicode/text.hpp"
#include "vector/svg/css.hpp"
#include "vector/svg/geometry.hpp"
#include "vector/svg/values.hpp"

namespace qenc::vector::svg {

namespace {

// ---- properties -----------------------------------------------------------

enum class Prop : std::uint8_t {
    // Count must stay last, since it sizes both kPropNames and the bitset in compute_style. A new
    // property needs a row in kPropNames, a case in copy_keyword_value (plus a place in the list
    // there if it is not inherited) and a branch in apply_paint_value or apply_other_value.
    Fill, FillOpacity, FillRule, Stroke, StrokeWidth, StrokeLinecap, StrokeLinejoin, StrokeMiterlimit,
    StrokeDasharray, StrokeDashoffset, StrokeOpacity, Opacity, Color, Display, Visibility, ClipPath, ClipRule, Mask,
    Filter, MixBlendMode, Isolation, PaintOrder, FontSize, Transform, StopColor, StopOpacity, Overflow, Count,
};

// One row for each enumerator before Count. Too many rows do not compile, but a missing one does:
// it leaves a row with an empty name that stands for the first property, so keep the table and the
// enum in step.
constexpr std::array<std::pair<std::string_view, Prop>, static_cast<std::size_t>(Prop::Count)> kPropNames = {{
    {"fill", Prop::Fill}, {"fill-opacity", Prop::FillOpacity}, {"fill-rule", Prop::FillRule},
    {"stroke", Prop::Stroke}, {"stroke-width", Prop::StrokeWidth}, {"stroke-linecap", Prop::StrokeLinecap},
    {"stroke-linejoin", Prop::StrokeLinejoin}, {"stroke-miterlimit", Prop::StrokeMiterlimit},
    {"stroke-dasharray", Prop::StrokeDasharray}, {"stroke-dashoffset", Prop::StrokeDashoffset},
    {"stroke-opacity", Prop::StrokeOpacity}, {"opacity", Prop::Opacity}, {"color", Prop::Color},
    {"display", Prop::Display}, {"visibility", Prop::Visibility}, {"clip-path", Prop::ClipPath},
    {"clip-rule", Prop::ClipRule}, {"mask", Prop::Mask}, {"filter", Prop::Filter},
    {"mix-blend-mode", Prop::MixBlendMode}, {"isolation", Prop::Isolation}, {"paint-order", Prop::PaintOrder},
    {"font-size", Prop::FontSize}, {"transform", Prop::Transform}, {"stop-color", Prop::StopColor},
    {"stop-opacity", Prop::StopOpacity}, {"overflow", Prop::Overflow},
}};

// Exact, case-sensitive match. For an unknown name the result is nothing and candidates() drops
// the declaration, so an unsupported property has no effect and is no error.
std::optional<Prop> prop_of(std::string_view name) {
    for (const auto& [n, p] : kPropNames) {
        if (n == name) return p;
    }
    return std::nullopt;
}

// Priority of one declaration: important, origin (presentation attribute,
// style sheet, style attribute), specificity, order.
using Priority = std::tuple<int, int, std::uint32_t, std::size_t>;

// The value is a view into the document, a style rule or an entry of inline_styles_, so those
// owners must stay in place for as long as the cascade cache is used.
struct Candidate {
    Prop prop;
    std::string_view value;
    Priority priority;
};

// Inherited properties, as computed so far down the render path.
struct Inherited {
    // The defaults here and in Local serve as the initial values: copy_keyword_value reads them
    // for `initial`, and the root element is styled against a default Style. Changing one
    // therefore changes both. The fill starts as a colour and the stroke as none, so an unstyled
    // shape is filled but not stroked.
    PaintValue fill{PaintValue::Kind::Color, ColorValue{}, {}, {}, {}};
    float fill_opacity = 1.0f;
    FillRule fill_rule = FillRule::NonZero;
    PaintValue stroke;  // none
    // May still be a percentage. It is inherited as such and resolved in make_path against the
    // viewport of the shape that uses it, so the same inherited 10% can give different widths in
    // different nested svg elements.
    Length stroke_width{1.0, LengthUnit::None};
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float miter_limit = 4.0f;
    std::vector<Length> dasharray;  // empty: solid
    Length dashoffset{0.0, LengthUnit::None};
    float stroke_opacity = 1.0f;
    ColorValue color;  // black
    bool visible = true;
    FillRule clip_rule = FillRule::NonZero;
    // In pixels; em and ex lengths of the same element are multiplied by it, so it must be settled
    // before they are read.
    double font_size = 16.0;
    PaintOrder paint_order = PaintOrder::FillAndStroke;
};

// Properties that are not inherited.
struct Local {
    // compute_style gives each element a fresh Local, so these values reach a child only when the
    // child asks with `inherit`.
    float opacity = 1.0f;
    // An empty id still makes needs_group answer true, so the element gets a group of its own,
    // while attach_clip treats it as no clip at all.
    std::optional<std::string> clip_ref;  // a url() id; empty when not local
    bool has_mask = false;
    std::string mask_id;
    std::vector<Filter> filters;
    BlendMode blend = BlendMode::Normal;
    bool isolate = false;
    bool display_none = false;
    Transform transform;
    // Read by convert_nested_svg alone, where a value that is not set counts as hidden and the
    // nested viewport clips its content.
    std::optional<bool> overflow_visible;  // not set: the element's default
    ColorValue stop_color;
    float stop_opacity = 1.0f;
};

struct Style {
    Inherited in;
    Local local;
};

// The size that percentages refer to, in user units. Where an element has a viewBox this is the
// viewBox's size and not the size it is shown at.
struct Viewport {
    double width = 100.0, height = 100.0;
};

enum class Axis : std::uint8_t { X, Y, Other };

// Converts to user units at 96 per inch: 72pt gives 72 * 4 / 3 = 96, and 25.4mm gives 96 too. A
// percentage on Axis::Other is taken of the viewport's diagonal divided by the square root of two:
// for 300 by 400, 10% is 0.1 * sqrt((90000 + 160000) / 2), about 35.4.
double resolve(const Length& l, Axis axis, const Viewport& vp, double font_size) {
    switch (l.unit) {
        case LengthUnit::None:
        case LengthUnit::Px: return l.value;
        case LengthUnit::Pt: return l.value * 4.0 / 3.0;
        case LengthUnit::Pc: return l.value * 16.0;
        case LengthUnit::Mm: return l.value * 96.0 / 25.4;
        case LengthUnit::Cm: return l.value * 96.0 / 2.54;
        case LengthUnit::In: return l.value * 96.0;
        case LengthUnit::Em: return l.value * font_size;
        case LengthUnit::Ex: return l.value * font_size / 2.0;
        case LengthUnit::Percent:
            switch (axis) {
                case Axis::X: return l.value / 100.0 * vp.width;
                case Axis::Y: return l.value / 100.0 * vp.height;
                case Axis::Other:
                    return l.value / 100.0 *
                           std::sqrt((vp.width * vp.width + vp.height * vp.height) / 2.0);
            }
    }
    return l.value;
}

// Font-relative units become pixels where they are declared; percentages
// stay, to be resolved against the viewport where they are used.
Length absolute_font_units(Length l, double font_size) {
    // Needed because lengths are inherited as values: with a font size of 20, a stroke width of
    // 0.5em is stored as 10px, and a child with a font size of 40 still gets 10px and not 20.
    if (l.unit == LengthUnit::Em) return Length{l.value * font_size, LengthUnit::Px};
    if (l.unit == LengthUnit::Ex) return Length{l.value * font_size / 2.0, LengthUnit::Px};
    return l;
}

// Accepts a number or a percentage with nothing after it, so "50%" gives 0.5 while "50 %" is
// refused. Values out of range are clamped and not refused: 1.7 becomes 1.
std::optional<float> parse_opacity(std::string_view v) {
    v = trim_xml_space(v);
    std::size_t pos = 0;
    auto n = parse_number_at(v, pos);
    if (!n) return std::nullopt;
    double value = *n;
    if (pos < v.size() && v[pos] == '%') {
        value /= 100.0;
        ++pos;
    }
    if (pos != v.size() || !std::isfinite(value)) return std::nullopt;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

std::optional<FillRule> parse_fill_rule(std::string_view v) {
    v = trim_xml_space(v);
    if (v == "nonzero") return FillRule::NonZero;
    if (v == "evenodd") return FillRule::EvenOdd;
    return std::nullopt;
}

// Names match regardless of case, unlike the fill rule and the stroke keywords. An unknown mode
// gives nothing, and a declaration of lower priority may then apply.
std::optional<BlendMode> parse_blend(std::string_view v) {
    static constexpr std::array<std::pair<std::string_view, BlendMode>, 16> kModes = {{
        {"normal", BlendMode::Normal}, {"multiply", BlendMode::Multiply}, {"screen", BlendMode::Screen},
        {"overlay", BlendMode::Overlay}, {"darken", BlendMode::Darken}, {"lighten", BlendMode::Lighten},
        {"color-dodge", BlendMode::ColorDodge}, {"color-burn", BlendMode::ColorBurn},
        {"hard-light", BlendMode::HardLight}, {"soft-light", BlendMode::SoftLight},
        {"difference", BlendMode::Difference}, {"exclusion", BlendMode::Exclusion}, {"hue", BlendMode::Hue},
        {"saturation", BlendMode::Saturation}, {"color", BlendMode::Color}, {"luminosity", BlendMode::Luminosity},
    }};
    v = trim_xml_space(v);
    for (const auto& [name, mode] : kModes) {
        if (iequals(name, v)) return mode;
    }
    return std::nullopt;
}

// An empty list and nothing mean different things: "none" gives an empty list, which switches
// filters off, while nothing marks the value as invalid so that the cascade moves on. Of a
// function just the name is kept. For example "blur(2px) url(#a)" gives a Function named blur
// followed by a Reference.
std::optional<std::vector<Filter>> parse_filters(std::string_view v) {
    v = trim_xml_space(v);
    std::vector<Filter> out;
    if (iequals(v, "none")) return out;
    std::size_t pos = 0;
    while (pos < v.size()) {
        while (pos < v.size() && (is_xml_space(v[pos]) || v[pos] == ',')) ++pos;
        if (pos >= v.size()) break;
        // The loop goes straight on after a url, so it relies on parse_url_at moving `pos` past
        // what it read.
        if (auto url = parse_url_at(v, pos)) {
            out.push_back(Filter{Filter::Kind::Reference, std::move(*url)});
            continue;
        }
        std::size_t end = pos;
        while (end < v.size() && v[end] != '(' && !is_xml_space(v[end])) ++end;
        // A word without an opening parenthesis right after it, or an opening one without a name,
        // makes the whole value invalid; the entries read so far are dropped with it.
        if (end >= v.size() || v[end] != '(' || end == pos) return std::nullopt;
        const std::size_t close = v.find(')', end);
        if (close == std::string_view::npos) return std::nullopt;
        out.push_back(Filter{Filter::Kind::Function, std::string(v.substr(pos, end - pos))});
        pos = close + 1;
    }
    // Reached with an empty list when the value holds nothing but spaces and commas; that is
    // invalid and not the same as "none".
    if (out.empty()) return std::nullopt;
    return out;
}

// Notes at which word index fill and stroke appear, then compares the two. "stroke" alone gives
// stroke_at 0 and fill_at -1, hence StrokeAndFill; "fill stroke" gives 0 and 1, hence
// FillAndStroke. The place of markers does not change the result.
std::optional<PaintOrder> parse_paint_order(std::string_view v) {
    v = trim_xml_space(v);
    if (v == "normal") return PaintOrder::FillAndStroke;
    std::size_t pos = 0;
    int fill_at = -1, stroke_at = -1, index = 0;
    while (pos < v.size()) {
        while (pos < v.size() && is_xml_space(v[pos])) ++pos;
        std::size_t end = pos;
        while (end < v.size() && !is_xml_space(v[end])) ++end;
        const std::string_view word = v.substr(pos, end - pos);
        pos = end;
        if (word.empty()) break;
        // A second "fill" or "stroke" fails its own test because the index is already set, falls
        // through to the last branch and makes the value invalid.
        if (word == "fill" && fill_at < 0) fill_at = index;
        else if (word == "stroke" && stroke_at < 0) stroke_at = index;
        else if (word != "markers") return std::nullopt;
        ++index;
    }
    // No word was read, so the value was empty: invalid, not the default order.
    if (index == 0) return std::nullopt;
    // Omitted keywords follow in their default order (fill, stroke, markers).
    if (stroke_at >= 0 && (fill_at < 0 || stroke_at < fill_at)) return PaintOrder::StrokeAndFill;
    return PaintOrder::FillAndStroke;
}

// Relative sizes refer to the parent's font size, not the element's own, which is what is being
// computed here. With a parent of 20, "1.5em" gives 30, "150%" gives 30 and "larger" gives 24.
// Negative sizes are refused.
std::optional<double> parse_font_size(std::string_view v, double parent) {
    v = trim_xml_space(v);
    static constexpr std::array<std::pair<std::string_view, double>, 7> kSizes = {{
        {"xx-small", 9.0}, {"x-small", 10.0}, {"small", 13.0}, {"medium", 16.0}, {"large", 18.0},
        {"x-large", 24.0}, {"xx-large", 32.0},
    }};
    for (const auto& [name, size] : kSizes) {
        if (v == name) return size;
    }
    if (v == "larger") return parent * 1.2;
    if (v == "smaller") return parent / 1.2;
    const auto l = parse_length(v);
    if (!l || l->value < 0.0) return std::nullopt;
    if (l->unit == LengthUnit::Percent) return parent * l->value / 100.0;
    if (l->unit == LengthUnit::Em) return parent * l->value;
    if (l->unit == LengthUnit::Ex) return parent * l->value / 2.0;
    // The relative units were dealt with above, so the axis and the default viewport passed here
    // have no influence on the result.
    return resolve(*l, Axis::Other, Viewport{}, parent);
}

bool is_shape(std::string_view name) {
    return name == "path" || name == "rect" || name == "circle" || name == "ellipse" || name == "line" ||
           name == "polyline" || name == "polygon";
}

// Decides what index_document lists as render children and what a `use` may show. Definitions such
// as clipPath and gradients are absent and so are reached by reference alone. Text is listed on
// purpose of its effect: it has to get to convert_element, which refuses it, instead of vanishing
// silently.
bool is_renderable(std::string_view name) {
    return name == "g" || name == "svg" || name == "use" || name == "image" || name == "text" || name == "a" ||
           is_shape(name);
}

// Runs from the top left corner along the top edge, then round and closed. The far edges are added
// in double precision and rounded once, after the addition.
PathData rect_path(double x, double y, double w, double h) {
    const auto f = [](double v) { return static_cast<float>(v); };
    return {OutlineSegment::move_to(f(x), f(y)), OutlineSegment::line_to(f(x + w), f(y)),
            OutlineSegment::line_to(f(x + w), f(y + h)), OutlineSegment::line_to(f(x), f(y + h)),
            OutlineSegment::close()};
}

// A path made of moves alone counts as empty: shape_geometry then gives null and no node is built
// for it.
bool has_drawing_segment(const PathData& data) {
    return std::any_of(data.begin(), data.end(), [](const OutlineSegment& s) { return s.kind != SegmentKind::Move; });
}

// A paint server as resolved for one reference.
struct Server {
    // Invalid and Empty both lack a paint but act differently in resolve_paint: Invalid means the
    // reference did not lead to a paint server, so the fallback written after the url applies;
    // Empty means it did, but the server paints nothing, and the fallback is not used.
    enum class Kind : std::uint8_t { Invalid, Empty, Solid, Linear, Radial, Pattern } kind = Kind::Invalid;
    Color solid;
    float solid_opacity = 1.0f;
    // Tells resolve_paint whether the shape must have a box with an area before the gradient can
    // be used.
    Units units = Units::ObjectBoundingBox;
    std::shared_ptr<const LinearGradient> linear;
    std::shared_ptr<const RadialGradient> radial;
    std::shared_ptr<const Pattern> pattern;
};

// What changes on the way down the render path, apart from style. It is copied for each container,
// so a change made for the children cannot leak to the siblings. `abs` maps the coordinates of the
// current container to those of the tree, or of the clip path while in clip_mode.
struct Ctx {
    Transform abs;
    Viewport vp;
    bool instance = false;   // inside a `use` expansion: ids are cleared
    bool clip_mode = false;  // inside a clipPath
    std::size_t depth = 0;
};

// ---- the converter ------------------------------------------------------------

class Converter {
public:
    // Keeps a reference, and the id table and cascade hold views into the document's strings, so
    // the document must outlive the converter.
    explicit Converter(const xml::Document& doc) : doc_(doc) {}

    // Meant for one call per Converter: index_document appends to render_children_ and rules_, and
    // the node and segment counters are not set back.
    std::expected<Tree, ParseError> run();

private:
    // Document preparation.
    void index_document();
    const std::vector<Candidate>& candidates(std::uint32_t e);
    Style compute_style(std::uint32_t e, const Style& parent, const Viewport& vp);
    bool apply(Prop prop, std::string_view value, Style& s, const Style& parent);
    std::optional<bool> apply_paint_value(Prop prop, std::string_view v, Style& s);
    bool apply_other_value(Prop prop, std::string_view v, Style& s, const Style& parent);
    const Style& dom_style(std::uint32_t e);

    // Conversion.
    void convert_children(std::uint32_t parent, Group& out, const Ctx& ctx, const Style& style);
    void convert_element(std::uint32_t e, Group& out, const Ctx& ctx, const Style& parent);
    void convert_group(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx);
    void convert_nested_svg(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx);
    void convert_use(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx);
    void convert_shape(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx);
    void convert_image(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx);

    Group make_group(std::uint32_t e, const Style& st, const Ctx& ctx, const Transform& own) const;
    bool needs_group(const Style& st) const;
    // Resolves the group's clip-path; false when it clips everything away.
    bool attach_clip(Group& g, const Style& st, const Ctx& ctx);
    std::optional<std::shared_ptr<const ClipPath>> clip_path_for(std::uint32_t clip, const Group* clipped,
                                                                  const Ctx& ctx, bool& clips_all);
    std::shared_ptr<const ClipPath> rect_clip(double x, double y, double w, double h);

    std::shared_ptr<const PathData> shape_geometry(std::uint32_t e, const Style& st, const Viewport& vp);
    std::optional<Node> make_path(std::uint32_t e, const Style& st, std::shared_ptr<const PathData> data,
                                  const Transform& abs, std::string id, const Ctx& ctx);
    // `bbox` gives the shape's own bounding box; it is asked for only by
    // gradients in object bounding box units.
    std::optional<Paint> resolve_paint(const PaintValue& pv, const Style& st,
                                       const std::function<std::optional<Rect>()>& bbox, float& opacity);
    Server paint_server(std::string_view id);
    Server resolve_gradient(std::uint32_t e);

    std::string node_id(std::uint32_t e, const Ctx& ctx) const;
    std::optional<std::uint32_t> element_by_id(std::string_view id) const;
    std::optional<std::uint32_t> href_target(std::uint32_t e) const;
    // A length attribute as written: nothing when absent, empty or "auto".
    // A value that is no length, or whose number is not finite in single
    // precision (nan, 1e999), fails the conversion naming the attribute.
    std::optional<Length> length_value(std::uint32_t e, std::string_view name);
    // The attribute resolved, or `fallback` when it has no value; a length
    // that resolves to no finite value fails as above.
    double length_attr(std::uint32_t e, std::string_view name, Axis axis, const Viewport& vp, double font_size,
                       double fallback);
    // A resolved length of attribute `name`, checked to be finite in single
    // precision; `fallback` after failing otherwise.
    double finite_length(std::uint32_t e, std::string_view name, double resolved, double fallback);
    // The element's viewBox: nothing when absent or not positive in size; one
    // that is not four finite numbers fails the conversion.
    std::optional<ViewBox> view_box_attr(std::uint32_t e);
    // Fails with "SVG <name> at line L column C: " and `problem`.
    void fail_at(std::uint32_t e, std::string_view problem);
    // Fails unless every coordinate of `data`, read from attribute `name`, is finite.
    bool check_coordinates(std::uint32_t e, std::string_view name, const PathData& data);
    bool count_node();
    // Renderable element instances that converting `e` (svg_element_ and
    // renderable) visits, `use` references expanded; counting stops soon
    // after kMaxNodes. A result that a reference back into the elements
    // being counted cut short sets `cut` and is not kept.
    std::size_t expansion(std::uint32_t e, std::size_t depth, bool& cut);
    std::span<const std::uint32_t> render_children(std::uint32_t e) const {
        return std::span<const std::uint32_t>(render_children_).subspan(
            render_child_start_[e], render_child_start_[e + 1] - render_child_start_[e]);
    }
    // Keeps the first error, as later ones may merely follow from it. It does not stop the caller,
    // which goes on with a fallback value until it next looks at `error_`.
    void fail(std::string message) {
        if (!error_) error_ = ParseError{std::move(message)};
    }

    const xml::Document& doc_;
    std::vector<bool> svg_element_;  // an element of the drawing (SVG or no namespace, outside foreign content)
    // Per element, its children that are renderable elements of the drawing
    // (render_children_ from render_child_start_[e] to [e + 1]).
    std::vector<std::uint32_t> render_child_start_;
    std::vector<std::uint32_t> render_children_;
    std::unordered_map<std::uint32_t, std::size_t> expansions_;  // expansion() results not cut short
    std::vector<bool> expanding_;                                // elements whose expansion is being counted
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<css::Rule> rules_;
    std::deque<std::vector<css::Declaration>> inline_styles_;  // owns the style attributes' values
    // Candidates per element, sorted best first. They depend on the element alone and not on the
    // parent, so all `use` instances of an element share them even where their computed styles
    // differ.
    std::unordered_map<std::uint32_t, std::vector<Candidate>> cascade_;
    // Styles by position in the document, for elements reached by reference such as clip paths and
    // gradient stops. Rendered elements do not use this map, because under a `use` their parent on
    // the render path is another one.
    std::unordered_map<std::uint32_t, Style> dom_styles_;
    std::unordered_map<std::uint32_t, Server> servers_;
    // Holds null for an element that was read and has nothing to draw, so that it is not read
    // again either.
    std::unordered_map<std::uint32_t, std::shared_ptr<const PathData>> path_data_;
    // Holds the root, groups, nested svg elements and `use` elements being converted, pushed and
    // popped around their children. convert_use searches it to break reference cycles.
    std::vector<std::uint32_t> active_;        // elements on the current render path
    std::vector<std::uint32_t> active_clips_;  // clipPath elements being converted
    // The width and height that a use gives the svg element it shows.
    std::optional<std::pair<std::optional<Length>, std::optional<Length>>> use_size_;
    Viewport root_vp_;
    css::MatchBudget budget_{kMaxStyleMatchSteps};
    std::size_t nodes_ = 0;
    // Counts the segments of each path node, also where several nodes share the same PathData,
    // since bounds are worked out for every node.
    std::uint64_t segments_ = 0;
    std::optional<ParseError> error_;
    // A value that apply() refuses outright, reported for the element.
    std::optional<std::string> style_problem_;
};

// Works in three passes: mark the elements that belong to the drawing, list the renderable
// children of each, then collect ids and style sheets in document order. The later passes rely on
// the marks of the first, and candidates() relies on rules_ being complete, because it caches what
// it finds.
void Converter::index_document() {
    svg_element_.assign(doc_.size(), false);
    // Elements of other namespaces and metadata hide their whole subtree.
    std::vector<std::uint32_t> stack{doc_.root()};
    while (!stack.empty()) {
        const std::uint32_t e = stack.back();
        stack.pop_back();
        const xml::Node& n = doc_.node(e);
        if (!n.is_element()) continue;
        // Going on without pushing the children is what hides the subtree: its elements keep the
        // false they were assigned at the start.
        if (!(n.ns.empty() || n.ns == xml::kSvgNamespace) || n.local == "metadata") continue;
        svg_element_[e] = true;
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
    }
    // Conversion walks only these, so children that never render (text,
    // descriptions, definitions) cost nothing per `use` instance.
    render_child_start_.assign(doc_.size() + 1, 0);
    // The children of all elements sit in one array, with a start index per element and one extra
    // entry at the end. If element 0 has the renderable children 1 and 2, and these have none, the
    // array is 1, 2 and the starts are 0, 2, 2, 2; equal neighbours mean an empty range. Elements
    // outside the drawing get a start as well, or the ranges would not line up.
    for (std::uint32_t e = 0; e < doc_.size(); ++e) {
        render_child_start_[e] = static_cast<std::uint32_t>(render_children_.size());
        if (!svg_element_[e]) continue;
        for (const std::uint32_t child : doc_.node(e).children) {
            if (svg_element_[child] && is_renderable(doc_.node(child).local)) render_children_.push_back(child);
        }
    }
    render_child_start_[doc_.size()] = static_cast<std::uint32_t>(render_children_.size());
    // Ids in document order; the first wins.
    stack.assign(1, doc_.root());
    std::size_t order = 0;
    while (!stack.empty()) {
        const std::uint32_t e = stack.back();
        stack.pop_back();
        if (!svg_element_[e]) continue;
        const xml::Node& n = doc_.node(e);
        // try_emplace leaves an existing entry alone, which is how the first element with an id
        // wins.
        if (const auto id = doc_.attr(e, "id"); id && !id->empty()) ids_.try_emplace(*id, e);
        if (n.local == "style") {
            const auto type = doc_.attr(e, "type");
            if (!type || type->empty() || *type == "text/css") {
                // The same `order` variable goes to every sheet, so that rules of a later style
                // element can rank behind those of an earlier one in document order.
                css::parse_style_sheet(doc_.text_content(e), rules_, order);
            }
        }
        // Pushed in reverse so that the first child is popped first; both the ids and the order of
        // the style rules depend on this.
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
            if (doc_.node(*it).is_element()) stack.push_back(*it);
        }
    }
}

// Collects the declarations for the known properties of one element from its attributes, the
// matching rules and its style attribute, and sorts them by falling priority. compute_style then
// takes the first usable value of each property. The returned reference stays valid when more
// entries are added, as unordered_map does not move its elements.
const std::vector<Candidate>& Converter::candidates(std::uint32_t e) {
    if (const auto it = cascade_.find(e); it != cascade_.end()) return it->second;
    std::vector<Candidate> out;
    for (const xml::Attribute& a : doc_.node(e).attributes) {
        // Attributes with a namespace are not presentation attributes, so a prefixed "fill" is
        // passed over.
        if (!a.ns.empty()) continue;
        if (const auto p = prop_of(a.local)) out.push_back(Candidate{*p, a.value, Priority{0, 0, 0, 0}});
    }
    for (const css::Rule& rule : rules_) {
        if (!css::matches(rule.selector, doc_, e, budget_)) continue;
        for (const css::Declaration& d : rule.declarations) {
            if (const auto p = prop_of(d.name)) {
                // Importance comes before origin in the tuple, so an important rule (1, 1, ...)
                // beats an ordinary style attribute (0, 2, ...), while an ordinary rule (0, 1,
                // ...) loses to it.
                const Priority priority{d.important ? 1 : 0, 1, rule.selector.specificity, rule.order};
                out.push_back(Candidate{*p, d.value, priority});
            }
        }
    }
    // The budget is shared by the whole conversion, not renewed per element, so many elements and
    // many rules together can use it up.
    if (budget_.exhausted()) fail("SVG style sheets are too complex to apply");
    if (const auto style = doc_.attr(e, "style")) {
        // Stored first, and views are taken from the stored copy. Taken from a temporary, the
        // candidate values would dangle as soon as this block ends.
        inline_styles_.push_back(css::parse_declarations(*style));
        std::size_t k = 0;
        for (const css::Declaration& d : inline_styles_.back()) {
            if (const auto p = prop_of(d.name)) {
                // The counter grows with each known declaration, so the later of two equal
                // properties in a style attribute has the higher priority: in "fill:red;fill:blue"
                // blue is tried first.
                out.push_back(Candidate{*p, d.value, Priority{d.important ? 1 : 0, 2, 0, k++}});
            }
        }
    }
    // Greatest priority first. The stable sort keeps candidates of equal priority in the order in
    // which they were collected.
    std::stable_sort(out.begin(), out.end(),
                     [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
    return cascade_.emplace(e, std::move(out)).first->second;
}

namespace {

// "inherit", "initial" or "unset": the parent's value or the initial one.
void copy_keyword_value(Prop prop, std::string_view v, Style& s, const Style& parent) {
    // Picks one source for both halves of the style, the parent or a set of default values, and
    // copies the single property from it. No value is parsed here, so this cannot fail.
    Inherited& in = s.in;
    Local& lo = s.local;
    const Inherited din{};
    const Local dlo{};
    const bool inherit = v == "inherit";
    const bool unset = v == "unset";
    // Lists the properties that are not inherited, which matters for `unset` alone: "unset" on
    // fill takes the parent's fill, while "unset" on opacity goes back to 1. A new property that
    // is not inherited has to be added here.
    const bool inherited_prop = prop != Prop::Opacity && prop != Prop::Display && prop != Prop::ClipPath &&
                                prop != Prop::Mask && prop != Prop::Filter && prop != Prop::MixBlendMode &&
                                prop != Prop::Isolation && prop != Prop::Transform && prop != Prop::StopColor &&
                                prop != Prop::StopOpacity && prop != Prop::Overflow;
    const bool from_parent = inherit || (unset && inherited_prop);
    const Inherited& si = from_parent ? parent.in : din;
    const Local& sl = from_parent ? parent.local : dlo;
    switch (prop) {
        case Prop::Fill: in.fill = si.fill; break;
        case Prop::FillOpacity: in.fill_opacity = si.fill_opacity; break;
        case Prop::FillRule: in.fill_rule = si.fill_rule; break;
        case Prop::Stroke: in.stroke = si.stroke; break;
        case Prop::StrokeWidth: in.stroke_width = si.stroke_width; break;
        case Prop::StrokeLinecap: in.cap = si.cap; break;
        case Prop::StrokeLinejoin: in.join = si.join; break;
        case Prop::StrokeMiterlimit: in.miter_limit = si.miter_limit; break;
        case Prop::StrokeDasharray: in.dasharray = si.dasharray; break;
        case Prop::StrokeDashoffset: in.dashoffset = si.dashoffset; break;
        case Prop::StrokeOpacity: in.stroke_opacity = si.stroke_opacity; break;
        case Prop::Color: in.color = si.color; break;
        case Prop::Visibility: in.visible = si.visible; break;
        case Prop::ClipRule: in.clip_rule = si.clip_rule; break;
        case Prop::FontSize: in.font_size = si.font_size; break;
        case Prop::PaintOrder: in.paint_order = si.paint_order; break;
        case Prop::Opacity: lo.opacity = sl.opacity; break;
        case Prop::Display: lo.display_none = sl.display_none; break;
        case Prop::ClipPath: lo.clip_ref = sl.clip_ref; break;
        case Prop::Mask:
            lo.has_mask = sl.has_mask;
            lo.mask_id = sl.mask_id;
            break;
        case Prop::Filter: lo.filters = sl.filters; break;
        case Prop::MixBlendMode: lo.blend = sl.blend; break;
        case Prop::Isolation: lo.isolate = sl.isolate; break;
        case Prop::Transform: lo.transform = sl.transform; break;
        case Prop::StopColor: lo.stop_color = sl.stop_color; break;
        case Prop::StopOpacity: lo.stop_opacity = sl.stop_opacity; break;
        case Prop::Overflow: lo.overflow_visible = sl.overflow_visible; break;
        case Prop::Count: break;
    }
}

}  // namespace

// Sets one property in `s`. False means that the value is not usable and `s` is unchanged, so
// compute_style can try the next candidate. `s` has to hold the inherited values already, and for
// em lengths and currentColor also the element's own font size and colour.
bool Converter::apply(Prop prop, std::string_view raw, Style& s, const Style& parent) {
    const std::string_view v = trim_xml_space(raw);
    // Keyword values first: from the parent, or back to the initial value.
    if (v == "inherit" || v == "initial" || v == "unset") {
        copy_keyword_value(prop, v, s, parent);
        return true;
    }
    // Nothing means that the property is not handled there; false means that it is and the value
    // was refused. Only the first may go on to apply_other_value.
    if (const auto taken = apply_paint_value(prop, v, s)) return *taken;
    return apply_other_value(prop, v, s, parent);
}

// Fill, stroke and opacity values: whether `v` was taken, or nothing for
// another property.
std::optional<bool> Converter::apply_paint_value(Prop prop, std::string_view v, Style& s) {
    Inherited& in = s.in;
    Local& lo = s.local;
    switch (prop) {
        case Prop::Fill:
        case Prop::Stroke: {
            auto paint = parse_paint(v);
            if (!paint) return false;
            (prop == Prop::Fill ? in.fill : in.stroke) = std::move(*paint);
            return true;
        }
        case Prop::FillOpacity:
        case Prop::StrokeOpacity:
        case Prop::Opacity:
        case Prop::StopOpacity: {
            // One parser serves all four opacities; the fill, stroke and overall opacity stay
            // separate here, and the first two are combined with the colour's own alpha in
            // resolve_paint.
            const auto o = parse_opacity(v);
            if (!o) return false;
            if (prop == Prop::FillOpacity) in.fill_opacity = *o;
            else if (prop == Prop::StrokeOpacity) in.stroke_opacity = *o;
            else if (prop == Prop::Opacity) lo.opacity = *o;
            else lo.stop_opacity = *o;
            return true;
        }
        case Prop::FillRule:
        case Prop::ClipRule: {
            const auto r = parse_fill_rule(v);
            if (!r) return false;
            (prop == Prop::FillRule ? in.fill_rule : in.clip_rule) = *r;
            return true;
        }
        case Prop::StrokeWidth:
        case Prop::StrokeDashoffset: {
            const auto l = parse_length(v);
            // A negative width is refused, so a declaration of lower priority can apply. A width
            // of zero is accepted and later yields no stroke. A negative dash offset is accepted
            // as well.
            if (!l || !std::isfinite(l->value)) return false;
            if (prop == Prop::StrokeWidth && l->value < 0.0) return false;
            (prop == Prop::StrokeWidth ? in.stroke_width : in.dashoffset) = absolute_font_units(*l, in.font_size);
            return true;
        }
        case Prop::StrokeLinecap:
            if (v == "butt") in.cap = LineCap::Butt;
            else if (v == "round") in.cap = LineCap::Round;
            else if (v == "square") in.cap = LineCap::Square;
            else return false;
            return true;
        case Prop::StrokeLinejoin:
            // "arcs" is drawn as a plain miter join.
            if (v == "miter" || v == "arcs") in.join = LineJoin::Miter;
            else if (v == "miter-clip") in.join = LineJoin::MiterClip;
            else if (v == "round") in.join = LineJoin::Round;
            else if (v == "bevel") in.join = LineJoin::Bevel;
            else return false;
            return true;
        case Prop::StrokeMiterlimit: {
            const auto n = parse_number(v);
            // Written as a negated comparison so that a value that is not a number is refused
            // together with those below 1.
            if (!n || !(*n >= 1.0) || !std::isfinite(*n)) return false;
            in.miter_limit = static_cast<float>(*n);
            return true;
        }
        case Prop::StrokeDasharray: {
            if (v == "none") {
                in.dasharray.clear();
                return true;
            }
            auto list = parse_length_list(v);
            if (!list || list->empty()) return false;
            // Font units are fixed now while percentages stay. Whether the dashes can be used is
            // decided in make_path, once they are resolved.
            for (Length& l : *list) l = absolute_font_units(l, in.font_size);
            in.dasharray = std::move(*list);
            return true;
        }
        default: return std::nullopt;
    }
}

bool Converter::apply_other_value(Prop prop, std::string_view v, Style& s, const Style& parent) {
    Inherited& in = s.in;
    Local& lo = s.local;
    const Inherited& pin = parent.in;
    switch (prop) {
        case Prop::Color: {
            // On the colour property itself currentColor cannot mean the element's own colour, so
            // it stands for the inherited one.
            if (iequals(v, "currentColor")) {
                in.color = pin.color;
                return true;
            }
            const auto c = parse_color(v);
            if (!c) return false;
            in.color = *c;
            return true;
        }
        // Whatever is not "none" counts as shown. No value is refused, so the candidate of highest
        // priority decides.
        case Prop::Display: lo.display_none = v == "none"; return true;
        case Prop::Visibility:
            if (v == "visible") in.visible = true;
            else if (v == "hidden" || v == "collapse") in.visible = false;
            else return false;
            return true;
        case Prop::ClipPath: {
            if (v == "none") {
                lo.clip_ref.reset();
                return true;
            }
            auto url = parse_url(v);
            if (!url) return false;
            lo.clip_ref = std::move(*url);
            return true;
        }
        case Prop::Mask:
            if (v == "none") {
                lo.has_mask = false;
                lo.mask_id.clear();
                return true;
            }
            // Set even when the value is no usable url. The mask is then recorded with an empty
            // id, and the element still gets a group of its own.
            lo.has_mask = true;
            lo.mask_id = parse_url(v).value_or(std::string());
            return true;
        case Prop::Filter: {
            auto filters = parse_filters(v);
            if (!filters) return false;
            lo.filters = std::move(*filters);
            return true;
        }
        case Prop::MixBlendMode: {
            const auto b = parse_blend(v);
            if (!b) return false;
            lo.blend = *b;
            return true;
        }
        case Prop::Isolation:
            if (v == "isolate") lo.isolate = true;
            else if (v == "auto") lo.isolate = false;
            else return false;
            return true;
        case Prop::PaintOrder: {
            const auto o = parse_paint_order(v);
            if (!o) return false;
            in.paint_order = *o;
            return true;
        }
        case Prop::FontSize: {
            // Takes the parent's size from `parent`, not from `in`, so the result does not depend
            // on whether `in` was changed before.
            const auto f = parse_font_size(v, pin.font_size);
            if (!f || !std::isfinite(*f)) return false;
            in.font_size = *f;
            return true;
        }
        case Prop::Transform: {
            if (v == "none") {
                lo.transform = Transform{};
                return true;
            }
            // A list that cannot be read is ignored like other invalid values, which lets a
            // candidate of lower priority apply.
            const auto t = parse_transform_list(v);
            if (!t) return false;
            if (!t->is_finite()) {
                // Read but beyond single precision: refused, not ignored.
                style_problem_ = fmt::format("transform {} is not finite", text::quoted(v));
                return false;
            }
            lo.transform = *t;
            return true;
        }
        case Prop::StopColor: {
            // Replaced by the colour at once, which works because compute_style settles the colour
            // first. For fill and stroke currentColor is kept as a kind and looked up in
            // resolve_paint.
            if (iequals(v, "currentColor")) {
                lo.stop_color = in.color;
                return true;
            }
            const auto c = parse_color(v);
            if (!c) return false;
            lo.stop_color = *c;
            return true;
        }
        case Prop::Overflow:
            if (v == "visible" || v == "auto") lo.overflow_visible = true;
            else if (v == "hidden" || v == "scroll") lo.overflow_visible = false;
            else return false;
            return true;
        // apply() does not get here for these, because apply_paint_value answers each of them with
        // true or false. Count is not a property that prop_of can return.
        case Prop::Fill:
        case Prop::Stroke:
        case Prop::FillOpacity:
        case Prop::StrokeOpacity:
        case Prop::Opacity:
        case Prop::StopOpacity:
        case Prop::FillRule:
        case Prop::ClipRule:
        case Prop::StrokeWidth:
        case Prop::StrokeDashoffset:
        case Prop::StrokeLinecap:
        case Prop::StrokeLinejoin:
        case Prop::StrokeMiterlimit:
        case Prop::StrokeDasharray:
        case Prop::Count: return false;
    }
    return false;
}

// Starts from the parent's inherited half and a default local half, then applies the candidates.
// As they come best first, the first value that apply() takes settles its property, and a refused
// one lets the next try. With an unreadable fill in the style attribute and a fill of "red" as an
// attribute, the result is red.
Style Converter::compute_style(std::uint32_t e, const Style& parent, const Viewport&) {
    Style s;
    s.in = parent.in;
    const std::vector<Candidate>& cands = candidates(e);
    std::bitset<static_cast<std::size_t>(Prop::Count)> done;
    // Font size first: em units of the other properties depend on it. Then
    // the colour, which currentColor in the others refers to.
    for (const Prop first : {Prop::FontSize, Prop::Color}) {
        for (const Candidate& c : cands) {
            if (c.prop == first && apply(c.prop, c.value, s, parent)) {
                done.set(static_cast<std::size_t>(first));
                break;
            }
        }
    }
    for (const Candidate& c : cands) {
        const auto index = static_cast<std::size_t>(c.prop);
        // Skips the weaker candidates without reading them, so a transform that is not finite does
        // no harm when a stronger, valid one has been taken.
        if (done.test(index)) continue;
        if (apply(c.prop, c.value, s, parent)) done.set(index);
    }
    // apply() has no element at hand, so it leaves the message here to be reported with a
    // position. It is cleared afterwards so that it is not blamed on the next element.
    if (style_problem_) {
        fail_at(e, *style_problem_);
        style_problem_.reset();
    }
    return s;
}

// Builds the style along the real ancestors, from the root down to `e`, and caches each step, so
// siblings share the work. Pointers into dom_styles_ stay valid while entries are added, because
// unordered_map does not move its elements.
const Style& Converter::dom_style(std::uint32_t e) {
    if (const auto it = dom_styles_.find(e); it != dom_styles_.end()) return it->second;
    std::vector<std::uint32_t> chain;
    for (std::uint32_t p = e; p != xml::kNoNode; p = doc_.node(p).parent) chain.push_back(p);
    static const Style kRootParent{};
    const Style* parent = &kRootParent;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto found = dom_styles_.find(*it);
        if (found == dom_styles_.end()) {
            found = dom_styles_.emplace(*it, compute_style(*it, *parent, root_vp_)).first;
        }
        parent = &found->second;
    }
    return *parent;
}

std::optional<std::uint32_t> Converter::element_by_id(std::string_view id) const {
    const auto it = ids_.find(id);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

// The plain href is looked up before the xlink one, and if it is present it decides even when it
// is empty. Just references within the document, "#id", are followed; any other gives nothing, as
// does an unknown id.
std::optional<std::uint32_t> Converter::href_target(std::uint32_t e) const {
    const xml::Attribute* a = doc_.attribute(e, "", "href");
    if (a == nullptr) a = doc_.attribute(e, xml::kXlinkNamespace, "href");
    if (a == nullptr) return std::nullopt;
    const std::string_view v = trim_xml_space(a->value);
    if (v.empty() || v[0] != '#') return std::nullopt;
    return element_by_id(v.substr(1));
}

void Converter::fail_at(std::uint32_t e, std::string_view problem) {
    const xml::Node& n = doc_.node(e);
    fail(fmt::format("SVG <{}> at line {} column {}: {}", n.local, n.line, n.column, problem));
}

std::optional<Length> Converter::length_value(std::uint32_t e, std::string_view name) {
    const auto v = doc_.attr(e, name);
    if (!v) return std::nullopt;
    const std::string_view trimmed = trim_xml_space(*v);
    if (trimmed.empty() || trimmed == "auto") return std::nullopt;
    const auto l = parse_length(trimmed);
    // Tested after narrowing to float, since the tree stores floats: 1e39 is finite as a double
    // but not as a float, and fails here.
    if (!l || !std::isfinite(static_cast<float>(l->value))) {
        fail_at(e, fmt::format("{} {} is not a finite length", name, text::quoted(*v)));
        return std::nullopt;
    }
    return l;
}

// A number that fits by itself may stop fitting once its unit is applied: 3e38in passes
// length_value, but 96 times that is beyond single precision. The returned fallback merely lets
// the caller run on to its next check of `error_`.
double Converter::finite_length(std::uint32_t e, std::string_view name, double resolved, double fallback) {
    if (std::isfinite(static_cast<float>(resolved))) return resolved;
    fail_at(e, fmt::format("{} {} is not a finite length", name, text::quoted(doc_.attr(e, name).value_or(""))));
    return fallback;
}

double Converter::length_attr(std::uint32_t e, std::string_view name, Axis axis, const Viewport& vp,
                              double font_size, double fallback) {
    const auto l = length_value(e, name);
    if (!l) return fallback;
    return finite_length(e, name, resolve(*l, axis, vp, font_size), fallback);
}

std::optional<ViewBox> Converter::view_box_attr(std::uint32_t e) {
    const auto v = doc_.attr(e, "viewBox");
    if (!v) return std::nullopt;
    const auto numbers = parse_view_box_numbers(*v);
    // Checked apart from parse_view_box to tell two cases from each other: malformed numbers fail
    // the conversion, while a viewBox without a positive size is treated as if it were absent.
    if (!numbers || !std::all_of(numbers->begin(), numbers->end(),
                                 [](double n) { return std::isfinite(static_cast<float>(n)); })) {
        fail_at(e, fmt::format("viewBox {} is not four finite numbers", text::quoted(*v)));
        return std::nullopt;
    }
    return parse_view_box(*v);
}

// Reports the first bad coordinate and returns false. The callers must then leave without caching
// or using the outline.
bool Converter::check_coordinates(std::uint32_t e, std::string_view name, const PathData& data) {
    for (const OutlineSegment& segment : data) {
        for (const OutlinePoint& p : segment.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                fail_at(e, fmt::format("{} holds a coordinate that is not finite", name));
                return false;
            }
        }
    }
    return true;
}

std::string Converter::node_id(std::uint32_t e, const Ctx& ctx) const {
    // The content of a `use` may appear several times, so repeating its ids would make them
    // ambiguous in the tree; clip content is left without ids too.
    if (ctx.instance || ctx.clip_mode) return {};
    return std::string(doc_.attr(e, "id").value_or(""));
}

std::string nodes_exceeded() { return fmt::format("SVG expands to more than {} nodes", kMaxNodes); }

// Counts nodes that are about to be added, groups made by the converter included, so it can stop a
// conversion that expansion() let pass. Call it before pushing a node, and give up when it returns
// false.
bool Converter::count_node() {
    if (++nodes_ > kMaxNodes) {
        fail(nodes_exceeded());
        return false;
    }
    return true;
}

// Adds up one for the element itself and the counts of what it shows. Kept results make this fast
// even where the number is huge: if each of ten groups refers ten times to the next, each group is
// still counted once. Styles are not looked at, so hidden elements count as well.
std::size_t Converter::expansion(std::uint32_t e, std::size_t depth, bool& cut) {
    if (const auto it = expansions_.find(e); it != expansions_.end()) return it->second;
    // Deeper than conversion may go: conversion fails there anyway.
    if (depth > kMaxRenderDepth) {
        // Marked as cut, because the count depends on how deep the element was met here; at a
        // smaller depth it could be larger.
        cut = true;
        return 1;
    }
    const std::string_view name = doc_.node(e).local;
    std::size_t total = 1;
    bool own_cut = false;
    // Set while this element is on the recursion path, and cleared before returning. Without it, a
    // group holding a `use` of itself would recurse until the depth limit.
    expanding_[e] = true;
    if (name == "use") {
        // As conversion does: a reference back into the elements being
        // expanded is not followed.
        const auto target = href_target(e);
        if (target && svg_element_[*target] && is_renderable(doc_.node(*target).local)) {
            // Take a group A whose one child is a `use` of A. The `use` finds A being expanded and
            // counts 1, so A counts 2. The 1 holds just below A, which is why neither result is
            // stored.
            if (expanding_[*target]) own_cut = true;
            else total += expansion(*target, depth + 1, own_cut);
        }
    } else if (name == "g" || name == "a" || name == "svg") {
        for (const std::uint32_t child : render_children(e)) {
            total += expansion(child, depth + 1, own_cut);
            // No need for the exact number once the limit is passed: the caller refuses the
            // document whatever the rest adds.
            if (total > kMaxNodes) break;
        }
    }
    expanding_[e] = false;
    if (own_cut) cut = true;
    else expansions_.emplace(e, total);
    return total;
}

// These effects apply to an element as a whole, after its fill and stroke are drawn, so a shape or
// image that has one must be wrapped in a group. Masks and filters are included even though they
// are just recorded.
bool Converter::needs_group(const Style& st) const {
    const Local& l = st.local;
    return l.opacity != 1.0f || l.clip_ref.has_value() || l.has_mask || !l.filters.empty() ||
           l.blend != BlendMode::Normal || l.isolate;
}

// Fills in what follows from the style alone. The clip path is left out on purpose: attach_clip
// may need the bounding box of the children, so it has to run after they are added.
Group Converter::make_group(std::uint32_t e, const Style& st, const Ctx& ctx, const Transform& own) const {
    Group g;
    g.id = node_id(e, ctx);
    g.transform = own;
    g.abs_transform = ctx.abs * own;
    g.opacity = st.local.opacity;
    g.blend_mode = st.local.blend;
    g.isolate = st.local.isolate;
    g.has_mask = st.local.has_mask;
    g.mask_id = st.local.mask_id;
    g.filters = st.local.filters;
    return g;
}

// Object bounding box of a group's content in the group's own coordinates.
std::optional<Rect> object_box(const Group& g, const Transform& to_local) {
    // Joins the boxes of all paths and images below the group, going down through nested groups.
    // Stroke width and visibility do not count, just the geometry. Children without a box are
    // skipped, and the result is nothing if none has one.
    std::optional<Rect> out;
    const auto add = [&](const std::optional<Rect>& r) {
        if (r) out = out ? union_rect(*out, *r) : *r;
    };
    for (const Node& n : g.children) {
        if (const Group* child = n.group()) {
            add(object_box(*child, to_local));
        } else if (const Path* p = n.path()) {
            add(transformed_bounds(*p->data, to_local * p->abs_transform));
        } else if (const Image* img = n.image()) {
            add(transformed_bounds(rect_path(img->x, img->y, img->width, img->height), to_local * img->abs_transform));
        }
    }
    return out;
}

// Builds a clip path that holds one filled rectangle, which convert_nested_svg uses to cut content
// off at a viewport. The nodes made here are not counted by count_node.
std::shared_ptr<const ClipPath> Converter::rect_clip(double x, double y, double w, double h) {
    auto clip = std::make_shared<ClipPath>();
    clip->root = std::make_unique<Group>();
    Path p;
    p.data = std::make_shared<const PathData>(rect_path(x, y, w, h));
    p.fill = Fill{Paint{Color{}}, 1.0f, FillRule::NonZero};
    p.abs_bounding_box = path_fill_bounds(p);
    p.abs_stroke_bounding_box = p.abs_bounding_box;
    clip->root->children.push_back(Node{std::move(p)});
    return clip;
}

std::optional<std::shared_ptr<const ClipPath>> Converter::clip_path_for(std::uint32_t clip, const Group* clipped,
                                                                         const Ctx& ctx, bool& clips_all) {
    // A clip path that refers to itself, directly or through others, is ignored at the point where
    // the circle closes. Returning nothing with `clips_all` still false tells the caller to go on
    // without it.
    if (std::find(active_clips_.begin(), active_clips_.end(), clip) != active_clips_.end()) return std::nullopt;
    if (ctx.depth + 1 > kMaxRenderDepth) {
        fail(fmt::format("SVG nesting exceeds {} levels", kMaxRenderDepth));
        return std::nullopt;
    }
    // Taken from the place of the clipPath in the document and not from the element that it clips.
    // The reference stays valid during the conversion below although more styles may be added.
    const Style& st = dom_style(clip);
    auto out = std::make_shared<ClipPath>();
    out->id = std::string(doc_.attr(clip, "id").value_or(""));
    out->transform = st.local.transform;
    // The clip area has shrunk to nothing, so nothing remains visible. That is reported through
    // `clips_all`, since returning nothing alone would mean "not clipped".
    if (!out->transform.is_invertible()) {
        clips_all = true;
        return std::nullopt;
    }
    if (trim_xml_space(doc_.attr(clip, "clipPathUnits").value_or("")) == "objectBoundingBox") {
        const std::optional<Rect> box =
            clipped != nullptr ? object_box(*clipped, Transform{}) : std::nullopt;
        // Without a box that has an area there is nothing to measure the clip against, so the
        // element disappears. The negated comparisons also catch values that are not numbers.
        if (!box || !(box->right > box->left) || !(box->bottom > box->top)) {
            clips_all = true;
            return std::nullopt;
        }
        // Maps the unit square onto the box before the clip's own transform acts. For a box from
        // (10, 20) to (110, 70) the scale is 100 by 50, and the point (0.5, 0.5) becomes (60, 45).
        out->transform = out->transform * Transform{box->right - box->left, 0.0f, 0.0f, box->bottom - box->top,
                                                    box->left, box->top};
    }
    // From here on no return may come before the matching pop, or later uses of this clip path
    // would be taken for a circle.
    active_clips_.push_back(clip);
    if (st.local.clip_ref && !st.local.clip_ref->empty()) {
        if (const auto nested = element_by_id(*st.local.clip_ref);
            nested && doc_.node(*nested).local == "clipPath") {
            bool nested_all = false;
            // A clip path that is itself clipped. It gets the same `clipped` group, so box units
            // of the inner one refer to the same element. If the inner clips all, so does the
            // outer.
            auto inner = clip_path_for(*nested, clipped, ctx, nested_all);
            if (nested_all) clips_all = true;
            if (inner) out->clip_path = std::move(*inner);
        }
    }
    out->root = std::make_unique<Group>();
    // Starts afresh and does not copy `ctx`: the content is converted in the clip path's own
    // coordinates, with percentages of the root viewport. The depth alone is carried on, so that
    // the nesting limit still holds across clip references.
    Ctx inner;
    inner.vp = root_vp_;
    inner.instance = true;
    inner.clip_mode = true;
    inner.depth = ctx.depth + 1;
    convert_children(clip, *out->root, inner, st);
    active_clips_.pop_back();
    if (clips_all) return std::nullopt;
    return std::shared_ptr<const ClipPath>(std::move(out));
}

bool Converter::attach_clip(Group& g, const Style& st, const Ctx& ctx) {
    // Returns true when the element stays, clipped or not. Call it last, after the children are
    // added, and check `error_` after it, because converting the clip content can fail.
    if (!st.local.clip_ref || st.local.clip_ref->empty()) return true;
    const auto clip = element_by_id(*st.local.clip_ref);
    // A reference to nothing, or to something that is no clip path, is ignored.
    if (!clip || doc_.node(*clip).local != "clipPath") return true;
    bool clips_all = false;
    auto path = clip_path_for(*clip, &g, ctx, clips_all);
    if (clips_all) return false;
    if (path) g.clip_path = std::move(*path);
    return true;
}

void Converter::convert_children(std::uint32_t parent, Group& out, const Ctx& ctx, const Style& style) {
    for (const std::uint32_t child : render_children(parent)) {
        if (error_) return;
        convert_element(child, out, ctx, style);
    }
}

void Converter::convert_element(std::uint32_t e, Group& out, const Ctx& ctx, const Style& parent) {
    if (error_) return;
    const std::string_view name = doc_.node(e).local;
    if (!is_renderable(name)) return;
    // Checked at every element before going deeper, which bounds the recursion. `use` chains and
    // clip paths count too, because they hand on their depth in Ctx.
    if (ctx.depth + 1 > kMaxRenderDepth) {
        fail(fmt::format("SVG nesting exceeds {} levels", kMaxRenderDepth));
        return;
    }
    // Fails the conversion instead of leaving the text out, as the drawing would otherwise lose
    // content unnoticed. The test comes before the style is computed, so `display` has no say in
    // it.
    if (name == "text") {
        const xml::Node& n = doc_.node(e);
        fail(fmt::format("SVG text at line {} column {} cannot be turned into paths; convert text to paths",
                         n.line, n.column));
        return;
    }
    // Computed anew for each instance, since the parent may be a `use` with other inherited
    // values; just the sorted candidates are cached.
    const Style st = compute_style(e, parent, ctx.vp);
    if (error_ || st.local.display_none) return;
    if (!st.local.transform.is_invertible()) return;  // scaled to nothing: not rendered
    if (ctx.clip_mode) {
        // Clip paths hold shapes and uses of shapes only.
        if (is_shape(name)) convert_shape(e, st, out, ctx);
        else if (name == "use") convert_use(e, st, out, ctx);
        return;
    }
    if (name == "g" || name == "a") convert_group(e, st, out, ctx);
    else if (name == "svg") convert_nested_svg(e, st, out, ctx);
    else if (name == "use") convert_use(e, st, out, ctx);
    else if (name == "image") convert_image(e, st, out, ctx);
    else convert_shape(e, st, out, ctx);
}

void Converter::convert_group(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx) {
    Group g = make_group(e, st, ctx, st.local.transform);
    Ctx inner = ctx;
    inner.abs = g.abs_transform;
    inner.depth = ctx.depth + 1;
    // A `use` among the children that refers to this group finds it in active_ and is dropped.
    // Push and pop must stay in pairs around the children.
    active_.push_back(e);
    convert_children(e, g, inner, st);
    active_.pop_back();
    // `error_` is tested twice: before, for the children, and after, because attach_clip can fail
    // while it returns true.
    if (error_ || !attach_clip(g, st, ctx) || error_) return;
    if (!count_node()) return;
    out.children.push_back(Node{std::move(g)});
}

// Makes up to three nested groups: an outer one with the style and transform of the element, one
// that clips to the viewport rectangle, and an inner one that moves and scales the content. The
// clip has to sit outside the inner group, since x, y, w and h are in the coordinates before that
// mapping.
void Converter::convert_nested_svg(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx) {
    const double fs = st.in.font_size;
    const double x = length_attr(e, "x", Axis::X, ctx.vp, fs, 0.0);
    const double y = length_attr(e, "y", Axis::Y, ctx.vp, fs, 0.0);
    double w = length_attr(e, "width", Axis::X, ctx.vp, fs, ctx.vp.width);
    double h = length_attr(e, "height", Axis::Y, ctx.vp, fs, ctx.vp.height);
    if (use_size_) {
        // A use that references this svg sizes it.
        if (use_size_->first) w = resolve(*use_size_->first, Axis::X, ctx.vp, fs);
        if (use_size_->second) h = resolve(*use_size_->second, Axis::Y, ctx.vp, fs);
        // Consumed as soon as it is read; otherwise an svg element inside this one would take the
        // size of the `use` as well.
        use_size_.reset();
    }
    // A viewport without a size shows nothing, which is not an error. The negated comparisons also
    // reject values that are not numbers.
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) return;
    const std::optional<ViewBox> vb = view_box_attr(e);
    if (error_) return;
    const auto par_attr = doc_.attr(e, "preserveAspectRatio");
    const AspectRatio par = par_attr ? parse_aspect_ratio(*par_attr).value_or(AspectRatio{}) : AspectRatio{};

    Group outer = make_group(e, st, ctx, st.local.transform);
    const bool clip = !st.local.overflow_visible.value_or(false);
    Group clipper;
    clipper.abs_transform = outer.abs_transform;
    const auto fx = [](double v) { return static_cast<float>(v); };
    Group inner;
    inner.transform = Transform::translate(fx(x), fx(y));
    // The viewBox mapping acts first and the shift to (x, y) second, in line with how child
    // transforms are multiplied on from the right throughout.
    if (vb) inner.transform = inner.transform * view_box_transform(*vb, par, fx(w), fx(h));
    if (!inner.transform.is_invertible()) return;
    inner.abs_transform = outer.abs_transform * inner.transform;
    Ctx child = ctx;
    child.abs = inner.abs_transform;
    // Percentages inside refer to the viewBox size: with a viewBox 50 wide shown 200 wide, a width
    // of 100% is 50 units, which the inner transform then enlarges to 200.
    child.vp = vb ? Viewport{vb->width, vb->height} : Viewport{w, h};
    // Three levels for the outer, clipping and inner group. All are counted even where no clipping
    // group is made.
    child.depth = ctx.depth + 3;
    active_.push_back(e);
    convert_children(e, inner, child, st);
    active_.pop_back();
    if (error_ || !count_node()) return;
    if (clip) {
        clipper.clip_path = rect_clip(x, y, w, h);
        if (!count_node()) return;
        clipper.children.push_back(Node{std::move(inner)});
        outer.children.push_back(Node{std::move(clipper)});
    } else {
        outer.children.push_back(Node{std::move(inner)});
    }
    if (!attach_clip(outer, st, ctx) || error_ || !count_node()) return;
    out.children.push_back(Node{std::move(outer)});
}

// Turns a reference into a group that holds the converted target, with a second group inside for x
// and y if either is not zero. A target that is missing, outside the drawing or not renderable
// gives no node and no error.
void Converter::convert_use(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx) {
    const auto target = href_target(e);
    if (!target || !svg_element_[*target]) return;
    const std::string_view name = doc_.node(*target).local;
    if (!is_renderable(name)) return;
    // Clip content may use shapes, not groups. Text is let through so that convert_element refuses
    // it with its message.
    if (ctx.clip_mode && !is_shape(name) && name != "text") return;
    // A reference back into the path being rendered would never end.
    if (*target == e || std::find(active_.begin(), active_.end(), *target) != active_.end()) return;

    const double fs = st.in.font_size;
    const double x = length_attr(e, "x", Axis::X, ctx.vp, fs, 0.0);
    const double y = length_attr(e, "y", Axis::Y, ctx.vp, fs, 0.0);
    Group g = make_group(e, st, ctx, st.local.transform);
    Group shift;
    const bool shifted = x != 0.0 || y != 0.0;
    if (shifted) {
        shift.transform = Transform::translate(static_cast<float>(x), static_cast<float>(y));
        shift.abs_transform = g.abs_transform * shift.transform;
    }
    // The target goes into the innermost group, so x and y act before the transform of the `use`.
    // With a transform of scale(2) and x of 10, the target moves by 20.
    Group& holder = shifted ? shift : g;
    Ctx inner = ctx;
    inner.abs = holder.abs_transform;
    inner.instance = true;
    inner.depth = ctx.depth + (shifted ? 2 : 1);
    if (name == "svg") {
        std::optional<Length> w, h;
        w = length_value(e, "width");
        h = length_value(e, "height");
        if (error_) return;
        // Handed over through a member because convert_element has no parameter for it;
        // convert_nested_svg picks it up. A dimension that the `use` does not give stays empty,
        // and the svg keeps its own.
        use_size_.emplace(w, h);
    }
    // The `use` itself is marked, so a circle that runs through several `use` elements is noticed
    // when it comes back to this one.
    active_.push_back(e);
    // The style of the `use` is passed as the parent style, so the target inherits from the place
    // where it is shown and not from where it is defined.
    convert_element(*target, holder, inner, st);
    active_.pop_back();
    // Needed for targets that returned before reading it, such as an svg with display none; the
    // size would otherwise reach the next nested svg.
    use_size_.reset();
    if (error_) return;
    if (shifted) {
        if (!count_node()) return;
        g.children.push_back(Node{std::move(shift)});
    }
    // The clip comes after the shifted group has been moved into `g`, because the object bounding
    // box is taken from the children of `g`.
    if (!attach_clip(g, st, ctx) || error_ || !count_node()) return;
    out.children.push_back(Node{std::move(g)});
}

// Returns the outline in the element's own coordinates, or null when there is nothing to draw.
// Null is also returned for bad coordinates, in which case the error is set. Shapes made of
// lengths are rebuilt for every instance, since percentages and font units can differ between
// them.
std::shared_ptr<const PathData> Converter::shape_geometry(std::uint32_t e, const Style& st, const Viewport& vp) {
    const std::string_view name = doc_.node(e).local;
    const double fs = st.in.font_size;
    const auto f = [](double v) { return static_cast<float>(v); };
    const auto len = [&](std::string_view attr, Axis axis, double fallback) {
        return length_attr(e, attr, axis, vp, fs, fallback);
    };
    PathData data;
    // Paths, polylines and polygons do not depend on the viewport: each is
    // read once, however many `use` instances show it.
    const bool fixed = name == "path" || name == "polyline" || name == "polygon";
    if (fixed) {
        if (const auto it = path_data_.find(e); it != path_data_.end()) return it->second;
    }
    if (name == "path") {
        data = parse_path_data(doc_.attr(e, "d").value_or(""));
        if (!check_coordinates(e, "d", data)) return nullptr;
        std::shared_ptr<const PathData> shared;
        if (has_drawing_segment(data)) shared = std::make_shared<const PathData>(std::move(data));
        // Stores null too, so that an empty path is parsed just once. The early return for bad
        // coordinates stores nothing, but the conversion has failed by then.
        path_data_.emplace(e, shared);
        return shared;
    }
    if (name == "rect") {
        const double x = len("x", Axis::X, 0.0), y = len("y", Axis::Y, 0.0);
        const double w = len("width", Axis::X, 0.0), h = len("height", Axis::Y, 0.0);
        if (!(w > 0.0) || !(h > 0.0)) return nullptr;
        // rx and ry: a missing, "auto" or negative one takes the other's value.
        const auto radius = [&](std::string_view attr, Axis axis) -> std::optional<double> {
            const auto l = length_value(e, attr);
            if (!l) return std::nullopt;
            // The fallback of -1 falls out in the next test, so a radius that is too large for a
            // float is treated as missing while the error is on record.
            const double r = finite_length(e, attr, resolve(*l, axis, vp, fs), -1.0);
            if (!(r >= 0.0)) return std::nullopt;
            return r;
        };
        auto rx = radius("rx", Axis::X);
        auto ry = radius("ry", Axis::Y);
        if (!rx && ry) rx = ry;
        if (!ry && rx) ry = rx;
        // No radius may exceed half the side. A rectangle 10 wide with rx 8 gets 5, so the two
        // corners just meet. The missing radius was copied from the other one before this limit,
        // so the two can still end up different.
        const double rxv = std::min(rx.value_or(0.0), w / 2.0);
        const double ryv = std::min(ry.value_or(0.0), h / 2.0);
        if (!(rxv > 0.0) || !(ryv > 0.0)) {
            data = rect_path(x, y, w, h);
        } else {
            constexpr double kQuarter = std::numbers::pi / 2.0;
            // Leaves out a line that would have no length, comparing after rounding to float. With
            // w 10 and rx 5 the top edge starts and ends at x + 5, so the arcs follow each other
            // directly.
            const auto line = [&](double px, double py) {
                const Point p{f(px), f(py)};
                const OutlineSegment& prev = data.back();
                const Point& last = prev.kind == SegmentKind::Cubic ? prev.points[2] : prev.points[0];
                if (!(last == p)) data.push_back(OutlineSegment::line_to(p.x, p.y));
            };
            // Starts after the top left corner and goes round with each arc sweeping a quarter
            // turn towards +y: top right from -90 degrees, bottom right from 0, bottom left from
            // 90, top left from 180.
            data.push_back(OutlineSegment::move_to(f(x + rxv), f(y)));
            line(x + w - rxv, y);
            append_ellipse_arc(data, x + w - rxv, y + ryv, rxv, ryv, -kQuarter, kQuarter);
            line(x + w, y + h - ryv);
            append_ellipse_arc(data, x + w - rxv, y + h - ryv, rxv, ryv, 0.0, kQuarter);
            line(x + rxv, y + h);
            append_ellipse_arc(data, x + rxv, y + h - ryv, rxv, ryv, kQuarter, kQuarter);
            line(x, y + ryv);
            append_ellipse_arc(data, x + rxv, y + ryv, rxv, ryv, 2.0 * kQuarter, kQuarter);
            data.push_back(OutlineSegment::close());
        }
    } else if (name == "circle" || name == "ellipse") {
        const double cx = len("cx", Axis::X, 0.0), cy = len("cy", Axis::Y, 0.0);
        double rx = 0.0, ry = 0.0;
        if (name == "circle") {
            rx = ry = len("r", Axis::Other, 0.0);
        } else {
            const auto rxa = doc_.attr(e, "rx");
            const auto rya = doc_.attr(e, "ry");
            const bool rx_auto = !rxa || trim_xml_space(*rxa) == "auto" || !parse_length(*rxa);
            const bool ry_auto = !rya || trim_xml_space(*rya) == "auto" || !parse_length(*rya);
            rx = len("rx", Axis::X, 0.0);
            ry = len("ry", Axis::Y, 0.0);
            // A radius left out takes the other's value: an ellipse with just ry of 5 becomes a
            // circle of radius 5. With both left out, both stay 0 and nothing is drawn.
            if (rx_auto && !ry_auto) rx = ry;
            if (ry_auto && !rx_auto) ry = rx;
        }
        if (!(rx > 0.0) || !(ry > 0.0)) return nullptr;
        // The move has to go to the point at angle 0, because append_ellipse_arc adds no move and
        // takes for granted that the outline is already at its start.
        data.push_back(OutlineSegment::move_to(f(cx + rx), f(cy)));
        append_ellipse_arc(data, cx, cy, rx, ry, 0.0, 2.0 * std::numbers::pi);
        data.push_back(OutlineSegment::close());
    } else if (name == "line") {
        data.push_back(OutlineSegment::move_to(f(len("x1", Axis::X, 0.0)), f(len("y1", Axis::Y, 0.0))));
        data.push_back(OutlineSegment::line_to(f(len("x2", Axis::X, 0.0)), f(len("y2", Axis::Y, 0.0))));
    } else if (name == "polyline" || name == "polygon") {
        const std::vector<double> n = parse_number_list_prefix(doc_.attr(e, "points").value_or(""));
        std::shared_ptr<const PathData> shared;
        if (n.size() >= 4) {
            // Takes the numbers in pairs, and the bound i + 1 drops an odd one at the end: "0 0 10
            // 0 5" gives two points. Fewer than four numbers make less than one line, so nothing
            // is drawn.
            for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
                data.push_back(i == 0 ? OutlineSegment::move_to(f(n[i]), f(n[i + 1]))
                                      : OutlineSegment::line_to(f(n[i]), f(n[i + 1])));
            }
            if (name == "polygon") data.push_back(OutlineSegment::close());
            if (!check_coordinates(e, "points", data)) return nullptr;
            shared = std::make_shared<const PathData>(std::move(data));
        }
        path_data_.emplace(e, shared);
        return shared;
    } else {
        return nullptr;
    }
    return std::make_shared<const PathData>(std::move(data));
}

// Resolves a gradient with all it takes over from the gradients it refers to. The result depends
// on the document and the root viewport, not on the shape that uses it, so it is computed once per
// element and copied out; the copies share the gradient object.
Server Converter::resolve_gradient(std::uint32_t e) {
    if (const auto it = servers_.find(e); it != servers_.end()) return it->second;
    // The href chain: later templates supply what earlier ones leave out.
    std::vector<std::uint32_t> chain{e};
    // Stops at a reference that is no gradient, at one already in the chain, or at 32 entries, so
    // circular references end. Linear and radial gradients may refer to each other.
    for (std::uint32_t cur = e; chain.size() < 32;) {
        const auto next = href_target(cur);
        if (!next) break;
        const std::string_view n = doc_.node(*next).local;
        if ((n != "linearGradient" && n != "radialGradient") ||
            std::find(chain.begin(), chain.end(), *next) != chain.end()) {
            break;
        }
        chain.push_back(*next);
        cur = *next;
    }
    // The nearest gradient in the chain that has the attribute decides, even if its value turns
    // out to be unusable.
    const auto attr = [&](std::string_view name) -> std::optional<std::string_view> {
        for (const std::uint32_t g : chain) {
            if (const auto v = doc_.attr(g, name)) return v;
        }
        return std::nullopt;
    };
    Server out;
    out.units = attr("gradientUnits").value_or("") == "userSpaceOnUse" ? Units::UserSpaceOnUse
                                                                         : Units::ObjectBoundingBox;
    Transform transform;
    if (const auto t = attr("gradientTransform")) transform = parse_transform(*t).value_or(Transform{});
    SpreadMethod spread = SpreadMethod::Pad;
    if (const auto s = attr("spreadMethod")) {
        if (trim_xml_space(*s) == "reflect") spread = SpreadMethod::Reflect;
        else if (trim_xml_space(*s) == "repeat") spread = SpreadMethod::Repeat;
    }
    std::vector<GradientStop> stops;
    // Stops are taken over as a whole: the first gradient in the chain that has any supplies them
    // all, and lists are not merged.
    for (const std::uint32_t g : chain) {
        bool any = false;
        for (const std::uint32_t child : doc_.node(g).children) {
            if (!svg_element_[child] || doc_.node(child).local != "stop") continue;
            any = true;
            double offset = 0.0;
            if (const auto o = doc_.attr(child, "offset")) {
                if (const auto l = parse_length(*o)) {
                    offset = l->unit == LengthUnit::Percent ? l->value / 100.0 : l->value;
                }
            }
            offset = std::clamp(std::isfinite(offset) ? offset : 0.0, 0.0, 1.0);
            // Offsets may not go back: stops at 0.5 and then 0.2 become 0.5 and 0.5.
            if (!stops.empty()) offset = std::max(offset, static_cast<double>(stops.back().offset));
            // Uses the stop's place in the document, so inherited values and currentColor come
            // from the gradient's ancestors and not from the shape that is painted.
            const Style& ss = dom_style(child);
            stops.push_back(GradientStop{static_cast<float>(offset), ss.local.stop_color.rgb,
                                         ss.local.stop_opacity * ss.local.stop_color.alpha});
        }
        if (any) break;
    }
    // In box units the result is a fraction of the box: "50%" and "0.5" are the same, and a
    // missing value is the given fraction. In user space a missing value becomes a percentage, so
    // x2 left out with a root viewport 200 wide gives 100%, which is 200.
    const auto coord = [&](std::string_view name, Axis axis, double fallback_fraction) {
        const auto v = attr(name);
        std::optional<Length> l = v ? parse_length(*v) : std::nullopt;
        if (out.units == Units::ObjectBoundingBox) {
            if (!l) return fallback_fraction;
            return l->unit == LengthUnit::Percent ? l->value / 100.0 : l->value;
        }
        if (!l) l = Length{fallback_fraction * 100.0, LengthUnit::Percent};
        return resolve(*l, axis, root_vp_, 16.0);
    };
    const auto fl = [](double v) { return static_cast<float>(v); };
    const std::string id(doc_.attr(e, "id").value_or(""));
    const bool linear = doc_.node(e).local == "linearGradient";
    if (stops.empty()) {
        out.kind = Server::Kind::Empty;
    } else if (stops.size() == 1) {
        // With a single stop there is nothing to blend, so the whole area gets its colour.
        out.kind = Server::Kind::Solid;
        out.solid = stops[0].color;
        out.solid_opacity = stops[0].opacity;
    } else if (linear) {
        auto g = std::make_shared<LinearGradient>();
        g->id = id;
        g->x1 = fl(coord("x1", Axis::X, 0.0));
        g->y1 = fl(coord("y1", Axis::Y, 0.0));
        g->x2 = fl(coord("x2", Axis::X, 1.0));
        g->y2 = fl(coord("y2", Axis::Y, 0.0));
        g->units = out.units;
        g->transform = transform;
        g->spread = spread;
        g->stops = stops;
        if (g->x1 == g->x2 && g->y1 == g->y2) {
            // No direction: the area takes the last stop's colour.
            out.kind = Server::Kind::Solid;
            out.solid = stops.back().color;
            out.solid_opacity = stops.back().opacity;
        } else {
            out.kind = Server::Kind::Linear;
            out.linear = std::move(g);
        }
    } else {
        auto g = std::make_shared<RadialGradient>();
        g->id = id;
        g->cx = fl(coord("cx", Axis::X, 0.5));
        g->cy = fl(coord("cy", Axis::Y, 0.5));
        g->r = fl(coord("r", Axis::Other, 0.5));
        // The focal point follows the centre when no gradient in the chain gives it, which is why
        // the attribute is looked up and no fixed default is used.
        g->fx = attr("fx") ? fl(coord("fx", Axis::X, 0.5)) : g->cx;
        g->fy = attr("fy") ? fl(coord("fy", Axis::Y, 0.5)) : g->cy;
        g->fr = fl(coord("fr", Axis::Other, 0.0));
        g->units = out.units;
        g->transform = transform;
        g->spread = spread;
        g->stops = stops;
        // A radius of zero leaves the whole area beyond the last stop, so it is painted in that
        // stop's colour.
        if (!(g->r > 0.0f)) {
            out.kind = Server::Kind::Solid;
            out.solid = stops.back().color;
            out.solid_opacity = stops.back().opacity;
        } else {
            out.kind = Server::Kind::Radial;
            out.radial = std::move(g);
        }
    }
    // A gradient flattened by its transform paints nothing. A solid result does not use the
    // transform and therefore stays.
    if (!transform.is_invertible() && (out.kind == Server::Kind::Linear || out.kind == Server::Kind::Radial)) {
        out.kind = Server::Kind::Empty;
    }
    servers_.emplace(e, out);
    return out;
}

Server Converter::paint_server(std::string_view id) {
    const auto e = element_by_id(id);
    if (!e) return Server{};
    const std::string_view name = doc_.node(*e).local;
    if (name == "linearGradient" || name == "radialGradient") return resolve_gradient(*e);
    if (name == "pattern") {
        // Carries nothing but the id and is made again for each reference; the content of the
        // pattern is not converted here.
        Server s;
        s.kind = Server::Kind::Pattern;
        s.pattern = std::make_shared<const Pattern>(Pattern{std::string(id)});
        return s;
    }
    return Server{};
}

std::optional<Paint> Converter::resolve_paint(const PaintValue& pv, const Style& st,
                                              const std::function<std::optional<Rect>()>& bbox, float& opacity) {
    // The colour's alpha goes into the opacity, as Paint holds a colour without alpha: a
    // fill-opacity of 0.5 with an alpha of 0.5 gives 0.25. `opacity` is therefore both input and
    // output, and must hold the property's value on entry.
    const auto solid = [&](const ColorValue& c) {
        opacity *= c.alpha;
        return Paint{c.rgb};
    };
    switch (pv.kind) {
        case PaintValue::Kind::None: return std::nullopt;
        case PaintValue::Kind::CurrentColor: return solid(st.in.color);
        case PaintValue::Kind::Color: return solid(pv.color);
        case PaintValue::Kind::Url: break;
    }
    // An empty id means a url that is not local. It is treated like an unknown one, so the
    // fallback applies.
    const Server server = pv.url.empty() ? Server{} : paint_server(pv.url);
    switch (server.kind) {
        case Server::Kind::Invalid:
            switch (pv.fallback) {
                case PaintValue::Fallback::Absent:
                case PaintValue::Fallback::None: return std::nullopt;
                case PaintValue::Fallback::CurrentColor: return solid(st.in.color);
                case PaintValue::Fallback::Color: return solid(pv.fallback_color);
            }
            return std::nullopt;
        case Server::Kind::Empty: return std::nullopt;
        case Server::Kind::Solid: opacity *= server.solid_opacity; return Paint{server.solid};
        case Server::Kind::Pattern: return Paint{server.pattern};
        case Server::Kind::Linear:
        case Server::Kind::Radial:
            // A bounding-box gradient on a shape without area paints nothing.
            if (server.units == Units::ObjectBoundingBox) {
                const std::optional<Rect> box = bbox();
                if (!box || !(box->right > box->left) || !(box->bottom > box->top)) return std::nullopt;
            }
            if (server.kind == Server::Kind::Linear) return Paint{server.linear};
            return Paint{server.radial};
    }
    return std::nullopt;
}

// Combines outline, style and transform into a path node. Nothing is returned when neither fill
// nor stroke paints, or when a limit was passed, in which case the error is set. An invisible path
// is kept with its flag cleared.
std::optional<Node> Converter::make_path(std::uint32_t e, const Style& st, std::shared_ptr<const PathData> data,
                                         const Transform& abs, std::string id, const Ctx& ctx) {
    Path p;
    p.id = std::move(id);
    p.visible = st.in.visible;
    p.abs_transform = abs;
    // Computed once and only when a gradient needs it, so a hidden instance
    // of a long path costs nothing per segment.
    std::optional<std::optional<Rect>> box_cache;
    // The outer optional tells whether the box was computed, the inner one whether there is a box.
    // The lambda reads `data` by reference, so `data` may be moved into the path only after both
    // paints are resolved.
    const std::function<std::optional<Rect>()> local_box = [&] {
        if (!box_cache) box_cache = tight_bounds(*data);
        return *box_cache;
    };
    if (ctx.clip_mode) {
        // In a clip path the area alone counts, so colours and strokes are ignored, and the fill
        // rule comes from clip-rule and not from fill-rule.
        p.fill = Fill{Paint{Color{}}, 1.0f, st.in.clip_rule};
    } else {
        // A line has no inside: only its stroke paints.
        if (doc_.node(e).local != "line") {
            float opacity = st.in.fill_opacity;
            if (auto paint = resolve_paint(st.in.fill, st, local_box, opacity)) {
                p.fill = Fill{std::move(*paint), std::clamp(opacity, 0.0f, 1.0f), st.in.fill_rule};
            }
        }
        // Resolved here and not when the style was computed, since a percentage refers to the
        // viewport in which the shape is shown.
        const double width = resolve(st.in.stroke_width, Axis::Other, ctx.vp, st.in.font_size);
        if (width > 0.0 && std::isfinite(width)) {
            float opacity = st.in.stroke_opacity;
            if (auto paint = resolve_paint(st.in.stroke, st, local_box, opacity)) {
                Stroke s;
                s.paint = std::move(*paint);
                s.opacity = std::clamp(opacity, 0.0f, 1.0f);
                s.width = static_cast<float>(width);
                s.cap = st.in.cap;
                s.join = st.in.join;
                s.miter_limit = st.in.miter_limit;
                std::vector<float> dashes;
                double sum = 0.0;
                bool valid = true;
                // One unusable dash spoils the whole list, and the stroke is then drawn solid. The
                // same holds for a list that adds up to zero, which could not advance along the
                // path.
                for (const Length& l : st.in.dasharray) {
                    const double v = resolve(l, Axis::Other, ctx.vp, st.in.font_size);
                    if (!(v >= 0.0) || !std::isfinite(v)) valid = false;
                    sum += v;
                    dashes.push_back(static_cast<float>(v));
                }
                if (valid && sum > 0.0 && std::isfinite(sum)) {
                    // An odd list repeats to make an even one.
                    if (dashes.size() % 2 != 0) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
                    s.dasharray = std::move(dashes);
                    s.dashoffset = static_cast<float>(resolve(st.in.dashoffset, Axis::Other, ctx.vp, st.in.font_size));
                    if (!std::isfinite(s.dashoffset)) s.dashoffset = 0.0f;
                }
                p.stroke = std::move(s);
            }
        }
        p.paint_order = st.in.paint_order;
    }
    if (!p.fill && !p.stroke) return std::nullopt;
    // Added for each instance, also when the outline is shared, because the bounds below go
    // through all its segments. The check comes before that work, so the limit also bounds the
    // time spent.
    segments_ += data->size();
    if (segments_ > kMaxPathSegments) {
        fail(fmt::format("SVG geometry exceeds {} path segments", kMaxPathSegments));
        return std::nullopt;
    }
    p.data = std::move(data);
    // Needs the outline, the transform, and for the second box the stroke too, so all of them must
    // be set before this point.
    p.abs_bounding_box = path_fill_bounds(p);
    p.abs_stroke_bounding_box = path_stroke_bounds(p);
    if (!count_node()) return std::nullopt;
    return Node{std::move(p)};
}

void Converter::convert_shape(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx) {
    std::shared_ptr<const PathData> data = shape_geometry(e, st, ctx.vp);
    if (!data) return;
    const Transform& own = st.local.transform;
    // In a clip path no group is made, so opacity, masks and blending of the shape have no
    // influence there.
    if (!ctx.clip_mode && needs_group(st)) {
        Group g = make_group(e, st, ctx, own);
        // The group carries the id and the transform, so the path gets an empty id, or the same id
        // would appear twice.
        auto path = make_path(e, st, std::move(data), g.abs_transform, std::string(), ctx);
        if (!path) return;
        g.children.push_back(std::move(*path));
        if (!attach_clip(g, st, ctx) || error_ || !count_node()) return;
        out.children.push_back(Node{std::move(g)});
        return;
    }
    auto path = make_path(e, st, std::move(data), ctx.abs * own, node_id(e, ctx), ctx);
    if (path) out.children.push_back(std::move(*path));
}

void Converter::convert_image(std::uint32_t e, const Style& st, Group& out, const Ctx& ctx) {
    const double fs = st.in.font_size;
    Image img;
    img.x = static_cast<float>(length_attr(e, "x", Axis::X, ctx.vp, fs, 0.0));
    img.y = static_cast<float>(length_attr(e, "y", Axis::Y, ctx.vp, fs, 0.0));
    img.width = static_cast<float>(length_attr(e, "width", Axis::X, ctx.vp, fs, 0.0));
    img.height = static_cast<float>(length_attr(e, "height", Axis::Y, ctx.vp, fs, 0.0));
    // Without a size the picture itself would decide it; it is never loaded here.
    if (!(img.width > 0.0f) || !(img.height > 0.0f)) return;
    const xml::Attribute* href = doc_.attribute(e, "", "href");
    if (href == nullptr) href = doc_.attribute(e, xml::kXlinkNamespace, "href");
    if (href != nullptr) img.href = href->value;
    img.visible = st.in.visible;
    // Sets the transform and the box together, so they cannot disagree. An image whose box is not
    // finite is left out without an error.
    const auto place = [&](Image& i, const Transform& abs) -> bool {
        i.abs_transform = abs;
        const auto box = transformed_bounds(rect_path(i.x, i.y, i.width, i.height), abs);
        if (!box) return false;
        i.abs_bounding_box = *box;
        return true;
    };
    if (needs_group(st)) {
        Group g = make_group(e, st, ctx, st.local.transform);
        if (!place(img, g.abs_transform) || !count_node()) return;
        g.children.push_back(Node{std::move(img)});
        if (!attach_clip(g, st, ctx) || error_ || !count_node()) return;
        out.children.push_back(Node{std::move(g)});
        return;
    }
    img.id = node_id(e, ctx);
    if (!place(img, ctx.abs * st.local.transform) || !count_node()) return;
    out.children.push_back(Node{std::move(img)});
}

// Settles the size of the drawing, wraps the content in the groups it needs and hands back the
// first error if there was one. A root that is hidden or scaled to nothing still gives a tree of
// the right size, with no content.
std::expected<Tree, ParseError> Converter::run() {
    const std::uint32_t root = doc_.root();
    const xml::Node& rn = doc_.node(root);
    if (rn.local != "svg" || !(rn.ns.empty() || rn.ns == xml::kSvgNamespace)) {
        return std::unexpected(ParseError{"the root element is not <svg>"});
    }
    index_document();

    const std::optional<ViewBox> vb = view_box_attr(root);
    if (error_) return std::unexpected(std::move(*error_));
    const auto par_attr = doc_.attr(root, "preserveAspectRatio");
    const AspectRatio par = par_attr ? parse_aspect_ratio(*par_attr).value_or(AspectRatio{}) : AspectRatio{};
    // Size: width and height, else the viewBox's, else 100 by 100; a
    // percentage is of the viewBox size (or of 100).
    const auto side = [&](std::string_view name, double vb_side) -> double {
        const auto l = length_value(root, name);
        if (!l) return vb_side;
        const double resolved = l->unit == LengthUnit::Percent ? vb_side * l->value / 100.0
                                                                : resolve(*l, Axis::Other, Viewport{}, 16.0);
        return finite_length(root, name, resolved, vb_side);
    };
    const double width = side("width", vb ? vb->width : 100.0);
    const double height = side("height", vb ? vb->height : 100.0);
    if (error_) return std::unexpected(std::move(*error_));
    const auto fw = static_cast<float>(width), fh = static_cast<float>(height);
    // Tested as floats, because a tiny positive double such as 1e-60 becomes zero when narrowed.
    if (!(fw > 0.0f) || !(fh > 0.0f) || !std::isfinite(fw) || !std::isfinite(fh)) {
        return std::unexpected(ParseError{"SVG width and height must be positive"});
    }
    // Must be set before any gradient or clip path is resolved; both take percentages from it, and
    // resolved gradients are cached.
    root_vp_ = vb ? Viewport{vb->width, vb->height} : Viewport{width, height};

    auto top = std::make_unique<Group>();
    static const Style kRootParent{};
    const Style st = compute_style(root, kRootParent, root_vp_);
    if (error_) return std::unexpected(std::move(*error_));
    if (!st.local.display_none && st.local.transform.is_invertible()) {
        const Transform view = vb ? view_box_transform(*vb, par, fw, fh) : Transform{};
        if (!view.is_invertible()) return std::unexpected(ParseError{"SVG viewBox cannot be mapped"});
        const std::string id(doc_.attr(root, "id").value_or(""));
        // A group for the root is made only if it carries something: an id, an effect or a
        // transform. Otherwise the children go straight into `top`, or into the viewBox group if
        // there is one.
        const bool own_group = !id.empty() || needs_group(st) || !st.local.transform.is_identity();
        Ctx ctx;
        ctx.vp = root_vp_;
        Group outer;
        if (own_group) {
            outer = make_group(root, st, ctx, st.local.transform);
            ctx.abs = outer.abs_transform;
            ctx.depth = 1;
        }
        Group viewed;
        const bool view_group = !view.is_identity();
        if (view_group) {
            viewed.transform = view;
            viewed.abs_transform = ctx.abs * view;
            ctx.abs = viewed.abs_transform;
            ctx.depth += 1;
        }
        // The innermost group that exists receives the children. It is filled through this
        // reference first and moved into its parent afterwards, so nothing may use `content` after
        // that move.
        Group& content = view_group ? viewed : own_group ? outer : *top;
        // A few bytes of nested `use` references can expand to millions of
        // nodes: they are counted before any is built.
        expanding_.assign(doc_.size(), false);
        // The root counts as being expanded, like it is put into active_ below, so a `use` that
        // refers back to it is not followed in either pass.
        expanding_[root] = true;
        std::size_t expanded = 0;
        for (const std::uint32_t child : render_children(root)) {
            bool cut = false;
            expanded += expansion(child, 1, cut);
            if (expanded > kMaxNodes) return std::unexpected(ParseError{nodes_exceeded()});
        }
        active_.push_back(root);
        convert_children(root, content, ctx, st);
        active_.pop_back();
        if (error_) return std::unexpected(std::move(*error_));
        // Assembled from the inside out: the viewBox group goes into the outer group or `top`
        // first, so that the clip below finds the complete content.
        if (view_group) {
            if (!count_node()) return std::unexpected(std::move(*error_));
            Group& holder = own_group ? outer : *top;
            holder.children.push_back(Node{std::move(viewed)});
        }
        if (own_group) {
            Ctx outer_ctx;
            outer_ctx.vp = root_vp_;
            // The clip of the root gets a fresh context at depth 0, since it belongs to the
            // outermost group. If it clips everything away, the tree stays empty, which is not an
            // error.
            const bool shown = attach_clip(outer, st, outer_ctx);
            if (error_) return std::unexpected(std::move(*error_));
            if (shown) {
                if (!count_node()) return std::unexpected(std::move(*error_));
                top->children.push_back(Node{std::move(outer)});
            }
        }
    }
    Tree tree(fw, fh, std::move(top));
    tree.view_box = vb;
    tree.aspect = par;
    return tree;
}

}  // namespace

// A new Converter for each document, because ids, caches and counters belong to one document.
std::expected<Tree, ParseError> parse_document(const xml::Document& doc) {
    Converter converter(doc);
    return converter.run();
}

// The document lives just for the length of this call, so nothing in the returned tree may point
// into it.
std::expected<Tree, ParseError> parse_text(std::string_view text) {
    auto doc = xml::parse(text);
    if (!doc) return std::unexpected(ParseError{std::move(doc.error().message)});
    return parse_document(*doc);
}

}  // namespace qenc::vector::svg
