/*
 * Computes checksums with zlib's crc32, either continuing a running value or, through both forms
 * of of, starting at 0.
 */
#include "core/crc32.hpp"

#include <algorithm>
#include <limits>

#include <zlib.h>

namespace qenc::crc32 {

std::uint32_t update(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept {
    // zlib takes lengths as uInt: feed large inputs in pieces.
    uLong c = crc;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    constexpr std::size_t chunk = std::numeric_limits<uInt>::max() / 2;
    // With no bytes zlib is not called and crc comes back unchanged; given a null pointer, zlib
    // would return its initial value instead.
    while (left > 0) {
        const std::size_t n = std::min(left, chunk);
        c = ::crc32(c, p, static_cast<uInt>(n));
        p += n;
        left -= n;
    }
    return static_cast<std::uint32_t>(c);
}

std::uint32_t of(std::span<const std::uint8_t> bytes) noexcept { return update(0, bytes); }

std::uint32_t of(std::string_view bytes) noexcept {
    return update(0, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace qenc::crc32
