#pragma once
// Little-endian byte access, one helper for every writer and reader of the
// binary members. Reads of outside data are bounds-checked; appends grow the
// buffer; stores write into a buffer the caller has sized. Big-endian access
// for the input formats that store their numbers so (PNG chunks) is at the end.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace qenc::bytes {

// The value at `offset`, or nothing when the buffer is too short.
template <std::integral T>
constexpr std::optional<T> read_le(std::span<const std::uint8_t> data, std::uint64_t offset) noexcept {
    if (offset > data.size() || data.size() - offset < sizeof(T)) return std::nullopt;
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(data[offset + i]) << (8 * i));
    return static_cast<T>(v);
}

// Writes at `offset`; the caller guarantees offset + sizeof(T) <= size.
template <std::integral T>
constexpr void store_le(std::span<std::uint8_t> data, std::size_t offset, T value) noexcept {
    const auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) data[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <std::integral T>
void append_le(std::vector<std::uint8_t>& out, T value) {
    const auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Widths known only at run time (record fields of the format table).

// The `width`-byte value at `offset` (width at most 8), zero-extended, or
// nothing when the buffer is too short.
constexpr std::optional<std::uint64_t> read_le_n(std::span<const std::uint8_t> data, std::uint64_t offset,
                                                 std::size_t width) noexcept {
    if (width > 8 || offset > data.size() || data.size() - offset < width) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{data[offset + i]} << (8 * i);
    return v;
}

// Fills `out` with the low bytes of `bits`; bytes past the eighth take `fill`
// (0xFF continues a negative value's sign).
constexpr void store_le_n(std::span<std::uint8_t> out, std::uint64_t bits, std::uint8_t fill = 0) noexcept {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i < 8 ? static_cast<std::uint8_t>(bits >> (8 * i)) : fill;
}

// Big-endian: the value at `offset`; the caller has checked that the bytes
// are there.
template <std::integral T>
constexpr T load_be(std::span<const std::uint8_t> data, std::size_t offset) noexcept {
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        v = static_cast<std::make_unsigned_t<T>>(v << 8 | data[offset + i]);
    }
    return static_cast<T>(v);
}

template <std::integral T>
void append_be(std::vector<std::uint8_t>& out, T value) {
    const auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = sizeof(T); i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace qenc::bytes
