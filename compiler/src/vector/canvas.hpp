#pragma once
// Two further ways to draw an SVG image besides its intrinsic size: the
// whole viewport stretched into the box of the object that shows it (the
// selected region keeping its place in that canvas), and a morph between two
// states of one drawing whose points the device interpolates.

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

// Both states of a morph and the union of the same selection in each.
struct MorphPair {
    svg::Tree start;
    svg::Tree end;
    SelectionRect selection;
};

// Where a canvas encode lands inside the target box, in target pixels, and
// the region of the drawing (SVG user units) that the image shows: the
// selection grown outward to whole target pixels.
struct CanvasPlacement {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    SelectionRect source;

    bool operator==(const CanvasPlacement&) const = default;
};

// Places the selection of a viewport stretched to a target box of 1..16384
// pixels per side.
std::expected<CanvasPlacement, image::ImageError> canvas_placement(const SelectionRect& selection,
                                                                   std::uint64_t target_width,
                                                                   std::uint64_t target_height, float viewport_width,
                                                                   float viewport_height);

// Parses both states (start first), requires equal viewports and selects
// the same element (or the whole canvas) in each.
std::expected<MorphPair, image::ImageError> load_morph_pair(const std::filesystem::path& path,
                                                           const std::filesystem::path& morph_to,
                                                           std::optional<std::string_view> element);

// The morph's size: the union selection rounded up. The 1..16384 range is
// the encoders' check.
std::expected<std::pair<std::int64_t, std::int64_t>, image::ImageError> dimensions_morph(
    const std::filesystem::path& path, const std::filesystem::path& morph_to, std::optional<std::string_view> element);

// Where encode_canvas with the same arguments places its image.
std::expected<CanvasPlacement, image::ImageError> canvas_bounds(const std::filesystem::path& path,
                                                                const std::optional<std::filesystem::path>& morph_to,
                                                                std::optional<std::string_view> element,
                                                                std::uint64_t target_width,
                                                                std::uint64_t target_height);

// The selection of the viewport stretched to the target box, as an image of
// exactly the placement's size; with morph_to, a morph image.
std::expected<image::EncodedImage, image::ImageError> encode_canvas(
    const std::filesystem::path& path, const std::optional<std::filesystem::path>& morph_to,
    std::optional<std::string_view> element, std::uint64_t target_width, std::uint64_t target_height);

// The morph of the selection at its intrinsic size.
std::expected<image::EncodedImage, image::ImageError> encode_morph(const std::filesystem::path& path,
                                                                   const std::filesystem::path& morph_to,
                                                                   std::optional<std::string_view> element);

// Merges two plain payloads of the same topology into one morph payload: the
// start image with its payload replaced (size, codes and source unchanged).
std::expected<image::EncodedImage, image::ImageError> encode_morph_paths(const image::EncodedImage& start,
                                                                         const image::EncodedImage& end);

}  // namespace qenc::vector
