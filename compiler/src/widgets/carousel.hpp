#pragma once
// The pictures of carousel and flip-card objects: every icon or face (and
// every picture of the alternative image groups) fitted at a size derived
// from the widget's, stored uncompressed and given one resource reference
// each, in source order, so the device finds picture i of group g at
// reference base + g * N + i.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "image/error.hpp"
#include "widgets/mod/lower.hpp"

namespace qenc::widgets {

// What the procedural command of a carousel or flip card carries in its
// colour field: the images per group N in the high half and the reference
// index of the first picture in the low half.
constexpr std::uint32_t image_word(std::uint16_t images_per_group, std::uint16_t base) noexcept {
    return (std::uint32_t{images_per_group} << 16) | base;
}
constexpr std::uint16_t images_per_group(std::uint32_t word) noexcept { return static_cast<std::uint16_t>(word >> 16); }

// Compiles the pictures of the object of `input`: a flip card's `front` and
// `back`, else a carousel's 3..12 `icons`, then each group of `image_sets`
// (1..3 groups of as many paths). Carousel icons are square thumbnails of
// 40 % of the smaller widget side (8 below 20 pixels, at most 128), flip-card
// faces keep the widget's proportions (at most 256, at least 8 per side) and
// are dithered on rgb565 targets. Returns the image word, or the message of
// the first failure; pictures registered before it stay registered.
std::expected<std::uint32_t, std::string> lower_carousel(WidgetLowerContext& input, std::int64_t w, std::int64_t h,
                                                         bool flip_card);

// The same compilation for an object the driver only registers in the
// shared image registry: size from `w` and `h`, flip card by the type name,
// and the result dropped (an error is not reported here).
void lower_carousel_object(WidgetLowerContext& input);

// "{path}: {message}", the path in its display form.
std::string path_error_message(const std::filesystem::path& path, std::string_view message);

// The display text of an image error.
std::string image_error_message(const image::ImageError& error);

}  // namespace qenc::widgets
