#pragma once
// Pictures compiled at build time into fixed-size, ready-to-blit images:
// an SVG drawing or a raster file fitted into an exact size as straight-alpha
// RGBA8, and the ordered dither that prepares such pixels for RGB565.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "image/decode.hpp"

namespace qenc::effect_assets {

// Raster sources larger than this many bytes are refused.
inline constexpr std::uint64_t kRasterSourceLimit = 2097152;

// The picture at `path` as exactly width x height straight-alpha RGBA8.
// A path whose extension is "svg" in any ASCII case is rendered as an SVG
// drawing, any other is decoded as a raster file by its content. `fit` is
// "cover" (scaled uniformly to cover the size, centred, the overhang cut
// off), "stretch" (each axis scaled to the size) or anything else for
// "contain" (scaled uniformly to fit inside, centred on transparent
// margins). The error is the message without the path; callers add it.
std::expected<image::RgbaImage, std::string> load_effect_asset_image(const std::filesystem::path& path,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     std::string_view fit);

// Ordered 4 x 4 dither of smooth gradients to the levels RGB565 can show:
// only opaque pixels whose largest colour difference (|dR| + |dG| + |dB|)
// to a neighbour (clamped at the edges, read before any change) is 1..24
// change; flat areas, hard edges and alpha are left alone.
void dither_rgb565(image::RgbaImage& image);

}  // namespace qenc::effect_assets
