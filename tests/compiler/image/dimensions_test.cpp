/*
 * Checks that an image's size can be read from its header alone, for PNG, GIF, JPEG, WebP and BMP.
 * Small encoders build the files in memory, and the tests pass them to read_dimensions whole, cut
 * short or with bytes altered. Whole files also go through decode_rgba, whose width and height
 * must agree with the header. The last test writes files to a temporary directory and checks that
 * image_file_dimensions puts the path in front of the error text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/crc32.hpp"
#include "core/files.hpp"
#include "image/decode.hpp"
#include "image/jpeg_encode.hpp"
#include "image_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace qenc::image {
namespace {

using testing::Bytes;

// Red is i * 7 modulo 256, so pixel 37 gets 259 - 256 = 3 and the pattern repeats only after 256
// pixels. The other channels are constant, with alpha 255.
Bytes rgba_pixels(std::uint32_t w, std::uint32_t h) {
    Bytes out;
    for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), {static_cast<std::uint8_t>(i * 7), 40, 200, 255});
    return out;
}

Bytes png(std::uint32_t w, std::uint32_t h) {
    testing::PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.rows = rgba_pixels(w, h);
    return testing::write_png(spec);
}

// One frame covers the whole screen, and its indices all pick entry 1, the red of the two-colour
// palette.
Bytes gif(int w, int h) {
    testing::GifFrameSpec frame;
    frame.width = w;
    frame.height = h;
    frame.indices.assign(static_cast<std::size_t>(w * h), 1);
    return testing::write_gif(w, h, {{0, 0, 0}, {255, 0, 0}}, {frame});
}

// A failed encode is recorded and gives empty bytes, so the caller never reads an empty result.
Bytes jpeg(std::uint32_t w, std::uint32_t h) {
    const Bytes pixels = rgba_pixels(w, h);
    auto encoded = encode_baseline_jpeg(pixels, w, h, 4, 90);
    EXPECT_TRUE(encoded.has_value());
    return encoded ? Bytes(encoded->begin(), encoded->end()) : Bytes{};
}

Bytes bmp(std::int32_t w, std::int32_t h) {
    testing::BmpSpec spec;
    spec.width = w;
    spec.height = h;
    // BMP rows hold 3 bytes per pixel, padded to a multiple of 4: width 6 needs 18 bytes and takes
    // 20. Signs are dropped only for the buffer size; the spec keeps them, so a negative height
    // still means top-down and a negative width reaches the header.
    const std::size_t stride = (static_cast<std::size_t>(w < 0 ? -w : w) * 3 + 3) / 4 * 4;
    spec.pixels.assign(stride * static_cast<std::size_t>(h < 0 ? -h : h), 0x55);
    return testing::write_bmp(spec);
}

// The caller must keep n within bytes.size(), since the end iterator is not checked.
Bytes prefix(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)); }

TEST(ImageDimensions, HeaderSizesOfEveryFormatMatchTheDecodedImage) {
    struct Row {
        const char* name;
        Bytes bytes;
        ImageDimensions expected;
    };
    // Width and height differ in every row, so swapping them would fail. The top-down BMP stores
    // height -7 and must report 7.
    const std::vector<Row> rows{
        {"png", png(37, 5), {37, 5}},
        {"gif", gif(9, 300), {9, 300}},
        {"jpeg", jpeg(17, 23), {17, 23}},
        {"webp lossless", testing::write_webp_lossless(rgba_pixels(13, 6), 13, 6), {13, 6}},
        {"webp lossy", testing::write_webp_lossy(rgba_pixels(31, 2), 31, 2, 80), {31, 2}},
        {"webp animation",
         testing::write_webp_animation({rgba_pixels(4, 3), rgba_pixels(4, 3)}, 4, 3, 100), {4, 3}},
        {"bmp bottom-up", bmp(6, 4), {6, 4}},
        {"bmp top-down", bmp(3, -7), {3, 7}},
    };
    for (const Row& row : rows) {
        const auto got = read_dimensions(row.bytes);
        ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error().message;
        EXPECT_EQ(*got, row.expected) << row.name;
        const auto decoded = decode_rgba(row.bytes);
        ASSERT_TRUE(decoded.has_value()) << row.name;
        // The extra parentheses keep the comma inside the braces from splitting the macro
        // argument.
        EXPECT_EQ((ImageDimensions{decoded->width, decoded->height}), *got) << row.name;
    }
}

// Everything after the header may be missing or broken: nothing of it is read.
TEST(ImageDimensions, PixelDataIsNeverDecoded) {
    struct Row {
        const char* name;
        Bytes bytes;
        std::size_t keep;  // header bytes kept before the data is cut off
        ImageDimensions expected;
    };
    // The cuts fall right after the size fields' headers: PNG 8 signature bytes + 25 for the IHDR
    // chunk = 33, GIF 6 + 7 = 13, BMP 14 + 40 = 54.
    const std::vector<Row> rows{
        {"png", png(300, 200), 33, {300, 200}},
        {"gif", gif(40, 50), 13, {40, 50}},
        {"bmp", bmp(8, 8), 54, {8, 8}},
    };
    for (const Row& row : rows) {
        const Bytes cut = prefix(row.bytes, row.keep);
        // The decoder must fail on the same bytes, which proves that the cut removed data it
        // needs.
        EXPECT_FALSE(decode_rgba(cut).has_value()) << row.name;
        const auto got = read_dimensions(cut);
        ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error().message;
        EXPECT_EQ(*got, row.expected) << row.name;
    }
    // A PNG declaring 65535 x 65535, far beyond what the decoder takes, with no pixel data at all.
    Bytes huge = prefix(png(1, 1), 33);
    // Width is at bytes 16 to 19 and height at 20 to 23, both big-endian, so 00 00 FF FF reads as
    // 65535.
    huge[16] = huge[17] = huge[20] = huge[21] = 0;
    huge[18] = huge[19] = huge[22] = huge[23] = 0xFF;
    // The CRC covers the chunk type and its data, 4 + 13 = 17 bytes from offset 12, and is stored
    // big-endian at 29 to 32. Without the new value the header would be refused for a CRC
    // mismatch.
    const std::uint32_t crc = crc32::of(std::span<const std::uint8_t>(huge).subspan(12, 17));
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    const auto got = read_dimensions(huge);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, (ImageDimensions{65535, 65535}));
}

TEST(ImageDimensions, UnknownTruncatedOrBrokenHeadersAreErrors) {
    Bytes bad_crc = png(4, 4);
    // Byte 20 is the top byte of the height, so 4 turns into 16777220.
    bad_crc[20] ^= 1;  // height changed, CRC kept
    // Renaming the chunk leaves its CRC stale as well, yet the expected message is about the chunk
    // type, so the type has to be checked before the CRC.
    Bytes not_ihdr = png(4, 4);
    not_ihdr[12] = 'I';
    not_ihdr[13] = 'D';
    not_ihdr[14] = 'A';
    not_ihdr[15] = 'T';
    const Bytes jpeg_bytes = jpeg(8, 8);
    struct Row {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // Several cuts stop one byte short of a full header: 32 of 33 for PNG, 12 of 13 for GIF. A BMP
    // cut at 16 still counts as a broken file header, while one at 40 ends inside the info header.
    // The BMP of negative width is complete and fails on the value alone.
    const std::vector<Row> rows{
        {"empty", {}, "unknown image format"},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "unknown image format"},
        {"png signature only", prefix(png(4, 4), 8), "PNG: truncated header"},
        {"png cut in IHDR", prefix(png(4, 4), 32), "PNG: truncated header"},
        {"png IHDR CRC", bad_crc, "PNG: IHDR CRC mismatch"},
        {"png first chunk", not_ihdr, "PNG: the first chunk is not a valid IHDR"},
        {"gif cut in screen", prefix(gif(4, 4), 12), "GIF: truncated header"},
        {"bmp cut in file header", prefix(bmp(4, 4), 16), "BMP: truncated file header"},
        {"bmp cut in info header", prefix(bmp(4, 4), 40), "BMP: truncated info header"},
        {"bmp negative width", bmp(-4, 4), "BMP: invalid width -4"},
        {"webp cut", prefix(testing::write_webp_lossless(rgba_pixels(4, 4), 4, 4), 14), "WebP: truncated data"},
    };
    for (const Row& row : rows) {
        const auto got = read_dimensions(row.bytes);
        ASSERT_FALSE(got.has_value()) << row.name;
        EXPECT_EQ(got.error().message, row.message) << row.name;
    }
    // A JPEG cut anywhere before its frame header fails; libjpeg names the cause.
    for (std::size_t n = 3; n < 40; ++n) {
        const auto got = read_dimensions(prefix(jpeg_bytes, n));
        ASSERT_FALSE(got.has_value()) << n;
        EXPECT_TRUE(got.error().message.starts_with("JPEG: ")) << got.error().message;
    }
}

TEST(ImageDimensions, FileQueryNamesThePathInItsErrors) {
    const qenc::test::TempDir dir;
    const auto good = dir.write("a.gif", gif(12, 34));
    const auto cut = dir.write("cut.png", prefix(png(4, 4), 20));
    // The name ends in .png but the content is text, and the expected error shows that the content
    // decides the format.
    const auto text = dir.write("notes.png", std::string("not an image"));

    const auto dims = image_file_dimensions(good);
    ASSERT_TRUE(dims.has_value());
    EXPECT_EQ(*dims, (ImageDimensions{12, 34}));

    struct Row {
        std::filesystem::path path;
        ImageErrorKind kind;
        std::string message;
    };
    // Rows of kind Io leave the message empty, because only its start is compared; what follows
    // the path is not fixed here. A directory counts as a read error, like a missing file.
    const std::vector<Row> rows{
        {cut, ImageErrorKind::Decode, fmt::format("cannot decode image {}: PNG: truncated header", display_path(cut))},
        {text, ImageErrorKind::Decode, fmt::format("cannot decode image {}: unknown image format", display_path(text))},
        {dir.path(), ImageErrorKind::Io, ""},
        {dir / "missing.png", ImageErrorKind::Io, ""},
    };
    for (const Row& row : rows) {
        const auto got = image_file_dimensions(row.path);
        ASSERT_FALSE(got.has_value()) << row.path;
        EXPECT_EQ(got.error().kind, row.kind) << row.path;
        if (row.kind == ImageErrorKind::Io) {
            EXPECT_TRUE(got.error().message.starts_with(fmt::format("cannot read image {}: ", display_path(row.path))))
                << got.error().message;
        } else {
            EXPECT_EQ(got.error().message, row.message);
        }
    }
}

}  // namespace
}  // namespace qenc::image
