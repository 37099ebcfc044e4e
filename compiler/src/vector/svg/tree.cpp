/*
 * Does the affine matrix arithmetic of the render tree, maps a viewBox into a viewport and indexes
 * a finished tree by id. Matrices are stored as floats, but products and determinants are worked
 * out in double and narrowed at the end. Building a `Tree` walks its nodes twice without
 * recursion, first to count them and then to fill the id map that `node_by_id` reads. That map
 * holds raw pointers into the groups' child vectors, so the nodes must stay in place once the tree
 * is built.
 */
#include "vector/svg/tree.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace qenc::vector::svg {

namespace {

double radians(float degrees) { return static_cast<double>(degrees) * std::numbers::pi / 180.0; }

// cos and sin exact at multiples of 90 degrees: rotate(90) must map axes
// onto axes without a stray 6e-17.
std::pair<double, double> cos_sin(double angle) {
    const double quarters = angle / (std::numbers::pi / 2.0);
    const double nearest = std::round(quarters);
    // The 1e9 bound keeps the cast to `long` in range even where `long` has 32 bits. NaN and
    // infinity fail these tests and go on to the library calls.
    if (std::abs(nearest) < 1e9 && std::abs(quarters - nearest) < 1e-12) {
        // Masking with 3 also wraps negative turns: -90 degrees gives -1, and -1 & 3 is 3, hence
        // cosine 0 and sine -1.
        switch (static_cast<long>(nearest) & 3) {
            case 0: return {1.0, 0.0};
            case 1: return {0.0, 1.0};
            case 2: return {-1.0, 0.0};
            default: return {0.0, -1.0};
        }
    }
    return {std::cos(angle), std::sin(angle)};
}

}  // namespace

Transform Transform::rotate(float degrees) {
    const auto [c, s] = cos_sin(radians(degrees));
    return {static_cast<float>(c), static_cast<float>(s), static_cast<float>(-s), static_cast<float>(c), 0.0f, 0.0f};
}

Transform Transform::skew_x(float degrees) {
    return {1.0f, 0.0f, static_cast<float>(std::tan(radians(degrees))), 1.0f, 0.0f, 0.0f};
}

Transform Transform::skew_y(float degrees) {
    return {1.0f, static_cast<float>(std::tan(radians(degrees))), 0.0f, 1.0f, 0.0f, 0.0f};
}

bool Transform::is_finite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f);
}

bool Transform::is_invertible() const {
    if (!is_finite()) return false;
    const double det = static_cast<double>(a) * d - static_cast<double>(b) * c;
    // The threshold is absolute, so a very small uniform scale counts as singular: 1e-7 on both
    // axes has a determinant of 1e-14.
    return std::isfinite(det) && std::abs(det) > 1e-12;
}

std::optional<Transform> Transform::inverted() const {
    if (!is_invertible()) return std::nullopt;
    const double det = static_cast<double>(a) * d - static_cast<double>(b) * c;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The translation is undone by sending (e, f) through the inverted linear part and negating
    // it. For x' = 2x + 10, `ia` is 0.5 and `ie` is -5.
    const double ie = -(ia * e + ic * f), iff = -(ib * e + id * f);
    Transform t{static_cast<float>(ia), static_cast<float>(ib), static_cast<float>(ic),
                static_cast<float>(id), static_cast<float>(ie), static_cast<float>(iff)};
    // A finite double may not fit a float: undoing a scale of 1e-5 with an offset of 1e38 needs
    // about -1e43.
    if (!t.is_finite()) return std::nullopt;
    return t;
}

Point Transform::apply(Point p) const {
    const double x = p.x, y = p.y;
    return Point{static_cast<float>(a * x + c * y + e), static_cast<float>(b * x + d * y + f)};
}

// Order matters: translate(10, 0) * scale(2, 2) takes x = 3 to 16, while the swapped product takes
// it to 26.
Transform operator*(const Transform& o, const Transform& i) {
    const auto m = [](float p, float q, float r, float s) {
        return static_cast<float>(static_cast<double>(p) * q + static_cast<double>(r) * s);
    };
    return Transform{
        m(o.a, i.a, o.c, i.b),
        m(o.b, i.a, o.d, i.b),
        m(o.a, i.c, o.c, i.d),
        m(o.b, i.c, o.d, i.d),
        static_cast<float>(static_cast<double>(o.a) * i.e + static_cast<double>(o.c) * i.f + o.e),
        static_cast<float>(static_cast<double>(o.b) * i.e + static_cast<double>(o.d) * i.f + o.f),
    };
}

const std::string& Node::id() const {
    return std::visit([](const auto& n) -> const std::string& { return n.id; }, value);
}

// Width and height of `box` must be non-zero, since both are divisors.
Transform view_box_transform(const ViewBox& box, const AspectRatio& aspect, float width, float height) {
    const double sx = static_cast<double>(width) / box.width;
    const double sy = static_cast<double>(height) / box.height;
    if (aspect.align == Align::None) {
        return Transform{static_cast<float>(sx), 0.0f, 0.0f, static_cast<float>(sy),
                         static_cast<float>(-box.x * sx), static_cast<float>(-box.y * sy)};
    }
    // Meet takes the smaller scale so the whole box fits, slice the larger so the viewport is
    // covered. A 100x50 box in a 200x200 viewport has scales 2 and 4. Meet leaves `free_y` at 100,
    // and centring shifts down by 50; slice makes `free_x` -200, and centring shifts left by 100,
    // cropping both sides equally.
    const double s = aspect.slice ? std::max(sx, sy) : std::min(sx, sy);
    const double free_x = width - box.width * s;
    const double free_y = height - box.height * s;
    double tx = -box.x * s, ty = -box.y * s;
    switch (aspect.align) {
        case Align::XMidYMin:
        case Align::XMidYMid:
        case Align::XMidYMax: tx += free_x / 2.0; break;
        case Align::XMaxYMin:
        case Align::XMaxYMid:
        case Align::XMaxYMax: tx += free_x; break;
        default: break;
    }
    switch (aspect.align) {
        case Align::XMinYMid:
        case Align::XMidYMid:
        case Align::XMaxYMid: ty += free_y / 2.0; break;
        case Align::XMinYMax:
        case Align::XMidYMax:
        case Align::XMaxYMax: ty += free_y; break;
        default: break;
    }
    return Transform{static_cast<float>(s), 0.0f, 0.0f, static_cast<float>(s), static_cast<float>(tx),
                     static_cast<float>(ty)};
}

Tree::Tree(float width, float height, std::unique_ptr<Group> root)
    : width_(width), height_(height), root_(std::move(root)) {
    // `root()` dereferences the pointer, so a null root is replaced by an empty group.
    if (!root_) root_ = std::make_unique<Group>();
    // Depth-first, first occurrence wins; an explicit stack keeps deep trees
    // off the call stack.
    std::vector<const Group*> stack{root_.get()};
    while (!stack.empty()) {
        const Group* g = stack.back();
        stack.pop_back();
        for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) {
            // Only children are counted, so the root group itself is left out.
            ++node_count_;
            if (const Group* child = it->group()) stack.push_back(child);
        }
    }
    // Index in document order so the first node with an id is kept.
    std::vector<std::pair<const Group*, std::size_t>> walk{{root_.get(), 0}};
    while (!walk.empty()) {
        auto& [g, next] = walk.back();
        if (next == g->children.size()) {
            walk.pop_back();
            continue;
        }
        // `next` must advance before `emplace_back` below, which may reallocate `walk` and
        // invalidate `g` and `next`. `node` refers into the tree and stays valid.
        const Node& node = g->children[next++];
        if (!node.id().empty()) ids_.try_emplace(node.id(), &node);
        if (const Group* child = node.group()) walk.emplace_back(child, 0);
    }
}

const Node* Tree::node_by_id(std::string_view id) const {
    if (id.empty()) return nullptr;
    const auto it = ids_.find(std::string(id));
    return it == ids_.end() ? nullptr : it->second;
}

}  // namespace qenc::vector::svg
