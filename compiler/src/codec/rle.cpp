#include "codec/rle.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "codec/contract.hpp"

namespace qenc::codec {

namespace {

constexpr std::size_t kMaxPacket = 128;

// One unit kind: how many input bytes a unit takes (In), how many it is
// written as (Out, zero-extended), and the key units are compared by.
template <std::size_t In, std::size_t Out>
struct Units {
    static_assert(In <= Out && Out <= 4);
    static constexpr std::size_t in = In;
    static constexpr std::size_t out = Out;

    static std::uint32_t key(const std::uint8_t* p) noexcept {
        std::uint32_t k = 0;
        std::memcpy(&k, p, In);
        return k;
    }
    static std::uint8_t* put(std::uint8_t* o, const std::uint8_t* p) noexcept {
        std::memcpy(o, p, In);
        if constexpr (Out > In) std::memset(o + In, 0, Out - In);
        return o + Out;
    }
    // Bytes that `count` units take as literal packets.
    static std::size_t literal_bytes(std::size_t count) noexcept {
        return (count + kMaxPacket - 1) / kMaxPacket + count * Out;
    }
};

template <class U>
std::uint8_t* put_literals(std::uint8_t* o, const std::uint8_t* data, std::size_t first, std::size_t last) noexcept {
    while (first < last) {
        const std::size_t n = std::min(last - first, kMaxPacket);
        *o++ = static_cast<std::uint8_t>(n - 1);
        if constexpr (U::in == U::out) {
            std::memcpy(o, data + first * U::in, n * U::in);
            o += n * U::in;
        } else {
            for (std::size_t k = 0; k < n; ++k) o = U::put(o, data + (first + k) * U::in);
        }
        first += n;
    }
    return o;
}

// Appends the stream of `data` to `out`, which is first given room for
// `initial` more bytes: room is asked once per packet run, so the loops
// store without capacity checks.
template <class U>
void encode(ByteBuffer& out, std::span<const std::uint8_t> data, std::size_t initial) {
    const std::size_t n = data.size() / U::in;
    out.reserve(out.size() + initial);
    const std::uint8_t* d = data.data();

    std::size_t literal_start = 0;
    std::size_t i = 0;
    while (i + 1 < n) {  // a last unit on its own cannot start a run
        const std::uint32_t k = U::key(d + i * U::in);
        if (U::key(d + (i + 1) * U::in) != k) {
            ++i;
            continue;
        }
        std::size_t j = i + 2;
        while (j < n && U::key(d + j * U::in) == k) ++j;

        const std::size_t run = j - i;
        const std::size_t packets = (run + kMaxPacket - 1) / kMaxPacket;
        std::uint8_t* o = out.room(U::literal_bytes(i - literal_start) + packets * (1 + U::out));
        o = put_literals<U>(o, d, literal_start, i);
        for (std::size_t left = run; left > 0;) {
            const std::size_t c = std::min(left, kMaxPacket);
            *o++ = static_cast<std::uint8_t>(0x80u | (c - 1));
            o = U::put(o, d + i * U::in);
            left -= c;
        }
        out.commit(o);
        i = literal_start = j;
    }
    std::uint8_t* o = out.room(U::literal_bytes(n - literal_start));
    out.commit(put_literals<U>(o, d, literal_start, n));
}

// A stream of its own: the first estimate, then what lies past the written
// bytes is given back in place (encoded images are kept, and cached, long
// after encoding).
template <class U>
ByteBuffer encode_alone(std::span<const std::uint8_t> data, std::size_t initial) {
    ByteBuffer out;
    encode<U>(out, data, initial);
    out.shrink_to_fit();
    return out;
}

void check_rle32(std::string_view function, std::size_t size, unsigned bytes_per_pixel) {
    if (bytes_per_pixel != 3 && bytes_per_pixel != 4) {
        detail::contract_violation(function, "bytes_per_pixel must be 3 or 4");
    }
    if (size % bytes_per_pixel != 0) {
        detail::contract_violation(function, "pixel bytes must be a whole number of pixels");
    }
}

}  // namespace

ByteBuffer rle8_encode(std::span<const std::uint8_t> data) { return encode_alone<Units<1, 1>>(data, data.size()); }

void rle8_append(ByteBuffer& out, std::span<const std::uint8_t> data) { encode<Units<1, 1>>(out, data, data.size()); }

ByteBuffer rle16_encode(std::span<const std::uint8_t> data) {
    if (data.size() % 2 != 0) detail::contract_violation("codec::rle16_encode", "data length must be even");
    return encode_alone<Units<2, 2>>(data, data.size());
}

void rle16_append(ByteBuffer& out, std::span<const std::uint8_t> data) {
    if (data.size() % 2 != 0) detail::contract_violation("codec::rle16_append", "data length must be even");
    encode<Units<2, 2>>(out, data, data.size());
}

ByteBuffer rle32_encode(std::span<const std::uint8_t> pixels, unsigned bytes_per_pixel) {
    check_rle32("codec::rle32_encode", pixels.size(), bytes_per_pixel);
    const std::size_t count = pixels.size() / bytes_per_pixel;
    if (bytes_per_pixel == 3) return encode_alone<Units<3, 4>>(pixels, count * 2);
    return encode_alone<Units<4, 4>>(pixels, count * 2);
}

void rle32_emit_literals(ByteBuffer& out, std::span<const std::uint8_t> pixels, unsigned bytes_per_pixel,
                         std::size_t first, std::size_t last) {
    check_rle32("codec::rle32_emit_literals", pixels.size(), bytes_per_pixel);
    if (first > last || last > pixels.size() / bytes_per_pixel) {
        detail::contract_violation("codec::rle32_emit_literals", "pixel range outside the buffer");
    }
    if (bytes_per_pixel == 3) {
        std::uint8_t* o = out.room(Units<3, 4>::literal_bytes(last - first));
        out.commit(put_literals<Units<3, 4>>(o, pixels.data(), first, last));
    } else {
        std::uint8_t* o = out.room(Units<4, 4>::literal_bytes(last - first));
        out.commit(put_literals<Units<4, 4>>(o, pixels.data(), first, last));
    }
}

}  // namespace qenc::codec
