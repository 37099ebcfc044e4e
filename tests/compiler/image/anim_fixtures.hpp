#pragma once
// Animated sources made in the tests (GIF with per-frame disposal through
// giflib, APNG chunk by chunk), and a small player that rebuilds the frames
// an anim_qoi payload shows, so tests can check the coding end to end.

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/crc32.hpp"
#include "image_fixtures.hpp"
#include "support/le.hpp"

namespace qenc::image::testing {

// One GIF image with its graphic control settings.
struct GifAnimFrame {
    int left = 0, top = 0, width = 0, height = 0;
    Bytes indices;
    int disposal = 0;  // 0 unspecified, 1 none, 2 background, 3 previous
    int transparent = -1;
    int delay_cs = 0;
};

inline Bytes write_gif_anim(int screen_w, int screen_h, const std::vector<std::array<std::uint8_t, 3>>& colours,
                            const std::vector<GifAnimFrame>& frames, int loop_count = -1) {
    std::vector<GifFrameSpec> specs;
    for (const GifAnimFrame& f : frames) {
        specs.push_back(GifFrameSpec{f.left, f.top, f.width, f.height, f.indices, f.transparent, f.delay_cs, false,
                                     f.disposal});
    }
    return write_gif(screen_w, screen_h, colours, specs, loop_count);
}

// A full-screen GIF image of one colour index.
inline GifAnimFrame gif_fill(int w, int h, std::uint8_t index, int delay_cs = 10) {
    return GifAnimFrame{0, 0, w, h, Bytes(std::size_t(w) * h, index), 0, -1, delay_cs};
}

// ---- APNG ------------------------------------------------------------------

inline void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32::of(std::span<const std::uint8_t>(out).subspan(start)));
}

// The start of a hand-made APNG: the signature, an RGBA8 IHDR of width x
// height and an acTL of `frames` frames played forever.
inline Bytes apng_start(std::uint32_t width, std::uint32_t height, std::uint32_t frames) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    Bytes actl;
    put_be32(actl, frames);
    put_be32(actl, 0);
    png_chunk(out, "acTL", actl);
    return out;
}

// zlib stream of rows of `bpp`-byte pixels (RGBA8 by default), each row with filter type 0.
inline Bytes png_image_data(const Bytes& pixels, std::uint32_t w, std::uint32_t h, std::uint32_t bpp = 4) {
    Bytes raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + y * w * bpp, pixels.begin() + (y + 1) * w * bpp);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

struct ApngFrame {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    Bytes rgba;  // w * h * 4
    std::uint16_t delay_num = 1, delay_den = 10;
    std::uint8_t dispose = 0;  // 0 none, 1 background, 2 previous
    std::uint8_t blend = 0;    // 0 source, 1 over
};

struct ApngSpec {
    std::uint32_t width = 0, height = 0;
    std::vector<ApngFrame> frames;
    std::uint32_t plays = 0;
    std::optional<std::uint32_t> declared_frames;  // acTL num_frames; default: frames.size()
    std::optional<Bytes> default_image;            // an IDAT image outside the animation
    // With a palette (RGBA entries) the image is indexed: every frame's
    // `rgba` holds one palette index per pixel, and the entries' alpha
    // becomes the tRNS chunk.
    std::vector<std::array<std::uint8_t, 4>> palette;
    // Without default_image, the IDAT data of a default image outside the
    // animation as it is stored, never decoded: one of a canvas too large to
    // compress in a test.
    std::optional<Bytes> default_idat;
};

inline Bytes write_apng(const ApngSpec& s) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, s.width);
    put_be32(ihdr, s.height);
    const bool indexed = !s.palette.empty();
    const std::uint32_t bpp = indexed ? 1 : 4;
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(indexed ? 3 : 6), 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    if (indexed) {
        Bytes plte, trns;
        for (const auto& e : s.palette) {
            plte.insert(plte.end(), {e[0], e[1], e[2]});
            trns.push_back(e[3]);
        }
        png_chunk(out, "PLTE", plte);
        png_chunk(out, "tRNS", trns);
    }
    Bytes actl;
    put_be32(actl, s.declared_frames.value_or(static_cast<std::uint32_t>(s.frames.size())));
    put_be32(actl, s.plays);
    png_chunk(out, "acTL", actl);
    std::uint32_t sequence = 0;
    const auto fctl = [&](const ApngFrame& f) {
        Bytes d;
        put_be32(d, sequence++);
        put_be32(d, f.w);
        put_be32(d, f.h);
        put_be32(d, f.x);
        put_be32(d, f.y);
        d.push_back(static_cast<std::uint8_t>(f.delay_num >> 8));
        d.push_back(static_cast<std::uint8_t>(f.delay_num));
        d.push_back(static_cast<std::uint8_t>(f.delay_den >> 8));
        d.push_back(static_cast<std::uint8_t>(f.delay_den));
        d.push_back(f.dispose);
        d.push_back(f.blend);
        png_chunk(out, "fcTL", d);
    };
    std::size_t first_fdat = 0;
    if (s.default_image) {
        png_chunk(out, "IDAT", png_image_data(*s.default_image, s.width, s.height, bpp));
    } else if (s.default_idat) {
        png_chunk(out, "IDAT", *s.default_idat);
    } else if (!s.frames.empty()) {
        fctl(s.frames[0]);
        png_chunk(out, "IDAT", png_image_data(s.frames[0].rgba, s.frames[0].w, s.frames[0].h, bpp));
        first_fdat = 1;
    }
    for (std::size_t i = first_fdat; i < s.frames.size(); ++i) {
        const ApngFrame& f = s.frames[i];
        fctl(f);
        Bytes d;
        put_be32(d, sequence++);
        const Bytes z = png_image_data(f.rgba, f.w, f.h, bpp);
        d.insert(d.end(), z.begin(), z.end());
        png_chunk(out, "fdAT", d);
    }
    png_chunk(out, "IEND", {});
    return out;
}

// ---- pixels and chunks -------------------------------------------------------

inline std::array<std::uint8_t, 4> pixel_at(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t x,
                                            std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Offset of the n-th (0-based) chunk of that type in a PNG file.
inline std::size_t find_chunk(const Bytes& png, const char* type, int n = 0) {
    std::size_t pos = 8;
    while (pos + 8 <= png.size()) {
        const std::uint32_t len = static_cast<std::uint32_t>(png[pos]) << 24 | png[pos + 1] << 16 |
                                  png[pos + 2] << 8 | png[pos + 3];
        if (std::memcmp(png.data() + pos + 4, type, 4) == 0 && n-- == 0) return pos;
        pos += 12 + len;
    }
    return std::string::npos;
}

// ---- QOI and payload player -------------------------------------------------

// Decodes a QOI stream to RGBA8; nothing on malformed data.
inline std::optional<Bytes> qoi_decode(std::span<const std::uint8_t> q, std::uint32_t& w, std::uint32_t& h) {
    if (q.size() < 22 || std::memcmp(q.data(), "qoif", 4) != 0) return std::nullopt;
    w = static_cast<std::uint32_t>(q[4]) << 24 | q[5] << 16 | q[6] << 8 | q[7];
    h = static_cast<std::uint32_t>(q[8]) << 24 | q[9] << 16 | q[10] << 8 | q[11];
    Bytes out;
    std::array<std::uint8_t, 4> px{0, 0, 0, 255};
    std::array<std::array<std::uint8_t, 4>, 64> index{};
    std::size_t p = 14;
    const std::size_t total = std::size_t{w} * h;
    std::size_t run = 0;
    for (std::size_t n = 0; n < total; ++n) {
        if (run > 0) {
            --run;
        } else {
            if (p >= q.size()) return std::nullopt;
            const std::uint8_t b = q[p++];
            if (b == 0xFE) {
                px[0] = q[p];
                px[1] = q[p + 1];
                px[2] = q[p + 2];
                p += 3;
            } else if (b == 0xFF) {
                std::memcpy(px.data(), q.data() + p, 4);
                p += 4;
            } else if ((b & 0xC0) == 0x00) {
                px = index[b];
            } else if ((b & 0xC0) == 0x40) {
                px[0] = static_cast<std::uint8_t>(px[0] + ((b >> 4) & 3) - 2);
                px[1] = static_cast<std::uint8_t>(px[1] + ((b >> 2) & 3) - 2);
                px[2] = static_cast<std::uint8_t>(px[2] + (b & 3) - 2);
            } else if ((b & 0xC0) == 0x80) {
                const int dg = (b & 0x3F) - 32;
                const std::uint8_t b2 = q[p++];
                px[0] = static_cast<std::uint8_t>(px[0] + dg - 8 + ((b2 >> 4) & 0x0F));
                px[1] = static_cast<std::uint8_t>(px[1] + dg);
                px[2] = static_cast<std::uint8_t>(px[2] + dg - 8 + (b2 & 0x0F));
            } else {
                run = b & 0x3F;
            }
            index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64] = px;
        }
        out.insert(out.end(), px.begin(), px.end());
    }
    return out;
}

using qenc::test::u16_at;
using qenc::test::u32_at;

// One anim_frame record as the payload holds it.
struct FrameRecord {
    std::uint16_t duration_ms, x, y, w, h, reserved;
    std::uint32_t qoi_off, qoi_size;
};

inline FrameRecord frame_record(std::span<const std::uint8_t> payload, std::size_t i) {
    const std::size_t b = 12 + 20 * i;
    return FrameRecord{u16_at(payload, b),      u16_at(payload, b + 2), u16_at(payload, b + 4),
                       u16_at(payload, b + 6),  u16_at(payload, b + 8), u16_at(payload, b + 10),
                       u32_at(payload, b + 12), u32_at(payload, b + 16)};
}

// Draws the QOI image at [off, off + size) into `canvas` at (x, y).
inline void draw_qoi(Bytes& canvas, std::uint32_t width, std::span<const std::uint8_t> payload, std::uint32_t off,
                     std::uint32_t size, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    ASSERT_LE(std::uint64_t{off} + size, payload.size());
    std::uint32_t qw = 0, qh = 0;
    const auto pixels = qoi_decode(payload.subspan(off, size), qw, qh);
    ASSERT_TRUE(pixels.has_value());
    ASSERT_EQ(qw, w);
    ASSERT_EQ(qh, h);
    for (std::uint32_t row = 0; row < h; ++row) {
        std::memcpy(canvas.data() + ((std::size_t{y} + row) * width + x) * 4, pixels->data() + std::size_t{row} * w * 4,
                    std::size_t{w} * 4);
    }
}

// Applies the frames of a QOI-coded payload to a frame buffer in order and
// returns what the device shows after each frame record.
inline std::vector<Bytes> play_qoi_payload(std::span<const std::uint8_t> payload, std::uint32_t width,
                                           std::uint32_t height, Bytes canvas = {}) {
    if (canvas.empty()) canvas.assign(std::size_t{width} * height * 4, 0);
    std::vector<Bytes> shown;
    const std::uint16_t count = u16_at(payload, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const FrameRecord f = frame_record(payload, i);
        if (f.reserved == 0) {
            draw_qoi(canvas, width, payload, f.qoi_off, f.qoi_size, f.x, f.y, f.w, f.h);
        } else {
            for (std::size_t j = 0; j < f.reserved; ++j) {
                const std::size_t b = f.qoi_off + 16 * j;
                draw_qoi(canvas, width, payload, u32_at(payload, b + 8), u32_at(payload, b + 12), u16_at(payload, b),
                         u16_at(payload, b + 2), u16_at(payload, b + 4), u16_at(payload, b + 6));
            }
        }
        shown.push_back(canvas);
    }
    return shown;
}

}  // namespace qenc::image::testing
