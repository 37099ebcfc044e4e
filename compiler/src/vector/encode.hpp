#pragma once
// The vector encoders: one selection of a parsed SVG drawing into a vector
// image whose payload is a compiled vector drawing, and the intrinsic size
// of a selection.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "image/encoded_image.hpp"
#include "image/error.hpp"
#include "vector/selection.hpp"
#include "vector/svg/tree.hpp"

namespace qenc::vector {

// Encodes the selection (the whole drawing, or `element`'s subtree) of a
// parsed drawing at `size`, or at the selection rounded up to whole units.
std::expected<image::EncodedImage, image::ImageError> encode_vector_image(
    const std::filesystem::path& path, const svg::Tree& tree, std::optional<std::string_view> element,
    const SelectionRect& selection, std::optional<std::pair<std::int64_t, std::int64_t>> size);

// Parses the file and encodes the element (or the whole viewport) at its
// intrinsic size.
std::expected<image::EncodedImage, image::ImageError> encode_element(const std::filesystem::path& path,
                                                                     std::optional<std::string_view> element);

// Intrinsic width and height of the element (or the whole viewport): its
// selection rounded up. The 1..16384 range is the encoders' check.
std::expected<std::pair<std::int64_t, std::int64_t>, image::ImageError> dimensions_element(
    const std::filesystem::path& path, std::optional<std::string_view> element);

}  // namespace qenc::vector
