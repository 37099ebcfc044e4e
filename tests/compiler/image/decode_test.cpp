/*
 * Checks that encoded images decode to the expected RGBA pixels, or fail with the expected
 * message. Fixture writers build PNG, BMP, GIF, WebP and JPEG bytes in memory, and the helpers
 * decoded() and failure() pass them to decode_rgba and return the pixels or the error text.
 * Formats with exact pixels are compared byte for byte, lossy ones within a tolerance. Later tests
 * cut or patch valid files, declare sizes over the pixel limit, and go through real files on disk,
 * where errors also carry a path and a chain of causes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <jpeglib.h>

#include "core/crc32.hpp"
#include "image/decode.hpp"
#include "image/gif_reader.hpp"
#include "image/jpeg_encode.hpp"
#include "image_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace qenc::image {
namespace {

using testing::Bytes;

// Takes ints and narrows each one, so that tests can mix decimal, hex, binary and character
// literals in one list.
Bytes rgba(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A failed decode is recorded without stopping the test, because ASSERT macros cannot be used in a
// function that returns a value. The caller then gets an empty image, so a test must check the
// buffer size before it indexes pixels.
RgbaImage decoded(const Bytes& bytes) {
    auto result = decode_rgba(bytes);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    return result ? *result : RgbaImage{};
}

// Success is turned into text too. An unexpected decode then shows up as a readable mismatch, and
// a table row can ask for success by expecting "decoded".
std::string failure(const Bytes& bytes) {
    auto result = decode_rgba(bytes);
    if (result) return "decoded " + std::to_string(result->width) + "x" + std::to_string(result->height);
    return result.error().message;
}

// A gradient with varied alpha, for formats with exact pixels.
Bytes pattern(std::uint32_t w, std::uint32_t h, bool opaque = false) {
    Bytes out;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The sums wrap modulo 256: at x = 10, y = 8 red is 370 + 88 = 458, stored as 202. Red
            // changes along both axes and green by row alone, so swapped rows, columns or channels
            // do not go unnoticed.
            out.push_back(static_cast<std::uint8_t>(x * 37 + y * 11));
            out.push_back(static_cast<std::uint8_t>(y * 53 + 7));
            out.push_back(static_cast<std::uint8_t>((x ^ y) * 29));
            // Alpha starts at 40 and grows by 13 per step, so small patterns have no fully
            // transparent pixel: 7 x 5 ends at 40 + 10 * 13 = 170. It wraps on larger ones and
            // reaches 0 where x + y = 56.
            out.push_back(opaque ? 255 : static_cast<std::uint8_t>(40 + (x + y) * 13));
        }
    }
    return out;
}

// ---------------------------------------------------------------- PNG

TEST(DecodePng, Rgba8IsExact) {
    const Bytes px = pattern(5, 3);
    const Bytes png = testing::write_png({.width = 5, .height = 3, .rows = px});
    const RgbaImage img = decoded(png);
    EXPECT_EQ(img.width, 5u);
    EXPECT_EQ(img.height, 3u);
    EXPECT_EQ(img.pixels, px);
}

// Sides of 11 and 9 go past the 8 x 8 cell of PNG interlacing, so the passes also have to handle
// partial cells at the right and bottom edges.
TEST(DecodePng, InterlacedMatchesPlain) {
    const Bytes px = pattern(11, 9);
    const Bytes png = testing::write_png({.width = 11, .height = 9, .interlaced = true, .rows = px});
    EXPECT_EQ(decoded(png).pixels, px);
}

TEST(DecodePng, SixteenBitScalesWithRounding) {
    // Samples big-endian; v -> (v * 255 + 32767) / 65535, i.e. v / 257 rounded.
    // 25828 / 257 = 100.498 and 25829 / 257 = 100.502 sit on either side of the half.
    const std::vector<std::uint16_t> samples = {0, 65535, 25700, 25828, 25829, 128, 129, 32896, 32639};
    // 128 and 129 straddle a half as well, at 0.498 and 0.502, while 32639 and 32896 are exactly
    // 127 * 257 and 128 * 257. Keeping just the high byte would fail on 25829, which is 0x64E5:
    // that gives 100, not 101.
    const std::vector<std::uint8_t> expected = {0, 255, 100, 100, 101, 0, 1, 128, 127};
    Bytes row;
    for (std::uint16_t v : samples) {
        row.push_back(static_cast<std::uint8_t>(v >> 8));
        row.push_back(static_cast<std::uint8_t>(v));
    }
    // Three RGB pixels of 16 bits.
    for (bool interlaced : {false, true}) {
        // Interlacing puts the three pixels of this row in three different passes, in the order x
        // = 0, 2, 1, so the scaling has to work on rows that are still incomplete.
        const Bytes png = testing::write_png({.width = 3,
                                              .height = 1,
                                              .color_type = PNG_COLOR_TYPE_RGB,
                                              .bit_depth = 16,
                                              .interlaced = interlaced,
                                              .rows = row});
        const RgbaImage img = decoded(png);
        // Three pixels of four channels. The loop below indexes all 12 bytes, so a wrong size has
        // to stop the test here.
        ASSERT_EQ(img.pixels.size(), 12u);
        for (int p = 0; p < 3; ++p) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(img.pixels[p * 4 + c], expected[p * 3 + c]) << p << "," << c;
            EXPECT_EQ(img.pixels[p * 4 + 3], 255);
        }
    }
}

TEST(DecodePng, SixteenBitGrayAlpha) {
    // Gray 0x1234 alpha 0x8000.
    const Bytes png = testing::write_png({.width = 1,
                                          .height = 1,
                                          .color_type = PNG_COLOR_TYPE_GRAY_ALPHA,
                                          .bit_depth = 16,
                                          .rows = rgba({0x12, 0x34, 0x80, 0x00})});
    // 0x1234 is 4660, and (4660 * 255 + 32767) / 65535 = 18; 0x8000 is 32768 and gives 128. The
    // two checks below tie the formula to the literals used in the last line.
    const std::uint8_t g = static_cast<std::uint8_t>((0x1234u * 255u + 32767u) / 65535u);
    const std::uint8_t a = static_cast<std::uint8_t>((0x8000u * 255u + 32767u) / 65535u);
    EXPECT_EQ(g, 18);
    EXPECT_EQ(a, 128);
    EXPECT_EQ(decoded(png).pixels, rgba({18, 18, 18, 128}));
}

TEST(DecodePng, PaletteWithTransparency) {
    // tRNS covers the first two entries; the third stays opaque.
    const Bytes png = testing::write_png({.width = 4,
                                          .height = 1,
                                          .color_type = PNG_COLOR_TYPE_PALETTE,
                                          .rows = rgba({0, 1, 2, 1}),
                                          .palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}},
                                          .trns_alpha = {0, 128}});
    // Pixels follow the indices 0, 1, 2, 1, so entry 1 appears twice with its alpha of 128. A
    // transparent entry keeps its colour: index 0 gives 10, 20, 30 with alpha 0.
    EXPECT_EQ(decoded(png).pixels,
              rgba({10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 40, 50, 60, 128}));
}

TEST(DecodePng, LowBitPaletteAndGray) {
    // 2-bit palette: indices 3 2 1 0 packed into one byte.
    const Bytes pal = testing::write_png({.width = 4,
                                          .height = 1,
                                          .color_type = PNG_COLOR_TYPE_PALETTE,
                                          .bit_depth = 2,
                                          .rows = rgba({0b11100100}),
                                          .palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}});
    // The leftmost pixel sits in the highest bits: 0b11 comes first and selects the last palette
    // entry, 10, 11, 12.
    EXPECT_EQ(decoded(pal).pixels, rgba({10, 11, 12, 255, 7, 8, 9, 255, 4, 5, 6, 255, 1, 2, 3, 255}));

    // 1-bit gray expands 0/1 to 0/255.
    const Bytes gray = testing::write_png(
        {.width = 3, .height = 1, .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 1, .rows = rgba({0b10100000})});
    // Three pixels use the top bits 1, 0, 1; the other five bits of the byte are padding and must
    // not become pixels.
    EXPECT_EQ(decoded(gray).pixels, rgba({255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
}

TEST(DecodePng, GrayAlphaAndColourKey) {
    const Bytes ga = testing::write_png({.width = 2,
                                         .height = 1,
                                         .color_type = PNG_COLOR_TYPE_GRAY_ALPHA,
                                         .rows = rgba({200, 10, 30, 255})});
    // The single gray sample is copied to red, green and blue, and the second sample becomes alpha
    // unchanged.
    EXPECT_EQ(decoded(ga).pixels, rgba({200, 200, 200, 10, 30, 30, 30, 255}));

    // RGB with a tRNS colour key: the keyed pixel becomes transparent.
    png_color_16 key{};
    // The key is compared with the samples as stored, so at 8 bits it holds plain values from 0 to
    // 255. All three channels have to match for a pixel to become transparent.
    key.red = 1;
    key.green = 2;
    key.blue = 3;
    const Bytes keyed = testing::write_png({.width = 2,
                                            .height = 1,
                                            .color_type = PNG_COLOR_TYPE_RGB,
                                            .rows = rgba({1, 2, 3, 4, 5, 6}),
                                            .trns_color = key});
    EXPECT_EQ(decoded(keyed).pixels, rgba({1, 2, 3, 0, 4, 5, 6, 255}));
}

// ---------------------------------------------------------------- BMP

struct BmpCase {
    const char* name;
    // A negative height in the spec marks a file whose rows are stored top first. The sides below
    // are what the decoder has to report, so a spec height of -2 is expected as 2.
    testing::BmpSpec spec;
    std::uint32_t width, height;
    Bytes expected;
};

// BMP fields are little-endian, so the mask 0x00FF0000 is stored as the bytes 00 00 FF 00.
Bytes le32(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (auto v : values) testing::put_u32(out, v);
    return out;
}

Bytes v5_tail(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    // The 124-byte header continues with the masks, then colour space data.
    Bytes tail = le32({r, g, b, a});
    // The fixture's first 40 header bytes are not part of this tail, which leaves 84: 16 for the
    // four masks and 68 zeros. A shorter tail would not fill the size the header declares.
    tail.resize(124 - 40, 0);
    return tail;
}

// Stored pixels are in blue, green, red order, so the bytes 3, 2, 1 are expected as 1, 2, 3, 255.
// Each stored row is padded to a multiple of four bytes: one 24-bit pixel takes 3 bytes plus 1,
// ten 1-bit pixels take 2 plus 2. Palette entries have four bytes, and the fourth is not alpha.
std::vector<BmpCase> bmp_cases() {
    std::vector<BmpCase> cases;
    // 24-bit, 3 x 2, bottom-up: stored rows are bottom first, 9 bytes + 3 padding.
    cases.push_back({"rgb24_bottom_up",
                     {.width = 3,
                      .height = 2,
                      .bpp = 24,
                      .pixels = rgba({3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0,  //
                                      30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0})},
                     3,
                     2,
                     rgba({10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255,  //
                           1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255})});
    // With a height of -2 the first stored row is the top one. The next case stores the same two
    // pixels with a positive height and expects them the other way round.
    cases.push_back({"rgb24_top_down",
                     {.width = 1, .height = -2, .bpp = 24, .pixels = rgba({3, 2, 1, 0, 30, 20, 10, 0})},
                     1,
                     2,
                     rgba({1, 2, 3, 255, 10, 20, 30, 255})});
    // The last row may lack its padding.
    cases.push_back({"rgb24_unpadded_last_row",
                     {.width = 1, .height = 2, .bpp = 24, .pixels = rgba({3, 2, 1, 0, 30, 20, 10})},
                     1,
                     2,
                     rgba({10, 20, 30, 255, 1, 2, 3, 255})});
    // Uncompressed 32-bit: the fourth byte is reserved, not alpha.
    cases.push_back({"rgb32_reserved_byte",
                     {.width = 2, .height = 1, .bpp = 32, .pixels = rgba({3, 2, 1, 0, 6, 5, 4, 77})},
                     2,
                     1,
                     rgba({1, 2, 3, 255, 4, 5, 6, 255})});
    // Bit fields with an alpha mask in a version 5 header.
    cases.push_back({"bitfields32_v5_alpha",
                     {.width = 2,
                      .height = 1,
                      .bpp = 32,
                      .compression = 3,
                      .header_size = 124,
                      .header_tail = v5_tail(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000),
                      .pixels = rgba({3, 2, 1, 128, 6, 5, 4, 0})},
                     2,
                     1,
                     rgba({1, 2, 3, 128, 4, 5, 6, 0})});
    // Bit fields in another order, masks after a 40-byte header, no alpha mask.
    cases.push_back({"bitfields32_rgbx_order",
                     {.width = 1,
                      .height = 1,
                      .bpp = 32,
                      .compression = 3,
                      .extra = le32({0x000000FF, 0x0000FF00, 0x00FF0000}),
                      .pixels = rgba({1, 2, 3, 4})},
                     1,
                     1,
                     rgba({1, 2, 3, 255})});
    // 16-bit 5-5-5 default: 0x7FFF white, 0x7C00 red, 0x001F blue; 0x0421 = 1,1,1 -> 8 (1 * 255 / 31 rounded).
    cases.push_back({"rgb16_555",
                     {.width = 4, .height = 1, .bpp = 16, .pixels = rgba({0xFF, 0x7F, 0x00, 0x7C, 0x1F, 0x00, 0x21, 0x04})},
                     4,
                     1,
                     rgba({255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255, 8, 8, 8, 255})});
    // 16-bit 5-6-5 bit fields: 0x07E0 green, 0x0020 = green 1 of 63 -> 4.
    cases.push_back({"bitfields16_565",
                     {.width = 2,
                      .height = 1,
                      .bpp = 16,
                      .compression = 3,
                      .extra = le32({0xF800, 0x07E0, 0x001F}),
                      .pixels = rgba({0xE0, 0x07, 0x20, 0x00})},
                     2,
                     1,
                     rgba({0, 255, 0, 255, 0, 4, 0, 255})});
    // 1-bit palette, 10 pixels: two bytes of bits then two of padding.
    cases.push_back({"pal1",
                     {.width = 10,
                      .height = 1,
                      .bpp = 1,
                      .extra = rgba({0, 0, 0, 0, 255, 255, 255, 0}),
                      .pixels = rgba({0b10110000, 0b01000000, 0, 0})},
                     10,
                     1,
                     [] {
                         // Bits are taken from the top of each byte: 0b10110000 gives the first
                         // eight pixels and the two high bits of 0b01000000 the last two. A set
                         // bit selects palette entry 1, which is white.
                         Bytes out;
                         for (int bit : {1, 0, 1, 1, 0, 0, 0, 0, 0, 1}) {
                             const std::uint8_t v = bit != 0 ? 255 : 0;
                             out.insert(out.end(), {v, v, v, 255});
                         }
                         return out;
                     }()});
    // 4-bit palette with two entries used.
    cases.push_back({"pal4",
                     {.width = 3,
                      .height = 1,
                      .bpp = 4,
                      .colors_used = 2,
                      .extra = rgba({3, 2, 1, 0, 30, 20, 10, 0}),
                      .pixels = rgba({0x10, 0x10, 0, 0})},
                     3,
                     1,
                     rgba({10, 20, 30, 255, 1, 2, 3, 255, 10, 20, 30, 255})});
    // Three entries are declared, so the palette takes 12 bytes rather than the 1024 of a full
    // one, and the pixels follow straight after it. Each row holds 2 index bytes and 2 of padding.
    cases.push_back({"pal8_top_down",
                     {.width = 2,
                      .height = -2,
                      .bpp = 8,
                      .colors_used = 3,
                      .extra = rgba({3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0}),
                      .pixels = rgba({0, 1, 0, 0, 2, 2, 0, 0})},
                     2,
                     2,
                     rgba({1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 7, 8, 9, 255})});
    return cases;
}

TEST(DecodeBmp, VariantsAreExact) {
    for (const BmpCase& c : bmp_cases()) {
        // The decoding check sits in a shared helper, so without the trace a failure would not say
        // which case it came from.
        SCOPED_TRACE(c.name);
        const RgbaImage img = decoded(testing::write_bmp(c.spec));
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.pixels, c.expected);
    }
}

TEST(DecodeBmp, CoreHeaderWithPalette) {
    // 12-byte header: u16 sides, 3-byte palette entries.
    Bytes b{'B', 'M'};
    // The file size field stays 0, and the image still has to decode.
    testing::put_u32(b, 0);
    testing::put_u32(b, 0);
    // The pixel data offset: 14 bytes of file header, 12 of core header and two palette entries of
    // 3 bytes, 32 in all.
    testing::put_u32(b, 14 + 12 + 6);
    testing::put_u32(b, 12);
    // Width 2, height 1, one plane and 1 bit per pixel. This header has 16-bit sides and no count
    // of used colours, so the number of entries comes from the bit depth.
    testing::put_u16(b, 2);
    testing::put_u16(b, 1);
    testing::put_u16(b, 1);
    testing::put_u16(b, 1);
    b.insert(b.end(), {3, 2, 1, 6, 5, 4});
    // The top bits 0 and 1 select entries 0 and 1. The rest fills the row up to four bytes.
    b.insert(b.end(), {0b01000000, 0, 0, 0});
    EXPECT_EQ(decoded(b).pixels, rgba({1, 2, 3, 255, 4, 5, 6, 255}));
}

// ---------------------------------------------------------------- GIF

TEST(DecodeGif, FirstFrameOnTransparentScreen) {
    // A 2 x 2 image at (1, 1) of a 4 x 3 screen; index 2 is transparent.
    const Bytes gif = testing::write_gif(4, 3, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}},
                                         {{.left = 1, .top = 1, .width = 2, .height = 2,
                                           .indices = rgba({0, 1, 2, 3}), .transparent = 2},
                                          {.left = 0, .top = 0, .width = 4, .height = 3,
                                           .indices = Bytes(12, 3)}});
    const RgbaImage img = decoded(gif);
    ASSERT_EQ(img.width, 4u);
    ASSERT_EQ(img.height, 3u);
    // All zeros is the transparent screen. Pixel (1, 2) stays that way because it has the
    // transparent index. The second image covers the whole screen with index 3, so if it were
    // drawn too, every pixel would turn 9, 9, 9.
    Bytes expected(4 * 3 * 4, 0);
    const auto set = [&](int x, int y, Bytes px) { std::copy(px.begin(), px.end(), expected.begin() + (y * 4 + x) * 4); };
    set(1, 1, rgba({255, 0, 0, 255}));
    set(2, 1, rgba({0, 255, 0, 255}));
    set(2, 2, rgba({9, 9, 9, 255}));
    EXPECT_EQ(img.pixels, expected);
}

TEST(DecodeGif, InterlacedRowsLandInPlace) {
    Bytes indices;
    // Each row has its own index, so a row that lands in the wrong place shows the wrong colour.
    for (int y = 0; y < 10; ++y) indices.push_back(static_cast<std::uint8_t>(y));
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (int i = 0; i < 16; ++i) colours.push_back({static_cast<std::uint8_t>(i * 10), 0, 0});
    // An interlaced GIF of ten rows stores them in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. Taken
    // in stored order, row 1 would show red 80 instead of 10.
    const Bytes gif = testing::write_gif(1, 10, colours,
                                         {{.width = 1, .height = 10, .indices = indices, .interlaced = true}});
    const RgbaImage img = decoded(gif);
    ASSERT_EQ(img.pixels.size(), 40u);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(img.pixels[y * 4], y * 10) << y;
}

TEST(GifReader, IteratesImagesWithControlData) {
    const Bytes gif = testing::write_gif(2, 1, {{1, 1, 1}, {2, 2, 2}},
                                         {{.width = 2, .height = 1, .indices = rgba({0, 1}), .delay_cs = 7},
                                          {.left = 1, .width = 1, .height = 1, .indices = rgba({1}),
                                           .transparent = 0, .delay_cs = 12}},
                                         /*loop_count=*/3);
    auto reader = GifReader::open(gif);
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(reader->screen_width(), 2u);
    auto first = reader->next_image();
    // The result has two layers: the outer one tells an error from success, the inner one an image
    // from the end of the file. Both have to be tested before the image is read.
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->delay_cs, 7);
    EXPECT_FALSE((*first)->transparent_index.has_value());
    // The loop count is asked for after the first image has been read; this test says nothing
    // about its value before that.
    EXPECT_EQ(reader->loop_count(), std::optional<std::uint16_t>(3));
    auto second = reader->next_image();
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->left, 1u);
    EXPECT_EQ((*second)->delay_cs, 12);
    // Index 0 is a valid transparent index, which is why the field is optional: 0 must not be
    // confused with the absent value of the first image.
    EXPECT_EQ((*second)->transparent_index, std::optional<std::uint8_t>(0));
    auto end = reader->next_image();
    // Reaching the end is a success with no image in it, not an error.
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->has_value());
}

// ---------------------------------------------------------------- WebP

TEST(DecodeWebp, LosslessIsExact) {
    const Bytes px = pattern(7, 5);
    const RgbaImage img = decoded(testing::write_webp_lossless(px, 7, 5));
    EXPECT_EQ(img.width, 7u);
    EXPECT_EQ(img.height, 5u);
    EXPECT_EQ(img.pixels, px);
}

TEST(DecodeWebp, LossyIsClose) {
    Bytes px;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) px.insert(px.end(), {std::uint8_t(x * 16), std::uint8_t(y * 16), 100, 255});
    const RgbaImage img = decoded(testing::write_webp_lossy(px, 16, 16, 95.0f));
    // Both loops index the decoded buffer by the size of the source, so the sizes have to agree
    // first.
    ASSERT_EQ(img.pixels.size(), px.size());
    double err = 0;
    for (std::size_t i = 0; i < px.size(); ++i) err += std::abs(int(img.pixels[i]) - int(px[i]));
    // The mean runs over all four channels. Alpha adds nothing when it is exact, so red, green and
    // blue together may average up to 16 levels of error.
    EXPECT_LT(err / static_cast<double>(px.size()), 12.0);
    // The mean would hide a few wrong alpha values, so each one is checked exactly.
    for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(img.pixels[i], 255);
}

TEST(DecodeWebp, AnimationGivesFirstFrame) {
    // The first frame has alpha from 40 to 105 and the second is a uniform 200. Getting the first
    // back exactly shows that its colours were neither blended with a background nor replaced by
    // the later frame.
    const Bytes a = pattern(4, 3), b(4 * 3 * 4, 200);
    const Bytes anim = testing::write_webp_animation({a, b}, 4, 3, 100);
    const RgbaImage img = decoded(anim);
    EXPECT_EQ(img.width, 4u);
    EXPECT_EQ(img.height, 3u);
    EXPECT_EQ(img.pixels, a);
}

// ---------------------------------------------------------------- JPEG

// A JPEG of `components` channels of constant value, written with libjpeg.
Bytes constant_jpeg(J_COLOR_SPACE space, int components, Bytes sample, int w, int h, bool progressive = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so there is no failure path
    // here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the output itself and grows it as needed. It keeps the
    // addresses of out and size, so both must outlive the compressor, and they are final once
    // jpeg_finish_compress returns.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults depend on in_color_space, so that is set first. They also reset the other
    // parameters, so quality and progression have to come after this call.
    jpeg_set_defaults(&cinfo);
    // Quality 100 brings the quantisation steps down to 1, which keeps constant colours within the
    // small tolerances used below.
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row;
    for (int x = 0; x < w; ++x) row.insert(row.end(), sample.begin(), sample.end());
    // Every scanline is the same row. The library advances next_scanline itself, so the loop needs
    // no counter.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the buffer is released. It came from malloc inside libjpeg,
    // and destroying the compressor does not free it.
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

void expect_constant(const RgbaImage& img, Bytes px, int tolerance) {
    // An empty image, as decoded() returns after a failure, would otherwise pass, since the loop
    // would compare nothing.
    ASSERT_FALSE(img.pixels.empty());
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        // i % 4 picks the channel, so the tolerance covers alpha as well as colour.
        ASSERT_NEAR(img.pixels[i], px[i % 4], tolerance) << i;
    }
}

// The CMYK results fit sample * black / 255 for each colour: with black at 255 the samples 255, 0,
// 0 stay as they are, and with black at 128 a full sample of 255 becomes 128.
TEST(DecodeJpeg, GrayscaleAndCmyk) {
    expect_constant(decoded(constant_jpeg(JCS_GRAYSCALE, 1, {90}, 8, 8)), {90, 90, 90, 255}, 1);
    // CMYK with an Adobe marker stores inverted samples: 255 0 0 255 means
    // no cyan, full magenta and yellow, no black: red.
    expect_constant(decoded(constant_jpeg(JCS_CMYK, 4, {255, 0, 0, 255}, 8, 8)), {255, 0, 0, 255}, 2);
    // Half black on white paper.
    expect_constant(decoded(constant_jpeg(JCS_CMYK, 4, {255, 255, 255, 128}, 8, 8)), {128, 128, 128, 255}, 2);
}

TEST(DecodeJpeg, ProgressiveStream) {
    // Neither 24 nor 17 is a multiple of 16, so the last blocks on both sides are only partly
    // visible and the rest must be cropped.
    const RgbaImage img = decoded(constant_jpeg(JCS_RGB, 3, {200, 40, 90}, 24, 17, /*progressive=*/true));
    EXPECT_EQ(img.width, 24u);
    EXPECT_EQ(img.height, 17u);
    expect_constant(img, {200, 40, 90, 255}, 3);
}

// ---------------------------------------------------------------- failures

Bytes valid_png() { return testing::write_png({.width = 16, .height = 16, .rows = pattern(16, 16)}); }
// If the encoder fails, the result is empty. Empty input decodes to "unknown image format", so
// rows that expect "JPEG: " then fail instead of passing unnoticed.
Bytes valid_jpeg() {
    auto j = encode_baseline_jpeg(pattern(32, 32), 32, 32, 4, 90);
    return j ? Bytes(j->begin(), j->end()) : Bytes{};
}
Bytes valid_gif() {
    Bytes idx(32 * 32);
    // The indices vary along a row and from one row to the next, while all 16 colours are equal:
    // the failure tests depend on the compressed data, not on the pixels.
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>((i * 7 + i / 32) % 16);
    std::vector<std::array<std::uint8_t, 3>> colours(16, {1, 2, 3});
    return testing::write_gif(32, 32, colours, {{.width = 32, .height = 32, .indices = idx}});
}
Bytes valid_webp() { return testing::write_webp_lossless(pattern(32, 32), 32, 32); }
Bytes valid_webp_anim() { return testing::write_webp_animation({pattern(16, 16), pattern(16, 16, true)}, 16, 16, 50); }
// Eight pixels of 3 bytes make 24, already a multiple of four, so the rows need no padding.
Bytes valid_bmp() { return testing::write_bmp({.width = 8, .height = 8, .bpp = 24, .pixels = Bytes(8 * 24, 7)}); }

// The minimum keeps a length beyond the end from growing the data with zeros.
Bytes cut(Bytes b, std::size_t n) {
    b.resize(std::min(n, b.size()));
    return b;
}
Bytes cut_fraction(Bytes b, double f) { return cut(b, static_cast<std::size_t>(static_cast<double>(b.size()) * f)); }

TEST(DecodeFailures, TruncatedAndCorruptDataIsAnError) {
    struct Row {
        const char* name;
        Bytes bytes;
        const char* expected;  // start of the decoder's message
    };
    // Each broken input below starts from a file the fixtures can write and has one thing wrong,
    // so the message can be traced to that fault.
    Bytes png_crc = valid_png();
    png_crc[png_crc.size() / 2] ^= 0x55;  // inside IDAT: its CRC no longer matches
    Bytes bmp_rle = testing::write_bmp({.width = 2, .height = 1, .bpp = 8, .compression = 1, .pixels = rgba({2, 0, 0, 1})});
    // The palette has a single entry and the pixel asks for index 5, which the message has to
    // name.
    Bytes bmp_index = testing::write_bmp(
        {.width = 1, .height = 1, .bpp = 8, .colors_used = 1, .extra = rgba({1, 2, 3, 0}), .pixels = rgba({5, 0, 0, 0})});
    // The red mask 0x00F0F000 has two runs of set bits, 12 to 15 and 20 to 23, with a gap between
    // them.
    Bytes bmp_mask = testing::write_bmp({.width = 1, .height = 1, .bpp = 32, .compression = 3,
                                         .extra = le32({0x00F0F000, 0x0000FF00, 0xFF}), .pixels = rgba({0, 0, 0, 0})});
    Bytes bmp_header = valid_bmp();
    // Offset 14 follows the file header and is the low byte of the info header size, so the size
    // becomes 41.
    bmp_header[14] = 41;  // info header size
    Bytes gif_record = valid_gif();
    gif_record[gif_record.size() - 1] = 0x99;  // trailer replaced by an unknown record
    Bytes gif_lzw = valid_gif();
    // The 40 bytes in the middle are overwritten whatever they hold, so the table asks only for
    // the "GIF: " prefix and not for a particular message.
    for (std::size_t i = gif_lzw.size() / 2; i < gif_lzw.size() / 2 + 40; ++i) gif_lzw[i] = 0xFF;

    // Several cuts fall on structure boundaries: 33 is the 8-byte PNG signature plus a 25-byte
    // IHDR chunk, 20 is the 12-byte RIFF header plus one chunk header, and 14 is the BMP file
    // header. Where a library may word the error, the row gives just the format prefix; the BMP
    // rows spell out more.
    const std::vector<Row> rows = {
        {"empty", {}, "unknown image format"},
        {"unknown", rgba({1, 2, 3, 4, 5, 6, 7, 8, 9}), "unknown image format"},
        {"png_signature_only", cut(valid_png(), 8), "PNG: "},
        {"png_header_only", cut(valid_png(), 33), "PNG: "},
        {"png_half", cut_fraction(valid_png(), 0.5), "PNG: "},
        {"png_one_row_missing", cut_fraction(valid_png(), 0.9), "PNG: "},
        {"png_crc", png_crc, "PNG: "},
        {"jpeg_soi_only", cut(valid_jpeg(), 3), "JPEG: "},
        {"jpeg_header_only", cut(valid_jpeg(), 200), "JPEG: "},
        {"jpeg_half", cut_fraction(valid_jpeg(), 0.5), "JPEG: "},
        {"jpeg_no_eoi_tail", cut(valid_jpeg(), valid_jpeg().size() - 20), "JPEG: "},
        {"gif_signature_only", cut(valid_gif(), 6), "GIF: "},
        {"gif_half", cut_fraction(valid_gif(), 0.5), "GIF: "},
        {"gif_lzw_garbage", gif_lzw, "GIF: "},
        {"gif_unknown_record", gif_record, "decoded"},  // the first image is complete
        {"webp_header_only", cut(valid_webp(), 20), "WebP: "},
        {"webp_half", cut_fraction(valid_webp(), 0.5), "WebP: "},
        {"webp_anim_half", cut_fraction(valid_webp_anim(), 0.5), "WebP: "},
        {"bmp_file_header_only", cut(valid_bmp(), 14), "BMP: truncated"},
        {"bmp_half", cut_fraction(valid_bmp(), 0.5), "BMP: truncated pixel data"},
        {"bmp_rle", bmp_rle, "BMP: RLE-compressed bitmaps are not supported"},
        {"bmp_palette_index", bmp_index, "BMP: palette index 5 out of range"},
        {"bmp_mask", bmp_mask, "BMP: non-contiguous colour mask"},
        {"bmp_header_size", bmp_header, "BMP: unsupported info header size 41"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string message = failure(row.bytes);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(message.rfind(row.expected, 0), 0u) << message;
    }
}

// Dimensions far beyond the cap in files of a few hundred bytes: refused
// from the header, before any pixel buffer.
Bytes png_declaring(std::uint32_t w, std::uint32_t h) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The chunk type is kept with the data because the CRC covers both. The length field covers
    // the data alone, hence 13 below: two 4-byte sides and five single bytes.
    Bytes ihdr{'I', 'H', 'D', 'R'};
    testing::put_be32(ihdr, w);
    testing::put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    testing::put_be32(b, 13);
    b.insert(b.end(), ihdr.begin(), ihdr.end());
    // The CRC has to be right, or the file would be refused as corrupt before its size is looked
    // at.
    testing::put_be32(b, crc32::of(ihdr));
    // An empty IDAT, so that the header phase ends where the pixels would start.
    const Bytes idat{'I', 'D', 'A', 'T'};
    testing::put_be32(b, 0);
    b.insert(b.end(), idat.begin(), idat.end());
    testing::put_be32(b, crc32::of(idat));
    return b;
}

TEST(DecodeFailures, OversizedDimensionsAreRefused) {
    Bytes jpeg = valid_jpeg();
    // The bound i + 8 keeps the whole patch inside the buffer. The loop stops at the first match,
    // so later bytes that happen to look the same are left alone.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
            // Both sides become 0xFFDC, which is 65500, the largest side libjpeg accepts. Anything
            // larger would bring the library's own error instead of the limit message expected
            // here.
            jpeg[i + 5] = 0xFF;
            jpeg[i + 6] = 0xDC;
            jpeg[i + 7] = 0xFF;
            jpeg[i + 8] = 0xDC;
            break;
        }
    }
    Bytes gif = valid_gif();
    // Bytes 6 to 9 hold the width and height of the logical screen, so it becomes 65535 x 65535
    // while the image inside keeps its 32 x 32.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    Bytes webp = valid_webp_anim();
    // VP8X canvas (24-bit sides minus one) at offset 24: 65535 x 65535.
    for (int i : {24, 27}) {
        // The bytes FE FF 00 are 65534 in little-endian order, one less than the side. The width
        // is at 24 and the height at 27.
        webp[i] = 0xFE;
        webp[i + 1] = 0xFF;
        webp[i + 2] = 0x00;
    }
    // 64 bytes are far too few for these sides, so the size limit has to be checked before the
    // amount of pixel data, or the message would speak of truncation.
    const Bytes bmp = testing::write_bmp({.width = 65535, .height = 65535, .bpp = 24, .pixels = Bytes(64, 0)});
    // With a negative height the limit has to apply to the number of rows, 70000, and not to the
    // signed value.
    const Bytes bmp_top_down =
        testing::write_bmp({.width = 70000, .height = -70000, .bpp = 8, .pixels = Bytes(64, 0)});

    // 0x7FFFFFFF is the largest side PNG allows. Its square is just under 2^62, so the pixel count
    // needs 64-bit arithmetic.
    const std::vector<std::pair<const char*, Bytes>> rows = {
        {"png", png_declaring(65535, 65535)}, {"png_max", png_declaring(0x7FFFFFFF, 0x7FFFFFFF)},
        {"jpeg", jpeg},  {"gif", gif},  {"webp", webp}, {"bmp", bmp}, {"bmp_top_down", bmp_top_down},
    };
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        // The small file shows that the large size comes from the header alone.
        EXPECT_LT(bytes.size(), 4096u);
        const std::string message = failure(bytes);
        EXPECT_NE(message.find("exceeds the decoder limit of 268435456 pixels"), std::string::npos) << message;
    }
}

TEST(DecodeLimits, DimensionChecks) {
    // 16384 * 16384 is 2^28 = 268435456, exactly the limit, which is still allowed. One more row
    // goes over it.
    EXPECT_TRUE(check_dimensions(ImageFormat::Png, 16384, 16384).has_value());
    EXPECT_EQ(check_dimensions(ImageFormat::Png, 16384, 16385).error().message,
              "PNG: image size 16384 x 16385 exceeds the decoder limit of 268435456 pixels");
    // 2^32 x 1 is over the pixel limit as well, so the message shows that the check for u32 sides
    // comes first.
    EXPECT_EQ(check_dimensions(ImageFormat::Bmp, std::uint64_t{1} << 32, 1).error().message,
              "BMP: image size 4294967296 x 1 does not fit in u32");
    EXPECT_EQ(check_dimensions(ImageFormat::Gif, 0, 5).error().message, "GIF: zero image size 0 x 5");
}

TEST(DecodeDetect, ByContentNotName) {
    EXPECT_EQ(detect_format(valid_png()), ImageFormat::Png);
    EXPECT_EQ(detect_format(valid_jpeg()), ImageFormat::Jpeg);
    EXPECT_EQ(detect_format(valid_gif()), ImageFormat::Gif);
    EXPECT_EQ(detect_format(valid_webp()), ImageFormat::Webp);
    EXPECT_EQ(detect_format(valid_bmp()), ImageFormat::Bmp);
    // RIFF is a container shared by several formats. The tag at offset 8 decides, and here it is
    // not WEBP.
    EXPECT_EQ(detect_format(rgba({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'})), std::nullopt);
}

// ---------------------------------------------------------------- files

class DecodeFiles : public ::testing::Test {
protected:
    // googletest constructs a new fixture object for each test, so the tests do not share this
    // member.
    qenc::test::TempDir dir_;
};

TEST_F(DecodeFiles, NameDoesNotMatter) {
    // A BMP named .png decodes as BMP.
    const auto p = dir_.write("really_a_bmp.png", valid_bmp());
    auto img = decode_image_file(p);
    ASSERT_TRUE(img.has_value()) << img.error().message;
    EXPECT_EQ(img->width, 8u);
}

TEST_F(DecodeFiles, ErrorsNameThePath) {
    const auto missing = dir_ / "missing.png";
    auto e = decode_image_file(missing);
    ASSERT_FALSE(e.has_value());
    // The kind separates a file that could not be read from one that was read but not decoded, as
    // in the last part of this test.
    EXPECT_EQ(e.error().kind, ImageErrorKind::Io);
    EXPECT_EQ(e.error().message, "cannot read image " + missing.string() + ": No such file or directory");
    // The message carries the path, while the chain holds the system's text alone, so the path is
    // not repeated when causes are printed.
    EXPECT_EQ(cause_chain(e.error().cause), std::vector<std::string>{"No such file or directory"});

    auto dir = decode_image_file(dir_.path());
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().kind, ImageErrorKind::Io);
    // This is the system's text for reading a directory, unlike the "not a regular file" that the
    // test below expects for a FIFO.
    EXPECT_EQ(dir.error().message, "cannot read image " + dir_.path().string() + ": Is a directory");

    // 40 bytes keep the signature and IHDR, 33 in all, and 7 of the 8 bytes that start the next
    // chunk. The format is still recognised, so the failure comes from the PNG decoder.
    const auto bad = dir_.write("bad.png", cut(valid_png(), 40));
    auto d = decode_image_file(bad);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().kind, ImageErrorKind::Decode);
    EXPECT_EQ(d.error().message.rfind("cannot decode image " + bad.string() + ": PNG: ", 0), 0u) << d.error().message;
    // The next line dereferences this optional, so its absence has to end the test here.
    ASSERT_TRUE(d.error().decode.has_value());
    EXPECT_EQ(cause_chain(d.error().cause), std::vector<std::string>{d.error().decode->message});
}

TEST_F(DecodeFiles, SizeCapAndSpecialFiles) {
    const auto p = dir_.write("big.bmp", valid_bmp());
    auto capped = read_image_file(p, 10);
    ASSERT_FALSE(capped.has_value());
    // read_image_file reports the bare reason. The path seen in the messages above comes with
    // decode_image_file.
    EXPECT_EQ(capped.error().message, "file is larger than the limit of 10 bytes");
    // The limit is inclusive: a file of exactly that many bytes is accepted.
    EXPECT_TRUE(read_image_file(p, valid_bmp().size()).has_value());

    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would wait for ever.
    // The file type has to be found without one, or this test hangs instead of failing.
    auto special = read_image_file(fifo);
    ASSERT_FALSE(special.has_value());
    EXPECT_EQ(special.error().message, "not a regular file");
}

}  // namespace
}  // namespace qenc::image
