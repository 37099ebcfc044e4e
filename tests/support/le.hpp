#pragma once
// Little-endian fields of test buffers, read and patched through the
// product's own byte helpers. An offset past the end throws instead of
// touching memory outside the buffer, so a wrong offset fails the test that
// made it, naming the offset.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "core/bytes.hpp"

namespace qenc::test {

namespace detail {
[[noreturn]] inline void field_outside(std::size_t width, std::size_t at, std::size_t size) {
    throw std::out_of_range("no " + std::to_string(width) + "-byte field at offset " + std::to_string(at) + " of " +
                            std::to_string(size) + " bytes");
}
}  // namespace detail

template <std::integral T>
T le_at(std::span<const std::uint8_t> data, std::size_t at) {
    const auto value = bytes::read_le<T>(data, at);
    if (!value) detail::field_outside(sizeof(T), at, data.size());
    return *value;
}

inline std::uint16_t u16_at(std::span<const std::uint8_t> data, std::size_t at) {
    return le_at<std::uint16_t>(data, at);
}
inline std::uint32_t u32_at(std::span<const std::uint8_t> data, std::size_t at) {
    return le_at<std::uint32_t>(data, at);
}

// A field whose width (1, 2, 4 or 8 bytes) and signedness come from a table
// at run time, widened to 64 bits; signed fields are sign-extended.
inline std::int64_t int_at(std::span<const std::uint8_t> data, std::size_t at, std::size_t width, bool is_signed) {
    switch (width) {
    case 1:
        return is_signed ? std::int64_t{le_at<std::int8_t>(data, at)} : std::int64_t{le_at<std::uint8_t>(data, at)};
    case 2:
        return is_signed ? std::int64_t{le_at<std::int16_t>(data, at)} : std::int64_t{le_at<std::uint16_t>(data, at)};
    case 4:
        return is_signed ? std::int64_t{le_at<std::int32_t>(data, at)} : std::int64_t{le_at<std::uint32_t>(data, at)};
    case 8:
        return le_at<std::int64_t>(data, at);
    default:
        throw std::invalid_argument("no integer field is " + std::to_string(width) + " bytes wide");
    }
}

// Overwrites the field at `at` in place.
template <std::integral T>
void set_le(std::span<std::uint8_t> data, std::size_t at, T value) {
    if (at > data.size() || data.size() - at < sizeof(T)) detail::field_outside(sizeof(T), at, data.size());
    bytes::store_le<T>(data, at, value);
}
inline void set_u16(std::span<std::uint8_t> data, std::size_t at, std::uint16_t value) { set_le(data, at, value); }
inline void set_u32(std::span<std::uint8_t> data, std::size_t at, std::uint32_t value) { set_le(data, at, value); }

}  // namespace qenc::test
