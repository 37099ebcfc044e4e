/*
 * Picks the rectangle of a drawing to use and rejects a selection that paints past the viewport's
 * edge. find_element drives the rest: painted_bounds folds the boxes of a subtree into one,
 * first_offending_leaf walks the same subtree to name a culprit, and check_selection_viewport
 * compares the folded box with the viewport and words the error. The walk runs before the check,
 * so its label is ready even when the check then passes. The tree is only read.
 */
#include "vector/selection.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "unicode/text.hpp"
#include "vector/svg/geometry.hpp"

namespace qenc::vector {

namespace {

using image::ImageError;

constexpr float kViewportSlack = 0.0001f;
constexpr std::string_view kRootSelection = "image root (unnamed selection)";

std::string snapped(const svg::Rect& r) {
    return fmt::format("[{:.3f}, {:.3f}, {:.3f}, {:.3f}]", std::floor(r.left), std::floor(r.top), std::ceil(r.right),
                       std::ceil(r.bottom));
}

std::string exact(const svg::Rect& r) {
    return fmt::format("[{:.3f}, {:.3f}, {:.3f}, {:.3f}]", r.left, r.top, r.right, r.bottom);
}

}  // namespace

// Children that paint nothing are skipped, not treated as an empty box at the origin, which would
// stretch the union to 0,0.
std::optional<svg::Rect> painted_bounds(const svg::Group& group) {
    std::optional<svg::Rect> out;
    for (const svg::Node& child : group.children) {
        if (const auto b = painted_bounds(child)) out = out ? svg::union_rect(*out, *b) : *b;
    }
    return out;
}

std::optional<svg::Rect> painted_bounds(const svg::Node& node) {
    switch (node.kind()) {
        case svg::NodeKind::Group: return painted_bounds(*node.group());
        case svg::NodeKind::Path: {
            const svg::Path& p = *node.path();
            if (!p.visible) return std::nullopt;
            // A wide stroke can cross the viewport edge while the bare outline stays inside, so
            // the stroke has to count.
            return p.abs_stroke_bounding_box;
        }
        case svg::NodeKind::Image: return node.image()->abs_bounding_box;
        case svg::NodeKind::Text: return node.text()->abs_bounding_box;
    }
    return std::nullopt;
}

std::optional<std::string> first_offending_leaf(const svg::Node& node, std::optional<std::string_view> inherited_id,
                                                std::uint64_t& counter, float viewport_width, float viewport_height) {
    const std::string& own = node.id();
    if (const svg::Group* g = node.group()) {
        // A group's own id replaces the inherited one, so an unnamed leaf is reported under its
        // nearest named ancestor.
        const std::optional<std::string_view> name = own.empty() ? inherited_id : std::optional<std::string_view>(own);
        for (const svg::Node& child : g->children) {
            if (auto label = first_offending_leaf(child, name, counter, viewport_width, viewport_height)) return label;
        }
        return std::nullopt;
    }
    // Counted before the box is looked up, so an invisible leaf takes a number too.
    ++counter;
    const auto b = painted_bounds(node);
    if (!b) return std::nullopt;
    const bool within = b->left >= -kViewportSlack && b->top >= -kViewportSlack &&
                        b->right <= viewport_width + kViewportSlack && b->bottom <= viewport_height + kViewportSlack;
    if (within) return std::nullopt;
    if (!own.empty()) return fmt::format("element {}", text::quoted(own));
    if (inherited_id) {
        return fmt::format("unnamed painted leaf #{} under element {}", counter, text::quoted(*inherited_id));
    }
    return fmt::format("unnamed painted leaf #{}", counter);
}

// Turns each side into an overshoot that is zero when the side is inside: a box from -2 to 103 in
// a viewport 100 wide gives left 2 and right 3. `offending` only fills in the message and has no
// say in the outcome.
std::expected<void, ImageError> check_selection_viewport(const std::filesystem::path& path,
                                                         std::optional<std::string_view> element,
                                                         const svg::Rect& painted, std::string_view offending,
                                                         float viewport_width, float viewport_height) {
    const float left = painted.left < 0.0f ? -painted.left : 0.0f;
    const float top = painted.top < 0.0f ? -painted.top : 0.0f;
    const float right = std::max(painted.right - viewport_width, 0.0f);
    const float bottom = std::max(painted.bottom - viewport_height, 0.0f);
    if (left <= kViewportSlack && top <= kViewportSlack && right <= kViewportSlack && bottom <= kViewportSlack) {
        return {};
    }
    const std::string selection =
        element ? fmt::format("element {}", text::quoted(*element)) : std::string(kRootSelection);
    return std::unexpected(ImageError::vector(fmt::format(
        "{}: SVG {} paints outside its viewport; offending {}; viewport [0.000, 0.000, {:.3f}, {:.3f}], selected "
        "bounds {}, actual painted bounds {}, excess left {:.3f}, top {:.3f}, right {:.3f}, bottom {:.3f}; inset the "
        "path/stroke or expand the viewBox",
        image::display_path(path), selection, offending, viewport_width, viewport_height, snapped(painted),
        exact(painted), left, top, right, bottom)));
}

std::expected<SelectionRect, ImageError> find_element(const std::filesystem::path& path, const svg::Tree& tree,
                                                      std::optional<std::string_view> element) {
    const float vw = tree.width();
    const float vh = tree.height();
    const SelectionRect whole{0.0f, 0.0f, vw, vh};
    if (!element) {
        const svg::Group& root = tree.root();
        // A drawing that is empty or paints nothing cannot leave the viewport, so the whole canvas
        // is returned unchecked. A picked element that paints nothing fails instead.
        if (root.children.empty()) return whole;
        const auto painted = painted_bounds(root);
        if (!painted) return whole;
        // Lives outside the loop so that leaf numbers run on from one child of the root to the
        // next.
        std::uint64_t counter = 0;
        std::optional<std::string> label;
        for (const svg::Node& child : root.children) {
            label = first_offending_leaf(child, std::nullopt, counter, vw, vh);
            if (label) break;
        }
        if (auto ok = check_selection_viewport(path, std::nullopt, *painted, label ? *label : kRootSelection, vw, vh);
            !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        return whole;
    }
    const std::string_view id = *element;
    const svg::Node* node = tree.node_by_id(id);
    if (node == nullptr) {
        return std::unexpected(
            ImageError::vector(fmt::format("SVG element '{}' was not found or has no visible geometry", id)));
    }
    const auto painted = painted_bounds(*node);
    // A box without width or height is refused like a missing one: with both sides at 3.0,
    // snapping would give a width of 0.
    if (!painted || painted->right - painted->left == 0.0f || painted->bottom - painted->top == 0.0f) {
        return std::unexpected(ImageError::vector(fmt::format("SVG element '{}' has no painted bounds", id)));
    }
    std::uint64_t counter = 0;
    const auto label = first_offending_leaf(*node, id, counter, vw, vh);
    const std::string fallback = fmt::format("element {}", text::quoted(id));
    if (auto ok = check_selection_viewport(path, id, *painted, label ? *label : fallback, vw, vh); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // The far edges are rounded before the subtraction. Left 1.8 and right 4.1 give x 1 and width
    // 5 - 1 = 4; rounding up the plain width of 2.3 would give 3 and cut the box off at 4.
    const float x = std::floor(painted->left);
    const float y = std::floor(painted->top);
    return SelectionRect{x, y, std::ceil(painted->right) - x, std::ceil(painted->bottom) - y};
}

}  // namespace qenc::vector
