#pragma once
// Encoding of one external asset: a still image with the automatic choice or
// an explicit codec, or an animation cut into single-frame resources, as the
// asset manifest's codec names ask.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "image/encoded_image.hpp"
#include "image/error.hpp"
#include "profile/profile.hpp"

namespace qenc::image {

// The codec names an asset may give: auto, size, speed, store, raw, qoi,
// lossless, rle16, rle16_a8, rle32, jpeg, hardware_jpeg.
bool is_external_asset_codec(std::string_view codec) noexcept;

// One resource for a still image, one per frame for an animation. A codec
// name outside the list fails with UnsupportedCodec for board
// "external assets" and resource 0.
std::expected<std::vector<EncodedImage>, ImageError> encode_external_asset(
    const std::filesystem::path& source, std::uint32_t width, std::uint32_t height,
    const profile::Profile& profile, std::string_view codec, std::uint8_t quality, std::uint16_t max_fps,
    std::optional<std::string_view> animation_codec);

}  // namespace qenc::image
