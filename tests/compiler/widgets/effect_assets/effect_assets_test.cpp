/*
 * Runs the effect image loader and the RGB565 dithering against small pictures built in the tests
 * and checks the exact pixels or error texts that come back. The loader tests write a file into a
 * temporary directory, load it at a target size with a fit word, and compare the result with a
 * picture worked out by hand, with the resize functions called directly, or with the reader's own
 * error. The dithering tests need no files: they build an image, let it be changed in place, and
 * compare it with a copy or a table of expected levels. Both groups share the small pixel helpers
 * at the top, which address tightly packed rows of four bytes per pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/image/anim_fixtures.hpp"
#include "compiler/image/encode_test_support.hpp"
#include "core/files.hpp"
#include "image/resize.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_dir.hpp"
#include "vector/prescan.hpp"
#include "widgets/effect_assets/effect_assets.hpp"

namespace qenc::effect_assets {
namespace {

using image::RgbaImage;
using image::testing::bmp_of;
using image::testing::Bytes;
using image::testing::noise;
using image::testing::png_of;
using image::testing::solid;
using Pixel = std::array<std::uint8_t, 4>;

// The offset is computed in size_t, so large images do not wrap at 32 bits. Nothing checks x and y
// against the image, so callers must stay inside it and confirm the size of a loaded picture
// first.
Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void set_pixel(RgbaImage& image, std::uint32_t x, std::uint32_t y, Pixel value) {
    std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    for (int c = 0; c < 4; ++c) p[c] = value[c];
}

// A 100 x 50 drawing of three vertical bands: green 0..25, red 25..50, blue 50..100.
constexpr const char* kBands = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">)"
                               R"(<rect x="0" y="0" width="25" height="50" fill="#00FF00"/>)"
                               R"(<rect x="25" y="0" width="25" height="50" fill="#FF0000"/>)"
                               R"(<rect x="50" y="0" width="50" height="50" fill="#0000FF"/></svg>)";

constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
// Comparing with this value demands zero colour as well as zero alpha, so a transparent pixel that
// still carries hidden colour fails the test.
constexpr Pixel kClear{0, 0, 0, 0};

TEST(LoadEffectAsset, SvgDrawingsAreScaledAndCentredByFit) {
    qenc::test::TempDir dir;
    const auto path = dir.write("bands.svg", kBands);
    struct Row {
        const char* fit;
        // The opaque rows form a half-open range: 10 and 30 mean rows 10 to 29. The loop below
        // requires full opacity across the whole width of those rows, so the range also proves
        // that a drawing reaches both side edges.
        std::uint32_t opaque_from, opaque_to;                        // opaque rows; the rest transparent
        std::vector<std::array<std::uint32_t, 2>> green, red, blue;  // sample points
    };
    // The band edges land on whole pixels in each of these cases, which is why samples right
    // beside an edge can be compared exactly. With "contain", x = 25 becomes 25 * 0.4 = 10, so
    // column 9 is pure green and column 10 pure red. The row "anything" expects the same geometry
    // as "contain": an unknown fit word is not an error.
    const std::vector<Row> rows{
        // 0.4 both ways, 20 rows high at y offset 10.
        {"contain", 10, 30, {{5, 11}, {9, 29}}, {{10, 20}, {19, 20}}, {{20, 10}, {39, 29}}},
        {"anything", 10, 30, {{5, 11}}, {{15, 20}}, {{30, 20}}},
        // 0.8 both ways, 80 wide at x offset -20: the green band falls outside.
        {"cover", 0, 40, {}, {{0, 0}, {19, 39}}, {{20, 0}, {39, 39}}},
        // 0.4 across, 0.8 down.
        {"stretch", 0, 40, {{0, 0}, {9, 39}}, {{10, 0}, {19, 39}}, {{20, 0}, {39, 39}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fit);
        const auto out = load_effect_asset_image(path, 40, 40, row.fit);
        ASSERT_TRUE(out.has_value()) << out.error();
        // The dimensions and the buffer length are asserted before any pixel is read, because
        // pixel_at would run past the buffer of a smaller picture.
        ASSERT_EQ(out->width, 40u);
        ASSERT_EQ(out->height, 40u);
        ASSERT_EQ(out->pixels.size(), 40u * 40 * 4);
        for (std::uint32_t y = 0; y < 40; ++y) {
            const bool opaque = y >= row.opaque_from && y < row.opaque_to;
            for (std::uint32_t x = 0; x < 40; ++x) {
                if (!opaque) {
                    ASSERT_EQ(pixel_at(*out, x, y), kClear) << x << "," << y;
                } else {
                    ASSERT_EQ(pixel_at(*out, x, y)[3], 255) << x << "," << y;
                }
            }
        }
        for (const auto& [x, y] : row.green) EXPECT_EQ(pixel_at(*out, x, y), kGreen) << x << "," << y;
        for (const auto& [x, y] : row.red) EXPECT_EQ(pixel_at(*out, x, y), kRed) << x << "," << y;
        for (const auto& [x, y] : row.blue) EXPECT_EQ(pixel_at(*out, x, y), kBlue) << x << "," << y;
    }
}

// The fill #C86432 is (200, 100, 50). At half opacity its premultiplied form is about (100, 50,
// 25), so a loader that skipped the division by alpha would miss the expected values by far more
// than the tolerance.
TEST(LoadEffectAsset, SvgColourComesBackStraight) {
    // The renderer draws premultiplied colour; half-covered pixels must not
    // come back at half brightness.
    qenc::test::TempDir dir;
    const auto path = dir.write("half.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                                            R"(<rect width="4" height="4" fill="#C86432" fill-opacity="0.5"/></svg>)");
    const auto out = load_effect_asset_image(path, 8, 8, "stretch");
    ASSERT_TRUE(out.has_value()) << out.error();
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const Pixel p = pixel_at(*out, x, y);
            // Colour gets a tolerance of 2 because rounding the premultiplied value by one unit
            // grows to about two units when it is divided by an alpha near one half. Alpha itself
            // is not divided, so 1 is enough for 0.5 * 255 = 127.5.
            EXPECT_NEAR(p[0], 200, 2);
            EXPECT_NEAR(p[1], 100, 2);
            EXPECT_NEAR(p[2], 50, 2);
            EXPECT_NEAR(p[3], 128, 1);
        }
    }
}

TEST(LoadEffectAsset, TheExtensionDecidesBetweenDrawingAndRaster) {
    qenc::test::TempDir dir;
    // A single flat colour survives the enlargement from 4 x 4 to 8 x 8 unchanged, so one exact
    // sample is enough to show that the PNG was decoded.
    const Bytes png = png_of(solid(4, 4, 10, 20, 30));
    struct Row {
        const char* name;
        bool svg_text;
        bool loads;
    };
    // Only the ending .svg, in any mix of case, selects the drawing reader in these rows. SVG text
    // under the other names goes to the raster decoder and fails there, while PNG bytes load even
    // when the name suggests another format or has no extension.
    const std::vector<Row> rows{
        {"upper.SVG", true, true},
        {"mixed.sVg", true, true},
        {"packed.svgz", true, false},  // a raster source: SVG text is no known image format
        {"plain", true, false},
        {"picture.svgz", false, true},  // PNG bytes under any other name decode by content
        {"picture.gif", false, true},
        {"picture", false, true},
    };
    for (const Row& row : rows) {
        const auto path = row.svg_text ? dir.write(row.name, kBands) : dir.write(row.name, png);
        const auto out = load_effect_asset_image(path, 8, 8, "stretch");
        if (row.loads) {
            ASSERT_TRUE(out.has_value()) << row.name << ": " << out.error();
            // The sample at (0, 0) tells the two paths apart: stretched to 8 pixels wide, the
            // green band covers columns 0 and 1, while the PNG gives its own flat colour.
            EXPECT_EQ(pixel_at(*out, 0, 0), row.svg_text ? kGreen : (Pixel{10, 20, 30, 255})) << row.name;
        } else {
            ASSERT_FALSE(out.has_value()) << row.name;
            EXPECT_EQ(out.error(), "unknown image format") << row.name;
        }
    }
}

TEST(LoadEffectAsset, RasterPicturesAreFittedAndCentredOnTransparency) {
    qenc::test::TempDir dir;
    const RgbaImage tall = solid(30, 60, 10, 200, 30);
    const auto png = dir.write("tall.png", png_of(tall));
    const auto bmp = dir.write("wide.png", bmp_of(solid(60, 30, 40, 50, 60)));  // BMP bytes: content decides

    // Opaque columns (or rows) [from, to) of the expected picture, the rest transparent.
    struct Row {
        std::filesystem::path path;
        std::uint32_t w, h;
        // Chooses the axis that from and to refer to: x when the picture is narrower than the
        // target and has clear bars left and right, y when the bars are above and below.
        bool columns;
        std::uint32_t from, to;
        Pixel colour;
    };
    // The scale is the smaller of the two ratios: 30 x 60 into 40 x 40 gives min(40/30, 40/60) =
    // 2/3, hence 20 x 40. In the last row the free height is 41 - 20 = 21 and the offset 21 / 2 =
    // 10, so the odd row goes to the bottom.
    const std::vector<Row> rows{
        {png, 40, 40, true, 10, 30, {10, 200, 30, 255}},  // 20 x 40 at x offset 10
        {png, 41, 40, true, 10, 30, {10, 200, 30, 255}},  // (41 - 20) / 2 = 10: the odd column goes right
        {png, 40, 80, true, 0, 40, {10, 200, 30, 255}},   // exactly the aspect ratio
        {bmp, 40, 40, false, 10, 30, {40, 50, 60, 255}},  // 40 x 20 at y offset 10
        {bmp, 40, 41, false, 10, 30, {40, 50, 60, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.path.filename() << " at " << row.w << "x" << row.h);
        const auto out = load_effect_asset_image(row.path, row.w, row.h, "contain");
        ASSERT_TRUE(out.has_value()) << out.error();
        // Starting from a fully clear canvas lets one comparison cover the position of the
        // picture, its colour and the zeroed bars around it.
        RgbaImage expected = solid(row.w, row.h, 0, 0, 0, 0);
        for (std::uint32_t y = 0; y < row.h; ++y) {
            for (std::uint32_t x = 0; x < row.w; ++x) {
                const std::uint32_t at = row.columns ? x : y;
                if (at >= row.from && at < row.to) set_pixel(expected, x, y, row.colour);
            }
        }
        EXPECT_EQ(*out, expected);
    }
}

TEST(LoadEffectAsset, RasterCoverAndStretchUseTheExactResize) {
    qenc::test::TempDir dir;
    // Noise makes nearly any difference in filter, crop or rounding visible, which a flat picture
    // would hide. PNG is lossless, so the resize functions can be given the original pixels
    // instead of a decoded copy.
    const RgbaImage picture = noise(30, 60, false, 4);
    const auto path = dir.write("noise.png", png_of(picture));
    const auto cover = load_effect_asset_image(path, 40, 40, "cover");
    ASSERT_TRUE(cover.has_value()) << cover.error();
    EXPECT_EQ(*cover, image::resize_cover(picture, 40, 40));
    const auto stretch = load_effect_asset_image(path, 40, 40, "stretch");
    ASSERT_TRUE(stretch.has_value()) << stretch.error();
    EXPECT_EQ(*stretch, image::resize_lanczos3(picture, 40, 40));
}

TEST(LoadEffectAsset, TransparentSourcePixelsLeaveTheCanvasClear) {
    qenc::test::TempDir dir;
    // The left pixel has alpha 0 but a colour of its own, and that colour must be gone after
    // loading. The target has the same 2 x 1 size as the source, so no scaling mixes the
    // neighbours and the right pixel must come back exactly, alpha 90 included.
    RgbaImage picture = solid(2, 1, 200, 100, 50, 0);
    set_pixel(picture, 1, 0, {200, 100, 50, 90});
    const auto out = load_effect_asset_image(dir.write("clear.png", png_of(picture)), 2, 1, "stretch");
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(pixel_at(*out, 0, 0), kClear);
    EXPECT_EQ(pixel_at(*out, 1, 0), (Pixel{200, 100, 50, 90}));
}

// A 1 x 1 BMP followed by filler up to `size` bytes (the decoder reads only
// what the header points at).
Bytes padded_bmp(std::size_t size) {
    Bytes out = bmp_of(solid(1, 1, 7, 8, 9));
    out.resize(size, 0);
    return out;
}

TEST(LoadEffectAsset, RasterSourcesAreCappedAtTwoMebibytes) {
    qenc::test::TempDir dir;
    // 2097152 is 2 * 1024 * 1024, the largest size still accepted; the next call adds one byte.
    // Both files hold the same picture, so only the length can explain the different outcome.
    const auto exact = load_effect_asset_image(dir.write("exact.bmp", padded_bmp(2097152)), 2, 2, "contain");
    ASSERT_TRUE(exact.has_value()) << exact.error();
    EXPECT_EQ(pixel_at(*exact, 1, 1), (Pixel{7, 8, 9, 255}));
    const auto over = load_effect_asset_image(dir.write("over.bmp", padded_bmp(2097153)), 2, 2, "contain");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "effect image source exceeds 2 MiB");
}

// A PNG signature and header declaring width x height, and a scrap of image data.
Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    image::testing::put_be32(ihdr, width);
    image::testing::put_be32(ihdr, height);
    // These are the last five bytes of the PNG header: 8 bits per channel, colour type 6 (RGBA),
    // then compression, filter and interlace methods 0. The header is well formed, so the declared
    // size is what the decoder has to object to.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    image::testing::png_chunk(out, "IHDR", ihdr);
    image::testing::png_chunk(out, "IDAT", image::testing::png_image_data(Bytes(32, 0), 8, 1, 4));
    image::testing::png_chunk(out, "IEND", {});
    return out;
}

// A BMP header declaring width x height at 32 bits per pixel, with no pixels.
Bytes bmp_header_only(std::int32_t width, std::int32_t height) {
    image::testing::BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bpp = 32;
    return image::testing::write_bmp(spec);
}

TEST(LoadEffectAsset, AHugeDeclaredSizeIsRefusedBeforeAnyPixelIsAllocated) {
    // Both files are far below the 2 MiB cap, yet declare 65535 x 65535
    // pixels (16 GiB of RGBA): the decoder's size check must refuse them
    // before it allocates anything.
    qenc::test::TempDir dir;
    struct Row {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // The product 65535 * 65535 = 4294836225 still fits in 32 unsigned bits, but four bytes for
    // each pixel do not. The third row has a negative height, which in BMP means rows stored from
    // the top down; the message must show it as 65535, without the sign.
    const std::vector<Row> rows{
        {"huge.png", png_header_only(65535, 65535),
         "PNG: image size 65535 x 65535 exceeds the decoder limit of 268435456 pixels"},
        {"huge.bmp", bmp_header_only(65535, 65535),
         "BMP: image size 65535 x 65535 exceeds the decoder limit of 268435456 pixels"},
        {"huge_top_down.bmp", bmp_header_only(65535, -65535),
         "BMP: image size 65535 x 65535 exceeds the decoder limit of 268435456 pixels"},
    };
    for (const Row& row : rows) {
        const auto path = dir.write(row.name, row.bytes);
        // Declared outside the lambda so that the result outlives the measured call and its error
        // can be checked afterwards.
        std::expected<RgbaImage, std::string> out;
        const auto grown =
            qenc::test::peak_growth_kib([&] { out = load_effect_asset_image(path, 128, 128, "contain"); });
        ASSERT_FALSE(out.has_value()) << row.name;
        EXPECT_EQ(out.error(), row.message);
        if (grown && !qenc::test::kPeakMemoryUnreliable) {
            // The growth is measured in KiB, so the bound is 4 MiB: room for ordinary allocations
            // and the small source file, yet tiny next to the declared picture.
            EXPECT_LT(*grown, 4 * 1024) << row.name;
        }
    }
}

TEST(LoadEffectAsset, FailureMessagesCarryNoPath) {
    qenc::test::TempDir dir;
    std::filesystem::create_directories(dir / "folder.png");
    dir.write("garbage.png", "not a picture");
    dir.write("empty.bmp", "");
    const Bytes whole = png_of(solid(8, 8, 1, 2, 3));
    // The first 40 bytes hold the 8-byte signature, the complete 25-byte IHDR chunk and 7 bytes of
    // the next chunk. The file is therefore still recognised as PNG and fails later, inside the
    // decoder, rather than as an unknown format.
    dir.write("cut.png", Bytes(whole.begin(), whole.begin() + 40));
    dir.write("bands.svg", kBands);
    struct Row {
        const char* name;
        std::uint32_t w, h;
        std::string message;
    };
    // Messages are compared whole, so a file name or directory slipped into one of them would fail
    // the test. The two "garbage.png" rows fix the order of the checks: even with a width of 0,
    // the unreadable source is reported and not the size.
    const std::vector<Row> rows{
        {"missing.png", 8, 8, "No such file or directory"},
        {"folder.png", 8, 8, "Is a directory"},
        {"garbage.png", 8, 8, "unknown image format"},
        {"empty.bmp", 8, 8, "unknown image format"},
        {"bands.svg", 0, 8, "invalid raster size"},
        {"bands.svg", 8, 0, "invalid raster size"},
        {"bands.svg", 40000, 8, "invalid raster size"},
        {"garbage.png", 0, 8, "unknown image format"},  // the source is read first
    };
    for (const Row& row : rows) {
        const auto out = load_effect_asset_image(dir / row.name, row.w, row.h, "contain");
        ASSERT_FALSE(out.has_value()) << row.name;
        EXPECT_EQ(out.error(), row.message) << row.name << " " << row.w << "x" << row.h;
    }
    // A raster source that decodes well must still be refused for a zero width, with the same text
    // that drawings give.
    const auto zero_raster = load_effect_asset_image(dir.write("ok.png", png_of(solid(2, 2, 1, 2, 3))), 0, 4, "cover");
    ASSERT_FALSE(zero_raster.has_value());
    EXPECT_EQ(zero_raster.error(), "invalid raster size");

    // A cut PNG fails with the decoder's own text.
    const auto cut = load_effect_asset_image(dir / "cut.png", 8, 8, "contain");
    ASSERT_FALSE(cut.has_value());
    // The expected text is taken from the decoder itself, so its wording can change without
    // touching this test; what is fixed is that the loader passes it on unaltered.
    const auto decoded = image::decode_rgba(*image::read_image_file(dir / "cut.png"));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(cut.error(), decoded.error().message);
}

TEST(LoadEffectAsset, SvgFailuresCarryTheReadersMessage) {
    qenc::test::TempDir dir;
    // The three files fail for different reasons: markup that ends inside a tag, a well-formed
    // drawing containing a script element, and text that is no markup at all. Each expected
    // message comes from parsing the same path directly.
    const std::vector<std::pair<const char*, const char*>> files{
        {"broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\""},
        {"script.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><script/></svg>)"},
        {"text.svg", "plain text"},
    };
    for (const auto& [name, text] : files) {
        const auto path = dir.write(name, text);
        const auto out = load_effect_asset_image(path, 8, 8, "contain");
        ASSERT_FALSE(out.has_value()) << name;
        const auto parsed = vector::parse_svg_tree(path);
        ASSERT_FALSE(parsed.has_value()) << name;
        EXPECT_EQ(out.error(), parsed.error().message) << name;
    }
    const auto missing = load_effect_asset_image(dir / "missing.svg", 8, 8, "contain");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), vector::parse_svg_tree(dir / "missing.svg").error().message);
}

// ---- dithering ----

RgbaImage grid(std::uint32_t w, std::uint32_t h, Pixel fill) { return solid(w, h, fill[0], fill[1], fill[2], fill[3]); }

// Here matrix entry m gives the threshold 16 * m + 8, and a channel goes up only when its
// remainder is greater than that. Red shows the strict comparison: its remainder of 40 equals the
// threshold of entry 2, at (2, 0), and the pixel stays at 99.
TEST(DitherRgb565, ThresholdsPickTheLevelAboveOrBelow) {
    // Red and green 100 everywhere, blue 0 and 1 in a checkerboard: every
    // pixel has a neighbour 1 away. Red: 100 * 31 = 3100 = 12 * 255 + 40,
    // so thresholds 8 and 24 (matrix 0 and 1) round up to level 13 (107) and
    // the rest down to 12 (99). Green: 6300 = 24 * 255 + 180: matrix 0..10
    // (thresholds up to 168) give 101, 11..15 give 97. Blue 1: remainder 31,
    // so only matrix 0 or 1 would lift it, and those sit on even squares
    // (blue 0): every blue becomes 0.
    RgbaImage image = grid(4, 4, {100, 100, 0, 255});
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x)
            set_pixel(image, x, y, {100, 100, static_cast<std::uint8_t>((x + y) % 2), 255});
    }
    dither_rgb565(image);
    const std::uint8_t red[4][4] = {{107, 99, 99, 99}, {99, 99, 99, 99}, {99, 99, 107, 99}, {99, 99, 99, 99}};
    const std::uint8_t green[4][4] = {
        {101, 101, 101, 101}, {97, 101, 97, 101}, {101, 97, 101, 101}, {97, 101, 97, 101}};
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(pixel_at(image, x, y), (Pixel{red[y][x], green[y][x], 0, 255})) << x << "," << y;
        }
    }
}

// The value 100 lies between levels in every channel (99 and 107 for red and blue, 97 and 101 for
// green), so a pixel dithered by mistake cannot keep its value. These images cover the reasons to
// leave a pixel alone: no differing neighbour, a neighbour too different, alpha below 255, or no
// neighbour at all.
TEST(DitherRgb565, FlatAreasHardEdgesAndTranslucentPixelsStay) {
    struct Row {
        const char* what;
        RgbaImage image;
    };
    std::vector<Row> rows;
    rows.push_back({"flat", grid(6, 6, {100, 100, 100, 255})});
    {
        // Left half 100, right half 125: the pixels at the seam differ by 25.
        RgbaImage edge = grid(6, 6, {100, 100, 100, 255});
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 3; x < 6; ++x) set_pixel(edge, x, y, {125, 100, 100, 255});
        rows.push_back({"edge of 25", std::move(edge)});
    }
    {
        // A spread of 25 over the three channels counts as well.
        RgbaImage edge = grid(6, 6, {100, 100, 100, 255});
        // The channel differences are added as absolute values: 10 + 10 + 5 = 25. A signed sum
        // would give only 5, and a largest-channel rule only 10, and both would wrongly treat the
        // seam as a gradient.
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 3; x < 6; ++x) set_pixel(edge, x, y, {110, 90, 105, 255});
        rows.push_back({"mixed edge of 25", std::move(edge)});
    }
    for (const std::uint8_t alpha : {0, 1, 128, 254}) {
        RgbaImage ramp = grid(6, 6, {0, 0, 0, alpha});
        // Horizontal neighbours differ by 1, so these pixels would be dithered if they were
        // opaque; alpha alone keeps them unchanged, even at 254.
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 0; x < 6; ++x)
                set_pixel(ramp, x, y, {static_cast<std::uint8_t>(100 + x), 100, 100, alpha});
        rows.push_back({"translucent ramp", std::move(ramp)});
    }
    rows.push_back({"single pixel", grid(1, 1, {100, 100, 100, 255})});
    rows.push_back({"empty", RgbaImage{}});
    for (Row& row : rows) {
        // Dithering overwrites its argument, so the reference copy has to be taken before the
        // call.
        const RgbaImage before = row.image;
        dither_rgb565(row.image);
        EXPECT_EQ(row.image, before) << row.what;
    }
}

TEST(DitherRgb565, AnEdgeOf24IsStillAGradient) {
    RgbaImage edge = grid(2, 1, {100, 100, 100, 255});
    // Together with the edge of 25 above, this pins the limit from both sides: a summed difference
    // of 24 is dithered, 25 is not.
    set_pixel(edge, 1, 0, {124, 100, 100, 255});
    dither_rgb565(edge);
    // (0,0): threshold 8 lifts red 100 to 107 and green to 101, blue 100 to 107.
    EXPECT_EQ(pixel_at(edge, 0, 0), (Pixel{107, 101, 107, 255}));
    // (1,0): threshold 136; red 124 * 31 = 3844 = 15 * 255 + 19: down to 123.
    EXPECT_EQ(pixel_at(edge, 1, 0), (Pixel{123, 101, 99, 255}));
}

TEST(DitherRgb565, NeighboursAreReadAsTheyWereBeforeAnyChange) {
    // One pixel 1 brighter at the top left: its right and lower neighbours
    // see it and change; the centre sees only unchanged neighbours (100) and
    // must stay, although its left and upper neighbours have changed by then.
    RgbaImage image = grid(3, 3, {100, 100, 100, 255});
    set_pixel(image, 0, 0, {101, 100, 100, 255});
    // The centre also touches the brighter corner diagonally and still must not change, so only
    // the four direct neighbours count. If changed values were read instead, the centre would see
    // (99, 97, 99) on its left, a difference of 1 + 3 + 1 = 5, and be dithered too.
    dither_rgb565(image);
    RgbaImage expected = grid(3, 3, {100, 100, 100, 255});
    set_pixel(expected, 0, 0, {107, 101, 107, 255});  // threshold 8
    set_pixel(expected, 1, 0, {99, 101, 99, 255});    // threshold 136
    set_pixel(expected, 0, 1, {99, 97, 99, 255});     // threshold 200
    EXPECT_EQ(image, expected);
}

TEST(DitherRgb565, DitheredChannelsHoldRgb565Levels) {
    // A smooth ramp: every pixel is dithered, each channel lands on one of
    // the two levels around its value.
    RgbaImage ramp{256, 4, {}};
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) {
            const auto v = static_cast<std::uint8_t>(x);
            ramp.pixels.insert(ramp.pixels.end(), {v, v, static_cast<std::uint8_t>(255 - x), 255});
        }
    }
    const RgbaImage before = ramp;
    dither_rgb565(ramp);
    const auto levels = [](std::uint32_t max) {
        std::vector<int> out;
        // Expands level q to 8 bits, rounded to the nearest value by adding half of max before
        // dividing. For 5 bits, q = 13 gives (3315 + 15) / 31 = 107.
        for (std::uint32_t q = 0; q <= max; ++q) out.push_back(static_cast<int>((q * 255 + max / 2) / max));
        return out;
    };
    const std::vector<int> five = levels(31), six = levels(63);
    // A level, no further from the original than one level step.
    const auto around = [](const std::vector<int>& set, int original, int value) {
        // Levels are not evenly spaced in whole numbers, so the step is rounded up: 255 / 31 + 1 =
        // 9 for 5 bits and 255 / 63 + 1 = 5 for 6 bits.
        const int step = 255 / static_cast<int>(set.size() - 1) + 1;
        return std::find(set.begin(), set.end(), value) != set.end() && std::abs(value - original) <= step;
    };
    for (std::size_t i = 0; i < ramp.pixels.size(); i += 4) {
        EXPECT_TRUE(around(five, before.pixels[i], ramp.pixels[i])) << i / 4 << ": " << int(ramp.pixels[i]);
        EXPECT_TRUE(around(six, before.pixels[i + 1], ramp.pixels[i + 1])) << i / 4;
        EXPECT_TRUE(around(five, before.pixels[i + 2], ramp.pixels[i + 2])) << i / 4;
        EXPECT_EQ(ramp.pixels[i + 3], 255);
    }
}

}  // namespace
}  // namespace qenc::effect_assets
