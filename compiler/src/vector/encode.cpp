#include "vector/encode.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/crc32.hpp"
#include "core/num.hpp"
#include "vector/checks.hpp"
#include "vector/prescan.hpp"
#include "vector/qsv.hpp"

namespace qenc::vector {

namespace {

using image::ImageError;

std::expected<std::uint8_t, ImageError> narrow_code(std::expected<std::uint32_t, format::FormatError> code,
                                                    std::string_view field) {
    if (!code) return std::unexpected(ImageError::from_format(std::move(code.error())));
    auto narrowed = num::checked_narrow<std::uint8_t>(*code, field);
    if (!narrowed) return std::unexpected(ImageError::vector(narrowed.error().message()));
    return *narrowed;
}

}  // namespace

std::expected<image::EncodedImage, ImageError> encode_vector_image(
    const format::FormatSpec& spec, const std::filesystem::path& path, const svg::Tree& tree,
    std::optional<std::string_view> element, const SelectionRect& selection,
    std::optional<std::pair<std::int64_t, std::int64_t>> size) {
    auto intrinsic = intrinsic_size(selection.width, selection.height, size);
    if (!intrinsic) return std::unexpected(std::move(intrinsic.error()));
    const auto [w, h] = *intrinsic;
    VectorEncodeState state = start_encode_state(w, h, selection.x, selection.y, selection.width, selection.height,
                                                 tree.width(), tree.height());
    if (auto walked = walk_group(state, tree.root(), element, !element.has_value(), 1.0f); !walked) {
        return std::unexpected(std::move(walked.error()));
    }
    auto payload = finish_payload(state, element.has_value());
    if (!payload) return std::unexpected(std::move(payload.error()));

    auto pixel_format = narrow_code(spec.common_enum_value("pixel_format", "argb8888"), "pixel_format code");
    if (!pixel_format) return std::unexpected(std::move(pixel_format.error()));
    auto alpha_mode = narrow_code(spec.common_enum_value("alpha_mode", "straight"), "alpha_mode code");
    if (!alpha_mode) return std::unexpected(std::move(alpha_mode.error()));
    auto codec = narrow_code(spec.common_enum_value("codec", "vector"), "codec code");
    if (!codec) return std::unexpected(std::move(codec.error()));
    const std::string_view decode_lru = image::cache_policy_wire_name(image::CachePolicy::DecodeLru);
    auto cache_policy =
        narrow_code(spec.family(format::kFamilyQrb).enum_value("cache_policy", decode_lru), "cache_policy code");
    if (!cache_policy) return std::unexpected(std::move(cache_policy.error()));
    auto raw_size = num::checked_narrow<std::uint32_t>(payload->size(), "raw_size");
    if (!raw_size) return std::unexpected(ImageError::vector(raw_size.error().message()));

    image::EncodedImage out;
    out.source = path;
    out.content_hash = crc32::of(std::span<const std::uint8_t>(*payload));
    out.raw_size = *raw_size;
    out.data = std::move(*payload);
    // The intrinsic size is at most 16384 per side, so the clamp never bites.
    out.width = static_cast<std::uint16_t>(std::min(num::saturating_cast<std::int64_t>(w), std::int64_t{65535}));
    out.height = static_cast<std::uint16_t>(std::min(num::saturating_cast<std::int64_t>(h), std::int64_t{65535}));
    out.pixel_format = *pixel_format;
    out.alpha_mode = *alpha_mode;
    out.codec = *codec;
    out.cache_policy = *cache_policy;
    return out;
}

std::expected<image::EncodedImage, ImageError> encode_element(const format::FormatSpec& spec,
                                                              const std::filesystem::path& path,
                                                              std::optional<std::string_view> element) {
    auto tree = parse_svg_tree(path);
    if (!tree) return std::unexpected(std::move(tree.error()));
    auto selection = find_element(path, *tree, element);
    if (!selection) return std::unexpected(std::move(selection.error()));
    return encode_vector_image(spec, path, *tree, element, *selection, std::nullopt);
}

std::expected<std::pair<std::int64_t, std::int64_t>, ImageError> dimensions_element(
    const std::filesystem::path& path, std::optional<std::string_view> element) {
    auto tree = parse_svg_tree(path);
    if (!tree) return std::unexpected(std::move(tree.error()));
    auto selection = find_element(path, *tree, element);
    if (!selection) return std::unexpected(std::move(selection.error()));
    return std::pair{num::round_ceil<std::int64_t>(selection->width), num::round_ceil<std::int64_t>(selection->height)};
}

}  // namespace qenc::vector
