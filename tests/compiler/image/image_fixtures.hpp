#pragma once
// Small source images made in the tests: PNG through libpng's writer, GIF
// through giflib's encoder, WebP through libwebp's encoder (animated WebP
// assembled from lossless frames by hand), BMP written byte by byte.

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>

#include "core/bytes.hpp"

namespace qenc::image::testing {

using Bytes = std::vector<std::uint8_t>;

// Field appenders for the hand-written headers: the low 16, 24 or 32 bits
// of `v`, little-endian, or 32 bits big-endian for PNG chunks.
inline void put_u16(Bytes& b, std::uint32_t v) { bytes::append_le(b, static_cast<std::uint16_t>(v)); }
inline void put_u24(Bytes& b, std::uint32_t v) {
    put_u16(b, v & 0xFFFF);
    b.push_back(static_cast<std::uint8_t>(v >> 16));
}
inline void put_u32(Bytes& b, std::uint32_t v) { bytes::append_le(b, v); }
inline void put_be32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

struct PngSpec {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int color_type = PNG_COLOR_TYPE_RGBA;
    int bit_depth = 8;
    bool interlaced = false;
    Bytes rows;                                   // packed as libpng expects, height rows
    std::vector<png_color> palette;               // PALETTE
    std::vector<png_byte> trns_alpha;             // PALETTE tRNS
    std::optional<png_color_16> trns_color;       // GRAY / RGB tRNS
};

inline Bytes write_png(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    }
    if (!spec.trns_alpha.empty()) {
        png_set_tRNS(png, info, spec.trns_alpha.data(), static_cast<int>(spec.trns_alpha.size()), nullptr);
    }
    if (spec.trns_color) {
        png_color_16 c = *spec.trns_color;
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    png_write_info(png, info);
    const std::size_t row_bytes = spec.rows.size() / spec.height;
    std::vector<png_bytep> rows(spec.height);
    for (std::uint32_t y = 0; y < spec.height; ++y) {
        rows[y] = const_cast<png_bytep>(spec.rows.data() + y * row_bytes);
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An RGBA PNG of one byte value in every channel.
inline Bytes solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.rows.assign(std::size_t{width} * height * 4, value);
    return write_png(spec);
}

// A square RGB picture of noise, so its compiled pixels cannot shrink: at
// 200 pixels a side a bundle holding it is well over one default pipe's
// worth.
inline Bytes noise_png(std::uint32_t side) {
    PngSpec png;
    png.width = side;
    png.height = side;
    png.color_type = PNG_COLOR_TYPE_RGB;
    png.rows.resize(std::size_t{side} * side * 3);
    std::uint32_t state = 12345;
    for (auto& byte : png.rows) {
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return write_png(png);
}

// A GIF of one or more images on a logical screen; every image uses the
// global colour map.
struct GifFrameSpec {
    int left = 0, top = 0, width = 0, height = 0;
    Bytes indices;
    int transparent = -1;
    int delay_cs = 0;
    bool interlaced = false;
    int disposal = 0;  // 0 unspecified, 1 none, 2 background, 3 previous
};

// A GIF written a record at a time through giflib's encoder: the screen
// with its colour map and looping extension first, then each image's
// graphic control and descriptor followed by its rows, in the order stored.
class GifStream {
public:
    GifStream(int screen_w, int screen_h, const std::vector<std::array<std::uint8_t, 3>>& colours,
              int loop_count = -1) {
        int error = 0;
        gif_ = EGifOpen(
            &out_,
            [](GifFileType* g, const GifByteType* data, int n) {
                auto* o = static_cast<Bytes*>(g->UserData);
                o->insert(o->end(), data, data + n);
                return n;
            },
            &error);
        std::vector<GifColorType> cs;
        for (const auto& c : colours) cs.push_back(GifColorType{c[0], c[1], c[2]});
        // Colour maps hold a power of two of entries.
        while ((cs.size() & (cs.size() - 1)) != 0 || cs.size() < 2) cs.push_back(GifColorType{0, 0, 0});
        map_ = GifMakeMapObject(static_cast<int>(cs.size()), cs.data());
        EGifSetGifVersion(gif_, true);
        EGifPutScreenDesc(gif_, screen_w, screen_h, map_->BitsPerPixel, 0, map_);
        if (loop_count >= 0) {
            const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
            const GifByteType loop[] = {1, static_cast<GifByteType>(loop_count & 0xFF),
                                        static_cast<GifByteType>(loop_count >> 8)};
            EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE);
            EGifPutExtensionBlock(gif_, sizeof netscape, netscape);
            EGifPutExtensionBlock(gif_, sizeof loop, loop);
            EGifPutExtensionTrailer(gif_);
        }
    }
    GifStream(const GifStream&) = delete;
    GifStream& operator=(const GifStream&) = delete;
    ~GifStream() { finish(); }

    // The graphic control and descriptor of image `f` (its indices unused).
    void image(const GifFrameSpec& f) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delay_cs;
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif_, f.left, f.top, f.width, f.height, f.interlaced, nullptr);
    }
    void row(const std::uint8_t* indices, int width) {
        EGifPutLine(gif_, const_cast<GifPixelType*>(indices), width);
    }
    // The file; the stream is closed.
    Bytes finish() {
        if (gif_ != nullptr) {
            int error = 0;
            EGifCloseFile(gif_, &error);
            GifFreeMapObject(map_);
            gif_ = nullptr;
        }
        return std::move(out_);
    }

private:
    Bytes out_;
    GifFileType* gif_ = nullptr;
    ColorMapObject* map_ = nullptr;
};

inline Bytes write_gif(int screen_w, int screen_h, const std::vector<std::array<std::uint8_t, 3>>& colours,
                       const std::vector<GifFrameSpec>& frames, int loop_count = -1) {
    GifStream gif(screen_w, screen_h, colours, loop_count);
    for (const GifFrameSpec& f : frames) {
        gif.image(f);
        // Interlaced images are written in pass order.
        std::vector<int> order;
        if (f.interlaced) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p]) order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order) gif.row(f.indices.data() + y * f.width, f.width);
    }
    return gif.finish();
}

inline Bytes write_webp_lossless(const Bytes& rgba, int w, int h) {
    std::uint8_t* data = nullptr;
    const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data);
    Bytes out(data, data + n);
    WebPFree(data);
    return out;
}

inline Bytes write_webp_lossy(const Bytes& rgba, int w, int h, float quality) {
    std::uint8_t* data = nullptr;
    const std::size_t n = WebPEncodeRGBA(rgba.data(), w, h, w * 4, quality, &data);
    Bytes out(data, data + n);
    WebPFree(data);
    return out;
}

inline void put_chunk(Bytes& b, const char* tag, const Bytes& payload) {
    b.insert(b.end(), tag, tag + 4);
    put_u32(b, static_cast<std::uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() % 2 != 0) b.push_back(0);
}

// The image chunks of a still WebP (ALPH and VP8, or VP8L) as a frame holds
// them: what follows the RIFF header and a VP8X chunk.
inline Bytes webp_image_chunks(const Bytes& still) {
    Bytes body(still.begin() + 12, still.end());
    if (body.size() >= 8 && std::memcmp(body.data(), "VP8X", 4) == 0) {
        const std::uint32_t n = body[4] | body[5] << 8 | body[6] << 16 | std::uint32_t{body[7]} << 24;
        body.erase(body.begin(), body.begin() + 8 + n + (n & 1));
    }
    return body;
}

// w x h pixels of one RGBA colour.
inline Bytes rgba_fill(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    Bytes out;
    for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// One frame of an animated WebP: its rectangle (x and y even, as the format
// stores halves), the image chunks its ANMF chunk holds, its duration,
// blending and disposal.
struct WebpAnimFrame {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    Bytes chunks;
    int duration_ms = 40;
    bool blend = false;
    bool dispose_background = false;
};

// An animated WebP on a canvas_w x canvas_h canvas (VP8X + ANIM): one ANMF
// chunk per frame.
inline Bytes write_webp_anim(std::uint32_t canvas_w, std::uint32_t canvas_h, const std::vector<WebpAnimFrame>& frames,
                             int loop_count = 0) {
    Bytes body;
    Bytes vp8x;
    vp8x.push_back(0x02 | 0x10);  // animation, alpha
    vp8x.insert(vp8x.end(), 3, 0);
    put_u24(vp8x, canvas_w - 1);
    put_u24(vp8x, canvas_h - 1);
    put_chunk(body, "VP8X", vp8x);
    Bytes anim;
    put_u32(anim, 0);
    put_u16(anim, static_cast<std::uint32_t>(loop_count));
    put_chunk(body, "ANIM", anim);
    for (const WebpAnimFrame& f : frames) {
        Bytes anmf;
        put_u24(anmf, f.x / 2);
        put_u24(anmf, f.y / 2);
        put_u24(anmf, f.w - 1);
        put_u24(anmf, f.h - 1);
        put_u24(anmf, static_cast<std::uint32_t>(f.duration_ms));
        anmf.push_back(static_cast<std::uint8_t>((f.blend ? 0 : 0x02) | (f.dispose_background ? 0x01 : 0)));
        anmf.insert(anmf.end(), f.chunks.begin(), f.chunks.end());
        put_chunk(body, "ANMF", anmf);
    }
    Bytes out{'R', 'I', 'F', 'F'};
    put_u32(out, static_cast<std::uint32_t>(body.size() + 4));
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// An animated WebP whose frames are placed at the origin, each `frame_w` x `frame_h` and shown for
// duration_ms without blending: one ANMF per entry of `frame_chunks`, which
// holds the frame's image chunk (a VP8L chunk, say) as it is stored.
inline Bytes write_webp_frames(const std::vector<Bytes>& frame_chunks, std::uint32_t canvas_w, std::uint32_t canvas_h,
                               std::uint32_t frame_w, std::uint32_t frame_h, int duration_ms, int loop_count = 0) {
    std::vector<WebpAnimFrame> frames;
    for (const Bytes& chunk : frame_chunks) frames.push_back(WebpAnimFrame{0, 0, frame_w, frame_h, chunk, duration_ms});
    return write_webp_anim(canvas_w, canvas_h, frames, loop_count);
}

// The VP8L chunk of a lossless WebP of the image.
inline Bytes webp_lossless_chunk(const Bytes& rgba, int w, int h) {
    const Bytes still = write_webp_lossless(rgba, w, h);
    return Bytes(still.begin() + 12, still.end());  // after RIFF, its size and WEBP
}

// An animated WebP whose frames are all canvas-sized and lossless.
inline Bytes write_webp_animation(const std::vector<Bytes>& frames, int w, int h, int duration_ms,
                                  int loop_count = 0) {
    std::vector<Bytes> chunks;
    for (const Bytes& rgba : frames) chunks.push_back(webp_lossless_chunk(rgba, w, h));
    const auto side = [](int v) { return static_cast<std::uint32_t>(v); };
    return write_webp_frames(chunks, side(w), side(h), side(w), side(h), duration_ms, loop_count);
}

// A BMP with a 40-byte (or larger) info header. `extra` follows the info
// header (masks of a 40-byte header with bit fields, or the palette);
// `header_tail` extends the info header to its declared size.
struct BmpSpec {
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: top-down
    std::uint16_t bpp = 24;
    std::uint32_t compression = 0;
    std::uint32_t colors_used = 0;
    std::uint32_t header_size = 40;
    Bytes header_tail;  // header_size - 40 bytes
    Bytes extra;
    Bytes pixels;       // stored rows, padding included
};

inline Bytes write_bmp(const BmpSpec& s) {
    Bytes info;
    put_u32(info, s.header_size);
    put_u32(info, static_cast<std::uint32_t>(s.width));
    put_u32(info, static_cast<std::uint32_t>(s.height));
    put_u16(info, 1);
    put_u16(info, s.bpp);
    put_u32(info, s.compression);
    put_u32(info, static_cast<std::uint32_t>(s.pixels.size()));
    put_u32(info, 2835);
    put_u32(info, 2835);
    put_u32(info, s.colors_used);
    put_u32(info, 0);
    info.insert(info.end(), s.header_tail.begin(), s.header_tail.end());
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + s.extra.size());
    Bytes out{'B', 'M'};
    put_u32(out, static_cast<std::uint32_t>(offset + s.pixels.size()));
    put_u32(out, 0);
    put_u32(out, offset);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), s.extra.begin(), s.extra.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

}  // namespace qenc::image::testing
