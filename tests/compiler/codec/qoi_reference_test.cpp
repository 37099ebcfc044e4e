// Cross-check of our QOI writer against the reference QOI implementation
// (Debian's libqoi-dev): the reference decoder must read our streams back
// into the source pixels, and the reference encoder, given the same pixels
// and channel count, must produce the same bytes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>
#pragma GCC diagnostic pop

#include "codec/qoi.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixels are stored row by row without padding, four bytes each in the order red, green, blue,
// alpha, so rgba must hold w * h * 4 bytes before set() is called.
struct Image {
    std::uint32_t w = 0, h = 0;
    Bytes rgba;
    // There is no bounds check: x must be below w and y below h. In a 40 x 10 image the pixel (39,
    // 9) starts at byte (9 * 40 + 39) * 4 = 1596, the last four of 1600.
    void set(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
};

// The fill callback runs left to right, then top to bottom. Callbacks that carry state from pixel
// to pixel, such as a random generator or running sums, depend on this order to give the same
// image each time.
Image make(std::uint32_t w, std::uint32_t h, const std::function<void(Image&, std::uint32_t, std::uint32_t)>& fill) {
    Image img{w, h, Bytes(static_cast<std::size_t>(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) fill(img, x, y);
    return img;
}

// A row of pixels given one by one.
Image row(const std::vector<std::array<std::uint8_t, 4>>& px) {
    Image img{static_cast<std::uint32_t>(px.size()), 1, {}};
    for (const auto& p : px) img.rgba.insert(img.rgba.end(), p.begin(), p.end());
    return img;
}

// Drops every fourth byte. The input length must be a multiple of 4, since each step reads three
// bytes from i without checking the end.
Bytes rgb_of(const Bytes& rgba) {
    Bytes out;
    out.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return out;
}

// The QOI library allocates its results with malloc by default, so they have to go back through
// free and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The pixels must already be packed at the given channel count, because the library reads w * h *
// channels bytes from them. A failed encode gives an empty vector, which cannot equal a stream
// that has a header.
Bytes reference_encode(const Bytes& pixels, std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
    const qoi_desc desc{w, h, channels, QOI_SRGB};
    int len = 0;
    std::unique_ptr<void, FreeDeleter> out(qoi_encode(pixels.data(), &desc, &len));
    if (!out) return {};
    const auto* p = static_cast<const std::uint8_t*>(out.get());
    return Bytes(p, p + len);
}

// The channels argument sets the layout of the decoded pixels, whatever the stream's header says;
// the header's own values come back in desc. On failure pixels is left as it was.
bool reference_decode(std::span<const std::uint8_t> stream, std::uint8_t channels, qoi_desc& desc, Bytes& pixels) {
    std::unique_ptr<void, FreeDeleter> out(qoi_decode(stream.data(), static_cast<int>(stream.size()), &desc, channels));
    if (!out) return false;
    const auto* p = static_cast<const std::uint8_t*>(out.get());
    // The library returns no length, so it is worked out from the decoded dimensions, which are
    // valid only after the null check above.
    pixels.assign(p, p + static_cast<std::size_t>(desc.width) * desc.height * channels);
    return true;
}

// Holds a function rather than an image, so the pixels are built when the test runs and not while
// the list of cases is put together.
struct Case {
    std::string name;
    std::function<Image()> image;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages.
void PrintTo(const Case& row, std::ostream* os) { *os << row.name; }

// Keeps the low eight bits, so values wrap in both directions: -1 becomes 255 and 256 becomes 0.
std::uint8_t u8(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Pixel sequences that step exactly on the edges of the DIFF and LUMA ranges
// (and just past them) from every kind of previous pixel.
Image diff_luma_edges() {
    std::vector<std::array<std::uint8_t, 4>> px;
    std::array<std::uint8_t, 4> cur = {128, 128, 128, 255};
    const int dg_values[] = {-33, -32, -31, -3, -2, -1, 0, 1, 2, 30, 31, 32};
    const int rel_values[] = {-9, -8, -7, -3, -2, 0, 1, 2, 6, 7, 8};
    for (int dg : dg_values) {
        for (int dr_dg : rel_values) {
            for (int db_dg : rel_values) {
                // Each pixel is built from the one before, so the steps add up and wrap. With dg =
                // -33 and both relative values -9, the first pixel is (86, 95, 86). LUMA covers
                // green steps from -32 to 31 with red and blue within -8 to 7 of green, and DIFF
                // covers -2 to 1 per channel, so the tables hold values on both sides of each
                // limit.
                cur = {u8(cur[0] + dg + dr_dg), u8(cur[1] + dg), u8(cur[2] + dg + db_dg), 255};
                px.push_back(cur);
            }
        }
    }
    // Wrapping differences around 0 and 255.
    for (int v : {0, 255, 1, 254, 0, 2, 253, 255, 0}) px.push_back({u8(v), u8(v), u8(v), 255});
    return row(px);
}

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"SolidOpaque", [] { return make(37, 19, [](Image& i, auto x, auto y) { i.set(x, y, 12, 34, 56, 255); }); }});
    out.push_back({"SolidTransparent", [] { return make(16, 16, [](Image& i, auto x, auto y) { i.set(x, y, 0, 0, 0, 0); }); }});
    out.push_back({"SinglePixel", [] { return make(1, 1, [](Image& i, auto x, auto y) { i.set(x, y, 9, 200, 3, 77); }); }});
    out.push_back({"HorizontalGradient", [] {
        return make(256, 8, [](Image& i, auto x, auto y) { i.set(x, y, u8(x), u8(255 - x), u8(x / 2 + y), 255); });
    }});
    out.push_back({"DiagonalGradient", [] {
        return make(97, 61, [](Image& i, auto x, auto y) { i.set(x, y, u8(x * 3 + y), u8(x + y * 2), u8(x * 5 - y * 3), 255); });
    }});
    out.push_back({"NoiseOpaque", [] {
        // The generator has a fixed seed and lives inside the builder, so each call restarts the
        // sequence and a failing image can be built again.
        std::mt19937 rng(1);
        return make(64, 48, [&](Image& i, auto x, auto y) { i.set(x, y, u8(rng()), u8(rng()), u8(rng()), 255); });
    }});
    out.push_back({"NoiseWithAlpha", [] {
        std::mt19937 rng(2);
        return make(64, 48, [&](Image& i, auto x, auto y) { i.set(x, y, u8(rng()), u8(rng()), u8(rng()), u8(rng())); });
    }});
    out.push_back({"SmallNoise", [] {
        // Small steps: mostly DIFF and LUMA chunks.
        std::mt19937 rng(3);
        // A random walk: the sums are plain ints carried across pixels and row ends, and only u8()
        // wraps them when they are stored. Red moves by at most 3, green by 20 and blue by 9 per
        // pixel.
        int r = 100, g = 100, b = 100;
        return make(120, 40, [&](Image& i, auto x, auto y) {
            r += static_cast<int>(rng() % 7) - 3;
            g += static_cast<int>(rng() % 41) - 20;
            b += static_cast<int>(rng() % 19) - 9;
            i.set(x, y, u8(r), u8(g), u8(b), 255);
        });
    }});
    out.push_back({"AlphaRampPerPixel", [] {
        // Alpha equals x, so each pixel differs in alpha from the one before it, also across row
        // ends. With 3 channels the same rows become runs of one colour.
        return make(256, 4, [](Image& i, auto x, auto y) { i.set(x, y, 200, 100, u8(y * 40), u8(x)); });
    }});
    out.push_back({"AlphaRampPerRow", [] {
        return make(70, 256, [](Image& i, auto x, auto y) { i.set(x, y, u8(x), 50, 60, u8(255 - y)); });
    }});
    out.push_back({"RunsAroundTheLimit", [] {
        std::vector<std::array<std::uint8_t, 4>> px;
        std::uint8_t c = 10;
        // One QOI run chunk holds at most 62 pixels, so the lengths lie around 62, 124 and 186.
        for (int len : {1, 2, 61, 62, 63, 64, 123, 124, 125, 186, 187, 62}) {
            // Without a new colour for each length, neighbouring stretches would merge into one
            // longer run. The sum wraps at 256.
            c = u8(c + 40);
            for (int k = 0; k < len; ++k) px.push_back({c, u8(c * 3), u8(255 - c), 255});
        }
        return row(px);
    }});
    out.push_back({"RunAcrossRows", [] {
        // Only the last pixel, (39, 9), differs. The 399 equal pixels before it cross all the row
        // ends, so a writer that ended its run at each row would give different bytes.
        return make(40, 10, [](Image& i, auto x, auto y) { i.set(x, y, y < 9 || x < 39 ? 5 : 6, 5, 5, 255); });
    }});
    out.push_back({"IndexHits", [] {
        // A small palette cycled so that colours come back from the index.
        const std::uint8_t palette[5][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}, {7, 7, 7, 0}, {90, 180, 45, 255}};
        return make(53, 11, [&](Image& i, auto x, auto y) {
            // One step in x moves the palette position by 7 mod 5 = 2, giving 0, 2, 4, 1, 3, so
            // neighbours always differ and no runs hide the index lookups.
            const auto* p = palette[(x * 7 + y * 3) % 5];
            i.set(x, y, p[0], p[1], p[2], p[3]);
        });
    }});
    out.push_back({"HashCollisions", [] {
        // (r, 0, 0) for r = 0, 64, 128, ... share an index slot (r * 3 mod 64 = 0).
        return make(32, 4, [](Image& i, auto x, auto y) { i.set(x, y, u8((x % 4) * 64), 0, 0, u8(y == 3 ? 0 : 255)); });
    }});
    out.push_back({"DiffLumaEdges", [] { return diff_luma_edges(); }});
    out.push_back({"PhotoLike", [] {
        std::mt19937 rng(4);
        return make(211, 157, [&](Image& i, auto x, auto y) {
            const bool flat = x > 150 && y > 100;
            // In the flat corner only the noise and the alpha steps stop; the colour still follows
            // x and y.
            const int n = flat ? 0 : static_cast<int>(rng() % 9) - 4;
            i.set(x, y, u8(x + n), u8((x + y) / 2 + n), u8(y + n / 2), flat ? 255 : u8(255 - (x % 3)));
        });
    }});
    return out;
}

class QoiReference : public testing::TestWithParam<Case> {};

TEST_P(QoiReference, MatchesTheReferenceEncoderAndDecoder) {
    const Image img = GetParam().image();
    for (std::uint8_t channels : {std::uint8_t{3}, std::uint8_t{4}}) {
        SCOPED_TRACE(testing::Message() << "channels " << int(channels));
        const auto ours = qenc::codec::qoi_encode(img.rgba, img.w, img.h, channels);
        // Our encoder takes RGBA for both channel counts, while the reference wants its pixels
        // packed to the count. The packed form is also what the decoder has to return.
        const Bytes source = channels == 4 ? img.rgba : rgb_of(img.rgba);

        // A mismatch here does not end the test, so the decode below still shows whether the
        // differing stream is readable.
        EXPECT_EQ(ours, reference_encode(source, img.w, img.h, channels));

        qoi_desc desc{};
        Bytes decoded;
        ASSERT_TRUE(reference_decode(ours, channels, desc, decoded));
        EXPECT_EQ(desc.width, img.w);
        EXPECT_EQ(desc.height, img.h);
        EXPECT_EQ(desc.channels, channels);
        EXPECT_EQ(desc.colorspace, 0);
        EXPECT_EQ(decoded, source);
    }
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Images, QoiReference, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
