/*
 * Checks the RLE writers for units of one, two and four bytes in two ways. Tables compare short
 * inputs with packets written out by hand, and a round trip feeds long random inputs through the
 * writers and a small decoder that also rejects valid but non-canonical packet choices. Further
 * tests cover the function that appends literal packets for a range of pixels, the alpha plane of
 * a converted image, and the stops on bad arguments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/rle.hpp"
#include "image/convert.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes repeat(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// Values wrap after 256 bytes, so longer results repeat, but neighbouring bytes still differ and
// never form a run.
Bytes distinct(std::size_t n, std::uint8_t first = 0) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

// Joins the parts in order, which lets an expected stream be written packet by packet.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Literal packet over the given units (already in their stored form).
Bytes literal(const Bytes& units, std::size_t unit) { return cat({{static_cast<std::uint8_t>(units.size() / unit - 1)}, units}); }

struct RleRow {
    std::string name;
    Bytes input;
    Bytes expected;
};

void PrintTo(const RleRow& row, std::ostream* os) { *os << row.name; }

class Rle8Rows : public testing::TestWithParam<RleRow> {};

TEST_P(Rle8Rows, Encodes) { EXPECT_EQ(qenc::codec::rle8_encode(GetParam().input), GetParam().expected); }

// Three different values, so units in the tables are equal only where a letter repeats.
const std::uint8_t X = 0xAA, Y = 0x55, Z = 0x07;

// The high bit of a control byte marks a run and the low seven bits hold the count minus one: 127
// equal units give 0x80 | 126 = 0xFE. Two equal units are enough to end a literal packet. A run of
// 129 is cut at 128, and the unit left over is written as a run of one, 0x80, and not as a
// literal.
INSTANTIATE_TEST_SUITE_P(
    PacketRules, Rle8Rows,
    testing::Values(
        RleRow{"Empty", {}, {}},
        RleRow{"OneUnit", {X}, {0x00, X}},
        RleRow{"TwoEqual", {X, X}, {0x81, X}},
        RleRow{"TwoDistinct", {X, Y}, {0x01, X, Y}},
        RleRow{"RunInsideLiterals", {X, Y, Y, Z}, {0x00, X, 0x81, Y, 0x00, Z}},
        RleRow{"RunAtEnd", {X, Y, Y}, {0x00, X, 0x81, Y}},
        RleRow{"RunAtStart", {Y, Y, X}, {0x81, Y, 0x00, X}},
        RleRow{"Run127", repeat(127, X), {0xFE, X}},
        RleRow{"Run128", repeat(128, X), {0xFF, X}},
        RleRow{"Run129LeavesOneUnitRun", repeat(129, X), {0xFF, X, 0x80, X}},
        RleRow{"Run130", repeat(130, X), {0xFF, X, 0x81, X}},
        RleRow{"Run256", repeat(256, X), {0xFF, X, 0xFF, X}},
        RleRow{"Run257", repeat(257, X), {0xFF, X, 0xFF, X, 0x80, X}},
        RleRow{"Literal128", distinct(128), literal(distinct(128), 1)},
        RleRow{"Literal129", distinct(129), cat({literal(distinct(128), 1), {0x00, 128}})},
        RleRow{"Literal200", distinct(200), cat({literal(distinct(128), 1), literal(distinct(72, 128), 1)})},
        RleRow{"Literal128ThenRun", cat({distinct(128), repeat(3, X)}),
               cat({literal(distinct(128), 1), {0x82, X}})},
        RleRow{"Literal130ThenRun", cat({distinct(130, 1), repeat(2, 0)}),
               cat({literal(distinct(128, 1), 1), {0x01, 129, 130}, {0x81, 0}})},
        RleRow{"RunsBackToBack", {X, X, Y, Y, Y}, {0x81, X, 0x82, Y}},
        RleRow{"SingleUnitsBetweenRuns", {X, X, Z, Y, Y}, {0x81, X, 0x00, Z, 0x81, Y}}),
    [](const auto& info) { return info.param.name; });

// For 3-byte pixels the expected units are four bytes long, as the writer adds a zero byte to each
// pixel.
struct WideRow {
    std::string name;
    Bytes input;
    unsigned bytes_per_pixel;  // 2 = RLE16, 3 or 4 = RLE32
    Bytes expected;
};

void PrintTo(const WideRow& row, std::ostream* os) { *os << row.name; }

class WideRleRows : public testing::TestWithParam<WideRow> {};

TEST_P(WideRleRows, Encodes) {
    const WideRow& row = GetParam();
    // Only the 32-bit writer takes the pixel size, because it accepts both 3-byte and 4-byte
    // input.
    const auto got = row.bytes_per_pixel == 2 ? qenc::codec::rle16_encode(row.input)
                                              : qenc::codec::rle32_encode(row.input, row.bytes_per_pixel);
    EXPECT_EQ(got, row.expected);
}

Bytes repeat_unit(std::size_t n, const Bytes& unit) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// Counts are in units, not bytes: 256 bytes of 2-byte units make one full literal packet of 128.
// In Rle16Literal129 the last unit is {0x00, 0x01} because distinct() wraps after 256 bytes.
INSTANTIATE_TEST_SUITE_P(
    PacketRules, WideRleRows,
    testing::Values(
        WideRow{"Rle16Empty", {}, 2, {}},
        WideRow{"Rle16OneUnitStaysLittleEndian", {0x1F, 0x00}, 2, {0x00, 0x1F, 0x00}},
        // Equal bytes inside one unit are no run; only whole units compare.
        WideRow{"Rle16EqualBytesDistinctUnits", {X, X, Y, Y}, 2, {0x01, X, X, Y, Y}},
        WideRow{"Rle16TwoEqualUnits", {X, Y, X, Y}, 2, {0x81, X, Y}},
        WideRow{"Rle16UnitsDifferInHighByte", {X, Y, X, Z}, 2, {0x01, X, Y, X, Z}},
        WideRow{"Rle16Run128", repeat_unit(128, {X, Y}), 2, {0xFF, X, Y}},
        WideRow{"Rle16Run129", repeat_unit(129, {X, Y}), 2, {0xFF, X, Y, 0x80, X, Y}},
        WideRow{"Rle16Literal129", distinct(258), 2,
                cat({literal(distinct(256), 2), {0x00, 0x00, 0x01}})},
        WideRow{"Rle32Rgb888TwoEqual", {1, 2, 3, 1, 2, 3}, 3, {0x81, 1, 2, 3, 0}},
        WideRow{"Rle32Rgb888Literals", {1, 2, 3, 4, 5, 6}, 3, {0x01, 1, 2, 3, 0, 4, 5, 6, 0}},
        WideRow{"Rle32Rgb888Run129", repeat_unit(129, {9, 8, 7}), 3, {0xFF, 9, 8, 7, 0, 0x80, 9, 8, 7, 0}},
        WideRow{"Rle32Argb8888AlphaCounts", {1, 2, 3, 4, 1, 2, 3, 5}, 4, {0x01, 1, 2, 3, 4, 1, 2, 3, 5}},
        WideRow{"Rle32Argb8888Run", {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, 4, {0x82, 1, 2, 3, 4}},
        WideRow{"Rle32Argb8888Literal128ThenRun", cat({distinct(512), repeat_unit(2, {0, 0, 0, 0})}), 4,
                cat({literal(distinct(512), 4), {0x81, 0, 0, 0, 0}})}),
    [](const auto& info) { return info.param.name; });

// Reads a stream back, checking the packet rules a decoder relies on and the
// canonical choices of the writer: no literal packet holds two adjacent equal
// units, and literal packets are split only at 128 units.
std::optional<Bytes> decode(std::span<const std::uint8_t> stream, std::size_t in_unit, std::size_t out_unit,
                           std::string& why) {
    Bytes out;
    std::size_t p = 0;
    // Set after a literal packet of fewer than 128 units. Another literal straight after it means
    // the two should have been one packet.
    bool previous_was_short_literal = false;
    while (p < stream.size()) {
        const std::uint8_t c = stream[p++];
        // The count is stored minus one, so it ranges from 1 to 128 and an empty packet cannot be
        // written.
        const std::size_t n = (c & 0x7Fu) + 1;
        if (c & 0x80u) {
            // The comma expression stores the reason in why and then returns nullopt. The length
            // is checked before any byte of the unit is read.
            if (p + out_unit > stream.size()) return why = "truncated run", std::nullopt;
            // Copies only the first in_unit bytes, so the result has the layout of the original
            // input; the added bytes are checked separately.
            for (std::size_t k = 0; k < n; ++k) out.insert(out.end(), stream.begin() + p, stream.begin() + p + in_unit);
            for (std::size_t z = in_unit; z < out_unit; ++z) {
                if (stream[p + z] != 0) return why = "widened byte not zero", std::nullopt;
            }
            p += out_unit;
            previous_was_short_literal = false;
        } else {
            if (previous_was_short_literal) return why = "literal split before 128 units", std::nullopt;
            if (p + n * out_unit > stream.size()) return why = "truncated literal", std::nullopt;
            for (std::size_t k = 0; k < n; ++k) {
                const auto unit = stream.begin() + p + k * out_unit;
                // The step back is out_unit, the stored size, while only in_unit bytes are
                // compared. The test k > 0 keeps it from reaching back into the control byte.
                if (k > 0 && std::equal(unit, unit + in_unit, unit - out_unit)) {
                    return why = "equal units inside a literal", std::nullopt;
                }
                out.insert(out.end(), unit, unit + in_unit);
            }
            p += n * out_unit;
            // A full packet of 128 may be followed by another literal, so it leaves the flag
            // clear.
            previous_was_short_literal = n < 128;
        }
    }
    return out;
}

// Random inputs made of runs and literal stretches of every length around
// the packet limits round-trip and follow the canonical rules.
TEST(RleRoundTrip, RandomRunsAndLiterals) {
    std::mt19937 rng(7);
    struct Kind {
        std::size_t in, out;
    };
    // Unit sizes before and after encoding; only 3-byte pixels grow, to 4.
    for (Kind kind : {Kind{1, 1}, Kind{2, 2}, Kind{3, 4}, Kind{4, 4}}) {
        for (int trial = 0; trial < 40; ++trial) {
            Bytes input;
            // The last stretch may overshoot, so an input has between 3000 and 3299 units.
            while (input.size() < 3000 * kind.in) {
                // Lengths up to 300 pass the 128-unit limit twice, so packets get split in both
                // kinds of stretch.
                const std::size_t len = std::uniform_int_distribution<std::size_t>(1, 300)(rng);
                const bool as_run = rng() % 2 == 0;
                Bytes unit(kind.in);
                for (auto& b : unit) b = static_cast<std::uint8_t>(rng() % 4);  // small alphabet: many accidental runs
                for (std::size_t k = 0; k < len; ++k) {
                    // A run stretch repeats the unit drawn above, while a literal stretch draws a
                    // new one each time. Single bytes then match their neighbour about once in
                    // four, which puts short runs inside literals.
                    if (!as_run) {
                        for (auto& b : unit) b = static_cast<std::uint8_t>(rng() % 4);
                    }
                    input.insert(input.end(), unit.begin(), unit.end());
                }
            }
            qenc::ByteBuffer stream;
            if (kind.in == 1) stream = qenc::codec::rle8_encode(input);
            else if (kind.in == 2) stream = qenc::codec::rle16_encode(input);
            else stream = qenc::codec::rle32_encode(input, static_cast<unsigned>(kind.in));
            std::string why;
            auto back = decode(stream, kind.in, kind.out, why);
            // Stops at the first failure, since back is dereferenced next. With the fixed seed the
            // unit size and trial number are enough to find the input again.
            ASSERT_TRUE(back) << "unit " << kind.in << ", trial " << trial << ": " << why;
            ASSERT_EQ(*back, input) << "unit " << kind.in << ", trial " << trial;
        }
    }
}

TEST(Rle32EmitLiterals, AppendsPacketsForTheRange) {
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // three rgb888 pixels
    qenc::ByteBuffer out = {0xEE};
    // The range counts pixels and excludes its end, so 1 to 3 means the second and third. The byte
    // already in out must survive, as packets are appended.
    qenc::codec::rle32_emit_literals(out, pixels, 3, 1, 3);
    EXPECT_EQ(out, (Bytes{0xEE, 0x01, 4, 5, 6, 0, 7, 8, 9, 0}));
    qenc::codec::rle32_emit_literals(out, pixels, 3, 2, 2);  // empty range adds nothing
    EXPECT_EQ(out.size(), 10u);

    Bytes many = distinct(130 * 4);
    qenc::ByteBuffer split;
    // The 130 pixels split into 128 and 2. The second packet starts at byte 512, where distinct()
    // has wrapped to 0, so its eight bytes are 0 to 7.
    qenc::codec::rle32_emit_literals(split, many, 4, 0, 130);
    EXPECT_EQ(split, cat({literal(distinct(512), 4), {0x01}, distinct(8, 0)}));
}

// The A8 plane of a converted image is coded as RLE8 over its unpadded
// bytes, as the rle16_a8 and jpeg_a8 payloads carry it.
TEST(Rle8AlphaPlane, CodesThePlaneOfARgb565A8Image) {
    // 3 x 2 pixels, alpha 0 0 0 / 0 128 255, stride padded to 64 bytes.
    Bytes rgba;
    for (std::uint8_t a : {0, 0, 0, 0, 128, 255}) rgba.insert(rgba.end(), {10, 20, 30, a});
    auto converted = qenc::image::convert_rgb565(rgba, 3, 2, true, 64);
    ASSERT_TRUE(converted) << converted.error().message;
    // The alpha plane starts at offset aux and reaches to the end of the data.
    const Bytes plane(converted->data.begin() + converted->aux, converted->data.end());
    EXPECT_EQ(plane, (Bytes{0, 0, 0, 0, 128, 255}));
    // The plane has no row padding, so the run of four zeros crosses from the first row into the
    // second: 0x83, then a literal of two.
    EXPECT_EQ(qenc::codec::rle8_encode(plane), (Bytes{0x83, 0, 0x01, 128, 255}));
}

TEST(RleDeathTest, PreconditionViolationsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each call breaks one rule: an odd length for 16-bit units, four bytes for 3-byte pixels, and
    // a pixel size of 2 with a matching length.
    const Bytes odd = {1, 2, 3};
    EXPECT_DEATH(qenc::codec::rle16_encode(odd), "data length must be even");
    EXPECT_DEATH(qenc::codec::rle32_encode(Bytes{1, 2, 3, 4}, 3), "whole number of pixels");
    EXPECT_DEATH(qenc::codec::rle32_encode(Bytes{1, 2}, 2), "bytes_per_pixel must be 3 or 4");
}

}  // namespace
