#pragma once
// Narrowing of image sizes, strides, offsets and codes to their field widths.
// They are computed in 64 bits; a value too wide for its field becomes an
// ImageError (the binary layer's integer-range error, naming the field)
// instead of wrapping.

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

}  // namespace qenc::image
