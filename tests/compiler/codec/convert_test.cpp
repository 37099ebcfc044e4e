/*
 * Checks the conversion of RGBA pixels to RGB565, RGB888 and ARGB8888, and the packing that strips
 * row padding again. Parameterised rows give exact stored bytes for rounding, and stride, plane
 * offset and total size for layout, while single tests cover the full channel range, an offset
 * overflow and broken preconditions. Inputs are generated in memory, and format codes are looked
 * up by name in the built-in specification, so the rows do not repeat numeric codes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/spec.hpp"
#include "image/convert.hpp"
#include "support/le.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using qenc::image::ConvertedPixels;

// The specification is loaded on the first call and shared by later ones, and the returned
// reference stays valid until the program ends.
const qenc::format::FormatSpec& spec() {
    static const auto s = qenc::format::FormatSpec::load_builtin();
    return s;
}

std::uint8_t code(std::string_view e, std::string_view v) {
    // An unknown name makes value() throw, so a misspelt row fails its test instead of comparing
    // against a default code.
    return static_cast<std::uint8_t>(spec().common_enum_value(e, v).value());
}

struct Rgb565Row {
    std::string name;
    std::uint8_t r, g, b, a;
    std::uint8_t lo, hi;  // stored bytes, low byte first
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of a dump of its bytes.
void PrintTo(const Rgb565Row& row, std::ostream* os) { *os << row.name; }

class Rgb565Rounding : public testing::TestWithParam<Rgb565Row> {};

TEST_P(Rgb565Rounding, StoresNearestLevelLittleEndian) {
    const Rgb565Row& row = GetParam();
    const Bytes rgba = {row.r, row.g, row.b, row.a};
    // The alpha flag follows the row's alpha, so the transparent row takes the path that also
    // stores an A8 plane. Only the first two bytes are compared below, because the colour comes
    // before that plane.
    auto out = qenc::image::convert_rgb565(rgba, 1, 1, row.a != 255, 1);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->data[0], row.lo);
    EXPECT_EQ(out->data[1], row.hi);
}

// Grey128 worked through: red and blue give (128 * 31 + 127) / 255 = 16, green gives (128 * 63 +
// 127) / 255 = 32. Packed as 16 << 11 | 32 << 5 | 16 this is 0x8410, stored as 0x10, 0x84. The
// small values sit on either side of the first step: for five bits 4 gives 251 / 255 = 0 and 5
// gives 282 / 255 = 1, while for six bits the step lies between 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    EdgeValues, Rgb565Rounding,
    testing::Values(Rgb565Row{"Red", 255, 0, 0, 255, 0x00, 0xF8},
                    Rgb565Row{"Green", 0, 255, 0, 255, 0xE0, 0x07},
                    Rgb565Row{"Blue", 0, 0, 255, 255, 0x1F, 0x00},
                    Rgb565Row{"White", 255, 255, 255, 255, 0xFF, 0xFF},
                    Rgb565Row{"Grey128", 128, 128, 128, 255, 0x10, 0x84},
                    Rgb565Row{"Grey127", 127, 127, 127, 255, 0xEF, 0x7B},
                    Rgb565Row{"BlueRoundsUpAt5", 4, 2, 5, 255, 0x01, 0x00},
                    Rgb565Row{"AllBelowFirstLevel", 4, 2, 4, 255, 0x00, 0x00},
                    Rgb565Row{"AllAtFirstLevel", 5, 3, 5, 255, 0x21, 0x08},
                    Rgb565Row{"AllBelowTopLevel", 250, 252, 250, 255, 0xDE, 0xF7},
                    Rgb565Row{"AllAtTopLevel", 251, 253, 251, 255, 0xFF, 0xFF},
                    // Colour is converted whatever the alpha, never premultiplied.
                    Rgb565Row{"TransparentRedKeepsColour", 255, 0, 0, 0, 0x00, 0xF8}),
    [](const auto& info) { return info.param.name; });

// Every level of the formula is reached exactly where (C * max + 127) / 255 says.
TEST(Rgb565Rounding, EveryChannelValue) {
    Bytes rgba;
    for (unsigned v = 0; v < 256; ++v) rgba.insert(rgba.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
    // A row of 256 pixels takes 512 bytes, already a multiple of the alignment 2, so pixel v is
    // found at byte v * 2 with no padding to skip.
    auto out = qenc::image::convert_rgb565(rgba, 256, 1, false, 2);
    ASSERT_TRUE(out);
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned stored = qenc::test::u16_at(out->data, v * 2);
        // Red is in the top five bits, green in the middle six and blue in the low five. All three
        // inputs are equal, so the differing results come from the channel widths alone.
        EXPECT_EQ(stored >> 11, (v * 31 + 127) / 255) << v;
        EXPECT_EQ((stored >> 5) & 63, (v * 63 + 127) / 255) << v;
        EXPECT_EQ(stored & 31, (v * 31 + 127) / 255) << v;
    }
}

// The three colour bytes of a pixel differ by ten, so a swapped channel is noticed. The largest
// row has 64 pixels and reaches 30 + 63 = 93, so the values do not wrap.
Bytes pixels(std::size_t count, std::uint8_t alpha) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.insert(out.end(), {std::uint8_t(10 + i), std::uint8_t(20 + i), std::uint8_t(30 + i), alpha});
    }
    return out;
}

enum class Converter { Rgb565, Rgb888, Argb8888 };

// The expected layout is written out by hand instead of being computed the way the converter does
// it. An aux of 0 means that there is no separate alpha plane; otherwise it is the byte offset of
// that plane, and size includes the plane.
struct LayoutRow {
    std::string name;
    Converter converter;
    std::uint16_t width, height;
    bool has_alpha;
    std::uint32_t alignment;
    std::size_t bpp;
    std::uint32_t stride;
    std::uint32_t aux;
    std::size_t size;
    std::string pixel_format, alpha_mode;
};

void PrintTo(const LayoutRow& row, std::ostream* os) { *os << row.name; }

class Layouts : public testing::TestWithParam<LayoutRow> {};

std::expected<ConvertedPixels, qenc::image::ImageError> run(Converter c, const Bytes& rgba, std::uint16_t w,
                                                           std::uint16_t h, bool alpha, std::uint32_t align) {
    switch (c) {
        case Converter::Rgb565: return qenc::image::convert_rgb565(rgba, w, h, alpha, align);
        case Converter::Rgb888: return qenc::image::convert_rgb888(rgba, w, h, alpha, align);
        case Converter::Argb8888: return qenc::image::convert_argb8888(rgba, w, h, alpha, align);
    }
    // Reached only if c holds none of the listed enumerators; it gives the function a result on
    // that path too.
    return std::unexpected(qenc::image::ImageError::empty_resource_list());
}

TEST_P(Layouts, StrideAuxCodesAndPadding) {
    const LayoutRow& row = GetParam();
    const std::size_t count = std::size_t{row.width} * row.height;
    // The alpha of 100 is neither opaque nor equal to a colour byte in the rows that use it, so a
    // misplaced alpha value stands out.
    const Bytes rgba = pixels(count, row.has_alpha ? 100 : 255);
    auto out = run(row.converter, rgba, row.width, row.height, row.has_alpha, row.alignment);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->stride, row.stride);
    EXPECT_EQ(out->aux, row.aux);
    EXPECT_EQ(out->data.size(), row.size);
    EXPECT_EQ(out->pixel_format, code("pixel_format", row.pixel_format));
    EXPECT_EQ(out->alpha_mode, code("alpha_mode", row.alpha_mode));

    const std::size_t bpp = row.bpp;
    for (std::size_t y = 0; y < row.height; ++y) {
        const std::uint8_t* line = out->data.data() + y * row.stride;
        for (std::size_t x = 0; x < row.width; ++x) {
            const std::uint8_t* s = rgba.data() + (y * row.width + x) * 4;
            const std::uint8_t* d = line + x * bpp;
            if (bpp == 2) continue;  // rounding has its own rows
            // The source is in R, G, B, A order and the stored order is B, G, R, followed by alpha
            // when a pixel takes four bytes.
            EXPECT_EQ(d[0], s[2]);
            EXPECT_EQ(d[1], s[1]);
            EXPECT_EQ(d[2], s[0]);
            if (bpp == 4) {
                EXPECT_EQ(d[3], s[3]);
            }
        }
        // Bytes between the end of the pixels and the stride must be zero, so the output depends
        // on the image alone.
        for (std::size_t b = row.width * bpp; b < row.stride; ++b) EXPECT_EQ(line[b], 0) << "padding byte " << b << " of row " << y;
    }
    if (row.aux != 0) {
        // The alpha plane is packed without row padding: pixel i has its alpha at aux + i even
        // when the colour rows are padded.
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(out->data[row.aux + i], rgba[i * 4 + 3]);
    }
}

// Rgb565A8TwoRows worked through: 5 pixels * 2 bytes = 10, rounded up to 12 for alignment 4; two
// rows put the plane at 24, and 10 alpha bytes end it at 34. Rgb888 with alpha switches to four
// bytes per pixel and the argb8888 code. Rgb565ExactMultiple shows that a row of exactly 64 bytes
// gets no extra padding.
INSTANTIATE_TEST_SUITE_P(
    Rows, Layouts,
    testing::Values(
        LayoutRow{"Rgb565Align64", Converter::Rgb565, 3, 1, false, 64, 2, 64, 0, 64, "rgb565", "opaque"},
        LayoutRow{"Rgb565A8Align64", Converter::Rgb565, 3, 1, true, 64, 2, 64, 64, 67, "rgb565_a8", "a8_plane"},
        LayoutRow{"Rgb565A8TwoRows", Converter::Rgb565, 5, 2, true, 4, 2, 12, 24, 34, "rgb565_a8", "a8_plane"},
        LayoutRow{"Rgb565Unaligned", Converter::Rgb565, 3, 2, false, 1, 2, 6, 0, 12, "rgb565", "opaque"},
        LayoutRow{"Rgb565ExactMultiple", Converter::Rgb565, 32, 2, false, 64, 2, 64, 0, 128, "rgb565", "opaque"},
        LayoutRow{"Rgb888Align4", Converter::Rgb888, 5, 3, false, 4, 3, 16, 0, 48, "rgb888", "opaque"},
        LayoutRow{"Rgb888WithAlphaIsArgb", Converter::Rgb888, 5, 3, true, 4, 4, 20, 0, 60, "argb8888", "straight"},
        LayoutRow{"Rgb888Align64", Converter::Rgb888, 22, 2, false, 64, 3, 128, 0, 256, "rgb888", "opaque"},
        LayoutRow{"Argb8888Opaque", Converter::Argb8888, 3, 2, false, 16, 4, 16, 0, 32, "argb8888", "opaque"},
        LayoutRow{"Argb8888Straight", Converter::Argb8888, 3, 2, true, 8, 4, 16, 0, 32, "argb8888", "straight"},
        LayoutRow{"EmptyImage", Converter::Rgb565, 0, 0, false, 64, 2, 0, 0, 0, "rgb565", "opaque"}),
    [](const auto& info) { return info.param.name; });

// With the alpha flag off, the fourth byte must still be the source's alpha, while red and blue
// change places.
TEST(Argb8888, CopiesAlphaEvenWhenOpaque) {
    auto out = qenc::image::convert_argb8888(Bytes{1, 2, 3, 255}, 1, 1, false, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data, (Bytes{3, 2, 1, 255}));
}

TEST(Convert, PlaneOffsetBeyond32BitsIsAnErrorNotWrapped) {
    // At a 2^31 alignment two rows put the A8 plane at 2^32; refused before
    // anything is allocated.
    auto out = qenc::image::convert_rgb565(Bytes(std::size_t{3} * 2 * 4, 0), 3, 2, true, 0x80000000u);
    // Cut to 32 bits, 2^32 would become 0, which is the value that stands for an image without an
    // alpha plane, so the loss would go unnoticed.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, qenc::image::ImageErrorKind::Binary);
    EXPECT_EQ(out.error().message, "aux must fit in 32 bits");
}

// Here stride is the distance between row starts, row_bytes the part of each row to keep, and rows
// the number of rows to copy.
struct PackRow {
    std::string name;
    Bytes data;
    std::uint64_t stride, row_bytes, rows;
    Bytes expected;
};

void PrintTo(const PackRow& row, std::ostream* os) { *os << row.name; }

class PackRgbUnits : public testing::TestWithParam<PackRow> {};

TEST_P(PackRgbUnits, DropsPaddingAndTrailingPlane) {
    const PackRow& row = GetParam();
    EXPECT_EQ(qenc::image::pack_rgb_units(row.data, row.stride, row.row_bytes, row.rows), row.expected);
}

// LastRowMayBeShort has 6 bytes, not 2 * 4 = 8: the last row needs only its own 2 bytes after
// offset 4, not the padding behind them. NoPaddingStopsAtRows has a seventh byte that must be
// dropped although stride and row length are equal.
INSTANTIATE_TEST_SUITE_P(
    Rows, PackRgbUnits,
    testing::Values(PackRow{"DropsPadding", {1, 2, 0, 0, 3, 4, 0, 0}, 4, 2, 2, {1, 2, 3, 4}},
                    PackRow{"DropsA8Plane", {1, 2, 0, 0, 3, 4, 0, 0, 9, 9}, 4, 2, 2, {1, 2, 3, 4}},
                    PackRow{"NoPadding", {1, 2, 3, 4, 5, 6}, 3, 3, 2, {1, 2, 3, 4, 5, 6}},
                    PackRow{"NoPaddingStopsAtRows", {1, 2, 3, 4, 5, 6, 7}, 3, 3, 2, {1, 2, 3, 4, 5, 6}},
                    PackRow{"LastRowMayBeShort", {1, 2, 0, 0, 3, 4}, 4, 2, 2, {1, 2, 3, 4}},
                    PackRow{"NoRows", {1, 2, 3}, 4, 2, 0, {}}),
    [](const auto& info) { return info.param.name; });

TEST(ConvertDeathTest, PreconditionViolationsStop) {
    // The threadsafe style runs the test program again for each death test instead of continuing
    // in a plain fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is a regular expression, so the asterisks of the message are escaped. A 1 x 1
    // image needs 4 bytes and gets 8, so too much input is refused as well.
    EXPECT_DEATH((void)qenc::image::convert_rgb565(Bytes(8, 0), 1, 1, false, 4), "width \\* height \\* 4");
    EXPECT_DEATH((void)qenc::image::convert_rgb888(Bytes(4, 0), 1, 1, false, 3), "power of two");
    // Two rows of 2 bytes with stride 2 need 4 bytes, but only 3 are given, so the second row runs
    // past the end.
    EXPECT_DEATH((void)qenc::image::pack_rgb_units(Bytes{1, 2, 3}, 2, 2, 2), "rows must lie inside");
}

}  // namespace
