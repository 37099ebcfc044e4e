#pragma once
// The walk that turns a render tree into solid-colour outline records:
// selection filtering, refusal of compositing the device cannot reproduce
// with flat outlines, opacity folded into colour alpha, strokes expanded
// into filled outlines.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "image/error.hpp"
#include "vector/outline.hpp"
#include "vector/svg/tree.hpp"

namespace qenc::vector {

// Walks one group. `element` restricts the walk to that id's subtree;
// `selected` is true once inside it (or when no element is given);
// `opacity` is the product of the ancestors' opacities.
std::expected<void, image::ImageError> walk_group(VectorEncodeState& state, const svg::Group& group,
                                                  std::optional<std::string_view> element, bool selected,
                                                  float opacity);

// Paints under a group (a fill or a stroke each count 1, images and text 2);
// stops counting once the sum exceeds 1.
std::size_t paint_count(const svg::Group& group);

// The node's own id is `id`, or, for a group, any descendant's is.
bool subtree_has_id(const svg::Node& node, std::string_view id);

// Whether the node paints within the rectangle, edges included: a path by
// its absolute stroke-inclusive box, a group by all its children. Images and
// text never do.
bool inside_clip_rect(const svg::Rect& rect, const svg::Node& node);

// The rectangle of a clip path that can be dropped without changing the
// drawing of `group`; nothing when the clip really clips or is not a plain
// axis-aligned rectangle.
std::optional<svg::Rect> redundant_clip_rect(const svg::Group& group);

// The record of a path's fill, or of its stroke; nothing for a path without one.
std::expected<void, image::ImageError> encode_fill(VectorEncodeState& state, const svg::Path& path, float opacity);
std::expected<void, image::ImageError> encode_stroke(VectorEncodeState& state, const svg::Path& path, float opacity);

}  // namespace qenc::vector
