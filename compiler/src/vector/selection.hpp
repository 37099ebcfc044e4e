#pragma once
// What of a parsed SVG drawing is selected, and whether it paints inside
// the viewport: the whole canvas, or one element picked by its id.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "image/error.hpp"
#include "vector/svg/tree.hpp"

namespace qenc::vector {

// A rectangle in SVG user units of the render tree's viewport.
struct SelectionRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const SelectionRect&) const = default;
};

// The box a node paints: for a group the union of its children's, for a
// visible path its stroke-inclusive box, for an image or text its box;
// nothing for an invisible path or a group that paints nothing.
std::optional<svg::Rect> painted_bounds(const svg::Node& node);
std::optional<svg::Rect> painted_bounds(const svg::Group& group);

// The label of the first leaf (depth first) whose painted box leaves the
// viewport by more than 0.0001 units. `counter` counts the leaves visited,
// across calls.
std::optional<std::string> first_offending_leaf(const svg::Node& node, std::optional<std::string_view> inherited_id,
                                                std::uint64_t& counter, float viewport_width, float viewport_height);

// Fails with the detailed "paints outside its viewport" message when the
// painted box leaves the viewport by more than 0.0001 units on any side.
std::expected<void, image::ImageError> check_selection_viewport(const std::filesystem::path& path,
                                                                std::optional<std::string_view> element,
                                                                const svg::Rect& painted, std::string_view offending,
                                                                float viewport_width, float viewport_height);

// Without an element the whole viewport (after checking that the drawing
// stays inside it); with one, its painted box snapped outward to whole units.
std::expected<SelectionRect, image::ImageError> find_element(const std::filesystem::path& path, const svg::Tree& tree,
                                                             std::optional<std::string_view> element);

}  // namespace qenc::vector
