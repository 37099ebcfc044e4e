#include "codec/qoi.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#include "codec/contract.hpp"

namespace qenc::codec {

namespace {

constexpr std::uint8_t kOpIndex = 0x00;
constexpr std::uint8_t kOpDiff = 0x40;
constexpr std::uint8_t kOpLuma = 0x80;
constexpr std::uint8_t kOpRun = 0xC0;
constexpr std::uint8_t kOpRgb = 0xFE;
constexpr std::uint8_t kOpRgba = 0xFF;
constexpr std::uint64_t kMaxRun = 62;
constexpr std::size_t kHeaderSize = 14;
constexpr std::uint8_t kEndMarker[8] = {0, 0, 0, 0, 0, 0, 0, 1};

// Pixels are compared as the four bytes R, G, B, A loaded into one word in
// host order; only equality is ever asked of these words.
constexpr std::uint32_t kAlphaBits = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;

std::uint32_t word_of(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t w;
    std::memcpy(&w, bytes, 4);
    return w;
}

template <unsigned Channels>
std::uint32_t load(const std::uint8_t* p) noexcept {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (Channels == 3) w |= kAlphaBits;  // the fourth byte is not read as alpha
    return w;
}

// Pixels per block: room for a whole block is asked once, so the inner loop
// stores without checks. A pixel costs at most Channels + 1 bytes (an RGB or
// RGBA chunk; with 3 channels alpha never changes); a run carried over from
// the previous block adds at most one.
constexpr std::uint64_t kBlock = 4096;

void put_u32_be(std::uint8_t* o, std::uint32_t v) noexcept {
    o[0] = static_cast<std::uint8_t>(v >> 24);
    o[1] = static_cast<std::uint8_t>(v >> 16);
    o[2] = static_cast<std::uint8_t>(v >> 8);
    o[3] = static_cast<std::uint8_t>(v);
}

template <unsigned Channels>
void encode_chunks(const std::uint8_t* px, std::uint64_t count, ByteBuffer& out) {
    std::uint32_t index[64] = {};
    std::uint8_t pr = 0, pg = 0, pb = 0, pa = 255;
    std::uint32_t prev = word_of(pr, pg, pb, pa);
    std::uint64_t run = 0;
    std::uint64_t i = 0;

    while (i < count) {
        const std::uint64_t block_end = std::min(count, i + kBlock);
        std::uint8_t* o = out.room(static_cast<std::size_t>(block_end - i) * (Channels + 1) + 1);
        while (i < block_end) {
            const std::uint8_t* p = px + i * 4;
            const std::uint32_t v = load<Channels>(p);
            if (v == prev) {
                // Take every following equal pixel of the block at once.
                std::uint64_t j = i + 1;
                while (j < block_end && load<Channels>(px + j * 4) == prev) ++j;
                run += j - i;
                i = j;
                while (run >= kMaxRun) {
                    *o++ = static_cast<std::uint8_t>(kOpRun | (kMaxRun - 1));
                    run -= kMaxRun;
                }
                if (i == count && run > 0) {
                    *o++ = static_cast<std::uint8_t>(kOpRun | (run - 1));
                    run = 0;
                }
                continue;
            }
            if (run > 0) {
                *o++ = static_cast<std::uint8_t>(kOpRun | (run - 1));
                run = 0;
            }
            const std::uint8_t r = p[0], g = p[1], b = p[2];
            const std::uint8_t a = Channels == 4 ? p[3] : std::uint8_t{255};
            const unsigned hash = (r * 3u + g * 5u + b * 7u + a * 11u) & 63u;
            if (index[hash] == v) {
                *o++ = static_cast<std::uint8_t>(kOpIndex | hash);
            } else {
                index[hash] = v;
                if (a == pa) {
                    // Wrapping 8-bit differences, read as signed.
                    const int dr = static_cast<std::int8_t>(static_cast<std::uint8_t>(r - pr));
                    const int dg = static_cast<std::int8_t>(static_cast<std::uint8_t>(g - pg));
                    const int db = static_cast<std::int8_t>(static_cast<std::uint8_t>(b - pb));
                    const int dr_dg = dr - dg;
                    const int db_dg = db - dg;
                    if (static_cast<unsigned>(dr + 2) < 4u && static_cast<unsigned>(dg + 2) < 4u &&
                        static_cast<unsigned>(db + 2) < 4u) {
                        *o++ = static_cast<std::uint8_t>(kOpDiff | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2));
                    } else if (static_cast<unsigned>(dg + 32) < 64u && static_cast<unsigned>(dr_dg + 8) < 16u &&
                               static_cast<unsigned>(db_dg + 8) < 16u) {
                        *o++ = static_cast<std::uint8_t>(kOpLuma | (dg + 32));
                        *o++ = static_cast<std::uint8_t>((dr_dg + 8) << 4 | (db_dg + 8));
                    } else {
                        o[0] = kOpRgb;
                        o[1] = r;
                        o[2] = g;
                        o[3] = b;
                        o += 4;
                    }
                } else {
                    o[0] = kOpRgba;
                    o[1] = r;
                    o[2] = g;
                    o[3] = b;
                    o[4] = a;
                    o += 5;
                }
            }
            prev = v;
            pr = r;
            pg = g;
            pb = b;
            pa = a;
            ++i;
        }
        out.commit(o);
    }
}

}  // namespace

ByteBuffer qoi_encode(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                      std::uint8_t channels) {
    if (channels != 3 && channels != 4) detail::contract_violation("codec::qoi_encode", "channels must be 3 or 4");
    // width * height fits 64 bits; the byte count is checked against the buffer before use.
    const std::uint64_t count = std::uint64_t{width} * height;
    if (count > std::numeric_limits<std::size_t>::max() / 8 || pixels.size() != count * 4) {
        detail::contract_violation("codec::qoi_encode", "pixel buffer must hold width * height * 4 bytes");
    }

    // The first estimate; a longer stream grows the block, in place where the
    // allocator can.
    ByteBuffer out;
    out.reserve(pixels.size() / 2 + kHeaderSize);

    std::uint8_t* o = out.room(kHeaderSize);
    o[0] = 'q';
    o[1] = 'o';
    o[2] = 'i';
    o[3] = 'f';
    put_u32_be(o + 4, width);
    put_u32_be(o + 8, height);
    o[12] = channels;
    o[13] = 0;  // colorspace: sRGB with linear alpha
    out.commit(o + kHeaderSize);

    if (channels == 4) encode_chunks<4>(pixels.data(), count, out);
    else encode_chunks<3>(pixels.data(), count, out);

    o = out.room(sizeof kEndMarker);
    std::memcpy(o, kEndMarker, sizeof kEndMarker);
    out.commit(o + sizeof kEndMarker);
    // Encoded images are kept, and cached, long after encoding.
    out.shrink_to_fit();
    return out;
}

}  // namespace qenc::codec
