#pragma once
// Narrowing of image sizes, strides, offsets and codes to their field widths.
// Sizes are computed in 64 bits; a value too wide for its field becomes an
// ImageError (the binary layer's integer-range error, naming the field)
// instead of wrapping. Codes always fit.

#include <concepts>
#include <cstdint>
#include <expected>
#include <string_view>

#include "binary/container.hpp"
#include "core/num.hpp"
#include "image/error.hpp"

namespace qenc::image {

template <std::integral T, std::integral S>
std::expected<T, ImageError> narrow_field(S value, std::string_view field) {
    auto narrowed = num::checked_narrow<T>(value, field);
    if (!narrowed) {
        return std::unexpected(
            ImageError::from_binary(binary::BinaryError::integer_range(field, static_cast<std::uint8_t>(8 * sizeof(T)))));
    }
    return *narrowed;
}

// A codec, pixel_format, alpha_mode or cache_policy code as the resource
// entry's one-byte field holds it; every such code of the format table fits
// a byte (the layout test checks it).
constexpr std::uint8_t byte_code(std::uint32_t code) noexcept { return static_cast<std::uint8_t>(code); }

}  // namespace qenc::image
