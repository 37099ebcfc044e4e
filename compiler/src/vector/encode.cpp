/*
 * Turns a selected part of a parsed SVG into an encoded image, or reports only its size. The
 * file-based functions parse the tree and find the selection first; encode_vector_image then fixes
 * the intrinsic size, walks the tree with one shared encode state that gathers the path records,
 * and finishes that state into the payload. The first failing step ends the work and its error is
 * passed on.
 */
#include "vector/encode.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/crc32.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "vector/checks.hpp"
#include "vector/prescan.hpp"
#include "vector/qsv.hpp"

namespace qenc::vector {

using image::ImageError;

std::expected<image::EncodedImage, ImageError> encode_vector_image(
    const std::filesystem::path& path, const svg::Tree& tree, std::optional<std::string_view> element,
    const SelectionRect& selection, std::optional<std::pair<std::int64_t, std::int64_t>> size) {
    auto intrinsic = intrinsic_size(selection.width, selection.height, size);
    if (!intrinsic) return std::unexpected(std::move(intrinsic.error()));
    const auto [w, h] = *intrinsic;
    // The state gets both the selection rectangle and the full canvas size, because outlines are
    // checked against each of them.
    VectorEncodeState state = start_encode_state(w, h, selection.x, selection.y, selection.width, selection.height,
                                                 tree.width(), tree.height());
    // Without an element the walk starts out selected, so the whole tree counts; with one,
    // selection waits until that id is reached. Opacity starts at 1, the neutral factor for the
    // product.
    if (auto walked = walk_group(state, tree.root(), element, !element.has_value(), 1.0f); !walked) {
        return std::unexpected(std::move(walked.error()));
    }
    auto payload = finish_payload(state, element.has_value());
    if (!payload) return std::unexpected(std::move(payload.error()));

    // The resource stores the size in 32 bits, so a larger payload is refused here instead of
    // being cut short.
    auto raw_size = num::checked_narrow<std::uint32_t>(payload->size(), "raw_size");
    if (!raw_size) return std::unexpected(ImageError::vector(raw_size.error().message()));

    image::EncodedImage out;
    out.source = path;
    // The hash must be taken before the payload is moved into the result below.
    out.content_hash = crc32::of(std::span<const std::uint8_t>(*payload));
    out.raw_size = *raw_size;
    out.data = std::move(*payload);
    // The intrinsic size is at most 16384 per side, so the clamp never bites.
    out.width = static_cast<std::uint16_t>(std::min(num::saturating_cast<std::int64_t>(w), std::int64_t{65535}));
    out.height = static_cast<std::uint16_t>(std::min(num::saturating_cast<std::int64_t>(h), std::int64_t{65535}));
    // The codes are u8 fields of the resource entry (the format-table test checks they fit).
    const format::Layouts& layouts = format::layouts();
    out.pixel_format = static_cast<std::uint8_t>(layouts.common.pixel_format.argb8888);
    out.alpha_mode = static_cast<std::uint8_t>(layouts.common.alpha_mode.straight);
    out.codec = static_cast<std::uint8_t>(layouts.common.codec.vector);
    out.cache_policy = static_cast<std::uint8_t>(layouts.qrb.cache_policy.decode_lru);
    return out;
}

std::expected<image::EncodedImage, ImageError> encode_element(const std::filesystem::path& path,
                                                              std::optional<std::string_view> element) {
    auto tree = parse_svg_tree(path);
    if (!tree) return std::unexpected(std::move(tree.error()));
    auto selection = find_element(path, *tree, element);
    if (!selection) return std::unexpected(std::move(selection.error()));
    // Passing no size makes the encoder use the selection's own size, rounded up.
    return encode_vector_image(path, *tree, element, *selection, std::nullopt);
}

std::expected<std::pair<std::int64_t, std::int64_t>, ImageError> dimensions_element(
    const std::filesystem::path& path, std::optional<std::string_view> element) {
    auto tree = parse_svg_tree(path);
    if (!tree) return std::unexpected(std::move(tree.error()));
    auto selection = find_element(path, *tree, element);
    if (!selection) return std::unexpected(std::move(selection.error()));
    // Rounding up keeps a fractional edge inside the image: 24.2 by 16 gives 25 by 16.
    return std::pair{num::round_ceil<std::int64_t>(selection->width), num::round_ceil<std::int64_t>(selection->height)};
}

}  // namespace qenc::vector
